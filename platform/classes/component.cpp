/*
 * Maintains the ownership tree of components, their two-way free-notification links and the
 * published fields named after them. Teardown marks the subtree csDestroying, tells linked
 * partners, leaves the owner, and finally frees what is still owned. News travels from an owner
 * down to its owned components, and FHearing counts those that want it. Whether a component hears
 * depends on its own lists, so changes to them go through KeepHearing to hold the owner's count
 * right.
 */
#include "platform/classes/component.h"

#include <algorithm>

#include "platform/classes/global_components.h"
#include "platform/rtl/format.h"

using classes::SameIdent;

// Compares the answer before and after Change. For a component that opted out and owns nothing,
// the first link raises the owner's FHearing by 1, a second changes nothing, and losing the last
// lowers it again. Change must not alter FOwner.
template <class F>
void TComponent::KeepHearing(F&& Change) {
  const bool before = HearsOwnerNews();
  Change();
  if (FOwner != nullptr && before != HearsOwnerNews()) FOwner->FHearing += before ? -1 : 1;
}

void TComponent::HearOwnerNews(bool Value) {
  KeepHearing([&] { FHearsOwnerNews = Value; });
}

TComponent::TComponent(TComponent* AOwner) {
  // The owner's opInsert news goes out while only the base part of this object exists, and before
  // it has a name.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  if (!FTeardownDone) {
    // Not destroyed through delete (a stack object or a member): do now what
    // BeforeDestruction would have done.
    Destroying();
    NotifySubscribers();
    if (FOwner) FOwner->RemoveComponent(this);
    classes::ComponentGone(this);
    FTeardownDone = true;
  }
  ReleaseAll();
}

void TComponent::BeforeDestruction() {
  TPersistent::BeforeDestruction();
  if (FTeardownDone) return;
  Destroying();
  NotifySubscribers();
  if (FOwner) FOwner->RemoveComponent(this);
  classes::ComponentGone(this);
  FTeardownDone = true;
}

void TComponent::NotifySubscribers() {
  // Both sides are unlinked before the partner is told, and the list is read afresh each round, so
  // a handler may drop links or free other components.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    KeepHearing([&] { FFreeNotifies.pop_back(); });
    other->KeepHearing([&] {
      auto& back = other->FFreeNotifies;
      back.erase(std::remove(back.begin(), back.end(), this), back.end());
    });
    other->Notification(this, opRemove);
  }
}

void TComponent::ReleaseAll() {
  // Most components own nothing and have no links: nothing to do.
  if (FComponents.empty() && FFreeNotifies.empty()) return;
  // Owned components go last-created first, silently: the owner is going.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Must be counted off while c is still linked. Clearing FOwner below then stops c's teardown
    // from calling back into this owner.
    if (c->HearsOwnerNews()) --FHearing;
    KeepHearing([&] { FComponents.pop_back(); });
    c->FOwner = nullptr;
    delete c;
  }
  // Links made after teardown began are dropped without a word.
  for (TComponent* other : FFreeNotifies)
    other->KeepHearing([&] {
      // Otherwise the partner would keep a pointer to a freed object.
      auto& back = other->FFreeNotifies;
      back.erase(std::remove(back.begin(), back.end(), this), back.end());
    });
  KeepHearing([&] { FFreeNotifies.clear(); });
}

TComponent* TComponent::GetComponent(Integer Index) const {
  if (Index < 0 || Index >= GetComponentCount())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FComponents[static_cast<std::size_t>(Index)];
}

