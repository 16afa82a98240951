/*
 * Lets a user pick a record from a lookup dataset by key and writes that key to a bound field. One
 * link follows the edited dataset and the other the list; their events resolve fields again or
 * refresh the view. Clicks, arrow keys and typed prefixes move the list cursor, then pass through
 * SelectCurrent to SelectKeyValue, which updates the master field, FValue and the display text. In
 * the other direction, a changed FValue makes the list control locate the matching record. Fields
 * are resolved before anything reads them, and FListActive tells whether that succeeded.
 */
#include "controls/widgets/jv_db_lookup.h"

#include <algorithm>

#include "controls/base/jv_types.h"
#include "platform/classes/class_registry.h"
#include "platform/db/db_error.h"
#include "platform/os/system_time.h"
#include "platform/rtl/format.h"
#include "platform/ui/grids.h"
#include "platform/ui/window_api.h"

namespace {

constexpr DWORD kSearchResetMs = 2000;
constexpr std::size_t kSearchMax = 32;
constexpr UINT_PTR kScrollTimer = 1;
// The time of the last key typed into any lookup control.
DWORD gLastSearchKey = 0;

// The "%s" specifiers of a lookup format ("%%" is a literal percent).
std::size_t CountSpecifiers(const AnsiString& F) {
  // The character after a percent is skipped along with it, so "%%s" counts as no specifier, while
  // "%s (%s)" counts as two.
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < F.size(); ++i) {
    if (F[i] != '%') continue;
    if (F[i + 1] == 's' || F[i + 1] == 'S') ++n;
    ++i;
  }
  return n;
}

