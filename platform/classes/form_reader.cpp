/*
 * Builds live components from parsed form text. A read marks the root as loading, sets its name
 * and properties, creates or reuses the children depth first, and then calls Loaded on them.
 * References to other components may name something not yet built, so they wait in a process-wide
 * list under a mutex; they are resolved first inside the root and again whenever a root finishes
 * loading. Values that a class defines itself go through DefineProperty, which sets a cursor on
 * the parsed value for the Read methods to consume. A separate map holds the registered form texts
 * by class name.
 */
#include "platform/classes/form_reader.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/classes/class_registry.h"
#include "platform/classes/global_components.h"
#include "platform/classes/reflection.h"
#include "platform/rtl/format.h"
#include "platform/rtl/memory_stream.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text_case.h"
#include "platform/rtl/variant.h"

using classes::FormObject;
using classes::FormProperty;
using classes::FormValue;
using classes::SameIdent;

namespace {

[[noreturn]] void Fail(int line, const std::string& what) {
  throw EParserError(Format("Line %d: %s", {line, what}), line);
}

// Runs f; any platform exception becomes "Line n: <message>".
template <class F>
void AtLine(int line, F&& f) {
  try {
    f();
  } catch (const EParserError&) {
    throw;
  } catch (const Exception& e) {
    Fail(line, e.Message);
  }
}

// A reference waiting for its target.
struct Fixup {
  // May be a sub-object or a collection item and not a component, which is why the component it
  // belongs to is kept as well.
  TPersistent* instance;
  PPropInfo prop;
  std::string name;
  int line;
  TComponent* root;       // the root whose resource holds the reference
  TComponent* component;  // the component the instance belongs to
};

// Shared by every reader in the process; items may be touched only while lock is held.
struct PendingList {
  std::mutex lock;
  std::vector<Fixup> items;
};
// The list is never deleted, so components destroyed during program exit can still reach it
// through the gone hook.
PendingList& Pending() {
  static PendingList* p = new PendingList;
  return *p;
}

// Without this, a waiting entry would keep pointers into a component that no longer exists.
void DropFixupsOf(TComponent* gone) {
  auto& p = Pending();
  std::lock_guard<std::mutex> g(p.lock);
  std::erase_if(p.items, [gone](const Fixup& f) { return f.component == gone || f.root == gone; });
}

void InstallGoneHook() {
  // A static initialiser runs once even when several threads construct readers together.
  static const bool installed = [] {
    classes::SetComponentGoneHook(&DropFixupsOf);
    return true;
  }();
  (void)installed;
}

// Finds "Name" or "Root.Name" (or a longer path of owned components).
// Sets waitForRoot when the named root does not exist yet.
TComponent* Resolve(const std::string& name, TComponent* root, bool& waitForRoot) {
  waitForRoot = false;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) {
    // The root itself wins, then a component it owns, then another global root. If none matches,
    // waitForRoot stays false and the caller treats the name as an error.
    if (SameIdent(root->GetName(), name)) return root;
    if (TComponent* c = root->FindComponent(name)) return c;
    return FindGlobalComponent(name);
  }
  const std::string head = name.substr(0, dot);
  TComponent* base = SameIdent(root->GetName(), head) ? root : FindGlobalComponent(head);
  if (!base) {
    waitForRoot = true;
    return nullptr;
  }
  // For "Form2.Panel1.Edit1" the head is Form2 and rest is "Panel1.Edit1": the first pass finds
  // Panel1 in Form2, the second finds no dot and looks up Edit1 in Panel1. A step that fails gives
  // null without asking to wait, since the root does exist.
  std::string rest = name.substr(dot + 1);
  while (base) {
    const std::size_t d = rest.find('.');
    base = base->FindComponent(rest.substr(0, d));
    if (d == std::string::npos) break;
    rest = rest.substr(d + 1);
  }
  return base;
}

void Apply(const Fixup& f, TComponent* target) {
  AtLine(f.line, [&] { SetObjectProp(f.instance, f.prop, target); });
}

