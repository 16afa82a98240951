#pragma once
// The stored definitions (the decompressed metadata file) of the tables of
// disk database files this program has read, kept when the file closes, so that
// opening the file again does not read and decompress them once more.
//
// An entry is valid for one file in one state only: the identity of the
// open file (device and file number), its 76 header bytes (change counter,
// salt of the last change, State, page counts) and its crypto block as the
// file holds them, and, for an enciphered file, the password and cipher that
// opened it. Every change of a file moves its change counter and draws a new
// salt, so a file changed by any program, one replaced by another at the
// same name, or an enciphered file opened with another password (its
// password check comes first, on every open) never matches an entry made
// before. A table is found by its name, object id and the start page of
// its metadata file, as the file's table list gives them.
//
// Callers look up and store only bytes read in the state they give: a
// change in progress, or one completing while the bytes were read, makes
// the state differ (see TABSDiskTableData::Load).
//
// Bounded: entries for at most MaxFiles files (the least recently used one
// goes), at most MaxTablesPerFile tables each, and no table whose bytes pass
// MaxTableBytes.
//
// Thread-safety: every function may be called from any thread (one lock).

#include <cstdint>
#include <vector>

#include "engine/foundation/crypto/page_cipher.h"
#include "engine/storage/disk/database_format.h"
#include "platform/rtl/types.h"

// A file in one state.
struct TABSFileState {
  uint64_t Device = 0;
  uint64_t FileNumber = 0;
  Byte Header[MainHeaderSize] = {};
  Byte CryptoBlock[CryptoBlockSize] = {};
  // Empty and 0 for a file that is not enciphered.
  AnsiString Password;
  Byte Cipher = 0;

  bool operator==(const TABSFileState& Other) const;
};

// A table of the file, as its table list names it.
struct TABSStoredTableKey {
  AnsiString Name;
  Cardinal ObjectId = 0;
  Cardinal MetadataStart = 0;

  bool operator==(const TABSStoredTableKey& Other) const = default;
};

class TABSTableDefinitionsCache {
 public:
  static constexpr size_t MaxFiles = 8;
  static constexpr size_t MaxTablesPerFile = 256;
  static constexpr size_t MaxTableBytes = 256 * 1024;

  // The table's metadata kept for the file in State; false when none is.
  static bool Find(const TABSFileState& State, const TABSStoredTableKey& Table, std::vector<Byte>& Metadata);
  // Keeps the table's metadata for the file in State; whatever was kept
  // for the file in another state goes.
  static void Store(const TABSFileState& State, const TABSStoredTableKey& Table, const std::vector<Byte>& Metadata);
  // Forgets every file (tests).
  static void Clear();
};
