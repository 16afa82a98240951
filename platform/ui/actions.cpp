/*
 * Spreads an action's caption, state, shortcut and handler to the controls and menu items that use
 * it. A link ties one client to an action by registering with it, and a property setter of the
 * action calls the matching setter on its links. The control and menu links pass a value on only
 * while the client still shows the action's old one, so a client changed by itself keeps its own.
 * This rests on an order: the setters tell the links first and store the value afterwards.
 */
#include "platform/ui/actions.h"

#include <algorithm>

#include "platform/classes/class_registry.h"
#include "platform/rtl/format.h"
#include "platform/ui/application.h"
#include "platform/ui/com_controls.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/std_controls.h"

// --------------------------------------------------------- TBasicActionLink

TBasicActionLink::TBasicActionLink(TObject* AClient) { (void)AClient; }

// Without this the action would keep a pointer to a deleted link and call it at the next change.
TBasicActionLink::~TBasicActionLink() {
  if (FAction) FAction->UnRegisterChanges(this);
}

// Leaves the old action's list before joining the new one's, so the link is registered with one
// action at most. Null only detaches; the action's destructor uses that so its links don't keep a
// pointer to it.
void TBasicActionLink::SetAction(TBasicAction* Value) {
  if (Value == FAction) return;
  if (FAction) FAction->UnRegisterChanges(this);
  FAction = Value;
  if (FAction) FAction->RegisterChanges(this);
}

// ActionComponent is set only for the length of the run and is cleared also when the handler
// throws. FAction is tested again afterwards because the handler may have detached the link or
// destroyed the action, which sets it to null.
bool TBasicActionLink::Execute(TComponent* AComponent) {
  if (!FAction) return false;
  FAction->ActionComponent = AComponent;
  try {
    const bool done = FAction->Execute();
    if (FAction) FAction->ActionComponent = nullptr;
    return done;
  } catch (...) {
    if (FAction) FAction->ActionComponent = nullptr;
    throw;
  }
}

bool TBasicActionLink::Update() { return FAction && FAction->Update(); }

void TBasicActionLink::Change() {
  if (OnChange) OnChange(FAction);
}

// The check comes before Create, so a class of the wrong kind makes no link. A missing class is
// named "nil" in the message.
TBasicActionLink* MakeActionLink(const TActionLinkClass& Class, TObject* Client, TClass Base) {
  if (!Class.Class || !Class.Class->InheritsFrom(Base))
    throw EInvalidCast(Format("%s is no %s", {Class.Class ? Class.Class->Name : std::string("nil"), Base->Name}));
  return Class.Create(Client);
}

// -------------------------------------------------------------- TBasicAction

TBasicAction::~TBasicAction() {
  Destroying();
  // The clients let go of an action that goes.
  for (TBasicActionLink* l : std::vector<TBasicActionLink*>(FClients)) l->SetAction(nullptr);
}

