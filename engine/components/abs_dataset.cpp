/*
 * Carries the operations of a dataset component over to one engine cursor, which does the reading,
 * writing and searching. A set of reason bits in FDBFlags keeps the database attached. The first
 * reason opens it, and clearing the last drops the cursor and closes the database. While open,
 * each record buffer holds the engine's record, then its id and bookmark flag, then the calculated
 * fields. The cursor has a single current record and position, so code that visits another record
 * saves the position and puts it back. BLOB values travel through a stream that reads and writes
 * by way of that same cursor record.
 */
#include "engine/components/abs_dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/components/abs_database.h"
#include "engine/components/abs_engine_error.h"
#include "engine/components/native_field_data.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_session.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/table_data.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "platform/db/expr_eval.h"
#include "platform/db/expr_parser.h"
#include "platform/rtl/collation.h"
#include "platform/ui/application.h"
#include "platform/rtl/text_case.h"

#include <optional>

namespace {
// The record id after the record's data, then the bookmark flag. A bookmark
// is as long as both, but only its record id is written, read and compared.
constexpr Integer IdSize = 6;
// With a DataSize() of 100 the id takes bytes 100 to 105, the flag is byte 106 and the calculated
// fields begin at byte 107.
constexpr Integer HeaderSize = IdSize + 1;  // id + bookmark flag
constexpr Integer BookmarkLength = HeaderSize;
}  // namespace

TABSDataSet::TABSDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

// Both steps that can throw are wrapped, because an exception leaving a destructor ends the
// program. The dataset is closed first, while its cursor and database still exist.
TABSDataSet::~TABSDataSet() {
  try {
    Close();
  } catch (...) {
  }
  // Comes after Close, since buffers released during a close are put on this list.
  FreeSpareBuffers();
  FCursor.reset();
  // Every reason goes with the dataset.
  if (FDBFlags != 0) {
    // Whatever mix of reasons is still set, the mask is reduced to bit 0, so the single call below
    // clears the last reason and releases the database once. A mask of 10, for instance, becomes 1
    // and then 0.
    FDBFlags = 1;
    try {
      SetDBFlag(0, false);
    } catch (...) {
    }
  }
}

void TABSDataSet::DescribeClass(TClassBuilder<TABSDataSet>& c) {
  // The version comes from a constant, so it is shown as a property but not stored with the
  // component.
  c.Property("CurrentVersion", &TABSDataSet::GetCurrentVersion).Stored(false);
  c.Property("DatabaseName", &TABSDataSet::GetDatabaseName, &TABSDataSet::SetDatabaseName);
  c.Property("SessionName", &TABSDataSet::GetSessionName, &TABSDataSet::SetSessionName);
  c.Property("InMemory", &TABSDataSet::GetInMemory, &TABSDataSet::SetInMemory).Default(false);
  c.Property("ReadOnly", &TABSDataSet::ReadOnly).Default(false);
  c.Property("FieldDefs", &TDataSet::GetFieldDefs, &TDataSet::SetFieldDefs);
  c.Property("OnUpdateRecord", &TABSDataSet::OnUpdateRecord);
}

// The base class has no source of rows and raises here, so a descendant has to supply the cursor
// before EnsureCursor can succeed. DatabaseError throws, which is why nothing is returned.
std::unique_ptr<TABSLocalCursor> TABSDataSet::CreateCursor() {
  DatabaseError("No table or query is set", this);
}

AnsiString TABSDataSet::GetCurrentVersion() const { return ABSCurrentVersion; }

void TABSDataSet::SetDatabaseName(const AnsiString& Value) {
  // While the component is being loaded the value is just taken over: no state check, no event and
  // no cursor to drop.
  if (InState(csLoading)) {
    FDatabaseName = Value;
    FInMemory = IsMemoryDatabaseName(Value);
    return;
  }
  if (Value == FDatabaseName) return;
  CheckInactive();
  // An inactive dataset can still hold the database through another reason, such as a provider
  // transaction, so CheckInactive alone is not enough.
  if (FDatabase != nullptr) DatabaseError("Cannot perform this operation on an open database", this);
  FDatabaseName = Value;
  FInMemory = IsMemoryDatabaseName(Value);
  // A cursor made for the old name must not serve the new one; EnsureCursor creates another when
  // it is next needed.
  FCursor.reset();
  DataEvent(dePropertyChange, 0);
}

void TABSDataSet::SetSessionName(const AnsiString& Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  DataEvent(dePropertyChange, 0);
}

void TABSDataSet::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  // Going through SetDatabaseName keeps the name and the flag in step and drops a cursor that
  // belonged to another database.
  if (Value) SetDatabaseName("MEMORY");
}

// Each flag is one reason to keep the database open. Reasons are bits and not counts: setting the
// same flag twice needs one clear. With flags 0 and 2 set the mask is 5; clearing 0 leaves 4 and
// the database stays, and clearing 2 leaves 0 and releases it.
void TABSDataSet::SetDBFlag(Integer Flag, bool Value) {
  const Cardinal bit = 1u << Flag;
  if (Value) {
    if ((FDBFlags & bit) != 0) return;
    if (FDBFlags == 0) {
      TABSSession* session = engine_components::Sessions().GetSession(FSessionName);
      // A database declared for this session before the session existed
      // sits in the default session: it moves now.
      if (TABSSession* def = engine_components::Sessions().GetDefaultSession(); def != nullptr && def != session) {
        // Counts down because AttachSession can take the database out of this list, which would
        // make an upward loop skip the entry after it.
        for (Integer i = def->GetDatabaseCount(); i-- > 0;) {
          TABSDatabase* db = def->GetDatabase(i);
          if (!db->GetSessionName().empty() && AnsiSameText(db->GetSessionName(), FSessionName)) db->AttachSession();
        }
      }
      FDatabase = session->OpenDatabase(FDatabaseName, GetOwner());
      FDatabase->AddDataSet(this);
    }
    // Set after the open has succeeded, so an exception from OpenDatabase leaves the mask without
    // a reason that was never fulfilled.
    FDBFlags |= bit;
  } else {
    if ((FDBFlags & bit) == 0) return;
    FDBFlags &= ~bit;
    if (FDBFlags != 0) return;
    // The cursor works on the database's local session, so it has to go before the database is
    // closed.
    FCursor.reset();
    TABSDatabase* db = FDatabase;
    // Cleared before the calls below, so a DatabaseGone for this database that arrives meanwhile
    // finds no match and returns at once.
    FDatabase = nullptr;
    if (db != nullptr) {
      db->RemoveDataSet(this);
      if (TABSSession* s = db->GetSession()) s->CloseDatabase(db);
    }
  }
}

// Forgets the database without calling back into it: no RemoveDataSet and no CloseDatabase. With
// the mask at 0, a later SetDBFlag that clears a reason returns at its first test.
void TABSDataSet::DatabaseGone(TABSDatabase* Database) {
  if (FDatabase != Database) return;
  FCursor.reset();
  FDatabase = nullptr;
  FDBFlags = 0;
}

void TABSDataSet::OpenCursor(bool InfoQuery) {
  if (FDatabaseName.empty()) DatabaseError("DatabaseName property is blank", this);
  // Taken before the inherited open, because creating the cursor needs a session and GetSession
  // raises without an attached database.
  SetDBFlag(dbfOpened, true);
  try {
    inherited::OpenCursor(InfoQuery);
  } catch (...) {
    // Dropping the last reason drops the cursor, and with it the only sign
    // that a close is owed: what the failed open set up is undone first.
    if (!InfoQuery && IsCursorOpen()) {
      // An error from this clean-up is dropped so that the caller receives the one that made the
      // open fail.
      try {
        InternalClose();
      } catch (...) {
      }
    }
    SetDBFlag(dbfOpened, false);
    throw;
  }
}

