#pragma once
// The root of the class hierarchy: `TObject` with its class-information
// record (`TClass`), message dispatch through per-class handler tables, and
// destruction that runs `BeforeDestruction` while the whole object still
// exists (the platform's Free).
//
// Every class of the hierarchy names itself with VELTO_CLASS (class_builder.h);
// its record then carries its name, parent, published properties, published
// methods (handlers bindable by name), published fields (set by the form
// reader) and message handlers. Records are built on first use and never
// change afterwards, so reading them is thread-safe.
//
// `delete obj` on any TObject calls obj->BeforeDestruction() first, then the
// destructors. Objects that are not destroyed by delete (on the stack, as
// members) skip BeforeDestruction; TComponent copes with both.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/classes/type_info.h"
#include "platform/rtl/types.h"

class TObject;
class TComponent;
class TCollection;
class TCollectionItem;
class TMethod;
class TStrings;
class Variant;
struct TClassInfo;
using TClass = const TClassInfo*;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window or component message: number, two parameters and the result.
struct TMessage {
  Cardinal Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// How a published property is read and written. The typed accessors made by
// TClassBuilder implement the operations of their kind; the others raise
// EPropertyConvertError.
class TPropAccessor {
 public:
  virtual ~TPropAccessor() = default;
  virtual bool CanRead() const { return true; }
  virtual bool CanWrite() const = 0;
  // The C++ value is an integer (a Currency held scaled in an Int64).
  virtual bool IsIntegral() const { return false; }
  // Integer, char, wide char, enumeration, set (the mask) and Int64 values.
  virtual Int64 GetOrd(const TObject* Instance) const;
  virtual void SetOrd(TObject* Instance, Int64 Value) const;
  virtual long double GetFloat(const TObject* Instance) const;
  virtual void SetFloat(TObject* Instance, long double Value) const;
  virtual AnsiString GetStr(const TObject* Instance) const;
  virtual void SetStr(TObject* Instance, const AnsiString& Value) const;
  virtual WideString GetWStr(const TObject* Instance) const;
  virtual void SetWStr(TObject* Instance, const WideString& Value) const;
  virtual TObject* GetObj(const TObject* Instance) const;
  virtual void SetObj(TObject* Instance, TObject* Value) const;
  virtual TMethod GetMethod(const TObject* Instance) const;
  virtual void SetMethod(TObject* Instance, const TMethod& Value) const;
  // String-list properties: the list itself (changed in place).
  virtual TStrings* GetStrings(const TObject* Instance) const;
  virtual Variant GetVariant(const TObject* Instance) const;
  virtual void SetVariant(TObject* Instance, const Variant& Value) const;
  // Any kind, as the C++ value itself (variant properties use this).
  virtual std::shared_ptr<void> GetAny(const TObject* Instance) const;
  virtual void SetAny(TObject* Instance, const void* Value) const;
};

// One published property.
struct TPropInfo {
  static constexpr Int64 NoDefault = INT32_MIN;  // $80000000: "always stored"

  std::string Name;
  PTypeInfo PropType = nullptr;
  std::shared_ptr<const TPropAccessor> Access;
  // Ordinal kinds: the value that is not written (NoDefault: always written).
  Int64 Default = NoDefault;
  // Other kinds: an explicit default; without one the empty value (0, '',
  // nil) is the default.
  bool HasValueDefault = false;
  long double DefaultFloat = 0;
  AnsiString DefaultStr;
  WideString DefaultWStr;
  // Whether the value is written at all (null: always).
  std::function<bool(const TObject*)> Stored;
  Integer Index = INT32_MIN;
  Integer NameIndex = 0;  // position in the class's property list
  TClass DeclaringClass = nullptr;

  bool Writable() const { return Access && Access->CanWrite(); }
  bool IsStored(const TObject* Instance) const { return !Stored || Stored(Instance); }
};
using PPropInfo = const TPropInfo*;

// A published method: a handler that form resources bind by name.
struct TMethodEntry {
  std::string Name;
  const std::type_info* Signature = nullptr;
  // Makes the delegate of this method on Target (which is of the class).
  std::function<TMethod(TObject* Target)> Make;
};

// A published field: the form reader stores the component of that name in it.
struct TFieldEntry {
  std::string Name;
  TClass FieldClass = nullptr;
  std::function<void(TObject* Instance, TComponent* Value)> Set;
};

struct TMessageEntry {
  Cardinal Msg = 0;
  std::function<void(TObject* Instance, TMessage& Message)> Handler;
};

struct TClassInfo {
  std::string Name;
  TClass Parent = nullptr;
  std::size_t InstanceSize = 0;
  // Virtual construction; null where the class cannot be built that way.
  TComponent* (*CreateComponent)(TComponent* Owner) = nullptr;
  TCollectionItem* (*CreateItem)(TCollection* Collection) = nullptr;
  TObject* (*CreateObject)() = nullptr;
  // Published properties in declaration order, the ancestors' first; a
  // property republished by a descendant keeps its ancestor's place.
  std::vector<std::shared_ptr<const TPropInfo>> Props;
  // This class's own tables (lookups walk up through Parent).
  std::vector<TMethodEntry> Methods;
  std::vector<TFieldEntry> Fields;
  std::vector<TMessageEntry> Messages;
  // The tkClass type record of this class.
  TTypeInfo TypeRecord;

  bool InheritsFrom(TClass Ancestor) const;
  PPropInfo FindProp(std::string_view Name) const;
  const TMethodEntry* FindMethod(std::string_view Name) const;
  const TFieldEntry* FindField(std::string_view Name) const;
  const TMessageEntry* FindMessage(Cardinal Msg) const;  // own table only
};

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  static TClass StaticClass();
  virtual TClass ClassType() const;
  std::string ClassName() const;
  TClass ClassParent() const;
  bool InheritsFrom(TClass Ancestor) const;
  bool ClassNameIs(std::string_view Name) const;

  // Hooks around construction and destruction. BeforeDestruction runs from
  // `delete` while the object is whole.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

  // Sends Message to the most derived handler for its number, else to
  // DefaultHandler; numbers 0 and $C000 and above always go to
  // DefaultHandler. Descendants may override Dispatch and reach the table
  // lookup through StaticDispatch.
  virtual void Dispatch(TMessage& Message);
  void StaticDispatch(TMessage& Message);
  // The inherited handling of a message handler of class Level: the next
  // handler above Level, else DefaultHandler.
  void InheritedDispatch(TClass Level, TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);

  // The platform's destruction: BeforeDestruction, then the destructors.
  void operator delete(TObject* p, std::destroying_delete_t);
  // Allocation pairs with the delete above.
  static void* operator new(std::size_t Size) { return ::operator new(Size); }
  static void* operator new(std::size_t, void* Place) noexcept { return Place; }
  // Used only when a constructor throws.
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  static void operator delete(void*, void*) noexcept {}

 private:
  void DispatchFrom(TClass Start, TMessage& Message);
};

// Frees the object and clears the pointer (nil is allowed).
template <class T>
void FreeAndNil(T*& Obj) {
  T* p = Obj;
  Obj = nullptr;
  delete p;
}

// The class record of T.
template <class T>
TClass ClassOf() {
  return T::StaticClass();
}
