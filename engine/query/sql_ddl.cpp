/*
 * Parses and runs the SQL statements that define tables and indexes, and those that start, commit
 * or roll back a transaction. Constructors parse their command at once and store names, column
 * definitions and keys in members; the database is not touched before Execute. The table
 * statements share the list grammar and MakeTable of TABSDDLTableManipulation, while the two index
 * statements derive from TABSSQLCommand directly and set up their own table object. Column
 * definitions carry Given flags, by which CopySQLFieldDef lays a definition over a new or an
 * existing column.
 */
#include "engine/query/sql_ddl.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/text_case.h"

namespace {

// Looked up once, during static initialization, so the parsers compare ids instead of searching
// the keyword table at each test. SQLKeyword does not fail on a word it cannot find but returns
// AnyReservedWord, so a constant added here needs its word in the reserved-word table too.
const Word kwCREATE = SQLKeyword("CREATE"), kwTABLE = SQLKeyword("TABLE"), kwIF = SQLKeyword("IF"),
           kwNOT = SQLKeyword("NOT"), kwEXISTS = SQLKeyword("EXISTS"), kwMEMORY = SQLKeyword("MEMORY"),
           kwPRIMARY = SQLKeyword("PRIMARY"), kwKEY = SQLKeyword("KEY"), kwUNIQUE = SQLKeyword("UNIQUE"),
           kwINDEX = SQLKeyword("INDEX"), kwASC = SQLKeyword("ASC"), kwDESC = SQLKeyword("DESC"),
           kwCASE = SQLKeyword("CASE"), kwNOCASE = SQLKeyword("NOCASE"), kwNULL = SQLKeyword("NULL"),
           kwDEFAULT = SQLKeyword("DEFAULT"), kwMINVALUE = SQLKeyword("MINVALUE"),
           kwMAXVALUE = SQLKeyword("MAXVALUE"), kwNOMINVALUE = SQLKeyword("NOMINVALUE"),
           kwNOMAXVALUE = SQLKeyword("NOMAXVALUE"), kwBLOBBLOCKSIZE = SQLKeyword("BLOBBLOCKSIZE"),
           kwBLOBCOMPRESSIONMODE = SQLKeyword("BLOBCOMPRESSIONMODE"),
           kwBLOBCOMPRESSIONALGORITHM = SQLKeyword("BLOBCOMPRESSIONALGORITHM"),
           kwINCREMENT = SQLKeyword("INCREMENT"), kwINITIALVALUE = SQLKeyword("INITIALVALUE"),
           kwCYCLED = SQLKeyword("CYCLED"), kwNOCYCLED = SQLKeyword("NOCYCLED"), kwDROP = SQLKeyword("DROP"),
           kwTRUNCATE = SQLKeyword("TRUNCATE"), kwALTER = SQLKeyword("ALTER"), kwADD = SQLKeyword("ADD"),
           kwMODIFY = SQLKeyword("MODIFY"), kwRENAME = SQLKeyword("RENAME"), kwCOLUMN = SQLKeyword("COLUMN"),
           kwTO = SQLKeyword("TO"), kwON = SQLKeyword("ON"), kwPASSWORD = SQLKeyword("PASSWORD"),
           kwSTART = SQLKeyword("START"), kwTRANSACTION = SQLKeyword("TRANSACTION"),
           kwCOMMIT = SQLKeyword("COMMIT"), kwFLUSH = SQLKeyword("FLUSH"), kwROLLBACK = SQLKeyword("ROLLBACK");

// Compares without regard to case and takes the first row that matches. The aftUnknown result is
// not an error here: the callers raise their own, with the position of the token.
TABSAdvancedFieldType FindTypeByName(const AnsiString& Name) {
  for (const auto& row : DataTypeTable)
    if (SameText(row.SqlName, Name)) return row.AdvancedType;
  return aftUnknown;
}

Integer CompressionAlgorithmByName(const AnsiString& Name) {
  // The index in this list is the number stored in BLOBCompressionAlgorithm, so the order matters:
  // ZLIB gives 1 and PPM gives 3. The loop bound of 4 must follow the length of the list.
  static const char* const names[] = {"NONE", "ZLIB", "BZIP", "PPM"};
  for (Integer i = 0; i < 4; ++i)
    if (SameText(names[i], Name)) return i;
  return -1;
}

// Puts semicolons between names only: A and B give "A;B", and no names give an empty string. The
// column drop in ALTER TABLE relies on this separator when it searches an index's Fields.
AnsiString JoinList(const std::vector<AnsiString>& Names) {
  AnsiString out;
  for (const auto& n : Names) out += (out.empty() ? "" : ";") + n;
  return out;
}

}  // namespace

// Turns a parsed key into an index definition. Each column goes into Fields, and again into
// DescFields or CaseInsFields if it has that flag. An unnamed unique key over "A DESC, B NOCASE"
// gives the name C_Unique$A$B, Fields "A;B", DescFields "A" and CaseInsFields "B".
TABSSQLIndex MakeIndexDef(const TSQLKeyDef& Key) {
  TABSSQLIndex ix;
  std::vector<AnsiString> fields, desc, caseIns;
  for (const auto& c : Key.Columns) {
    fields.push_back(c.Name);
    if (c.Descending) desc.push_back(c.Name);
    if (c.CaseInsensitive) caseIns.push_back(c.Name);
  }
  if (!Key.Name.empty()) {
    ix.Name = Key.Name;
  } else {
    // The made-up name depends only on the kind of key and its column names, so the same unnamed
    // key written again gets the same name. ALTER TABLE then replaces the earlier index instead of
    // adding a second one.
    ix.Name = Key.Primary ? "C_PK" : Key.Unique ? "C_Unique" : "i";
    for (const auto& f : fields) ix.Name += "$" + f;
  }
  ix.Fields = JoinList(fields);
  ix.DescFields = JoinList(desc);
  ix.CaseInsFields = JoinList(caseIns);
  ix.Primary = Key.Primary;
  // A primary key is unique even though the parser sets only its Primary flag.
  ix.Unique = Key.Unique || Key.Primary;
  return ix;
}

