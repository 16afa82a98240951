#pragma once
// Declaring a class of the hierarchy and its published interface.
//
//   class TButton : public TControl {
//     VELTO_CLASS(TButton, TControl)
//    public:
//     explicit TButton(TComponent* AOwner);
//     ...
//     static void DescribeClass(TClassBuilder<TButton>& c) {
//       c.Property("Caption", &TButton::GetCaption, &TButton::SetCaption);
//       c.Property("Default", &TButton::FDefault).Default(false);
//       c.Property("OnClick", &TButton::FOnClick);
//     }
//   };
//
// VELTO_CLASS gives the class its record (StaticClass, ClassType, and
// `inherited` for the parent); DescribeClass, when present, lists the
// published properties in declaration order, the published methods (event
// handlers bindable by name), the published fields (component references the
// form reader fills) and the message handlers. A class constructible from
// (TComponent* Owner) or (TCollection*) gets virtual construction.
//
// A property is a field, a getter and a setter, or any mix; the value kind
// follows from its C++ type (or is named with .Type()).

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/classes/delegate.h"
#include "platform/classes/object.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

// The class record type of a pointer to a class of the hierarchy.
template <class T>
  requires std::is_base_of_v<TObject, T>
PTypeInfo TypeInfoOf(T**) {
  return &T::StaticClass()->TypeRecord;
}

// String lists: a class-kind record marked StringList.
template <class T>
  requires std::is_base_of_v<TStrings, T>
PTypeInfo TypeInfoOf(T**) {
  static const PTypeInfo info = [] {
    auto* t = new TTypeInfo;
    t->Kind = tkClass;
    t->Name = "TStrings";
    t->StringList = true;
    return t;
  }();
  return info;
}

inline PTypeInfo TypeInfoOf(Variant*) { return TypeInfoVariant(); }

namespace classes {

template <class T>
struct IsDelegate : std::false_type {};
template <class Sig>
struct IsDelegate<TDelegate<Sig>> : std::true_type {};

template <class T>
struct IsSet : std::false_type {};
template <class E, std::size_t N>
struct IsSet<TSet<E, N>> : std::true_type {};

template <class T>
constexpr bool IsOrdinalValue =
    std::is_integral_v<T> || std::is_enum_v<T> || IsSet<T>::value;

template <class T>
constexpr bool IsObjectPointer =
    std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_cv_t<std::remove_pointer_t<T>>>;

template <class T>
constexpr bool IsStringsPointer =
    std::is_pointer_v<T> && std::is_base_of_v<TStrings, std::remove_cv_t<std::remove_pointer_t<T>>>;

// Accessor over a getter and a setter of the value type T on class C.
template <class C, class T>
class TypedAccessor final : public TPropAccessor {
 public:
  using Getter = std::function<T(const C&)>;
  using Setter = std::function<void(C&, const T&)>;
  TypedAccessor(Getter g, Setter s) : FGet(std::move(g)), FSet(std::move(s)) {}

  bool CanRead() const override { return static_cast<bool>(FGet); }
  bool CanWrite() const override { return static_cast<bool>(FSet); }

