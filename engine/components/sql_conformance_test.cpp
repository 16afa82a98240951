// Random queries against SQLite: tables of random rows with NULLs and
// thousands of queries over filters, joins, grouping, DISTINCT, set
// operations, subqueries and ordered TOP, all drawn from a fixed seed, run
// on each back end and compared with SQLite's answers to the same queries.
//
// Where the dialects differ the SQLite text says what ours means: a
// comparison with NULL is False here (never UNKNOWN), so it is wrapped in
// coalesce(..., 0); IN and BETWEEN are NULL for a NULL operand and
// otherwise True or False; TOP n is LIMIT n. The generator keeps to what
// both agree on otherwise: lower-case texts of letters whose order no
// collation disputes, exact binary fractions, no division, no text
// concatenation with NULL.
#include <algorithm>

#include "engine/components/sql_test_support.h"

namespace {

using sql_test::TBackend;
using sql_test::TRows;

// A small generator of our own, so that the queries are the same on every
// platform (the standard distributions are not).
class TRandom {
 public:
  explicit TRandom(uint64_t Seed) : FState(Seed * 2654435761u + 1) {}
  uint32_t Next() {
    // Unsigned overflow wraps modulo 2^64, which is the modulus of this linear congruential step.
    // The shift keeps the top 31 bits, because the low bits of such a state repeat in short
    // cycles.
    FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(FState >> 33);
  }
  // N must be positive. Results run from 0 to N - 1, so Chance(18) is true for the draws 0 to 17
  // out of 100.
  int Int(int N) { return static_cast<int>(Next() % static_cast<uint32_t>(N)); }
  bool Chance(int Percent) { return Int(100) < Percent; }
  // Items must not be empty, or Int would divide by zero. The reference points into Items, so
  // callers that pass a temporary list copy the element in the same statement.
  template <class T>
  const T& Pick(const std::vector<T>& Items) {
    return Items[static_cast<size_t>(Int(static_cast<int>(Items.size())))];
  }

 private:
  uint64_t FState;
};

enum class TType { Int, Text, Float };

struct TColumn {
  std::string Name;
  TType Type;
};

struct TTable {
  std::string Name;
  std::vector<TColumn> Columns;
};

// Names, types and column order must match the CREATE TABLE texts in the test, because the INSERT
// statements name no columns. Each table needs an Int column for Aggregate and Group, and each
// pair of tables needs a shared column for From.
const std::vector<TTable> kTables = {
    {"t1", {{"a", TType::Int}, {"b", TType::Int}, {"s", TType::Text}, {"f", TType::Float}}},
    {"t2", {{"a", TType::Int}, {"c", TType::Int}, {"s", TType::Text}}},
    {"t3", {{"b", TType::Int}, {"c", TType::Int}, {"f", TType::Float}}},
};

// Texts whose order is the same in every collation: lower-case letters
// without the pairs a language sorts apart.
const std::vector<std::string> kTexts = {"ab", "ba", "bd", "dd", "ea", "ka", "a", "kd"};
// All are multiples of a quarter, so their sums are exact and do not depend on the order in which
// an engine adds the rows.
const std::vector<std::string> kFloats = {"0.5", "1.5", "2.25", "-1.5", "3.0", "0.75"};

// Integers stay within 0 to 6, so that equal values, join matches and groups of several rows turn
// up often in small tables.
std::string Literal(TRandom& R, TType Type) {
  switch (Type) {
    case TType::Int: return std::to_string(R.Int(7));
    case TType::Text: return "'" + R.Pick(kTexts) + "'";
    default: return R.Pick(kFloats);
  }
}

// An SQL text in our dialect and the SQLite text that means the same.
struct TPair {
  std::string Ours, Theirs;
};

TPair Same(const std::string& Text) { return {Text, Text}; }

// A column as a query sees it.
struct TRef {
  std::string Qualifier;
  TColumn Column;
  std::string Text() const { return Qualifier.empty() ? Column.Name : Qualifier + "." + Column.Name; }
};

// Builds each query as two texts side by side, from fragments that return a TPair. All choices
// come from the one generator R, so adding, removing or moving a draw changes the queries that
// follow it. Rows also draws from R and therefore has to keep its place before the first Query.
class TGenerator {
 public:
  explicit TGenerator(uint64_t Seed) : R(Seed) {}