// If another root is called Form1, this one becomes Form1_1, or Form1_2 when that is taken too. A
// root that already holds the name keeps it.
std::string UniqueRootName(const std::string& name, TComponent* root) {
  TComponent* other = FindGlobalComponent(name);
  if (!other || other == root) return name;
  for (int n = 1;; ++n) {
    std::string candidate = name + "_" + std::to_string(n);
    other = FindGlobalComponent(candidate);
    if (!other || other == root) return candidate;
  }
}

std::map<std::string, std::string, std::less<>>& Resources() {
  static auto* r = new std::map<std::string, std::string, std::less<>>;
  return *r;
}

}  // namespace

TReader::TReader(TComponent* Root, const FormObject& Tree) : FRoot(Root), FTree(Tree) {
  InstallGoneHook();
}

void TReader::ReadRootComponent(TComponent* Root, std::string_view Text) {
  const FormObject tree = classes::ParseFormText(Text);
  TReader reader(Root, tree);
  reader.ReadRoot();
}

TComponent* TReader::ReadComponentRes(std::string_view Text, TComponent* Owner) {
  const FormObject tree = classes::ParseFormText(Text);
  TComponent* root = nullptr;
  AtLine(tree.line, [&] { root = CreateComponent(tree.className, Owner); });
  try {
    TReader reader(root, tree);
    reader.ReadRoot();
  } catch (...) {
    // ReadRoot leaves the root alive when it fails, so the one created here must be freed before
    // the exception goes on.
    delete root;
    throw;
  }
  return root;
}

void TReader::ReadRoot() {
  // Checked before any state changes, so a resource for another class leaves the root untouched.
  if (!SameIdent(FTree.className, FRoot->ClassName()))
    Fail(FTree.line, Format("The resource is for %s, not %s", {FTree.className, FRoot->ClassName()}));
  FRoot->SetComponentState(csLoading, true);
  FRoot->SetComponentState(csReading, true);
  // The root goes in first and children follow as they are read, so Loaded later runs on a parent
  // before its children.
  FLoaded.push_back(FRoot);
  try {
    if (!FTree.name.empty())
      AtLine(FTree.line, [&] { FRoot->SetName(UniqueRootName(FTree.name, FRoot)); });
    ReadProperties(FRoot, FTree.props, FRoot);
    for (const FormObject& child : FTree.children) ReadChild(child, FRoot);
    // Runs once the whole tree exists, so a property of the first child may refer to the last. It
    // sits inside the try so that an unknown name also undoes the read.
    ResolveLocalFixups();
  } catch (...) {
    Rollback();
    throw;
  }
  // From here other roots can find this one by name, so it is registered only after the tree has
  // been built without error.
  RegisterGlobalComponent(FRoot);
  // csReading is cleared everywhere before the first Loaded call, while csLoading stays set on a
  // component until its own Loaded has returned.
  for (TComponent* c : FLoaded) c->SetComponentState(csReading, false);
  try {
    for (TComponent* c : FLoaded) {
      c->Loaded();
      c->SetComponentState(csLoading, false);
    }
  } catch (...) {
    // An exception from Loaded does not undo the tree; it only makes sure that nothing is left
    // marked as loading.
    for (TComponent* c : FLoaded) c->SetComponentState(csLoading, false);
    throw;
  }
  // The new root may be the one that references from earlier roots were waiting for.
  GlobalFixupReferences();
}

void TReader::Rollback() {
  {
    auto& p = Pending();
    // The lock must be released before the deletes below: destroying a component calls
    // DropFixupsOf, which takes this same non-recursive mutex.
    std::lock_guard<std::mutex> g(p.lock);
    std::erase_if(p.items, [this](const Fixup& f) { return f.root == FRoot; });
  }
  // Reused components and the root stay, no longer loading.
  for (TComponent* c : FLoaded) {
    if (std::find(FCreated.begin(), FCreated.end(), c) != FCreated.end()) continue;
    c->SetComponentState(csReading, false);
    c->SetComponentState(csLoading, false);
  }
  // Newest first, so nested components go before the ones they were placed in.
  while (!FCreated.empty()) {
    TComponent* c = FCreated.back();
    FCreated.pop_back();
    delete c;
  }
}

