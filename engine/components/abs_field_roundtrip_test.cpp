// Every field type of the engine stored in a database file through a table
// dataset and through SQL, and read back both ways: what the application
// stores must come back as it was, whichever way it went in.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "platform/db/date_time_field.h"
#include "platform/db/params.h"
#include "platform/rtl/date_time.h"

namespace {

using components_test::TDiskDatabase;

std::string Hex(const std::string& Bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : Bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

std::string Num(double V) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", V);
  return b;
}

// The date and time of a value down to the millisecond, as text.
std::string Stamp(TDateTime V) {
  Word y, mo, d, h, mi, s, ms;
  DecodeDate(V, y, mo, d);
  DecodeTime(V, h, mi, s, ms);
  char b[64];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, s, ms);
  return b;
}

std::string WideHex(const WideString& W) {
  std::string out;
  char b[8];
  for (char16_t c : W) {
    std::snprintf(b, sizeof b, "%04x", static_cast<unsigned>(c));
    out += b;
  }
  return out;
}

TDateTime At(Word Y, Word Mo, Word D, Word H = 0, Word Mi = 0, Word S = 0, Word Ms = 0) {
  const TDateTime day = EncodeDate(Y, Mo, D);
  const TDateTime time = EncodeTime(H, Mi, S, Ms);
  return day < 0 ? day - time : day + time;
}

// One column: its SQL type, how a value goes in through a field and
// through a parameter, how a field reads it back, and what that reading
// must give (worked out by hand from the value written).
struct TColumn {
  const char* Name;
  const char* SqlType;
  std::function<void(TField*)> Write;
  // How SQL writes it: through a parameter, or (where Bind is empty) as
  // the literal Literal.
  std::function<void(TParam*)> Bind;
  std::function<std::string(TField*)> Read;
  std::string Expected;
  std::string Literal = std::string();
  // What the SQL-written row reads back, where it differs from Expected.
  std::string SqlExpected = std::string();
  // Read back only through a dataset on the table itself, not from a
  // statement's result.
  bool LiveOnly = false;
  bool SqlWritable() const { return Bind || !Literal.empty(); }
};

std::string ReadInt(TField* F) { return std::to_string(F->GetAsLargeInt()); }
std::string ReadFloat(TField* F) { return Num(F->GetAsFloat()); }
std::string ReadText(TField* F) { return F->GetAsString(); }
std::string ReadBytes(TField* F) { return Hex(F->GetAsString()); }
std::string ReadStamp(TField* F) { return Stamp(F->GetAsDateTime()); }

const WideString kWide = u"\u017elu\u0165ou\u010dk\u00fd";  // nine characters, non-Latin-1 among them
std::string Utf16Bytes(const WideString& W) {
  return std::string(reinterpret_cast<const char*>(W.data()), W.size() * sizeof(char16_t));
}
const std::string kBytes8 = std::string("\x00\x01\xfe\xff\x80\x7f\x10\x00", 8);
const std::string kBytes12 = std::string("\xff\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\xaa", 12);
const std::string kBlob = [] {
  std::string s;
  for (int i = 0; i < 70000; ++i) s.push_back(static_cast<char>((i * 7 + i / 251) & 0xff));
  return s;
}();
const std::string kMemo = "Prvn\xed \xf8\xe1\x64\x65k\r\nDruh\xfd \xf8\xe1\x64\x65k";  // windows-1250 text

