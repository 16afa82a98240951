#include "engine/storage/disk/disk_blob_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/abs_memory_stream.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/btree_test_support.h"

namespace {

constexpr Integer kCorrupted = abs_error::kBlobPageCorrupted;

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

using foundation_test::CodeOf;

constexpr Cardinal S = 1;

std::vector<Byte> Pattern(Integer Length, Integer Seed) {
  std::vector<Byte> v(static_cast<size_t>(Length));
  for (Integer i = 0; i < Length; ++i) v[static_cast<size_t>(i)] = static_cast<Byte>(i * 7 + Seed * 13 + i / 251);
  return v;
}

void Fill(TABSBlobCacheEntry& e, const std::vector<Byte>& Bytes, Cardinal Blocks = 3, uint64_t Size = 0) {
  e.AllocData(static_cast<Integer>(Bytes.size()));
  if (!Bytes.empty()) std::memcpy(e.Data, Bytes.data(), Bytes.size());
  e.BlockCount = Blocks;
  e.UncompressedSize = Size ? Size : Bytes.size();
}

std::vector<Byte> Bytes(const TABSBlobCacheEntry& e) {
  return std::vector<Byte>(e.Data, e.Data + e.GetDataSize());
}

// A table of one integer and two BLOB fields over a map of pages whose
// data size is that of a 4096-byte disk page (4056).
class BlobManagerTest : public ::testing::Test {
 protected:
  explicit BlobManagerTest(Word DataSize = 4056) : Pages(DataSize) {
    Pages.MaxCachedPages = 64;
    Defs.AddCreated()->SetDataType(aftInteger, 0);
    Defs.AddCreated()->SetDataType(aftBlob, 0);
    Defs.AddCreated()->SetDataType(aftMemo, 0);
    for (Integer i = 0; i < Defs.GetCount(); ++i) Defs.GetFieldDef(i)->Name = "F" + std::to_string(i);
    Defs.CalculateOffsets();
    Manager = std::make_unique<TABSDiskBlobManager>(Pages, Defs, nullptr);
    Manager->CreateBlobPageIndex();
    Pages.Commit(SystemSessionID);
    BaselinePages = Pages.Used.size();
  }

  TABSBlobRef Add(const std::vector<Byte>& Data, Cardinal Session = S) {
    TABSBlobCacheEntry e;
    Fill(e, Data);
    TABSBlobRef ref;
    Manager->AddBlob(Session, e, ref);
    return ref;
  }
  std::vector<Byte> Read(const TABSBlobRef& Ref, Cardinal Session = S) {
    TABSBlobCacheEntry e;
    Manager->ReadBlob(Session, e, Ref);
    return Bytes(e);
  }
  // Changes a page as stored, the way a damaged file would hold it.
  void Patch(Integer PageNo, const std::function<void(Byte*)>& Change) {
    Pages.Commit(S);
    Pages.Commit(SystemSessionID);
    auto& stored = Pages.Stored.at(PageNo);
    Change(stored.data() + 40);
    // Drop every cached copy so that the next read sees storage.
    Pages.MaxCachedPages = 0;
    TABSPage* p = Pages.GetPage(S, Pages.Used.empty() ? 0 : *Pages.Used.begin(), AnyPageType);
    Pages.PutPage(p);
    Pages.MaxCachedPages = 64;
  }

