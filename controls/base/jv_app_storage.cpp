/*
 * Stores and reads typed values, lists, sets, collections and whole objects under
 * backslash-separated paths, leaving the physical access to the Do... methods. A typed read or
 * write first resolves its path, which may hand it to a linked sub-storage, and then runs the
 * matching ...Int method on the store it ended up at. There the options of that store choose
 * between text and native form and decide what a missing or unconvertible value yields. Objects
 * are walked property by property through their class descriptions, descending into nested lists,
 * collections and persistents unless a registered engine takes the property over. Readers and
 * writers have to agree on options, path names and encryption handlers for a value to survive the
 * round trip.
 */
#include "controls/base/jv_app_storage.h"

#include <algorithm>
#include <cstring>

#include "controls/base/jv_resources.h"
#include "controls/base/util/mime.h"
#include "controls/base/util/type_info_wrappers.h"
#include "controls/base/util/unit_versioning.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/text_case.h"

namespace {

// Cuts the text at the first comma and trims characters up to code 32 from both ends: "TRUE, YES,
// Y" gives "TRUE". Without a comma, find returns npos and the whole text is taken; an empty list
// gives an empty word.
AnsiString FirstWord(const AnsiString& List) {
  AnsiString w = List.substr(0, List.find(','));
  std::size_t b = 0, e = w.size();
  while (b < e && static_cast<unsigned char>(w[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(w[e - 1]) < 33) --e;
  return w.substr(b, e - b);
}

// Folds a to z only, by subtracting 32 ('a' is 97, 'A' is 65). Bytes outside that range stay as
// they are, so the result does not depend on a code page.
AnsiString UpperAscii(AnsiString s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Splits the list by the comma-text rules and compares whole entries with ASCII case folded, so
// "yes" is found in "TRUE, YES, Y" but "ye" is not.
bool InList(const AnsiString& List, const AnsiString& Value) {
  TStringList items;
  items.SetCommaText(List);
  const AnsiString v = UpperAscii(Value);
  for (Integer i = 0; i < items.Count(); ++i)
    if (UpperAscii(items[i]) == v) return true;
  return false;
}

// The same a-to-z folding as UpperAscii, done character by character so that a piece of a path can
// be compared through a view without copying it.
bool SameTextAZ(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Being noreturn, it can close a branch of a function that must return a value, as in the default
// case of ElementName.
[[noreturn]] void StorageError(const char* Msg) { throw EJvLibAppStorageError(Msg); }

// An enumeration with a negative lowest value counts as boolean even under another name, so it is
// stored as true or false and not by member name.
bool IsBooleanType(PTypeInfo T) {
  return T->Kind == tkEnumeration && (classes::SameIdent(T->Name, "Boolean") || T->MinValue < 0);
}

// Cuts an ordinal to the width of its type. One and two bytes are taken as unsigned, four bytes as
// signed unless the type is otULong: -1 becomes 255, 65535, and -1 or 4294967295. Other sizes pass
// unchanged.
Int64 MaskOrdinal(PTypeInfo T, Int64 V) {
  switch (T->OrdSize()) {
    case 1: return static_cast<Int64>(static_cast<uint8_t>(V));
    case 2: return static_cast<Int64>(static_cast<uint16_t>(V));
    case 4: return T->OrdType == otULong ? static_cast<Int64>(static_cast<uint32_t>(V)) : static_cast<Int64>(static_cast<int32_t>(V));
    default: return V;
  }
}

}  // namespace

// ------------------------------------------------------------ options

void TJvCustomAppStorageOptions::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TJvCustomAppStorageOptions*>(Source);
  if (!s) {
    TPersistent::Assign(Source);
    return;
  }
  // The private fields are copied directly, because the list setters would re-check
  // FBooleanAsString while only one of the two lists had arrived. The source has already settled
  // that flag against its own lists.
  FBooleanStringTrueValues = s->FBooleanStringTrueValues;
  FBooleanStringFalseValues = s->FBooleanStringFalseValues;
  FBooleanAsString = s->FBooleanAsString;
  EnumerationAsString = s->EnumerationAsString;
  TypedIntegerAsString = s->TypedIntegerAsString;
  SetAsString = s->SetAsString;
  DateTimeAsString = s->DateTimeAsString;
  FloatAsString = s->FloatAsString;
  DefaultIfReadConvertError = s->DefaultIfReadConvertError;
  DefaultIfValueNotExists = s->DefaultIfValueNotExists;
}

// Passing the current flag through its setter again turns the text form off when the new list has
// no first word. Filling the list later does not turn it back on, since only the settled flag is
// kept.
void TJvCustomAppStorageOptions::SetBooleanStringTrueValues(const AnsiString& Value) {
  FBooleanStringTrueValues = Value;
  SetBooleanAsString(FBooleanAsString);
}

void TJvCustomAppStorageOptions::SetBooleanStringFalseValues(const AnsiString& Value) {
  FBooleanStringFalseValues = Value;
  SetBooleanAsString(FBooleanAsString);
}

// Text form is accepted only when both lists have a first word, because WriteBooleanInt writes
// those words; with an empty one, a stored value could not be told from no value.
void TJvCustomAppStorageOptions::SetBooleanAsString(bool Value) {
  FBooleanAsString = Value && !DefaultTrueString().empty() && !DefaultFalseString().empty();
}

// The first entry of a list is the word that gets written, while the other entries are merely
// accepted on reading. With "TRUE, YES, Y", true is stored as TRUE, yet a stored "y" also reads as
// true.
AnsiString TJvCustomAppStorageOptions::DefaultTrueString() const { return FirstWord(FBooleanStringTrueValues); }
AnsiString TJvCustomAppStorageOptions::DefaultFalseString() const { return FirstWord(FBooleanStringFalseValues); }
bool TJvCustomAppStorageOptions::IsValueTrueString(const AnsiString& Value) const {
  return InList(FBooleanStringTrueValues, Value);
}
bool TJvCustomAppStorageOptions::IsValueFalseString(const AnsiString& Value) const {
  return InList(FBooleanStringFalseValues, Value);
}

// Both word lists are described before BooleanAsString, whose setter takes true only once the
// lists have a first word. Code that sets the properties in this order depends on that.
void TJvAppStorageOptions::DescribeClass(TClassBuilder<TJvAppStorageOptions>& c) {
  c.Property("BooleanStringTrueValues", &TJvAppStorageOptions::GetBooleanStringTrueValues,
             &TJvAppStorageOptions::SetBooleanStringTrueValues)
      .Default("TRUE, YES, Y");
  c.Property("BooleanStringFalseValues", &TJvAppStorageOptions::GetBooleanStringFalseValues,
             &TJvAppStorageOptions::SetBooleanStringFalseValues)
      .Default("FALSE, NO, N");
  c.Property("BooleanAsString", &TJvAppStorageOptions::GetBooleanAsString, &TJvAppStorageOptions::SetBooleanAsString)
      .Default(true);
  // These fields are declared in the base class, so naming them through the derived class still
  // gives a pointer to a base member. The cast turns it into the derived member pointer that this
  // class's builder works with.
  c.Property("EnumerationAsString", static_cast<bool TJvAppStorageOptions::*>(&TJvAppStorageOptions::EnumerationAsString)).Default(true);
  c.Property("TypedIntegerAsString", static_cast<bool TJvAppStorageOptions::*>(&TJvAppStorageOptions::TypedIntegerAsString)).Default(true);
  c.Property("SetAsString", static_cast<bool TJvAppStorageOptions::*>(&TJvAppStorageOptions::SetAsString)).Default(false);
  c.Property("DateTimeAsString", static_cast<bool TJvAppStorageOptions::*>(&TJvAppStorageOptions::DateTimeAsString)).Default(true);
  c.Property("FloatAsString", static_cast<bool TJvAppStorageOptions::*>(&TJvAppStorageOptions::FloatAsString)).Default(false);
  c.Property("DefaultIfReadConvertError", static_cast<bool TJvAppStorageOptions::*>(&TJvAppStorageOptions::DefaultIfReadConvertError)).Default(false);
  c.Property("DefaultIfValueNotExists", static_cast<bool TJvAppStorageOptions::*>(&TJvAppStorageOptions::DefaultIfValueNotExists)).Default(true);
}

// ------------------------------------------------------------ sub-storages

TJvAppSubStorage::~TJvAppSubStorage() {
  // Takes back the notification request that SetAppStorage made in the owner's name. There is
  // nothing to undo without a linked store or without an owner.
  if (FAppStorage)
    if (TJvCustomAppStorage* owner = OwnerStore()) FAppStorage->RemoveFreeNotification(owner);
}

// Null when the item is in no collection, in one of another class, or in one whose owner is not a
// store; callers have to check.
TJvCustomAppStorage* TJvAppSubStorage::OwnerStore() const {
  auto* c = dynamic_cast<TJvAppSubStorages*>(GetCollection());
  return c ? c->OwnerStore() : nullptr;
}

// The path is normalised first, so "\A\B\" and "A\B" count as the same root. MatchFor wants
// something after the root, hence the added "\*"; as it returns the longest match, an equal root
// is found ahead of a shorter enclosing one. This item's own index is left out, which allows a
// change of letter case alone.
void TJvAppSubStorage::SetRootPath(const AnsiString& Value) {
  const AnsiString norm = TJvCustomAppStorage::ConcatPaths({Value});
  if (norm == FRootPath) return;
  // Only an equal root of another item conflicts: a nested root (A, then
  // A\B) is what the longest-match resolution is for. The path + "\*"
  // probe of the matcher would also reject nesting in one order only.
  if (auto* c = dynamic_cast<TJvAppSubStorages*>(GetCollection()))
    if (TJvAppSubStorage* other = c->MatchFor(norm + "\\*", GetIndex()))
      if (SameTextAZ(other->GetRootPath(), norm))
        throw EJvLibAppStorageError(Format(jvres::RsENotAUniqueRootPath, {Value}));
  FRootPath = norm;
}

// Refuses the owner itself and any store that already leads back to it, since HasSubStorage would
// recurse without end on a cycle. The check comes before any change, so a refused assignment
// leaves the old link working.
void TJvAppSubStorage::SetAppStorage(TJvCustomAppStorage* Value) {
  if (FAppStorage == Value) return;
  TJvCustomAppStorage* owner = OwnerStore();
  if (Value && owner && (Value == owner || Value->HasSubStorage(owner)))
    StorageError(jvres::RsECircularReferenceOfStorages);
  // The old store is released before the pointer is overwritten; afterwards there would be no way
  // left to reach it.
  if (FAppStorage && owner) FAppStorage->RemoveFreeNotification(owner);
  FAppStorage = Value;
  if (FAppStorage && owner) FAppStorage->FreeNotification(owner);
}

// Root "A\B" linked to a store named Ini shows as "\A\B=Ini". While either half is missing, the
// inherited name is used.
std::string TJvAppSubStorage::GetDisplayName() const {
  if (!FRootPath.empty() && FAppStorage) return "\\" + FRootPath + "=" + FAppStorage->GetName();
  return TCollectionItem::GetDisplayName();
}

TJvAppSubStorages::TJvAppSubStorages(TJvCustomAppStorage* AOwner)
    : TOwnedCollection(AOwner, TJvAppSubStorage::StaticClass()) {}

// The cast needs no check because the constructor fixes TJvAppSubStorage as the item class of this
// collection.
TJvAppSubStorage* TJvAppSubStorages::GetItem(Integer Index) const {
  return static_cast<TJvAppSubStorage*>(TCollection::GetItem(Index));
}

TJvCustomAppStorage* TJvAppSubStorages::OwnerStore() const { return dynamic_cast<TJvCustomAppStorage*>(GetOwner()); }

// Finds the item with the longest root lying strictly above the path. With roots A and A\B, the
// path A\B\C picks A\B, while A\B itself picks A, because a root must be followed by at least one
// more element. Returns null when nothing fits; IgnoreIndex lets an item search among the others.
TJvAppSubStorage* TJvAppSubStorages::MatchFor(const AnsiString& Path, Integer IgnoreIndex) const {
  const AnsiString p = TJvCustomAppStorage::ConcatPaths({Path});
  TJvAppSubStorage* best = nullptr;
  for (Integer i = 0; i < GetCount(); ++i) {
    if (i == IgnoreIndex) continue;
    TJvAppSubStorage* item = GetItem(i);
    const AnsiString& root = item->GetRootPath();
    // The length test also guards the access to p[root.size()] on the next line.
    if (root.empty() || p.size() <= root.size()) continue;
    // The backslash after the root keeps a match on whole elements: root A\B must not claim A\BC.
    if (!SameTextAZ(std::string_view(p).substr(0, root.size()), root) || p[root.size()] != '\\') continue;
    if (!best || root.size() > best->GetRootPath().size()) best = item;
  }
  return best;
}

// Removes each item linked to the given store, running from the last index down because a deletion
// moves the later items forward.
void TJvAppSubStorages::Delete(TJvCustomAppStorage* AppStorage) {
  for (Integer i = GetCount() - 1; i >= 0; --i)
    if (GetItem(i)->GetAppStorage() == AppStorage) TOwnedCollection::Delete(i);
}

// ------------------------------------------------------------ TJvCustomAppStorage

TJvCustomAppStorage::TJvCustomAppStorage(TComponent* AOwner) : TJvComponent(AOwner) {
  // Options must exist before the first read or write, as the typed methods use FStorageOptions
  // without a null check.
  FStorageOptions.reset(static_cast<TJvCustomAppStorageOptions*>(new TJvAppStorageOptions()));
  // Passing this store as the collection's owner is what lets OwnerStore find it from an item.
  FSubStorages = std::make_unique<TJvAppSubStorages>(this);
}

TJvCustomAppStorage::~TJvCustomAppStorage() {
  // Runs while options and sub-storages still exist. By the language rules a virtual call in a
  // base destructor does not reach a derived override, so a derived store that overrides Flush has
  // to call it in its own destructor.
  Flush();
  // Items withdraw their notifications through their owner when destroyed, so they have to go
  // while this object is still a store.
  FSubStorages.reset();
  FStorageOptions.reset();
}

TClass TJvCustomAppStorage::GetStorageOptionsClass() const { return TJvAppStorageOptions::StaticClass(); }

void TJvCustomAppStorage::Loaded() {
  TJvComponent::Loaded();
  // No reload happens while an update is open, which keeps values changed inside that update from
  // being replaced halfway.
  if (FUpdateCount == 0) Reload();
}

void TJvCustomAppStorage::DescribeClass(TClassBuilder<TJvCustomAppStorage>& c) {
  c.Property("StorageOptions", &TJvCustomAppStorage::GetStorageOptions, &TJvCustomAppStorage::SetStorageOptions);
  c.Property("SubStorages", &TJvCustomAppStorage::GetSubStorages, &TJvCustomAppStorage::SetSubStorages);
  c.Property("OnTranslatePropertyName", &TJvCustomAppStorage::OnTranslatePropertyName);
  c.Property("OnEncryptPropertyValue", &TJvCustomAppStorage::OnEncryptPropertyValue);
  c.Property("OnDecryptPropertyValue", &TJvCustomAppStorage::OnDecryptPropertyValue);
}

void TJvCustomAppStorage::Notification(TComponent* AComponent, TOperation Operation) {
  TJvComponent::Notification(AComponent, Operation);
  // FSubStorages is null once the destructor has released it, and notices can still arrive then.
  // Items linked to the removed store are deleted whole, root path included, so that none keeps a
  // dangling pointer.
  if (Operation == opRemove && FSubStorages)
    if (auto* s = dynamic_cast<TJvCustomAppStorage*>(AComponent)) FSubStorages->Delete(s);
}

// Searches depth first through the linked stores and their own sub-storages, so indirect links
// count too. It ends only because SetAppStorage refuses cycles.
bool TJvCustomAppStorage::HasSubStorage(const TJvCustomAppStorage* AStore) const {
  for (Integer i = 0; i < FSubStorages->GetCount(); ++i) {
    TJvCustomAppStorage* s = FSubStorages->GetItem(i)->GetAppStorage();
    if (s && (s == AStore || s->HasSubStorage(AStore))) return true;
  }
  return false;
}

bool TJvCustomAppStorage::IsReadOnly() const {
  // At design time only the property counts, and the physical medium is not asked.
  if (InState(csDesigning)) return ReadOnly;
  return ReadOnly || GetPhysicalReadOnly();
}

// Joins paths and normalises the result: empty elements vanish, and there is no leading or
// trailing backslash. An element made only of dots climbs one level fewer than it has dots, so
// {"A\B", "..\C"} gives "A\C", "..." climbs two levels and "." none. Climbing past the top is
// ignored.
AnsiString TJvCustomAppStorage::ConcatPaths(const std::vector<AnsiString>& Paths) {
  if (Paths.empty()) return "";
  std::size_t start = 0;
  // The last path that starts with a backslash is absolute and discards what stands before it:
  // {"A", "\B", "C"} gives "B\C". Stopping at 1 keeps the unsigned counter from wrapping; index 0
  // is the start anyway.
  for (std::size_t i = Paths.size() - 1; i >= 1; --i)
    if (!Paths[i].empty() && Paths[i][0] == '\\') {
      start = i;
      break;
    }
  std::vector<AnsiString> parts;
  for (std::size_t i = start; i < Paths.size(); ++i) {
    const AnsiString& e = Paths[i];
    std::size_t p = 0;
    while (p <= e.size()) {
      // Without a further backslash find gives npos, which min turns into the end of the text; p
      // then lies past the end and the loop stops.
      const std::size_t q = std::min(e.find('\\', p), e.size());
      AnsiString part = e.substr(p, q - p);
      p = q + 1;
      if (part.empty()) continue;
      if (part.find_first_not_of('.') == AnsiString::npos) {
        // Counting starts at 1 because a single dot means the current level.
        for (std::size_t k = 1; k < part.size() && !parts.empty(); ++k) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
  }
  AnsiString result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) result += '\\';
    result += parts[i];
  }
  // A result made only of spaces counts as no path.
  if (result.find_first_not_of(' ') == AnsiString::npos) return "";
  return result;
}

// The root is put in front after the relative part has been normalised, so dots cannot climb above
// it: root "App", current path "Win" and "..\..\X" give "App\X". Leading backslashes are stripped,
// which also covers an empty root.
AnsiString TJvCustomAppStorage::GetAbsPath(const AnsiString& Path) const {
  AnsiString s = FRoot + "\\" + ConcatPaths({FCurrentPath, Path});
  std::size_t i = 0;
  while (i < s.size() && s[i] == '\\') ++i;
  return s.substr(i);
}

// Cuts the absolute path at its last backslash: "App\Win\Left" becomes key "App\Win" and name
// "Left". With no backslash the key is empty and the whole text is the name.
void TJvCustomAppStorage::SplitKeyPath(const AnsiString& Path, AnsiString& Key, AnsiString& ValueName) const {
  const AnsiString full = GetAbsPath(Path);
  const std::size_t p = full.rfind('\\');
  if (p == AnsiString::npos) {
    Key.clear();
    ValueName = full;
  } else {
    Key = full.substr(0, p);
    ValueName = full.substr(p + 1);
  }
}

// Decides which store handles a path and what the path is called there. The current path is
// applied first, then the sub-storage with the longest matching root takes over; an item without a
// linked store is passed over in favour of this one. The target's own sub-storages are not looked
// at here.
void TJvCustomAppStorage::ResolvePath(const AnsiString& Path, TJvCustomAppStorage*& TargetStore,
                                      AnsiString& SubPath) const {
  SubPath = "\\" + ConcatPaths({FCurrentPath, Path});
  TargetStore = const_cast<TJvCustomAppStorage*>(this);
  TJvAppSubStorage* item = FSubStorages->MatchFor(SubPath);
  if (item && item->GetAppStorage()) {
    TargetStore = item->GetAppStorage();
    // Skips the leading backslash and the root: with root "A\B", "\A\B\C" loses four characters
    // and leaves "\C".
    SubPath = SubPath.substr(std::min(SubPath.size(), item->GetRootPath().size() + 1));
    SubPath = "\\" + ConcatPaths({SubPath});
    // MatchFor has already required something after the root, so this catches a remainder that
    // normalises to nothing, such as a blank.
    if (SubPath == "\\") StorageError(jvres::RsEInvalidPath);
  }
}

// Declares store and sub in the caller's scope, so it fits once per scope and those two names must
// stay free there.
#define JV_RESOLVE(Path)            \
  TJvCustomAppStorage* store = nullptr; \
  AnsiString sub;                   \
  ResolvePath(Path, store, sub)

bool TJvCustomAppStorage::IsFolder(const AnsiString& Path, bool ListIsValue) {
  JV_RESOLVE(Path);
  return store->IsFolderInt(sub, ListIsValue);
}

bool TJvCustomAppStorage::ValueStored(const AnsiString& Path) {
  JV_RESOLVE(Path);
  return store->ValueStoredInt(sub);
}

// Whether writing is allowed is asked of the store the path resolved to, not of this one. On a
// read-only target the call does nothing and raises no error; the Write methods below behave the
// same way.
void TJvCustomAppStorage::DeleteValue(const AnsiString& Path) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->DeleteValueInt(sub);
}

void TJvCustomAppStorage::DeleteSubTree(const AnsiString& Path) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->DeleteSubTreeInt(sub);
}

// Options, handlers and defaults that apply from here on are those of the target store, because
// the ...Int method runs on it.
Integer TJvCustomAppStorage::ReadInteger(const AnsiString& Path, Integer Default) {
  JV_RESOLVE(Path);
  return store->ReadIntegerInt(sub, Default);
}
void TJvCustomAppStorage::WriteInteger(const AnsiString& Path, Integer Value) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->WriteIntegerInt(sub, Value);
}
Extended TJvCustomAppStorage::ReadFloat(const AnsiString& Path, Extended Default) {
  JV_RESOLVE(Path);
  return store->ReadFloatInt(sub, Default);
}
void TJvCustomAppStorage::WriteFloat(const AnsiString& Path, Extended Value) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->WriteFloatInt(sub, Value);
}
AnsiString TJvCustomAppStorage::ReadString(const AnsiString& Path, const AnsiString& Default) {
  JV_RESOLVE(Path);
  return store->ReadStringInt(sub, Default);
}
void TJvCustomAppStorage::WriteString(const AnsiString& Path, const AnsiString& Value) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->WriteStringInt(sub, Value);
}
Integer TJvCustomAppStorage::ReadBinary(const AnsiString& Path, void* Buf, Integer BufSize) {
  JV_RESOLVE(Path);
  return store->ReadBinaryInt(sub, Buf, BufSize);
}
void TJvCustomAppStorage::WriteBinary(const AnsiString& Path, const void* Buf, Integer BufSize) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->WriteBinaryInt(sub, Buf, BufSize);
}
TDateTime TJvCustomAppStorage::ReadDateTime(const AnsiString& Path, TDateTime Default) {
  JV_RESOLVE(Path);
  return store->ReadDateTimeInt(sub, Default);
}
void TJvCustomAppStorage::WriteDateTime(const AnsiString& Path, TDateTime Value) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->WriteDateTimeInt(sub, Value);
}
bool TJvCustomAppStorage::ReadBoolean(const AnsiString& Path, bool Default) {
  JV_RESOLVE(Path);
  return store->ReadBooleanInt(sub, Default);
}
void TJvCustomAppStorage::WriteBoolean(const AnsiString& Path, bool Value) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->WriteBooleanInt(sub, Value);
}
void TJvCustomAppStorage::ReadEnumeration(const AnsiString& Path, PTypeInfo TypeInfo, Int64 Default, Int64& Value) {
  JV_RESOLVE(Path);
  store->ReadEnumerationInt(sub, TypeInfo, Default, Value);
}
void TJvCustomAppStorage::WriteEnumeration(const AnsiString& Path, PTypeInfo TypeInfo, Int64 Value) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->WriteEnumerationInt(sub, TypeInfo, Value);
}
void TJvCustomAppStorage::ReadSet(const AnsiString& Path, PTypeInfo TypeInfo, uint64_t Default, uint64_t& Value) {
  JV_RESOLVE(Path);
  store->ReadSetInt(sub, TypeInfo, Default, Value);
}
void TJvCustomAppStorage::WriteSet(const AnsiString& Path, PTypeInfo TypeInfo, uint64_t Value) {
  JV_RESOLVE(Path);
  if (!store->IsReadOnly()) store->WriteSetInt(sub, TypeInfo, Value);
}

