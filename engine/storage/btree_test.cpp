// The B-tree checked against an ordered model: every step of a random run
// of inserts and deletes (duplicates, NULLs, a descending and a
// case-insensitive column) is followed by the tree's own integrity check,
// a walk in both directions and positionings compared with the model, at a
// page size that forces splits, merges and root collapses, and at the
// default page size.
#include "engine/storage/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/bits_array.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/btree_memory_page_source.h"

namespace {

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

using foundation_test::CodeOf;

// A table of three columns A INTEGER, B VARCHAR(8), C INTEGER and an index
// over (A, B case-insensitive, C descending).
struct TTable {
  TABSFieldDefs Fields;
  TABSIndexDef Index;
  std::unique_ptr<TABSRecordKeyRef> KeyRef;

  TTable() {
    AddField("A", aftInteger, 0);
    AddField("B", aftString, 8);
    AddField("C", aftInteger, 0);
    Fields.CalculateOffsets();
    Index.SetColumnCount(3);
    Index.GetColumn(0).FieldName = "A";
    Index.GetColumn(1).FieldName = "B";
    Index.GetColumn(1).CaseInsensitive = true;
    Index.GetColumn(2).FieldName = "C";
    Index.GetColumn(2).Descending = true;
    KeyRef = std::make_unique<TABSRecordKeyRef>(&Index, &Fields);
  }
  void AddField(const char* Name, TABSAdvancedFieldType Type, Integer Size) {
    TABSFieldDef* f = Fields.AddCreated();
    f->Name = Name;
    f->SetDataType(Type, Size);
  }
  // The key of a record; a value of -1 (A, C) or "" (B) stands for NULL.
  std::vector<Byte> Key(Integer A, const std::string& B, Integer C) const {
    std::vector<Byte> record(static_cast<size_t>(Fields.GetRecordBufferSize()), 0);
    auto set = [&](Integer field, const void* value, size_t size, bool isNull) {
      SetBitValue(isNull, field, record.data());
      if (!isNull) std::memcpy(record.data() + Fields.GetFieldDef(field)->BufferOffset, value, size);
    };
    set(0, &A, 4, A < 0);
    set(1, B.c_str(), B.size() + 1, B.empty());
    set(2, &C, 4, C < 0);
    std::vector<Byte> key(static_cast<size_t>(KeyRef->GetKeySize()));
    KeyRef->BuildKey(record.data(), key.data());
    return key;
  }
};

std::vector<Byte> RecordId(Integer Page, Word Slot) {
  std::vector<Byte> ref(6);
  StoreLE<int32_t>(ref.data(), Page);
  StoreLE<uint16_t>(ref.data() + 4, Slot);
  return ref;
}

struct TEntry {
  std::vector<Byte> Key, Ref;
};

struct TModelOrder {
  const TABSBTreeKeyRef* KeyRef;
  bool operator()(const TEntry& a, const TEntry& b) const {
    return KeyRef->CompareFull(a.Key.data(), a.Ref.data(), b.Key.data(), b.Ref.data()) < 0;
  }
};

bool Satisfies(const TABSBTreeKeyRef& KeyRef, const TEntry& e, const std::vector<Byte>& Key, Integer Columns,
               Byte Op) {
  Integer c = KeyRef.CompareKeys(e.Key.data(), Key.data(), Columns);
  switch (Op) {
    case btoEqual: return c == 0;
    case btoLess: return c < 0;
    case btoGreater: return c > 0;
    case btoLessOrEqual: return c <= 0;
    case btoGreaterOrEqual: return c >= 0;
    default: return true;
  }
}

class BTreeModel : public ::testing::TestWithParam<Integer> {};

TEST_P(BTreeModel, RandomInsertsAndDeletesMatchAMultiset) {
  TTable table;
  const TABSBTreeKeyRef& keyRef = *table.KeyRef;
  TABSBTreeMemoryPageSource pages(GetParam());
  TABSBTree tree(keyRef, pages, TABSBTree::CreateRoot(keyRef, pages));
  Integer root = tree.GetRootPageNo();
  std::multiset<TEntry, TModelOrder> model(TModelOrder{&keyRef});
  std::vector<TEntry> live;
  std::mt19937 rng(GetParam());
  const char* words[] = {"", "abc", "ABC", "Abd", "b", "čaj", "CH", "h", "zz"};
  auto randomKey = [&] {
    Integer a = static_cast<Integer>(rng() % 7) - 1;  // -1 is NULL
    std::string b = words[rng() % 9];
    Integer c = static_cast<Integer>(rng() % 5) - 1;
    return table.Key(a, b, c);
  };
  Integer nextRef = 0, maxDepth = 0;
  bool tiny = GetParam() < 200;
  const Integer steps = tiny ? 4000 : 3000;
  // A path taken before each change, for IsPathTo afterwards (own
  // generator, so that the run itself stays as it is).
  std::mt19937 pick(GetParam() + 1);
  for (Integer step = 0; step < steps; ++step) {
    TEntry held;
    TABSKeyPath heldPath;
    if (!live.empty()) {
      held = live[pick() % live.size()];
      ASSERT_TRUE(tree.FindExact(held.Key.data(), held.Ref.data(), heldPath));
    }
    // Grow for the first part of the run, then shrink back to nothing.
    bool growing = step < steps / 2;
    Integer roll = static_cast<Integer>(rng() % 100);
    if (live.empty() || (growing ? roll < 70 : roll < 25)) {
      Integer n = nextRef++;
      TEntry e{randomKey(), RecordId(static_cast<Integer>(rng() % 5) - 2, static_cast<Word>(n))};
      tree.Insert(e.Key.data(), e.Ref.data());
      model.insert(e);
      live.push_back(e);
    } else if (roll < 95 || !growing) {
      size_t i = rng() % live.size();
      ASSERT_TRUE(tree.Delete(live[i].Key.data(), live[i].Ref.data())) << step;
      model.erase(model.find(live[i]));
      live[i] = live.back();
      live.pop_back();
    } else {
      TEntry absent{randomKey(), RecordId(99, 0)};
      ASSERT_FALSE(tree.Delete(absent.Key.data(), absent.Ref.data()));
    }
    ASSERT_EQ(pages.GetTakenCount(), 0) << step;
    ASSERT_NO_THROW(tree.CheckIntegrity()) << step;
    ASSERT_EQ(tree.GetEntryCount(), static_cast<Int64>(model.size())) << step;
    maxDepth = std::max(maxDepth, tree.GetDepth());

    // An old path passes exactly when it is the path a search finds now,
    // and then steps as that one does.
    if (!heldPath.IsEmpty()) {
      TABSKeyPath now;
      bool same = tree.FindExact(held.Key.data(), held.Ref.data(), now) && now.LevelCount == heldPath.LevelCount;
      for (Integer k = 0; same && k < now.LevelCount; ++k)
        same = now.Level(k).PageNo == heldPath.Level(k).PageNo && now.Level(k).EntryNo == heldPath.Level(k).EntryNo &&
               now.Level(k).EntryCount == heldPath.Level(k).EntryCount;
      ASSERT_EQ(tree.IsPathTo(heldPath, held.Key.data(), held.Ref.data()), same) << step;
    }

    // The whole order, forward and backward.
    if (step % 7 == 0 || model.size() < 40) {
      TABSKeyPath path;
      std::vector<Byte> key(static_cast<size_t>(keyRef.GetKeySize())), ref(6);
      auto it = model.begin();
      for (bool ok = tree.First(path); ok; ok = tree.Next(path), ++it) {
        ASSERT_NE(it, model.end());
        tree.GetEntry(path, key.data(), ref.data());
        ASSERT_EQ(key, it->Key) << step;
        ASSERT_EQ(ref, it->Ref) << step;
      }
      ASSERT_EQ(it, model.end());
      auto rit = model.rbegin();
      for (bool ok = tree.Last(path); ok; ok = tree.Prior(path), ++rit) {
        ASSERT_NE(rit, model.rend());
        tree.GetEntry(path, nullptr, ref.data());
        ASSERT_EQ(ref, rit->Ref) << step;
      }
      ASSERT_EQ(rit, model.rend());
    }
    // Record numbers through the index: the rank in the model.
    if (!model.empty()) {
      Int64 n = static_cast<Int64>(rng() % model.size()) + 1;
      TABSKeyPath path;
      ASSERT_TRUE(tree.LocateRecordNo(n, path));
      std::vector<Byte> ref(6);
      tree.GetEntry(path, nullptr, ref.data());
      ASSERT_EQ(ref, std::next(model.begin(), static_cast<long>(n - 1))->Ref) << step;
      ASSERT_EQ(tree.GetRecordNo(path), n);
      ASSERT_FALSE(tree.LocateRecordNo(static_cast<Int64>(model.size()) + 1, path));
    }
    // Positioning by every operator and direction, over 1 to 3 columns.
    for (Byte op = btoNone; op <= btoGreaterOrEqual; ++op) {
      std::vector<Byte> probe = randomKey();
      Integer columns = static_cast<Integer>(rng() % 3) + 1;
      for (bool forward : {true, false}) {
        const TEntry* expected = nullptr;
        if (forward) {
          for (const TEntry& e : model)
            if (Satisfies(keyRef, e, probe, columns, op)) {
              expected = &e;
              break;
            }
        } else {
          for (auto r = model.rbegin(); r != model.rend(); ++r)
            if (Satisfies(keyRef, *r, probe, columns, op)) {
              expected = &*r;
              break;
            }
        }
        TABSKeyPath path;
        bool found = tree.Position(probe.data(), columns, op, forward, path);
        ASSERT_EQ(found, expected != nullptr) << step << " op " << int(op) << " forward " << forward;
        if (found) {
          std::vector<Byte> ref(6);
          tree.GetEntry(path, nullptr, ref.data());
          ASSERT_EQ(ref, expected->Ref) << step << " op " << int(op) << " forward " << forward;
        }
      }
    }
  }
  // Drain what is left.
  for (size_t n = 0; !live.empty(); ++n) {
    ASSERT_TRUE(tree.Delete(live.back().Key.data(), live.back().Ref.data()));
    live.pop_back();
    if (n % 5 == 0) {
      ASSERT_NO_THROW(tree.CheckIntegrity());
    }
    ASSERT_EQ(tree.GetEntryCount(), static_cast<Int64>(live.size()));
  }
  EXPECT_EQ(tree.GetDepth(), 1);
  EXPECT_EQ(tree.GetRootPageNo(), root);
  EXPECT_EQ(pages.GetLivePageCount(), 1);  // every merged and collapsed page was given back
  if (tiny) {
    EXPECT_GE(maxDepth, 4);
  }
}

// 110 bytes hold three entries per page; 4056 is the data size of the
// default 4096-byte page.
INSTANTIATE_TEST_SUITE_P(PageSizes, BTreeModel, ::testing::Values(110, 4056));

// A tree of integer keys 10, 20, ... over a single INTEGER column.
struct TIntTree {
  TABSFieldDefs Fields;
  TABSIndexDef Index;
  std::unique_ptr<TABSRecordKeyRef> KeyRef;
  std::unique_ptr<TABSBTreeMemoryPageSource> Pages;
  std::unique_ptr<TABSBTree> Tree;

