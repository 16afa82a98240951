/*
 * Gives dataset columns their common behaviour and keeps the ordered list a dataset holds them in.
 * Reads pass through GetData to the dataset and writes through SetData, with the dataset calling
 * back Validate before the store and Change after it. Structural setters demand a closed dataset,
 * while presentation setters work at any time and announce the change if it is open. The list
 * finds a field by a walk or, when long, by a name index built on demand and dropped when a field
 * leaves or is renamed.
 */
#include "platform/db/field.h"

#include <algorithm>
#include <cstring>

#include "platform/db/dataset.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/number_text.h"

// A field hears of its owner's other components only through the free
// notification its lookup dataset holds.
TField::TField(TComponent* AOwner) : TComponent(AOwner) { HearOwnerNews(false); }

// Leaves the list before announcing, so a listener that walks the fields no longer meets this one.
// A dataset that is itself being destroyed is told nothing.
TField::~TField() {
  if (FDataSet) {
    FDataSet->FFields.Remove(this);
    if (FDataSet->GetActive() && !FDataSet->InState(csDestroying))
      FDataSet->DataEvent(deFieldListChange, 0);
  }
  FDataSet = nullptr;
}

void TField::operator delete(TField* p, std::destroying_delete_t, std::size_t Size) {
  // As every object's delete: BeforeDestruction while the field is whole.
  p->BeforeDestruction();
  // Finds the start of the whole object, which must happen before the destructor ends its dynamic
  // type. A destroying delete replaces the usual sequence, so the destructor call and the release
  // of the memory are both done by hand here.
  void* memory = dynamic_cast<void*>(p);
  p->~TField();
  classes::RecycledFree(memory, Size);
}

// Properties bound straight to a member, such as EditMask or Required, are set with no
// closed-dataset check and no announcement; those with a setter go through its checks.
void TField::DescribeClass(TClassBuilder<TField>& c) {
  c.Property("Alignment", &TField::GetAlignment, &TField::SetAlignment).Default(taLeftJustify);
  c.Property("DefaultExpression", &TField::DefaultExpression);
  c.Property("DisplayLabel", &TField::GetDisplayLabel, &TField::SetDisplayLabel)
      .Stored(&TField::DisplayLabelStored);
  c.Property("DisplayWidth", &TField::GetDisplayWidth, &TField::SetDisplayWidth)
      .Stored(&TField::DisplayWidthStored);
  c.Property("EditMask", &TField::EditMask);
  c.Property("FieldKind", &TField::GetFieldKind, &TField::SetFieldKind).Default(fkData);
  c.Property("FieldName", &TField::GetFieldName, &TField::SetFieldName);
  c.Property("Index", &TField::GetIndex, &TField::SetIndex).Stored(false);
  c.Property("KeyFields", &TField::KeyFields);
  c.Property("LookupDataSet", &TField::GetLookupDataSet, &TField::SetLookupDataSet);
  c.Property("LookupKeyFields", &TField::LookupKeyFields);
  c.Property("LookupResultField", &TField::LookupResultField);
  c.Property("Origin", &TField::Origin);
  c.Property("ReadOnly", &TField::GetReadOnly, &TField::SetReadOnly).Default(false);
  c.Property("Required", &TField::Required).Default(false);
  c.Property("Visible", &TField::GetVisible, &TField::SetVisible).Default(true);
  // Older resources name the kind through these two.
  c.Property("Calculated", &TField::GetCalculated, &TField::SetCalculated).Stored(false);
  c.Property("Lookup", &TField::GetLookup, &TField::SetLookup).Stored(false);
  c.Property("OnChange", &TField::OnChange);
  c.Property("OnGetText", &TField::OnGetText);
  c.Property("OnSetText", &TField::OnSetText);
  c.Property("OnValidate", &TField::OnValidate);
}

void TField::CheckInactive() const {
  if (FDataSet) FDataSet->CheckInactive();
}

// Every check that can raise comes before the first change, so a refused move leaves the field in
// its old list. Both datasets must be closed, and the name must be free in the new one; nil only
// takes the field out.
void TField::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (Value) {
    Value->CheckInactive();
    Value->FFields.CheckFieldName(FFieldName);
  }
  if (FDataSet) FDataSet->FFields.Remove(this);
  FDataSet = Value;
  if (FDataSet) FDataSet->FFields.Add(this);
}

