/*
 * Decodes a Windows version resource, in its 16-bit or 32-bit layout, into fixed version numbers,
 * languages, strings and translations. The bytes come from a file or from a caller's buffer, and
 * ExtractData walks the nested blocks through TParser, which checks each block against its parent.
 * Strings of all languages go into one list, each tagged with its language's index, and BuildItems
 * then copies out those of the selected language. Malformed blocks raise EJclFileVersionInfoError,
 * while an unexpected child or table key merely ends the walk and keeps what was gathered.
 */
#include "controls/base/util/file_version_info.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/os/windows_error.h"
#include "platform/rtl/code_page.h"

namespace {

constexpr const char* kNoVersionInfo = "File contains no version information";

[[noreturn]] void NoVersionInfo() { throw EJclFileVersionInfoError(kNoVersionInfo); }

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
std::size_t Align4(std::size_t p) { return (p + 3) & ~std::size_t{3}; }

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// One block of the resource: [Start, End) inside its parent, the value at
// ValuePos (ValueBytes long as its length field claims, read only up to
// End), the children from ChildrenPos.
struct TBlock {
  std::size_t Start = 0, End = 0;
  Word ValueLength = 0;
  // Keeps the value 1 (text) in the 16-bit layout, which has no type word.
  Word Type = 1;
  AnsiString Key;
  std::size_t ValuePos = 0;
  std::size_t ValueBytes = 0;  // what the length field claims
  std::size_t ChildrenPos = 0;
  // Alignment can push ValuePos past End when a block stops right after its key, so that case must
  // give 0 before the unsigned subtraction wraps.
  std::size_t Available() const { return ValuePos >= End ? 0 : std::min(ValueBytes, End - ValuePos); }
};

class TParser {
 public:
  TParser(const std::string& buffer, bool wide) : b(buffer), FWide(wide) {}

  // Little-endian, and checked against the whole buffer; staying inside a block is up to the
  // caller.
  Word W(std::size_t p) const {
    if (p + 2 > b.size()) NoVersionInfo();
    return static_cast<Word>(static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8);
  }
  Cardinal D(std::size_t p) const { return Cardinal{W(p)} | Cardinal{W(p + 2)} << 16; }

  // Reads the header and key of the block at pos and works out where its value and children lie. A
  // length too short to hold the header and the key's terminator throws, so a block of length 0
  // cannot make the callers' loops stand still.
  TBlock Read(std::size_t pos, std::size_t parentEnd) const {
    TBlock k;
    k.Start = pos;
    if (pos + 4 > parentEnd) NoVersionInfo();
    const Word length = W(pos);
    k.ValueLength = W(pos + 2);
    // A block that claims more than its parent holds is damaged.
    if (pos + length > parentEnd) NoVersionInfo();
    k.End = pos + length;
    std::size_t p = pos + 4;
    if (FWide) {
      if (p + 2 > k.End) NoVersionInfo();
      k.Type = W(p);
      p += 2;
      std::u16string key;
      for (;; p += 2) {
        if (p + 2 > k.End) NoVersionInfo();
        const char16_t c = W(p);
        if (c == 0) break;
        key += c;
      }
      p += 2;
      k.Key = WideToAnsi(key);
    } else {
      const std::size_t zero = b.find('\0', p);
      if (zero == std::string::npos || zero >= k.End) NoVersionInfo();
      k.Key = b.substr(p, zero - p);
      p = zero + 1;
    }
    k.ValuePos = Align4(p);
    // Text values count 16-bit characters in the 32-bit layout; binary
    // values and every 16-bit layout value count bytes.
    k.ValueBytes = (FWide && k.Type == 1) ? std::size_t{k.ValueLength} * 2 : k.ValueLength;
    k.ChildrenPos = Align4(k.ValuePos + k.ValueBytes);
    return k;
  }

  // The text of a String block, cut at its first zero.
  AnsiString Text(const TBlock& k) const {
    const std::size_t n = k.Available();
    if (FWide) {
      std::u16string w;
      // A trailing odd byte is not half a character and is left out.
      for (std::size_t i = 0; i + 2 <= n; i += 2) {
        const char16_t c = W(k.ValuePos + i);
        if (c == 0) break;
        w += c;
      }
      return WideToAnsi(w);
    }
    AnsiString s = b.substr(k.ValuePos, n);
    const std::size_t zero = s.find('\0');
    if (zero != AnsiString::npos) s.resize(zero);
    return s;
  }

