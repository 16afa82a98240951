/*
 * Serves rows from a vector through the dataset framework's cursor, buffer and editing hooks.
 * Opening lays out the record buffer from the field definitions; GetRecord then moves FPos over
 * the rows that RowAccepted lets through and copies one into a buffer, and InternalPost copies an
 * edited buffer back. Rows are identified by id, not position, so bookmarks survive inserts and
 * deletes. Filtering and searching reuse the ordinary field accessors by switching the dataset's
 * state and pointing FFilterBuffer at a scratch record. BLOB values sit in FBufferBlobs, keyed by
 * buffer address, so each scratch buffer's entry must be erased after use.
 */
#include "platform/db/vector_dataset.h"

#include <cstring>

#include "platform/db/binary_field.h"
#include "platform/db/expr_eval.h"
#include "platform/rtl/memory_stream.h"

namespace {

// The size of one Integer row id; the copies that spell out 4 bytes depend on it.
constexpr Integer kBookmarkSize = 4;

}  // namespace

// A BLOB value of one record buffer; a writing stream stores its bytes back
// into the buffer when freed and announces the change.
class TVectorDataSet::TBlobStream : public TMemoryStream {
 public:
  // In bmWrite mode the old value is not loaded and the stream counts as modified from the start,
  // so freeing it without a write leaves the BLOB Null. The other modes start at position 0 with
  // the present bytes.
  TBlobStream(TVectorDataSet* DataSet, TField* Field, TRecordBuffer Buffer, std::size_t Slot,
              TBlobStreamMode Mode)
      : FDataSet(DataSet), FField(Field), FBuffer(Buffer), FSlot(Slot), FMode(Mode) {
    const auto& value = FDataSet->BlobsOf(Buffer)[Slot];
    if (Mode != bmWrite && value) {
      if (!value->empty()) TMemoryStream::Write(value->data(), static_cast<Integer>(value->size()));
      SetPosition(0);
    }
    FModified = Mode == bmWrite;
  }
  ~TBlobStream() override {
    if (!FModified) return;
    try {
      std::string bytes(static_cast<std::size_t>(GetSize()), '\0');
      if (!bytes.empty()) std::memcpy(bytes.data(), Memory(), bytes.size());
      auto& slot = FDataSet->BlobsOf(FBuffer)[FSlot];
      // A stream that ends up empty stores Null, not a zero-length value.
      if (bytes.empty()) slot.reset();
      else slot = std::move(bytes);
      if (auto* b = dynamic_cast<TBlobField*>(FField)) b->Modified = true;
      FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
    } catch (...) {
      // A destructor cannot report; the value stays as it was.
    }
  }
  // Reading and writing share one buffer, so the mode is enforced here; the first permitted write
  // is what makes the destructor store the bytes.
  Integer Write(const void* Buffer, Integer Count) override {
    if (FMode == bmRead) throw EWriteError("Stream write error");
    FModified = true;
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  TVectorDataSet* FDataSet;
  TField* FField;
  TRecordBuffer FBuffer;
  std::size_t FSlot;
  TBlobStreamMode FMode;
  bool FModified = false;
};

TVectorDataSet::TVectorDataSet(TComponent* AOwner)
    : TDataSet(AOwner), FMasterLink(std::make_unique<TMasterDataLink>(this)) {
  FMasterLink->OnMasterChange = TNotifyEvent(this, &TVectorDataSet::MasterChanged);
  FMasterLink->OnMasterDisable = TNotifyEvent(this, &TVectorDataSet::MasterDisabled);
}

TVectorDataSet::~TVectorDataSet() {
  // The buffers are this class's to free: the framework's destructor can no
  // longer reach FreeRecordBuffer.
  try {
    Close();
  } catch (...) {
  }
}

void TVectorDataSet::DescribeClass(TClassBuilder<TVectorDataSet>& c) {
  c.Property("FieldDefs", &TDataSet::GetFieldDefs, &TDataSet::SetFieldDefs);
  c.Property("ReadOnly", &TVectorDataSet::ReadOnly).Default(false);
  c.Property("MasterSource", &TVectorDataSet::GetMasterSource, &TVectorDataSet::SetMasterSource);
  c.Property("MasterFields", &TVectorDataSet::GetMasterFields, &TVectorDataSet::SetMasterFields);
  c.Property("DetailFields", &TVectorDataSet::DetailFields);
}

// Drops the link when the master source is being destroyed, so that FMasterLink is not left with a
// dangling pointer.
void TVectorDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent && AComponent == FMasterLink->GetDataSource())
    FMasterLink->SetDataSource(nullptr);
}

