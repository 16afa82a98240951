/*
 * Runs actions through real controls, menu items and the application on the headless backend. Each
 * test gets a fresh form that owns one action, a button, a label and a menu item, and links them
 * itself, so a client follows nothing before SetAction. The shared handler records which client
 * set off each execution. Tests that dispatch through the global Application show the form and
 * pump its messages first, and take back the hooks and settings they changed, since that object
 * outlives them.
 */
#include "platform/ui/actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/com_controls.h"
#include "platform/ui/combo_box_ex.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/list_view.h"
#include "platform/ui/std_controls.h"

namespace {

// A control that shows the hints the application executes (as a status bar
// with automatic hints would).
class THintShower : public TCustomControl {
  VELTO_CLASS(THintShower, TCustomControl)
 public:
  using TCustomControl::TCustomControl;
  // True reports the action as handled; anything but a hint action is left to the base class.
  bool ExecuteAction(TBasicAction* Action) override {
    if (auto* h = dynamic_cast<THintAction*>(Action)) {
      Shown.push_back(h->GetHint());
      return true;
    }
    return TCustomControl::ExecuteAction(Action);
  }
  // In order of arrival, including the empty text that clears the display.
  std::vector<AnsiString> Shown;
};

class Actions : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(10, 10, 300, 200);
    action = new TAction(form);
    action->SetCaption("&Ulo\x9Eit");
    action->SetHint("Ulo\x9Eit|Ulo\x9Eit z\xE1pas");
    // ActionComponent is read while the handler runs, because it is null again afterwards. A
    // Sender other than the action records null, so the entry still counts but matches no client.
    action->SetOnExecute(TNotifyEvent([this](TObject* Sender) {
      executed.push_back(Sender == action ? action->ActionComponent : nullptr);
    }));
    button = new TButton(form);
    button->SetParent(form);
    label = new TLabel(form);
    label->SetParent(form);
    item = new TMenuItem(form);
  }
  void TearDown() override {
    // Drops a main form and any untaken quit request, which would otherwise carry over into the
    // next test.
    Application->ResetForTesting();
    delete form;
  }
  TForm* form = nullptr;
  TAction* action = nullptr;
  TButton* button = nullptr;
  TLabel* label = nullptr;
  TMenuItem* item = nullptr;
  std::vector<TComponent*> executed;
};

TEST_F(Actions, LinkedClientsFollowTheActionUntilTheyHaveValuesOfTheirOwn) {
  button->SetAction(action);
  label->SetAction(action);
  item->SetAction(action);
  EXPECT_EQ(button->GetCaption(), "&Ulo\x9Eit");
  EXPECT_EQ(item->GetHint(), "Ulo\x9Eit|Ulo\x9Eit z\xE1pas");

  action->SetCaption("Ulo\x9Eit &jako");
  action->SetEnabled(false);
  action->SetShortCut(ShortCut('S', TShiftState{ssCtrl}));
  action->SetChecked(true);
  for (TControl* c : {static_cast<TControl*>(button), static_cast<TControl*>(label)}) {
    EXPECT_EQ(c->GetCaption(), "Ulo\x9Eit &jako");
    EXPECT_FALSE(c->GetEnabled());
  }
  EXPECT_EQ(item->GetCaption(), "Ulo\x9Eit &jako");
  EXPECT_EQ(item->GetShortCut(), ShortCut('S', TShiftState{ssCtrl}));
  EXPECT_TRUE(item->GetChecked());
  EXPECT_FALSE(item->GetEnabled());

  // A caption of its own unlinks the caption, not the rest.
  label->SetCaption("Jinak");
  // The label holds "Jinak" and the action another text, so the caption test fails and "Znovu"
  // passes it by. Enabled is false on both sides, so true still goes through.
  action->SetCaption("Znovu");
  action->SetEnabled(true);
  EXPECT_EQ(label->GetCaption(), "Jinak");
  EXPECT_TRUE(label->GetEnabled());
  EXPECT_EQ(button->GetCaption(), "Znovu");

  // A client made while loading keeps what it has.
  auto* loaded = new TButton(form);
  loaded->SetCaption("Vlastn\xED");
  // The state is set on the action, and only around SetAction. The button keeps its caption but
  // takes the hint, which it never set.
  action->SetComponentState(csLoading, true);
  loaded->SetAction(action);
  action->SetComponentState(csLoading, false);
  EXPECT_EQ(loaded->GetCaption(), "Vlastn\xED");
  EXPECT_EQ(loaded->GetHint(), action->GetHint());
}

TEST_F(Actions, ClickingAClientExecutesItsActionUnlessItHasAHandlerOfItsOwn) {
  button->SetAction(action);
  item->SetAction(action);
  button->Click();
  item->Click();
  EXPECT_EQ(executed, (std::vector<TComponent*>{button, item}));
  EXPECT_EQ(action->ActionComponent, nullptr);
  bool own = false;
  // Replaces the handler the button took from the action, so the action's own no longer runs and
  // the count stays at 2.
  button->OnClick = TNotifyEvent([&](TObject*) { own = true; });
  button->Click();
  EXPECT_TRUE(own);
  EXPECT_EQ(executed.size(), 2u);
  // A disabled action does not run; one that checks itself toggles.
  action->SetEnabled(false);
  item->Click();  // the item is disabled with it
  // Called directly, so the action's own enabled check has to stop it rather than a disabled
  // client.
  action->Execute();
  EXPECT_EQ(executed.size(), 2u);
  action->SetEnabled(true);
  // Checked starts false, so one execution turns it true and the link carries that to the item.
  action->AutoCheck = true;
  action->Execute();
  EXPECT_TRUE(item->GetChecked());
}

