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
  for (const auto& p : FItems)
    if (AnsiSameText(p->Name, Name)) return p.get();
  return nullptr;
}
