#pragma once
// TJvCustomAppStorage: the library's abstract, hierarchical key/value
// store. Components save and restore settings through it under paths such
// as Grid1\Columns\Item3\Width without knowing where the values end up.
//
// It defines the path grammar (OptimizePaths / ConcatPaths), typed reads and
// writes on top of a few abstract primitives, lists and collections under
// "Count" and "Item"+n keys, whole objects through their published
// properties, sub-storages that map a path prefix to another storage, value
// encryption hooks, and a registry of property engines for special property
// types. A concrete storage implements the primitives (the Do... methods
// and the ...Int queries).
//
// UI thread only (as the components that use it).
//
// Invariants: (1) every sub-storage RootPath is normalised and no two match
// each other; (2) no storage is reachable from itself through sub-storages;
// (3) a sub-storage item never refers to a freed storage (its item is
// deleted when the storage goes).

#include <memory>
#include <vector>

#include "controls/base/jv_component.h"
#include "controls/base/jv_types.h"
#include "platform/classes/collection.h"
#include "platform/rtl/strings.h"

VELTO_DECLARE_EXCEPTION(EJvLibAppStorageError, EJvLibException)

class TJvCustomAppStorage;

class TJvCustomAppStorageOptions : public TPersistent {
  VELTO_CLASS(TJvCustomAppStorageOptions, TPersistent)
 public:
  TJvCustomAppStorageOptions() = default;
  void Assign(TPersistent* Source) override;

  const AnsiString& GetBooleanStringTrueValues() const { return FBooleanStringTrueValues; }
  void SetBooleanStringTrueValues(const AnsiString& Value);
  const AnsiString& GetBooleanStringFalseValues() const { return FBooleanStringFalseValues; }
  void SetBooleanStringFalseValues(const AnsiString& Value);
  bool GetBooleanAsString() const { return FBooleanAsString; }
  void SetBooleanAsString(bool Value);
  bool EnumerationAsString = true;
  bool TypedIntegerAsString = true;
  bool SetAsString = false;
  bool DateTimeAsString = true;
  bool FloatAsString = false;
  bool DefaultIfReadConvertError = false;
  bool DefaultIfValueNotExists = true;

  // The first word of each list (the text before the first ",", trimmed).
  AnsiString DefaultTrueString() const;
  AnsiString DefaultFalseString() const;
  bool IsValueTrueString(const AnsiString& Value) const;
  bool IsValueFalseString(const AnsiString& Value) const;

 private:
  AnsiString FBooleanStringTrueValues = "TRUE, YES, Y";
  AnsiString FBooleanStringFalseValues = "FALSE, NO, N";
  bool FBooleanAsString = true;
};

class TJvAppStorageOptions : public TJvCustomAppStorageOptions {
  VELTO_CLASS(TJvAppStorageOptions, TJvCustomAppStorageOptions)
 public:
  TJvAppStorageOptions() = default;
  static void DescribeClass(TClassBuilder<TJvAppStorageOptions>& c);
};

class TJvAppSubStorage : public TCollectionItem {
  VELTO_CLASS(TJvAppSubStorage, TCollectionItem)
 public:
  explicit TJvAppSubStorage(TCollection* Collection) : TCollectionItem(Collection) {}
  ~TJvAppSubStorage() override;
  const AnsiString& GetRootPath() const { return FRootPath; }
  void SetRootPath(const AnsiString& Value);
  TJvCustomAppStorage* GetAppStorage() const { return FAppStorage; }
  void SetAppStorage(TJvCustomAppStorage* Value);
  std::string GetDisplayName() const override;
  TJvCustomAppStorage* OwnerStore() const;

  static void DescribeClass(TClassBuilder<TJvAppSubStorage>& c) {
    c.Property("RootPath", &TJvAppSubStorage::GetRootPath, &TJvAppSubStorage::SetRootPath);
    c.Property("AppStorage", &TJvAppSubStorage::GetAppStorage, &TJvAppSubStorage::SetAppStorage);
  }

 private:
  AnsiString FRootPath;
  TJvCustomAppStorage* FAppStorage = nullptr;
};