void TReader::ReadChild(const FormObject& Obj, TComponent* Parent) {
  TClass cls = GetClass(Obj.className);
  if (!cls) Fail(Obj.line, Format("Class %s not found", {Obj.className}));
  TComponent* c = Obj.name.empty() ? nullptr : FRoot->FindComponent(Obj.name);
  if (c) {
    // One made by the root's constructor is reused; twice in the resource is
    // an error.
    if (!c->InheritsFrom(cls) || std::find(FLoaded.begin(), FLoaded.end(), c) != FLoaded.end())
      Fail(Obj.line, Format("A component named %s already exists", {Obj.name}));
  } else {
    if (!cls->CreateComponent)
      Fail(Obj.line, Format("Class %s is not a component class", {Obj.className}));
    // The root owns every component however deeply it is nested, which is why names are looked up
    // on FRoot; Parent is passed on separately through SetParentComponent.
    AtLine(Obj.line, [&] { c = cls->CreateComponent(FRoot); });
    // Recorded at once, so a failure in any later step deletes it in Rollback.
    FCreated.push_back(c);
  }
  // Both flags are set before the name, parent and properties, so setters can tell a load from an
  // ordinary change.
  c->SetComponentState(csLoading, true);
  c->SetComponentState(csReading, true);
  FLoaded.push_back(c);
  AtLine(Obj.line, [&] {
    c->SetName(Obj.name);
    c->SetParentComponent(Parent);
  });
  ReadProperties(c, Obj.props, c);
  for (const FormObject& child : Obj.children) ReadChild(child, c);
}

// Component stays the same while Instance moves down into sub-objects and collection items;
// references found there are filed under it.
void TReader::ReadProperties(TPersistent* Instance, const std::vector<FormProperty>& Props,
                             TComponent* Component) {
  for (const FormProperty& p : Props) ReadProperty(Instance, p, Component);
}

void TReader::ReadProperty(TPersistent* Instance, const FormProperty& Prop, TComponent* Component) {
  // Kept for values that carry no line of their own and for cursor errors raised outside a
  // particular value.
  FLine = Prop.line;
  TPersistent* obj = Instance;
  std::string_view path = Prop.name;
  // Walks a dotted name one object at a time. For "Font.Name" it fetches the object in Font, makes
  // that the current one and leaves "Name" as the path to set.
  for (std::size_t dot; (dot = path.find('.')) != std::string_view::npos;) {
    const std::string_view part = path.substr(0, dot);
    PPropInfo pi = GetPropInfo(obj, part);
    // A string list is filled as a whole through its property, so "Lines.Strings" stops here and
    // is not looked up as a sub-object.
    if (pi && pi->PropType->StringList && SameIdent(path.substr(dot + 1), "Strings")) {
      ReadStrings(obj, pi, Prop);
      return;
    }
    if (!pi || pi->PropType->Kind != tkClass)
      Fail(Prop.line, Format("Property %s does not exist", {std::string(part)}));
    TObject* sub = nullptr;
    AtLine(Prop.line, [&] { sub = GetObjectProp(obj, pi); });
    auto* persistent = dynamic_cast<TPersistent*>(sub);
    if (!persistent) Fail(Prop.line, Format("Property %s has no object", {std::string(part)}));
    obj = persistent;
    path.remove_prefix(dot + 1);
  }
  if (PPropInfo pi = GetPropInfo(obj, path)) {
    SetValue(obj, pi, Prop.value, Component);
    return;
  }
  // Not published: perhaps a value the object defines itself.
  FDefineHandled = false;
  // DefineProperties calls back into DefineProperty or DefineBinaryProperty, which compare names
  // with FDefineTarget and set FDefineHandled when one matches.
  FComponent = Component;
  const FormProperty last{std::string(path), Prop.value, Prop.line};
  FDefineTarget = &last;
  try {
    AtLine(Prop.line, [&] { obj->DefineProperties(this); });
  } catch (...) {
    // FDefineTarget points at a local, so it must be cleared on the error path as well as the
    // normal one.
    FDefineTarget = nullptr;
    throw;
  }
  FDefineTarget = nullptr;
  if (!FDefineHandled) Fail(Prop.line, Format("Property %s does not exist", {std::string(path)}));
}