// Blanks around names are trimmed and empty entries dropped, so " A ; ;B" gives "A" and "B". An
// empty string gives an empty list, which callers must handle.
std::vector<AnsiString> SplitNames(const AnsiString& S) {
  std::vector<AnsiString> out;
  std::size_t start = 0;
  while (start <= S.size()) {
    std::size_t end = S.find(';', start);
    if (end == AnsiString::npos) end = S.size();
    AnsiString name = S.substr(start, end - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------------ links

void TJvDataSourceLink::ActiveChanged() { FControl->DataLinkActiveChanged(); }
void TJvDataSourceLink::LayoutChanged() { FControl->DataLinkActiveChanged(); }
void TJvDataSourceLink::RecordChanged(TField* Field) { FControl->DataLinkRecordChanged(Field); }
// Clearing *Field reports the focus request as handled. The test limits this to the bound field
// and to moments when the control can take focus.
void TJvDataSourceLink::FocusControl(TField** Field) {
  if (*Field && *Field == FControl->GetMasterField() && FControl->CanFocus()) {
    *Field = nullptr;
    FControl->SetFocus();
  }
}

void TLookupSourceLink::ActiveChanged() { FControl->ListLinkActiveChanged(); }
void TLookupSourceLink::LayoutChanged() { FControl->ListLinkActiveChanged(); }
// If the source now points at another dataset, the resolved field pointers belong to the old one,
// so the fields are resolved again instead of just refreshing the view.
void TLookupSourceLink::DataSetChanged() {
  if (FControl->FListActive && FControl->LookupDataSet() != FControl->FListDataSet) FControl->ListLinkActiveChanged();
  else FControl->ListLinkDataChanged();
}

// ------------------------------------------------------- TJvLookupControl

TJvLookupControl::TJvLookupControl(TComponent* AOwner)
    : TJvCustomControl(AOwner),
      FDataLink(std::make_unique<TJvDataSourceLink>(this)),
      FLookupLink(std::make_unique<TLookupSourceLink>(this)),
      FLookupSource(std::make_unique<TDataSource>(nullptr)),
      FLocate(CreateLocate(nullptr)) {}

// Both links hold a pointer to this control and call back into it, so they are detached while its
// members still exist.
TJvLookupControl::~TJvLookupControl() {
  FLookupLink->SetDataSource(nullptr);
  FDataLink->SetDataSource(nullptr);
}

void TJvLookupControl::DescribeClass(TClassBuilder<TJvLookupControl>& c) {
  c.Message(WM_GETDLGCODE, &TJvLookupControl::WMGetDlgCode);
}

// Without these flags a dialog would use the arrow keys to move between controls, and the
// characters needed for the incremental search might not arrive.
void TJvLookupControl::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TJvLookupControl::Notification(TComponent* AComponent, TOperation Operation) {
  TJvCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (FDataLink->GetDataSource() == AComponent) SetDataSource(nullptr);
  if (FUserLookupSource == AComponent) SetLookupSource(nullptr);
}

// Looking values up in the dataset being edited would move its cursor with each selection. Two
// different sources also clash if they share a dataset; sources with no dataset are not treated as
// sharing one.
void TJvLookupControl::CheckNotCircular(TDataSource* Source) {
  TDataSource* data = FDataLink->GetDataSource();
  if (!Source || !data) return;
  if (Source == data || (Source->GetDataSet() && Source->GetDataSet() == data->GetDataSet()))
    DatabaseError("Circular datalinks are not allowed", this);
}

// In lookup mode the key field and list source come from the lookup field's own definition, so
// setting them by hand raises an error.
void TJvLookupControl::CheckNotFixed() {
  if (FLookupMode) DatabaseError("Property already defined by lookup field", this);
}

void TJvLookupControl::SetDataSource(TDataSource* Value) {
  if (Value == FDataLink->GetDataSource()) return;
  if (Value) CheckNotCircular(FUserLookupSource);
  // The new source is compared here directly, because CheckNotCircular reads FDataLink, which
  // still holds the old source at this point.
  if (Value && FUserLookupSource &&
      (Value == FUserLookupSource || (Value->GetDataSet() && Value->GetDataSet() == FUserLookupSource->GetDataSet())))
    DatabaseError("Circular datalinks are not allowed", this);
  if (FDataLink->GetDataSource()) FDataLink->GetDataSource()->RemoveFreeNotification(this);
  FDataLink->SetDataSource(Value);
  // The free notification lets Notification drop the source when it is destroyed first; otherwise
  // the link would keep a dangling pointer.
  if (Value) Value->FreeNotification(this);
  UpdateDataFields();
}

void TJvLookupControl::SetDataField(const AnsiString& Value) {
  if (Value == FDataFieldName) return;
  FDataFieldName = Value;
  UpdateDataFields();
}

// In lookup mode this returns null rather than exposing the internal source. FUserLookupSource is
// kept and attached again when the mode ends.
TDataSource* TJvLookupControl::GetLookupSource() const { return FLookupMode ? nullptr : FUserLookupSource; }

void TJvLookupControl::SetLookupSource(TDataSource* Value) {
  CheckNotFixed();
  CheckNotCircular(Value);
  if (FUserLookupSource) FUserLookupSource->RemoveFreeNotification(this);
  FUserLookupSource = Value;
  if (Value) Value->FreeNotification(this);
  FLookupLink->SetDataSource(Value);
  ListLinkActiveChanged();
}

void TJvLookupControl::SetLookupField(const AnsiString& Value) {
  CheckNotFixed();
  if (Value == FLookupFieldName) return;
  FLookupFieldName = Value;
  ListLinkActiveChanged();
}

void TJvLookupControl::SetLookupDisplay(const AnsiString& Value) {
  if (Value == FLookupDisplay) return;
  FLookupDisplay = Value;
  ListLinkActiveChanged();
}

void TJvLookupControl::SetLookupDisplayIndex(Integer Value) {
  if (Value == FLookupDisplayIndex) return;
  FLookupDisplayIndex = Value;
  ListLinkActiveChanged();
}

// Only "%s", "%S" and "%%" are accepted, and the whole string is checked before it is stored, so a
// rejected format leaves the old one in place. "100%" fails on its trailing percent.
void TJvLookupControl::SetLookupFormat(const AnsiString& Value) {
  for (std::size_t i = 0; i < Value.size(); ++i) {
    if (Value[i] != '%') continue;
    if (i + 1 >= Value.size()) throw EJvLibException("Invalid format: % not allowed");
    const char next = Value[i + 1];
    if (next != '%' && next != 's' && next != 'S')
      throw EJvLibException(Format("Invalid format: %s not allowed", {AnsiString("%") + next}));
    ++i;
  }
  if (Value == FLookupFormat) return;
  FLookupFormat = Value;
  Invalidate();
}

void TJvLookupControl::SetListStyle(TLookupListStyle Value) {
  if (Value == FListStyle) return;
  FListStyle = Value;
  Invalidate();
}

void TJvLookupControl::SetFieldsDelimiter(char Value) {
  if (Value == FFieldsDelimiter) return;
  FFieldsDelimiter = Value;
  Invalidate();
}

void TJvLookupControl::SetEmptyValue(const AnsiString& Value) {
  FEmptyValue = Value;
  Invalidate();
}

void TJvLookupControl::SetDisplayEmpty(const AnsiString& Value) {
  if (Value == FDisplayEmpty) return;
  // The hook runs before the assignment, so FDisplayEmpty still holds the old text while Value
  // carries the new one.
  DisplayEmptyChanged(Value);
  FDisplayEmpty = Value;
  Invalidate();
}

void TJvLookupControl::SetEmptyItemColor(TColor Value) {
  FEmptyItemColor = Value;
  Invalidate();
}

void TJvLookupControl::SetIndexSwitch(bool Value) {
  FIndexSwitch = Value;
  FLocate->IndexSwitch = Value;
}

// Works out from the data field which field is edited. A plain field is itself the master field.
// For a lookup field the master is the first of its KeyFields, and its lookup dataset and key
// field replace the user's settings. With the link inactive or no field name, there is no master
// field and lookup mode ends.
void TJvLookupControl::UpdateDataFields() {
  const bool wasLookup = FLookupMode;
  FMasterField = nullptr;
  FLookupMode = false;
  TDataSet* ds = FDataLink->GetDataSet();
  if (FDataLink->Active() && ds && !FDataFieldName.empty()) {
    TField* field = ds->FieldByName(FDataFieldName);
    if (field->GetFieldKind() == fkLookup) {
      // Only the first name counts: KeyFields of "CustNo;Site" makes CustNo the master field.
      const std::vector<AnsiString> keys = SplitNames(field->KeyFields);
      FMasterField = keys.empty() ? nullptr : ds->FieldByName(keys.front());
      FLookupMode = true;
      FLookupSource->SetDataSet(field->GetLookupDataSet());
      FLookupFieldName = field->LookupKeyFields;
      FLookupLink->SetDataSource(FLookupSource.get());
    } else {
      FMasterField = field;
    }
  }
  // On leaving lookup mode, the key name taken from the lookup field is cleared and the user's own
  // list source is attached again.
  if (wasLookup && !FLookupMode) {
    FLookupFieldName.clear();
    FLookupLink->SetDataSource(FUserLookupSource);
  }
  // The list is resolved before the value is read, since applying a value may need FKeyField to
  // locate its record.
  ListLinkActiveChanged();
  DataLinkRecordChanged(nullptr);
}

void TJvLookupControl::DataLinkActiveChanged() { UpdateDataFields(); }

// A null Field means the whole record may have changed. A change to some other field is ignored,
// and without an active master field the value falls back to FEmptyValue.
void TJvLookupControl::DataLinkRecordChanged(TField* Field) {
  if (Field && Field != FMasterField) return;
  TDataSet* ds = FMasterField ? FMasterField->GetDataSet() : nullptr;
  if (FMasterField && ds && ds->GetActive()) SetValueKey(FMasterField->GetAsString());
  else SetValueKey(FEmptyValue);
}

void TJvLookupControl::ListLinkActiveChanged() { UpdateListFields(); }

// Everything is reset first and FListActive is set last, so an exception from FieldByName leaves
// the list marked inactive rather than half resolved.
void TJvLookupControl::UpdateListFields() {
  FListActive = false;
  FKeyField = nullptr;
  FDisplayField = nullptr;
  FListFields.clear();
  TDataSet* ds = LookupDataSet();
  if (FLookupLink->Active() && ds && !FLookupFieldName.empty()) {
    FKeyField = ds->FieldByName(FLookupFieldName);
    for (const AnsiString& name : SplitNames(FLookupDisplay)) FListFields.push_back(ds->FieldByName(name));
    if (FLookupMode) {
      TField* data = FDataLink->GetDataSet()->FieldByName(FDataFieldName);
      FDisplayField = ds->FieldByName(data->LookupResultField);
      // The result field must be among the columns. With result field Name and LookupDisplay
      // "City;Zip" the columns become Name, City, Zip; if Name is already listed, the order stays
      // as given.
      if (std::find(FListFields.begin(), FListFields.end(), FDisplayField) == FListFields.end())
        FListFields.insert(FListFields.begin(), FDisplayField);
    } else {
      if (FListFields.empty()) FListFields.push_back(FKeyField);
      const Integer n = static_cast<Integer>(FListFields.size());
      // An index out of range falls back to column 0: with three columns, 2 is used as is, but 3
      // and -1 both become 0.
      const Integer i = FLookupDisplayIndex < 0 || FLookupDisplayIndex >= n ? 0 : FLookupDisplayIndex;
      FDisplayField = FListFields[static_cast<std::size_t>(i)];
    }
    // A format with more specifiers than columns is discarded, not just ignored for now, so it
    // does not come back when columns are added later.
    if (CountSpecifiers(FLookupFormat) > FListFields.size()) FLookupFormat.clear();
    FLocate->SetDataSet(ds);
    FLocate->IndexSwitch = FIndexSwitch;
    FListActive = true;
  }
  FListDataSet = FListActive ? ds : nullptr;
}

bool TJvLookupControl::CheckListFields() {
  // A source can change its dataset without its links becoming inactive;
  // the resolved fields would then belong to the old dataset.
  if (FListActive && LookupDataSet() != FListDataSet) ListLinkActiveChanged();
  return FListActive;
}

// Builds the text of the current record from the format, else from all columns joined by the
// delimiter, else from the display field alone. Format "%s (%s)" with columns Oslo and NO gives
// "Oslo (NO)". Specifiers use up columns in order, and any beyond the last column add nothing.
AnsiString TJvLookupControl::RecordDisplayText() {
  if (!FListActive) return {};
  if (!FLookupFormat.empty()) {
    AnsiString out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < FLookupFormat.size(); ++i) {
      const char c = FLookupFormat[i];
      if (c != '%' || i + 1 >= FLookupFormat.size()) {
        out += c;
        continue;
      }
      ++i;
      if (FLookupFormat[i] == '%') out += '%';
      else if (next < FListFields.size()) out += FListFields[next++]->GetDisplayText();
    }
    return out;
  }
  if (FListStyle == lsDelimited) {
    AnsiString out;
    for (std::size_t i = 0; i < FListFields.size(); ++i) {
      if (i) out += FFieldsDelimiter;
      out += FListFields[i]->GetDisplayText();
    }
    return out;
  }
  return FDisplayField ? FDisplayField->GetDisplayText() : AnsiString();
}

// A control with no data source counts as modifiable, since it only holds a value of its own. With
// a source, the master field must also exist and allow changes.
bool TJvLookupControl::CanModify() {
  if (!FListActive || GetReadOnly()) return false;
  if (!FDataLink->GetDataSource()) return true;
  return FMasterField && FDataLink->Active() && FMasterField->CanModify();
}

// Moves the list cursor to a match and tells whether there was one. An empty value is refused
// without searching, so callers need their own handling for it.
bool TJvLookupControl::Locate(TField* SearchField, const AnsiString& Value, bool Exact) {
  if (!FListActive || !SearchField || ValueIsEmpty(Value)) return false;
  FLocate->IndexSwitch = FIndexSwitch;
  return FLocate->Locate(SearchField->GetFieldName(), Value, Exact, !IgnoreCase);
}

void TJvLookupControl::SetValueKey(const AnsiString& Value) {
  // Stopping on an equal value prevents a needless relocation of the list and ends the chain when
  // a field change reports back the value just set.
  if (Value == FValue) return;
  FValue = Value;
  KeyValueChanged();
}

// On a bound control this edits the record, as a user's choice would. Otherwise it changes only
// the control's own value.
void TJvLookupControl::SetValue(const AnsiString& Value) {
  if (FMasterField && FDataLink->Active()) SelectKeyValue(Value);
  else SetValueKey(Value);
}

void TJvLookupControl::SetDisplayValue(const AnsiString& Value) {
  if (Value == FDisplayValue) return;
  FDisplayValue = Value;
  DisplayValueChanged();
}

// Shared final step of a selection. On a bound control the dataset must already be in edit or
// insert state or agree to enter it; if it refuses, nothing changes and Click is not raised.
void TJvLookupControl::SelectKeyValue(const AnsiString& Value) {
  if (FMasterField && FDataLink->Active()) {
    TDataSet* ds = FMasterField->GetDataSet();
    if (ds->GetState() != dsEdit && ds->GetState() != dsInsert && !FDataLink->Edit()) return;
    if (Value != FEmptyValue) FMasterField->SetAsString(Value);
    else if (FEmptyValue.empty() && EmptyStrIsNull) FMasterField->Clear();
    else FMasterField->SetAsString(FEmptyValue);
    SetValueKey(Value);
  } else {
    SetValueKey(Value);
  }
  // Read after SetValueKey, because in the list control that call moves the cursor to the chosen
  // record, whose text is wanted here.
  FDisplayValue = ValueIsEmpty(Value) ? AnsiString() : RecordDisplayText();
  Invalidate();
  Click();
}

void TJvLookupControl::SelectCurrent() {
  // On an empty dataset there is no current key to take, so the value is left as it was.
  if (!FListActive || !FKeyField || LookupDataSet()->IsEmpty()) return;
  SelectKeyValue(FKeyField->GetAsString());
}

void TJvLookupControl::ResetField() { SelectKeyValue(FEmptyValue); }

// The handler reserves space through TextMargin. A graphic supplied with a margin of zero has no
// effect, because the result is then false.
bool TJvLookupControl::GetPicture(bool, bool Empty, Integer& TextMargin, TGraphic*& Graphic) {
  TextMargin = 0;
  Graphic = nullptr;
  if (OnGetImage) OnGetImage(this, Empty, Graphic, TextMargin);
  return TextMargin > 0;
}

void TJvLookupControl::KeyPress(char& Key) {
  TJvCustomControl::KeyPress(Key);
  if (Key && CheckListFields()) ProcessSearchKey(Key);
}

// Extends or shortens the typed prefix and selects the first record that matches it. If nothing
// matches, FSearchText is left unchanged, so the failing key is dropped and the next key continues
// from the last good prefix.
void TJvLookupControl::ProcessSearchKey(char Key) {
  if (Key == '\t' || Key == '\x1B') {
    FSearchText.clear();
    return;
  }
  // The cast keeps characters above 127 from being negative where char is signed; they would
  // otherwise be rejected as control characters.
  if (static_cast<unsigned char>(Key) < 32 && Key != '\b') return;
  const DWORD now = GetTickCount();
  // After more than 2000 ms without a key, the next one starts a new prefix. The unsigned
  // subtraction stays right when the tick count wraps round to zero. A popup list keeps its prefix
  // regardless of the pause.
  if (CanModify() && !FPopup && now - gLastSearchKey > kSearchResetMs) FSearchText.clear();
  gLastSearchKey = now;
  AnsiString candidate = FSearchText;
  if (Key == '\b') {
    if (!candidate.empty()) candidate.pop_back();
  } else if (candidate.size() < kSearchMax) {
    candidate += Key;
  }
  if (candidate.empty()) {
    LookupDataSet()->First();
    SelectCurrent();
    FSearchText.clear();
  } else if (Locate(FDisplayField, candidate, false)) {
    SelectCurrent();
    // The prefix is taken from the record, not from the keys, so it follows the record's case:
    // typing "os" to reach Oslo leaves "Os".
    FSearchText = FDisplayField->GetDisplayText().substr(0, candidate.size());
  }
}

// ------------------------------------------------------- TJvDBLookupList

TJvDBLookupList::TJvDBLookupList(TComponent* AOwner) : TJvLookupControl(AOwner) {
  ControlStyle.Include(csDoubleClicks);
  FParentColor = false;
  FColor = clWindow;
  FTabStop = true;
  // The row height must be known before SetBounds, which divides by it to find the number of rows.
  FItemHeight = TextHeight();
  SetBounds(FLeft, FTop, 121, FItemHeight * FRowCount + 2);
}

TJvDBLookupList::~TJvDBLookupList() { StopTimer(); }

void TJvDBLookupList::DescribeClass(TClassBuilder<TJvDBLookupList>& c) {
  PublishJvExProperties(c);
  c.Property("BorderStyle", &TJvDBLookupList::GetBorderStyle, &TJvDBLookupList::SetBorderStyle).Default(bsSingle);
  c.Property("DataField", &TJvDBLookupList::GetDataField, &TJvDBLookupList::SetDataField);
  c.Property("DataSource", &TJvDBLookupList::GetDataSource, &TJvDBLookupList::SetDataSource);
  c.Property("DisplayEmpty", &TJvDBLookupList::GetDisplayEmpty, &TJvDBLookupList::SetDisplayEmpty);
  c.Property("EmptyItemColor", &TJvDBLookupList::GetEmptyItemColor, &TJvDBLookupList::SetEmptyItemColor)
      .Type(TypeInfoTColor())
      .Default(clWindow);
  c.Property("EmptyValue", &TJvDBLookupList::GetEmptyValue, &TJvDBLookupList::SetEmptyValue);
  // The member is declared in a base class, so its address has the base's member pointer type; the
  // cast converts it to the one for this class.
  c.Property("EmptyStrIsNull", static_cast<bool TJvDBLookupList::*>(&TJvDBLookupList::EmptyStrIsNull)).Default(true);
  c.Property("FieldsDelimiter", &TJvDBLookupList::GetFieldsDelimiter, &TJvDBLookupList::SetFieldsDelimiter)
      .Default(',');
  c.Property("IgnoreCase", static_cast<bool TJvDBLookupList::*>(&TJvDBLookupList::IgnoreCase)).Default(true);
  c.Property("IndexSwitch", &TJvDBLookupList::GetIndexSwitch, &TJvDBLookupList::SetIndexSwitch).Default(true);
  c.Property("ItemHeight", &TJvDBLookupList::GetItemHeight, &TJvDBLookupList::SetItemHeight)
      .Stored(&TJvDBLookupList::IsItemHeightStored);
  c.Property("ListStyle", &TJvDBLookupList::GetListStyle, &TJvDBLookupList::SetListStyle).Default(lsFixed);
  c.Property("LookupField", &TJvDBLookupList::GetLookupField, &TJvDBLookupList::SetLookupField);
  c.Property("LookupDisplay", &TJvDBLookupList::GetLookupDisplay, &TJvDBLookupList::SetLookupDisplay);
  c.Property("LookupDisplayIndex", &TJvDBLookupList::GetLookupDisplayIndex, &TJvDBLookupList::SetLookupDisplayIndex)
      .Default(0);
  c.Property("LookupFormat", &TJvDBLookupList::GetLookupFormat, &TJvDBLookupList::SetLookupFormat);
  c.Property("LookupSource", &TJvDBLookupList::GetLookupSource, &TJvDBLookupList::SetLookupSource);
  c.Property("OnGetImage", static_cast<TGetImageEvent TJvDBLookupList::*>(&TJvDBLookupList::OnGetImage));
  c.Override("ParentColor").Default(false);
  c.Override("TabStop").Default(true);
  c.Message(WM_VSCROLL, &TJvDBLookupList::WMVScroll);
  c.Message(WM_TIMER, &TJvDBLookupList::WMTimer);
  c.Message(WM_CANCELMODE, &TJvDBLookupList::WMCancelMode);
  c.Message(WM_LBUTTONDBLCLK, &TJvDBLookupList::WMLButtonDblClk);
}

void TJvDBLookupList::CreateParams(TCreateParams& Params) {
  TJvLookupControl::CreateParams(Params);
  Params.Style |= WS_VSCROLL;
  if (FBorderStyle == bsSingle) Params.Style |= WS_BORDER;
}

// Measures with the screen's device context, so it works before the control has a window. The old
// font is selected back before the context is released, as GDI requires.
Integer TJvDBLookupList::TextHeight() {
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetFont()->GetHandle());
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return tm.tmHeight;
}

void TJvDBLookupList::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  // The border is a window style applied in CreateParams, so an existing window has to be created
  // again to show the change.
  if (HandleAllocated()) RecreateWnd();
  SetBounds(FLeft, FTop, FWidth, FRowCount * FItemHeight + (FBorderStyle == bsSingle ? 2 : 0));
}

