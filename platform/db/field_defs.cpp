/*
 * Holds the column definitions of a dataset and turns them into field objects. A definition
 * chooses a field class from its data type, builds a loose field of that class and hands over
 * size, precision, name and flags; CreateField then joins it to the dataset and an owner. Name
 * lookups go through a map from folded names to indexes, built on demand and marked stale when
 * definitions come, go or are renamed. A reported change also clears Updated, so the next
 * parameterless Update asks the dataset for its definitions again.
 */
#include "platform/db/field_defs.h"

#include <typeinfo>

#include "platform/db/binary_field.h"
#include "platform/db/dataset.h"
#include "platform/db/date_time_field.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "platform/rtl/collation.h"

TFieldDef::TFieldDef(TCollection* Collection) : TCollectionItem(Collection) {}

// The base constructor runs before FName exists, so a notification sent while the item joins the
// collection cannot read the name; TFieldDefs::Add indexes it afterwards. A FieldNo of 0 means the
// number follows the place.
TFieldDef::TFieldDef(TFieldDefs* Owner, const AnsiString& Name, TFieldType DataType, Integer Size,
                     bool Required, Integer FieldNo)
    : TCollectionItem(Owner), FName(Name), FDataType(DataType), FSize(Size), FFieldNo(FieldNo) {
  if (Required) FAttributes |= 1u << faRequired;
}

// The defaults equal the member initialisers in the header and have to move with them. Required
// has no entry of its own because it is a bit of Attributes.
void TFieldDef::DescribeClass(TClassBuilder<TFieldDef>& c) {
  c.Property("Name", &TFieldDef::GetName, &TFieldDef::SetName);
  c.Property("Attributes", &TFieldDef::GetAttributes, &TFieldDef::SetAttributes)
      .Type(db::FieldAttributesTypeInfo())
      .Default(0);
  c.Property("DataType", &TFieldDef::GetDataType, &TFieldDef::SetDataType).Default(ftUnknown);
  c.Property("Precision", &TFieldDef::GetPrecision, &TFieldDef::SetPrecision).Default(0);
  c.Property("Size", &TFieldDef::GetSize, &TFieldDef::SetSize).Default(0);
}

void TFieldDef::SetName(const AnsiString& Value) {
  if (Value == FName) return;
  // The lookup ignores case, so renaming "a" to "A" finds this very definition; comparing the
  // pointers lets that through and refuses a name held by another.
  if (auto* defs = dynamic_cast<TFieldDefs*>(GetCollection())) {
    const Integer i = defs->IndexOf(Value);
    if (i >= 0 && defs->GetItem(i) != this) DatabaseErrorFmt(db::SDuplicateFieldName, {Value}, defs->GetDataSet());
  }
  FName = Value;
  // Must follow the assignment, since a rebuilt index reads the stored names. A change reported
  // for a single item does not mark the index stale.
  if (auto* defs = dynamic_cast<TFieldDefs*>(GetCollection())) defs->NamesChanged();
  Changed(false);
}

void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  Changed(false);
}

void TFieldDef::SetSize(Integer Value) {
  FSize = Value;
  Changed(false);
}

void TFieldDef::SetPrecision(Integer Value) {
  FPrecision = Value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
  if (Value) SetAttributes(FAttributes | (1u << faRequired));
  else SetAttributes(FAttributes & ~(1u << faRequired));
}

TClass TFieldDef::GetFieldClass() const {
  switch (FDataType) {
    case ftString:
    case ftFixedChar: return TStringField::StaticClass();
    case ftWideString: return TWideStringField::StaticClass();
    case ftGuid: return TGuidField::StaticClass();
    case ftSmallint: return TSmallintField::StaticClass();
    case ftInteger: return TIntegerField::StaticClass();
    case ftWord: return TWordField::StaticClass();
    case ftAutoInc: return TAutoIncField::StaticClass();
    case ftLargeint: return TLargeintField::StaticClass();
    case ftBoolean: return TBooleanField::StaticClass();
    case ftFloat: return TFloatField::StaticClass();
    case ftCurrency: return TCurrencyField::StaticClass();
    case ftBCD: return TBCDField::StaticClass();
    case ftFMTBcd: return TFMTBCDField::StaticClass();
    case ftDate: return TDateField::StaticClass();
    case ftTime: return TTimeField::StaticClass();
    case ftDateTime: return TDateTimeField::StaticClass();
    case ftTimeStamp: return TSQLTimeStampField::StaticClass();
    case ftBytes: return TBytesField::StaticClass();
    case ftVarBytes: return TVarBytesField::StaticClass();
    case ftMemo:
    case ftOraClob: return TMemoField::StaticClass();
    case ftGraphic: return TGraphicField::StaticClass();
    case ftBlob:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: return TBlobField::StaticClass();
    default: return nullptr;
  }
}

TDataSet* TFieldDef::DataSetOf() const {
  // Nearly always a dataset's own definitions: their exact type is
  // checked before the slower cast through the hierarchy.
  TCollection* coll = GetCollection();
  // The null test comes first because typeid on a dereferenced null pointer throws; dynamic_cast
  // turns null, or a collection of another type, into null.
  auto* defs = coll && typeid(*coll) == typeid(TFieldDefs) ? static_cast<TFieldDefs*>(coll)
                                                           : dynamic_cast<TFieldDefs*>(coll);
  return defs ? defs->GetDataSet() : nullptr;
}

