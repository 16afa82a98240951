/*
 * Tests both kinds of internal file against a real database file of 256-byte pages, 216 of them
 * data bytes. The transacted tests write through a session, commit or roll back, then compare what
 * the engine reads back with the page chain parsed from the raw file and with the set of used
 * pages. The direct-access tests commit new pages under the system session first, then read, write
 * and lock bytes in place. In the last test a child process holds locks while the parent probes
 * them.
 */
#include "engine/storage/disk/internal_db_file.h"

#include <zlib.h>

#include <cstring>

#include "engine/foundation/byte_order.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/disk/internal_file_test_support.h"
#include "engine/storage/page.h"

namespace {

using namespace internal_file_test;
using os_test::TChild;

// Text that compresses, with a few random bytes so that no algorithm gets
// it down to nothing.
std::vector<uint8_t> Content(size_t Size) {
  // Position i takes character i mod 14 of the 14-character text, except that positions 3, 10, 17
  // and so on are random. About one byte in seven therefore resists compression. SetUp seeds the
  // generator, so a failing run can be repeated with the same bytes.
  std::vector<uint8_t> b(Size);
  for (size_t i = 0; i < Size; ++i) b[i] = i % 7 == 3 ? static_cast<uint8_t>(Random(256)) : "internal file "[i % 14];
  return b;
}

// The helpers build their own file object and drop it on return, so the start page number alone
// must be enough to find the content again.
class TransactedFileTest : public DiskFixture {
 protected:
  // Writes Bytes into a new file of session 1, commits, and returns its
  // start page.
  Integer WriteNew(TABSDiskPageManager& pm, const std::vector<uint8_t>& Bytes, Byte Algorithm = 0, Byte Mode = 0) {
    TABSInternalDBTransactedAccessFile f(&pm, ptTableMetaData);
    f.CreateFile(1);
    f.WriteFile(1, Bytes.data(), Mode, Algorithm, static_cast<Cardinal>(Bytes.size()));
    pm.Commit(1);
    return f.GetStartPage();
  }
  // The buffer is sized from the stored uncompressed size, so a wrong header shows up as a wrong
  // vector length in the caller's comparison. Session decides whose uncommitted changes are
  // visible.
  std::vector<uint8_t> Read(TABSPageManager& pm, Integer Start, Cardinal Session = 1) {
    TABSInternalDBTransactedAccessFile f(&pm, ptTableMetaData);
    f.Open(Start);
    std::vector<uint8_t> b(f.GetUncompressedSize(Session));
    f.ReadFile(Session, b.data(), static_cast<Cardinal>(b.size()));
    return b;
  }
  // Pages in use by files (the PFS bits, map pages left out).
  std::set<int64_t> UsedPages() { return disk_test::CheckDatabaseFile(name).UsedPages; }
};

TEST_F(TransactedFileTest, RoundTripsForEveryAlgorithmAcrossTheFirstPageBoundary) {
  struct TCase {
    Byte Algorithm, Mode;
  };
  const TCase cases[] = {{0, 0}, {1, 1}, {1, 9}, {2, 1}, {3, 1}, {3, 4}};
  // With the 10 header bytes, 206 content bytes fill the first page exactly and 207 spill one byte
  // into a second. Stored uncompressed, 653 bytes need 4 pages (663 / 216, rounded up) and 5000
  // need 24.
  const size_t sizes[] = {0, 1, kDataSize - 10, kDataSize - 9, 3 * kDataSize + 5, 5000};
  for (const TCase& c : cases) {
    for (size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "algorithm " << int(c.Algorithm) << " mode " << int(c.Mode) << " size "
                                      << size);
      std::vector<uint8_t> bytes = Content(size);
      Integer start;
      {
        // This manager lives only in the inner block, so its cache is gone before the file is
        // opened again below.
        TABSDiskPageManager pm;
        Create(pm);
        start = WriteNew(pm, bytes, c.Algorithm, c.Mode);
      }
      // Read back through a fresh cache, and check the stored form against
      // the format straight from the file.
      TABSDiskPageManager pm;
      Open(pm);
      EXPECT_EQ(Read(pm, start), bytes);
      TABSInternalDBTransactedAccessFile f(&pm, ptTableMetaData);
      f.Open(start);
      Cardinal stored = 0, uncompressed = 0;
      // Starts at 9, an id that no case uses, so a GetSize that left it unset would fail the
      // comparison.
      Byte algorithm = 9;
      f.GetSize(1, stored, algorithm, uncompressed);
      EXPECT_EQ(uncompressed, size);
      EXPECT_EQ(algorithm, c.Algorithm);
      TRawChain chain = ReadRawChain(ReadAll(name), start, kPageSize);
      EXPECT_EQ(chain.Types, std::set<uint16_t>{ptTableMetaData});
      // Adding 215 before the division rounds up: 206 stored bytes give 431 / 216 = 1 page, 207
      // give 432 / 216 = 2. The count follows the stored size, so compressed content takes fewer
      // pages when it shrinks enough.
      EXPECT_EQ(chain.Pages.size(), (stored + 10 + kDataSize - 1) / kDataSize) << "exactly the pages it needs";
      // Equality of the two sets catches both a page marked used that no chain reaches and a chain
      // page that is not marked used.
      EXPECT_EQ(UsedPages(), std::set<int64_t>(chain.Pages.begin(), chain.Pages.end()));
      ASSERT_GE(chain.Data.size(), stored + 10);
      EXPECT_EQ(chain.Data[0], 10);
      EXPECT_EQ(U32(chain.Data, 1), stored);
      EXPECT_EQ(U32(chain.Data, 5), size);
      EXPECT_EQ(chain.Data[9], c.Algorithm);
      std::vector<uint8_t> storedBytes(chain.Data.begin() + 10, chain.Data.begin() + 10 + stored);
      if (c.Algorithm == 0) {
        EXPECT_EQ(storedBytes, bytes);
      }
      if (c.Algorithm == 1 && size > 0) {
        // zlib itself reads the stored form.
        std::vector<uint8_t> out(size);
        uLongf outSize = size;
        ASSERT_EQ(uncompress(out.data(), &outSize, storedBytes.data(), stored), Z_OK);
        EXPECT_EQ(out, bytes);
      }
    }
  }
}