void TJvDBLookupList::SetItemHeight(Integer Value) {
  // Zero marks an automatic height that follows the font. A larger request is remembered: with 20
  // requested, a font of height 24 gives rows of 24, and going back to height 16 restores 20.
  FItemHeightSet = Value > TextHeight() ? Value : 0;
  FItemHeight = std::max(Value, TextHeight());
  SetRowCount(FRowCount);
}

void TJvDBLookupList::FontChanged() {
  TJvLookupControl::FontChanged();
  FItemHeight = std::max(FItemHeightSet, TextHeight());
  // Passing the current count back in keeps the number of rows and lets the control's height
  // change with the row height.
  SetRowCount(FRowCount);
}

void TJvDBLookupList::SetRowCount(Integer Value) {
  Value = std::clamp<Integer>(Value, 1, 50);
  SetBounds(FLeft, FTop, FWidth, Value * FItemHeight + (FBorderStyle == bsSingle ? 2 : 0));
}

void TJvDBLookupList::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // Always a whole number of rows.
  const Integer border = FBorderStyle == bsSingle ? 2 : 0;
  const Integer item = std::max<Integer>(1, FItemHeight);
  // With 16-pixel rows and a 2-pixel border, a requested height of 100 gives 98 / 16 = 6 rows and
  // a final height of 98. The count stays between 1 and 50 whatever height is asked for.
  FRowCount = std::clamp<Integer>((AHeight - border) / item, 1, 50);
  TJvLookupControl::SetBounds(ALeft, ATop, AWidth, FRowCount * item + border);
  FRecordCount = FRowCount - EmptyRowOffset();
  UpdateBufferCount(FRecordCount);
  ListLinkDataChanged();
}

