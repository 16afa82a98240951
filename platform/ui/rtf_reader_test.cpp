/*
 * Checks the RTF reader on small documents written inline and on an article produced by
 * LibreOffice. The inline tests compare the text first and then the formats at chosen characters
 * or paragraphs, since an index means nothing if the text differs. The article's expectations sit
 * in one helper, shared by the stored copy and by a conversion made during the test.
 */
#include "platform/ui/rtf_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/test_support.h"

namespace {

using ui::ReadRtf;
using ui::TRichCharFormat;
using ui::TRichFragment;

// A face that none of the test documents names, so that finding it in a result proves the fallback
// to the caller's format.
TRichCharFormat Base() {
  TRichCharFormat f;
  f.Face = u"Base Face";
  return f;
}

std::u16string TextOf(std::string_view Rtf) { return ReadRtf(Rtf, Base()).Text; }

// The format of the character at Index of a fragment.
TRichCharFormat FormatAt(const TRichFragment& F, size_t Index) {
  // Walks the runs and takes each length off the index until it falls inside one. With runs of 2
  // and 3, index 3 becomes 1 in the second run.
  for (const ui::TRichRun& r : F.Runs) {
    if (Index < static_cast<size_t>(r.Length)) return r.Format;
    Index -= static_cast<size_t>(r.Length);
  }
  // Records a failure without stopping the test, so an index beyond the text, npos from a failed
  // find included, shows up as this message.
  ADD_FAILURE() << "no run at index";
  return {};
}

// Each case isolates one rule of the reader. In the binary one, \bin3 passes over "{}\", so the
// "b" after it is plain text and the last brace still closes the document.
TEST(RtfReader, TextEncodingsEscapesAndSkippedDestinations) {
  struct Case {
    const char* Name;
    std::string Rtf;
    std::u16string Text;
  } cases[] = {
      {"plain", "{\\rtf1 Hello}", u"Hello"},
      {"paragraphs, final par dropped", "{\\rtf1 a\\par b\\par}", u"a\rb"},
      {"empty last paragraph kept", "{\\rtf1 a\\par\\par}", u"a\r"},
      {"1250 bytes", "{\\rtf1\\ansi\\ansicpg1250 \\'e8\\'9a\\'ec}", u"čšě"},
      {"1252 bytes by default", "{\\rtf1\\ansi \\'e8\\'80}", u"è€"},
      {"font charsets", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset238 A;}{\\f1\\fcharset0 B;}}\\f0\\'e8\\f1\\'e8}",
       u"čè"},
      {"unicode with fallbacks", "{\\rtf1 \\u269\\'3f\\u345?x\\u-3913 ?}", u"čřx\uF0B7"},
      {"fallback count", "{\\rtf1\\uc2 \\u269\\'3f\\'3fx}", u"čx"},
      {"fallback stops at a group", "{\\rtf1\\uc3 \\u269{}ab}", u"čab"},
      {"line, tab and specials", "{\\rtf1 a\\line b\\tab c\\~d\\emdash\\bullet}", u"a\vb\tc\u00A0d\u2014\u2022"},
      {"escapes", "{\\rtf1 \\\\\\{\\}}", u"\\{}"},
      {"line ends are not text", "{\\rtf1 a\r\nb\\\nc}", u"ab\rc"},
      {"unknown and skipped destinations",
       "{\\rtf1{\\*\\unknown secret}{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\header H}ok}", u"ok"},
      {"pictures and objects", "{\\rtf1 a{\\pict\\wmetafile8 0102ff}b{\\object{\\*\\objdata 01}{\\result R}}c}",
       u"abRc"},
      {"fields show their result", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", u"link"},
      {"binary data", "{\\rtf1 a\\bin3 {}\\b}", u"ab"},
      {"hidden text", "{\\rtf1 a\\v hidden\\v0 b}", u"ab"},
      {"table cells and rows", "{\\rtf1\\trowd a\\cell b\\cell\\row c}", u"a\tb\t\rc"},
      {"cut short", "{\\rtf1 abc{\\b de", u"abcde"},
      {"stray closing braces", "{\\rtf1 a}}}b", u"ab"},
      {"bad hex", "{\\rtf1 \\'zz}", u"zz"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.Rtf), c.Text) << c.Name;

  // Nesting deeper than the reader keeps still reads.
  std::string deep = "{\\rtf1 ";
  // With the outer group, 511 of these are kept and 4489 are only counted. The "y" after the
  // closing braces shows that the count and the saved states unwind together.
  for (int i = 0; i < 5000; ++i) deep += "{\\b ";
  deep += "x";
  for (int i = 0; i < 5000; ++i) deep += "}";
  deep += "y}";
  EXPECT_EQ(TextOf(deep), u"xy");
}