  // The rows of the tables (the same statements serve both engines).
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (const auto& t : kTables) {
      // Gives 8 to 14 rows for each table.
      const int count = 8 + R.Int(7);
      for (int i = 0; i < count; ++i) {
        std::string values;
        for (const auto& c : t.Columns) {
          if (!values.empty()) values += ", ";
          values += R.Chance(18) ? "NULL" : Literal(R, c.Type);
        }
        out.push_back("insert into " + t.Name + " values (" + values + ")");
      }
    }
    return out;
  }

  // The numbers follow the order of kCategoryNames; a category added to one must be added to the
  // other and to kCategories.
  TPair Query(int Category) {
    switch (Category) {
      case 0: return Filter();
      case 1: return Join();
      case 2: return Group();
      case 3: return Distinct();
      case 4: return SetOperation();
      case 5: return Subquery();
      default: return OrderedTop();
    }
  }

  // Whether the last query's rows come in a defined order.
  bool Ordered = false;

 private:
  static std::vector<TRef> RefsOf(const TTable& T, const std::string& Qualifier) {
    std::vector<TRef> out;
    for (const auto& c : T.Columns) out.push_back({Qualifier, c});
    return out;
  }
  // The result is empty when no column has the type, as with Text in t3, so a caller must rule
  // that out before it passes the list to Pick.
  std::vector<TRef> OfType(const std::vector<TRef>& Refs, TType Type) {
    std::vector<TRef> out;
    for (const auto& r : Refs)
      if (r.Column.Type == Type) out.push_back(r);
    return out;
  }

  // A value of the type: a column, or a column with arithmetic.
  TPair Value(const std::vector<TRef>& Refs, const TRef& Column) {
    // A quarter of the Int values get arithmetic with 1 to 3: half of those add, and the rest
    // split evenly between subtracting and multiplying. NULL operands stay NULL, which the
    // enclosing comparison deals with.
    if (Column.Column.Type == TType::Int && R.Chance(25)) {
      const std::string op = R.Chance(50) ? " + " : R.Chance(50) ? " - " : " * ";
      return Same(Column.Text() + op + std::to_string(R.Int(3) + 1));
    }
    if (Column.Column.Type == TType::Float && R.Chance(20)) return Same(Column.Text() + " * 2");
    (void)Refs;
    return Same(Column.Text());
  }

