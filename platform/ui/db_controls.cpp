/*
 * Connects on-screen controls to dataset fields: a text label, a single-line edit, a memo, a row
 * of navigation buttons and a drop-down lookup box. Record changes arrive through callbacks on a
 * data link and refresh what is shown, while user input goes back through the link's Edit,
 * Modified and UpdateRecord calls or straight to the dataset. The lookup box works with two
 * sources, one for the field being edited and one for the list it picks from, and the list's
 * current record doubles as the marked choice. When a data source is removed, Notification unhooks
 * it so that no link keeps pointing at it.
 */
#include "platform/ui/db_controls.h"

#include <algorithm>

#include "platform/classes/class_registry.h"
#include "platform/db/db_error.h"
#include "platform/db/string_field.h"
#include "platform/ui/control_parts.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/display_backend.h"

namespace {

const char* const SDeleteRecordQuestion = "Delete record?";

// Compares keys with null and empty treated as one "no key" state: Null against Empty gives true,
// Null against 5 gives false. Variants that cannot be compared raise an exception, which counts as
// different here, so callers need no handling of their own.
bool SameKey(const Variant& A, const Variant& B) {
  const bool an = VarIsNull(A) || VarIsEmpty(A), bn = VarIsNull(B) || VarIsEmpty(B);
  if (an || bn) return an == bn;
  try {
    return A == B;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// ================================================================== TDBText

TDBText::TDBText(TComponent* AOwner) : TGraphicControl(AOwner), FDataLink(std::make_unique<TFieldDataLink>()) {
  // csOpaque holds as long as the control fills its own background; SetTransparent has to keep
  // this flag in step with FTransparent.
  ControlStyle.Include(csOpaque).Include(csReplicatable);
  FWidth = 65;
  FHeight = 17;
  FDataLink->Control = this;
  FDataLink->OnDataChange = TNotifyEvent(this, &TDBText::DataChange);
}

TDBText::~TDBText() {
  // The callback is detached before the source, so that unlinking cannot call DataChange on a
  // label that is being torn down.
  FDataLink->OnDataChange = nullptr;
  FDataLink->SetDataSource(nullptr);
}

void TDBText::DescribeClass(TClassBuilder<TDBText>& c) {
  c.Property("Alignment", &TDBText::GetAlignment, &TDBText::SetAlignment).Default(taLeftJustify);
  c.Property("DataField", &TDBText::GetDataField, &TDBText::SetDataField);
  c.Property("DataSource", &TDBText::GetDataSource, &TDBText::SetDataSource);
  c.Property("Transparent", &TDBText::GetTransparent, &TDBText::SetTransparent).Default(false);
  c.Property("WordWrap", &TDBText::GetWordWrap, &TDBText::SetWordWrap).Default(false);
  c.Message(CM_GETDATALINK, &TDBText::CMGetDataLink);
}

void TDBText::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  // Asks the source to report its destruction, which arrives in Notification even when the source
  // has a different owner.
  if (Value) Value->FreeNotification(this);
}

void TDBText::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // FDataLink is tested first because a notification can arrive while the link does not exist.
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->GetDataSource()) SetDataSource(nullptr);
}

void TDBText::Loaded() {
  TGraphicControl::Loaded();
  // At design time the caption falls back to the component's name, so it is worked out again once
  // loading is over; AdjustBounds does nothing while csLoading is set.
  if (InState(csDesigning)) DataChange(this);
}

void TDBText::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TDBText::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  // A transparent label lets its parent show through, so it may no longer claim to cover its whole
  // area.
  if (Value) ControlStyle.Exclude(csOpaque);
  else ControlStyle.Include(csOpaque);
  Invalidate();
}

void TDBText::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  AdjustBounds();
  Invalidate();
}

void TDBText::SetAutoSize(bool Value) {
  TGraphicControl::SetAutoSize(Value);
  AdjustBounds();
}

// Runs on a change of record or field. The text goes through the caption, which both AdjustBounds
// and Paint read, so the caption has to be set before the size is measured.
void TDBText::DataChange(TObject*) {
  AnsiString text;
  if (TField* f = FDataLink->GetField()) text = f->GetDisplayText();
  else if (InState(csDesigning)) text = GetName();
  SetCaption(text);
  AdjustBounds();
  Invalidate();
}

// Fits the control to its caption by letting DrawText measure without drawing. With word wrap the
// present width is the limit and the height grows; without it the text is measured on an
// open-ended line.
void TDBText::AdjustBounds() {
  if (!FAutoSize || InState(csLoading)) return;
  // Measuring uses a screen device context, so it works before the control has anything to paint
  // on.
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetFont()->GetHandle());
  TRect r{0, 0, FWordWrap ? FWidth : 0, 0};
  // An empty caption is measured as one space, which keeps the label one text line high instead of
  // collapsing to nothing.
  AnsiString text = GetCaption().empty() ? AnsiString(" ") : GetCaption();
  DrawText(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0));
  // The old font goes back before the context is released, because a font must not stay selected
  // in a context that is handed back.
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  Integer left = FLeft;
  // Keeps the aligned edge in place while the width changes. With left 10, width 65 and measured
  // text 40, right alignment moves left to 35, so the right edge stays at 75; centring moves it to
  // 22.
  if (FAlignment == taRightJustify) left = FLeft + FWidth - r.Right;
  else if (FAlignment == taCenter) left = FLeft + (FWidth - r.Right) / 2;
  SetBounds(left, FTop, r.Right, r.Bottom);
}

void TDBText::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  if (!FTransparent) {
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(FColor);
    c->FillRect(r);
  }
  // A clear brush keeps the text from painting its own background box, which matters when the
  // label is transparent. The solid style is restored at the end for the next user of the canvas.
  c->GetBrush()->SetStyle(bsClear);
  c->GetFont()->Assign(GetFont());
  if (!FEnabled) c->GetFont()->SetColor(clGrayText);
  // These flags must agree with the ones in AdjustBounds, or the text drawn would not fit the size
  // measured there.
  UINT flags = DT_NOPREFIX | DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0);
  if (FAlignment == taRightJustify) flags |= DT_RIGHT;
  else if (FAlignment == taCenter) flags |= DT_CENTER;
  const AnsiString& text = GetCaption();
  DrawText(c->GetHandle(), text.c_str(), static_cast<int>(text.size()), &r, flags);
  c->GetBrush()->SetStyle(bsSolid);
}

