/*
 * Keeps lists of text lines: a base class turns lines into text, delimited text, name=value pairs,
 * streams and files through a few virtual operations, and a descendant holds each line beside its
 * object in one vector. Loading and parsing clear the list and then call Add for each piece, so a
 * sorted list puts every line in its place and applies its duplicates rule. Steps that change much
 * run between BeginUpdate and EndUpdate, and the shared update count holds events back until the
 * outermost bracket closes. While the sorted flag is set, lookups and Add rely on binary search,
 * so the vector must stay in CompareStrings order.
 */
#include "platform/rtl/strings.h"

#include <algorithm>
#include <numeric>

#include "platform/rtl/collation.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/format.h"
#include "platform/rtl/merge_sort.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_list_steps.h"

namespace {

constexpr const char* SListIndexError = "List index out of bounds (%d)";
constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
constexpr const char* SDuplicateString = "String list does not allow duplicates";
constexpr const char* SSortedListError = "Operation not allowed on sorted list";

int CollationCompare(std::string_view a, std::string_view b, bool caseSensitive) {
  return caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// Blanks and control characters: where unquoted delimited items end.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Small lists grow by fixed steps and large ones by a quarter, which keeps repeated adds cheap.
// From empty the capacities run 0, 4, 8, 12, 28, 44, 60, 76, 95: 8 still takes the step of 4, and
// 76 is the first to add a quarter (19).
Integer GrowCapacity(Integer capacity) {
  if (capacity > 64) return capacity + capacity / 4;
  if (capacity > 8) return capacity + 16;
  return capacity + 4;
}

}  // namespace

// ---------------------------------------------------------------- TStrings

void TStrings::Error(const char* Msg, Integer Data) { throw EStringListError(Format(Msg, {Data})); }

// Replaces by deleting and inserting again, so the object is fetched first; Delete would take it
// away with the line.
void TStrings::Put(Integer Index, const AnsiString& S) {
  void* obj = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, obj);
}

// A descendant that stores no objects answers null here, and PutObject below drops what it is
// given, so the object calls work on it without effect.
void* TStrings::GetObject(Integer) const { return nullptr; }

void TStrings::PutObject(Integer, void*) {}

AnsiString TStrings::GetTextStr() const {
  const Integer count = GetCount();
  size_t size = 0;
  // The 2 is the CR LF added after each line, so the reserve covers the whole result: "a" and ""
  // need 3 + 2 = 5 bytes.
  for (Integer i = 0; i < count; ++i) size += Get(i).size() + 2;
  AnsiString r;
  r.reserve(size);
  for (Integer i = 0; i < count; ++i) {
    r += Get(i);
    r += "\r\n";
  }
  return r;
}