void TField::SetFieldName(const AnsiString& Value) {
  if (Value == FFieldName) return;
  CheckInactive();
  // A change of case alone skips the duplicate check: renaming "tym" to "TYM" would find this very
  // field in the list and raise.
  if (FDataSet && !SameText(Value, FFieldName)) FDataSet->FFields.CheckFieldName(Value);
  FFieldName = Value;
  if (FDataSet) FDataSet->FFields.NameChanged(this);
  PropertyChanged(true);
}

void TField::SetFieldKind(TFieldKind Value) {
  if (Value == FFieldKind) return;
  CheckInactive();
  FFieldKind = Value;
}

void TField::SetSize(Integer Value) {
  CheckInactive();
  // The virtual check runs before the store, so a rejected size leaves the old one in place.
  CheckTypeSize(Value);
  FSize = Value;
}

void TField::CheckTypeSize(Integer Value) const {
  // The base accepts only 0; a type that has a size overrides this.
  if (Value != 0) DatabaseError(db::SInvalidFieldSize);
}

Integer TField::GetIndex() const { return FDataSet ? FDataSet->FFields.IndexOf(this) : -1; }

// Allowed on an open dataset, unlike a change of name or kind. The layout change is announced even
// when the field ends up where it was.
void TField::SetIndex(Integer Value) {
  if (!FDataSet) return;
  FDataSet->FFields.SetFieldIndex(this, Value);
  PropertyChanged(true);
}

void TField::SetDisplayLabel(const AnsiString& Value) {
  // A label equal to the name is kept as empty, so it follows a later rename: label "tym" on field
  // "tym", renamed to "klub", then shows "klub".
  const AnsiString v = Value == FFieldName ? AnsiString() : Value;
  if (v == FDisplayLabel) return;
  FDisplayLabel = v;
  PropertyChanged(true);
}

void TField::SetDisplayWidth(Integer Value) {
  if (Value == FDisplayWidth) return;
  FDisplayWidth = Value;
  PropertyChanged(true);
}

void TField::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  PropertyChanged(false);
}

void TField::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  PropertyChanged(true);
}

void TField::PropertyChanged(bool LayoutAffected) {
  if (FDataSet && FDataSet->GetActive())
    FDataSet->DataEvent(LayoutAffected ? deLayoutChange : deDataSetChange, 0);
}

void TField::SetLookupDataSet(TDataSet* Value) {
  if (Value == FLookupDataSet) return;
  CheckInactive();
  if (Value && Value == FDataSet) DatabaseError(db::SCircularDataLink, this);
  // The free notification moves along with the pointer. Without it Notification would not hear
  // that the lookup dataset is freed, and the pointer would dangle.
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
  FLookupDataSet = Value;
  if (FLookupDataSet) FLookupDataSet->FreeNotification(this);
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FLookupDataSet) FLookupDataSet = nullptr;
}

TComponent* TField::GetParentComponent() const { return FDataSet; }

void TField::SetParentComponent(TComponent* Value) {
  // A parent that is not a dataset, nil included, is ignored and leaves the field where it is.
  if (auto* ds = dynamic_cast<TDataSet*>(Value)) SetDataSet(ds);
}

bool TField::CanModify() const {
  if (FReadOnly || !FDataSet) return false;
  // In an open dataset a data field without a positive number is not bound to a column, so there
  // is nowhere to write. Of the other kinds, lookup fields alone may be modified.
  if (FFieldKind == fkData && FFieldNo <= 0 && FDataSet->GetActive()) return false;
  if (FFieldKind != fkData && FFieldKind != fkLookup) return false;
  return FDataSet->CanModify();
}

// The cast matters where char is signed: byte 0xE8 would compare as -24 and be refused as a
// control character, while unsigned it is 232 and passes.
bool TField::IsValidChar(char Ch) const { return static_cast<unsigned char>(Ch) >= 32 || Ch == '\t'; }

void TField::FocusControl() {
  if (!FDataSet || !FDataSet->GetActive()) return;
  TField* self = this;
  // The event carries the address of a local variable, so a handler may use it only until
  // DataEvent returns.
  FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&self));
}

bool TField::GetData(void* Buffer, bool NativeFormat) const {
  if (!FDataSet) DatabaseErrorFmt(db::SNoDataSet, {GetDisplayName()}, this);
  // While OnValidate runs, reads are answered from the value about to be stored, not from the
  // dataset, which still holds the old one. A nil FValueBuffer means that the new value is Null.
  if (FValidating) {
    // The value under validation: only its native form exists.
    if (!FValueBuffer) return false;
    if (Buffer) {
      if (NativeFormat) std::memcpy(Buffer, FValueBuffer, static_cast<std::size_t>(GetDataSize()));
      else FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, Buffer, false);
    }
    return true;
  }
  return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
  if (!FDataSet) DatabaseErrorFmt(db::SNoDataSet, {GetDisplayName()}, this);
  FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