// The reason is given up on both paths and after the inherited close, since clearing the last one
// destroys the cursor that InternalClose still works on.
void TABSDataSet::CloseCursor() {
  try {
    inherited::CloseCursor();
  } catch (...) {
    SetDBFlag(dbfOpened, false);
    throw;
  }
  SetDBFlag(dbfOpened, false);
}

// Raises instead of returning nothing, so callers can use the reference without a test. It needs
// at least one reason set through SetDBFlag beforehand.
TABSLocalSession& TABSDataSet::GetSession() {
  if (FDatabase == nullptr || FDatabase->GetHandle() == nullptr)
    DatabaseError("Cannot perform this operation on a closed database", this);
  return *FDatabase->GetHandle();
}

TABSLocalCursor& TABSDataSet::EnsureCursor() {
  // A cursor is tied to the local session it was made for. If the database was closed and opened
  // again in between, the sessions differ and a fresh cursor replaces the old one, so references
  // to the former cursor end here.
  if (!FCursor || (FCursor->GetLocalSession() != &GetSession())) FCursor = CreateCursor();
  return *FCursor;
}

// --- buffers ---------------------------------------------------------------

TRecordBuffer TABSDataSet::AllocRecordBuffer() {
  // The spare buffers are all of one size, FSpareBufferSize. If they were kept at 107 bytes and
  // the dataset now needs 112, handing one out would let the record run past its end, so the whole
  // list is freed first.
  if (!FSpareBuffers.empty()) {
    if (FSpareBufferSize == FRecordSize) {
      TRecordBuffer b = FSpareBuffers.back();
      FSpareBuffers.pop_back();
      // As a new one: zeroed.
      std::memset(b, 0, static_cast<size_t>(FRecordSize));
      return b;
    }
    FreeSpareBuffers();  // another shape: they serve no longer
  }
  return static_cast<TRecordBuffer>(MemoryManager.AllocMem(FRecordSize));
}

// Relies on FRecordSize still being the size the buffer was allocated with, as that is the size
// recorded for the list. Buffer is set to null on every path, which makes a second call do
// nothing.
void TABSDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  if (Buffer == nullptr) return;
  // A query run again and again closes and opens with buffers of one size:
  // a few are kept for the next open.
  constexpr std::size_t kKeep = 4;
  // The first buffer kept sets the size for the list, and later ones join only if they match. A
  // fifth buffer goes back to the memory manager, as does one of another size.
  if (FRecordSize > 0 && (FSpareBuffers.empty() || FSpareBufferSize == FRecordSize) &&
      FSpareBuffers.size() < kKeep) {
    FSpareBufferSize = FRecordSize;
    FSpareBuffers.push_back(Buffer);
    Buffer = nullptr;
    return;
  }
  void* p = Buffer;
  MemoryManager.FreeMem(p);
  Buffer = nullptr;
}

void TABSDataSet::FreeSpareBuffers() {
  for (TRecordBuffer b : FSpareBuffers) {
    void* p = b;
    MemoryManager.FreeMem(p);
  }
  FSpareBuffers.clear();
}

// A record being inserted has no stored id yet, so its id bytes are filled with 0xFF instead of
// keeping those of the buffer's last use. The bfInserted flag makes GetCurrentRecord refuse it as
// a stored row.
void TABSDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  Cur()->InitRecord(Buffer, true);
  std::memset(Buffer + DataSize(), 0xFF, IdSize);
  Buffer[DataSize() + IdSize] = static_cast<Byte>(bfInserted);
}

void TABSDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // Each calculated field starts with a byte that says whether it has a value, so zeroing the area
  // makes them all null, not merely zero.
  if (GetCalcFieldsSize() > 0) std::memset(Buffer + DataSize() + HeaderSize, 0, static_cast<size_t>(GetCalcFieldsSize()));
}

TGetResult TABSDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  // The cursor fills the data part of Buffer; the id, the flag and the calculated fields behind it
  // are added here. The get mode is passed on by its number, so the dataset's and the cursor's
  // modes have to keep the same values.
  const Integer r = Cur()->GetRecord(Buffer, static_cast<Integer>(GetMode));
  switch (r) {
    case grOK:
      // The id and the flag go in before GetCalcFields, so that a calculation handler finds the
      // record complete.
      Cur()->CurrentRecordID.Store(Buffer + DataSize());
      Buffer[DataSize() + IdSize] = static_cast<Byte>(bfCurrent);
      GetCalcFields(Buffer);
      return grOK;
    case grBOF: return grBOF;
    case grEOF: return grEOF;
    default:
      // With DoCheck false the caller gets grError and decides for itself; with it true an
      // unreadable record raises.
      if (DoCheck) throw EABSException(10026, "Cannot retreive record");
      return grError;
  }
}

// --- bookmarks -------------------------------------------------------------

void TABSDataSet::GetBookmarkData(TRecordBuffer Buffer, Byte* Data) {
  std::memcpy(Data, Buffer + DataSize(), IdSize);
}

void TABSDataSet::SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) {
  std::memcpy(Buffer + DataSize(), Data, IdSize);
}

TBookmarkFlag TABSDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[DataSize() + IdSize]);
}

void TABSDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[DataSize() + IdSize] = static_cast<Byte>(Value);
}

void TABSDataSet::InternalFirst() { Cur()->SetToBegin(); }
void TABSDataSet::InternalLast() { Cur()->SetToEnd(); }

// Only moves the cursor's position; nothing is read until the next GetRecord. A record id that no
// longer exists is therefore not noticed here.
void TABSDataSet::InternalGotoBookmark(const Byte* Bookmark) {
  Cur()->CurrentRecordID = TABSRecordID::Load(Bookmark);
  // Without this a cursor that had run off either end would still count as standing there,
  // although it now names a record.
  Cur()->Bof = Cur()->Eof = 0;
}

void TABSDataSet::InternalSetToRecord(TRecordBuffer Buffer) { InternalGotoBookmark(Buffer + DataSize()); }

bool TABSDataSet::BookmarkValid(const TBookmark& Bookmark) {
  // The six id bytes are enough, since the seventh byte of a bookmark is not looked at.
  if (!IsCursorOpen() || Bookmark.size() < static_cast<size_t>(IdSize)) return false;
  // A scratch buffer takes the data, so the test leaves the cursor's current record and position
  // alone. The table is asked directly by record id.
  std::vector<Byte> rec(static_cast<size_t>(DataSize()));
  return Cur()->TableData->ReadRecord(TABSRecordID::Load(Bookmark.data()), rec.data());
}

// Gives a negative, zero or positive result for before, same or after. Equal ids are settled
// without touching the cursor; otherwise the cursor visits both records and is then put back,
// including when a visit throws.
Integer TABSDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
  // A missing bookmark sorts after every other.
  if (B1.empty() && B2.empty()) return 0;
  if (B2.empty()) return -1;
  if (B1.empty()) return 1;
  if (B1.size() >= static_cast<size_t>(IdSize) && B2.size() >= static_cast<size_t>(IdSize) &&
      std::equal(B1.begin(), B1.begin() + IdSize, B2.begin()))
    return 0;
  // Order of the records in the cursor's current order; a record that
  // cannot be read counts as -1.
  TABSLocalCursor& c = *Cur();
  const TABSCursorPosition saved = c.SavePosition();
  // The record's bytes are saved apart from the position, as the visits below overwrite them.
  std::vector<Byte> buffer(c.CurrentRecord, c.CurrentRecord + c.RecordBufferSize);
  auto recNo = [&](const TBookmark& B) -> Int64 {
    // The first move and read prove that the record can still be read. The read may change the
    // position, so the bookmark is set again before GetRecNo asks for the number.
    InternalGotoBookmark(B.data());
    if (c.GetRecord(nullptr, grmCurrent) != grOK) return -1;
    InternalGotoBookmark(B.data());
    return c.GetRecNo();
  };
  Int64 n1, n2;
  try {
    n1 = recNo(B1);
    n2 = recNo(B2);
  } catch (...) {
    std::memcpy(c.CurrentRecord, buffer.data(), buffer.size());
    c.RestorePosition(saved);
    throw;
  }
  std::memcpy(c.CurrentRecord, buffer.data(), buffer.size());
  c.RestorePosition(saved);
  // Record numbers 3 and 8 give -1. An unreadable record against number 5 compares -1 with 5 and
  // sorts first, and two unreadable ones compare as equal.
  return n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
}

