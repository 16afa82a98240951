#pragma once
// The line list of a rich-text editor (jv_rich_edit.h): lines of its window
// (display lines when it wraps), changed through the window's selection, and
// whole contents loaded and saved through a conversion
// (jv_rich_edit_conversion.h) as rich text or plain text.
//
// Loading hands the window the conversion's bytes in blocks: line breaks
// of any kind become CR LF, also when a CR LF falls across two blocks, and
// plain text in UTF-16 is handled a unit (two bytes) at a time.
//
// UI thread only.

#include "controls/widgets/jv_rich_edit_conversion.h"
#include "platform/classes/set.h"
#include "platform/rtl/strings.h"

class TJvCustomRichEdit;

VELTO_ENUM(TRichStreamFormat, uint8_t, sfDefault, sfRichText, sfPlainText)
VELTO_ENUM(TRichStreamMode, uint8_t, smSelection, smPlainRtf, smNoObjects, smUnicode)
using TRichStreamModes = TSet<TRichStreamMode>;

// Sets a line list's stream format and mode for a while and puts the old
// ones back on every path.
class TStreamFormatScope {
 public:
  TStreamFormatScope(class TJvRichEditStrings& Lines, TRichStreamFormat Format, TRichStreamModes Mode);
  ~TStreamFormatScope();
  TStreamFormatScope(const TStreamFormatScope&) = delete;
  TStreamFormatScope& operator=(const TStreamFormatScope&) = delete;

 private:
  TJvRichEditStrings& FLines;
  TRichStreamFormat FFormat;
  TRichStreamModes FMode;
};

class TJvRichEditStrings : public TStrings {
 public:
  explicit TJvRichEditStrings(TJvCustomRichEdit* RichEdit) : FRichEdit(RichEdit) {}

  AnsiString Get(Integer Index) const override;
  Integer GetCount() const override;
  void Put(Integer Index, const AnsiString& S) override;
  void Insert(Integer Index, const AnsiString& S) override;
  void Delete(Integer Index) override;
  void Clear() override;
  void SetTextStr(std::string_view Value) override;
  AnsiString GetTextStr() const override;
  void AddStrings(const TStrings& Strings) override;
  void SetUpdateState(bool Updating) override;
  void LoadFromStream(TStream& Stream) override;
  void LoadFromFile(const AnsiString& FileName) override;
  void SaveToStream(TStream& Stream) const override;
  void SaveToFile(const AnsiString& FileName) const override;

  TRichStreamFormat Format = sfDefault;
  TRichStreamModes Mode;

 private:
  // The conversion for a file (by extension, for reading also by content),
  // else the editor's default one, else the list's default.
  TJvConversion* ConversionFor(const AnsiString& FileName, bool Reading) const;
  void Load(TJvConversion& Conversion);
  void Save(TJvConversion& Conversion) const;
  // Plain text or rich text for a conversion, as the stream flags say.
  bool PlainFor(TJvConversion& Conversion) const;
  TJvCustomRichEdit* FRichEdit;
};
