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
  const AnsiString& GetName() const { return FName; }

 private:
  friend class TABSSQLParams;
  AnsiString FName;
};

class TABSSQLParams {
 public:
  TABSSQLParams() = default;
  TABSSQLParams(const TABSSQLParams&) = delete;
  TABSSQLParams& operator=(const TABSSQLParams&) = delete;

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  // Raises the platform's list-index error outside 0..Count-1.
  TABSSQLParam& Items(Integer Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    return *FItems[static_cast<size_t>(Index)];
  }
  TABSSQLParam* AddParam(std::string_view Name = {});
  // Names a parameter (its list's names change only through AddParam,
  // SetName and Clear).
  void SetName(Integer Index, std::string_view Name) {
    if (Items(Index).FName != Name) Rename(Index, Name);
  }
  // The state of the list's names: a value no other list and no other
  // state of this list's names has had, so that a reader that found each
  // name where it was under one stamp may find it there again.
  Int64 GetNamesStamp() const { return FNamesStamp; }
  // The first parameter whose name equals Name ignoring case, or null.
  TABSSQLParam* ParamByName(std::string_view Name) const;
  // The position of that parameter, or -1.
  Integer IndexOf(std::string_view Name) const;
  void Clear();

 private:
  [[noreturn]] static void RaiseIndexError(Integer Index);
  static Int64 NewNamesStamp();
  void Rename(Integer Index, std::string_view Name);

  std::vector<std::unique_ptr<TABSSQLParam>> FItems;
  Int64 FNamesStamp = NewNamesStamp();
};