// The previous buffer and flag are saved because calls can nest: a handler that writes this field
// makes the dataset validate again, and the inner call must hand the outer value back when it
// ends.
void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  // A handler reads the new value through this field, and may write it.
  const void* saved = FValueBuffer;
  const bool wasValidating = FValidating;
  FValueBuffer = Buffer;
  FValidating = true;
  try {
    OnValidate(this);
  } catch (...) {
    // Restored before the exception leaves, as Buffer belongs to the caller and may not outlive
    // it. A flag left set would keep GetData from ever asking the dataset again.
    FValueBuffer = saved;
    FValidating = wasValidating;
    throw;
  }
  FValueBuffer = saved;
  FValidating = wasValidating;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

// During OnValidate this tells whether the new value is Null, since GetData then looks at the
// value under validation.
bool TField::GetIsNull() const { return !GetData(nullptr); }

void TField::AccessError(const char* TypeName) const {
  DatabaseErrorFmt(db::SFieldAccessError, {GetDisplayName(), TypeName});
}

void TField::RangeError(const AnsiString& Value, const AnsiString& Min, const AnsiString& Max) const {
  DatabaseErrorFmt(db::SFieldRangeError, {Value, GetDisplayName(), Min, Max});
}

// The base accessors raise, and a descendant overrides those its type supports. Some build on
// others: wide text on AsString, LargeInt on AsInteger and Currency on AsFloat, so overriding the
// narrower one serves both.
AnsiString TField::GetAsString() const { AccessError("String"); }
void TField::SetAsString(const AnsiString&) { AccessError("String"); }
WideString TField::GetAsWideString() const { return AnsiToWide(GetAsString()); }
void TField::SetAsWideString(const WideString& Value) { SetAsString(WideToAnsi(Value)); }
Integer TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(Integer) { AccessError("Integer"); }
Int64 TField::GetAsLargeInt() const { return GetAsInteger(); }
void TField::SetAsLargeInt(Int64 Value) {
  // Checked before narrowing: 2147483648 is one above the limit and raises instead of being cut to
  // a different Integer.
  if (Value < INT32_MIN || Value > INT32_MAX) RangeError(IntToStr(Value), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  SetAsInteger(static_cast<Integer>(Value));
}
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
Currency TField::GetAsCurrency() const { return Variant(GetAsFloat()).AsCurrency(); }
void TField::SetAsCurrency(Currency Value) { SetAsFloat(static_cast<double>(Value) / CurrencyScale); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }

Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetAsVariant(const Variant&) { AccessError("Variant"); }

void TField::SetValue(const Variant& Value) {
  // Null and Empty turn into Clear, so SetAsVariant is not handed either of them from here.
  if (VarIsNull(Value) || VarIsEmpty(Value)) Clear();
  else SetAsVariant(Value);
}

AnsiString TField::GetDisplayText() const {
  if (OnGetText) {
    // The handler replaces the field's own text completely; if it assigns nothing, the result is
    // empty.
    AnsiString s;
    OnGetText(const_cast<TField*>(this), s, true);
    return s;
  }
  return GetTextFor(true);
}

AnsiString TField::GetText() const {
  if (OnGetText) {
    AnsiString s;
    OnGetText(const_cast<TField*>(this), s, false);
    return s;
  }
  return GetTextFor(false);
}

void TField::SetText(const AnsiString& Value) {
  // A handler takes over the whole write: unless it sets the value itself, the field stays
  // unchanged.
  if (OnSetText) OnSetText(this, Value);
  else SetTextValue(Value);
}

void TField::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (auto* f = dynamic_cast<TField*>(Source)) {
    // The value travels as a Variant, so the two fields may differ in type as long as the target
    // accepts it.
    if (f->IsNull()) Clear();
    else SetValue(f->GetValue());
    return;
  }
  inherited::Assign(Source);
}

// ---------------------------------------------------------------- TFields

TField* TFields::GetField(Integer Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FList[static_cast<std::size_t>(Index)];
}

Integer TFields::IndexOf(const TField* Field) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == Field) return static_cast<Integer>(i);
  return -1;
}

// Up to this many fields a walk comparing names beats keying them.
static constexpr std::size_t kFieldScanLimit = 16;

TField* TFields::ScanForName(std::string_view FieldName) const {
  for (TField* f : FList)
    if (SameText(f->GetFieldName(), FieldName)) return f;
  return nullptr;
}

