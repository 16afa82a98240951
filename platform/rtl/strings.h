#pragma once
// TStrings, the platform's abstract list of text lines with an object per
// line, and TStringList, the list that stores them.
//
// Neither is thread-safe: one thread at a time (or an outside lock).
//
// TStrings works through five abstract operations (Get, GetCount, Clear,
// Delete, Insert); everything else (Text, CommaText, name=value access,
// loading and saving, Assign) is built on them and may be overridden.
// Objects are opaque pointers the list never owns.
//
// TStringList invariants: while Sorted, every adjacent pair compares
// non-decreasing under CompareStrings, and equal neighbours exist only under
// dupAccept (or when they were there before Sorted was set). OnChanging and
// OnChange fire around each change, and only outside BeginUpdate/EndUpdate:
// an update bracket fires OnChanging once when it opens and OnChange once
// when the outermost EndUpdate closes it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/list.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

class TStrings;
class TStringList;

using TStringsChangeEvent = std::function<void(TStrings* Sender)>;
// Negative when item Index1 of List sorts before item Index2, 0 when equal.
using TStringListSortCompare = std::function<int(TStringList* List, Integer Index1, Integer Index2)>;

class TStrings {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings() = default;

  // --- The storage a descendant provides.
  virtual AnsiString Get(Integer Index) const = 0;
  virtual Integer GetCount() const = 0;
  virtual void Clear() = 0;
  virtual void Delete(Integer Index) = 0;
  virtual void Insert(Integer Index, const AnsiString& S) = 0;

  // --- Operations with a default built on the storage.
  virtual void Put(Integer Index, const AnsiString& S);
  virtual void* GetObject(Integer Index) const;
  virtual void PutObject(Integer Index, void* AObject);
  virtual Integer GetCapacity() const { return GetCount(); }
  virtual void SetCapacity(Integer) {}
  // Every line followed by CR LF.
  virtual AnsiString GetTextStr() const;
  // One line per CR LF, LF or CR; a last line without a break counts.
  virtual void SetTextStr(std::string_view Value);
  virtual void SetUpdateState(bool) {}
  // The comparison behind IndexOf, IndexOfName and (in a sorted list) the
  // order: here the collation ignoring case.
  virtual int CompareStrings(std::string_view S1, std::string_view S2) const;
  virtual Integer Add(const AnsiString& S);
  virtual Integer AddObject(const AnsiString& S, void* AObject);
  virtual void AddStrings(const TStrings& Strings);
  // Copies lines, objects and the Delimiter, QuoteChar and separator.
  virtual void Assign(const TStrings& Source);
  virtual void Exchange(Integer Index1, Integer Index2);
  virtual Integer IndexOf(std::string_view S) const;
  virtual Integer IndexOfName(std::string_view Name) const;
  virtual Integer IndexOfObject(void* AObject) const;
  virtual void InsertObject(Integer Index, const AnsiString& S, void* AObject);
  // Checks both indexes before changing anything.
  virtual void Move(Integer CurIndex, Integer NewIndex);
  // The rest of the stream (from its position) as text.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream) const;
  virtual void LoadFromFile(const AnsiString& FileName);
  virtual void SaveToFile(const AnsiString& FileName) const;

  void Append(const AnsiString& S) { Add(S); }
  void BeginUpdate();
  void EndUpdate();
  // Same count and every line equal (byte for byte).
  bool Equals(const TStrings& Strings) const;

  Integer Count() const { return GetCount(); }
  AnsiString Strings(Integer Index) const { return Get(Index); }
  AnsiString operator[](Integer Index) const { return Get(Index); }
  void* Objects(Integer Index) const { return GetObject(Index); }

