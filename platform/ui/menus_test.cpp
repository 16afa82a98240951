/*
 * Drives menus with synthetic mouse and key input on a headless backend and reads the outcome from
 * the native menu calls, the tracking state and a log of clicks. One fixture puts a menu bar on a
 * form, another gives an edit box a context menu that holds its caller until scheduled input
 * answers it, and two plain tests use a responder and a bare item tree. A choice reaches its item
 * through the message queue, so the log is compared only after messages have been pumped.
 */
#include "platform/ui/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Each click handler logs its item's caption exactly as written, "&" included, so one vector shows
// both which items ran and in what order. The form owns the menu and the items, so deleting it is
// the only cleanup they need.
class MenuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(10, 10, 300, 200);
    menu = new TMainMenu(form);
    auto item = [&](TMenuItem* parent, const char* caption) {
      auto* i = new TMenuItem(form);
      i->SetCaption(caption);
      // The handler keeps the bare pointer, which is sound only because the captions passed in are
      // string literals.
      i->OnClick = TNotifyEvent([this, caption](TObject*) { clicks.push_back(caption); });
      parent->Add(i);
      return i;
    };
    fotbal = item(menu->GetItems(), "&Fotbal");
    // Replaces the logging handler, so opening the submenu counts in popupsOpened and leaves the
    // click log to real choices.
    fotbal->OnClick = TNotifyEvent([this](TObject*) { ++popupsOpened; });  // runs as its submenu opens
    vysledky = item(fotbal, "&V\xFDsledky");
    item(fotbal, "-");
    tabulka = item(fotbal, "&Tabulka");
    tabulka->SetShortCut(ShortCut('T', TShiftState{ssCtrl}));
    konec = item(menu->GetItems(), "&Konec");
    form->Show();
    ui::ProcessPendingMessages();
    TRect before;
    ::GetClientRect(form->GetHandle(), &before);
    // Must be measured before SetMenu, since the bar takes its height out of the client area.
    clientBefore = before.Height();
    form->SetMenu(menu);
    ui::ProcessPendingMessages();
  }
  void TearDown() override {
    // Ends tracking that a failed assertion may have left open, before the owner window goes away.
    EndMenu();
    delete form;
  }
  TForm* form = nullptr;
  TMainMenu* menu = nullptr;
  TMenuItem *fotbal = nullptr, *vysledky = nullptr, *tabulka = nullptr, *konec = nullptr;
  std::vector<std::string> clicks;
  int clientBefore = 0;
  int popupsOpened = 0;
};