// Lends out the link as a raw pointer in the message result. The unique_ptr still owns it, so the
// receiver must not delete it or keep it beyond the control's life.
void TDBText::CMGetDataLink(TMessage& M) { M.Result = reinterpret_cast<LRESULT>(FDataLink.get()); }

// ================================================================== TDBEdit

TDBEdit::TDBEdit(TComponent* AOwner) : ui::TEditCore(AOwner), FDataLink(std::make_unique<TFieldDataLink>()) {
  FDataLink->Control = this;
  FDataLink->OnDataChange = TNotifyEvent(this, &TDBEdit::DataChange);
  FDataLink->OnEditingChange = TNotifyEvent(this, &TDBEdit::EditingChange);
  FDataLink->OnUpdateData = TNotifyEvent(this, &TDBEdit::UpdateData);
}

TDBEdit::~TDBEdit() {
  // All three callbacks are cleared before the source is dropped, so unlinking can neither refresh
  // the edit nor ask it for its text during destruction.
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnEditingChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
  FDataLink->SetDataSource(nullptr);
}

void TDBEdit::DescribeClass(TClassBuilder<TDBEdit>& c) {
  c.Property("DataField", &TDBEdit::GetDataField, &TDBEdit::SetDataField);
  c.Property("DataSource", &TDBEdit::GetDataSource, &TDBEdit::SetDataSource);
  c.Property("ReadOnly", &TDBEdit::GetDataReadOnly, &TDBEdit::SetDataReadOnly).Default(false);
  c.Message(CM_GETDATALINK, &TDBEdit::CMGetDataLink);
}

void TDBEdit::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
}

// The published ReadOnly lives in the link and is separate from the edit's own FReadOnly;
// EditCanModify takes both into account.
void TDBEdit::SetDataReadOnly(bool Value) { FDataLink->ReadOnly = Value; }

void TDBEdit::Notification(TComponent* AComponent, TOperation Operation) {
  ui::TEditCore::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->GetDataSource()) SetDataSource(nullptr);
}

// Picks between two forms of the value: the editing text while the control is focused and the
// field can be changed, the display text otherwise. UpdateData writes back with SetText, so what
// the user edits has to be the form that GetText gives.
AnsiString TDBEdit::FieldText() {
  TField* f = FDataLink->GetField();
  if (!f) return "";
  return FFocused && FDataLink->CanModify() ? f->GetText() : f->GetDisplayText();
}

// Loads the field into the edit. It runs on record changes and also when the link is reset, which
// is how entering, leaving and Escape refresh the text.
void TDBEdit::DataChange(TObject*) {
  TField* f = FDataLink->GetField();
  if (f) {
    Alignment = f->GetAlignment();
    // Typing is limited to the size of a plain string field. Blobs and other field types get 0,
    // which means no limit.
    if (auto* s = dynamic_cast<TStringField*>(f); s && !s->IsBlob()) FMaxLength = s->GetSize();
    else FMaxLength = 0;
  }
  // Tells Change that the new text comes from the field and not from the user. Without it, just
  // moving to another record would mark that record as modified.
  FSettingText = true;
  try {
    SetEditText(f ? FieldText() : (InState(csDesigning) ? GetName() : AnsiString()));
  } catch (...) {
    // The flag is cleared on failure too; left set, it would make Change ignore the user's later
    // typing and the edits would not be saved.
    FSettingText = false;
    throw;
  }
  FSettingText = false;
  FModified = false;
}

void TDBEdit::EditingChange(TObject*) { Invalidate(); }

// The link calls this when it needs the pending text, for instance from the UpdateRecord call in
// DoExit. A value the field rejects raises an exception that travels back to that caller.
void TDBEdit::UpdateData(TObject*) {
  if (TField* f = FDataLink->GetField()) f->SetText(GetText());
}

// More than a query: FDataLink->Edit() tries to put the dataset into edit state and reports
// whether that worked. FReadOnly is tested first, so a read-only control does not start an edit.
bool TDBEdit::EditCanModify() { return !FReadOnly && FDataLink->Edit(); }

// Marks the link as modified for user changes, so that UpdateRecord later knows there is text to
// write.
void TDBEdit::Change() {
  if (!FSettingText) FDataLink->Modified();
  ui::TEditCore::Change();
}

void TDBEdit::KeyDown(Word& Key, TShiftState Shift) { ui::TEditCore::KeyDown(Key, Shift); }

void TDBEdit::KeyPress(char& Key) {
  TField* f = FDataLink->GetField();
  // The cast to an unsigned type keeps characters above 127 from looking negative and slipping
  // past the test. Control codes such as backspace (8) stay below 32 and are not checked against
  // the field.
  if (static_cast<uint8_t>(Key) >= 32 && f && !f->IsValidChar(Key)) {
    MessageBeep(0);
    Key = 0;
    return;
  }
  // Escape drops the typed text by reloading the field's value, and the key is consumed so that
  // nothing further handles it.
  if (Key == 27) {
    FDataLink->Reset();
    SelectAll();
    Key = 0;
    return;
  }
  ui::TEditCore::KeyPress(Key);
}

void TDBEdit::DoEnter() {
  // The flag must be set before Reset, because the reload asks FieldText, which chooses the
  // editing form by looking at FFocused. Blob fields look the same either way in a memo and are
  // not reloaded.
  FFocused = true;
  if (TField* f = FDataLink->GetField(); f && !f->IsBlob()) FDataLink->Reset();
  ui::TEditCore::DoEnter();
}

void TDBEdit::DoExit() {
  try {
    // Writes the pending text before the focus is let go. If the field refuses it, the text is
    // selected, the focus is taken back and the exception continues, leaving FFocused true because
    // the user is still editing here.
    FDataLink->UpdateRecord();
  } catch (...) {
    SelectAll();
    if (CanFocus()) SetFocus();
    throw;
  }
  // Cleared before the reset for the same reason as in DoEnter: the reload now shows the display
  // form.
  FFocused = false;
  if (TField* f = FDataLink->GetField(); f && !f->IsBlob()) FDataLink->Reset();
  ui::TEditCore::DoExit();
}

void TDBEdit::CMGetDataLink(TMessage& M) { M.Result = reinterpret_cast<LRESULT>(FDataLink.get()); }

// ================================================================== TDBMemo