  // A condition over the columns; its SQLite text keeps our NULL rules.
  TPair Condition(const std::vector<TRef>& Refs, int Depth = 0) {
    // Nesting stops at depth 2, so a condition has at most four simple tests. The parentheses make
    // the combination one unit, which lets callers append it after " and " even when it contains
    // an or.
    if (Depth < 2 && R.Chance(35)) {
      const TPair l = Condition(Refs, Depth + 1), r = Condition(Refs, Depth + 1);
      const std::string op = R.Chance(50) ? " and " : " or ";
      return {"(" + l.Ours + op + r.Ours + ")", "(" + l.Theirs + op + r.Theirs + ")"};
    }
    // Here the NULL rules show: with a NULL, our a = 1 is False and its negation True. SQLite
    // agrees only because the inner text is coalesce(a = 1, 0), whose negation is 1.
    if (Depth < 2 && R.Chance(12)) {
      const TPair c = Condition(Refs, Depth + 1);
      return {"not (" + c.Ours + ")", "not (" + c.Theirs + ")"};
    }
    const TRef& x = R.Pick(Refs);
    const std::string col = x.Text();
    const int kind = R.Int(10);
    if (kind == 0) return Same(col + (R.Chance(50) ? " is null" : " is not null"));
    // Text columns that draw this kind fall through to the plain comparison at the end. The bounds
    // are drawn independently, so lo may exceed hi and the range may hold nothing.
    if (kind == 1 && x.Column.Type != TType::Text) {
      const std::string lo = Literal(R, x.Column.Type), hi = Literal(R, x.Column.Type);
      const std::string neg = R.Chance(30) ? " not" : "";
      // Unlike a comparison, this test stays NULL for a NULL column, so the row is dropped even
      // when an outer not is applied.
      return {col + neg + " between " + lo + " and " + hi,
              "(case when " + col + " is null then null else " + col + neg + " between " + lo + " and " + hi +
                  " end)"};
    }
    if (kind == 2) {
      std::string list;
      for (int i = 0, n = 1 + R.Int(3); i < n; ++i) list += (i ? ", " : "") + Literal(R, x.Column.Type);
      const bool neg = R.Chance(30);
      return {col + (neg ? " not in (" : " in (") + list + ")",
              "(case when " + col + " is null then null else " + (neg ? "not " : "") + "coalesce(" + col +
                  " in (" + list + "), 0) end)"};
    }
    if (kind == 3 && x.Column.Type == TType::Text) {
      // SQLite's LIKE ignores the case of ASCII letters by default, which cannot matter here
      // because texts and patterns are all lower case. The count of patterns must match the draw
      // below.
      const std::string patterns[] = {"'a%'", "'%a'", "'_a'", "'%d%'", "'b_'"};
      const std::string p = patterns[R.Int(5)];
      return Same(col + (R.Chance(25) ? " not like " : " like ") + p);
    }
    // A comparison with a literal or another column of the type.
    const char* ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    const std::string op = ops[R.Int(6)];
    // This list holds at least x itself, so the Pick below never meets an empty one.
    const std::vector<TRef> same = OfType(Refs, x.Column.Type);
    const TPair left = Value(Refs, x);
    const TPair right = R.Chance(40) ? Value(Refs, R.Pick(same)) : Same(Literal(R, x.Column.Type));
    // The coalesce goes around the whole comparison, not its operands: for a NULL column,
    // coalesce(a = 0, 0) is 0, while coalesce(a, 0) = 0 would wrongly be true.
    return {left.Ours + op + right.Ours, "coalesce(" + left.Theirs + op + right.Theirs + ", 0)"};
  }

  // Select items: columns, arithmetic over them or a searched CASE, named
  // c0, c1 ...
  TPair Items(const std::vector<TRef>& Refs, int Count, std::vector<TType>* Types = nullptr) {
    TPair out;
    for (int i = 0; i < Count; ++i) {
      const TRef& x = R.Pick(Refs);
      TPair v = Value(Refs, x);
      // One item in ten becomes a CASE instead of the value already drawn. Both branches have the
      // type of x, so the result column has a single type, while the tested column z may be of any
      // type.
      if (R.Chance(10)) {
        const std::vector<TRef> same = OfType(Refs, x.Column.Type);
        const TRef& y = R.Pick(same);
        const TRef& z = R.Pick(Refs);
        const std::string lit = Literal(R, z.Column.Type);
        v = {"case when " + z.Text() + " > " + lit + " then " + x.Text() + " else " + y.Text() + " end",
             "case when coalesce(" + z.Text() + " > " + lit + ", 0) then " + x.Text() + " else " + y.Text() + " end"};
      }
      const std::string as = " as c" + std::to_string(i);
      out.Ours += (i ? ", " : "") + v.Ours + as;
      out.Theirs += (i ? ", " : "") + v.Theirs + as;
      if (Types) Types->push_back(x.Column.Type);
    }
    return out;
  }

  TPair Where(const std::vector<TRef>& Refs) {
    // The empty pair means no filter. Otherwise the text brings its own " where ", so callers can
    // append it directly, or test it for emptiness to choose between " where " and " and ".
    if (R.Chance(20)) return {};
    const TPair c = Condition(Refs);
    return {" where " + c.Ours, " where " + c.Theirs};
  }