// Every format is switched on for a single letter and then off again, so the index of a letter
// picks out one format and a leftover effect would show at the next.
TEST(RtfReader, CharacterFormats) {
  const std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
      "{\\colortbl;\\red255\\green0\\blue0;}"
      "\\f0\\fs20 n\\b b\\b0\\i i\\i0\\ul u\\ulnone\\strike s\\strike0\\protect p\\protect0"
      "\\cf1 r\\cf0\\f1 c\\plain z}";
  const TRichFragment f = ReadRtf(rtf, Base());
  // Stops here if the letters differ, because the indexes below depend on them.
  ASSERT_EQ(f.Text, u"nbiusprcz");
  struct Case {
    size_t Index;
    uint32_t Effects;
    const char16_t* Face;
    int32_t Height;
  } cases[] = {
      {0, CFE_AUTOCOLOR, u"Arial", 200},
      {1, CFE_AUTOCOLOR | CFE_BOLD, u"Arial", 200},
      {2, CFE_AUTOCOLOR | CFE_ITALIC, u"Arial", 200},
      {3, CFE_AUTOCOLOR | CFE_UNDERLINE, u"Arial", 200},
      {4, CFE_AUTOCOLOR | CFE_STRIKEOUT, u"Arial", 200},
      {5, CFE_AUTOCOLOR | CFE_PROTECTED, u"Arial", 200},
      {6, 0, u"Arial", 200},
      {7, CFE_AUTOCOLOR, u"Courier New", 200},
      {8, CFE_AUTOCOLOR, u"Arial", 240},  // \plain: the default font, 12 points
  };
  for (const Case& c : cases) {
    const TRichCharFormat cf = FormatAt(f, c.Index);
    EXPECT_EQ(cf.Effects, c.Effects) << c.Index;
    EXPECT_EQ(cf.Face, c.Face) << c.Index;
    EXPECT_EQ(cf.Height, c.Height) << c.Index;
  }
  EXPECT_EQ(FormatAt(f, 6).Color, RGB(255, 0, 0));
  // Without a font table the caller's face is used.
  EXPECT_EQ(FormatAt(ReadRtf("{\\rtf1 x}", Base()), 0).Face, u"Base Face");
}