TDBMemo::TDBMemo(TComponent* AOwner) : TDBEdit(AOwner) {
  // MultiLine and the defaults published below describe the same starting state; a change to the
  // WordWrap value here needs the same change in DescribeClass.
  MultiLine = true;
  WordWrap = true;
  WantReturns = true;
  FWidth = 185;
  FHeight = 89;
}

void TDBMemo::DescribeClass(TClassBuilder<TDBMemo>& c) {
  c.Property("AutoDisplay", &TDBMemo::GetAutoDisplay, &TDBMemo::SetAutoDisplay).Default(true);
  // The cast turns the member pointer into one of type TDBMemo, which the builder for this class
  // expects even when the member is declared in a base class.
  c.Property("WordWrap", static_cast<bool TDBMemo::*>(&TDBMemo::WordWrap)).Default(true);
}

// Blob text has no separate display form here, so it is taken whole whether or not the memo has
// the focus. Other fields follow the rule of the plain edit.
AnsiString TDBMemo::FieldText() {
  TField* f = FDataLink->GetField();
  if (f && f->IsBlob()) return f->GetAsString();
  return TDBEdit::FieldText();
}

void TDBMemo::DataChange(TObject* Sender) {
  TField* f = FDataLink->GetField();
  // With AutoDisplay off, a blob is represented by its label in brackets until the user asks for
  // it. A memo that is loaded and being edited is exempt, or the placeholder would replace the
  // user's text in the middle of an edit.
  if (f && f->IsBlob() && !FAutoDisplay && !(FDataLink->Editing() && FMemoLoaded)) {
    FSettingText = true;
    SetEditText("(" + f->GetDisplayLabel() + ")");
    FSettingText = false;
    FModified = false;
    // While this is false, EditCanModify refuses changes, which keeps the placeholder text from
    // being edited and stored as the memo's content.
    FMemoLoaded = false;
    return;
  }
  TDBEdit::DataChange(Sender);
  FMemoLoaded = f != nullptr;
}

// Fetches the blob on demand, from Enter, a double click or AutoDisplay being switched on. A
// second call for the same record does nothing.
void TDBMemo::LoadMemo() {
  TField* f = FDataLink->GetField();
  if (FMemoLoaded || !f || !f->IsBlob()) return;
  FMemoLoaded = true;
  // Calls the base version on purpose: this class's own DataChange would put the placeholder back
  // while AutoDisplay is off.
  TDBEdit::DataChange(this);
}

void TDBMemo::SetAutoDisplay(bool Value) {
  if (Value == FAutoDisplay) return;
  FAutoDisplay = Value;
  // Switching on loads the current memo at once. Switching off leaves the shown text alone until
  // the next DataChange.
  if (Value) LoadMemo();
}

bool TDBMemo::EditCanModify() { return FMemoLoaded && TDBEdit::EditCanModify(); }

void TDBMemo::KeyPress(char& Key) {
  // With only the placeholder showing, Enter loads the memo and other characters are dropped. The
  // Enter itself is consumed too, so it does not add a line break to the freshly loaded text.
  if (!FMemoLoaded) {
    if (Key == '\r') LoadMemo();
    Key = 0;
    return;
  }
  TDBEdit::KeyPress(Key);
}

void TDBMemo::DblClick() {
  if (!FMemoLoaded) LoadMemo();
  else TDBEdit::DblClick();
}

// ============================================================= TDBNavigator

class TDBNavigator::TNavDataLink : public TDataLink {
 public:
  explicit TNavDataLink(TDBNavigator* Navigator) : FNavigator(Navigator) {}

 protected:
  void ActiveChanged() override { FNavigator->DataChanged(); }
  void DataSetChanged() override { FNavigator->DataChanged(); }
  void EditingChanged() override { FNavigator->DataChanged(); }

 private:
  TDBNavigator* FNavigator;
};

TDBNavigator::TDBNavigator(TComponent* AOwner)
    : TCustomControl(AOwner), FDataLink(std::make_unique<TNavDataLink>(this)) {
  // csCaptureMouse sends the release to the navigator even when the pointer has left it, so
  // MouseUp can clear the pressed button.
  ControlStyle = TControlStyle{csCaptureMouse, csOpaque, csDoubleClicks};
  FWidth = 241;
  FHeight = 25;
  // The same set is given as the property's default in DescribeClass; the two have to change
  // together.
  FVisibleButtons = TButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh};
  FColor = clBtnFace;
}

TDBNavigator::~TDBNavigator() { FDataLink->SetDataSource(nullptr); }

TDataSource* TDBNavigator::GetDataSource() const { return FDataLink->GetDataSource(); }

void TDBNavigator::DescribeClass(TClassBuilder<TDBNavigator>& c) {
  c.Property("DataSource", &TDBNavigator::GetDataSource, &TDBNavigator::SetDataSource);
  c.Property("VisibleButtons", &TDBNavigator::GetVisibleButtons, &TDBNavigator::SetVisibleButtons)
      .Default(TButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh});
  c.Property("Flat", &TDBNavigator::GetFlat, &TDBNavigator::SetFlat).Default(false);
  c.Property("ConfirmDelete", &TDBNavigator::ConfirmDelete).Default(true);
  c.Property("BeforeAction", &TDBNavigator::BeforeAction);
  c.Property("OnClick", &TDBNavigator::OnClick);
}

void TDBNavigator::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
  DataChanged();
}

void TDBNavigator::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->GetDataSource()) SetDataSource(nullptr);
}

void TDBNavigator::SetVisibleButtons(TButtonSet Value) {
  FVisibleButtons = Value;
  Invalidate();
}

void TDBNavigator::SetFlat(bool Value) {
  FFlat = Value;
  Invalidate();
}

void TDBNavigator::DataChanged() { Invalidate(); }

// Decides both the ink in Paint and whether a click counts. The Active test comes first because ds
// is used without a null check after it.
bool TDBNavigator::ButtonEnabled(TNavigateBtn Button) {
  if (!FEnabled || !FDataLink->Active()) return false;
  TDataSet* ds = FDataLink->GetDataSet();
  const bool editing = FDataLink->Editing();
  const bool canModify = ds->CanModify() && !FDataLink->ReadOnly;
  switch (Button) {
    case nbFirst:
    // Moving and refreshing are off while a record is being edited, so Post or Cancel has to
    // settle the edit first.
    case nbPrior: return !ds->Bof() && !editing;
    case nbNext:
    case nbLast: return !ds->Eof() && !editing;
    case nbInsert: return canModify;
    case nbDelete: return canModify && !ds->IsEmpty();
    case nbEdit: return canModify && !editing;
    case nbPost:
    case nbCancel: return editing;
    case nbRefresh: return !editing;
  }
  return false;
}