TEST_F(TransactedFileTest, ShrinkingFreesTheSurplusPagesAndGrowingLeaksNone) {
  TABSDiskPageManager pm;
  Create(pm);
  Integer start = WriteNew(pm, Content(4 * kDataSize));
  // 4 * 216 + 10 = 874 bytes, which is 10 more than four pages hold, hence the fifth page.
  EXPECT_EQ(UsedPages().size(), 5u);
  TABSInternalDBTransactedAccessFile f(&pm, ptTableMetaData);
  f.Open(start);
  std::vector<uint8_t> small = Content(30);
  f.WriteFile(1, small.data(), 0, 0, 30);
  // Rolled back, the shrink keeps every page and the old content.
  pm.Rollback(1);
  // Surplus pages are given up at commit, not during the write, which is what lets the rollback
  // restore the whole chain.
  EXPECT_EQ(UsedPages().size(), 5u);
  EXPECT_EQ(Read(pm, start).size(), size_t{4 * kDataSize});
  f.WriteFile(1, small.data(), 0, 0, 30);
  pm.Commit(1);
  // The page that survives is the start page itself, so a start page number stored elsewhere stays
  // valid after a shrink.
  EXPECT_EQ(UsedPages(), std::set<int64_t>{start});
  EXPECT_EQ(Read(pm, start), small);
  std::vector<uint8_t> big = Content(2 * kDataSize);
  f.WriteFile(1, big.data(), 0, 0, static_cast<Cardinal>(big.size()));
  pm.Commit(1);
  TRawChain chain = ReadRawChain(ReadAll(name), start, kPageSize);
  // 432 content bytes plus the header make 442, so the single page left by the shrink gains two
  // more.
  EXPECT_EQ(chain.Pages.size(), 3u);
  EXPECT_EQ(UsedPages(), std::set<int64_t>(chain.Pages.begin(), chain.Pages.end()));
  EXPECT_EQ(Read(pm, start), big);
  f.DeleteFile(1);
  EXPECT_EQ(f.GetStartPage(), -1);
  pm.Commit(1);
  EXPECT_TRUE(UsedPages().empty());
}