  explicit TIntTree(Integer PageDataSize, bool Descending = false) {
    TABSFieldDef* f = Fields.AddCreated();
    f->Name = "K";
    f->SetDataType(aftInteger, 0);
    Fields.CalculateOffsets();
    Index.SetColumnCount(1);
    Index.GetColumn(0).FieldName = "K";
    Index.GetColumn(0).Descending = Descending;
    KeyRef = std::make_unique<TABSRecordKeyRef>(&Index, &Fields);
    Pages = std::make_unique<TABSBTreeMemoryPageSource>(PageDataSize);
    Tree = std::make_unique<TABSBTree>(*KeyRef, *Pages, TABSBTree::CreateRoot(*KeyRef, *Pages));
  }
  static std::vector<Byte> Key(Integer v) {
    std::vector<Byte> k(5, 0);
    StoreLE<int32_t>(k.data() + 1, v);
    return k;
  }
  void Insert(Integer v, Word Slot = 0) { Tree->Insert(Key(v).data(), RecordId(v, Slot).data()); }
  bool Delete(Integer v, Word Slot = 0) { return Tree->Delete(Key(v).data(), RecordId(v, Slot).data()); }
  Integer KeyAt(const TABSKeyPath& Path) {
    std::vector<Byte> k(5);
    Tree->GetEntry(Path, k.data(), nullptr);
    return LoadLE<int32_t>(k.data() + 1);
  }
};

// Entry size 11 (5-byte key, 6-byte record id): 18 + 4 × 11 = 62 holds four.
constexpr Integer FourEntryPage = 62;

TEST(BTreeSplit, RootSplitKeepsTheRootNumberWithAZeroFirstKey) {
  TIntTree t(FourEntryPage);
  Integer root = t.Tree->GetRootPageNo();
  for (Integer v : {10, 20, 30, 40}) t.Insert(v);
  EXPECT_EQ(t.Tree->GetDepth(), 1);
  t.Insert(50);  // five entries overflow: left keeps 5 div 2 = 2
  EXPECT_EQ(t.Tree->GetRootPageNo(), root);
  EXPECT_EQ(t.Tree->GetDepth(), 2);
  Byte* data = t.Pages->PageData(root);
  EXPECT_EQ(data[0], 1);                         // root
  EXPECT_EQ(data[1], 0);                         // no longer a leaf
  EXPECT_EQ(LoadLE<uint16_t>(data + 14), 2);     // two children
  const Integer es = 5 + 4;
  EXPECT_EQ(std::vector<Byte>(data + 18, data + 23), std::vector<Byte>(5, 0));  // zero key
  EXPECT_EQ(LoadLE<int32_t>(data + 18 + es + 1), 30);                              // right's first key
  Integer left = LoadLE<int32_t>(data + 18 + 5), right = LoadLE<int32_t>(data + 18 + es + 5);
  EXPECT_EQ(LoadLE<uint16_t>(t.Pages->PageData(left) + 14), 2);
  EXPECT_EQ(LoadLE<uint16_t>(t.Pages->PageData(right) + 14), 3);
  EXPECT_EQ(LoadLE<int32_t>(t.Pages->PageData(left) + 6), right);
  EXPECT_EQ(LoadLE<int32_t>(t.Pages->PageData(right) + 2), left);
  t.Tree->CheckIntegrity();
}

TEST(BTreeSplit, NonRootSplitAtHalfPutsTheRightFirstKeyInTheParent) {
  TIntTree t(FourEntryPage);
  for (Integer v : {10, 20, 30, 40, 50}) t.Insert(v);  // [10 20] [30 40 50]
  t.Insert(60);
  t.Insert(70);  // right overflows with 5: keeps [30 40], new [50 60 70]
  Byte* root = t.Pages->PageData(t.Tree->GetRootPageNo());
  ASSERT_EQ(LoadLE<uint16_t>(root + 14), 3);
  EXPECT_EQ(LoadLE<int32_t>(root + 18 + 2 * 9 + 1), 50);
  t.Tree->CheckIntegrity();
}

TEST(BTreeMerge, UnderHalfPageMergesIntoPreviousThenNextAndTheRootCollapses) {
  TIntTree t(FourEntryPage);
  for (Integer v : {10, 20, 30, 40, 50, 60, 70}) t.Insert(v);  // [10 20] [30 40] [50 60 70]
  Integer before = t.Pages->GetLivePageCount();
  ASSERT_TRUE(t.Delete(40));  // [30] is under half and fits into [10 20]
  EXPECT_EQ(t.Pages->GetLivePageCount(), before - 1);
  t.Tree->CheckIntegrity();
  TABSKeyPath path;
  ASSERT_TRUE(t.Tree->First(path));
  EXPECT_EQ(path.Leaf().EntryCount, 3);
  // [10 20 30] [50 60 70]: [50] cannot join a previous page that would
  // then be full, and has no next page: it stays under half use.
  ASSERT_TRUE(t.Delete(60));
  ASSERT_TRUE(t.Delete(70));
  EXPECT_EQ(t.Pages->GetLivePageCount(), before - 1);
  t.Tree->CheckIntegrity();
  // The leftmost page has no previous page: [30] merges into [50], and the
  // root, left with one child, takes that child's content.
  ASSERT_TRUE(t.Delete(10));
  ASSERT_TRUE(t.Delete(20));
  EXPECT_EQ(t.Tree->GetDepth(), 1);
  EXPECT_EQ(t.Pages->GetLivePageCount(), 1);
  t.Tree->CheckIntegrity();
  EXPECT_EQ(t.Tree->GetEntryCount(), 2);
}

TEST(BTreeDelete, AbsentEntryChangesNothing) {
  TIntTree t(FourEntryPage);
  for (Integer v : {10, 20, 30}) t.Insert(v);
  EXPECT_FALSE(t.Delete(25));
  EXPECT_FALSE(t.Delete(20, 1));  // the key is there, the record id is not
  EXPECT_EQ(t.Tree->GetEntryCount(), 3);
  // Without a key the reference alone finds the entry.
  EXPECT_TRUE(t.Tree->Delete(nullptr, RecordId(20, 0).data()));
  EXPECT_EQ(t.Tree->GetEntryCount(), 2);
}

TEST(BTreeDelete, EqualKeysAreOrderedByRecordIdAcrossPages) {
  TIntTree t(FourEntryPage);
  // Many entries of one key: the tie is settled by the record id even where
  // the duplicates span several pages.
  for (Word slot = 0; slot < 40; ++slot) t.Tree->Insert(TIntTree::Key(7).data(), RecordId(-(slot % 3), slot).data());
  t.Tree->CheckIntegrity();
  for (Word slot = 0; slot < 40; slot += 2)
    ASSERT_TRUE(t.Tree->Delete(TIntTree::Key(7).data(), RecordId(-(slot % 3), slot).data()));
  t.Tree->CheckIntegrity();
  TABSKeyPath path;
  std::vector<Byte> ref(6), last;
  Integer n = 0;
  for (bool ok = t.Tree->First(path); ok; ok = t.Tree->Next(path), ++n) {
    t.Tree->GetEntry(path, nullptr, ref.data());
    if (!last.empty()) {
      EXPECT_LT(t.KeyRef->CompareRefs(last.data(), ref.data()), 0);
    }
    last = ref;
  }
  EXPECT_EQ(n, 20);
}

// The first (forward) or last (backward) entry satisfying "key OP value"
// over keys 10 20 20 30 (record ids 1..4), spread over several pages.
TEST(BTreePosition, OperatorAndDirectionTable) {
  for (Integer pageSize : {FourEntryPage, 4056}) {
    TIntTree t(pageSize);
    Integer keys[] = {10, 20, 20, 30};
    for (Integer i = 0; i < 4; ++i) t.Tree->Insert(TIntTree::Key(keys[i]).data(), RecordId(i + 1, 0).data());
    for (Integer i = 0; i < 20; ++i) t.Insert(100 + i);  // more pages at the right
    struct {
      Integer value;
      Byte op;
      Integer forward, backward;  // record id page, 0 = nothing
    } cases[] = {
        {20, btoEqual, 2, 3},        {25, btoEqual, 0, 0},        {20, btoLess, 1, 1},
        {10, btoLess, 0, 0},         {20, btoGreater, 4, 119},    {119, btoGreater, 0, 0},
        {20, btoLessOrEqual, 1, 3},  {5, btoLessOrEqual, 0, 0},   {20, btoGreaterOrEqual, 2, 119},
        {200, btoGreaterOrEqual, 0, 0}, {15, btoGreaterOrEqual, 2, 119}, {15, btoLessOrEqual, 1, 1},
        {0, btoNone, 1, 119},
    };
    for (auto c : cases)
      for (bool forward : {true, false}) {
        TABSKeyPath path;
        Integer expected = forward ? c.forward : c.backward;
        bool found = t.Tree->Position(TIntTree::Key(c.value).data(), -1, c.op, forward, path);
        ASSERT_EQ(found, expected != 0) << c.value << " op " << int(c.op) << " fwd " << forward;
        if (!found) continue;
        std::vector<Byte> ref(6);
        t.Tree->GetEntry(path, nullptr, ref.data());
        EXPECT_EQ(LoadLE<int32_t>(ref.data()), expected) << c.value << " op " << int(c.op) << " fwd " << forward;
      }
  }
}

TEST(BTreePosition, EmptyTreeAndStepsAtTheEnds) {
  TIntTree t(FourEntryPage);
  TABSKeyPath path;
  EXPECT_FALSE(t.Tree->First(path));
  EXPECT_FALSE(t.Tree->Position(TIntTree::Key(1).data(), -1, btoGreaterOrEqual, true, path));
  EXPECT_EQ(CodeOf([&] { t.Tree->Next(path); }), 20068);
  for (Integer v = 1; v <= 30; ++v) t.Insert(v);
  ASSERT_TRUE(t.Tree->Last(path));
  TABSKeyPath at = path;
  EXPECT_FALSE(t.Tree->Next(path));
  EXPECT_EQ(path.Compare(at), 0);  // unchanged at the end
  ASSERT_TRUE(t.Tree->First(path));
  EXPECT_FALSE(t.Tree->Prior(path));
  EXPECT_EQ(t.KeyAt(path), 1);
  // Paths compare in index order.
  TABSKeyPath p5, p25;
  ASSERT_TRUE(t.Tree->Position(TIntTree::Key(5).data(), -1, btoEqual, true, p5));
  ASSERT_TRUE(t.Tree->Position(TIntTree::Key(25).data(), -1, btoEqual, true, p25));
  EXPECT_EQ(p5.Compare(p25), -1);
  EXPECT_LT(p5.GetApproximatePosition(), p25.GetApproximatePosition());
}

// A key whose entries do not fit three times in a page is refused when the
// tree is created: with two a page, a split leaves inner pages with one
// child and the tree deepens with every few entries.
TEST(BTreeKeySize, KeyThatCannotFitThreeTimesIsRefused) {
  TABSFieldDefs fields;
  TABSFieldDef* f = fields.AddCreated();
  f->Name = "S";
  f->SetDataType(aftString, 1900);
  fields.CalculateOffsets();
  TABSIndexDef index;
  index.SetColumnCount(1);
  index.GetColumn(0).FieldName = "S";
  TABSRecordKeyRef wide(&index, &fields);
  TABSBTreeMemoryPageSource pages(4056);
  EXPECT_EQ(CodeOf([&] { TABSBTree::CreateRoot(wide, pages); }), abs_error::kIndexKeyTooLarge);
  EXPECT_EQ(pages.GetLivePageCount(), 0);
  // As a prefix column of 100 bytes the same field is accepted.
  TABSRecordKeyRef prefix(&index, &fields, {100});
  EXPECT_EQ(prefix.GetKeySize(), 1 + 100 + 2);
  EXPECT_NO_THROW(TABSBTree::CreateRoot(prefix, pages));
  // Exactly three widest entries fit: 18 + 3 × (key + 6) = data size.
  TABSBTreeMemoryPageSource exact(18 + 3 * (prefix.GetKeySize() + 6));
  EXPECT_NO_THROW(TABSBTree::CreateRoot(prefix, exact));
  TABSBTreeMemoryPageSource tooSmall(18 + 3 * (prefix.GetKeySize() + 6) - 1);
  EXPECT_EQ(CodeOf([&] { TABSBTree::CreateRoot(prefix, tooSmall); }), abs_error::kIndexKeyTooLarge);
}

// Inner pages keep two children whatever the order of the changes, so a
// tree of N entries is at most 1 + log2(N) levels deep: at the smallest
// fan-out a tree accepts (three entries a page) and just above it, with
// keys inserted ascending, descending and at random, then deleted from
// the front, every other one, and at random down to a few.
// The fewest entries of an inner page below the root (INT_MAX when none),
// read from the stored pages.
Integer FewestChildren(TIntTree& T) {
  Integer fewest = std::numeric_limits<Integer>::max();
  std::vector<Integer> level{T.Tree->GetRootPageNo()};
  for (bool root = true; !level.empty(); root = false) {
    std::vector<Integer> below;
    for (Integer no : level) {
      const Byte* d = T.Pages->PageData(no);
      if (d[1] != 0) continue;
      const Integer count = LoadLE<uint16_t>(d + 14);
      if (!root) fewest = std::min(fewest, count);
      for (Integer i = 0; i < count; ++i) below.push_back(LoadLE<int32_t>(d + 18 + i * 9 + 5));
    }
    level = below;
  }
  return fewest;
}

TEST(BTreeDepth, StaysLogarithmicAtTheSmallestFanOuts) {
  constexpr Integer kKeys = 3000;
  auto bound = [](size_t n) { return 1 + static_cast<Integer>(std::floor(std::log2(std::max<size_t>(n, 1)))); };
  for (Integer perPage : {3, 4}) {
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(testing::Message() << perPage << " entries a page, order " << order);
      TIntTree t(BTreePageHeaderSize + perPage * 11);
      std::vector<Integer> keys(kKeys);
      for (Integer i = 0; i < kKeys; ++i) keys[static_cast<size_t>(i)] = order == 1 ? kKeys - i : i + 1;
      std::mt19937 rng(static_cast<unsigned>(perPage * 10 + order));
      if (order == 2) std::shuffle(keys.begin(), keys.end(), rng);
      std::set<Integer> model;
      for (Integer k : keys) {
        t.Insert(k);
        model.insert(k);
        if (model.size() % 500 == 0) {
          ASSERT_LE(t.Tree->GetDepth(), bound(model.size())) << model.size();
        }
      }
      t.Tree->CheckIntegrity();
      EXPECT_LE(t.Tree->GetDepth(), bound(model.size()));
      auto remove = [&](Integer k) {
        ASSERT_TRUE(t.Delete(k)) << k;
        model.erase(k);
        if (model.size() % 100 == 0) {
          ASSERT_LE(t.Tree->GetDepth(), bound(model.size())) << model.size();
          ASSERT_GE(FewestChildren(t), 2) << model.size();
        }
      };
      for (Integer k = 1; k <= kKeys / 4; ++k) remove(k);
      for (Integer k = kKeys / 4 + 1; k <= kKeys; k += 2) remove(k);
      t.Tree->CheckIntegrity();
      // Inserts and deletes at random, half and half.
      for (Integer i = 0; i < kKeys; ++i) {
        const Integer k = static_cast<Integer>(rng() % (2 * kKeys)) + 1;
        if (model.count(k)) {
          remove(k);
        } else {
          t.Insert(k);
          model.insert(k);
        }
      }
      std::vector<Integer> rest(model.begin(), model.end());
      std::shuffle(rest.begin(), rest.end(), rng);
      rest.resize(rest.size() - 5);
      for (Integer k : rest) remove(k);
      t.Tree->CheckIntegrity();
      EXPECT_LE(t.Tree->GetDepth(), bound(model.size()));
      std::vector<Integer> walked;
      TABSKeyPath path;
      for (bool ok = t.Tree->First(path); ok; ok = t.Tree->Next(path)) walked.push_back(t.KeyAt(path));
      EXPECT_EQ(walked, std::vector<Integer>(model.begin(), model.end()));
      EXPECT_EQ(t.Pages->GetTakenCount(), 0);
    }
  }
}