// Divides the width evenly among the visible buttons in enum order and returns an empty rectangle
// for a hidden one. That early return also means n is at least 1 at the division below.
TRect TDBNavigator::ButtonRect(TNavigateBtn Button) {
  if (!FVisibleButtons.Contains(Button)) return TRect{};
  std::vector<TNavigateBtn> shown;
  for (int b = nbFirst; b <= nbRefresh; ++b)
    if (FVisibleButtons.Contains(static_cast<TNavigateBtn>(b))) shown.push_back(static_cast<TNavigateBtn>(b));
  TRect client = GetClientRect();
  const auto n = static_cast<Integer>(shown.size());
  // The remainder of the division goes to the last button. At width 241 with ten buttons, w is 24
  // and the last one runs from 216 to 241, which is 25 wide, so no strip is left at the right
  // edge.
  const Integer w = client.Right / n;
  for (Integer i = 0; i < n; ++i)
    if (shown[static_cast<std::size_t>(i)] == Button)
      return TRect{i * w, 0, i == n - 1 ? client.Right : (i + 1) * w, client.Bottom};
  return TRect{};
}

void TDBNavigator::Paint() {
  TCanvas* c = GetCanvas();
  c->GetBrush()->SetStyle(bsSolid);
  c->GetBrush()->SetColor(FColor);
  c->FillRect(GetClientRect());
  for (int b = nbFirst; b <= nbRefresh; ++b) {
    const auto btn = static_cast<TNavigateBtn>(b);
    TRect r = ButtonRect(btn);
    if (r.Width() <= 0) continue;
    // FPressed holds a button's enum value, or -1 when none is held down.
    const bool pressed = FPressed == b;
    if (!FFlat || pressed) {
      TRect e = r;
      DrawEdge(c->GetHandle(), &e, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
    const TColor ink = ButtonEnabled(btn) ? clBtnText : clGrayText;
    c->GetBrush()->SetColor(ColorToRGB(ink));
    c->GetPen()->SetColor(ColorToRGB(ink));
    // The glyphs are drawn around this centre, and a pressed button shifts it by one pixel right
    // and down so that the sign appears to sink with the edge.
    const Integer cx = (r.Left + r.Right) / 2 + (pressed ? 1 : 0), cy = (r.Top + r.Bottom) / 2 + (pressed ? 1 : 0);
    switch (btn) {
      case nbFirst:
        c->FillRect(TRect{cx - 4, cy - 4, cx - 2, cy + 5});
        c->Polygon({{cx + 3, cy - 4}, {cx - 1, cy}, {cx + 3, cy + 4}});
        break;
      case nbPrior: c->Polygon({{cx + 2, cy - 4}, {cx - 2, cy}, {cx + 2, cy + 4}}); break;
      case nbNext: c->Polygon({{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}}); break;
      case nbLast:
        c->Polygon({{cx - 3, cy - 4}, {cx + 1, cy}, {cx - 3, cy + 4}});
        c->FillRect(TRect{cx + 2, cy - 4, cx + 4, cy + 5});
        break;
      case nbInsert:
        c->FillRect(TRect{cx - 4, cy - 1, cx + 5, cy + 1});
        c->FillRect(TRect{cx - 1, cy - 4, cx + 1, cy + 5});
        break;
      case nbDelete: c->FillRect(TRect{cx - 4, cy - 1, cx + 5, cy + 1}); break;
      case nbEdit: c->Polygon({{cx - 4, cy + 2}, {cx, cy - 3}, {cx + 4, cy + 2}}); break;
      case nbPost: c->Polyline({{cx - 4, cy}, {cx - 1, cy + 3}, {cx + 4, cy - 3}}); break;
      case nbCancel:
        c->Polyline({{cx - 3, cy - 3}, {cx + 4, cy + 4}});
        c->Polyline({{cx + 3, cy - 3}, {cx - 4, cy + 4}});
        break;
      case nbRefresh:
        c->GetBrush()->SetStyle(bsClear);
        c->Ellipse(cx - 4, cy - 4, cx + 4, cy + 4);
        c->GetBrush()->SetStyle(bsSolid);
        break;
    }
  }
}

void TDBNavigator::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    for (int b = nbFirst; b <= nbRefresh; ++b) {
      TRect r = ButtonRect(static_cast<TNavigateBtn>(b));
      // A disabled button is not pressed at all, so it neither sinks nor fires on release.
      if (PtInRect(r, TPoint{X, Y}) && ButtonEnabled(static_cast<TNavigateBtn>(b))) {
        FPressed = b;
        Invalidate();
        break;
      }
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TDBNavigator::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const Integer pressed = FPressed;
  // Reset before the click is carried out, since BtnClick may open a dialog or run handlers that
  // repaint the navigator.
  FPressed = -1;
  if (pressed >= 0) {
    Invalidate();
    const auto btn = static_cast<TNavigateBtn>(pressed);
    // The click counts when the release is on the same button. The enabled state is asked again
    // because the dataset may have changed since the press.
    if (Button == mbLeft && PtInRect(ButtonRect(btn), TPoint{X, Y}) && ButtonEnabled(btn)) BtnClick(btn);
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

// Runs BeforeAction, the dataset operation and OnClick in that order. An exception from
// BeforeAction or from the dataset ends the sequence, so OnClick is not reached then; with an
// inactive dataset only OnClick runs.
void TDBNavigator::BtnClick(TNavigateBtn Index) {
  if (FDataLink->Active()) {
    if (BeforeAction) BeforeAction(this, Index);
    TDataSet* ds = FDataLink->GetDataSet();
    switch (Index) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
      case nbRefresh: ds->Refresh(); break;
      case nbDelete:
        if (!ConfirmDelete || MessageDlg(SDeleteRecordQuestion, mtConfirmation, mbOKCancel, 0) == mrOk) ds->Delete();
        break;
    }
  }
  if (OnClick) OnClick(this, Index);
}

// ========================================================== TListSourceLink

void TListSourceLink::ActiveChanged() { FControl->UpdateListFields(); }
void TListSourceLink::DataSetChanged() { FControl->ListLinkDataChanged(); }
void TListSourceLink::LayoutChanged() { FControl->UpdateListFields(); }

// ========================================================= TDBLookupControl

TDBLookupControl::TDBLookupControl(TComponent* AOwner)
    : TCustomControl(AOwner),
      FDataLink(std::make_unique<TFieldDataLink>()),
      FListLink(std::make_unique<TListSourceLink>(this)),
      FKeyValue(Null()) {
  FTabStop = true;
  FParentColor = false;
  FColor = clWindow;
  FDataLink->Control = this;
  FDataLink->OnDataChange = TNotifyEvent(this, &TDBLookupControl::DataLinkRecordChanged);
}

TDBLookupControl::~TDBLookupControl() {
  // Cleared first so that dropping the source does not push a key change into a control that is
  // going away.
  FDataLink->OnDataChange = nullptr;
  FDataLink->SetDataSource(nullptr);
  FListLink->SetDataSource(nullptr);
}

void TDBLookupControl::DescribeClass(TClassBuilder<TDBLookupControl>& c) {
  c.Property("DataField", &TDBLookupControl::GetDataField, &TDBLookupControl::SetDataField);
  c.Property("DataSource", &TDBLookupControl::GetDataSource, &TDBLookupControl::SetDataSource);
  c.Property("KeyField", &TDBLookupControl::GetKeyField, &TDBLookupControl::SetKeyField);
  c.Property("ListField", &TDBLookupControl::GetListField, &TDBLookupControl::SetListField);
  c.Property("ListFieldIndex", &TDBLookupControl::GetListFieldIndex, &TDBLookupControl::SetListFieldIndex).Default(0);
  c.Property("ListSource", &TDBLookupControl::GetListSource, &TDBLookupControl::SetListSource);
  c.Property("ReadOnly", &TDBLookupControl::GetReadOnly, &TDBLookupControl::SetReadOnly).Default(false);
  // Matches the FTabStop value set in the constructor.
  c.Override("TabStop").Default(true);
  c.Message(CM_GETDATALINK, &TDBLookupControl::CMGetDataLink);
  c.Message(WM_GETDLGCODE, &TDBLookupControl::WMGetDlgCode);
}

// Refuses a list that runs on the same data as the edited field. Looking up a key moves the list
// dataset's cursor, and with one shared dataset that would move away from the very record being
// edited.
void TDBLookupControl::CheckNotCircular(TDataSource* Data, TDataSource* List) {
  if (!Data || !List) return;
  if (Data == List || (Data->GetDataSet() && Data->GetDataSet() == List->GetDataSet()))
    DatabaseError(db::SCircularDataLink, this);
}

void TDBLookupControl::SetDataSource(TDataSource* Value) {
  // Checked before the link changes, so a refused source leaves the old one in place. While
  // loading, the other source may not be set yet, so Loaded makes the check once both are known.
  if (!InState(csLoading)) CheckNotCircular(Value, GetListSource());
  FDataLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
}

void TDBLookupControl::SetListSource(TDataSource* Value) {
  if (!InState(csLoading)) CheckNotCircular(GetDataSource(), Value);
  FListLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
  UpdateListFields();
}

void TDBLookupControl::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (FDataLink && AComponent == FDataLink->GetDataSource()) SetDataSource(nullptr);
  if (FListLink && AComponent == FListLink->GetDataSource()) SetListSource(nullptr);
}

void TDBLookupControl::Loaded() {
  TCustomControl::Loaded();
  CheckNotCircular(GetDataSource(), GetListSource());
  UpdateListFields();
}

void TDBLookupControl::SetKeyField(const AnsiString& Value) {
  if (Value == FKeyFieldName) return;
  FKeyFieldName = Value;
  UpdateListFields();
}

void TDBLookupControl::SetListField(const AnsiString& Value) {
  if (Value == FListFieldName) return;
  FListFieldName = Value;
  UpdateListFields();
}

void TDBLookupControl::SetListFieldIndex(Integer Value) {
  if (Value == FListFieldIndex) return;
  FListFieldIndex = Value;
  UpdateListFields();
}

// Rebuilds what depends on the list dataset: the key field, the displayed fields and the active
// flag. Setters and list link events lead here, so it must cope with a setup that is still
// incomplete.
void TDBLookupControl::UpdateListFields() {
  // Everything is cleared first and FListActive is set last. If a field name is not found and the
  // lookup raises, the control is left inactive, without stale field pointers.
  FListActive = false;
  FKeyField = nullptr;
  FListField = nullptr;
  FListFields.clear();
  if (!InState(csLoading) && FListLink->Active() && !FKeyFieldName.empty()) {
    TDataSet* ds = ListDataSet();
    FKeyField = ds->FieldByName(FKeyFieldName);
    if (!FListFieldName.empty()) ds->GetFieldList(FListFields, FListFieldName);
    // Without a list field the key itself is shown, so an active list has at least one column.
    if (FListFields.empty()) FListFields.push_back(FKeyField);
    const auto n = static_cast<Integer>(FListFields.size());
    // An index outside the list falls back to the first field: with two fields, index 2 or -1 both
    // select field 0.
    FListField = FListFields[static_cast<std::size_t>(FListFieldIndex >= 0 && FListFieldIndex < n ? FListFieldIndex : 0)];
    FListActive = true;
  }
  // Called even when the list is inactive, so that text from the former list does not stay on
  // screen.
  KeyValueChanged();
}

void TDBLookupControl::SetKeyValue(const Variant& Value) {
  // An unchanged key stops here, which saves a lookup and a repaint when the data link reports a
  // change in some other field.
  if (SameKey(Value, FKeyValue)) return;
  FKeyValue = Value;
  KeyValueChanged();
}

// Moves the list dataset to the record with the current key and reports whether there is one. A
// lookup that raises counts as not found.
bool TDBLookupControl::LocateKey() {
  if (!FListActive || VarIsNull(FKeyValue) || VarIsEmpty(FKeyValue)) return false;
  TDataSet* ds = ListDataSet();
  // The list is often on the right record already, for instance just after a choice; testing that
  // first avoids a needless search.
  if (FKeyField && !ds->IsEmpty() && SameKey(FKeyField->GetValue(), FKeyValue)) return true;
  try {
    return ds->Locate(FKeyFieldName, FKeyValue, TLocateOptions{});
  } catch (const Exception&) {
    return false;
  }
}

// Incremental search over the displayed field. Choose says whether a match is also taken as the
// new value or just marked in the list.
void TDBLookupControl::SearchKey(char Key, bool Choose) {
  // Partial matching needs text stored in the dataset, so other data types and calculated or
  // lookup fields are left out.
  if (!FListActive || !FListField || FListField->GetFieldKind() != fkData ||
      (FListField->GetDataType() != ftString && FListField->GetDataType() != ftWideString &&
       FListField->GetDataType() != ftFixedChar))
    return;
  // Backspace and Escape start the search over; they do not remove a single character.
  if (Key == '\b' || Key == 27) {
    FSearchText.clear();
    return;
  }
  if (static_cast<unsigned char>(Key) < 32) return;
  // A field that cannot be changed ends the search before the list cursor moves, so the list does
  // not drift away from the value shown.
  if (Choose && FDataLink->GetField() && (FDataLink->ReadOnly || !FDataLink->GetField()->CanModify())) return;
  const uint64_t now = ui::DisplayBackend().Now();
  // A pause longer than kSearchPauseMs begins a new word. Typing "a" and "b" quickly searches for
  // "ab"; after a pause the "b" is searched alone.
  if (now - FSearchTime > kSearchPauseMs) FSearchText.clear();
  FSearchTime = now;
  const AnsiString text = FSearchText + Key;
  bool found = false;
  try {
    found = ListDataSet()->Locate(FListField->GetFieldName(), Variant(text),
                                  static_cast<TLocateOptions>(loCaseInsensitive | loPartialKey));
  } catch (const Exception&) {
  }
  // A character that leads to no match is dropped. If "ab" is found but "abx" is not, the search
  // text stays "ab" and the next key extends that.
  if (!found) return;
  FSearchText = text;
  // Locate has moved the list to the match, so FKeyField now reads the key of the found record.
  if (Choose) SelectKeyValue(FKeyField->GetValue());
}

// With a bound field the value is written to the dataset, and FKeyValue follows when the data link
// reports the change through DataLinkRecordChanged. Without one, the control keeps the key by
// itself.
void TDBLookupControl::SelectKeyValue(const Variant& Value) {
  if (TField* f = FDataLink->GetField()) {
    if (FDataLink->Edit()) f->SetValue(Value);
  } else {
    SetKeyValue(Value);
  }
  Repaint();
  Click();
}

void TDBLookupControl::DataLinkRecordChanged(TObject*) {
  if (TField* f = FDataLink->GetField()) SetKeyValue(f->GetValue());
  else SetKeyValue(Null());
}

void TDBLookupControl::CMGetDataLink(TMessage& M) { M.Result = reinterpret_cast<LRESULT>(FDataLink.get()); }

void TDBLookupControl::WMGetDlgCode(TMessage& M) {
  // Arrow keys and characters would otherwise be used by the dialog for moving between controls.
  // While the list is down all keys are claimed, so that Enter and Escape close the list and not
  // the dialog.
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
  if (auto* combo = dynamic_cast<TDBLookupComboBox*>(this); combo && combo->GetListVisible())
    M.Result |= DLGC_WANTALLKEYS;
}

// =========================================================== TPopupDataList

class TPopupDataList::TPopupLink : public TDataLink {
 public:
  explicit TPopupLink(TPopupDataList* List) : FList(List) {}

 protected:
  void DataSetChanged() override { FList->Invalidate(); }
  void ActiveChanged() override { FList->Invalidate(); }

 private:
  TPopupDataList* FList;
};

TPopupDataList::TPopupDataList(TComponent* AOwner)
    : TCustomControl(AOwner),
      FCombo(dynamic_cast<TDBLookupComboBox*>(AOwner)),
      FLink(std::make_unique<TPopupLink>(this)) {
  ControlStyle = TControlStyle{csOpaque};
  FVisible = false;
  FParentColor = false;
  FColor = clWindow;
  FTabStop = false;
}

TPopupDataList::~TPopupDataList() { FLink->SetDataSource(nullptr); }

void TPopupDataList::SetListSource(TDataSource* Value) { FLink->SetDataSource(Value); }

void TPopupDataList::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style = WS_POPUP | WS_BORDER;
  // Never takes the activation: the combo box keeps the focus and the
  // mouse (it captures it while the list is down).
  Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_TRANSPARENT;
  // Without a parent window the popup is placed in screen coordinates and is not clipped to the
  // form.
  Params.WndParent = 0;
  Params.WindowClass.style |= CS_SAVEBITS;
}

// If a click activated the popup, the combo box would lose the focus, and its WMKillFocus would
// close the list before the choice was made.
void TPopupDataList::WMMouseActivate(TMessage& M) { M.Result = 3; /* MA_NOACTIVATE */ }

// The two extra pixels leave one above and one below the text, which Paint draws one pixel down. A
// font 13 high gives rows of 15.
Integer TPopupDataList::RowHeight() { return ScreenFontMetrics(GetFont()).tmHeight + 2; }

// Sets how many records the link keeps in view; Paint and SelectRow count rows within that window.
// At least one row is kept for a zero or negative setting.
void TPopupDataList::SetRows(Integer Rows) {
  FRows = std::max<Integer>(1, Rows);
  FLink->SetBufferCount(FRows);
}

void TPopupDataList::SelectRow(Integer Row) {
  if (!FLink->Active() || Row < 0 || Row >= FLink->RecordCount()) return;
  // Row counts from the top of the visible window, while MoveBy wants a distance from the current
  // record: a click on row 4 with row 1 active moves by 3.
  FLink->MoveBy(Row - FLink->ActiveRecord());
}

void TPopupDataList::Paint() {
  TCanvas* c = GetCanvas();
  TRect client = GetClientRect();
  c->GetBrush()->SetStyle(bsSolid);
  c->GetBrush()->SetColor(FColor);
  c->FillRect(client);
  if (!FLink->Active() || !FCombo || FCombo->FListFields.empty()) return;
  // Several list fields stand in columns side by side, each as wide as its
  // field's display width asks; the last one takes the rest of the row.
  const std::vector<TField*>& fields = FCombo->FListFields;
  const Integer charWidth = ScreenFontMetrics(GetFont()).tmAveCharWidth;
  std::vector<Integer> rights;
  for (std::size_t k = 0, x = 0; k < fields.size(); ++k) {
    // Collects the right edge of each column. With characters 6 wide, a first field of display
    // width 10 and a client width of 145, the edges are 64 and 145; wide columns are cut off at
    // the client edge.
    x = k + 1 < fields.size() ? x + static_cast<std::size_t>(fields[k]->GetDisplayWidth() * charWidth + 4) : client.Right;
    rights.push_back(std::min<Integer>(static_cast<Integer>(x), client.Right));
  }
  const Integer h = RowHeight();
  const Integer active = FLink->ActiveRecord();
  for (Integer i = 0; i < FLink->RecordCount(); ++i) {
    // Points the fields at buffered record i, so GetDisplayText gives that row's values without
    // moving the dataset's cursor.
    FLink->SetActiveRecord(i);
    const bool selected = i == active;
    c->GetFont()->Assign(GetFont());
    c->GetBrush()->SetColor(selected ? clHighlight : FColor);
    if (selected) c->GetFont()->SetColor(clHighlightText);
    Integer left = 0;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      TRect r{left, i * h, rights[k], (i + 1) * h};
      if (k + 1 < fields.size()) --r.Right;  // the column's dividing line
      c->TextRect(r, r.Left + 2, r.Top + 1, fields[k]->GetDisplayText());
      left = rights[k];
    }
    if (selected) c->DrawFocusRect(TRect{0, i * h, client.Right, (i + 1) * h});
  }
  c->GetPen()->SetColor(clBtnFace);
  for (std::size_t k = 0; k + 1 < fields.size(); ++k) {
    // Falls on the pixel column that the cells above left free, and runs just as far down as there
    // are records.
    c->MoveTo(rights[k] - 1, 0);
    c->LineTo(rights[k] - 1, FLink->RecordCount() * h);
  }
  // Puts the link back on the real current record. Without this the fields would go on reading the
  // last row painted.
  FLink->SetActiveRecord(active);
}

