#pragma once
// Index definitions: the columns of an index with their direction and case
// options, and the list of a table's indexes. Temporary indexes (made for a
// sort or a lookup by one cursor) live in the same list but are never
// stored.
//
// Not thread-safe (see TABSMetaObjectDefs).

#include <string_view>
#include <vector>

#include "engine/foundation/meta_object_def.h"
#include "platform/rtl/strings.h"

class TABSFieldDefs;

// The column value that column lists built from field names carry.
constexpr Integer DefaultIndexColumnValue = 20;

class TABSIndexColumn {
 public:
  AnsiString FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  Integer Value = 0;
};

class TABSIndexDef : public TABSMetaObjectDef {
 public:
  TABSIndexDef() = default;

  void Assign(const TABSMetaObjectDef& Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  // The root page and the change count are the index's working state,
  // which moves with the rows: they are left out.
  bool SameAs(const TABSMetaObjectDef& Other) const override;

  // A reference valid until the column count changes; EListError out of
  // range.
  TABSIndexColumn& GetColumn(Integer Index);
  const TABSIndexColumn& GetColumn(Integer Index) const;
  Integer GetColumnCount() const { return static_cast<Integer>(FColumns.size()); }
  // Grows with new columns or drops the surplus.
  void SetColumnCount(Integer Count);
  // One column per field name: descending where the direction is "DESC",
  // case-insensitive where the case flag is "NO_CASE", value 20. Lists of
  // other lengths raise 10278 (directions) or 10279 (case flags).
  void SetColumns(const TStrings& FieldNames, const TStrings& Directions, const TStrings& CaseFlags);

  Byte Flags = 0;
  bool Unique = false;
  bool Primary = false;
  Integer RootPageNo = -1;
  bool Temporary = false;  // never stored
  Integer Owner = -1;      // the creator of a temporary index
  Integer Reserved = 0;    // copied by Assign, never stored
  Byte ReservedFlag = 0;   // copied by Assign, never stored

 private:
  std::vector<TABSIndexColumn> FColumns;
};

class TABSIndexDefs : public TABSMetaObjectDefs {
 public:
  // Only the non-temporary indexes are written.
  void SaveToStream(TStream& Stream) const override;

  TABSIndexDef* AddCreated() { return static_cast<TABSIndexDef*>(InternalAddCreated()); }
  virtual TABSIndexDef* GetItem(Integer Index) const {
    return static_cast<TABSIndexDef*>(TABSMetaObjectDefs::GetItem(Index));
  }
  // Replaces (and frees) the definition at Index.
  virtual void PutItem(Integer Index, std::unique_ptr<TABSIndexDef> Item);
  // Ignoring case; nil when absent.
  TABSIndexDef* GetIndexDefByName(std::string_view Name) const;

  // The object ID of the first index (skipping temporary indexes of other
  // owners) whose leading columns are the given fields with the given
  // directions ("ASC"/"DESC") and, for string fields, case options
  // ("CASE"/"NO_CASE"); -1 when none. FieldDefs tells which fields are
  // string fields; without it every field counts as one. Nil lists raise
  // 10389-10391, lists of other lengths 10276 (directions) or 10277 (case).
  Integer FindIndexByFields(const TStrings* FieldNames, const TStrings* Directions, const TStrings* CaseFlags,
                            Integer Owner, const TABSFieldDefs* FieldDefs = nullptr) const;

 protected:
  const char* ClassName() const override { return "TABSIndexDefs"; }
  std::unique_ptr<TABSMetaObjectDef> CreateItem() const override { return std::make_unique<TABSIndexDef>(); }
};