void TReader::SetValue(TPersistent* Instance, PPropInfo Prop, const FormValue& V, TComponent* Component) {
  const int line = V.line ? V.line : FLine;
  auto bad = [&]() { Fail(line, Format("Invalid value for property %s", {Prop->Name})); };
  PTypeInfo type = Prop->PropType;
  // A collection is filled in place and not assigned, so a class property without a setter can
  // still take one.
  if (!Prop->Writable() && !(type->Kind == tkClass && V.kind == FormValue::Collection))
    Fail(line, Format("Property %s is read-only", {Prop->Name}));
  switch (type->Kind) {
    case tkInteger:
    case tkInt64: {
      Int64 value = 0;
      if (V.kind == FormValue::Integer) value = V.integer;
      else if (V.kind == FormValue::Ident && type->Kind == tkInteger) {
        // An identifier can stand for an integer only if a mapping is registered for this
        // property's type.
        Integer mapped = 0;
        TIdentToInt toInt = FindIdentToInt(type);
        if (!toInt || !toInt(V.ident, mapped))
          Fail(line, Format("Invalid value %s for property %s", {V.ident, Prop->Name}));
        value = mapped;
      } else bad();
      AtLine(line, [&] { SetOrdProp(Instance, Prop, value); });
      return;
    }
    case tkChar:
    case tkWChar: {
      Int64 value = 0;
      if (V.kind == FormValue::Integer) value = V.integer;
      else if (V.kind == FormValue::String && V.text.size() == 1) {
        if (type->Kind == tkChar) {
          AnsiString s;
          if (!V.ToAnsi(s)) bad();
          // Going through unsigned char keeps high bytes positive: byte 0xE9 becomes 233, not -23.
          value = static_cast<unsigned char>(s[0]);
        } else {
          WideString w;
          if (!V.ToWide(w)) bad();
          value = w[0];
        }
      } else bad();
      AtLine(line, [&] { SetOrdProp(Instance, Prop, value); });
      return;
    }
    case tkEnumeration: {
      if (V.kind != FormValue::Ident) bad();
      const Integer ord = GetEnumValue(type, V.ident);
      if (ord < 0) Fail(line, Format("Invalid value %s for property %s", {V.ident, Prop->Name}));
      AtLine(line, [&] { SetOrdProp(Instance, Prop, ord); });
      return;
    }
    case tkSet: {
      if (V.kind != FormValue::Set) bad();
      uint64_t mask = 0;
      for (const std::string& m : V.members) {
        const Integer ord = GetEnumValue(type->CompType, m);
        // The mask has 64 bits, so an ordinal of 64 or more would shift past its end.
        if (ord < 0 || ord >= 64) Fail(line, Format("Invalid value %s for property %s", {m, Prop->Name}));
        // Members with ordinals 0 and 3 give 1 | 8 = 9.
        mask |= uint64_t{1} << ord;
      }
      AtLine(line, [&] { SetOrdProp(Instance, Prop, static_cast<Int64>(mask)); });
      return;
    }
    case tkFloat: {
      long double value = 0;
      if (V.kind == FormValue::Integer) value = static_cast<long double>(V.integer);
      else if (V.kind == FormValue::Float) value = V.number;
      else bad();
      AtLine(line, [&] { SetFloatProp(Instance, Prop, value); });
      return;
    }
    case tkString:
    case tkLString: {
      AnsiString s;
      if (V.kind != FormValue::String) bad();
      if (!V.ToAnsi(s)) Fail(line, Format("A character of property %s is not in the code page", {Prop->Name}));
      AtLine(line, [&] { SetStrProp(Instance, Prop, s); });
      return;
    }
    case tkWString: {
      WideString w;
      if (V.kind != FormValue::String || !V.ToWide(w)) bad();
      AtLine(line, [&] { SetWideStrProp(Instance, Prop, w); });
      return;
    }
    case tkClass: {
      if (V.kind == FormValue::Collection) {
        TObject* obj = nullptr;
        AtLine(line, [&] { obj = GetObjectProp(Instance, Prop); });
        // The collection must already exist in the object; the reader fills it but does not create
        // one.
        auto* coll = dynamic_cast<TCollection*>(obj);
        if (!coll) bad();
        ReadCollectionItems(coll, V, Component);
        return;
      }
      if (V.kind != FormValue::Ident) bad();
      if (SameIdent(V.ident, "nil")) {
        AtLine(line, [&] { SetObjectProp(Instance, Prop, nullptr); });
        return;
      }
      if (!type->ClassType || !type->ClassType->InheritsFrom(TComponent::StaticClass())) bad();
      auto& p = Pending();
      std::lock_guard<std::mutex> g(p.lock);
      // The target may come later in the text or belong to a root not yet loaded, so just the name
      // is stored here.
      p.items.push_back(Fixup{Instance, Prop, V.ident, line, FRoot, Component});
      return;
    }
    case tkVariant: {
      Variant value;
      if (V.kind == FormValue::Integer) {
        // Values that fit 32 bits are stored as int; 2147483648 is one too large and becomes long
        // long.
        if (V.integer >= INT32_MIN && V.integer <= INT32_MAX) value = static_cast<int>(V.integer);
        else value = static_cast<long long>(V.integer);
      } else if (V.kind == FormValue::Float) {
        value = static_cast<double>(V.number);
      } else if (V.kind == FormValue::String) {
        // A code beyond a byte makes the text wide, as the writer writes it.
        const bool wide = std::any_of(V.text.begin(), V.text.end(),
                                      [](const FormValue::Unit& u) { return u.Coded && u.Value > 255; });
        AnsiString s;
        WideString w;
        // Text without a coded wide character is tried as ANSI first; if the code page lacks one
        // of its characters, it falls through to a wide string.
        if (!wide && V.ToAnsi(s)) value = s;
        else if (V.ToWide(w)) value = w;
        else bad();
      } else if (V.kind == FormValue::Ident && SameIdent(V.ident, "True")) {
        value = true;
      } else if (V.kind == FormValue::Ident && SameIdent(V.ident, "False")) {
        value = false;
      } else if (V.kind == FormValue::Ident && SameIdent(V.ident, "Null")) {
        value = Null();
      } else if (V.kind == FormValue::Ident && SameIdent(V.ident, "Unassigned")) {
        value = Unassigned();
      } else bad();
      AtLine(line, [&] { SetVariantProp(Instance, Prop, value); });
      return;
    }
    case tkMethod: {
      if (V.kind != FormValue::Ident) bad();
      if (SameIdent(V.ident, "nil")) {
        AtLine(line, [&] { SetMethodProp(Instance, Prop, TMethod()); });
        return;
      }
      // Handlers are looked up in the root's class and bound to the root, even when the property
      // belongs to a nested component.
      const TMethodEntry* e = FRoot->ClassType()->FindMethod(V.ident);
      if (!e) Fail(line, Format("Method %s not found in %s", {V.ident, FRoot->ClassName()}));
      // The signatures must match exactly, because the event will later call the handler through
      // its own signature.
      if (!type->MethodSignature || *e->Signature != *type->MethodSignature)
        Fail(line, Format("Method %s does not fit property %s", {V.ident, Prop->Name}));
      AtLine(line, [&] { SetMethodProp(Instance, Prop, e->Make(FRoot)); });
      return;
    }
    default:
      Fail(line, Format("Property %s cannot be read from a resource", {Prop->Name}));
  }
}