void TVectorDataSet::SetMasterSource(TDataSource* Value) {
  if (Value == FMasterLink->GetDataSource()) return;
  // Checked before anything changes, so a refused source leaves the existing link and its
  // notification in place.
  if (Value && IsLinkedTo(Value)) DatabaseError(db::SCircularDataLink, this);
  if (TDataSource* old = FMasterLink->GetDataSource()) old->RemoveFreeNotification(this);
  FMasterLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
}

void TVectorDataSet::SetMasterFields(const AnsiString& Value) { FMasterLink->SetFieldNames(Value); }

// Needs an active link, at least one resolved master field and a non-empty DetailFields; if one is
// lacking, the master hides no rows.
bool TVectorDataSet::MasterActive() const {
  return FMasterLink->Active() && !FMasterLink->Fields().empty() && !DetailFields.empty();
}

void TVectorDataSet::MasterChanged(TObject*) {
  // The master's values are copied once here and RowAccepted compares rows with the copy. They
  // must be in place before First, which already tests rows.
  FMasterValues.clear();
  for (TField* f : FMasterLink->Fields()) FMasterValues.push_back(f->GetValue());
  CheckBrowseMode();
  First();
}

void TVectorDataSet::MasterDisabled(TObject*) {
  FMasterValues.clear();
  First();
}

void TVectorDataSet::DoOnNewRecord() {
  // A new detail row belongs to the master's current row.
  if (MasterActive()) {
    // Fields pair up by position, the first detail field with the first master field, and pairing
    // stops at the shorter list. The values come from the master's live fields, not from
    // FMasterValues.
    std::vector<TField*> detail;
    GetFieldList(detail, DetailFields);
    for (std::size_t i = 0; i < detail.size() && i < FMasterLink->Fields().size(); ++i)
      detail[i]->SetValue(FMasterLink->Fields()[i]->GetValue());
  }
  inherited::DoOnNewRecord();
}

// ------------------------------------------------------------- open/close

void TVectorDataSet::InternalInitFieldDefs() {
  // The definitions are the schema: nothing to read.
  GetFieldDefs()->Updated = true;
}