  Int64 GetOrd(const TObject* o) const override {
    if constexpr (IsSet<T>::value) return static_cast<Int64>(Get(o).Mask());
    else if constexpr (IsOrdinalValue<T>) return static_cast<Int64>(Get(o));
    else return TPropAccessor::GetOrd(o);
  }
  void SetOrd(TObject* o, Int64 v) const override {
    if constexpr (IsSet<T>::value) Set(o, T::FromMask(static_cast<uint64_t>(v)));
    else if constexpr (IsOrdinalValue<T>) Set(o, static_cast<T>(v));
    else TPropAccessor::SetOrd(o, v);
  }
  bool IsIntegral() const override { return std::is_integral_v<T>; }
  long double GetFloat(const TObject* o) const override {
    if constexpr (std::is_floating_point_v<T>) return static_cast<long double>(Get(o));
    else return TPropAccessor::GetFloat(o);
  }
  void SetFloat(TObject* o, long double v) const override {
    if constexpr (std::is_floating_point_v<T>) Set(o, static_cast<T>(v));
    else TPropAccessor::SetFloat(o, v);
  }
  AnsiString GetStr(const TObject* o) const override {
    if constexpr (std::is_same_v<T, AnsiString>) return Get(o);
    else return TPropAccessor::GetStr(o);
  }
  void SetStr(TObject* o, const AnsiString& v) const override {
    if constexpr (std::is_same_v<T, AnsiString>) Set(o, v);
    else TPropAccessor::SetStr(o, v);
  }
  WideString GetWStr(const TObject* o) const override {
    if constexpr (std::is_same_v<T, WideString>) return Get(o);
    else return TPropAccessor::GetWStr(o);
  }
  void SetWStr(TObject* o, const WideString& v) const override {
    if constexpr (std::is_same_v<T, WideString>) Set(o, v);
    else TPropAccessor::SetWStr(o, v);
  }
  TObject* GetObj(const TObject* o) const override {
    if constexpr (IsObjectPointer<T>) return const_cast<TObject*>(static_cast<const TObject*>(Get(o)));
    else return TPropAccessor::GetObj(o);
  }
  void SetObj(TObject* o, TObject* v) const override {
    if constexpr (IsObjectPointer<T>) {
      using P = std::remove_pointer_t<T>;
      P* typed = v ? dynamic_cast<P*>(v) : nullptr;
      if (v && !typed) throw EPropertyConvertError("Invalid property value");
      Set(o, typed);
    } else TPropAccessor::SetObj(o, v);
  }
  TMethod GetMethod(const TObject* o) const override {
    if constexpr (IsDelegate<T>::value) return Get(o);
    else return TPropAccessor::GetMethod(o);
  }
  void SetMethod(TObject* o, const TMethod& v) const override {
    if constexpr (IsDelegate<T>::value) Set(o, T::FromMethod(v));
    else TPropAccessor::SetMethod(o, v);
  }
  TStrings* GetStrings(const TObject* o) const override {
    if constexpr (IsStringsPointer<T>) return Get(o);
    else return TPropAccessor::GetStrings(o);
  }
  Variant GetVariant(const TObject* o) const override {
    if constexpr (std::is_same_v<T, Variant>) return Get(o);
    else return TPropAccessor::GetVariant(o);
  }
  void SetVariant(TObject* o, const Variant& v) const override {
    if constexpr (std::is_same_v<T, Variant>) Set(o, v);
    else TPropAccessor::SetVariant(o, v);
  }
  std::shared_ptr<void> GetAny(const TObject* o) const override {
    return std::make_shared<T>(Get(o));
  }
  void SetAny(TObject* o, const void* v) const override { Set(o, *static_cast<const T*>(v)); }

 private:
  T Get(const TObject* o) const {
    if (!FGet) throw EPropertyError("Property is write-only");
    return FGet(*static_cast<const C*>(dynamic_cast<const C*>(o)));
  }
  void Set(TObject* o, const T& v) const {
    if (!FSet) throw EPropertyError("Property is read-only");
    FSet(*dynamic_cast<C*>(o), v);
  }
  Getter FGet;
  Setter FSet;
};

// Member-pointer traits: the value type read by a getter or field, or
// written by a setter or field.
template <class M>
struct ReadTraits;
template <class C, class T>
struct ReadTraits<T C::*> {
  using Value = std::remove_cv_t<T>;
  static constexpr bool IsField = true;
};
template <class C, class T>
struct ReadTraits<T (C::*)() const> {
  using Value = std::remove_cvref_t<T>;
  static constexpr bool IsField = false;
};
template <class C, class T>
struct ReadTraits<T (C::*)()> {
  using Value = std::remove_cvref_t<T>;
  static constexpr bool IsField = false;
};

template <class C, class T, class M>
std::function<T(const C&)> MakeGetter(M m) {
  if constexpr (std::is_member_object_pointer_v<M>) {
    return [m](const C& c) -> T { return c.*m; };
  } else {
    return [m](const C& c) -> T { return (const_cast<C&>(c).*m)(); };
  }
}

template <class C, class T, class M>
std::function<void(C&, const T&)> MakeSetter(M m) {
  if constexpr (std::is_member_object_pointer_v<M>) {
    return [m](C& c, const T& v) { c.*m = v; };
  } else {
    return [m](C& c, const T& v) { (c.*m)(v); };
  }
}

}  // namespace classes

// Modifiers of a property being declared.
template <class C>
class TPropBuilder {
 public:
  explicit TPropBuilder(TPropInfo& p) : FProp(p) {}