TEST(RtfReader, ParagraphFormatsAndBullets) {
  // The tab stops are given in descending order on purpose: the reader has to sort them.
  const TRichFragment f = ReadRtf(
      "{\\rtf1\\pard\\qc\\li720\\fi-360\\ri100\\tx1000\\tx500 x\\par\\pard\\qj y\\par\\pard z}", Base());
  ASSERT_EQ(f.Text, u"x\ry\rz");
  ASSERT_EQ(f.ParaFormats.size(), 3u);
  const ui::TRichParaFormat& p = f.ParaFormats[0];
  EXPECT_EQ(p.Alignment, PFA_CENTER);
  EXPECT_EQ(p.StartIndent, 360);  // the first line: left indent plus its own
  EXPECT_EQ(p.Offset, 360);       // the other lines, from the first
  EXPECT_EQ(p.RightIndent, 100);
  ASSERT_EQ(p.TabCount, 2);
  EXPECT_EQ(p.Tabs[0], 500);
  EXPECT_EQ(p.Tabs[1], 1000);
  EXPECT_EQ(f.ParaFormats[1].Alignment, PFA_JUSTIFY);
  EXPECT_EQ(f.ParaFormats[2].Alignment, PFA_LEFT);

  // Bullets as a rich edit writes them: the bullet text for other readers
  // is dropped and the paragraphs (until \pard) have bullets.
  const TRichFragment b = ReadRtf(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\pard{\\pntext\\f1\\'B7\\tab}"
      "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li360 one\\par{\\pntext\\f1\\'B7\\tab}two\\par"
      "\\pard three}",
      Base());
  // The bullet text of "one" is held back and dropped at the "o", because the \pn group has set
  // the numbering by then. "two" has no \pn group of its own and relies on the numbering lasting
  // past \par.
  EXPECT_EQ(b.Text, u"one\rtwo\rthree");
  ASSERT_EQ(b.ParaFormats.size(), 3u);
  EXPECT_EQ(b.ParaFormats[0].Numbering, PFN_BULLET);
  EXPECT_EQ(b.ParaFormats[1].Numbering, PFN_BULLET);
  EXPECT_EQ(b.ParaFormats[2].Numbering, 0);

  // Numbered paragraphs keep their numbers as text.
  EXPECT_EQ(TextOf("{\\rtf1\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}one}"), u"1.\tone");
}

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string,
// which the first check of ExpectTheArticle rejects.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the HTML file beside the LibreOffice fixtures says, read from the
// RTF that LibreOffice made of it: text, Czech letters, styles, colours,
// sizes, alignment, indents and list bullets.
void ExpectTheArticle(const std::string& Rtf) {
  // A fatal check returns from this helper only; the calling test goes on, so nothing after the
  // call should depend on it.
  ASSERT_TRUE(ui::LooksLikeRtf(Rtf));
  const TRichFragment f = ReadRtf(Rtf, Base());
  const std::u16string expected =
      u"Příliš žluťoučký kůň úpěl ďábelské ódy.\r"
      u"Sparta – Slavia 2:1\r"
      u"Červený text a modrý\r"
      u"Domácí vstoupili do utkání aktivně a už ve třetí minutě se dostali do vedení, když se po rohovém kopu "
      u"prosadil hlavou stoper.\r"
      u"Odsazený odstavec\r"
      u"\u2022\tprvní bod\r"
      u"\u2022\tdruhý bod";
  ASSERT_EQ(f.Text, expected);
  // Looks at the first character of the first place the word occurs, so each word below has to be
  // chosen with that in mind.
  auto at = [&](std::u16string_view word) { return FormatAt(f, f.Text.find(word)); };
  EXPECT_EQ(at(u"Příliš").Effects, CFE_AUTOCOLOR);
  // Masked to one bit, so that other effects on the same word do not matter here.
  EXPECT_EQ(at(u"žluťoučký").Effects & CFE_BOLD, CFE_BOLD);
  EXPECT_EQ(at(u"úpěl").Effects & CFE_ITALIC, CFE_ITALIC);
  EXPECT_EQ(at(u"ďábelské").Effects & CFE_UNDERLINE, CFE_UNDERLINE);
  EXPECT_EQ(at(u"ódy").Effects & CFE_STRIKEOUT, CFE_STRIKEOUT);
  EXPECT_EQ(at(u"Příliš").Height, 240);
  EXPECT_EQ(at(u"Sparta").Height, 320);
  EXPECT_EQ(at(u"Sparta").Effects & CFE_BOLD, CFE_BOLD);
  EXPECT_EQ(at(u"Červený").Height, 200);
  EXPECT_EQ(at(u"Červený").Color, RGB(0xC0, 0, 0));
  EXPECT_EQ(at(u"modrý").Color, RGB(0, 0, 0xFF));
  // The blanks around the letter keep the search from stopping inside a word. It finds the text
  // between the two coloured words, which must be back to the automatic colour.
  EXPECT_EQ(at(u" a ").Effects & CFE_AUTOCOLOR, CFE_AUTOCOLOR);
  EXPECT_EQ(at(u"Příliš").Face, u"Arial");
  ASSERT_EQ(f.ParaFormats.size(), 7u);
  EXPECT_EQ(f.ParaFormats[0].Alignment, PFA_LEFT);
  EXPECT_EQ(f.ParaFormats[1].Alignment, PFA_CENTER);
  EXPECT_EQ(f.ParaFormats[2].Alignment, PFA_RIGHT);
  EXPECT_EQ(f.ParaFormats[3].Alignment, PFA_JUSTIFY);
  EXPECT_EQ(f.ParaFormats[4].StartIndent, 1440);
  // The first line starts at 709 - 283 = 426 and the following lines at 709, where the item's text
  // lines up after the bullet.
  EXPECT_EQ(f.ParaFormats[5].StartIndent, 709 - 283);
  EXPECT_EQ(f.ParaFormats[5].Offset, 283);
}

// A document written by an independent word processor (LibreOffice):
// the copy kept with the sources.
TEST(RtfReader, DocumentWrittenByAWordProcessor) {
  // The macro has to expand to a string literal, since it is joined to the path at compile time.
  ExpectTheArticle(ReadFile(VELTO_SOURCE_DIR "/platform/ui/testdata/rtf/libreoffice_article.rtf"));
}

// The same, made by LibreOffice now when it is installed.
TEST(RtfReader, DocumentConvertedByTheInstalledWordProcessor) {
  // The shell's exit status is nonzero when the program isn't found; the test is then skipped
  // rather than failed.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const os_test::TScratchDir scratch("velto_rtf_in");
  const std::filesystem::path dir = scratch.Path;
  std::filesystem::copy_file(VELTO_SOURCE_DIR "/platform/ui/testdata/rtf/libreoffice_article.html",
                             dir / "article.html");
  // The profile is placed in the scratch directory, so the conversion does not use or change the
  // profile of whoever runs the tests.
  const std::string cmd = "cd '" + dir.string() + "' && soffice -env:UserInstallation=file://" + dir.string() +
                          "/profile --headless --convert-to 'rtf:Rich Text Format' article.html >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string rtf = ReadFile((dir / "article.rtf").string());
  ExpectTheArticle(rtf);
}

}  // namespace
