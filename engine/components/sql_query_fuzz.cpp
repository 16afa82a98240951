// Random statements run through TABSQuery against a small database file:
// the input's bytes choose statements from a small grammar (and words of
// the keyword list where any token may stand), or stand as SQL text
// themselves. Every statement must run or fail with an exception; none may
// crash, hang or trip a sanitizer, and the file must pass the file checker
// once the statements are done.
//
// Limits the target keeps so that one input stays quick: at most 12
// statements, expressions at most 6 levels deep, tables of a few rows (an
// INSERT ... SELECT takes TOP 4), at most three tables a query.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/foundation/reserved_words.h"
#include "platform/os/test_support.h"
#include "platform/rtl/exceptions.h"
#include "tools/file_checker/file_checker.h"

namespace {

// The input read as a stream of choices; zeros, and no to every chance,
// once it runs out.
class TChoices {
 public:
  TChoices(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  unsigned Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  // One byte decides, so an N above 256 would leave the later choices out of reach. A byte of 200
  // with N 14 gives 200 % 14 = 4; N 0 gives 0 and takes no byte.
  unsigned Int(unsigned N) { return N ? Byte() % N : 0; }
  // Done() is asked first because Int gives 0 at the end of the input, which would turn each
  // chance into a yes. The odds are rough, as 256 is no multiple of 100: Chance(50) holds for 150
  // of the 256 byte values.
  bool Chance(unsigned Percent) { return !Done() && Int(100) < Percent; }
  bool Done() const { return FPos >= FSize; }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// The counts 3, 6 and 13 in Table(), Column() and Type() must follow these arrays. Only t has id,
// and w has no a, so a statement may name a column its table lacks and take the error path.
const char* const kTables[] = {"t", "u", "w"};
const char* const kColumns[] = {"a", "b", "s", "f", "m", "id"};
const char* const kTypes[] = {"integer", "smallint", "largeint", "float", "varchar(8)", "memo", "logical",
                              "date", "autoinc", "byte", "currency", "blob", "char(3)"};

// Each method returns a piece of SQL text and takes its bytes from the shared TChoices as it goes.
// Value and Condition call each other with Depth one higher, and both stop at 6, so one count
// bounds the mixed nesting.
class TStatements {
 public:
  explicit TStatements(TChoices& C) : C(C) {}

  std::string Statement() {
    switch (C.Int(14)) {
      case 0: case 1: case 2: case 3: return Select();
      case 4: return "insert into " + Table() + " (" + Column() + ") values (" + Value(0) + ")";
      // Source and target may be the same table; without TOP 4 each such statement could double
      // it.
      case 5: return "insert into " + Table() + " select top 4 * from " + Table();
      case 6: return "update " + Table() + " set " + Column() + " = " + Value(0) + Where();
      case 7: return "delete from " + Table() + Where();
      // The setup creates all three names, so this can succeed only after an earlier statement has
      // dropped one.
      case 8: return "create table " + Table() + " (" + Column() + " " + Type() + ", " + Column() + " " + Type() + ")";
      case 9: return "alter table " + Table() + (C.Chance(50) ? " add (" + Column() + " " + Type() + ")" : " drop " + Column());
      case 10: return (C.Chance(50) ? "create unique index i" : "create index i") + std::to_string(C.Int(4)) + " on " +
                      Table() + " (" + Column() + ")";
      case 11: {
        const char* words[] = {"start transaction", "commit", "rollback", "truncate ", "drop table "};
        const unsigned w = C.Int(5);
        return words[w] + std::string(w >= 3 ? Table() : "");
      }
      case 12: return Keywords();
      default: return "select * from " + Table() + " order by " + Column();
    }
  }

 private:
  std::string Table() { return kTables[C.Int(3)]; }
  std::string Column() { return kColumns[C.Int(6)]; }
  std::string Type() { return kTypes[C.Int(13)]; }

  // A run of words of the keyword list and names: the parsers' errors.
  std::string Keywords() {
    std::string out;
    for (unsigned i = 0, n = 1 + C.Int(8); i < n; ++i) {
      out += i ? " " : "";
      out += C.Chance(70) ? std::string(SQLReservedWords[C.Int(SQLReservedWordCount)]) : Column();
    }
    return out;
  }

  std::string Literal() {
    // Case 1 spans -100 to 155. Case 2 repeats one letter 1 to 12 times, which can pass the width
    // of a varchar(8) column. Case 4 gives the largest signed 32-bit and 64-bit integers, where
    // adding one overflows.
    switch (C.Int(7)) {
      case 0: return "NULL";
      case 1: return std::to_string(static_cast<int>(C.Byte()) - 100);
      case 2: return "'" + std::string(1 + C.Int(12), static_cast<char>('a' + C.Int(4))) + "'";
      case 3: return std::to_string(C.Int(9)) + ".5";
      case 4: return C.Chance(50) ? "2147483647" : "9223372036854775807";
      case 5: return "todate('1.2.2003', 'd.m.yyyy')";
      default: return C.Chance(50) ? "true" : "false";
    }
  }

  std::string Value(unsigned Depth) {
    // The leaf at depth 6 bounds the text: binary operators alone, from depth 0, reach at most 2^6
    // = 64 leaves. Once the input is gone, choice 0 below gives a plain column at once.
    if (Depth >= 6) return C.Chance(50) ? Literal() : Column();
    switch (C.Int(12)) {
      case 0: case 1: return Column();
      case 2: case 3: return Literal();
      case 4: {
        const char* ops[] = {" + ", " - ", " * ", " / ", " || "};
        return Value(Depth + 1) + ops[C.Int(5)] + Value(Depth + 1);
      }
      case 5: return "(" + Value(Depth + 1) + ")";
      case 6: {
        const char* f[] = {"abs(", "upper(", "length(", "round(", "trim(", "sqrt(", "lower(", "ceil("};
        return f[C.Int(8)] + Value(Depth + 1) + ")";
      }
      case 7: return "case when " + Condition(Depth + 1) + " then " + Value(Depth + 1) + " else " + Value(Depth + 1) + " end";
      // An aggregate without GROUP BY gives one row even from an empty table, so the subquery fits
      // where a single value stands.
      case 8: return "(select " + (C.Chance(50) ? "count(*)" : "max(" + Column() + ")") + " from " + Table() +
                     (C.Chance(50) ? " where " + Condition(Depth + 1) : "") + ")";
      case 9: {
        const char* types[] = {"integer", "varchar(4)", "float", "date", "largeint"};
        return "cast(" + Value(Depth + 1) + " as " + types[C.Int(5)] + ")";
      }
      case 10: return "substring(" + Value(Depth + 1) + " from " + std::to_string(C.Int(5)) + " for " + std::to_string(C.Int(5)) + ")";
      default: return "-" + Value(Depth + 1);
    }
  }

  std::string Condition(unsigned Depth) {
    // Only this limit ends a condition once the input is gone: choice 0 joins two further
    // conditions, so from depth 0 it fills out to 64 "is null" tests.
    if (Depth >= 6) return Column() + " is null";
    switch (C.Int(9)) {
      case 0: return Condition(Depth + 1) + (C.Chance(50) ? " and " : " or ") + Condition(Depth + 1);
      case 1: return "not (" + Condition(Depth + 1) + ")";
      case 2: return Value(Depth + 1) + " in (" + Literal() + ", " + Literal() + ")";
      case 3: return Value(Depth + 1) + " between " + Literal() + " and " + Literal();
      case 4: return Value(Depth + 1) + " like '" + std::string(C.Chance(50) ? "%" : "_") + "a%'";
      case 5: return "exists (select * from " + Table() + " where " + Condition(Depth + 1) + ")";
      case 6: return Value(Depth + 1) + " in (select " + Column() + " from " + Table() + ")";
      case 7: return Column() + (C.Chance(50) ? " is null" : " is not null");
      default: {
        const char* ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
        return Value(Depth + 1) + ops[C.Int(6)] + Value(Depth + 1);
      }
    }
  }

  std::string Where() { return C.Chance(60) ? " where " + Condition(0) : ""; }

  std::string Select(unsigned Depth = 0) {
    std::string items;
    for (unsigned i = 0, n = 1 + C.Int(3); i < n; ++i) {
      items += i ? ", " : "";
      if (C.Chance(20)) {
        const char* aggs[] = {"count(*)", "sum(", "min(", "max(", "avg(", "count(distinct "};
        const unsigned a = C.Int(6);
        items += a == 0 ? std::string(aggs[0]) : std::string(aggs[a]) + Column() + ")";
      } else {
        items += Value(1) + " as x" + std::to_string(i);
      }
    }
    std::string from = Table();
    for (unsigned i = 0, n = C.Int(3); i < n; ++i) {
      const char* joins[] = {", ", " join ", " left join ", " full join "};
      const unsigned j = C.Int(4);
      from += joins[j] + Table() + " x" + std::to_string(i);
      // The comma join, j 0, takes no ON. Starting at 2 leaves an ON condition four levels instead
      // of six.
      if (j) from += " on " + Condition(2);
    }
    std::string q = std::string(C.Chance(20) ? "select distinct " : C.Chance(15) ? "select top 3 " : "select ") + items +
                    " from " + from + Where();
    if (C.Chance(20)) q += " group by " + Column();
    // Depth here counts set operations, not expression levels: selects at depths 0 to 4 make a
    // chain of at most five.
    if (Depth < 4 && C.Chance(15)) {
      const char* ops[] = {" union ", " union all ", " except ", " intersect "};
      q += ops[C.Int(4)] + Select(Depth + 1);
    }
    return q;
  }

  TChoices& C;
};

// A folder that goes when the run ends.
struct TWorkspace {
  TWorkspace() {
    // Names written as files resolve inside the workspace.
    if (chdir(Dir.Path.c_str()) != 0) abort();
  }
  os_test::TScratchDir Dir{"velto_sql_fuzz"};
};

// Only the engine's Exception counts as a proper failure of a statement; anything else thrown
// passes through and ends the run.
void RunQuery(const std::string& Sql) {
  TABSQuery q(nullptr);
  q.SetDatabaseName("SqlFuzz");
  q.SQL()->SetText(Sql);
  // The match is exact and in lower case, so raw text that begins with "SELECT" or with a space
  // goes to ExecSQL.
  const bool reads = Sql.compare(0, 6, "select") == 0;
  try {
    if (reads) {
      q.Open();
      for (q.First(); !q.Eof(); q.Next())
        for (Integer i = 0; i < q.FieldCount(); ++i) (void)q.GetFields()[i]->GetAsString();
      q.Close();
    } else {
      q.ExecSQL();
    }
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Static, so the folder is made and entered once per process and serves all inputs.
  static TWorkspace workspace;
  const std::string file = workspace.Dir / "fuzz.abs";
  // A file left by the previous input would carry its tables over. On the first input there is
  // nothing to remove, and the result is ignored.
  unlink(file.c_str());
  {
    // The inner block ends the life of db before the file is read back, so the checker sees it
    // after the close.
    TABSDatabase db(nullptr);
    db.SetDatabaseName("SqlFuzz");
    db.SetDatabaseFileName(file);
    db.SilentMode = true;
    try {
      db.CreateDatabase();
      db.Open();
    } catch (const Exception&) {
      __builtin_trap();
    }
    RunQuery(
        "create table t (id autoinc, a integer, b smallint, s varchar(8), f float, m memo, primary key (id));"
        "create table u (a integer, s varchar(8), f float); create table w (b integer, m memo);"
        "insert into t (a, b, s, f, m) values (1, 2, 'ab', 1.5, 'note'); insert into t (a, s) values (NULL, 'ba');"
        "insert into u values (1, 'ab', NULL); insert into u values (2, NULL, 0.5); insert into w values (1, 'x')");
    TChoices c(Data, Size);
    // '!' is 33 and 33 % 14 = 5, so the grammar loses no first statement by it: bytes 5, 19 and 47
    // choose the same one. On the grammar path the first byte is itself a choice, as c begins at
    // byte 0.
    if (Size > 0 && Data[0] == '!') {
      // The rest is SQL text of its own.
      RunQuery(std::string(reinterpret_cast<const char*>(Data) + 1, Size - 1));
    } else {
      TStatements statements(c);
      for (int i = 0; i < 12 && !c.Done(); ++i) RunQuery(statements.Statement());
    }
    // This stands outside a try, so an exception while closing leaves the function and counts as a
    // crash.
    db.Close();
  }
  const file_checker::TFileFacts facts = file_checker::CheckContents(file_checker::ReadFileBytes(file));
  if (!facts.Sound()) {
    for (const auto& p : facts.Problems) fprintf(stderr, "file checker: %s\n", p.c_str());
    __builtin_trap();
  }
  return 0;
}