  // The value not written to form resources. Ordinal kinds take an
  // integer, enumeration member, bool, char or TSet; other kinds their value.
  template <class V>
  TPropBuilder& Default(const V& Value) {
    using classes::IsSet;
    if constexpr (IsSet<V>::value) FProp.Default = static_cast<Int64>(Value.Mask());
    else if constexpr (std::is_floating_point_v<V>) {
      FProp.HasValueDefault = true;
      FProp.DefaultFloat = Value;
    } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
      if (FProp.PropType && (FProp.PropType->Kind == tkFloat || FProp.PropType->Kind == tkInt64)) {
        FProp.HasValueDefault = true;
        FProp.DefaultFloat = static_cast<long double>(Value);
      }
      FProp.Default = static_cast<Int64>(Value);
    } else if constexpr (std::is_convertible_v<V, AnsiString>) {
      FProp.HasValueDefault = true;
      FProp.DefaultStr = Value;
    } else if constexpr (std::is_convertible_v<V, WideString>) {
      FProp.HasValueDefault = true;
      FProp.DefaultWStr = Value;
    } else {
      static_assert(sizeof(V) == 0, "unsupported default value");
    }
    return *this;
  }
  TPropBuilder& Default(const char* Value) { return Default(AnsiString(Value)); }
  TPropBuilder& Default(const char16_t* Value) { return Default(WideString(Value)); }
  TPropBuilder& NoDefault() {
    FProp.Default = TPropInfo::NoDefault;
    FProp.HasValueDefault = false;
    return *this;
  }
  TPropBuilder& Stored(bool Value) {
    if (Value) FProp.Stored = nullptr;
    else FProp.Stored = [](const TObject*) { return false; };
    return *this;
  }
  template <class M>
    requires std::is_member_function_pointer_v<M>
  TPropBuilder& Stored(M IsStored) {
    FProp.Stored = [IsStored](const TObject* o) {
      return (const_cast<C*>(dynamic_cast<const C*>(o))->*IsStored)();
    };
    return *this;
  }
  // Names the value's type where the C++ type does not say it
  // (TypeInfoTDateTime(), a DefineIntegerType, a set held as an integer).
  TPropBuilder& Type(PTypeInfo TypeInfo) {
    FProp.PropType = TypeInfo;
    return *this;
  }
  TPropBuilder& Index(Integer Value) {
    FProp.Index = Value;
    return *this;
  }

 private:
  TPropInfo& FProp;
};

template <class C>
class TClassBuilder {
 public:
  using Class = C;
  explicit TClassBuilder(TClassInfo& Info) : FInfo(Info) {}

  // A field read and written directly.
  template <class T>
    requires(!std::is_function_v<T>)
  TPropBuilder<C> Property(const std::string& Name, T C::*Field) {
    using V = std::remove_cv_t<T>;
    return Add<V>(Name, classes::MakeGetter<C, V>(Field), classes::MakeSetter<C, V>(Field));
  }
  // A getter (or field) and a setter (or field).
  template <class G, class S>
    requires std::is_member_pointer_v<G> && std::is_member_pointer_v<S>
  TPropBuilder<C> Property(const std::string& Name, G Get, S Set) {
    using V = typename classes::ReadTraits<G>::Value;
    return Add<V>(Name, classes::MakeGetter<C, V>(Get), classes::MakeSetter<C, V>(Set));
  }
  // A read-only property (sub-objects such as Font are streamed through
  // their own properties even when read-only).
  template <class G>
    requires std::is_member_function_pointer_v<G>
  TPropBuilder<C> Property(const std::string& Name, G Get) {
    using V = typename classes::ReadTraits<G>::Value;
    return Add<V>(Name, classes::MakeGetter<C, V>(Get), nullptr);
  }
  // Any accessor pair (a null setter makes it read-only).
  template <class V>
  TPropBuilder<C> Property(const std::string& Name, std::function<V(const C&)> Get,
                           std::function<void(C&, const V&)> Set) {
    return Add<V>(Name, std::move(Get), std::move(Set));
  }

  // An inherited property republished with other attributes (default,
  // stored flag); it keeps its place in the list.
  TPropBuilder<C> Override(const std::string& Name) { return TPropBuilder<C>(Slot(Name, true)); }

  // A published method: a handler that form resources bind by name.
  template <class M, class R, class... A>
  void Method(const std::string& Name, R (M::*Fn)(A...)) {
    static_assert(std::is_base_of_v<M, C>);
    TMethodEntry e;
    e.Name = Name;
    e.Signature = &typeid(R(A...));
    e.Make = [Fn](TObject* target) -> TMethod {
      C* c = dynamic_cast<C*>(target);
      if (!c) throw EInvalidCast("Invalid class typecast");
      return TDelegate<R(A...)>(c, Fn);
    };
    FInfo.Methods.push_back(std::move(e));
  }

