/*
 * Reads an Absolute-style page file from a memory image, without changing it, and collects what it
 * finds in a TFileFacts record. Checking goes in two stages: the header fixes the page geometry
 * and the map pages give the set of used pages, then a walk from the directory page follows
 * internal files, tables, B-trees, records and BLOBs. The walk claims each page it reaches for one
 * owner, so a second arrival is a problem and a used page without an owner is a leak. CheckFile
 * runs the first stage alone; CheckContents adds the walk when the geometry is usable. Damage is
 * added to the problem list and checking goes on where the remaining data can still be located.
 */
#include "tools/file_checker/file_checker.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>

namespace file_checker {

namespace {

// Little-endian numbers at a pointer.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
// sign bit of an int.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t{Le32(p + 4)} << 32; }

// Page types.
enum : uint16_t {
  // These values are compared with the 16-bit word at byte 8 of a page header.
  kEamPage = 2, kPfsPage = 3, kDirectoryPage = 4, kSessionsPage = 5, kTableListPage = 6, kLocksPage = 7,
  kMetadataPage = 8, kCountersPage = 9, kRecordPage = 10, kBlobPage = 11, kIndexPage = 12
};

// The write counter of a freed page.
constexpr uint32_t kFreedCounter = 0x7FFFFFFF;

// Joins the arguments into one message with a fold over the stream operator. A uint8_t would be
// printed as a character, which is why callers wrap such values in int{...}.
template <class... A>
void Problem(TFileFacts& Facts, const A&... What) {
  std::ostringstream s;
  (s << ... << What);
  Facts.Problems.push_back(s.str());
}

// The file image with its geometry: page access and the two maps.
struct TFileImage {
  // Pointers from Page, and with them the walk's record map and tree entries, point into this
  // buffer; it must not be resized or replaced while a check runs.
  std::vector<uint8_t> Bytes;
  TFileFacts Facts;
  // DS is the page size less the 40-byte page header, and PPE the pages per extent. A PFS page has
  // one bit per page, so it covers DS * 8 pages; an EAM page has two bits per extent, so it covers
  // DS * 4 * PPE pages.
  int64_t DS = 0, PPE = 0, PFSSpan = 0, EAMSpan = 0;

