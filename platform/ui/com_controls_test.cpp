/*
 * Drives the status bar and the tool bar on the headless backend and checks their geometry,
 * painting, clicks and form resources. Each test selects the backend before it creates a form.
 * Where painting matters, PaintTexts returns the text calls recorded from the form, and the checks
 * read those instead of pixels. The resource tests write a form to text, read that text into a
 * second, empty form and compare the two. Controls are made with plain `new` and a form as owner,
 * so the form frees them.
 */
#include "platform/ui/com_controls.h"

#include <gtest/gtest.h>

#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/paint_test_util.h"
#include "platform/ui/image_list.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

using ui_test::PaintTexts;

// The panels are added after Show, so the rectangles have to follow changes on a visible bar. Left
// edges are running sums of the widths: 0, 150, then 150 + 250 = 400. The third panel's own 250 is
// ignored and it ends at the bar's width.
TEST(StatusBar, PanelsLayOutLeftToRightAndTheLastRunsToTheEdge) {
  ui::UseHeadlessBackend();
  TForm f(nullptr, 0);
  f.SetBounds(0, 0, 800, 300);
  auto* sb = new TStatusBar(&f);
  sb->SetParent(&f);
  f.Show();
  EXPECT_EQ(sb->GetAlign(), alBottom);
  EXPECT_EQ(sb->GetTop() + sb->GetHeight(), f.GetClientHeight());
  EXPECT_EQ(sb->GetWidth(), f.GetClientWidth());
  for (int w : {150, 250, 250}) sb->GetPanels()->Add()->SetWidth(w);
  EXPECT_EQ(sb->PanelRect(0).Left, 0);
  EXPECT_EQ(sb->PanelRect(0).Right, 150);
  EXPECT_EQ(sb->PanelRect(1).Left, 150);
  EXPECT_EQ(sb->PanelRect(1).Right, 400);
  EXPECT_EQ(sb->PanelRect(2).Left, 400);
  EXPECT_EQ(sb->PanelRect(2).Right, sb->GetWidth());
  // Index 3 is one past the last panel; a right edge of 0 is expected rather than an error.
  EXPECT_EQ(sb->PanelRect(3).Right, 0);
}

TEST(StatusBar, PaintsPanelTextsOrTheSimpleText) {
  ui::UseHeadlessBackend();
  TForm f(nullptr, 0);
  f.SetBounds(0, 0, 800, 300);
  auto* sb = new TStatusBar(&f);
  sb->SetParent(&f);
  sb->GetPanels()->Add()->SetWidth(150);
  sb->GetPanels()->Add()->SetWidth(250);
  sb->GetPanels()->GetItem(0)->SetText("fotbalovych vysledku");
  sb->GetPanels()->GetItem(1)->SetText("B");
  sb->GetPanels()->GetItem(1)->SetAlignment(taRightJustify);
  f.Show();
  auto calls = PaintTexts(f);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Text, "fotbalovych vysledku");
  EXPECT_LT(calls[0].Rect.Right, 150);
  EXPECT_EQ(calls[1].Text, "B");
  EXPECT_EQ(calls[1].Flags & DT_RIGHT, static_cast<UINT>(DT_RIGHT));
  EXPECT_GE(calls[1].Rect.Left, 150);

  // The single byte 0xFD is expected back as C3 BD, the UTF-8 form of U+00FD, so recorded texts
  // are compared as UTF-8. One call remains because the simple text replaces both panel texts.
  sb->SetSimpleText("Jednoduch\xFD");
  sb->SetSimplePanel(true);
  calls = PaintTexts(f);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Text, "Jednoduch\xC3\xBD");

  // An owner-drawn panel is left to the handler.
  sb->SetSimplePanel(false);
  sb->GetPanels()->GetItem(0)->SetStyle(psOwnerDraw);
  TStatusPanel* drawn = nullptr;
  // The handler draws nothing itself, so the one text still recorded is that of panel 1; panel 0
  // keeps its text but must not paint it.
  sb->OnDrawPanel = TDrawPanelEvent([&](TStatusBar*, TStatusPanel* p, const TRect&) { drawn = p; });
  calls = PaintTexts(f);
  EXPECT_EQ(drawn, sb->GetPanels()->GetItem(0));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Text, "B");
}