  // A published field: the form reader stores the owned component of the
  // same name in it, and it is cleared when that component goes.
  template <class T>
    requires std::is_base_of_v<TComponent, T>
  void Field(const std::string& Name, T* C::*Member) {
    TFieldEntry e;
    e.Name = Name;
    e.FieldClass = T::StaticClass();
    e.Set = [Member](TObject* instance, TComponent* value) {
      dynamic_cast<C*>(instance)->*Member = value ? dynamic_cast<T*>(value) : nullptr;
    };
    FInfo.Fields.push_back(std::move(e));
  }

  // A handler for message number Msg.
  template <class M>
  void Message(Cardinal Msg, void (M::*Handler)(TMessage&)) {
    static_assert(std::is_base_of_v<M, C>);
    TMessageEntry e;
    e.Msg = Msg;
    e.Handler = [Handler](TObject* o, TMessage& m) { (dynamic_cast<C*>(o)->*Handler)(m); };
    FInfo.Messages.push_back(std::move(e));
  }

 private:
  template <class V>
  TPropBuilder<C> Add(const std::string& Name, std::function<V(const C&)> Get,
                      std::function<void(C&, const V&)> Set) {
    TPropInfo& p = Slot(Name, false);
    p.PropType = TypeInfo<V>();
    p.Access = std::make_shared<classes::TypedAccessor<C, V>>(std::move(Get), std::move(Set));
    return TPropBuilder<C>(p);
  }

  // The record of Name in this class: the inherited one copied (to be
  // changed without touching the ancestor's), or a new one at the end.
  TPropInfo& Slot(const std::string& Name, bool mustExist) {
    auto& props = FInfo.Props;
    for (std::size_t i = 0; i < props.size(); ++i) {
      if (!classes::SameIdent(props[i]->Name, Name)) continue;
      auto copy = std::make_shared<TPropInfo>(*props[i]);
      copy->DeclaringClass = &FInfo;
      props[i] = copy;
      return *copy;
    }
    if (mustExist) throw EPropertyError("Unknown property: " + Name);
    auto p = std::make_shared<TPropInfo>();
    p->Name = Name;
    p->NameIndex = static_cast<Integer>(props.size());
    p->DeclaringClass = &FInfo;
    props.push_back(p);
    return *p;
  }

  TClassInfo& FInfo;
};

namespace classes {

// Builds the record of Self (called once, from Self::StaticClass()).
template <class Self, class Describe>
TClass BuildClassInfo(const char* Name, TClass Parent, Describe describe) {
  auto* ci = new TClassInfo;
  ci->Name = Name;
  ci->Parent = Parent;
  ci->InstanceSize = sizeof(Self);
  ci->Props = Parent->Props;
  ci->TypeRecord.Kind = tkClass;
  ci->TypeRecord.Name = Name;
  ci->TypeRecord.ClassType = ci;
  if constexpr (!std::is_abstract_v<Self>) {
    if constexpr (std::is_constructible_v<Self, TComponent*> &&
                  std::is_convertible_v<Self*, TComponent*>)
      ci->CreateComponent = [](TComponent* owner) -> TComponent* { return new Self(owner); };
    if constexpr (std::is_constructible_v<Self, TCollection*> &&
                  std::is_convertible_v<Self*, TCollectionItem*>)
      ci->CreateItem = [](TCollection* c) -> TCollectionItem* { return new Self(c); };
    if constexpr (std::is_default_constructible_v<Self>)
      ci->CreateObject = []() -> TObject* { return new Self(); };
  }
  TClassBuilder<Self> builder(*ci);
  describe(builder);
  return ci;
}

}  // namespace classes

// Names the class and its parent; see the top of this file.
#define VELTO_CLASS(Self, Parent)                                                     \
 public:                                                                              \
  using inherited = Parent;                                                           \
  static TClass StaticClass() {                                                       \
    static const TClass info = ::classes::BuildClassInfo<Self>(                       \
        #Self, Parent::StaticClass(), [](auto& b) {                                   \
          using Described = typename std::decay_t<decltype(b)>::Class;              \
          if constexpr (requires { Described::DescribeClass(b); })                  \
            Described::DescribeClass(b);                                            \
        });                                                                           \
    return info;                                                                      \
  }                                                                                   \
  TClass ClassType() const override { return StaticClass(); }                         \
                                                                                      \
 private:
