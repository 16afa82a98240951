#include "platform/ui/rich_text_document.h"

#include <gtest/gtest.h>

namespace {

using ui::TRichCharFormat;
using ui::TRichFragment;
using ui::TRichParaFormat;
using ui::TRichTextDocument;

TRichCharFormat Format(const char16_t* Face, int32_t Height, uint32_t Effects) {
  TRichCharFormat f;
  f.Face = Face;
  f.Height = Height;
  f.Effects = Effects;
  return f;
}

TRichParaFormat Para(uint16_t Alignment, int32_t StartIndent = 0) {
  TRichParaFormat p;
  p.Alignment = Alignment;
  p.StartIndent = StartIndent;
  return p;
}

// Paragraph formats belong to the CR that ends the paragraph: joining two
// paragraphs keeps the second one's format, splitting one copies its format.
TEST(RichTextDocument, ParagraphFormatsFollowTheirBreaks) {
  TRichTextDocument d;
  d.ReplaceText(0, 0, u"one\rtwo\rthree", 0);
  ASSERT_EQ(d.ParaCount(), 3);
  EXPECT_EQ(d.ParaStart(1), 4);
  EXPECT_EQ(d.ParaEnd(1), 7);
  EXPECT_EQ(d.ParaEnd(2), d.Length());
  EXPECT_EQ(d.ParaOf(3), 0);
  EXPECT_EQ(d.ParaOf(4), 1);
  EXPECT_EQ(d.ParaOf(d.Length()), 2);
  d.SetParaFormat(0, 0, Para(PFA_CENTER), PFM_ALIGNMENT);
  d.SetParaFormat(1, 1, Para(PFA_RIGHT), PFM_ALIGNMENT);

  // Removing the first break joins "one" with "two": the CR of "two" stays.
  auto change = d.ReplaceText(3, 4, u"", 0);
  EXPECT_EQ(d.Text(), u"onetwo\rthree");
  EXPECT_EQ(change.FirstPara, 0);
  EXPECT_EQ(change.RemovedParas, 2);
  EXPECT_EQ(change.InsertedParas, 1);
  EXPECT_EQ(d.ParaFormat(0).Alignment, PFA_RIGHT);
  EXPECT_EQ(d.ParaFormat(1).Alignment, PFA_LEFT);

  // A break typed inside a paragraph gives both halves its format.
  d.ReplaceText(3, 3, u"\r", 0);
  EXPECT_EQ(d.Text(), u"one\rtwo\rthree");
  EXPECT_EQ(d.ParaFormat(0).Alignment, PFA_RIGHT);
  EXPECT_EQ(d.ParaFormat(1).Alignment, PFA_RIGHT);
  EXPECT_EQ(d.ParaFormat(2).Alignment, PFA_LEFT);
}

// What Extract takes out, Replace puts back exactly: text, character runs
// (default or explicit) and paragraph formats.
TEST(RichTextDocument, ExtractAndReplaceRestoreAChange) {
  TRichTextDocument d;
  d.ReplaceText(0, 0, u"alpha\rbeta\rgamma", 0);
  d.SetCharFormat(1, 3, Format(u"Arial", 240, CFE_BOLD), CFM_BOLD | CFM_SIZE | CFM_FACE);
  d.SetParaFormat(1, 1, Para(PFA_JUSTIFY, 720), PFM_ALIGNMENT | PFM_STARTINDENT);
  const std::u16string text = d.Text();
  const TRichFragment whole = d.Extract(0, d.Length());

  const TRichFragment saved = d.Extract(2, 8);
  d.ReplaceText(2, 8, u"X", 0);
  EXPECT_EQ(d.Text(), u"alXta\rgamma");
  d.Replace(2, 3, saved);
  EXPECT_EQ(d.Text(), text);
  EXPECT_EQ(d.Extract(0, d.Length()), whole);
  EXPECT_FALSE(d.IsDefaultAt(1));
  EXPECT_TRUE(d.IsDefaultAt(0));
  EXPECT_EQ(d.ParaFormat(1).StartIndent, 720);
}

// Text in the default format follows it; text given a format of its own
// keeps it even when it equals the default.
TEST(RichTextDocument, DefaultFormatIsSharedAndExplicitFormatsAreNot) {
  TRichTextDocument d;
  d.SetDefaultFormat(Format(u"Arial", 200, CFE_AUTOCOLOR));
  d.ReplaceText(0, 0, u"abc", 0);
  d.SetCharFormat(1, 2, Format(u"Arial", 200, CFE_AUTOCOLOR | CFE_ITALIC), CFM_ITALIC);
  d.SetCharFormat(2, 3, Format(u"Arial", 200, CFE_AUTOCOLOR), CFM_SIZE);  // no change: stays default
  d.SetDefaultFormat(Format(u"Courier New", 300, CFE_AUTOCOLOR));
  EXPECT_EQ(d.CharFormatAt(0).Face, u"Courier New");
  EXPECT_EQ(d.CharFormatAt(2).Face, u"Courier New");
  EXPECT_EQ(d.CharFormatAt(1).Face, u"Arial");
  EXPECT_EQ(d.CharFormatAt(1).Effects, CFE_AUTOCOLOR | CFE_ITALIC);

  int runs = 0;
  d.ForEachRun(0, 3, [&](int32_t, int32_t, const TRichCharFormat&) { ++runs; });
  EXPECT_EQ(runs, 3);

  // Emptying the document forgets the explicit formats.
  d.ReplaceText(0, d.Length(), u"", 0);
  EXPECT_EQ(d.Intern(Format(u"Tahoma", 100, 0)), 1u);
}

TEST(RichTextDocument, MergeAppliesOnlyTheMaskedMembers) {
  struct Case {
    DWORD Mask;
    uint32_t Effects;
    int32_t Height;
    const char16_t* Face;
  } cases[] = {
      {CFM_BOLD, CFE_BOLD | CFE_ITALIC, 200, u"Arial"},
      {CFM_ITALIC, 0, 200, u"Arial"},
      {CFM_SIZE, CFE_ITALIC, 480, u"Arial"},
      {CFM_FACE, CFE_ITALIC, 200, u"Tahoma"},
      {CFM_COLOR, CFE_ITALIC, 200, u"Arial"},
  };
  for (const Case& c : cases) {
    TRichCharFormat to = Format(u"Arial", 200, CFE_ITALIC | CFE_AUTOCOLOR);
    TRichCharFormat from = Format(u"Tahoma", 480, CFE_BOLD);
    from.Color = RGB(1, 2, 3);
    ui::MergeCharFormat(to, from, c.Mask);
    EXPECT_EQ(to.Effects & ~CFE_AUTOCOLOR, c.Effects) << c.Mask;
    EXPECT_EQ(to.Height, c.Height) << c.Mask;
    EXPECT_EQ(to.Face, c.Face) << c.Mask;
    EXPECT_EQ((to.Effects & CFE_AUTOCOLOR) == 0, c.Mask == CFM_COLOR) << c.Mask;
  }
  TRichCharFormat w;
  TRichCharFormat heavy;
  heavy.Weight = 800;
  ui::MergeCharFormat(w, heavy, CFM_WEIGHT);
  EXPECT_TRUE(w.Effects & CFE_BOLD);
  EXPECT_EQ(w.DrawnWeight(), 800);
}

TEST(RichTextDocument, FlattenLeavesOneFormat) {
  TRichTextDocument d;
  d.ReplaceText(0, 0, u"a\rb", 0);
  d.SetCharFormat(0, 1, Format(u"Arial", 400, CFE_BOLD), CFM_BOLD);
  d.SetParaFormat(1, 1, Para(PFA_CENTER), PFM_ALIGNMENT);
  d.Flatten();
  EXPECT_TRUE(d.IsDefaultAt(0));
  EXPECT_EQ(d.ParaFormat(1).Alignment, PFA_LEFT);
}

}  // namespace