// Non-empty DisplayEmpty text adds a row above the records, so row numbers and record numbers then
// differ by one.
Integer TJvDBLookupList::EmptyRowOffset() const { return FDisplayEmpty.empty() ? 0 : 1; }

void TJvDBLookupList::UpdateBufferCount(Integer Rows) {
  // With a single visible row taken by the empty row, Rows is 0; the link is still asked for one
  // record.
  if (FLookupLink->GetDataSource()) FLookupLink->SetBufferCount(std::max<Integer>(1, Rows));
}

void TJvDBLookupList::ListLinkActiveChanged() {
  TJvLookupControl::ListLinkActiveChanged();
  FRecordCount = FRowCount - EmptyRowOffset();
  UpdateBufferCount(FRecordCount);
  // KeyValueChanged ends by calling ListLinkDataChanged, so both branches refresh the view.
  if (FListActive) KeyValueChanged();
  else ListLinkDataChanged();
}

void TJvDBLookupList::ListLinkDataChanged() {
  FRecordCount = FRowCount - EmptyRowOffset();
  FRecordIndex = FListActive && !LookupDataSet()->IsEmpty() ? FLookupLink->ActiveRecord() : -1;
  UpdateScrollBar();
  Invalidate();
}

// Moves the list to the record whose key is FValue, or to the first record if there is none.
// FValue is kept even without a match, while the display text is cleared. FLockPosition leaves the
// cursor where it is.
void TJvDBLookupList::KeyValueChanged() {
  if (FListActive && !FLockPosition) {
    if (Locate(FKeyField, FValue, true)) {
      FDisplayValue = RecordDisplayText();
    } else {
      LookupDataSet()->First();
      FDisplayValue.clear();
    }
  } else if (!FListActive) {
    FDisplayValue.clear();
  }
  ListLinkDataChanged();
}

