#pragma once
// Keys of the B-tree indexes and how they are ordered.
//
// A key is one part per index column, in column order; each part is a null
// byte (1 = NULL) followed by the column value in its stored form. A prefix
// column keeps only the first bytes of a long value (plus two zero bytes);
// keys whose prefixes tie are ordered through their full values, which the
// key reference obtains from the records (SetFullKeyReader).
//
// Key references compare keys (optionally over only the leading columns)
// and references. They hold no state that changes during comparisons, so
// one instance may serve concurrent readers.

#include <functional>
#include <vector>

#include "engine/foundation/data_types.h"
#include "platform/rtl/types.h"

class TABSIndexDef;
class TABSFieldDefs;

// Reference sizes: a record index's leaf reference is the record id (signed
// 32-bit page number, unsigned 16-bit slot); an inner entry's is the child
// page number; a page-number index's leaf reference is the used count.
constexpr Integer RecordIdSize = 6;
constexpr Integer ChildReferenceSize = 4;
constexpr Integer PageUsageReferenceSize = 2;
// Bytes of the index page header before the entries (without the extra
// header).
constexpr Integer BTreePageHeaderSize = 18;
// Entries of the widest kind that every page of a new tree must hold: an
// inner page split from a full one then keeps two children, which bounds
// the depth; two would leave inner pages with one child, and the tree
// could grow a level for every few entries.
constexpr Integer MinIndexEntriesPerPage = 3;
// Key strings are compared over at most this many characters.
constexpr Integer KeyStringCompareLimit = 1024;

struct TABSKeyColumn {
  Integer KeyOffset = 0;       // offset of the part in the stored key
  Integer FullKeyOffset = 0;   // offset of the part in a full key
  Integer BufferOffset = 0;    // offset of the field in the record buffer
  Integer FieldNo = 0;         // bit of the field in the record's null bitmap
  Integer Width = 0;           // part width in the stored key (null byte included)
  Integer FullWidth = 0;       // part width in a full key
  Byte PrefixKind = 0;         // 0 full column, 2 prefix column
  TABSBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TABSBTreeKeyRef {
 public:
  virtual ~TABSBTreeKeyRef() = default;

  // Keys and, when both are given and the keys tie, references: -1, 0, 1.
  virtual Integer CompareFull(const Byte* Key1, const Byte* Ref1, const Byte* Key2, const Byte* Ref2) const;
  // Keys only, over the first Columns columns (-1: all): -1, 0, 1.
  virtual Integer CompareKeys(const Byte* Key1, const Byte* Key2, Integer Columns = -1) const = 0;
  // Order of two leaf references of equal keys; bytewise by default.
  virtual Integer CompareRefs(const Byte* Ref1, const Byte* Ref2) const;
  // The first of the entries Low..High - 1 (keys at First + i * EntrySize,
  // in key order) whose key is not below Key over the first Columns
  // columns; High when there is none.
  virtual Integer LowerBound(const Byte* First, Integer EntrySize, Integer Low, Integer High, const Byte* Key,
                             Integer Columns) const;

  Integer GetKeySize() const { return FKeySize; }
  Integer GetLeafRefSize() const { return FLeafRefSize; }
  Integer GetLeafEntrySize() const { return FKeySize + FLeafRefSize; }
  Integer GetNodeEntrySize() const { return FKeySize + ChildReferenceSize; }
  bool HasPrefixColumns() const { return FHasPrefixColumns; }
  const std::vector<TABSKeyColumn>& GetColumns() const { return FColumns; }

  // kIndexKeyTooLarge when Entries entries of the widest kind do not fit in a page of
  // PageDataSize bytes.
  void CheckFitsInPage(Integer PageDataSize, Integer Entries) const;

 protected:
  Integer FKeySize = 0;
  Integer FLeafRefSize = 0;
  bool FHasPrefixColumns = false;
  std::vector<TABSKeyColumn> FColumns;
};

// Keys of a record index, over the columns of an index definition.
class TABSRecordKeyRef : public TABSBTreeKeyRef {
 public:
  // Builds a full full key (FullKey, FullKeySize bytes) for the record a
  // reference names; false when the record cannot be read.
  using TFullKeyReader = std::function<bool(const Byte* Ref, Byte* FullKey)>;

  // The column descriptors from the index definition and the table's fields.
  // PrefixLengths, when given, holds per column the number of value bytes to
  // keep (0 or not below the field size: the full column). A column without
  // a field raises 20043; nil definitions raise 20044 / 20045.
  TABSRecordKeyRef(const TABSIndexDef* IndexDef, const TABSFieldDefs* FieldDefs,
                   const std::vector<Integer>& PrefixLengths = {}, Integer LeafRefSize = RecordIdSize);

  Integer CompareKeys(const Byte* Key1, const Byte* Key2, Integer Columns = -1) const override;
  Integer CompareFull(const Byte* Key1, const Byte* Ref1, const Byte* Key2, const Byte* Ref2) const override;
  // Signed page number, then unsigned slot.
  Integer CompareRefs(const Byte* Ref1, const Byte* Ref2) const override;
  Integer LowerBound(const Byte* First, Integer EntrySize, Integer Low, Integer High, const Byte* Key,
                     Integer Columns) const override;

  // The stored key of a record buffer (KeySize bytes).
  void BuildKey(const Byte* RecordBuffer, Byte* Key) const;
  // The full key of a record buffer (GetFullKeySize bytes).
  void BuildFullKey(const Byte* RecordBuffer, Byte* FullKey) const;
  Integer GetFullKeySize() const { return FFullKeySize; }
  // Compares two full keys over the first Columns columns.
  Integer CompareFullKeys(const Byte* Key1, const Byte* Key2, Integer Columns = -1) const;

  void SetFullKeyReader(TFullKeyReader Reader) { FReader = std::move(Reader); }

 private:
  Integer CompareParts(const Byte* Key1, const Byte* Key2, Integer Columns, bool Full) const;

  // A key of one ascending integer column (a typical primary key), told
  // once when the key is made: its comparisons, most of a search's work,
  // then go straight to the two values.
  enum class TSingleInteger : Byte { None, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32 };
  TSingleInteger FSingleInteger = TSingleInteger::None;
  Integer FFullKeySize = 0;
  TFullKeyReader FReader;
};

// Keys of a page-number index: one signed 32-bit page number; the leaf
// reference (the used count) is data and takes no part in the order.
class TABSPageKeyRef : public TABSBTreeKeyRef {
 public:
  TABSPageKeyRef();
  Integer CompareKeys(const Byte* Key1, const Byte* Key2, Integer Columns = -1) const override;
  Integer CompareFull(const Byte* Key1, const Byte* Ref1, const Byte* Key2, const Byte* Ref2) const override;
  Integer CompareRefs(const Byte*, const Byte*) const override { return 0; }
};
