/*
 * These tests save a form's placement into an in-memory store and check the keys written and what
 * a later restore puts back. The fixture builds a form of known bounds with a store and a
 * placement component, both owned by that form. A typical test saves, disturbs the form or edits
 * stored values directly, restores, and compares. The options and the version setting decide which
 * parts take part, and the last test sends window messages to check the resize limits.
 */
#include "controls/base/jv_form_placement.h"

#include <gtest/gtest.h>

#include "controls/base/memory_app_storage_test_util.h"
#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"

namespace {

using testing_support::TMemoryStorage;

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = new TForm(nullptr, 0);
    Form->SetName("Form1");
    Form->SetBounds(100, 50, 300, 200);
    // The form owns both components, so TearDown deletes the form alone.
    Store = new TMemoryStorage(Form);
    Placement = new TJvFormPlacement(Form);
    Placement->SetAppStorage(Store);
    Form->HandleNeeded();
  }
  void TearDown() override { delete Form; }
  // Builds the screen-size ending that some keys carry, such as "(1024x768)" on a screen of that
  // size.
  std::string Suffix() const {
    return "(" + std::to_string(Screen->GetWidth()) + "x" + std::to_string(Screen->GetHeight()) + ")";
  }
  TForm* Form = nullptr;
  TMemoryStorage* Store = nullptr;
  TJvFormPlacement* Placement = nullptr;
};

TEST_F(PlacementTest, SaveWritesTheExactKeys) {
  Placement->Version = 3;
  Placement->SaveFormPlacement();
  EXPECT_EQ(Store->Get("Form1\\FormVersion"), "3");
  EXPECT_EQ(Store->Get("Form1\\Flags"), "0");
  EXPECT_EQ(Store->Get("Form1\\PixelsPerInch"), "96");
  EXPECT_TRUE(Store->Has("Form1\\ShowCmd"));
  // Stored as left, top, right and bottom: 100 + 300 gives 400 and 50 + 200 gives 250.
  EXPECT_EQ(Store->Get("Form1\\NormPos"), "100,50,400,250");
  EXPECT_EQ(Store->Get("Form1\\NormPos" + Suffix()), "100,50,400,250");
  EXPECT_TRUE(Store->Has("Form1\\MinMaxPos"));
  EXPECT_TRUE(Store->Has("Form1\\MinMaxPos" + Suffix()));
  // The placeholder must be expanded before it becomes part of a key.
  EXPECT_FALSE(Store->Has("%FORM_NAME%\\FormVersion"));
}

TEST_F(PlacementTest, RestoreMovesTheFormBackUnlessThePixelDensityDiffers) {
  Placement->SaveFormPlacement();
  Form->SetBounds(10, 10, 50, 60);
  Placement->RestoreFormPlacement();
  EXPECT_EQ(Form->GetBoundsRect(), Bounds(100, 50, 300, 200));
  EXPECT_EQ(Form->GetPosition(), poDesigned);
  // Saved at 120 DPI: the state is restored, the position is not.
  Store->Values[Store->KeyOf("Form1\\PixelsPerInch")] = "120";
  // The value 3 means maximized, which proves that the state came back although the bounds did
  // not.
  Store->Values[Store->KeyOf("Form1\\ShowCmd")] = "3";
  Form->SetBounds(10, 10, 50, 60);
  Placement->RestoreFormPlacement();
  EXPECT_EQ(Form->GetBoundsRect(), Bounds(10, 10, 50, 60));
  EXPECT_EQ(Form->GetWindowState(), wsMaximized);
}

TEST_F(PlacementTest, ShowCmdMapping) {
  struct Case {
    const char* ShowCmd;
    TWindowState State;
  } cases[] = {{"0", wsNormal}, {"4", wsNormal}, {"1", wsNormal}, {"3", wsMaximized}, {"9", wsNormal}};
  Placement->Options = TPlacementOptions{fpState};
  for (const Case& c : cases) {
    // Each case starts from wsNormal, so the maximized result of "3" cannot carry over into "9".
    Form->SetWindowState(wsNormal);
    Store->Values[Store->KeyOf("Form1\\ShowCmd")] = c.ShowCmd;
    Placement->RestoreFormPlacement();
    EXPECT_EQ(Form->GetWindowState(), c.State) << c.ShowCmd;
  }
}