TEST(StatusBar, PanelsGoThroughAFormResource) {
  ui::UseHeadlessBackend();
  RegisterUiClasses();
  TForm src(nullptr, 0);
  src.SetName("MainForm");
  auto* sb = new TStatusBar(&src);
  sb->SetName("StatusBar1");
  sb->SetParent(&src);
  for (int w : {150, 250, 250}) sb->GetPanels()->Add()->SetWidth(w);
  sb->GetPanels()->GetItem(0)->SetText("fotbalovych vysledku");
  sb->SetSimpleText("x");
  std::string text = TWriter::WriteComponentRes(&src);
  // Checked on the text itself, so that a collection lost in writing is told apart from one lost
  // in reading. The text is printed on failure.
  ASSERT_NE(text.find("Panels = <"), std::string::npos) << text;
  TForm back(nullptr, 0);
  TReader::ReadRootComponent(&back, text);
  auto* sb2 = dynamic_cast<TStatusBar*>(back.FindComponent("StatusBar1"));
  ASSERT_NE(sb2, nullptr);
  ASSERT_EQ(sb2->GetPanels()->GetCount(), 3);
  EXPECT_EQ(sb2->GetPanels()->GetItem(1)->GetWidth(), 250);
  EXPECT_EQ(sb2->GetPanels()->GetItem(0)->GetText(), "fotbalovych vysledku");
  EXPECT_EQ(sb2->GetSimpleText(), "x");
}

// Holds a shown form with a bar of four buttons in a fixed order: button, separator, check, check.
// The form owns them all, so TearDown deletes the form alone and the plain pointers must not be
// used after it.
class ToolBarFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 400, 200);
    bar = new TToolBar(form);
    bar->SetParent(form);
    b1 = Add(tbsButton);
    sep = Add(tbsSeparator);
    c1 = Add(tbsCheck);
    c2 = Add(tbsCheck);
    form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete form; }
  TToolButton* Add(TToolButtonStyle s) {
    auto* b = new TToolButton(form);
    b->SetParent(bar);
    b->SetStyle(s);
    return b;
  }
  TForm* form = nullptr;
  TToolBar* bar = nullptr;
  TToolButton *b1 = nullptr, *sep = nullptr, *c1 = nullptr, *c2 = nullptr;
};

// Each Left is the sum of the widths before it: 0, 23, 23 + 8 = 31, 31 + 23 = 54. With buttons 40
// wide, c1 moves to 40 + 8 = 48 while the separator keeps its 8.
TEST_F(ToolBarFixture, ButtonsLayOutInOrderWithSeparatorsKeepingTheirWidth) {
  EXPECT_EQ(bar->GetAlign(), alTop);
  EXPECT_EQ(bar->GetWidth(), form->GetClientWidth());
  ASSERT_EQ(bar->GetButtonCount(), 4);
  EXPECT_EQ(bar->GetButton(0), b1);
  EXPECT_EQ(bar->GetButton(3), c2);
  EXPECT_EQ(b1->GetLeft(), 0);
  EXPECT_EQ(b1->GetWidth(), 23);
  EXPECT_EQ(sep->GetLeft(), 23);
  EXPECT_EQ(sep->GetWidth(), 8);
  EXPECT_EQ(c1->GetLeft(), 31);
  EXPECT_EQ(c2->GetLeft(), 54);
  bar->SetButtonWidth(40);
  bar->SetButtonHeight(30);
  EXPECT_EQ(c1->GetLeft(), 48);
  EXPECT_EQ(c1->GetWidth(), 40);
  EXPECT_EQ(c1->GetHeight(), 30);
  EXPECT_EQ(sep->GetWidth(), 8);
}