  TPair Filter() {
    const TTable& t = R.Pick(kTables);
    const auto refs = RefsOf(t, "");
    const TPair items = Items(refs, 1 + R.Int(3)), where = Where(refs);
    return {"select " + items.Ours + " from " + t.Name + where.Ours,
            "select " + items.Theirs + " from " + t.Name + where.Theirs};
  }

  // Two or three tables joined on equal columns, by a comma list or JOIN.
  struct TFrom {
    // May already end in a WHERE clause, so users of a TFrom append only what can follow one, such
    // as GROUP BY, and never a second WHERE.
    TPair Text;
    std::vector<TRef> Refs;
  };
  TFrom From() {
    TFrom f;
    const std::vector<std::pair<std::string, std::string>> keys = {{"t1", "t2"}, {"t1", "t3"}, {"t2", "t3"}};
    const auto& k = R.Pick(keys);
    const TTable& a = *std::find_if(kTables.begin(), kTables.end(), [&](const TTable& t) { return t.Name == k.first; });
    const TTable& b = *std::find_if(kTables.begin(), kTables.end(), [&](const TTable& t) { return t.Name == k.second; });
    f.Refs = RefsOf(a, a.Name);
    for (const auto& r : RefsOf(b, b.Name)) f.Refs.push_back(r);
    // The columns the two share by name are their join keys.
    std::string on;
    // Only the first shared column is kept: t1 and t2 share both a and s but join on t1.a = t2.a,
    // t1 and t3 join on b, and t2 and t3 on c.
    for (const auto& ca : a.Columns)
      for (const auto& cb : b.Columns)
        if (ca.Name == cb.Name && ca.Type == cb.Type && on.empty()) on = a.Name + "." + ca.Name + " = " + b.Name + "." + cb.Name;
    const int style = R.Int(8);
    if (style == 6) {  // three tables, by a comma list or by JOINs
      const TTable& c = kTables[2];
      const TTable& first = kTables[0];
      const TTable& second = kTables[1];
      // The pair drawn above is dropped, and the references are rebuilt so that select items can
      // name columns of all three tables.
      f.Refs = RefsOf(first, first.Name);
      for (const auto& r : RefsOf(second, second.Name)) f.Refs.push_back(r);
      for (const auto& r : RefsOf(c, c.Name)) f.Refs.push_back(r);
      if (R.Chance(50)) {
        f.Text = Same("t1, t2, t3 where t1.a = t2.a and t2.c = t3.c");
      } else {
        const char* kinds[] = {" join ", " left join "};
        f.Text = Same(std::string("t1") + kinds[R.Int(2)] + "t2 on t1.a = t2.a" + kinds[R.Int(2)] +
                      "t3 on t3.b = t1.b");
      }
      return f;
    }
    if (style == 7) {  // a table with itself
      // The aliases replace the table name as qualifier, since the name alone would not tell the
      // two copies apart.
      f.Refs = RefsOf(a, "x");
      for (const auto& r : RefsOf(a, "y")) f.Refs.push_back(r);
      const std::string key = a.Columns[0].Name;
      f.Text = Same(a.Name + " x, " + a.Name + " y where x." + key + " = y." + key);
      return f;
    }
    if (style == 0) {  // comma join, the equality in WHERE
      // The extra condition can follow " and " directly, because Condition puts its own and/or
      // combinations in parentheses.
      const TPair extra = R.Chance(50) ? Condition(f.Refs) : TPair{};
      f.Text.Ours = a.Name + ", " + b.Name + " where " + on + (extra.Ours.empty() ? "" : " and " + extra.Ours);
      f.Text.Theirs = a.Name + ", " + b.Name + " where " + on + (extra.Theirs.empty() ? "" : " and " + extra.Theirs);
      return f;
    }
    if (style == 1) {  // a cross join with a filter
      const TPair c = Condition(f.Refs);
      f.Text = {a.Name + " cross join " + b.Name + " where " + c.Ours, a.Name + " cross join " + b.Name + " where " + c.Theirs};
      return f;
    }
    const char* kinds[] = {" join ", " left join ", " right join ", " full join ", " inner join "};
    const std::string kind = kinds[style - 2 < 5 ? style - 2 : 0];
    f.Text = Same(a.Name + kind + b.Name + " on " + on);
    // This filter runs after the join, so with an outer join it also sees the rows filled up with
    // NULLs, and the NULL rules of Condition apply to them.
    if (R.Chance(40)) {
      const TPair c = Condition(f.Refs);
      f.Text.Ours += " where " + c.Ours;
      f.Text.Theirs += " where " + c.Theirs;
    }
    return f;
  }