void TReader::ReadStrings(TPersistent* Instance, PPropInfo Prop, const FormProperty& P) {
  const FormValue& V = P.value;
  if (V.kind != FormValue::List) Fail(P.line, Format("Invalid value for property %s", {Prop->Name}));
  // Every item is converted before the list is touched, so a bad item leaves the old lines in
  // place.
  std::vector<AnsiString> lines;
  for (const FormValue& item : V.list) {
    AnsiString s;
    if (item.kind != FormValue::String || !item.ToAnsi(s))
      Fail(item.line ? item.line : P.line, Format("Invalid value for property %s", {Prop->Name}));
    lines.push_back(std::move(s));
  }
  AtLine(P.line, [&] {
    TStrings* list = GetStringsProp(Instance, Prop);
    if (!list) throw EPropertyError(Format("Property %s has no object", {Prop->Name}));
    list->BeginUpdate();
    try {
      list->Clear();
      for (const AnsiString& s : lines) list->Add(s);
    } catch (...) {
      // BeginUpdate and EndUpdate must stay paired when Clear or Add throws.
      list->EndUpdate();
      throw;
    }
    list->EndUpdate();
  });
}

void TReader::ReadCollectionItems(TCollection* Collection, const FormValue& V, TComponent* Component) {
  Collection->BeginUpdate();
  try {
    // Items from the text replace those already there and are not merged with them. Each new item
    // is filled before the next is added.
    Collection->Clear();
    for (const auto& item : V.items) {
      TCollectionItem* ci = nullptr;
      AtLine(item.line, [&] { ci = Collection->Add(); });
      ReadProperties(ci, item.props, Component);
    }
  } catch (...) {
    Collection->EndUpdate();
    throw;
  }
  Collection->EndUpdate();
}

