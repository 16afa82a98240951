#pragma once
// The library's rich-text editor, `TJvCustomRichEdit` / `TJvRichEdit`: an
// extended memo on the rich edit window (platform/ui/rich_edit_window.h)
// with character and paragraph attribute objects, a line list that loads
// and saves through conversions, selection and text ranges, detected URLs
// with click events, protected text and clipboard notifications, zoom,
// typography and language options, printing, and the context menu (the
// control's own popup, else the fixed edit popup).
//
// Module start-up loads the rich edit library (setting `RichEditLevel`) and
// registers the editor's clipboard formats. Embedded objects do not exist
// here: the window answers that it has no OLE interface, so the OLE parts
// (verb menu, object properties, in-place activation) stay idle.
//
// The window may be destroyed and made again at any time (style changes):
// its contents, formatting and modified flag survive through a saved stream.
//
// UI thread only.

#include <memory>

#include "controls/base/jv_ex_controls.h"
#include "controls/widgets/jv_rich_edit_attributes.h"
#include "controls/widgets/jv_rich_edit_strings.h"
#include "platform/ui/menus.h"
#include "platform/ui/rich_edit.h"

class TFindDialog;
class TRichEditOleCallback;

// The features of the rich edit library: 1 until it is loaded, then 2, or
// more as its version says.
extern Byte RichEditLevel;
// The clipboard formats the editor registers at start-up: "Embedded
// Object", "Link Source", "Rich Text Format", "Rich Text Format Without
// Objects".
extern Word CF_EMBEDDEDOBJECT, CF_LINKSOURCE, CF_RTF, CF_RTFNOOBJS;

VELTO_ENUM(TRichLangOption, uint8_t, rlAutoKeyboard, rlAutoFont, rlImeCancelComplete, rlImeAlwaysSendNotify)
using TRichLangOptions = TSet<TRichLangOption>;
VELTO_ENUM(TRichSelection, uint8_t, stText, stObject, stMultiChar, stMultiObject)
using TRichSelectionType = TSet<TRichSelection>;

using TRichEditProtectChangeEx = TDelegate<void(TObject* Sender, const TMessage& Msg, Integer StartPos,
                                                Integer EndPos, bool& AllowChange)>;
using TRichEditURLClickEvent = TDelegate<void(TObject* Sender, const AnsiString& URLText, TMouseButton Button)>;
using TRichEditFindErrorEvent = TDelegate<void(TObject* Sender, const AnsiString& FindText)>;
using TRichEditFindCloseEvent = TDelegate<void(TObject* Sender, TFindDialog* Dialog)>;

class TJvCustomRichEdit : public TJvExCustomMemo {
  VELTO_CLASS(TJvCustomRichEdit, TJvExCustomMemo)
 public:
  explicit TJvCustomRichEdit(TComponent* AOwner);
  ~TJvCustomRichEdit() override;

  // Properties kept in fields while there is no window.
  bool GetAdvancedTypography();
  void SetAdvancedTypography(bool Value);
  bool AutoAdvancedTypography = true;
  bool GetAutoURLDetect();
  void SetAutoURLDetect(bool Value);
  TRichLangOptions GetLangOptions();
  void SetLangOptions(TRichLangOptions Value);
  bool GetWordSelection();
  void SetWordSelection(bool Value);
  Integer GetZoom();
  void SetZoom(Integer Value);
  Integer GetUndoLimit() const { return FUndoLimit; }
  void SetUndoLimit(Integer Value);
  bool GetHideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  bool GetHideScrollBars() const { return FHideScrollBars; }
  void SetHideScrollBars(bool Value);
  bool GetSelectionBar() const { return FSelectionBar; }
  void SetSelectionBar(bool Value);
  bool GetAllowObjects() const { return FAllowObjects; }
  void SetAllowObjects(bool Value);
  const AnsiString& GetTitle() const { return FTitle; }
  void SetTitle(const AnsiString& Value);
  bool GetPlainText() const { return FPlainText; }
  void SetPlainText(bool Value) { ApplyPlainText(Value); }
  TRichStreamFormat GetStreamFormat() const { return FLines->Format; }
  void SetStreamFormat(TRichStreamFormat Value) { FLines->Format = Value; }
  TRichStreamModes GetStreamMode() const { return FLines->Mode; }
  void SetStreamMode(TRichStreamModes Value) { FLines->Mode = Value; }
  Integer GetMaxLength() const { return FMaxLength; }
  void SetMaxLength(Integer Value);
  // The conversion for files no registered conversion claims (none: the
  // list's default).
  TJvConversion* DefaultConverter = nullptr;
  bool AutoVerbMenu = true;
  bool AllowInPlace = true;
  // The printing margins in pixels of the printer; empty: the whole page.
  TRect PrintRect;
  Integer ScreenPixelsPerInch = 96;

