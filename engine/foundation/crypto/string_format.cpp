/*
 * Converts between raw bytes and their text forms: plain copy, hexadecimal in two cases, Base64,
 * and the UU and XX layouts. Each format is a single shared object found by id through a
 * mutex-guarded registry, and BinToFormat and FormatToBin look one up, ask whether it accepts the
 * input, then let it convert. Encoders take their digits from a character table in which a
 * character's position is its value. The characters after the alphabet in a table are only
 * tolerated in input, so reordering a table changes the encoding.
 */
#include "engine/foundation/crypto/string_format.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/rtl/format.h"

namespace crypto {
namespace {

using namespace std::string_view_literals;

// Only the first 16 characters are written as output. The rest, including the digits of the other
// case, are there so that IsValid accepts them in text being read.
constexpr std::string_view kHexTable = "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
constexpr std::string_view kHexLTable = "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
// The 64 digits are followed at index 64 by "=", which ToStr fetches by that index as its padding
// character.
constexpr std::string_view kMime64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r"sv;
// Index 0 is the backquote, so encoded zeros are not written as spaces. The space stands at index
// 64, just past the alphabet.
constexpr char kUUTableData[] =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r";
// The size is reduced by one to leave out the terminating zero, which would otherwise count as an
// allowed character.
constexpr std::string_view kUUTable(kUUTableData, sizeof(kUUTableData) - 1);
constexpr std::string_view kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r"sv;

// Longest line of the uu layouts, in bytes.
constexpr int kUULineBytes = 45;

// Index of each byte in a table, -1 where absent (first occurrence wins).
struct TReverseTable {
  int16_t index[256];
  constexpr explicit TReverseTable(std::string_view table) : index{} {
    for (auto& i : index) i = -1;
    // Going from the end to the start lets an earlier position overwrite a later one.
    for (size_t i = table.size(); i-- > 0;) index[static_cast<unsigned char>(table[i])] = static_cast<int16_t>(i);
  }
  int operator[](char c) const { return index[static_cast<unsigned char>(c)]; }
};

constexpr TReverseTable kMime64Reverse(kMime64Table);

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool AllInTable(const char* Value, Integer Size, std::string_view table) {
  for (Integer i = 0; i < Size; ++i)
    if (table.find(Value[i]) == std::string_view::npos) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes the high half of each byte first: 0x1F gives digits[1], then digits[15].
void HexEncode(const char* Value, Integer Size, std::string_view digits, AnsiString& Result) {
  Result.resize(static_cast<size_t>(Size) * 2);
  for (Integer i = 0; i < Size; ++i) {
    const auto b = static_cast<unsigned char>(Value[i]);
    Result[2 * i] = digits[b >> 4];
    Result[2 * i + 1] = digits[b & 15];
  }
}

// The uu layout, shared by UU and XX. Decoding never writes past what the
// count characters promise, and a line that stops early at a line break is
// read when it still carries all of its bytes (the shortest form, without
// the unused characters of the last group).
class TUUDecoder {
 public:
  explicit TUUDecoder(std::string_view table) : table_(table), reverse_(table) {}

  // Reads line after line until the input ends where a count is due, and returns false at the
  // first malformed line. With a null Result it only checks. In the UU table "#86)C" has count 3
  // and sextets 24, 22, 9 and 35, which make the bytes of "abc".
  bool Decode(const char* Value, Integer Size, AnsiString* Result) const {
    Integer pos = 0;
    while (true) {
      // Count character: anything outside the alphabet before it is skipped.
      int count = -1;
      while (pos < Size) {
        const int idx = reverse_[Value[pos++]];
        if (idx >= 0 && idx < 64) {
          count = idx;
          break;
        }
        // Only the extra characters of the table, such as a space or a line break, are passed
        // over; a character that the table lacks fails the decode.
        if (idx < 0) return false;
      }
      // The input ended between lines, which is the normal way to finish. Empty input ends here
      // too.
      if (count < 0) return true;
      if (count > kUULineBytes) return false;
      // For a count of 1, groups is 1 and needed is 2; for 2 bytes needed is 3, and for 45 bytes
      // it is 60. A count of 0 needs nothing and adds nothing.
      const int groups = (count + 2) / 3;
      const int needed = (count * 4 + 2) / 3;  // characters that carry data
      // Sized for the longest line, which is why larger counts are refused above. It starts as
      // zeros so that characters left off the last group read as zero bits.
      unsigned char sextets[4 * 15] = {};
      int got = 0;
      while (got < 4 * groups && pos < Size) {
        const char c = Value[pos];
        if (IsLineBreak(c)) {
          if (got == 0) {  // tolerate a break right after the count
            ++pos;
            continue;
          }
          // A break after some data ends the line early; whether enough was read is decided below.
          break;
        }
        ++pos;
        const int idx = reverse_[c];
        if (idx < 0) return false;
        // Extra characters inside a line are skipped, except that a space counts as zero in the UU
        // table. The XX table begins with "+", so there a space is skipped as well.
        if (idx < 64) sextets[got++] = static_cast<unsigned char>(idx);
        else if (c == ' ' && table_[0] == '`') sextets[got++] = 0;  // historical zero of uuencode
      }
      if (got < needed) return false;
      if (Result) {
        // left counts down the promised bytes, so the filler bytes of an incomplete last group are
        // not written.
        for (int g = 0, left = count; g < groups; ++g) {
          const unsigned char* s = sextets + 4 * g;
          const unsigned char bytes[3] = {static_cast<unsigned char>(s[0] << 2 | s[1] >> 4),
                                          static_cast<unsigned char>(s[1] << 4 | s[2] >> 2),
                                          static_cast<unsigned char>(s[2] << 6 | s[3])};
          for (int k = 0; k < 3 && left > 0; ++k, --left) Result->push_back(static_cast<char>(bytes[k]));
        }
      }
    }
  }

 private:
  std::string_view table_;
  TReverseTable reverse_;
};

// Writes each line as a count character and whole groups of four, with no line breaks between
// lines. Missing bytes of the last group are taken as zero: in the UU table "a" becomes "!80``",
// with count 1 and sextets 24, 16, 0 and 0.
void UUEncode(const char* Value, Integer Size, std::string_view table, AnsiString& Result) {
  Result.clear();
  Result.reserve(static_cast<size_t>(Size / kUULineBytes + 1) * 61);
  const auto* p = reinterpret_cast<const unsigned char*>(Value);
  for (Integer line = 0; line < Size; line += kUULineBytes) {
    const int count = static_cast<int>(std::min<Integer>(kUULineBytes, Size - line));
    Result.push_back(table[count]);
    for (int g = 0; g < count; g += 3) {
      const unsigned b0 = p[line + g];
      const unsigned b1 = g + 1 < count ? p[line + g + 1] : 0;
      const unsigned b2 = g + 2 < count ? p[line + g + 2] : 0;
      const unsigned v = b0 << 16 | b1 << 8 | b2;
      Result.push_back(table[(v >> 18) & 63]);
      Result.push_back(table[(v >> 12) & 63]);
      Result.push_back(table[(v >> 6) & 63]);
      Result.push_back(table[v & 63]);
    }
  }
}

// The lock guards both the list and the default. The registry does not own the formats, so a
// registered object must stay alive while it is listed or set as default.
struct TRegistry {
  std::mutex lock;
  std::vector<TStringFormatClass> classes;
  TStringFormatClass defaultClass = nullptr;
};

TRegistry& Registry() {
  // Built on first use and not deleted, so it can still be used while other static objects are
  // being destroyed at exit.
  static TRegistry* registry = [] {
    auto* r = new TRegistry;
    r->classes = {TStringFormat::Class(),        TStringFormat_HEX::Class(), TStringFormat_HEXL::Class(),
                  TStringFormat_MIME64::Class(), TStringFormat_UU::Class(),  TStringFormat_XX::Class()};
    r->defaultClass = TStringFormat::Class();
    return r;
  }();
  return *registry;
}

// StringFormat takes and releases the registry lock itself, so the conversion that follows runs
// without it.
TStringFormatClass FindOrRaise(Integer Format) {
  TStringFormatClass cls = StringFormat(Format);
  if (!cls) throw EStringFormat(::Format("String Format \"%d\" not exists.", {Format}));
  return cls;
}

}  // namespace
}  // namespace crypto

using namespace crypto;

// ---- TStringFormat: plain copy ----

TStringFormatClass TStringFormat::Class() {
  // One object stands for the whole format. Its address is its identity, which the registry relies
  // on to detect duplicates.
  static const TStringFormat instance{};
  return &instance;
}

bool TStringFormat::StrTo(const char* Value, Integer Size, AnsiString& Result) const {
  Result.assign(Value, Size > 0 ? static_cast<size_t>(Size) : 0);
  return true;
}

bool TStringFormat::ToStr(const char* Value, Integer Size, AnsiString& Result) const {
  Result.assign(Value, Size > 0 ? static_cast<size_t>(Size) : 0);
  return true;
}

// A class without its own name text is called by what follows the first underscore of its class
// name, or by the whole name if there is none.
AnsiString TStringFormat::GetName() const {
  const std::string_view name = ClassName();
  if (name == "TStringFormat") return "copy Input to Output";
  const size_t underscore = name.find('_');
  return AnsiString(underscore == std::string_view::npos ? name : name.substr(underscore + 1));
}

Integer TStringFormat::GetFormat() const { return fmtCOPY; }

bool TStringFormat::IsValid(const char*, Integer, bool) const { return true; }

std::string_view TStringFormat::GetCharTable() const { return {}; }

// ---- Hexadecimal ----

TStringFormatClass TStringFormat_HEX::Class() {
  static const TStringFormat_HEX instance{};
  return &instance;
}

bool TStringFormat_HEX::StrTo(const char* Value, Integer Size, AnsiString& Result) const {
  // A first "X" or "$" drops everything read so far, so "0x1F" and "$1F"
  // read as 1F. Anything else that is not a digit separates nothing and is
  // skipped. A lone trailing digit would be half a byte: refused.
  Result.clear();
  bool restarted = false;
  int high = -1;
  for (Integer i = 0; i < Size; ++i) {
    const char c = Value[i];
    const int digit = HexDigit(c);
    if (digit >= 0) {
      if (high < 0) {
        high = digit;
      } else {
        Result.push_back(static_cast<char>(high << 4 | digit));
        high = -1;
      }
    } else if ((c == 'X' || c == 'x' || c == '$') && !restarted) {
      restarted = true;
      Result.clear();
      // Without this, the 0 of "0x1F" would be paired with the 1 and leave the F over.
      high = -1;
    }
  }
  // False when a digit is left without a partner. Result may then already hold the bytes before
  // it.
  return high < 0;
}

bool TStringFormat_HEX::ToStr(const char* Value, Integer Size, AnsiString& Result) const {
  // The digits come from GetCharTable, so a derived format gets lowercase output by overriding the
  // table alone.
  HexEncode(Value, Size, GetCharTable().substr(0, 16), Result);
  return true;
}

AnsiString TStringFormat_HEX::GetName() const { return "Hexadecimal"; }
Integer TStringFormat_HEX::GetFormat() const { return fmtHEX; }

// Any bytes can be written as hex, so only text to be read is checked. An odd number of digits
// passes here and is refused by StrTo.
bool TStringFormat_HEX::IsValid(const char* Value, Integer Size, bool ToStr) const {
  return ToStr || AllInTable(Value, Size, GetCharTable());
}

std::string_view TStringFormat_HEX::GetCharTable() const { return kHexTable; }

TStringFormatClass TStringFormat_HEXL::Class() {
  static const TStringFormat_HEXL instance{};
  return &instance;
}

AnsiString TStringFormat_HEXL::GetName() const { return "Hexadecimal lowercase"; }
Integer TStringFormat_HEXL::GetFormat() const { return fmtHEXL; }
std::string_view TStringFormat_HEXL::GetCharTable() const { return kHexLTable; }

// ---- MIME Base64 ----

TStringFormatClass TStringFormat_MIME64::Class() {
  static const TStringFormat_MIME64 instance{};
  return &instance;
}

bool TStringFormat_MIME64::StrTo(const char* Value, Integer Size, AnsiString& Result) const {
  // White space is skipped (line-wrapped text must read right); so are
  // characters outside the table. Every other non-alphabet character of the
  // table is padding: it adds zero bits and takes one byte off its group.
  std::string kept;
  // The 3 spare places are for the padding that is added when the text stops in the middle of a
  // group.
  kept.reserve(static_cast<size_t>(Size) + 3);
  for (Integer i = 0; i < Size; ++i) {
    const char c = Value[i];
    if (IsWhiteSpace(c) || kMime64Reverse[c] < 0) continue;
    kept.push_back(c);
  }
  while (kept.size() % 4) kept.push_back('=');
  Result.clear();
  Result.reserve(kept.size() / 4 * 3);
  // "YWI=" gives the values 24, 22 and 8 and one pad, so two of the three bytes are kept: "ab".
  // "YWI" without its "=" has been filled up by now and reads the same.
  for (size_t g = 0; g < kept.size(); g += 4) {
    unsigned v = 0;
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      const int idx = kMime64Reverse[kept[g + k]];
      v <<= 6;
      if (idx < 64) v |= static_cast<unsigned>(idx);
      else ++pads;
    }
    const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    // A group with three or four pads would give zero or fewer bytes, so the length is held at
    // zero.
    Result.append(bytes, static_cast<size_t>(std::max(0, 3 - pads)));
  }
  return true;
}