// Fetches the active record afresh through the cursor instead of copying the dataset's buffer.
// Buffer must have room for DataSize() bytes. False means there is no row to give.
bool TABSDataSet::GetCurrentRecord(Byte* Buffer) {
  if (!IsCursorOpen() || IsEmpty()) return false;
  TRecordBuffer rec = ActiveBuffer();
  // A buffer flagged as inserted, or as lying beyond either end, has no stored row behind it.
  if (rec == nullptr || GetBookmarkFlag(rec) != bfCurrent) return false;
  UpdateCursorPos();
  if (Cur()->GetRecord(nullptr, grmCurrent) != grOK) return false;
  std::memcpy(Buffer, Cur()->CurrentRecord, static_cast<size_t>(DataSize()));
  return true;
}

// Steps to the next or previous row that passes the filter, even when Filtered is off. In that
// case the filter is put on the cursor for the search alone and taken off on every way out.
bool TABSDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  if (!IsCursorOpen()) throw EABSException(10268, "Nil pointer occured");
  UpdateCursorPos();
  CursorPosChanged();
  // The filter selects the rows searched even while it does not hide rows.
  const bool filtered = GetFiltered();
  if (!filtered) ApplyFilterFor(true);
  bool found = false;
  try {
    // A restart places the cursor before the first row or after the last, so the step below lands
    // on the first or last match. Without it the search goes on from the active record.
    if (Restart) {
      if (GoForward) InternalFirst();
      else InternalLast();
    }
    // Read into the temporary buffer, so a search that finds nothing leaves the active record's
    // buffer as it was.
    found = GetRecord(TempBuffer(), GoForward ? gmNext : gmPrior, true) == grOK;
  } catch (...) {
    if (!filtered) ApplyFilterFor(false);
    throw;
  }
  // Taken off before Resync, so that the rows gathered around the match are not limited to those
  // that pass the filter.
  if (!filtered) ApplyFilterFor(false);
  if (found) {
    Resync((1 << rmExact) | (1 << rmCenter));
    SetFound(true);
    DoAfterScroll();
  }
  return found;
}

void TABSDataSet::InternalHandleException() {
  if (Application != nullptr) Application->HandleException(this);
}

// --- open and close --------------------------------------------------------

void TABSDataSet::InternalInitFieldDefs() {
  // Definitions can be asked for while the dataset is closed. The hold then keeps the database
  // attached, and as it is declared first it is released last, after the table has been closed
  // again.
  std::optional<TDBFlagHold> hold;
  if (FExternalCursor == nullptr && !IsCursorOpen()) hold.emplace(this, dbfFieldList);
  TABSLocalCursor& c = FExternalCursor ? *FExternalCursor : EnsureCursor();
  // The table is left as it was found: opened here only if it was shut, and in that case closed at
  // the end.
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  TFieldDefs* defs = GetFieldDefs();
  // Required comes from the table's not-null constraints; a result's
  // fields carry none.
  const TABSConstraintDefs none;
  const bool own = FExternalCursor == nullptr && c.TableData != nullptr;
  const TABSConstraintDefs& constraints = own ? c.TableData->GetConstraintManager().ConstraintDefs : none;
  // Definitions as they stand already (a query opened again on the same
  // columns) stay as they are.
  if (FieldDefsMatchEngineDefs(c.VisibleFieldDefs, constraints, *defs, 38)) {
    defs->Updated = false;
  } else {
    EngineDefsToFieldDefs(c.VisibleFieldDefs, constraints, *defs);
    for (Integer i = 0; i < defs->GetCount(); ++i) {
      TFieldDef* d = static_cast<TFieldDef*>(defs->GetItem(i));
      if (d->GetDataType() == ftGuid) d->SetSize(38);
    }
  }
  if (own) {
    // Built from all the table's fields, not just the visible ones, as a projection may hide some.
    // The restructure definitions start as a copy of them.
    EngineDefsToAdvFieldDefs(c.FieldDefs, constraints, FAdvFieldDefs);
    FRestructureFieldDefs.Assign(FAdvFieldDefs);
  }
  if (!wasOpen) c.CloseTable();
}

// Works out once per open where each visible field lies in the record, so that GetFieldData can
// copy its bytes straight away. A field whose Size is not set here goes through ReadNativeField
// instead.
void TABSDataSet::PlanFieldReads() {
  const TABSLocalCursor& c = *Cur();
  FFieldReads.assign(static_cast<std::size_t>(c.VisibleFieldDefs.GetCount()), TFieldRead());
  for (Integer i = 0; i < c.VisibleFieldDefs.GetCount(); ++i) {
    // Visible and stored numbers differ under a projection: if it shows stored fields 2 and 0,
    // visible field 0 has base 2.
    const Integer base = c.VisibleFieldDefs.GetFieldDef(i)->BaseFieldNo;
    // Anything out of the ordinary takes the checked way, which raises.
    if (base < 0 || base >= c.FieldDefs.GetCount()) continue;
    const TABSFieldDef& f = *c.FieldDefs.GetFieldDef(base);
    TFieldRead& r = FFieldReads[static_cast<std::size_t>(i)];
    r.Base = base;
    r.Offset = f.BufferOffset;
    // The values whose dataset form is their record form (as
    // GetRecordFieldData copies them); dates, times, bytes, the narrow and
    // the extended numbers and BLOBs are converted.
    switch (f.BaseType) {
      case bftByte:
      case bftShortInt:
      case bftCardinal:
      case bftSingle:
      case bftExtended:
      case bftBlob:
      case bftMemo:
      case bftWideMemo:
        break;
      default:
        // A plain field with a BufferOffset of 12 and a BufferDataSize of 4 is later read by
        // copying 4 bytes from record byte 12. Date-time kinds are kept out by their advanced
        // type, because their base type alone does not tell them apart.
        if (f.AdvancedType != aftDateTime && f.AdvancedType != aftTimeStamp && f.BufferDataSize >= 0)
          r.Size = f.BufferDataSize;
    }
  }
}

// The order matters: definitions before the fields made from them, bound fields before the record
// size, and the index map before keys are used. A failure part way is undone by InternalClose,
// called from OpenCursor.
void TABSDataSet::InternalOpen() {
  TABSLocalCursor& c = FExternalCursor ? *FExternalCursor : EnsureCursor();
  c.OpenTable();
  InternalInitFieldDefs();
  PlanFieldReads();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(BookmarkLength);
  // Needs the fields bound, as the calculated area counts too. An engine record of 100 bytes, the
  // 7 bytes of id and flag and a calculated area of 5 make 112.
  FRecordSize = c.RecordBufferSize + HeaderSize + GetCalcFieldsSize();
  ApplyFilter();
  BuildIndexFieldMap();
  FreeKeyBuffers();
  // FreeKeyBuffers clears this flag, so it is set after that call. From here on GetKeyBuffer may
  // allocate.
  FKeysOpen = true;
  // A cursor can outlive a close, so a range from its earlier use may still be on it.
  c.CancelRange();
  OpenRestrictions();
}