// The reverse of KeyValueChanged: finds the key from a display text. FValue is assigned directly,
// so KeyValueChanged does not run a second search and the master field is not written.
void TJvDBLookupList::DisplayValueChanged() {
  if (!FListActive || FLockPosition) return;
  if (Locate(FDisplayField, FDisplayValue, true)) {
    FValue = FKeyField->GetAsString();
  } else {
    LookupDataSet()->First();
    FValue = FEmptyValue;
  }
  ListLinkDataChanged();
}

void TJvDBLookupList::UpdateScrollBar() {
  TDataSet* ds = FListActive ? LookupDataSet() : nullptr;
  const bool show = ds && !ds->IsEmpty() && FLookupLink->RecordCount() >= FRecordCount;
  // The position has just three states: 0 at the start, 4 at the end and 2 between. WMVScroll
  // relies on the same 0 and 4 when the thumb is released.
  FScrollPos = !ds ? 0 : ds->Bof() ? 0 : ds->Eof() ? 4 : 2;
  FScrollBarVisible = show;
}

void TJvDBLookupList::SelectRow(Integer Row) {
  if (!FListActive) return;
  if (EmptyRowOffset() && Row == 0) {
    FSearchText.clear();
    SelectKeyValue(FEmptyValue);
    return;
  }
  const Integer r = Row - EmptyRowOffset();
  if (r < 0 || r >= FLookupLink->RecordCount()) return;
  // The move is relative to the active buffer row. With an empty row shown, a click on row 3 means
  // record 2; if record 5 is active, the cursor moves by -3.
  FLookupLink->MoveBy(r - FLookupLink->ActiveRecord());
  FSearchText.clear();
  SelectCurrent();
}