// --- typed operations on resolved paths

template <class F>
auto TJvCustomAppStorage::Guarded(const AnsiString& Path, bool Exists, F Read, decltype(Read()) Default)
    -> decltype(Read()) {
  (void)Path;
  // A missing value gives the default without calling Read at all. With that option off, Read
  // still runs and it is up to the physical read what an absent value yields.
  if (!Exists && FStorageOptions->DefaultIfValueNotExists) return Default;
  try {
    return Read();
  } catch (const EConvertError&) {
    // Only conversion errors can become the default; other exceptions, such as a failing medium,
    // pass through.
    if (FStorageOptions->DefaultIfReadConvertError) return Default;
    throw;
  }
}

// Encrypted text may hold arbitrary bytes, so it is MIME-encoded before it goes to a store that
// expects text. Without a handler, or with encryption switched off, the value passes unchanged.
AnsiString TJvCustomAppStorage::EncryptPropertyValue(const AnsiString& Value) {
  if (!OnEncryptPropertyValue || !IsPropertyValueCryptEnabled()) return Value;
  AnsiString v = Value;
  OnEncryptPropertyValue(v);
  return MimeEncodeString(v);
}

// Undoes EncryptPropertyValue in reverse order, decoding first and decrypting second. It tests the
// switch as it stands now, so a value has to be read under the setting it was written with.
AnsiString TJvCustomAppStorage::DecryptPropertyValue(const AnsiString& Value) {
  if (!OnDecryptPropertyValue || !IsPropertyValueCryptEnabled()) return Value;
  AnsiString v = MimeDecodeString(Value);
  OnDecryptPropertyValue(v);
  return v;
}

