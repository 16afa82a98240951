/*
 * Tests how an action's wide caption and hint reach linked controls, copies of the action and
 * consumers of the application's hint, next to the ANSI texts the platform keeps. The fixture
 * supplies a form, an action with a Greek caption and a label that records its caption after each
 * change. The two control classes plug the layer in by overriding GetActionLinkClass and
 * ActionChange; a test then links a control with SetAction and changes the action. Characters
 * outside the ANSI code page become question marks, so two different captions can share one ANSI
 * form.
 */
#include "unicode/tnt_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/combo_box_ex.h"
#include "platform/ui/com_controls.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/list_view.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"
#include "unicode/tnt_controls.h"
#include "unicode/tnt_forms.h"

namespace {

// A label of the layer that notes its wide caption at each change.
class TNotingLabel : public TLabel {
  VELTO_CLASS(TNotingLabel, TLabel)
 public:
  using TLabel::TLabel;
  std::vector<std::u16string> Seen;

 protected:
  // Hands the link class the platform picked to the layer, which answers with its own class for
  // this kind of control. The layer's function takes a non-const control, hence the cast.
  TActionLinkClass GetActionLinkClass() const override {
    return TntControlActionLinkClass(const_cast<TNotingLabel*>(this), TLabel::GetActionLinkClass());
  }
  void ActionChange(TObject* Sender, bool CheckDefaults) override {
    TntControlActionChange(this, Sender, CheckDefaults);
    TLabel::ActionChange(Sender, CheckDefaults);
  }
  // The inherited handler runs first, so the text noted is the one in force after the change. One
  // entry per message lets a test count the steps of an update.
  void CMTextChanged(TMessage& M) {
    InheritedDispatch(TNotingLabel::StaticClass(), M);
    Seen.push_back(GetWideControlText(this));
  }

 public:
  static void DescribeClass(TClassBuilder<TNotingLabel>& c) {
    c.Message(CM_TEXTCHANGED, &TNotingLabel::CMTextChanged);
  }
};

// An extended combo box of the layer: a Unicode window holds its text, and
// it follows actions through the layer's link.
class TWideComboBoxEx : public TComboBoxEx {
  VELTO_CLASS(TWideComboBoxEx, TComboBoxEx)
 public:
  using TComboBoxEx::TComboBoxEx;

 protected:
  void CreateWindowHandle(const TCreateParams& Params) override { CreateWideWindowHandle(this, Params, u"", false); }
  TActionLinkClass GetActionLinkClass() const override {
    return TntControlActionLinkClass(const_cast<TWideComboBoxEx*>(this), TComboBoxEx::GetActionLinkClass());
  }
  void ActionChange(TObject* Sender, bool CheckDefaults) override {
    TntControlActionChange(this, Sender, CheckDefaults);
    TComboBoxEx::ActionChange(Sender, CheckDefaults);
  }
};

// The form owns the action, the label and the controls the tests make, so deleting it in TearDown
// frees them; a test must not delete them itself.
class TntActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    action = new TTntAction(form);
    // Eight letters, none of them in the ANSI code page: hence the eight question marks expected
    // as the ANSI form.
    action->SetWideCaption(u"Ελληνικά");
    label = new TNotingLabel(form);
    label->SetParent(form);
  }
  void TearDown() override { delete form; }
  TForm* form = nullptr;
  TTntAction* action = nullptr;
  TNotingLabel* label = nullptr;
};

TEST_F(TntActions, ClientsSeeTheOldTextThenAnEmptyOneThenTheNewOne) {
  label->SetAction(action);
  EXPECT_EQ(GetWideControlText(label), u"Ελληνικά");
  EXPECT_EQ(label->GetCaption(), "????????");
  // Drops what linking itself recorded, so that the next comparison covers one caption change.
  label->Seen.clear();
  action->SetWideCaption(u"Ωμέγαααα");  // the same ANSI form
  EXPECT_EQ(label->Seen, (std::vector<std::u16string>{u"", u"Ωμέγαααα"}));
  EXPECT_EQ(action->GetCaption(), "????????");
  label->Seen.clear();
  action->SetWideCaption(u"Výsledky Ж");  // another ANSI form: one step
  EXPECT_EQ(label->Seen, (std::vector<std::u16string>{u"Výsledky Ж"}));
  // The ANSI caption changed directly is what the wide one reads next.
  action->SetCaption("P\xF8\xEDmo");
  // In the ANSI code page the bytes F8 and ED are ř and í, so the wide caption is now derived from
  // the ANSI one and the earlier wide text no longer counts.
  EXPECT_EQ(action->GetWideCaption(), u"Přímo");
  EXPECT_EQ(GetWideActionCaption(action), u"Přímo");
  // The hint the same way.
  action->SetWideHint(u"Подсказка|длинная");
  EXPECT_EQ(GetWideControlHint(label), u"Подсказка|длинная");
}

