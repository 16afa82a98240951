#pragma once
// The base of a table's metadata: one definition (a column, an index or a
// constraint) and an ordered, owning list of definitions, with their stream
// forms (the table's metadata record).
//
// Every definition streams an object header first: name length (u8), the
// name (at most 255 ANSI characters), object ID (i32). A collection writes
// its count (u32) and then its items. All integers are little-endian; every
// step raises its own code through the checked stream operations.
//
// Not thread-safe: a table's metadata is changed under the table's lock.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

class TABSMetaObjectDef {
 public:
  TABSMetaObjectDef() = default;
  virtual ~TABSMetaObjectDef() = default;
  TABSMetaObjectDef(const TABSMetaObjectDef&) = delete;
  TABSMetaObjectDef& operator=(const TABSMetaObjectDef&) = delete;

  // Copies the name, object ID, Text and Tag (and, in descendants, their
  // own fields) from a definition of the same kind.
  virtual void Assign(const TABSMetaObjectDef& Source);
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream) const;
  // Whether Other defines the same object: the same kind and the values
  // Assign copies (a kind may leave out state that is no part of the
  // definition itself).
  virtual bool SameAs(const TABSMetaObjectDef& Other) const;

  AnsiString Name;       // at most 255 characters
  Integer ObjectID = -1; // handed out by the database; -1 = not assigned
  AnsiString Text;       // copied by Assign, never streamed
  Integer Tag = -1;      // copied by Assign, never streamed
};

class TABSMetaObjectDefs {
 public:
  TABSMetaObjectDefs() = default;
  virtual ~TABSMetaObjectDefs() = default;
  TABSMetaObjectDefs(const TABSMetaObjectDefs&) = delete;
  TABSMetaObjectDefs& operator=(const TABSMetaObjectDefs&) = delete;

  virtual Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
  // Appends Item (owned from now on) and returns its index.
  virtual Integer Add(std::unique_ptr<TABSMetaObjectDef> Item);
  // Creates, appends and returns a new definition of the collection's kind;
  // the base raises 30339.
  virtual TABSMetaObjectDef* InternalAddCreated();
  // Clears, then reads the count and that many items. A failure leaves the
  // collection partly loaded.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream) const;
  // Clears, then copies every source item; a name already present raises
  // 10424 "Duplicate field name %s".
  virtual void Assign(const TABSMetaObjectDefs& Source);
  // Item by item SameAs.
  bool SameAs(const TABSMetaObjectDefs& Other) const;
  virtual void Delete(Integer Index);
  virtual void Insert(Integer Index, std::unique_ptr<TABSMetaObjectDef> Item);
  virtual void Move(Integer From, Integer To);
  virtual void Clear();

  // Raises EListError for an index out of range. Inline: record work asks
  // for field definitions per field and per record.
  TABSMetaObjectDef* GetItem(Integer Index) const {
    if (static_cast<size_t>(Index) >= FItems.size()) CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)].get();
  }
  // By name ignoring case; -1 when absent.
  Integer IndexOf(std::string_view Name) const;
  Integer IndexOfObjectID(Integer ID) const;
  TABSMetaObjectDef* FindByObjectID(Integer ID) const;

 protected:
  virtual const char* ClassName() const { return "TABSMetaObjectDefs"; }
  // A new, unattached definition of the kind the collection holds.
  virtual std::unique_ptr<TABSMetaObjectDef> CreateItem() const;
  void CheckIndex(Integer Index, bool AllowEnd = false) const;

  std::vector<std::unique_ptr<TABSMetaObjectDef>> FItems;
};

namespace engine_foundation {

// Checked transfers of the stream forms (the code is raised on a short
// transfer, with the engine's read / write texts).
void WriteByte(TStream& Stream, Byte Value, Integer Code);
void WriteInt32(TStream& Stream, Integer Value, Integer Code);
void WriteInt64(TStream& Stream, Int64 Value, Integer Code);
Byte ReadByte(TStream& Stream, Integer Code);
Integer ReadInt32(TStream& Stream, Integer Code);
Int64 ReadInt64(TStream& Stream, Integer Code);
// Flags are bytes 255 (true) and 0; any non-zero byte reads as true.
inline void WriteFlag(TStream& Stream, bool Value, Integer Code) { WriteByte(Stream, Value ? 255 : 0, Code); }
inline bool ReadFlag(TStream& Stream, Integer Code) { return ReadByte(Stream, Code) != 0; }
// A name as its length byte (LengthCode) and characters (TextCode). A name
// longer than 255 characters cannot be stored and raises LengthCode.
void WriteShortName(TStream& Stream, std::string_view Name, Integer LengthCode, Integer TextCode);
AnsiString ReadShortName(TStream& Stream, Integer LengthCode, Integer TextCode);

}  // namespace engine_foundation
