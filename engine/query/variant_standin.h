/*
 * Keeps a value as plain text beside a type tag and a null flag, which assignment copies together.
 */
#pragma once
// Temporary stand-in for the typed value until the foundation's lands.
#include <string>
#include "engine/foundation/data_types.h"
class TABSVariant {
 public:
  explicit TABSVariant(TABSBaseFieldType T = 0) : FType(T) {}
  virtual ~TABSVariant() = default;
  TABSBaseFieldType GetDataType() const { return FType; }
  void Assign(const TABSVariant& S, bool) { FType = S.FType; Text = S.Text; Null = S.Null; }
  // Only type 0 becomes bftString; a type already set stays, and empty text makes the value null.
  void SetAsString(const std::string& s) { if (!FType) FType = bftString; Text = s; Null = s.empty(); }
  std::string GetAsString() const { return Text; }
  bool IsNull() const { return Null; }
  TABSBaseFieldType FType;
  std::string Text;
  bool Null = true;
};
