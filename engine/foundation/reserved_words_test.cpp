/*
 * Pins the tables by their sizes, by sampled ids looked up in both directions and by the form of
 * the words, so that an edit that shifts the order fails here.
 */
#include "engine/foundation/reserved_words.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SQLReservedWords, IdsAreFixed) {
  ASSERT_EQ(SQLReservedWords.size(), 282u);
  // The samples take in the first and last id and both sides of the group borders, 229/230 and
  // 265/266, where a shifted word shows.
  const std::pair<int, std::string_view> spots[] = {
      {0, "ABSOLUTE"}, {17, "BIT"}, {53, "DATE"}, {74, "END-EXEC"}, {128, "MEMORY"},
      {130, "MINUS"}, {202, "TOP"}, {229, "ZONE"}, {230, "PASSWORD"}, {237, "INDEX"},
      {265, "TRUNCATE"}, {266, "ABS"}, {281, "SQRT"},
  };
  for (const auto& [id, word] : spots) {
    EXPECT_EQ(SQLReservedWords[id], word) << id;
    EXPECT_EQ(FindSQLReservedWord(word), id) << word;
  }
}

TEST(SQLReservedWords, AreDistinctUpperCaseWords) {
  std::set<std::string_view> seen;
  for (std::string_view w : SQLReservedWords) {
    // insert reports false for a word already seen, which would leave two ids for one word.
    EXPECT_TRUE(seen.insert(w).second) << w;
    ASSERT_FALSE(w.empty());
    for (char c : w) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_' || c == '-') << w;
  }
  EXPECT_EQ(FindSQLReservedWord("select"), -1);  // callers upper-case first
  EXPECT_EQ(FindSQLReservedWord("SELECTX"), -1);
}

TEST(PageTypeNames, NameEachStoredId) {
  ASSERT_EQ(PageTypeNames.size(), 13u);
  EXPECT_EQ(PageTypeNames[0], "Unknown Page");
  EXPECT_EQ(PageTypeNames[4], "FileSystemDirectory Page");
  EXPECT_EQ(PageTypeNames[8], "TableMetaData Page");
  EXPECT_EQ(PageTypeNames[12], "TableIndex Page");
}

}  // namespace
