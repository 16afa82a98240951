/*
 * Reads and writes the character and paragraph formatting of a rich edit window through messages
 * to it. Getters fetch a fresh format record through Get and pick one member from it, so the
 * window itself holds the state. Setters fill a record and hand it to Set with a mask that names
 * the members to apply. Lengths are whole points on the outside and twentieths of a point in the
 * records. Assign and AssignTo build on the same calls to exchange formatting with fonts, the
 * platform's attribute objects and other editors.
 */
#include "controls/widgets/jv_rich_edit_attributes.h"

#include <cstring>

#include "controls/widgets/jv_rich_edit.h"

namespace {

// The window tells the record's version by its size. The longer record starts with the members of
// the shorter one, so one buffer serves both, and before level 2 the extra members are left out of
// the exchange.
UINT CharFormatSize() { return RichEditLevel >= 2 ? sizeof(CHARFORMAT2A) : sizeof(CHARFORMATA); }
UINT ParaFormatSize() { return RichEditLevel >= 2 ? sizeof(PARAFORMAT2) : sizeof(PARAFORMAT); }

}  // namespace

// --------------------------------------------------------- TJvTextAttributes

TJvTextAttributes::TJvTextAttributes(TJvCustomRichEdit* AOwner, TJvAttributeKind Kind)
    : FRichEdit(AOwner), FKind(Kind) {}

WPARAM TJvTextAttributes::Flags() const {
  switch (FKind) {
    case akSelection: return SCF_SELECTION;
    case akWord: return SCF_SELECTION | SCF_WORD;
    default: return SCF_DEFAULT;
  }
}

// For a selection with mixed formatting, the mask in the returned record names only the attributes
// that are uniform across it; Assign relies on this.
CHARFORMAT2A TJvTextAttributes::Get() {
  CHARFORMAT2A f{};
  f.cbSize = CharFormatSize();
  SendMessage(FRichEdit->GetHandle(), EM_GETCHARFORMAT, Flags(), reinterpret_cast<LPARAM>(&f));
  return f;
}

// Format is taken by value, so size and mask can be overwritten here without changing the caller's
// record. Members outside Mask are ignored by the window, which lets setters leave them zero.
void TJvTextAttributes::Set(CHARFORMAT2A Format, DWORD Mask) {
  Format.cbSize = CharFormatSize();
  Format.dwMask = Mask;
  SendMessage(FRichEdit->GetHandle(), EM_SETCHARFORMAT, Flags(), reinterpret_cast<LPARAM>(&Format));
}

TColor TJvTextAttributes::GetColor() { return ui::ColorOfCharFormat(Get()); }
void TJvTextAttributes::SetColor(TColor Value) {
  CHARFORMAT2A f{};
  ui::SetCharFormatColor(f, Value);
  Set(f, CFM_COLOR);
}

TFontName TJvTextAttributes::GetName() {
  const CHARFORMAT2A f = Get();
  // The search is bounded by the array, so a name that fills it without a terminator still ends
  // there.
  return std::string(f.szFaceName, std::find(f.szFaceName, f.szFaceName + LF_FACESIZE, '\0'));
}
void TJvTextAttributes::SetName(const TFontName& Value) {
  // The record holds 32 characters with the terminator.
  CHARFORMAT2A f{};
  // At most 31 characters are copied; the zeroed record supplies the terminator for a longer name.
  std::strncpy(f.szFaceName, Value.c_str(), LF_FACESIZE - 1);
  Set(f, CFM_FACE);
}

TFontCharset TJvTextAttributes::GetCharset() { return Get().bCharSet; }
void TJvTextAttributes::SetCharset(TFontCharset Value) {
  CHARFORMAT2A f{};
  f.bCharSet = Value;
  Set(f, CFM_CHARSET);
}

TFontStyles TJvTextAttributes::GetStyle() { return ui::StylesOfEffects(Get().dwEffects); }
void TJvTextAttributes::SetStyle(TFontStyles Value) {
  CHARFORMAT2A f{};
  f.dwEffects = ui::EffectsOfStyles(Value);
  // All four effects are in the mask, so a style missing from Value is switched off rather than
  // left as it was.
  Set(f, CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT);
}

// Integer division drops half points: a height of 210 (10.5 points) reads as 10.
Integer TJvTextAttributes::GetSize() { return Get().yHeight / 20; }
void TJvTextAttributes::SetSize(Integer Value) {
  CHARFORMAT2A f{};
  f.yHeight = Value * 20;
  Set(f, CFM_SIZE);
}