TEST_F(MenuFixture, TheBarTakesItsHeightFromTheClientArea) {
  TRect c;
  ::GetClientRect(form->GetHandle(), &c);
  EXPECT_EQ(c.Height(), clientBefore - GetSystemMetrics(SM_CYMENU));
  HMENU bar = GetMenu(form->GetHandle());
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  char text[32];
  GetMenuStringA(bar, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Fotbal");
  HMENU sub = GetSubMenu(bar, 0);
  ASSERT_EQ(GetMenuItemCount(sub), 3);
  GetMenuStringA(sub, 2, text, sizeof text, MF_BYPOSITION);
  // The native text is the caption, a tab and the shortcut text, though the item was only given
  // "&Tabulka".
  EXPECT_STREQ(text, "&Tabulka\tCtrl+T");
  EXPECT_EQ(GetMenuState(sub, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
}

TEST_F(MenuFixture, ClickingTheBarOpensThePopupAndAnItemRunsItsClick) {
  TRect r = ui::MenuItemScreenRect(GetMenu(form->GetHandle()), 0);
  ASSERT_FALSE(IsRectEmpty(&r));
  TPoint p{r.Left + 5, r.Top + 5};
  // The bar lies in the frame above the client area, so the converted Y is negative.
  ScreenToClient(form->GetHandle(), &p);
  ui::Click(form, p.X, p.Y);
  ui::TMenuState s = ui::MenuState();
  ASSERT_TRUE(s.Tracking);
  ASSERT_EQ(s.Windows.size(), 1u);
  // Open counts the bar as level 0 and Windows does not, so one popup gives two entries in Open
  // and one in Windows.
  EXPECT_EQ(s.Open[1], fotbal->GetHandle());
  EXPECT_EQ(popupsOpened, 1);
  // Down twice skips the separator line.
  ui::PressKey(VK_DOWN);
  // A popup opened by mouse starts with nothing highlighted: the first Down goes to 0, this one
  // passes the line at 1 and stops at 2.
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(ui::MenuState().Selected.back(), 2);
  ui::PressKey(VK_RETURN);
  EXPECT_FALSE(ui::MenuState().Tracking);
  EXPECT_EQ(clicks, (std::vector<std::string>{"&Tabulka"}));
}

TEST_F(MenuFixture, MouseChoosesTheHighlightedItemAndOutsideDismisses) {
  TRect r = ui::MenuItemScreenRect(GetMenu(form->GetHandle()), 0);
  TPoint p{r.Left + 5, r.Top + 5};
  ScreenToClient(form->GetHandle(), &p);
  ui::Click(form, p.X, p.Y);
  TRect item = ui::MenuItemScreenRect(fotbal->GetHandle(), 0);
  ASSERT_FALSE(IsRectEmpty(&item));
  ui::TMenuState s = ui::MenuState();
  auto* popup = TWinControl::FindControl(s.Windows[0]);
  EXPECT_EQ(popup, nullptr);  // a native window, not a control
  // The pointer over the item highlights it; the release chooses it.
  ui::InputMouseMove(TPoint{item.Left + 3, item.Top + 3});
  ui::ProcessPendingMessages();
  EXPECT_EQ(ui::MenuState().Selected.back(), 0);
  ui::InputMouseButton(TPoint{item.Left + 3, item.Top + 3}, ui::MouseButton::Left, true);
  ui::InputMouseButton(TPoint{item.Left + 3, item.Top + 3}, ui::MouseButton::Left, false);
  ui::ProcessPendingMessages();
  EXPECT_EQ(clicks, (std::vector<std::string>{"&V\xFDsledky"}));

  ui::Click(form, p.X, p.Y);
  ASSERT_TRUE(ui::MenuState().Tracking);
  // Dismissing must not choose anything, so the log still holds just the click from the first
  // round.
  ui::Click(form, 150, 100);  // the client area, outside the menu
  EXPECT_FALSE(ui::MenuState().Tracking);
  EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(MenuFixture, AltLetterShortcutsAndDisabledItems) {
  // This bar item has no submenu, so its letter runs the click at once; Alt+F below opens a popup
  // and tracking goes on.
  ui::PressKey('K', TShiftState{ssAlt}, 'k');
  EXPECT_EQ(clicks, (std::vector<std::string>{"&Konec"}));
  clicks.clear();
  // IsShortCut does more than test the key: on a match it clicks the item before it answers true.
  EXPECT_TRUE(menu->IsShortCut('T', TShiftState{ssCtrl}));
  EXPECT_EQ(clicks, (std::vector<std::string>{"&Tabulka"}));
  clicks.clear();
  tabulka->SetEnabled(false);
  EXPECT_FALSE(menu->IsShortCut('T', TShiftState{ssCtrl}));
  EXPECT_EQ(GetMenuState(fotbal->GetHandle(), tabulka->GetCommand(), MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  ui::PressKey('F', TShiftState{ssAlt}, 'f');
  ASSERT_TRUE(ui::MenuState().Tracking);
  // The popup must also stay open here, or the "v" that follows would have nothing to choose from.
  ui::TypeChar('t');  // the disabled item's letter does nothing
  EXPECT_TRUE(clicks.empty());
  ui::TypeChar('v');
  EXPECT_EQ(clicks, (std::vector<std::string>{"&V\xFDsledky"}));
}

// Alt pressed and released alone selects the bar's first item, as F10
// does; Alt that was used with another key or a click does not.
TEST_F(MenuFixture, AltAloneSelectsTheBar) {
  for (Word key : {Word(VK_MENU), Word(VK_F10)}) {
    SCOPED_TRACE(key);
    ui::PressKey(key);
    ui::TMenuState s = ui::MenuState();
    ASSERT_TRUE(s.Tracking);
    EXPECT_TRUE(s.Windows.empty()) << "no popup open yet";
    ui::PressKey(VK_RIGHT);
    ui::PressKey(VK_LEFT);
    // Opened from the keyboard, the popup already highlights its first item, so Return chooses
    // item 0 without another Down.
    ui::PressKey(VK_DOWN);
    ASSERT_EQ(ui::MenuState().Windows.size(), 1u);
    ui::PressKey(VK_RETURN);
    EXPECT_FALSE(ui::MenuState().Tracking);
    EXPECT_EQ(clicks, (std::vector<std::string>{"&V\xFDsledky"}));
    clicks.clear();
  }
  ui::PressKey(VK_MENU);
  ASSERT_TRUE(ui::MenuState().Tracking);
  ui::PressKey(VK_MENU);
  EXPECT_FALSE(ui::MenuState().Tracking) << "Alt again leaves the bar";

  // InputKey sends one key edge at a time, which lets Shift go down and up while Alt is still
  // held; PressKey does both edges of one key.
  ui::InputKey(VK_MENU, true);
  ui::InputKey(VK_SHIFT, true);
  ui::InputKey(VK_SHIFT, false);
  ui::InputKey(VK_MENU, false);
  ui::ProcessPendingMessages();
  EXPECT_FALSE(ui::MenuState().Tracking) << "Alt with Shift";
  ui::InputKey(VK_MENU, true);
  // Pumped here so that Alt is already down when the click arrives.
  ui::ProcessPendingMessages();
  ui::Click(form, 150, 100);
  ui::InputKey(VK_MENU, false);
  ui::ProcessPendingMessages();
  EXPECT_FALSE(ui::MenuState().Tracking) << "Alt with a click";
}

TEST(PopupMenu, ResponderAnswersAndTheClickRunsThroughThePopupList) {
  ui::UseHeadlessBackend();
  TComponent owner(nullptr);
  auto* pm = new TPopupMenu(&owner);
  auto* a = new TMenuItem(&owner);
  a->SetCaption("&Copy");
  auto* b = new TMenuItem(&owner);
  b->SetCaption("&Paste");
  b->AutoCheck = true;
  pm->GetItems()->Add(a);
  pm->GetItems()->Add(b);
  int popups = 0;
  pm->OnPopup = TNotifyEvent([&](TObject*) { ++popups; });
  std::vector<ui::TMenuRequest> asked;
  // The responder captures locals by reference, so the previous one has to be put back before the
  // test returns.
  auto old = ui::SetMenuResponder([&](const ui::TMenuRequest& r) {
    asked.push_back(r);
    return static_cast<UINT>(b->GetCommand());
  });
  pm->Popup(40, 50);
  // Popup has only posted the choice; the click, and with it AutoCheck, runs in this pump.
  ui::ProcessPendingMessages();
  ui::SetMenuResponder(old);
  EXPECT_EQ(popups, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Pos, (TPoint{40, 50}));
  EXPECT_EQ(GetMenuItemCount(asked[0].Menu), 2);
  EXPECT_TRUE(b->GetChecked());  // AutoCheck ran with the click
}

TEST(MenuItems, RadioGroupsShortcutTextAndHotkeys) {
  TComponent owner(nullptr);
  auto* root = new TMenuItem(&owner);
  TMenuItem* r[3];
  for (auto*& x : r) {
    x = new TMenuItem(&owner);
    x->SetRadioItem(true);
    x->SetGroupIndex(1);
    root->Add(x);
  }
  r[0]->SetChecked(true);
  // Both items share a parent and group 1, so checking the third unchecks the first.
  r[2]->SetChecked(true);
  EXPECT_FALSE(r[0]->GetChecked());
  EXPECT_TRUE(r[2]->GetChecked());
  // The value is 0x74 for F5 with 0x2000 and 0x4000 added, 0x6074; the text puts Shift first
  // whatever order the set was written in.
  EXPECT_EQ(ShortCutToText(ShortCut(VK_F5, TShiftState{ssCtrl, ssShift})), "Shift+Ctrl+F5");
  EXPECT_EQ(TextToShortCut("Ctrl+Del"), ShortCut(VK_DELETE, TShiftState{ssCtrl}));
  EXPECT_EQ(StripHotkey("&Save && Exit"), "Save & Exit");
  EXPECT_EQ(GetHotkey("Sa&ve"), "V");
  // The root has three children, so 0 to 2 are valid and 5 throws instead of answering null.
  EXPECT_THROW(root->GetItem(5), EMenuError);
}

// A right click on a control shows its popup menu, which keeps the caller
// until the user has chosen (here: scheduled input).
class ContextMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(10, 10, 300, 200);
    edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 120, 21);
    pm = new TPopupMenu(form);
    // A hex escape swallows every hex digit after it, so the letter following one in these
    // captions must not be a digit or a to f.
    for (const char* c : {"&Kop\xEDrovat", "&Vlo\x9Eit", "-", "&Smazat"}) {
      auto* i = new TMenuItem(form);
      i->SetCaption(c);
      i->OnClick = TNotifyEvent([this, c](TObject*) { log.push_back(c); });
      pm->GetItems()->Add(i);
    }
    pm->OnPopup = TNotifyEvent([this](TObject*) { log.push_back("popup"); });
    edit->SetPopupMenu(pm);
    form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override {
    // Steps left over from a failed test hold references to its objects and would otherwise run in
    // the next test's menu.
    ui::ClearScheduledInput();
    delete form;
  }
  TForm* form = nullptr;
  TEdit* edit = nullptr;
  TPopupMenu* pm = nullptr;
  std::vector<std::string> log;
};

TEST_F(ContextMenuTest, KeysChooseWhileThePopupHoldsTheCaller) {
  // Steps run one at a time while the popup waits. Only the popup is open, with no bar level, so
  // the size logged is 1, and two Downs from no highlight reach item 1.
  ui::ScheduleInput([&] {
    log.push_back("open: " + std::to_string(ui::MenuState().Open.size()));
    ui::PressKey(VK_DOWN);
    ui::PressKey(VK_DOWN);
  });
  ui::ScheduleInput([] { ui::PressKey(VK_RETURN); });
  ui::Click(edit, 20, 10, ui::MouseButton::Right);
  log.push_back("returned");
  ui::ProcessPendingMessages();
  // The step's own key pump already ran the chosen item's click.
  EXPECT_EQ(log, (std::vector<std::string>{"popup", "open: 1", "&Vlo\x9Eit", "returned"}));
  EXPECT_EQ(pm->PopupComponent, edit);
  EXPECT_FALSE(ui::MenuState().Tracking);
}

TEST_F(ContextMenuTest, TheMouseChoosesEscapeAndIdleDismiss) {
  ui::ScheduleInput([&] {
    EXPECT_TRUE(ui::SaveScreenshot(ui::MenuState().Windows.at(0), "popup_menu"));
    const TRect r = ui::MenuItemScreenRect(pm->GetHandle(), 3);
    const TPoint o = form->ClientToScreen({0, 0});
    // Click wants form coordinates, so the form's client origin on the screen is subtracted from
    // the centre of the item.
    ui::Click(form, (r.Left + r.Right) / 2 - o.X, (r.Top + r.Bottom) / 2 - o.Y);
  });
  pm->Popup(200, 150);
  ui::ProcessPendingMessages();
  ui::ScheduleInput([] { ui::PressKey(VK_ESCAPE); });
  pm->Popup(200, 150);
  ui::ProcessPendingMessages();
  // Nothing scheduled: headless, nobody answers, the menu goes away.
  pm->Popup(200, 150);
  ui::ProcessPendingMessages();
  // Only the first of the three popups adds a click; Escape and the unanswered one log just
  // "popup", which makes four entries.
  EXPECT_EQ(log, (std::vector<std::string>{"popup", "&Smazat", "popup", "popup"}));
  // A menu that does not pop up by itself is left to the program.
  pm->AutoPopup = false;
  ui::Click(edit, 20, 10, ui::MouseButton::Right);
  // Still four: with AutoPopup off, the right click does not even run OnPopup.
  EXPECT_EQ(log.size(), 4u);
}

}  // namespace
