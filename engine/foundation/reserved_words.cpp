/*
 * Keeps two constant tables in which the position of a name is its id, and finds the id of an SQL
 * word through a hash map made from the first table. Going from id to name is plain indexing, and
 * the page type names have only that direction. The map's keys are views of the table's string
 * literals, which last as long as the program, so no text is copied. Adding or removing an entry
 * shifts the id of each one behind it.
 */
#include "engine/foundation/reserved_words.h"

#include <unordered_map>

// Index = keyword id: 0-229 the standard's reserved words with MEMORY, MINUS
// and TOP; 230-265 the engine's own words; 266-281 numeric function names.
const std::array<std::string_view, SQLReservedWordCount> SQLReservedWords = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC",
    "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH",
    "BOTH", "BY", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER",
    "CHAR_LENGTH", "CHARACTER_LENGTH", "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION",
    "COLUMN", "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE",
    "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE", "DAY",
    "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE",
    "DESC", "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN",
    "DOUBLE", "DROP", "ELSE", "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC",
    "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FIRST", "FLOAT", "FOR",
    "FOREIGN", "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO", "GRANT", "GROUP",
    "HAVING", "HOUR", "IDENTITY", "IMMEDIATE", "IN", "INDICATOR", "INITIALLY", "INNER",
    "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS",
    "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE",
    "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIN", "MINUS", "MINUTE", "MODULE", "MONTH",
    "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT",
    "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY",
    "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE",
    "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND",
    "SECTION", "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME",
    "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM", "SYSTEM_USER",
    "TABLE", "TEMPORARY", "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE",
    "TO", "TOP", "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE",
    "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE",
    "VALUES", "VARCHAR", "VARYING", "VIEW", "WHEN", "WHENEVER", "WHERE", "WITH", "WORK",
    "WRITE", "YEAR", "ZONE", "PASSWORD", "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE",
    "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM",
    "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE", "TOSTRING", "AUTOINDEXES",
    "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE", "MINVALUE", "CYCLED", "NOMAXVALUE",
    "NOMINVALUE", "NOCYCLED", "INITIALVALUE", "RENAME", "START", "FLUSH", "AUTOINC",
    "MIMETOBIN", "ROWNUM", "IF", "TRUNCATE", "ABS", "ACOS", "ASIN", "ATAN", "CEIL", "COS",
    "EXP", "FLOOR", "LOG", "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR", "SQRT",
};

// The match is exact and depends on case: "SELECT" is found, while "select", "SELECTX" and an
// empty word give -1. Once the map is built it is only read, so lookups from several threads need
// no lock.
Integer FindSQLReservedWord(std::string_view Word) {
  // Every word of every statement is looked up: by hash, not along the list.
  static const std::unordered_map<std::string_view, Integer> ids = [] {
    // Runs once, on the first lookup. The language lets one thread initialise a local static while
    // others that arrive wait for it.
    std::unordered_map<std::string_view, Integer> m;
    // Goes from the last id down to 0 because assignment overwrites: a word listed at both 5 and 9
    // would get 9 first and then 5, so the lowest id would win, as in a search from the front.
    for (Integer i = SQLReservedWordCount - 1; i >= 0; --i) m[SQLReservedWords[static_cast<size_t>(i)]] = i;
    return m;
  }();
  auto it = ids.find(Word);
  // Ids start at 0, which is "ABSOLUTE", so a caller has to test for a negative result and not for
  // zero.
  return it == ids.end() ? -1 : it->second;
}

// Index = page type id stored in a page header.
const std::array<std::string_view, PageTypeCount> PageTypeNames = {
    "Unknown Page", "Empty Page", "EAM Page", "PFS Page", "FileSystemDirectory Page",
    "ActiveSessionList Page", "TableList Page", "TableLocks Page", "TableMetaData Page",
    "TableMostUpdated Page", "TableRecord Page", "TableBlob Page", "TableIndex Page",
};
