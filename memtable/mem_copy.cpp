// Copying rows and structure between the in-memory table and other
// datasets, saving and loading through stream formats, persistence and
// form data.
#include <algorithm>

#include "memtable/mem_stream_format.h"
#include "memtable/mem_table.h"
#include "platform/db/binary_field.h"
#include "platform/db/date_time_field.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/file_utils.h"

using namespace memtable;

namespace {

// Decides whether a UTF-8 conversion makes sense between two fields. ftOraClob counts as text
// here, ftOraBlob does not.
bool IsTextType(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftMemo || t == ftFmtMemo ||
         t == ftOraClob || t == ftGuid;
}

// Restores a counter-like switch at scope exit.
template <class T>
class TRestore {
 public:
  // FOld is initialised before the body overwrites the target, so nested guards unwind to the
  // value of the next outer one.
  TRestore(T& Ref, T Value) : FRef(Ref), FOld(Ref) { FRef = Value; }
  ~TRestore() { FRef = FOld; }
  // A copy would write the old value back a second time, at the end of another scope.
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

 private:
  T& FRef;
  T FOld;
};

// Runs Work with both tables' controls disabled and both tables open, then
// (also when Work throws) enables the controls again and closes Dest if it
// was closed before.
template <class TWork>
void WithDestinationOpen(TDataSet* Self, TDataSet* Dest, TWork Work) {
  // Read before anything is opened, because afterwards a table opened here looks the same as one
  // the caller had open.
  const bool destWasOpen = Dest->GetActive();
  Self->DisableControls();
  Dest->DisableControls();
  auto restore = [&] {
    Self->EnableControls();
    Dest->EnableControls();
    if (!destWasOpen) Dest->Close();
  };
  try {
    if (!destWasOpen) Dest->Open();
    // Self is opened when needed and stays open afterwards; only Dest goes back to its earlier
    // state.
    if (!Self->GetActive()) Self->Open();
    Work();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace

// ------------------------------------------------------------ copy rows

Integer TzrkCustomMemTable::CopyRecords(TDataSet* Source, TDataSet* Dest, bool WideThroughUTF8, Integer Limit) {
  // Copies from the source's current row to its end, so callers position the source first. One
  // routine serves both directions: comparing Source and Dest with this decides whether the save
  // or the load events fire. A missing dataset or a copy onto itself yields 0.
  if (!Source || !Dest || Source == Dest) return 0;
  Progress(0, mtpcCopy);
  std::vector<std::pair<TField*, TField*>> map;  // (dest, source)
  // Taken once before the loop, since the rows appended there would change the answer.
  const bool destEmpty = Dest->IsEmpty();
  for (TField* df : Dest->GetFields()) {
    const TFieldKind k = df->GetFieldKind();
    if (k == fkLookup || (k != fkData && k != fkCalculated && k != fkInternalCalc)) continue;
    if (!IsAcceptedType(df->GetDataType())) continue;
    // Auto-increment values are copied only into an empty destination; otherwise they could
    // collide with numbers already in use.
    if (df->GetDataType() == ftAutoInc && !destEmpty) continue;
    if (TField* sf = Source->FindField(df->GetFieldName())) map.emplace_back(df, sf);
  }
  // The source is asked for its record count only when someone listens for progress. With -1 the
  // percentage steps are skipped and a single 50 is reported instead.
  const Integer total = OnProgress ? Source->RecordCount() : -1;
  if (total <= 0) Progress(50, mtpcCopy);
  // Holds unless the limit below stops the copy early. CopyToDataSet takes its own result from
  // this field too.
  FLoadedCompletely = true;
  Integer count = 0, rows = 0;
  while (!Source->Eof()) {
    ++rows;
    // The product is formed in 64 bits because rows * 100 passes the 32-bit range after about 21
    // million rows. Row 300 of 1200 reports 25.
    if (rows % 100 == 0 && total > 0) Progress(static_cast<Integer>(static_cast<Int64>(rows) * 100 / total), mtpcCopy);
    bool accept = true;
    // Asked before Append, so a row turned down here never touches the destination.
    if (Source == this && OnSaveRecord) OnSaveRecord(this, accept);
    if (accept) {
      Dest->Append();
      try {
        for (auto& [df, sf] : map) {
          if (Source == this && OnSaveField) OnSaveField(this, sf->GetFieldNo(), sf);
          const TFieldType st = sf->GetDataType(), dt = df->GetDataType();
          // Null comes before all conversions, so it arrives as null and not as the text or value
          // a conversion would make of it.
          if (sf->IsNull()) {
            df->Clear();
          } else if (st == ftLargeint) {
            // Tested before the equal-type case, so even Largeint to Largeint travels as decimal
            // text.
            df->SetAsString(sf->GetAsString());
          } else if (WideThroughUTF8 && ((st == ftWideString) != (dt == ftWideString))) {
            // Reached when exactly one side is a wide string. If both are text, the narrow side
            // holds UTF-8: ftString to ftWideString decodes, the reverse encodes. With a non-text
            // partner, such as an integer, the plain value is passed on.
            const bool sText = IsTextType(st), dText = IsTextType(dt);
            if (!sText || !dText) df->SetValue(sf->GetValue());
            else if (dt != ftWideString) df->SetAsString(WideToUtf8(sf->GetAsWideString()));
            else df->SetAsWideString(Utf8ToWide(sf->GetAsString()));
          } else if (st == dt) {
            df->SetValue(sf->GetValue());
          } else if (st == ftOraBlob || st == ftOraClob) {
            df->SetAsString(sf->GetAsString());
          } else if (sf->ClassType() != df->ClassType()) {
            // Fields of different classes meet through text; those of one class, handled last,
            // exchange the value directly.
            df->SetAsString(sf->GetAsString());
          } else {
            df->SetValue(sf->GetValue());
          }
          if (Dest == this && OnLoadField) OnLoadField(this, df->GetFieldNo(), df);
        }
        accept = true;
        // The row is filled but not yet posted, so the handler can still change it or have it
        // cancelled.
        if (Dest == this && OnLoadRecord) OnLoadRecord(this, accept);
      } catch (...) {
        Dest->Cancel();
        throw;
      }
      if (accept) {
        Dest->Post();
        ++count;
        // A limit of 0 or less means no limit, and only posted rows count towards it.
        if (Limit > 0 && count >= Limit) {
          // Complete only when no row is left behind the last one copied.
          Source->Next();
          // With a limit of 2, a source of two rows is at its end here and counts as complete; one
          // of three is not.
          FLoadedCompletely = Source->Eof();
          break;
        }
      } else {
        Dest->Cancel();
      }
    }
    Source->Next();
  }
  Progress(100, mtpcCopy);
  return count;
}

void TzrkCustomMemTable::CopyFromDataSet(TDataSet* Source, TzrkMemTableCopyTableOptions Options) {
  if (!Source || Source == this) return;
  // Appending keeps the present rows and layout, which contradicts rebuilding the structure or its
  // properties.
  if ((Options & mtcpoAppend) && (Options & (mtcpoStructure | mtcpoProperties)))
    throw EMemTableError(SAppendAndStructure);
  // Lasts until the method returns or throws, so the nested calls see the bulk load in progress.
  TRestore<Integer> bulk(FBulkOperation, mtpcLoad + 1);
  if (OnLoad) OnLoad(this, mtstDataSet, nullptr);
  // A new structure needs the table closed. Without it and without append, an open table only
  // loses its rows.
  if (Options & mtcpoStructure) Close();
  else if (!(Options & mtcpoAppend) && GetActive()) EmptyTable();
  // The state that cleanup puts back is recorded here, before any of it is changed.
  const bool sourceWasOpen = Source->GetActive();
  const bool sourceDisabled = Source->ControlsDisabled();
  const bool wasFiltered = GetFiltered();
  TDataSource* masterSource = GetMasterSource();
  const bool enableIndexes = FEnableIndexes;
  if (!(Options & mtcpoDontDisableIndexes)) FEnableIndexes = false;
  IgnoreReadOnly = true;
  DisableControls();
  Source->DisableControls();
  // Stays empty until the source is open, which tells cleanup whether there is a position to
  // return to.
  TBookmark mark;
  auto cleanup = [&] {
    FEnableIndexes = enableIndexes;
    IgnoreReadOnly = false;
    EnableControls();
    if (Source->GetActive() && !mark.empty()) {
      // Going back to the old row is best effort. Cleanup may run while another exception is on
      // its way, and a failure here must not replace it.
      try {
        if (Source->BookmarkValid(mark)) Source->GotoBookmark(mark);
      } catch (...) {
      }
    }
    if (!sourceWasOpen) Source->Close();
    if (!sourceDisabled) Source->EnableControls();
    if (wasFiltered != GetFiltered()) SetFiltered(wasFiltered);
    if (masterSource != GetMasterSource()) SetMasterSource(masterSource);
  };
  try {
    if (!Source->GetActive()) Source->Open();
    // Taken before CheckBrowseMode and First, both of which can move the source.
    mark = Source->GetBookmark();
    // Filter and master link are taken off for the load, and cleanup restores them.
    if (GetFiltered()) SetFiltered(false);
    SetMasterSource(nullptr);
    Source->CheckBrowseMode();
    // The structure comes before Open, because the record layout depends on the field definitions.
    if (Options & mtcpoStructure) CopyStructureFrom(Source, Options);
    if (!GetActive()) Open();
    // Repeated after opening, because default fields are created only by Open and did not exist
    // when the structure was copied.
    if (!(Options & mtcpoAppend) && (Options & mtcpoProperties)) CopyFieldsProperties(Source);
    CheckBrowseMode();
    // CopyRecords starts at the current row, so the source has to be rewound.
    if (!Source->Bof()) Source->First();
    FLoadCount = CopyRecords(Source, this, (Options & mtcpoWideStringUTF8) != 0, LoadLimit);
    First();
    // The switch goes back on before the update, so that the update runs with indexes in their
    // normal state.
    FEnableIndexes = enableIndexes;
    MarkAttachedUnsortedAndUpdate();
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
  // Runs after cleanup, so the table ends on the first row under the restored filter and master
  // link.
  if (GetActive()) {
    CursorPosChanged();
    First();
  }
}

void TzrkCustomMemTable::CopyToDataSet(TDataSet* Dest, TzrkMemTableCopyTableOptions Options) {
  if (!Dest || Dest == this) return;
  TRestore<Integer> bulk(FBulkOperation, mtpcSave + 1);
  if (OnSave) OnSave(this, mtstDataSet, nullptr);
  WithDestinationOpen(this, Dest, [&] {
    // Rewinds this table, which is the source here; CopyRecords would otherwise leave out the rows
    // before the cursor.
    First();
    FSaveCount = CopyRecords(this, Dest, (Options & mtcpoWideStringUTF8) != 0, SaveLimit);
    FSavedCompletely = FLoadedCompletely;
    Dest->First();
  });
}

void TzrkCustomMemTable::MergeRecords(TDataSet* Dest, const AnsiString& KeyFields, TzrkMemTableUpdateFlags Flags) {
  Progress(0, mtpcUpdate);
  std::vector<TField*> keys;
  // The key fields are read from this table, but the same names go to Dest->Locate, so they have
  // to exist on both sides.
  GetFieldList(keys, KeyFields);
  std::vector<std::pair<TField*, TField*>> map;
  const bool destEmpty = Dest->IsEmpty();
  for (TField* df : Dest->GetFields()) {
    const TFieldKind k = df->GetFieldKind();
    if (k == fkLookup || (k != fkData && k != fkCalculated && k != fkInternalCalc)) continue;
    if (!IsAcceptedType(df->GetDataType())) continue;
    if (df->GetDataType() == ftAutoInc && !destEmpty) continue;
    if (TField* sf = FindField(df->GetFieldName())) map.emplace_back(df, sf);
  }
  const Integer total = OnProgress ? GetRecordCount() : -1;
  First();
  Integer rows = 0;
  while (!Eof()) {
    ++rows;
    if (rows % 100 == 0 && total > 0) Progress(static_cast<Integer>(static_cast<Int64>(rows) * 100 / total), mtpcUpdate);
    bool accept = true;
    if (OnSaveRecord) OnSaveRecord(this, accept);
    if (accept) {
      Variant key;
      // Locate expects a plain value for one key field and an array for several: keys 3 and "x"
      // become the array (3, "x").
      if (keys.size() == 1) {
        key = keys[0]->GetValue();
      } else {
        std::vector<Variant> values;
        for (TField* k : keys) values.push_back(k->GetValue());
        key = VarArrayOf(values);
      }
      const bool found = Dest->Locate(KeyFields, key, 0);
      // Stays false when the needed flag is missing: a match without mtufEdit or a new key without
      // mtufAppend leaves the destination unchanged.
      bool go = false;
      if (found && (Flags & mtufEdit)) {
        Dest->Edit();
        go = true;
      } else if (!found && (Flags & mtufAppend)) {
        Dest->Append();
        go = true;
      }
      if (go) {
        try {
          for (auto& [df, sf] : map) {
            if (OnSaveField) OnSaveField(this, sf->GetFieldNo(), sf);
            // Unlike CopyRecords, every non-null value travels as text, whatever the two field
            // types are.
            if (sf->IsNull()) df->Clear();
            else df->SetAsString(sf->GetAsString());
            if (Dest == this && OnLoadField) OnLoadField(this, df->GetFieldNo(), df);
          }
          bool post = true;
          if (Dest == this && OnLoadRecord) OnLoadRecord(this, post);
          if (post) Dest->Post();
          else Dest->Cancel();
        } catch (...) {
          // Post lies inside the try block, so a row that Dest refuses to post is cancelled too.
          Dest->Cancel();
          throw;
        }
      }
    }
    Next();
  }
  Progress(100, mtpcUpdate);
}

void TzrkCustomMemTable::UpdateToDataSet(TDataSet* Dest, const AnsiString& KeyFields, TzrkMemTableUpdateFlags Flags) {
  // Comes before the test of Dest, so a pending edit in this table is settled even when nothing is
  // transferred.
  if (GetActive()) CheckBrowseMode();
  if (!Dest || Dest == this) return;
  TRestore<Integer> bulk(FBulkOperation, mtpcUpdate + 1);
  if (OnSave) OnSave(this, mtstDataSet, nullptr);
  WithDestinationOpen(this, Dest, [&] {
    // Locate moves the destination's cursor, so an edit pending there has to be settled first.
    Dest->CheckBrowseMode();
    First();
    MergeRecords(Dest, KeyFields, Flags);
    Dest->First();
  });
}

void TzrkCustomMemTable::UpdateToDataSet(TDataSet* Dest, const AnsiString& KeyFields) {
  UpdateToDataSet(Dest, KeyFields, mtufEdit | mtufAppend);
}

// ------------------------------------------------------------- structure

TField* TzrkCustomMemTable::CreateFieldLike(TField* Source) {
  // Returns null for a type the table cannot store or a class that cannot create instances; the
  // caller has to check.
  if (!IsAcceptedType(Source->GetDataType()) || !Source->ClassType()->CreateComponent) return nullptr;
  TComponent* owner = GetOwner() ? GetOwner() : this;
  // Created without an owner, so the unique_ptr frees the field if a later step throws. Ownership
  // passes on at InsertComponent, after which the pointer is released.
  std::unique_ptr<TField> f(static_cast<TField*>(Source->ClassType()->CreateComponent(nullptr)));
  // A blob field class can stand for several data types, so the class alone does not settle the
  // type.
  if (f->GetDataType() != Source->GetDataType() && dynamic_cast<TBlobField*>(f.get()))
    static_cast<TBlobField*>(f.get())->SetBlobType(Source->GetDataType());
  if (Source->GetSize() != f->GetSize()) f->SetSize(Source->GetSize());
  f->SetFieldKind(Source->GetFieldKind());
  f->SetFieldName(Source->GetFieldName());
  f->KeyFields = Source->KeyFields;
  f->SetLookupDataSet(Source->GetLookupDataSet());
  f->LookupKeyFields = Source->LookupKeyFields;
  f->LookupResultField = Source->LookupResultField;
  // The static_cast is valid because the new field was created from the source's own class.
  if (auto* s = dynamic_cast<TBCDField*>(Source)) static_cast<TBCDField*>(f.get())->Precision = s->Precision;
  if (auto* s = dynamic_cast<TFMTBCDField*>(Source)) static_cast<TFMTBCDField*>(f.get())->Precision = s->Precision;
  if (auto* s = dynamic_cast<TStringField*>(Source)) static_cast<TStringField*>(f.get())->FixedChar = s->FixedChar;
  f->SetDataSet(this);
  owner->InsertComponent(f.get());
  return f.release();
}

void TzrkCustomMemTable::CopyFieldProperties(TField* Source, TField* Dest) {
  Dest->EditMask = Source->EditMask;
  Dest->SetDisplayWidth(Source->GetDisplayWidth());
  Dest->SetDisplayLabel(Source->GetDisplayLabel());
  Dest->Required = Source->Required;
  Dest->SetReadOnly(Source->GetReadOnly());
  Dest->SetVisible(Source->GetVisible());
  Dest->DefaultExpression = Source->DefaultExpression;
  Dest->SetAlignment(Source->GetAlignment());
  // From here on, settings are copied only where both fields belong to the class named. One field
  // can pass several tests, so a float field gets its formats here and its limits further down.
  if (auto* s = dynamic_cast<TNumericField*>(Source))
    if (auto* d = dynamic_cast<TNumericField*>(Dest)) {
      d->DisplayFormat = s->DisplayFormat;
      d->EditFormat = s->EditFormat;
    }
  if (auto* s = dynamic_cast<TIntegerField*>(Source))
    if (auto* d = dynamic_cast<TIntegerField*>(Dest)) {
      d->MinValue = s->MinValue;
      d->MaxValue = s->MaxValue;
    }
  if (auto* s = dynamic_cast<TDateTimeField*>(Source))
    if (auto* d = dynamic_cast<TDateTimeField*>(Dest)) d->DisplayFormat = s->DisplayFormat;
  if (auto* s = dynamic_cast<TBooleanField*>(Source))
    if (auto* d = dynamic_cast<TBooleanField*>(Dest)) d->SetDisplayValues(s->GetDisplayValues());
  if (auto* s = dynamic_cast<TStringField*>(Source))
    if (auto* d = dynamic_cast<TStringField*>(Dest)) d->Transliterate = s->Transliterate;
  if (auto* s = dynamic_cast<TFloatField*>(Source))
    if (auto* d = dynamic_cast<TFloatField*>(Dest)) {
      d->MinValue = s->MinValue;
      d->MaxValue = s->MaxValue;
      d->Precision = s->Precision;
      d->Currency = s->Currency;
    }
  if (auto* s = dynamic_cast<TBCDField*>(Source))
    if (auto* d = dynamic_cast<TBCDField*>(Dest)) {
      d->Precision = s->Precision;
      d->Currency = s->Currency;
    }
  if (auto* s = dynamic_cast<TBlobField*>(Source))
    if (auto* d = dynamic_cast<TBlobField*>(Dest)) d->SetBlobType(s->GetBlobType());
  // Fired last, so the handler sees the copied settings and can override them.
  if (OnSetupFieldProperties) OnSetupFieldProperties(this, Dest);
}

void TzrkCustomMemTable::CopyFieldsProperties(TDataSet* Source) {
  // Fields without a namesake in the source keep their settings.
  for (TField* d : GetFields())
    if (TField* s = Source->FindField(d->GetFieldName())) CopyFieldProperties(s, d);
}

void TzrkCustomMemTable::CopyStructureFrom(TDataSet* Source, TzrkMemTableCopyTableOptions Options) {
  if (!Source) return;
  // Every table sharing the rows closes: the layout changes.
  const std::vector<TzrkCustomMemTable*> tables = FStore->AttachedTables();
  for (TzrkCustomMemTable* t : tables)
    if (t && t->GetActive()) t->Close();
  // A closed source has to fetch its definitions first.
  if (!Source->GetActive()) Source->GetFieldDefs()->Update();
  TFieldDefs* src = Source->GetFieldDefs();
  // Counted before unsupported types are dropped, and before Clear, so a refusal leaves the old
  // definitions in place.
  if (src->GetCount() > kMaxFields) throw EMemTableError(STooManyFieldDefs);
  TFieldDefs* defs = GetFieldDefs();
  defs->Clear();
  for (Integer i = 0; i < src->GetCount(); ++i) defs->AddFieldDef()->Assign(src->GetItem(i));
  // Runs backwards because Delete moves later entries down: removing entry 2 shifts only 3 and
  // above, which are already done.
  for (Integer i = defs->GetCount() - 1; i >= 0; --i) {
    TFieldDef* d = defs->GetItem(i);
    if (!IsAcceptedType(d->GetDataType())) {
      defs->Delete(i);
      continue;
    }
    // A source that has no field objects yet skips this test; otherwise every definition would be
    // deleted.
    if ((Options & mtcpoOnlyDataFields) && !Source->FindField(d->GetName()) && Source->FieldCount() > 0) {
      defs->Delete(i);
      continue;
    }
    if ((Options & mtcpoStringAsWideString) && (d->GetDataType() == ftString || d->GetDataType() == ftFixedChar))
      d->SetDataType(ftWideString);
  }
  // Clears the field numbers once the deletions are done, so none refers to a position in the
  // longer list.
  for (Integer i = 0; i < defs->GetCount(); ++i) defs->GetItem(i)->SetFieldNo(0);
  DestroyFields();
  // Persistent fields of ours stay; fields we made go.
  if (!Source->DefaultFields()) {
    for (Integer i = 0; i < defs->GetCount(); ++i)
      if (!FindField(defs->GetItem(i)->GetName())) defs->GetItem(i)->CreateField(GetOwner() ? GetOwner() : this);
  }
  // Lookup and calculated fields are copied from the field objects, as they need more than a
  // definition holds, such as lookup keys and the field kind.
  for (TField* sf : Source->GetFields()) {
    const bool lookup = sf->GetFieldKind() == fkLookup && (Options & mtcpoLookup);
    const bool calc = sf->GetFieldKind() == fkCalculated && (Options & mtcpoCalculated);
    if (!lookup && !calc) continue;
    if (FindField(sf->GetFieldName())) continue;
    TField* f = CreateFieldLike(sf);
    // Fields left out can make this table shorter than the source: index 7 among 5 fields becomes
    // 4.
    if (f && (Options & mtcpoFieldIndex)) f->SetIndex(std::min(sf->GetIndex(), FieldCount() - 1));
  }
  if (Options & mtcpoProperties) CopyFieldsProperties(Source);
  // Marks the definitions as current, so they are not fetched again over the ones just built.
  GetFieldDefs()->Updated = true;
  FindAutoIncField();
}

// --------------------------------------------------------------- formats

namespace {
// Runs the format's Before, Work and After steps on Table over Stream: After
// runs whatever Work does, and the format lets go of the stream however
// the whole ends.
void RunFormat(TzrkCustomMemTable* Table, TStream* Stream, TzrkCustomStreamFormat* Format,
               void (TzrkCustomStreamFormat::*Before)(TzrkCustomMemTable*),
               void (TzrkCustomStreamFormat::*Work)(TzrkCustomMemTable*),
               void (TzrkCustomStreamFormat::*After)(TzrkCustomMemTable*)) {
  if (!Format) throw EMemTableError(SNoFormat);
  Format->SetStream(Stream);
  try {
    (Format->*Before)(Table);
    // The inner block begins after Before has succeeded, so a Before that throws skips both Work
    // and After.
    try {
      (Format->*Work)(Table);
    } catch (...) {
      (Format->*After)(Table);
      throw;
    }
    (Format->*After)(Table);
  } catch (...) {
    // The stream belongs to the caller and may be destroyed as the exception travels on, so the
    // format must not keep its address.
    Format->SetStream(nullptr);
    throw;
  }
  Format->SetStream(nullptr);
}
}  // namespace

void TzrkCustomMemTable::SaveToStreamWithFormat(TStream* Stream, TzrkCustomStreamFormat* Format) {
  RunFormat(this, Stream, Format, &TzrkCustomStreamFormat::BeforeSave, &TzrkCustomStreamFormat::Save,
            &TzrkCustomStreamFormat::AfterSave);
}

void TzrkCustomMemTable::LoadFromStreamWithFormat(TStream* Stream, TzrkCustomStreamFormat* Format) {
  RunFormat(this, Stream, Format, &TzrkCustomStreamFormat::BeforeLoad, &TzrkCustomStreamFormat::Load,
            &TzrkCustomStreamFormat::AfterLoad);
}

void TzrkCustomMemTable::SaveToFileWithFormat(const AnsiString& FileName, TzrkCustomStreamFormat* Format) {
  // This and the format test come before the file is opened, because fmCreate would already have
  // emptied an existing file.
  CheckActive();
  if (!Format) throw EMemTableError(SNoFormat);
  std::unique_ptr<TFileStream> file;
  // Appending needs an existing file; without one, the flag makes no difference and a new file is
  // created.
  if ((Format->Sets[mtfsAppend] & 0x01) && FileExists(FileName)) {
    file = std::make_unique<TFileStream>(FileName, fmOpenReadWrite | fmShareDenyWrite);
    file->Seek(static_cast<Int64>(0), soEnd);
  } else {
    file = std::make_unique<TFileStream>(FileName, fmCreate);
  }
  if (OnSave) OnSave(this, mtstFile, file.get());
  SaveToStreamWithFormat(file.get(), Format);
}

void TzrkCustomMemTable::LoadFromFileWithFormat(const AnsiString& FileName, TzrkCustomStreamFormat* Format) {
  if (!Format) throw EMemTableError(SNoFormat);
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  // The handler gets the open stream before the format reads, and the format carries on from
  // wherever the handler leaves it.
  if (OnLoad) OnLoad(this, mtstFile, &file);
  LoadFromStreamWithFormat(&file, Format);
}

// ----------------------------------------------------------- persistence

void TzrkCustomMemTable::SavePersistent() {
  // FPersistentSaved makes repeated calls harmless until the next LoadPersistent resets it.
  if (FPersistentSaved || InState(csDesigning) || !Persistent || PersistentFile.empty() || !PersistentFormat) return;
  // The data goes to a file beside the target first, data.dat by way of data.$$$, so a save that
  // throws leaves the old file untouched.
  const AnsiString temp = ChangeFileExt(PersistentFile, ".$$$");
  SaveToFileWithFormat(temp, PersistentFormat);
  if (PersistentBackup) {
    const AnsiString backup = ChangeFileExt(PersistentFile, PersistentBackupExt);
    // An older backup has to go first, because a rename does not replace an existing file on every
    // platform.
    DeleteFile(backup);
    RenameFile(PersistentFile, backup);
  } else {
    DeleteFile(PersistentFile);
  }
  RenameFile(temp, PersistentFile);
  // Set last, so a save that threw can be tried again.
  FPersistentSaved = true;
}

void TzrkCustomMemTable::LoadPersistent() {
  if (Persistent && !PersistentFile.empty() && FileExists(PersistentFile)) {
    // Switched off during the load, so a SavePersistent call made meanwhile returns at once and
    // does not overwrite the file being read.
    Persistent = false;
    try {
      LoadFromFileWithFormat(PersistentFile, PersistentFormat);
      First();
    } catch (...) {
      Persistent = true;
      throw;
    }
    Persistent = true;
  }
  // Also reached when there was no file to load, so a new table can still be saved later.
  FPersistentSaved = false;
}

// ------------------------------------------------------------- form data

void TzrkCustomMemTable::DefineProperties(TFiler* Filer) {
  inherited::DefineProperties(Filer);
  // The condition governs writing only; the reader is registered either way, so stored data is
  // accepted even while the table is closed.
  Filer->DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadFormData(s); }, [this](TStream& s) { WriteFormData(s); },
      StoreDataOnForm && GetActive());
}

void TzrkCustomMemTable::ReadFormData(TStream& Stream) {
  FFormData = std::make_unique<TMemoryStream>();
  // Only buffers the bytes, with a count of 0 meaning the whole stream. Decoding waits for
  // LoadFormData, as the format and other properties may not have been read yet.
  FFormData->CopyFrom(Stream, 0);
  FFormData->SetPosition(0);
}

void TzrkCustomMemTable::WriteFormData(TStream& Stream) {
  if (GetActive() && FormFormat) SaveToStreamWithFormat(&Stream, FormFormat);
}

void TzrkCustomMemTable::LoadFormData() {
  if (!FFormData) return;
  // Moved out of the member before loading, so the data is used at most once, even if the load
  // throws or this method is entered again. It is dropped when storing is off or no format is set.
  std::unique_ptr<TMemoryStream> data = std::move(FFormData);
  if (StoreDataOnForm && FormFormat) {
    data->SetPosition(0);
    LoadFromStreamWithFormat(data.get(), FormFormat);
  }
}
