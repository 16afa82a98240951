/*
 * Runs the info-file reader over literal texts: single tags, the file list, version dates and the
 * upgrade method. Most cases stand in tables that one expectation walks, printing the input text
 * when it fails. The tests share no state, so they can run in any order.
 */
#include "upgrader/info_file.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace {

using upgrader::GetTag;
using upgrader::ParseVersionDate;
using upgrader::ReadFileList;
using upgrader::ReadUpgradeMethod;

TEST(InfoFile, TagTable) {
  struct Case {
    const char* Text;
    const char* Key;
    bool Multiline;
    const char* Value;
  } cases[] = {
      {"#url=http://x/a.exe\r\n#date=02/20/2005\r\n", "date", false, "02/20/2005"},
      {"#Date=02/20/2005", "date", false, "02/20/2005"},     // the text's case does not matter
      {"#DATE=Mixed Case Value\n", "date", false, "Mixed Case Value"},  // the value's does
      {"#date=", "date", false, ""},
      {"nothing here", "date", false, ""},
      {"#date =02/20/2005", "date", false, ""},
      {"#version=1.0.0.10\t# trailing", "version", false, "1.0.0.10"},
      {"#message={Nová verze\r\nřádek}\r\n#url=x", "message", true, "Nová verze\r\nřádek"},
      {"#message={never closed\r\nline", "message", true, "never closed\r\nline"},
      {"#message=one line only\r\n", "message", true, ""},
      {"#message={a}b}", "message", true, "a"},
      // A single-line read of a braced value keeps the brace.
      {"#message={x}", "message", false, "{x}"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetTag(c.Text, c.Key, c.Multiline), c.Value) << c.Text;
}

// The next number asked for depends on how many files were found, not on the last number read:
// "url" and "url0" make two, so "url3" follows and "url2" is passed over.
TEST(InfoFile, FileListNumbering) {
  struct Case {
    const char* Text;
    std::vector<std::string> Files;
  } cases[] = {
      {"#url=a\n#url2=b\n#url3=c\n", {"a", "b", "c"}},
      {"#url=a\n#url1=b\n", {"a"}},  // with "url" the numbering goes on at url2
      {"#url1=a\n#url2=b\n", {"a", "b"}},
      {"#url0=a\n#url2=b\n", {"a", "b"}},
      {"#url=a\n#url0=b\n#url3=c\n#url2=skipped\n", {"a", "b", "c"}},
      {"#url=a\n#url3=b\n", {"a"}},
      {"no tags", {}},
      {"#URL=http://HOST/Velto1.EXE\n", {"http://HOST/Velto1.EXE"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFileList(c.Text), c.Files) << c.Text;
}

TEST(InfoFile, VersionDatesAreMonthDayYear) {
  EXPECT_EQ(ParseVersionDate("02/20/2005"), EncodeDate(2005, 2, 20));
  EXPECT_EQ(ParseVersionDate("2/3/2005"), EncodeDate(2005, 2, 3));
  EXPECT_LT(ParseVersionDate("02/19/2005"), ParseVersionDate("02/20/2005"));
  // As text "12/31/2004" sorts after "01/01/2005", so this holds only if the result orders by year
  // first.
  EXPECT_LT(ParseVersionDate("12/31/2004"), ParseVersionDate("01/01/2005"));
  // "13/01/2005" would be a good date with the day first, and "02/30/2005" has plausible numbers
  // but names no real day; both must raise.
  for (const char* bad : {"", "2005-02-20", "02/20", "13/01/2005", "02/30/2005", "aa/bb/cccc", "02/20/", "0/1/2005"})
    EXPECT_THROW(ParseVersionDate(bad), EConvertError) << bad;
}

TEST(InfoFile, UpgradeMethod) {
  EXPECT_EQ(ReadUpgradeMethod("#method=1"), 1);
  // Text after the digit is accepted, whereas a letter before it, as in "x1" below, gives 0.
  EXPECT_EQ(ReadUpgradeMethod("#method=2 (web)"), 2);
  EXPECT_EQ(ReadUpgradeMethod("#method=0"), 0);
  EXPECT_EQ(ReadUpgradeMethod("#method=x1"), 0);
  EXPECT_EQ(ReadUpgradeMethod(""), 0);
}

}  // namespace