// The result says whether there was a handler to run, not whether it succeeded; on false
// TContainedAction turns to the application.
bool TBasicAction::Execute() {
  if (!FOnExecute) return false;
  FOnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

// The links compare the client's OnClick with FOnExecute, which must still be the old handler
// here. Storing Value first would make the clients look changed by themselves.
void TBasicAction::SetOnExecute(const TNotifyEvent& Value) {
  if (Value == FOnExecute) return;
  for (TBasicActionLink* l : std::vector<TBasicActionLink*>(FClients)) l->SetOnExecute(Value);
  FOnExecute = Value;
  Change();
}

// A link's Change may detach or delete other links. The copy keeps the loop valid while FClients
// shrinks, and the search skips a link that has left the list meanwhile.
void TBasicAction::NotifyClients() {
  for (TBasicActionLink* l : std::vector<TBasicActionLink*>(FClients))
    if (std::find(FClients.begin(), FClients.end(), l) != FClients.end()) l->Change();
}

// A link is listed once however often it registers, so a change reaches it once.
void TBasicAction::RegisterChanges(TBasicActionLink* Value) {
  if (std::find(FClients.begin(), FClients.end(), Value) == FClients.end()) FClients.push_back(Value);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* Value) { std::erase(FClients, Value); }

void TBasicAction::Change() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------- TContainedAction

bool TContainedAction::Execute() {
  // The action's own handler comes first. Without one, the application's window gets the action's
  // address in LPARAM, and only the answer 1 counts as handled.
  if (TBasicAction::Execute()) return true;
  return Application && SendMessage(Application->GetHandle(), CM_ACTIONEXECUTE, 0, reinterpret_cast<LPARAM>(this)) == 1;
}

bool TContainedAction::Update() {
  if (TBasicAction::Update()) return true;
  return Application && SendMessage(Application->GetHandle(), CM_ACTIONUPDATE, 0, reinterpret_cast<LPARAM>(this)) == 1;
}

// ------------------------------------------------------------- TCustomAction

TCustomAction::TCustomAction(TComponent* AOwner) : TContainedAction(AOwner) {}

// AutoCheck and GroupIndex are bound straight to their fields, so setting them tells no link and
// calls no Change. The others go through setters, which do both when the value differs.
void TCustomAction::DescribeClass(TClassBuilder<TCustomAction>& c) {
  c.Property("AutoCheck", &TCustomAction::AutoCheck).Default(false);
  c.Property("Caption", &TCustomAction::GetCaption, &TCustomAction::SetCaption);
  c.Property("Checked", &TCustomAction::GetChecked, &TCustomAction::SetChecked).Default(false);
  c.Property("Enabled", &TCustomAction::GetEnabled, &TCustomAction::SetEnabled).Default(true);
  c.Property("GroupIndex", &TCustomAction::GroupIndex).Default(0);
  c.Property("HelpContext", &TCustomAction::GetHelpContext, &TCustomAction::SetHelpContext).Default(0);
  c.Property("Hint", &TCustomAction::GetHint, &TCustomAction::SetHint);
  c.Property("ImageIndex", &TCustomAction::GetImageIndex, &TCustomAction::SetImageIndex).Default(-1);
  c.Property("ShortCut", &TCustomAction::GetShortCut, &TCustomAction::SetShortCut).Default(0);
  c.Property("Visible", &TCustomAction::GetVisible, &TCustomAction::SetVisible).Default(true);
}

template <class F>
void TCustomAction::TellLinks(F&& Tell) {
  // Loops over a copy, since a client's reaction may change FClients. A link that isn't a
  // TActionLink is passed over.
  for (TBasicActionLink* l : std::vector<TBasicActionLink*>(FClients))
    if (auto* link = dynamic_cast<TActionLink*>(l)) Tell(*link);
}

// With FCaption "Open" and the new Value "Load", a button still showing "Open" becomes "Load",
// while one showing "Read" keeps its text.
void TCustomAction::SetCaption(const AnsiString& Value) {
  if (Value == FCaption) return;
  TellLinks([&](TActionLink& l) { l.SetCaption(Value); });
  FCaption = Value;
  Change();
}

// A group is the actions under one owner with the same GroupIndex above 0; without an owner
// nothing else is cleared. The calls to the others pass false, which skips this loop, so they
// don't clear further actions in turn.
void TCustomAction::SetChecked(bool Value) {
  if (Value == FChecked) return;
  TellLinks([&](TActionLink& l) { l.SetChecked(Value); });
  FChecked = Value;
  // One checked action of a group at a time.
  if (Value && GroupIndex > 0 && GetOwner())
    for (Integer i = 0; i < GetOwner()->GetComponentCount(); ++i)
      if (auto* other = dynamic_cast<TCustomAction*>(GetOwner()->GetComponent(i));
          other && other != this && other->GroupIndex == GroupIndex)
        other->SetChecked(false);
  Change();
}

void TCustomAction::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  TellLinks([&](TActionLink& l) { l.SetEnabled(Value); });
  FEnabled = Value;
  Change();
}

void TCustomAction::SetHelpContext(Integer Value) {
  if (Value == FHelpContext) return;
  TellLinks([&](TActionLink& l) { l.SetHelpContext(Value); });
  FHelpContext = Value;
  Change();
}

void TCustomAction::SetHint(const AnsiString& Value) {
  if (Value == FHint) return;
  TellLinks([&](TActionLink& l) { l.SetHint(Value); });
  FHint = Value;
  Change();
}

void TCustomAction::SetImageIndex(Integer Value) {
  if (Value == FImageIndex) return;
  TellLinks([&](TActionLink& l) { l.SetImageIndex(Value); });
  FImageIndex = Value;
  Change();
}

void TCustomAction::SetShortCut(TShortCut Value) {
  if (Value == FShortCut) return;
  TellLinks([&](TActionLink& l) { l.SetShortCut(Value); });
  FShortCut = Value;
  Change();
}

void TCustomAction::SetVisible(bool Value) {
  if (Value == FVisible) return;
  TellLinks([&](TActionLink& l) { l.SetVisible(Value); });
  FVisible = Value;
  Change();
}

// Update runs first, so an OnUpdate handler can turn the action off just before FEnabled is
// tested. AutoCheck flips the state before the handler runs, so the handler sees the new one.
bool TCustomAction::Execute() {
  Update();
  if (!FEnabled) return false;
  if (AutoCheck) SetChecked(!FChecked);
  return TContainedAction::Execute();
}