// Turns navigation keys into cursor moves and then selects the record reached. Handled keys are
// set to 0, and other keys leave the search prefix alone.
void TJvDBLookupList::KeyDown(Word& Key, TShiftState Shift) {
  TJvLookupControl::KeyDown(Key, Shift);
  if (Key == 0 || !CheckListFields()) return;
  TDataSet* ds = LookupDataSet();
  const bool emptySelected = ValueIsEmpty(FValue);
  Integer delta = 0;
  bool first = false, last = false;
  switch (Key) {
    // A page is one row less than the visible records, so one stays in view: with 7 records
    // showing, the cursor moves by 6.
    case VK_PRIOR: delta = -std::max<Integer>(1, FRecordCount - 1); break;
    case VK_NEXT: delta = std::max<Integer>(1, FRecordCount - 1); break;
    case VK_UP:
    case VK_LEFT: delta = -1; break;
    case VK_DOWN:
    case VK_RIGHT: delta = 1; break;
    case VK_HOME: first = true; break;
    case VK_END: last = true; break;
    default: return;
  }
  FSearchText.clear();
  Key = 0;
  if (first) {
    ds->First();
  } else if (last) {
    ds->Last();
  } else if (EmptyRowOffset() && emptySelected) {
    if (delta < 0) {  // up from the empty row stays there
      SelectKeyValue(FEmptyValue);
      return;
    }
    ds->First();            // the first record is one step down from it
    // The step from the empty row to the first record already counts as one, so a page of 6 moves
    // 5 further.
    if (delta > 1) ds->MoveBy(delta - 1);
  } else if (ds->MoveBy(delta) == 0 && delta < 0 && EmptyRowOffset()) {
    SelectKeyValue(FEmptyValue);  // up from the first record
    return;
  }
  SelectCurrent();
}

void TJvDBLookupList::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && CheckListFields()) {
    if (!FPopup && CanFocus()) SetFocus();
    if (!Shift.Contains(ssDouble)) {
      FTracking = true;
      // Capture keeps mouse moves arriving when the pointer leaves the control, which MouseMove
      // needs for automatic scrolling.
      SetMouseCapture(true);
      SelectRow(Y / std::max<Integer>(1, FItemHeight));
    }
  }
  TJvLookupControl::MouseDown(Button, Shift, X, Y);
}

