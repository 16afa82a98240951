// Damaged and hostile database files read through the components as a
// program reads them: every walk along an index ends, and an enciphered
// file takes no page that is not enciphered with its own cipher.
#include <gtest/gtest.h>

#include "engine/components/components_test_support.h"
#include "engine/foundation/compression/crc32.h"
#include "engine/foundation/crypto/page_cipher.h"
#include "engine/storage/disk/damaged_file_reader.h"
#include "engine/storage/disk/disk_test_support.h"

namespace {

using components_test::CodeOf;
using disk_test::ReadAll;
using disk_test::WriteAll;

constexpr size_t kPageArea = 380;

std::unique_ptr<TABSDatabase> OpenDatabase(const std::string& File, const AnsiString& Password = "") {
  static int counter = 0;
  auto db = std::make_unique<TABSDatabase>(nullptr);
  db->SetDatabaseName("Damaged" + std::to_string(++counter));
  db->SetDatabaseFileName(File);
  db->SilentMode = true;
  db->Password = Password;
  return db;
}

std::unique_ptr<TABSTable> Table(const TABSDatabase& Db, const AnsiString& Name) {
  auto t = std::make_unique<TABSTable>(nullptr);
  t->SetDatabaseName(Db.GetDatabaseName());
  t->SetTableName(Name);
  return t;
}

// Rows a walk gave, and the code of the error that ended it (0: none).
struct TWalk {
  Integer Rows = 0;
  Integer Code = 0;
};

// A walk of the table along Index (physical order when empty), forward
// from First or backward from Last, of at most Bound rows.
TWalk Walk(TABSTable& T, const AnsiString& Index, bool Forward, Integer Bound) {
  TWalk w;
  w.Code = CodeOf([&] {
    T.SetIndexName(Index);
    if (Forward)
      T.First();
    else
      T.Last();
    while (!(Forward ? T.Eof() : T.Bof()) && w.Rows < Bound) {
      ++w.Rows;
      if (Forward)
        T.Next();
      else
        T.Prior();
    }
  });
  return w;
}

// The sample file of the fuzz target over whole files with two bytes
// changed: a padding byte after the name "item80" (page 19) and a letter of
// the index key "item451" (page 34, "it\xE5m451"). Its entries along the
// name index are out of order: a backward walk once went round for ever,
// and a forward one ended two rows short without a word.
TEST(DamagedFile, EveryWalkAlongAnIndexEndsWithAllRowsOrAnError) {
  os_test::TScratchDir dir("abs_damaged");
  const std::string file = dir / "items.abs";
  damaged_file::WriteSample(file, 256, 40);
  std::vector<uint8_t> bytes = ReadAll(file);
  const size_t padding = kPageArea + 19 * 256 + 136, letter = kPageArea + 34 * 256 + 96;
  ASSERT_EQ(bytes[padding], 0x00);
  ASSERT_EQ(bytes[letter], 0x65);
  bytes[padding] = 0xF0;
  bytes[letter] = 0xE5;
  WriteAll(file, bytes);

  auto db = OpenDatabase(file);
  db->Open();
  auto t = Table(*db, "Items");
  t->Open();
  const Integer rows = t->RecordCount();
  const Integer bound = 10 * rows;
  const struct {
    const char* Index;
    Integer Code;  // what ends the walk: 0 when it gives every row
  } cases[] = {{"", 0}, {"ByK", 0}, {"ByName", 20028}};
  for (const auto& c : cases) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.Index) + (forward ? " forward" : " backward"));
      const TWalk w = Walk(*t, c.Index, forward, bound);
      EXPECT_LT(w.Rows, bound) << "the walk ends";
      EXPECT_EQ(w.Code, c.Code);
      if (c.Code == 0) {
        EXPECT_EQ(w.Rows, rows);
      }
    }
  }
}

// An enciphered file with a table of a few rows, its record page, and what
// reading the table gives once Damage has changed the file.
class EncipheredFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    auto db = OpenDatabase(file, "heslo");
    db->CryptoAlgorithm = craRijndael_128;
    db->CreateDatabase();
    db->Open();
    auto q = std::make_unique<TABSQuery>(nullptr);
    q->SetDatabaseName(db->GetDatabaseName());
    q->SQL()->SetText("create table t (k integer, s varchar(20)); insert into t values (1, 'jedna');"
                      "insert into t values (2, 'dva')");
    q->ExecSQL();
  }
  // The first page of the given type.
  size_t PageOfType(const std::vector<uint8_t>& Bytes, uint16_t Type) const {
    for (size_t at = kPageArea; at + 256 <= Bytes.size(); at += 4096)
      if (disk_test::U16(Bytes, at + 8) == Type) return at;
    ADD_FAILURE() << "no page of type " << Type;
    return kPageArea;
  }
  Integer Read(const AnsiString& Password, std::string* Message = nullptr) {
    auto db = OpenDatabase(file, Password);
    return CodeOf(
        [&] {
          db->Open();
          auto t = Table(*db, "t");
          t->Open();
          for (t->First(); !t->Eof(); t->Next()) t->FieldByName("s")->GetAsString();
        },
        Message);
  }

  os_test::TScratchDir dir{"abs_enciphered"};
  std::string file = dir / "tajne.abs";
};

TEST_F(EncipheredFile, APageOfAnotherCipherOrOfNoneIsRefused) {
  ASSERT_EQ(Read("heslo"), 0);
  const std::vector<uint8_t> sound = ReadAll(file);
  const size_t page = PageOfType(sound, 10);
  ASSERT_EQ(sound[page + 20], craRijndael_128);
  const struct {
    const char* Name;
    Byte CipherId;
  } cases[] = {{"a plain page given cipher id 8 and its CRC", 8}, {"a page enciphered with Blowfish", craBlowfish}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = sound;
    uint8_t* data = &bytes[page + 40];
    DecryptBuffer(craRijndael_128, data, 4096 - 40, "heslo");
    // The data CRC is that of the plain data whichever cipher codes it.
    ASSERT_EQ(CalcCRC32(0, data, 4096 - 40), disk_test::U32(bytes, page + 14));
    EncryptBuffer(c.CipherId, data, 4096 - 40, "heslo");
    bytes[page + 20] = c.CipherId;
    WriteAll(file, bytes);
    std::string message;
    EXPECT_EQ(Read("heslo", &message), 30446) << message;
  }
}

// A crypto block whose cipher the engine does not know would take any
// password: the file is refused before the password is checked.
TEST_F(EncipheredFile, ACryptoBlockOfAnUnknownCipherIsRefusedBeforeThePassword) {
  std::vector<uint8_t> bytes = ReadAll(file);
  bytes[76 + 2] = 9;
  WriteAll(file, bytes);
  EXPECT_EQ(Read("heslo"), 20237);
  EXPECT_EQ(Read("jine"), 20237);
  bytes[76 + 2] = craBlowfish;
  WriteAll(file, bytes);
  EXPECT_EQ(Read("heslo"), 30445) << "a known cipher that is not the file's is a wrong password";
}

}  // namespace