  TPair Join() {
    const TFrom f = From();
    const TPair items = Items(f.Refs, 1 + R.Int(3));
    return {"select " + items.Ours + " from " + f.Text.Ours, "select " + items.Theirs + " from " + f.Text.Theirs};
  }

  TPair Aggregate(const std::vector<TRef>& Refs) {
    const int kind = R.Int(7);
    if (kind == 0) return Same("count(*)");
    const TRef& x = R.Pick(Refs);
    if (kind == 1) return Same("count(" + x.Text() + ")");
    if (kind == 2) return Same("count(distinct " + x.Text() + ")");
    // Sums and averages draw only from Int and Float columns, whereas min and max below use x and
    // so cover Text too.
    const std::vector<TRef> numbers = [&] {
      std::vector<TRef> n = OfType(Refs, TType::Int);
      for (const auto& r : OfType(Refs, TType::Float)) n.push_back(r);
      return n;
    }();
    const TRef& y = R.Pick(numbers);
    if (kind == 3) return Same("sum(" + y.Text() + ")");
    if (kind == 4) return Same("avg(" + y.Text() + ")");
    return Same((kind == 5 ? "min(" : "max(") + x.Text() + ")");
  }

  // Joined tables (Percent of the time) or one table with a filter.
  TFrom JoinedOrFiltered(int Percent) {
    if (R.Chance(Percent)) return From();
    TFrom f;
    const TTable& t = R.Pick(kTables);
    f.Refs = RefsOf(t, "");
    const TPair where = Where(f.Refs);
    f.Text = {t.Name + where.Ours, t.Name + where.Theirs};
    return f;
  }

  TPair Group() {
    const TFrom f = JoinedOrFiltered(30);
    // One query in five has no GROUP BY and aggregates over all rows, which gives one row even
    // when the filter lets nothing through.
    const bool grouped = R.Chance(80);
    const TRef g = R.Pick(f.Refs);
    TPair items = grouped ? Same(g.Text() + " as c0") : TPair{};
    for (int i = 0, n = 1 + R.Int(2); i < n; ++i) {
      const TPair a = Aggregate(f.Refs);
      const std::string sep = items.Ours.empty() ? "" : ", ";
      items.Ours += sep + a.Ours + " as a" + std::to_string(i);
      items.Theirs += sep + a.Theirs + " as a" + std::to_string(i);
    }
    TPair q = {"select " + items.Ours + " from " + f.Text.Ours, "select " + items.Theirs + " from " + f.Text.Theirs};
    if (grouped) {
      q.Ours += " group by " + g.Text();
      q.Theirs += " group by " + g.Text();
      if (R.Chance(35)) {
        // Copied, not bound by reference, because the list from OfType is gone after this
        // statement. In the HAVING below, a max over only NULLs needs no coalesce: False and NULL
        // both drop the group.
        const TRef y = R.Pick(OfType(f.Refs, TType::Int));
        const std::string h = R.Chance(50) ? " having count(*) > " + std::to_string(R.Int(3))
                                            : " having max(" + y.Text() + ") >= " + std::to_string(R.Int(5));
        q.Ours += h;
        q.Theirs += h;
      }
    }
    return q;
  }