TEST_F(TransactedFileTest, AChainLongerThanItsSizeIsReusedThenFreed) {
  // Files of older versions kept their surplus pages linked after a shrink:
  // a growth must reuse them and a shrink must free them.
  TABSDiskPageManager pm;
  Create(pm);
  Integer start = WriteNew(pm, Content(3 * kDataSize));
  const std::vector<int64_t> pages = ReadRawChain(ReadAll(name), start, kPageSize).Pages;
  // 648 + 10 = 658 bytes need four pages. The header edit below then claims 5 bytes, which need
  // one, leaving three surplus pages linked.
  ASSERT_EQ(pages.size(), 4u);
  TABSPage* first = pm.GetPage(1, start, ptTableMetaData);
  engine_foundation::StoreLE<uint32_t>(first->GetPageData() + 1, 5);  // stored size 5, chain kept
  engine_foundation::StoreLE<uint32_t>(first->GetPageData() + 5, 5);
  // The header bytes were changed behind the file object's back, so the page has to be marked as
  // changed for the commit that follows.
  first->IsDirty = true;
  pm.PutPage(first);
  pm.Commit(1);
  std::vector<uint8_t> grown = Content(kDataSize + 20);  // two pages
  TABSInternalDBTransactedAccessFile f(&pm, ptTableMetaData);
  f.Open(start);
  f.WriteFile(1, grown.data(), 0, 0, static_cast<Cardinal>(grown.size()));
  pm.Commit(1);
  TRawChain chain = ReadRawChain(ReadAll(name), start, kPageSize);
  // 236 + 10 = 246 bytes need two pages. They must be the first two of the old chain in their old
  // order, with the third and fourth freed and no new page taken.
  EXPECT_EQ(chain.Pages, std::vector<int64_t>(pages.begin(), pages.begin() + 2));
  EXPECT_EQ(UsedPages(), std::set<int64_t>(pages.begin(), pages.begin() + 2));
  EXPECT_EQ(Read(pm, start), grown);
}

TEST_F(TransactedFileTest, ChangesStayInTheirSessionUntilCommit) {
  TABSDiskPageManager pm;
  Create(pm);
  std::vector<uint8_t> one = Content(100), two = Content(300);
  Integer start = WriteNew(pm, one);
  TABSInternalDBTransactedAccessFile f(&pm, ptTableMetaData);
  f.Open(start);
  // 300 bytes need a second page where 100 needed one, so the isolation checked here covers an
  // appended page as well as changed bytes.
  f.WriteFile(1, two.data(), 0, 0, 300);
  EXPECT_EQ(Read(pm, start, 1), two);
  EXPECT_EQ(Read(pm, start, 2), one);
  pm.Commit(1);
  EXPECT_EQ(Read(pm, start, 2), two);
}

TEST_F(TransactedFileTest, ErrorsOfClosedFilesBadReadsAndDamagedContent) {
  TABSDiskPageManager pm;
  Create(pm);
  TABSInternalDBTransactedAccessFile closed(&pm, ptTableMetaData);
  Byte buf[8];
  std::string msg;
  EXPECT_EQ(CodeOf([&] { closed.ReadFile(1, buf, 1); }, &msg), 30389);
  EXPECT_EQ(msg, "Cannot perform this operation (ReadFile) on closed internal file - Native error: 30389");
  EXPECT_EQ(CodeOf([&] { closed.WriteFile(1, buf, 0, 0, 1); }), 30389);
  EXPECT_EQ(CodeOf([&] { closed.SetSize(1, 0, 0, 0); }), 30389);
  EXPECT_EQ(CodeOf([&] { closed.GetUncompressedSize(1); }), 30389);
  closed.DeleteFile(1);  // nothing to delete

  TABSInternalDBTransactedAccessFile f(&pm, ptTableMetaData);
  f.CreateFile(1);
  f.ReadFile(1, buf, 0);  // 0 bytes of an empty file
  EXPECT_EQ(CodeOf([&] { f.CreateFile(1); }, &msg), 30383);
  EXPECT_NE(msg.find("StartPageNo=" + std::to_string(f.GetStartPage())), std::string::npos);
  EXPECT_EQ(CodeOf([&] { f.ReadFile(1, buf, 1); }, &msg), 30387);
  EXPECT_EQ(msg, "Cannot Read internal file. FileSize=0. ReadSize=1 - Native error: 30387");
  EXPECT_EQ(CodeOf([&] { f.WriteFile(1, buf, 1, 7, 8); }), 20187) << "unknown algorithm";

  // Damaged compressed content.
  std::vector<uint8_t> bytes = Content(500);
  f.WriteFile(1, bytes.data(), 1, 1, 500);
  TABSPage* first = pm.GetPage(1, f.GetStartPage(), ptTableMetaData);
  // Data offset 12 is stored byte 2, just after the 10-byte file header and the two-byte zlib
  // header, so the damage falls in the compressed data and leaves the recorded sizes intact.
  first->GetPageData()[12] ^= 0xFF;
  pm.PutPage(first);
  std::vector<uint8_t> out(500);
  EXPECT_EQ(CodeOf([&] { f.ReadFile(1, out.data(), 500); }), 20189);

  // A chain that ends before its stored size.
  f.WriteFile(1, bytes.data(), 0, 0, 500);
  // 510 bytes span three pages. Cutting the link after the first leaves 206 content bytes within
  // reach, and the read must raise an error instead of returning a short result.
  first = pm.GetPage(1, f.GetStartPage(), ptTableMetaData);
  first->SetNextPageNo(-1);
  pm.PutPage(first);
  std::string message;
  EXPECT_EQ(CodeOf([&] { f.ReadFile(1, out.data(), 500); }, &message), 30388);
  EXPECT_EQ(message.substr(0, message.find(". ReadSize")),
            "Cannot Read 500 bytes from internal file. FileSize=500")
      << "every placeholder filled";
  // A chain that loops back on itself ends the walk, not the process.
  first = pm.GetPage(1, f.GetStartPage(), ptTableMetaData);
  // Following this link blindly would gather 500 bytes by repeating the first page, so the error
  // also shows that repeated data is not accepted as content.
  first->SetNextPageNo(f.GetStartPage());
  pm.PutPage(first);
  EXPECT_EQ(CodeOf([&] { f.ReadFile(1, out.data(), 500); }), 30388);
  // Session 1 has committed nothing in this test, so the rollback discards the damaged pages
  // together with the new file.
  pm.Rollback(1);
}