// Copies only what the statement gave, so the target keeps its other properties: the defaults of a
// fresh column in CREATE TABLE and ADD, the present settings of the column in MODIFY. A property
// added to TSQLFieldDef needs its own Given flag and a line here, or it would be lost or would
// overwrite settings nobody mentioned.
void CopySQLFieldDef(const TSQLFieldDef& d, TABSSQLColumn& c) {
  // Copied without a flag. MODIFY finds its column without regard to case, so the spelling in the
  // statement becomes the column's new spelling.
  c.Name = d.Name;
  if (d.DataTypeGiven) c.DataType = d.DataType;
  if (d.SizeGiven) c.Size = d.Size;
  if (d.NullabilityGiven) c.Required = d.NotNull;
  if (d.AutoincIncrementGiven) c.AutoincIncrement = d.AutoincIncrement;
  if (d.AutoincInitialValueGiven) c.AutoincInitialValue = d.AutoincInitialValue;
  if (d.AutoincMinValueGiven) c.AutoincMinValue = d.AutoincMinValue;
  if (d.AutoincMaxValueGiven) c.AutoincMaxValue = d.AutoincMaxValue;
  if (d.AutoincCycledGiven) c.AutoincCycled = d.AutoincCycled;
  if (d.BLOBBlockSizeGiven) c.BLOBBlockSize = d.BLOBBlockSize;
  if (d.BLOBCompressionAlgorithmGiven) c.BLOBCompressionAlgorithm = d.BLOBCompressionAlgorithm;
  if (d.BLOBCompressionModeGiven) c.BLOBCompressionMode = d.BLOBCompressionMode;
  if (d.DefaultValue.Given) c.DefaultValue = d.DefaultValue;
  if (d.MinValue.Given) c.MinValue = d.MinValue;
  if (d.MaxValue.Given) c.MaxValue = d.MaxValue;
}

// ---------------------------------------------------------------------------
// Shared grammar

void TABSDDLTableManipulation::ParseTableName(Integer Code, Integer MemoryCode) {
  // MEMORY is a prefix only when a name can follow it, so the next token is looked at before this
  // one is given up. "MEMORY Orders" sets InMemory and names the table Orders; in "MEMORY (" a
  // parenthesis follows, and MEMORY itself is the table name.
  if (IsKeyword(kwMEMORY)) {
    TToken ahead;
    FLexer->LookAhead(ahead);
    bool nameFollows = ahead.TokenType == tktString || ahead.TokenType == tktQuotedString ||
                       ahead.TokenType == tktBracketedString || ahead.TokenType == tktReservedWord;
    if (nameFollows) {
      InMemory = true;
      Next();
      if (!(IsName() || IsAnyKeyword()))
        RaiseFound(MemoryCode, "Table name expected, but '%s' found at line %d, column %d");
    }
  }
  if (!(IsName() || IsAnyKeyword())) RaiseFound(Code, "Table name expected, but '%s' found at line %d, column %d");
  // Provisional until the next token is seen, as a dot makes this the database file instead.
  // "Arch.Orders" ends with DatabaseFileName Arch and TableName Orders.
  TableName = FToken.Text;
  Next();
  if (IsDot()) {
    Next();
    if (!(IsName() || IsAnyKeyword())) RaiseFound(Code, "Table name expected, but '%s' found at line %d, column %d");
    DatabaseFileName = TableName;
    TableName = FToken.Text;
    Next();
  }
}

// Called when a statement has read all it understands; any token left over is an error, so that
// trailing text does not pass unnoticed.
void TABSDDLTableManipulation::EndCheck() {
  if (!AtEnd()) RaiseFound(30246, "Unexpected token '%s' found at line %d, column %d");
}

// Reads an integer with an optional sign. On success FToken stays on the digits and the caller
// must step past them; on failure FToken has not moved, so the caller can try another reading of
// the same token.
bool TABSDDLTableManipulation::ReadSignedInteger(Int64& Value) {
  bool negative = false;
  if (IsSymbol("-") || IsSymbol("+")) {
    TToken ahead;
    FLexer->LookAhead(ahead);
    // The token after the sign is checked before the sign is stepped over. For "-5" the sign is
    // consumed and Value becomes -5; for "-2.5" the method returns false with the minus still
    // current, which the DEFAULT clause depends on.
    if (ahead.TokenType != tktInt) return false;
    negative = IsSymbol("-");
    Next();
  }
  if (!IsInteger()) return false;
  Value = StrToInt64(FToken.Text);
  if (negative) Value = -Value;
  return true;
}