// Gives each definition one flag byte plus its value size. A 4-byte value followed by a string of
// Size 20 (21 bytes) gets offsets 0 and 5, and FDataSize becomes 5 + 22 = 27; with no calculated
// fields FRecordSize is 27 + 4 + 1 = 32.
void TVectorDataSet::InternalOpen() {
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  TFieldDefs& defs = *GetFieldDefs();
  FOffsets.assign(static_cast<std::size_t>(defs.GetCount()), 0);
  FSizes.assign(FOffsets.size(), 0);
  FIsBlob.assign(FOffsets.size(), false);
  Integer offset = 0;
  for (Integer i = 0; i < defs.GetCount(); ++i) {
    TField* f = nullptr;
    // Matched by field number, since persistent fields may stand in another order than the
    // definitions or be absent.
    for (TField* g : GetFields())
      if (g->GetFieldKind() == fkData && g->GetFieldNo() == defs[i]->GetFieldNo()) f = g;
    FOffsets[static_cast<std::size_t>(i)] = offset;
    Integer size = 0;
    if (f) {
      FIsBlob[static_cast<std::size_t>(i)] = f->IsBlob();
      // A BLOB takes only its flag byte in the record; the value itself goes to the side list.
      size = f->IsBlob() ? 0 : f->GetDataSize();
    } else {
      // A definition without a field still keeps its place.
      std::unique_ptr<TField> probe(defs[i]->GetFieldClass() ? defs[i]->CreateField(nullptr) : nullptr);
      // The temporary field exists just to tell its size and kind, and is freed at the end of this
      // pass.
      if (probe) {
        probe->SetDataSet(nullptr);
        FIsBlob[static_cast<std::size_t>(i)] = probe->IsBlob();
        size = probe->IsBlob() ? 0 : probe->GetDataSize();
      }
    }
    FSizes[static_cast<std::size_t>(i)] = size;
    offset += 1 + size;
  }
  FDataSize = offset;
  FRecordSize = FDataSize + FCalcFieldsSize + kBookmarkSize + 1;
  // Rows outlive a close and are merely resized to the layout. Their bytes are not converted, so
  // they keep their meaning only while the definitions keep their order and sizes.
  for (Row& r : FRows) {
    r.Data.resize(static_cast<std::size_t>(FDataSize));
    r.Blobs.resize(FOffsets.size());
  }
  SetBookmarkSize(kBookmarkSize);
  FPos = -1;
  // Has to precede BuildFilter, which does nothing while the dataset is not open.
  FOpen = true;
  BuildFilter();
}

void TVectorDataSet::InternalClose() {
  FOpen = false;
  // The parsed filter was built against this dataset, so it goes before the fields are unbound and
  // destroyed.
  FFilterExpr.reset();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

void TVectorDataSet::EmptyDataSet() {
  // FNextId is not reset, so a bookmark taken earlier cannot match a row added later.
  FRows.clear();
  FPos = -1;
  if (GetActive()) {
    CheckBrowseMode();
    First();
  }
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TVectorDataSet::AllocRecordBuffer() {
  // Zero-filled, so each field starts as Null. The size comes from InternalOpen's layout, with one
  // byte as the minimum.
  auto* b = new Byte[static_cast<std::size_t>(FRecordSize > 0 ? FRecordSize : 1)]();
  FBufferBlobs[b].assign(FOffsets.size(), std::nullopt);
  return b;
}

void TVectorDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  FBufferBlobs.erase(Buffer);
  delete[] Buffer;
  Buffer = nullptr;
}

// Creates the entry on first use and widens it to one slot per definition. Asking for a scratch
// buffer's BLOBs therefore registers that address until it is erased.
std::vector<std::optional<std::string>>& TVectorDataSet::BlobsOf(TRecordBuffer Buffer) {
  auto& blobs = FBufferBlobs[Buffer];
  if (blobs.size() < FOffsets.size()) blobs.resize(FOffsets.size());
  return blobs;
}

void TVectorDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  // Stops short of the row id and bookmark flag, which InternalPost later reads to place an
  // inserted row.
  std::memset(Buffer, 0, static_cast<std::size_t>(FDataSize + FCalcFieldsSize));
  for (auto& b : BlobsOf(Buffer)) b.reset();
}

void TVectorDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  std::memset(Buffer + FDataSize, 0, static_cast<std::size_t>(FCalcFieldsSize));
}

Integer TVectorDataSet::RowIdOf(TRecordBuffer Buffer) const {
  Integer id;
  // Copied bytewise because the id follows fields of arbitrary length and may be unaligned.
  std::memcpy(&id, Buffer + FDataSize + FCalcFieldsSize, 4);
  return id;
}

void TVectorDataSet::GetBookmarkData(TRecordBuffer Buffer, Byte* Data) {
  std::memcpy(Data, Buffer + FDataSize + FCalcFieldsSize, kBookmarkSize);
}

void TVectorDataSet::SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) {
  std::memcpy(Buffer + FDataSize + FCalcFieldsSize, Data, kBookmarkSize);
}

TBookmarkFlag TVectorDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FDataSize + FCalcFieldsSize + kBookmarkSize]);
}

void TVectorDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FDataSize + FCalcFieldsSize + kBookmarkSize] = Value;
}

// The calculated area is left as it was, so callers must clear or compute it. BLOBs are copied
// too, which keeps edits private to the buffer until InternalPost.
void TVectorDataSet::CopyRowToBuffer(std::size_t RowIndex, TRecordBuffer Buffer) {
  const Row& r = FRows[RowIndex];
  std::memcpy(Buffer, r.Data.data(), static_cast<std::size_t>(FDataSize));
  BlobsOf(Buffer) = r.Blobs;
  std::memcpy(Buffer + FDataSize + FCalcFieldsSize, &r.Id, 4);
  SetBookmarkFlag(Buffer, bfCurrent);
}

// ------------------------------------------------------------- navigation

bool TVectorDataSet::RowAccepted(std::size_t RowIndex) {
  const bool master = MasterActive();
  const bool filtered = GetFiltered() && (FFilterExpr || GetOnFilterRecord());
  if (!master && !filtered) return true;
  // The row under test is the record the fields read (dsFilter).
  std::vector<Byte> temp(static_cast<std::size_t>(FRecordSize), 0);
  // Saved and put back on both ways out, so a test begun inside another one returns to the outer
  // record.
  TRecordBuffer saved = FFilterBuffer;
  FFilterBuffer = temp.data();
  CopyRowToBuffer(RowIndex, FFilterBuffer);
  const TDataSetState state = SetTempState(dsFilter);
  bool accept = true;
  try {
    if (master) {
      std::vector<TField*> detail;
      GetFieldList(detail, DetailFields);
      for (std::size_t i = 0; i < detail.size() && i < FMasterValues.size() && accept; ++i)
        accept = LocateValueMatches(detail[i]->GetValue(), FMasterValues[i], 0);
    }
    if (accept && filtered) {
      if (GetOnFilterRecord() && EventsEnabled()) GetOnFilterRecord()(this, accept);
      if (accept && FFilterExpr) {
        const Variant v = db::EvaluateExpr(*FFilterExpr->Root(), [this](const TExprNode& n) {
          return FieldByName(n.FieldName)->GetValue();
        });
        accept = db::ExprAccepts(v);
      }
    }
  } catch (...) {
    RestoreState(state);
    // The scratch memory is about to be freed; its BLOB entry would otherwise stay behind under an
    // address that a later buffer may get.
    FBufferBlobs.erase(FFilterBuffer);
    FFilterBuffer = saved;
    throw;
  }
  RestoreState(state);
  FBufferBlobs.erase(FFilterBuffer);
  FFilterBuffer = saved;
  return accept;
}

// FPos runs from -1 (before the first row) to the row count (after the last). With three rows of
// which index 1 is hidden, gmNext from 0 goes to 2, and the next call sets FPos to 3 and returns
// grEOF; gmPrior from there finds 2 again.
TGetResult TVectorDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  const auto count = static_cast<Integer>(FRows.size());
  switch (GetMode) {
    case gmCurrent:
      if (FPos < 0 || FPos >= count || !RowAccepted(static_cast<std::size_t>(FPos))) {
        // A position outside the rows is reported quietly; a row that exists but is hidden raises
        // when DoCheck is set.
        if (DoCheck && FPos >= 0 && FPos < count) DatabaseError(db::SRecordNotFound, this);
        return grError;
      }
      break;
    case gmNext: {
      Integer p = FPos < -1 ? -1 : FPos;
      do {
        ++p;
      } while (p < count && !RowAccepted(static_cast<std::size_t>(p)));
      if (p >= count) {
        FPos = count;
        return grEOF;
      }
      FPos = p;
      break;
    }
    case gmPrior: {
      Integer p = FPos > count ? count : FPos;
      do {
        --p;
      } while (p >= 0 && !RowAccepted(static_cast<std::size_t>(p)));
      if (p < 0) {
        FPos = -1;
        return grBOF;
      }
      FPos = p;
      break;
    }
  }
  CopyRowToBuffer(static_cast<std::size_t>(FPos), Buffer);
  // The buffer may still hold another record's calculated values, which the row copy does not
  // overwrite.
  ClearCalcFields(Buffer);
  GetCalcFields(Buffer);
  return grOK;
}