class TJvAppSubStorages : public TOwnedCollection {
  VELTO_CLASS(TJvAppSubStorages, TOwnedCollection)
 public:
  explicit TJvAppSubStorages(TJvCustomAppStorage* AOwner);
  TJvAppSubStorage* GetItem(Integer Index) const;
  TJvCustomAppStorage* OwnerStore() const;
  // The item whose RootPath is the longest prefix of Path followed by "\"
  // (letters a-z compared without case), skipping IgnoreIndex; nil if none.
  TJvAppSubStorage* MatchFor(const AnsiString& Path, Integer IgnoreIndex = -1) const;
  // Deletes every item that refers to the storage.
  void Delete(TJvCustomAppStorage* AppStorage);
  using TOwnedCollection::Delete;
};

using TJvAppStoragePropTranslateEvent =
    TDelegate<void(TJvCustomAppStorage* Sender, TPersistent* Instance, AnsiString& Name, bool Reading)>;
using TJvAppStorageCryptEvent = TDelegate<void(AnsiString& Value)>;

class TJvCustomAppStorage : public TJvComponent {
  VELTO_CLASS(TJvCustomAppStorage, TJvComponent)
 public:
  explicit TJvCustomAppStorage(TComponent* AOwner);
  ~TJvCustomAppStorage() override;
  void Loaded() override;

  // Paths.
  static AnsiString ConcatPaths(const std::vector<AnsiString>& Paths);
  static AnsiString OptimizePaths(const std::vector<AnsiString>& Paths) { return ConcatPaths(Paths); }
  AnsiString GetAbsPath(const AnsiString& Path) const;
  virtual void SplitKeyPath(const AnsiString& Path, AnsiString& Key, AnsiString& ValueName) const;
  // The owning storage of Path and the path relative to it.
  void ResolvePath(const AnsiString& Path, TJvCustomAppStorage*& TargetStore, AnsiString& SubPath) const;

  // Queries and deletes.
  bool IsFolder(const AnsiString& Path, bool ListIsValue = true);
  bool ValueStored(const AnsiString& Path);
  void DeleteValue(const AnsiString& Path);
  void DeleteSubTree(const AnsiString& Path);

  // Typed values.
  Integer ReadInteger(const AnsiString& Path, Integer Default = 0);
  void WriteInteger(const AnsiString& Path, Integer Value);
  Extended ReadFloat(const AnsiString& Path, Extended Default = 0);
  void WriteFloat(const AnsiString& Path, Extended Value);
  AnsiString ReadString(const AnsiString& Path, const AnsiString& Default = "");
  void WriteString(const AnsiString& Path, const AnsiString& Value);
  Integer ReadBinary(const AnsiString& Path, void* Buf, Integer BufSize);
  void WriteBinary(const AnsiString& Path, const void* Buf, Integer BufSize);
  TDateTime ReadDateTime(const AnsiString& Path, TDateTime Default);
  void WriteDateTime(const AnsiString& Path, TDateTime Value);
  bool ReadBoolean(const AnsiString& Path, bool Default);
  void WriteBoolean(const AnsiString& Path, bool Value);
  // Ordinal of TypeInfo's type (enumeration, Boolean or integer).
  void ReadEnumeration(const AnsiString& Path, PTypeInfo TypeInfo, Int64 Default, Int64& Value);
  void WriteEnumeration(const AnsiString& Path, PTypeInfo TypeInfo, Int64 Value);
  // Sets as their mask (bit n = ordinal n) of TypeInfo's set type.
  void ReadSet(const AnsiString& Path, PTypeInfo TypeInfo, uint64_t Default, uint64_t& Value);
  void WriteSet(const AnsiString& Path, PTypeInfo TypeInfo, uint64_t Value);

  // Lists, collections and objects.
  Integer ReadStringList(const AnsiString& Path, TStrings& SL, bool ClearFirst = true,
                         const AnsiString& ItemName = "Item");
  void WriteStringList(const AnsiString& Path, const TStrings& SL, const AnsiString& ItemName = "Item");
  Integer ReadCollection(const AnsiString& Path, TCollection* List, bool ClearFirst = true,
                         const AnsiString& ItemName = "Item");
  void WriteCollection(const AnsiString& Path, TCollection* List, const AnsiString& ItemName = "Item");
  void ReadPersistent(const AnsiString& Path, TPersistent* PersObj, bool Recursive = true, bool ClearFirst = true,
                      const TStrings* IgnoreProperties = nullptr);
  void WritePersistent(const AnsiString& Path, TPersistent* PersObj, bool Recursive = true,
                       const TStrings* IgnoreProperties = nullptr);
  void ReadProperty(const AnsiString& Path, TPersistent* PersObj, const AnsiString& PropName, bool Recursive,
                    bool ClearFirst);
  void WriteProperty(const AnsiString& Path, TPersistent* PersObj, const AnsiString& PropName, bool Recursive);