// --- keys ------------------------------------------------------------------

Byte* TABSDataSet::GetKeyBuffer(TKeyIndex Index) const {
  // A null result says the dataset is not open for keys. Otherwise each key buffer is allocated
  // and cleared on first use and kept until FreeKeyBuffers, so values put into it survive between
  // calls.
  if (!FKeysOpen) return nullptr;
  Byte*& key = FKeyBuffers[Index];
  if (key == nullptr) {
    key = static_cast<Byte*>(MemoryManager.AllocMem(KeyBufferSize()));
    const_cast<TABSDataSet*>(this)->ClearKeyBuffer(key);
  }
  return key;
}

void TABSDataSet::FreeKeyBuffers() {
  FKeysOpen = false;
  // Reset with the buffers, so that field access in the dsSetKey state cannot reach memory that
  // has been freed.
  FKeyBuffer = nullptr;
  for (Byte*& key : FKeyBuffers) {
    if (key == nullptr) continue;
    void* p = key;
    MemoryManager.FreeMem(p);
    key = nullptr;
  }
}

void TABSDataSet::ClearKeyBuffer(Byte* Key) {
  // Zeroing also covers the part behind the record, so the stored field count becomes 0, which
  // EffectiveKeyFieldCount takes as not given. InitRecord then puts the record part into its
  // starting state.
  std::memset(Key, 0, static_cast<size_t>(KeyBufferSize()));
  Cur()->InitRecord(Key, false);
}

Cardinal TABSDataSet::GetKeyFieldCount(const Byte* Key) const {
  Cardinal n;
  // Copied bytewise because the count can lie at any address: with a DataSize() of 101 it starts
  // at byte 103, which is not aligned for a Cardinal.
  std::memcpy(&n, Key + DataSize() + 2, sizeof n);
  return n;
}

void TABSDataSet::SetKeyFieldCount(Byte* Key, Cardinal Count) const {
  std::memcpy(Key + DataSize() + 2, &Count, sizeof Count);
}

// Tells how many leading index fields a key compares. A count set explicitly wins but is held to
// the length of the map, so 5 on a two-field index gives 2.
Integer TABSDataSet::EffectiveKeyFieldCount(const Byte* Key) const {
  const Integer all = GetIndexFieldCount();
  const Cardinal n = GetKeyFieldCount(Key);
  if (n > 0) return std::min(static_cast<Integer>(n), all);
  // A key whose trailing fields were left empty compares its leading ones:
  // a range on the first field of a two-field index takes every row of it.
  Integer k = 0;
  // Stops at the first null: with an index on A, B and C and a key holding A and C but no B, the
  // result is 1 and C is not compared. A key with no values at all gives 0.
  while (k < all) {
    // The map holds field numbers from 1, while the cursor's definitions count from 0.
    const Integer visible = FIndexFieldMap[static_cast<size_t>(k)] - 1;
    if (IsRecordFieldNull(Key, Cur()->VisibleFieldDefs.GetFieldDef(visible)->BaseFieldNo)) break;
    ++k;
  }
  return k;
}

// Translates the current index's column names to stored fields and then to the numbers of visible
// fields. Field names are matched without regard to case, and the first match is taken.
void TABSDataSet::BuildIndexFieldMap() {
  FIndexFieldMap.clear();
  FIndexFieldsSize = 0;
  TABSLocalCursor& c = *Cur();
  // With no index the map stays empty, and SetFieldData then accepts any data field as part of a
  // key.
  if (c.IndexName.empty()) return;
  const TABSIndexDef* index = c.IndexDefs.GetIndexDefByName(c.IndexName);
  if (index == nullptr) throw EABSException(10325, "Cannot find index %s", {c.IndexName});
  for (Integer k = 0; k < index->GetColumnCount(); ++k) {
    const AnsiString& name = index->GetColumn(k).FieldName;
    Integer base = -1;
    for (Integer i = 0; i < c.FieldDefs.GetCount() && base < 0; ++i)
      if (AnsiSameText(c.FieldDefs.GetFieldDef(i)->Name, name)) base = i;
    Integer visible = -1;
    for (Integer i = 0; i < c.VisibleFieldDefs.GetCount() && visible < 0; ++i)
      if (c.VisibleFieldDefs.GetFieldDef(i)->BaseFieldNo == base) visible = i;
    // A column the dataset does not show ends the part of the index a key
    // can name.
    if (base < 0 || visible < 0) break;
    // For an index on City and Name in a dataset showing Name first and City second, the map
    // becomes 2, 1: index order, with dataset numbers. If the second of three columns is hidden,
    // one entry is left even though the third is visible.
    FIndexFieldMap.push_back(static_cast<Word>(visible + 1));
    FIndexFieldsSize += c.VisibleFieldDefs.GetFieldDef(visible)->BufferDataSize;
  }
}

bool TABSDataSet::GetIsIndexField(TField* Field) {
  const Integer no = Field->GetFieldNo();
  // Calculated fields have no positive field number and so are never index fields.
  return no > 0 && std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(), static_cast<Word>(no)) != FIndexFieldMap.end();
}

// Also runs after an open that failed half way, so each step has to cope with something that was
// not set up yet.
void TABSDataSet::InternalClose() {
  FFieldReads.clear();
  FAdvFieldDefs.Clear();
  FRestructureFieldDefs.Clear();
  FAdvIndexDefs.Clear();
  FRestructureIndexDefs.Clear();
  FreeKeyBuffers();
  FIndexFieldMap.clear();
  FIndexFieldsSize = 0;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  if (FExternalCursor) {
    // The callback holds a pointer to this dataset, and an external cursor can outlive the
    // dataset's use of it, so the callback is removed before the cursor is let go.
    FExternalCursor->OnFilterRecord = nullptr;
    FExternalCursor = nullptr;
    ReleaseExternalCursor();
  } else if (FCursor) {
    // The dataset's own cursor is closed but kept; it is destroyed in SetDBFlag when the last
    // reason goes, and can be opened again until then.
    FCursor->CloseTable();
  }
}

// FieldNo counts from 1 over the visible fields and is translated to the stored field, since the
// table keeps its counters by stored number.
Int64 TABSDataSet::GetLastAutoincValue(Integer FieldNo) {
  CheckActive();
  if (FieldNo < 1 || FieldNo > Cur()->VisibleFieldDefs.GetCount()) DatabaseError("Field index out of range", this);
  return Cur()->GetLastAutoIncValue(Cur()->VisibleFieldDefs.GetFieldDef(FieldNo - 1)->BaseFieldNo);
}

Int64 TABSDataSet::GetLastAutoincValue(const AnsiString& FieldName) {
  return GetLastAutoincValue(FieldByName(FieldName)->GetFieldNo());
}

// --- entries of the SQL engine ---------------------------------------------