class DirectFileTest : public DiskFixture {
 protected:
  // A committed direct-access file of Size bytes; its start page.
  Integer CreateCommitted(TABSDiskPageManager& pm, Integer Size, Word Type = ptTableLocks) {
    TABSInternalDBDirectAccessFile f(&pm, Type);
    f.CreateFile(Size);
    pm.Commit(SystemSessionID);
    return f.GetStartPage();
  }
};

TEST_F(DirectFileTest, BytesGoStraightToTheFileAtTheirPositions) {
  const Integer size = 2 * kDataSize;  // three pages
  Integer start;
  {
    TABSDiskPageManager pm;
    Create(pm, TABSPassword{"secret", 0});
    start = CreateCommitted(pm, size);
  }
  TABSDiskPageManager pm;
  Open(pm, true, TABSPassword{"secret", 0});
  TABSInternalDBDirectAccessFile f(&pm, ptTableLocks);
  f.Open(start);
  EXPECT_EQ(f.GetSize(), size);
  std::vector<uint8_t> bytes = Content(size);
  // One call crosses both page boundaries: positions 0 to 205 lie in the first page, 206 to 421 in
  // the second and 422 to 431 in the third.
  f.DirectWriteBuffer(bytes.data(), size, 0);
  std::vector<uint8_t> back(size);
  f.DirectReadBuffer(back.data(), size, 0);
  EXPECT_EQ(back, bytes);
  // In the file, in place and plain although the database is enciphered.
  TRawChain chain = ReadRawChain(ReadAll(name), start, kPageSize);
  ASSERT_EQ(chain.Pages.size(), 3u);
  EXPECT_EQ(chain.Types, std::set<uint16_t>{ptTableLocks});
  EXPECT_EQ(U32(chain.Data, 1), Cardinal(size));
  EXPECT_EQ(std::vector<uint8_t>(chain.Data.begin() + 10, chain.Data.begin() + 10 + size), bytes);

  Byte b = 0x5A;
  // Position 431 maps to 441, which is chain page 2 (counting from 0) at data offset 9.
  f.DirectWriteBuffer(&b, 1, size - 1);  // the last byte
  std::string msg;
  EXPECT_EQ(CodeOf([&] { f.DirectWriteBuffer(&b, 1, size); }, &msg), 20158);
  EXPECT_EQ(msg, "Cannot write after end of file. FileSize=432. Position=432, Count=1 - Native error: 20158");
  EXPECT_EQ(CodeOf([&] { f.DirectReadBuffer(&b, 1, size + 1); }, &msg), 20159);
  EXPECT_EQ(msg, "Seek position bigger then file size. FileSize=432. Position=433 - Native error: 20159");
  EXPECT_EQ(CodeOf([&] { f.DirectReadBuffer(back.data(), 2, size - 1); }), 20159) << "a read past the end";
  f.DirectReadBuffer(&b, 1, size - 1);
  EXPECT_EQ(b, 0x5A);
}