bool TStringFormat_MIME64::ToStr(const char* Value, Integer Size, AnsiString& Result) const {
  const std::string_view table = GetCharTable();
  const auto* p = reinterpret_cast<const unsigned char*>(Value);
  Result.clear();
  Result.reserve(static_cast<size_t>((Size + 2) / 3) * 4);
  for (Integer i = 0; i < Size; i += 3) {
    const Integer n = std::min<Integer>(3, Size - i);
    // Bytes past the end count as zero and are not read. "ab" gives n = 2 and the values 24, 22
    // and 8, written as "YWI" and one "=".
    const unsigned v = unsigned{p[i]} << 16 | (n > 1 ? unsigned{p[i + 1]} << 8 : 0) | (n > 2 ? p[i + 2] : 0);
    Result.push_back(table[(v >> 18) & 63]);
    Result.push_back(table[(v >> 12) & 63]);
    Result.push_back(n > 1 ? table[(v >> 6) & 63] : table[64]);
    Result.push_back(n > 2 ? table[v & 63] : table[64]);
  }
  return true;
}

AnsiString TStringFormat_MIME64::GetName() const { return "MIME Base 64"; }
Integer TStringFormat_MIME64::GetFormat() const { return fmtMIME64; }
std::string_view TStringFormat_MIME64::GetCharTable() const { return kMime64Table; }

