/*
 * Keeps a sliding window of record buffers over a cursor that descendants supply through the
 * Internal... methods and GetRecord, and runs the edit, insert, post and delete states on top of
 * it. Navigation and editing first settle pending edits through CheckBrowseMode, then move the
 * cursor, refill the window and report through DataEvent, which passes the news to the data
 * sources. While open, FBuffers holds one buffer more than FBufferCount; the one at index
 * FRecordCount is the spare that fetches read into. FActiveRecord is the user's record in the
 * window, FCurrentRecord the buffer the cursor stands on, or -1 when that is unknown.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/db/bcd.h"
#include "platform/db/data_source.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/text_case.h"

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner),
      FFields(this),
      FFieldDefs(std::make_unique<TFieldDefs>(this)),
      FIndexDefs(std::make_unique<TIndexDefs>(this)) {
  FFieldDefs->PropName = "FieldDefs";
  FIndexDefs->PropName = "IndexDefs";
}

// The back pointers are cleared directly, not through the sources' own setter, so that nothing
// edits FDataSources while it is being walked. After this neither a field nor a source can reach
// the freed dataset through FDataSet.
TDataSet::~TDataSet() {
  // Persistent fields and data sources outlive us: let them forget us.
  for (TField* f : FFields) f->FDataSet = nullptr;
  FFields.Clear();
  for (TDataSource* ds : FDataSources) ds->FDataSet = nullptr;
  FDataSources.clear();
}

void TDataSet::BeforeDestruction() {
  // Close while the descendant is whole; the owner's handlers may already
  // be gone, so no user events run from here on.
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    // A dataset that cannot close cleanly is still freed.
  }
  inherited::BeforeDestruction();
}

void TDataSet::DescribeClass(TClassBuilder<TDataSet>& c) {
  c.Property("Active", &TDataSet::GetActive, &TDataSet::SetActive).Default(false);
  c.Property("AutoCalcFields", &TDataSet::GetAutoCalcFields, &TDataSet::SetAutoCalcFields).Default(true);
  c.Property("Filter", &TDataSet::GetFilter, &TDataSet::SetFilter);
  c.Property("Filtered", &TDataSet::GetFiltered, &TDataSet::SetFiltered).Default(false);
  c.Property("FilterOptions", &TDataSet::GetFilterOptions, &TDataSet::SetFilterOptions)
      .Type(db::FilterOptionsTypeInfo())
      .Default(0);
  c.Property("BeforeOpen", &TDataSet::BeforeOpen);
  c.Property("AfterOpen", &TDataSet::AfterOpen);
  c.Property("BeforeClose", &TDataSet::BeforeClose);
  c.Property("AfterClose", &TDataSet::AfterClose);
  c.Property("BeforeInsert", &TDataSet::BeforeInsert);
  c.Property("AfterInsert", &TDataSet::AfterInsert);
  c.Property("BeforeEdit", &TDataSet::BeforeEdit);
  c.Property("AfterEdit", &TDataSet::AfterEdit);
  c.Property("BeforePost", &TDataSet::BeforePost);
  c.Property("AfterPost", &TDataSet::AfterPost);
  c.Property("BeforeCancel", &TDataSet::BeforeCancel);
  c.Property("AfterCancel", &TDataSet::AfterCancel);
  c.Property("BeforeDelete", &TDataSet::BeforeDelete);
  c.Property("AfterDelete", &TDataSet::AfterDelete);
  c.Property("BeforeScroll", &TDataSet::BeforeScroll);
  c.Property("AfterScroll", &TDataSet::AfterScroll);
  c.Property("BeforeRefresh", &TDataSet::BeforeRefresh);
  c.Property("AfterRefresh", &TDataSet::AfterRefresh);
  c.Property("OnCalcFields", &TDataSet::OnCalcFields);
  c.Property("OnDeleteError", &TDataSet::OnDeleteError);
  c.Property("OnEditError", &TDataSet::OnEditError);
  c.Property("OnFilterRecord", &TDataSet::GetOnFilterRecord, &TDataSet::SetOnFilterRecord);
  c.Property("OnNewRecord", &TDataSet::OnNewRecord);
  c.Property("OnPostError", &TDataSet::OnPostError);
}

// ------------------------------------------------------------------ state

bool TDataSet::GetActive() const { return FState != dsInactive && FState != dsOpening; }

// Only dsInactive fails here, while CheckInactive goes by GetActive, which is also false in
// dsOpening. A dataset in dsOpening therefore passes both checks.
void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError(db::SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (GetActive()) DatabaseError(db::SDataSetOpen, this);
}

// Every real change of state clears FModified, so a record entering dsEdit starts unmodified.
// Setting the same state again does neither that nor send an event.
void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Switches state silently for a short internal step. Raising FDisableCount mutes most events
// meanwhile, but unlike DisableControls it records no state to catch up on. Each call needs a
// matching RestoreState with the returned value, on the exception path too, or the controls stay
// muted.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState old = FState;
  FState = Value;
  ++FDisableCount;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
  --FDisableCount;
  FState = Value;
}

void TDataSet::SetActive(bool Value) {
  // While the component is being read from its stream the wanted value is only noted; Loaded opens
  // the dataset afterwards. Active may thus come before the properties that the open depends on.
  if (InState(csReading) || InState(csLoading)) {
    FStreamedActive = Value;
    return;
  }
  if (GetActive() == Value) return;
  if (Value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // Nothing stays half open.
      try {
        // The state is set directly, without an event: the links have not yet been told of this
        // open, so there is nothing to take back. CloseCursor then frees whatever the open got as
        // far as making.
        FState = dsInactive;
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    // Stands outside the guarded part: an exception from an AfterOpen or AfterScroll handler
    // reaches the caller with the dataset left open.
    OpenCursorComplete();
  } else {
    DoBeforeClose();
    // The state goes first, so links hear of the closing while the record buffers still exist, and
    // GetActive already answers false when CloseCursor frees them.
    SetState(dsInactive);
    CloseCursor();
    DoAfterClose();
  }
}

void TDataSet::Loaded() {
  inherited::Loaded();
  if (FStreamedActive) {
    FStreamedActive = false;
    SetActive(true);
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) InternalInitFieldDefs();
  else DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // With no fields present before the open, the dataset counts as using default fields. This must
  // be noted before InternalOpen, which may create fields and so change the count.
  FDefaultFields = FFields.GetCount() == 0;
  // Only fields this open makes count as bound when made.
  FFieldsBoundWhenMade = -1;
  InternalOpen();
  // Must precede UpdateBufferCount: until this is set, SetBufferCount only records the wanted size
  // and allocates nothing, and the fetch below would have no buffer to read into.
  FInternalOpenComplete = true;
  // Browse state before the first fetch, so that calculated fields and the
  // descendant see an open dataset; the state event follows once filled.
  FState = dsBrowse;
  FModified = false;
  UpdateBufferCount();
  ClearBuffers();
  InternalFirst();
  GetNextRecords();
  // Set after the fetch because ActivateBuffers clears both flags when the first record arrives.
  // An empty dataset ends up with both true.
  FBOF = true;
  FEOF = FRecordCount == 0;
}

void TDataSet::OpenCursorComplete() {
  DataEvent(deUpdateState, 0);
  DoAfterOpen();
  if (!IsEmpty()) DoAfterScroll();
}

// Also serves after a failed open, so each step must bear a half-made state; InternalClose runs
// only if the cursor did open. The buffers are released before that, while the descendant's cursor
// is still there for FreeRecordBuffer.
void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  FInternalOpenComplete = false;
  SetBufListSize(0);
  FBufferCount = 0;
  ClearBuffers();
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    // A closed dataset reads its definitions through an information-only
    // open of the cursor.
    OpenCursor(true);
  }
}

void TDataSet::SetFieldDefs(TFieldDefs* Value) { FFieldDefs->Assign(Value); }
void TDataSet::SetIndexDefs(TIndexDefs* Value) { FIndexDefs->Assign(Value); }

void TDataSet::InternalHandleException() {}

// Calls nest, and only the outermost one notes the state to compare with later. FEnableEvent
// starts at deDataSetChange and can only be raised to deLayoutChange, so the links are told to
// redraw even if nothing was reported in between.
void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  // State events were swallowed while disabled, so one is sent now if the state differs from the
  // noted one. The data event follows only if the dataset was open at both ends; an open or close
  // in between is covered by the state event alone.
  if (FState != FDisableState) DataEvent(deUpdateState, 0);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(db::SDataSetReadOnly, this);
}

// Settles pending work before anything that leaves the record. UpdateRecord has the controls write
// their values first, since only then does FModified tell whether there is something to post. An
// edit or insert that changed nothing is cancelled, so an untouched new record simply disappears.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified) Post();
      else Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(db::SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

bool TDataSet::IsLinkedTo(TDataSource* DataSource) const {
  // Walk up the master chain of DataSource's dataset.
  int guard = 0;
  while (DataSource && guard++ < 1000) {
    TDataSet* ds = DataSource->GetDataSet();
    if (!ds) return false;
    if (ds == this) return true;
    DataSource = ds->GetDataSource();
  }
  return false;
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (FBuffers.empty()) return nullptr;
  return FBuffers[static_cast<std::size_t>(FActiveRecord)];
}

// The spare buffer, just past the records of the window. Its contents last only until the next
// fetch or Resync, which read into the same buffer.
TRecordBuffer TDataSet::TempBuffer() const {
  if (FBuffers.empty()) return nullptr;
  return FBuffers[static_cast<std::size_t>(FRecordCount)];
}

// Grows and shrinks at the end only, so the buffers that stay keep their index and contents. Each
// buffer goes back through FreeRecordBuffer, the counterpart of the AllocRecordBuffer that made
// it.
void TDataSet::SetBufListSize(Integer Value) {
  const auto want = static_cast<std::size_t>(Value);
  while (FBuffers.size() > want) {
    TRecordBuffer b = FBuffers.back();
    FBuffers.pop_back();
    if (b) FreeRecordBuffer(b);
  }
  while (FBuffers.size() < want) FBuffers.push_back(AllocRecordBuffer());
}

// Resizes the window without losing the active record. A value below 1 counts as 1, and before the
// open completes the size is only noted for later.
void TDataSet::SetBufferCount(Integer Value) {
  if (Value < 1) Value = 1;
  if (Value == FBufferCount && !FBuffers.empty()) return;
  if (!FInternalOpenComplete) {
    FBufferCount = Value;
    return;
  }
  if (Value < FBufferCount && FRecordCount > Value) {
    // Keep the records around the active one.
    const Integer drop = std::min(FActiveRecord, FRecordCount - Value);
    for (Integer i = 0; i < drop; ++i) MoveBuffer(0, FRecordCount);
    FActiveRecord -= drop;
    if (FCurrentRecord >= 0) FCurrentRecord -= drop;
    FRecordCount = std::min(FRecordCount - drop, Value);
    if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
  }
  // The spare buffer sits right after the records; keep it at index
  // FRecordCount after the resize (buffers beyond are equivalent).
  SetBufListSize(Value + 1);
  FBufferCount = Value;
  // A larger window is filled with the records that follow; only if the end of the data comes
  // first are earlier ones fetched in front. GetPriorRecord shifts FActiveRecord along, so the
  // same record stays active.
  if (FRecordCount > 0 && FRecordCount < FBufferCount) {
    GetNextRecords();
    if (FRecordCount < FBufferCount) GetPriorRecords();
  }
  for (TDataSource* ds : FDataSources)
    for (TDataLink* link : ds->FDataLinks) link->UpdateRange();
}

// The window is as large as the most demanding link of any source wants, and at least 1. Needs to
// run whenever a source or link comes or goes or a link changes its BufferCount.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen() && !FInternalOpenComplete) return;
  Integer count = 1;
  for (TDataSource* ds : FDataSources)
    for (TDataLink* link : ds->FDataLinks) count = std::max(count, link->GetBufferCount());
  SetBufferCount(count);
}

// Forgets the window but keeps the buffers allocated. With FRecordCount at 0, the next fetch
// starts from wherever the cursor stands, so First, Last and the open call this before they
// position it.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = false;
  FEOF = false;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

// Only the pointer moves, not the record data. NewIndex counts in the list after the removal:
// moving 0 to 3 in A B C S gives B C S A.
void TDataSet::MoveBuffer(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  TRecordBuffer b = FBuffers[static_cast<std::size_t>(CurIndex)];
  FBuffers.erase(FBuffers.begin() + CurIndex);
  FBuffers.insert(FBuffers.begin() + NewIndex, b);
}

// Brings the cursor to the record in buffer Index, by the buffer's bookmark flag. A buffer flagged
// bfBOF or bfEOF has no record of its own and stands for an end of the data. FCurrentRecord is set
// last, so a failed move is not taken for a done one.
void TDataSet::SetCurrentRecord(Integer Index) {
  if (FCurrentRecord == Index) return;
  TRecordBuffer b = FBuffers[static_cast<std::size_t>(Index)];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    // The record being inserted is not in the cursor yet: the record after
    // it is the one the cursor is on.
    if (FState == dsInsert && FCurrentRecord == FActiveRecord &&
        GetBookmarkFlag(ActiveBuffer()) == bfInserted)
      mode = gmCurrent;
  }
  // Reads into the spare buffer, so a failed fetch leaves the window's records intact. In a full
  // window the oldest buffer then goes behind the new record and becomes the spare. For example A
  // B C with D fetched becomes B C D, spare A. FActiveRecord is left alone, so the caller must
  // adjust it.
  const bool ok = GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], mode, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      if (FRecordCount < FBufferCount) ++FRecordCount;
      else MoveBuffer(0, FRecordCount);
    }
    FCurrentRecord = FRecordCount - 1;
  } else {
    // The failed read may have left the cursor off any record in the window, so its place is
    // treated as unknown and the next fetch positions it afresh.
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], gmPrior, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      // The new record goes in front. While the window still has room, all indexes shift by one
      // and FActiveRecord follows its record. In a full window the last record falls into the
      // spare place instead and FActiveRecord stays, now naming the record before the one it did.
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

Integer TDataSet::GetNextRecords() {
  Integer n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

Integer TDataSet::GetPriorRecords() {
  Integer n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

// Rebuilds the window around the cursor's record after the data changed underneath. With rmExact
// that record must still exist, or an exception is raised. Otherwise the following and then the
// preceding record will do, and if there is none the dataset becomes empty with Bof and Eof both
// true.
void TDataSet::Resync(TResyncMode Mode) {
  CheckActive();
  TRecordBuffer spare = FBuffers[static_cast<std::size_t>(FRecordCount)];
  if (Mode & (1u << rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(db::SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    FBOF = true;
    FEOF = true;
    DataEvent(deDataSetChange, 0);
    return;
  }
  // How many records to put above the found one: half the window for rmCenter, for example 4 of
  // 10, or else as many as before, so that the record keeps its row in a grid.
  Integer before = (Mode & (1u << rmCenter)) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::SetBlockReadSize(Integer Value) {
  if (Value > 0) {
    CheckActive();
    if (FState != dsBlockRead) {
      // Pending edits must be settled before the switch, because in dsBlockRead DataEvent passes
      // nothing on and the controls could no longer write their values.
      CheckBrowseMode();
      FBlockReadSize = Value;
      SetState(dsBlockRead);
    } else {
      FBlockReadSize = Value;
    }
  } else {
    FBlockReadSize = 0;
    if (FState == dsBlockRead) SetState(dsBrowse);
  }
}

// ------------------------------------------------------------- navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    // Must leave the cursor before the first record, since the fetch that follows asks for the
    // next one.
    InternalFirst();
    GetNextRecords();
  } catch (...) {
    // Even when a fetch fails, the flags are made to fit what was read and the links are told, so
    // they do not go on showing the old window.
    FBOF = true;
    FEOF = FRecordCount == 0;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  FBOF = true;
  FEOF = FRecordCount == 0;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // Reads backwards from the end. Each further record goes in front and pushes FActiveRecord on:
    // with a window of 3 over 10 records it reads 10, 9 and 8, and record 10 ends up active at
    // index 2.
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    FBOF = FRecordCount == 0;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  FEOF = true;
  FBOF = FRecordCount == 0;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Answers how far it really moved, negative for backwards. Eof and Bof are set only when a step
// beyond the end fails: from the first of 3 records, MoveBy(2) returns 2 with Eof false, while
// MoveBy(5) returns 2 with Eof true. The scroll events run even if nothing moves.
Integer TDataSet::MoveBy(Integer Distance) {
  CheckBrowseMode();
  Integer moved = 0;
  DoBeforeScroll();
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    const Integer oldCount = FRecordCount;
    intptr_t scroll = 0;
    // A window that gained records is reported as a change, since rows were added. Otherwise the
    // links get the number of records the window shifted, which is 0 when only the active record
    // moved within it.
    auto finish = [&] {
      if (FRecordCount != oldCount) DataEvent(deDataSetChange, 0);
      else DataEvent(deDataSetScroll, scroll);
    };
    try {
      while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          const bool full = FRecordCount == FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          // Only a fetch into a full window shifts it. With 5 records, a window of 3 and active
          // index 1, MoveBy(3) first steps to index 2, then fetches twice: scroll is 2 and the
          // active index stays 2.
          if (full) ++scroll;  // the window moved one record on
          FActiveRecord = FRecordCount - 1;
        }
        --Distance;
        ++moved;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          const bool full = FRecordCount == FBufferCount;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          if (full) --scroll;
          FActiveRecord = 0;
        }
        ++Distance;
        --moved;
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }
  DoAfterScroll();
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // The cursor is put on the active record first, so that after InternalRefresh the window is
  // rebuilt around it, or around a neighbour if it has gone.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  DoAfterRefresh();
}

// This and the two methods below answer "not found" without moving; a descendant that can search
// overrides them.
bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(const AnsiString&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const AnsiString&, const Variant&, const AnsiString&) { return Null(); }

// -------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark() {
  TBookmark b;
  // An empty bookmark means there is no place to return to, and GotoBookmark ignores it. A record
  // still being inserted gives one too, as its flag is not bfCurrent.
  if (FState == dsInactive || FState == dsSetKey || IsEmpty() || FBookmarkSize <= 0) return b;
  if (GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return b;
  b.resize(static_cast<std::size_t>(FBookmarkSize));
  GetBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  // Demands the very record: if it is gone this raises rather than settling on a neighbour. The
  // record is shown mid-window where the data allows.
  Resync((1u << rmExact) | (1u << rmCenter));
  DoAfterScroll();
}

Integer TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// ---------------------------------------------------------------- editing

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

// Runs a cursor operation with the cursor on the active record and lets the handler decide on a
// database error. Positioning is inside the loop, because a failed attempt may have moved the
// cursor before a retry. Other exceptions pass straight through, and without a handler the
// original error is rethrown.
void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      Operation();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (ErrorEvent && EventsEnabled()) ErrorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort("Operation aborted");
      // daRetry: once more.
    }
  }
}

void TDataSet::Edit() {
  // A record already being edited or inserted is left as it is, so controls may call this on each
  // keystroke.
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Append();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  // Comes only after InternalEdit succeeded, so a refused edit leaves the dataset browsing.
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The failed new record is abandoned: the cursor goes back to the place its buffer stands for
    // while that buffer is still in the window, and Resync then replaces it with real records.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Defaults that OnNewRecord filled in do not count as the user's changes. A new record left
  // untouched is therefore cancelled by CheckBrowseMode, not posted.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, while the active buffer is still the record to insert in front
  // of.
  const TBookmark current = GetBookmark();
  // The spare buffer becomes the active one; the records from the active
  // one on move down a place.
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  // The new buffer needs a place for SetCurrentRecord to go to. It borrows the bookmark of the
  // record it pushes down, or stands for the start of the data if there are no records.
  if (FRecordCount == 0) SetBookmarkFlag(b, bfBOF);
  else if (!current.empty()) SetBookmarkData(b, current.data());
  // A full window cannot grow, so its last record slides into the spare place. A B C with B active
  // becomes A, new, B, with C as the spare.
  if (FRecordCount < FBufferCount) ++FRecordCount;
  // The cursor is unchanged, but the buffer indexes moved.
  if (FCurrentRecord >= FActiveRecord) ++FCurrentRecord;
  // The record the cursor stands on was pushed out of the window, so no index can name it any
  // more.
  if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer b = FBuffers[0];
  InitRecord(b);
  // Flagged as the end of the data, so the GetPriorRecords below starts from InternalLast and puts
  // the final records above the new one. With a window of 3 over 10 records it holds 9, 10 and the
  // new one, active at index 2.
  SetBookmarkFlag(b, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Post() {
  // Raises unless a record is being edited or a key is being set. It also collects the controls'
  // pending values before the handlers and the checks below look at the record.
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation([this] { InternalPost(); }, OnPostError);
  // Reached only if InternalPost succeeded. After an error the dataset stays in dsEdit or dsInsert
  // with the entered values, so the user can correct them. Resync then follows the record to
  // wherever the cursor now has it.
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

// Checks the required fields only; storing the record is the descendant's part. Fields that are
// read-only, calculated or looked up are exempt. The focus moves before the exception, so the user
// lands on the empty field.
void TDataSet::InternalPost() {
  for (TField* f : FFields) {
    if (f->Required && !f->GetReadOnly() && f->GetFieldKind() == fkData && f->IsNull()) {
      f->FocusControl();
      DatabaseErrorFmt(db::SFieldRequired, {f->GetDisplayName()});
    }
  }
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // The cursor must be placed while the edited or inserted buffer is still in the window, as its
  // bookmark is what leads back. Resync afterwards reads the stored record over the discarded
  // values.
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(db::SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  // The deleted record cannot be read again, so the following one takes its place, or the
  // preceding one if the last was deleted. With none left the dataset is empty.
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<Variant>& Values) {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(db::SNotEditing, this);
  for (std::size_t i = 0; i < Values.size() && i < static_cast<std::size_t>(FFields.GetCount()); ++i) {
    // An empty Variant skips its field and a Null clears it: {Unassigned, Null, 5} leaves the
    // first field alone, clears the second and sets the third to 5. Values beyond the last field
    // are ignored.
    if (VarIsEmpty(Values[i])) continue;
    TField* f = FFields[static_cast<Integer>(i)];
    if (VarIsNull(Values[i])) f->Clear();
    else f->SetValue(Values[i]);
  }
}

void TDataSet::InsertRecord(const std::vector<Variant>& Values) {
  Insert();
  SetFields(Values);
  Post();
}

void TDataSet::AppendRecord(const std::vector<Variant>& Values) {
  Append();
  SetFields(Values);
  Post();
}

void TDataSet::ClearFields() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(db::SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  // Resets the record in place, so bookmark and position stay. Calculated fields are then worked
  // out again from the cleared values, except while a key is being set.
  InternalInitRecord(ActiveBuffer());
  if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

// ------------------------------------------------------ calculated fields

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize <= 0) return;
  const TDataSetState saved = SetTempState(dsCalcFields);
  TRecordBuffer savedBuffer = FCalcBuffer;
  FCalcBuffer = Buffer;
  try {
    CalculateFields(Buffer);
  } catch (...) {
    FCalcBuffer = savedBuffer;
    RestoreState(saved);
    throw;
  }
  FCalcBuffer = savedBuffer;
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  // Cleared first, so that a field left unassigned shows no value from another record. Lookup
  // fields are filled before OnCalcFields, whose handler may thus use them.
  ClearCalcFields(Buffer);
  for (TField* f : FFields)
    if (f->GetFieldKind() == fkLookup) CalcLookupValue(f);
  if (EventsEnabled()) DoOnCalcFields();
}

void TDataSet::CalcLookupValue(TField* Field) {
  TDataSet* lookup = Field->GetLookupDataSet();
  // Returning early leaves the field empty, as CalculateFields has just cleared it. A closed
  // lookup dataset is therefore no error.
  if (!lookup || !lookup->GetActive() || Field->KeyFields.empty() || Field->LookupKeyFields.empty() ||
      Field->LookupResultField.empty())
    return;
  const Variant key = GetFieldValues(Field->KeyFields);
  // A key with a Null part finds nothing.
  if (VarIsNull(key)) return;
  if (VarIsArray(key)) {
    for (Integer i = VarArrayLowBound(key, 1); i <= VarArrayHighBound(key, 1); ++i)
      if (VarIsNull(VarArrayGet(key, i))) return;
  }
  Field->SetValue(lookup->Lookup(Field->LookupKeyFields, key, Field->LookupResultField));
}

// ------------------------------------------------------------- field data

namespace {

// A zeroed buffer for one field's native form while it is converted: on the
// stack for the usual few bytes (every read of a number passes here), on
// the heap for long texts.
class TNativeScratch {
 public:
  // The two extra bytes leave room for the 16-bit zero that DataConvert writes after a wide
  // string. A buffer size of 62 just fits the local 64 bytes, while 63 goes to the heap.
  explicit TNativeScratch(const TField* Field) {
    const std::size_t need = static_cast<std::size_t>(std::max(Field->GetBufferSize(), 0)) + 2;
    if (need <= sizeof FLocal) {
      std::memset(FLocal, 0, need);
      FData = FLocal;
    } else {
      FHeap.assign(need, 0);
      FData = FHeap.data();
    }
  }
  Byte* Data() { return FData; }

 private:
  alignas(16) Byte FLocal[64];
  std::vector<Byte> FHeap;
  // May point into this very object, so a copy or a move would leave it aimed at the old one.
  Byte* FData;
};

}  // namespace

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  // A null Buffer means there is nowhere to convert to, so the call goes straight on, as native
  // format does. Otherwise Buffer is written only when the field has a value.
  if (NativeFormat || !Buffer) return GetFieldData(Field, Buffer);
  TNativeScratch native(Field);
  const bool has = GetFieldData(Field, native.Data());
  if (has) DataConvert(Field, native.Data(), Buffer, false);
  return has;
}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  if (NativeFormat || !Buffer) {
    SetFieldData(Field, Buffer);
    return;
  }
  TNativeScratch native(Field);
  DataConvert(Field, Buffer, native.Data(), true);
  SetFieldData(Field, native.Data());
}

// Translates between the form in the record buffer and the form TField works with. Values are
// copied with memcpy because a field may lie at any offset in a record, aligned or not.
void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  switch (Field->GetDataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      if (ToNative) {
        TDateTime dt;
        std::memcpy(&dt, Source, sizeof dt);
        // A date keeps the day number, a time the milliseconds since midnight, a date-time both as
        // one count of milliseconds in a double. For the TDateTime 1.5 the day is 693595, one past
        // day 0, and the time 43200000.
        const TTimeStamp ts = DateTimeToTimeStamp(dt);
        if (Field->GetDataType() == ftDate) std::memcpy(Dest, &ts.Date, 4);
        else if (Field->GetDataType() == ftTime) std::memcpy(Dest, &ts.Time, 4);
        else {
          const double ms = static_cast<double>(TimeStampToMSecs(ts));
          std::memcpy(Dest, &ms, 8);
        }
      } else {
        TTimeStamp ts;
        TDateTime dt = 0;
        if (Field->GetDataType() == ftDate) {
          std::memcpy(&ts.Date, Source, 4);
          ts.Time = 0;
          dt = TimeStampToDateTime(ts);
        } else if (Field->GetDataType() == ftTime) {
          std::memcpy(&ts.Time, Source, 4);
          ts.Date = 693594;  // day 0: only the time of day
          dt = TimeStampToDateTime(ts);
        } else {
          double ms;
          std::memcpy(&ms, Source, 8);
          // The buffer may come from a damaged file: a number with no
          // integer part raises instead of being converted undefined.
          dt = TimeStampToDateTime(MSecsToTimeStamp(Trunc(ms)));
        }
        std::memcpy(Dest, &dt, sizeof dt);
      }
      return;
    }
    case ftBCD: {
      if (ToNative) {
        Currency c;
        std::memcpy(&c, Source, sizeof c);
        TBcd b;
        // A field without a Size gets 4 decimals, as many as Currency holds. A value that does not
        // fit raises an error naming the field.
        if (!CurrToBCD(c, b, 32, Field->GetSize() > 0 ? Field->GetSize() : 4))
          DatabaseErrorFmt(db::SFieldValueError, {Field->GetDisplayName()});
        std::memcpy(Dest, &b, sizeof b);
      } else {
        TBcd b;
        std::memcpy(&b, Source, sizeof b);
        Currency c = 0;
        if (!BCDToCurr(b, c)) DatabaseErrorFmt(db::SFieldValueError, {Field->GetDisplayName()});
        std::memcpy(Dest, &c, sizeof c);
      }
      return;
    }
    case ftWideString: {
      const auto size = static_cast<std::size_t>(std::max(Field->GetSize(), 0));
      if (ToNative) {
        const auto& w = *static_cast<const WideString*>(Source);
        // Text longer than the field's Size is cut, and the closing zero goes right after what was
        // copied: 8 characters into a Size of 5 write 5 and the zero.
        const std::size_t n = std::min(w.size(), size);
        std::memcpy(Dest, w.data(), n * 2);
        const char16_t zero = 0;
        std::memcpy(static_cast<Byte*>(Dest) + n * 2, &zero, 2);
      } else {
        const auto* p = static_cast<const Byte*>(Source);
        WideString w;
        // Stops at Size as well as at a zero, so text that fills the field completely needs no
        // terminator.
        for (std::size_t i = 0; i < size; ++i) {
          char16_t c;
          std::memcpy(&c, p + i * 2, 2);
          if (c == 0) break;
          w.push_back(c);
        }
        *static_cast<WideString*>(Dest) = std::move(w);
      }
      return;
    }
    default:
      std::memcpy(Dest, Source, static_cast<std::size_t>(std::max(Field->GetDataSize(), 0)));
  }
}

// Null means no blob support here; a descendant with blobs overrides this and ReadBlobValue.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

bool TDataSet::ReadBlobValue(TField*, AnsiString&) { return false; }

// ------------------------------------------------------------ field lists

TField* TDataSet::FieldByName(std::string_view FieldName) const {
  TField* f = FFields.FindField(FieldName);
  if (!f) DatabaseErrorFmt(db::SFieldNotFound, {FieldName}, this);
  return f;
}

void TDataSet::GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const {
  List.clear();
  for (const AnsiString& name : SplitFieldNames(FieldNames)) List.push_back(FieldByName(name));
}

void TDataSet::GetFieldNames(std::vector<AnsiString>& List) {
  // Without field objects, as in a closed dataset with default fields, the names come from the
  // definitions, which are brought up to date first.
  if (FFields.GetCount() > 0) {
    FFields.GetFieldNames(List);
  } else {
    FFieldDefs->Update();
    FFieldDefs->GetItemNames(List);
  }
}

Variant TDataSet::GetFieldValues(std::string_view FieldNames) const {
  std::vector<TField*> list;
  GetFieldList(list, FieldNames);
  // One name gives the plain value; several give an array in the order of the names, the form in
  // which CalcLookupValue passes a key to Lookup.
  if (list.size() == 1) return list[0]->GetValue();
  std::vector<Variant> values;
  for (TField* f : list) values.push_back(f->GetValue());
  return VarArrayOf(values);
}

void TDataSet::SetFieldValues(std::string_view FieldNames, const Variant& Value) {
  std::vector<TField*> list;
  GetFieldList(list, FieldNames);
  if (list.size() == 1 && !VarIsArray(Value)) {
    list[0]->SetValue(Value);
    return;
  }
  // Elements are matched by position from the array's own low bound: with bounds 1 to 2 the first
  // field gets element 1. A single field given an array takes its first element.
  for (std::size_t i = 0; i < list.size(); ++i)
    list[i]->SetValue(VarArrayGet(Value, VarArrayLowBound(Value, 1) + static_cast<Integer>(i)));
}

void TDataSet::CreateFields() {
  const Integer count = FFieldDefs->GetCount();
  // While the dataset has no fields and its definitions' names differ, no
  // field made here can clash with another: the list is not searched for
  // each newcomer's name, as a field joining by itself must do.
  const bool fresh = FFields.GetCount() == 0 && FFieldDefs->NamesDistinct();
  if (fresh) CheckInactive();
  const std::size_t before = FFields.FList.size();
  FFieldsBoundWhenMade = -1;
  Integer calcSize = 0;
  try {
    for (Integer i = 0; i < count; ++i) {
      TFieldDef* def = FFieldDefs->GetItem(i);
      if (def->GetDataType() == ftUnknown) continue;
      if (!fresh) {
        def->CreateField(this);
        continue;
      }
      std::unique_ptr<TField> f = def->NewField(this);
      // Made from definition i, the field is bound to it as BindFields
      // would bind it, without searching the definitions for its name.
      BindToDefinition(f.get(), def, i, calcSize);
      // The pointer keeps ownership until InsertComponent has succeeded; release then leaves the
      // field to the dataset as its owner.
      f->FDataSet = this;
      FFields.Add(f.get());
      InsertComponent(f.get());  // should it raise, the field leaves the list as it goes
      f.release();
    }
    if (fresh) {
      FCalcFieldsSize = calcSize;
      // Tells the next BindFields that these fields are bound already. The count acts as the
      // check: a field added or removed in between makes it bind afresh.
      FFieldsBoundWhenMade = FFields.GetCount();
    }
  } catch (...) {
    // All or none: fields left from a failed open would pass for
    // persistent ones at the next.
    while (FFields.FList.size() > before) {
      TField* f = FFields.FList.back();
      if (f->GetOwner() != this) break;
      delete f;
    }
    throw;
  }
}

// Internally calculated fields lie one after another in the calculated part of the record, each
// taking its data size plus one byte. Sizes 4 and 8 get the offsets 0 and 5, and the total becomes
// 14.
void TDataSet::BindToDefinition(TField* Field, const TFieldDef* Def, Integer Index, Integer& CalcSize) {
  Field->FFieldNo = Def->GetFieldNoAt(Index);
  Field->FBoundDataSize = Field->DataSizeFor(Def->GetSize());
  if (Field->GetFieldKind() == fkInternalCalc) {
    Field->FOffset = CalcSize;
    CalcSize += Field->GetDataSize() + 1;
  }
}

void TDataSet::BindFields(bool Binding) {
  // Fields made just now from the definitions were bound as they were made
  // (and the list is still theirs alone): binding them again finds the same.
  const bool boundWhenMade = FFieldsBoundWhenMade >= 0 && FFieldsBoundWhenMade == FFields.GetCount();
  FFieldsBoundWhenMade = -1;
  if (Binding && boundWhenMade) return;
  FCalcFieldsSize = 0;
  // Fields made from the definitions stand in their order: the next
  // definition after the last one bound is tried first. Definition names
  // differ even ignoring case, so an exact match there is the one a search
  // would find; anything else asks the definitions' name index.
  Integer next = 0;
  // For definitions A, B, C and fields B, C, the first field is searched for and found at 1; next
  // becomes 2 and C matches at once.
  auto defIndex = [&](const AnsiString& Name) -> Integer {
    if (next < FFieldDefs->GetCount() && FFieldDefs->GetItem(next)->GetName() == Name) return next++;
    const Integer i = FFieldDefs->IndexOf(Name);
    if (i >= 0) next = i + 1;
    return i;
  };
  for (TField* f : FFields) {
    // Unbinding undoes the offsets and sizes, so the fields keep nothing of the closed cursor's
    // record layout.
    if (!Binding) {
      if (f->GetFieldKind() == fkData) f->FFieldNo = 0;
      f->FOffset = 0;
      f->FBoundDataSize = 0;
      continue;
    }
    if (f->GetFieldKind() == fkData || f->GetFieldKind() == fkInternalCalc) {
      const Integer i = defIndex(f->GetFieldName());
      if (i < 0) {
        // An internally calculated field without a definition just stays unbound, whereas a
        // missing data field stops the open.
        if (f->GetFieldKind() == fkInternalCalc) continue;
        DatabaseErrorFmt(db::SFieldNotFound, {f->GetDisplayName()}, this);
      }
      TFieldDef* def = FFieldDefs->GetItem(i);
      // Accepts the same data type, the very class the definition would create, a string field for
      // fixed-length text, and any blob field for a definition in the blob range.
      const bool sameKind =
          def->GetDataType() == f->GetDataType() ||
          (def->GetFieldClass() && f->InheritsFrom(def->GetFieldClass()) &&
           f->ClassType() == def->GetFieldClass()) ||
          (def->GetDataType() == ftFixedChar && f->GetDataType() == ftString) ||
          (f->IsBlob() && def->GetFieldClass() && def->GetFieldClass()->InheritsFrom(TField::StaticClass()) &&
           (def->GetDataType() >= ftBlob && def->GetDataType() <= ftTypedBinary));
      if (!sameKind)
        DatabaseErrorFmt(db::SFieldTypeMismatch,
                         {f->GetDisplayName(), db::FieldTypeName(f->GetDataType()),
                          db::FieldTypeName(def->GetDataType())},
                         this);
      BindToDefinition(f, def, i, FCalcFieldsSize);
    } else {
      // Calculated and lookup fields have no column in the cursor, hence -1, and share the
      // calculated part of the record with the internally calculated ones.
      f->FFieldNo = -1;
      f->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += f->GetDataSize() + 1;
      if (f->GetFieldKind() == fkLookup) {
        if (!f->GetLookupDataSet() || f->KeyFields.empty() || f->LookupKeyFields.empty() ||
            f->LookupResultField.empty())
          DatabaseErrorFmt(db::SLookupInfoError, {f->GetDisplayName()}, this);
        std::vector<TField*> keys;
        GetFieldList(keys, f->KeyFields);  // raises for an unknown key field
      }
    }
  }
}

void TDataSet::DestroyFields() {
  // Only the fields this dataset made for itself; persistent ones stay.
  // Last made first, so that each leaves the end of the lists it is in.
  // By place in the list, which each field leaves as it goes (and which a
  // handler told of a field's end may shorten further).
  FFieldsBoundWhenMade = -1;
  const std::vector<TField*>& list = FFields.FList;
  for (std::size_t i = list.size(); i > 0;) {
    // Handlers may have removed more than one field. If deleting index 4 of 5 leaves only 2, the
    // next index 3 is past the end, so i drops to 2 and the walk goes on at index 1.
    if (--i >= list.size()) {
      i = list.size();
      continue;
    }
    TField* f = list[i];
    if (f->GetOwner() == this) delete f;
  }
}

// ----------------------------------------------------------------- filter

void TDataSet::SetFiltered(bool Value) { FFiltered = Value; }

// The filter setters only store their values; neither the cursor nor the window is touched. A
// descendant that filters must act on the change itself.
void TDataSet::SetFilterText(const AnsiString& Value) { FFilterText = Value; }

void TDataSet::SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) { FOnFilterRecord = Value; }

// ----------------------------------------------------------------- events

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  bool notify = FState != dsBlockRead && FDisableCount == 0;
  switch (Event) {
    case deFieldChange: {
      auto* f = reinterpret_cast<TField*>(Info);
      // Calculated and lookup fields do not make a record modified, as their values are not stored
      // with it.
      if (f->GetFieldKind() == fkData || f->GetFieldKind() == fkInternalCalc) FModified = true;
      if (FState != dsSetKey) {
        // Recalculated before Change runs, so a handler of the field already sees calculated
        // fields that fit the new value.
        if (FAutoCalcFields && f->GetFieldKind() == fkData && FCalcFieldsSize > 0) GetCalcFields(ActiveBuffer());
        f->Change();
      }
      break;
    }
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // While disabled, remember the strongest news for EnableControls.
      if (FDisableCount != 0) {
        if (Event == deLayoutChange) FEnableEvent = deLayoutChange;
        else if (Event == deDataSetChange && FEnableEvent != deLayoutChange) FEnableEvent = deDataSetChange;
      }
      break;
    case deUpdateRecord:
    case deCheckBrowseMode:
      // Pending control edits must reach the record even while the
      // controls are disabled.
      notify = FState != dsBlockRead;
      break;
    default:
      break;
  }
  if (!notify) return;
  // A copy: a handler may unlink a source.
  const std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* ds : sources) ds->DataEvent(Event, Info);
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  FDataSources.push_back(DataSource);
  // The new source may bring a link that wants a larger window, in which case more records are
  // fetched at once. RemoveDataSource lets the window shrink again.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  auto it = std::find(FDataSources.begin(), FDataSources.end(), DataSource);
  if (it != FDataSources.end()) FDataSources.erase(it);
  UpdateBufferCount();
}

void TDataSet::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  // Reports the fields owned by Root, that is, persistent ones kept by a form. Those the dataset
  // made for itself have the dataset as owner and are left out unless it is Root.
  for (TField* f : FFields)
    if (f->GetOwner() == Root) Proc(f);
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
}

// --------------------------------------------------------------- helpers

bool LocateValueMatches(const Variant& FieldValue, const Variant& KeyValue, TLocateOptions Options) {
  const bool fNull = VarIsNull(FieldValue) || VarIsEmpty(FieldValue);
  const bool kNull = VarIsNull(KeyValue) || VarIsEmpty(KeyValue);
  // Null and empty count as the same and match only each other, so a Null key finds records
  // without a value.
  if (fNull || kNull) return fNull && kNull;
  const Word ft = VarType(FieldValue) & varTypeMask;
  const bool text = ft == varString || ft == varOleStr;
  // The options apply by the field's type, not the key's, and the key is turned into text: with
  // loPartialKey the key 12 matches the text "123". On other fields they have no effect.
  if (text && (Options & (loCaseInsensitive | loPartialKey))) {
    AnsiString a = VarToStr(FieldValue);
    AnsiString b = VarToStr(KeyValue);
    if (Options & loCaseInsensitive) {
      a = AnsiUpperCase(a);
      b = AnsiUpperCase(b);
    }
    // The field must start with the key: "Sm" matches "Smith", but "Smith" does not match "Sm".
    if (Options & loPartialKey) return a.compare(0, b.size(), b) == 0;
    return a == b;
  }
  try {
    // A key that cannot be compared with the field's type is no match, not an error, so a search
    // goes on to the next record.
    return VarCompareValue(FieldValue, KeyValue) == vrEqual;
  } catch (const EVariantError&) {
    return false;
  } catch (const EConvertError&) {
    return false;
  }
}
