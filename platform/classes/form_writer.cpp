/*
 * Turns a live component tree into a FormObject tree and prints it as form text. WriteTree walks
 * the root, WriteObject recurses into children, and WriteProperties fills one flat property list
 * per object or collection item, using dotted prefixes for sub-objects. After the published
 * properties it calls the instance's DefineProperties, which comes back through DefineProperty or
 * DefineBinaryProperty and appends to that same list. The value-level Write methods go through
 * Emit, which puts a value into the innermost open list or else into the current slot. Prefix,
 * output list, slot and open lists are writer state, saved and restored because collections can
 * nest these calls.
 */
#include "platform/classes/form_writer.h"

#include <cmath>

#include "platform/rtl/memory_stream.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"
#include "platform/classes/reflection.h"
#include "platform/rtl/format.h"

using classes::FormObject;
using classes::FormProperty;
using classes::FormValue;

namespace {

FormValue IdentValue(const std::string& ident) {
  FormValue v;
  v.kind = FormValue::Ident;
  v.ident = ident;
  return v;
}

FormValue IntegerValue(Int64 i) {
  FormValue v;
  v.kind = FormValue::Integer;
  v.integer = i;
  return v;
}

}  // namespace

std::string TWriter::WriteComponentRes(TComponent* Root) { return classes::PrintFormText(WriteTree(Root)); }

// The root carries csWriting for the whole walk, and the flag is cleared on both the normal and
// the throwing path so that a failed write does not leave it set.
FormObject TWriter::WriteTree(TComponent* Root) {
  TWriter writer(Root);
  Root->SetComponentState(csWriting, true);
  try {
    FormObject tree = writer.WriteObject(Root);
    Root->SetComponentState(csWriting, false);
    return tree;
  } catch (...) {
    Root->SetComponentState(csWriting, false);
    throw;
  }
}

FormObject TWriter::WriteObject(TComponent* Component) {
  FormObject obj;
  obj.name = Component->GetName();
  obj.className = Component->ClassName();
  WriteProperties(Component, "", obj.props);
  // The root is passed at every depth, not the immediate parent, and children are appended in the
  // order GetChildren reports them.
  Component->GetChildren([&](TComponent* child) { obj.children.push_back(WriteObject(child)); }, FRoot);
  return obj;
}

// An empty result means the target cannot be named, and the caller then leaves the property out. A
// target DataSource1 owned by fotbalvysledky, when that is not the root, gives
// "fotbalvysledky.DataSource1"; owned by the root, or by nothing, it gives "DataSource1".
std::string TWriter::ReferenceName(TComponent* Target) const {
  if (Target == FRoot) return FRoot->GetName();
  if (Target->GetName().empty()) return "";
  TComponent* owner = Target->GetOwner();
  if (!owner || owner == FRoot) return Target->GetName();
  if (owner->GetName().empty()) return "";
  return owner->GetName() + "." + Target->GetName();
}