void TABSDataSet::GetFieldValue(TABSVariant& Value, Integer FieldNo, bool AllFields) {
  // FieldNo counts from 0 here. With AllFields it numbers the stored fields, hidden ones included,
  // and otherwise the visible ones.
  TABSLocalCursor& c = *Cur();
  TRecordBuffer rec = GetActiveRecordBuffer();
  if (rec == nullptr) throw EABSException(10050, "Nil pointer occured");
  const Integer visible = AllFields ? -1 : FieldNo;
  const Integer base = AllFields ? FieldNo : c.VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo;
  if (base < 0 || base >= c.FieldDefs.GetCount())
    throw EABSException(20191, "Invalid field number - FieldNo = %d, FieldCount = %d", {base, c.FieldDefs.GetCount()});
  if (IsBlobBaseType(c.FieldDefs.GetFieldDef(base)->BaseType)) {
    TField* field = nullptr;
    // A BLOB stream is opened on a field object, so the stored number is traced back to a visible
    // field.
    for (Integer i = 0; i < c.VisibleFieldDefs.GetCount() && field == nullptr; ++i)
      if (c.VisibleFieldDefs.GetFieldDef(i)->BaseFieldNo == base) field = FieldByNumber(i + 1);
    if (field == nullptr && visible >= 0) field = FieldByNumber(visible + 1);
    if (field == nullptr) throw EABSException(abs_error::kBlobFieldNotFound, "Field #%d not found", {base});
    TABSBLOBStream s(this, field, bmRead);
    s.CheckOpened();
    const Int64 size = s.GetSize();
    if (size <= 0) return;
    std::string bytes(static_cast<size_t>(size), '\0');
    s.ReadBuffer(bytes.data(), static_cast<Integer>(size));
    Value.SetDataBuffer(bytes.data(), static_cast<Integer>(size), 1, c.FieldDefs.GetFieldDef(base)->BaseType);
    return;
  }
  // The cursor takes values from its own current record, so the dataset's active record is lent to
  // it for one read and the former bytes are put back afterwards.
  std::vector<Byte> saved(c.CurrentRecord, c.CurrentRecord + c.RecordBufferSize);
  std::memcpy(c.CurrentRecord, rec, static_cast<size_t>(c.RecordBufferSize));
  TABSVariant borrowed;
  c.GetFieldValue(base, borrowed, true);
  // Copied before the former bytes return, so that Value does not depend on the record lent to the
  // cursor.
  Value.Assign(borrowed, true);
  std::memcpy(c.CurrentRecord, saved.data(), saved.size());
}

void TABSDataSet::SetFieldValue(const TABSVariant& Value, Integer FieldNo) {
  TABSLocalCursor& c = *Cur();
  const TDataSetState st = GetState();
  if (st != dsEdit && st != dsInsert) throw EABSException(10007, "Dataset not in edit or insert mode");
  if (FieldNo < 0 || FieldNo >= c.VisibleFieldDefs.GetCount())
    throw EABSException(20193, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, c.VisibleFieldDefs.GetCount()});
  TField* field = FieldByNumber(FieldNo + 1);
  const TABSFieldDef& def = *c.FieldDefs.GetFieldDef(c.VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo);
  // A BLOB value is written through a stream, whose destructor stores it in the record and
  // announces the field change; that is why this branch returns without an event. A null BLOB
  // takes the ordinary way below.
  if (IsBlobBaseType(def.BaseType) && !Value.IsNull() && field != nullptr) {
    TABSVariant text;
    text.Assign(Value, true);
    // Anything that is neither a BLOB nor text is stored in its text form, so the number 42 is
    // written as the two characters 42.
    if (!text.IsBLOB() && !text.IsString()) text.ConvertTo(bftString);
    const AnsiString bytes = text.GetAsString();
    TABSBLOBStream s(this, field, bmWrite);
    s.CheckOpened();
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return;
  }
  c.SetFieldValue(FieldNo, Value, ActiveBuffer(), false);
  if (field != nullptr) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TABSDataSet::SetCursorExpression(TABSCondition* Expression) {
  if (Cur() == nullptr) throw EABSException(10300, "Nil pointer occured");
  Cur()->ExternalFilterExpression = Expression;
  // The bitmap reflects the previous expression, so it is reset before any row is read again.
  Cur()->ResetRecordBitmap();
  if (GetActive()) {
    CheckBrowseMode();
    First();
  }
}

void TABSDataSet::SetProjection(const TStrings& FieldNames, const TStrings& DisplayNames) {
  if (Cur() == nullptr) throw EABSException(10320, "Nil pointer occured");
  // The cursor stays while the dataset closes and opens again on it.
  TDBFlagHold hold(this, dbfTable);
  // Remembered before Close, so that a dataset that was shut stays shut after the projection has
  // changed.
  const bool active = GetActive();
  Close();
  TABSLocalCursor& c = *Cur();
  if (!c.IsOpen()) c.OpenTable();
  c.SetProjection(FieldNames, DisplayNames);
  c.Projection = true;
  GetFieldDefs()->Updated = false;
  if (active) Open();
}

// --- provider interface ----------------------------------------------------

bool TABSDataSet::PSInTransaction() const { return FDatabase != nullptr && FDatabase->InTransaction(); }

void TABSDataSet::PSStartTransaction() {
  // This reason lasts beyond the call: it keeps the database attached until PSEndTransaction, even
  // if the dataset is closed in between. Only a failed start gives it back here.
  SetDBFlag(dbfProvider, true);
  try {
    FDatabase->StartTransaction();
  } catch (...) {
    SetDBFlag(dbfProvider, false);
    throw;
  }
}

// Ends the provider's reason whether or not the commit or rollback succeeds; a failure is passed
// on after that.
void TABSDataSet::PSEndTransaction(bool Commit) {
  if (FDatabase == nullptr) DatabaseError("Cannot perform this operation on a closed database", this);
  try {
    if (Commit) FDatabase->Commit(true);
    else FDatabase->Rollback();
  } catch (...) {
    SetDBFlag(dbfProvider, false);
    throw;
  }
  SetDBFlag(dbfProvider, false);
}

Integer TABSDataSet::PSExecuteStatement(const AnsiString& SQL, TParams* Params) {
  // Declared before the query and so released after it, which keeps the database open for the
  // whole statement even when this dataset is closed.
  TDBFlagHold hold(this, dbfProvider);
  TABSQuery q(nullptr);
  q.SetSessionName(FSessionName);
  q.SetDatabaseName(FDatabaseName);
  if (FInMemory) q.SetInMemory(true);
  q.SQL()->SetText(SQL);
  // Comes after the text is set, because the values are assigned to the parameters that the text
  // brings in.
  if (Params != nullptr) q.GetParams()->AssignValues(*Params);
  q.ExecSQL();
  return q.RowsAffected();
}

void TABSDataSet::PSReset() {
  if (!GetActive()) return;
  Close();
  Open();
}

bool TABSDataSet::PSUpdateRecord(TUpdateRecordKind UpdateKind, TDataSet* Delta) {
  // False tells the caller that the record was not dealt with here.
  if (!OnUpdateRecord) return false;
  // A handler that answers nothing has not written the record.
  TUpdateRecordAction action = urFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == urApplied;
}

// --- counts and positions --------------------------------------------------

Integer TABSDataSet::GetRecordCount() {
  CheckActive();
  return static_cast<Integer>(Cur()->GetRecordCount());
}

// Gives the active record's number, or -1 while inserting and when there are no rows. The cursor
// may stand on another row than the active one, so it is moved there for the question and then put
// back.
Integer TABSDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer b = ActiveBuffer();
  if (GetState() == dsInsert || b == nullptr || IsEmpty()) return -1;
  const TABSCursorPosition saved = Cur()->SavePosition();
  InternalSetToRecord(b);
  const Int64 n = Cur()->GetRecNo();
  Cur()->RestorePosition(saved);
  return static_cast<Integer>(n);
}

void TABSDataSet::SetRecNo(Integer Value) {
  CheckBrowseMode();
  // Asking for the row already active raises no scroll events and moves nothing.
  if (Value == GetRecNo()) return;
  DoBeforeScroll();
  Cur()->SetRecNo(Value);
  Resync((1 << rmCenter));
  DoAfterScroll();
}

// --- fields ----------------------------------------------------------------

TRecordBuffer TABSDataSet::GetActiveRecordBuffer() {
  // Decides which record the fields read and write in each state. A null result makes fields read
  // as null in GetFieldData and makes SetFieldData raise. The filter buffer is the cursor's own
  // record, with no id, flag or calculated area to rely on behind it.
  switch (GetState()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue: return ActiveBuffer();
    case dsSetKey: return FKeyBuffer;
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    default: return nullptr;
  }
}

