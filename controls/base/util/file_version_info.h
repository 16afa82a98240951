#pragma once
// TJclFileVersionInfo: the version resource of an executable file, parsed
// into its fixed block, its string tables (one per language and code page)
// and its translations. The main window puts GetFixedFileVersion of the
// program's own file into its caption.
//
// The parser takes both layouts of the resource: the 32-bit one (every
// block with a type word and a UTF-16 key) and the 16-bit one (8-bit keys
// and texts). It never reads outside the buffer: a block whose length runs
// past its parent, or is shorter than its own header, makes the resource
// unreadable.
//
// Not thread-safe; the object is read-only after construction apart from
// SetLanguageIndex.

#include <memory>
#include <string>
#include <vector>

#include "controls/base/util/jcl_error.h"
#include "platform/classes/set.h"
#include "platform/os/version_info.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"

enum TFileFlag { ffDebug, ffInfoInferred, ffPatched, ffPreRelease, ffPrivateBuild, ffSpecialBuild };
using TFileFlags = TSet<TFileFlag>;

struct TLangIdRec {
  Word LangId = 0;
  Word CodePage = 0;
};

class TJclFileVersionInfo {
 public:
  // Reads and parses the file's version resource. A file without one, or
  // one that cannot be parsed, raises EJclFileVersionInfoError "File
  // contains no version information"; a failing read after the size was
  // known raises the last OS error (EOSError).
  explicit TJclFileVersionInfo(const AnsiString& FileName);
  // Parses a resource already in memory (the same errors).
  static std::unique_ptr<TJclFileVersionInfo> FromBuffer(std::string Buffer);

  TJclFileVersionInfo(const TJclFileVersionInfo&) = delete;
  TJclFileVersionInfo& operator=(const TJclFileVersionInfo&) = delete;

  // "%u.%u.%u.%u" of the high and low words of the fixed block's file
  // version, most significant double word first.
  AnsiString GetFixedFileVersion() const;
  AnsiString BinFileVersion() const { return GetFixedFileVersion(); }
  // The same of the product version.
  AnsiString GetFixedProductVersion() const;
  AnsiString BinProductVersion() const { return GetFixedProductVersion(); }

  const VS_FIXEDFILEINFO& FixedInfo() const { return FFixedInfo; }
  // The flags set both in the file flags and in their mask.
  TFileFlags FileFlags() const { return FFileFlags; }
  // Every string item as "key=value"; each item's object is its table's
  // index (cast to a pointer).
  const TStrings& ItemList() const { return FItemList; }
  // The items of the selected language; each item's object is that
  // language's record.
  const TStrings& Items() const { return FItems; }
  const std::vector<TLangIdRec>& Languages() const { return FLanguages; }
  Integer LanguageCount() const { return static_cast<Integer>(FLanguages.size()); }
  Integer LanguageIndex() const { return FLanguageIndex; }
  void SetLanguageIndex(Integer Value);
  // The (language id, character set) pairs of "VarFileInfo\Translation",
  // language id in the low word.
  const std::vector<Cardinal>& Translations() const { return FTranslations; }
  // The whole resource as read.
  const std::string& Buffer() const { return FBuffer; }

 private:
  struct TFromBuffer {};
  TJclFileVersionInfo(TFromBuffer, std::string Buffer);
  void ExtractData();
  void BuildItems();

  std::string FBuffer;
  VS_FIXEDFILEINFO FFixedInfo{};
  TFileFlags FFileFlags;
  TStringList FItemList;
  TStringList FItems;
  std::vector<TLangIdRec> FLanguages;
  std::vector<Cardinal> FTranslations;
  Integer FLanguageIndex = 0;
};