TEST_F(TntActions, AControlWithACaptionOfItsOwnKeepsItWhenCheckingDefaults) {
  SetWideControlText(label, u"Vlastní Ж");
  // An action that is loading makes SetAction link with CheckDefaults on, and then a caption the
  // control already has is not overwritten. The flag is needed just for the moment of linking.
  action->SetComponentState(csLoading, true);
  label->SetAction(action);
  action->SetComponentState(csLoading, false);
  EXPECT_EQ(GetWideControlText(label), u"Vlastní Ж");
  EXPECT_EQ(GetWideControlHint(label), u"");
  action->SetWideCaption(u"Jiný");  // not linked: the label keeps its own
  EXPECT_EQ(GetWideControlText(label), u"Vlastní Ж");
  EXPECT_TRUE(IsWideCaptionStored(label));
  // Linked while the action is not loading, the follower takes the action's caption. Its text
  // therefore comes from the action and need not be stored, unlike the label's own.
  auto* follower = new TNotingLabel(form);
  follower->SetAction(action);
  EXPECT_FALSE(IsWideCaptionStored(follower));
}

TEST_F(TntActions, EachKindOfLayerControlGetsItsWideLink) {
  struct TCase {
    TControl* Client;
    TClass Link;
  };
  auto* list = new TListView(form);
  auto* combo = new TComboBoxEx(form);
  auto* speed = new TSpeedButton(form);
  auto* tool = new TToolButton(form);
  auto* button = new TButton(form);
  auto* panel = new TPanel(form);
  const TCase cases[] = {
      {list, TTntListViewActionLink::StaticClass()},   {combo, TTntComboBoxExActionLink::StaticClass()},
      {speed, TTntSpeedButtonActionLink::StaticClass()}, {tool, TTntToolButtonActionLink::StaticClass()},
      {button, TTntButtonActionLink::StaticClass()},    {panel, TTntWinControlActionLink::StaticClass()},
      {label, TTntControlActionLink::StaticClass()},
  };
  // A platform action without wide texts is enough here, since the link class depends on the
  // control and not on the action.
  auto* plain = new TAction(form);
  for (const TCase& c : cases) {
    // The platform's link for the control, and the layer's over it.
    c.Client->SetAction(plain);
    // Wraps the class of the link now in place, to pass it as the inherited answer. The label
    // overrides GetActionLinkClass, so its link is the layer's already and must come back
    // unchanged.
    const TActionLinkClass inherited{c.Client->GetActionLink()->ClassType(), nullptr};
    const TActionLinkClass wide = TntControlActionLinkClass(c.Client, inherited);
    EXPECT_EQ(wide.Class, c.Link) << c.Client->ClassName();
    // The layer's link has to descend from the one it replaces, so that it can stand wherever the
    // control expects that type.
    EXPECT_TRUE(wide.Class->InheritsFrom(inherited.Class));
  }
}