void TFields::BuildIndex() const {
  FByName.clear();
  FNameClash = false;
  for (TField* f : FList) {
    const AnsiString& name = f->GetFieldName();
    // emplace keeps the entry already there, so of two fields with one name the earlier stays
    // keyed and the clash is noted. Unnamed fields are left out.
    if (!name.empty() && !FByName.emplace(SameTextKey(name), f).second) FNameClash = true;
  }
  FIndexed = true;
}

TField* TFields::FindField(std::string_view FieldName) const {
  // An empty name is also searched by a walk, because the index holds no unnamed fields; short and
  // long lists thus answer alike. With 16 fields names are still compared one by one, and from 17
  // on the index is used.
  if (FieldName.empty() || FList.size() <= kFieldScanLimit) return ScanForName(FieldName);
  if (!FIndexed) BuildIndex();
  if (FNameClash) return ScanForName(FieldName);
  auto it = FByName.find(SameTextKey(FieldName));
  return it == FByName.end() ? nullptr : it->second;
}

TField* TFields::FieldByName(std::string_view FieldName) const {
  TField* f = FindField(FieldName);
  if (!f) DatabaseErrorFmt(db::SFieldNotFound, {FieldName}, FDataSet);
  return f;
}

TField* TFields::FieldByNumber(Integer FieldNo) const {
  // Unbound fields can share the initial number 0, in which case the first in the list is
  // returned.
  for (TField* f : FList)
    if (f->GetFieldNo() == FieldNo) return f;
  return nullptr;
}

void TFields::GetFieldNames(std::vector<AnsiString>& List) const {
  List.clear();
  for (TField* f : FList) List.push_back(f->GetFieldName());
}

void TFields::CheckFieldName(const AnsiString& FieldName) const {
  if (FieldName.empty()) return;  // named later, before binding
  // The same search as by name: once the list is long enough to be keyed,
  // the index stays built while fields join (Add keys each newcomer).
  if (FindField(FieldName)) DatabaseErrorFmt(db::SDuplicateFieldName, {FieldName}, FDataSet);
}

void TFields::IndexAdded(TField* Field) {
  const AnsiString& name = Field->GetFieldName();
  // Add calls this after appending, so a field already keyed under the same name stands earlier in
  // the list and rightly stays.
  if (!name.empty() && !FByName.emplace(SameTextKey(name), Field).second) FNameClash = true;
}

void TFields::Remove(TField* Field) {
  // From the end: fields go most often in the reverse of their making (a
  // dataset's default fields at every close), the last one most often.
  if (!FList.empty() && FList.back() == Field) {
    FList.pop_back();
  } else {
    auto it = std::find(FList.rbegin(), FList.rend(), Field);
    if (it == FList.rend()) return;
    // The base of a reverse iterator points one past its element, so one step further is needed to
    // erase the field itself and not its neighbour.
    FList.erase(std::next(it).base());
  }
  DropIndex();
}

void TFields::SetFieldIndex(TField* Field, Integer Value) {
  const Integer cur = IndexOf(Field);
  if (cur < 0) return;
  // Clamping needs a list that is not empty, which finding the field has ensured. In a list of 6,
  // an index of 99 becomes 5.
  Integer to = std::clamp<Integer>(Value, 0, GetCount() - 1);
  if (to == cur) return;
  // The target counts as the final position: moving A to 2 in A B C leaves B C, then gives B C A.
  // The name index survives because it maps to fields, not positions, and names that clash are
  // searched in the new list order.
  FList.erase(FList.begin() + cur);
  FList.insert(FList.begin() + to, Field);
}

// The old name is already overwritten when this is called, so its key cannot be removed singly and
// the whole index goes.
void TFields::NameChanged(const TField*) { DropIndex(); }

std::vector<AnsiString> SplitFieldNames(std::string_view Names) {
  std::vector<AnsiString> out;
  std::size_t pos = 0;
  while (pos <= Names.size()) {
    std::size_t semi = Names.find(';', pos);
    if (semi == std::string_view::npos) semi = Names.size();
    AnsiString name = Trim(Names.substr(pos, semi - pos));
    // An empty piece is kept if a semicolon follows it and dropped at the end: "a;;b" gives "a",
    // "" and "b", while "a;" gives just "a" and an empty string gives no names. Keeping inner gaps
    // preserves the position of the names after them.
    if (!name.empty() || semi < Names.size()) out.push_back(name);
    pos = semi + 1;
  }
  return out;
}
