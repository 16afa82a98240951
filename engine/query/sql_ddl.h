#pragma once
// The data-definition and transaction statements: CREATE TABLE with its
// column and constraint grammar (shared by ALTER TABLE ADD and MODIFY),
// DROP TABLE, TRUNCATE, ALTER TABLE, RENAME TABLE, CREATE and DROP INDEX,
// START TRANSACTION, COMMIT and ROLLBACK. Each works through a table object
// of the query (or the query's database for transactions).
//
// Thread-safety: a statement is used by one thread.

#include <memory>
#include <vector>

#include "engine/query/sql_command.h"

// One parsed column; only given items reach the table definition.
struct TSQLFieldDef {
  AnsiString Name;
  bool IfNotExists = false;
  TABSAdvancedFieldType DataType = aftUnknown;
  bool DataTypeGiven = false;
  Integer Size = 0;
  bool SizeGiven = false;
  bool NullabilityGiven = false;
  bool NotNull = false;
  Int64 AutoincIncrement = 1;
  bool AutoincIncrementGiven = false;
  Int64 AutoincInitialValue = 0;
  bool AutoincInitialValueGiven = false;
  Int64 AutoincMinValue = 0;
  bool AutoincMinValueGiven = false;
  Int64 AutoincMaxValue = 0;
  bool AutoincMaxValueGiven = false;
  bool AutoincCycled = false;
  bool AutoincCycledGiven = false;
  Integer BLOBBlockSize = 0;
  bool BLOBBlockSizeGiven = false;
  Byte BLOBCompressionAlgorithm = 0;
  bool BLOBCompressionAlgorithmGiven = false;
  Byte BLOBCompressionMode = 0;
  bool BLOBCompressionModeGiven = false;
  TABSValueHolder DefaultValue;
  TABSValueHolder MinValue;
  TABSValueHolder MaxValue;
};

struct TSQLKeyColumn {
  AnsiString Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

struct TSQLKeyDef {
  AnsiString Name;
  bool Unique = false;
  bool Primary = false;
  std::vector<TSQLKeyColumn> Columns;
};

// The index definition of a key entry: its name (given, or C_PK / C_Unique
// / i with "$" and each column), ";"-separated field lists and flags.
TABSSQLIndex MakeIndexDef(const TSQLKeyDef& Key);
// Copies the given items of Def into Column.
void CopySQLFieldDef(const TSQLFieldDef& Def, TABSSQLColumn& Column);

class TABSDDLTableManipulation : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;

  bool InMemory = false;
  AnsiString DatabaseFileName;
  AnsiString TableName;
  std::vector<TSQLFieldDef> FieldDefs;
  std::vector<TSQLKeyDef> Keys;
  bool IfExists = false;  // IF EXISTS (DROP) or IF NOT EXISTS (CREATE)

 protected:
  void ParseTableName(Integer Code, Integer MemoryCode);
  // 30246 for a token after the statement.
  void EndCheck();
  // "(" element { "," element } ")"; the current token is "(".
  void ParseElements();
  void ParseColumn();
  void ParseType(TSQLFieldDef& Def);
  void ParseAutoincOptions(TSQLFieldDef& Def);
  void ParseColumnOptions(TSQLFieldDef& Def);
  // column { option } { "," column { option } } ")" after the "(".
  void ParseKeyColumns(TSQLKeyDef& Key, Integer NameCode, Integer EndCode);
  // A signed integer token (a "-" sign is read with it).
  bool ReadSignedInteger(Int64& Value);
  // The table object (and an external database object when needed).
  std::unique_ptr<TABSSQLTable> MakeTable();

  std::unique_ptr<TABSSQLExternalDatabase> FExternal;
};

class TABSDDLCreateTable : public TABSDDLTableManipulation {
 public:
  TABSDDLCreateTable(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
};

class TABSDDLDropTable : public TABSDDLTableManipulation {
 public:
  TABSDDLDropTable(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
};

class TABSDDLTruncateTable : public TABSDDLTableManipulation {
 public:
  TABSDDLTruncateTable(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
};

class TABSDDLAlterTable : public TABSDDLTableManipulation {
 public:
  TABSDDLAlterTable(TABSLexer* Lexer, TABSSQLQueryContext* Query, bool ParseNow = true);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;

  Byte Action = 0;  // 0 ADD, 1 DROP, 2 MODIFY, 3 RENAME column, 4 RENAME table
  std::vector<AnsiString> DropColumns;
  std::vector<AnsiString> OldNames;
  std::vector<AnsiString> NewNames;
  AnsiString NewTableName;
};

class TABSDDLRenameTable : public TABSDDLAlterTable {
 public:
  TABSDDLRenameTable(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
};

class TABSDDLCreateIndex : public TABSSQLCommand {
 public:
  TABSDDLCreateIndex(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;

  bool Unique = false;
  AnsiString IndexName;
  AnsiString TableName;
  AnsiString Password;
  std::vector<TSQLKeyColumn> Columns;
};

class TABSDDLDropIndex : public TABSSQLCommand {
 public:
  TABSDDLDropIndex(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;

  AnsiString TableName;
  AnsiString IndexName;
  AnsiString Password;
};

class TABSSQLStartTransaction : public TABSSQLCommand {
 public:
  TABSSQLStartTransaction(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
};

class TABSSQLCommit : public TABSSQLCommand {
 public:
  TABSSQLCommit(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
  bool Flush = false;
};

class TABSSQLRollback : public TABSSQLCommand {
 public:
  TABSSQLRollback(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
};
