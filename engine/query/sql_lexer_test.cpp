/*
 * Checks how TABSLexer cuts SQL text into commands and tokens by rendering the whole stream as one
 * string, so that kind, reserved-word number, text and position are compared together. Lex drives
 * the lexer with NextCommand, then GetCurrentToken and GetNextToken, and turns an engine exception
 * into text, which lets error rows share a table with valid ones. The parameter tests feed the
 * same renderer a filled list, and call the lexer directly where a token's value or the cursor
 * position matters.
 */
#include "engine/query/sql_lexer.h"

#include <gtest/gtest.h>

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/exceptions.h"

namespace {

// Renders every command as "kind:id:text@line:col" tokens separated by
// blanks, commands separated by " | "; a lexical error as "E<code>".
std::string Lex(const std::string& sql, const TABSSQLParams* params = nullptr) {
  // The lexer is built inside the try because its constructor can already raise, for instance on a
  // placeholder without a usable value.
  try {
    TABSLexer lexer(sql, params);
    std::string out;
    while (lexer.NextCommand()) {
      if (!out.empty()) out += " | ";
      TToken t;
      bool first = true;
      // GetCurrentToken reads the token at position 0 without moving, so the first token is not
      // skipped; each GetNextToken then moves before it reads.
      for (bool ok = lexer.GetCurrentToken(t); ok; ok = lexer.GetNextToken(t)) {
        if (!first) out += ' ';
        first = false;
        out += std::to_string(t.TokenType) + ":";
        if (t.ReservedWord != AnyReservedWord) out += std::to_string(t.ReservedWord) + ":";
        out += t.Text + "@" + std::to_string(t.LineNum) + ":" + std::to_string(t.ColumnNum);
      }
    }
    return out;
  } catch (const EABSException& e) {
    return "E" + std::to_string(e.NativeError) + " " + e.Message;
  }
}

struct LexCase {
  const char* sql;
  const char* tokens;
};

TEST(SqlLexer, TokenTable) {
  const LexCase cases[] = {
      // commands
      {"select 1; select 2", "6:179:select@1:1 4:1@1:8 | 6:179:select@1:11 4:2@1:18"},
      {"select 1;", "6:179:select@1:1 4:1@1:8"},
      {"select 1;;select 2", "6:179:select@1:1 4:1@1:8 | 6:179:select@1:11 4:2@1:18"},
      {"", ""},
      {" ; ;", ""},
      // quotes
      {"'it''s'", "2:it's@1:1"},
      {"\"a\"\"b\"", "2:a\"b@1:1"},
      {"[select]", "3:select@1:1"},
      {"[a]]b]", "3:a]b@1:1"},
      {"`or\\`der` ``", "1:or`der@1:1 1:@1:11"},
      {"'a;b' x", "2:a;b@1:1 1:x@1:7"},
      {"'l1\nl2' x", "2:l1\nl2@1:1 1:x@2:5"},
      // comments and white space
      {"select 1 -- note", "6:179:select@1:1 4:1@1:8"},
      {"select /* note */ 1", "6:179:select@1:1 4:1@1:19"},
      {"a /* x\ny */ b", "1:a@1:1 1:b@2:6"},
      {"a\r\n\tb", "1:a@1:1 1:b@2:2"},
      // words end at operators and punctuation
      {"t.a", "1:t@1:1 11:.@1:2 1:a@1:3"},
      {"a+b", "1:a@1:1 1:+@1:2 1:b@1:3"},
      {"1+2", "4:1@1:1 1:+@1:2 4:2@1:3"},
      {"a-1", "1:a@1:1 1:-@1:2 4:1@1:3"},
      {"x=-5", "1:x@1:1 1:=@1:2 1:-@1:3 4:5@1:4"},
      {"a<=b<>c>=d<e>f", "1:a@1:1 1:<=@1:2 1:b@1:4 1:<>@1:5 1:c@1:7 1:>=@1:8 1:d@1:10 1:<@1:11 "
                         "1:e@1:12 1:>@1:13 1:f@1:14"},
      {"a||b|c", "1:a@1:1 1:||@1:2 1:b@1:4 1:|@1:5 1:c@1:6"},
      {"f(a,b)", "1:f@1:1 8:(@1:2 1:a@1:3 10:,@1:4 1:b@1:5 9:)@1:6"},
      {"a*b/c", "1:a@1:1 1:*@1:2 1:b@1:3 1:/@1:4 1:c@1:5"},
      {"END-EXEC end-exec", "6:74:END-EXEC@1:1 6:74:end-exec@1:10"},
      {"end-x", "6:73:end@1:1 1:-@1:4 1:x@1:5"},
      {"a%b c!", "1:a%b@1:1 1:c!@1:5"},
      // reserved words: by table index above 0, case-insensitive
      {"Select FROM absolute sqrt", "6:179:Select@1:1 6:90:FROM@1:8 1:absolute@1:13 6:281:sqrt@1:22"},
      // numbers
      {"12 1.5 1.5E-3 2e+4 .5 7E2", "4:12@1:1 5:1.5@1:4 5:1.5E-3@1:8 5:2e+4@1:15 5:.5@1:20 5:7E2@1:23"},
      {"1.5e3-2", "5:1.5e3@1:1 1:-@1:6 4:2@1:7"},
      {"12abc", "E30062 Invalid numeric symbol 'a' at line 1, column 3 - Native error: 30062"},
      {"1.2.3", "E30062 Invalid numeric symbol '.' at line 1, column 4 - Native error: 30062"},
      {"1E", "E30062 Invalid numeric symbol ' ' at line 1, column 3 - Native error: 30062"},
      // a sign after DEFAULT, MINVALUE, MAXVALUE belongs to the number
      {"DEFAULT -1 MINVALUE -5 MAXVALUE +7.5", "6:59:DEFAULT@1:1 4:-1@1:9 6:252:MINVALUE@1:12 4:-5@1:21 "
                                              "6:251:MAXVALUE@1:24 5:+7.5@1:33"},
      {"DEFAULT - x", "6:59:DEFAULT@1:1 1:-@1:9 1:x@1:11"},
      // structure errors
      {"select (1", "E30059 Missing symbol ')' at line 1, column 8 - Native error: 30059"},
      {"select ((1)", "E30059 Missing symbol ')' at line 1, column 8 - Native error: 30059"},
      {"select 1)", "E30060 Unexpected symbol ')' found at line 1, column 9 - Native error: 30060"},
      {") (", "E30060 Unexpected symbol ')' found at line 1, column 1 - Native error: 30060"},
      {"(a; b)", "E30059 Missing symbol ')' at line 1, column 1 - Native error: 30059"},
      {"select 'abc", "E30061 Unterminated string at line 1, column 8 - Native error: 30061"},
      {"x\n [abc", "E30061 Unterminated string at line 2, column 2 - Native error: 30061"},
  };
  for (const auto& c : cases) EXPECT_EQ(Lex(c.sql), c.tokens) << "SQL: " << c.sql;
}

// Named parameters match without regard to case, but the token keeps the spelling of the SQL text:
// ":Id" finds "ID" and renders as Id. Placeholders go by position and are named Param1, Param2,
// whatever the list calls its items.
TEST(SqlLexer, ParametersBecomeValues) {
  TABSSQLParams params;
  TABSSQLParam* id = params.AddParam("ID");
  id->SetAsString("42");
  TABSSQLParam* second = params.AddParam("other");
  second->SetAsString("x");

  EXPECT_EQ(Lex("where x = :Id", &params), "6:224:where@1:1 1:x@1:7 1:=@1:9 7:Id@1:11");
  EXPECT_EQ(Lex("values (?, ?)", &params), "6:218:values@1:1 8:(@1:8 7:Param1@1:9 10:,@1:10 7:Param2@1:12 9:)@1:13");
  EXPECT_EQ(Lex("a=:id:other", &params), "1:a@1:1 1:=@1:2 7:id@1:3 7:other@1:6");

  TABSLexer lexer("x = :id", &params);
  // Clear destroys the parameters before any token is read, so the value 42 below can only come
  // from a copy made while the lexer was constructed.
  params.Clear();  // the tokens hold copies
  ASSERT_TRUE(lexer.NextCommand());
  TToken t;
  // Positions count from 0 within a command: x is 0, = is 1 and the parameter is 2.
  lexer.SetPositionAndGetToken(2, t);
  ASSERT_EQ(t.TokenType, tktParameter);
  ASSERT_NE(t.ParamValue, nullptr);
  EXPECT_EQ(t.ParamValue->GetAsString(), "42");
}

TEST(SqlLexer, ParameterErrors) {
  TABSSQLParams params;
  params.AddParam("untyped");
  EXPECT_EQ(Lex(":missing", &params), "E30358 Value for parameter 'missing' not found - Native error: 30358");
  EXPECT_EQ(Lex(":untyped", &params),
            "E20271 Parameter \"untyped\" is of an unknown data type - Native error: 20271");
  // No NextCommand is needed for the error: parameters are resolved in the constructor.
  EXPECT_THROW(TABSLexer("? ?", &params), EABSException);  // the first is untyped
  TABSSQLParams one;
  one.AddParam()->SetAsString("v");
  // A placeholder beyond the list is named.
  EXPECT_EQ(Lex("? ?", &one), "E30358 Value for parameter 'Param2' not found - Native error: 30358");
  // A null list behaves like an empty one as soon as the text asks for a value.
  EXPECT_EQ(Lex("?", nullptr), "E30358 Value for parameter 'Param1' not found - Native error: 30358");
  // With one item only index 0 is valid, so an index equal to the count must already raise.
  EXPECT_THROW(one.Items(1), EListError);
}

TEST(SqlLexer, Navigation) {
  TABSLexer lexer("a b c; d", nullptr);
  TToken t;
  EXPECT_FALSE(lexer.GetCurrentToken(t));  // before the first command
  EXPECT_EQ(t.TokenType, tktNone);
  ASSERT_TRUE(lexer.NextCommand());
  // LookAhead delivers the following token but leaves the position at 0, so the next GetNextToken
  // delivers b again.
  EXPECT_TRUE(lexer.LookAhead(t));
  EXPECT_EQ(t.Text, "b");
  EXPECT_EQ(lexer.GetPosition(), 0);
  EXPECT_TRUE(lexer.GetNextToken(t));
  EXPECT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "c");
  EXPECT_FALSE(lexer.GetNextToken(t));
  EXPECT_EQ(t.TokenType, tktNone);
  EXPECT_EQ(t.Text, "");
  EXPECT_FALSE(lexer.GetNextToken(t));  // stays past the end
  EXPECT_TRUE(lexer.SetPosition(1));
  EXPECT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "b");
  // The command has three tokens, at 0 to 2, so 3 is the first position refused. NextCommand still
  // moves on to d after these failed calls.
  EXPECT_FALSE(lexer.SetPosition(3));
  EXPECT_FALSE(lexer.SetPosition(7));
  EXPECT_TRUE(lexer.NextCommand());
  EXPECT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "d");
  EXPECT_FALSE(lexer.NextCommand());
  EXPECT_FALSE(lexer.NextCommand());
}

}  // namespace