  btree_test::TMapPageManager Pages;
  TABSFieldDefs Defs;
  std::unique_ptr<TABSDiskBlobManager> Manager;
  size_t BaselinePages = 0;
};

TEST_F(BlobManagerTest, PlacementEdgeAt4031And4032StoredBytes) {
  TABSBlobRef shared = Add(Pattern(4031, 1));
  EXPECT_NE(shared.BlobID, ChainBlobID);
  EXPECT_EQ(Manager->GetBlobPageIndex().GetUsage(S, shared.PageNo), 4031 + 22);

  const size_t before = Pages.Used.size();
  TABSBlobRef chain = Add(Pattern(4032, 2));
  EXPECT_EQ(chain.BlobID, ChainBlobID);
  EXPECT_EQ(Pages.Used.size(), before + 2) << "two data pages, the list inside the second";
  TABSBlobChainInfo info = Manager->ReadChainInfo(S, chain);
  EXPECT_EQ(info.DataPageCount, 2u);
  EXPECT_EQ(info.ListOffset, 8);
  EXPECT_NE(info.ListPageNo, chain.PageNo);
  TABSPage* list = Pages.GetPage(S, info.ListPageNo, BlobPageType);
  EXPECT_EQ(LoadLE<Integer>(list->GetPageData() + 8), chain.PageNo);
  EXPECT_EQ(LoadLE<Integer>(list->GetPageData() + 12), info.ListPageNo);
  EXPECT_EQ(list->GetNextPageNo(), -1);
  Pages.PutPage(list);
  TABSBlobHeader header = Manager->ReadChainHeader(S, chain, nullptr);
  EXPECT_EQ(header.Length, 4032);
  EXPECT_EQ(header.BlockCount, 3u);

  EXPECT_EQ(Read(shared), Pattern(4031, 1));
  EXPECT_EQ(Read(chain), Pattern(4032, 2));
  Manager->FreeBlob(S, chain);
  Manager->FreeBlob(S, shared);
  EXPECT_EQ(shared, (TABSBlobRef{-1, ChainBlobID}));
  Pages.Commit(S);
  EXPECT_EQ(Pages.Used.size(), BaselinePages) << "every page of both BLOBs is free again";
}

// Where the page list goes when the last data page is exactly full, has
// 1-3 bytes left, or has room: the pages used, and that freeing gives back
// each page exactly once.
TEST_F(BlobManagerTest, PageListPlacementAndFreeingEveryPageOnce) {
  struct Case {
    Integer Length, Pages, ListOffset;
    bool ListOnLastDataPage;
  } cases[] = {
      {4024 + 4056, 3, 0, false},          // last data page full: list on a new page
      {4024 + 4056 - 2, 3, 4054, true},    // 2 bytes left: no entry there, continues on a new page
      {4024 + 4056 - 3, 3, 4053, true},    // 3 bytes left
      {4024 + 4056 - 12, 2, 4044, true},   // room for all three entries
      {4024 + 4056 * 1100, 1103, 0, false} // a list over two pages of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Length);
    const size_t before = Pages.Used.size();
    TABSBlobRef ref = Add(Pattern(c.Length, c.Length));
    EXPECT_EQ(Pages.Used.size() - before, static_cast<size_t>(c.Pages));
    TABSBlobChainInfo info = Manager->ReadChainInfo(S, ref);
    EXPECT_EQ(info.ListOffset, c.ListOffset);
    TABSIntegerArray data, lists;
    Manager->ReadChainPageList(S, ref, &lists, data, info);
    EXPECT_EQ(info.ListPageNo == data[data.GetCount() - 1], c.ListOnLastDataPage);
    EXPECT_EQ(Read(ref), Pattern(c.Length, c.Length));
    Manager->FreeBlob(S, ref);
    Pages.Commit(S);
    EXPECT_EQ(Pages.Used.size(), before);
  }
}

TEST_F(BlobManagerTest, SharedPageIdsDeletionAndTheLastEntryFreesThePage) {
  TABSBlobRef a = Add(Pattern(10, 1)), b = Add(Pattern(20, 2)), c = Add(Pattern(30, 3));
  ASSERT_EQ(a.PageNo, b.PageNo);
  ASSERT_EQ(b.PageNo, c.PageNo);
  EXPECT_EQ(a.BlobID, 0);
  EXPECT_EQ(b.BlobID, 1);
  EXPECT_EQ(c.BlobID, 2);
  Manager->FreeBlob(S, b);  // entries 0 and 2 remain, the later one moved down
  EXPECT_EQ(Read(c), Pattern(30, 3));
  EXPECT_EQ(Manager->GetBlobPageIndex().GetUsage(S, a.PageNo), 10 + 22 + 30 + 22);
  TABSBlobRef d = Add(Pattern(5, 4));
  EXPECT_EQ(d.BlobID, 3) << "ids 0 and 2 are taken: the count 2 moves on to 3, not back to 1";
  const Integer page = a.PageNo;
  Manager->FreeBlob(S, a);
  Manager->FreeBlob(S, c);
  Manager->FreeBlob(S, d);
  EXPECT_EQ(Manager->GetBlobPageIndex().GetUsage(S, page), -1) << "index entry gone at once";
  EXPECT_TRUE(Pages.Used.count(page)) << "the page itself goes at commit";
  Pages.Commit(S);
  EXPECT_FALSE(Pages.Used.count(page));
}

// Values added one after another go behind the last entry of their page
// without a walk over it; whatever changed the page since the last one
// (a removal, a rollback to an older version with as many entries) must
// not leave the next value at a stale place or with an ID in use.
TEST_F(BlobManagerTest, AValueAddedAfterAnyChangeOfItsPageLandsBehindItsEntries) {
  const TABSBlobRef a = Add(Pattern(100, 1)), b = Add(Pattern(300, 2)), c = Add(Pattern(50, 3));
  Pages.Commit(S);
  // Three entries again, but ending further on than the stored three.
  TABSBlobRef bb = b;
  Manager->FreeBlob(S, bb);
  const TABSBlobRef d = Add(Pattern(700, 4));
  ASSERT_EQ(d.PageNo, a.PageNo);
  EXPECT_EQ(Read(d), Pattern(700, 4));
  Pages.Rollback(S);
  const TABSBlobRef e = Add(Pattern(200, 5));
  ASSERT_EQ(e.PageNo, a.PageNo);
  EXPECT_NE(e.BlobID, a.BlobID);
  EXPECT_NE(e.BlobID, b.BlobID);
  EXPECT_NE(e.BlobID, c.BlobID);
  Pages.Commit(S);
  const std::vector<std::pair<TABSBlobRef, std::vector<Byte>>> expected = {
      {a, Pattern(100, 1)}, {b, Pattern(300, 2)}, {c, Pattern(50, 3)}, {e, Pattern(200, 5)}};
  for (const auto& [ref, bytes] : expected) EXPECT_EQ(Read(ref), bytes);
}

TEST_F(BlobManagerTest, ReferencesToAbsentEntriesAndStoredDamageAreReported) {
  TABSBlobRef a = Add(Pattern(100, 1));
  EXPECT_EQ(CodeOf([&] {
              TABSBlobRef missing{a.PageNo, 7};
              Manager->FreeBlob(S, missing);
            }),
            20171);
  EXPECT_EQ(CodeOf([&] { Read(TABSBlobRef{a.PageNo, 7}); }), kCorrupted)
      << "a stored reference to an entry the page lacks";

  // A length that runs past the page data, and an entry count beyond the
  // entries: an error, never a read outside the page.
  Patch(a.PageNo, [](Byte* d) { StoreLE<Int64>(d + 2 + 6, 5000); });
  EXPECT_EQ(CodeOf([&] { Read(TABSBlobRef{a.PageNo, 9}); }), kCorrupted);
  Patch(a.PageNo, [](Byte* d) {
    StoreLE<Int64>(d + 2 + 6, -1);
  });
  EXPECT_EQ(CodeOf([&] { Read(a); }), kCorrupted);
  Patch(a.PageNo, [](Byte* d) {
    StoreLE<Int64>(d + 2 + 6, 100);
    StoreLE<Word>(d, 900);
  });
  EXPECT_EQ(CodeOf([&] { Read(TABSBlobRef{a.PageNo, 9}); }), kCorrupted);
  EXPECT_EQ(CodeOf([&] { Add(Pattern(10, 1)); }), kCorrupted);
  EXPECT_EQ(Pages.GetCachedPageCount() >= 0, true);
  Pages.CheckCommit(S);  // every page was given back
}

// A page read once is not checked against the index again while neither
// can change; a commit (or rollback) ends that, so damage stored since is
// found, and an entry a checked page lacks is still reported.
TEST_F(BlobManagerTest, APageCheckedOnceIsCheckedAgainAfterACommit) {
  const TABSBlobRef a = Add(Pattern(100, 1));
  const TABSBlobRef b = Add(Pattern(60, 2));
  ASSERT_EQ(a.PageNo, b.PageNo);
  Pages.Commit(S);
  for (Integer pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Read(a), Pattern(100, 1));
    EXPECT_EQ(Read(b), Pattern(60, 2));
  }
  EXPECT_EQ(CodeOf([&] { Read(TABSBlobRef{a.PageNo, 7}); }), kCorrupted)
      << "a reference to an entry a checked page lacks";
  // The first entry shorter: the entries end short of what the index
  // lists, while each one still lies within the page.
  Patch(a.PageNo, [](Byte* d) { StoreLE<Int64>(d + 2 + 6, 90); });
  EXPECT_EQ(CodeOf([&] { Read(a); }), kCorrupted);
  Pages.CheckCommit(S);
}