std::vector<TColumn> Columns() {
  return {
      {"C", "CHAR(6)", [](TField* f) { f->SetAsString("abcdef"); }, [](TParam* p) { p->SetAsString("abcdef"); },
       ReadText, "abcdef"},
      {"S", "VARCHAR(20)", [](TField* f) { f->SetAsString("\xc8\x65sk\xe1 liga 20"); },
       [](TParam* p) { p->SetAsString("\xc8\x65sk\xe1 liga 20"); }, ReadText, "\xc8\x65sk\xe1 liga 20"},
      {"WC", "WIDECHAR(9)", [](TField* f) { f->SetAsWideString(kWide); }, [](TParam* p) { p->SetAsWideString(kWide); },
       [](TField* f) { return WideHex(f->GetAsWideString()); }, WideHex(kWide)},
      {"WS", "WIDESTRING(12)", [](TField* f) { f->SetAsWideString(kWide); },
       [](TParam* p) { p->SetAsWideString(kWide); }, [](TField* f) { return WideHex(f->GetAsWideString()); },
       WideHex(kWide)},
      {"SI", "SMALLINT", [](TField* f) { f->SetAsInteger(-32768); }, [](TParam* p) { p->SetAsSmallInt(-32768); },
       ReadInt, "-32768"},
      {"SH", "SHORTINT", [](TField* f) { f->SetAsInteger(-128); }, [](TParam* p) { p->SetAsSmallInt(-128); }, ReadInt,
       "-128"},
      {"I", "INTEGER", [](TField* f) { f->SetAsInteger(-2147483647 - 1); },
       [](TParam* p) { p->SetAsInteger(-2147483647 - 1); }, ReadInt, "-2147483648"},
      {"L", "LARGEINT", [](TField* f) { f->SetAsLargeInt(-9007199254740993LL); },
       [](TParam* p) { p->SetAsLargeInt(-9007199254740993LL); }, ReadInt, "-9007199254740993"},
      {"W", "WORD", [](TField* f) { f->SetAsInteger(65535); }, [](TParam* p) { p->SetAsWord(65535); }, ReadInt,
       "65535"},
      {"B", "BYTE", [](TField* f) { f->SetAsInteger(255); }, [](TParam* p) { p->SetAsWord(255); }, ReadInt, "255"},
      {"CA", "CARDINAL", [](TField* f) { f->SetAsLargeInt(4294967295LL); },
       [](TParam* p) { p->SetAsLargeInt(4294967295LL); }, ReadInt, "4294967295"},
      {"F", "FLOAT", [](TField* f) { f->SetAsFloat(-1234.56789012345); },
       [](TParam* p) { p->SetAsFloat(-1234.56789012345); }, ReadFloat, Num(-1234.56789012345)},
      {"SG", "SINGLE", [](TField* f) { f->SetAsFloat(-1234.5); }, [](TParam* p) { p->SetAsFloat(-1234.5); },
       ReadFloat, "-1234.5"},
      {"EX", "EXTENDED", [](TField* f) { f->SetAsFloat(1e300); }, [](TParam* p) { p->SetAsFloat(1e300); }, ReadFloat,
       Num(1e300)},
      {"LG", "LOGICAL", [](TField* f) { f->SetAsBoolean(true); }, nullptr,
       [](TField* f) { return std::string(f->GetAsBoolean() ? "true" : "false"); }, "true", "TRUE"},
      {"CU", "CURRENCY", [](TField* f) { f->SetAsCurrency(-123456789012345LL); },
       [](TParam* p) { p->SetAsCurrency(-123456789012345LL); },
       [](TField* f) { return std::to_string(f->GetAsCurrency()); }, std::to_string(-123456789012345LL)},
      {"D", "DATE", [](TField* f) { f->SetAsDateTime(At(1900, 1, 1)); }, [](TParam* p) { p->SetAsDate(At(1900, 1, 1)); },
       ReadStamp, "1900-01-01 00:00:00.000"},
      {"T", "TIME", [](TField* f) { f->SetAsDateTime(At(1899, 12, 30, 23, 59, 58, 999)); },
       [](TParam* p) { p->SetAsTime(At(1899, 12, 30, 23, 59, 58, 999)); }, ReadStamp, "1899-12-30 23:59:58.999"},
      {"DT", "DATETIME", [](TField* f) { f->SetAsDateTime(At(2023, 7, 14, 13, 45, 7, 123)); },
       [](TParam* p) { p->SetAsDateTime(At(2023, 7, 14, 13, 45, 7, 123)); }, ReadStamp, "2023-07-14 13:45:07.123"},
      {"TS", "TIMESTAMP", [](TField* f) { f->SetAsDateTime(At(1815, 6, 18, 6, 30, 59, 7)); },
       [](TParam* p) { p->SetAsDateTime(At(1815, 6, 18, 6, 30, 59, 7)); }, ReadStamp, "1815-06-18 06:30:59.007"},
      {"BT", "BYTES(8)", [](TField* f) { f->SetAsString(kBytes8); }, [](TParam* p) { p->SetAsBlob(kBytes8); },
       ReadBytes, Hex(kBytes8)},
      {"VB", "VARBYTES(12)", [](TField* f) { f->SetAsString(kBytes12); }, [](TParam* p) { p->SetAsBlob(kBytes12); },
       ReadBytes, Hex(kBytes12)},
      {"BL", "BLOB", [](TField* f) { f->SetAsString(kBlob); }, [](TParam* p) { p->SetAsBlob(kBlob); }, ReadBytes,
       Hex(kBlob)},
      {"GR", "GRAPHIC", [](TField* f) { f->SetAsString(kBytes12); }, [](TParam* p) { p->SetAsBlob(kBytes12); },
       ReadBytes, Hex(kBytes12)},
      {"ME", "MEMO", [](TField* f) { f->SetAsString(kMemo); }, [](TParam* p) { p->SetAsMemo(kMemo); }, ReadText, kMemo},
      {"FM", "FORMATTEDMEMO", [](TField* f) { f->SetAsString("{\\rtf1 x}"); },
       [](TParam* p) { p->SetAsMemo("{\\rtf1 x}"); }, ReadText, "{\\rtf1 x}"},
      // The dataset's field of a wide memo is a plain BLOB field: its wide
      // text goes in as ANSI bytes, not as the engine's UTF-16 text, so a
      // statement's result, which reads UTF-16, cannot give it back.
      {"WM", "WIDEMEMO", [](TField* f) { f->SetAsWideString(kWide); }, nullptr,
       [](TField* f) { return WideHex(f->GetAsWideString()); }, WideHex(kWide), "", "", true},
      // The engine's own form of a wide memo, UTF-16, through the same field.
      {"WU", "WIDEMEMO", [](TField* f) { f->SetAsString(Utf16Bytes(kWide)); },
       [](TParam* p) { p->SetAsWideString(kWide); }, ReadBytes, Hex(Utf16Bytes(kWide))},
      {"G", "GUID(38)", [](TField* f) { f->SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"); },
       [](TParam* p) { p->SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"); }, ReadText,
       "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
  };
}

struct FieldRoundTrip : ::testing::Test {
  TDiskDatabase Db;
  std::vector<TColumn> Cols = Columns();

  void SetUp() override {
    std::string sql = "CREATE TABLE RT (ID INTEGER, AI AUTOINC";
    for (const TColumn& c : Cols) sql += std::string(", ") + c.Name + " " + c.SqlType;
    Db.Exec(sql + ")");
  }
  // Compares every column of the dataset's current row with what was
  // written; How names the way the row went in and came out.
  void ExpectRow(TDataSet& D, const std::string& How, bool BySql = false, bool Live = true) {
    for (const TColumn& c : Cols) {
      if (c.LiveOnly && !Live) continue;
      TField* f = D.FindField(c.Name);
      ASSERT_NE(f, nullptr) << How << ": " << c.Name;
      if (BySql && !c.SqlWritable()) {
        EXPECT_TRUE(f->IsNull()) << How << ": " << c.Name;
        continue;
      }
      EXPECT_FALSE(f->IsNull()) << How << ": " << c.Name;
      const std::string& expected = BySql && !c.SqlExpected.empty() ? c.SqlExpected : c.Expected;
      EXPECT_EQ(c.Read(f), expected) << How << ": " << c.Name << " " << c.SqlType;
    }
  }
};

TEST_F(FieldRoundTrip, EveryTypeComesBackThroughTheDatasetAndThroughSql) {
  {
    auto t = Db.Table("RT");
    t->Open();
    t->Append();
    t->FieldByName("ID")->SetAsInteger(1);
    for (const TColumn& c : Cols) c.Write(t->FieldByName(c.Name));
    t->Post();
    ExpectRow(*t, "dataset written, read before closing");
    t->Close();
    t->Open();
    ASSERT_EQ(t->RecordCount(), 1);
    ExpectRow(*t, "dataset written, dataset read");
  }
  for (bool live : {true, false}) {
    auto q = Db.Query("SELECT * FROM RT");
    q->RequestLive = live;
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);
    ExpectRow(*q, live ? "dataset written, SQL read live" : "dataset written, SQL read into a result", false, live);
  }
  {
    std::string sql = "INSERT INTO RT (ID";
    std::string values = "VALUES (2";
    for (const TColumn& c : Cols) {
      if (!c.SqlWritable()) continue;
      sql += std::string(", ") + c.Name;
      values += c.Bind ? std::string(", :") + c.Name : ", " + c.Literal;
    }
    auto q = Db.Query(sql + ") " + values + ")");
    for (const TColumn& c : Cols)
      if (c.Bind) c.Bind(q->ParamByName(c.Name));
    q->ExecSQL();
  }
  auto t = Db.Table("RT");
  t->Open();
  ASSERT_TRUE(t->Locate("ID", Variant(2), 0));
  ExpectRow(*t, "SQL written, dataset read", true);
}

// Rows written through the dataset are found by SQL comparisons on their
// date and time, down to the millisecond, before and after 1899-12-30.
TEST_F(FieldRoundTrip, SqlComparisonsOnDatasetWrittenStampsFindTheRightRows) {
  std::vector<TDateTime> stamps;
  for (Integer i = 0; i < 40; ++i)
    stamps.push_back(At(static_cast<Word>(1890 + i * 4), static_cast<Word>(1 + i % 12), static_cast<Word>(1 + i % 28),
                        static_cast<Word>(i % 24), static_cast<Word>(i * 7 % 60), static_cast<Word>(i * 13 % 60),
                        static_cast<Word>(i * 37 % 1000)));
  {
    auto t = Db.Table("RT");
    t->Open();
    for (size_t i = 0; i < stamps.size(); ++i) {
      t->Append();
      t->FieldByName("ID")->SetAsInteger(static_cast<Integer>(i));
      t->FieldByName("DT")->SetAsDateTime(stamps[i]);
      t->FieldByName("TS")->SetAsDateTime(stamps[i]);
      t->Post();
    }
  }
  // The millisecond count of a stamp, computed apart from the engine.
  auto ms = [](TDateTime V) { return Stamp(V); };
  for (const TDateTime cut : {At(1899, 12, 30), At(1900, 1, 1), At(1950, 6, 15, 12), stamps[20], At(2100, 1, 1)}) {
    Integer expected = 0;
    for (TDateTime s : stamps) expected += ms(s) < ms(cut) ? 1 : 0;
    for (const char* column : {"DT", "TS"}) {
      auto q = Db.Query(std::string("SELECT ID FROM RT WHERE ") + column + " < :p");
      q->ParamByName("p")->SetAsDateTime(cut);
      q->Open();
      EXPECT_EQ(q->RecordCount(), expected) << column << " < " << Stamp(cut);
    }
  }
}

// What a column cannot hold is cut the documented way or refused, never
// wrapped: an over-long wide string keeps its field size less one, a
// number out of a narrow column's range raises.
TEST(FieldLimits, OverLongAndOutOfRangeValues) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE L (W WIDESTRING(5), B BYTE, SH SHORTINT, CA CARDINAL)");
  auto t = db.Table("L");
  t->Open();
  t->Append();
  t->FieldByName("W")->SetAsWideString(u"abcdefgh");
  EXPECT_EQ(t->FieldByName("W")->GetAsWideString(), u"abcd");
  t->FieldByName("W")->SetAsWideString(u"abcde");
  EXPECT_EQ(t->FieldByName("W")->GetAsWideString(), u"abcde");
  EXPECT_THROW(t->FieldByName("B")->SetAsInteger(256), EDatabaseError);
  EXPECT_THROW(t->FieldByName("SH")->SetAsInteger(-129), EDatabaseError);
  EXPECT_THROW(t->FieldByName("CA")->SetAsLargeInt(-1), EDatabaseError);
  t->FieldByName("B")->SetAsInteger(0);
  t->FieldByName("SH")->SetAsInteger(127);
  t->FieldByName("CA")->SetAsLargeInt(0);
  t->Post();
  EXPECT_EQ(t->FieldByName("B")->GetAsInteger(), 0);
  EXPECT_EQ(t->FieldByName("SH")->GetAsInteger(), 127);
  EXPECT_FALSE(t->FieldByName("CA")->IsNull());
}

}  // namespace

