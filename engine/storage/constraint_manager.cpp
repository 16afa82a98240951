/*
 * Binds a table's constraints to object IDs and tests a record against them. An index definition
 * becomes a key constraint, resolving turns the names in a definition into IDs, and the record
 * check then works from those IDs alone, so a definition has to be resolved before it is checked.
 * Slot 2 of PairNames and PairIDs holds the subject: the index for primary and unique constraints,
 * the field for not null and check. Null and range tests read the record directly, while
 * duplicates are left to the table data.
 */
#include "engine/storage/constraint_manager.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/database_data.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/table_data.h"
#include "platform/rtl/random.h"

namespace {

// Shorter text passes unchanged; a 300-character name keeps its first 255.
AnsiString Cut255(const AnsiString& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

// The bound as text for a message.
AnsiString BoundText(const TABSVariant& v) {
  // A bound that cannot be turned into text gives an empty string, so the caller still reports the
  // violation and not a conversion error.
  try {
    return v.GetAsString();
  } catch (const Exception&) {
    return "";
  }
}

}  // namespace

// Primary is tested first, so an index flagged both primary and unique gives only the primary key.
// A primary index on fields A and B yields the name "C_PK$A$B". The definition is already in
// ConstraintDefs when it is returned.
TABSConstraintDef* CreateConstraintFromIndexDef(const TABSIndexDef& IndexDef, TABSConstraintDefs& ConstraintDefs) {
  TABSConstraintDefUnique* c;
  AnsiString name;
  if (IndexDef.Primary) {
    c = ConstraintDefs.AddPrimary();
    name = "C_PK";
  } else if (IndexDef.Unique) {
    c = ConstraintDefs.AddUnique();
    name = "C_Unique";
  } else {
    return nullptr;
  }
  c->PairNames[2] = IndexDef.Name;
  c->PairIDs[2] = IndexDef.ObjectID;
  for (Integer i = 0; i < IndexDef.GetColumnCount(); ++i) {
    // The -1 is a placeholder; ResolveConstraint replaces it with the field's object ID.
    c->Columns.push_back({IndexDef.GetColumn(i).FieldName, -1});
    name += "$" + IndexDef.GetColumn(i).FieldName;
  }
  c->Name = Cut255(name);
  return c;
}

// Looks up the subject by name and stores its ID, and for keys does the same for each column. The
// index and fields must already be in the table's managers, or the lookup raises; the error code
// tells a primary key from a unique constraint.
void TABSBaseConstraintManager::ResolveConstraint(TABSConstraintDef& Def) {
  const TABSFieldDefs& fields = FTableData->GetFieldManager().FieldDefs;
  switch (Def.ConstraintType) {
    case ctPrimary:
    case ctUnique: {
      const bool primary = Def.ConstraintType == ctPrimary;
      const TABSIndexDef* index = FTableData->GetIndexManager().IndexDefs.GetIndexDefByName(Def.PairNames[2]);
      if (index == nullptr) throw EABSException(primary ? 30325 : 30326, "Index '%s' not found", {Def.PairNames[2]});
      Def.PairIDs[2] = index->ObjectID;
      for (TABSConstraintColumn& col : static_cast<TABSConstraintDefUnique&>(Def).Columns) {
        const TABSFieldDef* f = fields.GetFieldDefByName(col.FieldName);
        if (f == nullptr) throw EABSException(primary ? 30331 : 30332, "Field '%s' not found", {col.FieldName});
        col.FieldObjectID = f->ObjectID;
      }
      break;
    }
    case ctNotNull:
    case ctCheck: {
      const TABSFieldDef* f = fields.GetFieldDefByName(Def.PairNames[2]);
      if (f == nullptr) throw EABSException(30027, "Field '%s' not found", {Def.PairNames[2]});
      Def.PairIDs[2] = f->ObjectID;
      break;
    }
    default:
      throw EABSException(30037, "Not implemented yet");
  }
}

// The first name that cannot be found raises and ends the walk, so later constraints stay as they
// were.
void TABSBaseConstraintManager::ResolveAllConstraints() {
  for (Integer i = 0; i < ConstraintDefs.GetCount(); ++i) ResolveConstraint(*ConstraintDefs.GetConstraintDef(i));
}

// Names only unnamed not null and check constraints; an unnamed constraint of another type raises.
// A not null on field Price of table Orders becomes "$C_NotNull$Orders$Price".
void TABSBaseConstraintManager::GenerateConstraintNames() {
  for (Integer i = 0; i < ConstraintDefs.GetCount(); ++i) {
    TABSConstraintDef& c = *ConstraintDefs.GetConstraintDef(i);
    if (!c.Name.empty()) continue;
    AnsiString base;
    if (c.ConstraintType == ctNotNull)
      base = "$C_NotNull";
    else if (c.ConstraintType == ctCheck)
      base = "$C_Check";
    else
      throw EABSException(30038, "Not implemented yet");
    AnsiString name = Cut255(base + "$" + FTableData->TableName + "$" + c.PairNames[2]);
    // A random number is appended until the name is free; each attempt cuts
    // the base so that the number survives the 255-character limit.
    AnsiString candidate = name;
    // Each attempt starts again from name, so numbers do not pile up. With a 255-character name
    // and the suffix "12345", the first 250 characters are kept and the result is 255 long again.
    while (ConstraintDefs.IndexOf(candidate) >= 0) {
      AnsiString suffix = std::to_string(Random(65535));
      candidate = (name.size() + suffix.size() > 255 ? name.substr(0, 255 - suffix.size()) : name) + suffix;
    }
    // Stored before the next constraint is handled, so the search for a free name takes this one
    // into account.
    c.Name = candidate;
  }
}

// The index must already be among the table's index definitions, because resolving finds it by
// name. An index that is neither primary nor unique returns before an object ID is drawn.
void TABSBaseConstraintManager::AddIndexConstraint(const TABSIndexDef& IndexDef) {
  TABSConstraintDef* c = CreateConstraintFromIndexDef(IndexDef, ConstraintDefs);
  if (c == nullptr) return;
  c->ObjectID = FTableData->GetDatabase().GetNextObjectID();
  c->PairNames[0] = FTableData->TableName;
  ResolveConstraint(*c);
}

void TABSBaseConstraintManager::DropIndexConstraint(Integer IndexID) {
  for (Integer i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TABSConstraintDef& c = *ConstraintDefs.GetConstraintDef(i);
    // The type is tested as well as the number because in not null and check constraints
    // PairIDs[2] is a field's ID, not an index's.
    if ((c.ConstraintType == ctPrimary || c.ConstraintType == ctUnique) && c.PairIDs[2] == IndexID) {
      ConstraintDefs.Delete(i);
      return;
    }
  }
}

// Violations go through fail and obey RaiseErrors. A field ID that no longer matches a field is
// raised whatever RaiseErrors says, since it means a broken definition and not a bad record.
bool TABSBaseConstraintManager::CheckConstraints(Cardinal SessionID, const Byte* Record, bool RaiseErrors,
                                                 const TABSRecordID& RecordID, bool Insert, const Byte* OldRecord) {
  const TABSFieldDefs& fields = FTableData->GetFieldManager().FieldDefs;
  auto fail = [&](const EABSException& e) {
    if (RaiseErrors) throw e;
    return false;
  };
  // Constraints keep object IDs, while the record is read by field position, so each ID is
  // translated at check time.
  auto fieldNoByID = [&](Integer ID, Integer Code) {
    Integer no = fields.IndexOfObjectID(ID);
    if (no < 0) throw EABSException(Code, "Field #%d not found", {ID});
    return no;
  };
  for (Integer i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TABSConstraintDef& c = *ConstraintDefs.GetConstraintDef(i);
    switch (c.ConstraintType) {
      case ctPrimary:
      case ctUnique: {
        const auto& u = static_cast<const TABSConstraintDefUnique&>(c);
        if (c.ConstraintType == ctPrimary) {
          // Only a key whose fields are all null is refused here: for key (A, B), null and 5 goes
          // on to the duplicate test, null and null does not. The flag also stays true for a key
          // without columns, hence the extra test for an empty list.
          bool allNull = true;
          for (const TABSConstraintColumn& col : u.Columns)
            if (!IsRecordFieldNull(Record, fieldNoByID(col.FieldObjectID, 30329))) allNull = false;
          if (allNull && !u.Columns.empty()) {
            // The names are only for the message: a passing record builds none.
            AnsiString names;
            for (const TABSConstraintColumn& col : u.Columns)
              names += (names.empty() ? "" : ",") + fields.GetFieldDef(fieldNoByID(col.FieldObjectID, 30329))->Name;
            return fail(EABSException(30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                      {c.Name, names}));
          }
        }
        if (FTableData->IsDuplicateKey(SessionID, c.PairIDs[2], Record, Insert, OldRecord, RecordID)) {
          if (c.ConstraintType == ctPrimary)
            return fail(EABSException(30319, "Primary Key constraint '%s' violated. Duplicate found.", {c.Name}));
          return fail(EABSException(30320, "Constraint unique '%s' violated. Duplicate found.", {c.Name}));
        }
        break;
      }
      case ctNotNull: {
        Integer no = fieldNoByID(c.PairIDs[2], 30024);
        if (IsRecordFieldNull(Record, no))
          return fail(EABSException(30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                    {c.Name, fields.GetFieldDef(no)->Name}));
        break;
      }
      case ctCheck: {
        const auto& chk = static_cast<const TABSConstraintDefCheck&>(c);
        Integer no = fieldNoByID(c.PairIDs[2], 30028);
        // A null value satisfies a check constraint; refusing it takes a separate not null
        // constraint.
        if (IsRecordFieldNull(Record, no)) break;
        const TABSFieldDef& f = *fields.GetFieldDef(no);
        TABSVariant value;
        ReferFieldValue(f, no, value, Record);
        // The bound is the left operand, so 2 means the bound is above the value: minimum 10
        // against 7 is refused, while 10 itself passes. A null bound leaves that side open.
        if (!chk.MinValue.IsNull() && chk.MinValue.Compare(value, false, false, false) == 2)
          return fail(EABSException(30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                                    {c.Name, f.Name, BoundText(chk.MinValue)}));
        // Here 1 means the bound is below the value: maximum 100 against 120 is refused, 100
        // passes.
        if (!chk.MaxValue.IsNull() && chk.MaxValue.Compare(value, false, false, false) == 1)
          return fail(EABSException(30030,
                                    "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                                    {c.Name, f.Name, BoundText(chk.MaxValue)}));
        break;
      }
      default:
        // An unknown type counts as a violation, so without RaiseErrors the record is refused
        // quietly.
        return fail(EABSException(30036, "Not implemented yet"));
    }
  }
  return true;
}
