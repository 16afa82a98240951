/*
 * Checks the RTF writer in three ways: by reading its output back with the project's own reader,
 * by looking at the raw bytes for one short text, and by letting LibreOffice convert a file to
 * plain text. SampleDocument feeds the first and the last of these, so formatting added there is
 * covered by the round trip at once. The round trip compares text, paragraph formats and runs,
 * while the LibreOffice test compares text alone and is skipped where soffice is missing.
 */
#include "platform/ui/rtf_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/rtf_reader.h"

namespace {

using ui::TRichCharFormat;
using ui::TRichFragment;
using ui::TRichParaFormat;
using ui::TRichTextDocument;

TRichCharFormat Format(const char16_t* Face, int32_t Height, uint32_t Effects, COLORREF Color = 0) {
  TRichCharFormat f;
  f.Face = Face;
  f.Height = Height;
  f.Effects = Effects;
  f.Color = Color;
  f.Charset = 238;
  return f;
}

// A document with every kind of formatting the writer knows.
TRichTextDocument SampleDocument() {
  TRichTextDocument d;
  TRichFragment f;
  TRichParaFormat centred;
  centred.Alignment = PFA_CENTER;
  TRichParaFormat indented;
  indented.Alignment = PFA_JUSTIFY;
  indented.StartIndent = 360;
  indented.Offset = 360;
  indented.RightIndent = 200;
  indented.SpaceBefore = 120;
  indented.SpaceAfter = 240;
  indented.TabCount = 2;
  indented.Tabs[0] = 720;
  indented.Tabs[1] = 2880;
  TRichParaFormat bullet;
  bullet.Numbering = PFN_BULLET;
  bullet.StartIndent = 0;
  bullet.Offset = 360;
  const TRichCharFormat normal = Format(u"Arial", 200, CFE_AUTOCOLOR);
  f.Append(u"Zápas ", Format(u"Arial", 320, CFE_AUTOCOLOR | CFE_BOLD), centred);
  f.Append(u"Sparta – Slavia\r", Format(u"Times New Roman", 320, CFE_BOLD | CFE_ITALIC, RGB(200, 0, 0)), centred);
  // Braces and the backslash are RTF syntax and must come out escaped; \t and \v stand for a tab
  // and a line break inside the paragraph, which need control words of their own.
  f.Append(u"Góly: 2:1\tpoločas\v{1:0} \\ ", normal, indented);
  f.Append(u"podtrženo", Format(u"Arial", 200, CFE_AUTOCOLOR | CFE_UNDERLINE | CFE_STRIKEOUT), indented);
  f.Append(u" ☺ \u00A0konec\r", Format(u"Arial", 200, CFE_PROTECTED, RGB(0, 0, 255)), indented);
  f.Append(u"bod\r", normal, bullet);
  f.ParaFormats.back() = TRichParaFormat{};  // the empty last paragraph
  d.Replace(0, 0, f, true);
  return d;
}

// What the writer writes, the reader reads back to the same document.
TEST(RtfWriter, RoundTripKeepsTheDocument) {
  const TRichTextDocument d = SampleDocument();
  const TRichFragment original = d.Extract(0, d.Length());
  const std::string rtf = ui::WriteRtf(d, 0, d.Length());
  ASSERT_TRUE(ui::LooksLikeRtf(rtf));
  const TRichFragment back = ui::ReadRtf(rtf, TRichCharFormat{});
  EXPECT_EQ(back.Text, original.Text);
  EXPECT_EQ(back.ParaFormats, original.ParaFormats);
  // A differing count ends the test here, because the loop below indexes both run lists by the
  // size of one.
  ASSERT_EQ(back.Runs.size(), original.Runs.size()) << rtf;
  for (size_t i = 0; i < back.Runs.size(); ++i) {
    EXPECT_EQ(back.Runs[i].Length, original.Runs[i].Length) << i;
    EXPECT_EQ(back.Runs[i].Format, original.Runs[i].Format) << i;
  }

  // Parts of it too, ending inside a paragraph or after its break.
  for (auto [s, e] : {std::pair{2, 9}, std::pair{0, 22}, std::pair{6, d.Length()}, std::pair{3, 3}}) {
    // The first paragraph is 22 characters with its break, 6 in the first run and 16 in the
    // second. So 2..9 crosses from one run to the next, 0..22 ends right after the break, 6 starts
    // exactly on the second run and 3..3 is empty.
    const TRichFragment part = d.Extract(s, e);
    const TRichFragment read = ui::ReadRtf(ui::WriteRtf(d, s, e), TRichCharFormat{});
    EXPECT_EQ(read.Text, part.Text) << s << ".." << e;
    EXPECT_EQ(read.ParaFormats, part.ParaFormats) << s << ".." << e;
  }
}

TEST(RtfWriter, WritesCodePage1250WithUnicodeForEveryOtherReader) {
  TRichTextDocument d;
  d.ReplaceText(0, 0, u"čx☺", 0);
  const std::string rtf = ui::WriteRtf(d, 0, d.Length());
  EXPECT_NE(rtf.find("\\ansicpg1250"), std::string::npos);
  // č is U+010D, decimal 269, and byte e8 in code page 1250. ☺ is 9786 and has no byte there, so
  // its fallback is 3f, a question mark.
  EXPECT_NE(rtf.find("\\u269\\'e8x\\u9786\\'3f"), std::string::npos) << rtf;
  // The bytes are taken as unsigned char, since with a signed char those from 0x80 up would be
  // negative and pass.
  for (unsigned char c : rtf) EXPECT_LT(c, 0x80);
}

std::string ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What we write opens in an independent word processor with the same
// text (LibreOffice, when it is installed: converted back to plain text).
TEST(RtfWriter, IndependentWordProcessorReadsTheSameText) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const os_test::TScratchDir scratch("velto_rtf");
  const std::filesystem::path dir = scratch.Path;
  const TRichTextDocument d = SampleDocument();
  {
    // The stream lives in a block of its own so that the file is flushed and closed before soffice
    // opens it.
    std::ofstream out(dir / "sample.rtf", std::ios::binary);
    out << ui::WriteRtf(d, 0, d.Length());
  }
  // The profile is kept in the scratch directory, apart from the user's own, and the cd makes the
  // converted file land there too.
  const std::string cmd = "cd '" + dir.string() + "' && soffice -env:UserInstallation=file://" + dir.string() +
                          "/profile --headless --convert-to 'txt:Text (encoded):UTF8' sample.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string txt = ReadFile(dir / "sample.txt");
  if (txt.substr(0, 3) == "\xEF\xBB\xBF") txt.erase(0, 3);

  // Paragraphs become lines; a line break inside one, a line as well; the
  // bullet's text is the word processor's own.
  std::u16string expected;
  for (char16_t c : d.Text()) expected += c == u'\r' || c == u'\v' ? u'\n' : c;
  std::u16string got = Utf8ToWide(txt);
  // With \r gone, CRLF and LF line ends compare equal; trailing newlines are then cut from both
  // sides, so a differing number of them at the end does not matter.
  std::erase(got, u'\r');
  while (!got.empty() && got.back() == u'\n') got.pop_back();
  while (!expected.empty() && expected.back() == u'\n') expected.pop_back();
  const size_t bullet = expected.find(u"bod");
  ASSERT_NE(bullet, std::u16string::npos);
  const size_t gotBullet = got.rfind(u"bod");
  ASSERT_NE(gotBullet, std::u16string::npos) << WideToUtf8(got);
  // Compares everything before the bullet's line. Cutting the result at the newline before "bod"
  // leaves out whatever bullet text the word processor put in front of it.
  EXPECT_EQ(got.substr(0, got.rfind(u'\n', gotBullet) + 1), expected.substr(0, bullet));
}

}  // namespace