void TPopupDataList::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) SelectRow(Y / std::max<Integer>(1, RowHeight()));
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TPopupDataList::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // A release inside the list takes the marked row, one outside it cancels.
  if (Button == mbLeft && FCombo) FCombo->CloseUp(PtInRect(GetClientRect(), TPoint{X, Y}));
}

// ======================================================== TDBLookupComboBox

TDBLookupComboBox::TDBLookupComboBox(TComponent* AOwner) : TDBLookupControl(AOwner) {
  ControlStyle = TControlStyle{csOpaque, csDoubleClicks, csReplicatable};
  FWidth = 145;
  FHeight = 21;
  // By this point the base constructors have finished, so the cast in the popup's constructor
  // recognises its owner as a TDBLookupComboBox.
  FDataList = new TPopupDataList(this);
}

TDBLookupComboBox::~TDBLookupComboBox() = default;

void TDBLookupComboBox::DescribeClass(TClassBuilder<TDBLookupComboBox>& c) {
  c.Property("DropDownRows", &TDBLookupComboBox::DropDownRows).Default(7);
  c.Property("DropDownWidth", &TDBLookupComboBox::DropDownWidth).Default(0);
  c.Property("OnCloseUp", &TDBLookupComboBox::OnCloseUp);
  c.Property("OnDropDown", &TDBLookupComboBox::OnDropDown);
  c.Message(WM_KILLFOCUS, &TDBLookupComboBox::WMKillFocus);
  c.Message(CM_CANCELMODE, &TDBLookupComboBox::CMCancelMode);
}