Integer TJvCustomAppStorage::ReadIntegerInt(const AnsiString& Path, Integer Default) {
  return Guarded(Path, ValueStoredInt(Path), [&] { return DoReadInteger(Path, Default); }, Default);
}

Extended TJvCustomAppStorage::ReadFloatInt(const AnsiString& Path, Extended Default) {
  return Guarded(
      Path, ValueStoredInt(Path),
      [&]() -> Extended {
        // The default goes in encrypted because whatever DoReadString returns is decrypted
        // afterwards; a plain default would come out garbled. The string, date and boolean reads
        // follow the same pattern.
        if (FStorageOptions->FloatAsString)
          return StrToFloat(DecryptPropertyValue(DoReadString(Path, EncryptPropertyValue(FloatToStr(Default)))));
        return DoReadFloat(Path, Default);
      },
      Default);
}

void TJvCustomAppStorage::WriteFloatInt(const AnsiString& Path, Extended Value) {
  // The reader picks the form by this same option, so changing it between writing and reading
  // makes the two disagree.
  if (FStorageOptions->FloatAsString) DoWriteString(Path, EncryptPropertyValue(FloatToStr(Value)));
  else DoWriteFloat(Path, Value);
}

AnsiString TJvCustomAppStorage::ReadStringInt(const AnsiString& Path, const AnsiString& Default) {
  return Guarded(
      Path, ValueStoredInt(Path),
      [&] { return DecryptPropertyValue(DoReadString(Path, EncryptPropertyValue(Default))); }, Default);
}