// Text that ends in a break gives no extra empty line, because the loop stops once pos reaches the
// end: "a\r\n" is one line and "" is none.
void TStrings::SetTextStr(std::string_view Value) {
  const AnsiString text(Value);  // Value may view this list's own lines
  rtl::Updating(*this, [&] {
    Clear();
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t start = pos;
      while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
      Add(text.substr(start, pos - start));
      // Taking an optional CR and then an optional LF makes CR LF one break, while LF CR counts as
      // two: "\n\r" gives two empty lines.
      if (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
  });
}

int TStrings::CompareStrings(std::string_view S1, std::string_view S2) const {
  return CollationCompare(S1, S2, false);
}

Integer TStrings::Add(const AnsiString& S) { return rtl::AddItem(*this, S); }

Integer TStrings::AddObject(const AnsiString& S, void* AObject) { return rtl::AddItemObject(*this, S, AObject); }

void TStrings::AddStrings(const TStrings& Strings) {
  // Copy first: Strings may be this list.
  std::vector<std::pair<AnsiString, void*>> items;
  // Adding straight from Strings would move the loop's bound with each added line if it were this
  // list, and the loop would not end.
  for (Integer i = 0; i < Strings.GetCount(); ++i) items.emplace_back(Strings.Get(i), Strings.GetObject(i));
  rtl::Updating(*this, [&] {
    // Goes through AddObject, so a sorted target orders the new lines and may skip or refuse
    // duplicates.
    for (auto& [s, obj] : items) AddObject(s, obj);
  });
}

void TStrings::Assign(const TStrings& Source) {
  // Assigning a list to itself must stop here, since the Clear below would empty the source as
  // well.
  if (&Source == this) return;
  rtl::Updating(*this, [&] {
    Delimiter = Source.Delimiter;
    QuoteChar = Source.QuoteChar;
    NameValueSeparator = Source.NameValueSeparator;
    Clear();
    AddStrings(Source);
  });
}

void TStrings::Exchange(Integer Index1, Integer Index2) { rtl::ExchangeItems(*this, Index1, Index2); }

Integer TStrings::IndexOf(std::string_view S) const { return rtl::IndexOfItem(*this, S); }

Integer TStrings::IndexOfName(std::string_view Name) const {
  return rtl::IndexOfItemName(*this, Name, NameValueSeparator);
}

Integer TStrings::IndexOfObject(void* AObject) const { return rtl::IndexOfItemObject(*this, AObject); }

void TStrings::InsertObject(Integer Index, const AnsiString& S, void* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TStrings::Move(Integer CurIndex, Integer NewIndex) {
  // Equal indexes return before the range checks, so Move(9, 9) on a short list does nothing and
  // raises nothing.
  if (CurIndex == NewIndex) return;
  // Check both before deleting, so that a bad index loses no line.
  if (CurIndex < 0 || CurIndex >= GetCount()) Error(SListIndexError, CurIndex);
  if (NewIndex < 0 || NewIndex >= GetCount()) Error(SListIndexError, NewIndex);
  // NewIndex is the place after the removal: moving 0 to 2 in {a, c, b} first leaves {c, b}, then
  // inserts "a" at 2, giving {c, b, a}.
  rtl::MoveItem(*this, CurIndex, NewIndex);
}

void TStrings::LoadFromStream(TStream& Stream) {
  rtl::Updating(*this, [&] {
    const Int64 size = Stream.GetSize() - Stream.GetPosition();
    AnsiString text;
    if (size > 0) {
      text.resize(static_cast<size_t>(size));
      Int64 done = 0;
      while (done < size) {
        // The stream takes an Integer count, so larger texts are read in pieces of at most
        // 0x40000000 bytes; SaveToStream writes the same way.
        const Integer n = static_cast<Integer>(std::min<Int64>(size - done, 0x40000000));
        Stream.ReadBuffer(text.data() + done, n);
        done += n;
      }
    }
    // The lines are replaced only after the whole text has been read, so an exception while
    // reading leaves the old ones in place.
    SetTextStr(text);
  });
}

void TStrings::SaveToStream(TStream& Stream) const {
  const AnsiString text = GetTextStr();
  size_t done = 0;
  while (done < text.size()) {
    const Integer n = static_cast<Integer>(std::min<size_t>(text.size() - done, 0x40000000));
    Stream.WriteBuffer(text.data() + done, n);
    done += static_cast<size_t>(n);
  }
}

void TStrings::LoadFromFile(const AnsiString& FileName) {
  // The file is opened before the list is touched, so a failed open changes nothing and fires no
  // event.
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TStrings::SaveToFile(const AnsiString& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(stream);
}

void TStrings::BeginUpdate() {
  // The state changes while the count is still 0, because the descendant's Changing fires only at
  // 0. EndUpdate mirrors this by lowering the count before it reports the end.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  if (FUpdateCount == 0) return;  // unpaired: nothing to close
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

bool TStrings::Equals(const TStrings& Strings) const {
  const Integer count = GetCount();
  if (count != Strings.GetCount()) return false;
  for (Integer i = 0; i < count; ++i)
    if (Get(i) != Strings.Get(i)) return false;
  return true;
}

AnsiString TStrings::DelimitedText(char Delim, char Quote) const {
  const Integer count = GetCount();
  // One empty item is written as a pair of quotes, since plain "" would read back as a list with
  // no items. Two empty items need no quotes: the delimiter between them already tells them apart.
  if (count == 1 && Get(0).empty()) return AnsiString(2, Quote);
  AnsiString r;
  for (Integer i = 0; i < count; ++i) {
    const AnsiString s = Get(i);
    const bool needsQuotes =
        std::any_of(s.begin(), s.end(), [&](char c) { return IsBlank(c) || c == Quote || c == Delim; });
    // Placed by position and not by whether r is empty, so a leading empty item keeps its
    // delimiter: {"", "a"} gives ",a".
    if (i > 0) r.push_back(Delim);
    r += needsQuotes ? AnsiQuotedStr(s, Quote) : s;
  }
  return r;
}

// Each round reads one item, then skips blanks and at most one delimiter. Blanks alone also
// separate items, so "a b" gives two, and so does "\"ab\"cd", where the next item starts right
// after the closing quote.
void TStrings::SetDelimitedText(std::string_view Value, char Delim, char Quote) {
  const AnsiString text(Value);  // Value may view this list's own lines
  const std::string_view s(text);
  rtl::Updating(*this, [&] {
    Clear();
    size_t pos = 0;
    auto skipBlanks = [&] {
      while (pos < s.size() && IsBlank(s[pos])) ++pos;
    };
    skipBlanks();
    while (pos < s.size()) {
      AnsiString item;
      if (s[pos] == Quote) {
        // A doubled quote is one quote; an item without its closing quote runs to the end.
        std::string_view rest = s.substr(pos);
        item = AnsiExtractQuotedStr(rest, Quote);
        // AnsiExtractQuotedStr moves rest past what it has read, so the length left gives the new
        // position in s.
        pos = s.size() - rest.size();
      } else {
        // An item may be empty here: in "a,,b" the second round starts on a comma and adds ""
        // without moving pos.
        const size_t start = pos;
        while (pos < s.size() && !IsBlank(s[pos]) && s[pos] != Delim) ++pos;
        item.assign(s.substr(start, pos - start));
      }
      Add(item);
      skipBlanks();
      if (pos < s.size() && s[pos] == Delim) {
        // A delimiter at the very end stands for one more, empty, item.
        if (pos + 1 == s.size()) Add(AnsiString());
        ++pos;
        skipBlanks();
      }
    }
  });
}

AnsiString TStrings::GetDelimitedText() const { return DelimitedText(Delimiter, QuoteChar); }
void TStrings::SetDelimitedText(std::string_view Value) { SetDelimitedText(Value, Delimiter, QuoteChar); }
AnsiString TStrings::GetCommaText() const { return DelimitedText(',', '"'); }
void TStrings::SetCommaText(std::string_view Value) { SetDelimitedText(Value, ',', '"'); }

AnsiString TStrings::Names(Integer Index) const {
  const AnsiString s = Get(Index);
  // The first separator ends the name, so "x=y=z" has the name "x" and the value "y=z".
  const size_t p = s.find(NameValueSeparator);
  return p == AnsiString::npos ? AnsiString() : s.substr(0, p);
}

AnsiString TStrings::Values(std::string_view Name) const {
  const Integer i = IndexOfName(Name);
  return i >= 0 ? ValueFromIndex(i) : AnsiString();
}

// An empty Value for a name that isn't there changes nothing. Only the first line with the name is
// replaced or deleted.
void TStrings::SetValue(std::string_view Name, std::string_view Value) {
  const AnsiString line = AnsiString(Name) + NameValueSeparator + AnsiString(Value);
  const Integer i = IndexOfName(Name);
  if (!Value.empty()) {
    // A new name is added whole, so that a sorted list takes it too.
    if (i < 0)
      Add(line);
    else
      Put(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

AnsiString TStrings::ValueFromIndex(Integer Index) const {
  // Negative means "no such line", as the IndexOf methods answer, and gives "" instead of an index
  // error.
  if (Index < 0) return AnsiString();
  const AnsiString s = Get(Index);
  const size_t p = s.find(NameValueSeparator);
  return p == AnsiString::npos ? AnsiString() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(Integer Index, std::string_view Value) {
  if (!Value.empty()) {
    // Copied before Add or Put can change the list that Value might view.
    const AnsiString value(Value);
    if (Index < 0) Index = Add(AnsiString());
    Put(Index, Names(Index) + NameValueSeparator + value);
  } else if (Index >= 0) {
    Delete(Index);
  }
}

// ------------------------------------------------------------- TStringList

void TStringList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= GetCount()) Error(SListIndexError, Index);
}

// Events wait while a bracket is open; SetUpdateState calls this pair again at the bracket's two
// ends, where the count is 0.
void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

AnsiString TStringList::Get(Integer Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].FString;
}

void* TStringList::GetObject(Integer Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].FObject;
}

void TStringList::Clear() {
  // An empty list returns at once and fires no events.
  if (FList.empty()) return;
  Changing();
  // Swapping with a new vector gives the memory back, which clear() would not do, and so matches
  // the capacity of 0 set next.
  std::vector<TStringItem>().swap(FList);
  FCapacity = 0;
  Changed();
}

void TStringList::Delete(Integer Index) {
  CheckIndex(Index);
  Changing();
  FList.erase(FList.begin() + Index);
  Changed();
}

// The shared last step of Add and Insert. It doesn't check Index or the order: callers pass an
// index from 0 to the count and, in a sorted list, the place found by Find.
void TStringList::InsertItem(Integer Index, const AnsiString& S, void* AObject) {
  Changing();
  if (GetCount() == FCapacity) SetCapacity(GrowCapacity(FCapacity));
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

void TStringList::Insert(Integer Index, const AnsiString& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(Integer Index, const AnsiString& S, void* AObject) {
  if (FSorted) Error(SSortedListError, 0);
  // An index equal to the count is allowed and appends.
  if (Index < 0 || Index > GetCount()) Error(SListIndexError, Index);
  InsertItem(Index, S, AObject);
}

void TStringList::Put(Integer Index, const AnsiString& S) {
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].FString = S;
  Changed();
}

void TStringList::PutObject(Integer Index, void* AObject) {
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].FObject = AObject;
  Changed();
}

void TStringList::SetCapacity(Integer NewCapacity) {
  // A capacity below the count is refused, so setting it never cuts lines off.
  if (NewCapacity < GetCount() || NewCapacity > MaxListSize) Error(SListCapacityError, NewCapacity);
  // reserve never shrinks a vector, so a lower capacity changes the number reported but frees no
  // memory.
  FList.reserve(static_cast<size_t>(NewCapacity));
  FCapacity = NewCapacity;
}

int TStringList::CompareStrings(std::string_view S1, std::string_view S2) const {
  return CollationCompare(S1, S2, FCaseSensitive);
}

Integer TStringList::Add(const AnsiString& S) { return AddObject(S, nullptr); }

// Duplicates matters only while sorted; an unsorted list appends without looking. In a sorted list
// Find sets result whether or not S is there, so the same index serves a new item and an accepted
// duplicate.
Integer TStringList::AddObject(const AnsiString& S, void* AObject) {
  Integer result;
  if (!FSorted) {
    result = GetCount();
  } else if (Find(S, result)) {
    switch (Duplicates) {
      // The line already there stays with its own object; AObject is dropped and no event fires.
      case dupIgnore: return result;
      // Error never returns, so control doesn't fall into dupAccept.
      case dupError: Error(SDuplicateString, 0);
      case dupAccept: break;
    }
  }
  InsertItem(result, S, AObject);
  return result;
}

void TStringList::Exchange(Integer Index1, Integer Index2) {
  // Both indexes are checked before OnChanging fires, and then line and object swap together as
  // one change.
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::Move(Integer CurIndex, Integer NewIndex) {
  // Refused up front: the general Move deletes before it inserts.
  if (FSorted && CurIndex != NewIndex) Error(SSortedListError, 0);
  TStrings::Move(CurIndex, NewIndex);
}

Integer TStringList::IndexOf(std::string_view S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  Integer i;
  return Find(S, i) ? i : -1;
}

// Needs the items in CompareStrings order. After a match under dupAccept the search goes on to the
// left: for "b" in {a, b, b, b, c, d} it hits 2, then 0, then 1, and ends with lo at 1.
bool TStringList::Find(std::string_view S, Integer& Index) const {
  bool found = false;
  Integer lo = 0, hi = GetCount() - 1;
  while (lo <= hi) {
    const Integer mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(FList[static_cast<size_t>(mid)].FString, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Puts lo above hi, which ends the loop with Index on the match; without dupAccept any
        // equal item will do.
        if (Duplicates != dupAccept) lo = mid;
      }
    }
  }
  // With no match, lo is the first item greater than S, or the count when there is none, which is
  // where S belongs.
  Index = lo;
  return found;
}

void TStringList::SortBy(const TStringListSortCompare& Compare) {
  if (GetCount() < 2) return;
  Changing();
  // Sort positions, not items: Compare reads the list by index, so the
  // items stay where they are until the order is known.
  std::vector<Integer> order(FList.size());
  std::iota(order.begin(), order.end(), 0);
  // order holds old positions: {c, a, b} becomes 1, 2, 0. Items that compare as 0 are not "less",
  // so a stable sort keeps them in their old order.
  rtl::StableMergeSort(order, [&](Integer a, Integer b) { return Compare(this, a, b) < 0; });
  std::vector<TStringItem> sorted;
  // Reserves the old capacity and not just the count, so that FCapacity still holds after the
  // swap.
  sorted.reserve(FList.capacity());
  // Moves start only when sorting is done; an exception from Compare leaves all items in place.
  for (Integer i : order) sorted.push_back(std::move(FList[static_cast<size_t>(i)]));
  FList.swap(sorted);
  Changed();
}

void TStringList::Sort() {
  if (FSorted) return;
  SortBy([](TStringList* list, Integer a, Integer b) {
    return list->CompareStrings(list->FList[static_cast<size_t>(a)].FString,
                                list->FList[static_cast<size_t>(b)].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  if (FSorted || !Compare) return;
  SortBy(Compare);
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sort must run before the flag is set, since it does nothing on a list marked sorted. Existing
  // duplicates stay, and turning the flag off keeps the order.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // The flag is lowered so that Sort really runs; the old order may be wrong under the new
    // comparison, and Find would then miss items.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}
