/*
 * Gives typed access to the fixed blocks at the start of a database file and finds where such a
 * start lies. The block classes keep raw bytes in file form, and their getters and setters convert
 * little-endian numbers at fixed offsets, so a block can be read or written in one piece. The
 * search accepts a place only where the signature is followed by the crypto block offset that a
 * new main header stores, so constructor and search must agree on it. Small helpers name page
 * types and tell page kinds and format versions apart.
 */
#include "engine/storage/disk/database_format.h"

#include <cstring>
#include <vector>

#include "engine/foundation/reserved_words.h"
#include "engine/storage/disk/database_file.h"
#include "engine/foundation/byte_order.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

AnsiString PageTypeName(Word PageType) {
  if (PageType >= PageTypeCount) throw EABSException(30382, "Unknown Page Type: (%d)", {Integer{PageType}});
  return AnsiString(PageTypeNames[PageType]);
}

// Builds the exception and returns it; the caller does the throwing. Calling PageTypeName here
// would throw 30382 for an unknown type and lose the caller's own code.
EABSException WrongPageTypeError(Integer ErrorCode, Word Found, Word Wanted) {
  // A stored type of 13 or more has no name; the message then shows its number.
  auto name = [](Word t) {
    if (t < PageTypeCount) return AnsiString(PageTypeNames[t]);
    AnsiString number = "(";
    number += std::to_string(t);
    number += ')';
    return number;
  };
  return EABSException(ErrorCode, "Wrong page type. Found '%s', but wanted: '%s'", {name(Found), name(Wanted)});
}

bool IsPlainPageType(Word PageType) {
  return PageType == ptEAM || PageType == ptPFS || PageType == ptActiveSessionList || PageType == ptTableLocks;
}

// Both spans must be above zero, as they divide. With spans 8 and 4, page 8 is a multiple of both
// and page 9 leaves 1 for each, so both are map pages; page 5 leaves 5 and 1 and is not.
bool IsMapPageNumber(Int64 PageNo, Int64 PFSSpan, Int64 EAMSpan) {
  if (PageNo < 0) return false;
  // Asked for every page read: two divisions, not four, and 32-bit ones
  // where the numbers allow.
  if (PageNo <= UINT32_MAX && PFSSpan <= UINT32_MAX && EAMSpan <= UINT32_MAX) {
    const uint32_t pfs = static_cast<uint32_t>(PageNo) % static_cast<uint32_t>(PFSSpan);
    const uint32_t eam = static_cast<uint32_t>(PageNo) % static_cast<uint32_t>(EAMSpan);
    return pfs == 0 || eam == 0 || (pfs == 1 && eam == 1);
  }
  const Int64 pfs = PageNo % PFSSpan;
  const Int64 eam = PageNo % EAMSpan;
  return pfs == 0 || eam == 0 || (pfs == 1 && eam == 1);
}

TABSMainHeader::TABSMainHeader() {
  // Zeroing comes first, so reserved bytes and the fields not set below reach the file as 0.
  std::memset(Bytes, 0, sizeof Bytes);
  std::memcpy(Bytes, DatabaseSignature, DatabaseSignatureSize);
  StoreLE<int16_t>(Bytes + 16, static_cast<int16_t>(MainHeaderSize));
  SetVersion(DatabaseFormatVersion);
  SetLastUsedPage(-1);
  SetState(DatabaseStateConsistent);
}

std::string TABSMainHeader::GetSignature() const {
  return std::string(reinterpret_cast<const char*>(Bytes), DatabaseSignatureSize);
}
SmallInt TABSMainHeader::GetCryptoBlockOffset() const { return LoadLE<int16_t>(Bytes + 16); }
// The fields are packed back to back, so offset 18 is not aligned for a double; it has to go
// through LoadLE and StoreLE, not through a pointer cast.
double TABSMainHeader::GetVersion() const { return LoadLE<double>(Bytes + 18); }
void TABSMainHeader::SetVersion(double Value) { StoreLE<double>(Bytes + 18, Value); }
Word TABSMainHeader::GetPageSize() const { return LoadLE<uint16_t>(Bytes + 26); }
void TABSMainHeader::SetPageSize(Word Value) { StoreLE<uint16_t>(Bytes + 26, Value); }
Word TABSMainHeader::GetPagesPerExtent() const { return LoadLE<uint16_t>(Bytes + 28); }
void TABSMainHeader::SetPagesPerExtent(Word Value) { StoreLE<uint16_t>(Bytes + 28, Value); }
Cardinal TABSMainHeader::GetTotalPageCount() const { return LoadLE<uint32_t>(Bytes + 30); }
void TABSMainHeader::SetTotalPageCount(Cardinal Value) { StoreLE<uint32_t>(Bytes + 30, Value); }
Integer TABSMainHeader::GetLastUsedPage() const { return LoadLE<int32_t>(Bytes + 34); }
void TABSMainHeader::SetLastUsedPage(Integer Value) { StoreLE<int32_t>(Bytes + 34, Value); }
Cardinal TABSMainHeader::GetChangeCounter() const { return LoadLE<uint32_t>(Bytes + 38); }
void TABSMainHeader::SetChangeCounter(Cardinal Value) { StoreLE<uint32_t>(Bytes + 38, Value); }
Byte TABSMainHeader::GetState() const { return Bytes[42]; }
void TABSMainHeader::SetState(Byte Value) { Bytes[42] = Value; }
Byte TABSMainHeader::GetEncrypted() const { return Bytes[43]; }
void TABSMainHeader::SetEncrypted(Byte Value) { Bytes[43] = Value; }
Cardinal TABSMainHeader::GetSalt() const { return LoadLE<uint32_t>(Bytes + 44); }
void TABSMainHeader::SetSalt(Cardinal Value) { StoreLE<uint32_t>(Bytes + 44, Value); }