TEST_F(BlobManagerTest, DamagedChainsEndInAnErrorNotALoopOrAHugeAllocation) {
  struct Case {
    const char* Name;
    std::function<void(Byte* First)> Change;
  } cases[] = {
      {"count too large", [](Byte* d) { StoreLE<Cardinal>(d + 28, 0x7FFFFFFF); }},
      {"count zero", [](Byte* d) { StoreLE<Cardinal>(d + 28, 0); }},
      {"negative length", [](Byte* d) { StoreLE<Int64>(d + 6, -5); }},
      {"huge length", [](Byte* d) { StoreLE<Int64>(d + 6, Int64{1} << 40); }},
      {"list offset past the page", [](Byte* d) { StoreLE<Word>(d + 26, 5000); }},
      {"no list page", [](Byte* d) { StoreLE<Integer>(d + 22, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSBlobRef ref = Add(Pattern(9000, 5));
    Patch(ref.PageNo, c.Change);
    EXPECT_EQ(CodeOf([&] { Read(ref); }), kCorrupted);
    TABSBlobRef copy = ref;
    EXPECT_EQ(CodeOf([&] { Manager->FreeBlob(S, copy); }), kCorrupted);
    Pages.CheckCommit(S);
  }
  // A list over two pages whose continuation link is cut, and a list that
  // names a page that is not a BLOB page.
  TABSBlobRef ref = Add(Pattern(4024 + 4056 * 1100, 6));
  TABSBlobChainInfo info = Manager->ReadChainInfo(S, ref);
  Patch(info.ListPageNo, [](Byte* d) { StoreLE<Integer>(d - 40 + 10, -1); });
  EXPECT_EQ(CodeOf([&] { Read(ref); }), kCorrupted);
  TABSBlobRef other = Add(Pattern(9000, 7));
  info = Manager->ReadChainInfo(S, other);
  Patch(info.ListPageNo, [&](Byte* d) { StoreLE<Integer>(d + info.ListOffset + 4, 0); });  // the index root
  EXPECT_EQ(CodeOf([&] { Read(other); }), 20153);
  Pages.CheckCommit(S);
}

// IDs are never 255 (nor 65535), also on pages holding hundreds of BLOBs.
class BigPageBlobTest : public BlobManagerTest {
 protected:
  BigPageBlobTest() : BlobManagerTest(12000) {}
};

TEST_F(BigPageBlobTest, BlobId255IsNeverIssued) {
  std::set<Integer> ids;
  std::vector<TABSBlobRef> refs;
  for (int i = 0; i < 400; ++i) {
    TABSBlobRef r = Add(Pattern(1, i));
    ASSERT_EQ(r.PageNo, refs.empty() ? r.PageNo : refs[0].PageNo);
    refs.push_back(r);
    ids.insert(r.BlobID);
  }
  EXPECT_EQ(ids.size(), 400u);
  EXPECT_FALSE(ids.count(255));
  for (size_t i = 0; i < refs.size(); i += 37) EXPECT_EQ(Read(refs[i]), Pattern(1, static_cast<Integer>(i)));
}

// Files written before 255 was retired: a shared entry with ID 255 and a
// chain referenced as 255 are both read and freed correctly.
TEST_F(BigPageBlobTest, LegacyId255IsResolvedByThePage) {
  // A page with 256 entries whose last one has ID 255.
  std::vector<TABSBlobRef> refs;
  for (int i = 0; i < 256; ++i) refs.push_back(Add(Pattern(3, i)));
  const Integer page = refs[0].PageNo;
  Patch(page, [&](Byte* d) { StoreLE<Word>(d + 2 + 255 * (22 + 3), 255); });  // the last entry
  TABSBlobRef legacy{page, 255};
  EXPECT_EQ(Read(legacy), Pattern(3, 255));
  Manager->FreeBlob(S, legacy);
  EXPECT_EQ(Read(refs[254]), Pattern(3, 254));

  Pages.Commit(S);
  const size_t before = Pages.Used.size();
  TABSBlobRef chain = Add(Pattern(30000, 9));
  TABSBlobRef legacyChain{chain.PageNo, 255};
  EXPECT_TRUE(Manager->IsChainBlob(S, legacyChain));
  EXPECT_FALSE(Manager->IsChainBlob(S, TABSBlobRef{page, 255}));
  EXPECT_EQ(Read(legacyChain), Pattern(30000, 9));
  Manager->FreeBlob(S, legacyChain);
  Pages.Commit(S);
  EXPECT_EQ(Pages.Used.size(), before);
}

// Random adds, reads and frees of every size class against a model, with
// transactions committed or rolled back; at the end nothing is leaked.
TEST_F(BlobManagerTest, RandomWorkloadMatchesAModelAcrossCommitAndRollback) {
  std::mt19937 rng(11);
  std::map<int, std::pair<TABSBlobRef, std::vector<Byte>>> committed, live;
  const Integer sizes[] = {0, 1, 100, 2000, 4031, 4032, 4056, 8078, 8080, 12000, 30000};
  int next = 0;
  for (int round = 0; round < 40; ++round) {
    live = committed;
    for (int step = 0; step < 25; ++step) {
      const int what = static_cast<int>(rng() % 3);
      if (what == 0 || live.empty()) {
        Integer size = sizes[rng() % std::size(sizes)] + static_cast<Integer>(rng() % 3);
        auto data = Pattern(size, next);
        live[next++] = {Add(data), data};
      } else {
        auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
        ASSERT_EQ(Read(it->second.first), it->second.second);
        if (what == 2) {
          Manager->FreeBlob(S, it->second.first);
          live.erase(it);
        }
      }
    }
    if (rng() % 3 == 0) {
      Pages.Rollback(S);
    } else {
      Pages.Commit(S);
      committed = live;
    }
    for (auto& [id, v] : committed) ASSERT_EQ(Read(v.first), v.second) << "round " << round;
  }
  for (auto& [id, v] : committed) Manager->FreeBlob(S, v.first);
  Pages.Commit(S);
  EXPECT_EQ(Pages.Used.size(), BaselinePages) << "no page leaked";
}

// Record-level behaviour: the cache, flush on insert or update, the
// emptied value, and freeing with the record.
class BlobRecordTest : public BlobManagerTest {
 protected:
  std::vector<Byte> Record() { return std::vector<Byte>(static_cast<size_t>(Defs.GetRecordBufferSize()), 0); }
  void Write(Byte* Rec, Integer FieldNo, const std::vector<Byte>& Data) {
    TABSMemoryStream stored;
    if (!Data.empty()) stored.WriteBuffer(Data.data(), static_cast<Integer>(Data.size()));
    Manager->WriteBlobData(Rec, FieldNo, 1, static_cast<Int64>(Data.size()), static_cast<Int64>(Data.size()),
                           stored);
  }
  std::vector<Byte> ReadField(Byte* Rec, Integer FieldNo) {
    TABSMemoryStream out;
    Int64 blocks = 0, size = 0;
    Manager->ReadBlobField(S, Rec, FieldNo, blocks, size, out);
    std::vector<Byte> v(static_cast<size_t>(out.GetSize()));
    out.Seek(Int64{0}, soBeginning);
    if (!v.empty()) out.ReadBuffer(v.data(), static_cast<Integer>(v.size()));
    return v;
  }
  TABSBlobRef RefOf(const Byte* Rec, Integer FieldNo) {
    return TABSBlobRef::Load(Rec + Defs.GetFieldDef(FieldNo)->BufferOffset);
  }
  bool IsNull(const Byte* Rec, Integer FieldNo) { return (Rec[0] >> FieldNo & 1) != 0; }
};

TEST_F(BlobRecordTest, PendingValueIsReadFromTheCacheAndStoredOnFlush) {
  auto rec = Record();
  rec[0] = 0x06;  // both BLOB fields NULL
  Write(rec.data(), 1, Pattern(5000, 1));
  EXPECT_FALSE(IsNull(rec.data(), 1));
  EXPECT_EQ(ReadField(rec.data(), 1), Pattern(5000, 1)) << "the cursor sees its own pending value";
  Manager->FreeBlobData(rec.data(), 1, 0);
  EXPECT_EQ(Manager->GetCacheCount(), 1) << "a pending value survives Force 0";
  Manager->FlushRecordBlobs(S, rec.data());
  EXPECT_EQ(Manager->GetCacheCount(), 0);
  TABSBlobRef stored = RefOf(rec.data(), 1);
  EXPECT_EQ(stored.BlobID, ChainBlobID);
  EXPECT_EQ(ReadField(rec.data(), 1), Pattern(5000, 1));
  EXPECT_EQ(Manager->GetCacheCount(), 1) << "a read value is cached";
  Manager->FreeBlobData(rec.data(), 1, 0);
  EXPECT_EQ(Manager->GetCacheCount(), 0);

  // Replaced by a small value: the chain goes, the new value is shared.
  const size_t pages = Pages.Used.size();
  Write(rec.data(), 1, Pattern(10, 2));
  Manager->FlushRecordBlobs(S, rec.data());
  Pages.Commit(S);
  EXPECT_NE(RefOf(rec.data(), 1).BlobID, ChainBlobID);
  EXPECT_EQ(Pages.Used.size(), pages - 2 + 1);

  // Written empty: NULL, and at the flush the old pages go.
  Write(rec.data(), 1, {});
  EXPECT_TRUE(IsNull(rec.data(), 1));
  Manager->FlushRecordBlobs(S, rec.data());
  EXPECT_EQ(RefOf(rec.data(), 1), (TABSBlobRef{-1, ChainBlobID}));
  Pages.Commit(S);
  EXPECT_EQ(Pages.Used.size(), BaselinePages);
}

TEST_F(BlobRecordTest, CancelDropsPendingValuesAndDeleteFreesStoredOnes) {
  auto rec = Record();
  Write(rec.data(), 1, Pattern(300, 1));
  Write(rec.data(), 2, Pattern(9000, 2));
  Manager->FlushRecordBlobs(S, rec.data());
  Pages.Commit(S);
  const size_t stored = Pages.Used.size();
  Write(rec.data(), 1, Pattern(50, 3));
  Manager->FreeBlobData(rec.data(), 1, 1);  // cancel
  EXPECT_EQ(Manager->GetCacheCount(), 0);
  EXPECT_EQ(ReadField(rec.data(), 1), Pattern(300, 1)) << "the stored value is back";
  Manager->FreeRecordBlobs(S, rec.data());
  Manager->FreeBlobData(rec.data(), 1, 0);
  Pages.Commit(S);
  EXPECT_LT(Pages.Used.size(), stored);
  EXPECT_EQ(Pages.Used.size(), BaselinePages);
  EXPECT_EQ(Manager->GetCacheCount(), 0);
  Manager->Destroy();
}

TEST_F(BlobRecordTest, NonNullFieldWithoutValueAndUnreleasedCache) {
  auto rec = Record();  // BLOB fields not NULL, reference 0
  EXPECT_EQ(CodeOf([&] { ReadField(rec.data(), 1); }), 20162);
  Write(rec.data(), 2, Pattern(10, 1));
  EXPECT_EQ(CodeOf([&] { Manager->Destroy(); }), 20150);
  // An identity that names no cache entry counts as none.
  StoreLE<Cardinal>(rec.data() + Defs.GetFieldDef(2)->BufferOffset + 6, 777);
  EXPECT_EQ(CodeOf([&] { ReadField(rec.data(), 2); }), 20162);
}

}  // namespace
