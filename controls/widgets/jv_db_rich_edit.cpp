/*
 * Shows one field of the current record in a rich-text editor and writes it back when the record
 * is updated. DataChange brings the field into the editor, loading BLOBs through
 * LoadFieldContents, and UpdateData takes the text the other way. The editor stays read-only until
 * BeginFieldEdit has put the dataset into edit mode, so each way of changing the text calls that
 * first. FMemoLoaded tells real contents from a placeholder, and FUpdating keeps the switch to
 * edit mode from replacing the text.
 */
#include "controls/widgets/jv_db_rich_edit.h"

#include "platform/classes/class_registry.h"
#include "platform/db/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

TJvDBRichEdit::TJvDBRichEdit(TComponent* AOwner)
    : TJvCustomRichEdit(AOwner),
      FDataLink(this, TNotifyEvent(this, &TJvDBRichEdit::DataChange),
                TNotifyEvent(this, &TJvDBRichEdit::EditingChange), TNotifyEvent(this, &TJvDBRichEdit::UpdateData)) {
  SetEditReadOnly(true);
}

TJvDBRichEdit::~TJvDBRichEdit() = default;

void TJvDBRichEdit::DescribeClass(TClassBuilder<TJvDBRichEdit>& c) {
  c.Property("AutoDisplay", &TJvDBRichEdit::GetAutoDisplay, &TJvDBRichEdit::SetAutoDisplay).Default(true);
  c.Property("BeepOnError", &TJvDBRichEdit::BeepOnError).Default(true);
  c.Property("DataField", &TJvDBRichEdit::GetDataField, &TJvDBRichEdit::SetDataField);
  c.Property("DataSource", &TJvDBRichEdit::GetDataSource, &TJvDBRichEdit::SetDataSource);
  c.Property("ReadOnly", &TJvDBRichEdit::GetReadOnly, &TJvDBRichEdit::SetReadOnly).Default(false);
  c.Message(CM_GETDATALINK, &TJvDBRichEdit::CMGetDataLink);
  // Formatting changes the contents without a typed key, so both messages are caught to start an
  // edit.
  c.Message(EM_SETCHARFORMAT, &TJvDBRichEdit::EMSetFormat);
  c.Message(EM_SETPARAFORMAT, &TJvDBRichEdit::EMSetFormat);
  c.Message(WM_LBUTTONDBLCLK, &TJvDBRichEdit::WMLButtonDblClk);
}

// Switching it on loads a BLOB at once; switching it off leaves the shown contents alone until the
// next DataChange.
void TJvDBRichEdit::SetAutoDisplay(bool Value) {
  if (FAutoDisplay == Value) return;
  FAutoDisplay = Value;
  if (Value) LoadFieldContents();
}

void TJvDBRichEdit::Loaded() {
  TJvCustomRichEdit::Loaded();
  if (InState(csDesigning)) DataChange(this);
}

void TJvDBRichEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TJvCustomRichEdit::Notification(AComponent, Operation);
  FDataLink.Notification(AComponent, Operation);
}

void TJvDBRichEdit::CMGetDataLink(TMessage& M) { M.Result = reinterpret_cast<LRESULT>(FDataLink.Get()); }

// ------------------------------------------------------------ loading

