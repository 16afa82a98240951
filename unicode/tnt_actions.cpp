/*
 * Keeps Unicode captions and hints on actions whose platform properties are ANSI, and carries them
 * to controls and menu items. A set stores the wide text in the action's helper and then changes
 * the ANSI property, whose notifications reach the links; LinkText swaps the ANSI value for the
 * stored wide text at the step that delivers the new form. Getters, setters and links share the
 * helper's Setting, OldWide and NewAnsi fields, which are meaningful only during a set. Caption
 * and hint run through the same functions, told apart by a TActionText.
 */
#include "unicode/tnt_actions.h"

#include <cstdio>
#include <cstdlib>

#include "platform/classes/class_registry.h"
#include "platform/ui/com_controls.h"
#include "platform/ui/combo_box_ex.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/list_view.h"
#include "platform/ui/std_controls.h"
#include "unicode/code_page_text.h"
#include "unicode/tnt_controls.h"
#include "unicode/tnt_menus.h"
#include "unicode/wide_property_storage.h"

namespace {

AnsiString AnsiForm(std::u16string_view W) { return WideToAnsiSystem(W); }
WideString Widened(std::string_view A) { return AnsiToWideSystem(A); }

// One wide text of an action: the caption's or the hint's fields of its
// helper, and the action's ANSI property.
struct TActionText {
  // Members are held as pointers to members, so one constant per property describes it for every
  // action. The first four point into the helper, Get and Set into the action itself.
  WideString TCustomActionHelper::*Wide;
  bool TCustomActionHelper::*Setting;
  WideString TCustomActionHelper::*OldWide;
  AnsiString TCustomActionHelper::*NewAnsi;
  const AnsiString& (TCustomAction::*Get)() const;
  void (TCustomAction::*Set)(const AnsiString&);
};

constexpr TActionText kCaption{&TCustomActionHelper::WideCaption, &TCustomActionHelper::SettingCaption,
                               &TCustomActionHelper::OldWideCaption, &TCustomActionHelper::NewAnsiCaption,
                               &TCustomAction::GetCaption, &TCustomAction::SetCaption};
constexpr TActionText kHint{&TCustomActionHelper::WideHint, &TCustomActionHelper::SettingHint,
                            &TCustomActionHelper::OldWideHint, &TCustomActionHelper::NewAnsiHint,
                            &TCustomAction::GetHint, &TCustomAction::SetHint};

WideString GetActionText(TCustomAction* Action, const TActionText& T) {
  // An action without the wide interface gets no helper; its ANSI text is the only source.
  if (!SupportsWideAction(Action)) return Widened((Action->*T.Get)());
  TCustomActionHelper* h = FindActionHelper(Action);
  // Mid-set, until the ANSI side has the new form, clients see the old text.
  if (h->*T.Setting && (Action->*T.Get)() != h->*T.NewAnsi) return h->*T.OldWide;
  return SyncedWideGet(h->*T.Wide, (Action->*T.Get)());
}

void SetActionText(TCustomAction* Action, const WideString& Value, const TActionText& T) {
  if (!SupportsWideAction(Action)) {
    (Action->*T.Set)(AnsiForm(Value));
    return;
  }
  TCustomActionHelper* h = FindActionHelper(Action);
  // Must be read before NewAnsi and Setting change, because GetActionText consults both.
  h->*T.OldWide = GetActionText(Action, T);
  h->*T.NewAnsi = AnsiForm(Value);
  // From here until the reset, reads may return OldWide and links may return the new wide text.
  h->*T.Setting = true;
  try {
    SyncedWideSet(
        h->*T.Wide, Value, [&] { return (Action->*T.Get)(); },
        [&](const AnsiString& A) {
          (Action->*T.Set)(A);
          // An empty step before a non-empty new text leaves linked clients empty. The old text
          // must then read as empty too, or the links would find client and action different and
          // drop the final step. When the new text is itself empty, this is the final step and
          // OldWide stays.
          if (A.empty() && !(h->*T.NewAnsi).empty()) (h->*T.OldWide).clear();
        });
  } catch (...) {
    // A flag left on would make later reads return OldWide whenever the ANSI text differs from
    // NewAnsi.
    h->*T.Setting = false;
    throw;
  }
  h->*T.Setting = false;
}

WideString LinkText(TBasicAction* Action, const AnsiString& Value, const TActionText& T) {
  auto* a = dynamic_cast<TCustomAction*>(Action);
  // The cast also gives null for a null action, in which case the value is simply widened.
  if (!a || !SupportsWideAction(a)) return Widened(Value);
  TCustomActionHelper* h = FindActionHelper(a);
  // The step that gives the new ANSI form passes on the new wide text
  // (already stored); any other step, the value it hands.
  if (h->*T.Setting && Value == h->*T.NewAnsi) return h->*T.Wide;
  return Widened(Value);
}

WideString MenuItemCaption(TMenuItem* Item) {
  if (auto* t = dynamic_cast<TTntMenuItem*>(Item)) return t->GetWideCaption();
  return Widened(Item->GetCaption());
}

WideString MenuItemHint(TMenuItem* Item) {
  if (auto* t = dynamic_cast<TTntMenuItem*>(Item)) return t->GetWideHint();
  return Widened(Item->GetHint());
}

}  // namespace

