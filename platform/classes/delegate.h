#pragma once
// Event properties: `TMethod` is a bound handler (an object and one of its
// member functions, or a callable held by the delegate), and
// `TDelegate<R(A...)>` the typed event (`TNotifyEvent` and the others).
//
// Two delegates are equal when they call the same member function on the
// same object, as the platform's method pointers compare by code and data;
// code that saves, chains and restores handlers relies on it. A delegate made
// from a callable equals only its own copies. Delegates are values; copying
// one is cheap and thread-safe, calling one is as safe as the handler.
//
// A delegate adds no data to TMethod, so a typed delegate and its TMethod
// convert into each other without loss (the signature travels along and is
// checked).

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/classes/object.h"
#include "platform/rtl/exceptions.h"

class TMethod {
 public:
  TMethod() = default;

  explicit operator bool() const { return FInvoke != nullptr; }
  // The object a member-function delegate calls (null for callables).
  TObject* Object() const { return FObject; }
  void* Data() const { return FData; }
  const std::type_info* Signature() const { return FSignature; }

  friend bool operator==(const TMethod& a, const TMethod& b) {
    return a.FInvoke == b.FInvoke && a.FData == b.FData && a.FCode == b.FCode;
  }

 protected:
  using Code = std::array<unsigned char, 2 * sizeof(void*)>;
  void* FData = nullptr;
  TObject* FObject = nullptr;
  Code FCode{};
  void (*FInvoke)() = nullptr;
  std::shared_ptr<void> FClosure;
  const std::type_info* FSignature = nullptr;
};

template <class Sig>
class TDelegate;

template <class R, class... A>
class TDelegate<R(A...)> : public TMethod {
  using Invoker = R (*)(const TMethod&, A...);

 public:
  using Signature = R(A...);

  TDelegate() { FSignature = &typeid(Signature); }
  TDelegate(std::nullptr_t) : TDelegate() {}

  // Obj->*Fn; Obj must outlive the delegate's use (components clear their
  // handlers' references through free notification).
  template <class C, class M>
    requires std::is_base_of_v<M, C>
  TDelegate(C* Obj, R (M::*Fn)(A...)) : TDelegate() {
    static_assert(sizeof(Fn) <= sizeof(Code), "member function pointer too large");
    if (!Obj || !Fn) return;
    M* target = Obj;
    FData = target;
    if constexpr (std::is_base_of_v<TObject, C>) FObject = Obj;
    std::memcpy(FCode.data(), &Fn, sizeof(Fn));
    FInvoke = reinterpret_cast<void (*)()>(&CallMember<M>);
  }

  // Any callable (tests, adapters).
  template <class F>
    requires(!std::is_base_of_v<TMethod, std::decay_t<F>> &&
             !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, A...>)
  TDelegate(F&& Fn) : TDelegate() {
    auto closure = std::make_shared<std::decay_t<F>>(std::forward<F>(Fn));
    FData = closure.get();
    FClosure = std::move(closure);
    FInvoke = reinterpret_cast<void (*)()>(&CallClosure<std::decay_t<F>>);
  }

  // The typed view of a TMethod; raises EInvalidCast when its signature is
  // another (an empty TMethod gives an empty delegate).
  static TDelegate FromMethod(const TMethod& m) {
    TDelegate d;
    if (!m) return d;
    if (!m.Signature() || *m.Signature() != typeid(Signature))
      throw EInvalidCast("Invalid class typecast");
    static_cast<TMethod&>(d) = m;
    return d;
  }

  R operator()(A... Args) const {
    if (!FInvoke) throw EInvalidOperation("Call of an unassigned event");
    return reinterpret_cast<Invoker>(FInvoke)(*this, std::forward<A>(Args)...);
  }

 private:
  template <class M>
  static R CallMember(const TMethod& m, A... Args) {
    const TDelegate& d = static_cast<const TDelegate&>(m);
    R (M::*fn)(A...);
    std::memcpy(&fn, d.FCode.data(), sizeof(fn));
    return (static_cast<M*>(d.FData)->*fn)(std::forward<A>(Args)...);
  }
  template <class F>
  static R CallClosure(const TMethod& m, A... Args) {
    const TDelegate& d = static_cast<const TDelegate&>(m);
    return (*static_cast<F*>(d.FData))(std::forward<A>(Args)...);
  }
};

using TNotifyEvent = TDelegate<void(TObject* Sender)>;

// The method type record of a delegate type.
template <class Sig>
PTypeInfo TypeInfoOf(TDelegate<Sig>*) {
  static const PTypeInfo info = [] {
    auto* t = new TTypeInfo;
    t->Kind = tkMethod;
    t->Name = typeid(Sig).name();
    t->MethodSignature = &typeid(Sig);
    return t;
  }();
  return info;
}
