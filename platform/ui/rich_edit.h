#pragma once
// The platform's rich edit control, `TCustomRichEdit` / `TRichEdit`: a memo
// on a "RichEdit20A" window (rich_edit_window.h) with character and
// paragraph formats (`TTextAttributes`, `TParaAttributes`), lines that load
// and save RTF (`TRichEditStrings`), and the rich edit's notifications as
// events.
//
// Also the helpers every rich edit wrapper shares: the selection, streams
// between a TStream and the window, and character formats to and from
// fonts.
//
// UI thread only.

#include <memory>

#include "platform/rtl/memory_stream.h"
#include "platform/rtl/stream.h"
#include "platform/ui/rich_edit_api.h"
#include "platform/ui/std_controls.h"

class TCustomRichEdit;

VELTO_ENUM(TAttributeType, uint8_t, atSelected, atDefaultText)
VELTO_ENUM(TNumberingStyle, uint8_t, nsNone, nsBullet)
VELTO_ENUM(TSearchType, uint8_t, stWholeWord, stMatchCase)
using TSearchTypes = TSet<TSearchType>;

using TRichEditResizeEvent = TDelegate<void(TObject* Sender, TRect Rect)>;
using TRichEditProtectChange = TDelegate<void(TObject* Sender, Integer StartPos, Integer EndPos, bool& AllowChange)>;
using TRichEditSaveClipboard =
    TDelegate<void(TObject* Sender, Integer NumObjects, Integer NumChars, bool& SaveClipboard)>;

namespace ui {

CHARRANGE RichEditGetSel(HWND Wnd);
void RichEditSetSel(HWND Wnd, Integer Start, Integer End);
// The text of [Start, End) of a rich edit window, in Windows-1250 (CR
// breaks as the window keeps them).
AnsiString RichEditTextRange(HWND Wnd, Integer Start, Integer End);
// Replaces the window's selection by Windows-1250 text, handed over in the
// form the window takes (UTF-16 on a "RichEdit20W" window).
void RichEditReplaceSel(HWND Wnd, const AnsiString& Text, bool CanUndo = false);

// Streams between a TStream (from its position) and the window: Format is
// what EM_STREAMIN / EM_STREAMOUT take. Answers the stream's error (0 when
// the window took or gave everything).
DWORD RichEditStreamIn(HWND Wnd, TStream& Stream, WPARAM Format);
DWORD RichEditStreamOut(HWND Wnd, TStream& Stream, WPARAM Format);

// A font as a character format (every member but the weight, with the
// mask saying so), and back.
CHARFORMAT2A CharFormatOfFont(TFont* Font);
void FontOfCharFormat(const CHARFORMAT2A& Format, TFont* Font);
TColor ColorOfCharFormat(const CHARFORMAT2A& Format);
void SetCharFormatColor(CHARFORMAT2A& Format, TColor Color);
TFontStyles StylesOfEffects(DWORD Effects);
DWORD EffectsOfStyles(TFontStyles Styles);
TFontPitch PitchOfFamily(BYTE PitchAndFamily);

}  // namespace ui

// The character format of a rich edit's selection or of its default text.
class TTextAttributes : public TPersistent {
  VELTO_CLASS(TTextAttributes, TPersistent)
 public:
  TTextAttributes(TCustomRichEdit* AOwner, TAttributeType AttributeType);

  TColor GetColor();
  void SetColor(TColor Value);
  TFontName GetName();
  void SetName(const TFontName& Value);
  TFontPitch GetPitch();
  void SetPitch(TFontPitch Value);
  Integer GetSize();
  void SetSize(Integer Value);
  Integer GetHeight();
  void SetHeight(Integer Value);
  TFontStyles GetStyle();
  void SetStyle(TFontStyles Value);
  TFontCharset GetCharset();
  void SetCharset(TFontCharset Value);
  bool GetProtected();
  void SetProtected(bool Value);

  void Assign(TPersistent* Source) override;

 protected:
  void AssignTo(TPersistent* Dest) override;

 private:
  CHARFORMAT2A Get();
  void Set(CHARFORMAT2A Format, DWORD Mask);
  TCustomRichEdit* FRichEdit;
  TAttributeType FType;
};

// The paragraph format of a rich edit's selection.
class TParaAttributes : public TPersistent {
  VELTO_CLASS(TParaAttributes, TPersistent)
 public:
  explicit TParaAttributes(TCustomRichEdit* AOwner);