// Reads the list in parentheses of CREATE TABLE and of ALTER TABLE ADD and MODIFY. FToken must be
// on the opening parenthesis, which the callers check. Columns are added to FieldDefs and keys to
// Keys, and the closing parenthesis is consumed so that EndCheck can follow.
void TABSDDLTableManipulation::ParseElements() {
  Next();
  for (;;) {
    if (AtEnd()) return;
    if (IsRight()) {
      Next();
      return;
    }
    // Keywords must pass this test, because PRIMARY, UNIQUE and INDEX start the key entries below.
    // Other reserved words fall through to ParseColumn and serve as column names.
    if (!(IsName() || IsAnyKeyword())) RaiseFound(30227, "Field name expected, but '%s' found at line %d, column %d");
    if (IsKeyword(kwPRIMARY)) {
      TSQLKeyDef key;
      key.Primary = true;
      Next();
      if (IsKeyword(kwKEY)) Next();
      // The name is optional; if it is left out, MakeIndexDef builds one from the columns.
      if (IsName()) {
        key.Name = FToken.Text;
        Next();
      }
      if (!IsLeft()) RaiseExpected(30226, "(");
      Next();
      ParseKeyColumns(key, 30274, 30333);
      Keys.push_back(key);
    } else if (IsKeyword(kwUNIQUE) || IsKeyword(kwINDEX)) {
      TSQLKeyDef key;
      if (IsKeyword(kwUNIQUE)) {
        key.Unique = true;
        Next();
        // As an entry of the list, UNIQUE needs INDEX after it. The bare UNIQUE is an option of a
        // single column and is read by ParseColumnOptions.
        if (!IsKeyword(kwINDEX)) RaiseFound(30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
      }
      Next();
      if (!IsLeft()) {
        if (!(IsName() || IsAnyKeyword()))
          RaiseFound(30269, "index name expected, but '%s' found at line %d, column %d");
        key.Name = FToken.Text;
        Next();
      }
      if (!IsLeft()) RaiseExpected(30226, "(");
      Next();
      ParseKeyColumns(key, 30274, 30333);
      Keys.push_back(key);
    } else {
      ParseColumn();
    }
    if (IsComma()) {
      Next();
      continue;
    }
    if (IsRight()) {
      Next();
      return;
    }
    if (AtEnd()) return;
    RaiseFound(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  }
}

// Reads key columns up to and including the closing parenthesis; the caller has already stepped
// past the opening one. The two codes let callers report a bad name and an unexpected end under
// their own error numbers.
void TABSDDLTableManipulation::ParseKeyColumns(TSQLKeyDef& Key, Integer NameCode, Integer EndCode) {
  for (;;) {
    if (AtEnd()) RaiseEnd(EndCode);
    // Only IsName is accepted here, so a column named by a reserved word must be quoted or
    // bracketed in a key, though its definition may use the bare word.
    if (!IsName()) RaiseFound(NameCode, "Field name expected, but '%s' found at line %d, column %d");
    TSQLKeyColumn c;
    c.Name = FToken.Text;
    Next();
    // Modifiers may come in any order, and the later of two opposites wins: "Name DESC NOCASE"
    // sets both flags, while "Name DESC ASC" ends ascending. The first token that is no modifier
    // ends the loop unread.
    for (;;) {
      if (AtEnd()) RaiseEnd(EndCode);
      if (IsKeyword(kwASC)) {
        c.Descending = false;
      } else if (IsKeyword(kwDESC)) {
        c.Descending = true;
      } else if (IsKeyword(kwCASE)) {
        c.CaseInsensitive = false;
      } else if (IsKeyword(kwNOCASE)) {
        c.CaseInsensitive = true;
      } else {
        break;
      }
      Next();
    }
    Key.Columns.push_back(c);
    if (IsComma()) {
      Next();
      continue;
    }
    if (IsRight()) {
      Next();
      return;
    }
    RaiseFound(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  }
}

// Entered on the column's name, which ParseElements has checked. The type must come before the
// options. PRIMARY and UNIQUE among the options add an entry to Keys, so one column can yield both
// a field definition and keys.
void TABSDDLTableManipulation::ParseColumn() {
  TSQLFieldDef d;
  d.Name = FToken.Text;
  Next();
  if (IsKeyword(kwIF)) {
    Next();
    if (!IsKeyword(kwNOT)) RaiseExpected(30488, "NOT");
    Next();
    if (!IsKeyword(kwEXISTS)) RaiseExpected(30489, "EXISTS");
    Next();
    // This flag stays in the parsed definition, as CopySQLFieldDef does not pass it on. ALTER
    // TABLE ADD reads it to pass over a column that already exists.
    d.IfNotExists = true;
  }
  ParseType(d);
  ParseColumnOptions(d);
  FieldDefs.push_back(d);
}

// A type is required for every column, in MODIFY as well as in CREATE TABLE and ADD. String and
// byte types then need a size in parentheses, while for auto-increment types the parentheses hold
// options and may be left out.
void TABSDDLTableManipulation::ParseType(TSQLFieldDef& d) {
  if (AtEnd() || !(IsName() || IsAnyKeyword()))
    RaiseFound(30228, "Field type expected, but '%s' found at line %d, column %d");
  TABSAdvancedFieldType type = FindTypeByName(FToken.Text);
  if (type == aftUnknown)
    throw EABSException(30232, "Unknown field type '%s' at line %d, column %d", {FToken.Text, Line(), Column()});
  d.DataType = type;
  d.DataTypeGiven = true;
  Next();
  // A GUID's text has one length of its own (38): a size may be written
  // but is not needed.
  if (IsStringOrBytesAdvancedType(type) && (type != aftGuid || IsLeft())) {
    if (!IsLeft()) RaiseFound(30233, "'(' symbol expected, but '%s' found at line %d, column %d");
    Next();
    if (!IsInteger()) RaiseFound(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    d.Size = static_cast<Integer>(StrToInt64(FToken.Text));
    d.SizeGiven = true;
    Next();
    if (!IsRight()) RaiseFound(30236, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    Next();
  } else if (IsAutoIncAdvancedType(type) && IsLeft()) {
    ParseAutoincOptions(d);
  }
}

// Entered on the opening parenthesis; consumes the closing one. Options come in any order, and
// commas are merely stepped over, so they may be left out: "(INCREMENT 5 MAXVALUE 100)" sets
// AutoincIncrement to 5 and AutoincMaxValue to 100.
void TABSDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& d) {
  // Fixed before the loop, because a base type named in the list changes DataType. Such a name is
  // accepted only if the column was declared as aftAutoInc.
  bool plain = d.DataType == aftAutoInc;
  Next();
  // Entered on the option's keyword. The first Next reaches the value, ReadSignedInteger stops on
  // its digits, and the last Next leaves them for the loop to go on.
  auto number = [&](Int64& value, bool& given) {
    Next();
    if (AtEnd()) RaiseEnd(30290);
    if (!ReadSignedInteger(value)) RaiseFound(30292, "Integer expected, but '%s' found at line %d, column %d");
    given = true;
    Next();
  };
  for (;;) {
    if (AtEnd()) RaiseEnd(30290);
    if (IsRight()) {
      Next();
      return;
    }
    if (IsComma()) {
      Next();
      continue;
    }
    if (IsKeyword(kwINCREMENT)) {
      number(d.AutoincIncrement, d.AutoincIncrementGiven);
    } else if (IsKeyword(kwINITIALVALUE)) {
      number(d.AutoincInitialValue, d.AutoincInitialValueGiven);
    } else if (IsKeyword(kwMINVALUE)) {
      number(d.AutoincMinValue, d.AutoincMinValueGiven);
    } else if (IsKeyword(kwMAXVALUE)) {
      number(d.AutoincMaxValue, d.AutoincMaxValueGiven);
    } else if (IsKeyword(kwNOMINVALUE)) {
      // Stored as a given value of 0 and not as an absent one, so that in MODIFY it replaces the
      // minimum the column has now.
      d.AutoincMinValue = 0;
      d.AutoincMinValueGiven = true;
      Next();
    } else if (IsKeyword(kwNOMAXVALUE)) {
      // Likewise a given value, the largest Int64, which takes the place of an earlier maximum.
      d.AutoincMaxValue = INT64_MAX;
      d.AutoincMaxValueGiven = true;
      Next();
    } else if (IsKeyword(kwCYCLED)) {
      d.AutoincCycled = true;
      d.AutoincCycledGiven = true;
      Next();
    } else if (IsKeyword(kwNOCYCLED)) {
      d.AutoincCycled = false;
      d.AutoincCycledGiven = true;
      Next();
    } else if (plain && (IsName() || IsAnyKeyword())) {
      // The base type of the counter, mapped to its auto-increment counterpart. This branch must
      // stay behind the option keywords, since IsAnyKeyword would accept those as well and the
      // type lookup would then reject them.
      TABSAdvancedFieldType t = FindTypeByName(FToken.Text);
      if (t == aftUnknown) RaiseFound(30293, "Unexpected token '%s' found at line %d, column %d");
      switch (t) {
        case aftShortInt: d.DataType = aftAutoIncShortInt; break;
        case aftSmallInt: d.DataType = aftAutoIncSmallInt; break;
        case aftInteger: d.DataType = aftAutoInc; break;
        case aftLargeInt: d.DataType = aftAutoIncLargeInt; break;
        case aftByte: d.DataType = aftAutoIncByte; break;
        case aftWord: d.DataType = aftAutoIncWord; break;
        case aftCardinal: d.DataType = aftAutoIncCardinal; break;
        default:
          // A name that is already an auto-increment type is taken as it stands; any other type
          // cannot count and is refused.
          if (!IsAutoIncAdvancedType(t))
            throw EABSException(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d",
                                {FToken.Text, Line(), Column()});
          d.DataType = t;
      }
      Next();
    } else {
      RaiseFound(30294, "Unexpected token '%s' found at line %d, column %d");
    }
  }
}

// Reads options until a comma, a closing parenthesis or the end of the command, and leaves that
// token for ParseElements, which needs it to go on or to finish. A column without options returns
// at once.
void TABSDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& d) {
  // After these the next token must be able to go on the list.
  auto checkFollow = [&]() {
    if (AtEnd() || !(IsName() || IsAnyKeyword() || IsRight() || IsComma() || FToken.TokenType == tktQuotedString))
      RaiseFound(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  };
  // Shared by MINVALUE and MAXVALUE, and entered on the keyword. Given is set for NULL too: the
  // cleared value must reach CopySQLFieldDef to replace a bound the column already has.
  auto boundValue = [&](TABSValueHolder& holder) {
    Next();
    if (AtEnd()) RaiseEnd(30300);
    holder.Given = true;
    if (IsKeyword(kwNULL)) {
      holder.Value.Clear(bftLargeInt);
      Next();
      return;
    }
    Int64 v = 0;
    if (ReadSignedInteger(v)) {
      holder.Value.Clear(bftLargeInt);
      holder.Value.SetAsLargeInt(v);
    } else {
      holder.Value.Clear(bftLargeInt);
      holder.Value.SetAsLargeInt(StrToInt64(FToken.Text));
    }
    Next();
  };
  for (;;) {
    if (AtEnd() || IsComma() || IsRight()) return;
    if (IsKeyword(kwNULL)) {
      d.NullabilityGiven = true;
      Next();
      checkFollow();
    } else if (IsKeyword(kwNOT)) {
      Next();
      if (!IsKeyword(kwNULL)) RaiseFound(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
      d.NullabilityGiven = true;
      d.NotNull = true;
      Next();
      checkFollow();
    } else if (IsKeyword(kwDEFAULT)) {
      // The Given flag also serves to catch a second DEFAULT, which would otherwise silently
      // replace the first.
      if (d.DefaultValue.Given) throw EABSException(30299, "default value for column '%s' declared twice", {d.Name});
      Next();
      if (AtEnd() || IsComma() || IsRight()) RaiseEnd(30297);
      d.DefaultValue.Given = true;
      Int64 v = 0;
      // Noted while the sign is still the current token. For "-2.5" ReadSignedInteger fails
      // without moving, the float branch steps over the minus and reads 2.5, and this flag then
      // makes the value -2.5.
      bool negative = IsSymbol("-");
      // Tested first, because the last branch would store the keyword as the text "NULL".
      if (IsKeyword(kwNULL)) {
        d.DefaultValue.Value.Clear(bftLargeInt);
      } else if (ReadSignedInteger(v)) {
        d.DefaultValue.Value.Clear(bftLargeInt);
        d.DefaultValue.Value.SetAsLargeInt(v);
      } else if (IsSymbol("-") || IsSymbol("+") || FToken.TokenType == tktFloat) {
        if (!IsSymbol("-") && !IsSymbol("+")) negative = false;
        if (IsSymbol("-") || IsSymbol("+")) Next();
        if (FToken.TokenType != tktFloat && !IsInteger())
          RaiseFound(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
        d.DefaultValue.Value.Clear(bftFloat);
        // The decimal separator is given as a point, so a script reads the same whatever the
        // regional settings are.
        double x = static_cast<double>(StrToFloat(FToken.Text, '.'));
        d.DefaultValue.Value.SetAsDouble(negative ? -x : x);
      } else {
        // Whatever is no number is kept as text, quoted or not. The parser does not match the
        // value against the column's type; CopySQLFieldDef passes it on as it is.
        d.DefaultValue.Value.Clear(bftString);
        d.DefaultValue.Value.SetAsString(FToken.Text);
      }
      Next();
    } else if (IsKeyword(kwMINVALUE)) {
      boundValue(d.MinValue);
    } else if (IsKeyword(kwMAXVALUE)) {
      boundValue(d.MaxValue);
    } else if (IsKeyword(kwNOMINVALUE)) {
      // Gives the same result as MINVALUE NULL: a cleared value marked as given, which removes the
      // present bound in MODIFY. Leaving the option out would keep that bound.
      d.MinValue.Given = true;
      d.MinValue.Value.Clear(bftLargeInt);
      Next();
    } else if (IsKeyword(kwNOMAXVALUE)) {
      d.MaxValue.Given = true;
      d.MaxValue.Value.Clear(bftLargeInt);
      Next();
    } else if (IsKeyword(kwPRIMARY)) {
      Next();
      if (IsKeyword(kwKEY)) Next();
      TSQLKeyDef key;
      key.Primary = true;
      // A key over this column alone, ascending, case-sensitive and unnamed. For a column ID,
      // MakeIndexDef names the index C_PK$ID.
      key.Columns.push_back({d.Name, false, false});
      Keys.push_back(key);
    } else if (IsKeyword(kwUNIQUE)) {
      Next();
      TSQLKeyDef key;
      key.Unique = true;
      // The same for a unique key, which for a column Code is named C_Unique$Code.
      key.Columns.push_back({d.Name, false, false});
      Keys.push_back(key);
    } else if (IsKeyword(kwBLOBBLOCKSIZE) || IsKeyword(kwBLOBCOMPRESSIONMODE)) {
      // Noted before Next moves off the keyword, since both options share the integer check below.
      bool block = IsKeyword(kwBLOBBLOCKSIZE);
      Next();
      if (!IsInteger()) RaiseFound(30292, "Integer expected, but '%s' found at line %d, column %d");
      if (block) {
        d.BLOBBlockSize = static_cast<Integer>(StrToInt64(FToken.Text));
        d.BLOBBlockSizeGiven = true;
      } else {
        d.BLOBCompressionMode = static_cast<Byte>(StrToInt64(FToken.Text));
        d.BLOBCompressionModeGiven = true;
      }
      Next();
      checkFollow();
    } else if (IsKeyword(kwBLOBCOMPRESSIONALGORITHM)) {
      Next();
      // The algorithm is written as a name while the mode above is a number. The result is tested
      // before the cast to Byte, which would turn -1 into 255.
      Integer id = CompressionAlgorithmByName(FToken.Text);
      if (id < 0) RaiseFound(30294, "Unexpected token '%s' found at line %d, column %d");
      d.BLOBCompressionAlgorithm = static_cast<Byte>(id);
      d.BLOBCompressionAlgorithmGiven = true;
      Next();
      checkFollow();
    } else {
      Next();
      checkFollow();
    }
  }
}

// Makes a fresh table object for the statement's target without opening it. It takes the query's
// database and session, unless the table was written with a database file before the dot.
std::unique_ptr<TABSSQLTable> TABSDDLTableManipulation::MakeTable() {
  auto t = FQuery->CreateTable();
  t->DatabaseName = FQuery->DatabaseName;
  t->SessionName = FQuery->SessionName;
  if (!DatabaseFileName.empty()) {
    // Kept in a member, so that the database opened here is still held by the statement after this
    // method returns and the table is put to use.
    FExternal = FQuery->OpenExternalDatabase(DatabaseFileName, AnsiString(), false);
    t->DatabaseName = FExternal->DatabaseName;
  }
  t->TableName = TableName;
  // Either the MEMORY prefix or the query's own setting is enough to make the table an in-memory
  // one.
  t->InMemory = InMemory || FQuery->InMemory;
  return t;
}

// ---------------------------------------------------------------------------
// CREATE TABLE

TABSDDLCreateTable::TABSDDLCreateTable(TABSLexer* Lexer, TABSSQLQueryContext* Query)
    : TABSDDLTableManipulation(Lexer, Query) {
  Parse();
}

void TABSDDLCreateTable::Parse() {
  // The two leading words are stepped over without a test, so this class must be made only for a
  // command that starts with them. The other table statements and the index statements treat their
  // first word the same way.
  Next();  // CREATE
  Next();  // TABLE
  if (AtEnd()) RaiseBlank(30249);
  if (IsKeyword(kwIF)) {
    Next();
    if (!IsKeyword(kwNOT)) RaiseExpected(30486, "NOT");
    Next();
    if (!IsKeyword(kwEXISTS)) RaiseExpected(30487, "EXISTS");
    Next();
    // The member is shared with DROP TABLE, but here it stands for IF NOT EXISTS: Execute leaves
    // an existing table as it is and returns without an error.
    IfExists = true;
  }
  ParseTableName(30230, 30231);
  if (!IsLeft()) RaiseExpected(30226, "(");
  ParseElements();
  EndCheck();
}

void TABSDDLCreateTable::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  auto t = MakeTable();
  if (t->Exists()) {
    if (IfExists) return;
    throw EABSException(30247, "Cannot create table. Table '%s' already exists", {TableName});
  }
  t->FieldDefs.clear();
  for (const auto& d : FieldDefs) {
    // A fresh column for each definition, so properties the statement leaves out keep their
    // defaults and nothing carries over from the column before.
    TABSSQLColumn c;
    CopySQLFieldDef(d, c);
    t->FieldDefs.push_back(c);
  }
  t->IndexDefs.clear();
  // Keys written as entries of the list and keys written as column options are in the same list by
  // now, in the order they were read.
  for (const auto& k : Keys) t->IndexDefs.push_back(MakeIndexDef(k));
  t->CreateTable();
}

// ---------------------------------------------------------------------------
// DROP TABLE and TRUNCATE

TABSDDLDropTable::TABSDDLDropTable(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSDDLTableManipulation(Lexer, Query) {
  Parse();
}

void TABSDDLDropTable::Parse() {
  Next();  // DROP
  Next();  // TABLE
  if (AtEnd()) RaiseBlank(30251);
  if (IsKeyword(kwIF)) {
    Next();
    if (!IsKeyword(kwEXISTS)) RaiseExpected(30485, "EXISTS");
    Next();
    IfExists = true;
  }
  ParseTableName(30230, 30231);
  EndCheck();
}

void TABSDDLDropTable::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  // A table that is not there is dropped already, with or without IF
  // EXISTS: scripts that clean up before they build rely on it.
  auto t = MakeTable();
  if (t->Exists()) t->DeleteTable();
}

TABSDDLTruncateTable::TABSDDLTruncateTable(TABSLexer* Lexer, TABSSQLQueryContext* Query)
    : TABSDDLTableManipulation(Lexer, Query) {
  Parse();
}

void TABSDDLTruncateTable::Parse() {
  Next();  // TRUNCATE
  // TABLE is optional: "TRUNCATE Orders" and "TRUNCATE TABLE Orders" are the same statement.
  if (IsKeyword(kwTABLE)) Next();
  if (AtEnd()) RaiseBlank(30490);
  ParseTableName(30230, 30231);
  EndCheck();
}

void TABSDDLTruncateTable::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  // Like DROP TABLE, emptying a table that is not there does nothing.
  auto t = MakeTable();
  if (t->Exists()) t->EmptyTable();
}

// ---------------------------------------------------------------------------
// ALTER TABLE and RENAME TABLE

TABSDDLAlterTable::TABSDDLAlterTable(TABSLexer* Lexer, TABSSQLQueryContext* Query, bool ParseNow)
    : TABSDDLTableManipulation(Lexer, Query) {
  // While this constructor runs, a virtual call cannot reach a derived class, so for RENAME TABLE
  // it would run the ALTER grammar on the wrong words. TABSDDLRenameTable therefore passes false
  // and parses from its own constructor.
  if (ParseNow) Parse();
}

// Sets Action, which picks the path in Execute: 0 adds columns, 1 drops them, 2 modifies them, 3
// renames a column and 4 renames the table. One statement carries one action, as EndCheck refuses
// whatever follows it.
void TABSDDLAlterTable::Parse() {
  Next();  // ALTER
  Next();  // TABLE
  if (AtEnd()) RaiseBlank(30261);
  ParseTableName(30230, 30231);
  if (AtEnd()) RaiseBlank(30261);
  // The text is the same as in the last branch below, but the codes differ: 30253 for a token that
  // is no keyword, 30252 for a keyword that is not an action.
  if (!IsAnyKeyword()) RaiseFound(30253, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d");
  if (IsKeyword(kwADD) || IsKeyword(kwMODIFY)) {
    Action = IsKeyword(kwADD) ? 0 : 2;
    Next();
    if (!IsLeft()) RaiseExpected(30226, "(");
    // ADD and MODIFY take the full list of CREATE TABLE, so they may bring keys along with the
    // columns.
    ParseElements();
  } else if (IsKeyword(kwDROP)) {
    Action = 1;
    Next();
    for (;;) {
      // COLUMN may stand before each name or be left out, so "DROP COLUMN A, B" and "DROP A,
      // COLUMN B" both drop A and B.
      if (IsKeyword(kwCOLUMN)) Next();
      if (AtEnd()) RaiseBlank(30261);
      if (!IsName()) {
        AnsiString text = FToken.Text;
        throw EABSException(10406, "Field name expected, but expression '%s...' found at line %d, column %d",
                            {text, Line(), Column()});
      }
      DropColumns.push_back(FToken.Text);
      Next();
      if (!IsComma()) break;
      Next();
    }
  } else if (IsKeyword(kwRENAME)) {
    Next();
    // TO directly after RENAME means the table itself is renamed; otherwise the old name of a
    // column comes first and TO stands between the two names.
    if (IsKeyword(kwTO)) {
      Action = 4;
      Next();
      if (!(IsName() || IsAnyKeyword())) RaiseFound(30230, "Table name expected, but '%s' found at line %d, column %d");
      NewTableName = FToken.Text;
      Next();
    } else {
      Action = 3;
      if (IsKeyword(kwCOLUMN)) Next();
      if (!IsName()) RaiseFound(30227, "Field name expected, but '%s' found at line %d, column %d");
      // OldNames and NewNames run in parallel, and Execute pairs them by index, so a name added to
      // one needs its partner in the other.
      OldNames.push_back(FToken.Text);
      Next();
      if (!IsKeyword(kwTO)) RaiseExpected(30352, "TO");
      Next();
      if (!IsName()) RaiseFound(30227, "Field name expected, but '%s' found at line %d, column %d");
      NewNames.push_back(FToken.Text);
      Next();
    }
  } else {
    RaiseFound(30252, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d");
  }
  EndCheck();
}

// Renames are done directly on the table and return early. For the other actions the present
// definition is loaded, edited in memory and handed to RestructureTable as a whole, so an error
// raised while editing leaves the stored table as it was.
void TABSDDLAlterTable::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  auto t = MakeTable();
  if (Action == 4) {
    t->RenameTable(NewTableName);
    return;
  }
  if (Action == 3) {
    for (size_t i = 0; i < OldNames.size(); ++i) t->RenameField(OldNames[i], NewNames[i]);
    return;
  }
  // The current definition.
  t->Open();
  // Only the loaded definitions are needed from here on, and the table is closed before it is
  // restructured.
  t->Close();
  // Searches the list as it is at the moment of the call, so it sees earlier changes of the same
  // statement: adding A and then a raises 30351 at the second. The iterator must not be kept
  // across a push_back or an erase.
  auto find = [&](const AnsiString& name) {
    return std::find_if(t->FieldDefs.begin(), t->FieldDefs.end(),
                        [&](const TABSSQLColumn& c) { return AnsiSameText(c.Name, name); });
  };
  if (Action == 0) {
    for (const auto& d : FieldDefs) {
      if (find(d.Name) != t->FieldDefs.end()) {
        // Passes over this column only; the others in the list are still added, and so are the
        // keys.
        if (d.IfNotExists) continue;
        throw EABSException(30351, "Field by name '%s' already exists", {d.Name});
      }
      TABSSQLColumn c;
      CopySQLFieldDef(d, c);
      t->FieldDefs.push_back(c);
    }
  } else if (Action == 2) {
    for (const auto& d : FieldDefs) {
      auto it = find(d.Name);
      if (it == t->FieldDefs.end()) throw EABSException(30259, "Field '%s' not found", {d.Name});
      // Written over the column in place, so it keeps its position in the table along with the
      // properties the statement did not give.
      CopySQLFieldDef(d, *it);
    }
  } else {
    for (const auto& name : DropColumns) {
      // Looked up again for each name, since the erase below invalidates iterators. A column named
      // twice is gone at the second lookup and raises 30349.
      auto it = find(name);
      if (it == t->FieldDefs.end()) throw EABSException(30349, "Field '%s' not found", {name});
      t->FieldDefs.erase(it);
      // An index over a dropped column goes with it.
      t->IndexDefs.erase(std::remove_if(t->IndexDefs.begin(), t->IndexDefs.end(),
                                        [&](const TABSSQLIndex& ix) {
                                          // Semicolons at both ends make a whole-name search
                                          // possible: dropping B matches ";A;B;" but not ";AB;",
                                          // where a plain search would find the letter.
                                          AnsiString list = ";" + ix.Fields + ";";
                                          AnsiString upper = AnsiUpperCase(list);
                                          // Both sides are put in upper case, in keeping with the
                                          // case-blind column lookup above.
                                          return upper.find(";" + AnsiUpperCase(name) + ";") != AnsiString::npos;
                                        }),
                         t->IndexDefs.end());
    }
  }
  // The table keeps its indexes; a key entry replaces one of the same name.
  for (const auto& k : Keys) {
    TABSSQLIndex ix = MakeIndexDef(k);
    // Matched by name and not by columns, including names made up by MakeIndexDef. An unnamed
    // primary key over ID replaces an index called C_PK$ID, while the same key under another name
    // is added beside it.
    auto it = std::find_if(t->IndexDefs.begin(), t->IndexDefs.end(),
                           [&](const TABSSQLIndex& x) { return AnsiSameText(x.Name, ix.Name); });
    if (it != t->IndexDefs.end())
      *it = ix;
    else
      t->IndexDefs.push_back(ix);
  }
  AnsiString error;
  // Failure comes back as false with a text, so it has to be turned into an exception here or the
  // statement would seem to have succeeded.
  if (!t->RestructureTable(error)) throw EABSException(30347, "Restructure table error: '%s'", {error});
}

TABSDDLRenameTable::TABSDDLRenameTable(TABSLexer* Lexer, TABSSQLQueryContext* Query)
    : TABSDDLAlterTable(Lexer, Query, false) {
  Parse();
}

void TABSDDLRenameTable::Parse() {
  // With this value TABSDDLAlterTable::Execute takes its rename path and needs nothing but
  // TableName and NewTableName.
  Action = 4;
  Next();  // RENAME
  if (IsKeyword(kwTABLE)) Next();
  if (AtEnd()) RaiseBlank(30354);
  ParseTableName(30230, 30231);
  if (!IsKeyword(kwTO)) RaiseExpected(30355, "TO");
  Next();
  if (!(IsName() || IsAnyKeyword())) RaiseFound(30230, "Table name expected, but '%s' found at line %d, column %d");
  NewTableName = FToken.Text;
  Next();
  EndCheck();
}

// ---------------------------------------------------------------------------
// Indexes

TABSDDLCreateIndex::TABSDDLCreateIndex(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSSQLCommand(Lexer, Query) {
  Parse();
}

void TABSDDLCreateIndex::Parse() {
  Next();  // CREATE
  if (AtEnd()) RaiseBlank(30266);
  if (IsKeyword(kwUNIQUE)) {
    Unique = true;
    Next();
    if (!IsKeyword(kwINDEX)) RaiseFound(30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
  }
  // Reached with INDEX current in both forms, after CREATE or after UNIQUE. The two codes tell
  // which of them lacked the keyword.
  if (!IsKeyword(kwINDEX)) RaiseFound(30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
  Next();
  if (AtEnd()) RaiseBlank(30266);
  if (!(IsName() || IsAnyKeyword())) RaiseFound(30269, "index name expected, but '%s' found at line %d, column %d");
  IndexName = FToken.Text;
  Next();
  if (!IsAnyKeyword()) RaiseFound(30270, "'ON' keyword expected, but '%s' found at line %d, column %d");
  if (!IsKeyword(kwON)) RaiseFound(30271, "'ON' keyword expected, but '%s' found at line %d, column %d");
  Next();
  if (!(IsName() || IsAnyKeyword())) RaiseFound(30272, "Table name expected, but '%s' found at line %d, column %d");
  TableName = FToken.Text;
  Next();
  if (!IsLeft()) RaiseFound(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  Next();
  for (;;) {
    if (AtEnd()) RaiseEnd(30277);
    // PASSWORD may stand as an entry among the columns. As a keyword it fails IsName, so it has to
    // be recognized before the column name is checked.
    if (IsKeyword(kwPASSWORD)) {
      Next();
      if (FToken.TokenType != tktQuotedString)
        RaiseFound(30275,
                   "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
      Password = FToken.Text;
      Next();
      if (!IsComma() && !IsRight()) RaiseFound(30276, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    } else {
      if (!IsName()) RaiseFound(30274, "Field name expected, but '%s' found at line %d, column %d");
      TSQLKeyColumn c;
      c.Name = FToken.Text;
      Next();
      // The same modifier rules as in ParseKeyColumns: any order, and the later of two opposites
      // wins.
      for (;;) {
        if (AtEnd()) RaiseEnd(30277);
        if (IsKeyword(kwASC))
          c.Descending = false;
        else if (IsKeyword(kwDESC))
          c.Descending = true;
        else if (IsKeyword(kwCASE))
          c.CaseInsensitive = false;
        else if (IsKeyword(kwNOCASE))
          c.CaseInsensitive = true;
        else
          break;
        Next();
      }
      Columns.push_back(c);
    }
    if (IsComma()) {
      Next();
      continue;
    }
    if (IsRight()) {
      Next();
      break;
    }
    RaiseFound(30276, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  }
  if (!AtEnd()) RaiseFound(30246, "Unexpected token '%s' found at line %d, column %d");
}

void TABSDDLCreateIndex::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  std::vector<AnsiString> fields, desc, caseIns;
  // Splits the columns into the name lists that AddIndex takes; a column marked both ways appears
  // in all three.
  for (const auto& c : Columns) {
    fields.push_back(c.Name);
    if (c.Descending) desc.push_back(c.Name);
    if (c.CaseInsensitive) caseIns.push_back(c.Name);
  }
  auto t = FQuery->CreateTable();
  t->DatabaseName = FQuery->DatabaseName;
  t->SessionName = FQuery->SessionName;
  // This grammar has neither a database file nor a MEMORY prefix before the table name, so the
  // query's database and its InMemory setting always apply.
  t->TableName = TableName;
  t->InMemory = FQuery->InMemory;
  t->Open();
  try {
    // The case-insensitive list goes before the descending one, the reverse of the order in which
    // they are built. All of these lists have the same type, so the compiler would not notice a
    // swap.
    t->AddIndex(IndexName, JoinList(fields), JoinList(caseIns), JoinList(desc), Unique);
  } catch (...) {
    // The table was opened for this statement, so it is closed on failure too before the error
    // goes on to the caller.
    t->Close();
    throw;
  }
  t->Close();
}

TABSDDLDropIndex::TABSDDLDropIndex(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSSQLCommand(Lexer, Query) {
  Parse();
}

// Reads "Table.Index" with an optional PASSWORD after it. ParseTableName would not do here, as it
// takes the name before a dot for a database file.
void TABSDDLDropIndex::Parse() {
  Next();  // DROP
  Next();  // INDEX
  if (AtEnd()) RaiseEnd(30278);
  if (!(IsName() || IsAnyKeyword())) RaiseFound(30272, "Table name expected, but '%s' found at line %d, column %d");
  TableName = FToken.Text;
  Next();
  if (AtEnd()) RaiseEnd(30279);
  if (!IsDot()) RaiseExpected(30280, ".");
  Next();
  if (AtEnd()) RaiseEnd(30281);
  IndexName = FToken.Text;
  Next();
  if (IsKeyword(kwPASSWORD)) {
    Next();
    if (FToken.TokenType != tktQuotedString)
      RaiseFound(30282, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
    Password = FToken.Text;
    Next();
  }
  if (!AtEnd()) RaiseFound(30246, "Unexpected token '%s' found at line %d, column %d");
}

void TABSDDLDropIndex::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  auto t = FQuery->CreateTable();
  t->DatabaseName = FQuery->DatabaseName;
  t->SessionName = FQuery->SessionName;
  t->TableName = TableName;
  t->InMemory = FQuery->InMemory;
  // Set before Open, so that the password is in place when the table is opened.
  t->Password = Password;
  t->Open();
  try {
    t->DeleteIndex(IndexName);
  } catch (...) {
    // As in CREATE INDEX, the table is closed before the error is passed on.
    t->Close();
    throw;
  }
  t->Close();
}

// ---------------------------------------------------------------------------
// Transactions

TABSSQLStartTransaction::TABSSQLStartTransaction(TABSLexer* Lexer, TABSSQLQueryContext* Query)
    : TABSSQLCommand(Lexer, Query) {
  Parse();
}

// Unlike the table statements, this one checks its leading words itself, and an empty command, a
// missing TRANSACTION and a wrong word each get their own code.
void TABSSQLStartTransaction::Parse() {
  if (AtEnd()) RaiseBlank(30457);
  if (!IsKeyword(kwSTART)) RaiseExpected(30458, "START");
  Next();
  if (AtEnd()) RaiseEnd(30459);
  if (!IsKeyword(kwTRANSACTION)) RaiseExpected(30460, "TRANSACTION");
  Next();
}

void TABSSQLStartTransaction::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  FQuery->StartTransaction();
}

TABSSQLCommit::TABSSQLCommit(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSSQLCommand(Lexer, Query) { Parse(); }

void TABSSQLCommit::Parse() {
  if (AtEnd()) RaiseBlank(30461);
  if (!IsKeyword(kwCOMMIT)) RaiseExpected(30462, "COMMIT");
  // Runs through the rest of the command looking for FLUSH and steps over other words, so FLUSH
  // counts wherever it stands after COMMIT. Without it Flush is left unchanged.
  while (Next())
    if (IsKeyword(kwFLUSH)) Flush = true;
}

void TABSSQLCommit::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  FQuery->Commit(Flush);
}

TABSSQLRollback::TABSSQLRollback(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSSQLCommand(Lexer, Query) {
  Parse();
}

void TABSSQLRollback::Parse() {
  if (AtEnd()) RaiseBlank(30463);
  if (!IsKeyword(kwROLLBACK)) RaiseExpected(30464, "ROLLBACK");
  Next();
}

void TABSSQLRollback::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  FQuery->Rollback();
}
