#pragma once
// SQL parameters: named typed values that the lexer copies into parameter
// tokens (":name" by name, "?" by position).
//
// Thread-safety: none. Invariant: every item is owned by the list.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/typed_value.h"

class TABSSQLParam : public TABSVariant {
 public:
  TABSSQLParam() = default;
  AnsiString Name;
};

class TABSSQLParams {
 public:
  TABSSQLParams() = default;
  TABSSQLParams(const TABSSQLParams&) = delete;
  TABSSQLParams& operator=(const TABSSQLParams&) = delete;

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  // Raises the platform's list-index error outside 0..Count-1.
  TABSSQLParam& Items(Integer Index) const;
  TABSSQLParam* AddParam();
  // The first parameter whose name equals Name ignoring case, or null.
  TABSSQLParam* ParamByName(std::string_view Name) const;
  // The position of that parameter, or -1.
  Integer IndexOf(std::string_view Name) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TABSSQLParam>> FItems;
};
