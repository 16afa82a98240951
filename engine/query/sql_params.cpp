/*
 * Keeps the parameter list and replaces its stamp whenever names are added, changed or cleared, so
 * a reader that remembers positions by name can tell when to search again.
 */
#include "engine/query/sql_params.h"

#include <atomic>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/collation.h"

void TABSSQLParams::RaiseIndexError(Integer Index) {
  throw EListError(Format("List index out of bounds (%d)", {Index}));
}

// One atomic counter serves all lists, so lists made on different threads get different stamps;
// the first is 1.
Int64 TABSSQLParams::NewNamesStamp() {
  static std::atomic<Int64> next{0};
  return ++next;
}

// The returned pointer survives later additions, because the vector moves only the owning
// pointers.
TABSSQLParam* TABSSQLParams::AddParam(std::string_view Name) {
  FItems.push_back(std::make_unique<TABSSQLParam>());
  FItems.back()->FName = Name;
  FNamesStamp = NewNamesStamp();
  return FItems.back().get();
}

void TABSSQLParams::Rename(Integer Index, std::string_view Name) {
  Items(Index).FName = Name;
  FNamesStamp = NewNamesStamp();
}

void TABSSQLParams::Clear() {
  FItems.clear();
  FNamesStamp = NewNamesStamp();
}

TABSSQLParam* TABSSQLParams::ParamByName(std::string_view Name) const {
  const Integer i = IndexOf(Name);
  return i >= 0 ? FItems[static_cast<size_t>(i)].get() : nullptr;
}

Integer TABSSQLParams::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameText(FItems[i]->FName, Name)) return static_cast<Integer>(i);
  return -1;
}