  // Where both spans meet, the PFS page takes the position and the EAM page moves to the next one.
  // With DS 4056 and PPE 8 the spans are 32448 and 129792: pages 0, 32448 and 129792 are PFS
  // pages, 1 and 129793 EAM pages. Both spans must be non-zero, which CheckFileLevel ensures
  // before its first call.
  bool IsMap(int64_t n) const {
    return n % PFSSpan == 0 || n % EAMSpan == 0 || ((n - 1) % PFSSpan == 0 && (n - 1) % EAMSpan == 0);
  }
  // Page n, or nullptr when it lies outside the page count or the file.
  const uint8_t* Page(int64_t n) const {
    // The range test comes before the cast to size_t, so a negative link such as -1 gives nullptr
    // and not a huge offset.
    if (n < 0 || n >= Facts.Total) return nullptr;
    const size_t at = Facts.PageArea + static_cast<size_t>(n) * Facts.PageSize;
    return at + Facts.PageSize <= Bytes.size() ? Bytes.data() + at : nullptr;
  }
  // The PFS page for n is the nearest multiple of PFSSpan at or below it, with the lowest bit of a
  // byte first. With a span of 32448, page 32451 is bit 3 of the first data byte of page 32448. A
  // page whose PFS page cannot be read counts as unused.
  bool IsUsed(int64_t n) const {
    const uint8_t* pfs = Page(n / PFSSpan * PFSSpan);
    const int64_t bit = n % PFSSpan;
    return pfs != nullptr && (pfs[40 + bit / 8] >> (bit % 8) & 1) != 0;
  }
};

// Header, file size, map pages and free pages; false when the file holds
// no header whose geometry the walk could use.
bool CheckFileLevel(TFileImage& F, size_t Start) {
  TFileFacts& f = F.Facts;
  const std::vector<uint8_t>& b = F.Bytes;
  f.Start = Start;
  // The size is tested first so that the subtraction cannot wrap, and Start is compared with the
  // difference so that a huge Start cannot overflow a sum. Past this point the fixed header fields
  // can be read without further tests.
  if (b.size() < 380 || Start > b.size() - 380) {
    Problem(f, "the file holds ", b.size(), " bytes, too few for a database starting at ", Start);
    return false;
  }
  // A wrong signature is reported but does not end the check; the geometry fields below decide
  // whether the pages can be read.
  if (std::memcmp(b.data() + Start, "VUD0AVOVIZADIRAR", 16) != 0)
    Problem(f, "no database signature at ", Start);
  f.PageSize = Le16(&b[Start + 26]);
  F.PPE = Le16(&b[Start + 28]);
  f.Total = Le32(&b[Start + 30]);
  // Read as signed so that 0xFFFFFFFF becomes -1, the value that highest keeps when no page
  // outside the maps is used.
  f.LastUsed = static_cast<int32_t>(Le32(&b[Start + 34]));
  f.ChangeCounter = Le32(&b[Start + 38]);
  f.State = b[Start + 42];
  if (f.State != 2) Problem(f, "State ", int{f.State}, ": a change did not finish");
  // The reserved bytes: the salt of the last change, then zeros.
  f.Salt = Le32(&b[Start + 44]);
  if (std::any_of(&b[Start + 48], &b[Start + 76], [](uint8_t c) { return c != 0; }))
    Problem(f, "the header's reserved bytes 48..75 are not zero");
  // The blocks before the page area are found one from another: the header gives the crypto
  // block's offset, 280 bytes later comes a block that starts with its own size, then a 4-byte
  // counter, then page 0. With a crypto offset of 100 and a second block of 20 bytes, the page
  // area starts at 404.
  const size_t crypto = Start + Le16(&b[Start + 16]);
  const size_t objectIds = crypto + 280;
  if (objectIds + 2 > b.size()) {
    Problem(f, "the crypto block at ", crypto, " lies beyond the file");
    return false;
  }
  if (Le16(&b[crypto]) != 280) Problem(f, "crypto block size ", Le16(&b[crypto]), ", wanted 280");
  const size_t counter = objectIds + Le16(&b[objectIds]);
  f.PageArea = counter + 4;
  // A page no larger than its header, or an extent of no pages, would make the spans below zero or
  // negative, and IsMap and IsUsed divide by them.
  if (f.PageSize <= 40 || F.PPE == 0) {
    Problem(f, "page size ", f.PageSize, ", pages per extent ", F.PPE);
    return false;
  }
  // The product is taken in 64 bits, as a 32-bit page count times the page size can exceed 32
  // bits. A mismatch does not stop the check, because Page tests each access against the real file
  // size.
  if (b.size() != f.PageArea + static_cast<uint64_t>(f.Total) * f.PageSize)
    Problem(f, "the file holds ", b.size(), " bytes; its page area at ", f.PageArea, " and ", f.Total, " pages of ",
            f.PageSize, " bytes make ", f.PageArea + static_cast<uint64_t>(f.Total) * f.PageSize);
  F.DS = f.PageSize - 40;
  F.PFSSpan = F.DS * 8;
  F.EAMSpan = F.DS * 4 * F.PPE;
  // A map page at the very end would describe no page after it.
  if (f.Total > 0 && F.IsMap(f.Total - 1)) Problem(f, "the file ends on map page ", f.Total - 1);
  // Map pages are left out of highest and of UsedPages, since the loop below goes on before
  // reaching either.
  int64_t highest = -1;
  // In a file shorter than its page count says, the loop ends at the first page that is not wholly
  // there.
  for (int64_t n = 0; n < f.Total && F.Page(n) != nullptr; ++n) {
    const uint8_t* p = F.Page(n);
    const bool pfs = n % F.PFSSpan == 0;
    // The PFS test comes first because a position that is a multiple of both spans belongs to the
    // PFS page.
    if (pfs || F.IsMap(n)) {
      if (Le16(p + 8) != (pfs ? kPfsPage : kEamPage) || std::memcmp(p, "ABSP", 4) != 0)
        Problem(f, "map page ", n, " is no ", pfs ? "PFS" : "EAM", " page");
      if (!F.IsUsed(n)) Problem(f, "map page ", n, " is not flagged used");
      continue;
    }
    if (F.IsUsed(n)) {
      // The content walk later takes the claimed pages away from this set; what remains are the
      // leaks.
      f.UsedPages.insert(n);
      highest = n;
    } else if (Le32(p + 4) != kFreedCounter &&
               std::any_of(p, p + f.PageSize, [](uint8_t c) { return c != 0; })) {
      // Pages come back free with the freed page's write counter, and
      // growth adds zeros: anything else is a page a change wrote and the
      // maps do not own.
      Problem(f, "free page ", n, " holds a page of type ", Le16(p + 8), " with write counter ", Le32(p + 4));
    }
  }
  // EAM values: never 2; 3 only when every page of the extent is used.
  for (int64_t k = 0; k * F.EAMSpan < f.Total; ++k) {
    // The same shift by one page as in IsMap: an EAM page whose place is also a PFS position lies
    // one page further on.
    const int64_t eamPage = k * F.EAMSpan % F.PFSSpan == 0 ? k * F.EAMSpan + 1 : k * F.EAMSpan;
    const uint8_t* eam = F.Page(eamPage);
    // Later EAM pages lie at higher page numbers, so once one is outside the file the rest are
    // too.
    if (eam == nullptr) break;
    for (int64_t s = 0; s < F.DS * 4; ++s) {
      // Four extents share a byte, the lowest two bits first: s = 5 is read from byte 41 of the
      // page, shifted right by 2.
      const int v = eam[40 + s / 4] >> (s % 4 * 2) & 3;
      // Extents are numbered through all EAM pages. With DS 4056 one page covers 16224 extents, so
      // slot 0 of the second EAM page is extent 16224.
      const int64_t e = k * F.DS * 4 + s;
      if (v == 2) Problem(f, "extent ", e, " has map value 2");
      if (v != 3) continue;
      // Map pages count as taken, and a page past the page count counts as free, so a full mark on
      // an extent that reaches beyond the file is a problem. The break keeps it to one message per
      // extent.
      for (int64_t n = e * F.PPE; n < (e + 1) * F.PPE; ++n)
        if (!(n < f.Total && (F.IsUsed(n) || F.IsMap(n)))) {
          Problem(f, "extent ", e, " is marked full, page ", n, " is free");
          break;
        }
    }
  }
  if (f.LastUsed != highest) Problem(f, "LastUsedPage is ", f.LastUsed, ", the highest used page ", highest);
  return true;
}

// Sequential reads of a byte stream (metadata); a read past the end
// returns zeros and clears Ok.
struct TStreamReader {
  // Held by reference, so the stream must outlive the reader.
  const std::vector<uint8_t>& B;
  size_t Pos = 0;
  bool Ok = true;
  // Pos never passes the end of B, so the subtraction cannot wrap. Once a read has failed, later
  // ones fail as well, and a parser can run on and test Ok at the end of a group of reads.
  const uint8_t* Take(size_t n) {
    if (!Ok || B.size() - Pos < n) {
      Ok = false;
      return nullptr;
    }
    Pos += n;
    return B.data() + Pos - n;
  }
  uint8_t U8() {
    const uint8_t* p = Take(1);
    return p ? *p : 0;
  }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return p ? Le32(p) : 0;
  }
  std::string Name() {
    // A failed length read gives 0, and Take then returns nullptr because Ok is already false, so
    // the result is an empty name.
    const size_t n = U8();
    const uint8_t* p = Take(n);
    return p ? std::string(p, p + n) : std::string();
  }
  // A typed value: type, null flag, then size and bytes unless null.
  void SkipValue() {
    // The size has to be read before Take moves on, and a null value has neither size nor bytes,
    // so the flag decides how far the stream advances.
    U8();
    if (U8() == 0) Take(U32());
  }
};

// One field of a table. The BLOB settings are filled only for BLOB types, and StoredOffset is set
// after the whole stream has parsed, when all field sizes are known.
struct TFieldInfo {
  std::string Name;
  uint8_t Base = 0;
  uint32_t StoredSize = 0;
  uint32_t StoredOffset = 0;
  uint8_t BlobAlgorithm = 0;
  uint8_t BlobMode = 0;
  uint32_t BlobBlockSize = 0;
  bool IsBlob() const { return Base >= 18 && Base <= 20; }
};
// The column refers to its field by name; CheckRecordIndex finds the field ignoring case.
struct TIndexColumn {
  std::string Field;
  bool Descending = false;
  bool CaseInsensitive = false;
};
struct TIndexInfo {
  std::string Name;
  // 0xFFFFFFFF stands for no tree; CheckTable passes over such an index.
  uint32_t Root = 0xFFFFFFFF;
  std::vector<TIndexColumn> Columns;
};
struct TMetadata {
  std::vector<TFieldInfo> Fields;
  std::vector<TIndexInfo> Indexes;
  uint32_t RecordPageIndexRoot = 0xFFFFFFFF;
  uint32_t BlobPageIndexRoot = 0xFFFFFFFF;
  // Size of a whole stored record, its null bitmap included.
  uint32_t RecordSize = 0;
};

// Bytes of a stored value of a base type; 0 for an unknown type.
uint32_t StoredValueSize(uint8_t Base, uint32_t Declared) {
  switch (Base) {
    // One byte more than declared, for the terminator: a declared length of 20 takes 21 bytes here
    // and 42 in the two-byte types below.
    case 1: case 3: return Declared + 1;
    // From 0x7FFFFFFF on, the doubled size would not fit 32 bits, so it is given as 0, which
    // ParseMetadata refuses.
    case 2: case 4: return Declared >= 0x7FFFFFFF ? 0 : (Declared + 1) * 2;
    case 5: case 9: return 1;
    case 6: case 10: case 21: return 2;
    case 7: case 11: case 12: case 15: case 16: return 4;
    case 8: case 13: case 17: case 22: return 8;
    case 14: return 10;
    case 18: case 19: case 20: return 6;  // the BLOB reference
    case 23: return Declared;
    case 24: return Declared + 2;  // the length word, then the bytes
    default: return 0;
  }
}

// The metadata stream: field, index and constraint definitions, then the
// roots of the record-page and BLOB-page indexes. False, with Why set, when
// it does not parse to its end.
bool ParseMetadata(const std::vector<uint8_t>& Stream, TMetadata& M, std::string& Why) {
  TStreamReader r{Stream};
  const uint32_t fields = r.U32();
  // The count comes from the file and may be any 32-bit number; testing Ok ends the loop soon
  // after the stream runs out. The loops below do the same.
  for (uint32_t i = 0; i < fields && r.Ok; ++i) {
    TFieldInfo f;
    f.Name = r.Name();
    r.U32();  // object id
    f.Base = r.U8();
    r.U8();  // advanced type
    const uint32_t declared = r.U32();
    // These six bytes are present for BLOB fields only. Reading them for another type, or leaving
    // them out here, would shift everything that follows.
    if (f.IsBlob()) {
      f.BlobAlgorithm = r.U8();
      f.BlobMode = r.U8();
      f.BlobBlockSize = r.U32();
    }
    r.Take(4 * 8 + 1);  // autoincrement settings
    r.SkipValue();      // default value
    f.StoredSize = StoredValueSize(f.Base, declared);
    // When the stream has ended early, the type reads as zero and has no size either. The Ok test
    // leaves that case to the final check, which names the real cause.
    if (f.StoredSize == 0 && r.Ok) {
      Why = "field '" + f.Name + "' of base type " + std::to_string(f.Base);
      return false;
    }
    M.Fields.push_back(f);
  }
  const uint32_t indexes = r.U32();
  for (uint32_t i = 0; i < indexes && r.Ok; ++i) {
    TIndexInfo x;
    x.Name = r.Name();
    r.U32();      // object id
    r.Take(3);    // flags, unique, primary
    // The column count comes before the root page, and the columns themselves after it.
    const uint32_t columns = r.U32();
    x.Root = r.U32();
    for (uint32_t c = 0; c < columns && r.Ok; ++c) {
      TIndexColumn col;
      col.Field = r.Name();
      col.Descending = r.U8() != 0;
      col.CaseInsensitive = r.U8() != 0;
      r.U32();  // column value
      x.Columns.push_back(col);
    }
    M.Indexes.push_back(x);
  }
  const uint32_t constraints = r.U32();
  for (uint32_t i = 0; i < constraints && r.Ok; ++i) {
    const uint8_t type = r.U8();
    r.Name();
    r.U32();
    r.Take(12);  // three object ids
    // The constraint types share the fields read above and differ from here on. The stream gives
    // no total length for a constraint, so each form must be consumed exactly.
    if (type == 3 || type == 4) {  // not null, check: names with 1-byte counts
      for (int n = 0; n < 3; ++n) r.Take(r.U8());
      if (type == 4) {
        r.SkipValue();
        r.SkipValue();
      }
    } else if (type == 0 || type == 2) {  // primary, unique: 4-byte counts
      for (int n = 0; n < 3; ++n) r.Take(r.U32());
      const uint32_t entries = r.U32();
      for (uint32_t e = 0; e < entries && r.Ok; ++e) {
        r.U32();
        r.Take(r.U32());
      }
    } else {
      // The length of an unknown form cannot be told, so nothing after it could be read at the
      // right place.
      Why = "constraint type " + std::to_string(type);
      return false;
    }
  }
  M.RecordPageIndexRoot = r.U32();
  M.BlobPageIndexRoot = r.U32();
  // Both conditions matter: a layout read wrongly may still end without a failed read, but then
  // usually leaves bytes over.
  if (!r.Ok || r.Pos != Stream.size()) {
    Why = r.Ok ? std::to_string(Stream.size() - r.Pos) + " bytes left over" : "the stream ends early";
    return false;
  }
  // A record starts with one null bit per field, rounded up to bytes, and the values follow in
  // field order without padding. With 9 fields the bitmap takes 2 bytes; a 4-byte first field lies
  // at 2 and the second field at 6.
  uint64_t offset = (M.Fields.size() + 7) / 8;
  for (TFieldInfo& f : M.Fields) {
    f.StoredOffset = static_cast<uint32_t>(offset);
    offset += f.StoredSize;
    // The sum is 64 bits wide and tested after each field, so it cannot wrap, and the offsets and
    // RecordSize always fit their 32-bit members.
    if (offset > 0xFFFFFF) {
      Why = "records of more than " + std::to_string(offset) + " bytes";
      return false;
    }
  }
  M.RecordSize = static_cast<uint32_t>(offset);
  return true;
}

// The raw CRC of the format: reflected 0xEDB88320, start 0, no final xor.
uint32_t RawCrc(const uint8_t* p, size_t n) {
  // zlib's crc32 inverts the register on entry and on return. Passing all ones makes the register
  // start at 0, and the outer inversion undoes the final one. Empty input is answered directly,
  // since crc32 returns its initial value for a null pointer.
  return n == 0 ? 0 : ~static_cast<uint32_t>(crc32(0xFFFFFFFFu, p, static_cast<uInt>(n)));
}

// Inflates Size bytes compressed with algorithm 1 (zlib) or 2 (bzip2).
std::optional<std::vector<uint8_t>> Decompress(uint8_t Algorithm, const uint8_t* p, size_t n, uint32_t Size) {
  // zlib expands one byte to at most about a thousand: a damaged size is
  // refused before it is allocated.
  if (Size > (1u << 28) || (Algorithm == 1 && Size / 1100 > n)) return std::nullopt;
  // The spare byte lets a stream that yields more than Size show up as got != Size, and keeps the
  // buffer non-empty when Size is 0.
  std::vector<uint8_t> out(Size + 1);
  bool ok = false;
  if (Algorithm == 1) {
    uLongf got = Size + 1;
    ok = uncompress(out.data(), &got, p, static_cast<uLong>(n)) == Z_OK && got == Size;
  } else if (Algorithm == 2) {
    // got holds the room on entry and the bytes written on return, as with zlib above. The bzip2
    // call takes a non-const source pointer, hence the cast.
    unsigned got = Size + 1;
    ok = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &got,
                                    const_cast<char*>(reinterpret_cast<const char*>(p)), static_cast<unsigned>(n), 0,
                                    0) == BZ_OK &&
         got == Size;
  }
  if (!ok) return std::nullopt;
  out.resize(Size);
  return out;
}

