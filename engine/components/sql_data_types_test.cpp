// Every type name a column may be declared with, through CREATE TABLE,
// ALTER TABLE ADD and CAST: the value written reads back as it was.
#include "engine/components/sql_test_support.h"

namespace {

class SqlDataTypes : public sql_test::SqlBackendTest {};
INSTANTIATE_SQL_BACKENDS(SqlDataTypes);

struct TTypeCase {
  const char* Type;     // as declared, with its size where it takes one
  const char* Literal;  // the value written
  const char* Read;     // how the value is read back ("%s" stands for it)
  const char* Text;     // what it reads as
  Integer CastError;    // what CAST to the type raises: 0 when it converts
};

// Times read back as text: a date-time cell shows only its day.
constexpr const char* Plain = "%s";
constexpr const char* AsText = "cast(%s as varchar(30))";
// Wide text large objects reach the dataset as raw UTF-16 bytes.
constexpr const char* AsWide = "cast(%s as widestring(10))";
constexpr const char* Guid = "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'";

const TTypeCase TypeCases[] = {
    {"CHAR(4)", "'ab'", Plain, "ab", 0},
    {"FIXEDCHAR(4)", "'ab'", Plain, "ab", 0},
    {"STRING(4)", "'ab'", Plain, "ab", 0},
    {"VARCHAR(4)", "'ab'", Plain, "ab", 0},
    {"VARCHAR2(4)", "'ab'", Plain, "ab", 0},
    {"WIDECHAR(4)", "'ab'", Plain, "ab", 0},
    {"FIXEDWIDECHAR(4)", "'ab'", Plain, "ab", 0},
    {"WIDESTRING(4)", "'ab'", Plain, "ab", 0},
    {"WIDEVARCHAR(4)", "'ab'", Plain, "ab", 0},
    {"SMALLINT", "-32768", Plain, "-32768", 0},
    {"SIGNEDINT16", "-32768", Plain, "-32768", 0},
    {"SHORTINT", "-128", Plain, "-128", 0},
    {"SIGNEDINT8", "-128", Plain, "-128", 0},
    {"INTEGER", "-2147483647", Plain, "-2147483647", 0},
    {"SIGNEDINT32", "-2147483647", Plain, "-2147483647", 0},
    {"LARGEINT", "9999999999", Plain, "9999999999", 0},
    {"INT64", "9999999999", Plain, "9999999999", 0},
    {"SIGNEDINT64", "9999999999", Plain, "9999999999", 0},
    {"WORD", "65535", Plain, "65535", 0},
    {"UNSIGNEDINT16", "65535", Plain, "65535", 0},
    {"BYTE", "255", Plain, "255", 0},
    {"UNSIGNEDINT8", "255", Plain, "255", 0},
    {"CARDINAL", "4000000000", Plain, "4000000000", 0},
    {"UNSIGNEDINT32", "4000000000", Plain, "4000000000", 0},
    {"AUTOINC", "5", Plain, "5", 0},
    {"AUTOINCSHORTINT", "5", Plain, "5", 0},
    {"AUTOINCSMALLINT", "5", Plain, "5", 0},
    {"AUTOINCINTEGER", "5", Plain, "5", 0},
    {"AUTOINCLARGEINT", "5", Plain, "5", 0},
    {"AUTOINCBYTE", "5", Plain, "5", 0},
    {"AUTOINCWORD", "5", Plain, "5", 0},
    {"AUTOINCCARDINAL", "5", Plain, "5", 0},
    {"FLOAT", "2.5", Plain, "2.500", 0},
    {"SINGLE", "2.5", Plain, "2.500", 0},
    {"DOUBLE", "2.5", Plain, "2.500", 0},
    {"EXTENDED", "2.5", Plain, "2.500", 0},
    {"LOGICAL", "true", Plain, "1", 0},
    {"BOOLEAN", "true", Plain, "1", 0},
    {"BOOL", "true", Plain, "1", 0},
    {"BIT", "true", Plain, "1", 0},
    {"CURRENCY", "2.5", Plain, "2.500", 0},
    {"MONEY", "2.5", Plain, "2.500", 0},
    {"DATE", "'1.2.2003'", Plain, "2003-02-01", 0},
    {"TIME", "'13:14:15'", AsText, "13:14:15", 0},
    {"DATETIME", "'1.2.2003 13:14:15'", AsText, "1.2.2003 13:14:15", 0},
    {"TIMESTAMP", "'1.2.2003 13:14:15'", AsText, "1.2.2003 13:14:15", 0},
    {"BYTES(2)", "'ab'", Plain, "ab", 30077},
    {"VARBYTES(4)", "'ab'", Plain, "ab", 30077},
    {"BLOB", "'ab'", Plain, "ab", 30077},
    {"GRAPHIC", "'ab'", Plain, "ab", 30077},
    {"MEMO", "'ab'", Plain, "ab", 0},
    {"CLOB", "'ab'", Plain, "ab", 0},
    {"FORMATTEDMEMO", "'ab'", Plain, "ab", 0},
    {"WIDEMEMO", "'ab'", AsWide, "ab", 0},
    {"WIDECLOB", "'ab'", AsWide, "ab", 0},
    {"GUID", Guid, Plain, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", 30077},
};

std::string Format(const char* Template, const std::string& Value) {
  std::string out = Template;
  out.replace(out.find("%s"), 2, Value);
  return out;
}

TEST_P(SqlDataTypes, EveryTypeNameDeclaresAddsAndCasts) {
  int n = 0;
  for (const TTypeCase& c : TypeCases) {
    SCOPED_TRACE(c.Type);
    const std::string table = "t" + std::to_string(++n);
    const std::string text = std::string(c.Text) + "\n";
    ASSERT_EQ(0, Sql->ExecError("create table " + table + " (id integer, c " + c.Type + ")"));
    ASSERT_EQ(0, Sql->ExecError("insert into " + table + " (id, c) values (1, " + c.Literal + ")"));
    EXPECT_EQ(text, Sql->Rows("select " + Format(c.Read, "c") + " from " + table));
    // A column added to a table that has rows takes the same values.
    ASSERT_EQ(0, Sql->ExecError("alter table " + table + " add (d " + c.Type + ")"));
    ASSERT_EQ(0, Sql->ExecError("update " + table + " set d = " + c.Literal));
    EXPECT_EQ(text, Sql->Rows("select " + Format(c.Read, "d") + " from " + table));
    const std::string cast = "select " + Format(c.Read, std::string("cast(") + c.Literal + " as " + c.Type + ")") +
                             " from " + table;
    if (c.CastError != 0)
      EXPECT_EQ(c.CastError, Sql->Error(cast));
    else
      EXPECT_EQ(text, Sql->Rows(cast));
  }
}

}  // namespace