// A cross-cast, since ITntAction is not a base of TBasicAction; a null action gives false.
bool SupportsWideAction(TBasicAction* Action) { return dynamic_cast<ITntAction*>(Action) != nullptr; }

TCustomActionHelper* FindActionHelper(TCustomAction* Action) {
  for (Integer i = 0; i < Action->GetComponentCount(); ++i)
    if (auto* h = dynamic_cast<TCustomActionHelper*>(Action->GetComponent(i))) return h;
  // Passing the action as owner puts the helper among its components, where the loop above finds
  // it next time. Even a plain read of a wide action can therefore create it.
  auto* h = new TCustomActionHelper(Action);
  h->Action = Action;
  return h;
}

WideString GetWideActionCaption(TCustomAction* Action) { return GetActionText(Action, kCaption); }
void SetWideActionCaption(TCustomAction* Action, const WideString& Value) { SetActionText(Action, Value, kCaption); }
WideString GetWideActionHint(TCustomAction* Action) { return GetActionText(Action, kHint); }
void SetWideActionHint(TCustomAction* Action, const WideString& Value) { SetActionText(Action, Value, kHint); }

WideString WideActionLinkCaption(TBasicAction* Action, const AnsiString& Value) {
  return LinkText(Action, Value, kCaption);
}
WideString WideActionLinkHint(TBasicAction* Action, const AnsiString& Value) { return LinkText(Action, Value, kHint); }

// ------------------------------------------------------------ wide actions

namespace {

template <class A>
void AssignWide(A* Self, TPersistent* Source) {
  if (auto* other = dynamic_cast<TCustomAction*>(Source)) {
    // The qualified call bypasses virtual dispatch, which would lead back into the override and
    // recurse. It runs first so that the wide texts set next replace whatever the ANSI assignment
    // put there.
    Self->A::inherited::Assign(Source);
    Self->SetWideCaption(GetWideActionCaption(other));
    Self->SetWideHint(GetWideActionHint(other));
    // What the platform's Assign leaves out.
    if (auto* contained = dynamic_cast<TContainedAction*>(other)) Self->Category = contained->Category;
    Self->GroupIndex = other->GroupIndex;
    return;
  }
  // A control supplies only its two texts, and the inherited Assign is not called for it.
  if (auto* control = dynamic_cast<TControl*>(Source)) {
    Self->SetWideCaption(GetWideControlText(control));
    Self->SetWideHint(GetWideControlHint(control));
    return;
  }
  Self->A::inherited::Assign(Source);
}

}  // namespace

void TTntAction::Assign(TPersistent* Source) { AssignWide(this, Source); }

void TTntAction::DefineProperties(TFiler* Filer) {
  TAction::DefineProperties(Filer);
  DefineWideProperties(Filer, this);
}

void TTntAction::DescribeClass(TClassBuilder<TTntAction>& c) {
  // Publishes the wide accessors under the names Caption and Hint, so access through these
  // properties goes through the helper.
  c.Property("Caption", &TTntAction::GetWideCaption, &TTntAction::SetWideCaption);
  c.Property("Hint", &TTntAction::GetWideHint, &TTntAction::SetWideHint);
}

void TTntHintAction::Assign(TPersistent* Source) { AssignWide(this, Source); }

void TTntHintAction::DefineProperties(TFiler* Filer) {
  THintAction::DefineProperties(Filer);
  DefineWideProperties(Filer, this);
}

void TTntHintAction::DescribeClass(TClassBuilder<TTntHintAction>& c) {
  c.Property("Caption", &TTntHintAction::GetWideCaption, &TTntHintAction::SetWideCaption);
  c.Property("Hint", &TTntHintAction::GetWideHint, &TTntHintAction::SetWideHint);
}

// -------------------------------------------------------------- wide links

template <class Base>
bool TTntControlLinkLayer<Base>::IsCaptionLinked() {
  return Base::IsCaptionLinked() && GetWideControlText(this->FClient) == GetWideActionCaption(this->CustomAction());
}

template <class Base>
bool TTntControlLinkLayer<Base>::IsHintLinked() {
  return Base::IsHintLinked() && GetWideControlHint(this->FClient) == GetWideActionHint(this->CustomAction());
}

template <class Base>
void TTntControlLinkLayer<Base>::SetCaption(const AnsiString& Value) {
  // An unlinked client is left alone, so a text it was given separately survives changes to the
  // action.
  if (IsCaptionLinked()) SetWideControlText(this->FClient, WideActionLinkCaption(this->FAction, Value));
}

template <class Base>
void TTntControlLinkLayer<Base>::SetHint(const AnsiString& Value) {
  if (IsHintLinked()) SetWideControlHint(this->FClient, WideActionLinkHint(this->FAction, Value));
}

