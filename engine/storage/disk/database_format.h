#pragma once
// The layout of a disk database file: the 76-byte main header at the
// database start S, the crypto block, the object-id block and counter, and
// the page area with its fixed map pages. docs/file-format.md draws it.
//
// The header and blocks are held in memory in their file form (byte arrays)
// and read and written through typed accessors, so that what is written is
// exactly what the file holds, reserved bytes included.

#include <string>

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/types.h"

class TABSDatabaseFile;

// "VUD0AVOVIZADIRAR": the fourth character is the digit zero.
inline constexpr char DatabaseSignature[] = "VUD0AVOVIZADIRAR";
constexpr Integer DatabaseSignatureSize = 16;
constexpr Integer MainHeaderSize = 76;
constexpr Integer CryptoBlockSize = 280;
constexpr Integer CryptoCheckDataSize = 256;
constexpr Integer ObjectIdBlockSize = 20;
constexpr double DatabaseFormatVersion = 4.84;
// Files of an older version need repair.
constexpr double MinimumFormatVersion = 2.99;
// Whether a stored format version is older than Than. Versions are
// hundredths, so a stored value within half a hundredth of a version is that
// version: a bit flipped low in the stored double does not make a current
// file an old one. A value that is no number at all counts as older.
bool IsOlderFormatVersion(double Version, double Than);
constexpr Byte DatabaseStateCommitting = 1;
constexpr Byte DatabaseStateConsistent = 2;
constexpr Integer SystemDirectoryPageNo = 2;
// A page given to a session of a shared database carries, on the disk and
// until the session commits it, the stamp "PEND" and the session's slot
// (u32) in the last 8 bytes of its header, which nothing else uses.
constexpr Integer PendingStampOffset = 32;
inline constexpr char PendingStampText[] = "PEND";
// The signature search reads the file in chunks that overlap by the
// signature length.
constexpr Integer SignatureSearchChunkSize = 10000;

// ptUnknownPage: the dataset framework's parameter types own ptUnknown.
enum TABSPageType : Word {
  ptUnknownPage = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};

// The name of a page type for messages; 30382 for 13 and above.
AnsiString PageTypeName(Word PageType);
// "Wrong page type. Found '%s', but wanted: '%s'" with the caller's code.
EABSException WrongPageTypeError(Integer ErrorCode, Word Found, Word Wanted);

// Pages of these types are never enciphered: the free-space maps, and the
// direct-access files (active sessions, table locks) whose bytes other
// processes read and lock in place.
bool IsPlainPageType(Word PageType);

// Whether page n is a map page: a multiple of PFSSpan or of EAMSpan, or one
// past a number that is a multiple of both (the EAM page that yields its
// place to a PFS page).
bool IsMapPageNumber(Int64 PageNo, Int64 PFSSpan, Int64 EAMSpan);

// The main header (76 bytes at S). A new object is the creation template:
// signature, crypto block offset 76, version 4.84, TotalPageCount 0,
// LastUsedPage -1, State 2, everything else 0.
class TABSMainHeader {
 public:
  TABSMainHeader();
  std::string GetSignature() const;
  SmallInt GetCryptoBlockOffset() const;
  double GetVersion() const;
  void SetVersion(double Value);
  Word GetPageSize() const;
  void SetPageSize(Word Value);
  Word GetPagesPerExtent() const;
  void SetPagesPerExtent(Word Value);
  Cardinal GetTotalPageCount() const;
  void SetTotalPageCount(Cardinal Value);
  Integer GetLastUsedPage() const;
  void SetLastUsedPage(Integer Value);
  Cardinal GetChangeCounter() const;
  void SetChangeCounter(Cardinal Value);
  Byte GetState() const;
  void SetState(Byte Value);
  Byte GetEncrypted() const;
  void SetEncrypted(Byte Value);
  // The salt of the change the file is in, or was last in (u32 at offset
  // 44, in the bytes the format reserves): every change draws a new one,
  // writes it with State 1 and into its journal's start, so that a journal
  // is played back only onto the file whose change wrote it. 0 in files
  // that no change of this version has written.
  Cardinal GetSalt() const;
  void SetSalt(Cardinal Value);

  Byte Bytes[MainHeaderSize];
};

// The crypto block (280 bytes): block size, cipher id, 256 check bytes
// (stored enciphered), the CRC-32 of the plain check bytes. A new object has
// block size 280 and zeros elsewhere.
class TABSCryptoBlock {
 public:
  TABSCryptoBlock();
  SmallInt GetBlockSize() const;
  Byte GetCipherId() const;
  void SetCipherId(Byte Value);
  Byte* GetCheckData() { return Bytes + 4; }
  const Byte* GetCheckData() const { return Bytes + 4; }
  Cardinal GetCheckCRC() const;
  void SetCheckCRC(Cardinal Value);

  Byte Bytes[CryptoBlockSize];
};

// The object-id block (20 bytes): its own length (the counter follows at
// that distance from the block start), then reserved zeros.
class TABSObjectIdBlock {
 public:
  TABSObjectIdBlock();
  SmallInt GetLength() const;
  void SetLength(SmallInt Value);

  Byte Bytes[ObjectIdBlockSize];
};

// The offset S of the first header inside the file: 0 when the file starts
// with one, else the first offset, scanning chunks of 10000 bytes that
// overlap by 16, holding the signature followed by crypto block offset 76
// with all 76 header bytes inside the file; -1 when there is none. The file
// position is restored.
Int64 FindDatabaseSignature(TABSDatabaseFile& File);
