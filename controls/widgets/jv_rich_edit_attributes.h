#pragma once
// The character and paragraph formats of a rich-text editor
// (jv_rich_edit.h), read and written through the window's format messages.
// Their records follow the editor's rich edit level: CHARFORMAT2 (84 bytes)
// and PARAFORMAT2 (188) from level 2, CHARFORMAT (60) and PARAFORMAT (156)
// at level 1. Sizes and indents are points; the window keeps twips.
//
// UI thread only.

#include "platform/ui/rich_edit.h"

class TJvCustomRichEdit;

// Which text a character format belongs to: the default text, the
// selection, or the word at the caret.
VELTO_ENUM(TJvAttributeKind, uint8_t, akDefaultText, akSelection, akWord)
VELTO_ENUM(TJvParaAlignment, uint8_t, jaLeft, jaRight, jaCenter, jaJustify)

class TJvTextAttributes : public TPersistent {
  VELTO_CLASS(TJvTextAttributes, TPersistent)
 public:
  TJvTextAttributes(TJvCustomRichEdit* AOwner, TJvAttributeKind Kind);

  TColor GetColor();
  void SetColor(TColor Value);
  TFontName GetName();
  void SetName(const TFontName& Value);
  TFontCharset GetCharset();
  void SetCharset(TFontCharset Value);
  TFontStyles GetStyle();
  void SetStyle(TFontStyles Value);
  Integer GetSize();
  void SetSize(Integer Value);
  TFontPitch GetPitch();
  // Takes effect with the current face (a pitch alone is no format).
  void SetPitch(TFontPitch Value);

  void Assign(TPersistent* Source) override;

 protected:
  void AssignTo(TPersistent* Dest) override;

 private:
  WPARAM Flags() const;
  CHARFORMAT2A Get();
  void Set(CHARFORMAT2A Format, DWORD Mask);
  TJvCustomRichEdit* FRichEdit;
  TJvAttributeKind FKind;
};

class TJvParaAttributes : public TPersistent {
  VELTO_CLASS(TJvParaAttributes, TPersistent)
 public:
  explicit TJvParaAttributes(TJvCustomRichEdit* AOwner);

  TJvParaAlignment GetAlignment();
  void SetAlignment(TJvParaAlignment Value);
  Integer GetFirstIndent();
  void SetFirstIndent(Integer Value);
  Integer GetLeftIndent();
  void SetLeftIndent(Integer Value);
  Integer GetRightIndent();
  void SetRightIndent(Integer Value);
  TNumberingStyle GetNumbering();
  void SetNumbering(TNumberingStyle Value);
  // Tab stops 0..31 in points; only 0..30 can be set.
  Integer GetTab(Byte Index);
  void SetTab(Byte Index, Integer Value);
  Integer GetTabCount();

  void Assign(TPersistent* Source) override;

 protected:
  void AssignTo(TPersistent* Dest) override;

 private:
  PARAFORMAT2 Get();
  void Set(PARAFORMAT2 Format, DWORD Mask);
  void SetIndent(DWORD Mask, LONG PARAFORMAT2::*Member, Integer Points);
  TJvCustomRichEdit* FRichEdit;
};