TFontPitch TJvTextAttributes::GetPitch() { return ui::PitchOfFamily(Get().bPitchAndFamily); }
void TJvTextAttributes::SetPitch(TFontPitch Value) {
  // Pitch travels under the same mask bit as the face name, so the current record is read first; a
  // zeroed one would send an empty name along.
  CHARFORMAT2A f = Get();
  f.bPitchAndFamily = Value == fpFixed ? FIXED_PITCH : Value == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  Set(f, CFM_FACE);
}

void TJvTextAttributes::Assign(TPersistent* Source) {
  if (auto* font = dynamic_cast<TFont*>(Source)) {
    CHARFORMAT2A f = ui::CharFormatOfFont(font);
    DWORD mask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_CHARSET;
    LOGFONT lf{};
    // The weight member exists only in the longer record, hence the level check.
    if (RichEditLevel >= 2 && GetObject(font->GetHandle(), sizeof lf, &lf)) {
      f.wWeight = static_cast<WORD>(lf.lfWeight);
      mask |= CFM_WEIGHT;
    }
    Set(f, mask);
  } else if (auto* platform = dynamic_cast<TTextAttributes*>(Source)) {
    // The name goes before the pitch: SetName sends a zero pitch with the face, and SetPitch then
    // reads that new face back and keeps it.
    SetName(platform->GetName());
    SetCharset(platform->GetCharset());
    SetStyle(platform->GetStyle());
    SetPitch(platform->GetPitch());
    SetColor(platform->GetColor());
  } else if (auto* other = dynamic_cast<TJvTextAttributes*>(Source)) {
    const CHARFORMAT2A f = other->Get();
    // Passing on the source's own mask leaves attributes that are mixed in the source unchanged
    // here.
    Set(f, f.dwMask);
  } else {
    TPersistent::Assign(Source);
  }
}

void TJvTextAttributes::AssignTo(TPersistent* Dest) {
  if (auto* font = dynamic_cast<TFont*>(Dest)) {
    ui::FontOfCharFormat(Get(), font);
  } else if (auto* platform = dynamic_cast<TTextAttributes*>(Dest)) {
    platform->SetColor(GetColor());
    platform->SetName(GetName());
    platform->SetCharset(GetCharset());
    platform->SetStyle(GetStyle());
    platform->SetPitch(GetPitch());
  } else {
    TPersistent::AssignTo(Dest);
  }
}

// --------------------------------------------------------- TJvParaAttributes

TJvParaAttributes::TJvParaAttributes(TJvCustomRichEdit* AOwner) : FRichEdit(AOwner) {}

