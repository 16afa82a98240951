/*
 * Ties one dataset field to a wide rich edit. The data link calls back when the record changes,
 * when editing starts or stops, and when the record needs the text. FMemoLoaded records whether
 * the editor holds real contents or a placeholder, and with the link's editing state it decides
 * whether the user may type. Keys, cut and paste put the dataset into edit mode before the editor
 * acts on them. Leaving the control writes the text to the record first and then gives up the
 * focused state.
 */
#include "unicode/tnt_db_ctrls.h"

#include "platform/classes/class_registry.h"
#include "platform/db/field.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/memory_stream.h"
#include "unicode/tnt_controls.h"
#include "unicode/wide_field_access.h"

// The editor starts read-only and EditingChange lifts that later. SetEditReadOnly reaches the base
// editor's flag, whereas this class's own ReadOnly property is stored on the link.
TTntDBRichEdit::TTntDBRichEdit(TComponent* AOwner)
    : TTntCustomRichEdit(AOwner),
      FDataLink(this, TNotifyEvent(this, &TTntDBRichEdit::DataChange),
                TNotifyEvent(this, &TTntDBRichEdit::EditingChange), TNotifyEvent(this, &TTntDBRichEdit::UpdateData)) {
  SetEditReadOnly(true);
}

TTntDBRichEdit::~TTntDBRichEdit() = default;

void TTntDBRichEdit::DescribeClass(TClassBuilder<TTntDBRichEdit>& c) {
  c.Property("AutoDisplay", &TTntDBRichEdit::GetAutoDisplay, &TTntDBRichEdit::SetAutoDisplay).Default(true);
  c.Property("DataField", &TTntDBRichEdit::GetDataField, &TTntDBRichEdit::SetDataField);
  c.Property("DataSource", &TTntDBRichEdit::GetDataSource, &TTntDBRichEdit::SetDataSource);
  c.Property("ReadOnly", &TTntDBRichEdit::GetReadOnly, &TTntDBRichEdit::SetReadOnly).Default(false);
  c.Message(CM_GETDATALINK, &TTntDBRichEdit::CMGetDataLink);
  c.Message(CM_ENTER, &TTntDBRichEdit::CMEnter);
  c.Message(CM_EXIT, &TTntDBRichEdit::CMExit);
  c.Message(WM_CUT, &TTntDBRichEdit::WMCutPaste);
  c.Message(WM_PASTE, &TTntDBRichEdit::WMCutPaste);
  c.Message(WM_LBUTTONDBLCLK, &TTntDBRichEdit::WMLButtonDblClk);
  c.Message(CN_NOTIFY, &TTntDBRichEdit::CNNotify);
}

// Turning this on loads a waiting memo at once. Turning it off leaves the shown contents alone
// until the next data change.
void TTntDBRichEdit::SetAutoDisplay(bool Value) {
  if (FAutoDisplay == Value) return;
  FAutoDisplay = Value;
  if (Value) LoadMemo();
}

void TTntDBRichEdit::Loaded() {
  TTntCustomRichEdit::Loaded();
  if (InState(csDesigning)) DataChange(this);
}

// The link is told too, because it refers to a data source that may be removed separately.
void TTntDBRichEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TTntCustomRichEdit::Notification(AComponent, Operation);
  FDataLink.Notification(AComponent, Operation);
}

void TTntDBRichEdit::CMGetDataLink(TMessage& M) { M.Result = reinterpret_cast<LRESULT>(FDataLink.Get()); }

// ---------------------------------------------------------------- loading