void TDBLookupComboBox::CreateParams(TCreateParams& Params) {
  TDBLookupControl::CreateParams(Params);
  if (FCtl3D) Params.ExStyle |= WS_EX_CLIENTEDGE;
  else Params.Style |= WS_BORDER;
}

void TDBLookupComboBox::UpdateListFields() {
  TDBLookupControl::UpdateListFields();
  // The popup gets its source after the base class has resolved the fields, and loses it when the
  // list is not usable, so it does not show records without columns.
  if (FDataList) FDataList->SetListSource(FListActive ? GetListSource() : nullptr);
}

// Finds the text for the key by moving the list dataset and reading the record it lands on. An
// unknown or null key shows as empty. The move raises ListLinkDataChanged, which just repaints the
// popup, so the two do not call each other in a loop.
void TDBLookupComboBox::KeyValueChanged() {
  if (LocateKey() && FListField) FText = FListField->GetDisplayText();
  else FText.clear();
  Invalidate();
}

void TDBLookupComboBox::ListLinkDataChanged() {
  if (FListVisible && FDataList) FDataList->Invalidate();
}

void TDBLookupComboBox::Paint() {
  TCanvas* c = GetCanvas();
  TRect client = GetClientRect();
  const Integer bw = GetSystemMetrics(SM_CXVSCROLL);
  TRect text{client.Left, client.Top, client.Right - bw, client.Bottom};
  // The highlight moves to the popup's marked row while the list is down, so the box itself is
  // then drawn plain.
  const bool selected = Focused() && !FListVisible;
  c->GetFont()->Assign(GetFont());
  c->GetBrush()->SetStyle(bsSolid);
  c->GetBrush()->SetColor(FColor);
  c->FillRect(text);
  TRect inner{text.Left + 1, text.Top + 1, text.Right - 1, text.Bottom - 1};
  if (selected) {
    c->GetBrush()->SetColor(clHighlight);
    c->GetFont()->SetColor(clHighlightText);
  }
  c->TextRect(inner, inner.Left + 1, inner.Top + 1, FText);
  if (selected) c->DrawFocusRect(inner);
  // The button as every combo box draws it.
  const TRect button{client.Right - bw, client.Top, client.Right, client.Bottom};
  ui::DrawButtonFace(c->GetHandle(), button, FListVisible);
  TRect arrow = button;
  if (FListVisible) OffsetRect(&arrow, 1, 1);
  ui::DrawDownArrow(c->GetHandle(), arrow, FEnabled && FListActive);
}