void TReader::ResolveLocalFixups() {
  std::vector<Fixup> mine;
  {
    auto& p = Pending();
    std::lock_guard<std::mutex> g(p.lock);
    // Moves this root's entries to the tail without changing their order, so they can be cut off
    // in one piece and are resolved in the order they were read.
    auto split = std::stable_partition(p.items.begin(), p.items.end(),
                                       [this](const Fixup& f) { return f.root != FRoot; });
    mine.assign(split, p.items.end());
    p.items.erase(split, p.items.end());
  }
  std::vector<Fixup> waiting;
  for (const Fixup& f : mine) {
    bool waitForRoot = false;
    // Runs without the lock, because Apply calls property setters, and those may destroy
    // components or load forms that need the list.
    TComponent* target = Resolve(f.name, FRoot, waitForRoot);
    // Three outcomes: a target is set now, a missing root puts the entry back to wait, and any
    // other unknown name is an error.
    if (target) Apply(f, target);
    else if (waitForRoot) waiting.push_back(f);
    else Fail(f.line, Format("Component %s not found", {f.name}));
  }
  auto& p = Pending();
  std::lock_guard<std::mutex> g(p.lock);
  p.items.insert(p.items.end(), waiting.begin(), waiting.end());
}

void TReader::GlobalFixupReferences() {
  // Handles one entry per pass and starts again from the front, because the setter runs unlocked
  // and may change the list, which would make a kept iterator invalid.
  for (;;) {
    Fixup found{};
    TComponent* target = nullptr;
    bool missing = false;
    {
      auto& p = Pending();
      std::lock_guard<std::mutex> g(p.lock);
      auto it = p.items.begin();
      for (; it != p.items.end(); ++it) {
        bool waitForRoot = false;
        target = Resolve(it->name, it->root, waitForRoot);
        // Stops at an entry that can be set now or that can no longer be found although its root
        // exists; entries whose root is still absent are passed over.
        if (target || !waitForRoot) break;
      }
      if (it == p.items.end()) return;
      // Copied and erased before it is applied, so an entry whose setter throws is not tried
      // again.
      found = *it;
      missing = target == nullptr;
      p.items.erase(it);
    }
    if (missing)
      Fail(found.line, Format("Component %s not found (in %s)", {found.name, found.root->GetName()}));
    Apply(found, target);
  }
}