// ---- UU and XX ----

TStringFormatClass TStringFormat_UU::Class() {
  static const TStringFormat_UU instance{};
  return &instance;
}

bool TStringFormat_UU::StrTo(const char* Value, Integer Size, AnsiString& Result) const {
  Result.clear();
  // The decoder is built from GetCharTable, so the XX format uses this code with its own alphabet.
  // After a failure Result can still hold the lines decoded before the bad one.
  return TUUDecoder(GetCharTable()).Decode(Value, Size, &Result);
}

bool TStringFormat_UU::ToStr(const char* Value, Integer Size, AnsiString& Result) const {
  UUEncode(Value, Size, GetCharTable(), Result);
  return true;
}

AnsiString TStringFormat_UU::GetName() const { return "UU Coding"; }
Integer TStringFormat_UU::GetFormat() const { return fmtUU; }

bool TStringFormat_UU::IsValid(const char* Value, Integer Size, bool ToStr) const {
  if (ToStr) return true;
  // The table test comes first; then a trial decode without output checks the counts and line
  // lengths. FormatToBin therefore decodes valid text twice.
  return AllInTable(Value, Size, GetCharTable()) && TUUDecoder(GetCharTable()).Decode(Value, Size, nullptr);
}

std::string_view TStringFormat_UU::GetCharTable() const { return kUUTable; }

