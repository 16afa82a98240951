#pragma once
// Binary-to-text string formats: plain copy, hexadecimal (upper and lower
// case), MIME Base64, uuencoding and xxencoding, each a class with a numeric
// id, and a process-wide registry that finds a format by id.
//
// The formats carry no instance data: each class has exactly one immutable
// instance (its "class reference", `TStringFormatClass`), so every operation
// is const and safe to call from any thread. The registry is guarded by a
// mutex; the classes it hands out live for the whole process.

#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/types.h"

VELTO_DECLARE_EXCEPTION(EStringFormat, Exception)

class TStringFormat;
using TStringFormatClass = const TStringFormat*;

// The ids of the built-in formats (and -1, the default format).
constexpr Integer fmtDEFAULT = -1;
constexpr Integer fmtCOPY = 1;
constexpr Integer fmtHEX = 16;
constexpr Integer fmtHEXL = 1016;
constexpr Integer fmtMIME64 = 4196;
constexpr Integer fmtUU = 21845;
constexpr Integer fmtXX = 22616;

class TStringFormat {
 public:
  TStringFormat(const TStringFormat&) = delete;
  TStringFormat& operator=(const TStringFormat&) = delete;
  virtual ~TStringFormat() = default;

  // Text in this format to binary. Returns false (Result unspecified) when
  // the text cannot be read in this format.
  virtual bool StrTo(const char* Value, Integer Size, AnsiString& Result) const;
  // Binary to text in this format. Returns false when refused.
  virtual bool ToStr(const char* Value, Integer Size, AnsiString& Result) const;
  virtual AnsiString GetName() const;
  virtual Integer GetFormat() const;
  // ToStr true: can the binary be written in this format; false: is the text
  // valid in this format.
  virtual bool IsValid(const char* Value, Integer Size, bool ToStr) const;
  // The alphabet, followed by the characters the decoder accepts around it.
  virtual std::string_view GetCharTable() const;
  virtual const char* ClassName() const { return "TStringFormat"; }

  static TStringFormatClass Class();

 protected:
  TStringFormat() = default;
};

class TStringFormat_HEX : public TStringFormat {
 public:
  bool StrTo(const char* Value, Integer Size, AnsiString& Result) const override;
  bool ToStr(const char* Value, Integer Size, AnsiString& Result) const override;
  AnsiString GetName() const override;
  Integer GetFormat() const override;
  bool IsValid(const char* Value, Integer Size, bool ToStr) const override;
  std::string_view GetCharTable() const override;
  const char* ClassName() const override { return "TStringFormat_HEX"; }
  static TStringFormatClass Class();

 protected:
  TStringFormat_HEX() = default;
};

// Encodes with lower-case digits; decodes upper and lower case alike.
class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  AnsiString GetName() const override;
  Integer GetFormat() const override;
  std::string_view GetCharTable() const override;
  const char* ClassName() const override { return "TStringFormat_HEXL"; }
  static TStringFormatClass Class();

 protected:
  TStringFormat_HEXL() = default;
};

// Base64 as in MIME, written without line breaks. The decoder skips white
// space (so line-wrapped text reads right) and characters outside its table;
// "=" and the table's other extra characters count as padding.
class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  bool StrTo(const char* Value, Integer Size, AnsiString& Result) const override;
  bool ToStr(const char* Value, Integer Size, AnsiString& Result) const override;
  AnsiString GetName() const override;
  Integer GetFormat() const override;
  std::string_view GetCharTable() const override;
  const char* ClassName() const override { return "TStringFormat_MIME64"; }
  static TStringFormatClass Class();

 protected:
  TStringFormat_MIME64() = default;
};

// The body of a uuencoded text: lines of at most 45 bytes, each a count
// character and four characters per group of three bytes. No begin/end lines
// and no line separators are written; the decoder accepts separators.
class TStringFormat_UU : public TStringFormat {
 public:
  bool StrTo(const char* Value, Integer Size, AnsiString& Result) const override;
  bool ToStr(const char* Value, Integer Size, AnsiString& Result) const override;
  AnsiString GetName() const override;
  Integer GetFormat() const override;
  bool IsValid(const char* Value, Integer Size, bool ToStr) const override;
  std::string_view GetCharTable() const override;
  const char* ClassName() const override { return "TStringFormat_UU"; }
  static TStringFormatClass Class();

 protected:
  TStringFormat_UU() = default;
};

// uuencoding's layout over the xxencode alphabet.
class TStringFormat_XX : public TStringFormat_UU {
 public:
  AnsiString GetName() const override;
  Integer GetFormat() const override;
  std::string_view GetCharTable() const override;
  const char* ClassName() const override { return "TStringFormat_XX"; }
  static TStringFormatClass Class();

 protected:
  TStringFormat_XX() = default;
};

// Registry. The six built-in classes are registered at start-up.
// Returns the first registered class whose GetFormat equals Format (-1: the
// default format), or nullptr.
TStringFormatClass StringFormat(Integer Format);
void RegisterStringFormat(TStringFormatClass Class);
void UnregisterStringFormat(TStringFormatClass Class);
std::vector<TStringFormatClass> RegisteredStringFormats();
// The class that id -1 stands for (TStringFormat, the plain copy, unless set).
TStringFormatClass GetDefaultStringFormat();
void SetDefaultStringFormat(TStringFormatClass Class);

// Conversion by id. Value with Size < 0 is read up to its terminating zero;
// a null Value or size 0 gives "". Raise EStringFormat for an unknown id or
// a rejected input.
AnsiString BinToFormat(const char* Value, Integer Size, Integer Format);
AnsiString FormatToBin(const char* Value, Integer Size, Integer Format);
inline AnsiString BinToFormat(std::string_view Value, Integer Format) {
  return BinToFormat(Value.data(), static_cast<Integer>(Value.size()), Format);
}
inline AnsiString FormatToBin(std::string_view Value, Integer Format) {
  return FormatToBin(Value.data(), static_cast<Integer>(Value.size()), Format);
}