void TJvDBLookupList::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (FTracking && FListActive) {
    const Integer client = FRowCount * FItemHeight;
    if (Y < 0 || Y >= client) {
      // The first pixel outside counts as 1 on either edge. The delay shrinks by 15 ms per pixel:
      // 185 ms at 1 pixel, 50 ms at 10, and 0 from 14 onwards.
      const Integer outside = Y < 0 ? -Y : Y - client + 1;
      FTimerDirection = Y < 0 ? -1 : 1;
      FTimerInterval = std::max<Integer>(0, 200 - 15 * outside);
      FTimerActive = true;
      // Setting a timer again with the same window and id replaces it, so each move simply updates
      // the speed.
      if (HandleAllocated()) SetTimer(GetHandle(), kScrollTimer, static_cast<UINT>(FTimerInterval), nullptr);
    } else {
      StopTimer();
      SelectRow(Y / std::max<Integer>(1, FItemHeight));
    }
  }
  TJvLookupControl::MouseMove(Shift, X, Y);
}

void TJvDBLookupList::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  StopTracking();
  TJvLookupControl::MouseUp(Button, Shift, X, Y);
}

void TJvDBLookupList::WMLButtonDblClk(TMessage& M) {
  // A double click is not tracked: the press that follows is a plain one.
  InheritedDispatch(StaticClass(), M);
}

void TJvDBLookupList::StopTimer() {
  if (FTimerActive && HandleAllocated()) KillTimer(GetHandle(), kScrollTimer);
  FTimerActive = false;
  FTimerInterval = 0;
}

// Safe to reach from both the button release and WM_CANCELMODE: once tracking has ended, further
// calls return at once.
void TJvDBLookupList::StopTracking() {
  if (!FTracking) return;
  StopTimer();
  FTracking = false;
  SetMouseCapture(false);
}

void TJvDBLookupList::WMTimer(TMessage& M) {
  if (M.WParam != kScrollTimer || !FTracking || !FListActive) return;
  TDataSet* ds = LookupDataSet();
  // At either end of the dataset the cursor cannot move, so the selection is not made again on
  // every tick.
  if (ds->MoveBy(FTimerDirection) != 0) SelectCurrent();
}

void TJvDBLookupList::WMCancelMode(TMessage& M) {
  StopTracking();
  InheritedDispatch(StaticClass(), M);
}

bool TJvDBLookupList::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  if (TJvLookupControl::DoMouseWheelDown(Shift, MousePos)) return true;
  if (!FListActive) return false;
  const Integer count = FLookupLink->RecordCount(), active = FLookupLink->ActiveRecord();
  if (Shift.Contains(ssShift) || Shift.Contains(ssCtrl)) LookupDataSet()->MoveBy(count - active);
  else LookupDataSet()->MoveBy(count - active + count / 2 - 1);
  return true;
}

bool TJvDBLookupList::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  if (TJvLookupControl::DoMouseWheelUp(Shift, MousePos)) return true;
  if (!FListActive) return false;
  const Integer count = FLookupLink->RecordCount(), active = FLookupLink->ActiveRecord();
  if (Shift.Contains(ssShift) || Shift.Contains(ssCtrl)) LookupDataSet()->MoveBy(-(active + 1));
  else LookupDataSet()->MoveBy(-(active + count / 2));
  return true;
}

// Scrolling moves the list cursor without calling SelectCurrent, so FValue and the bound field
// keep their values.
void TJvDBLookupList::WMVScroll(TMessage& M) {
  if (!FListActive) return;
  TDataSet* ds = LookupDataSet();
  switch (static_cast<int>(M.WParam & 0xFFFF)) {
    case ui::SB_LINEUP: ds->MoveBy(-1); break;
    case ui::SB_LINEDOWN: ds->MoveBy(1); break;
    case ui::SB_PAGEUP: ds->MoveBy(-FRecordCount); break;
    case ui::SB_PAGEDOWN: ds->MoveBy(FRecordCount); break;
    case ui::SB_THUMBPOSITION: {
      const int pos = static_cast<int>((M.WParam >> 16) & 0xFFFF);
      if (pos == 0) ds->First();
      else if (pos == 4) ds->Last();
      break;
    }
    case ui::SB_TOP: ds->First(); break;
    case ui::SB_BOTTOM: ds->Last(); break;
    default: break;
  }
}

// Draws one row with the colours already set on the canvas by Paint. The picture margin comes off
// the left first; then the row shows the empty text, one combined string, or separate columns.
void TJvDBLookupList::DrawItemText(TCanvas* ACanvas, const TRect& R, bool Selected, bool IsEmpty) {
  TRect rest = R;
  Integer margin = 0;
  TGraphic* g = nullptr;
  if (GetPicture(Selected, IsEmpty, margin, g) && margin >= 1) {
    const TRect area{R.Left, R.Top, R.Left + margin, R.Bottom};
    ACanvas->FillRect(area);
    if (g && !g->GetEmpty()) {
      const Integer x = area.Left + (margin - g->GetWidth()) / 2, y = area.Top + (R.Height() - g->GetHeight()) / 2;
      ACanvas->Draw(x, y, g);
    }
    rest.Left += margin;
  }
  if (IsEmpty) {
    ACanvas->TextRect(rest, rest.Left + 2, rest.Top, FDisplayEmpty);
    return;
  }
  if (!GetLookupFormat().empty() || GetListStyle() == lsDelimited) {
    ACanvas->TextRect(rest, rest.Left + 2, rest.Top, RecordDisplayText());
    return;
  }
  const Integer mWidth = ACanvas->TextWidth("M");
  Integer x = rest.Left;
  for (std::size_t i = 0; i < FListFields.size(); ++i) {
    TField* f = FListFields[i];
    const bool lastCol = i + 1 == FListFields.size();
    // A column is as wide as its display width in "M" characters plus 4 pixels: width 10 at 8
    // pixels each gives 84. The last column takes whatever is left, and none passes the right
    // edge.
    const Integer right = lastCol ? rest.Right : std::min(rest.Right, x + f->GetDisplayWidth() * mWidth + 4);
    const TRect cell{x, rest.Top, right, rest.Bottom};
    const AnsiString text = f->GetDisplayText();
    const Integer w = ACanvas->TextWidth(text);
    Integer tx = cell.Left + 2;
    // Right-aligned text stops 3 pixels short of the edge, which leaves room for the separator
    // drawn on the cell's last pixel.
    if (f->GetAlignment() == taRightJustify) tx = cell.Right - w - 3;
    else if (f->GetAlignment() == taCenter) tx = cell.Left + (cell.Width() - w) / 2;
    ACanvas->TextRect(cell, tx, cell.Top, text);
    if (!lastCol) {
      ACanvas->MoveTo(right - 1, rest.Top);
      ACanvas->LineTo(right - 1, rest.Bottom);
    }
    x = right;
    if (x >= rest.Right) break;
  }
}

