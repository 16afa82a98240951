#pragma once
// A pointer to a base as the final class T, or nil: the object's dynamic
// type is compared with T instead of searched for through the hierarchy, as
// dynamic_cast does. The paths a kept statement runs on every execution ask
// this of their nodes, tables, plans and bitmaps.

#include <type_traits>
#include <typeinfo>

template <class T, class B>
auto ExactCast(B* Object) -> std::conditional_t<std::is_const_v<B>, const T*, T*> {
  static_assert(std::is_final_v<T>, "only a final class is told by its dynamic type alone");
  using TResult = std::conditional_t<std::is_const_v<B>, const T*, T*>;
  return Object != nullptr && typeid(*Object) == typeid(T) ? static_cast<TResult>(Object) : nullptr;
}