// Lies outside the -1, 0 and 1 of a real comparison, so callers must test for it before they use
// the sign.
constexpr int kUnknownOrder = 2;

// Bytewise comparable keys of a record index: one part per column, a null
// byte then the stored value; NULLs and types whose order is the engine's
// own (text, floating point) give kUnknownOrder.
class TRecordKeyOrder {
 public:
  // Where one column lies in the key and in the record. Offset is the place of the null byte, the
  // value follows at Offset + 1, and Width counts the value without the null byte. FieldNo picks
  // the null bit in the record and StoredOffset the value there.
  struct TPart {
    uint32_t Offset = 0, Width = 0;
    uint8_t Base = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
    uint32_t FieldNo = 0, StoredOffset = 0;
  };
  std::vector<TPart> Parts;
  uint32_t KeySize = 0;

  // The first column that differs decides. A column that cannot be ordered ends the comparison as
  // unknown, even if later columns would differ, because their order counts only when the earlier
  // ones are equal.
  int Compare(const uint8_t* A, const uint8_t* B) const {
    for (const TPart& p : Parts) {
      if (A[p.Offset] != 0 || B[p.Offset] != 0) return kUnknownOrder;
      int c = CompareValues(p.Base, A + p.Offset + 1, B + p.Offset + 1);
      // Tested before the sign is turned for a descending column: -2 would no longer be recognised
      // as kUnknownOrder.
      if (c == kUnknownOrder) return c;
      if (p.Descending) c = -c;
      if (c != 0) return c;
    }
    return 0;
  }

 private:
  template <class T>
  static int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
  }
  // Types 5 to 8, 15 and 16 compare as signed numbers and 9 to 11 as unsigned ones. The bytes are
  // little-endian, so comparing them in memory order would give a wrong result for values over one
  // byte.
  static int CompareValues(uint8_t Base, const uint8_t* a, const uint8_t* b) {
    switch (Base) {
      case 5: return Sign(static_cast<int8_t>(a[0]), static_cast<int8_t>(b[0]));
      case 6: return Sign(static_cast<int16_t>(Le16(a)), static_cast<int16_t>(Le16(b)));
      case 7: case 15: case 16: return Sign(static_cast<int32_t>(Le32(a)), static_cast<int32_t>(Le32(b)));
      case 8: return Sign(static_cast<int64_t>(Le64(a)), static_cast<int64_t>(Le64(b)));
      case 9: return Sign(a[0], b[0]);
      case 10: return Sign(Le16(a), Le16(b));
      case 11: return Sign(Le32(a), Le32(b));
      default: return kUnknownOrder;
    }
  }
};
// Walks the content from the directory page down. Each page goes through Claim before its content
// is trusted as part of a structure, which also ends loops in damaged links, as a page can be
// claimed once only. Use it after CheckFileLevel has returned true, for it relies on the geometry
// and on UsedPages.
class TContentWalk {
 public:
  explicit TContentWalk(TFileImage& Image) : F(Image), DS(Image.DS) {}

  void Run() {
    // An encrypted file yields this one problem and no leaks; without the return, every used page
    // would be listed as unreachable.
    if (F.Bytes[F.Facts.Start + 43] != 0) {
      Fail("the content walk reads plain files only; this one is encrypted");
      return;
    }
    CheckSystemFiles();
    // Runs after all claims are made. Structures below a point where the walk had to stop are
    // never claimed, so damage high up also shows as leaks. UsedPages holds only pages inside the
    // file, so Page cannot return nullptr here.
    for (int64_t n : F.Facts.UsedPages) {
      if (F.Facts.Owners.count(n) != 0) continue;
      F.Facts.Leaks.insert(n);
      ++F.Facts.LeaksByType[Le16(F.Page(n) + 8)];
    }
  }

 private:
  // One leaf entry: Key and Ref point into the file image, and Page is kept for messages.
  struct TLeafEntry {
    int64_t Page;
    const uint8_t* Key;
    const uint8_t* Ref;
  };
  // Prev and Next are the sibling links as stored; WalkTree compares them with the neighbours that
  // the descent found.
  struct TLevelPage {
    int64_t Page, Prev, Next;
  };
  // One B-tree: what it is, how its keys order, and what the walk found.
  struct TTree {
    std::string Owner;
    size_t LeafRefSize = 0;
    std::function<int(const uint8_t*, const uint8_t*)> KeyOrder;  // null: unordered
    std::function<int(const uint8_t*, const uint8_t*)> RefOrder;  // null: keys unique
    // Cleared when the descent had to be cut short, so that Leaves is incomplete. Wrong order,
    // links or flags are reported but leave it set.
    bool Ok = true;
    uint16_t KeySize = 0;
    int LeafDepth = -1;
    // Filled depth first, children from left to right, so that the entries stand in the tree's own
    // order.
    std::vector<TLeafEntry> Leaves;
    std::vector<std::vector<TLevelPage>> Levels;
  };
  struct TInternalFile {
    // Set once Content has been copied in full; the other members mean nothing before that.
    bool Ok = false;
    uint32_t Stored = 0, Uncompressed = 0;
    uint8_t Algorithm = 0;
    std::vector<uint8_t> Content;  // as stored
  };