// A comparison with NaN is false, so the negated >= makes NaN older. Against 2.99 the limit is
// 2.985: 2.986 is not older, 2.98 is.
bool IsOlderFormatVersion(double Version, double Than) { return !(Version >= Than - 0.005); }

TABSCryptoBlock::TABSCryptoBlock() {
  std::memset(Bytes, 0, sizeof Bytes);
  StoreLE<int16_t>(Bytes, static_cast<int16_t>(CryptoBlockSize));
}
SmallInt TABSCryptoBlock::GetBlockSize() const { return LoadLE<int16_t>(Bytes); }
Byte TABSCryptoBlock::GetCipherId() const { return Bytes[2]; }
void TABSCryptoBlock::SetCipherId(Byte Value) { Bytes[2] = Value; }
Cardinal TABSCryptoBlock::GetCheckCRC() const { return LoadLE<uint32_t>(Bytes + 260); }
void TABSCryptoBlock::SetCheckCRC(Cardinal Value) { StoreLE<uint32_t>(Bytes + 260, Value); }

TABSObjectIdBlock::TABSObjectIdBlock() {
  std::memset(Bytes, 0, sizeof Bytes);
  SetLength(static_cast<SmallInt>(ObjectIdBlockSize));
}
SmallInt TABSObjectIdBlock::GetLength() const { return LoadLE<int16_t>(Bytes); }
void TABSObjectIdBlock::SetLength(SmallInt Value) { StoreLE<int16_t>(Bytes, Value); }

namespace {

// Whether a header can start at X, whose signature bytes are known to match.
// The crypto block offset right behind the signature may lie past the end of
// the chunk in hand; it is then read from the file.
bool AcceptCandidate(TABSDatabaseFile& File, Int64 FileSize, Int64 X, const Byte* Chunk, Integer ChunkLen,
                     Integer I) {
  if (X + MainHeaderSize > FileSize) return false;
  Byte offset[2];
  // The two offset bytes lie at I + 16 and I + 17. A match at 9984 in a chunk of 10000 would need
  // 10002 bytes, so they come from the file.
  if (I + 18 <= ChunkLen) {
    std::memcpy(offset, Chunk + I + 16, 2);
  } else if (!File.ReadBuffer(offset, X + 16, 2)) {
    return false;
  }
  return LoadLE<int16_t>(offset) == MainHeaderSize;
}

}  // namespace

Int64 FindDatabaseSignature(TABSDatabaseFile& File) {
  Int64 saved = File.GetPosition();
  Int64 size = File.GetSize();
  Int64 found = -1;
  Byte head[DatabaseSignatureSize + MainHeaderSize];
  // A header at 0 is tried first with one read of 92 bytes. If that fails, the scan below starts
  // at 0 again, so a shorter file with a whole header is still covered.
  if (File.ReadBuffer(head, 0, sizeof head) &&
      std::memcmp(head, DatabaseSignature, DatabaseSignatureSize) == 0 &&
      AcceptCandidate(File, size, 0, head, sizeof head, 0)) {
    found = 0;
  } else {
    std::vector<Byte> chunk(SignatureSearchChunkSize);
    // Each step is 10000 - 16 = 9984, so a signature cut off by the end of one chunk lies whole in
    // the next: one at 9990 is found at index 6 of the second chunk.
    for (Int64 p = 0; found < 0 && p < size; p += SignatureSearchChunkSize - DatabaseSignatureSize) {
      Integer avail = static_cast<Integer>(std::min<Int64>(SignatureSearchChunkSize, size - p));
      if (!File.ReadBuffer(chunk.data(), p, avail)) break;
      for (Integer i = 0; i <= avail - DatabaseSignatureSize; ++i) {
        if (chunk[i] == 'V' && std::memcmp(chunk.data() + i, DatabaseSignature, DatabaseSignatureSize) == 0 &&
            AcceptCandidate(File, size, p + i, chunk.data(), avail, i)) {
          found = p + i;
          break;
        }
      }
    }
  }
  File.SetPosition(saved);
  return found;
}
