/*
 * Checks the clipboard through both TClipboard and the raw functions: text conversion, format
 * registration, opening and gathering, and a picture's round trip. The tests share the process's
 * single clipboard, so the fixture closes and empties it before each one. Registered format names
 * outlast that reset.
 */
#include "platform/ui/clipboard.h"

#include <gtest/gtest.h>

#include "platform/ui/bitmap.h"
#include "platform/ui/graphic.h"

namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ends an opening a failed test may have left under another window, which would make the Open
    // inside Clear throw.
    CloseClipboard();
    Clipboard()->Clear();
  }
};

TEST_F(ClipboardTest, TextReadsInBothTextFormatsAndFormatsAreRegisteredByName) {
  Clipboard()->SetAsText("V\xFDsledky");  // "Výsledky" in Windows-1250
  EXPECT_EQ(Clipboard()->GetAsText(), "V\xFDsledky");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  const std::vector<uint8_t> wide = ui::GetClipboardBytes(CF_UNICODETEXT);
  // Eight letters at two bytes each; bytes 2 and 3 are the second letter, low byte first.
  ASSERT_EQ(wide.size(), 16u);
  EXPECT_EQ(wide[2], 0xFD);  // U+00FD
  EXPECT_EQ(wide[3], 0x00);
  // Registered formats: one number per name, ignoring case; the name reads back.
  const UINT rtf = RegisterClipboardFormat("Rich Text Format");
  EXPECT_EQ(RegisterClipboardFormat("RICH TEXT FORMAT"), rtf);
  EXPECT_GE(rtf, 0xC000u);
  EXPECT_NE(RegisterClipboardFormat("GIF Image"), rtf);
  char name[64];
  // The returned length leaves out the terminating zero.
  EXPECT_EQ(GetClipboardFormatName(rtf, name, sizeof name), 16);
  EXPECT_STREQ(name, "Rich Text Format");
  EXPECT_EQ(GetClipboardFormatName(CF_TEXT, name, sizeof name), 0);
}

TEST_F(ClipboardTest, OneOwnerOpensAndAnOpeningGathersOneContent) {
  const UINT rtf = RegisterClipboardFormat("Rich Text Format");
  const DWORD before = GetClipboardSequenceNumber();
  Clipboard()->Open();
  Clipboard()->SetAsText("plain");
  // Joins the text instead of replacing it, because the outer Open is still in force and the
  // content was already emptied for "plain".
  Clipboard()->SetBuffer(rtf, {'{', '\\', 'r', 't', 'f', '1', '}'});
  EXPECT_EQ(OpenClipboard(0x1234), FALSE);  // someone else: refused while open
  Clipboard()->Close();
  // Two formats were set, but the content was emptied once, so the number rises by one.
  EXPECT_EQ(GetClipboardSequenceNumber(), before + 1);
  EXPECT_EQ(CountClipboardFormats(), 2);
  EXPECT_EQ(Clipboard()->GetFormats(0), CF_TEXT);
  EXPECT_EQ(Clipboard()->GetFormats(1), rtf);
  EXPECT_EQ(EnumClipboardFormats(rtf), 0u);
  // Index 2 asks for a third step, past the two formats.
  EXPECT_THROW(Clipboard()->GetFormats(2), EListError);
  // A new setting outside an opening replaces the whole content.
  Clipboard()->SetAsText("nov\xFD");
  EXPECT_FALSE(Clipboard()->HasFormat(rtf));
  // Raw calls: setting needs the clipboard open.
  EXPECT_FALSE(ui::SetClipboardBytes(rtf, {1}));
  ASSERT_TRUE(OpenClipboard(0x1234));
  EXPECT_FALSE(OpenClipboard(0x5678));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), 0x1234u);
  EXPECT_TRUE(ui::SetClipboardBytes(rtf, {1, 2}));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(ui::GetClipboardBytes(rtf), (std::vector<uint8_t>{1, 2}));
  // The content now holds just the registered format, and with neither text format to read or
  // convert, the text is empty.
  EXPECT_EQ(Clipboard()->GetAsText(), "");
}

TEST_F(ClipboardTest, APictureGoesInItsFormatAndComesBack) {
  TBitmap b;
  b.SetSize(5, 3);
  b.GetCanvas()->SetPixel(1, 1, clRed);
  TPicture pic;
  pic.SetGraphic(&b);
  Clipboard()->Assign(&pic);
  // The bitmap writes a single format, and the picture passes it on.
  ASSERT_EQ(CountClipboardFormats(), 1);
  TPicture back;
  back.Assign(Clipboard());
  ASSERT_NE(back.GetGraphic(), nullptr);
  EXPECT_EQ(back.GetWidth(), 5);
  EXPECT_EQ(back.GetBitmap()->GetCanvas()->GetPixel(1, 1), clRed);
  Clipboard()->SetAsText("text");
  // The text replaced the picture, so no format is left that a graphic class reads.
  EXPECT_THROW(back.Assign(Clipboard()), EInvalidGraphic);
}

}  // namespace