void TWriter::WriteProperties(TPersistent* Instance, const std::string& Prefix,
                              std::vector<FormProperty>& Out) {
  for (PPropInfo p : GetPropList(Instance)) {
    if (!p->Access->CanRead() || !p->IsStored(Instance)) continue;
    const std::string name = Prefix + p->Name;
    PTypeInfo type = p->PropType;
    // String lists are handled ahead of other objects and become one list value under the name
    // plus ".Strings"; an empty list is left out.
    if (type->Kind == tkClass && type->StringList) {
      TStrings* list = GetStringsProp(Instance, p);
      if (!list || list->GetCount() == 0) continue;
      FormValue v;
      v.kind = FormValue::List;
      for (Integer i = 0; i < list->GetCount(); ++i) v.list.push_back(FormValue::FromAnsi(list->Get(i)));
      Out.push_back({name + ".Strings", std::move(v), 0});
      continue;
    }
    // Object properties are settled before the writable and default checks below, so a read-only
    // sub-object still has its contents written.
    if (type->Kind == tkClass) {
      TObject* sub = GetObjectProp(Instance, p);
      if (!sub) continue;
      // The component test has to come before the TPersistent one: a component is also persistent,
      // and would otherwise be expanded in place instead of written as a reference.
      if (auto* target = dynamic_cast<TComponent*>(sub)) {
        if (!p->Writable()) continue;
        const std::string ref = ReferenceName(target);
        if (!ref.empty()) Out.push_back({name, IdentValue(ref), 0});
      } else if (auto* coll = dynamic_cast<TCollection*>(sub)) {
        if (coll->GetCount() == 0) continue;
        FormValue v;
        v.kind = FormValue::Collection;
        for (Integer i = 0; i < coll->GetCount(); ++i) {
          classes::FormItem item;
          WriteProperties(coll->GetItem(i), "", item.props);
          v.items.push_back(std::move(item));
        }
        Out.push_back({name, std::move(v), 0});
      } else if (auto* persistent = dynamic_cast<TPersistent*>(sub)) {
        // The sub-object adds to the same Out, so Style inside Font becomes the entry "Font.Style"
        // beside the owner's own properties.
        WriteProperties(persistent, name + ".", Out);
      }
      continue;
    }
    if (!p->Writable() || IsDefaultPropertyValue(Instance, p)) continue;
    FormValue v;
    switch (type->Kind) {
      case tkInteger: {
        const Int64 value = GetOrdProp(Instance, p);
        std::string ident;
        TIntToIdent toIdent = FindIntToIdent(type);
        // The identifier is used only if the type has a map and the map knows this value;
        // otherwise the number is written.
        if (toIdent && toIdent(static_cast<Integer>(value), ident)) v = IdentValue(ident);
        else v = IntegerValue(value);
        break;
      }
      case tkInt64:
        v = IntegerValue(GetOrdProp(Instance, p));
        break;
      case tkChar:
        v = FormValue::FromAnsi(AnsiString(1, static_cast<char>(GetOrdProp(Instance, p))));
        break;
      case tkWChar:
        v = FormValue::FromWide(WideString(1, static_cast<char16_t>(GetOrdProp(Instance, p))));
        break;
      case tkEnumeration:
        v = IdentValue(GetEnumName(type, static_cast<Integer>(GetOrdProp(Instance, p))));
        break;
      case tkSet: {
        v.kind = FormValue::Set;
        const auto mask = static_cast<uint64_t>(GetOrdProp(Instance, p));
        // Bit i stands for the element with ordinal i, so a mask of 5 writes the names of ordinals
        // 0 and 2. The bound of 64 keeps the shift within the width of the mask.
        for (Int64 i = 0; i <= type->CompType->MaxValue && i < 64; ++i)
          if ((mask >> i) & 1u) v.members.push_back(GetEnumName(type->CompType, static_cast<Integer>(i)));
        break;
      }
      case tkFloat: {
        const long double value = GetFloatProp(Instance, p);
        // Form text has no notation for infinity or NaN, so the whole write fails rather than
        // dropping the property.
        if (!std::isfinite(value))
          throw EWriteError(Format("Property %s has no finite value", {p->Name}));
        v.kind = FormValue::Float;
        v.number = value;
        // The type's own precision travels with the number, because the printer needs it to choose
        // the digits.
        v.floatType = type->FloatType;
        break;
      }
      case tkString:
      case tkLString:
        v = FormValue::FromAnsi(GetStrProp(Instance, p));
        break;
      case tkWString:
        v = FormValue::FromWide(GetWideStrProp(Instance, p));
        break;
      case tkVariant: {
        const Variant value = GetVariantProp(Instance, p);
        // Integer variants of every width are taken here, so the switch below needs cases only for
        // the other types.
        if (VarTypeIsInteger(VarType(value))) {
          v = IntegerValue(value.AsInt64());
          break;
        }
        switch (VarType(value)) {
          case varNull: v = IdentValue("Null"); break;
          case varBoolean: v = IdentValue(value.AsBoolean() ? "True" : "False"); break;
          // Currency and date values are written as plain double numbers; the variant's type
          // itself is not recorded in the text.
          case varSingle:
          case varDouble:
          case varCurrency:
          case varDate:
            v.kind = FormValue::Float;
            v.number = value.AsDouble();
            v.floatType = ftDouble;
            break;
          case varOleStr: v = FormValue::FromWide(value.AsWideString()); break;
          case varString: v = FormValue::FromAnsi(value.AsString()); break;
          default:
            throw EWriteError(Format("Property %s holds a variant that cannot be written", {p->Name}));
        }
        break;
      }
      case tkMethod: {
        const std::string method = MethodName(GetMethodProp(Instance, p));
        if (method.empty()) continue;  // not a published method: cannot be named
        v = IdentValue(method);
        break;
      }
      default:
        continue;
    }
    Out.push_back({name, std::move(v), 0});
  }
  // Then the values the object defines itself.
  const std::string savePrefix = FPrefix;
  auto* saveOut = FOut;
  // DefineProperties receives only this writer, so the prefix and target list reach its callbacks
  // through these fields. The old values are put back because this call may itself be running
  // inside another object's write procedure.
  FPrefix = Prefix;
  FOut = &Out;
  Instance->DefineProperties(this);
  FPrefix = savePrefix;
  FOut = saveOut;
}

