/*
 * Holds rich text as parallel arrays: a table index per character in FFormat, a format per
 * paragraph in FParas, and FParaStarts, derived from the CRs. Replace and ReplaceText find the
 * paragraphs touched from the old state, then change text and arrays together and rebuild the
 * starts. Extract copies format values rather than table indexes and Replace interns them again,
 * so a fragment outlives a renumbering of the table. SetCharFormat and SetParaFormat merge into a
 * copy and store it only if it differs. Unused table entries stay until Compact, reached by
 * emptying the text or by Flatten.
 */
#include "platform/ui/rich_text_document.h"

#include <algorithm>

namespace ui {

int TRichCharFormat::DrawnWeight() const {
  if (Weight) return Weight;
  return (Effects & CFE_BOLD) ? 700 : 400;
}

void MergeCharFormat(TRichCharFormat& To, const TRichCharFormat& From, DWORD Mask) {
  constexpr DWORD kBits = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK;
  const DWORD bits = Mask & kBits;  // the CFM_ and CFE_ values of these effects are equal
  To.Effects = (To.Effects & ~bits) | (From.Effects & bits);
  // An old explicit weight would outrank the new bold bit in DrawnWeight: text at 800 would still
  // draw at 800 after bold is turned off. This must come before the CFM_WEIGHT step, which may set
  // a weight again.
  if (Mask & CFM_BOLD) To.Weight = 0;
  if (Mask & CFM_COLOR) {
    // CFE_AUTOCOLOR travels with the colour because it decides whether Color is used at all;
    // copying only Color could leave it without effect.
    To.Effects = (To.Effects & ~CFE_AUTOCOLOR) | (From.Effects & CFE_AUTOCOLOR);
    To.Color = From.Color;
  }
  if (Mask & CFM_SIZE) To.Height = From.Height;
  if (Mask & CFM_FACE) {
    To.Face = From.Face;
    To.PitchAndFamily = From.PitchAndFamily;
  }
  if (Mask & CFM_CHARSET) To.Charset = From.Charset;
  // A zero weight means "not set" and is skipped. Otherwise the bold bit is brought in line with
  // the weight: 800 sets it, 500 clears it.
  if ((Mask & CFM_WEIGHT) && From.Weight) {
    To.Weight = From.Weight;
    To.Effects = From.Weight >= 600 ? (To.Effects | CFE_BOLD) : (To.Effects & ~CFE_BOLD);
  }
}

void MergeParaFormat(TRichParaFormat& To, const TRichParaFormat& From, DWORD Mask) {
  if (Mask & PFM_ALIGNMENT) To.Alignment = From.Alignment;
  if (Mask & PFM_STARTINDENT) To.StartIndent = From.StartIndent;
  // Relative, unlike the other members: 360 applied to a paragraph at 720 gives 1080, and applying
  // it again moves the paragraph again.
  if (Mask & PFM_OFFSETINDENT) To.StartIndent += From.StartIndent;
  if (Mask & PFM_RIGHTINDENT) To.RightIndent = From.RightIndent;
  if (Mask & PFM_OFFSET) To.Offset = From.Offset;
  if (Mask & PFM_NUMBERING) To.Numbering = From.Numbering;
  if (Mask & PFM_SPACEBEFORE) To.SpaceBefore = From.SpaceBefore;
  if (Mask & PFM_SPACEAFTER) To.SpaceAfter = From.SpaceAfter;
  if (Mask & PFM_TABSTOPS) {
    To.TabCount = std::clamp<int16_t>(From.TabCount, 0, MAX_TAB_STOPS);
    To.Tabs = From.Tabs;
    // Equality compares the whole array, so leftovers past TabCount would make formats with the
    // same stops differ.
    for (int i = To.TabCount; i < MAX_TAB_STOPS; ++i) To.Tabs[static_cast<size_t>(i)] = 0;
  }
}

void TRichFragment::Append(std::u16string_view S, const TRichCharFormat& Format, const TRichParaFormat& ParaFormat,
                           bool IsDefault) {
  if (S.empty()) return;
  // The last entry is the paragraph the text goes into; each CR ends it
  // and opens the next one.
  if (ParaFormats.empty()) ParaFormats.push_back(ParaFormat);
  // The open paragraph takes the format of the latest append, even if earlier text began it. After
  // "a\rb", appending "c" in another format changes the second entry and leaves the first.
  ParaFormats.back() = ParaFormat;
  for (char16_t c : S)
    if (c == u'\r') ParaFormats.push_back(ParaFormat);
  Text.append(S);
  // IsDefault must match too: a default run and an explicit one may look equal now but part ways
  // when the default changes.
  if (!Runs.empty() && Runs.back().IsDefault == IsDefault && Runs.back().Format == Format)
    Runs.back().Length += static_cast<int32_t>(S.size());
  else
    Runs.push_back({static_cast<int32_t>(S.size()), Format, IsDefault});
}

TRichTextDocument::TRichTextDocument() : FTable(1), FParas(1), FParaStarts{0} {}

int32_t TRichTextDocument::ParaOf(int32_t Pos) const {
  // Finds the first start beyond Pos and steps back one. For "one\rtwo\rthree" the starts are 0,
  // 4, 8: position 3 gives paragraph 0, position 4 gives 1. The leading 0 keeps the result from
  // going below 0 for any Pos from 0 up.
  auto it = std::upper_bound(FParaStarts.begin(), FParaStarts.end(), Pos);
  return static_cast<int32_t>(it - FParaStarts.begin()) - 1;
}

int32_t TRichTextDocument::ParaStart(int32_t Para) const { return FParaStarts[static_cast<size_t>(Para)]; }

int32_t TRichTextDocument::ParaEnd(int32_t Para) const {
  return Para + 1 < ParaCount() ? FParaStarts[static_cast<size_t>(Para + 1)] - 1 : Length();
}

// Scans the whole text, so each edit costs time in proportion to the document's length. Until it
// has run after an edit, ParaOf and ParaStart answer for the old text.
void TRichTextDocument::RebuildParaStarts() {
  FParaStarts.assign(1, 0);
  for (size_t i = 0; i < FText.size(); ++i)
    if (FText[i] == u'\r') FParaStarts.push_back(static_cast<int32_t>(i + 1));
}

// The index returned holds only until Compact renumbers the table.
uint32_t TRichTextDocument::Intern(const TRichCharFormat& Format) {
  // Entry 0 is never shared with an explicit format: changing the default
  // must not change text that was given a format of its own.
  for (size_t i = 1; i < FTable.size(); ++i)
    if (FTable[i] == Format) return static_cast<uint32_t>(i);
  FTable.push_back(Format);
  return static_cast<uint32_t>(FTable.size() - 1);
}

TRichFragment TRichTextDocument::Extract(int32_t Start, int32_t End) const {
  Start = std::clamp(Start, 0, Length());
  // Clamping End against the clamped Start turns a reversed range into an empty one at Start.
  End = std::clamp(End, Start, Length());
  TRichFragment f;
  f.Text = FText.substr(static_cast<size_t>(Start), static_cast<size_t>(End - Start));
  int32_t i = Start;
  while (i < End) {
    uint32_t idx = FFormat[static_cast<size_t>(i)];
    int32_t j = i + 1;
    while (j < End && FFormat[static_cast<size_t>(j)] == idx) ++j;
    f.Runs.push_back({j - i, FTable[idx], idx == 0});
    i = j;
  }
  const int32_t p0 = ParaOf(Start), p1 = ParaOf(End);
  f.ParaFormats.assign(FParas.begin() + p0, FParas.begin() + p1 + 1);
  return f;
}

TRichTextDocument::TChange TRichTextDocument::Replace(int32_t Start, int32_t End, const TRichFragment& Fragment,
                                                      bool TakeLastParaFormat) {
  Start = std::clamp(Start, 0, Length());
  End = std::clamp(End, Start, Length());
  const int32_t p0 = ParaOf(Start), p1 = ParaOf(End);

  std::vector<uint32_t> formats;
  formats.reserve(Fragment.Text.size());
  for (const TRichRun& r : Fragment.Runs) {
    const uint32_t idx = r.IsDefault ? 0 : Intern(r.Format);
    for (int32_t k = 0; k < r.Length && formats.size() < Fragment.Text.size(); ++k) formats.push_back(idx);
  }
  // Runs that do not cover the text (a caller's slip) leave the rest in
  // the default format rather than out of step with the text.
  formats.resize(Fragment.Text.size(), 0);

  std::vector<TRichParaFormat> paras;
  const TRichParaFormat surviving = FParas[static_cast<size_t>(p1)];
  size_t k = 0;
  for (char16_t c : Fragment.Text)
    if (c == u'\r') {
      // Missing paragraph formats fall back to that of the paragraph holding End.
      paras.push_back(k < Fragment.ParaFormats.size() ? Fragment.ParaFormats[k] : surviving);
      ++k;
    }
  paras.push_back(TakeLastParaFormat && k < Fragment.ParaFormats.size() ? Fragment.ParaFormats[k] : surviving);

  FText.replace(static_cast<size_t>(Start), static_cast<size_t>(End - Start), Fragment.Text);
  FFormat.erase(FFormat.begin() + Start, FFormat.begin() + End);
  FFormat.insert(FFormat.begin() + Start, formats.begin(), formats.end());
  FParas.erase(FParas.begin() + p0, FParas.begin() + p1 + 1);
  FParas.insert(FParas.begin() + p0, paras.begin(), paras.end());
  RebuildParaStarts();
  if (FText.empty()) Compact();
  // Putting "pha\rbe" over the X of "alXta\rgamma" touches paragraph 0 only and yields two, so the
  // result is {0, 1, 2}.
  return {p0, p1 - p0 + 1, static_cast<int32_t>(paras.size())};
}

TRichTextDocument::TChange TRichTextDocument::ReplaceText(int32_t Start, int32_t End, std::u16string_view S,
                                                          uint32_t Format) {
  Start = std::clamp(Start, 0, Length());
  End = std::clamp(End, Start, Length());
  // An index past the table, such as one kept from before a Compact, would be read out of bounds
  // later.
  if (Format >= FTable.size()) Format = 0;
  const int32_t p0 = ParaOf(Start), p1 = ParaOf(End);
  // Copied, since the erase below removes the original. It comes from the last paragraph touched:
  // deleting the CR of "one\rtwo" drops two formats and puts back that of "two".
  const TRichParaFormat surviving = FParas[static_cast<size_t>(p1)];
  const auto added = static_cast<size_t>(std::count(S.begin(), S.end(), u'\r'));
  FText.replace(static_cast<size_t>(Start), static_cast<size_t>(End - Start), S);
  FFormat.erase(FFormat.begin() + Start, FFormat.begin() + End);
  FFormat.insert(FFormat.begin() + Start, S.size(), Format);
  FParas.erase(FParas.begin() + p0, FParas.begin() + p1 + 1);
  FParas.insert(FParas.begin() + p0, added + 1, surviving);
  RebuildParaStarts();
  if (FText.empty()) Compact();
  return {p0, p1 - p0 + 1, static_cast<int32_t>(added + 1)};
}

bool TRichTextDocument::SetCharFormat(int32_t Start, int32_t End, const TRichCharFormat& Value, DWORD Mask) {
  Start = std::clamp(Start, 0, Length());
  End = std::clamp(End, Start, Length());
  // Each distinct entry is merged and interned once, however many characters use it.
  std::vector<std::pair<uint32_t, uint32_t>> mapped;  // old entry -> new entry
  bool changed = false;
  for (int32_t i = Start; i < End; ++i) {
    uint32_t& idx = FFormat[static_cast<size_t>(i)];
    auto it = std::find_if(mapped.begin(), mapped.end(), [&](const auto& m) { return m.first == idx; });
    uint32_t to;
    if (it != mapped.end()) {
      to = it->second;
    } else {
      TRichCharFormat f = FTable[idx];
      MergeCharFormat(f, Value, Mask);
      // An unchanged result keeps its index, so default text stays default. A changed one becomes
      // explicit and no longer follows the default format.
      to = f == FTable[idx] ? idx : Intern(f);
      mapped.emplace_back(idx, to);
    }
    if (to != idx) {
      idx = to;
      changed = true;
    }
  }
  return changed;
}

bool TRichTextDocument::SetParaFormat(int32_t FirstPara, int32_t LastPara, const TRichParaFormat& Value,
                                      DWORD Mask) {
  // Both ends are inclusive. There is always at least one paragraph, so the clamp range is valid.
  FirstPara = std::clamp(FirstPara, 0, ParaCount() - 1);
  LastPara = std::clamp(LastPara, FirstPara, ParaCount() - 1);
  bool changed = false;
  for (int32_t p = FirstPara; p <= LastPara; ++p) {
    TRichParaFormat f = FParas[static_cast<size_t>(p)];
    MergeParaFormat(f, Value, Mask);
    if (!(f == FParas[static_cast<size_t>(p)])) {
      FParas[static_cast<size_t>(p)] = f;
      changed = true;
    }
  }
  return changed;
}

void TRichTextDocument::Flatten() {
  std::fill(FFormat.begin(), FFormat.end(), 0u);
  const TRichParaFormat first = FParas.front();
  std::fill(FParas.begin(), FParas.end(), first);
  // Runs after the fill, when no character uses an explicit entry, so only entry 0 remains.
  Compact();
}

void TRichTextDocument::Compact() {
  // Drops table entries no character uses, keeping entry 0.
  std::vector<uint32_t> remap(FTable.size(), UINT32_MAX);
  remap[0] = 0;
  std::vector<TRichCharFormat> table{FTable[0]};
  for (uint32_t& idx : FFormat) {
    // New numbers go out in order of first use: indexes 0, 3, 3, 1 become 0, 1, 1, 2 and the table
    // shrinks to three entries.
    if (remap[idx] == UINT32_MAX) {
      remap[idx] = static_cast<uint32_t>(table.size());
      table.push_back(FTable[idx]);
    }
    idx = remap[idx];
  }
  FTable = std::move(table);
}

}  // namespace ui