// The member definitions above are visible only in this source file, so each base used for a link
// needs an instantiation here; a new link kind without one fails at link time.
template class TTntControlLinkLayer<TControlActionLink>;
template class TTntControlLinkLayer<TWinControlActionLink>;
template class TTntControlLinkLayer<TButtonActionLink>;
template class TTntControlLinkLayer<TSpeedButtonActionLink>;
template class TTntControlLinkLayer<TToolButtonActionLink>;
template class TTntControlLinkLayer<TListViewActionLink>;
template class TTntControlLinkLayer<TComboBoxExActionLink>;

bool TTntMenuActionLink::IsCaptionLinked() {
  // Marks are stripped from both sides, so u"&Open" on the item still matches u"Open" on the
  // action.
  return TMenuActionLink::IsCaptionLinked() &&
         WideStripHotkey(MenuItemCaption(FClient)) == WideStripHotkey(GetWideActionCaption(CustomAction()));
}

bool TTntMenuActionLink::IsHintLinked() {
  return TMenuActionLink::IsHintLinked() && MenuItemHint(FClient) == GetWideActionHint(CustomAction());
}

void TTntMenuActionLink::SetCaption(const AnsiString& Value) {
  if (!IsCaptionLinked()) return;
  // An item that is not wide gets the ANSI value unchanged, as it has nowhere to keep the wide
  // text.
  if (auto* t = dynamic_cast<TTntMenuItem*>(FClient)) t->SetWideCaption(WideActionLinkCaption(FAction, Value));
  else FClient->SetCaption(Value);
}

void TTntMenuActionLink::SetHint(const AnsiString& Value) {
  if (!IsHintLinked()) return;
  if (auto* t = dynamic_cast<TTntMenuItem*>(FClient)) t->SetWideHint(WideActionLinkHint(FAction, Value));
  else FClient->SetHint(Value);
}

TActionLinkClass TntControlActionLinkClass(TControl* Control, const TActionLinkClass& Inherited) {
  TActionLinkClass result;
  // Specific kinds come before general ones: list views and buttons are windowed controls too, and
  // would get the plain windowed link if TWinControl were tested first.
  if (dynamic_cast<TCustomListView*>(Control)) result = ActionLinkClassOf<TTntListViewActionLink>();
  else if (dynamic_cast<TCustomComboBoxEx*>(Control)) result = ActionLinkClassOf<TTntComboBoxExActionLink>();
  else if (dynamic_cast<TSpeedButton*>(Control)) result = ActionLinkClassOf<TTntSpeedButtonActionLink>();
  else if (dynamic_cast<TToolButton*>(Control)) result = ActionLinkClassOf<TTntToolButtonActionLink>();
  else if (dynamic_cast<TButtonControl*>(Control)) result = ActionLinkClassOf<TTntButtonActionLink>();
  else if (dynamic_cast<TWinControl*>(Control)) result = ActionLinkClassOf<TTntWinControlActionLink>();
  else result = ActionLinkClassOf<TTntControlActionLink>();
  // The result takes the place of the platform's link class, so it must descend from it. An
  // Inherited without a class also ends the program.
  if (!Inherited.Class || !result.Class->InheritsFrom(Inherited.Class)) {
    // A wide link that does not fit the control is a programming error.
    std::fprintf(stderr, "Unicode layer: %s does not fit %s\n", result.Class->Name.c_str(),
                 Inherited.Class ? Inherited.Class->Name.c_str() : "nil");
    std::abort();
  }
  return result;
}

void TntControlActionChange(TControl* Control, TObject* Sender, bool CheckDefaults) {
  auto* action = dynamic_cast<TCustomAction*>(Sender);
  // For an action without the wide interface nothing is changed here.
  if (!action || !SupportsWideAction(action)) return;
  const WideString text = GetWideControlText(Control);
  // With CheckDefaults, an empty text or one equal to the control's name counts as not customised:
  // a control named Button1 showing "Button1" takes the action's caption, one showing "Save" keeps
  // its own.
  if (!CheckDefaults || text.empty() || text == Widened(Control->GetName()))
    SetWideControlText(Control, GetWideActionCaption(action));
  // For the hint, only an empty one counts as the default.
  if (!CheckDefaults || GetWideControlHint(Control).empty()) SetWideControlHint(Control, GetWideActionHint(action));
}

// --------------------------------------------------------- dialog buttons

const WideString& TntButtonCaption(TMsgDlgBtn Button) {
  // The order must match the values of TMsgDlgBtn, because the button is used directly as the
  // index, without a range check. The array is static, so the returned reference stays valid after
  // the call.
  static const std::array<WideString, 11> captions = {u"Yes",    u"No",  u"OK",       u"Cancel",   u"Abort", u"Retry",
                                                      u"Ignore", u"All", u"NoToAll", u"YesToAll", u"Help"};
  return captions[static_cast<std::size_t>(Button)];
}

void RegisterTntActionClasses() { RegisterClasses({TTntAction::StaticClass(), TTntHintAction::StaticClass()}); }