// Runs the write procedure against a local slot and appends the result only if exactly one value
// was written and each list it opened was closed. The surrounding slot and lists are set aside
// first, since WriteCollection can lead back here for an item's own defined properties.
void TWriter::DefineProperty(const std::string& Name, TReaderProc, TWriterProc WriteData, bool HasData) {
  if (!HasData || !WriteData || !FOut) return;
  FormValue value;
  auto* saveSlot = FSlot;
  const bool saveFilled = FSlotFilled;
  auto saveLists = std::move(FLists);
  FSlot = &value;
  FSlotFilled = false;
  FLists.clear();
  WriteData(*this);
  // Judged before the outer state is restored, as the restore overwrites both fields.
  const bool complete = FSlotFilled && FLists.empty();
  FSlot = saveSlot;
  FSlotFilled = saveFilled;
  FLists = std::move(saveLists);
  if (!complete) throw EWriteError(Format("Property %s wrote no complete value", {Name}));
  FOut->push_back({FPrefix + Name, std::move(value), 0});
}

void TWriter::DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc WriteData,
                                   bool HasData) {
  if (!HasData || !WriteData || !FOut) return;
  TMemoryStream stream;
  WriteData(stream);
  FormValue v;
  v.kind = FormValue::Binary;
  const auto* data = static_cast<const uint8_t*>(stream.Memory());
  v.bytes.assign(data, data + stream.Size());
  FOut->push_back({FPrefix + Name, std::move(v), 0});
}

// While a list is open any number of values may be added to it. Outside a list the slot takes one
// value, and a second one, or a call with no slot at all, raises EWriteError.
void TWriter::Emit(FormValue Value) {
  if (!FLists.empty()) {
    FLists.back()->list.push_back(std::move(Value));
    return;
  }
  if (!FSlot || FSlotFilled) throw EWriteError("One value per property");
  *FSlot = std::move(Value);
  FSlotFilled = true;
}

void TWriter::WriteInteger(Int64 Value) { Emit(IntegerValue(Value)); }
void TWriter::WriteBoolean(bool Value) { Emit(IdentValue(Value ? "True" : "False")); }
void TWriter::WriteFloat(long double Value) {
  if (!std::isfinite(Value)) throw EWriteError("A value has no finite form");
  FormValue v;
  v.kind = FormValue::Float;
  // floatType keeps its default, ftExtended, as no property type is at hand to narrow it.
  v.number = Value;
  Emit(std::move(v));
}
void TWriter::WriteString(const AnsiString& Value) { Emit(FormValue::FromAnsi(Value)); }
void TWriter::WriteWideString(const WideString& Value) { Emit(FormValue::FromWide(Value)); }
void TWriter::WriteChar(char Value) { WriteString(AnsiString(1, Value)); }
void TWriter::WriteIdent(const std::string& Ident) { Emit(IdentValue(Ident)); }

void TWriter::WriteListBegin() {
  FormValue v;
  v.kind = FormValue::List;
  Emit(std::move(v));
  // The list is filled in place through this pointer. It stays valid because, while a nested list
  // is open, Emit adds only to that innermost list, so the parent's vector cannot grow and move
  // its elements.
  FormValue* added = !FLists.empty() ? &FLists.back()->list.back() : FSlot;
  FLists.push_back(added);
}

void TWriter::WriteListEnd() {
  if (FLists.empty()) throw EWriteError("No list to end");
  // Nothing is copied on closing, as the list already sits in its parent or in the slot.
  FLists.pop_back();
}

void TWriter::WriteCollection(TCollection* Collection) {
  FormValue v;
  v.kind = FormValue::Collection;
  for (Integer i = 0; i < Collection->GetCount(); ++i) {
    classes::FormItem item;
    WriteProperties(Collection->GetItem(i), "", item.props);
    v.items.push_back(std::move(item));
  }
  // Emitted only after all items are built, when nested DefineProperty calls have restored the
  // slot. Unlike a published collection property, an empty collection is written too, so the
  // procedure still yields its one value.
  Emit(std::move(v));
}