TStringFormatClass TStringFormat_XX::Class() {
  static const TStringFormat_XX instance{};
  return &instance;
}

AnsiString TStringFormat_XX::GetName() const { return "XX Coding"; }
Integer TStringFormat_XX::GetFormat() const { return fmtXX; }
std::string_view TStringFormat_XX::GetCharTable() const { return kXXTable; }

// ---- Registry and conversion by id ----

TStringFormatClass StringFormat(Integer Format) {
  TRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  // The default is kept apart from the list, so it is found even when it is not registered.
  if (Format == fmtDEFAULT) return r.defaultClass;
  // The first match wins: a format registered later under an id already in the list is not reached
  // by that id.
  for (TStringFormatClass cls : r.classes)
    if (cls->GetFormat() == Format) return cls;
  return nullptr;
}

void RegisterStringFormat(TStringFormatClass Class) {
  if (!Class) return;
  TRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  // Registering the same object twice has no effect, but two objects with the same id are both
  // kept.
  if (std::find(r.classes.begin(), r.classes.end(), Class) == r.classes.end()) r.classes.push_back(Class);
}

void UnregisterStringFormat(TStringFormatClass Class) {
  TRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  // Removing a format that is not listed does nothing, and the default stays as it was.
  r.classes.erase(std::remove(r.classes.begin(), r.classes.end(), Class), r.classes.end());
}