// Both ends lie just outside the rows, so that the following gmNext or gmPrior begins with the
// first or last row itself.
void TVectorDataSet::InternalFirst() { FPos = -1; }
void TVectorDataSet::InternalLast() { FPos = static_cast<Integer>(FRows.size()); }

// A linear scan, because inserts in the middle leave the ids out of numeric order.
Integer TVectorDataSet::IndexOfId(Integer Id) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == Id) return static_cast<Integer>(i);
  return -1;
}

void TVectorDataSet::InternalGotoBookmark(const Byte* Bookmark) {
  Integer id;
  std::memcpy(&id, Bookmark, 4);
  const Integer i = IndexOfId(id);
  // The row may have been deleted since the bookmark was taken; FPos then stays where it was.
  if (i < 0) DatabaseError(db::SRecordNotFound, this);
  FPos = i;
}

void TVectorDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  InternalGotoBookmark(Buffer + FDataSize + FCalcFieldsSize);
}

// Tests each stored row, so with a filter or master link the cost grows with the number of rows.
Integer TVectorDataSet::GetRecordCount() {
  CheckActive();
  Integer n = 0;
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (RowAccepted(i)) ++n;
  return n;
}

// Counts accepted rows up to and including the current one: with ids 1, 2, 3 and 2 hidden, the row
// with id 3 is number 2. Without a stored current row the answer is -1.
Integer TVectorDataSet::GetRecNo() {
  TRecordBuffer b = ActiveBuffer();
  if (!GetActive() || GetState() == dsInsert || IsEmpty() || !b || GetBookmarkFlag(b) != bfCurrent) return -1;
  const Integer at = IndexOfId(RowIdOf(b));
  Integer n = 0;
  for (Integer i = 0; i <= at; ++i)
    if (RowAccepted(static_cast<std::size_t>(i))) ++n;
  return at < 0 ? -1 : n;
}

// Value is 1-based among accepted rows, as in GetRecNo. A number outside that range leaves the
// cursor alone and fires no scroll events.
void TVectorDataSet::SetRecNo(Integer Value) {
  CheckBrowseMode();
  Integer n = 0;
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    if (!RowAccepted(i)) continue;
    if (++n == Value) {
      DoBeforeScroll();
      FPos = static_cast<Integer>(i);
      Resync(0);
      DoAfterScroll();
      return;
    }
  }
}

// The length is checked before the id is read. A row hidden by a filter still counts as valid, a
// deleted one does not.
bool TVectorDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (Bookmark.size() < kBookmarkSize) return false;
  Integer id;
  std::memcpy(&id, Bookmark.data(), 4);
  return IndexOfId(id) >= 0;
}

Integer TVectorDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // A missing bookmark sorts after every other.
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  if (Bookmark1.empty()) return 1;
  if (Bookmark2.empty()) return -1;
  Integer a, b;
  std::memcpy(&a, Bookmark1.data(), 4);
  std::memcpy(&b, Bookmark2.data(), 4);
  // Order follows the rows' positions, not their ids: a row with id 7 inserted before id 3 sorts
  // first. An id no longer stored gets index -1 and sorts before the stored rows.
  const Integer ia = IndexOfId(a), ib = IndexOfId(b);
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

// ------------------------------------------------------------- field data

TRecordBuffer TVectorDataSet::GetActiveRecordBuffer() {
  switch (GetState()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
    case dsBlockRead: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    default: return nullptr;
  }
}