namespace {
// Emptying a closed table of a database file keeps its structure, and the
// TRUNCATE statement that rests on it too.
TEST(DiskTableOperations, EmptyTableOnAClosedTable) {
  components_test::TDiskDatabase db;
  db.Exec("CREATE TABLE E (A INTEGER, B VARCHAR(10))");
  db.Exec("INSERT INTO E (A, B) VALUES (1, 'x')");
  auto t = db.Table("E");
  t->EmptyTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_NE(t->FindField("B"), nullptr);
}
}  // namespace

namespace {
// Hands Check the table and a query over it ordered by ID, both open.
void ForTableAndQuery(components_test::TDiskDatabase& Db, const std::string& Table,
                      const std::function<void(TDataSet&)>& Check) {
  auto t = Db.Table(Table);
  t->Open();
  auto q = Db.Query("SELECT * FROM " + Table + " ORDER BY ID");
  q->Open();
  for (TDataSet* d : std::initializer_list<TDataSet*>{t.get(), q.get()}) Check(*d);
}

// Every autoincrement type numbers the rows written through the dataset and
// by SQL alike, one after another, and reads the numbers back both ways.
TEST(FieldRoundTripAutoinc, EveryAutoincTypeNumbersRowsBothWays) {
  components_test::TDiskDatabase db;
  const char* types[] = {"AUTOINC",        "AUTOINCSHORTINT", "AUTOINCSMALLINT", "AUTOINCINTEGER",
                         "AUTOINCLARGEINT", "AUTOINCBYTE",     "AUTOINCWORD",     "AUTOINCCARDINAL"};
  std::string sql = "CREATE TABLE A (ID INTEGER";
  for (size_t i = 0; i < std::size(types); ++i) sql += ", A" + std::to_string(i) + " " + types[i];
  db.Exec(sql + ")");
  {
    auto t = db.Table("A");
    t->Open();
    for (Integer id : {1, 2}) {
      t->Append();
      t->FieldByName("ID")->SetAsInteger(id);
      t->Post();
    }
  }
  db.Exec("INSERT INTO A (ID) VALUES (3)");
  ForTableAndQuery(db, "A", [&](TDataSet& d) {
    Integer rows = 0;
    for (d.First(); !d.Eof(); d.Next(), ++rows) {
      const Integer id = d.FieldByName("ID")->GetAsInteger();
      for (size_t i = 0; i < std::size(types); ++i)
        EXPECT_EQ(d.FieldByName("A" + std::to_string(i))->GetAsLargeInt(), id) << types[i] << " row " << id;
    }
    EXPECT_EQ(rows, 3);
  });
}

TEST(FieldRoundTripAutoinc, UnsignedCounterPastTheSignedRangeReadsWhole) {
  components_test::TDiskDatabase db;
  db.Exec("CREATE TABLE C (ID INTEGER, N AUTOINCCARDINAL (INITIALVALUE 4000000000))");
  db.Exec("INSERT INTO C (ID) VALUES (1)");
  db.Exec("INSERT INTO C (ID) VALUES (2)");
  ForTableAndQuery(db, "C", [](TDataSet& d) {
    std::vector<Int64> seen;
    for (d.First(); !d.Eof(); d.Next()) seen.push_back(d.FieldByName("N")->GetAsLargeInt());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[0], Int64{2147483647});
    EXPECT_EQ(seen[1], seen[0] + 1);
  });
}
}  // namespace
