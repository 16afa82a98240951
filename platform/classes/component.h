#pragma once
// `TComponent`: named objects owned by other components.
//
// Ownership: a component is inserted into its owner's list when created with
// an owner, and the owner destroys what it owns, last created first. Free
// notification: a component told about another (FreeNotification) hears
// Notification(that, opRemove) when it goes, as do all components of the
// owner it is removed from; references must be cleared there.
//
// Destruction (`delete c`): BeforeDestruction marks c and everything it owns
// csDestroying, notifies the free-notification subscribers and removes c
// from its owner while c is whole; the destructor then frees the owned
// components in reverse order of creation. Owned components are freed after
// the owner's derived destructors have run, so they must not use the owner's
// derived parts in their own destructors (the owner's derived destructor may
// free them first).
//
// Not thread-safe: components belong to the thread that made them (the UI
// thread).
//
// Invariants: (1) c->GetOwner() == o exactly when c is in o's list; (2) no two
// components of one owner share a non-empty name (ignoring case);
// (3) free-notification links are symmetric.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/classes/set.h"

VELTO_ENUM(TComponentStateItem, uint8_t, csLoading, csReading, csWriting, csDestroying,
           csDesigning, csAncestor, csUpdating, csFixups, csFreeNotification, csInline,
           csDesignInstance)
using TComponentState = TSet<TComponentStateItem>;

VELTO_ENUM(TOperation, uint8_t, opInsert, opRemove)

VELTO_DECLARE_EXCEPTION(EComponentError, Exception)

class TComponent : public TPersistent {
  VELTO_CLASS(TComponent, TPersistent)

 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  void BeforeDestruction() override;

  // Published: Name (written as the object's name, not as a property) and Tag.
  const std::string& GetName() const { return FName; }
  virtual void SetName(const std::string& NewName);
  Integer Tag = 0;

  TComponent* GetOwner() const override { return FOwner; }
  Integer GetComponentCount() const { return static_cast<Integer>(FComponents.size()); }
  // Raises EListError for an index out of range.
  TComponent* GetComponent(Integer Index) const;
  Integer GetComponentIndex() const;
  TComponentState GetComponentState() const { return FComponentState; }
  bool InState(TComponentStateItem Item) const { return FComponentState.Contains(Item); }

  // The owned component of that name (ignoring case), or nil.
  TComponent* FindComponent(std::string_view AName) const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void DestroyComponents();
  // Marks this component and everything it owns csDestroying.
  void Destroying();

  // AComponent will tell this component (and vice versa) when it is freed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  std::string GetNamePath() const override;

  // Children for streaming: the base streams, for the root, every owned
  // component that has no parent component.
  using TGetChildProc = std::function<void(TComponent* Child)>;
  virtual void GetChildren(const TGetChildProc& Proc, TComponent* Root);
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent*) {}

  // Called once its form resource has been read (csLoading is still set
  // on entry and cleared by the base).
  virtual void Loaded();
  // AComponent was inserted into or removed from this component's owner
  // tree, or is a free-notification partner going away. The base clears
  // the free-notification link and passes the news to the owned components.
  // An owner passes the news on only to owned components that hear it: all
  // do, unless a class says it does not (HearOwnerNews(false)); such a one
  // still hears while it has free-notification links or owned components.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  // State changes made by the form reader and by owners.
  void SetComponentState(TComponentStateItem Item, bool On);

 protected:
  virtual void ValidateRename(TComponent* AComponent, const std::string& CurName,
                              const std::string& NewName);
  virtual void ValidateContainer(TComponent*) {}
  // Sets or clears the owner's published field named after this component.
  void SetReference(bool Enable);
  // For classes whose Notification does nothing beyond the base's: news of
  // the owner's other components then costs them nothing.
  void HearOwnerNews(bool Value);

 private:
  friend class TReader;
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void ReleaseAll();
  void NotifySubscribers();
  bool HearsOwnerNews() const {
    return FHearsOwnerNews || !FFreeNotifies.empty() || !FComponents.empty();
  }
  // Runs Change, which may change what HearsOwnerNews answers, and keeps
  // the owner's count of hearing components true.
  template <class F>
  void KeepHearing(F&& Change);

  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
  bool FTeardownDone = false;
  bool FHearsOwnerNews = true;
  // How many of FComponents hear news (HearsOwnerNews): with none, news
  // costs nothing, however many components there are (a dataset of many
  // fields).
  Integer FHearing = 0;

 public:
  static void DescribeClass(TClassBuilder<TComponent>& c) {
    c.Property("Name", &TComponent::GetName, &TComponent::SetName).Stored(false);
    c.Property("Tag", &TComponent::Tag).Default(0);
  }
};