  AnsiString Text() const { return GetTextStr(); }
  void SetText(std::string_view Value) { SetTextStr(Value); }
  // Items joined by Delimiter; an item that is empty-only, or holds a
  // blank, a control character, QuoteChar or Delimiter is quoted with
  // QuoteChar (quotes inside doubled). Reading splits at Delimiter and at
  // blanks outside quotes.
  AnsiString GetDelimitedText() const;
  void SetDelimitedText(std::string_view Value);
  // The same with "," and '"' whatever Delimiter and QuoteChar are.
  AnsiString GetCommaText() const;
  void SetCommaText(std::string_view Value);

  // name=value lines (the separator is NameValueSeparator).
  AnsiString Names(Integer Index) const;
  AnsiString Values(std::string_view Name) const;
  // An empty Value deletes the line; an unknown Name adds one.
  void SetValue(std::string_view Name, std::string_view Value);
  // The text after the separator; "" for a line without one.
  AnsiString ValueFromIndex(Integer Index) const;
  void SetValueFromIndex(Integer Index, std::string_view Value);

  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';

 protected:
  Integer UpdateCount() const { return FUpdateCount; }
  // Raises EStringListError with Msg formatted with Data.
  [[noreturn]] static void Error(const char* Msg, Integer Data);

 private:
  AnsiString DelimitedText(char Delim, char Quote) const;
  void SetDelimitedText(std::string_view Value, char Delim, char Quote);

  Integer FUpdateCount = 0;
};

class TStringList : public TStrings {
 public:
  TStringList() = default;
  // Destroying fires no events.
  ~TStringList() override = default;

  AnsiString Get(Integer Index) const override;
  Integer GetCount() const override { return static_cast<Integer>(FList.size()); }
  void Clear() override;
  void Delete(Integer Index) override;
  // Raises EStringListError "Operation not allowed on sorted list" while
  // Sorted (use Add).
  void Insert(Integer Index, const AnsiString& S) override;
  void InsertObject(Integer Index, const AnsiString& S, void* AObject) override;
  void Put(Integer Index, const AnsiString& S) override;
  void* GetObject(Integer Index) const override;
  void PutObject(Integer Index, void* AObject) override;
  Integer GetCapacity() const override { return FCapacity; }
  void SetCapacity(Integer NewCapacity) override;
  void SetUpdateState(bool Updating) override;
  // AnsiCompareStr when CaseSensitive, else AnsiCompareText.
  int CompareStrings(std::string_view S1, std::string_view S2) const override;
  // While Sorted, goes to its place; an equal item already there is kept
  // (dupIgnore, returning its index), joined (dupAccept) or refused with
  // EStringListError "String list does not allow duplicates" (dupError).
  Integer Add(const AnsiString& S) override;
  Integer AddObject(const AnsiString& S, void* AObject) override;
  void Exchange(Integer Index1, Integer Index2) override;
  void Move(Integer CurIndex, Integer NewIndex) override;
  Integer IndexOf(std::string_view S) const override;

  // Binary search of a sorted list: true when S is there. Index is where it
  // is (the first of equal items under dupAccept) or where it would go.
  virtual bool Find(std::string_view S, Integer& Index) const;
  // Sort by CompareStrings; does nothing while Sorted (already in order).
  virtual void Sort();
  // Sort by Compare (stable); also does nothing while Sorted.
  virtual void CustomSort(const TStringListSortCompare& Compare);

  bool GetSorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool GetCaseSensitive() const { return FCaseSensitive; }
  // Re-sorts a sorted list under the new comparison.
  void SetCaseSensitive(bool Value);

  TDuplicates Duplicates = dupIgnore;
  TStringsChangeEvent OnChange;
  TStringsChangeEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();

 private:
  struct TStringItem {
    AnsiString FString;
    void* FObject = nullptr;
  };

  void CheckIndex(Integer Index) const;
  void InsertItem(Integer Index, const AnsiString& S, void* AObject);
  void SortBy(const TStringListSortCompare& Compare);

  std::vector<TStringItem> FList;
  Integer FCapacity = 0;
  bool FSorted = false;
  bool FCaseSensitive = false;
};