TEST_F(DirectFileTest, OpenChecksThePageTypeAndClosedFilesRefuse) {
  TABSDiskPageManager pm;
  Create(pm);
  Integer start = CreateCommitted(pm, 40, ptActiveSessionList);
  TABSInternalDBDirectAccessFile f(&pm, ptTableLocks);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { f.Open(start); }, &msg), 20155);
  EXPECT_EQ(msg, "Invalid PageType found: 5 but wanted: 7 - Native error: 20155");
  // The failed Open must leave the object closed, and the loop below relies on that to get 20156
  // from each operation.
  EXPECT_EQ(f.GetStartPage(), -1);
  // The null buffers with a count of 0 show that the closed check comes before any use of the
  // arguments.
  for (auto op : std::vector<std::pair<const char*, std::function<void()>>>{
           {"GetSize", [&] { f.GetSize(); }},
           {"DirectReadBuffer", [&] { f.DirectReadBuffer(nullptr, 0, 0); }},
           {"DirectWriteBuffer", [&] { f.DirectWriteBuffer(nullptr, 0, 0); }},
           {"LockFile", [&] { f.LockFile(); }},
           {"UnlockFile", [&] { f.UnlockFile(); }},
           {"LockByte", [&] { f.LockByte(0); }},
           {"UnlockByte", [&] { f.UnlockByte(0); }},
           {"IsByteLocked", [&] { f.IsByteLocked(0); }},
           {"IsRegionLocked", [&] { f.IsRegionLocked(0, 1); }}}) {
    EXPECT_EQ(CodeOf(op.second, &msg), 20156) << op.first;
    EXPECT_EQ(msg, std::string("Cannot perform this operation (") + op.first +
                       ") on closed internal file - Native error: 20156");
  }
  TABSInternalDBDirectAccessFile sessions(&pm, ptActiveSessionList);
  sessions.Open(start);
  EXPECT_EQ(CodeOf([&] { sessions.CreateFile(1); }), 20157);
  sessions.DeleteFile();
  pm.Commit(SystemSessionID);
  // An empty set also shows that the refused CreateFile added no pages.
  EXPECT_TRUE(disk_test::CheckDatabaseFile(name).UsedPages.empty());
}

TEST_F(DirectFileTest, ByteLocksShowInOtherProcessesPageByPage) {
  const Integer size = 2 * kDataSize;
  Integer start;
  {
    TABSDiskPageManager pm;
    Create(pm);
    start = CreateCommitted(pm, size);
  }
  // Position kDataSize - 10 is the first byte of the second page.
  const Integer edge = kDataSize - 10;
  // The child opens the database through its own manager and reports 'l' once it holds all three
  // locks. It then blocks in Receive, which keeps its objects, and so the locks, alive while the
  // parent probes.
  TChild child([&](TChild& parent) {
    TABSDiskPageManager pm;
    Open(pm);
    TABSInternalDBDirectAccessFile f(&pm, ptTableLocks);
    f.Open(start);
    bool ok = f.LockFile() && f.LockByte(edge) && f.LockByte(size - 1);
    parent.Send(ok ? 'l' : 'x');
    parent.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'l');
  TABSDiskPageManager pm;
  Open(pm);
  TABSInternalDBDirectAccessFile f(&pm, ptTableLocks);
  // Open has to succeed although the child holds the first byte of this start page as the file
  // lock.
  f.Open(start);
  EXPECT_FALSE(f.LockFile());
  EXPECT_TRUE(f.IsByteLocked(edge));
  EXPECT_FALSE(f.IsByteLocked(edge - 1));
  EXPECT_TRUE(f.IsRegionLocked(0, size));
  // The child holds positions 206 and 431. This range is 201 to 206, so only its last byte is
  // locked. The next two ranges, 0 to 205 and 207 to 430, stop just short of the locks and must
  // read as free.
  EXPECT_TRUE(f.IsRegionLocked(edge - 5, 6));
  EXPECT_FALSE(f.IsRegionLocked(0, edge));
  EXPECT_FALSE(f.IsRegionLocked(edge + 1, size - edge - 2));
  EXPECT_FALSE(f.IsRegionLocked(0, 0));
  // A position outside the content raises an error, so False from LockByte keeps its meaning of a
  // lock that could not be had.
  EXPECT_EQ(CodeOf([&] { f.LockByte(size); }), 20159);
  // Own locks: a byte held through this handle cannot be taken again and
  // shows as locked.
  EXPECT_TRUE(f.LockByte(3));
  EXPECT_FALSE(f.LockByte(3));
  EXPECT_TRUE(f.IsByteLocked(3));
  EXPECT_TRUE(f.UnlockByte(3));
  // The lock was already given back, so a second unlock reports False.
  EXPECT_FALSE(f.UnlockByte(3));
  child.Send('q');
  // Waiting for the child to exit before trying the lock removes the race between its exit and the
  // checks below.
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(f.LockFile()) << "locks die with their process";
  // The parent holds the file lock here, yet the whole content reads as unlocked: that lock sits
  // on the first byte of the page, while content begins after the page header and the 10-byte file
  // header.
  EXPECT_FALSE(f.IsRegionLocked(0, size));
  EXPECT_TRUE(f.UnlockFile());
}

}  // namespace