TEST_F(PlacementTest, ActiveControlOnlyWritesNoPlacementKeys) {
  auto* edit = new TWinControl(Form);
  edit->SetName("Edit1");
  edit->SetParent(Form);
  edit->SetTabStop(true);
  Form->Show();
  Form->SetActiveControl(edit);
  Integer saves = 0;
  TJvIniLink link;
  link.OnSave = [&](TObject* S) {
    EXPECT_EQ(S, &link);
    ++saves;
  };
  link.SetStorage(Placement);
  Placement->Options = TPlacementOptions{fpActiveControl};
  Placement->SaveFormPlacement();
  EXPECT_EQ(saves, 1);
  // Neither a position key nor an ActiveControl key is written when fpActiveControl is the only
  // option, yet the link's OnSave still ran once.
  EXPECT_EQ(Store->Values.size(), 1u);  // FormVersion only
  // With the state too, the active control is saved and restored under the
  // same key.
  Placement->Options = TPlacementOptions{fpState, fpActiveControl};
  Placement->SaveFormPlacement();
  EXPECT_EQ(Store->Get("Form1\\ActiveControl"), "Edit1");
  Form->SetActiveControl(nullptr);
  Placement->RestoreFormPlacement();
  EXPECT_EQ(Form->GetActiveControl(), edit);
  // The link is a local that goes away before TearDown deletes the placement, so it is detached
  // first.
  link.SetStorage(nullptr);
  EXPECT_EQ(Placement->LinkCount(), 0);
}

TEST_F(PlacementTest, AppStoragePathAndVersionCheck) {
  Placement->SetAppStoragePath("Forms\\%FORM_NAME%");
  // Reading the path back gives the expanded form name and a closing backslash that the caller did
  // not supply.
  EXPECT_EQ(Placement->GetAppStoragePath(), "Forms\\Form1\\");
  Placement->Version = 2;
  Placement->SaveFormPlacement();
  EXPECT_EQ(Store->Get("Forms\\Form1\\FormVersion"), "2");
  Integer restored = 0;
  Placement->OnRestorePlacement = [&](TObject*) { ++restored; };
  Placement->Version = 3;  // stored 2 < 3: nothing restored
  Placement->RestoreFormPlacement();
  EXPECT_EQ(restored, 0);
  // The stored version is still 2 against 3; only the check is off, so the restore now runs.
  Placement->VersionCheck = fpvcNocheck;
  Placement->RestoreFormPlacement();
  EXPECT_EQ(restored, 1);
}

TEST_F(PlacementTest, PreventResizeAndMinMaxInfo) {
  Form->Show();
  Placement->SetPreventResize(true);
  EXPECT_FALSE(Form->GetBorderIcons().Contains(biMaximize));
  MINMAXINFO mmi;
  Form->Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  // The form's current size of 300 by 200 becomes both the smallest and the largest tracking size.
  EXPECT_EQ(mmi.ptMinTrackSize, (TPoint{300, 200}));
  EXPECT_EQ(mmi.ptMaxTrackSize, (TPoint{300, 200}));
  Placement->SetPreventResize(false);
  EXPECT_TRUE(Form->GetBorderIcons().Contains(biMaximize));
  Placement->GetMinMaxInfo()->SetValue(7, 120);  // MinTrackWidth
  MINMAXINFO m2;
  // The message arrives with limits of 1 and 2. Only a minimum width is set, so 1 becomes 120 and
  // the height of 2 must survive.
  m2.ptMinTrackSize = {1, 2};
  Form->Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&m2));
  EXPECT_EQ(m2.ptMinTrackSize, (TPoint{120, 2}));
}

}  // namespace