void TCustomAction::Assign(TPersistent* Source) {
  auto* a = dynamic_cast<TCustomAction*>(Source);
  if (!a) {
    TContainedAction::Assign(Source);
    return;
  }
  // (The clients follow each property through their links.)
  AutoCheck = a->AutoCheck;
  SetCaption(a->FCaption);
  SetChecked(a->FChecked);
  SetEnabled(a->FEnabled);
  SetHelpContext(a->FHelpContext);
  SetHint(a->FHint);
  SetImageIndex(a->FImageIndex);
  SetShortCut(a->FShortCut);
  SetVisible(a->FVisible);
  SetOnExecute(a->GetOnExecute());
  OnUpdate = a->OnUpdate;
}

// --------------------------------------------------------------- TActionLink

TCustomAction* TActionLink::CustomAction() const { return dynamic_cast<TCustomAction*>(FAction); }

// These base tests ask only whether the action is a TCustomAction and so has the property. Derived
// links call them first and then compare with the client, so CustomAction() isn't null where they
// read through it.
bool TActionLink::IsCaptionLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsCheckedLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsEnabledLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsHelpContextLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsHintLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsImageIndexLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsShortCutLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsVisibleLinked() { return CustomAction() != nullptr; }

// ------------------------------------------------------ control action links

TControlActionLink::TControlActionLink(TObject* AClient) : TActionLink(AClient) { AssignClient(AClient); }

// A client that isn't a TControl gives null. The tests below read through FClient directly, so the
// client has to be a TControl.
void TControlActionLink::AssignClient(TObject* AClient) { FClient = dynamic_cast<TControl*>(AClient); }

// No flag records that a client went its own way; equality alone decides. A client whose value
// comes to match the action's again follows it again.
bool TControlActionLink::IsCaptionLinked() {
  return TActionLink::IsCaptionLinked() && FClient->GetCaption() == CustomAction()->GetCaption();
}
bool TControlActionLink::IsEnabledLinked() {
  return TActionLink::IsEnabledLinked() && FClient->GetEnabled() == CustomAction()->GetEnabled();
}
bool TControlActionLink::IsHintLinked() {
  return TActionLink::IsHintLinked() && FClient->GetHint() == CustomAction()->GetHint();
}
bool TControlActionLink::IsVisibleLinked() {
  return TActionLink::IsVisibleLinked() && FClient->GetVisible() == CustomAction()->GetVisible();
}
// OnExecute belongs to TBasicAction, so this test needs no TCustomAction.
bool TControlActionLink::IsOnExecuteLinked() {
  return FAction && FClient->OnClick == FAction->GetOnExecute();
}

void TControlActionLink::SetCaption(const AnsiString& Value) {
  if (IsCaptionLinked()) FClient->SetCaption(Value);
}
void TControlActionLink::SetEnabled(bool Value) {
  if (IsEnabledLinked()) FClient->SetEnabled(Value);
}
void TControlActionLink::SetHint(const AnsiString& Value) {
  if (IsHintLinked()) FClient->SetHint(Value);
}
void TControlActionLink::SetVisible(bool Value) {
  if (IsVisibleLinked()) FClient->SetVisible(Value);
}
void TControlActionLink::SetOnExecute(const TNotifyEvent& Value) {
  if (IsOnExecuteLinked()) FClient->OnClick = Value;
}

// Only a TCheckBox is linked; for other buttons the cast gives null. SetChecked relies on this
// test for its static_cast.
bool TButtonActionLink::IsCheckedLinked() {
  auto* box = dynamic_cast<TCheckBox*>(FClient);
  return TActionLink::IsCheckedLinked() && box && box->GetChecked() == CustomAction()->GetChecked();
}
void TButtonActionLink::SetChecked(bool Value) {
  if (IsCheckedLinked()) static_cast<TCheckBox*>(FClient)->SetChecked(Value);
}

// A speed button's Down plays the part of Checked.
bool TSpeedButtonActionLink::IsCheckedLinked() {
  auto* b = dynamic_cast<TSpeedButton*>(FClient);
  return TActionLink::IsCheckedLinked() && b && b->GetDown() == CustomAction()->GetChecked();
}
void TSpeedButtonActionLink::SetChecked(bool Value) {
  if (IsCheckedLinked()) static_cast<TSpeedButton*>(FClient)->SetDown(Value);
}

