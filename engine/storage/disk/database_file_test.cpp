/*
 * Exercises the file object against real files in a scratch folder, checking error numbers,
 * message texts and resulting sizes. A forked child stands in for a second process where lock
 * visibility matters. The retry test needs no file: it counts calls of its predicate and restores
 * the process-wide wait limit before it ends.
 */
#include "engine/storage/disk/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "platform/os/test_support.h"

namespace {

using os_test::TChild;
using os_test::TScratchDir;

using foundation_test::CodeOf;

class DatabaseFileTest : public ::testing::Test {
 protected:
  TScratchDir dir;
  // Built from dir, so it must stay declared after it.
  std::string name = dir / "x.abs";
};

TEST_F(DatabaseFileTest, OperationsCheckTheOpenStateAndTheirArguments) {
  TABSDatabaseFile f;
  std::string msg;
  EXPECT_EQ(CodeOf([&] { f.GetSize(); }, &msg), 30376);
  EXPECT_EQ(msg, "Cannot perform this operation (GetSize) on a closed file - Native error: 30376");
  EXPECT_EQ(CodeOf([&] { f.LockByte(4); }), 30376);
  EXPECT_EQ(CodeOf([&] { f.CreateFile(""); }, &msg), 30374);
  EXPECT_EQ(CodeOf([&] { f.OpenFile(name, 2, 1); }, &msg), 30366);
  EXPECT_EQ(msg, "Unknown Access mode: '2' - Native error: 30366");
  // The file does not exist yet, but the mode check comes before the OS open, so 30367 wins over
  // 30364.
  EXPECT_EQ(CodeOf([&] { f.OpenFile(name, 0, 3); }), 30367);
  EXPECT_EQ(CodeOf([&] { f.OpenFile(name, 0, 1); }, &msg), 30364);
  // System error 2 is file not found. The failed open leaves the object closed, which is why
  // CreateFile below can reuse it.
  EXPECT_NE(msg.find("Error code: 2."), std::string::npos) << msg;
  f.CreateFile(name);
  EXPECT_EQ(CodeOf([&] { f.OpenFile(name, 0, 1); }, &msg), 30377);
  EXPECT_EQ(msg, "Cannot perform this operation (OpenFile) on a opened file - Native error: 30377");
}

TEST_F(DatabaseFileTest, CreateReplacesEvenAReadOnlyFile) {
  // The temporary stream closes at the end of this statement, before CreateFile asks for exclusive
  // access.
  std::ofstream(name) << "old contents";
  chmod(name.c_str(), 0444);
  TABSDatabaseFile f;
  f.CreateFile(name);
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_EQ(f.AccessMode, 1);
  EXPECT_EQ(f.ShareMode, 0);
}

TEST_F(DatabaseFileTest, ShortReadsFailAndWritesLandWhereAsked) {
  TABSDatabaseFile f;
  f.CreateFile(name);
  // Writing 6 bytes at offset 10 of an empty file extends it to 16. Offset 12 is then the third
  // byte written, so the read below starts at 'c'.
  f.WriteBuffer("abcdef", 777, 10, 6);
  EXPECT_EQ(f.GetSize(), 16);
  char buf[8] = {};
  EXPECT_TRUE(f.ReadBuffer(buf, 12, 4));
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_FALSE(f.ReadBuffer(buf, 12, 5));  // one byte past the end
  EXPECT_FALSE(f.ReadBuffer(buf, 100, 1));
  std::string msg;
  // Only bytes 14 and 15 exist, so both attempts fall short of 4 and the caller's own code is
  // raised.
  EXPECT_EQ(CodeOf([&] { f.ReadBufferChecked(buf, 10474, 14, 4); }, &msg), 10474);
  EXPECT_NE(msg.find("Cannot Read from file: '" + name + "' Position = 14, Count = 4,"), std::string::npos)
      << msg;
  f.SetSize(4);
  EXPECT_EQ(f.GetSize(), 4);
  EXPECT_EQ(CodeOf([&] { f.SetPosition(-5); }), 30372);
  EXPECT_EQ(CodeOf([&] { f.SetPosition(-5, 123); }), 123);
}

TEST_F(DatabaseFileTest, ExclusiveOpenKeepsOthersOut) {
  TABSDatabaseFile a, b;
  a.CreateFile(name);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { b.OpenFile(name, 0, 1); }, &msg), 30364);
  // System error 32 is a sharing violation: CreateFile holds the file with share mode 0.
  EXPECT_NE(msg.find("Error code: 32."), std::string::npos) << msg;
  a.CloseFile();
  b.OpenFile(name, 1, 1);
  a.OpenFile(name, 0, 1);  // shared read and write admits a reader
  EXPECT_TRUE(a.IsOpen);
}

TEST_F(DatabaseFileTest, ByteLocksBelongToTheHandleAndShowInOtherProcesses) {
  TABSDatabaseFile a;
  a.CreateFile(name);
  // CreateFile opens exclusively, so the file is reopened shared to let the child open it too.
  a.CloseFile();
  a.OpenFile(name, 1, 1);
  ASSERT_TRUE(a.LockByte(4));
  EXPECT_FALSE(a.LockByte(4));  // no re-entry, even through the same handle
  EXPECT_FALSE(a.LockingUnavailable);
  EXPECT_TRUE(a.IsByteLocked(4));
  EXPECT_TRUE(a.IsRegionLocked(0, 10));
  EXPECT_FALSE(a.IsByteLocked(5));
  EXPECT_FALSE(a.UnlockByte(5));  // not held
  TChild child([&](TChild&) {
    TABSDatabaseFile b;
    b.OpenFile(name, 1, 1);
    // Bit 1 is set if the child wrongly gets the parent's byte, bit 2 if the far lock fails, so 0
    // means both went as expected.
    int rc = b.LockByte(4) ? 1 : 0;
    rc |= b.LockByte(1ll << 33) ? 0 : 2;  // beyond 4 GB
    return rc;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(a.UnlockByte(4));
  EXPECT_FALSE(a.IsByteLocked(4));
}

TEST(RetryUntilTest, TriesAndTheWaitSetting) {
  int calls = 0;
  // The predicate would succeed on its first call, so false together with a count of 0 proves that
  // it never ran.
  EXPECT_FALSE(RetryUntil(0, 20, [&] { return ++calls > 0; }));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(RetryUntil(5, 0, [&] { return ++calls == 3; }));
  EXPECT_EQ(calls, 3);
  calls = 0;
  EXPECT_FALSE(RetryUntil(4, 0, [&] { ++calls; return false; }));
  EXPECT_EQ(calls, 4);
  SetRetryWaitLimit(TRetryWaitLimit{3, 1});
  EXPECT_EQ(EffectiveRetryTries(LockRetryTries), 3);
  EXPECT_EQ(EffectiveRetryDelay(LockRetryDelayMs), 1);
  calls = 0;
  EXPECT_FALSE(RetryUntil(LockRetryTries, LockRetryDelayMs, [&] { ++calls; return false; }));
  EXPECT_EQ(calls, 3);
  // The limit is process-wide and would otherwise shorten waits in later tests.
  SetRetryWaitLimit(std::nullopt);
  EXPECT_EQ(EffectiveRetryTries(LockRetryTries), 4500);
  EXPECT_EQ(EffectiveRetryDelay(LockRetryDelayMs), 20);
}

}  // namespace
