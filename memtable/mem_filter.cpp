// The in-memory table's row conditions (filter, range, master-detail) and
// its searches by key values (Locate, Lookup, FindFirst and the others).
#include <algorithm>
#include <cstring>

#include "memtable/mem_table.h"
#include "platform/db/bcd.h"
#include "platform/db/date_time_field.h"
#include "platform/db/expr_eval.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"

using namespace memtable;

// ----------------------------------------------------------------- state

bool TzrkCustomMemTable::MasterLinkActive() const {
  // A link needs a source, master field names and something to compare them with: the detail
  // fields or, failing those, the fields of the current index.
  return FMasterLink->Active() && FMasterLink->GetDataSource() && !FMasterLink->GetFieldNames().empty() &&
         (FDetailFieldList.Count() > 0 || FIndexFieldList.Count() > 0);
}

void TzrkCustomMemTable::UpdateFilterState() {
  // Cached because FilterRecord uses it as a quick exit for each row. Code that changes the
  // filter, range, master link or status mask has to call this again, or rows are judged by the
  // old conditions.
  FFilteringNeeded = StatusFilter != 0 || (StatusFilter == 0 && FStore->GetDeletedCount() > 0) ||
                     (GetFiltered() && (FFilterExpr || GetOnFilterRecord())) || MasterLinkActive() || FRangeActive;
}

void TzrkCustomMemTable::DoFilterRecord(bool& Accept) {
  if (GetOnFilterRecord() && EventsEnabled()) GetOnFilterRecord()(this, Accept);
}

bool TzrkCustomMemTable::InRange(const Byte* Row) {
  if (!FRangeActive) return true;
  const bool ignoreNull = RangeIgnoreNullKeyValues;
  // The bound is the left operand, so a positive result means the row lies before the start. Equal
  // keys pass: with a range of 5 to 10, rows 5 and 10 are inside and 4 is not. A missing bound
  // leaves that side open.
  if (FRangeStart && CompareKeys(this, FIndexFieldList, 0, 2, false, ignoreNull, FRangeStart, Row) > 0) return false;
  if (FRangeEnd && CompareKeys(this, FIndexFieldList, 0, 1, false, ignoreNull, FRangeEnd, Row) < 0) return false;
  return true;
}

