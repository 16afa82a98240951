#pragma once
// The classes that form resources may name, and construction by class name.
// Names compare ignoring case. Thread-safe.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/classes/object.h"

VELTO_DECLARE_EXCEPTION(EFilerError, EStreamError)
VELTO_DECLARE_EXCEPTION(EClassNotFound, EFilerError)

// Registering a class twice is harmless; another class of the same name
// raises EFilerError "A class named %s already exists".
void RegisterClass(TClass AClass);
void RegisterClasses(std::initializer_list<TClass> Classes);
void UnRegisterClass(TClass AClass);
// Registers T (and returns its record): `RegisterClass<TButton>()`.
template <class T>
TClass RegisterClass() {
  TClass c = T::StaticClass();
  RegisterClass(c);
  return c;
}

// The registered class of that name, or nil.
TClass GetClass(std::string_view ClassName);
// The same, raising EClassNotFound "Class %s not found" when there is none.
TClass FindClass(std::string_view ClassName);

// Virtual construction: a new component of the class with the given owner.
// Raises EClassNotFound for an unknown name and EInvalidOperation for a
// class that cannot be built that way.
TComponent* CreateComponent(TClass AClass, TComponent* Owner);
TComponent* CreateComponent(std::string_view ClassName, TComponent* Owner);