bool TToolButtonActionLink::IsCheckedLinked() {
  auto* b = dynamic_cast<TToolButton*>(FClient);
  return TActionLink::IsCheckedLinked() && b && b->GetDown() == CustomAction()->GetChecked();
}
bool TToolButtonActionLink::IsImageIndexLinked() {
  auto* b = dynamic_cast<TToolButton*>(FClient);
  return TActionLink::IsImageIndexLinked() && b && b->GetImageIndex() == CustomAction()->GetImageIndex();
}
void TToolButtonActionLink::SetChecked(bool Value) {
  if (IsCheckedLinked()) static_cast<TToolButton*>(FClient)->SetDown(Value);
}
void TToolButtonActionLink::SetImageIndex(Integer Value) {
  if (IsImageIndexLinked()) static_cast<TToolButton*>(FClient)->SetImageIndex(Value);
}

// --------------------------------------------------------- TMenuActionLink

TMenuActionLink::TMenuActionLink(TObject* AClient) : TActionLink(AClient) { AssignClient(AClient); }

void TMenuActionLink::AssignClient(TObject* AClient) { FClient = dynamic_cast<TMenuItem*>(AClient); }

bool TMenuActionLink::IsCaptionLinked() {
  // The menu may have given the item a hot key of its own.
  return TActionLink::IsCaptionLinked() && StripHotkey(FClient->GetCaption()) == StripHotkey(CustomAction()->GetCaption());
}
bool TMenuActionLink::IsCheckedLinked() {
  return TActionLink::IsCheckedLinked() && FClient->GetChecked() == CustomAction()->GetChecked();
}
bool TMenuActionLink::IsEnabledLinked() {
  return TActionLink::IsEnabledLinked() && FClient->GetEnabled() == CustomAction()->GetEnabled();
}
bool TMenuActionLink::IsHelpContextLinked() {
  return TActionLink::IsHelpContextLinked() && FClient->HelpContext == CustomAction()->GetHelpContext();
}
bool TMenuActionLink::IsHintLinked() {
  return TActionLink::IsHintLinked() && FClient->GetHint() == CustomAction()->GetHint();
}
bool TMenuActionLink::IsImageIndexLinked() {
  return TActionLink::IsImageIndexLinked() && FClient->GetImageIndex() == CustomAction()->GetImageIndex();
}
bool TMenuActionLink::IsShortCutLinked() {
  return TActionLink::IsShortCutLinked() && FClient->GetShortCut() == CustomAction()->GetShortCut();
}
bool TMenuActionLink::IsVisibleLinked() {
  return TActionLink::IsVisibleLinked() && FClient->GetVisible() == CustomAction()->GetVisible();
}
bool TMenuActionLink::IsOnExecuteLinked() { return FAction && FClient->OnClick == FAction->GetOnExecute(); }

// An item "&Open" counts as linked to the action caption "Open", as the test ignores hot keys.
// Value is then set whole, so the item's own hot key goes with the old caption.
void TMenuActionLink::SetCaption(const AnsiString& Value) {
  if (IsCaptionLinked()) FClient->SetCaption(Value);
}
void TMenuActionLink::SetChecked(bool Value) {
  if (IsCheckedLinked()) FClient->SetChecked(Value);
}
void TMenuActionLink::SetEnabled(bool Value) {
  if (IsEnabledLinked()) FClient->SetEnabled(Value);
}
void TMenuActionLink::SetHelpContext(Integer Value) {
  if (IsHelpContextLinked()) FClient->HelpContext = Value;
}
void TMenuActionLink::SetHint(const AnsiString& Value) {
  if (IsHintLinked()) FClient->SetHint(Value);
}
void TMenuActionLink::SetImageIndex(Integer Value) {
  if (IsImageIndexLinked()) FClient->SetImageIndex(Value);
}
void TMenuActionLink::SetShortCut(TShortCut Value) {
  if (IsShortCutLinked()) FClient->SetShortCut(Value);
}
void TMenuActionLink::SetVisible(bool Value) {
  if (IsVisibleLinked()) FClient->SetVisible(Value);
}
void TMenuActionLink::SetOnExecute(const TNotifyEvent& Value) {
  if (IsOnExecuteLinked()) FClient->OnClick = Value;
}

// Each control class names the link class that knows how it shows the checked state.
TActionLinkClass TButtonControl::GetActionLinkClass() const { return ActionLinkClassOf<TButtonActionLink>(); }
TActionLinkClass TSpeedButton::GetActionLinkClass() const { return ActionLinkClassOf<TSpeedButtonActionLink>(); }
TActionLinkClass TToolButton::GetActionLinkClass() const { return ActionLinkClassOf<TToolButtonActionLink>(); }

// The classes are registered by this call and not by a static initialiser, so it has to run before
// they are looked up in the registry.
void RegisterActionClasses() {
  RegisterClasses({TAction::StaticClass(), THintAction::StaticClass(), TActionList::StaticClass()});
}