std::vector<TStringFormatClass> RegisteredStringFormats() {
  TRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  // Returns a copy made under the lock, so the caller can go through it while others register
  // formats.
  return r.classes;
}

TStringFormatClass GetDefaultStringFormat() {
  TRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  return r.defaultClass;
}

void SetDefaultStringFormat(TStringFormatClass Class) {
  TRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  // Null puts the plain copy format back, so the default is never null.
  r.defaultClass = Class ? Class : TStringFormat::Class();
}

// A null Value counts as empty whatever Size says. A negative Size measures up to the first zero
// byte, so binary data that may contain zeros needs its size given.
static Integer InputSize(const char* Value, Integer Size) {
  if (!Value) return 0;
  return Size < 0 ? static_cast<Integer>(std::strlen(Value)) : Size;
}

AnsiString BinToFormat(const char* Value, Integer Size, Integer Format) {
  Size = InputSize(Value, Size);
  AnsiString result;
  // Empty input returns before the format is looked up, so even an unknown id raises nothing here.
  if (Size == 0) return result;
  TStringFormatClass cls = FindOrRaise(Format);
  if (!cls->IsValid(Value, Size, true) || !cls->ToStr(Value, Size, result))
    throw EStringFormat(::Format("Input can not be convert to %s Format.", {cls->GetName()}));
  return result;
}

AnsiString FormatToBin(const char* Value, Integer Size, Integer Format) {
  Size = InputSize(Value, Size);
  AnsiString result;
  if (Size == 0) return result;
  TStringFormatClass cls = FindOrRaise(Format);
  // The false asks for the check on text to be read. A format can refuse there or later in StrTo,
  // and both end in the same exception.
  if (!cls->IsValid(Value, Size, false) || !cls->StrTo(Value, Size, result))
    throw EStringFormat(::Format("Input is not an valid %s Format.", {cls->GetName()}));
  return result;
}