  TJvTextAttributes* GetSelectionAttributes() const { return FSelectionAttributes.get(); }
  void SetSelectionAttributes(TJvTextAttributes* Value) { FSelectionAttributes->Assign(Value); }
  TJvTextAttributes* GetDefaultAttributes() const { return FDefaultAttributes.get(); }
  void SetDefaultAttributes(TJvTextAttributes* Value) { FDefaultAttributes->Assign(Value); }
  TJvTextAttributes* GetCaretWordAttributes() const { return FCaretWordAttributes.get(); }
  TJvParaAttributes* GetParagraphAttributes() const { return FParagraphAttributes.get(); }
  TJvRichEditStrings* GetLines() const { return FLines.get(); }
  void SetLines(TStrings* Value) { FLines->Assign(*Value); }

  // Selection and text.
  Integer GetSelStart();
  void SetSelStart(Integer Value);
  Integer GetSelLength();
  void SetSelLength(Integer Value);
  AnsiString GetSelText();
  void SetSelText(const AnsiString& Value);
  AnsiString TextRange(Integer StartPos, Integer EndPos);
  // Copies at most BufSize characters of the selected text; the count.
  Integer CopySelectedText(char* Buffer, Integer BufSize);
  // (column, line) of the end of the selection.
  TPoint CaretPosition();
  TRichSelectionType SelectionKinds();
  void Clear();
  virtual void PrintContents(const AnsiString& Caption);
  // Whether EM_REPLACESEL stays undoable while the line list replaces text.
  bool UndoableReplace = true;
  // Whether the fixed edit popup stands in for a missing popup menu.
  bool FixedPopup = true;

  TNotifyEvent OnSelectionChange;
  TRichEditResizeEvent OnResizeRequest;
  TRichEditProtectChange OnProtectChange;
  TRichEditProtectChangeEx OnProtectChangeEx;
  TRichEditSaveClipboard OnSaveClipboard;
  TRichEditURLClickEvent OnURLClick;
  TRichEditFindErrorEvent OnTextNotFound;
  TRichEditFindCloseEvent OnCloseFindDialog;
  TNotifyEvent OnHorzScrolled;
  TNotifyEvent OnVertScrolled;
  TConversionProgressEvent OnConversionProgress;
  TNotifyEvent OnObjectActivated;
  TNotifyEvent OnObjectDeactivated;

  static void DescribeClass(TClassBuilder<TJvCustomRichEdit>& c);

 protected:
  friend class TJvRichEditStrings;
  friend class TJvTextAttributes;
  friend class TJvParaAttributes;
  bool HasEditWindow() const override { return true; }
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  TComponent* GetPopupMenuFor() override;

  virtual void FindTextMissed(TFindDialog* Dialog);
  virtual void ResizeRequested(const TRect& Rect);
  virtual void ApplyPlainText(bool Value);
  virtual void FindDialogClosed(TFindDialog* Dialog);

  void CNNotify(TMessage& M);
  void EMReplaceSel(TMessage& M);
  void CMBiDiModeChanged(TMessage& M);
  void CMFontChanged(TMessage& M);
  void WMSetFont(TMessage& M);
  void CMColorChanged(TMessage& M);
  void WMDestroy(TMessage& M);
  void WMScroll(TMessage& M);
  void WMRButtonUp(TMessage& M);
  void SetTextMode();
  void SetOleHostNames();
  void CloseObjects();
  // The window's change notification off (and back) around a change.
  DWORD ChangeNotificationOff();

  bool FInserting = false;  // the line list replaces text
  std::unique_ptr<TJvRichEditStrings> FLines;

 private:
  bool IsAdvancedTypographyStored() const { return !AutoAdvancedTypography; }

  std::unique_ptr<TJvTextAttributes> FSelectionAttributes;
  std::unique_ptr<TJvTextAttributes> FDefaultAttributes;
  std::unique_ptr<TJvTextAttributes> FCaretWordAttributes;
  std::unique_ptr<TJvParaAttributes> FParagraphAttributes;
  std::unique_ptr<TMemoryStream> FSaved;
  std::unique_ptr<TRichEditOleCallback> FCallback;
  std::unique_ptr<TPopupMenu> FVerbMenu;
  bool FHideScrollBars = true;
  bool FSelectionBar = true;
  bool FAutoURLDetect = true;
  bool FWordSelection = true;
  bool FPlainText = false;
  bool FHideSelection = true;
  bool FAllowObjects = true;
  bool FAdvancedTypography = false;
  bool FOleDragDrop = true;
  bool FSavedModified = false;
  bool FDestroying = false;
  Integer FUndoLimit = 100;
  TRichLangOptions FLangOptions{rlAutoFont};
  AnsiString FTitle;
  Integer FLinkStart = -1, FLinkEnd = -1;
  TMouseButton FLinkButton = mbLeft;
  TRect FRequestedSize;
};

class TJvRichEdit : public TJvCustomRichEdit {
  VELTO_CLASS(TJvRichEdit, TJvCustomRichEdit)
 public:
  using TJvCustomRichEdit::TJvCustomRichEdit;
};

// Registers the editor classes for form resources.
void RegisterJvRichEditClasses();