// Decides whether a row is visible, testing status, range, master key, event and expression in
// that order and stopping at the first refusal. Force bypasses the quick exit and applies the
// event and expression even while Filtered is off.
bool TzrkCustomMemTable::FilterRecord(Byte* Row, bool Force) {
  if (!Force && !FFilteringNeeded) return true;
  // The mask has one bit for each status value: a row whose status has the ordinal 2 passes only
  // if bit 4 (1 shifted left by 2) is set.
  if (StatusFilter != 0 && !(StatusFilter & (1u << StatusOf(Row)))) return false;
  // The old values are kept because a filter event may itself cause another row to be tested. Each
  // level must put back what it found, on the exception path as well.
  Byte* savedFilter = FFilterBuffer;
  Byte* savedOverride = RecordOverride;
  FFilterBuffer = Row;
  RecordOverride = Row;
  const TDataSetState savedState = SetTempState(dsFilter);
  bool accept = true;
  auto restore = [&] {
    RestoreState(savedState);
    FFilterBuffer = savedFilter;
    RecordOverride = savedOverride;
  };
  try {
    if (RecalcOnIndex) {
      // RecalcRow runs under the caller's override; the override then returns to Row for the
      // comparisons and the filter.
      RecordOverride = savedOverride;
      RecalcRow(Row);
      RecordOverride = Row;
    }
    if (FRangeActive && !InRange(Row)) accept = false;
    // Without a key record, which MasterChanged creates, the master link does not restrict the
    // rows.
    if (accept && MasterLinkActive() && FMasterKey) {
      const TzrkFieldList& list = FDetailFieldList.Count() > 0 ? FDetailFieldList : FIndexFieldList;
      const Integer n = static_cast<Integer>(FMasterLink->Fields().size());
      if (CompareKeys(this, list, n, 0, false, false, FMasterKey, Row) != 0) accept = false;
    }
    if (accept && (Force || GetFiltered())) {
      // The event comes first, and the expression is evaluated only for rows the event kept. A row
      // has to pass both.
      DoFilterRecord(accept);
      if (accept && FFilterExpr) accept = EvaluateFilter();
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return accept;
}

// ---------------------------------------------------------------- filter

void TzrkCustomMemTable::BuildFilterExpression() {
  // Dropped at the start, so a closed table, a blank text or a parse error leaves no expression
  // behind instead of the previous one.
  FFilterExpr.reset();
  if (!FOpen) return;
  // Trims blanks and control characters at both ends, so a filter of spaces counts as no filter.
  // The unsigned cast keeps bytes above 127 from looking negative and being trimmed.
  std::size_t a = 0, b = GetFilter().size();
  while (a < b && static_cast<unsigned char>(GetFilter()[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(GetFilter()[b - 1]) <= ' ') --b;
  const AnsiString text = GetFilter().substr(a, b - a);
  if (text.empty()) return;
  // Called by the parser for field names. It swaps in the field's own spelling and reduces related
  // types to one, for example currency to float, and returns false for an unknown field.
  auto map = [this](AnsiString& Name, TFieldType& Type) {
    TField* f = FindField(Name);
    if (!f) return false;
    Name = f->GetFieldName();
    const TFieldType t = f->GetDataType();
    switch (t) {
      case ftCurrency: Type = ftFloat; break;
      case ftAutoInc: Type = ftInteger; break;
      case ftFixedChar: Type = ftString; break;
      case ftCursor:
      case ftReference:
      case ftDataSet:
      case ftVariant:
      case ftInterface:
      case ftIDispatch: Type = ftUnknown; break;
      default: Type = IsBlobFieldType(t) ? ftBlob : t;
    }
    return true;
  };
  try {
    FFilterExpr = std::make_unique<TExprParser>(text, map, GetFilterOptions());
  } catch (const EMemTableError&) {
    throw;
  } catch (const Exception& e) {
    // Other library errors are rethrown as a filter error with the same text, so callers can catch
    // them as EMemTableError.
    throw EMemTableFilterError(e.Message);
  }
}

// Fields are read through FieldByName, so the result belongs to the intended row only while
// FilterRecord has its override in place. Without an expression every row is accepted.
bool TzrkCustomMemTable::EvaluateFilter() {
  if (!FFilterExpr || !FFilterExpr->Root()) return true;
  const Variant v = db::EvaluateExpr(
      *FFilterExpr->Root(), [this](const TExprNode& n) { return FieldByName(n.FieldName)->GetValue(); },
      [](const std::string& Message) { throw EMemTableFilterError(Message); });
  return db::ExprAccepts(v);
}

void TzrkCustomMemTable::SetFiltered(bool Value) {
  if (Value == GetFiltered()) return;
  if (GetActive()) CheckBrowseMode();
  inherited::SetFiltered(Value);
  if (!FOpen) return;
  // The expression survives switching Filtered off, so it is parsed here only if it is missing.
  if (Value && !GetFilter().empty() && !FFilterExpr) {
    BuildFilterExpression();
  }
  UpdateFilterState();
  if (GetActive()) First();
}

void TzrkCustomMemTable::SetFilterText(const AnsiString& Value) {
  if (GetActive()) CheckBrowseMode();
  inherited::SetFilterText(Value);
  // Cleared even while the table is closed, so an expression for the old text cannot be used after
  // reopening.
  FFilterExpr.reset();
  if (!FOpen) return;
  BuildFilterExpression();
  UpdateFilterState();
  if (GetFiltered() && GetActive()) First();
}

void TzrkCustomMemTable::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  inherited::SetOnFilterRecord(Value);
  // Refreshes the flag but does not move the cursor, unlike a change of the filter text.
  UpdateFilterState();
}

// ----------------------------------------------------------------- range

void TzrkCustomMemTable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
  CheckActive();
  CheckBrowseMode();
  auto fill = [this](Byte*& Rec, const std::vector<Variant>& Values) {
    FreeWorkRecord(Rec);
    Rec = FStore->AllocRecord();
    // Surplus values are ignored. With fewer values than index fields, the remaining fields stay
    // as AllocRecord left them: one value on a two-field index writes only the first.
    const Integer n = std::min(static_cast<Integer>(Values.size()), FIndexFieldList.Count());
    for (Integer i = 0; i < n; ++i) WriteKeyValue(Rec, FIndexFieldList[i].Field, Values[static_cast<std::size_t>(i)]);
  };
  fill(FRangeStart, StartValues);
  fill(FRangeEnd, EndValues);
  // Set once both bounds are written, because from here on FilterRecord compares rows with them.
  // First then moves to the first row inside the range.
  FRangeActive = true;
  UpdateFilterState();
  First();
}

void TzrkCustomMemTable::CancelRange() {
  if (!FRangeActive) return;
  // Cleared before the bounds are freed, so InRange no longer looks at them.
  FRangeActive = false;
  FreeWorkRecord(FRangeStart);
  FreeWorkRecord(FRangeEnd);
  UpdateFilterState();
  if (GetActive()) First();
}

// --------------------------------------------------------- master-detail

void TzrkCustomMemTable::BuildMasterDetailLists() {
  FMasterFieldList.Clear();
  FDetailFieldList.Clear();
  // The lists hold pointers to field objects, so a closed table keeps them empty.
  if (!FOpen) return;
  if (!FDetailFieldNames.empty()) BuildFieldList(FDetailFieldList, FDetailFieldNames);
  TDataSet* master = FMasterLink->GetDataSet();
  // Filled only when the master is itself an open memory table. MasterChanged does not depend on
  // this list; it takes the values from the link's own fields.
  if (auto* mt = dynamic_cast<TzrkCustomMemTable*>(master); mt && mt->FOpen && !GetMasterFields().empty())
    mt->BuildFieldList(FMasterFieldList, GetMasterFields());
}

void TzrkCustomMemTable::SetMasterFields(const AnsiString& Value) {
  // While the table is closed the names are merely stored; the field lists are built from them
  // only when it is open.
  FMasterLink->SetFieldNames(Value);
  if (FOpen) {
    BuildMasterDetailLists();
    UpdateFilterState();
  }
}

void TzrkCustomMemTable::SetDetailFields(const AnsiString& Value) {
  FDetailFieldNames = Value;
  if (FOpen) {
    BuildMasterDetailLists();
    UpdateFilterState();
  }
}

void TzrkCustomMemTable::SetMasterSource(TDataSource* Value) {
  if (Value == FMasterLink->GetDataSource()) return;
  // Refuses a source that leads back to this table, directly or through a chain of links, since
  // each move would then trigger itself.
  if (Value && (Value->GetDataSet() == this || IsLinkedTo(Value))) DatabaseError(db::SSelfReferencing);
  // The old source is released before the new one is registered, so this table is not told about
  // the end of a source it no longer uses.
  if (TDataSource* old = FMasterLink->GetDataSource()) old->RemoveFreeNotification(this);
  FMasterLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
  if (FOpen) UpdateFilterState();
}

void TzrkCustomMemTable::MasterChanged(TObject*) {
  UpdateFilterState();
  if (!FOpen) return;
  const auto& masters = FMasterLink->Fields();
  if (!masters.empty()) {
    const TzrkFieldList& list = FDetailFieldList.Count() > 0 ? FDetailFieldList : FIndexFieldList;
    // Stops at the shorter list: three master fields against two detail fields fill two key
    // values.
    const Integer n = std::min(list.Count(), static_cast<Integer>(masters.size()));
    // The key record is allocated once and reused; resetting it removes the values of the previous
    // master row.
    if (!FMasterKey) FMasterKey = FStore->AllocRecord();
    else FStore->InitRecord(FMasterKey);
    for (Integer i = 0; i < n; ++i)
      WriteKeyValue(FMasterKey, list[i].Field, masters[static_cast<std::size_t>(i)]->GetValue());
  }
  // Done after the key is rebuilt, because First filters the rows by it.
  if (GetActive()) {
    CheckBrowseMode();
    First();
  }
}

void TzrkCustomMemTable::MasterDisabled(TObject*) {
  // The key record is kept, but FilterRecord ignores it while the link is inactive.
  UpdateFilterState();
  if (GetActive()) First();
}

// ------------------------------------------------------------ key values

void TzrkCustomMemTable::WriteKeyValue(Byte* Record, TField* Field, const Variant& Value) {
  // Encodes one value into a record in the stored layout, so that key records and rows can be
  // compared. The guard covers the whole write because it may also touch out-of-line storage and
  // the field flags in the store.
  TzrkCommon::TGuard guard(FStore);
  const Integer no = Field->GetFieldNo();
  const Integer off = FieldDataOffset(Field);
  // A field without a place in the record is skipped silently.
  if (off < 0) return;
  // Fields with a positive number are described by the store. The others have no store entry, so
  // their type and size come from the field object.
  const bool outOfLine = no > 0 && FStore->FieldOutOfLine(no);
  const TFieldType type = no > 0 ? FStore->FieldType(no) : Field->GetDataType();
  const Integer valueSize = no > 0 ? FStore->FieldValueSize(no) : std::max(Field->GetDataSize(), 0);
  if (VarIsNull(Value) || VarIsEmpty(Value)) {
    if (outOfLine) {
      StoreOutOfLine(Record, no, Field, nullptr);
    } else {
      // A field starts with one flag byte followed by its value. Null clears both, so no old bytes
      // remain behind the flag.
      Byte* p = RecordData(Record) + off;
      p[0] = 0;
      std::memset(p + 1, 0, static_cast<std::size_t>(valueSize));
    }
  } else {
    // Zero-filled, so short text is padded: "T1" in a field of size 20 is two characters followed
    // by zeros.
    std::vector<Byte> buf(static_cast<std::size_t>(std::max(valueSize, std::max(Field->GetDataSize(), 0)) + 8), 0);
    Byte* d = buf.data();
    bool handled = true;
    auto dateTimeOf = [&Value]() -> TDateTime {
      const Word t = VarType(Value) & varTypeMask;
      // A number is taken directly as a date-time value; anything else is converted to text and
      // parsed, which raises an error if it is not a date.
      return VarTypeIsInteger(t) || VarTypeIsFloat(t) ? Value.AsDouble() : StrToDateTime(VarToStr(Value));
    };
    switch (type) {
      case ftString:
      case ftFixedChar:
      case ftGuid: {
        AnsiString s = VarToStr(Value);
        const auto size = static_cast<std::size_t>(std::max(Field->GetSize(), 0));
        // Cuts the text to the field size, so a longer search value is compared by its leading
        // part only.
        if (s.size() > size) s.resize(size);
        std::memcpy(d, s.data(), s.size());
        break;
      }
      case ftSmallint: {
        // Keeps the low 16 bits without a range check: 70000 becomes 4464.
        const int16_t v = static_cast<int16_t>(Value.AsInteger());
        std::memcpy(d, &v, 2);
        break;
      }
      case ftWord: {
        const uint16_t v = static_cast<uint16_t>(Value.AsInteger());
        std::memcpy(d, &v, 2);
        break;
      }
      case ftInteger:
      case ftAutoInc: StoreI32(d, Value.AsInteger()); break;
      case ftBoolean: {
        const int16_t v = Value.AsBoolean() ? 1 : 0;
        std::memcpy(d, &v, 2);
        break;
      }
      case ftFloat:
      case ftCurrency: {
        const double v = Value.AsDouble();
        std::memcpy(d, &v, 8);
        break;
      }
      case ftBCD:
      case ftFMTBcd: {
        TBcd bcd;
        // Goes through the currency type, so at most four decimals of the value survive.
        CurrToBCD(Value.AsCurrency(), bcd, 32, 4);
        std::memcpy(d, &bcd, sizeof bcd);
        break;
      }
      case ftDate:
      case ftTime:
      case ftDateTime: {
        const TDateTime dt = dateTimeOf();
        // Dates keep the day number, times the milliseconds since midnight (06:00 is 21600000),
        // and date-times the total milliseconds as a double.
        const TTimeStamp ts = DateTimeToTimeStamp(dt);
        if (type == ftDate) StoreI32(d, ts.Date);
        else if (type == ftTime) StoreI32(d, ts.Time);
        else {
          const double ms = static_cast<double>(TimeStampToMSecs(ts));
          std::memcpy(d, &ms, 8);
        }
        break;
      }
      case ftWideString: {
        WideString w = VarToWideStr(Value);
        const auto size = static_cast<std::size_t>(std::max(Field->GetSize(), 0));
        if (w.size() > size) w.resize(size);
        // The text is preceded by its length in bytes, not characters: "AB" stores 4 and then four
        // bytes.
        StoreI32(d, static_cast<Integer>(w.size() * 2));
        if (!w.empty()) std::memcpy(d + 4, w.data(), w.size() * 2);
        break;
      }
      case ftLargeint: {
        const int64_t v = Value.AsInt64();
        std::memcpy(d, &v, 8);
        break;
      }
      case ftTimeStamp: {
        const TSQLTimeStamp ts = DateTimeToSQLTimeStamp(dateTimeOf());
        std::memcpy(d, &ts, sizeof ts);
        break;
      }
      // Types without an encoding here only get their flag byte set; no value bytes are written.
      default: handled = false;
    }
    if (outOfLine) {
      if (handled) StoreOutOfLine(Record, no, Field, d);
      else RecordData(Record)[off] = kValuePresent;
    } else {
      Byte* p = RecordData(Record) + off;
      p[0] = kValuePresent;
      if (handled) std::memcpy(p + 1, d, static_cast<std::size_t>(valueSize));
    }
  }
  if (no > 0) FStore->SetFieldFlags(no, FStore->FieldFlags(no) | kFieldChanged);
}

// Fills a key record from one value or a one-dimensional array. Every count check comes before the
// first write, so a mismatch leaves the record untouched.
void TzrkCustomMemTable::SetKeyValues(Byte* Record, const AnsiString& FieldNames, const Variant& Values) {
  TzrkFieldList list;
  BuildFieldList(list, FieldNames);
  if (VarIsArray(Values) && VarArrayDimCount(Values) >= 2) throw EMemTableError(SInvalidDimCount);
  if (!VarIsArray(Values) && list.Count() > 1) throw EMemTableError(SMoreFieldsThanValues);
  if (list.Count() == 0) throw EMemTableError(SNoFields);
  if (VarIsArray(Values)) {
    const Integer low = VarArrayLowBound(Values, 1);
    const Integer high = VarArrayHighBound(Values, 1);
    if (high - low + 1 < list.Count()) throw EMemTableError(SMoreFieldsThanValues);
    // Counts from the array's own lower bound: with bounds 1 to 2 the two fields take elements 1
    // and 2. Extra elements are ignored.
    for (Integer i = 0; i < list.Count(); ++i) WriteKeyValue(Record, list[i].Field, VarArrayGet(Values, low + i));
  } else {
    WriteKeyValue(Record, list[0].Field, Values);
  }
}

// ---------------------------------------------------------------- search

bool TzrkCustomMemTable::FindInIndexes(TzrkFieldList& KeyList, const Byte* Key, bool AutoAdd, bool RespectFilter,
                                       bool Nearest, Integer& Position) {
  // Finds the key's row and returns its position in the current index, or -1. It bisects a
  // suitable sorted index if there is one and otherwise scans the current index from the top.
  Position = -1;
  TzrkCommon::TGuard guard(FStore);
  TzrkIndex* chosen = nullptr;
  // A prefix match on any but the last key field is not an interval of a
  // sorted index, so such keys are scanned.
  bool bisectable = true;
  for (Integer i = 0; i + 1 < KeyList.Count(); ++i)
    if (KeyList[i].Options & mtifoPartial) bisectable = false;
  // Below 21 rows, or when the current order is not sorted, the plain scan is used and no index is
  // added.
  if (bisectable && FCurrentIndex->Sorted && FCurrentIndex->Count() >= 21) {
    for (Integer i = FIndexes->Count() - 1; i >= 0 && !chosen; --i) {
      TzrkIndex* idx = FIndexes->Get(i);
      // The key fields must be the leading fields of the index in the same order: an index on
      // "a;b;c" serves the key "a;b" but not "b".
      if (!idx->Sorted || idx->RowOrder || idx->FieldList.Count() < KeyList.Count()) continue;
      bool match = true;
      for (Integer k = 0; k < KeyList.Count() && match; ++k) match = idx->FieldList[k].Field == KeyList[k].Field;
      if (match) chosen = idx;
    }
    if (!chosen && AutoAdd) {
      // The name is built from the field names, so each field combination gets its own index, for
      // example "__MT__AUTO_tym;bodu".
      AnsiString name = "__MT__AUTO_";
      AnsiString fields;
      for (Integer k = 0; k < KeyList.Count(); ++k) {
        if (k) fields += ";";
        fields += KeyList[k].Field->GetFieldName();
      }
      name += fields;
      AddIndex(name, fields, ixCaseInsensitive);
      chosen = FIndexes->ByName(name);
    }
  }
  if (chosen) {
    // The search must compare in the way the index was sorted, or bisection would go astray. A
    // case-insensitive index therefore makes the search case-insensitive too.
    KeyList.MergeOptions(chosen->FieldList);
    const TzrkSearchResult r = chosen->SearchKey(KeyList, Key, RespectFilter, Nearest);
    const bool hit = r.Found || (Nearest && r.Result < 0);
    if (!hit || r.Position < 0 || r.Position >= chosen->Count()) return false;
    if (chosen == FCurrentIndex) {
      Position = r.Position;
      return true;
    }
    // The position found belongs to the chosen index, so the row is looked up again in the current
    // one. A row missing there counts as not found.
    const Integer pos = FCurrentIndex->SearchRecord(chosen->References[static_cast<std::size_t>(r.Position)]);
    if (pos < 0) return false;
    Position = pos;
    return true;
  }
  KeyList.MergeOptions(FIndexFieldList);
  const bool filtering = FFilteringNeeded && RespectFilter;
  for (Integer i = 0; i < FCurrentIndex->Count(); ++i) {
    Byte* row = FCurrentIndex->References[static_cast<std::size_t>(i)];
    if (RecalcOnIndex) RecalcRow(row);
    // A negative result means the key sorts before this row. Looking for the nearest to 15 among
    // 10, 20 and 30 passes 10 and stops at 20, position 1.
    const Integer c = CompareKeys(this, KeyList, 0, 0, Nearest, false, Key, row);
    if (c == 0 || (Nearest && c < 0)) {
      // A matching row hidden by the filter does not end the search; a later match may still be
      // visible.
      if (filtering && !FilterRecord(row, false)) continue;
      Position = i;
      return true;
    }
  }
  return false;
}

// Shared by Locate and Lookup. It returns a position in the current index or -1 and leaves
// FPosition to the caller.
Integer TzrkCustomMemTable::LocateRecord(const AnsiString& KeyFields, const Variant& KeyValues,
                                         TLocateOptions Options) {
  if (VarIsArray(KeyValues) && VarArrayDimCount(KeyValues) > 1) throw EMemTableError(SInvalidDimCount);
  CheckBrowseMode();
  CursorPosChanged();
  TzrkFieldList list;
  BuildFieldList(list, KeyFields);
  // The call's options apply to all key fields. With several fields, a partial match rules out
  // bisection and leads to a scan.
  for (Integer i = 0; i < list.Count(); ++i) {
    if (Options & loCaseInsensitive) list[i].Options |= mtifoCaseInsensitive;
    if (Options & loPartialKey) list[i].Options |= mtifoPartial;
  }
  // A scratch record owned by this call; it is freed on the exception path too, since bad key
  // values make SetKeyValues throw.
  Byte* key = FStore->AllocRecord();
  Integer pos = -1;
  try {
    SetKeyValues(key, KeyFields, KeyValues);
    FindInIndexes(list, key, AutoAddIndexes, true, false, pos);
  } catch (...) {
    FreeWorkRecord(key);
    throw;
  }
  FreeWorkRecord(key);
  return pos;
}

bool TzrkCustomMemTable::Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckActive();
  DoBeforeScroll();
  const Integer pos = LocateRecord(KeyFields, KeyValues, Options);
  // On a miss Found becomes false and FPosition stays as it was. The before-scroll event has
  // already run by then, but the after-scroll event does not follow.
  SetFound(pos >= 0);
  if (pos < 0) return false;
  FPosition = pos;
  Resync((1u << rmExact) | (1u << rmCenter));
  DoAfterScroll();
  return true;
}

Variant TzrkCustomMemTable::Lookup(const AnsiString& KeyFields, const Variant& KeyValues,
                                   const AnsiString& ResultFields) {
  CheckActive();
  Variant result = Null();
  // No options are passed, so case is ignored or not according to the index that serves the
  // search.
  const Integer pos = LocateRecord(KeyFields, KeyValues, 0);
  SetFound(pos >= 0);
  if (pos < 0) return result;
  Byte* row = FCurrentIndex->References[static_cast<std::size_t>(pos)];
  // The found row is read through a copy, so the cursor and the buffers
  // stay as they are.
  Byte* temp = FStore->AllocRecord();
  try {
    FStore->CopyData(row, temp);
    // Calculated fields are worked out on the copy, so they can be among the result fields without
    // altering the stored row.
    GetCalcFields(temp);
    const TDataSetState saved = SetTempState(dsCalcFields);
    TRecordBuffer savedCalc = FCalcBuffer;
    // Field reads are directed to the copy while the result is collected. The old buffer must be
    // back before the copy is freed, or FCalcBuffer would point at released memory.
    FCalcBuffer = temp;
    try {
      result = GetFieldValues(ResultFields);
    } catch (...) {
      FCalcBuffer = savedCalc;
      RestoreState(saved);
      throw;
    }
    FCalcBuffer = savedCalc;
    RestoreState(saved);
  } catch (...) {
    FreeWorkRecord(temp);
    throw;
  }
  FreeWorkRecord(temp);
  return result;
}

// Steps to the next or previous accepted row, beginning at the end of the table if Restart is set
// and at the current record otherwise. Rows are tested even when Filtered is off.
bool TzrkCustomMemTable::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  bool found;
  {
    // The lock covers only the search. It is released before Resync and the after-scroll event, so
    // event handlers do not run under it.
    TzrkCommon::TGuard guard(FStore);
    if (GoForward) {
      if (Restart) GotoBeforeFirst();
      found = NextAccepted(true);
    } else {
      if (Restart) GotoAfterLast();
      found = PriorAccepted(true);
    }
  }
  // Without a hit there is no Resync and no after-scroll event, and Found stays false from above.
  if (found) {
    Resync((1u << rmExact) | (1u << rmCenter));
    SetFound(true);
    DoAfterScroll();
  }
  return found;
}
