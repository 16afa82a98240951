#pragma once
// The conversions a rich-text editor loads and saves its lines through: a
// conversion reads or writes blocks of a file or stream and says which text
// format it holds (its kind: 0 and 2 plain text, 1 and 3 rich text). The
// process keeps one list of them, rich text first (the default) and plain
// text second, made on first use.
//
// UI thread only (the list is shared without locks).

#include <memory>
#include <vector>

#include "platform/classes/class_builder.h"
#include "platform/rtl/stream.h"
#include "platform/ui/window_api.h"

class TJvRichEditStrings;

// Progress of a load or save, 0..100.
using TConversionProgressEvent = TDelegate<void(TObject* Sender, Integer Progress)>;

class TJvConversion : public TObject {
  VELTO_CLASS(TJvConversion, TObject)
 public:
  TJvConversion() = default;
  ~TJvConversion() override = default;

  virtual bool MatchFormat(const AnsiString& Extension);
  virtual bool CanWrite();
  virtual AnsiString Description();
  virtual Integer Kind();
  virtual bool CanReadFile(const AnsiString& FileName);
  virtual bool CanReadStream(TStream& Stream);
  virtual bool OpenFile(const AnsiString& FileName, bool Read);
  virtual bool OpenStream(TStream& Stream, bool Read);
  virtual void SetParentWindow(HWND Wnd);
  virtual void Done();
  // After a failed load: whether to try again with the other format.
  virtual bool RetryWithOtherFormat();
  // Bytes moved, or -1 on error.
  virtual Integer ReadBlock(void* Buffer, Integer Count);
  virtual Integer WriteBlock(const void* Buffer, Integer Count);
  virtual bool IsCancelled();
  virtual bool HasError();
  virtual AnsiString ErrorText();

  HWND GetParentWindow() const { return FParentWindow; }
  Integer GetProgress() const { return FProgress; }
  // The line list that uses the conversion while a load or save runs.
  TJvRichEditStrings* Owner = nullptr;
  TConversionProgressEvent OnProgress;

 protected:
  void SetProgress(Integer Value);
  // A new load or save starts from nothing done (no event).
  void ResetProgress() { FProgress = 0; }

 private:
  HWND FParentWindow = 0;
  Integer FProgress = 0;
};

// A conversion over a stream: a file it opens (and owns), or a stream it is
// given from its current position on.
class TJvStreamConversion : public TJvConversion {
  VELTO_CLASS(TJvStreamConversion, TJvConversion)
 public:
  ~TJvStreamConversion() override;
  bool OpenFile(const AnsiString& FileName, bool Read) override;
  bool OpenStream(TStream& Stream, bool Read) override;
  void Done() override;
  bool RetryWithOtherFormat() override;
  Integer ReadBlock(void* Buffer, Integer Count) override;
  Integer WriteBlock(const void* Buffer, Integer Count) override;

  TStream* GetStream() const { return FStream; }

 private:
  void Moved(Integer Count);
  TStream* FStream = nullptr;
  std::unique_ptr<TStream> FOwned;
  Int64 FStart = 0;
  Int64 FSize = 0;
  Int64 FMoved = 0;
};

class TJvRTFConversion : public TJvStreamConversion {
  VELTO_CLASS(TJvRTFConversion, TJvStreamConversion)
 public:
  bool MatchFormat(const AnsiString& Extension) override;
  AnsiString Description() override;
  Integer Kind() override { return 3; }
  bool CanReadFile(const AnsiString& FileName) override;
  bool CanReadStream(TStream& Stream) override;
};

class TJvTextConversion : public TJvStreamConversion {
  VELTO_CLASS(TJvTextConversion, TJvStreamConversion)
 public:
  bool MatchFormat(const AnsiString& Extension) override;
  AnsiString Description() override;
  Integer Kind() override { return 2; }
};

// The process's conversions.
class TConversionFormatList {
 public:
  TConversionFormatList();
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TJvConversion* Items(Integer Index) const { return FItems[static_cast<size_t>(Index)].get(); }
  TJvConversion* Default() const { return FItems.front().get(); }
  void Add(std::unique_ptr<TJvConversion> Conversion) { FItems.push_back(std::move(Conversion)); }

 private:
  std::vector<std::unique_ptr<TJvConversion>> FItems;
};

TConversionFormatList& RichEditConversionFormats();