void TTntDBRichEdit::DataChange(TObject*) {
  TField* f = FDataLink->GetField();
  if (!f) {
    // With no field bound, the designer shows the component's name and a running program shows
    // nothing.
    SetWideText(InState(csDesigning) ? AnsiToWide(GetName()) : WideString());
    FMemoLoaded = false;
  } else if (!FieldIsBlobLike(f)) {
    // Display text may be formatted, so a focused editor on a modifiable field shows the edit text
    // instead. SetFocused resets the link to switch between the two.
    if (!FFocused) SetWideText(GetWideFieldDisplayText(f));
    else if (FDataLink->CanModify()) SetWideText(GetWideFieldEditText(f));
    else SetWideText(GetWideFieldDisplayText(f));
    FMemoLoaded = true;
  } else if (FAutoDisplay || (FDataLink->Editing() && FMemoLoaded)) {
    // Going into edit mode does not reload what the editor already shows.
    if (FDataLink.Unchanged(*f)) return;
    // LoadMemo returns at once while this flag is set, so it has to be cleared before the call.
    FMemoLoaded = false;
    LoadMemo();
  } else {
    // A memo labelled "Info" shows as "(Info)" until Enter, a double click or AutoDisplay loads
    // it.
    SetWideText(u"(" + AnsiToWide(f->GetDisplayLabel()) + u")");
    FMemoLoaded = false;
  }
  // The check avoids creating a window merely to repaint it.
  if (HandleAllocated()) RedrawWindow(GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// Does nothing when the contents are already loaded or the field is not BLOB-like. If resources
// run out, the message appears in brackets and FMemoLoaded stays false, so the user can try again.
// Other exceptions pass to the caller.
void TTntDBRichEdit::LoadMemo() {
  TField* f = FDataLink->GetField();
  if (FMemoLoaded || !f || !FieldIsBlobLike(f)) return;
  try {
    InternalLoadMemo();
    FMemoLoaded = true;
  } catch (const EOutOfResources& e) {
    SetWideText(u"(" + AnsiToWide(e.Message) + u")");
  }
  // The read-only state depends on FMemoLoaded, which may just have changed.
  EditingChange(this);
}

// Needs a bound field and does not check for one. LoadMemo does that beforehand, as UpdateData
// does for InternalSaveMemo.
void TTntDBRichEdit::InternalLoadMemo() {
  TMemoryStream s;
  TEditorFieldLink::ReadField(*FDataLink->GetField(), s);
  GetWideLines()->LoadFromStream(s);
}

void TTntDBRichEdit::InternalSaveMemo() {
  TMemoryStream s;
  GetWideLines()->SaveToStream(s);
  TEditorFieldLink::WriteField(*FDataLink->GetField(), s);
}

// ---------------------------------------------------------------- editing

void TTntDBRichEdit::EditingChange(TObject*) { SetEditReadOnly(!(FDataLink->Editing() && FMemoLoaded)); }

void TTntDBRichEdit::UpdateData(TObject*) {
  TField* f = FDataLink->GetField();
  if (!f) return;
  if (FieldIsBlobLike(f)) InternalSaveMemo();
  else SetWideFieldValue(f, GetWideText());
}

// The link is told whether the field is BLOB-like, and a call during editing changes nothing.
void TTntDBRichEdit::BeginEditing() {
  if (FDataLink->Editing()) return;
  TField* f = FDataLink->GetField();
  FDataLink.Edit(f && FieldIsBlobLike(f));
}

void TTntDBRichEdit::Change() {
  // The link hears of the change, so that the record takes the text.
  if (FMemoLoaded) FDataLink->Modified();
  TTntCustomRichEdit::Change();
}

// Covers keys such as Delete and Shift+Insert that produce no character for KeyPress. Letter key
// codes are upper case, so 'V' and 'X' match without Shift as well. The inherited handler goes
// first and may clear Key.
void TTntDBRichEdit::KeyDown(Word& Key, TShiftState Shift) {
  TTntCustomRichEdit::KeyDown(Key, Shift);
  if (!FMemoLoaded) return;
  const bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
  if (Key == VK_DELETE || Key == VK_BACK || (shift && Key == VK_INSERT) || (ctrl && (Key == 'V' || Key == 'X')))
    BeginEditing();
}

void TTntDBRichEdit::KeyPress(char& Key) {
  TTntCustomRichEdit::KeyPress(Key);
  // Unsigned, so that accented ANSI letters above 127 count as printable and not as negative
  // numbers.
  const auto k = static_cast<uint8_t>(Key);
  if (!FMemoLoaded) {
    if (k == '\r') LoadMemo();
    // Every key is swallowed while a placeholder is showing, including the Enter that loads the
    // memo.
    Key = 0;
    return;
  }
  TField* f = FDataLink->GetField();
  if (k >= 32 && f && !f->IsValidChar(Key)) {
    MessageBeep(0);
    Key = 0;
    return;
  }
  // Besides printable characters, this admits Backspace, Tab, line feed, Enter, Ctrl+V and Ctrl+X.
  // Escape resets the link, which brings back the record's text.
  if (k == 8 || k == 9 || k == 10 || k == 13 || k == 22 || k == 24 || k >= 32) BeginEditing();
  else if (k == 27) FDataLink->Reset();
}

void TTntDBRichEdit::WMCutPaste(TMessage& M) {
  // Must come first: the editor is read-only until the dataset edits and would refuse the cut or
  // paste.
  BeginEditing();
  InheritedDispatch(TTntDBRichEdit::StaticClass(), M);
}

void TTntDBRichEdit::WMLButtonDblClk(TMessage& M) {
  if (FMemoLoaded) InheritedDispatch(TTntDBRichEdit::StaticClass(), M);
  else LoadMemo();
}

void TTntDBRichEdit::CNNotify(TMessage& M) {
  // Protected text may change here.
  if (reinterpret_cast<const NMHDR*>(M.LParam)->code == EN_PROTECTED) M.Result = 0;
  else InheritedDispatch(TTntDBRichEdit::StaticClass(), M);
}

// ------------------------------------------------------------------ focus

void TTntDBRichEdit::SetFocused(bool Value) {
  if (FFocused == Value) return;
  // Set before the reset, because DataChange reads it to choose between edit and display text.
  // BLOB-like fields show the same contents either way and skip the reset.
  FFocused = Value;
  TField* f = FDataLink->GetField();
  if (!f || !FieldIsBlobLike(f)) FDataLink->Reset();
}

void TTntDBRichEdit::CMEnter(TMessage& M) {
  SetFocused(true);
  InheritedDispatch(TTntDBRichEdit::StaticClass(), M);
}

void TTntDBRichEdit::CMExit(TMessage& M) {
  try {
    // The record takes the text before SetFocused resets the link, which would otherwise discard
    // it. If the update fails, focus returns here, FFocused stays true and the error goes on to
    // the caller.
    FDataLink->UpdateRecord();
  } catch (...) {
    SetFocus();
    throw;
  }
  SetFocused(false);
  InheritedDispatch(TTntDBRichEdit::StaticClass(), M);
}

// Lets a form resource create the editor by class name, so call it before loading such a form.
void RegisterTntDBCtrlsClasses() { RegisterClasses({TTntDBRichEdit::StaticClass()}); }
