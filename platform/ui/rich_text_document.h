#pragma once
// The document of the rich edit control: UTF-16 text in which a paragraph
// ends with one CR (U+000D) and a line break inside a paragraph is VT
// (U+000B), a character format for every character and a paragraph format
// for every paragraph. The last paragraph has no CR.
//
// A paragraph's format belongs to its CR, as in RTF: removing a CR joins
// the paragraph with the next one, which keeps its own format; new CRs
// typed into a paragraph take that paragraph's format.
//
// Character formats are shared through a table. Entry 0 is the default
// format: text that uses it follows EM_SETCHARFORMAT(SCF_DEFAULT); every
// other entry is an explicit format that nothing changes behind the text.
//
// Invariants: Formats().size() == Text().size(); ParaCount() == number of
// CRs + 1. Not thread-safe.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/rich_edit_api.h"

namespace ui {

struct TRichCharFormat {
  std::u16string Face;
  int32_t Height = 160;    // twips
  uint32_t Effects = CFE_AUTOCOLOR;  // CFE_ bits
  COLORREF Color = 0;      // used without CFE_AUTOCOLOR
  uint8_t Charset = 1;     // DEFAULT_CHARSET
  uint8_t PitchAndFamily = 0;
  uint16_t Weight = 0;     // 0: normal or bold by CFE_BOLD
  bool operator==(const TRichCharFormat&) const = default;
  // The weight drawn: Weight when set, else 700 or 400 by CFE_BOLD.
  int DrawnWeight() const;
};

struct TRichParaFormat {
  uint16_t Alignment = PFA_LEFT;
  int32_t StartIndent = 0;  // twips, the first line
  int32_t RightIndent = 0;
  int32_t Offset = 0;  // the other lines, from the first
  int32_t SpaceBefore = 0;  // twips above the paragraph
  int32_t SpaceAfter = 0;   // twips below it
  uint16_t Numbering = 0;
  int16_t TabCount = 0;
  std::array<int32_t, MAX_TAB_STOPS> Tabs{};
  bool operator==(const TRichParaFormat&) const = default;
};

// Applies the members of a CHARFORMAT mask (CFM_) / PARAFORMAT mask (PFM_)
// of From to To.
void MergeCharFormat(TRichCharFormat& To, const TRichCharFormat& From, DWORD Mask);
void MergeParaFormat(TRichParaFormat& To, const TRichParaFormat& From, DWORD Mask);

// A run of characters with one format.
struct TRichRun {
  int32_t Length = 0;
  TRichCharFormat Format;
  bool IsDefault = false;  // follows the default format
  bool operator==(const TRichRun&) const = default;
};

// A piece of a document: what is copied, undone or read from a stream.
// ParaFormats has one format per CR of Text and one for the text after the
// last CR; Runs cover Text exactly.
struct TRichFragment {
  std::u16string Text;
  std::vector<TRichRun> Runs;
  std::vector<TRichParaFormat> ParaFormats;
  bool operator==(const TRichFragment&) const = default;
  // Appends text in one format (CR starts a new paragraph in ParaFormat).
  void Append(std::u16string_view S, const TRichCharFormat& Format, const TRichParaFormat& ParaFormat,
              bool IsDefault = false);
};

class TRichTextDocument {
 public:
  TRichTextDocument();

  const std::u16string& Text() const { return FText; }
  int32_t Length() const { return static_cast<int32_t>(FText.size()); }
  int32_t ParaCount() const { return static_cast<int32_t>(FParas.size()); }
  // The paragraph holding character Pos (Length() is in the last one).
  int32_t ParaOf(int32_t Pos) const;
  int32_t ParaStart(int32_t Para) const;
  // The index of the paragraph's CR, or Length() for the last paragraph.
  int32_t ParaEnd(int32_t Para) const;

  const TRichCharFormat& DefaultFormat() const { return FTable[0]; }
  void SetDefaultFormat(const TRichCharFormat& Value) { FTable[0] = Value; }
  const TRichCharFormat& CharFormatAt(int32_t Pos) const { return FTable[FFormat[static_cast<size_t>(Pos)]]; }
  bool IsDefaultAt(int32_t Pos) const { return FFormat[static_cast<size_t>(Pos)] == 0; }
  const TRichParaFormat& ParaFormat(int32_t Para) const { return FParas[static_cast<size_t>(Para)]; }

  // Calls F(Start, End, Format) for each stretch of one format in [Start, End).
  template <class F>
  void ForEachRun(int32_t Start, int32_t End, F&& Fn) const {
    int32_t i = Start;
    while (i < End) {
      uint32_t f = FFormat[static_cast<size_t>(i)];
      int32_t j = i + 1;
      while (j < End && FFormat[static_cast<size_t>(j)] == f) ++j;
      Fn(i, j, FTable[f]);
      i = j;
    }
  }

  // What a change did, for layouts that keep per-paragraph results:
  // paragraphs [FirstPara, FirstPara + RemovedParas) became
  // [FirstPara, FirstPara + InsertedParas).
  struct TChange {
    int32_t FirstPara = 0;
    int32_t RemovedParas = 0;
    int32_t InsertedParas = 0;
  };

  TRichFragment Extract(int32_t Start, int32_t End) const;
  // Replaces [Start, End) by the fragment. Its paragraph formats go to its
  // CRs; the paragraph it ends in keeps the format of the CR that follows
  // unless TakeLastParaFormat.
  TChange Replace(int32_t Start, int32_t End, const TRichFragment& Fragment, bool TakeLastParaFormat = false);
  // Replaces [Start, End) by text in one character format (entry Format of
  // the table, see FormatIndexAt); new paragraphs take the format of the
  // paragraph the text goes into.
  TChange ReplaceText(int32_t Start, int32_t End, std::u16string_view S, uint32_t Format);
  // The table entry of the character at Pos, and of a format value.
  uint32_t FormatIndexAt(int32_t Pos) const { return FFormat[static_cast<size_t>(Pos)]; }
  uint32_t Intern(const TRichCharFormat& Format);
  const TRichCharFormat& FormatEntry(uint32_t Index) const { return FTable[Index]; }

  // Applies the mask's members of Value to [Start, End); false when
  // nothing changed.
  bool SetCharFormat(int32_t Start, int32_t End, const TRichCharFormat& Value, DWORD Mask);
  bool SetParaFormat(int32_t FirstPara, int32_t LastPara, const TRichParaFormat& Value, DWORD Mask);
  // Every character to the default format and every paragraph to one
  // format (plain-text mode).
  void Flatten();

 private:
  void Compact();
  void RebuildParaStarts();

  std::u16string FText;
  std::vector<uint32_t> FFormat;
  std::vector<TRichCharFormat> FTable;
  std::vector<TRichParaFormat> FParas;
  std::vector<int32_t> FParaStarts;  // the first character of each paragraph
};

}  // namespace ui