// False means the field is null or there is no record. Buffer may be null when a caller only wants
// to know whether there is a value.
bool TABSDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer rec = GetActiveRecordBuffer();
  if (rec == nullptr) return false;
  if (Field->GetFieldNo() > 0) {
    const auto no = static_cast<std::size_t>(Field->GetFieldNo() - 1);
    // The short way for fields planned by PlanFieldReads, whose bytes need no conversion. The null
    // mark is checked first, since the bytes of a null field are no value.
    if (no < FFieldReads.size() && FFieldReads[no].Size >= 0) {
      const TFieldRead& r = FFieldReads[no];
      if (IsRecordFieldNull(rec, r.Base)) return false;
      if (Buffer != nullptr) std::memcpy(Buffer, rec + r.Offset, static_cast<std::size_t>(r.Size));
      return true;
    }
    // A BLOB's value goes through its stream: here only whether it has one.
    return engine_components::ReadNativeField(*Cur(), Field->GetFieldNo() - 1, rec,
                                              Field->IsBlob() ? nullptr : Buffer);
  }
  if (GetState() == dsFilter) return false;  // the filter sees the stored record only
  // With a DataSize() of 100 and a field offset of 0, byte 107 says whether there is a value and
  // the value starts at byte 108.
  const Byte* p = rec + DataSize() + HeaderSize + Field->GetOffset();
  if (p[0] == 0) return false;
  if (Buffer != nullptr) std::memcpy(Buffer, p + 1, static_cast<size_t>(Field->GetDataSize()));
  return true;
}

void TABSDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState st = GetState();
  if (st != dsEdit && st != dsInsert && st != dsSetKey && st != dsCalcFields && st != dsFilter &&
      st != dsNewValue && st != dsInternalCalc)
    throw EABSException(10007, "Dataset not in edit or insert mode");
  // A key names only the current index's fields.
  if (st == dsSetKey && (Field->GetFieldNo() < 0 || (!FIndexFieldMap.empty() && !GetIsIndexField(Field))))
    throw EABSException(20019, "Field %s is not in the current index", {Field->GetDisplayName()});
  if (Cur() == nullptr) throw EABSException(10051, "Nil pointer occured");
  // A state without a record to write into (internal-calc) refuses the
  // write instead of writing through nothing.
  TRecordBuffer rec = GetActiveRecordBuffer();
  if (rec == nullptr) throw EABSException(10007, "Dataset not in edit or insert mode");
  // The filter's record is the cursor's, which has no calculated area.
  if (st == dsFilter && Field->GetFieldNo() <= 0)
    DatabaseError("Cannot modify a calculated field while filtering", this);
  if (Field->GetFieldNo() > 0) {
    if (st == dsCalcFields) DatabaseError("Cannot modify a data field while calculating", this);
    // Read-only guards the stored value; a search key may still name such a field, as nothing in
    // the table is changed by it.
    if (Field->GetReadOnly() && st != dsSetKey) DatabaseErrorFmt("Field '%s' cannot be modified", {Field->GetDisplayName()});
    // Checked before the write, so a value that is refused leaves the record as it was.
    Field->Validate(Buffer);
    engine_components::WriteNativeField(*Cur(), Field->GetFieldNo() - 1, rec, Buffer, Field->GetDisplayName());
  } else {
    Byte* p = rec + DataSize() + HeaderSize + Field->GetOffset();
    // A null Buffer clears the field by this byte alone; the old value bytes stay but are no
    // longer read.
    p[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(p + 1, Buffer, static_cast<size_t>(Field->GetDataSize()));
  }
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TABSDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  if (Field->GetDataType() == ftWideString && ToNative) {
    const auto& w = *static_cast<const WideString*>(Source);
    const size_t size = static_cast<size_t>(std::max(Field->GetSize(), 0));
    // With a Size of 10 a text of 10 characters passes whole, while one of 12 is cut to its first
    // 9. A field whose Size is 0 is not cut.
    if (w.size() > size && size > 0) {
      const WideString cut = w.substr(0, size - 1);
      inherited::DataConvert(Field, &cut, Dest, true);
      return;
    }
  }
  inherited::DataConvert(Field, Source, Dest, ToNative);
}

std::unique_ptr<TStream> TABSDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && ReadOnly) throw EABSException(10107, "Dataset is in read only mode");
  // The constructor notes a locked table or a vanished record without raising, so that
  // SettleBlobStream can refresh before it reports the failure.
  auto stream = std::make_unique<TABSBLOBStream>(this, Field, Mode);
  SettleBlobStream(*stream);
  return stream;
}

bool TABSDataSet::ReadBlobValue(TField* Field, AnsiString& Value) {
  TABSBLOBStream stream(this, Field, bmRead);
  SettleBlobStream(stream);
  // Takes the bytes over from the stream where it holds them itself, which saves a copy; the
  // stream is of no further use after this.
  stream.TakeValue(Value);
  return true;
}

void TABSDataSet::SettleBlobStream(TABSBLOBStream& Stream) {
  if (Stream.Opened()) return;
  // The record is gone from the table: the rows are read again once, so
  // that the dataset shows the table as it is now, and the caller is told.
  // A refresh whose handlers open memos of records gone as well does not
  // refresh again. A stream refused for the table's lock is not followed by
  // a refresh: that would find the table locked too and show no rows.
  if (Stream.RecordGone() && !FRefreshing) {
    FRefreshing = true;
    try {
      Refresh();
    } catch (...) {
      FRefreshing = false;
      throw;
    }
    FRefreshing = false;
  }
  // Raises even if the refresh went well, since this stream still belongs to the record that has
  // gone.
  Stream.CheckOpened();
}

// --- edits -----------------------------------------------------------------

bool TABSDataSet::OnTemporaryEngine() const {
  // A result of SQL lives there too and is changed by its statements; only
  // a dataset's own table is refused.
  return FExternalCursor == nullptr && dynamic_cast<TABSTemporaryTableData*>(Cur()->TableData) != nullptr;
}

void TABSDataSet::InternalEdit() {
  if (ReadOnly) return;
  if (Cur() == nullptr) throw EABSException(10065, "Nil pointer occured");
  if (ActiveBuffer() == nullptr) throw EABSException(10067, "Nil pointer occured");
  if (OnTemporaryEngine()) RaiseEngineError(-9);
  // The engine answers with a result code, and CheckEngineResult turns a failure into an
  // exception, which is how the edit is refused. Posting, cancelling and deleting report the same
  // way.
  CheckEngineResult(Cur()->EditRecordResult(ActiveBuffer()));
}

void TABSDataSet::InternalPost() {
  if (!GetActive()) throw EABSException(10029, "Dataset is not opened");
  if (GetState() != dsEdit && GetState() != dsInsert)
    throw EABSException(10030, "Dataset is not in insert or edit mode");
  if (ReadOnly) throw EABSException(10032, "Dataset is in read only mode");
  if (Cur() == nullptr) throw EABSException(10048, "Nil pointer occured");
  // The state is the only thing that tells a new row from a changed one; both are posted from the
  // active buffer.
  const bool insert = GetState() == dsInsert;
  CheckEngineResult(Cur()->PostRecordResult(ActiveBuffer(), insert));
}

void TABSDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  (void)Append;
  if (!GetActive()) throw EABSException(10075, "Dataset is not opened");
  if (GetState() != dsInsert) throw EABSException(10076, "Dataset is not in insert or edit mode");
  if (ReadOnly) throw EABSException(10077, "Dataset is in read only mode");
  if (Cur() == nullptr) throw EABSException(10078, "Nil pointer occured");
  // Every failure is reported, lock timeouts and constraint errors too.
  CheckEngineResult(Cur()->PostRecordResult(Buffer, true));
}