std::unique_ptr<TField> TFieldDef::NewField(TDataSet* DataSet) const {
  TClass cls = GetFieldClass();
  if (!cls || !cls->CreateComponent) DatabaseErrorFmt(db::SFieldUnsupportedType, {FName}, DataSet);
  std::unique_ptr<TField> f(static_cast<TField*>(cls->CreateComponent(nullptr)));
  // Text and byte fields take their size from the definition; fixed kinds
  // keep their own.
  switch (FDataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftBytes:
    case ftVarBytes:
    case ftBCD:
    case ftFMTBcd: f->SetSize(FSize); break;
    default:
      if (IsBlobFieldType(FDataType)) f->SetSize(FSize);
      break;
  }
  f->TakeDefinition(FDataType, FPrecision);
  // The field belongs to no dataset yet: nothing to check or tell.
  f->FFieldName = FName;
  f->Required = GetRequired();
  // A set bit switches the property on; a clear bit leaves the value the field was constructed
  // with.
  if (FAttributes & (1u << faReadonly)) f->FReadOnly = true;
  if (FAttributes & (1u << faHiddenCol)) f->FVisible = false;
  if (InternalCalcField) f->FFieldKind = fkInternalCalc;
  return f;
}

// The unique_ptr keeps the field until both joins are done, so an exception from either destroys
// it. Ownership passes on at the release.
TField* TFieldDef::CreateField(TComponent* Owner) {
  TDataSet* ds = DataSetOf();
  std::unique_ptr<TField> f = NewField(ds);
  f->SetDataSet(ds);
  if (Owner) Owner->InsertComponent(f.get());
  return f.release();
}

// Writes the members directly, so the change is reported once at the end and, unlike in SetName,
// an equal name is accepted. NamesDistinct detects such a list.
void TFieldDef::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TFieldDef*>(Source)) {
    FName = s->FName;
    if (auto* defs = dynamic_cast<TFieldDefs*>(GetCollection())) defs->NamesChanged();
    FDataType = s->FDataType;
    FSize = s->FSize;
    FPrecision = s->FPrecision;
    FAttributes = s->FAttributes;
    FFieldNo = s->FFieldNo;
    InternalCalcField = s->InternalCalcField;
    Changed(false);
    return;
  }
  inherited::Assign(Source);
}

// --------------------------------------------------------------- TFieldDefs

TFieldDefs::TFieldDefs(TPersistent* AOwner) : TOwnedCollection(AOwner, TFieldDef::StaticClass()) {}

TDataSet* TFieldDefs::GetDataSet() const {
  // The owner is set for good at construction; a dataset asks for it for
  // every field it makes at each open.
  if (!FDataSetKnown) {
    // A null result is remembered too, which is why a separate flag tells whether the owner was
    // examined.
    FDataSet = dynamic_cast<TDataSet*>(GetOwner());
    FDataSetKnown = true;
  }
  return FDataSet;
}

void TFieldDefs::Add(const AnsiString& Name, TFieldType DataType, Integer Size, bool Required) {
  if (Name.empty()) DatabaseError(db::SFieldNameMissing, GetDataSet());
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(db::SDuplicateFieldName, {Name}, GetDataSet());
  new TFieldDef(this, Name, DataType, Size, Required, 0);
  // The names were indexed just now: the new one joins them.
  FNames.emplace(SameTextKey(Name), GetCount() - 1);
  // Joining the list can clear this flag through Notify, yet IndexOf above left the map complete
  // and just one entry was missing. With three definitions present, the fourth gets index 3.
  // Without this line a run of adds would rebuild the map each time.
  FNamesValid = true;
}

void TFieldDefs::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  inherited::Notify(Item, Action);
  FNamesValid = false;
}

void TFieldDefs::IndexNames() const {
  FNames.clear();
  for (Integer i = 0; i < GetCount(); ++i) FNames.emplace(SameTextKey(GetItem(i)->GetName()), i);
  FNamesValid = true;
}

Integer TFieldDefs::IndexOf(std::string_view Name) const {
  if (!FNamesValid) IndexNames();
  auto it = FNames.find(SameTextKey(Name));
  // A definition moved within the list since: its place is found again.
  if (it != FNames.end() && (it->second >= GetCount() || !SameText(GetItem(it->second)->GetName(), Name))) {
    IndexNames();
    it = FNames.find(SameTextKey(Name));
  }
  return it == FNames.end() ? -1 : it->second;
}

bool TFieldDefs::NamesDistinct() const {
  // The index keeps the first of equal names only.
  if (!FNamesValid) IndexNames();
  // Definitions x, y and X give two entries against a count of three, so the answer is false.
  return FNames.size() == static_cast<std::size_t>(GetCount());
}

// Relies on the error call throwing: GetItem must not be reached with -1.
TFieldDef* TFieldDefs::Find(std::string_view Name) const {
  const Integer i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(db::SFieldNotFound, {Name}, GetDataSet());
  return GetItem(i);
}

void TFieldDefs::GetItemNames(std::vector<AnsiString>& List) const {
  List.clear();
  for (Integer i = 0; i < GetCount(); ++i) List.push_back(GetItem(i)->GetName());
}

// Does not set Updated itself; without a dataset the flag stays false and nothing is read.
void TFieldDefs::Update() {
  if (Updated) return;
  if (TDataSet* ds = GetDataSet()) ds->InitFieldDefs();
}

void TFieldDefs::Update(TCollectionItem* Item) {
  // One definition changed tells its renaming itself; all of them may have
  // moved.
  if (Item == nullptr) FNamesValid = false;
  // A definition changed by hand no longer reflects the storage; a change
  // made while the dataset reads its definitions is followed by Updated :=
  // True there.
  Updated = false;
}