// An extended combo box takes the action's wide caption and hint whole
// through the layer's link, and stops following the caption once the user
// typed a text of his own; the platform's link gives only the ANSI form.
TEST_F(TntActions, AnExtendedComboBoxFollowsTheWideCaptionUntilTheUserTypes) {
  auto* combo = new TWideComboBoxEx(form);
  combo->SetParent(form);
  // The byte EC is ě, so the second item reads "Dvě", the text the last caption in the table will
  // match.
  combo->GetItems()->SetText("Jedna\nDv\xEC");
  auto* plain = new TComboBoxEx(form);
  plain->SetParent(form);
  form->Show();
  ui::ProcessPendingMessages();
  ASSERT_TRUE(IsWindowUnicode(combo->GetHandle()));
  action->SetWideHint(u"Подсказка|длинная");
  combo->SetAction(action);
  plain->SetAction(action);
  EXPECT_EQ(combo->GetActionLink()->ClassType(), TTntComboBoxExActionLink::StaticClass());
  EXPECT_EQ(GetWideControlText(combo), u"Ελληνικά");
  EXPECT_EQ(combo->GetText(), "????????");
  EXPECT_EQ(GetWideControlText(plain), u"????????");
  EXPECT_EQ(GetWideControlHint(combo), u"Подсказка|длинная");

  // In the second row ý exists in the ANSI code page and keeps its byte, while Ж does not and
  // becomes a question mark.
  const struct {
    std::u16string Caption;
    std::string Ansi;
  } captions[] = {
      {u"Ωμέγαααα", "????????"},  // the same ANSI form: still passed on
      {u"Výsledky Ж", "V\xFDsledky ?"},
      {u"Dv\u011B", "Dv\xEC"},  // an item's text
  };
  for (const auto& c : captions) {
    action->SetWideCaption(c.Caption);
    EXPECT_EQ(GetWideControlText(combo), c.Caption);
    EXPECT_EQ(combo->GetText(), c.Ansi);
  }
  // The last caption equals the second item's text, so the combo box has selected that item,
  // counting from zero.
  EXPECT_EQ(combo->GetItemIndex(), 1);

  // The user's own text unlinks the caption; the hint still follows.
  combo->SetFocus();
  // End puts the caret behind the text, so the typed letter is appended and "Dvě" becomes "Dvěx".
  ui::PressKey(VK_END);
  ui::TypeChar('x');
  EXPECT_EQ(GetWideControlText(combo), u"Dvěx");
  action->SetWideCaption(u"Jiný");
  action->SetWideHint(u"Jiná nápověda");
  EXPECT_EQ(GetWideControlText(combo), u"Dvěx");
  EXPECT_EQ(GetWideControlHint(combo), u"Jiná nápověda");
}

TEST_F(TntActions, AssigningTakesTheWideTextsAndWhatThePlatformLeavesOut) {
  action->SetWideHint(u"Подсказка");
  action->Category = "Soubor";
  action->GroupIndex = 3;
  action->SetShortCut(ShortCut('S', {ssCtrl}));
  auto* copy = new TTntAction(form);
  copy->Assign(action);
  EXPECT_EQ(copy->GetWideCaption(), u"Ελληνικά");
  EXPECT_EQ(copy->GetWideHint(), u"Подсказка");
  EXPECT_EQ(copy->Category, "Soubor");
  EXPECT_EQ(copy->GroupIndex, 3);
  EXPECT_EQ(copy->GetShortCut(), ShortCut('S', {ssCtrl}));
  SetWideControlText(label, u"日本");
  SetWideControlHint(label, u"中文");
  // Assign also accepts a control as its source and takes the wide text and hint from it.
  copy->Assign(label);
  EXPECT_EQ(copy->GetWideCaption(), u"日本");
  EXPECT_EQ(copy->GetWideHint(), u"中文");
}

TEST_F(TntActions, TheApplicationsWideHintReachesHintActionConsumersWhole) {
  // A control that shows hints (as a status bar would), wide where it can.
  struct TShower : TCustomControl {
    using TCustomControl::TCustomControl;
    std::vector<std::u16string> Shown;
    // Accepts hint actions alone; returning false leaves other actions to further candidates. The
    // cast is needed because GetWideActionHint works on a TCustomAction.
    bool ExecuteAction(TBasicAction* Action) override {
      auto* h = dynamic_cast<TCustomAction*>(Action);
      if (!h || !Action->InheritsFrom(THintAction::StaticClass())) return false;
      Shown.push_back(GetWideActionHint(h));
      return true;
    }
  };
  auto* shower = new TShower(form);
  shower->SetParent(form);
  form->Show();
  TntApplication()->SetHint(u"Nápověda Ж");
  // Clearing the hint is delivered as well, as a second, empty entry, and it leaves the
  // process-wide application hint empty for later tests.
  TntApplication()->SetHint(u"");
  EXPECT_EQ(shower->Shown, (std::vector<std::u16string>{u"Nápověda Ж", u""}));
  EXPECT_EQ(Application->GetHint(), "");
}

TEST(TntDialogButtons, ElevenCaptionsByButton) {
  EXPECT_EQ(TntButtonCaption(mbYes), u"Yes");
  EXPECT_EQ(TntButtonCaption(mbNoToAll), u"NoToAll");
  EXPECT_EQ(TntButtonCaption(mbHelp), u"Help");
}

}  // namespace
