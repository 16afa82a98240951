/*
 * Brackets the saving or loading of a table: the Before step locks the store, disables the
 * controls, notes the table's settings and picks the work stream; the After step puts the table
 * back. The work stream is a temporary memory stream when a compress or decompress handler is set,
 * otherwise the target itself. The noted settings live in the format object between the calls, so
 * the steps must run in order and one object serves one operation at a time.
 */
#include "memtable/mem_stream_format.h"

#include "memtable/mem_table.h"
#include "platform/db/data_source.h"

const char* FieldKindName(TFieldKind Kind) {
  static const char* const names[] = {"Data", "Calculated", "Lookup", "InternalCalc", "Aggregate"};
  // The enum value is the index, so the names must stay in TFieldKind order; a later kind gives an
  // empty string.
  return Kind <= fkAggregate ? names[Kind] : "";
}

TzrkCustomStreamFormat::TzrkCustomStreamFormat(TComponent* AOwner) : TComponent(AOwner) {
  const Byte both = mtfoSave | mtfoLoad;
  // The entries follow the order of TzrkFormatSet; a new set needs its default at the same place.
  const Byte defaults[mtfsCount] = {both, 0, 0, both, both, both, both, mtfoSave, mtfoSave, mtfoSave,
                                    0,    0, 0, mtfoSave, mtfoSave};
  for (int i = 0; i < mtfsCount; ++i) Sets[i] = defaults[i];
}

TzrkCustomStreamFormat::~TzrkCustomStreamFormat() = default;

void TzrkCustomStreamFormat::DescribeClass(TClassBuilder<TzrkCustomStreamFormat>& c) {
  c.Property("OnCompress", &TzrkCustomStreamFormat::OnCompress);
  c.Property("OnDecompress", &TzrkCustomStreamFormat::OnDecompress);
}

void TzrkCustomStreamFormat::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TzrkCustomStreamFormat*>(Source)) {
    // Only the option sets are copied; the stream, field maps and event handlers stay as they are.
    for (int i = 0; i < mtfsCount; ++i) Sets[i] = f->Sets[i];
    return;
  }
  inherited::Assign(Source);
}

bool TzrkCustomStreamFormat::FieldIncluded(TField* Field, Byte Bit) const {
  // A blob field needs the blob bit as well as the bit of its own kind. Aggregate fields match no
  // case below and are left out.
  if (Field->IsBlob() && !(Sets[mtfsBlobs] & Bit)) return false;
  bool included = false;
  switch (Field->GetFieldKind()) {
    case fkData:
    case fkInternalCalc: included = (Sets[mtfsData] & Bit) != 0; break;
    case fkCalculated: included = (Sets[mtfsCalculated] & Bit) != 0; break;
    case fkLookup: included = (Sets[mtfsLookup] & Bit) != 0; break;
    default: break;
  }
  if (included && !Field->GetVisible() && !(Sets[mtfsNonVisible] & Bit)) included = false;
  return included;
}

void TzrkCustomStreamFormat::PrepareSaveFieldMap(TzrkCustomMemTable* Table) {
  SaveFieldMap.assign(static_cast<std::size_t>(Table->FieldCount()), -1);
  for (Integer i = 0; i < Table->FieldCount(); ++i)
    if (FieldIncluded(Table->GetFields()[i], mtfoSave)) SaveFieldMap[static_cast<std::size_t>(i)] = i;
}

void TzrkCustomStreamFormat::GetFieldNames(TzrkCustomMemTable* Table, std::vector<AnsiString>& Names) {
  Names.clear();
  for (TField* f : Table->GetFields()) Names.push_back(f->GetDisplayName());
}

void TzrkCustomStreamFormat::PrepareLoadFieldMap(TzrkCustomMemTable* Table) {
  std::vector<AnsiString> names;
  GetFieldNames(Table, names);
  LoadFieldMap.assign(static_cast<std::size_t>(Table->FieldCount()), -1);
  // An override of GetFieldNames may return fewer names than there are fields; the fields beyond
  // them keep -1.
  for (Integer i = 0; i < Table->FieldCount() && i < static_cast<Integer>(names.size()); ++i) {
    TField* f = Table->GetFields()[i];
    if (FieldIncluded(f, mtfoLoad)) LoadFieldMap[static_cast<std::size_t>(i)] = MapLoadField(Table, i);
  }
}