// A tree written by an earlier version with room for two entries a page
// still takes entries, and refuses one (changing nothing) before it would
// grow deeper than a key path can follow.
TEST(BTreeDepth, AnOldTreeOfTwoEntriesAPageStopsAtTheDepthLimit) {
  TIntTree t(BTreePageHeaderSize + 3 * 11);
  TABSBTreeMemoryPageSource narrow(BTreePageHeaderSize + 2 * 11);
  TABSBTree old(*t.KeyRef, narrow, [&] {
    TABSBTreePage root = TABSBTreePage::Add(narrow, *t.KeyRef);
    root.Format(true, true);
    root.MarkDirty();
    return root.GetPageNo();
  }());
  Integer refused = 0, k = 0;
  while (refused == 0 && k < 100000) {
    ++k;
    refused = CodeOf([&] { old.Insert(TIntTree::Key(k).data(), RecordId(k, 0).data()); });
  }
  EXPECT_EQ(refused, abs_error::kIndexTreeTooDeep);
  EXPECT_EQ(old.GetDepth(), MaxKeyPathLevels);
  old.CheckIntegrity();
  EXPECT_EQ(old.GetEntryCount(), k - 1);
  EXPECT_EQ(narrow.GetTakenCount(), 0);
}

// Counts, key sizes and offsets read from a page are checked before use.
TEST(BTreeCorruption, DamagedPageRaisesInsteadOfReadingOutOfBounds) {
  struct {
    Integer offset;
    Word value;
  } damage[] = {{14, 60000}, {12, 99}, {16, 4000}, {14, 6}};
  for (auto d : damage) {
    TIntTree t(FourEntryPage);
    for (Integer v : {10, 20, 30}) t.Insert(v);
    StoreLE<uint16_t>(t.Pages->PageData(t.Tree->GetRootPageNo()) + d.offset, d.value);
    TABSKeyPath path;
    EXPECT_EQ(CodeOf([&] { t.Tree->First(path); }), 20028) << d.offset;
    EXPECT_EQ(CodeOf([&] { t.Insert(5); }), 20028) << d.offset;
    EXPECT_EQ(t.Pages->GetTakenCount(), 0);  // the damaged page was given back
  }
  TIntTree t(FourEntryPage);
  for (Integer v = 1; v <= 12; ++v) t.Insert(v);
  Byte* root = t.Pages->PageData(t.Tree->GetRootPageNo());
  StoreLE<int32_t>(root + 18 + 9 + 5, t.Tree->GetRootPageNo());  // a child that is the root itself
  Integer code = CodeOf([&] { t.Tree->CheckIntegrity(); });
  EXPECT_TRUE(code == 20032 || code == 20028 || code == 20033 || code == 20034) << code;
}

