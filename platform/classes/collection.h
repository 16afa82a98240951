#pragma once
// `TCollection` and `TCollectionItem`: an owned, ordered list of items of one
// class (grid columns, outlook-bar pages and buttons, image-list items),
// streamed in form resources as `<item ... end>`.
//
// The collection owns its items: `delete item` removes it from its
// collection, and the collection frees the items it still holds. Changes are
// reported through the virtual Update (nil = everything changed) unless an
// update is in progress (BeginUpdate/EndUpdate nest; EndUpdate reports once).
// Not thread-safe.

#include <string>
#include <vector>

#include "platform/classes/persistent.h"

class TCollection;

VELTO_ENUM(TCollectionNotification, uint8_t, cnAdded, cnExtracting, cnDeleting)

class TCollectionItem : public TPersistent {
  VELTO_CLASS(TCollectionItem, TPersistent)

 public:
  explicit TCollectionItem(TCollection* Collection);
  ~TCollectionItem() override;
  void BeforeDestruction() override;

  TCollection* GetCollection() const { return FCollection; }
  // Moves the item into another collection (nil: out of any).
  virtual void SetCollection(TCollection* Value);
  Integer GetIndex() const;
  // Moves the item within its collection.
  virtual void SetIndex(Integer Value);
  Integer GetID() const { return FID; }
  // The name shown for the item; the base gives the class name.
  virtual std::string GetDisplayName() const;
  virtual void SetDisplayName(const std::string& Value);

  TPersistent* GetOwner() const override;
  std::string GetNamePath() const override;

 protected:
  // Reports a change of this item (AllItems: of the whole collection).
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  Integer FID = 0;
};

class TCollection : public TPersistent {
  VELTO_CLASS(TCollection, TPersistent)

 public:
  // ItemClass must be a TCollectionItem class constructible from the
  // collection.
  explicit TCollection(TClass ItemClass);
  ~TCollection() override;

  TClass GetItemClass() const { return FItemClass; }
  Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
  // Raise EListError "List index out of bounds (%d)" outside 0..Count-1.
  // Inline: asked for every parameter of every row a statement binds.
  TCollectionItem* GetItem(Integer Index) const {
    if (static_cast<std::size_t>(static_cast<unsigned>(Index)) >= FItems.size()) RaiseIndexError(Index);
    return FItems[static_cast<std::size_t>(Index)];
  }
  // Assigns Value to the item at Index.
  void SetItem(Integer Index, TCollectionItem* Value);

  TCollectionItem* Add();
  TCollectionItem* Insert(Integer Index);
  void Delete(Integer Index);
  void Clear();
  TCollectionItem* FindItemID(Integer ID) const;

  virtual void BeginUpdate();
  virtual void EndUpdate();
  Integer GetUpdateCount() const { return FUpdateCount; }

  // Copies another collection's items (each through the item's Assign).
  void Assign(TPersistent* Source) override;
  std::string GetNamePath() const override;
  // The name of the property this collection is under (for name paths).
  std::string PropName;

 protected:
  // Reports that the collection changed (unless updating).
  void Changed();
  // Item changed, or nil: everything changed. The base does nothing.
  virtual void Update(TCollectionItem*) {}
  virtual void Notify(TCollectionItem*, TCollectionNotification) {}

 private:
  friend class TCollectionItem;
  [[noreturn]] static void RaiseIndexError(Integer Index);
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item);

  TClass FItemClass;
  std::vector<TCollectionItem*> FItems;
  Integer FUpdateCount = 0;
  Integer FNextID = 0;
};

// A collection with an owner (its GetOwner answers that owner).
class TOwnedCollection : public TCollection {
  VELTO_CLASS(TOwnedCollection, TCollection)

 public:
  TOwnedCollection(TPersistent* AOwner, TClass ItemClass) : TCollection(ItemClass), FOwner(AOwner) {}
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  TPersistent* FOwner;
};
