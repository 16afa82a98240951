/*
 * Keeps ordered lists of row pointers over a memory table's store, and compares, sorts, searches
 * and updates them. Single values are ranked first, then whole keys field by field, and a
 * record-id tie-break turns that into a total order. Rebuild fills a list from the store and sorts
 * it; after that ReflectChange moves single entries, relying on the same order. The Sorted flag
 * decides whether a search may halve the list or has to scan it. The collection at the end owns
 * the indexes and keeps the built-in row order in slot 0.
 */
#include "memtable/mem_index.h"

#include <algorithm>
#include <cstring>

#include "memtable/mem_table.h"
#include "platform/db/bcd.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/text_case.h"

using namespace memtable;

namespace {

// Copies the bytes out instead of casting the pointer, so a value can be read at any alignment.
template <class T>
T LoadAs(const Byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
Integer Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Text that fills its field has no terminating zero, so the field length bounds the scan.
Integer TextLength(const Byte* p, Integer MaxLength) {
  Integer n = 0;
  while (n < MaxLength && p[n] != 0) ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------- compare

Integer memtable::CompareFieldValues(const Byte* KeyValue, Integer KeyLength, const Byte* OtherValue,
                                     Integer OtherLength, TFieldType Type, TzrkifoOptions Options, Cardinal LocaleID,
                                     bool& FullCompare) {
  // Turned to false below when a partial comparison meets different lengths, so the caller can
  // tell a prefix match from an equal value.
  FullCompare = true;
  Integer r = 0;
  const bool caseIns = (Options & mtifoCaseInsensitive) != 0;
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: {
      const Integer kl = TextLength(KeyValue, KeyLength);
      Integer ol = TextLength(OtherValue, OtherLength);
      // Cuts the other value to the key's length: key "Spa" against "Sparta" compares three
      // characters and gives 0. A longer key is not cut, so "Sparta" against "Spa" still differs.
      if ((Options & mtifoPartial) && kl != ol) {
        ol = std::min(kl, ol);
        FullCompare = false;
      }
      const std::string_view a(reinterpret_cast<const char*>(KeyValue), static_cast<std::size_t>(kl));
      const std::string_view b(reinterpret_cast<const char*>(OtherValue), static_cast<std::size_t>(ol));
      if (Options & mtifoIgnoreLocale) {
        r = caseIns ? CompareText(a, b) : CompareStr(a, b);
      } else {
        // CompareStringA returns 1, 2 or 3, and 0 on failure. Subtracting CSTR_EQUAL, which is 2,
        // gives the usual -1, 0 or 1.
        const int c = CompareStringA(LocaleID, caseIns ? NORM_IGNORECASE : 0, a.data(), kl, b.data(), ol);
        if (c == 0) throw EMemTableInvalidLocale(SInvalidLocale);
        r = c - CSTR_EQUAL;
      }
      break;
    }
    case ftWideString: {
      // A wide value is a 32-bit byte count followed by UTF-16 units. The count is clamped to what
      // the field can hold: with a length of 24 at most 20 bytes, or 10 units, are copied.
      auto units = [](const Byte* p, Integer len) {
        if (len < 4) return std::u16string();
        Integer bytes = LoadI32(p);
        bytes = std::clamp(bytes, 0, len - 4);
        std::u16string s(static_cast<std::size_t>(bytes / 2), u'\0');
        if (!s.empty()) std::memcpy(s.data(), p + 4, s.size() * 2);
        return s;
      };
      const std::u16string a = units(KeyValue, KeyLength);
      std::u16string b = units(OtherValue, OtherLength);
      if ((Options & mtifoPartial) && a.size() != b.size()) {
        b.resize(std::min(a.size(), b.size()));
        FullCompare = false;
      }
      if (Options & mtifoIgnoreLocale) {
        r = caseIns ? WideCompareOrdinalText(a, b) : WideCompareOrdinal(a, b);
      } else {
        const int c = CompareStringW(LocaleID, caseIns ? NORM_IGNORECASE : 0, a.data(),
                                     static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
        if (c == 0) throw EMemTableInvalidLocale(SInvalidLocale);
        r = c - CSTR_EQUAL;
      }
      break;
    }
    case ftSmallint: r = Cmp(LoadAs<int16_t>(KeyValue), LoadAs<int16_t>(OtherValue)); break;
    case ftWord: r = Cmp(LoadAs<uint16_t>(KeyValue), LoadAs<uint16_t>(OtherValue)); break;
    // Compares truth rather than the stored number, so 1 and -1 are both true and equal.
    case ftBoolean: r = Cmp(LoadAs<int16_t>(KeyValue) != 0, LoadAs<int16_t>(OtherValue) != 0); break;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: r = Cmp(LoadAs<int32_t>(KeyValue), LoadAs<int32_t>(OtherValue)); break;
    case ftLargeint: r = Cmp(LoadAs<int64_t>(KeyValue), LoadAs<int64_t>(OtherValue)); break;
    case ftFloat:
    case ftCurrency:
    case ftDateTime: r = Cmp(LoadAs<double>(KeyValue), LoadAs<double>(OtherValue)); break;
    case ftBCD:
    case ftFMTBcd: {
      TBcd a, b;
      std::memcpy(&a, KeyValue, sizeof a);
      std::memcpy(&b, OtherValue, sizeof b);
      Currency ca = 0, cb = 0;
      if (BCDToCurr(a, ca) && BCDToCurr(b, cb)) r = Cmp(ca, cb);
      break;
    }
    // Compares the parts from the most significant down: a signed 16-bit value at 0, unsigned ones
    // at 2 to 10, then 32 bits at 12. The first difference decides.
    case ftTimeStamp: {
      r = Cmp(LoadAs<int16_t>(KeyValue), LoadAs<int16_t>(OtherValue));
      for (Integer i = 2; r == 0 && i < 12; i += 2)
        r = Cmp(LoadAs<uint16_t>(KeyValue + i), LoadAs<uint16_t>(OtherValue + i));
      if (r == 0) r = Cmp(LoadAs<uint32_t>(KeyValue + 12), LoadAs<uint32_t>(OtherValue + 12));
      break;
    }
    default: r = 0;
  }
  // The sign is turned here, once, so callers get the order of the index and not that of the
  // values.
  if (Options & mtifoDescending) r = -r;
  return r;
}

// Compares two records field by field and returns the result of the last field compared. Mode
// chooses when the walk stops, and a Count above 0 limits it to the leading fields. A missing
// record or an empty field list gives 0, which is how the row-order index falls through to the
// record id.
Integer memtable::CompareKeys(TzrkCustomMemTable* Table, const TzrkFieldList& List, Integer Count, Integer Mode,
                              bool Partial, bool IgnoreNullKeys, const Byte* KeyRecord, const Byte* OtherRecord) {
  if (!KeyRecord || !OtherRecord || List.Count() == 0) return 0;
  Integer n = List.Count();
  if (Count > 0 && Count < n) n = Count;
  Integer result = 0;
  // Two buffers, because the key value and the other value are in use at the same time.
  std::vector<Byte> keyScratch, otherScratch;
  const Cardinal locale = static_cast<Cardinal>(Table->Store()->GetLocaleID());
  for (Integer i = 0; i < n; ++i) {
    const TzrkFieldListEntry& e = List[i];
    TzrkifoOptions opts = e.Options;
    // The other modes test values as smaller or greater, so the descending flip must not reach
    // them.
    if (Mode != 0) opts &= static_cast<TzrkifoOptions>(~mtifoDescending);
    if (Partial) opts |= mtifoPartial;
    const Byte* kv = nullptr;
    const Byte* ov = nullptr;
    Integer kl = 0, ol = 0;
    const bool kHas = Table->GetValueBytes(KeyRecord, e.FieldNo, e.Offset, e.Field, kv, kl, keyScratch);
    // Only a Null in the key is skipped, not one in the other record. The result of the field
    // before it stands, or 0 if there was none.
    if (!kHas && (IgnoreNullKeys || (opts & mtifoIgnoreNull))) continue;
    const bool oHas = Table->GetValueBytes(OtherRecord, e.FieldNo, e.Offset, e.Field, ov, ol, otherScratch);
    const bool desc = (opts & mtifoDescending) != 0;
    bool full = true;
    Integer r;
    if (kHas && oHas) {
      // A positive FieldNo is a field held in the store; otherwise the type has to come from the
      // field object.
      const TFieldType type = e.FieldNo > 0 ? Table->Store()->FieldType(e.FieldNo) : e.Field->GetDataType();
      if (Table->OnCompareFields) {
        r = 0;
        // The handler replaces the built-in comparison. It receives the options, and its result is
        // not turned afterwards, so descending order is its own task.
        Table->OnCompareFields(Table, e.Field, kv, ov, type, opts, full, r);
      } else {
        r = CompareFieldValues(kv, kl, ov, ol, type, opts, locale, full);
      }
    } else if (kHas) {
      // Null ranks below every value: first in ascending order, last in descending.
      r = desc ? -1 : 1;
    } else if (oHas) {
      r = desc ? 1 : -1;
    } else {
      r = 0;
    }
    result = r;
    bool stop = false;
    switch (Mode) {
      // A cut-off match ends the walk only if the Partial argument asked for it. When the prefix
      // option comes from the field itself, the next key field is still compared.
      case 0: stop = r != 0 || (!full && Partial); break;
      // Modes 1 to 4 hold each field to the same condition and stop at the first that fails. In
      // mode 1, key (10, 5) against (4, 7) gives 1 for the first field and goes on, then -1 for
      // the second and returns that.
      case 1: stop = r < 0; break;
      case 2: stop = r > 0; break;
      case 3: stop = r <= 0; break;
      case 4: stop = r >= 0; break;
      default: stop = r != 0; break;
    }
    if (stop) break;
  }
  return result;
}

// ------------------------------------------------------------------ index

TzrkIndex::TzrkIndex(TzrkCustomMemTable* ATable, const AnsiString& AName, const AnsiString& FieldNames,
                     TzrkMemTableCompareOptions AOptions, bool ASortable, bool AInternal)
    : Name(AName), Table(ATable), IndexFieldNames(FieldNames), Options(AOptions), Sortable(ASortable),
      RowOrder(SameText(AName, kRowOrderIndexName)), Internal(AInternal) {
  if (!FieldNames.empty()) Table->BuildFieldList(FieldList, FieldNames);
  // Comparison reads only the options of each field, so the index-wide ones are copied down to
  // them. This relies on both option sets using the same bits. The unique option is left out
  // because it belongs to the whole key.
  for (Byte bit : {mtcoDescending, mtcoCaseInsensitive, mtcoPartialKey, mtcoIgnoreNullKey, mtcoIgnoreLocale})
    if (Options & bit)
      for (Integer i = 0; i < FieldList.Count(); ++i) FieldList[i].Options |= bit;
  // With no rows there is nothing to sort; over existing rows the index has to be rebuilt before
  // it counts as sorted.
  Sorted = Table->Store()->RowCount() == 0;
}

bool TzrkIndex::IsCurrent() const { return Table->CurrentIndex() == this; }

bool TzrkIndex::HasIndexFilter() const { return static_cast<bool>(OnFilterIndex) || static_cast<bool>(Table->OnFilterIndex); }

// Points RecordOverride at the tested row while the handlers run and restores the earlier value on
// both ways out, so a throwing handler does not leave it behind. The table's handler is asked only
// if the index's own one accepted the row.
bool TzrkIndex::FilterAccepts(Byte* Row) {
  if (!HasIndexFilter()) return true;
  bool accept = true;
  Byte* saved = Table->RecordOverride;
  Table->RecordOverride = Row;
  try {
    if (OnFilterIndex) OnFilterIndex(Table, this, accept);
    if (accept && Table->OnFilterIndex) Table->OnFilterIndex(Table, this, accept);
  } catch (...) {
    Table->RecordOverride = saved;
    throw;
  }
  Table->RecordOverride = saved;
  return accept;
}

// A positive result means First sorts after Second. Callers looking for equal keys must pass
// TieBreak as false, since with it two different rows do not compare as equal.
Integer TzrkIndex::CompareIndexRecords(const TzrkFieldList& List, const Byte* First, bool Partial, bool TieBreak,
                                       const Byte* Second) {
  Integer r = CompareKeys(Table, List, 0, 0, Partial, false, First, Second);
  if (r != 0 || !TieBreak) return r;
  // Equal keys keep record-id order: a total order that does not change
  // while rows move, so sorting and row-by-row maintenance agree.
  r = Cmp(RecIdOf(First), RecIdOf(Second));
  // Ties follow the direction of the first field. For ids 3 and 7 the -1 becomes 1, so 7 comes
  // first in a descending index.
  if (List.Count() > 0 && (List[0].Options & mtifoDescending)) r = -r;
  return r;
}

// Sorts only roughly: ranges of five entries or fewer are left as they are for InsertionPass, so
// the two must run together.
void TzrkIndex::QuickSort(Integer Lo, Integer Hi) {
  auto& L = References;
  auto cmp = [this](const Byte* a, const Byte* b) { return CompareIndexRecords(FieldList, a, false, true, b); };
  while (Hi - Lo > 4) {
    const Integer mid = (Lo + Hi) / 2;
    // Puts the first, middle and last entry in order and takes the middle one as pivot, which
    // avoids the worst case on input that is already sorted. The pivot waits at Hi - 1 while the
    // rest is split.
    if (cmp(L[Lo], L[mid]) > 0) std::swap(L[Lo], L[mid]);
    if (cmp(L[Lo], L[Hi]) > 0) std::swap(L[Lo], L[Hi]);
    if (cmp(L[mid], L[Hi]) > 0) std::swap(L[mid], L[Hi]);
    std::swap(L[mid], L[Hi - 1]);
    const Byte* pivot = L[Hi - 1];
    Integer i = Lo, j = Hi - 1;
    for (;;) {
      // The bounds guard against a comparison handler that is not a
      // consistent order.
      do ++i;
      while (i < Hi && cmp(L[i], pivot) < 0);
      do --j;
      while (j > Lo && cmp(L[j], pivot) > 0);
      if (i > j || i >= Hi) break;
      std::swap(L[i], L[j]);
    }
    // Keeps the pivot swap inside the range if the upward scan ran as far as Hi.
    if (i > Hi - 1) i = Hi - 1;
    std::swap(L[i], L[Hi - 1]);
    // Recurse into the smaller part, loop on the larger.
    if (j - Lo < Hi - (i + 1)) {
      QuickSort(Lo, j);
      Lo = i + 1;
    } else {
      QuickSort(i + 1, Hi);
      Hi = j;
    }
  }
}

// Finishes what QuickSort left. Entries are already close to their places, so each one moves only
// a few steps.
void TzrkIndex::InsertionPass() {
  auto& L = References;
  for (std::size_t k = 1; k < L.size(); ++k) {
    Byte* v = L[k];
    std::size_t j = k;
    while (j > 0 && CompareIndexRecords(FieldList, L[j - 1], false, true, v) > 0) {
      L[j] = L[j - 1];
      --j;
    }
    L[j] = v;
  }
}

void TzrkIndex::Sort() {
  // An index that can't be sorted keeps the order in which it was filled, and that counts as
  // sorted.
  if (!Sortable) {
    Sorted = true;
    return;
  }
  Table->Progress(0, mtpcSort);
  {
    // Rebuild calls this with its own guard still held, so guards must be able to nest.
    TzrkCommon::TGuard guard(Table->Store());
    if (References.size() > 1) {
      QuickSort(0, Count() - 1);
      InsertionPass();
    }
    Sorted = true;
    // Equal keys are neighbours after sorting, so one pass over adjacent pairs finds each
    // duplicate. The tie-break is off, or no pair would compare as equal. Sorted is already set,
    // so the order stays usable if this throws.
    if (Options & mtcoUnique)
      for (std::size_t k = 1; k < References.size(); ++k)
        if (CompareIndexRecords(FieldList, References[k - 1], false, false, References[k]) == 0)
          throw EMemTableDupKey(SDuplicateKey);
  }
  Table->Progress(100, mtpcSort);
}

// Refills the list from the store in record-id order and then sorts it. A row gets in only if its
// id still has a row, its status is in the UpdateStatus mask and the index filters accept it.
void TzrkIndex::Rebuild() {
  References.clear();
  Sorted = false;
  TzrkCommon* store = Table->Store();
  {
    TzrkCommon::TGuard guard(store);
    for (Integer id = 0; id < store->RowCount(); ++id) {
      Byte* row = store->Row(id);
      if (!row) continue;
      const TUpdateStatus st = StatusOf(row);
      if (!(UpdateStatus & (1u << st))) continue;
      // Deleted rows are listed only while versioning is on, even if the mask asks for them.
      if (st == usDeleted && !store->GetEnableVersioning()) continue;
      if (!FilterAccepts(row)) continue;
      References.push_back(row);
    }
    if (!References.empty()) Sort();
    else Sorted = true;
  }
  // The list may have become shorter, so the cursor is pulled back to the last entry, or to -1
  // when nothing is left.
  if (IsCurrent() && Table->FPosition >= Count()) Table->FPosition = Count() - 1;
}

// Looks up a key and returns whether it was found, where, and the last comparison. For the binary
// branch, List has to agree with the order the index is sorted in. RespectFilter makes it pass
// over rows that the table's filter hides.
TzrkSearchResult TzrkIndex::SearchKey(const TzrkFieldList& List, const Byte* KeyRecord, bool RespectFilter,
                                      bool Nearest) {
  TzrkSearchResult res;
  Table->Progress(0, mtpcSearch);
  {
    TzrkCommon::TGuard guard(Table->Store());
    const Integer n = Count();
    const bool filtering = RespectFilter && Table->FilteringNeeded();
    // Short lists, unsorted ones and the row order are scanned instead; none of these needs or has
    // a key order worth halving.
    if (Sorted && !RowOrder && n >= 21) {
      Integer lo = 0, hi = n - 1;
      while (lo <= hi) {
        const Integer mid = (lo + hi) / 2;
        const Integer c = CompareIndexRecords(List, KeyRecord, false, false, References[static_cast<std::size_t>(mid)]);
        res.Result = c;
        if (c == 0) {
          res.Found = true;
          res.Position = mid;
          break;
        }
        if (c > 0) lo = mid + 1;
        else hi = mid - 1;
      }
      if (res.Found) {
        // The halving may hit any one of several equal keys. With 5, 7, 7, 7 it can land on the
        // last 7, and this walks back to the first.
        Integer p = res.Position;
        while (p > 0 && CompareIndexRecords(List, KeyRecord, Nearest, false, References[static_cast<std::size_t>(p - 1)]) == 0)
          --p;
        res.Position = p;
        // When the first match is hidden, later rows are tried until the key changes. Nearest also
        // accepts rows past the key, and Result then holds a negative value. If no row is visible,
        // Position becomes n.
        if (filtering && !Table->FilterRecord(References[static_cast<std::size_t>(p)], false)) {
          res.Found = false;
          for (Integer q = p + 1; q < n; ++q) {
            Byte* row = References[static_cast<std::size_t>(q)];
            const Integer c = CompareIndexRecords(List, KeyRecord, Nearest, false, row);
            if (c != 0 && !(Nearest && c < 0)) break;
            if (Table->FilterRecord(row, false)) {
              res.Found = true;
              res.Position = q;
              res.Result = c;
              break;
            }
          }
          if (!res.Found) res.Position = n;
        }
      } else {
        // On a miss, lo is the first entry that sorts after the key, or n if there is none.
        res.Position = lo;
      }
    } else {
      res.Position = n;
      for (Integer i = 0; i < n; ++i) {
        if (i > 0 && i % 100 == 0) Table->Progress(i * 100 / n, mtpcSearch);
        Byte* row = References[static_cast<std::size_t>(i)];
        if (Table->RecalcOnIndex) Table->RecalcRow(row);
        const Integer c = CompareIndexRecords(List, KeyRecord, Nearest, false, row);
        res.Result = c;
        if (c == 0) {
          if (filtering && !Table->FilterRecord(row, false)) continue;
          res.Found = true;
          res.Position = i;
          break;
        }
        // Nearest ends the scan at the first row that sorts after the key; Found stays false and
        // Position marks that row.
        if (Nearest && c < 0) {
          res.Position = i;
          break;
        }
      }
    }
  }
  Table->Progress(100, mtpcSearch);
  return res;
}

// Finds one particular row by its address, not by its key, and returns -1 if it isn't listed. Key
// or id order only shortens the way; the plain scans at the end give the final answer.
Integer TzrkIndex::SearchRecord(const Byte* Row) {
  if (!Row) return -1;
  TzrkCommon::TGuard guard(Table->Store());
  const Integer n = Count();
  const auto at = [this](Integer i) { return References[static_cast<std::size_t>(i)]; };
  Integer start = 0;
  if (RowOrder) {
    if (Sorted) {
      const Integer id = RecIdOf(Row);
      // The list may run up or down by record id, so both directions are tried. If neither hits,
      // the scan below takes over.
      for (int dir : {1, -1}) {
        Integer lo = 0, hi = n - 1;
        while (lo <= hi) {
          const Integer mid = (lo + hi) / 2;
          if (at(mid) == Row) return mid;
          const Integer c = Cmp(RecIdOf(at(mid)), id) * dir;
          if (c < 0) lo = mid + 1;
          else hi = mid - 1;
        }
      }
    }
  } else if (Sorted && n > 5) {
    Integer lo = 0, hi = n - 1;
    Integer found = -1;
    while (lo <= hi) {
      const Integer mid = (lo + hi) / 2;
      const Integer c = CompareIndexRecords(FieldList, Row, false, false, at(mid));
      if (c == 0) {
        found = mid;
        hi = mid - 1;  // go on towards the first equal entry
      } else if (c > 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    // The scan starts at the first entry with the same key, so among duplicates only a few
    // addresses are compared.
    if (found >= 0) start = found;
  }
  for (Integer i = start; i < n; ++i) {
    if (i > start && (i - start) % 100 == 0) Table->Progress((i - start) * 100 / n, mtpcSearch);
    if (at(i) == Row) return i;
  }
  // A key that changed behind the index's back: scan what was skipped.
  for (Integer i = 0; i < start; ++i)
    if (at(i) == Row) return i;
  return -1;
}

// An empty or unsorted index has no order to keep, so the new entry simply goes to the end.
Integer TzrkIndex::KeyInsertPosition(const Byte* Key) {
  // The place the sort itself would give the row (key, then record id): a
  // prefix (nearest) search would put "A1" before "A12" in a descending
  // index.
  if (References.empty() || !Sorted) return Count();
  TzrkCommon::TGuard guard(Table->Store());
  // Narrows to the first entry that does not sort before Key. With four entries of which three
  // sort before it, mid 2 sets lo to 3, mid 3 sets hi to 3, and 3 is returned.
  Integer lo = 0, hi = Count();
  while (lo < hi) {
    const Integer mid = (lo + hi) / 2;
    if (CompareIndexRecords(FieldList, References[static_cast<std::size_t>(mid)], false, true, Key) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Carries one inserted, edited or deleted row into this index without a full rebuild. Hint is a
// position that counts only if this is the current index. For an edit the list keeps the address
// of OldRow, while NewRow supplies the new key values.
void TzrkIndex::ReflectChange(TzrkChangeAction Action, Byte* OldRow, bool VersionChange, Integer Hint,
                              Byte* NewRow) {
  const bool current = IsCurrent();
  TzrkCommon* store = Table->Store();
  // An index that isn't maintained is only marked unsorted, so searches stop relying on its order.
  // A delete still goes through for the current index even if it is disabled, because its list
  // must not keep the removed row. An edit does not disturb the row order, so that flag stays.
  if ((Options & mtcoNonMaintained) || !Table->GetEnableIndexes() || (!Enabled && !(current && Action == mtcaDelete))) {
    if (!(RowOrder && Action == mtcaEdit)) Sorted = false;
    return;
  }
  Integer affected = -1;
  Byte* stored = nullptr;
  switch (Action) {
    case mtcaInsert: {
      stored = NewRow;
      if (!FilterAccepts(NewRow) || !(UpdateStatus & (1u << usInserted))) return;
      Integer pos;
      if (RowOrder) {
        // A hint of 3 inserts at slot 2, and a hint of 0 is clamped to slot 0. Without a hint the
        // row goes to the end.
        pos = (current && Hint >= 0) ? std::clamp(Hint - 1, 0, Count()) : Count();
      } else {
        pos = KeyInsertPosition(NewRow);
      }
      References.insert(References.begin() + pos, NewRow);
      affected = pos;
      break;
    }
    case mtcaEdit: {
      stored = OldRow;
      if (RowOrder) {
        // The hint is used only if that slot really holds the row; otherwise the row is searched
        // for.
        affected = (current && Hint >= 0 && Hint < Count() && References[static_cast<std::size_t>(Hint)] == OldRow)
                       ? Hint
                       : SearchRecord(OldRow);
        break;
      }
      // With an unchanged key the entry can stay where it is, and only its position is looked up.
      if ((UpdateStatus & (1u << usModified)) &&
          CompareIndexRecords(FieldList, OldRow, false, false, NewRow) == 0) {
        affected = SearchRecord(OldRow);
        break;
      }
      Integer old = (current && Hint >= 0 && Hint < Count() && References[static_cast<std::size_t>(Hint)] == OldRow)
                        ? Hint
                        : SearchRecord(OldRow);
      // Removed before the new place is computed, so that place is counted without it. If slot 1
      // of five moves to the end, the position is 4; with the old entry still listed it would be
      // 5.
      if (old >= 0) References.erase(References.begin() + old);
      // A row that the filters or the mask now reject stays out of the index, and affected remains
      // -1.
      if (FilterAccepts(NewRow) && (UpdateStatus & (1u << usModified))) {
        const Integer pos = KeyInsertPosition(NewRow);
        References.insert(References.begin() + pos, OldRow);
        affected = pos;
      }
      break;
    }
    case mtcaDelete: {
      stored = OldRow;
      const bool keepDeleted =
          (UpdateStatus & (1u << usDeleted)) && store->GetEnableVersioning() && !VersionChange;
      if (keepDeleted) {
        // A row whose present status is outside the mask was not listed so far, so it is inserted
        // now; otherwise its existing entry is looked up.
        if (!(UpdateStatus & (1u << StatusOf(OldRow))) && FilterAccepts(OldRow)) {
          const Integer pos = KeyInsertPosition(OldRow);
          References.insert(References.begin() + pos, OldRow);
          affected = pos;
        } else {
          affected = SearchRecord(OldRow);
        }
      } else {
        const Integer at = SearchRecord(OldRow);
        if (at >= 0) References.erase(References.begin() + at);
        affected = at;
      }
      break;
    }
  }
  // Only the current index reports a position to the table, since positions in other indexes mean
  // nothing to the cursor.
  if (current && affected >= 0) {
    Table->LastChangedPosition() = affected;
    if (stored) SetRecNoOf(stored, affected);
  }
}

// Throws if another row has the same key. Allowed is the one row that may match, such as the row
// being edited. The table's filter is not applied, so hidden rows count as duplicates too.
void TzrkIndex::CheckUnique(const Byte* Row, const Byte* Allowed) {
  const TzrkSearchResult r = SearchKey(FieldList, Row, false, false);
  if (!r.Found) return;
  // SearchKey gives the first match, and the loop checks the equal ones after it, since Allowed
  // may come before a real duplicate.
  for (Integer p = r.Position; p < Count(); ++p) {
    Byte* other = References[static_cast<std::size_t>(p)];
    if (CompareIndexRecords(FieldList, Row, false, false, other) != 0) break;
    if (other != Allowed) throw EMemTableDupKey(SDuplicateKey);
  }
}

// --------------------------------------------------------------- indexes

TzrkIndexes::TzrkIndexes(TzrkCustomMemTable* Table) : FTable(Table) { ResetRowOrder(); }

// Puts a new, empty row-order index into slot 0. Replacing it destroys the old object, so
// FRowOrder is set again and earlier pointers to it are no longer valid. The table's store must
// already exist, because the index constructor asks it for the row count.
void TzrkIndexes::ResetRowOrder() {
  auto idx = std::make_unique<TzrkIndex>(FTable, kRowOrderIndexName, "", 0, false, true);
  idx->Sorted = true;
  if (FList.empty()) FList.push_back(std::move(idx));
  else FList[0] = std::move(idx);
  FRowOrder = FList[0].get();
  FRowOrder->IndexPos = 0;
}

// Ignores case and returns the first match, or nullptr if there is none.
TzrkIndex* TzrkIndexes::ByName(const AnsiString& Name) const {
  for (const auto& i : FList)
    if (AnsiUpperCase(i->Name) == AnsiUpperCase(Name)) return i.get();
  return nullptr;
}

// Compares the whole field list as text, so "tym;bodu" and "bodu;tym" are different. The row order
// is skipped because it has no fields.
TzrkIndex* TzrkIndexes::ByFieldNames(const AnsiString& FieldNames) const {
  for (const auto& i : FList)
    if (!i->RowOrder && AnsiUpperCase(i->IndexFieldNames) == AnsiUpperCase(FieldNames)) return i.get();
  return nullptr;
}

// Takes ownership. The returned pointer stays valid as the list grows, because only the owning
// pointers are moved.
TzrkIndex* TzrkIndexes::Add(std::unique_ptr<TzrkIndex> Index) {
  Index->IndexPos = Count();
  FList.push_back(std::move(Index));
  return FList.back().get();
}

void TzrkIndexes::Clear() {
  // Slot 0 is the row order, the one index that has to survive; the others are destroyed here.
  FList.resize(1);
}

// Destroys the index and renumbers those behind it: with slot 2 of five removed, the old 3 and 4
// become 2 and 3. Requests to delete the row order are ignored.
void TzrkIndexes::Delete(TzrkIndex* Index) {
  if (Index == FRowOrder) return;
  for (std::size_t i = 0; i < FList.size(); ++i) {
    if (FList[i].get() != Index) continue;
    FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t k = i; k < FList.size(); ++k) FList[k]->IndexPos = static_cast<Integer>(k);
    return;
  }
}

// Includes the row order, so until a rebuild its searches scan as well.
void TzrkIndexes::MarkAllUnsorted() {
  for (auto& i : FList) i->Sorted = false;
}

void TzrkIndexes::RebuildAll() {
  for (auto& i : FList) i->Rebuild();
}

// Drops only the pointers; the rows belong to the store, and the index definitions stay for the
// next fill.
void TzrkIndexes::EmptyAll() {
  for (auto& i : FList) i->References.clear();
}