// Links that lead back into the tree (a child that is an ancestor, every
// child the same page, leaf links round in a circle) end every walk with an
// error instead of going round for ever; each operation gives its pages
// back.
TEST(BTreeCorruption, LinksThatLeadBackEndEveryWalk) {
  auto build = [] {
    auto t = std::make_unique<TIntTree>(FourEntryPage);
    for (Integer v = 1; v <= 60; ++v) t->Insert(v);
    return t;
  };
  auto inner = [](TIntTree& T, Integer No) { return T.Pages->PageData(No)[1] == 0; };
  auto child = [](TIntTree& T, Integer No, Integer i) { return T.Pages->PageData(No) + 18 + i * 9 + 5; };
  const std::vector<std::pair<const char*, std::function<void(TIntTree&)>>> damages = {
      {"a child that is the root",
       [&](TIntTree& T) { StoreLE<int32_t>(child(T, T.Tree->GetRootPageNo(), 1), T.Tree->GetRootPageNo()); }},
      {"every child of the root the first one",
       [&](TIntTree& T) {
         const Integer root = T.Tree->GetRootPageNo();
         const Integer first = LoadLE<int32_t>(child(T, root, 0));
         for (Integer i = 1; i < LoadLE<uint16_t>(T.Pages->PageData(root) + 14); ++i)
           StoreLE<int32_t>(child(T, root, i), first);
       }},
      {"a leaf whose next link leads back to the first leaf",
       [&](TIntTree& T) {
         TABSKeyPath path;
         T.Tree->Last(path);
         TABSKeyPath first;
         T.Tree->First(first);
         StoreLE<int32_t>(T.Pages->PageData(path.Leaf().PageNo) + 6, first.Leaf().PageNo);
       }},
      {"a grandchild that is its own grandparent",
       [&](TIntTree& T) {
         const Integer below = LoadLE<int32_t>(child(T, T.Tree->GetRootPageNo(), 0));
         ASSERT_TRUE(inner(T, below));
         StoreLE<int32_t>(child(T, below, 0), below);
       }},
  };
  // A walk that ends without an error has met every key once, in order.
  auto walk = [](TIntTree& T, bool Forward) {
    TABSKeyPath p;
    Integer last = Forward ? 0 : 1000;
    for (bool ok = Forward ? T.Tree->First(p) : T.Tree->Last(p); ok; ok = Forward ? T.Tree->Next(p) : T.Tree->Prior(p)) {
      EXPECT_TRUE(Forward ? T.KeyAt(p) > last : T.KeyAt(p) < last) << T.KeyAt(p) << " after " << last;
      last = T.KeyAt(p);
    }
  };
  const std::vector<std::pair<const char*, std::function<void(TIntTree&)>>> walks = {
      {"forward", [&](TIntTree& T) { walk(T, true); }},
      {"backward", [&](TIntTree& T) { walk(T, false); }},
      {"count", [](TIntTree& T) { T.Tree->GetEntryCount(); }},
      {"record number", [](TIntTree& T) { TABSKeyPath p; T.Tree->LocateRecordNo(61, p); }},
      {"position", [](TIntTree& T) { TABSKeyPath p; T.Tree->Position(TIntTree::Key(30).data(), -1, btoGreater, true, p); }},
      {"insert", [](TIntTree& T) { for (Integer v = 100; v < 140; ++v) T.Insert(v); }},
      {"delete", [](TIntTree& T) { for (Integer v = 1; v <= 60; ++v) T.Delete(v); }},
      {"check", [](TIntTree& T) { T.Tree->CheckIntegrity(); }},
      {"free", [](TIntTree& T) { T.Tree->Free(false); }},
  };
  for (const auto& [damage, make] : damages) {
    Integer caught = 0;
    for (const auto& [walk, run] : walks) {
      SCOPED_TRACE(std::string(damage) + ", " + walk);
      auto t = build();
      make(*t);
      std::string message;
      Integer code = 0;
      try {
        run(*t);
      } catch (const EABSException& e) {
        message = e.Message;
        code = e.NativeError;
      } catch (const Exception&) {
        // The memory store refuses a page the damaged tree freed and still
        // reaches (a disk file would hand out the stale page): the walk
        // ended all the same.
        ++caught;
        continue;
      }
      EXPECT_EQ(t->Pages->GetTakenCount(), 0);
      if (code == 0) continue;
      ++caught;
      EXPECT_TRUE(code == 20028 || code == 20032 || code == 20033 || code == 20034 || code == 20069) << message;
      if (code == 20032) {
        EXPECT_NE(message.find("Index integrity violated. Circular links. PageNo="), std::string::npos);
      }
    }
    EXPECT_GT(caught, 0) << damage;
  }
}