  // Options and sub-storages.
  TJvCustomAppStorageOptions* GetStorageOptions() const { return FStorageOptions.get(); }
  void SetStorageOptions(TJvCustomAppStorageOptions* Value) { FStorageOptions->Assign(Value); }
  TJvAppSubStorages* GetSubStorages() const { return FSubStorages.get(); }
  void SetSubStorages(TJvAppSubStorages* Value) { FSubStorages->Assign(Value); }
  bool HasSubStorage(const TJvCustomAppStorage* AStore) const;
  const AnsiString& GetRoot() const { return FRoot; }
  void SetRoot(const AnsiString& Value) { FRoot = Value; }
  const AnsiString& GetCurrentPath() const { return FCurrentPath; }
  void SetCurrentPath(const AnsiString& Value) { FCurrentPath = Value; }
  bool ReadOnly = false;
  Integer CryptEnabledStatus = 0;
  void EnablePropertyValueCrypt() { ++CryptEnabledStatus; }
  void DisablePropertyValueCrypt() { --CryptEnabledStatus; }
  bool IsPropertyValueCryptEnabled() const { return CryptEnabledStatus > 0; }

  TJvAppStoragePropTranslateEvent OnTranslatePropertyName;
  TJvAppStorageCryptEvent OnEncryptPropertyValue;
  TJvAppStorageCryptEvent OnDecryptPropertyValue;

  virtual AnsiString GetCharName(char Ch) const;
  virtual AnsiString GetIntName(Integer Value) const;
  virtual void Flush() {}
  virtual void Reload() {}

  static void DescribeClass(TClassBuilder<TJvCustomAppStorage>& c);

 protected:
  friend class TJvAppSubStorage;
  virtual TClass GetStorageOptionsClass() const;
  virtual bool GetPhysicalReadOnly() const { return false; }
  bool IsReadOnly() const;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // The primitives of a concrete storage (Path is relative to this store).
  virtual bool IsFolderInt(const AnsiString& Path, bool ListIsValue) = 0;
  virtual bool ValueStoredInt(const AnsiString& Path) = 0;
  virtual void DeleteValueInt(const AnsiString& Path) = 0;
  virtual void DeleteSubTreeInt(const AnsiString& Path) = 0;
  virtual Integer DoReadInteger(const AnsiString& Path, Integer Default) = 0;
  virtual void DoWriteInteger(const AnsiString& Path, Integer Value) = 0;
  virtual Extended DoReadFloat(const AnsiString& Path, Extended Default) = 0;
  virtual void DoWriteFloat(const AnsiString& Path, Extended Value) = 0;
  virtual AnsiString DoReadString(const AnsiString& Path, const AnsiString& Default) = 0;
  virtual void DoWriteString(const AnsiString& Path, const AnsiString& Value) = 0;
  virtual Integer DoReadBinary(const AnsiString& Path, void* Buf, Integer BufSize) = 0;
  virtual void DoWriteBinary(const AnsiString& Path, const void* Buf, Integer BufSize) = 0;
  virtual double DoReadDouble(const AnsiString& Path, double Default) {
    return static_cast<double>(DoReadFloat(Path, Default));
  }
  virtual void DoWriteDouble(const AnsiString& Path, double Value) { DoWriteFloat(Path, Value); }
  virtual bool DoReadBoolean(const AnsiString& Path, bool Default) { return DoReadInteger(Path, Default ? 1 : 0) != 0; }
  virtual void DoWriteBoolean(const AnsiString& Path, bool Value) { DoWriteInteger(Path, Value ? 1 : 0); }

