/*
 * Checks shortcut names and hot-key moves as plain functions, then wide menu items on a headless
 * form. The fixture builds a main menu with one submenu item, shows the form and handles its
 * pending messages, so the tests can read the native menu's strings back and compare them with the
 * wide captions. Popup hints are tested by sending the selection message straight to the popup
 * list's window, and action links by changing the action's caption after linking.
 */
#include "unicode/tnt_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/key_names.h"
#include "platform/ui/synthetic_input.h"
#include "unicode/tnt_actions.h"
#include "unicode/tnt_controls.h"
#include "unicode/tnt_exceptions.h"
#include "unicode/tnt_forms.h"

namespace {

TEST(WideShortCuts, KeysTheirNamesAndTheModifiersInOrder) {
  // Both sources of names are covered: F5 and Del are the platform's words, while ";", "Keypad *"
  // and "Caps Lock" come from the keyboard. The keypad's 5 reads the same as the 5 of the main
  // row.
  const struct {
    TShortCut ShortCut;
    std::u16string Text;
  } cases[] = {
      {ShortCut('S', {ssCtrl}), u"Ctrl+S"},
      {ShortCut(VK_F1 + 4, {ssShift}), u"Shift+F5"},
      {ShortCut(VK_DELETE, {ssCtrl, ssAlt}), u"Ctrl+Alt+Del"},  // the platform's own name
      {ShortCut('7', {ssShift, ssCtrl}), u"Shift+Ctrl+7"},
      {ShortCut(VK_NUMPAD0 + 5, {ssCtrl}), u"Ctrl+5"},
      {ShortCut(VK_OEM_1, {ssShift, ssCtrl, ssAlt}), u"Shift+Ctrl+Alt+;"},
      {ShortCut(VK_MULTIPLY, {}), u"Keypad *"},
      {ShortCut(VK_CAPITAL, {ssCtrl}), u"Ctrl+Caps Lock"},
      {ShortCut(0xFF, {ssCtrl}), u""},  // a key without a name
  };
  for (const auto& c : cases) EXPECT_EQ(WideShortCutToText(c.ShortCut), c.Text) << c.ShortCut;
}

TEST(WideShortCuts, HotKeysMoveAsThePlatformMovedThem) {
  EXPECT_EQ(SyncHotKeyPosition("??&?", u"&Ωμέ"), u"Ωμ&έ");
  // The wide caption's own leading mark is dropped. Then "a" is copied, "&&" stands for the one
  // real "&", and the third "&" is the mark before "b".
  EXPECT_EQ(SyncHotKeyPosition("a&&&b", u"&a&&b"), u"a&&&b");
  EXPECT_EQ(SyncHotKeyPosition("x?&y", u"x\U0001F600y"), u"x\U0001F600&y");  // a pair is one ANSI character
  try {
    SyncHotKeyPosition("ab", u"Ωμ");
    FAIL();
  } catch (const ETntInternalError& e) {
    EXPECT_STREQ(e.what(), "Internal Error: SyncHotKeyPosition Failed (\"??\" <> \"ab\").");
  }
}

class TntMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(10, 10, 320, 200);
    menu = new TMainMenu(form);
    file = new TTntMenuItem(form);
    file->SetWideCaption(u"&Ελληνικά");
    menu->GetItems()->Add(file);
    open = new TTntMenuItem(form);
    open->SetWideCaption(u"Открыть");
    open->SetShortCut(ShortCut(VK_OEM_1, {ssCtrl}));
    open->SetWideHint(u"打开|打开文件");
    file->Add(open);
    form->SetMenu(menu);
    form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override {
    EndMenu();
    // The form owns the menu and the items made with it, so they go with it.
    delete form;
  }
  static std::u16string Native(HMENU Menu, int Position) {
    char16_t buf[256];
    const int n = GetMenuStringW(Menu, static_cast<UINT>(Position), buf, 256, MF_BYPOSITION);
    return std::u16string(buf, static_cast<std::size_t>(n));
  }
  TForm* form = nullptr;
  TMainMenu* menu = nullptr;
  TTntMenuItem *file = nullptr, *open = nullptr;
};

TEST_F(TntMenus, TheNativeMenuShowsTheWideCaptionsAndShortcuts) {
  HMENU bar = GetMenu(form->GetHandle());
  // The top item has no shortcut text, being on the bar; the item below it gets the tab and
  // "Ctrl+;".
  EXPECT_EQ(Native(bar, 0), u"&Ελληνικά");
  EXPECT_EQ(Native(GetSubMenu(bar, 0), 0), u"Открыть\tCtrl+;");
  // Seven letters the code page lacks, so seven question marks: the wide text lives only in the
  // item and the native menu.
  EXPECT_EQ(open->GetCaption(), "???????");
  // A change that makes the platform rebuild its menu keeps them.
  open->SetEnabled(false);
  open->SetWideCaption(u"Открыть файл");
  EXPECT_EQ(Native(GetSubMenu(bar, 0), 0), u"Открыть файл\tCtrl+;");
  // The platform moving the hot key moves the wide one.
  file->SetCaption("????&????");
  EXPECT_EQ(file->GetWideCaption(), u"Ελλη&νικά");
}

TEST_F(TntMenus, APopupItemUnderThePointerGivesTheApplicationItsWideHint) {
  auto* popup = new TPopupMenu(form);
  auto* item = new TTntMenuItem(form);
  item->SetWideCaption(u"Ж");
  item->SetWideHint(u"Короткий|Длинный");
  popup->GetItems()->Add(item);
  TPopupList* list = PopupList();
  // The fixture's first TTntMenuItem started the layer, which installed this list.
  ASSERT_NE(dynamic_cast<TTntPopupList*>(list), nullptr);
  // Flags of 0 lead to the search by command; no menu needs to be open.
  SendMessage(list->GetWindow(), WM_MENUSELECT, MAKEWPARAM(item->GetCommand(), 0), 0);
  EXPECT_EQ(TntApplication()->GetHint(), u"Длинный");
  // No item has this command, so nothing is found and the hint is cleared.
  SendMessage(list->GetWindow(), WM_MENUSELECT, MAKEWPARAM(0xFFFF, 0), 0);
  EXPECT_EQ(TntApplication()->GetHint(), u"");
}

TEST_F(TntMenus, AnActionGivesItsWideCaptionToLinkedItems) {
  auto* action = new TTntAction(form);
  action->SetWideCaption(u"Сохранить");
  auto* item = new TTntMenuItem(form);
  file->Add(item);
  // The item has no caption yet; linking brings the action's wide one over through ActionChange.
  item->SetAction(action);
  EXPECT_EQ(item->GetWideCaption(), u"Сохранить");  // not the question marks
  EXPECT_EQ(item->GetActionLink()->ClassType(), TTntMenuActionLink::StaticClass());
  // The item follows the action through the set, even where the ANSI form
  // stays the same, and a hot key of its own does not unlink it.
  item->SetWideCaption(u"&Сохранить");
  action->SetWideCaption(u"Записать!");
  EXPECT_EQ(item->GetWideCaption(), u"Записать!");
  action->SetWideCaption(u"Ввести!!");  // also "????????"
  EXPECT_EQ(item->GetWideCaption(), u"Ввести!!");
}

}  // namespace