  // A binary String value of 1 to 4 bytes: "$" and its value in hex with at
  // least two digits per byte. Only the value's own bytes are read, never
  // what follows it in the block.
  AnsiString Binary(const TBlock& k) const {
    // ValueLength sets the number of digits: bytes 34 12 give $1234, and bytes 05 00 give $0005.
    // Bytes cut off by the block's end count as zero.
    if (k.ValueLength < 1 || k.ValueLength > 4) return "";
    const std::size_t n = std::min<std::size_t>(4, k.Available());
    Cardinal v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= Cardinal{static_cast<uint8_t>(b[k.ValuePos + i])} << (8 * i);
    char text[16];
    std::snprintf(text, sizeof text, "$%.*x", 2 * k.ValueLength, v);
    return text;
  }

  bool Wide() const { return FWide; }

 private:
  const std::string& b;
  bool FWide;
};

// The string table's key as 8 hex digits: every "0x" and then every
// non-hex character removed.
std::string CleanTableKey(std::string key) {
  // Searches from the start after each removal, so a 0x formed by joining the two sides goes too.
  // For example, 0x040904E4 becomes 040904E4.
  for (std::size_t p; (p = key.find("0x")) != std::string::npos;) key.erase(p, 2);
  std::string out;
  for (char c : key)
    if (std::isxdigit(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Expects hex digits only, and at most four of them to fit a Word: 0409 runs through 0, 4, 64 and
// 1033.
Word HexWord(std::string_view s) {
  Word v = 0;
  for (char c : s) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    v = static_cast<Word>(v * 16 + d);
  }
  return v;
}

// Stores an index in the list's object slot. The result is only compared, never dereferenced, and
// index 0 gives a null pointer.
void* IndexObject(std::size_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index)); }

}  // namespace

TJclFileVersionInfo::TJclFileVersionInfo(const AnsiString& FileName) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(FileName.c_str(), &handle);
  // A size of 0 is reported as missing version information, whereas a failure of the later read
  // raises the system's own error.
  if (size == 0) NoVersionInfo();
  FBuffer.assign(size, '\0');
  if (!GetFileVersionInfoA(FileName.c_str(), handle, size, FBuffer.data())) RaiseLastOSError();
  ExtractData();
}

TJclFileVersionInfo::TJclFileVersionInfo(TFromBuffer, std::string Buffer) : FBuffer(std::move(Buffer)) {
  ExtractData();
}

std::unique_ptr<TJclFileVersionInfo> TJclFileVersionInfo::FromBuffer(std::string Buffer) {
  return std::unique_ptr<TJclFileVersionInfo>(new TJclFileVersionInfo(TFromBuffer{}, std::move(Buffer)));
}

