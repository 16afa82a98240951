/*
 * Implements a list of UTF-16 lines whose searching, text conversion, file access and form
 * streaming all rest on a few storage operations of the descendant. Loading turns bytes into one
 * wide string by the detected encoding, and setting that text splits it into lines; saving joins
 * the lines and writes the units low byte first. Operations that replace or add several lines run
 * inside Updating, and nested updates are counted so that only the outermost pair reaches the
 * descendant. The concrete list at the end keeps text and object together in a vector and checks
 * every index it is given.
 */
#include "unicode/tnt_strings.h"

#include <vector>

#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_list_steps.h"
#include "unicode/ansi_strings_adapter.h"
#include "unicode/code_page_text.h"
#include "unicode/tnt_file_stream.h"
#include "unicode/utf7.h"
#include "unicode/wide_buffer.h"
#include "unicode/wide_property_storage.h"

namespace {

constexpr const char* SListIndexError = "List index out of bounds (%d)";

using rtl::Updating;

// The rest of a stream, from its position.
std::string ReadRest(TStream& Stream) {
  const Int64 size = Stream.GetSize() - Stream.GetPosition();
  if (size <= 0) return {};
  // ReadBuffer takes its count as an Integer, so a larger remainder is refused before any memory
  // is set aside for it.
  if (size > INT32_MAX) throw EReadError("Stream read error");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  Stream.ReadBuffer(bytes.data(), static_cast<Integer>(size));
  return bytes;
}

// Decides whether the UTF-7 property is written. Surrogates lie above 127 too, so characters
// outside the basic plane count.
bool HasNonAscii(const TTntStrings& List) {
  for (Integer i = 0; i < List.GetCount(); ++i)
    for (char16_t c : List.Get(i))
      if (c > 127) return true;
  return false;
}

}  // namespace

TTntStrings::TTntStrings() = default;
TTntStrings::~TTntStrings() = default;

void TTntStrings::Error(const char* Msg, Integer Data) { throw EStringListError(Format(Msg, {Data})); }

// The base keeps no objects: a descendant that does not override this pair reads null for every
// line and drops what is put.
void* TTntStrings::GetObject(Integer) const { return nullptr; }
void TTntStrings::PutObject(Integer, void*) {}

void TTntStrings::Put(Integer Index, const WideString& S) {
  // The object is fetched before Delete, which would take it away with the line. When the last
  // line is replaced, Index equals the count by the time of the insertion, so a descendant must
  // accept an insertion at the end.
  void* obj = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, obj);
}

WideString TTntStrings::GetTextStr() const {
  const Integer count = GetCount();
  std::vector<WideString> lines;
  lines.reserve(static_cast<std::size_t>(count));
  std::size_t size = 0;
  for (Integer i = 0; i < count; ++i) {
    // Each line is fetched once and kept, so the total size is known before the text is built. An
    // empty list gives an empty text, a single empty line gives one CR LF.
    lines.push_back(Get(i));
    size += lines.back().size() + 2;
  }
  WideString text;
  text.reserve(size);
  for (const WideString& line : lines) {
    text += line;
    text += u"\r\n";
  }
  return text;
}

void TTntStrings::SetTextStr(std::u16string_view Value) {
  Updating(*this, [&] {
    Clear();
    std::size_t i = 0;
    // A break ends a line and does not start another: "a", CR LF, "b", LF gives two lines, while
    // two breaks in a row give an empty line between them. Text written by GetTextStr therefore
    // comes back with the same count.
    while (i < Value.size()) {
      std::size_t start = i;
      while (i < Value.size() && Value[i] != u'\r' && Value[i] != u'\n' && Value[i] != 0x2028) ++i;
      Add(WideString(Value.substr(start, i - start)));
      if (i < Value.size()) {
        // Steps over the CR of a CR LF pair so that the pair counts as one break.
        if (Value[i] == u'\r' && i + 1 < Value.size() && Value[i + 1] == u'\n') ++i;
        ++i;
      }
    }
  });
}

// A null pointer counts as empty text and clears the list.
void TTntStrings::SetText(const char16_t* Text) { SetTextStr(Text ? std::u16string_view(Text) : u""); }