void TJvDBLookupList::Paint() {
  CheckListFields();
  TCanvas* c = GetCanvas();
  const TRect client = GetClientRect();
  c->GetFont()->Assign(GetFont());
  c->GetBrush()->SetStyle(bsSolid);
  Integer row = 0;
  const bool focused = Focused() || FPopup;
  auto rowRect = [&](Integer r) { return TRect{0, r * FItemHeight, client.Right, (r + 1) * FItemHeight}; };
  auto paintRow = [&](Integer r, bool selected, bool empty) {
    const TRect rr = rowRect(r);
    c->GetFont()->SetColor(selected ? clHighlightText : GetFont()->GetColor());
    c->GetBrush()->SetColor(selected ? clHighlight : empty ? FEmptyItemColor : FColor);
    c->GetPen()->SetColor(selected ? clHighlightText : clBtnFace);
    c->FillRect(rr);
    DrawItemText(c, rr, selected, empty);
    if (selected && focused) c->DrawFocusRect(rr);
  };
  const bool valueEmpty = ValueIsEmpty(FValue);
  if (EmptyRowOffset()) paintRow(row++, valueEmpty, true);
  if (FListActive) {
    TDataSet* ds = LookupDataSet();
    const Integer active = FLookupLink->ActiveRecord();
    // With no value and no empty row to highlight, the first record is shown as selected while the
    // dataset is at its start. This is only visual; FValue does not change.
    const bool noChoice = valueEmpty && ds->Bof() && !EmptyRowOffset();
    for (Integer i = 0; i < FLookupLink->RecordCount() && row < FRowCount; ++i, ++row) {
      // Switching the link's active record makes the fields return the data of that buffer row, so
      // each row is painted without moving the dataset cursor.
      FLookupLink->SetActiveRecord(i);
      const bool selected = noChoice ? i == 0 : (!valueEmpty && FKeyField->GetAsString() == FValue);
      paintRow(row, selected, false);
    }
    // The original row must be put back, because SelectRow and the wheel handlers compute their
    // moves from it.
    FLookupLink->SetActiveRecord(active);
  }
  if (row < FRowCount || row * FItemHeight < client.Bottom) {
    c->GetBrush()->SetColor(FColor);
    c->FillRect(TRect{0, row * FItemHeight, client.Right, client.Bottom});
  }
}

// ------------------------------------------------------- TJvPopupDataList

TJvPopupDataList::TJvPopupDataList(TComponent* AOwner)
    : TJvDBLookupList(AOwner), FCombo(dynamic_cast<TJvLookupControl*>(AOwner)) {
  // FPopup keeps mouse clicks from taking focus, paints the selection as focused although focus is
  // elsewhere, and turns off the search timeout.
  FPopup = true;
  FVisible = false;
  FTabStop = false;
}

void TJvPopupDataList::DescribeClass(TClassBuilder<TJvPopupDataList>& c) {
  c.Override("TabStop").Default(false);
  c.Message(WM_MOUSEACTIVATE, &TJvPopupDataList::WMMouseActivate);
}

void TJvPopupDataList::CreateParams(TCreateParams& Params) {
  TJvDBLookupList::CreateParams(Params);
  // The style is assigned rather than added to, which drops the child window style; with no
  // parent, the list can extend beyond the form that opened it.
  Params.Style = WS_POPUP | WS_BORDER | WS_VSCROLL;
  Params.ExStyle = WS_EX_TOOLWINDOW;
  Params.WndParent = 0;
  Params.WindowClass.style |= CS_SAVEBITS;
}

// Refusing activation lets a click select a row while the previously active window stays active.
void TJvPopupDataList::WMMouseActivate(TMessage& M) { M.Result = 3; /* MA_NOACTIVATE */ }

void TJvPopupDataList::InvalidateOwner() {
  if (FCombo) FCombo->Invalidate();
}

// The owner is repainted after each selection so that it can show the new choice while the list is
// still open.
void TJvPopupDataList::Click() {
  TJvDBLookupList::Click();
  InvalidateOwner();
}

void RegisterJvLookupClasses() {
  RegisterClasses({TJvDBLookupList::StaticClass(), TJvPopupDataList::StaticClass()});
}
