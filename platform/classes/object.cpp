/*
 * Implements the class-record lookups, message dispatch and destruction behind the object
 * hierarchy. Method, field and message searches climb from a class through Parent, so a
 * descendant's entry hides an ancestor's of the same name or number. Dispatch starts that climb at
 * the object's own class, InheritedDispatch one level above a given class, and both end in
 * DefaultHandler when nothing matches.
 */
#include "platform/classes/object.h"

#include "platform/classes/delegate.h"
#include "platform/rtl/format.h"
#include "platform/rtl/variant.h"

using classes::SameIdent;

namespace {
// The argument names the operation that was asked for, not the property: GetFloat on an accessor
// that lacks it reports "Invalid property type: float".
[[noreturn]] void WrongKind(const char* what) {
  throw EPropertyConvertError(Format("Invalid property type: %s", {what}));
}
}  // namespace

Int64 TPropAccessor::GetOrd(const TObject*) const { WrongKind("ordinal"); }
void TPropAccessor::SetOrd(TObject*, Int64) const { WrongKind("ordinal"); }
long double TPropAccessor::GetFloat(const TObject*) const { WrongKind("float"); }
void TPropAccessor::SetFloat(TObject*, long double) const { WrongKind("float"); }
AnsiString TPropAccessor::GetStr(const TObject*) const { WrongKind("string"); }
void TPropAccessor::SetStr(TObject*, const AnsiString&) const { WrongKind("string"); }
WideString TPropAccessor::GetWStr(const TObject*) const { WrongKind("wide string"); }
void TPropAccessor::SetWStr(TObject*, const WideString&) const { WrongKind("wide string"); }
TObject* TPropAccessor::GetObj(const TObject*) const { WrongKind("class"); }
void TPropAccessor::SetObj(TObject*, TObject*) const { WrongKind("class"); }
TMethod TPropAccessor::GetMethod(const TObject*) const { WrongKind("method"); }
void TPropAccessor::SetMethod(TObject*, const TMethod&) const { WrongKind("method"); }
TStrings* TPropAccessor::GetStrings(const TObject*) const { WrongKind("string list"); }
Variant TPropAccessor::GetVariant(const TObject*) const { WrongKind("variant"); }
void TPropAccessor::SetVariant(TObject*, const Variant&) const { WrongKind("variant"); }
std::shared_ptr<void> TPropAccessor::GetAny(const TObject*) const { WrongKind("value"); }
void TPropAccessor::SetAny(TObject*, const void*) const { WrongKind("value"); }

bool TClassInfo::InheritsFrom(TClass Ancestor) const {
  for (TClass c = this; c; c = c->Parent)
    if (c == Ancestor) return true;
  return false;
}

PPropInfo TClassInfo::FindProp(std::string_view Name) const {
  // Props already holds the ancestors' properties, so unlike FindMethod and FindField there is no
  // climb through Parent.
  for (const auto& p : Props)
    if (SameIdent(p->Name, Name)) return p.get();
  return nullptr;
}

const TMethodEntry* TClassInfo::FindMethod(std::string_view Name) const {
  for (TClass c = this; c; c = c->Parent)
    for (const auto& m : c->Methods)
      if (SameIdent(m.Name, Name)) return &m;
  return nullptr;
}

const TFieldEntry* TClassInfo::FindField(std::string_view Name) const {
  for (TClass c = this; c; c = c->Parent)
    for (const auto& f : c->Fields)
      if (SameIdent(f.Name, Name)) return &f;
  return nullptr;
}

const TMessageEntry* TClassInfo::FindMessage(Cardinal Msg) const {
  for (const auto& m : Messages)
    if (m.Msg == Msg) return &m;
  return nullptr;
}

TObject::~TObject() = default;

TClass TObject::StaticClass() {
  // The initializer runs once, even with several threads calling. The record is its own ClassType
  // and keeps Parent null, which ends each climb.
  static const TClassInfo* info = [] {
    auto* ci = new TClassInfo;
    ci->Name = "TObject";
    ci->InstanceSize = sizeof(TObject);
    ci->TypeRecord.Kind = tkClass;
    ci->TypeRecord.Name = ci->Name;
    ci->TypeRecord.ClassType = ci;
    return ci;
  }();
  return info;
}

TClass TObject::ClassType() const { return StaticClass(); }
std::string TObject::ClassName() const { return ClassType()->Name; }
TClass TObject::ClassParent() const { return ClassType()->Parent; }
bool TObject::InheritsFrom(TClass Ancestor) const { return ClassType()->InheritsFrom(Ancestor); }
bool TObject::ClassNameIs(std::string_view Name) const { return SameIdent(ClassType()->Name, Name); }

void TObject::Dispatch(TMessage& Message) { StaticDispatch(Message); }

void TObject::StaticDispatch(TMessage& Message) { DispatchFrom(ClassType(), Message); }

void TObject::InheritedDispatch(TClass Level, TMessage& Message) {
  // A null Level, or one without a parent, gives a null start, so the loop is skipped and
  // DefaultHandler runs.
  DispatchFrom(Level ? Level->Parent : nullptr, Message);
}

void TObject::DispatchFrom(TClass Start, TMessage& Message) {
  // Numbers outside 1 to 0xBFFF never reach the handler tables, even if a class registers one.
  if (Message.Msg != 0 && Message.Msg < 0xC000) {
    for (TClass c = Start; c; c = c->Parent)
      if (const TMessageEntry* e = c->FindMessage(Message.Msg)) {
        e->Handler(this, Message);
        return;
      }
  }
  DefaultHandler(Message);
}

void TObject::DefaultHandler(TMessage&) {}

void TObject::operator delete(TObject* p, std::destroying_delete_t) {
  p->BeforeDestruction();
  // Must come before the destructor: dynamic_cast needs the live object to find the start of the
  // whole allocation, which can differ from p when TObject is not the first base.
  void* memory = dynamic_cast<void*>(p);
  // Virtual call, so the most derived destructor runs; a destroying delete must do this itself,
  // since the delete expression does not.
  p->~TObject();
  ::operator delete(memory);
}
