/*
 * Finds the table name and the sort order of a query without a full SQL parser. ReadTextTokens
 * cuts the text into tokens, and both public functions then search that list for keywords. Quotes
 * and brackets are stripped on the way, so the token kind is what still tells a name or string
 * from a keyword.
 */
#include "platform/db/sql_text.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "platform/rtl/collation.h"

namespace {

// A rough reading of an SQL text, enough to find its parts by their words:
// words (letters, digits, "_", "." and the upper half of the code page),
// names in double quotes or brackets, strings in single quotes, and any
// other character alone; Depth counts the parentheses around it.
struct TTextToken {
  enum TKind { tkWord, tkName, tkString, tkOther } Kind;
  AnsiString Text;
  Integer Depth;
  // Only bare words match, so a column quoted as "order" is not taken for the keyword.
  bool Is(std::string_view Word) const { return Kind == tkWord && AnsiSameText(Text, Word); }
};

std::vector<TTextToken> ReadTextTokens(const AnsiString& Text) {
  auto wordChar = [](char c) {
    // The casts matter: std::isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
  };
  std::vector<TTextToken> tokens;
  Integer depth = 0;
  for (size_t i = 0; i < Text.size();) {
    const char ch = Text[i];
    if (std::isspace(static_cast<unsigned char>(ch))) {
      ++i;
    } else if (ch == '\'' || ch == '"' || ch == '[') {
      const char close = ch == '[' ? ']' : ch;
      const size_t end = Text.find(close, i + 1);
      // Without a closing mark the token takes the rest of the text, and i ends up past the end,
      // which stops the loop.
      const size_t stop = end == AnsiString::npos ? Text.size() : end;
      tokens.push_back({ch == '\'' ? TTextToken::tkString : TTextToken::tkName, Text.substr(i + 1, stop - i - 1), depth});
      i = stop + 1;
    } else if (wordChar(ch)) {
      size_t end = i;
      while (end < Text.size() && wordChar(Text[end])) ++end;
      tokens.push_back({TTextToken::tkWord, Text.substr(i, end - i), depth});
      i = end;
    } else {
      // Lowered before the token is stored, so both parentheses carry the outer depth: "(a)" gives
      // 0, 1, 0. A stray ")" cannot take the depth below zero.
      if (ch == ')' && depth > 0) --depth;
      tokens.push_back({TTextToken::tkOther, AnsiString(1, ch), depth});
      if (ch == '(') ++depth;
      ++i;
    }
  }
  return tokens;
}

}  // namespace

AnsiString TableNameOfSQL(const AnsiString& SQL) {
  const std::vector<TTextToken> tokens = ReadTextTokens(SQL);
  // Writing i + 1 on the left avoids the wraparound that size() - 1 would have on an empty list. A
  // "(" after FROM is no name, so the search goes on: "from (select a from t)" gives t.
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].Is("FROM") && (tokens[i + 1].Kind == TTextToken::tkWord || tokens[i + 1].Kind == TTextToken::tkName))
      return tokens[i + 1].Text;
  return AnsiString();
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(const AnsiString& SQL) {
  const std::vector<TTextToken> tokens = ReadTextTokens(SQL);
  size_t at = tokens.size();
  // The last match at depth 0 wins; an ORDER BY in parentheses belongs to a subquery or window.
  // With no match, at stays at the end and the result is null.
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].Depth == 0 && tokens[i].Is("ORDER") && tokens[i + 1].Is("BY")) at = i + 2;
  AnsiString fields, descFields;
  for (size_t i = at; i < tokens.size();) {
    if (tokens[i].Kind != TTextToken::tkWord && tokens[i].Kind != TTextToken::tkName) break;
    AnsiString name = tokens[i].Text;
    const size_t dot = name.rfind('.');
    // Drops the qualifier, t.a becoming a. In a quoted name the dot is part of the name and stays.
    if (tokens[i].Kind == TTextToken::tkWord && dot != AnsiString::npos) name = name.substr(dot + 1);
    fields += (fields.empty() ? "" : ";") + name;
    ++i;
    // "order by t.a desc, b" ends with Fields "a;b" and DescFields "a".
    if (i < tokens.size() && tokens[i].Is("DESC")) {
      descFields += (descFields.empty() ? "" : ";") + name;
      ++i;
    } else if (i < tokens.size() && tokens[i].Is("ASC")) {
      ++i;
    }
    if (i >= tokens.size() || tokens[i].Text != ",") break;
    ++i;
  }
  // No sort order is reported as null, so callers must test the result.
  if (fields.empty()) return nullptr;
  auto order = std::make_unique<TIndexDef>(nullptr);
  order->Fields = fields;
  order->DescFields = descFields;
  return order;
}
