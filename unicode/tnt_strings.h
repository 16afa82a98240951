#pragma once
// TTntStrings: the wide-character string list (UTF-16 lines, an opaque
// object per line), with the platform string list's contract; and
// TTntStringList, the list that stores its lines itself.
//
// TTntStrings works through five abstract operations (Get, GetCount, Clear,
// Delete, Insert); the rest is built on them and may be overridden.
// Text: every line followed by CR LF; setting it splits at CR, LF, CR LF and
// U+2028. Files are read with byte-order-mark detection (UTF-16 either way
// round, UTF-8, else the ANSI code page) and always written as UTF-16
// little-endian behind FF FE.
//
// In form resources a list streams as "WideStrings" (a list of wide
// strings, or one string holding the whole text), plus "WideStrings_UTF7"
// when a line holds a character outside ASCII; it also reads the older
// "Strings" (ANSI lines) and "WideStringsW" (UTF-8 lines). The UTF-8 and
// UTF-7 forms are applied only under the wide property-storage condition
// (wide_property_storage.h), except that "WideStringsW" also fills a list
// that is still empty; otherwise they are read and dropped.
//
// Not thread-safe: one thread at a time.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"
#include "unicode/text_encoding.h"

class TAnsiStrings;
class TAnsiStringsForWideStringsAdapter;

class TTntStrings : public TPersistent {
  VELTO_CLASS(TTntStrings, TPersistent)

 public:
  TTntStrings();
  ~TTntStrings() override;

  // --- The storage a descendant provides.
  virtual WideString Get(Integer Index) const = 0;
  virtual Integer GetCount() const = 0;
  virtual void Clear() = 0;
  virtual void Delete(Integer Index) = 0;
  virtual void Insert(Integer Index, const WideString& S) = 0;

  // --- Operations with a default built on the storage.
  virtual Integer GetCapacity() const { return GetCount(); }
  virtual void* GetObject(Integer Index) const;
  virtual WideString GetTextStr() const;
  virtual void Put(Integer Index, const WideString& S);
  virtual void PutObject(Integer Index, void* AObject);
  virtual void SetCapacity(Integer) {}
  virtual void SetTextStr(std::u16string_view Value);
  virtual void SetUpdateState(bool) {}
  // Ignoring case (the collation's wide text comparison); IndexOf and
  // IndexOfName use it.
  virtual int CompareStrings(std::u16string_view S1, std::u16string_view S2) const;
  virtual Integer Add(const WideString& S);
  virtual Integer AddObject(const WideString& S, void* AObject);
  virtual void AddStrings(const TTntStrings& Strings);
  virtual void Exchange(Integer Index1, Integer Index2);
  // The text in a new buffer (wide_buffer.h's WStrNew); free it with
  // WStrDispose.
  virtual char16_t* GetText() const;
  virtual Integer IndexOf(std::u16string_view S) const;
  virtual Integer IndexOfName(std::u16string_view Name) const;
  virtual Integer IndexOfObject(void* AObject) const;
  virtual void InsertObject(Integer Index, const WideString& S, void* AObject);
  // Opens the file reading, denying writers; records its encoding in
  // LastFileCharSet and loads with detection.
  virtual void LoadFromFile(const WideString& FileName);
  // The rest of the stream (from its position) as text: with DetectBOM by
  // its byte-order mark, else as ANSI text.
  virtual void LoadFromStream(TStream& Stream, bool DetectBOM = true);
  // Checks both indexes before changing anything.
  virtual void Move(Integer CurIndex, Integer NewIndex);
  virtual void SaveToFile(const WideString& FileName) const;
  // Text as UTF-16 little-endian, behind FF FE when WithBOM.
  virtual void SaveToStream(TStream& Stream, bool WithBOM = true) const;
  virtual void SetText(const char16_t* Text);

  void Assign(TPersistent* Source) override;
  // Copies an ANSI list, widening its lines.
  void Assign(const TStrings& Source);
  void AddStrings(const TStrings& Strings);
  void DefineProperties(TFiler* Filer) override;

  void BeginUpdate();
  void EndUpdate();
  // Same count and every line equal.
  bool Equals(const TTntStrings& Strings) const;

  Integer Count() const { return GetCount(); }
  WideString Strings(Integer Index) const { return Get(Index); }
  WideString operator[](Integer Index) const { return Get(Index); }
  void* Objects(Integer Index) const { return GetObject(Index); }
  WideString Text() const { return GetTextStr(); }

  // name=value lines.
  WideString Names(Integer Index) const;
  WideString Values(std::u16string_view Name) const;
  // An empty Value deletes the line; an unknown Name adds one.
  void SetValue(std::u16string_view Name, std::u16string_view Value);
  WideString ValueFromIndex(Integer Index) const;
  // "=" unless set.
  char16_t GetNameValueSeparator() const;
  void SetNameValueSeparator(char16_t Value);

  // An ANSI view of this list in the ANSI code page (owned by the list).
  TAnsiStrings* AnsiStrings();
  // Replaces the lines with those of an ANSI list.
  void SetAnsiStrings(const TStrings& Value) { Assign(Value); }

  // The encoding of the last file loaded.
  TTntStreamCharSet LastFileCharSet = csAnsi;

 protected:
  Integer UpdateCount() const { return FUpdateCount; }
  // Raises EStringListError with Msg formatted with Data.
  [[noreturn]] static void Error(const char* Msg, Integer Data);

 private:
  static constexpr Byte kNameValueSeparatorDefined = 4;

  Integer FUpdateCount = 0;
  mutable Byte FDefined = 0;
  mutable char16_t FNameValueSeparator = u'=';
  std::unique_ptr<TAnsiStringsForWideStringsAdapter> FAnsiStrings;
};

// TTntStringList keeps its lines in order as added; no sorting.
class TTntStringList : public TTntStrings {
  VELTO_CLASS(TTntStringList, TTntStrings)

 public:
  TTntStringList() = default;

  WideString Get(Integer Index) const override;
  Integer GetCount() const override { return static_cast<Integer>(FList.size()); }
  void Clear() override;
  void Delete(Integer Index) override;
  void Insert(Integer Index, const WideString& S) override;
  void InsertObject(Integer Index, const WideString& S, void* AObject) override;
  void Put(Integer Index, const WideString& S) override;
  void* GetObject(Integer Index) const override;
  void PutObject(Integer Index, void* AObject) override;
  void Exchange(Integer Index1, Integer Index2) override;

 private:
  struct TItem {
    WideString FString;
    void* FObject = nullptr;
  };
  void CheckIndex(Integer Index) const;

  std::vector<TItem> FList;
};