char16_t* TTntStrings::GetText() const { return WStrNew(GetTextStr()); }

int TTntStrings::CompareStrings(std::u16string_view S1, std::u16string_view S2) const {
  return WideCompareText(S1, S2);
}

Integer TTntStrings::Add(const WideString& S) { return rtl::AddItem(*this, S); }

Integer TTntStrings::AddObject(const WideString& S, void* AObject) { return rtl::AddItemObject(*this, S, AObject); }

void TTntStrings::AddStrings(const TTntStrings& Strings) {
  Updating(*this, [&] {
    for (Integer i = 0; i < Strings.GetCount(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
  });
}

void TTntStrings::AddStrings(const TStrings& Strings) {
  Updating(*this, [&] {
    for (Integer i = 0; i < Strings.GetCount(); ++i)
      AddObject(AnsiToWideSystem(Strings.Get(i)), Strings.GetObject(i));
  });
}

void TTntStrings::Assign(TPersistent* Source) {
  if (auto* source = dynamic_cast<TTntStrings*>(Source)) {
    // Clear would empty the source before its lines were copied.
    if (source == this) return;
    Updating(*this, [&] {
      Clear();
      // The flag travels with the separator, so a source that still uses the default leaves this
      // list on the default too. LastFileCharSet is not copied.
      FDefined = source->FDefined;
      FNameValueSeparator = source->FNameValueSeparator;
      AddStrings(*source);
    });
    return;
  }
  TPersistent::Assign(Source);
}

void TTntStrings::Assign(const TStrings& Source) {
  Updating(*this, [&] {
    Clear();
    // The cast stops a separator above 127 from being sign-extended where char is signed: 0xA7
    // becomes 0x00A7, not 0xFFA7.
    SetNameValueSeparator(static_cast<unsigned char>(Source.NameValueSeparator));
    AddStrings(Source);
  });
}

void TTntStrings::Exchange(Integer Index1, Integer Index2) { rtl::ExchangeItems(*this, Index1, Index2); }

Integer TTntStrings::IndexOf(std::u16string_view S) const { return rtl::IndexOfItem(*this, S); }

Integer TTntStrings::IndexOfName(std::u16string_view Name) const {
  return rtl::IndexOfItemName(*this, Name, GetNameValueSeparator());
}

Integer TTntStrings::IndexOfObject(void* AObject) const { return rtl::IndexOfItemObject(*this, AObject); }

void TTntStrings::InsertObject(Integer Index, const WideString& S, void* AObject) {
  // After the insertion the new line stands at Index, so the object is stored under the same
  // number.
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TTntStrings::Move(Integer CurIndex, Integer NewIndex) {
  // Equal indexes return before the range checks, so they raise no error even outside the list.
  if (CurIndex == NewIndex) return;
  if (CurIndex < 0 || CurIndex >= GetCount()) Error(SListIndexError, CurIndex);
  if (NewIndex < 0 || NewIndex >= GetCount()) Error(SListIndexError, NewIndex);
  rtl::MoveItem(*this, CurIndex, NewIndex);
}

void TTntStrings::LoadFromStream(TStream& Stream, bool DetectBOM) {
  Updating(*this, [&] {
    const TTntStreamCharSet charSet = DetectBOM ? AutoDetectCharacterSet(Stream) : csAnsi;
    // Reads from wherever detection left the position, so detection has to run first.
    const std::string bytes = ReadRest(Stream);
    WideString text;
    switch (charSet) {
      case csUnicode:
      case csUnicodeSwapped: {
        // A last odd byte is half a character: it is not read.
        text.resize(bytes.size() / 2);
        const bool swapped = charSet == csUnicodeSwapped;
        for (std::size_t i = 0; i < text.size(); ++i) {
          // The low byte comes first unless the order is swapped. The bytes 04 16 in swapped order
          // give lo 0x16 and hi 0x04, which make 0x0416.
          const auto lo = static_cast<uint8_t>(bytes[2 * i + (swapped ? 1 : 0)]);
          const auto hi = static_cast<uint8_t>(bytes[2 * i + (swapped ? 0 : 1)]);
          text[i] = static_cast<char16_t>(lo | (hi << 8));
        }
        break;
      }
      case csUtf8:
        text = Utf8ToWide(bytes);
        break;
      case csAnsi:
        text = AnsiToWideSystem(bytes);
        break;
    }
    SetTextStr(text);
  });
}

void TTntStrings::SaveToStream(TStream& Stream, bool WithBOM) const {
  const WideString text = GetTextStr();
  std::string bytes;
  bytes.reserve(text.size() * 2 + 2);
  if (WithBOM) bytes += "\xFF\xFE";
  // Splitting each unit by hand keeps the file little-endian whatever the machine's byte order:
  // 0x0416 is written as 16 04.
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  // Checked before writing, so a text that is too long leaves the stream untouched. With the mark,
  // the limit is 1073741822 units.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw EWriteError("Stream write error");
  Stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

void TTntStrings::LoadFromFile(const WideString& FileName) {
  TTntFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LastFileCharSet = AutoDetectCharacterSet(stream);
  // The load detects the encoding again for itself, so it must start from the byte-order mark once
  // more.
  stream.SetPosition(0);
  LoadFromStream(stream, true);
}

void TTntStrings::SaveToFile(const WideString& FileName) const {
  TTntFileStream stream(FileName, fmCreate);
  SaveToStream(stream, true);
}

void TTntStrings::BeginUpdate() {
  // Two nested pairs take the count through 1, 2, 1, 0 and call SetUpdateState once with true and
  // once with false. UpdateCount() is 0 during both calls.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TTntStrings::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored, so the count cannot fall below zero.
  if (FUpdateCount == 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

// Objects and the name separator are not compared.
bool TTntStrings::Equals(const TTntStrings& Strings) const {
  const Integer count = GetCount();
  if (count != Strings.GetCount()) return false;
  for (Integer i = 0; i < count; ++i)
    if (Get(i) != Strings.Get(i)) return false;
  return true;
}

WideString TTntStrings::Names(Integer Index) const {
  const WideString s = Get(Index);
  // Only the first separator divides the line: "a=b=c" has the name "a" and the value "b=c". A
  // line without one has neither.
  const auto p = s.find(GetNameValueSeparator());
  return p == WideString::npos ? WideString() : s.substr(0, p);
}

WideString TTntStrings::Values(std::u16string_view Name) const {
  const Integer i = IndexOfName(Name);
  // An unknown name and a line with an empty value both give an empty string; use IndexOfName to
  // tell them apart.
  return i < 0 ? WideString() : ValueFromIndex(i);
}

void TTntStrings::SetValue(std::u16string_view Name, std::u16string_view Value) {
  Integer i = IndexOfName(Name);
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  // The whole line is rebuilt, so a name found in another case takes the caller's spelling. An
  // existing line goes through Put, which keeps its object.
  const WideString line = WideString(Name) + GetNameValueSeparator() + WideString(Value);
  if (i < 0) Add(line);
  else Put(i, line);
}

WideString TTntStrings::ValueFromIndex(Integer Index) const {
  const WideString s = Get(Index);
  const auto p = s.find(GetNameValueSeparator());
  return p == WideString::npos ? WideString() : s.substr(p + 1);
}

char16_t TTntStrings::GetNameValueSeparator() const {
  // The default is filled in at first use, which is why a const method can write these mutable
  // fields.
  if (!(FDefined & kNameValueSeparatorDefined)) {
    FNameValueSeparator = u'=';
    FDefined |= kNameValueSeparatorDefined;
  }
  return FNameValueSeparator;
}

void TTntStrings::SetNameValueSeparator(char16_t Value) {
  FNameValueSeparator = Value;
  FDefined |= kNameValueSeparatorDefined;
}

TAnsiStrings* TTntStrings::AnsiStrings() {
  // Made on the first call and kept, so later calls return the same pointer. It refers back to
  // this list and must not be used after the list is gone.
  if (!FAnsiStrings) FAnsiStrings = std::make_unique<TAnsiStringsForWideStringsAdapter>(this);
  return FAnsiStrings.get();
}

// Registers four names for the same lines. Those with a null writer are only read, so old forms
// load but are saved under the newer names.
void TTntStrings::DefineProperties(TFiler* Filer) {
  TPersistent::DefineProperties(Filer);
  Filer->DefineProperty(
      "Strings",
      [this](TReader& r) {
        Updating(*this, [&] {
          Clear();
          r.ReadListBegin();
          while (!r.EndOfList()) Add(AnsiToWideSystem(r.ReadString()));
          r.ReadListEnd();
        });
      },
      nullptr, false);
  Filer->DefineProperty(
      "WideStrings",
      [this](TReader& r) {
        // Anything but a list is taken as one string holding the whole text and is split by
        // SetTextStr.
        if (r.NextValue() != vaList) {
          SetTextStr(r.ReadWideString());
          return;
        }
        Updating(*this, [&] {
          Clear();
          r.ReadListBegin();
          while (!r.EndOfList()) Add(r.ReadWideString());
          r.ReadListEnd();
        });
      },
      [this](TWriter& w) {
        w.WriteListBegin();
        for (Integer i = 0; i < GetCount(); ++i) w.WriteWideString(Get(i));
        w.WriteListEnd();
      },
      GetCount() > 0);
  // The encoded forms: each line read in full, then applied or dropped.
  auto readEncoded = [this, Filer](TReader& r, bool utf8) {
    // The lines are consumed even when they will be dropped, because the reader has to stand
    // behind the list before the next property is read.
    std::vector<WideString> lines;
    r.ReadListBegin();
    while (!r.EndOfList()) {
      const AnsiString bytes = r.ReadString();
      lines.push_back(utf8 ? Utf8ToWide(bytes) : Utf7ToWide(bytes));
    }
    r.ReadListEnd();
    // The count is looked at after reading: UTF-8 lines may fill an empty list without the storage
    // condition, UTF-7 lines may not.
    if (!WidePropertyStorageApplies(Filer) && !(utf8 && GetCount() == 0)) return;
    Updating(*this, [&] {
      // Lines may already have come from another of the properties; without this they would be
      // there twice.
      Clear();
      for (const WideString& line : lines) Add(line);
    });
  };
  Filer->DefineProperty(
      "WideStringsW", [readEncoded](TReader& r) { readEncoded(r, true); }, nullptr, false);
  Filer->DefineProperty(
      "WideStrings_UTF7", [readEncoded](TReader& r) { readEncoded(r, false); },
      [this](TWriter& w) {
        w.WriteListBegin();
        // UTF-7 uses only ASCII bytes, so the lines can be stored as plain ANSI strings without
        // loss.
        for (Integer i = 0; i < GetCount(); ++i) w.WriteString(WideToUtf7(Get(i)));
        w.WriteListEnd();
      },
      HasNonAscii(*this));
}

// TTntStringList

void TTntStringList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= GetCount()) Error(SListIndexError, Index);
}

WideString TTntStringList::Get(Integer Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)].FString;
}

void TTntStringList::Clear() { FList.clear(); }

void TTntStringList::Delete(Integer Index) {
  CheckIndex(Index);
  FList.erase(FList.begin() + Index);
}

// Here Insert calls InsertObject, the reverse of the base class, whose InsertObject calls Insert.
// Both overrides are needed, or the two would call each other without end.
void TTntStringList::Insert(Integer Index, const WideString& S) { InsertObject(Index, S, nullptr); }

void TTntStringList::InsertObject(Integer Index, const WideString& S, void* AObject) {
  // Unlike CheckIndex, this allows an index equal to the count, which appends.
  if (Index < 0 || Index > GetCount()) Error(SListIndexError, Index);
  FList.insert(FList.begin() + Index, TItem{S, AObject});
}

void TTntStringList::Put(Integer Index, const WideString& S) {
  CheckIndex(Index);
  // Replaced in place, so the object stays without the base's delete and insert.
  FList[static_cast<std::size_t>(Index)].FString = S;
}

void* TTntStringList::GetObject(Integer Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)].FObject;
}

void TTntStringList::PutObject(Integer Index, void* AObject) {
  CheckIndex(Index);
  FList[static_cast<std::size_t>(Index)].FObject = AObject;
}

void TTntStringList::Exchange(Integer Index1, Integer Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  // Whole items are swapped, so each object moves with its text. Both indexes have been checked by
  // now, and a bad one leaves the list unchanged.
  std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
}
