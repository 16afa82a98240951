/*
 * Adds two encoded copies of a wide property to a form resource and applies them on reading.
 * DefineWideProperties walks the published properties and gives the readable wide ones to
 * short-lived filers, which register a read and a write callback per extra name. On reading, a
 * callback decodes first and then asks WidePropertyStorageApplies, so a malformed value raises
 * even where it would be dropped.
 */
#include "unicode/wide_property_storage.h"

#include "platform/classes/component.h"
#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/classes/reflection.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "unicode/utf7.h"

bool WidePropertyStorageSwitch = false;

bool WidePropertyStorageApplies(TFiler* Filer) {
  if (WidePropertyStorageSwitch) return true;
  // A writer fails this cast and gives false. The root's state is looked at anew for each value,
  // so it must be set before reading starts.
  auto* reader = dynamic_cast<TReader*>(Filer);
  return reader && reader->GetRoot() && reader->GetRoot()->InState(csDesigning);
}

namespace {

bool HasNonAscii(std::u16string_view s) {
  for (char16_t c : s)
    if (c > 127) return true;
  return false;
}

char16_t SingleChar(const WideString& s) {
  if (s.size() > 1) throw EReadError("Invalid property value");
  // An empty string is accepted and stands for the zero character.
  return s.empty() ? u'\0' : s[0];
}

}  // namespace

void TTntWideStringPropertyFiler::DefineProperties(TFiler* Filer) {
  // Copied to locals so the callbacks capture them and not the filer, a temporary of
  // DefineWideProperties.
  TPersistent* instance = FInstance;
  PPropInfo prop = FPropInfo;
  const WideString value = GetWideStrProp(instance, prop);
  const bool hasData =
      prop->IsStored(instance) && !IsDefaultPropertyValue(instance, prop) && HasNonAscii(value);
  auto apply = [instance, prop, Filer](const WideString& v) {
    if (WidePropertyStorageApplies(Filer) && prop->Writable()) SetWideStrProp(instance, prop, v);
  };
  Filer->DefineProperty(
      prop->Name + "W", [apply](TReader& r) { apply(Utf8ToWide(r.ReadString())); },
      [value](TWriter& w) { w.WriteString(WideToUtf8(value)); }, hasData);
  Filer->DefineProperty(
      prop->Name + "_UTF7", [apply](TReader& r) { apply(Utf7ToWide(r.ReadString())); },
      [value](TWriter& w) { w.WriteString(WideToUtf7(value)); }, hasData);
}

void TTntWideCharPropertyFiler::DefineProperties(TFiler* Filer) {
  TPersistent* instance = FInstance;
  PPropInfo prop = FPropInfo;
  const auto value = static_cast<char16_t>(GetOrdProp(instance, prop));
  // Unlike strings there is no ASCII test: a non-default '*' is written too.
  const bool hasData = prop->IsStored(instance) && !IsDefaultPropertyValue(instance, prop);
  auto apply = [instance, prop, Filer](const WideString& v) {
    const char16_t c = SingleChar(v);
    if (WidePropertyStorageApplies(Filer) && prop->Writable()) SetOrdProp(instance, prop, c);
  };
  Filer->DefineProperty(
      prop->Name + "W", [apply](TReader& r) { apply(r.ReadWideString()); },
      [value](TWriter& w) { w.WriteWideString(WideString(1, value)); }, hasData);
  Filer->DefineProperty(
      prop->Name + "_UTF7", [apply](TReader& r) { apply(Utf7ToWide(r.ReadString())); },
      [value](TWriter& w) { w.WriteString(WideToUtf7(WideString(1, value))); }, hasData);
}

void DefineWideProperties(TFiler* Filer, TPersistent* Instance) {
  for (PPropInfo prop : GetPropList(Instance)) {
    // The filers fetch the current value at once, even when a resource is being read, so a
    // property that cannot be read must be skipped.
    if (!prop->Access || !prop->Access->CanRead()) continue;
    if (prop->PropType->Kind == tkWString) TTntWideStringPropertyFiler(Instance, prop).DefineProperties(Filer);
    else if (prop->PropType->Kind == tkWChar) TTntWideCharPropertyFiler(Instance, prop).DefineProperties(Filer);
  }
}
