#include "platform/ui/splitter.h"

#include <gtest/gtest.h>

#include "platform/ui/ext_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 400, 200);
    left = new TPanel(form);
    left->SetParent(form);
    left->SetAlign(alLeft);
    left->SetWidth(100);
    left->SetCaption("Outlook");
    splitter = new TSplitter(form);
    splitter->SetParent(form);
    splitter->SetLeft(200);  // aligned left: it goes next to the panel
    splitter->SetAlign(alLeft);
    splitter->MinSize = 40;
    rest = new TPanel(form);
    rest->SetParent(form);
    rest->SetAlign(alClient);
    rest->SetCaption("Str\xE1nky");
    edit = new TEdit(rest);
    edit->SetParent(rest);
    edit->SetBounds(10, 10, 100, 21);
    form->Show();
    edit->SetFocus();
    splitter->OnMoved = TNotifyEvent([this](TObject*) { ++moved; });
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete form; }
  TForm* form = nullptr;
  TPanel* left = nullptr;
  TPanel* rest = nullptr;
  TSplitter* splitter = nullptr;
  TEdit* edit = nullptr;
  int moved = 0;
};

TEST_F(SplitterTest, DraggingResizesTheNeighbourWithinLimits) {
  ASSERT_EQ(splitter->GetLeft(), 100);
  EXPECT_EQ(splitter->FindControl(), left);
  EXPECT_EQ(splitter->GetCursor(), crHSplit);
  // rsPattern: the size changes on release. (Pointer positions are the
  // form's: the splitter moves under it.)
  ui::MouseDown(form, 101, 50);
  ui::MouseMove(form, 141, 50);
  EXPECT_EQ(left->GetWidth(), 100);
  ui::MouseUp(form, 141, 50);
  EXPECT_EQ(left->GetWidth(), 140);
  EXPECT_EQ(rest->GetLeft(), 143);
  EXPECT_EQ(moved, 1);
  // rsUpdate: it follows the pointer; never below MinSize nor leaving less
  // than MinSize for the rest.
  splitter->ResizeStyle = rsUpdate;
  ui::MouseDown(form, 141, 50);
  ui::MouseMove(form, 0, 50);
  EXPECT_EQ(left->GetWidth(), 40);
  ui::MouseMove(form, 390, 50);
  EXPECT_EQ(left->GetWidth(), form->GetClientWidth() - 3 - 40);
  ui::MouseUp(form, 390, 50);
  EXPECT_EQ(moved, 2);
  // OnCanResize may refuse; Escape puts the old size back.
  left->SetWidth(200);
  splitter->OnCanResize = TCanResizeSplitterEvent([](TObject*, Integer& S, bool& Accept) { Accept = S <= 180; });
  ui::MouseDown(form, 201, 50);
  ui::MouseMove(form, 171, 50);
  EXPECT_EQ(left->GetWidth(), 170);
  ui::MouseMove(form, 191, 50);  // refused
  EXPECT_EQ(left->GetWidth(), 170);
  ui::PressKey(VK_ESCAPE);
  EXPECT_EQ(left->GetWidth(), 200);
  ui::MouseUp(form, 191, 50);
  EXPECT_EQ(moved, 2);
  EXPECT_FALSE(edit->OnKeyDown);  // the key hook is gone again
  EXPECT_TRUE(ui::SaveScreenshot(form->GetHandle(), "splitter"));
}

}  // namespace
