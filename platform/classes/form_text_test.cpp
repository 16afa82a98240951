/*
 * Checks form text in both directions: a sample tree is parsed, inspected field by field and
 * printed, string units are converted to ANSI and wide targets, and malformed inputs are matched
 * against the exact error text. Parsing leaves strings as units, so the conversion tests call
 * ToAnsi and ToWide on the parsed values. The tests share no state, and their inputs are literals.
 */
#include "platform/classes/form_text.h"

#include <gtest/gtest.h>

namespace {

using classes::FormValue;
using classes::ParseFormText;
using classes::PrintFormText;

TEST(FormText, ParsesEveryValueKindAndPrintsItBack) {
  const std::string text =
      "object Form1: TForm1\n"
      "  Left = -8\n"
      "  Big = 1099511627776\n"
      "  Ratio = 1.5\n"
      "  Caption = 'It''s '#232'l'#225'nek'#13#10'x'\n"
      "  Empty = ''\n"
      "  Align = alClient\n"
      "  DataSource = fotbalvysledky.DataSource1\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  NoStyle = []\n"
      "  Lines.Strings = (\n"
      "    'first'\n"
      "    (\n"
      "      1\n"
      "      2))\n"
      "  Columns = <\n"
      "    item\n"
      "      FieldName = 'kolo'\n"
      "      Title.Caption = 'Kolo'\n"
      "    end\n"
      "    item\n"
      "    end>\n"
      "  Pages = <>\n"
      "  Picture.Data = {\n"
      "    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n"
      "    FF}\n"
      "  object Panel1: TPanel\n"
      "    object : TLabel\n"
      "    end\n"
      "  end\n"
      "end\n";
  const classes::FormObject root = ParseFormText(text);
  EXPECT_EQ(root.name, "Form1");
  EXPECT_EQ(root.className, "TForm1");
  // The checks below index props by position, so the count is asserted first; a mismatch stops the
  // test before an index can run past the end.
  ASSERT_EQ(root.props.size(), 13u);
  EXPECT_EQ(root.props[0].value.integer, -8);
  // 2 to the 40th, which would not fit a 32-bit integer.
  EXPECT_EQ(root.props[1].value.integer, 1099511627776LL);
  EXPECT_EQ(root.props[2].value.kind, FormValue::Float);
  AnsiString caption;
  ASSERT_TRUE(root.props[3].value.ToAnsi(caption));
  // The doubled quote becomes one, and codes 232, 225, 13 and 10 become the bytes E8, E1, CR and
  // LF.
  EXPECT_EQ(caption, "It's \xe8l\xe1nek\r\nx");
  EXPECT_EQ(root.props[6].value.ident, "fotbalvysledky.DataSource1");
  EXPECT_EQ(root.props[7].value.members, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_EQ(root.props[9].value.list.size(), 2u);
  EXPECT_EQ(root.props[10].value.items.size(), 2u);
  EXPECT_EQ(root.props[10].value.items[0].props[1].name, "Title.Caption");
  // 32 bytes from the full row plus FF; the comparison at the end thus also fixes the printer's
  // break after 32 bytes.
  EXPECT_EQ(root.props[12].value.bytes.size(), 33u);
  EXPECT_EQ(root.props[12].value.bytes.back(), 0xFF);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].children[0].name, "");
  EXPECT_EQ(root.children[0].children[0].className, "TLabel");
  // Lines count from 1 at the root's header, and a property that spans lines keeps the line of its
  // name.
  EXPECT_EQ(root.props[9].line, 11);
  EXPECT_EQ(root.children[0].line, 27);

  // The printed form of the printer's own output is the same text, except
  // that an unnamed object prints without the colon.
  std::string expected = text;
  expected.replace(expected.find("object : TLabel"), 15, "object TLabel");
  EXPECT_EQ(PrintFormText(root), expected);
}

TEST(FormText, StringsJoinWithPlusAndKeepCodePageBytes) {
  // #$41 is a hexadecimal code, 65 or 'A', and the plus carries the string over the line break.
  const auto root = ParseFormText(
      "object F: T\n  S = 'ab' +\n    'cd'#$41\n  W = 'Z'#225#269'\xe8'\nend\n");
  AnsiString s;
  ASSERT_TRUE(root.props[0].value.ToAnsi(s));
  EXPECT_EQ(s, "abcdA");
  // A raw byte is code page 1250; #n is a byte of an ANSI string and a
  // UTF-16 unit of a wide one.
  WideString w;
  ASSERT_TRUE(root.props[1].value.ToWide(w));
  EXPECT_EQ(w, u"Z\u00e1\u010d\u010d");
  ASSERT_TRUE(root.props[1].value.ToAnsi(s));
  // 225 stays byte E1, 269 is above 255 and is looked up in the code page as E8, and the raw E8
  // passes unchanged. The earlier contents of s are replaced, not appended to.
  EXPECT_EQ(s, "Z\xe1\xe8\xe8");
  const auto cjk = ParseFormText("object F: T\n  S = #20013\nend\n");
  // The text parses, since any target could still be wide; only the ANSI conversion refuses 20013.
  EXPECT_FALSE(cjk.props[0].value.ToAnsi(s));
  // Wide text prints as plain ASCII with codes.
  EXPECT_EQ(classes::PrintFormText({"F", "T", 0, {{"W", FormValue::FromWide(u"a\u010d'"), 0}}, {}}),
            "object F: T\n  W = 'a'#269''''\nend\n");
}

TEST(FormText, MalformedTextNamesTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"objekt F: T\nend\n", "Line 1: 'object' expected"},
      {"object F: T\n  A = 1\n", "Line 3: 'end' expected"},
      {"object F: T\n  A 1\nend\n", "Line 2: '=' expected"},
      {"object F: T\n  A = 'abc\nend\n", "Line 2: Unterminated string"},
      {"object F: T\n  A =\nend\n", "Line 3: Value expected"},
      {"object F: T\n\n  A = [a, ]\nend\n", "Line 3: Identifier expected"},
      {"object F: T\n  A = {0A1}\nend\n", "Line 2: Invalid binary data"},
      {"object F: T\n  A = {0AZZ}\nend\n", "Line 2: Invalid binary data"},
      {"object F: T\n  A = 99999999999999999999\nend\n", "Line 2: Number out of range"},
      {"object F: T\n  A = <\n    FieldName = 1\n  >\nend\n", "Line 3: 'item' expected"},
      {"object F: T\n  A = 1 ?\nend\n", "Line 2: Invalid character ?"},
      {"object F: T\nend\nend\n", "Line 3: End of resource expected"},
      {"object F: T\n  A = 'a' +\nend\n", "Line 3: String expected"},
  };
  for (const Case& c : cases) {
    try {
      ParseFormText(c.text);
      // Reached only when the parse succeeds, which is a failure for each of these inputs.
      ADD_FAILURE() << c.text;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message, c.message) << c.text;
    }
  }
}

}  // namespace