void TABSDataSet::InternalCancel() {
  if (Cur() == nullptr) throw EABSException(10066, "Nil pointer occured");
  // The edited buffer, not the cursor's last read, names the BLOB values
  // that the edit wrote.
  TABSLocalCursor& c = *Cur();
  if (TRecordBuffer rec = ActiveBuffer()) std::memcpy(c.CurrentRecord, rec, static_cast<size_t>(c.RecordBufferSize));
  CheckEngineResult(c.CancelRecordResult(GetState() == dsInsert));
}

void TABSDataSet::InternalDelete() {
  if (!GetActive()) throw EABSException(10068, "Dataset is not opened");
  if (ReadOnly) throw EABSException(10069, "Dataset is in read only mode");
  if (Cur() == nullptr) throw EABSException(10070, "Nil pointer occured");
  if (ActiveBuffer() == nullptr) throw EABSException(10071, "Nil pointer occured");
  // Asked before the engine is called, so a row in a dataset's own temporary table is refused
  // whatever its state.
  if (OnTemporaryEngine()) RaiseEngineError(-10);
  CheckEngineResult(Cur()->DeleteRecordResult(ActiveBuffer()));
}

// Which rows are shown is worked out again from the table as it now stands.
void TABSDataSet::InternalRefresh() { Cur()->ResetRecordBitmap(); }

// --- filter ----------------------------------------------------------------

bool TABSDataSet::CursorRecordAccepted() {
  // Kept and restored on every path, because a filter handler can itself cause another record to
  // be read through the filter buffer.
  TRecordBuffer saved = FFilterBuffer;
  // Fields read the cursor's record in place while the state is dsFilter, so testing a row does
  // not disturb the dataset's own buffers.
  FFilterBuffer = Cur()->CurrentRecord;
  const TDataSetState state = SetTempState(dsFilter);
  bool accept = true;
  try {
    // Without a handler, or with events disabled, every row is accepted.
    if (GetOnFilterRecord() && EventsEnabled()) GetOnFilterRecord()(this, accept);
  } catch (...) {
    RestoreState(state);
    FFilterBuffer = saved;
    throw;
  }
  RestoreState(state);
  FFilterBuffer = saved;
  return accept;
}

void TABSDataSet::ApplyFilter() { ApplyFilterFor(GetFiltered()); }

// Puts the filter text and the handler on the cursor, or takes both off. FindRecord passes its own
// choice here, whatever Filtered says.
void TABSDataSet::ApplyFilterFor(bool On) {
  if (!IsCursorOpen()) return;
  if (On && !GetFilter().empty()) {
    Cur()->FilterCaseInsensitive = (GetFilterOptions() & foCaseInsensitive) != 0;
    // The option is worded the other way round: partial comparison is on unless foNoPartialCompare
    // is set.
    Cur()->FilterPartialCompare = (GetFilterOptions() & foNoPartialCompare) == 0;
    Cur()->SetFilter(GetFilter());
  } else {
    Cur()->ClearFilter();
  }
  if (On && GetOnFilterRecord())
    Cur()->OnFilterRecord = [this] { return CursorRecordAccepted(); };
  else
    Cur()->OnFilterRecord = nullptr;
  // Comes last, so that rows are judged by the new settings and not by results kept from the old
  // ones.
  Cur()->ResetRecordBitmap();
}

void TABSDataSet::CursorRestrictionChanged() {
  if (!GetActive()) return;
  CheckBrowseMode();
  Cur()->ResetRecordBitmap();
  First();
}

void TABSDataSet::SetFiltered(bool Value) {
  if (Value == GetFiltered()) return;
  inherited::SetFiltered(Value);
  // A closed dataset only remembers the setting, and InternalOpen applies it. An open one first
  // leaves any edit, then goes to the first row, since the row it stood on may no longer pass.
  if (GetActive()) {
    CheckBrowseMode();
    ApplyFilter();
    First();
  }
}

void TABSDataSet::SetFilterText(const AnsiString& Value) {
  if (Value == GetFilter()) return;
  inherited::SetFilterText(Value);
  // While filtering is off the text has no effect on the rows shown, so nothing is read again;
  // FindRecord picks it up when it searches.
  if (GetActive() && GetFiltered()) {
    CheckBrowseMode();
    ApplyFilter();
    First();
  }
}

void TABSDataSet::SetFilterOptions(TFilterOptions Value) {
  inherited::SetFilterOptions(Value);
  if (GetActive() && GetFiltered()) {
    CheckBrowseMode();
    ApplyFilter();
    First();
  }
}

void TABSDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  inherited::SetOnFilterRecord(Value);
  if (GetActive() && GetFiltered()) {
    CheckBrowseMode();
    ApplyFilter();
    First();
  }
}

// --- search ----------------------------------------------------------------

namespace {
// Gives one engine value for each key field. A single field may come with a bare value or with an
// array of one.
std::vector<TABSVariant> KeyVariants(const Variant& KeyValues, Integer Count) {
  std::vector<TABSVariant> out(static_cast<size_t>(Count));
  if (Count == 1 && !VarIsArray(KeyValues)) {
    out[0].SetAsVariant(KeyValues);
    return out;
  }
  // The array counts from 0, so two fields need a high bound of 1, and 1 + 1 equals the count. A
  // mismatch raises before the cursor is touched.
  if (!VarIsArray(KeyValues) || VarArrayHighBound(KeyValues, 1) + 1 != Count)
    DatabaseError("Locate needs one value for each key field");
  for (Integer i = 0; i < Count; ++i) out[static_cast<size_t>(i)].SetAsVariant(KeyValues[i]);
  return out;
}

Integer KeyFieldCount(const AnsiString& Fields) {
  TStringList l;
  SplitFieldList(Fields, l);
  return l.GetCount();
}
}  // namespace

bool TABSDataSet::Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<TABSVariant> keys = KeyVariants(KeyValues, KeyFieldCount(KeyFields));
  std::vector<const TABSVariant*> ptrs;
  // The pointers refer to the elements of keys, so that vector must not grow or go out of use
  // before the search is over.
  for (const TABSVariant& k : keys) ptrs.push_back(&k);
  const TABSCursorPosition saved = Cur()->SavePosition();
  const bool found = Cur()->Locate(KeyFields, ptrs, (Options & loCaseInsensitive) != 0,
                                     (Options & loPartialKey) != 0);
  SetFound(found);
  if (found) {
    // The search has already moved the cursor. The old position is put back while DoBeforeScroll
    // runs, so its handlers see the dataset where it was, and then the match is taken up again.
    const TABSCursorPosition at = Cur()->SavePosition();
    Cur()->RestorePosition(saved);
    DoBeforeScroll();
    Cur()->RestorePosition(at);
    Resync((1 << rmExact) | (1 << rmCenter));
    DoAfterScroll();
  } else {
    Cur()->RestorePosition(saved);
    // A failed search leaves the active record alone; the dataset is only told not to rely on
    // where the cursor stands.
    CursorPosChanged();
  }
  return found;
}

