/*
 * Checks the string list through its public calls: sorting and duplicates, index errors,
 * name=value lines, text and delimited forms, events, objects, and streams and files. Small
 * helpers copy a list into a plain vector, fill it, and turn a raised list error into its message,
 * so that a test can compare whole results at once. Many cases sit in tables or build on the list
 * left by the step before, so the order of steps inside a test matters.
 */
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/os/test_support.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/memory_stream.h"

namespace {

using Lines = std::vector<std::string>;

Lines Items(const TStrings& s) {
  Lines r;
  for (Integer i = 0; i < s.Count(); ++i) r.push_back(s[i]);
  return r;
}

// Lines go in through Add, so a list that is already sorted would reorder them; the tests fill
// first and sort later.
void Fill(TStrings& s, const Lines& lines) {
  s.Clear();
  for (const auto& l : lines) s.Add(l);
}

// Makes a marker pointer from a small number. It is only compared, never followed, as the list
// treats objects as opaque.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

// Returns the message of a list error, or "no error" when f finishes, so a missing error shows up
// as a failed comparison. Other exceptions pass through and fail the test.
template <class F>
std::string ListErrorOf(F f) {
  try {
    f();
  } catch (const EStringListError& e) {
    return e.Message;
  }
  return "no error";
}

// Every neighbour in order and every item found where it is.
void ExpectSortedAndFindable(const TStringList& l) {
  // Equal neighbours pass too, since dupAccept allows them.
  for (Integer i = 1; i < l.Count(); ++i) EXPECT_LE(l.CompareStrings(l[i - 1], l[i]), 0) << i;
  for (Integer i = 0; i < l.Count(); ++i) {
    Integer at = -1;
    EXPECT_TRUE(l.Find(l[i], at)) << l[i];
    // Compares the text found and not the index, because with equal items Find may answer another
    // one than i.
    EXPECT_EQ(l.CompareStrings(l[at], l[i]), 0);
  }
}

TEST(TStringList, SortedWithEachDuplicatesMode) {
  struct Case {
    TDuplicates dup;
    Lines expected;
    Integer secondAIndex;
  } cases[] = {
      {dupIgnore, {"a", "b", "c"}, 0},
      {dupAccept, {"A", "a", "b", "c"}, 0},
  };
  for (const Case& c : cases) {
    TStringList l;
    l.Duplicates = c.dup;
    l.SetSorted(true);
    for (const char* s : {"b", "a", "c"}) l.Add(s);
    // Both modes answer 0 for different reasons: dupIgnore returns the place of the "a" it keeps,
    // while dupAccept inserts "A" in front of it.
    EXPECT_EQ(l.Add("A"), c.secondAIndex) << "case-insensitive by default";
    EXPECT_EQ(Items(l), c.expected);
    ExpectSortedAndFindable(l);
  }

  TStringList l;
  l.Duplicates = dupError;
  l.SetSorted(true);
  l.Add("m");
  l.Add("k");
  // "M" equals "m" when case is ignored, so the add is refused and the list must stay at two
  // items.
  EXPECT_EQ(ListErrorOf([&] { l.Add("M"); }), "String list does not allow duplicates");
  EXPECT_EQ(Items(l), (Lines{"k", "m"}));
  // Binary search tells where a missing item would go.
  Integer at = -1;
  EXPECT_FALSE(l.Find("l", at));
  // In {k, m} the "l" belongs before "m", at 1; "z" is past the end, so it gets the count, 2.
  EXPECT_EQ(at, 1);
  EXPECT_FALSE(l.Find("z", at));
  EXPECT_EQ(at, 2);
  EXPECT_EQ(l.IndexOf("M"), 1);
  EXPECT_EQ(l.IndexOf("x"), -1);

  // Positional edits would break the order: refused, nothing changed.
  EXPECT_EQ(ListErrorOf([&] { l.Insert(0, "z"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ListErrorOf([&] { l.Put(0, "z"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ListErrorOf([&] { l.Move(0, 1); }), "Operation not allowed on sorted list");
  EXPECT_EQ(Items(l), (Lines{"k", "m"}));

  // Case-sensitive, both spellings are kept; switching re-sorts.
  TStringList cs;
  cs.SetCaseSensitive(true);
  // No add below raises an error, although "Alpha" and "alpha" both go in: with case counted they
  // are not duplicates.
  cs.Duplicates = dupError;
  cs.SetSorted(true);
  for (const char* s : {"beta", "Alpha", "alpha", "Beta", "gamma"}) cs.Add(s);
  EXPECT_EQ(cs.Count(), 5);
  ExpectSortedAndFindable(cs);
  // Set before the switch, because the two spellings become equal neighbours once case is ignored.
  cs.Duplicates = dupAccept;
  cs.SetCaseSensitive(false);
  ExpectSortedAndFindable(cs);
  EXPECT_EQ(cs.IndexOf("ALPHA") >= 0, true);
}

TEST(TStringList, SortedOrderFollowsTheCzechCollation) {
  // Windows-1250: \xE8 is "č", \xC8 is "Č".
  TStringList l;
  Fill(l, {"d", "i", "ch", "\xE8", "h", "c", "B", "a", "1"});
  l.SetSorted(true);
  // In Czech "ch" is a letter of its own between "h" and "i", and "č" follows "c"; a byte order
  // would place both elsewhere.
  EXPECT_EQ(Items(l), (Lines{"1", "a", "B", "c", "\xE8", "d", "h", "ch", "i"}));
  EXPECT_EQ(l.IndexOf("\xC8"), 4) << "case-insensitive for letters with diacritics too";
  l.SetSorted(false);
  l.SetCaseSensitive(true);
  // Case now counts, so the upper-case letter no longer matches the lower-case one in the list.
  EXPECT_EQ(l.IndexOf("\xC8"), -1);
  TStringList cs;
  cs.SetCaseSensitive(true);
  cs.SetSorted(true);
  for (const char* s : {"B", "b", "A", "a"}) cs.Add(s);
  EXPECT_EQ(Items(cs), (Lines{"a", "A", "b", "B"})) << "lower case first within a letter";
}

TEST(TStringList, SettingSortedSortsAndFindWithDuplicatesGivesTheFirst) {
  TStringList l;
  Fill(l, {"d", "b", "a", "b", "c", "b"});
  l.Duplicates = dupAccept;
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (Lines{"a", "b", "b", "b", "c", "d"}));
  Integer at = -1;
  EXPECT_TRUE(l.Find("b", at));
  EXPECT_EQ(at, 1);
  // Find answers the first of the equals, so the new "b" takes index 1 and pushes the others back.
  EXPECT_EQ(l.Add("b"), 1) << "goes in front of its equals";
}

TEST(TStringList, IndexErrors) {
  TStringList l;
  Fill(l, {"a", "b"});
  EXPECT_EQ(ListErrorOf([&] { l.Get(2); }), "List index out of bounds (2)");
  EXPECT_EQ(ListErrorOf([&] { l.Delete(-1); }), "List index out of bounds (-1)");
  // With two items, Insert takes 0 to 2, where 2 appends; 3 is the first index refused.
  EXPECT_EQ(ListErrorOf([&] { l.Insert(3, "x"); }), "List index out of bounds (3)");
  EXPECT_EQ(ListErrorOf([&] { l.GetObject(7); }), "List index out of bounds (7)");
  EXPECT_EQ(ListErrorOf([&] { l.Exchange(0, 2); }), "List index out of bounds (2)");
  EXPECT_EQ(ListErrorOf([&] { l.Move(0, 2); }), "List index out of bounds (2)");
  // The list holds two lines, so a capacity of 1 would not fit them.
  EXPECT_EQ(ListErrorOf([&] { l.SetCapacity(1); }), "List capacity out of bounds (1)");
  EXPECT_EQ(Items(l), (Lines{"a", "b"})) << "a failed Move loses no line";
  EXPECT_THROW(l.Get(5), EListError);  // the string-list error is a list error
}

TEST(TStringList, NameValueLines) {
  TStringList l;
  Fill(l, {"a=1", "Bee=2", "plain", "x=y=z", "=v"});
  EXPECT_EQ(l.Names(0), "a");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Names(3), "x");
  EXPECT_EQ(l.Values("bee"), "2") << "names compare ignoring case";
  EXPECT_EQ(l.Values("x"), "y=z");
  EXPECT_EQ(l.Values("plain"), "") << "a line without separator has no name";
  // The line "=v" has an empty name and is found by it; "plain" has no separator and is passed
  // over.
  EXPECT_EQ(l.Values(""), "v");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  EXPECT_EQ(l.ValueFromIndex(3), "y=z");
  EXPECT_EQ(l.IndexOfName("X"), 3);
  l.SetValue("a", "9");
  l.SetValue("new", "4");
  // An empty value deletes the line, which moves "x=y=z" from index 3 to 2, where the next step
  // expects it.
  l.SetValue("Bee", "");
  EXPECT_EQ(Items(l), (Lines{"a=9", "plain", "x=y=z", "=v", "new=4"}));
  l.SetValueFromIndex(2, "w");
  // Only the name up to the first separator is kept, so "y=z" is replaced as a whole.
  EXPECT_EQ(l[2], "x=w");
  // Lines are split afresh at each lookup, so the new separator counts at once.
  l.NameValueSeparator = ':';
  l.Add("k:v");
  EXPECT_EQ(l.Values("k"), "v");

  // A sorted list takes new names too.
  TStringList s;
  s.SetSorted(true);
  s.SetValue("b", "2");
  // "a=1" is added second but lands first, because a new name goes through Add.
  s.SetValue("a", "1");
  EXPECT_EQ(Items(s), (Lines{"a=1", "b=2"}));
}

TEST(TStrings, TextSplitsOnAnyLineBreakAndJoinsWithCrLf) {
  // "\r\r\n" is a lone CR and then a CR LF, hence two empty lines. A NUL is ordinary text and
  // doesn't end the line.
  struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"", {}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n\r", {"", ""}},
      {"\r\r\n", {"", ""}},
      {std::string("n\0l", 3), {std::string("n\0l", 3)}},
      {"x \t\r\n y", {"x \t", " y"}},
  };
  TStringList l;
  for (const auto& c : cases) {
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.lines) << c.text;
  }
  Fill(l, {"a", "", "b"});
  EXPECT_EQ(l.Text(), "a\r\n\r\nb\r\n");
  // The text ends in CR LF, yet three lines come back and not four, so writing and reading agree.
  l.SetText(l.Text());
  EXPECT_EQ(Items(l), (Lines{"a", "", "b"}));
}

TEST(TStrings, CommaTextBothWays) {
  // Each case is written and read back. {""} and {} must differ in text, or one of them could not
  // return: the first is a pair of quotes, the second nothing.
  struct {
    Lines lines;
    std::string text;
  } cases[] = {
      {{"a", "b", "c"}, "a,b,c"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{""}, "\"\""},
      {{"", "a"}, ",a"},
      {{"a", ""}, "a,"},
      {{"", ""}, ","},
      {{}, ""},
      {{"a,b"}, "\"a,b\""},
      {{"x\ty"}, "\"x\ty\""},
      {{"\xE8" "ern\xE1"}, "\xE8" "ern\xE1"},  // letters above 127 are not blanks
      {{"a;b"}, "a;b"},
  };
  TStringList l;
  for (const auto& c : cases) {
    Fill(l, c.lines);
    EXPECT_EQ(l.GetCommaText(), c.text);
    l.SetCommaText(c.text);
    EXPECT_EQ(Items(l), c.lines) << c.text;
  }
  // Reading only: blanks split outside quotes and are trimmed around items.
  struct {
    // These forms are accepted but not what the list itself would write. The NUL in the last case
    // splits items, because every character up to the space counts as a blank.
    std::string text;
    Lines lines;
  } reads[] = {
      {"a b", {"a", "b"}},
      {"  a , b  ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"open", {"open"}},
      {"\"a\"\"b\",c", {"a\"b", "c"}},
      {std::string("a\0b", 3), {"a", "b"}},
  };
  for (const auto& r : reads) {
    l.SetCommaText(r.text);
    EXPECT_EQ(Items(l), r.lines) << r.text;
  }
}

TEST(TStrings, DelimitedTextWithOwnDelimiterAndQuote) {
  TStringList l;
  l.Delimiter = ';';
  l.QuoteChar = '\'';
  Fill(l, {"a;b", "c d", "it's", "x,y", "q\"q"});
  // Only what clashes with the current settings is quoted: "it's" holds the quote, which is
  // doubled, while "x,y" stays bare because the delimiter is ";".
  EXPECT_EQ(l.GetDelimitedText(), "'a;b';'c d';'it''s';x,y;q\"q");
  // The comma form ignores both settings, so now "x,y" is quoted and "it's" is bare.
  EXPECT_EQ(l.GetCommaText(), "a;b,\"c d\",it's,\"x,y\",\"q\"\"q\"");
  l.SetDelimitedText(l.GetDelimitedText());
  EXPECT_EQ(Items(l), (Lines{"a;b", "c d", "it's", "x,y", "q\"q"}));

  // Any list survives a round trip, whatever its characters.
  std::mt19937 rng(12345);
  // Holds both delimiters, both quotes, a space, a tab and a NUL, so each rule for quoting comes
  // up. The NUL is appended on its own after the nine counted characters.
  const std::string alphabet = std::string("ab \"',;\t\xE9", 9) + std::string(1, '\0');
  for (int round = 0; round < 300; ++round) {
    // Up to four lines of up to three characters, so that the edge cases, no lines and a single
    // empty line, can turn up too.
    Lines lines(rng() % 5);
    for (auto& s : lines) {
      const size_t len = rng() % 4;
      for (size_t i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    }
    Fill(l, lines);
    l.SetDelimitedText(l.GetDelimitedText());
    ASSERT_EQ(Items(l), lines) << l.GetDelimitedText();
    Fill(l, lines);
    l.SetCommaText(l.GetCommaText());
    ASSERT_EQ(Items(l), lines) << l.GetCommaText();
  }
}

TEST(TStringList, ChangeEventsFireOncePerUpdateBracket) {
  TStringList l;
  int changing = 0, changed = 0;
  Integer countSeen = -1;
  l.OnChanging = [&](TStrings*) { ++changing; };
  l.OnChange = [&](TStrings* sender) {
    ++changed;
    // Read inside the event, so it shows that OnChange comes after the list has changed.
    countSeen = sender->Count();
  };
  l.Add("a");
  l.Add("b");
  l.Delete(0);
  EXPECT_EQ(changing, 3);
  EXPECT_EQ(changed, 3);

  changing = changed = 0;
  l.BeginUpdate();
  l.BeginUpdate();
  for (const char* s : {"x", "y", "z"}) l.Add(s);
  // Lowers the count from 2 to 1, so the events still wait.
  l.EndUpdate();
  EXPECT_EQ(changed, 0) << "still inside the outer bracket";
  l.Exchange(0, 1);
  l.EndUpdate();
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  // "b" was left from before the bracket, and x, y and z joined it.
  EXPECT_EQ(countSeen, 4);

  changing = changed = 0;
  l.SetText("1\r\n2\r\n3");
  EXPECT_EQ(changed, 1) << "SetText is one change";
  l.SetCommaText("p,q");
  EXPECT_EQ(changed, 2);
  l.Sort();
  // "p" and "q" are already in order, but sorting two or more items counts as a change all the
  // same.
  EXPECT_EQ(changed, 3);
  l.EndUpdate();  // unpaired: ignored
  EXPECT_EQ(changed, 3);
  l.Clear();
  l.Clear();  // already empty: no event
  // One each for SetText, SetCommaText, Sort and the first Clear.
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(changing, 4);
}

TEST(TStringList, ObjectsTravelWithTheirLines) {
  TStringList l;
  l.AddObject("c", P(3));
  l.AddObject("a", P(1));
  l.AddObject("b", P(2));
  // The list is c, a, b here; the exchange makes it a, c, b, and the move then c, b, a, with each
  // object following its line.
  EXPECT_EQ(l.IndexOfObject(P(2)), 2);
  l.Exchange(0, 1);
  EXPECT_EQ(l.Objects(0), P(1));
  l.Move(0, 2);
  EXPECT_EQ(Items(l), (Lines{"c", "b", "a"}));
  EXPECT_EQ(l.Objects(2), P(1));
  l.Sort();
  // The objects were numbered in the order of the letters, so after sorting they must read 1, 2,
  // 3.
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(l.Objects(i), P(i + 1));
  l.Put(0, "A");
  EXPECT_EQ(l.Objects(0), P(1)) << "Put keeps the object";

  TStringList copy;
  copy.Delimiter = '|';
  l.Delimiter = ';';
  copy.Assign(l);
  EXPECT_TRUE(copy.Equals(l));
  EXPECT_EQ(copy.Objects(2), P(3));
  EXPECT_EQ(copy.Delimiter, ';');
  // Adds the list to itself: it must double once and stop.
  copy.AddStrings(copy);
  EXPECT_EQ(Items(copy), (Lines{"A", "b", "c", "A", "b", "c"}));
}

TEST(TStringList, CustomSortIsStable) {
  TStringList l;
  Fill(l, {"ccc", "a", "bb", "b", "aaa", "c"});
  l.CustomSort([](TStringList* list, Integer i, Integer j) {
    return static_cast<int>(list->Get(i).size()) - static_cast<int>(list->Get(j).size());
  });
  // Lines of equal length keep the order they were filled in: a, b, c and then ccc before aaa.
  EXPECT_EQ(Items(l), (Lines{"a", "b", "c", "bb", "ccc", "aaa"}));
}

TEST(TStrings, LoadAndSaveStreamsAndFiles) {
  TStringList l;
  Fill(l, {"one", "two"});
  TMemoryStream m;
  // Four bytes ahead of the lines show that saving writes at the current position and loading
  // starts from it.
  m.WriteBuffer("skip", 4);
  l.SaveToStream(m);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize())),
            "skipone\r\ntwo\r\n");
  m.SetPosition(4);
  TStringList r;
  r.LoadFromStream(m);  // from the position on
  EXPECT_EQ(Items(r), (Lines{"one", "two"}));

  const os_test::TScratchDir scratch("velto_sl");
  const std::string dir = scratch.Path;
  const std::string name = dir + "/lines.txt";
  Fill(l, {"x=1", "", "z"});
  l.SaveToFile(name);
  r.LoadFromFile(name);
  EXPECT_TRUE(r.Equals(l));
  // Opening the missing file fails before the list is cleared, which the next check relies on.
  EXPECT_THROW(r.LoadFromFile(dir + "/missing.txt"), EFOpenError);
  EXPECT_TRUE(r.Equals(l)) << "a failed load leaves the list as it was";
}

}  // namespace