  TPair Distinct() {
    const TFrom f = JoinedOrFiltered(40);
    const TPair items = Items(f.Refs, 1 + R.Int(2));
    return {"select distinct " + items.Ours + " from " + f.Text.Ours,
            "select distinct " + items.Theirs + " from " + f.Text.Theirs};
  }

  // One SELECT of a set operation: one column of the type from any table.
  TPair Term(TType Type) {
    // Holds each table once, however many columns of the type it has; otherwise t1, with two Int
    // columns, would be drawn more often. For Text only t1 and t2 qualify.
    std::vector<const TTable*> tables;
    for (const auto& t : kTables)
      for (const auto& c : t.Columns)
        if (c.Type == Type && std::find(tables.begin(), tables.end(), &t) == tables.end()) tables.push_back(&t);
    const TTable& t = *tables[static_cast<size_t>(R.Int(static_cast<int>(tables.size())))];
    const auto refs = RefsOf(t, "");
    const TRef x = R.Pick(OfType(refs, Type));
    const TPair where = Where(refs);
    return {"select " + x.Text() + " as c0 from " + t.Name + where.Ours,
            "select " + x.Text() + " as c0 from " + t.Name + where.Theirs};
  }

  TPair SetOperation() {
    const TType type = R.Chance(60) ? TType::Int : TType::Text;
    // INTERSECT binds tighter than UNION and EXCEPT here; SQLite reads
    // them all left to right, so each run of INTERSECTs is a derived table
    // there.
    std::vector<std::string> ops;
    std::vector<TPair> terms{Term(type)};
    for (int i = 0, n = 1 + R.Int(2); i < n; ++i) {
      const char* choices[] = {" union ", " union all ", " except ", " intersect "};
      ops.push_back(choices[R.Int(4)]);
      terms.push_back(Term(type));
    }
    TPair q{terms[0].Ours, ""};
    std::string run = terms[0].Theirs;
    bool runIntersects = false;
    // Collects neighbouring INTERSECT terms in run and writes them out at the next other operator.
    // For A union B intersect C, union writes "A union " and starts run with B, intersect extends
    // it, and the end adds "select * from (B intersect C)".
    for (size_t i = 0; i < ops.size(); ++i) {
      q.Ours += ops[i] + terms[i + 1].Ours;
      if (ops[i] == " intersect ") {
        run += ops[i] + terms[i + 1].Theirs;
        runIntersects = true;
        continue;
      }
      q.Theirs += (runIntersects ? "select * from (" + run + ")" : run) + ops[i];
      run = terms[i + 1].Theirs;
      runIntersects = false;
    }
    q.Theirs += runIntersects ? "select * from (" + run + ")" : run;
    // With c0 as the only column, tied rows are identical, so the results can be compared in
    // order.
    if (R.Chance(30)) {
      q.Ours += " order by c0";
      q.Theirs += " order by c0";
      Ordered = true;
    }
    return q;
  }

