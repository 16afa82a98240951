#include "platform/ui/actions.h"

#include <algorithm>

#include "platform/classes/class_registry.h"

// ------------------------------------------------------------ TBasicAction

TBasicAction::TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}

TBasicAction::~TBasicAction() {
  // Links outlive their action: they lose it.
  while (!FClients.empty()) {
    TBasicActionLink* l = FClients.back();
    FClients.pop_back();
    l->FAction = nullptr;
  }
}

void TBasicAction::DescribeClass(TClassBuilder<TBasicAction>& c) {
  c.Property("OnExecute", &TBasicAction::GetOnExecute, &TBasicAction::SetOnExecute);
  c.Property("OnUpdate", &TBasicAction::OnUpdate);
}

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

void TBasicAction::SetOnExecute(const TNotifyEvent& Value) {
  if (FOnExecute == Value) return;
  // Clients that ran the old code run the new.
  for (TBasicActionLink* l : std::vector<TBasicActionLink*>(FClients)) l->SetOnExecute(Value);
  FOnExecute = Value;
  Change();
}

void TBasicAction::Change() {
  for (TBasicActionLink* l : std::vector<TBasicActionLink*>(FClients)) l->Change();
}

void TBasicAction::RegisterChanges(TBasicActionLink* Link) {
  if (std::find(FClients.begin(), FClients.end(), Link) == FClients.end()) FClients.push_back(Link);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* Link) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), Link), FClients.end());
}

// ------------------------------------------------------------ links

TBasicActionLink::~TBasicActionLink() {
  if (FAction) FAction->UnRegisterChanges(this);
}

void TBasicActionLink::SetAction(TBasicAction* Value) {
  if (Value == FAction) return;
  if (FAction) FAction->UnRegisterChanges(this);
  FAction = Value;
  if (Value) Value->RegisterChanges(this);
}

bool TBasicActionLink::Execute(TComponent* AComponent) {
  if (!FAction) return false;
  FAction->ActionComponent = AComponent;
  bool r = false;
  try {
    r = FAction->Execute();
  } catch (...) {
    if (FAction) FAction->ActionComponent = nullptr;
    throw;
  }
  if (FAction) FAction->ActionComponent = nullptr;
  return r;
}

bool TBasicActionLink::Update() { return FAction && FAction->Update(); }

void TBasicActionLink::Change() {
  if (OnChange) OnChange(FAction);
}

TCustomAction* TActionLink::CustomAction() const { return dynamic_cast<TCustomAction*>(FAction); }

bool TActionLink::IsCaptionLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsCheckedLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsEnabledLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsHintLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsImageIndexLinked() { return CustomAction() != nullptr; }
bool TActionLink::IsVisibleLinked() { return CustomAction() != nullptr; }

// ------------------------------------------------------------ TCustomAction

void TCustomAction::DescribeClass(TClassBuilder<TCustomAction>& c) {
  c.Property("Caption", &TCustomAction::GetCaption, &TCustomAction::SetCaption);
  c.Property("Checked", &TCustomAction::GetChecked, &TCustomAction::SetChecked).Default(false);
  c.Property("Enabled", &TCustomAction::GetEnabled, &TCustomAction::SetEnabled).Default(true);
  c.Property("Hint", &TCustomAction::GetHint, &TCustomAction::SetHint);
  c.Property("ImageIndex", &TCustomAction::GetImageIndex, &TCustomAction::SetImageIndex).Default(-1);
  c.Property("Visible", &TCustomAction::GetVisible, &TCustomAction::SetVisible).Default(true);
}

namespace {

// Each link of Action that is a TActionLink gets Apply; then Action changes.
template <class F>
void ForLinks(const std::vector<TBasicActionLink*>& Clients, F Apply) {
  for (TBasicActionLink* l : std::vector<TBasicActionLink*>(Clients))
    if (auto* al = dynamic_cast<TActionLink*>(l)) Apply(al);
}

}  // namespace

void TCustomAction::SetCaption(const AnsiString& Value) {
  if (Value == FCaption) return;
  ForLinks(FClients, [&](TActionLink* l) { l->SetCaption(Value); });
  FCaption = Value;
  Change();
}

void TCustomAction::SetChecked(bool Value) {
  if (Value == FChecked) return;
  ForLinks(FClients, [&](TActionLink* l) { l->SetChecked(Value); });
  FChecked = Value;
  Change();
}

void TCustomAction::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  ForLinks(FClients, [&](TActionLink* l) { l->SetEnabled(Value); });
  FEnabled = Value;
  Change();
}

void TCustomAction::SetHint(const AnsiString& Value) {
  if (Value == FHint) return;
  ForLinks(FClients, [&](TActionLink* l) { l->SetHint(Value); });
  FHint = Value;
  Change();
}

void TCustomAction::SetImageIndex(Integer Value) {
  if (Value == FImageIndex) return;
  ForLinks(FClients, [&](TActionLink* l) { l->SetImageIndex(Value); });
  FImageIndex = Value;
  Change();
}

void TCustomAction::SetVisible(bool Value) {
  if (Value == FVisible) return;
  ForLinks(FClients, [&](TActionLink* l) { l->SetVisible(Value); });
  FVisible = Value;
  Change();
}

void RegisterActionClasses() {
  RegisterClasses({TBasicAction::StaticClass(), TContainedAction::StaticClass(), TCustomAction::StaticClass(),
                   TAction::StaticClass(), TActionList::StaticClass()});
}