// The result indexes FOffsets, FSizes and FIsBlob, which run in definition order; -1 means no
// definition has this number.
Integer TVectorDataSet::FieldDefIndex(const TField* Field) const {
  const Integer no = Field->GetFieldNo();
  for (Integer i = 0; i < const_cast<TVectorDataSet*>(this)->GetFieldDefs()->GetCount(); ++i)
    if (const_cast<TVectorDataSet*>(this)->GetFieldDefs()->GetItem(i)->GetFieldNo() == no) return i;
  return -1;
}

// False means Null or no record. Buffer may be null when only that answer is wanted, and for a
// BLOB it is left untouched because the value is read through a stream.
bool TVectorDataSet::GetFieldData(TField* Field, void* Buffer) {
  if (!FOpen) return false;
  TRecordBuffer rec = GetActiveRecordBuffer();
  if (!rec) return false;
  // Fields numbered 0 or below have no definition; they live in the calculated area with the same
  // flag-then-value form.
  if (Field->GetFieldNo() <= 0) {
    const Byte* p = rec + FDataSize + Field->GetOffset();
    if (!p[0]) return false;
    if (Buffer) std::memcpy(Buffer, p + 1, static_cast<std::size_t>(Field->GetDataSize()));
    return true;
  }
  const Integer i = FieldDefIndex(Field);
  if (i < 0) return false;
  if (FIsBlob[static_cast<std::size_t>(i)]) return BlobsOf(rec)[static_cast<std::size_t>(i)].has_value();
  const Byte* p = rec + FOffsets[static_cast<std::size_t>(i)];
  if (!p[0]) return false;
  if (Buffer) std::memcpy(Buffer, p + 1, static_cast<std::size_t>(FSizes[static_cast<std::size_t>(i)]));
  return true;
}

// A null Buffer stores Null: the flag goes to 0 and the value bytes are zeroed.
void TVectorDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState state = GetState();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue)
    DatabaseError(db::SNotEditing, this);
  TRecordBuffer rec = GetActiveRecordBuffer();
  if (!rec) DatabaseError(db::SNotEditing, this);
  // Read-only fields stay writable in dsCalcFields, so that calculation can fill them.
  if (Field->GetReadOnly() && state != dsSetKey && state != dsCalcFields)
    DatabaseErrorFmt(db::SFieldReadOnly, {Field->GetDisplayName()}, this);
  if (Field->GetFieldNo() <= 0) {
    Byte* p = rec + FDataSize + Field->GetOffset();
    p[0] = Buffer ? 1 : 0;
    const auto size = static_cast<std::size_t>(Field->GetDataSize());
    if (Buffer) std::memcpy(p + 1, Buffer, size);
    else std::memset(p + 1, 0, size);
  } else {
    const Integer i = FieldDefIndex(Field);
    if (i < 0) DatabaseErrorFmt(db::SFieldNotFound, {Field->GetDisplayName()}, this);
    // Runs before any byte changes, so a rejected value leaves the record as it was.
    Field->Validate(Buffer);
    if (FIsBlob[static_cast<std::size_t>(i)]) {
      // Only Null reaches a BLOB this way; values come through its stream.
      if (!Buffer) BlobsOf(rec)[static_cast<std::size_t>(i)].reset();
    } else {
      Byte* p = rec + FOffsets[static_cast<std::size_t>(i)];
      const auto size = static_cast<std::size_t>(FSizes[static_cast<std::size_t>(i)]);
      p[0] = Buffer ? 1 : 0;
      if (Buffer) std::memcpy(p + 1, Buffer, size);
      else std::memset(p + 1, 0, size);
    }
  }
  // Scratch work such as calculation and filtering announces no change.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// Free a writing stream before posting and while the record buffer still exists: its bytes reach