bool TReader::HasPendingReferences() {
  auto& p = Pending();
  std::lock_guard<std::mutex> g(p.lock);
  return !p.items.empty();
}

// Raises for the first reference still waiting, so it belongs at a point where all the roots that
// refer to each other should be loaded.
void TReader::CheckPendingReferences() {
  auto& p = Pending();
  std::lock_guard<std::mutex> g(p.lock);
  if (p.items.empty()) return;
  const Fixup& f = p.items.front();
  Fail(f.line, Format("Unresolved reference to %s (in %s)", {f.name, f.root->GetName()}));
}

// DefineProperties.

void TReader::DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc, bool) {
  // An object declares its values one after another, and each declaration lands here. Those with
  // another name are ignored, as are any after the first match.
  if (!FDefineTarget || FDefineHandled || !SameIdent(Name, FDefineTarget->name)) return;
  FDefineHandled = true;
  // A value declared without a reader counts as known and is skipped, so old text still loads.
  if (!ReadData) return;
  FTop = &FDefineTarget->value;
  FTopTaken = false;
  FLists.clear();
  ReadData(*this);
  // The reader must have taken the value and closed every list it opened; otherwise the text and
  // the class disagree about its shape.
  if (!FTopTaken || !FLists.empty())
    Fail(FDefineTarget->line, Format("Invalid value for property %s", {Name}));
}

void TReader::DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc, bool) {
  if (!FDefineTarget || FDefineHandled || !SameIdent(Name, FDefineTarget->name)) return;
  FDefineHandled = true;
  if (FDefineTarget->value.kind != FormValue::Binary)
    Fail(FDefineTarget->line, Format("Invalid value for property %s", {Name}));
  if (!ReadData) return;
  TMemoryStream stream;
  const auto& bytes = FDefineTarget->value.bytes;
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // Writing left the position at the end; the handler has to start at the first byte.
  stream.SetPosition(0);
  ReadData(stream);
}

// Looks at the innermost open list only. At its end the result is null, even if an outer list has
// more items, until ReadListEnd closes it.
const FormValue* TReader::Peek() const {
  if (!FLists.empty()) {
    const auto& [list, index] = FLists.back();
    return index < list->list.size() ? &list->list[index] : nullptr;
  }
  return FTop && !FTopTaken ? FTop : nullptr;
}

const FormValue& TReader::Take() {
  const FormValue* v = Peek();
  if (!v) Fail(FLine, "Value expected");
  // Inside a list the index moves on; outside one the single top value is marked as used, so a
  // second Take fails.
  if (!FLists.empty()) ++FLists.back().second;
  else FTopTaken = true;
  return *v;
}

TValueType TReader::NextValue() const {
  const FormValue* v = Peek();
  // Also the answer at the end of a list, so a caller can see that nothing is left without raising
  // an error.
  if (!v) return vaNull;
  switch (v->kind) {
    case FormValue::Integer: return v->integer >= INT32_MIN && v->integer <= INT32_MAX ? vaInt32 : vaInt64;
    case FormValue::Float: return vaExtended;
    case FormValue::String: return vaString;
    case FormValue::Ident:
      if (SameIdent(v->ident, "True")) return vaTrue;
      if (SameIdent(v->ident, "False")) return vaFalse;
      if (SameIdent(v->ident, "nil")) return vaNil;
      return vaIdent;
    case FormValue::Set: return vaSet;
    case FormValue::List: return vaList;
    case FormValue::Collection: return vaCollection;
    case FormValue::Binary: return vaBinary;
  }
  return vaNull;
}

Integer TReader::ReadInteger() {
  const FormValue& v = Take();
  // The range check comes before the cast, which would otherwise cut a 64-bit value short.
  if (v.kind != FormValue::Integer || v.integer < INT32_MIN || v.integer > INT32_MAX)
    Fail(v.line, "Integer expected");
  return static_cast<Integer>(v.integer);
}