TEST_F(Actions, FreeingTheActionLeavesItsClientsWithout) {
  button->SetAction(action);
  item->SetAction(action);
  delete action;
  // The handler the clients kept still reads this member, so it must not point at the freed
  // action. Only the number of executions is compared below for the same reason.
  action = nullptr;
  EXPECT_EQ(button->GetAction(), nullptr);
  EXPECT_EQ(button->GetActionLink(), nullptr);
  EXPECT_EQ(item->GetAction(), nullptr);
  // The handler they took from it stays theirs.
  button->Click();
  item->Click();
  EXPECT_EQ(executed.size(), 2u);
}

TEST_F(Actions, EachKindOfClientGetsItsLinkClass) {
  struct TCase {
    TControl* Client;
    TClass Link;
  };
  auto* box = new TCheckBox(form);
  auto* speed = new TSpeedButton(form);
  speed->SetGroupIndex(1);  // only a grouped speed button stays down
  auto* tool = new TToolButton(form);
  auto* list = new TListView(form);
  auto* combo = new TComboBoxEx(form);
  auto* panel = new TPanel(form);
  const TCase cases[] = {
      {box, TButtonActionLink::StaticClass()},       {speed, TSpeedButtonActionLink::StaticClass()},
      {tool, TToolButtonActionLink::StaticClass()},  {list, TListViewActionLink::StaticClass()},
      {combo, TComboBoxExActionLink::StaticClass()}, {panel, TWinControlActionLink::StaticClass()},
      {label, TControlActionLink::StaticClass()},
  };
  // The exact class is compared: a list view linked by plain TWinControlActionLink would fail,
  // although its own link class descends from it.
  for (const TCase& c : cases) {
    c.Client->SetAction(action);
    // Stops the test here, as the next line dereferences the link.
    ASSERT_NE(c.Client->GetActionLink(), nullptr);
    EXPECT_EQ(c.Client->GetActionLink()->ClassType(), c.Link) << c.Client->ClassName();
  }
  item->SetAction(action);
  EXPECT_EQ(item->GetActionLink()->ClassType(), TMenuActionLink::StaticClass());
  // Check state and pictures where the client has them.
  action->SetChecked(true);
  action->SetImageIndex(3);
  EXPECT_TRUE(box->GetChecked());
  EXPECT_TRUE(speed->GetDown());
  EXPECT_TRUE(tool->GetDown());
  EXPECT_EQ(tool->GetImageIndex(), 3);
  EXPECT_EQ(combo->GetCaption(), action->GetCaption());
}

TEST_F(Actions, TheApplicationsHintReachesAControlThatShowsHints) {
  auto* shower = new THintShower(form);
  shower->SetParent(form);
  // The test names no main form, so the action can only arrive through the active form.
  form->Show();
  ui::ProcessPendingMessages();
  std::vector<UINT> hooked;
  // False lets the message go on from the hook to the forms.
  TWindowHook hook([&](TMessage& M) {
    if (M.Msg == CM_ACTIONEXECUTE) hooked.push_back(M.Msg);
    return false;
  });
  Application->HookMainWindow(hook);
  Application->HookMainWindow(hook);  // once only
  Application->SetHint("V\xFDsledky z\xE1pas\x16");
  Application->SetHint("V\xFDsledky z\xE1pas\x16");  // no change, no action
  Application->UnhookMainWindow(hook);
  Application->SetHint("");
  // Of three SetHint calls the second changes nothing and the third comes after unhooking, which
  // leaves one. A hook registered twice would have counted two.
  EXPECT_EQ(hooked.size(), 1u);
  EXPECT_EQ(shower->Shown, (std::vector<AnsiString>{"V\xFDsledky z\xE1pas\x16", ""}));
  // An application hook that takes the message ends it there.
  TWindowHook taker([](TMessage& M) {
    if (M.Msg != CM_ACTIONEXECUTE) return false;
    M.Result = 1;
    return true;
  });
  Application->HookMainWindow(taker);
  Application->SetHint("jinak");
  Application->UnhookMainWindow(taker);
  EXPECT_EQ(shower->Shown.size(), 2u);
  // With the taker gone this reaches the control again, and the next test starts without a hint.
  Application->SetHint("");
}

TEST_F(Actions, AHintNamesTheShortcutOfTheControlsAction) {
  action->SetShortCut(ShortCut('S', TShiftState{ssCtrl, ssShift}));
  button->SetAction(action);
  THintInfo info;
  info.HintControl = button;
  // Only the part before the bar is used; the control then appends the shortcut.
  info.HintStr = GetShortHint(button->GetHint());
  button->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.HintStr, "Ulo\x9Eit (Shift+Ctrl+S)");
  Application->HintShortCuts = false;
  // The first call changed the text in place, so it has to be set again.
  info.HintStr = "Ulo\x9Eit";
  button->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  Application->HintShortCuts = true;
  EXPECT_EQ(info.HintStr, "Ulo\x9Eit");
}

TEST_F(Actions, TheApplicationUpdatesTheActionsOfVisibleFormsWhenIdle) {
  int updates = 0;
  action->OnUpdate = TNotifyEvent([&](TObject*) { ++updates; });
  button->SetAction(action);
  form->Show();
  ui::ProcessPendingMessages();
  TIdleEvent idle([](TObject*, bool& Done) { Done = false; });  // no waiting
  Application->OnIdle = idle;
  Application->HandleMessage();
  EXPECT_GE(updates, 1);
  const int seen = updates;
  form->Hide();
  // Takes the messages caused by hiding; otherwise HandleMessage would spend its one turn on such
  // a message and not go idle.
  ui::ProcessPendingMessages();
  Application->HandleMessage();
  Application->OnIdle = nullptr;
  EXPECT_EQ(updates, seen);
}

}  // namespace