Integer TComponent::GetComponentIndex() const {
  if (!FOwner) return -1;
  const auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<Integer>(it - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  // Without this, an empty name would match the first unnamed component.
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameIdent(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::SetName(const std::string& NewName) {
  // An exact comparison, so a change of case alone still goes through; ValidateRename does not
  // treat it as a clash.
  if (FName == NewName) return;
  if (!NewName.empty() && !classes::IsValidIdent(NewName))
    throw EComponentError(Format("'%s' is not a valid component name", {NewName}));
  if (FOwner) FOwner->ValidateRename(this, FName, NewName);
  else ValidateRename(nullptr, FName, NewName);
  // The field is looked up by FName, so the old one must be cleared before the name changes and
  // the new one set after.
  SetReference(false);
  FName = NewName;
  SetReference(true);
}

void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName,
                                const std::string& NewName) {
  if (AComponent && !SameIdent(CurName, NewName)) {
    TComponent* existing = FindComponent(NewName);
    if (existing && existing != AComponent)
      throw EComponentError(Format("A component named %s already exists", {NewName}));
  }
}

void TComponent::SetReference(bool Enable) {
  if (!FOwner || FName.empty()) return;
  const TFieldEntry* field = FOwner->ClassType()->FindField(FName);
  if (!field) return;
  // A field declared for another class is left alone, as it could not hold this component.
  if (Enable && !InheritsFrom(field->FieldClass)) return;
  field->Set(FOwner, Enable ? this : nullptr);
}

void TComponent::Insert(TComponent* AComponent) {
  KeepHearing([&] { FComponents.push_back(AComponent); });
  AComponent->FOwner = this;
  if (AComponent->HearsOwnerNews()) ++FHearing;
}

void TComponent::Remove(TComponent* AComponent) {
  // From the end: components go most often in the reverse of their making
  // (a dataset's fields at its close), the last one most often of all.
  if (!FComponents.empty() && FComponents.back() == AComponent) {
    if (AComponent->HearsOwnerNews()) --FHearing;
    KeepHearing([&] { FComponents.pop_back(); });
  } else {
    auto it = std::find(FComponents.rbegin(), FComponents.rend(), AComponent);
    if (it != FComponents.rend()) {
      if (AComponent->HearsOwnerNews()) --FHearing;
      // A reverse iterator's base is one past its element. In a, b, c with b found, it.base() is
      // at c, and std::next(it).base() is at b.
      KeepHearing([&] { FComponents.erase(std::next(it).base()); });
    }
  }
  AComponent->FOwner = nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  // Both checks come before Insert, so if one raises, this owner's list is unchanged.
  AComponent->ValidateContainer(this);
  // Only a name can clash or be published (a dataset's fields have none).
  const bool named = !AComponent->FName.empty();
  if (named) ValidateRename(AComponent, std::string(), AComponent->FName);
  Insert(AComponent);
  if (named) AComponent->SetReference(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent->FOwner != this) return;
  // Sent while the component is still listed and owned. SetReference also needs FOwner, so Remove
  // must come last.
  Notification(AComponent, opRemove);
  if (!AComponent->FName.empty()) AComponent->SetReference(false);
  Remove(AComponent);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Once detached, c skips RemoveComponent in its teardown, so its siblings get no opRemove from
    // this owner; linked partners still do.
    Remove(c);
    delete c;
  }
}

void TComponent::Destroying() {
  // Stops a subtree already marked from being walked again.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Links are symmetric, so searching one side is enough to avoid duplicates.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    KeepHearing([&] { FFreeNotifies.push_back(AComponent); });
    AComponent->KeepHearing([&] { AComponent->FFreeNotifies.push_back(this); });
  }
  // RemoveFreeNotification does not clear this flag, so it does not prove that a link still
  // exists.
  FComponentState.Include(csFreeNotification);
  AComponent->FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  // Links are kept on both sides: with neither holding any, there is none
  // to drop (every owner's news of a leaving component asks this).
  if (!AComponent || (FFreeNotifies.empty() && AComponent->FFreeNotifies.empty())) return;
  KeepHearing([&] {
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
  });
  AComponent->KeepHearing([&] {
    auto& back = AComponent->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
  });
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent && !(FFreeNotifies.empty() && AComponent->FFreeNotifies.empty()))
    RemoveFreeNotification(AComponent);
  if (FHearing == 0) return;
  // By index: a handler may free components of this list.
  for (std::size_t i = 0; i < FComponents.size(); ++i) {
    TComponent* c = FComponents[i];
    if (!c->HearsOwnerNews()) continue;
    c->Notification(AComponent, Operation);
    // If the list shifted, the next component now sits at i. When a, at index 0 of a, b, c, frees
    // itself, i wraps below zero and the loop's increment brings it back to 0, where b is.
    if (i < FComponents.size() && FComponents[i] != c) --i;
  }
}

std::string TComponent::GetNamePath() const { return FName; }

void TComponent::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  // Only the root lists children here; any other component yields none.
  if (Root != this) return;
  for (std::size_t i = 0; i < FComponents.size(); ++i)
    if (!FComponents[i]->HasParent()) Proc(FComponents[i]);
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::SetComponentState(TComponentStateItem Item, bool On) {
  if (On) FComponentState.Include(Item);
  else FComponentState.Exclude(Item);
}