Int64 TReader::ReadInt64() {
  const FormValue& v = Take();
  if (v.kind != FormValue::Integer) Fail(v.line, "Integer expected");
  return v.integer;
}

bool TReader::ReadBoolean() {
  const FormValue& v = Take();
  if (v.kind == FormValue::Ident && SameIdent(v.ident, "True")) return true;
  if (v.kind == FormValue::Ident && SameIdent(v.ident, "False")) return false;
  Fail(v.line, "Boolean expected");
}

long double TReader::ReadFloat() {
  const FormValue& v = Take();
  if (v.kind == FormValue::Float) return v.number;
  // Whole numbers are written without a fraction, so 5 is accepted where 5.0 is meant.
  if (v.kind == FormValue::Integer) return static_cast<long double>(v.integer);
  Fail(v.line, "Number expected");
}

AnsiString TReader::ReadString() {
  const FormValue& v = Take();
  AnsiString s;
  if (v.kind != FormValue::String || !v.ToAnsi(s)) Fail(v.line, "String expected");
  return s;
}

WideString TReader::ReadWideString() {
  const FormValue& v = Take();
  WideString w;
  if (v.kind != FormValue::String || !v.ToWide(w)) Fail(v.line, "String expected");
  return w;
}

char TReader::ReadChar() {
  const AnsiString s = ReadString();
  // The length is counted after conversion to the code page, where one character is one byte.
  if (s.size() != 1) Fail(FLine, "Character expected");
  return s[0];
}

std::string TReader::ReadIdent() {
  const FormValue& v = Take();
  if (v.kind != FormValue::Ident) Fail(v.line, "Identifier expected");
  return v.ident;
}

void TReader::ReadListBegin() {
  const FormValue& v = Take();
  if (v.kind != FormValue::List) Fail(v.line, "List expected");
  // Take has already moved the outer level past this list, so reading goes on with the next outer
  // value once the list is closed.
  FLists.emplace_back(&v, 0);
}

bool TReader::EndOfList() const {
  return FLists.empty() || FLists.back().second >= FLists.back().first->list.size();
}

void TReader::ReadListEnd() {
  // Items left unread are an error and are not skipped.
  if (!EndOfList()) Fail(FLine, "End of list expected");
  if (!FLists.empty()) FLists.pop_back();
}

void TReader::ReadCollection(TCollection* Collection) {
  const FormValue& v = Take();
  if (v.kind != FormValue::Collection) Fail(v.line, "Collection expected");
  // Reading items may define values of their own: keep this cursor.
  auto saveTop = FTop;
  auto saveTaken = FTopTaken;
  auto saveLists = FLists;
  auto saveTarget = FDefineTarget;
  auto saveHandled = FDefineHandled;
  // Nested properties reset the define target and may move the cursor, and the outer
  // DefineProperty still needs both when its reader returns. FComponent needs no saving, as the
  // items are read with the same component.
  ReadCollectionItems(Collection, v, FComponent);
  FTop = saveTop;
  FTopTaken = saveTaken;
  FLists = saveLists;
  FDefineTarget = saveTarget;
  FDefineHandled = saveHandled;
}

// Compiled-in resources.

void RegisterFormResource(const std::string& ClassName, std::string Text) {
  // Lower-case keys make the lookup ignore case; registering a class again replaces its text.
  Resources()[LowerCase(ClassName)] = std::move(Text);
}

// The pointer leads into the map, which drops no entries, but registering the same class again
// changes the text behind it.
const std::string* FindFormResource(std::string_view ClassName) {
  auto it = Resources().find(LowerCase(ClassName));
  return it == Resources().end() ? nullptr : &it->second;
}

// False means that no text is registered and the root was left alone; errors in a text that does
// exist are raised, not returned.
bool InitComponentFromResource(TComponent* Root) {
  const std::string* text = FindFormResource(Root->ClassName());
  if (!text) return false;
  TReader::ReadRootComponent(Root, *text);
  return true;
}