void TJvCustomAppStorage::WriteStringInt(const AnsiString& Path, const AnsiString& Value) {
  DoWriteString(Path, EncryptPropertyValue(Value));
}

TDateTime TJvCustomAppStorage::ReadDateTimeInt(const AnsiString& Path, TDateTime Default) {
  return Guarded(
      Path, ValueStoredInt(Path),
      [&]() -> TDateTime {
        if (FStorageOptions->DateTimeAsString)
          return StrToDateTime(DecryptPropertyValue(DoReadString(Path, EncryptPropertyValue(DateTimeToStr(Default)))));
        return DoReadDouble(Path, Default);
      },
      Default);
}

void TJvCustomAppStorage::WriteDateTimeInt(const AnsiString& Path, TDateTime Value) {
  // In number form a date is written with DoWriteFloat but read with DoReadDouble, so a concrete
  // store has to let the second read what the first wrote.
  if (FStorageOptions->DateTimeAsString) DoWriteString(Path, EncryptPropertyValue(DateTimeToStr(Value)));
  else DoWriteFloat(Path, Value);
}

bool TJvCustomAppStorage::ReadBooleanInt(const AnsiString& Path, bool Default) {
  return Guarded(
      Path, ValueStoredInt(Path),
      [&]() -> bool {
        if (!FStorageOptions->GetBooleanAsString()) return DoReadBoolean(Path, Default);
        // The default takes the form of a list word, so the tests below turn it back into the same
        // value.
        const AnsiString def = Default ? FStorageOptions->DefaultTrueString() : FStorageOptions->DefaultFalseString();
        const AnsiString s = DecryptPropertyValue(DoReadString(Path, EncryptPropertyValue(def)));
        // The true list is asked first, so a word standing in both lists reads as true.
        if (FStorageOptions->IsValueTrueString(s)) return true;
        if (FStorageOptions->IsValueFalseString(s)) return false;
        // Text found in neither list may be a boolean stored in native form, for instance while
        // BooleanAsString was off, so the native read gets the last word.
        return DoReadBoolean(Path, Default);
      },
      Default);
}