TEST_F(ToolBarFixture, ClicksFireOnClickAndCheckButtonsStayDown) {
  int clicks = 0;
  b1->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  ui::Click(b1, 5, 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(b1->GetDown());
  ui::Click(c1, 5, 5);
  EXPECT_TRUE(c1->GetDown());
  // The second click releases c1, so both check buttons are up when the grouping starts.
  ui::Click(c1, 5, 5);
  EXPECT_FALSE(c1->GetDown());
  // Grouped: one down at a time, and the last one stays down.
  c1->SetGrouped(true);
  c2->SetGrouped(true);
  ui::Click(c1, 5, 5);
  ui::Click(c2, 5, 5);
  EXPECT_FALSE(c1->GetDown());
  EXPECT_TRUE(c2->GetDown());
  // AllowAllUp is left at false; that is what keeps c2 down when it is clicked again.
  ui::Click(c2, 5, 5);
  EXPECT_TRUE(c2->GetDown());
  // A separator does nothing.
  int sepClicks = 0;
  sep->OnClick = TNotifyEvent([&](TObject*) { ++sepClicks; });
  ui::Click(sep, 2, 2);
  EXPECT_EQ(sepClicks, 0);
}

TEST_F(ToolBarFixture, PaintsCaptionsOnlyWhenShown) {
  c1->SetCaption("Seznam");
  EXPECT_TRUE(PaintTexts(*form).empty());
  bar->SetShowCaptions(true);
  auto calls = PaintTexts(*form);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Text, "Seznam");
}

TEST(ToolBar, AFormResourceBuildsTheMainWindowsBars) {
  ui::UseHeadlessBackend();
  RegisterUiClasses();
  TForm src(nullptr, 0);
  src.SetName("MainForm");
  src.SetBounds(0, 0, 600, 400);
  auto* il = new TImageList(&src);
  il->SetName("ImageList1");
  auto* tb = new TToolBar(&src);
  tb->SetName("ToolBar1");
  tb->SetParent(&src);
  tb->SetImages(il);
  tb->SetFlat(true);
  const char* names[] = {"ToolButton1", "ToolButton2", "ToolButton3"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new TToolButton(&src);
    b->SetName(names[i]);
    b->SetParent(tb);
    if (i == 1) b->SetStyle(tbsSeparator);
    else b->SetImageIndex(i);
  }
  static_cast<TToolButton*>(src.FindComponent("ToolButton1"))->SetHint("Seznam \xE8l\xE1nk\xF9");
  auto* sb = new TStatusBar(&src);
  sb->SetName("StatusBar1");
  sb->SetParent(&src);
  sb->GetPanels()->Add()->SetWidth(150);
  std::string text = TWriter::WriteComponentRes(&src);
  TForm back(nullptr, 0);
  TReader::ReadRootComponent(&back, text);
  auto* tb2 = dynamic_cast<TToolBar*>(back.FindComponent("ToolBar1"));
  ASSERT_NE(tb2, nullptr) << text;
  // The image list is a reference between components: it has to resolve to the list in the new
  // form, not to the one in `src`.
  EXPECT_EQ(tb2->GetImages(), back.FindComponent("ImageList1"));
  EXPECT_TRUE(tb2->GetFlat());
  ASSERT_EQ(tb2->GetButtonCount(), 3);
  EXPECT_EQ(tb2->GetButton(0)->GetName(), "ToolButton1");
  EXPECT_EQ(tb2->GetButton(0)->GetHint(), "Seznam \xE8l\xE1nk\xF9");
  EXPECT_EQ(tb2->GetButton(1)->GetStyle(), tbsSeparator);
  EXPECT_EQ(tb2->GetButton(2)->GetImageIndex(), 2);
  // A button of 23 and a separator of 8 come before it: 23 + 8 = 31. `back` is never shown, so the
  // layout must not depend on Show.
  EXPECT_EQ(tb2->GetButton(2)->GetLeft(), 31);
  auto* sb2 = dynamic_cast<TStatusBar*>(back.FindComponent("StatusBar1"));
  ASSERT_NE(sb2, nullptr);
  EXPECT_EQ(sb2->GetPanels()->GetCount(), 1);
  // Deleted ahead of its owner `src`. The check looks at `tb`, since `tb2` refers to the other
  // form's own list.
  delete il;  // the bar forgets a freed image list
  EXPECT_EQ(tb->GetImages(), nullptr);
}

}  // namespace