  // Returns void, so that void methods can report and leave in one statement with return
  // Fail(...).
  template <class... A>
  void Fail(const A&... What) {
    Problem(F.Facts, What...);
  }

  // Does not test for a page outside the file: call it after a successful Claim or a test of Page.
  const uint8_t* Data(int64_t n) const { return F.Page(n) + 40; }
  // The link is signed, and -1 ends a chain.
  int64_t Next(int64_t n) const { return static_cast<int32_t>(Le32(F.Page(n) + 10)); }

  // Takes page n for Owner: it must lie in the file, be no map page, be
  // flagged used, carry the page signature and Type, and be reached for the
  // first time. False when its content must not be read.
  bool Claim(int64_t n, uint16_t Type, const std::string& Owner) {
    const uint8_t* p = F.Page(n);
    if (p == nullptr || F.IsMap(n)) {
      Fail(Owner, ": page ", n, p == nullptr ? " lies outside the file" : " is a map page");
      return false;
    }
    // The owner is recorded before the signature and type are tested, so a page that fails those
    // is reported here and not a second time as a leak.
    const auto [it, fresh] = F.Facts.Owners.emplace(n, Owner);
    if (!fresh) {
      Fail("page ", n, " reached twice: by ", it->second, " and by ", Owner);
      return false;
    }
    // FTable is null while the system files are read, whose pages belong to no table.
    if (FTable != nullptr) FTable->Pages.insert(n);
    // A missing used flag, like the freed counter below, is reported without refusing the page:
    // its content may still be good and lead to further pages.
    if (!F.IsUsed(n)) Fail(Owner, ": page ", n, " is not flagged used");
    if (std::memcmp(p, "ABSP", 4) != 0) {
      Fail(Owner, ": page ", n, " has no page signature");
      return false;
    }
    if (Le32(p + 4) > 0x7FFFFFFC) Fail(Owner, ": page ", n, " carries the freed page's write counter");
    if (Le16(p + 8) != Type) {
      Fail(Owner, ": page ", n, " has type ", Le16(p + 8), ", wanted ", Type);
      return false;
    }
    return true;
  }

  // ---- internal files: a chain of one type, 10-byte header in front

  TInternalFile ReadInternalFile(int64_t Start, uint16_t Type, const std::string& Owner) {
    TInternalFile file;
    std::vector<int64_t> chain;
    if (Start == -1) {
      Fail(Owner, ": no first page");
      return file;
    }
    // A chain that loops back ends here, because Claim refuses its second visit. Any refused page
    // gives up the whole file, with Ok still false.
    for (int64_t n = Start; n != -1; n = Next(n)) {
      if (!Claim(n, Type, Owner)) return file;
      chain.push_back(n);
    }
    // The 10-byte header holds its own size, the stored size at 1, the uncompressed size at 5 and
    // the algorithm at 9. It is at the start of the first page's data only.
    const uint8_t* head = Data(chain[0]);
    if (head[0] != 10) Fail(Owner, ": internal file header size ", int{head[0]});
    file.Stored = Le32(head + 1);
    file.Uncompressed = Le32(head + 5);
    file.Algorithm = head[9];
    // Widened to 64 bits so that a stored size near the 32-bit limit cannot wrap and pass. This
    // test also keeps chain[at / DS] below within the chain.
    if (uint64_t{file.Stored} + 10 > static_cast<uint64_t>(chain.size()) * DS) {
      Fail(Owner, ": ", chain.size(), " pages hold no ", file.Stored, " bytes");
      return file;
    }
    file.Content.reserve(file.Stored);
    for (uint64_t p = 0; p < file.Stored;) {
      // Content byte p lies at p + 10 in the chained data, behind the header. With DS 4056 the
      // first round copies 4046 bytes; then p + 10 is 4056, which is offset 0 of the second page.
      const uint64_t at = p + 10, offset = at % DS;
      const uint64_t n = std::min<uint64_t>(DS - offset, file.Stored - p);
      const uint8_t* from = Data(chain[at / DS]) + offset;
      file.Content.insert(file.Content.end(), from, from + n);
      p += n;
    }
    file.Ok = true;
    return file;
  }
  // A plain file (directory, table list, counters): stored as it is.
  TInternalFile ReadPlainFile(int64_t Start, uint16_t Type, const std::string& Owner) {
    TInternalFile file = ReadInternalFile(Start, Type, Owner);
    // Clearing Ok keeps callers from reading content that is compressed or of doubtful size.
    if (file.Ok && (file.Algorithm != 0 || file.Uncompressed != file.Stored)) {
      Fail(Owner, ": algorithm ", int{file.Algorithm}, ", ", file.Uncompressed, " bytes uncompressed of ", file.Stored);
      file.Ok = false;
    }
    return file;
  }
  // A direct-access file (sessions, table locks): plain, no uncompressed size.
  TInternalFile ReadDirectFile(int64_t Start, uint16_t Type, const std::string& Owner) {
    TInternalFile file = ReadInternalFile(Start, Type, Owner);
    if (file.Ok && (file.Algorithm != 0 || file.Uncompressed != 0)) {
      Fail(Owner, ": algorithm ", int{file.Algorithm}, ", uncompressed size ", file.Uncompressed);
      file.Ok = false;
    }
    return file;
  }

  // ---- the catalogue

  void CheckSystemFiles() {
    // Page 2 is the first page after the two maps at 0 and 1.
    const TInternalFile dir = ReadPlainFile(2, kDirectoryPage, "the system directory");
    if (!dir.Ok) return;
    if (dir.Stored % 5 != 0) Fail("the system directory holds ", dir.Stored, " bytes, no whole entries");
    // An entry is a file id byte and a signed start page. Lists are kept per id so that a repeated
    // entry can be reported; bytes after the last whole entry are not read.
    std::map<uint8_t, std::vector<int64_t>> entries;
    for (size_t i = 0; i + 5 <= dir.Content.size(); i += 5)
      entries[dir.Content[i]].push_back(static_cast<int32_t>(Le32(&dir.Content[i + 1])));
    // Looking up entries[id] also adds an empty list for a missing id. After this loop both ids
    // exist, so a map size other than 2 below can only mean a foreign id.
    for (uint8_t id : {1, 2})
      if (entries[id].size() != 1) Fail("the system directory has ", entries[id].size(), " entries of file ", int{id});
    if (entries.size() != 2) Fail("the system directory names files other than the table list and the sessions");
    if (entries[2].size() == 1) {
      const TInternalFile sessions = ReadDirectFile(entries[2][0], kSessionsPage, "the sessions file");
      // The sessions file holds one byte per connection slot, so its size is the connection limit.
      if (sessions.Ok) F.Facts.MaxConnections = sessions.Stored;
      if (sessions.Ok && sessions.Stored == 0) Fail("the sessions file has no slot");
    }
    if (entries[1].size() == 1) CheckTableList(entries[1][0]);
  }