void TJvCustomAppStorage::WriteBooleanInt(const AnsiString& Path, bool Value) {
  if (FStorageOptions->GetBooleanAsString())
    DoWriteString(Path, EncryptPropertyValue(Value ? FStorageOptions->DefaultTrueString()
                                                   : FStorageOptions->DefaultFalseString()));
  else DoWriteBoolean(Path, Value);
}

// Reads an ordinal that may be stored as a name or a number. Booleans go through ReadBooleanInt;
// integer types try a registered identifier first, and enumerations a member name, before either
// falls back to the number. Other kinds are refused with an error.
void TJvCustomAppStorage::ReadEnumerationInt(const AnsiString& Path, PTypeInfo TypeInfo, Int64 Default, Int64& Value) {
  // Sets the out parameter before anything can return or throw, so the caller holds the default
  // even then.
  Value = MaskOrdinal(TypeInfo, Default);
  if (!ValueStoredInt(Path) && FStorageOptions->DefaultIfValueNotExists) return;
  if (IsBooleanType(TypeInfo)) {
    Value = ReadBooleanInt(Path, Default != 0) ? 1 : 0;
    Value &= 0x7F;
    return;
  }
  try {
    if (TypeInfo->Kind == tkInteger) {
      if (TIdentToInt toInt = FindIdentToInt(TypeInfo)) {
        const bool saved = FStorageOptions->DefaultIfReadConvertError;
        // Reading the value as text is only a first try here, so a conversion error must lead on
        // to the integer read and not to the caller. The option is put back on both the normal and
        // the throwing path, because leaving it on would change later reads.
        FStorageOptions->DefaultIfReadConvertError = true;
        AnsiString s;
        try {
          s = ReadStringInt(Path, "");
        } catch (...) {
          FStorageOptions->DefaultIfReadConvertError = saved;
          throw;
        }
        FStorageOptions->DefaultIfReadConvertError = saved;
        Integer v = 0;
        // An empty text or an unknown identifier is no error; the number is read next.
        if (!s.empty() && toInt(s, v)) {
          Value = MaskOrdinal(TypeInfo, v);
          return;
        }
      }
      Value = MaskOrdinal(TypeInfo, ReadIntegerInt(Path, static_cast<Integer>(Default)));
    } else if (TypeInfo->Kind == tkEnumeration) {
      // This default is no member name, so a missing value cannot be mistaken for a member.
      const AnsiString s = ReadStringInt(Path, " #!@not known@!# ");
      const Integer ord = GetEnumValue(TypeInfo, s);
      if (ord >= 0) {
        Value = ord;
      } else {
        // A stored number (or nothing that names a member): the integer
        // read; an absent value keeps the default rather than an ordinal
        // outside the type.
        const Integer v = ReadIntegerInt(Path, -1);
        // For an enumeration from 0 to 3, a stored 2 is taken, while a stored 7 or the -1 standing
        // for nothing readable gives the default.
        Value = OrdinalInRange(TypeInfo, v) ? v : MaskOrdinal(TypeInfo, Default);
      }
    } else {
      StorageError(jvres::RsEInvalidType);
    }
  } catch (const EConvertError&) {
    if (!FStorageOptions->DefaultIfReadConvertError) throw;
    Value = MaskOrdinal(TypeInfo, Default);
  }
}