PARAFORMAT2 TJvParaAttributes::Get() {
  PARAFORMAT2 p{};
  p.cbSize = ParaFormatSize();
  SendMessage(FRichEdit->GetHandle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
  return p;
}

void TJvParaAttributes::Set(PARAFORMAT2 Format, DWORD Mask) {
  FRichEdit->HandleNeeded();
  Format.cbSize = ParaFormatSize();
  Format.dwMask = Mask;
  SendMessage(FRichEdit->GetHandle(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&Format));
}

TJvParaAlignment TJvParaAttributes::GetAlignment() {
  const WORD a = Get().wAlignment;
  // The PFA constants run from 1 (left) to 4 (justify) and the enumeration from 0 in the same
  // order, so 3 becomes 2, centered. Values outside that range read as left.
  return a >= PFA_LEFT && a <= PFA_JUSTIFY ? static_cast<TJvParaAlignment>(a - 1) : jaLeft;
}

void TJvParaAttributes::SetAlignment(TJvParaAlignment Value) {
  if (Value == jaJustify && FRichEdit->AutoAdvancedTypography && RichEditLevel >= 3)
    FRichEdit->SetAdvancedTypography(true);
  // A right-to-left editor's left is its right.
  if (FRichEdit->UseRightToLeftAlignment()) {
    if (Value == jaLeft) Value = jaRight;
    else if (Value == jaRight) Value = jaLeft;
  }
  PARAFORMAT2 p{};
  p.wAlignment = static_cast<WORD>(Value + 1);
  Set(p, PFM_ALIGNMENT);
}

// The member pointer lets the three indents share one conversion: 36 points are stored as 720.
void TJvParaAttributes::SetIndent(DWORD Mask, LONG PARAFORMAT2::*Member, Integer Points) {
  PARAFORMAT2 p{};
  p.*Member = Points * 20;
  Set(p, Mask);
}

Integer TJvParaAttributes::GetFirstIndent() { return Get().dxStartIndent / 20; }
void TJvParaAttributes::SetFirstIndent(Integer Value) {
  SetIndent(PFM_STARTINDENT, &PARAFORMAT2::dxStartIndent, Value);
}
Integer TJvParaAttributes::GetLeftIndent() { return Get().dxOffset / 20; }
void TJvParaAttributes::SetLeftIndent(Integer Value) { SetIndent(PFM_OFFSET, &PARAFORMAT2::dxOffset, Value); }
Integer TJvParaAttributes::GetRightIndent() { return Get().dxRightIndent / 20; }
void TJvParaAttributes::SetRightIndent(Integer Value) {
  SetIndent(PFM_RIGHTINDENT, &PARAFORMAT2::dxRightIndent, Value);
}

TNumberingStyle TJvParaAttributes::GetNumbering() {
  const WORD n = Get().wNumbering;
  // Before level 2 any nonzero value counts as a bullet; from then on, other numbering kinds read
  // as nsNone.
  if (RichEditLevel < 2 && n) return nsBullet;
  return n == PFN_BULLET ? nsBullet : nsNone;
}

// Changes the left indent as well: with bullets, an indent of 4 grows to 10 while 15 stays.
void TJvParaAttributes::SetNumbering(TNumberingStyle Value) {
  PARAFORMAT2 p{};
  p.wNumbering = Value == nsBullet ? PFN_BULLET : 0;
  Set(p, PFM_NUMBERING);
  // Bullets need room left of the text; without them none is kept.
  if (Value == nsNone) SetLeftIndent(0);
  else if (GetLeftIndent() < 10) SetLeftIndent(10);
}

Integer TJvParaAttributes::GetTab(Byte Index) {
  if (Index >= MAX_TAB_STOPS) return 0;
  // The low 24 bits hold the position and the high byte the stop's alignment and leader, so the
  // mask comes before the division: a position of 720 gives 36.
  return (Get().rgxTabs[Index] & 0xFFFFFF) / 20;
}

void TJvParaAttributes::SetTab(Byte Index, Integer Value) {
  if (Index > 30) return;
  // The stops are applied as a whole set, so the current ones are read first and only one is
  // replaced. The count grows when needed, never shrinks: index 4 with two stops raises it to 5.
  PARAFORMAT2 p = Get();
  if (p.cTabCount < Index + 1) p.cTabCount = static_cast<int16_t>(Index + 1);
  p.rgxTabs[Index] = Value * 20;
  Set(p, PFM_TABSTOPS);
}

Integer TJvParaAttributes::GetTabCount() { return Get().cTabCount; }

void TJvParaAttributes::Assign(TPersistent* Source) {
  if (auto* platform = dynamic_cast<TParaAttributes*>(Source)) {
    switch (platform->GetAlignment()) {
      case taRightJustify: SetAlignment(jaRight); break;
      case taCenter: SetAlignment(jaCenter); break;
      default: SetAlignment(jaLeft); break;
    }
    SetFirstIndent(platform->GetFirstIndent());
    SetLeftIndent(platform->GetLeftIndent());
    SetRightIndent(platform->GetRightIndent());
    SetNumbering(platform->GetNumbering());
    for (Byte i = 0; i < MAX_TAB_STOPS; ++i) SetTab(i, platform->GetTab(i));
  } else if (auto* other = dynamic_cast<TJvParaAttributes*>(Source)) {
    const PARAFORMAT2 p = other->Get();
    // The record is copied raw, without the left/right swap of SetAlignment or the indent change
    // of SetNumbering. Paragraph settings outside this mask stay as they are.
    Set(p, PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS | PFM_NUMBERING);
  } else {
    TPersistent::Assign(Source);
  }
}

void TJvParaAttributes::AssignTo(TPersistent* Dest) {
  if (auto* platform = dynamic_cast<TParaAttributes*>(Dest)) {
    switch (GetAlignment()) {
      case jaRight: platform->SetAlignment(taRightJustify); break;
      case jaCenter: platform->SetAlignment(taCenter); break;
      default: platform->SetAlignment(taLeftJustify); break;  // justify too
    }
    platform->SetFirstIndent(GetFirstIndent());
    platform->SetLeftIndent(GetLeftIndent());
    platform->SetRightIndent(GetRightIndent());
    platform->SetNumbering(GetNumbering());
    // Only positions in whole points are passed on, as GetTab strips the alignment and leader
    // bits.
    for (Byte i = 0; i < MAX_TAB_STOPS; ++i) platform->SetTab(i, GetTab(i));
  } else {
    TPersistent::AssignTo(Dest);
  }
}