// Operations only an inner page has, asked of a leaf.
TEST(BTreeControllers, ALeafRefusesWhatOnlyANodeDoes) {
  TIntTree t(FourEntryPage);
  TABSBTreeLeafController leaf(*t.Tree);
  TABSBTreePage page(*t.Pages, *t.KeyRef, t.Tree->GetRootPageNo());
  TABSKeyPath path;
  const std::vector<Byte> entry(9);
  EXPECT_EQ(CodeOf([&] { leaf.GetChild(page, 0); }), 20020);
  EXPECT_EQ(CodeOf([&] { leaf.InsertChild(page, 0, entry.data(), path); }), 20024);
  TABSBTreeNodeController node(*t.Tree);
  EXPECT_EQ(CodeOf([&] { node.GetChild(page, 5); }), 20069);
}

TEST(BTreeIntegrity, ReportsTheFaultyPageAndEntry) {
  TIntTree t(4056);
  for (Integer v : {10, 20, 30}) t.Insert(v);
  Byte* root = t.Pages->PageData(t.Tree->GetRootPageNo());
  StoreLE<int32_t>(root + 18 + 11 + 1, 40);  // entry 1 now above entry 2
  try {
    t.Tree->CheckIntegrity();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 20028);
    EXPECT_EQ(e.Message, Format("Index integrity violated. PageNo=%d EntryNo=2 - Native error: 20028",
                                {t.Tree->GetRootPageNo()}));
  }
}

TEST(BTreeFree, EmptyKeepsTheRootAndDropFreesAll) {
  TIntTree t(FourEntryPage);
  for (Integer v = 1; v <= 50; ++v) t.Insert(v);
  Integer root = t.Tree->GetRootPageNo();
  t.Tree->Free(true);
  EXPECT_EQ(t.Pages->GetLivePageCount(), 1);
  EXPECT_EQ(t.Tree->GetRootPageNo(), root);
  EXPECT_EQ(t.Tree->GetEntryCount(), 0);
  t.Tree->CheckIntegrity();
  t.Insert(3);
  t.Tree->Free(false);
  EXPECT_EQ(t.Pages->GetLivePageCount(), 0);
  EXPECT_EQ(t.Tree->GetRootPageNo(), -1);
}

}  // namespace