void TJvCustomAppStorage::WriteEnumerationInt(const AnsiString& Path, PTypeInfo TypeInfo, Int64 Value) {
  // Booleans are enumerations too, so this test has to come first; otherwise they would be stored
  // by member name and miss the word lists.
  if (IsBooleanType(TypeInfo)) {
    WriteBooleanInt(Path, Value != 0);
  } else if (TypeInfo->Kind == tkInteger) {
    std::string ident;
    TIntToIdent toIdent = FindIntToIdent(TypeInfo);
    // A name is written only if the option is on, the type has a mapping and the mapping knows
    // this value; otherwise the number is. ReadEnumerationInt tries both forms, so either one
    // reads back.
    if (FStorageOptions->TypedIntegerAsString && toIdent && toIdent(static_cast<Integer>(Value), ident))
      WriteStringInt(Path, ident);
    else
      WriteIntegerInt(Path, static_cast<Integer>(Value));
  } else if (TypeInfo->Kind == tkEnumeration) {
    if (FStorageOptions->EnumerationAsString) WriteStringInt(Path, GetEnumName(TypeInfo, static_cast<Integer>(Value)));
    else WriteIntegerInt(Path, static_cast<Integer>(Value));
  } else {
    StorageError(jvres::RsEInvalidType);
  }
}

namespace {

// The key of one element of a set in the folder form.
AnsiString ElementName(const TJvCustomAppStorage* S, PTypeInfo Base, Int64 Ord) {
  switch (Base->Kind) {
    case tkEnumeration: return GetEnumName(Base, static_cast<Integer>(Ord));
    case tkInteger: return S->GetIntName(static_cast<Integer>(Ord));
    case tkChar: return S->GetCharName(static_cast<char>(Ord));
    default: StorageError(jvres::RsEUnknownBaseType);
  }
}

}  // namespace

// What is stored decides the form, not the SetAsString option: a folder holds one boolean per
// element, anything else is read as text. Sets written under either setting can thus be read.
void TJvCustomAppStorage::ReadSetInt(const AnsiString& Path, PTypeInfo TypeInfo, uint64_t Default, uint64_t& Value) {
  PTypeInfo base = TypeInfo->CompType;
  Value = Default;
  if (IsFolderInt(Path, true)) {
    if (!base || (base->Kind != tkEnumeration && base->Kind != tkInteger && base->Kind != tkChar))
      StorageError(jvres::RsEUnknownBaseType);
    uint64_t v = 0;
    // The set is held in 64 bits, so ordinals from 64 up are left out. A missing element reads as
    // false; elements 0 and 3 stored as true give 1 + 8 = 9.
    for (Int64 o = base->MinValue; o <= base->MaxValue && o < 64; ++o)
      if (ReadBooleanInt(ConcatPaths({Path, ElementName(this, base, o)}), false)) v |= uint64_t{1} << o;
    Value = v;
    return;
  }
  // The default is handed over as set text, so an absent value is parsed back into the same bits.
  const AnsiString s = ReadStringInt(Path, JclSetToStr(TypeInfo, Default, true, false));
  uint64_t v = 0;
  JclStrToSet(TypeInfo, v, s);
  Value = v;
}

void TJvCustomAppStorage::WriteSetInt(const AnsiString& Path, PTypeInfo TypeInfo, uint64_t Value) {
  PTypeInfo base = TypeInfo->CompType;
  if (FStorageOptions->SetAsString) {
    WriteStringInt(Path, JclSetToStr(TypeInfo, Value, true, false));
    return;
  }
  if (!base) StorageError(jvres::RsEUnknownBaseType);
  // Elements outside the set are written as false and not skipped, which overwrites a true left by
  // an earlier write. A value of 9 writes true for 0 and 3 and false for the rest.
  for (Int64 o = base->MinValue; o <= base->MaxValue && o < 64; ++o)
    WriteBooleanInt(ConcatPaths({Path, ElementName(this, base, o)}), (Value >> o) & 1);
}

// Codes 33 to 122 are written as the character and others as a number: 'A' gives "Char_A", a blank
// gives "Char#32". The unsigned conversion keeps high codes positive, so 200 gives "Char#200" and
// not a negative number.
AnsiString TJvCustomAppStorage::GetCharName(char Ch) const {
  const auto c = static_cast<unsigned char>(Ch);
  if (c >= 33 && c <= 122) return AnsiString("Char_") + Ch;
  return "Char#" + std::to_string(c);
}

AnsiString TJvCustomAppStorage::GetIntName(Integer Value) const { return "Int_" + std::to_string(Value); }

// --- lists

Integer TJvCustomAppStorage::ReadList(const AnsiString& Path, const AnsiString& ItemName, const TItemProc& OnReadItem) {
  TJvCustomAppStorage* store = nullptr;
  AnsiString sub;
  // The added "\*" lets a sub-storage rooted exactly at the list's path match, as MatchFor wants
  // something below the root. The two characters are cut off again on the next line: with root
  // "L", the list "L" resolves to "\*" and then to an empty path, so its count lies at "\Count".
  ResolvePath(Path + "\\*", store, sub);
  sub = sub.substr(0, sub.size() - 2);
  const Integer count = store->ReadIntegerInt(sub + "\\Count", 0);
  for (Integer i = 0; i < count; ++i) OnReadItem(store, sub, i, ItemName);
  return count;
}

void TJvCustomAppStorage::WriteList(const AnsiString& Path, Integer ItemCount, const AnsiString& ItemName,
                                    const TItemProc& OnWriteItem, const TDeleteProc& OnDeleteItems) {
  TJvCustomAppStorage* store = nullptr;
  AnsiString sub;
  ResolvePath(Path + "\\*", store, sub);
  sub = sub.substr(0, sub.size() - 2);
  if (store->IsReadOnly()) return;
  // The old count has to be read before the new one replaces it; it alone tells which items are
  // left over.
  const Integer old = store->ReadIntegerInt(sub + "\\Count", 0);
  store->WriteIntegerInt(sub + "\\Count", ItemCount);
  for (Integer i = 0; i < ItemCount; ++i) OnWriteItem(store, sub, i, ItemName);
  // When a list shrinks from 5 items to 3, indexes 3 to 4 are handed over for deletion. Both ends
  // are inclusive.
  if (old > ItemCount && OnDeleteItems) OnDeleteItems(store, sub, ItemCount, old - 1, ItemName);
}