  TPair Subquery() {
    const TTable& t = R.Pick(kTables);
    const auto refs = RefsOf(t, "x");
    const TTable& u = R.Pick(kTables);
    const auto inner = RefsOf(u, "y");
    const TRef& x = R.Pick(refs);
    // Empty when the inner table lacks the type of x, for example a Text x against t3. Kinds 0 and
    // 2 then fall through to the derived table at the end.
    const std::vector<TRef> sameType = OfType(inner, x.Column.Type);
    const TPair items = Items(refs, 1 + R.Int(2));
    const std::string from = " from " + t.Name + " x";
    const int kind = R.Int(5);
    TPair innerWhere = Where(inner);
    // A correlated subquery names the outer row.
    if (R.Chance(50) && !sameType.empty()) {
      // This equality needs no coalesce, because it is joined by and at the top of the WHERE,
      // where NULL and False both reject the row.
      const std::string corr = R.Pick(sameType).Text() + " = " + x.Text();
      innerWhere.Ours += (innerWhere.Ours.empty() ? " where " : " and ") + corr;
      innerWhere.Theirs += (innerWhere.Theirs.empty() ? " where " : " and ") + corr;
    }
    // A NULL in the subquery is where the dialects part. For x = 5 against 1 and NULL, SQLite's IN
    // gives NULL; coalesce turns it into 0, so not in keeps the row, as ours does.
    if (kind == 0 && !sameType.empty()) {  // IN (SELECT ...)
      const TRef& y = R.Pick(sameType);
      const bool neg = R.Chance(30);
      const std::string sub = "(select " + y.Text() + " from " + u.Name + " y";
      return {"select " + items.Ours + from + " where " + x.Text() + (neg ? " not in " : " in ") + sub +
                  innerWhere.Ours + ")",
              "select " + items.Theirs + from + " where (case when " + x.Text() + " is null then null else " +
                  (neg ? "not " : "") + "coalesce(" + x.Text() + " in " + sub + innerWhere.Theirs + "), 0) end)"};
    }
    if (kind == 1) {  // EXISTS
      const std::string neg = R.Chance(30) ? "not " : "";
      return {"select " + items.Ours + from + " where " + neg + "exists (select * from " + u.Name + " y" +
                  innerWhere.Ours + ")",
              "select " + items.Theirs + from + " where " + neg + "exists (select * from " + u.Name + " y" +
                  innerWhere.Theirs + ")"};
    }
    // When the inner filter leaves no rows the aggregate is NULL, and the coalesce makes the
    // comparison False, as it is in our dialect.
    if (kind == 2 && !sameType.empty() && x.Column.Type != TType::Text) {  // compared with an aggregate
      const TRef& y = R.Pick(sameType);
      const std::string agg = R.Chance(50) ? "max(" : "min(";
      const char* ops[] = {" = ", " < ", " >= "};
      const std::string op = ops[R.Int(3)];
      const std::string sub = "(select " + agg + y.Text() + ") from " + u.Name + " y";
      return {"select " + items.Ours + from + " where " + x.Text() + op + sub + innerWhere.Ours + ")",
              "select " + items.Theirs + from + " where coalesce(" + x.Text() + op + sub + innerWhere.Theirs +
                  "), 0)"};
    }
    // A count is never NULL, so the two texts differ only in their inner filter. When correlated,
    // it is counted anew for each outer row.
    if (kind == 3) {  // a scalar subquery in the select list
      return {"select " + items.Ours + ", (select count(*) from " + u.Name + " y" + innerWhere.Ours + ") as n" +
                  from,
              "select " + items.Theirs + ", (select count(*) from " + u.Name + " y" + innerWhere.Theirs +
                  ") as n" + from};
    }
    // A derived table, grouped outside.
    const TRef g = R.Pick(RefsOf(t, ""));
    const TPair where = Where(RefsOf(t, ""));
    // The inner columns are renamed k and v so that the outer query does not depend on the table
    // drawn. Where v is NULL, count(d.v) falls below count(*).
    const std::string d = "(select " + g.Column.Name + " as k, " + t.Columns[0].Name + " as v from " + t.Name;
    return {"select d.k, count(*) as n, count(d.v) as m from " + d + where.Ours + ") d group by d.k",
            "select d.k, count(*) as n, count(d.v) as m from " + d + where.Theirs + ") d group by d.k"};
  }

  TPair OrderedTop() {
    const TTable& t = R.Pick(kTables);
    const auto refs = RefsOf(t, "");
    const int n = 1 + R.Int(3);
    const TPair items = Items(refs, n), where = Where(refs);
    std::string order;
    // Ordering by every output column makes tied rows identical, so neither the order nor the cut
    // made by TOP can differ between engines that break ties differently.
    for (int i = 0; i < n; ++i) order += (i ? ", c" : "c") + std::to_string(i) + (R.Chance(30) ? " desc" : "");
    Ordered = true;
    if (R.Chance(50)) {
      const std::string top = std::to_string(1 + R.Int(5));
      return {"select top " + top + " " + items.Ours + " from " + t.Name + where.Ours + " order by " + order,
              "select " + items.Theirs + " from " + t.Name + where.Theirs + " order by " + order + " limit " + top};
    }
    return {"select " + items.Ours + " from " + t.Name + where.Ours + " order by " + order,
            "select " + items.Theirs + " from " + t.Name + where.Theirs + " order by " + order};
  }