void TDBLookupComboBox::DropDown() {
  // An inactive list has no fields or records to show, so the button then does nothing.
  if (FListVisible || !FListActive) return;
  // The handler runs before the key is located and the size is worked out, so changes it makes to
  // the list or to DropDownRows still take effect.
  if (OnDropDown) OnDropDown(this);
  // Opens the list on the present value, if it is there.
  LocateKey();
  FDataList->GetFont()->Assign(GetFont());
  FDataList->SetRows(DropDownRows);
  TDataSet* ds = ListDataSet();
  // The height follows the records up to DropDownRows: with 7 rows allowed, 3 records give 3 rows
  // and 20 give 7. A negative count is taken as unknown and uses the full 7, and an empty list
  // still gets one row.
  const Integer records = std::max<Integer>(1, std::min<Integer>(DropDownRows, std::max<Integer>(1, ds->RecordCount() < 0 ? DropDownRows : ds->RecordCount())));
  const Integer width = DropDownWidth > 0 ? DropDownWidth : FWidth;
  const Integer height = records * FDataList->RowHeight() + 2;
  TRect outer;
  GetWindowRect(GetHandle(), &outer);
  Integer y = outer.Bottom;
  // The list opens below the box unless it would pass the bottom of the screen, in which case its
  // lower edge sits on the top of the box.
  if (y + height > GetSystemMetrics(SM_CYSCREEN)) y = outer.Top - height;
  FDataList->HandleNeeded();
  FDataList->SetBounds(outer.Left, y, width, height);
  // Shown without activation, so the focus stays with the combo box and its KeyDown steers the
  // list.
  SetWindowPos(FDataList->GetHandle(), HWND_TOPMOST, outer.Left, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  FListVisible = true;
  FDataList->Invalidate();
  // The list is clicked through the combo box, which keeps the mouse.
  SetMouseCapture(true);
  Invalidate();
}

// Ends the drop-down. Accept takes the list's current record as the value; otherwise
// KeyValueChanged moves the list back to the unchanged key, undoing any browsing.
void TDBLookupComboBox::CloseUp(bool Accept) {
  if (!FListVisible) return;
  if (GetMouseCapture()) SetMouseCapture(false);
  if (FDataList->HandleAllocated()) ShowWindow(FDataList->GetHandle(), SW_HIDE);
  // Cleared before the value is written, so that Click handlers and repaints started by the choice
  // already find the list closed.
  FListVisible = false;
  if (Accept && FListActive && FKeyField && !ListDataSet()->IsEmpty()) SelectKeyValue(FKeyField->GetValue());
  else KeyValueChanged();
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

void TDBLookupComboBox::KeyDown(Word& Key, TShiftState Shift) {
  TDBLookupControl::KeyDown(Key, Shift);
  // Key is 0 when an OnKeyDown handler or the base class has used it up.
  if (Key == 0 || !FListActive) return;
  TDataSet* ds = ListDataSet();
  if (((Key == VK_UP || Key == VK_DOWN) && Shift.Contains(ssAlt)) || Key == VK_F4) {
    // Closing with the toggle keys accepts the marked record, just as Enter does.
    if (FListVisible) CloseUp(true);
    else DropDown();
    Key = 0;
    return;
  }
  // With the list open, these keys move the mark alone; the field is not written until the list is
  // closed with a choice.
  if (FListVisible) {
    switch (Key) {
      case VK_RETURN: CloseUp(true); break;
      case VK_ESCAPE: CloseUp(false); break;
      case VK_UP: ds->Prior(); break;
      case VK_DOWN: ds->Next(); break;
      // A page is one row less than the list shows, so with 7 rows it moves by 6 and one row stays
      // in view for orientation.
      case VK_PRIOR: ds->MoveBy(-(DropDownRows - 1)); break;
      case VK_NEXT: ds->MoveBy(DropDownRows - 1); break;
      case VK_HOME: ds->First(); break;
      case VK_END: ds->Last(); break;
      default: return;
    }
    Key = 0;
    return;
  }
  if (Key == VK_UP || Key == VK_DOWN) {
    // With the list closed the arrows change the value directly. They step from the record of the
    // present key, or go to the first record when that key is null or not in the list.
    if (!LocateKey()) ds->First();
    else if (Key == VK_UP) ds->Prior();
    else ds->Next();
    if (!ds->IsEmpty()) SelectKeyValue(FKeyField->GetValue());
    Key = 0;
  }
}

void TDBLookupComboBox::KeyPress(char& Key) {
  TDBLookupControl::KeyPress(Key);
  if (FListVisible && (Key == '\r' || Key == 27)) Key = 0;
  // Typed text finds a record: in the open list it is marked (Enter
  // chooses it), with the list closed it is chosen at once.
  if (Key != 0) SearchKey(Key, !FListVisible);
}

void TDBLookupComboBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    if (FListVisible) {
      // The captured mouse: a press on the list chooses, anywhere else closes.
      TPoint screen = ClientToScreen(TPoint{X, Y});
      TRect list;
      GetWindowRect(FDataList->GetHandle(), &list);
      if (PtInRect(list, screen)) {
        TPoint local = screen;
        ::ScreenToClient(FDataList->GetHandle(), &local);
        // The pointer position is converted from the combo box to the popup, because the row is
        // counted from the popup's own top edge.
        FDataList->SelectRow(local.Y / std::max<Integer>(1, FDataList->RowHeight()));
        CloseUp(true);
      } else {
        CloseUp(false);
      }
    } else {
      // The focus is taken before the list opens, so that its keys arrive here and losing the
      // focus later can close it.
      if (CanFocus() && !Focused()) SetFocus();
      DropDown();
    }
  }
  TDBLookupControl::MouseDown(Button, Shift, X, Y);
}