Integer TJvCustomAppStorage::ReadStringList(const AnsiString& Path, TStrings& SL, bool ClearFirst,
                                            const AnsiString& ItemName) {
  // A list that is not stored leaves SL as it is, even with ClearFirst, so the caller's contents
  // act as the default.
  if (!ValueStored(Path) && !IsFolder(Path, false) && FStorageOptions->DefaultIfValueNotExists) return SL.Count();
  SL.BeginUpdate();
  try {
    if (ClearFirst) SL.Clear();
    ReadList(Path, ItemName, [&](TJvCustomAppStorage* S, const AnsiString& P, Integer I, const AnsiString& N) {
      SL.Add(S->ReadStringInt(ConcatPaths({P, N + std::to_string(I)}), ""));
    });
  } catch (...) {
    // BeginUpdate must be balanced on the error path too, or the list would stay in its updating
    // state.
    SL.EndUpdate();
    throw;
  }
  SL.EndUpdate();
  return SL.Count();
}

void TJvCustomAppStorage::WriteStringList(const AnsiString& Path, const TStrings& SL, const AnsiString& ItemName) {
  WriteList(
      Path, SL.Count(), ItemName,
      [&](TJvCustomAppStorage* S, const AnsiString& P, Integer I, const AnsiString& N) {
        S->WriteStringInt(ConcatPaths({P, N + std::to_string(I)}), SL[I]);
      },
      [](TJvCustomAppStorage* S, const AnsiString& P, Integer First, Integer Last, const AnsiString& N) {
        // A string item is a single value, so deleting the value is enough; WriteCollection needs
        // DeleteSubTreeInt because each of its items is a folder of properties.
        for (Integer i = First; i <= Last; ++i) S->DeleteValueInt(ConcatPaths({P, N + std::to_string(i)}));
      });
}

Integer TJvCustomAppStorage::ReadCollection(const AnsiString& Path, TCollection* List, bool ClearFirst,
                                            const AnsiString& ItemName) {
  // As with string lists, nothing stored means the collection keeps its present items and their
  // count is returned.
  if (!ValueStored(Path) && !IsFolder(Path, false) && FStorageOptions->DefaultIfValueNotExists)
    return List->GetCount();
  List->BeginUpdate();
  try {
    if (ClearFirst) List->Clear();
    ReadList(Path, ItemName, [&](TJvCustomAppStorage* S, const AnsiString& P, Integer I, const AnsiString& N) {
      // The item is added before it is read, so its freshly constructed property values serve as
      // defaults for whatever the store lacks.
      TCollectionItem* item = List->Add();
      S->ReadPersistent(ConcatPaths({P, N + std::to_string(I)}), item, true, true, nullptr);
    });
  } catch (...) {
    List->EndUpdate();
    throw;
  }
  List->EndUpdate();
  return List->GetCount();
}

void TJvCustomAppStorage::WriteCollection(const AnsiString& Path, TCollection* List, const AnsiString& ItemName) {
  WriteList(
      Path, List->GetCount(), ItemName,
      [&](TJvCustomAppStorage* S, const AnsiString& P, Integer I, const AnsiString& N) {
        S->WritePersistent(ConcatPaths({P, N + std::to_string(I)}), List->GetItem(I), true, nullptr);
      },
      [](TJvCustomAppStorage* S, const AnsiString& P, Integer First, Integer Last, const AnsiString& N) {
        for (Integer i = First; i <= Last; ++i) S->DeleteSubTreeInt(ConcatPaths({P, N + std::to_string(i)}));
      });
}

// --- objects

namespace {

// A null list ignores nothing. Nested objects are read and written with a null list, so the names
// apply only to the outermost object's own properties.
bool Ignored(const TStrings* List, const AnsiString& Name) {
  if (!List) return false;
  for (Integer i = 0; i < List->Count(); ++i)
    if (classes::SameIdent((*List)[i], Name)) return true;
  return false;
}

}  // namespace

void TJvCustomAppStorage::ReadPersistent(const AnsiString& Path, TPersistent* PersObj, bool Recursive, bool ClearFirst,
                                         const TStrings* IgnoreProperties) {
  if (!PersObj) return;
  for (const auto& prop : PersObj->ClassType()->Props) {
    if (Ignored(IgnoreProperties, prop->Name)) continue;
    AnsiString name = prop->Name;
    // The handler may change the name used in the path, while the property itself is still looked
    // up by prop->Name. WritePersistent makes the same call, so the handler has to give the same
    // name both times or the value is not found again.
    if (OnTranslatePropertyName) OnTranslatePropertyName(this, PersObj, name, false);
    ReadProperty(ConcatPaths({Path, name}), PersObj, prop->Name, Recursive, ClearFirst);
  }
}

void TJvCustomAppStorage::WritePersistent(const AnsiString& Path, TPersistent* PersObj, bool Recursive,
                                          const TStrings* IgnoreProperties) {
  if (!PersObj) return;
  for (const auto& prop : PersObj->ClassType()->Props) {
    if (Ignored(IgnoreProperties, prop->Name)) continue;
    AnsiString name = prop->Name;
    if (OnTranslatePropertyName) OnTranslatePropertyName(this, PersObj, name, false);
    WriteProperty(ConcatPaths({Path, name}), PersObj, prop->Name, Recursive);
  }
}