  TAlignment GetAlignment();
  void SetAlignment(TAlignment Value);
  Integer GetFirstIndent();
  void SetFirstIndent(Integer Value);
  Integer GetLeftIndent();
  void SetLeftIndent(Integer Value);
  Integer GetRightIndent();
  void SetRightIndent(Integer Value);
  TNumberingStyle GetNumbering();
  void SetNumbering(TNumberingStyle Value);
  // Tab stops in points.
  Integer GetTab(Byte Index);
  void SetTab(Byte Index, Integer Value);
  Integer GetTabCount();
  void SetTabCount(Integer Value);

  void Assign(TPersistent* Source) override;

 private:
  PARAFORMAT Get();
  void Set(PARAFORMAT Format);
  void SetIndent(DWORD Mask, LONG PARAFORMAT::*Member, Integer Points);
  TCustomRichEdit* FRichEdit;
};

// The lines of a rich edit, over its window. Loading reads RTF when the
// data is RTF (unless the control is plain text) and plain text otherwise;
// saving writes RTF unless the control is plain text.
class TRichEditStrings : public TStrings {
 public:
  explicit TRichEditStrings(TCustomRichEdit* RichEdit) : FRichEdit(RichEdit) {}
  AnsiString Get(Integer Index) const override;
  Integer GetCount() const override;
  void Clear() override;
  void Delete(Integer Index) override;
  void Insert(Integer Index, const AnsiString& S) override;
  void Put(Integer Index, const AnsiString& S) override;
  AnsiString GetTextStr() const override;
  void SetTextStr(std::string_view Value) override;
  void SetUpdateState(bool Updating) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

 private:
  TCustomRichEdit* FRichEdit;
};

class TCustomRichEdit : public TCustomMemo {
  VELTO_CLASS(TCustomRichEdit, TCustomMemo)
 public:
  explicit TCustomRichEdit(TComponent* AOwner);
  ~TCustomRichEdit() override;

  TStrings* GetLines() const { return FLines.get(); }
  void SetLines(TStrings* Value) { FLines->Assign(*Value); }
  TTextAttributes* GetSelAttributes() const { return FSelAttributes.get(); }
  void SetSelAttributes(TTextAttributes* Value) { FSelAttributes->Assign(Value); }
  TTextAttributes* GetDefAttributes() const { return FDefAttributes.get(); }
  void SetDefAttributes(TTextAttributes* Value) { FDefAttributes->Assign(Value); }
  TParaAttributes* GetParagraph() const { return FParagraph.get(); }

  Integer GetSelStart();
  void SetSelStart(Integer Value);
  Integer GetSelLength();
  void SetSelLength(Integer Value);
  AnsiString GetSelText();
  void SetSelText(const AnsiString& Value);
  void SelectAll();
  void Clear();

  bool GetPlainText() const { return FPlainText; }
  virtual void SetPlainText(bool Value);
  bool GetHideScrollBars() const { return FHideScrollBars; }
  void SetHideScrollBars(bool Value);
  void SetMaxLength(Integer Value);
  // Position of the first match of SearchStr in [StartPos, StartPos +
  // Length), or -1.
  Integer FindText(const AnsiString& SearchStr, Integer StartPos, Integer Length, TSearchTypes Options);
  // Prints the text, page after page, as a job named Caption.
  virtual void Print(const AnsiString& Caption);
  // The printable area in pixels of the printer; empty: the whole page.
  TRect PageRect;

  TRichEditResizeEvent OnResizeRequest;
  TNotifyEvent OnSelectionChange;
  TRichEditProtectChange OnProtectChange;
  TRichEditSaveClipboard OnSaveClipboard;

  static void DescribeClass(TClassBuilder<TCustomRichEdit>& c);

 protected:
  bool HasEditWindow() const override { return true; }
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  virtual void RequestSize(const TRect& Rect);
  virtual void SelectionChange();
  virtual bool ProtectChange(Integer StartPos, Integer EndPos);
  virtual bool SaveClipboard(Integer NumObj, Integer NumChars);
  void CNNotify(TMessage& M);
  void CMFontChanged(TMessage& M);
  void CMColorChanged(TMessage& M);

  std::unique_ptr<TRichEditStrings> FLines;

 private:
  std::unique_ptr<TTextAttributes> FSelAttributes;
  std::unique_ptr<TTextAttributes> FDefAttributes;
  std::unique_ptr<TParaAttributes> FParagraph;
  std::unique_ptr<TMemoryStream> FSaved;  // the contents between DestroyWnd and CreateWnd
  bool FSavedModified = false;
  bool FPlainText = false;
  bool FHideScrollBars = true;
  bool FDestroying = false;
};

class TRichEdit : public TCustomRichEdit {
  VELTO_CLASS(TRichEdit, TCustomRichEdit)
 public:
  using TCustomRichEdit::TCustomRichEdit;
};