void TzrkCustomStreamFormat::BeforeSave(TzrkCustomMemTable* Table) {
  Table->DisableControls();
  Table->LockStore();
  // Stored plus one, so that 0 can mean that no bulk operation is running.
  Table->FBulkOperation = mtpcSave + 1;
  Table->Progress(0, mtpcSave);
  FOrigFiltered = Table->GetFiltered();
  FOrigRangeActive = Table->FRangeActive;
  FOrigMasterSource = Table->GetMasterSource();
  // These switches only change the settings; UpdateFilterState at the end of the step applies them
  // together.
  if (Sets[mtfsFilterOff] & mtfoSave) Table->inherited::SetFiltered(false);
  if (Sets[mtfsRangeOff] & mtfoSave) Table->FRangeActive = false;
  if (Sets[mtfsMasterDetailOff] & mtfoSave) Table->FMasterLink->SetDataSource(nullptr);
  if (OnCompress) {
    FTempStream = std::make_unique<TMemoryStream>();
    FWorkStream = FTempStream.get();
  } else {
    FWorkStream = FStream;
  }
  if (FStream) {
    // With 0x02 alone the stream is neither moved nor cut, so writing starts at its present
    // position.
    if (Sets[mtfsAppend] & 0x01) FStream->Seek(static_cast<Int64>(0), soEnd);
    else if (!(Sets[mtfsAppend] & 0x02)) {
      FStream->SetSize(0);
      FStream->SetPosition(0);
    }
  }
  PrepareSaveFieldMap(Table);
  Table->UpdateFilterState();
}

void TzrkCustomStreamFormat::Save(TzrkCustomMemTable* Table) {
  if (BeforeSaveEvent) BeforeSaveEvent(this, Table);
  SaveStructure(Table);
  SaveData(Table);
  if (AfterSaveEvent) AfterSaveEvent(this, Table);
}

void TzrkCustomStreamFormat::AfterSave(TzrkCustomMemTable* Table) {
  if (OnCompress && FTempStream && FStream) {
    // Writing left the position at the end; the handler has to read from the start.
    FTempStream->SetPosition(0);
    OnCompress(Table, FTempStream.get(), FStream);
  }
  Table->FRangeActive = FOrigRangeActive;
  Table->inherited::SetFiltered(FOrigFiltered);
  // Reattached only if BeforeSave detached it under the same option, so Sets must not change in
  // between.
  if (Sets[mtfsMasterDetailOff] & mtfoSave) Table->FMasterLink->SetDataSource(FOrigMasterSource);
  Table->FBulkOperation = 0;
  Table->Progress(100, mtpcSave);
  Table->UnlockStore();
  Table->UpdateFilterState();
  Table->EnableControls();
  FTempStream.reset();
  FWorkStream = nullptr;
}

void TzrkCustomStreamFormat::BeforeLoad(TzrkCustomMemTable* Table) {
  Table->DisableControls();
  Table->LockStore();
  Table->FBulkOperation = mtpcLoad + 1;
  FOrigPersistent = Table->Persistent;
  FOrigEnableIndexes = Table->GetEnableIndexes();
  Table->Persistent = false;
  // Rows load without index upkeep; AfterLoad restores the setting and marks the indexes unsorted.
  Table->SetEnableIndexes(false);
  Table->IgnoreReadOnly = true;
  Table->SuppressAutoInc = true;
  FBookmark.clear();
  // Taken before any row is loaded, while the current row can still be named.
  if (Table->GetActive() && !Table->IsEmpty() && Table->AutoReposition) FBookmark = Table->GetBookmark();
  Table->Progress(0, mtpcLoad);
  if (OnDecompress && FStream) {
    if (Sets[mtfsFromStart] & mtfoLoad) FStream->SetPosition(0);
    FTempStream = std::make_unique<TMemoryStream>();
    // The whole source is unpacked up front, then rewound for the load steps.
    OnDecompress(Table, FStream, FTempStream.get());
    FTempStream->SetPosition(0);
    FWorkStream = FTempStream.get();
  } else {
    FWorkStream = FStream;
    if (FStream && (Sets[mtfsFromStart] & mtfoLoad)) FStream->SetPosition(0);
  }
  // Sized by the fields present now; a LoadStructure that changes them must prepare the map again.
  PrepareLoadFieldMap(Table);
}

void TzrkCustomStreamFormat::Load(TzrkCustomMemTable* Table) {
  if (BeforeLoadEvent) BeforeLoadEvent(this, Table);
  LoadStructure(Table);
  LoadData(Table);
  if (AfterLoadEvent) AfterLoadEvent(this, Table);
}

void TzrkCustomStreamFormat::AfterLoad(TzrkCustomMemTable* Table) {
  Table->Persistent = FOrigPersistent;
  Table->SetEnableIndexes(FOrigEnableIndexes);
  Table->IgnoreReadOnly = false;
  Table->SuppressAutoInc = false;
  Table->MarkAttachedUnsortedAndUpdate();
  Table->UnlockStore();
  if (Table->GetActive()) {
    // The buffers still hold rows from before the load, so they go before the cursor is placed.
    Table->ClearBuffers();
    // The bookmarked row may not have survived the load; then the cursor goes to the first row.
    if (Table->AutoReposition && !FBookmark.empty() && Table->BookmarkValid(FBookmark)) Table->GotoBookmark(FBookmark);
    else Table->First();
  }
  FBookmark.clear();
  Table->EnableControls();
  Table->Progress(100, mtpcLoad);
  Table->FBulkOperation = 0;
  if (Table->GetActive() && Table->GetState() == dsBrowse) Table->Refresh();
  FTempStream.reset();
  FWorkStream = nullptr;
}