  void CheckTableList(int64_t Start) {
    const TInternalFile list = ReadPlainFile(Start, kTableListPage, "the table list");
    if (!list.Ok) return;
    if (list.Stored % 272 != 0) Fail("the table list holds ", list.Stored, " bytes, no whole records");
    std::set<std::string> names;
    std::set<uint32_t> ids;
    for (size_t i = 0; i + 272 <= list.Content.size(); i += 272) {
      // A record is a length byte and the name, the object id at 256, and the start pages of
      // metadata, counters and lock file at 260, 264 and 268. The longest name, 255 bytes, ends
      // just before the object id.
      const uint8_t* r = &list.Content[i];
      TTableFacts t;
      t.Name.assign(r + 1, r + 1 + r[0]);
      t.ObjectID = Le32(r + 256);
      // Names that differ only in the case of ASCII letters count as the same table.
      std::string upper = t.Name;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!names.insert(upper).second) Fail("table '", t.Name, "' is listed twice");
      if (!ids.insert(t.ObjectID).second) Fail("table '", t.Name, "' shares object id ", t.ObjectID);
      F.Facts.Tables.push_back(t);
      // Taken after push_back and dropped before the next one, which could move the elements.
      // While it is set, Claim and CheckStoredBlob add to this table's facts.
      FTable = &F.Facts.Tables.back();
      CheckTable(*FTable, static_cast<int32_t>(Le32(r + 260)), static_cast<int32_t>(Le32(r + 264)),
                 static_cast<int32_t>(Le32(r + 268)));
      FTable = nullptr;
    }
  }

  // ---- one table

  void CheckTable(TTableFacts& T, int64_t MetadataStart, int64_t CountersStart, int64_t LockStart) {
    const std::string of = "table '" + T.Name + "' ";
    const TInternalFile locks = ReadDirectFile(LockStart, kLocksPage, of + "lock file");
    if (locks.Ok && (locks.Stored == 0 || locks.Stored % 12 != 0))
      Fail(of, "lock file of ", locks.Stored, " bytes: no whole slots");

    TMetadata m;
    const TInternalFile meta = ReadInternalFile(MetadataStart, kMetadataPage, of + "metadata");
    // Without readable metadata neither the record layout nor the index roots are known, so the
    // table ends here and its remaining pages appear as leaks.
    if (!meta.Ok) return;
    if (meta.Algorithm != 1) return Fail(of, "metadata stored with algorithm ", int{meta.Algorithm});
    const auto stream = Decompress(1, meta.Content.data(), meta.Content.size(), meta.Uncompressed);
    if (!stream) return Fail(of, "metadata does not inflate to ", meta.Uncompressed, " bytes");
    std::string why;
    if (!ParseMetadata(*stream, m, why)) return Fail(of, "metadata does not parse: ", why);
    T.FieldCount = static_cast<uint32_t>(m.Fields.size());
    T.RecordSize = m.RecordSize;
    for (const TFieldInfo& f : m.Fields)
      if (f.IsBlob()) T.BlobFields.push_back({f.Name, f.BlobAlgorithm, f.BlobMode, f.BlobBlockSize});
    // N records need N * RecordSize bytes and a bitmap of N bits rounded up to bytes; the DS - 1
    // leaves room for the rounding. With DS 4056 and records of 100 bytes this is 32440 / 801 =
    // 40: 4000 bytes of records and 5 of bitmap.
    T.RecordsPerPage = static_cast<uint32_t>(8 * (DS - 1) / (8 * int64_t{m.RecordSize} + 1));
    if (T.RecordsPerPage == 0) Fail(of, "records of ", m.RecordSize, " bytes fit no page");

    const TInternalFile counters = ReadPlainFile(CountersStart, kCountersPage, of + "counters");
    if (counters.Ok) {
      // A 4-byte field count, 8 bytes per field, and 8 bytes at the end, the last 4 of which are
      // the record count. For 3 fields that is 36 bytes with the record count at 32. The size is
      // compared first, so shorter content is not read.
      const size_t want = 4 + 8 * size_t{T.FieldCount} + 8;
      if (counters.Stored != want || Le32(counters.Content.data()) != T.FieldCount)
        Fail(of, "counters of ", counters.Stored, " bytes for ", T.FieldCount, " fields");
      else
        T.RecordCount = Le32(&counters.Content[want - 4]);
    }

    // Maps (page, slot) to the record's first byte in the file image. CheckRecordPages fills it,
    // and the length, BLOB and index checks below look records up in it, so it must run first.
    std::map<std::pair<int64_t, uint32_t>, const uint8_t*> records;
    if (T.RecordsPerPage > 0) CheckRecordPages(T, m, records);
    CheckVarBytesLengths(T, m, records);
    if (T.RecordCount != T.StoredRecords)
      Fail(of, "counts ", T.RecordCount, " records, its pages hold ", T.StoredRecords);
    CheckBlobs(T, m, records);
    for (const TIndexInfo& x : m.Indexes)
      if (x.Root != 0xFFFFFFFF) CheckRecordIndex(T, m, x, records);
  }

  // The record-page index lists every record page once, with its number of
  // records; each page belongs to the table and holds N slots behind a
  // bitmap.
  void CheckRecordPages(TTableFacts& T, const TMetadata& M,
                        std::map<std::pair<int64_t, uint32_t>, const uint8_t*>& Records) {
    const std::string of = "table '" + T.Name + "' ";
    if (M.RecordPageIndexRoot == 0xFFFFFFFF) return Fail(of, "has no record-page index");
    TTree tree = PageIndexTree(of + "record-page index");
    WalkTree(tree, static_cast<int32_t>(M.RecordPageIndexRoot));
    const uint32_t n = T.RecordsPerPage, bitmap = (n + 7) / 8;
    // Entries found before a descent was cut short are still followed, so that as many records as
    // possible are known to the later checks.
    for (const TLeafEntry& e : tree.Leaves) {
      const int64_t page = static_cast<int32_t>(Le32(e.Key));
      const uint16_t used = Le16(e.Ref);
      if (!Claim(page, kRecordPage, of + "record page")) continue;
      T.RecordPages.insert(page);
      const uint8_t* d = Data(page);
      // A record page carries the object id of its table in the page header, at byte 22.
      if (static_cast<int32_t>(Le32(F.Page(page) + 22)) != static_cast<int32_t>(T.ObjectID))
        Fail(of, "record page ", page, " names owner ", static_cast<int32_t>(Le32(F.Page(page) + 22)));
      uint32_t count = 0;
      // Runs over whole bitmap bytes, so that spare bits are tested as well: with 41 slots the
      // bitmap has 6 bytes, and bits 41 to 47 must be clear.
      for (uint32_t s = 0; s < bitmap * 8; ++s) {
        if ((d[s / 8] >> (s % 8) & 1) == 0) continue;
        if (s >= n) {
          Fail(of, "record page ", page, " flags slot ", s, " of ", n);
          continue;
        }
        ++count;
        Records[{page, s}] = d + bitmap + size_t{s} * T.RecordSize;
      }
      // A listed page without records is a problem even when its index entry says 0 too.
      if (count != used || count == 0)
        Fail(of, "record page ", page, " holds ", count, " records, its index entry says ", used);
      T.StoredRecords += count;
    }
  }

  // A VARBYTES(n) value's length word, before its bytes, is at most n.
  void CheckVarBytesLengths(const TTableFacts& T, const TMetadata& M,
                            const std::map<std::pair<int64_t, uint32_t>, const uint8_t*>& Records) {
    for (uint32_t i = 0; i < M.Fields.size(); ++i) {
      const TFieldInfo& f = M.Fields[i];
      if (f.Base != 24) continue;
      for (const auto& [id, rec] : Records) {
        // A set bit means null; the bytes behind a null value are not looked at.
        if ((rec[i / 8] >> (i % 8) & 1) != 0) continue;
        const uint16_t length = Le16(rec + f.StoredOffset);
        // StoredSize includes the 2-byte length word, so the declared maximum is StoredSize - 2.
        if (length > f.StoredSize - 2)
          Fail("table '", T.Name, "' record (", id.first, ", ", id.second, ") field '", f.Name, "' holds ", length,
               " bytes of VARBYTES(", f.StoredSize - 2, ")");
      }
    }
  }

  // BLOBs: the shared pages the BLOB-page index lists, and what the records
  // name: entries of those pages, or chains of their own.
  void CheckBlobs(TTableFacts& T, const TMetadata& M,
                  const std::map<std::pair<int64_t, uint32_t>, const uint8_t*>& Records) {
    const std::string of = "table '" + T.Name + "' ";
    bool hasBlobs = false;
    for (const TFieldInfo& f : M.Fields) hasBlobs = hasBlobs || f.IsBlob();
    // Shared entries by (page, id): the entry's header, and who names it.
    std::map<std::pair<int64_t, uint16_t>, std::pair<const uint8_t*, int>> shared;
    // The shared pages are read before the records, because the records' references are looked up
    // in the map this fills.
    if (M.BlobPageIndexRoot != 0xFFFFFFFF) {
      TTree tree = PageIndexTree(of + "BLOB-page index");
      WalkTree(tree, static_cast<int32_t>(M.BlobPageIndexRoot));
      for (const TLeafEntry& e : tree.Leaves) {
        const int64_t page = static_cast<int32_t>(Le32(e.Key));
        if (!Claim(page, kBlobPage, of + "shared BLOB page")) continue;
        T.SharedBlobPages.insert(page);
        CheckSharedPage(of, page, Le16(e.Ref), shared);
      }
    } else if (hasBlobs) {
      Fail(of, "has BLOB fields and no BLOB-page index");
    }

    for (const auto& [id, rec] : Records) {
      for (uint32_t i = 0; i < M.Fields.size(); ++i) {
        const TFieldInfo& f = M.Fields[i];
        if (!f.IsBlob() || (rec[i / 8] >> (i % 8) & 1) != 0) continue;
        // A BLOB reference is a 4-byte page number and a 2-byte id. Page 0, always a map page, and
        // 0xFFFFFFFF both mean that the field holds no stored BLOB.
        const uint32_t page = Le32(rec + f.StoredOffset);
        const uint16_t blob = Le16(rec + f.StoredOffset + 4);
        if (page == 0 || page == 0xFFFFFFFF) continue;
        std::ostringstream where;
        where << of << "record (" << id.first << ", " << id.second << ") field '" << f.Name << "'";
        // The id 0xFFFF marks a chain of its own pages. CheckSharedPage refuses that id for a
        // shared entry, so the two forms cannot be mixed up.
        if (blob == 0xFFFF) {
          ++T.ChainBlobs;
          CheckChain(of, static_cast<int32_t>(page), f, where.str());
          continue;
        }
        const auto entry = shared.find({static_cast<int32_t>(page), blob});
        if (entry == shared.end()) {
          Fail(where.str(), " names BLOB ", blob, " of page ", page, ", which no shared page holds");
          continue;
        }
        // The counter in the map rises with each reference. A second one is reported and its
        // content not checked or counted again; an entry left at 0 is counted as unreferenced at
        // the end.
        if (++entry->second.second > 1) {
          Fail(where.str(), " names BLOB ", blob, " of page ", page, ", which another record names too");
          continue;
        }
        ++T.SharedBlobs;
        const uint8_t* h = entry->second.first;
        // A shared entry has its id at 0, the block count at 2, the stored length at 6, the
        // value's size at 14, and the stored bytes from 22 on.
        CheckStoredBlob(h + 22, static_cast<int64_t>(Le64(h + 6)), f, Le32(h + 2), Le64(h + 14), where.str());
      }
    }
    for (const auto& [id, entry] : shared)
      if (entry.second == 0) ++T.UnreferencedBlobEntries;
  }

  void CheckSharedPage(const std::string& Of, int64_t Page, uint16_t Used,
                       std::map<std::pair<int64_t, uint16_t>, std::pair<const uint8_t*, int>>& Shared) {
    const uint8_t* d = Data(Page);
    const uint16_t count = Le16(d);
    int64_t at = 2, sum = 0;
    for (uint16_t i = 0; i < count; ++i) {
      // Entries lie one behind another after the 2-byte count, so the header must fit before its
      // length can be read, and a wrong length makes the rest of the page unreadable.
      if (at + 22 > DS) return Fail(Of, "shared BLOB page ", Page, ": entry ", i, " lies beyond the page");
      const uint16_t id = Le16(d + at);
      const int64_t length = static_cast<int64_t>(Le64(d + at + 6));
      // The middle test is the counterpart of the one in CheckChain. With DS 4056 the longest
      // shared BLOB has 4031 stored bytes, and from 4032 on a chain is wanted.
      if (length < 0 || length + 24 >= DS || at + 22 + length > DS)
        return Fail(Of, "shared BLOB page ", Page, ": entry ", i, " of ", length, " bytes");
      if (id == 0xFFFF || !Shared.emplace(std::make_pair(Page, id), std::make_pair(d + at, 0)).second)
        Fail(Of, "shared BLOB page ", Page, ": BLOB id ", id, " is not unique");
      sum += 22 + length;
      at += 22 + length;
    }
    // Used counts the entries with their 22-byte headers but not the 2-byte count. The last test
    // demands that at least one byte of the page stays free.
    if (count == 0 || sum != Used || sum >= DS - 2)
      Fail(Of, "shared BLOB page ", Page, " holds ", count, " entries of ", sum, " bytes, its index entry says ", Used);
  }

  // A chain: the first page with the header and chain info, the data pages
  // in the order of the page list, and the list itself, which starts behind
  // the data in the last data page unless that page is full.
  void CheckChain(const std::string& Of, int64_t First, const TFieldInfo& Field, const std::string& Where) {
    const std::string owner = Of + "BLOB chain";
    if (!Claim(First, kBlobPage, owner)) return;
    // The first page has the 22-byte header of a shared entry, then the page and offset of the
    // page list and the number of data pages. These 32 bytes leave DS - 32 for the value.
    const uint8_t* d = Data(First);
    const int64_t length = static_cast<int64_t>(Le64(d + 6));
    const int64_t listPage = static_cast<int32_t>(Le32(d + 22));
    const int64_t listOffset = Le16(d + 26);
    const int64_t dataPages = Le32(d + 28);
    if (length + 24 < DS) return Fail(Where, ": a chain of ", length, " bytes, which a shared page takes");
    // Bounds the length by the file's own size before it is used to reserve memory and to work out
    // the page count.
    if (length > F.Facts.Total * DS) return Fail(Where, ": a chain of ", length, " bytes, more than the file holds");
    // With DS 4056 and 10000 stored bytes, 4024 lie on the first page and 5976 beyond it. That
    // makes 1 + 2 = 3 data pages with 1920 bytes on the last, so the list has to start at offset
    // 1920 there. The length test above keeps beyondFirst positive, so there are at least two data
    // pages.
    const int64_t beyondFirst = length - (DS - 32);
    const int64_t wantPages = 1 + (beyondFirst + DS - 1) / DS;
    if (dataPages != wantPages) return Fail(Where, ": ", dataPages, " data pages for ", length, " bytes");
    const int64_t lastOffset = beyondFirst - (wantPages - 2) * DS;  // bytes on the last data page
    const bool listOnDataPage = lastOffset != DS;
    if (listOffset != (listOnDataPage ? lastOffset : 0))
      return Fail(Where, ": page list at offset ", listOffset, ", the last data page holds ", lastOffset, " bytes");

    std::vector<int64_t> pages;
    int64_t page = listPage, offset = listOffset;
    if (F.Page(page) == nullptr) return Fail(Where, ": page list on page ", page, ", outside the file");
    // A list page of its own is claimed here. When the list shares the last data page, the data
    // loop below claims it, and a claim here would make that one a second arrival.
    if (!listOnDataPage && !Claim(page, kBlobPage, owner + " page list")) return;
    while (true) {
      const uint8_t* p = Data(page);
      // Reads the page numbers that fit whole; at offset 1920 of 4056 bytes there is room for 534.
      // With fewer than 4 bytes left none is read, and the list goes on at offset 0 of the next
      // page.
      for (int64_t k = (DS - offset) / 4; k > 0 && static_cast<int64_t>(pages.size()) < dataPages; --k, offset += 4)
        pages.push_back(static_cast<int32_t>(Le32(p + offset)));
      if (static_cast<int64_t>(pages.size()) == dataPages) break;
      page = Next(page);
      offset = 0;
      if (page == -1) return Fail(Where, ": the page list ends after ", pages.size(), " of ", dataPages, " pages");
      if (!Claim(page, kBlobPage, owner + " page list")) return;
    }
    if (Next(page) != -1) Fail(Where, ": the last page of the list links to page ", Next(page));
    if (pages[0] != First) return Fail(Where, ": the page list starts with page ", pages[0]);
    // The list says which page is the last data page, and that must be the page on which the list
    // was found.
    if (listOnDataPage && pages.back() != listPage)
      return Fail(Where, ": the page list starts on page ", listPage, ", not the last data page ", pages.back());
    std::vector<uint8_t> stored;
    stored.reserve(static_cast<size_t>(length));
    for (size_t i = 0; i < pages.size(); ++i) {
      // The first page was claimed on entry. A page named twice in the list is refused by Claim.
      if (i > 0 && !Claim(pages[i], kBlobPage, owner + " data")) return;
      // A last data page that also holds the start of the list may link on to further list pages;
      // other data pages must have no link.
      if (Next(pages[i]) != -1 && !(listOnDataPage && i + 1 == pages.size()))
        Fail(Where, ": data page ", pages[i], " links to page ", Next(pages[i]));
      const int64_t from = i == 0 ? 32 : 0;
      const int64_t n = std::min<int64_t>(DS - from, length - static_cast<int64_t>(stored.size()));
      stored.insert(stored.end(), Data(pages[i]) + from, Data(pages[i]) + from + n);
    }
    // Block count and value size come from the first page's header, at the same offsets as in a
    // shared entry.
    CheckStoredBlob(stored.data(), length, Field, Le32(d + 2), Le64(d + 14), Where);
  }

  // The stored form of a BLOB: plain bytes, or blocks of the field's block
  // size, each a 20-byte header and the compressed bytes.
  void CheckStoredBlob(const uint8_t* p, int64_t Length, const TFieldInfo& Field, uint32_t Blocks, uint64_t Size,
                       const std::string& Where) {
    if (Size == 0) return Fail(Where, ": a stored BLOB of no bytes");
    TBlobFieldFacts* facts = nullptr;
    // Counts the value for its field before its content is tested, so damaged values are part of
    // the totals too.
    if (FTable != nullptr)
      for (TBlobFieldFacts& b : FTable->BlobFields)
        if (b.Name == Field.Name) facts = &b;
    if (facts != nullptr) {
      ++facts->Values;
      facts->StoredBytes += Length;
      facts->ValueBytes += static_cast<int64_t>(Size);
      if (Field.BlobAlgorithm != 0) facts->Blocks += Blocks;
    }
    if (Field.BlobAlgorithm == 0) {
      if (static_cast<uint64_t>(Length) != Size) Fail(Where, ": ", Length, " plain bytes for a value of ", Size);
      return;
    }
    int64_t at = 0;
    uint64_t total = 0;
    for (uint32_t k = 0; k < Blocks; ++k) {
      // A block header has the compressed size at 0, the uncompressed size at 4, the CRC at 8, and
      // at 12 the size of the block with its header.
      if (Length - at < 20) return Fail(Where, ": block ", k, " of ", Blocks, " lies beyond the ", Length, " bytes");
      const uint8_t* h = p + at;
      const uint32_t c = Le32(h), u = Le32(h + 4);
      // The two stored sizes must agree and the compressed bytes must fit. Otherwise the start of
      // the next block is unknown and the value is given up.
      if (static_cast<int64_t>(Le64(h + 12)) != 20 + int64_t{c} || Length - at - 20 < c)
        return Fail(Where, ": block ", k, " of ", c, " bytes does not fit");
      // All blocks but the last are full: with a block size of 1000, a value of 2500 bytes has
      // blocks of 1000, 1000 and 500. A wrong size is only reported, as the next block is found
      // through the compressed size.
      if (u == 0 || u > Field.BlobBlockSize || (k + 1 < Blocks && u != Field.BlobBlockSize)) {
        Fail(Where, ": block ", k, " of ", Blocks, " holds ", u, " bytes, the block size is ", Field.BlobBlockSize);
      } else if (Field.BlobAlgorithm == 1 || Field.BlobAlgorithm == 2) {
        const auto plain = Decompress(Field.BlobAlgorithm, h + 20, c, u);
        if (!plain)
          Fail(Where, ": block ", k, " does not decompress to ", u, " bytes");
        else if (RawCrc(plain->data(), plain->size()) != Le32(h + 8))
          Fail(Where, ": block ", k, " fails its CRC");
      }
      total += u;
      at += 20 + c;
    }
    if (total != Size) Fail(Where, ": blocks of ", total, " bytes for a value of ", Size);
  }

  // Every entry of an index tree names a record, each record once, with the
  // key that record gives, where the key is laid out column by column.
  void CheckRecordIndex(TTableFacts& T, const TMetadata& M, const TIndexInfo& X,
                        const std::map<std::pair<int64_t, uint32_t>, const uint8_t*>& Records) {
    const std::string owner = "table '" + T.Name + "' index '" + X.Name + "'";
    T.Indexes.push_back(X.Name);
    TTree tree;
    tree.Owner = owner;
    // A reference to a record is its 4-byte page number and its 2-byte slot.
    tree.LeafRefSize = 6;
    // Entries with equal keys are ordered by page, then by slot, so that a tree with duplicate
    // keys still has one strict order.
    tree.RefOrder = [](const uint8_t* a, const uint8_t* b) {
      const int32_t pa = static_cast<int32_t>(Le32(a)), pb = static_cast<int32_t>(Le32(b));
      if (pa != pb) return pa < pb ? -1 : 1;
      return Le16(a + 4) < Le16(b + 4) ? -1 : (Le16(a + 4) > Le16(b + 4) ? 1 : 0);
    };
    // The layout of a key whose columns are stored whole; a tree of another
    // key size has prefix columns, whose parts this checker cannot place.
    std::optional<TRecordKeyOrder> layout;
    TRecordKeyOrder order;
    bool placeable = true;
    for (const TIndexColumn& c : X.Columns) {
      uint32_t no = 0;
      while (no < M.Fields.size() && !SameName(M.Fields[no].Name, c.Field)) ++no;
      if (no == M.Fields.size()) return Fail(owner, ": no field '", c.Field, "'");
      const TFieldInfo& f = M.Fields[no];
      placeable = placeable && !f.IsBlob();
      // A 4-byte field followed by a text field declared with 20 gives parts at 0 with width 4 and
      // at 5 with width 21, and a key size of 5 + 22 = 27.
      order.Parts.push_back({order.KeySize, f.StoredSize, f.Base, c.Descending, c.CaseInsensitive, no, f.StoredOffset});
      order.KeySize += 1 + f.StoredSize;
    }
    // The root is looked at before WalkTree claims it, so it may lie outside the file. The key
    // size is the same word that VisitTreePage reads; only if it equals the computed size are keys
    // ordered and compared with records.
    const uint8_t* root = F.Page(static_cast<int32_t>(X.Root));
    if (placeable && root != nullptr && Le16(root + 40 + 12) == order.KeySize) {
      layout = order;
      tree.KeyOrder = [layout](const uint8_t* a, const uint8_t* b) { return layout->Compare(a, b); };
    }
    WalkTree(tree, static_cast<int32_t>(X.Root));
    // With the leaves incomplete, the count at the end would report records as missing that merely
    // were not reached.
    if (!tree.Ok) return;
    std::set<std::pair<int64_t, uint32_t>> seen;
    for (const TLeafEntry& e : tree.Leaves) {
      const std::pair<int64_t, uint32_t> id{static_cast<int32_t>(Le32(e.Ref)), Le16(e.Ref + 4)};
      const auto rec = Records.find(id);
      if (rec == Records.end()) {
        Fail(owner, ": an entry of page ", e.Page, " names record (", id.first, ", ", id.second,
             "), which is not stored");
        continue;
      }
      if (!seen.insert(id).second) Fail(owner, ": record (", id.first, ", ", id.second, ") has two entries");
      if (layout && !KeyMatchesRecord(*layout, e.Key, rec->second))
        Fail(owner, ": the entry of record (", id.first, ", ", id.second, ") on page ", e.Page,
             " holds a key the record does not give");
    }
    // seen holds stored records only, each once, so equal sizes mean that every record has an
    // entry.
    if (seen.size() != Records.size()) Fail(owner, ": ", seen.size(), " records of ", Records.size(), " have an entry");
  }

  static bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }

  // Null byte against the record's null bit; a value's bytes against the
  // record's, strings up to their terminator. A key that compares equal to
  // the record's ignoring case may keep the case it was written with (an
  // update that changes only the case leaves the index alone), so such
  // columns match ASCII letters ignoring case and any two bytes above 127,
  // whose case pairs are the collation's.
  static bool KeyMatchesRecord(const TRecordKeyOrder& Layout, const uint8_t* Key, const uint8_t* Record) {
    for (const TRecordKeyOrder::TPart& p : Layout.Parts) {
      const bool null = (Record[p.FieldNo / 8] >> (p.FieldNo % 8) & 1) != 0;
      // The null byte must be exactly 0 or 1; a null column has no value to compare.
      if (Key[p.Offset] != (null ? 1 : 0)) return false;
      if (null) continue;
      const uint8_t* k = Key + p.Offset + 1;
      const uint8_t* r = Record + p.StoredOffset;
      uint32_t n = p.Width;
      if (p.Base >= 1 && p.Base <= 4) {
        const uint32_t unit = p.Base == 2 || p.Base == 4 ? 2 : 1;
        // Finds the terminator in the record and includes it in the comparison, leaving out
        // whatever follows. For "abc" in a 21-byte field 4 bytes are compared; in the two-byte
        // types a terminator is two zero bytes at an even position. Without one, the whole width
        // counts.
        for (n = 0; n + unit <= p.Width; n += unit) {
          bool end = true;
          for (uint32_t i = 0; i < unit; ++i) end = end && r[n + i] == 0;
          if (end) break;
        }
        n = std::min(p.Width, n + unit);
      }
      for (uint32_t i = 0; i < n; ++i)
        if (k[i] != r[i] && !(p.CaseInsensitive && SameLetterIgnoringCase(k[i], r[i]))) return false;
    }
    return true;
  }
  static bool SameLetterIgnoringCase(uint8_t a, uint8_t b) {
    return (a >= 0x80 && b >= 0x80) || (std::isalpha(a) && std::tolower(a) == std::tolower(b));
  }

  // ---- B-trees

  TTree PageIndexTree(const std::string& Owner) {
    // RefOrder stays empty, so two equal keys are a problem: a page may be listed once only. The
    // 2-byte reference is the page's fill count, checked by the callers.
    TTree tree;
    tree.Owner = Owner;
    tree.LeafRefSize = 2;
    tree.KeyOrder = [](const uint8_t* a, const uint8_t* b) {
      const int32_t x = static_cast<int32_t>(Le32(a)), y = static_cast<int32_t>(Le32(b));
      return x < y ? -1 : (x > y ? 1 : 0);
    };
    return tree;
  }

  void WalkTree(TTree& T, int64_t Root) {
    VisitTreePage(T, Root, 0);
    if (!T.Ok) return;
    if (T.LeafRefSize == 2 && T.KeySize != 4) Fail(T.Owner, ": page-number keys of ", T.KeySize, " bytes");
    // Siblings: every level one list, linked both ways, in key order.
    for (size_t level = 0; level < T.Levels.size(); ++level) {
      // The descent visits children from left to right, so neighbours in this list must also be
      // neighbours through their stored links, with -1 at both ends.
      const std::vector<TLevelPage>& pages = T.Levels[level];
      for (size_t k = 0; k < pages.size(); ++k) {
        const int64_t prev = k == 0 ? -1 : pages[k - 1].Page;
        const int64_t next = k + 1 == pages.size() ? -1 : pages[k + 1].Page;
        if (pages[k].Prev != prev || pages[k].Next != next)
          Fail(T.Owner, ": page ", pages[k].Page, " of level ", level, " links to ", pages[k].Prev, " and ",
               pages[k].Next, ", its neighbours are ", prev, " and ", next);
      }
    }
    // Leaves strictly ascending in (key, reference).
    for (size_t i = 1; T.KeyOrder && i < T.Leaves.size(); ++i) {
      // Equal keys count as out of order unless RefOrder settles them, and pairs of unknown order
      // are passed over. A tree without KeyOrder does not enter the loop.
      int c = T.KeyOrder(T.Leaves[i - 1].Key, T.Leaves[i].Key);
      if (c == kUnknownOrder) continue;
      if (c == 0 && T.RefOrder) c = T.RefOrder(T.Leaves[i - 1].Ref, T.Leaves[i].Ref);
      if (c >= 0)
        Fail(T.Owner, ": leaf entries out of order on pages ", T.Leaves[i - 1].Page, " and ", T.Leaves[i].Page);
    }
  }

  void VisitTreePage(TTree& T, int64_t N, size_t Depth) {
    // Limits the recursion when damaged links form a long path of pages not claimed before.
    if (Depth >= 32) {
      T.Ok = false;
      return Fail(T.Owner, ": page ", N, " lies deeper than 32 levels");
    }
    if (!Claim(N, kIndexPage, T.Owner)) {
      T.Ok = false;
      return;
    }
    const uint8_t* d = Data(N);
    const bool leaf = d[1] != 0;
    if (d[0] != (Depth == 0 ? 1 : 0) || d[1] > 1)
      Fail(T.Owner, ": page ", N, " has root flag ", int{d[0]}, " and leaf flag ", int{d[1]});
    // Page data starts with the root flag at 0, the leaf flag at 1 and the sibling links at 2 and
    // 6. Key size, entry count and size of an extra header follow at 12, 14 and 16, and the
    // entries start at 18 plus that extra size.
    const uint16_t keySize = Le16(d + 12), count = Le16(d + 14), extra = Le16(d + 16);
    if (Depth == 0) T.KeySize = keySize;
    if (keySize != T.KeySize) Fail(T.Owner, ": page ", N, " has key size ", keySize, ", the root ", T.KeySize);
    // An entry is the key and, on a leaf, the reference or else a 4-byte child page; a flag at
    // byte 11 adds 6 bytes. A 27-byte key with a record reference makes 33 bytes on a leaf and 31
    // on an inner page.
    const size_t entry = keySize + (leaf ? T.LeafRefSize : 4) + (d[11] != 0 ? 6 : 0);
    // Ensures that the entry pointers taken below stay on the page.
    if (18 + extra + count * entry > static_cast<size_t>(DS)) {
      T.Ok = false;
      return Fail(T.Owner, ": page ", N, " holds ", count, " entries of ", entry, " bytes behind ", extra,
                  " extra header bytes");
    }
    if (T.Levels.size() <= Depth) T.Levels.resize(Depth + 1);
    T.Levels[Depth].push_back({N, static_cast<int32_t>(Le32(d + 2)), static_cast<int32_t>(Le32(d + 6))});
    const uint8_t* entries = d + 18 + extra;
    if (leaf) {
      // The first leaf reached sets the depth; all others must lie equally deep.
      if (T.LeafDepth == -1) T.LeafDepth = static_cast<int>(Depth);
      if (T.LeafDepth != static_cast<int>(Depth))
        Fail(T.Owner, ": leaf ", N, " lies at depth ", Depth, ", another at ", T.LeafDepth);
      for (size_t i = 0; i < count; ++i) T.Leaves.push_back({N, entries + i * entry, entries + i * entry + keySize});
      return;
    }
    if (count == 0) return Fail(T.Owner, ": inner page ", N, " has no entries");
    // Marks where this page's leaves begin, so that its separators are not compared with leaves
    // under another parent.
    const size_t subtree = T.Leaves.size();
    for (size_t i = 0; i < count && T.Ok; ++i) {
      const uint8_t* e = entries + i * entry;
      // Leaf entries before this index belong to earlier children, those added by the call below
      // to child i.
      const size_t first = T.Leaves.size();
      VisitTreePage(T, static_cast<int32_t>(Le32(e + keySize)), Depth + 1);
      if (i == 0 || !T.KeyOrder) continue;
      // Separator i bounds child i from below and what lies left of it
      // from above; the key of entry 0 means nothing.
      if (first > subtree && Ordered(T, T.Leaves[first - 1].Key, e) == 1)
        Fail(T.Owner, ": separator ", i, " of page ", N, " lies below a key of the child before it");
      // If the children before end with key 20 and this one starts with 25, separators 20 to 25
      // pass: 19 fails the test above and 26 this one. Equality is allowed on both sides.
      if (T.Leaves.size() > first && Ordered(T, e, T.Leaves[first].Key) == 1)
        Fail(T.Owner, ": separator ", i, " of page ", N, " lies above the first key of its child");
    }
  }
  // Turns an unknown order into 0, so that keys which cannot be compared raise no problem.
  static int Ordered(const TTree& T, const uint8_t* a, const uint8_t* b) {
    const int c = T.KeyOrder(a, b);
    return c == kUnknownOrder ? 0 : c;
  }

  TFileImage& F;
  const int64_t DS;
  // The table under check, or null while the system files and the table list are read.
  TTableFacts* FTable = nullptr;
};

}  // namespace