bool TDBLookupComboBox::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  if (TDBLookupControl::DoMouseWheelDown(Shift, MousePos)) return true;
  // With the list closed the wheel is reported as unused, so that rolling over the control does
  // not change a value by accident.
  if (!FListVisible || !FListActive) return false;
  ListDataSet()->Next();
  return true;
}

bool TDBLookupComboBox::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  if (TDBLookupControl::DoMouseWheelUp(Shift, MousePos)) return true;
  if (!FListVisible || !FListActive) return false;
  ListDataSet()->Prior();
  return true;
}

void TDBLookupComboBox::WMKillFocus(TMessage& M) {
  DefaultHandler(M);
  // Losing the focus cancels the choice instead of accepting it. The repaint after it is still
  // needed, because CloseUp returns early when the list is closed and the focus highlight has to
  // go.
  CloseUp(false);
  Invalidate();
}

void TDBLookupComboBox::CMCancelMode(TMessage& M) {
  // A press elsewhere closes the list; the combo box's own press (which the
  // form announces too) is handled by MouseDown.
  if (reinterpret_cast<TControl*>(M.LParam) != this) CloseUp(false);
}

// Makes the controls known to the class registry by name. The shared base TDBLookupControl and the
// popup list are left out: one serves through its descendant, the other is created by the combo
// box itself.
void RegisterDBControlClasses() {
  RegisterClasses({TDBText::StaticClass(), TDBEdit::StaticClass(), TDBMemo::StaticClass(),
                   TDBNavigator::StaticClass(), TDBLookupComboBox::StaticClass()});
}