// The property's present value is passed as the default in the scalar cases, so a value that is
// not stored normally leaves the property unchanged. Properties without access or type
// information, and scalar ones that cannot be written, are skipped.
void TJvCustomAppStorage::ReadProperty(const AnsiString& Path, TPersistent* PersObj, const AnsiString& PropName,
                                       bool Recursive, bool ClearFirst) {
  PPropInfo p = PersObj->ClassType()->FindProp(PropName);
  if (!p || !p->Access || !p->PropType) return;
  const TPropAccessor& a = *p->Access;
  PTypeInfo t = p->PropType;
  switch (t->Kind) {
    case tkInteger:
    case tkEnumeration: {
      if (!p->Writable()) return;
      Int64 v = 0;
      ReadEnumeration(Path, t, a.GetOrd(PersObj), v);
      a.SetOrd(PersObj, v);
      return;
    }
    case tkChar:
    case tkWChar:
      // Characters are stored by their code.
      if (p->Writable()) a.SetOrd(PersObj, ReadInteger(Path, static_cast<Integer>(a.GetOrd(PersObj))));
      return;
    case tkFloat:
      if (!p->Writable()) return;
      // Dates share the float kind and are told apart by their type record, which sends them
      // through the DateTimeAsString option.
      if (t == TypeInfoTDateTime()) a.SetFloat(PersObj, ReadDateTime(Path, static_cast<TDateTime>(a.GetFloat(PersObj))));
      else a.SetFloat(PersObj, ReadFloat(Path, a.GetFloat(PersObj)));
      return;
    case tkString:
    case tkLString:
      if (p->Writable()) a.SetStr(PersObj, ReadString(Path, a.GetStr(PersObj)));
      return;
    case tkWString:
      if (p->Writable()) a.SetWStr(PersObj, AnsiToWide(ReadString(Path, WideToAnsi(a.GetWStr(PersObj)))));
      return;
    case tkSet: {
      if (!p->Writable()) return;
      uint64_t v = 0;
      ReadSet(Path, t, static_cast<uint64_t>(a.GetOrd(PersObj)), v);
      a.SetOrd(PersObj, static_cast<Int64>(v));
      return;
    }
    case tkInt64:
      // The value travels as text because ReadInteger carries only an Integer, which would cut off
      // large numbers.
      if (p->Writable()) a.SetOrd(PersObj, std::stoll(ReadString(Path, std::to_string(a.GetOrd(PersObj)))));
      return;
    case tkClass: {
      // String lists are recognised by the type's flag and handled whether or not Recursive is
      // set; the other object kinds below need it.
      if (t->StringList) {
        if (TStrings* sl = a.GetStrings(PersObj)) ReadStringList(Path, *sl, ClearFirst, "Item");
        return;
      }
      TObject* obj = a.GetObj(PersObj);
      if (!obj) return;
      // Engines are asked before the component test, so a registered engine can also take
      // properties that hold a component.
      if (Recursive)
        if (TJvAppStoragePropertyBaseEngine* e = FindAppStoragePropertyEngine(PersObj, obj)) {
          e->ReadProperty(this, Path, PersObj, obj, Recursive, ClearFirst);
          return;
        }
      // A component found in a property is not walked into, so a reference to another component
      // does not drag that component's properties along.
      if (!Recursive || dynamic_cast<TComponent*>(obj)) return;
      // Collections are persistents too, so they must be tested first; the general branch would
      // read their properties and not their items.
      if (auto* coll = dynamic_cast<TCollection*>(obj)) ReadCollection(Path, coll, ClearFirst, "Item");
      else if (auto* pers = dynamic_cast<TPersistent*>(obj)) ReadPersistent(Path, pers, true, ClearFirst, nullptr);
      return;
    }
    default: return;
  }
}

// Mirrors ReadProperty kind by kind, and a change to the stored form of a kind has to be made in
// both. Only read access is needed here, so a property that cannot be set is written too, though
// reading skips it for the scalar kinds.
void TJvCustomAppStorage::WriteProperty(const AnsiString& Path, TPersistent* PersObj, const AnsiString& PropName,
                                        bool Recursive) {
  PPropInfo p = PersObj->ClassType()->FindProp(PropName);
  if (!p || !p->Access || !p->PropType || !p->Access->CanRead()) return;
  const TPropAccessor& a = *p->Access;
  PTypeInfo t = p->PropType;
  switch (t->Kind) {
    case tkInteger:
      // With the option off, the plain number is written. ReadProperty still goes through
      // ReadEnumeration, which falls back to the number when no identifier fits.
      if (FStorageOptions->TypedIntegerAsString) WriteEnumeration(Path, t, a.GetOrd(PersObj));
      else WriteInteger(Path, static_cast<Integer>(a.GetOrd(PersObj)));
      return;
    case tkEnumeration: WriteEnumeration(Path, t, a.GetOrd(PersObj)); return;
    case tkChar:
    case tkWChar: WriteInteger(Path, static_cast<Integer>(a.GetOrd(PersObj))); return;
    case tkFloat:
      if (t == TypeInfoTDateTime()) WriteDateTime(Path, static_cast<TDateTime>(a.GetFloat(PersObj)));
      else WriteFloat(Path, a.GetFloat(PersObj));
      return;
    case tkString:
    case tkLString: WriteString(Path, a.GetStr(PersObj)); return;
    case tkWString: WriteString(Path, WideToAnsi(a.GetWStr(PersObj))); return;
    case tkSet: WriteSet(Path, t, static_cast<uint64_t>(a.GetOrd(PersObj))); return;
    case tkInt64: WriteString(Path, std::to_string(a.GetOrd(PersObj))); return;
    case tkClass: {
      if (t->StringList) {
        if (TStrings* sl = a.GetStrings(PersObj)) WriteStringList(Path, *sl, "Item");
        return;
      }
      TObject* obj = a.GetObj(PersObj);
      if (!obj) return;
      // The same order as in ReadProperty: an engine that took over the reading must also get the
      // writing, since the layout below this path is its own.
      if (Recursive)
        if (TJvAppStoragePropertyBaseEngine* e = FindAppStoragePropertyEngine(PersObj, obj)) {
          e->WriteProperty(this, Path, PersObj, obj, Recursive);
          return;
        }
      if (!Recursive || dynamic_cast<TComponent*>(obj)) return;
      if (auto* coll = dynamic_cast<TCollection*>(obj)) WriteCollection(Path, coll, "Item");
      else if (auto* pers = dynamic_cast<TPersistent*>(obj)) WritePersistent(Path, pers, true, nullptr);
      return;
    }
    default: return;
  }
}

// ------------------------------------------------------------ property engines

namespace {

// Owns the engine and keeps its factory beside it, as the factory pointer is the key by which the
// engine is unregistered.
struct TEngineEntry {
  TJvAppStoragePropertyEngineFactory Factory;
  std::unique_ptr<TJvAppStoragePropertyBaseEngine> Engine;
};

// A static inside the function is built on first use, so other units can register engines during
// their own static initialisation, whatever the order.
std::vector<TEngineEntry>& Engines() {
  static std::vector<TEngineEntry> engines;
  return engines;
}

// This unit has no registered name of its own: the record carries our source
// file's name with a neutral revision and date.
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("jv_app_storage.cpp"));

}  // namespace

// The engine is created at once, not on first use. Registering the same factory twice gives two
// entries, and each unregistration removes one.
void RegisterAppStoragePropertyEngine(TJvAppStoragePropertyEngineFactory Factory) {
  Engines().push_back({Factory, Factory()});
}

// Erasing the entry destroys its engine, so a pointer obtained earlier from
// FindAppStoragePropertyEngine must not be used afterwards. An unknown factory is ignored.
void UnregisterAppStoragePropertyEngine(TJvAppStoragePropertyEngineFactory Factory) {
  auto& e = Engines();
  auto it = std::find_if(e.begin(), e.end(), [&](const TEngineEntry& x) { return x.Factory == Factory; });
  if (it != e.end()) e.erase(it);
}

// The earliest registered engine that accepts the property wins, so the order of registration
// matters when two could take it. The registry keeps ownership of the result; null means the
// built-in handling applies.
TJvAppStoragePropertyBaseEngine* FindAppStoragePropertyEngine(TObject* AObject, TObject* AProperty) {
  for (auto& e : Engines())
    if (e.Engine->AcceptsProperty(AObject, AProperty)) return e.Engine.get();
  return nullptr;
}