// Reads values from a matching record without moving the dataset or raising scroll events. The
// search is exact, with case respected and no partial keys, and the result is null if nothing
// matches.
Variant TABSDataSet::Lookup(const AnsiString& KeyFields, const Variant& KeyValues, const AnsiString& ResultFields) {
  CheckBrowseMode();
  std::vector<TABSVariant> keys = KeyVariants(KeyValues, KeyFieldCount(KeyFields));
  std::vector<const TABSVariant*> ptrs;
  for (const TABSVariant& k : keys) ptrs.push_back(&k);
  const TABSCursorPosition saved = Cur()->SavePosition();
  Variant result = Variant::MakeNull();
  if (Cur()->Locate(KeyFields, ptrs, false, false)) {
    // Read the found record through the fields, as the filter does.
    TRecordBuffer prev = FFilterBuffer;
    FFilterBuffer = Cur()->CurrentRecord;
    const TDataSetState state = SetTempState(dsFilter);
    try {
      // The state is dsFilter here, so a calculated field among the result fields reads as null.
      result = GetFieldValues(ResultFields);
    } catch (...) {
      RestoreState(state);
      FFilterBuffer = prev;
      Cur()->RestorePosition(saved);
      throw;
    }
    RestoreState(state);
    FFilterBuffer = prev;
  }
  Cur()->RestorePosition(saved);
  CursorPosChanged();
  return result;
}

// --- BLOB stream -----------------------------------------------------------

TABSBLOBStream::TABSBLOBStream(TABSDataSet* DataSet, TField* Field, TBlobStreamMode Mode)
    : FDataSet(DataSet), FField(Field), FMode(Mode) {
  if (Field->GetFieldNo() <= 0) DatabaseErrorFmt("Field '%s' is not a BLOB field", {Field->GetFieldName()});
  if (Mode != bmRead && DataSet->ReadOnly) throw EABSException(10106, "Dataset is in read only mode");
  // Kept for the destructor, which writes back only if this same buffer is still the active one.
  FRecord = DataSet->GetActiveRecordBuffer();
  if (Mode != bmRead) {
    if (Field->GetReadOnly()) DatabaseErrorFmt("Field '%s' cannot be modified", {Field->GetDisplayName()});
    const TDataSetState st = DataSet->GetState();
    if (st != dsEdit && st != dsInsert) throw EABSException(10111, "Dataset not in edit or insert mode");
  }
  TABSLocalCursor& c = *DataSet->Cur();
  if (FRecord == nullptr) return;  // an empty dataset reads as an empty value
  // The cursor finds the BLOB by what its current record says, so the record in question has to be
  // placed there first.
  std::memcpy(c.CurrentRecord, FRecord, static_cast<size_t>(c.RecordBufferSize));
  // The engine's modes: 0 a new value, 1 read, 2 read and write.
  const Byte engineMode = Mode == bmRead ? 1 : (Mode == bmWrite ? 0 : 2);
  // A browsed record is opened as stored now, by its record id; a record
  // being inserted or edited, or read right now for a filter or calculated
  // fields, is taken as it stands.
  const TDataSetState st = DataSet->GetState();
  const bool isInsert = st == dsInsert, isEdit = st != dsBrowse && !isInsert;
  const TABSCursorPosition saved = c.SavePosition();
  if (st == dsBrowse) {
    // The id lies directly behind the engine's part of the buffer.
    c.CurrentRecordID = TABSRecordID::Load(FRecord + c.RecordBufferSize);
    c.Bof = c.Eof = 0;
  }
  // Reading as bytes is tried first. A stream is opened only if that attempt left no error; after
  // a failure the error stays in the cursor for the code below to pick up.
  try {
    // A value only read comes as its bytes where the table gives them so.
    if (Mode == bmRead && c.ReadBlobBytes(Field->GetFieldNo() - 1, isInsert, isEdit, FBytes))
      FHasBytes = true;
    else if (c.LastResult == 0)
      FStream = c.OpenBlob(Field->GetFieldNo() - 1, engineMode, isInsert, isEdit);
  } catch (...) {
    c.RestorePosition(saved);
    throw;
  }
  c.RestorePosition(saved);
  if (FHasBytes) return;
  // No stream: the table's BLOB lock was not had, or the record is gone.
  if (!FStream) {
    // Kept instead of thrown, so that the caller can look at the reason and refresh before
    // CheckOpened raises it.
    FResult = c.LastResult;
    FResultText = c.LastResultText;
    return;
  }
  if (Mode == bmWrite) {
    // Write mode replaces the value, so the old content goes at once. It counts as modified even
    // if nothing follows, which is how an empty value gets stored.
    FStream->SetSize(0);
    FModified = true;
  }
}

void TABSBLOBStream::CheckOpened() const {
  // A memo must not read as empty nor a write be lost silently.
  if (!Opened()) throw EABSEngineError(FResult, FResultText);
}

void TABSBLOBStream::TakeValue(std::string& Value) {
  if (FHasBytes) {
    // The stream is left empty and at position 0, so this can be done once per stream.
    Value.swap(FBytes);
    FBytes.clear();
    FPosition = 0;
    return;
  }
  Value.assign(static_cast<size_t>(std::max<Int64>(GetSize(), 0)), '\0');
  // The stream may have been read before, and the whole value is wanted.
  Seek(Int64{0}, soBeginning);
  if (!Value.empty()) ReadBuffer(Value.data(), static_cast<Integer>(Value.size()));
}

TABSBLOBStream::~TABSBLOBStream() {
  // A stream that holds plain bytes, or that could not be opened, has nothing to close or write
  // back.
  if (!FStream) return;
  TABSLocalCursor* c = FDataSet->Cur();
  try {
    if (c == nullptr) {
      FStream.reset();
    } else if (FModified && FDataSet->GetActiveRecordBuffer() == FRecord) {
      // Closing can change what the record says about its BLOB. The record is therefore lent to
      // the cursor, the stream closed, and the result copied back to the dataset's buffer; without
      // the copy back the post would use the old BLOB entry.
      std::memcpy(c->CurrentRecord, FRecord, static_cast<size_t>(c->RecordBufferSize));
      FStream->Changed = 1;
      c->CloseBlob(std::move(FStream));
      std::memcpy(FRecord, c->CurrentRecord, static_cast<size_t>(c->RecordBufferSize));
      FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
    } else {
      // The record it was opened on is gone: nothing to write.
      FStream->Changed = 0;
      c->CloseBlob(std::move(FStream));
    }
  } catch (...) {
  }
}

Integer TABSBLOBStream::Read(void* Buffer, Integer Count) {
  if (FHasBytes) {
    const Int64 left = static_cast<Int64>(FBytes.size()) - FPosition;
    // With 10 bytes and the position at 8, a request for 5 returns 2 and the next one returns 0. A
    // count of zero or less also reads nothing.
    const Integer n = Count <= 0 || left <= 0 ? 0 : static_cast<Integer>(std::min<Int64>(Count, left));
    if (n > 0) std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  return FStream ? FStream->Read(Buffer, Count) : 0;
}

Integer TABSBLOBStream::Write(const void* Buffer, Integer Count) {
  if (FMode == bmRead || !FStream) throw EABSException(10115, "Cannot write to read only stream");
  const Integer written = FStream->Write(Buffer, Count);
  // Counts as a change even if fewer bytes were written than asked for, so a part that did get
  // through is not dropped on closing.
  if (Count > 0) FModified = true;
  return written;
}

Int64 TABSBLOBStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  if (FHasBytes) {
    const Int64 base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : static_cast<Int64>(FBytes.size());
    // Held at 0 but not at the end: in 10 bytes a move to 15 is accepted, and the next Read finds
    // nothing left and returns 0.
    FPosition = std::max<Int64>(0, base + Offset);
    return FPosition;
  }
  return FStream ? FStream->Seek(Offset, Origin) : 0;
}

Int64 TABSBLOBStream::GetSize() {
  if (FHasBytes) return static_cast<Int64>(FBytes.size());
  return FStream ? FStream->GetSize() : 0;
}

void TABSBLOBStream::SetSize(Int64 NewSize) {
  if (FMode == bmRead || !FStream) throw EABSException(10116, "Cannot write to read only stream");
  FStream->SetSize(NewSize);
  // Marked as changed only if the new size really took effect.
  if (FStream->GetSize() == NewSize) FModified = true;
}