// the buffer only in its destructor, and InternalPost copies what the buffer holds at that moment.
std::unique_ptr<TStream> TVectorDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead) {
    if (GetState() != dsEdit && GetState() != dsInsert) DatabaseError(db::SNotEditing, this);
    if (Field->GetReadOnly()) DatabaseErrorFmt(db::SFieldReadOnly, {Field->GetDisplayName()}, this);
  }
  TRecordBuffer rec = GetActiveRecordBuffer();
  const Integer i = FieldDefIndex(Field);
  if (!rec || i < 0) {
    // Reading without a current record gives an empty stream; writing has nowhere to store and
    // raises.
    if (Mode == bmRead) return std::make_unique<TMemoryStream>();
    DatabaseError(db::SNotEditing, this);
  }
  return std::make_unique<TBlobStream>(this, Field, rec, static_cast<std::size_t>(i), Mode);
}

// ---------------------------------------------------------------- editing

void TVectorDataSet::InternalPost() {
  inherited::InternalPost();  // required fields
  TRecordBuffer b = ActiveBuffer();
  Row row;
  // Only the definitions' part is stored; calculated values are worked out again when the row is
  // read.
  row.Data.assign(b, b + FDataSize);
  row.Blobs = BlobsOf(b);
  if (GetState() == dsInsert) {
    row.Id = FNextId++;
    Integer at;
    // The flag says where to insert: at the end, at the start, or before the row whose id the
    // buffer carries. With ids 1, 2, 3 and an insert at 2, the new row gets id 4, the order
    // becomes 1, 4, 2, 3 and FPos is 1. If that row is gone, the new one goes last.
    switch (GetBookmarkFlag(b)) {
      case bfEOF: at = static_cast<Integer>(FRows.size()); break;
      case bfBOF: at = 0; break;
      default: {
        at = IndexOfId(RowIdOf(b));
        if (at < 0) at = static_cast<Integer>(FRows.size());
      }
    }
    FRows.insert(FRows.begin() + at, std::move(row));
    FPos = at;
  } else {
    const Integer at = IndexOfId(RowIdOf(b));
    if (at < 0) DatabaseError(db::SRecordNotFound, this);
    // The id is kept, so existing bookmarks still find the edited row.
    row.Id = FRows[static_cast<std::size_t>(at)].Id;
    FRows[static_cast<std::size_t>(at)] = std::move(row);
    FPos = at;
  }
}

void TVectorDataSet::InternalDelete() {
  const Integer at = IndexOfId(RowIdOf(ActiveBuffer()));
  if (at < 0) DatabaseError(db::SRecordNotFound, this);
  FRows.erase(FRows.begin() + at);
  // The index now belongs to the row that followed, or equals the row count if the last one went.
  FPos = at;
}

// ------------------------------------------------------------------ search

Integer TVectorDataSet::FindRow(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  std::vector<TField*> keys;
  GetFieldList(keys, KeyFields);
  if (keys.empty()) return -1;
  std::vector<Variant> wanted;
  // An array supplies one value per key field in order; two key fields need two elements, and a
  // differing count raises.
  if (VarIsArray(KeyValues)) {
    for (Integer i = VarArrayLowBound(KeyValues, 1); i <= VarArrayHighBound(KeyValues, 1); ++i)
      wanted.push_back(VarArrayGet(KeyValues, i));
  } else {
    wanted.push_back(KeyValues);
  }
  if (wanted.size() != keys.size()) DatabaseError("Count of key fields and key values differs", this);
  std::vector<Byte> temp(static_cast<std::size_t>(FRecordSize), 0);
  TRecordBuffer saved = FFilterBuffer;
  Integer found = -1;
  for (std::size_t r = 0; r < FRows.size() && found < 0; ++r) {
    if (!RowAccepted(r)) continue;
    FFilterBuffer = temp.data();
    CopyRowToBuffer(r, FFilterBuffer);
    const TDataSetState state = SetTempState(dsFilter);
    bool match = true;
    for (std::size_t k = 0; k < keys.size() && match; ++k)
      match = LocateValueMatches(keys[k]->GetValue(), wanted[k], Options);
    RestoreState(state);
    FBufferBlobs.erase(FFilterBuffer);
    FFilterBuffer = saved;
    if (match) found = static_cast<Integer>(r);
  }
  return found;
}

