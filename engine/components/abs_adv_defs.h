#pragma once
// The advanced definitions of a dataset's fields and indexes: the
// platform's definitions plus the engine's settings (defaults, limits,
// autoincrement, BLOB compression, per-column index flags), and the
// conversions between the platform's, the advanced and the engine's forms.
//
// Not thread-safe; plain values owned by their lists.

#include <memory>
#include <vector>

#include "engine/foundation/constraint_def.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/typed_value.h"
#include "platform/db/field_defs.h"
#include "platform/db/index_defs.h"

struct TABSAdvFieldDef {
  AnsiString Name;
  Integer FieldNo = -1;
  Byte DataType = 0;  // engine (advanced) type id
  bool Required = false;
  Integer Size = 0;
  TABSVariant DefaultValue, MinValue, MaxValue;
  Int64 AutoincIncrement = 1;
  Int64 AutoincInitialValue = 0;
  Int64 AutoincMinValue = 0;
  Int64 AutoincMaxValue = 9223372036854775807LL;
  bool Cycled = false;
  Byte BlobCompressionAlgorithm = 0;
  Byte BlobCompressionMode = 0;
  Integer BlobBlockSize = 102400;
};

struct TABSAdvIndexDef {
  AnsiString Name, Fields, DescFields, CaseInsFields;
  TIndexOptions Options = 0;
  AnsiString MaxIndexedSizes;  // per-column size limits, ";"-separated
  bool Temporary = false;
};

class TABSAdvFieldDefs {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TABSAdvFieldDef& Items(Integer Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  TABSAdvFieldDef* AddFieldDef();
  // Ignoring case; nil when none.
  TABSAdvFieldDef* FindFieldDef(std::string_view Name) const;
  // 30349 "Field '%s' not found" when none.
  void DeleteFieldDef(std::string_view Name);
  void Clear() { FItems.clear(); }
  void Assign(const TABSAdvFieldDefs& Source);

 private:
  std::vector<std::unique_ptr<TABSAdvFieldDef>> FItems;
};

class TABSAdvIndexDefs {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TABSAdvIndexDef& Items(Integer Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  TABSAdvIndexDef* AddIndexDef();
  TABSAdvIndexDef* AddIndexDef(const AnsiString& Name, const AnsiString& Fields, const AnsiString& DescFields,
                               const AnsiString& CaseInsFields, const AnsiString& SizeLimits, TIndexOptions Options,
                               bool Temporary);
  void Clear() { FItems.clear(); }
  // With SkipTemporary, indexes flagged temporary or named with
  // "TEMPORARY" (any case) are left out.
  void CopyFrom(const TABSAdvIndexDefs& Source, bool SkipTemporary);

 private:
  std::vector<std::unique_ptr<TABSAdvIndexDef>> FItems;
};

// The field names of Text, separated by ";" or ",".
void SplitAdvFieldList(TStrings& List, const AnsiString& Text);

// Fills an engine index definition: 20048 for an empty Name, 20049 for
// empty Fields, 20050 for a field FieldDefs lacks. A column is descending
// or case-insensitive by its list or by the options; its size limit is the
// number at its place in SizeLimits, else 20.
void BuildIndexDef(TABSIndexDef& IndexDef, const AnsiString& Name, const AnsiString& Fields,
                   const TABSFieldDefs& FieldDefs, const AnsiString& SizeLimits, const AnsiString& CaseInsFields,
                   const AnsiString& DescFields, bool Temporary, TIndexOptions Options);
// CreateConstraintFromIndexDef (the key constraint of a primary or unique
// index) is the storage engine's, in constraint_manager.h.

// Conversions; each clears its target first.
void FieldDefsToAdvFieldDefs(const TFieldDefs& Source, TABSAdvFieldDefs& Dest);
void AdvFieldDefsToFieldDefs(const TABSAdvFieldDefs& Source, TFieldDefs& Dest);
void IndexDefsToAdvIndexDefs(const TIndexDefs& Source, TABSAdvIndexDefs& Dest);
void AdvIndexDefsToIndexDefs(const TABSAdvIndexDefs& Source, TIndexDefs& Dest);
void EngineIndexDefsToAdvIndexDefs(const TABSIndexDefs& Source, TABSAdvIndexDefs& Dest);
void AdvIndexDefsToEngineIndexDefs(const TABSAdvIndexDefs& Source, const TABSFieldDefs& FieldDefs,
                                   TABSIndexDefs& Dest);
// Engine fields with the not-null, check and key constraints of Source
// (Temporary tables take no constraints).
void AdvFieldDefsToEngineDefs(const TABSAdvFieldDefs& Source, const TABSIndexDefs& IndexDefs, bool Temporary,
                              TABSFieldDefs& Fields, TABSConstraintDefs& Constraints);
// The platform's definitions of engine fields: a size only where the type
// carries one (never for GUID); a field with a not-null constraint is
// Required unless it is an autoincrement field.
void EngineDefsToFieldDefs(const TABSFieldDefs& Fields, const TABSConstraintDefs& Constraints, TFieldDefs& Dest);
// Whether Dest holds just what EngineDefsToFieldDefs makes of Fields and
// Constraints, GUID fields GuidSize long (0: as made).
bool FieldDefsMatchEngineDefs(const TABSFieldDefs& Fields, const TABSConstraintDefs& Constraints,
                              const TFieldDefs& Dest, Integer GuidSize);
// Readies advanced definitions for a create: defaults and limits take the
// field's type (an empty text becomes Null), a size is dropped where the
// type carries none (logical and currency keep theirs), GUID gets 38.
void PrepareAdvFieldDefs(TABSAdvFieldDefs& Defs);
// Whether Defs has a definition named Name (ignoring case).
bool FieldDefExists(const TFieldDefs& Defs, std::string_view Name);
// Not-null constraints make fields Required, check constraints give their
// limits; 30032 / 30031 for a constraint on an unknown field, 30039 for
// an unknown kind.
void EngineDefsToAdvFieldDefs(const TABSFieldDefs& Fields, const TABSConstraintDefs& Constraints,
                              TABSAdvFieldDefs& Dest);