  // The typed operations on a resolved path.
  virtual Integer ReadIntegerInt(const AnsiString& Path, Integer Default);
  virtual void WriteIntegerInt(const AnsiString& Path, Integer Value) { DoWriteInteger(Path, Value); }
  virtual Extended ReadFloatInt(const AnsiString& Path, Extended Default);
  virtual void WriteFloatInt(const AnsiString& Path, Extended Value);
  virtual AnsiString ReadStringInt(const AnsiString& Path, const AnsiString& Default);
  virtual void WriteStringInt(const AnsiString& Path, const AnsiString& Value);
  virtual Integer ReadBinaryInt(const AnsiString& Path, void* Buf, Integer BufSize) {
    return DoReadBinary(Path, Buf, BufSize);
  }
  virtual void WriteBinaryInt(const AnsiString& Path, const void* Buf, Integer BufSize) {
    DoWriteBinary(Path, Buf, BufSize);
  }
  virtual TDateTime ReadDateTimeInt(const AnsiString& Path, TDateTime Default);
  virtual void WriteDateTimeInt(const AnsiString& Path, TDateTime Value);
  virtual bool ReadBooleanInt(const AnsiString& Path, bool Default);
  virtual void WriteBooleanInt(const AnsiString& Path, bool Value);
  virtual void ReadEnumerationInt(const AnsiString& Path, PTypeInfo TypeInfo, Int64 Default, Int64& Value);
  virtual void WriteEnumerationInt(const AnsiString& Path, PTypeInfo TypeInfo, Int64 Value);
  virtual void ReadSetInt(const AnsiString& Path, PTypeInfo TypeInfo, uint64_t Default, uint64_t& Value);
  virtual void WriteSetInt(const AnsiString& Path, PTypeInfo TypeInfo, uint64_t Value);

  AnsiString EncryptPropertyValue(const AnsiString& Value);
  AnsiString DecryptPropertyValue(const AnsiString& Value);

 private:
  template <class F>
  auto Guarded(const AnsiString& Path, bool Exists, F Read, decltype(Read()) Default) -> decltype(Read());
  using TItemProc = std::function<void(TJvCustomAppStorage* Store, const AnsiString& Path, Integer Index,
                                       const AnsiString& ItemName)>;
  using TDeleteProc = std::function<void(TJvCustomAppStorage* Store, const AnsiString& Path, Integer First,
                                         Integer Last, const AnsiString& ItemName)>;
  Integer ReadList(const AnsiString& Path, const AnsiString& ItemName, const TItemProc& OnReadItem);
  void WriteList(const AnsiString& Path, Integer ItemCount, const AnsiString& ItemName, const TItemProc& OnWriteItem,
                 const TDeleteProc& OnDeleteItems);

  AnsiString FRoot;
  AnsiString FCurrentPath;
  std::unique_ptr<TJvCustomAppStorageOptions> FStorageOptions;
  std::unique_ptr<TJvAppSubStorages> FSubStorages;
  Integer FUpdateCount = 0;
};

// Engines that take over the storing of special property types.
class TJvAppStoragePropertyBaseEngine {
 public:
  virtual ~TJvAppStoragePropertyBaseEngine() = default;
  virtual bool AcceptsProperty(TObject* AObject, TObject* AProperty) {
    (void)AObject;
    (void)AProperty;
    return false;
  }
  virtual void ReadProperty(TJvCustomAppStorage* AStorage, const AnsiString& APath, TObject* AObject,
                            TObject* AProperty, bool Recursive, bool ClearFirst) {
    (void)AStorage, (void)APath, (void)AObject, (void)AProperty, (void)Recursive, (void)ClearFirst;
  }
  virtual void WriteProperty(TJvCustomAppStorage* AStorage, const AnsiString& APath, TObject* AObject,
                             TObject* AProperty, bool Recursive) {
    (void)AStorage, (void)APath, (void)AObject, (void)AProperty, (void)Recursive;
  }
};

using TJvAppStoragePropertyEngineFactory = std::unique_ptr<TJvAppStoragePropertyBaseEngine> (*)();

// Registers one engine instance made by Factory (the factory names the
// engine's class); unregistering frees the first instance it made.
void RegisterAppStoragePropertyEngine(TJvAppStoragePropertyEngineFactory Factory);
void UnregisterAppStoragePropertyEngine(TJvAppStoragePropertyEngineFactory Factory);
// The first registered engine that accepts the property, or nil.
TJvAppStoragePropertyBaseEngine* FindAppStoragePropertyEngine(TObject* AObject, TObject* AProperty);