void TJclFileVersionInfo::ExtractData() {
  if (FBuffer.size() < 6) NoVersionInfo();
  // Tells the layouts apart by the word at offset 4. The 32-bit layout has its type there, 0 or 1,
  // while the 16-bit one already has the first two letters of the key, a far larger number. The
  // size check above makes this read possible.
  const TParser parser(FBuffer, TParser(FBuffer, true).W(4) < 2);
  const TBlock root = parser.Read(0, FBuffer.size());
  // The value must be exactly 52 bytes, the 13 double words read below, and must lie wholly inside
  // the root block.
  if (!SameTextAscii(root.Key, "VS_VERSION_INFO") || root.ValueLength != 52 ||
      root.ValuePos + 52 > root.End)
    NoVersionInfo();
  Cardinal fixed[13];
  for (int i = 0; i < 13; ++i) fixed[i] = parser.D(root.ValuePos + 4 * i);
  if (fixed[0] != VS_FFI_SIGNATURE) NoVersionInfo();
  std::memcpy(&FFixedInfo, fixed, sizeof FFixedInfo);
  // The fixed block is binary whatever the root's type word says.
  const std::size_t childrenPos = Align4(root.ValuePos + 52);

  bool done = false;
  // Blocks start on 4-byte boundaries but their lengths need not be multiples of four, so each
  // step aligns the end of the block just read. Fewer than 4 bytes left cannot hold a header and
  // are taken as padding.
  for (std::size_t pos = childrenPos; !done && pos + 4 <= root.End;) {
    const TBlock child = parser.Read(pos, root.End);
    if (child.Key == "StringFileInfo") {
      for (std::size_t tp = child.ChildrenPos; !done && tp + 4 <= child.End;) {
        const TBlock table = parser.Read(tp, child.End);
        const std::string key = CleanTableKey(table.Key);
        // A table with a value of its own, or a key without exactly 8 hex digits, ends the outer
        // walk too, so later children are not read. Tables already taken are kept.
        if (table.ValueLength != 0 || key.size() != 8) {
          done = true;
          break;
        }
        // Pushed before its strings are read, because their tag is this entry's position. Key
        // 040904E4 gives the pair 0409 and 04E4.
        FLanguages.push_back({HexWord(std::string_view(key).substr(0, 4)), HexWord(std::string_view(key).substr(4))});
        const std::size_t index = FLanguages.size() - 1;
        for (std::size_t sp = table.ChildrenPos; sp + 4 <= table.End;) {
          const TBlock item = parser.Read(sp, table.End);
          AnsiString value;
          if (item.Type == 0) value = parser.Binary(item);
          else if (item.Type == 1) value = parser.Text(item);
          else NoVersionInfo();
          FItemList.AddObject(item.Key + "=" + value, IndexObject(index));
          sp = Align4(item.End);
        }
        tp = Align4(table.End);
      }
    } else if (child.Key == "VarFileInfo") {
      for (std::size_t vp = child.ChildrenPos; vp + 4 <= child.End;) {
        const TBlock var = parser.Read(vp, child.End);
        if (var.Key == "Translation") {
          // Available may count double if the block is marked as text, so the raw length field
          // caps it as a byte count. Eight bytes give two translations, and a remainder under four
          // bytes is dropped.
          const std::size_t n = std::min<std::size_t>(var.ValueLength, var.Available()) / 4;
          for (std::size_t i = 0; i < n; ++i) FTranslations.push_back(parser.D(var.ValuePos + 4 * i));
        }
        vp = Align4(var.End);
      }
    } else {
      done = true;
    }
    pos = Align4(child.End);
  }

  // A flag counts only if the mask marks its bit as valid.
  const Cardinal flags = FFixedInfo.dwFileFlags & FFixedInfo.dwFileFlagsMask;
  const std::pair<Cardinal, TFileFlag> bits[] = {
      {VS_FF_DEBUG, ffDebug},           {VS_FF_INFOINFERRED, ffInfoInferred},
      {VS_FF_PATCHED, ffPatched},       {VS_FF_PRERELEASE, ffPreRelease},
      {VS_FF_PRIVATEBUILD, ffPrivateBuild}, {VS_FF_SPECIALBUILD, ffSpecialBuild},
  };
  for (const auto& [bit, flag] : bits)
    if (flags & bit) FFileFlags.Include(flag);
  BuildItems();
}

// Rebuilds FItems for the current language; an index out of range leaves it empty.
void TJclFileVersionInfo::BuildItems() {
  FItems.BeginUpdate();
  FItems.Clear();
  const bool valid = FLanguageIndex >= 0 && FLanguageIndex < LanguageCount();
  // Points into FLanguages, so that vector must not grow while FItems holds these pointers.
  // ExtractData calls this after its last push.
  void* record = valid ? &FLanguages[static_cast<std::size_t>(FLanguageIndex)] : nullptr;
  for (Integer i = 0; i < FItemList.Count(); ++i)
    if (valid && FItemList.Objects(i) == IndexObject(static_cast<std::size_t>(FLanguageIndex)))
      FItems.AddObject(FItemList[i], record);
  FItems.EndUpdate();
}

// Accepts any value without throwing; an invalid one simply empties the visible items.
void TJclFileVersionInfo::SetLanguageIndex(Integer Value) {
  FLanguageIndex = Value;
  BuildItems();
}

namespace {
// Each half of a double word is one part, high half first: 0x00050001 and 0x0A280000 give
// 5.1.2600.0.
AnsiString FourParts(Cardinal ms, Cardinal ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}
}  // namespace

AnsiString TJclFileVersionInfo::GetFixedFileVersion() const {
  return FourParts(FFixedInfo.dwFileVersionMS, FFixedInfo.dwFileVersionLS);
}

AnsiString TJclFileVersionInfo::GetFixedProductVersion() const {
  return FourParts(FFixedInfo.dwProductVersionMS, FFixedInfo.dwProductVersionLS);
}
