#include "engine/query/sql_params.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text_case.h"

TABSSQLParam& TABSSQLParams::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return *FItems[Index];
}

TABSSQLParam* TABSSQLParams::AddParam() {
  FItems.push_back(std::make_unique<TABSSQLParam>());
  return FItems.back().get();
}

TABSSQLParam* TABSSQLParams::ParamByName(std::string_view Name) const {
  AnsiString wanted = AnsiUpperCase(Name);
  for (const auto& p : FItems)
    if (AnsiUpperCase(p->Name) == wanted) return p.get();
  return nullptr;
}
