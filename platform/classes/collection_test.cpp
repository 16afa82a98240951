/*
 * Checks the order of list changes, notifications and update reports in a collection. A small item
 * class and a collection that logs its Notify and Update calls as text stand in for real ones. The
 * tests clear the log after set-up, act, and compare the exact entries, so a change in the order
 * or number of reports fails them.
 */
#include "platform/classes/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TColumnItem : public TCollectionItem {
  VELTO_CLASS(TColumnItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  std::string Caption;
  Integer Width = 64;
  void SetWidth(const Integer& v) {
    Width = v;
    // Reports this item alone, logged as "update" plus its display name.
    Changed(false);
  }
  std::string GetDisplayName() const override {
    return Caption.empty() ? TCollectionItem::GetDisplayName() : Caption;
  }
  void Assign(TPersistent* Source) override {
    if (auto* c = dynamic_cast<TColumnItem*>(Source)) {
      Caption = c->Caption;
      Width = c->Width;
      return;
    }
    TCollectionItem::Assign(Source);
  }
};

class TColumnList : public TCollection {
  VELTO_CLASS(TColumnList, TCollection)
 public:
  TColumnList() : TCollection(TColumnItem::StaticClass()) {}
  std::vector<std::string> log;
  TColumnItem* Col(Integer i) { return static_cast<TColumnItem*>(GetItem(i)); }

 protected:
  void Update(TCollectionItem* Item) override {
    log.push_back(Item ? "update " + Item->GetDisplayName() : "update all");
  }
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override {
    // Indexed by the notification's value, so the order must match the enum.
    static const char* names[] = {"added", "extracting", "deleting"};
    log.push_back(std::string(names[Action]) + " " + std::to_string(Item->GetID()));
  }
};

TEST(Collection, AddInsertDeleteAndIndexes) {
  TColumnList cols;
  auto* a = static_cast<TColumnItem*>(cols.Add());
  auto* b = static_cast<TColumnItem*>(cols.Add());
  // IDs follow creation (a 0, b 1, c 2) while positions become c, a, b.
  auto* c = static_cast<TColumnItem*>(cols.Insert(0));
  a->Caption = "a";
  b->Caption = "b";
  c->Caption = "c";
  EXPECT_EQ(cols.GetCount(), 3);
  EXPECT_EQ(cols.Col(0), c);
  EXPECT_EQ(a->GetIndex(), 1);
  EXPECT_EQ(c->GetID(), 2);
  EXPECT_EQ(cols.FindItemID(1), b);
  EXPECT_EQ(a->GetCollection(), &cols);
  EXPECT_EQ(a->GetOwner(), &cols);

  cols.log.clear();
  cols.Delete(0);
  // "deleting" comes from Delete itself, the other two from the item leaving the list.
  EXPECT_EQ(cols.log, (std::vector<std::string>{"deleting 2", "extracting 2", "update all"}));
  EXPECT_EQ(cols.GetCount(), 2);

  cols.log.clear();
  // No "deleting" entry is expected below, since only Delete sends it.
  delete b;  // an item freed on its own leaves the collection
  EXPECT_EQ(cols.GetCount(), 1);
  EXPECT_EQ(cols.log, (std::vector<std::string>{"extracting 1", "update all"}));
  EXPECT_THROW(cols.GetItem(1), EListError);
  EXPECT_THROW(cols.Insert(5), EListError);
}

TEST(Collection, UpdatesAreHeldUntilTheOutermostEndUpdate) {
  TColumnList cols;
  auto* a = static_cast<TColumnItem*>(cols.Add());
  a->Caption = "a";
  cols.log.clear();
  a->SetWidth(10);
  EXPECT_EQ(cols.log, (std::vector<std::string>{"update a"}));

  cols.log.clear();
  cols.BeginUpdate();
  cols.BeginUpdate();
  a->SetWidth(11);
  cols.Add();
  cols.EndUpdate();
  // The inner EndUpdate lowers the count from 2 to 1, so no update is logged, but "added" was
  // never held.
  EXPECT_EQ(cols.log, (std::vector<std::string>{"added 1"}));
  cols.EndUpdate();
  // The width change and the addition merge into one report for everything.
  EXPECT_EQ(cols.log, (std::vector<std::string>{"added 1", "update all"}));
}

TEST(Collection, AssignCopiesItemsAndRejectsOtherKinds) {
  TColumnList src, dst;
  auto* a = static_cast<TColumnItem*>(src.Add());
  a->Caption = "x";
  a->Width = 7;
  src.Add();
  // Three items against two in the source, so any left over would show in the count.
  dst.Add();
  dst.Add();
  dst.Add();
  dst.log.clear();
  dst.Assign(&src);
  ASSERT_EQ(dst.GetCount(), 2);
  EXPECT_EQ(dst.Col(0)->Caption, "x");
  EXPECT_EQ(dst.Col(0)->Width, 7);
  EXPECT_EQ(dst.log.back(), "update all");
  // One report, although Assign clears and adds inside its own update.
  EXPECT_EQ(std::count(dst.log.begin(), dst.log.end(), "update all"), 1);


  try {
    // A collection is not a column, so the call falls through to the base Assign, which raises.
    dst.Col(0)->Assign(&src);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TColumnList to a TColumnItem");
  }
  try {
    dst.Assign(nullptr);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a nil to a TColumnList");
  }
}

TEST(Collection, ItemClassWithoutVirtualConstructionCannotAdd) {
  // This class record has no way to create items, so Add raises before making anything.
  TCollection plain(TPersistent::StaticClass());
  EXPECT_THROW(plain.Add(), EInvalidOperation);
}

}  // namespace
