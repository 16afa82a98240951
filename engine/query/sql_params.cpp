#include "engine/query/sql_params.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/collation.h"

TABSSQLParam& TABSSQLParams::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return *FItems[Index];
}

TABSSQLParam* TABSSQLParams::AddParam() {
  FItems.push_back(std::make_unique<TABSSQLParam>());
  return FItems.back().get();
}

TABSSQLParam* TABSSQLParams::ParamByName(std::string_view Name) const {
  const Integer i = IndexOf(Name);
  return i >= 0 ? FItems[static_cast<size_t>(i)].get() : nullptr;
}

Integer TABSSQLParams::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameText(FItems[i]->Name, Name)) return static_cast<Integer>(i);
  return -1;
}