bool TVectorDataSet::Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  const Integer row = FindRow(KeyFields, KeyValues, Options);
  SetFound(row >= 0);
  if (row < 0) return false;
  DoBeforeScroll();
  // Moved only once a match is known, so a failed search leaves the cursor in place and fires no
  // scroll events.
  FPos = row;
  Resync((1u << rmExact) | (1u << rmCenter));
  DoAfterScroll();
  return true;
}

// Reads the result fields from a scratch copy of the row, so the cursor stays put. Field reads are
// steered there through FCalcBuffer and dsCalcFields, and both are restored on success and on
// error.
Variant TVectorDataSet::Lookup(const AnsiString& KeyFields, const Variant& KeyValues, const AnsiString& ResultFields) {
  const Integer row = FindRow(KeyFields, KeyValues, 0);
  SetFound(row >= 0);
  if (row < 0) return Null();
  std::vector<Byte> temp(static_cast<std::size_t>(FRecordSize), 0);
  CopyRowToBuffer(static_cast<std::size_t>(row), temp.data());
  // Computed first, so that ResultFields may name calculated fields as well.
  GetCalcFields(temp.data());
  const TDataSetState state = SetTempState(dsCalcFields);
  TRecordBuffer saved = FCalcBuffer;
  FCalcBuffer = temp.data();
  Variant result;
  try {
    result = GetFieldValues(ResultFields);
  } catch (...) {
    FCalcBuffer = saved;
    RestoreState(state);
    FBufferBlobs.erase(temp.data());
    throw;
  }
  FCalcBuffer = saved;
  RestoreState(state);
  FBufferBlobs.erase(temp.data());
  return result;
}

// With Restart the search begins outside the first or last row; otherwise it goes on from the
// current record, which is itself not tested.
bool TVectorDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  if (Restart) {
    if (GoForward) InternalFirst();
    else InternalLast();
  }
  // The record read here is discarded; the call serves to move FPos to the next accepted row.
  std::vector<Byte> temp(static_cast<std::size_t>(FRecordSize), 0);
  const bool ok = GetRecord(temp.data(), GoForward ? gmNext : gmPrior, true) == grOK;
  FBufferBlobs.erase(temp.data());
  if (ok) {
    Resync((1u << rmExact) | (1u << rmCenter));
    SetFound(true);
  } else {
    CursorPosChanged();
  }
  if (ok) DoAfterScroll();
  return ok;
}

// ----------------------------------------------------------------- filter

void TVectorDataSet::BuildFilter() {
  FFilterExpr.reset();
  if (!FOpen || GetFilter().empty()) return;
  FFilterExpr = std::make_unique<TExprParser>(this, GetFilter(), GetFilterOptions());
}

void TVectorDataSet::RefilterAndFirst() {
  if (!GetActive()) return;
  CheckBrowseMode();
  First();
}

void TVectorDataSet::SetFiltered(bool Value) {
  if (Value == GetFiltered()) return;
  if (GetActive()) CheckBrowseMode();
  inherited::SetFiltered(Value);
  // After the flag has changed, because First already picks its row under the new setting.
  RefilterAndFirst();
}

void TVectorDataSet::SetFilterText(const AnsiString& Value) {
  if (GetActive()) CheckBrowseMode();
  // Stored first, since BuildFilter reads the text back through GetFilter.
  inherited::SetFilterText(Value);
  BuildFilter();
  if (GetFiltered()) RefilterAndFirst();
}

void TVectorDataSet::SetFilterOptions(TFilterOptions Value) {
  if (GetActive()) CheckBrowseMode();
  inherited::SetFilterOptions(Value);
  BuildFilter();
  if (GetFiltered()) RefilterAndFirst();
}

void TVectorDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  if (GetActive()) CheckBrowseMode();
  inherited::SetOnFilterRecord(Value);
  // A handler needs no parsing, so moving to the first accepted row is enough.
  if (GetFiltered()) RefilterAndFirst();
}