  TRandom R;
};

const char* const kCategoryNames[] = {"Filter", "Join", "Group", "Distinct", "SetOperation", "Subquery", "OrderedTop"};
constexpr int kCategories = 7;
// With seven categories on three back ends this comes to 21000 queries in a full run.
constexpr int kQueriesPerCategory = 1000;

struct TCase {
  TBackend Backend;
  int Category;
};

class SqlConformance : public ::testing::TestWithParam<TCase> {};

// Loads the same rows into both engines, then draws, runs and compares one query at a time. The
// draws depend neither on the back end nor on any answer, so query i of a category has the same
// text on all three back ends.
TEST_P(SqlConformance, AgreesWithSQLite) {
  const TCase c = GetParam();
  // One seed per category: each shard draws its own queries.
  TGenerator gen(20240601u + static_cast<uint64_t>(c.Category));
  auto sql = sql_test::MakeRunner(c.Backend);
  sql_test::TSQLiteOracle oracle;
  const char* schema[] = {"create table t1 (a integer, b integer, s varchar(6), f float)",
                          "create table t2 (a integer, c integer, s varchar(6))",
                          "create table t3 (b integer, c integer, f float)"};
  // SQLite gets the statements one by one, while our side gets them as a single script, hence the
  // semicolons.
  std::string script;
  for (const char* s : schema) {
    oracle.Exec(s);
    script += std::string(s) + ";\n";
  }
  for (const auto& r : gen.Rows()) {
    oracle.Exec(r);
    script += r + ";\n";
  }
  sql->Exec(script);
  int failures = 0;
  // Stops after ten failures, so that one broken feature does not fill the log with a thousand
  // reports.
  for (int i = 0; i < kQueriesPerCategory && failures < 10; ++i) {
    // The generator only ever sets this to true, so a leftover value would make the next unordered
    // query compare in row order.
    gen.Ordered = false;
    const TPair q = gen.Query(c.Category);
    TRows ours;
    // Only our side is guarded: an error here counts as a failure and the loop goes on, whereas an
    // exception from SQLite leaves the loop and ends the test.
    try {
      ours = sql->Query(q.Ours);
    } catch (const Exception& e) {
      ADD_FAILURE() << "query " << i << ": " << q.Ours << "\n  raised " << e.Message;
      ++failures;
      continue;
    }
    TRows theirs = oracle.Query(q.Theirs);
    // Without ORDER BY the engines may return rows in different orders. Sorting both sides
    // compares them as multisets, so a missing or extra duplicate still shows.
    if (!gen.Ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
    }
    if (ours != theirs) {
      ADD_FAILURE() << "query " << i << ": " << q.Ours << "\n  SQLite: " << q.Theirs << "\n  ours:\n"
                    << sql_test::RowsText(ours) << "  SQLite's:\n"
                    << sql_test::RowsText(theirs);
      ++failures;
    }
  }
}

std::vector<TCase> AllCases() {
  std::vector<TCase> out;
  for (TBackend b : {TBackend::Store, TBackend::Memory, TBackend::Disk})
    for (int c = 0; c < kCategories; ++c) out.push_back({b, c});
  return out;
}

// The generated names must be unique and made of letters, digits and underscores; category 0 gives
// "Filter_" followed by the back end's name.
INSTANTIATE_TEST_SUITE_P(, SqlConformance, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<TCase>& i) {
                           return std::string(kCategoryNames[i.param.Category]) + "_" +
                                  sql_test::BackendName(i.param.Backend);
                         });

}  // namespace