// A file that cannot be opened gives an empty vector, which CheckFileLevel then reports as too few
// bytes.
std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TFileFacts CheckFile(const std::vector<uint8_t>& Bytes, size_t Start) {
  TFileImage image;
  image.Bytes = Bytes;
  // The result can be ignored, since each path that returns false has added a problem first.
  CheckFileLevel(image, Start);
  return std::move(image.Facts);
}

TFileFacts CheckContents(const std::vector<uint8_t>& Bytes, size_t Start) {
  TFileImage image;
  image.Bytes = Bytes;
  // The walk divides by the spans and reads the header again, so it runs only when the geometry is
  // usable.
  if (CheckFileLevel(image, Start)) TContentWalk(image).Run();
  return std::move(image.Facts);
}

// An empty result means that there are no leaks; the command's --strict option relies on that.
std::string DescribeLeaks(const TFileFacts& Facts) {
  std::ostringstream s;
  if (!Facts.Leaks.empty()) {
    s << Facts.Leaks.size() << " pages used and unreachable:";
    for (int64_t n : Facts.Leaks) s << ' ' << n;
    for (const auto& [type, count] : Facts.LeaksByType) s << "; " << count << " of type " << type;
  }
  // Unreferenced entries inside shared BLOB pages count as leaks too, though their pages are
  // reached. The stream position tells whether a separator is needed before the next part.
  for (const TTableFacts& t : Facts.Tables)
    if (t.UnreferencedBlobEntries != 0)
      s << (s.tellp() > 0 ? "; " : "") << "table '" << t.Name << "' keeps " << t.UnreferencedBlobEntries
        << " BLOBs no record names";
  return s.str();
}

}  // namespace file_checker