void TJvDBRichEdit::DataChange(TObject*) {
  TField* f = FDataLink->GetField();
  if (!f) {
    SetText(InState(csDesigning) ? GetName() : AnsiString());
    FMemoLoaded = false;
  } else if (!f->IsBlob()) {
    // A field that cannot be modified shows its display text even with the focus.
    if (!FDataLink->CanModify()) {
      SetPlainText(true);
      SetText(f->GetDisplayText());
      FMemoLoaded = true;
    } else if (!FUpdating) {
      SetPlainText(true);
      SetText(FFocused ? f->GetText() : f->GetDisplayText());
      FMemoLoaded = true;
    }
  } else if (!FAutoDisplay && (!FDataLink->Editing() || !FMemoLoaded)) {
    SetText(Format("(%s)", {f->GetDisplayLabel()}));
    // Cleared after SetText, because Change sets the flag if it runs meanwhile.
    FMemoLoaded = false;
  } else {
    // Going into edit mode does not reload what the editor already shows.
    if (FUpdating && FDataLink.Unchanged(*f)) return;
    // LoadFieldContents returns at once while the flag is set, so it must be cleared to load
    // another record.
    FMemoLoaded = false;
    LoadFieldContents();
  }
  if (HandleAllocated()) RedrawWindow(GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

void TJvDBRichEdit::LoadFieldContents() {
  TField* f = FDataLink->GetField();
  if (FMemoLoaded || !f || !f->IsBlob()) return;
  FLoading = true;
  try {
    try {
      TMemoryStream data;
      TEditorFieldLink::ReadField(*f, data);
      FLines->LoadFromStream(data);
      // Set only after the load: with the flag on, Change would report the incoming text as a
      // modification.
      FMemoLoaded = true;
    } catch (const EOutOfResources& e) {
      FLines->SetTextStr("(" + e.Message + ")");
    }
    // The read-only state depends on FMemoLoaded, so it is worked out again here.
    EditingChange(this);
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
}

// With contents loaded, a change of mode resets the link so that the field is shown anew.
void TJvDBRichEdit::ApplyPlainText(bool Value) {
  if (GetPlainText() == Value) return;
  TJvCustomRichEdit::ApplyPlainText(Value);
  if (FMemoLoaded) FDataLink->Reset();
}

// ------------------------------------------------------------ editing

void TJvDBRichEdit::UpdateData(TObject*) {
  TField* f = FDataLink->GetField();
  if (!f || !f->CanModify() || GetReadOnly()) return;
  if (f->IsBlob()) {
    TMemoryStream data;
    FLines->SaveToStream(data);
    TEditorFieldLink::WriteField(*f, data);
  } else {
    f->SetText(GetText());
  }
}

// Returns true only if this call started the edit, so false also when the dataset was already in
// edit mode. FUpdating is cleared on an exception too; left set, it would make DataChange skip
// later records.
bool TJvDBRichEdit::BeginFieldEdit() {
  FUpdating = true;
  bool result = false;
  try {
    TField* f = FDataLink->GetField();
    if (!FDataLink->Editing() && f) result = FDataLink.Edit(f->IsBlob());
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
  return result;
}

void TJvDBRichEdit::EditingChange(TObject*) { SetEditReadOnly(!(FDataLink->Editing() && FMemoLoaded)); }

// A change before the contents are loaded only sets the flag and does not mark the record as
// modified.
void TJvDBRichEdit::Change() {
  if (FMemoLoaded) FDataLink->Modified();
  FMemoLoaded = true;
  TJvCustomRichEdit::Change();
}

void TJvDBRichEdit::KeyDown(Word& Key, TShiftState Shift) {
  TJvCustomRichEdit::KeyDown(Key, Shift);
  if (!FMemoLoaded) {
    Key = 0;
    return;
  }
  const bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
  // These keys change the text, so the edit must begin before the still read-only editor handles
  // them.
  if (Key == VK_BACK || Key == 12 || Key == VK_DELETE || (shift && Key == VK_INSERT) ||
      (ctrl && (Key == 'V' || Key == 'X')))
    BeginFieldEdit();
}

void TJvDBRichEdit::KeyPress(char& Key) {
  TJvCustomRichEdit::KeyPress(Key);
  // A plain char may be signed; a code such as 0xE9 would then be negative and fail the tests for
  // 32 and above, where unsigned it is 233.
  const auto k = static_cast<uint8_t>(Key);
  if (!FMemoLoaded) {
    // Enter is swallowed only if the load succeeded, so it does not also insert a line break.
    if (k == '\r') {
      LoadFieldContents();
      if (FMemoLoaded) Key = 0;
    } else {
      Key = 0;
    }
    return;
  }
  TField* f = FDataLink->GetField();
  if (k >= 32 && f && !f->IsValidChar(Key)) {
    if (BeepOnError) MessageBeep(0);
    Key = 0;
    return;
  }
  // Below 32 only the listed codes start an edit; others, such as 3, leave the dataset alone.
  switch (k) {
    case 8:
    case 9:
    case 10:
    case 13:
    case 22:
    case 24: BeginFieldEdit(); break;
    case 27: FDataLink->Reset(); break;
    default:
      if (k >= 32) BeginFieldEdit();
      break;
  }
}

void TJvDBRichEdit::DoClipboardCut() {
  BeginFieldEdit();
  TJvCustomRichEdit::DoClipboardCut();
}

void TJvDBRichEdit::DoClipboardPaste() {
  BeginFieldEdit();
  TJvCustomRichEdit::DoClipboardPaste();
}

void TJvDBRichEdit::EMSetFormat(TMessage& M) {
  // FLoading keeps formatting applied during a load from starting an edit. Change runs only when
  // this call began the edit.
  if (FMemoLoaded && !FLoading && BeginFieldEdit()) Change();
  InheritedDispatch(TJvDBRichEdit::StaticClass(), M);
}

void TJvDBRichEdit::WMLButtonDblClk(TMessage& M) {
  // The double click that loads the contents is not passed on to the editor.
  if (!FMemoLoaded) LoadFieldContents();
  else InheritedDispatch(TJvDBRichEdit::StaticClass(), M);
}

// -------------------------------------------------------------- focus

void TJvDBRichEdit::SetFocused(bool Value) {
  if (FFocused == Value) return;
  FFocused = Value;
  // Fields other than BLOBs show their edit text with the focus and their display text without it,
  // so the link is reset to switch between them.
  if (TField* f = FDataLink->GetField(); f && !f->IsBlob()) FDataLink->Reset();
}

void TJvDBRichEdit::DoEnter() {
  SetFocused(true);
  TJvCustomRichEdit::DoEnter();
}

void TJvDBRichEdit::DoExit() {
  try {
    // The record is updated before the focus flag drops, since SetFocused resets the link and
    // would put the field's old text over the edit. If the update fails, the focus returns, the
    // flag stays set and the inherited exit is skipped.
    if (GetModified()) FDataLink->UpdateRecord();
  } catch (...) {
    if (CanFocus()) SetFocus();
    throw;
  }
  SetFocused(false);
  TJvCustomRichEdit::DoExit();
}

void RegisterJvDBRichEditClasses() { RegisterClasses({TJvDBRichEdit::StaticClass()}); }
