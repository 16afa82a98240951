/*
 * Moves bytes between a file or stream and a rich-text editor's line list. The base conversion
 * accepts any format but opens nothing and moves nothing, so a working one must override the open
 * and block calls. The stream conversion does so: an open call sets the stream, its start and its
 * size, the block calls then move data and report progress, and Done drops the stream, after which
 * blocks answer -1. The rich and plain text conversions add extension, kind and content checks,
 * and one shared list holds an instance of each.
 */
#include "controls/widgets/jv_rich_edit_conversion.h"

#include <algorithm>

#include "controls/base/jv_resources.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/text_case.h"

bool TJvConversion::MatchFormat(const AnsiString&) { return true; }
bool TJvConversion::CanWrite() { return true; }
AnsiString TJvConversion::Description() { return {}; }
Integer TJvConversion::Kind() { return 1; }
bool TJvConversion::CanReadFile(const AnsiString&) { return true; }
bool TJvConversion::CanReadStream(TStream&) { return true; }
bool TJvConversion::OpenFile(const AnsiString&, bool) { return false; }
bool TJvConversion::OpenStream(TStream&, bool) { return false; }
void TJvConversion::SetParentWindow(HWND Wnd) { FParentWindow = Wnd; }
void TJvConversion::Done() {}
bool TJvConversion::RetryWithOtherFormat() { return false; }
Integer TJvConversion::ReadBlock(void*, Integer) { return -1; }
Integer TJvConversion::WriteBlock(const void*, Integer) { return -1; }
bool TJvConversion::IsCancelled() { return false; }
bool TJvConversion::HasError() { return false; }
AnsiString TJvConversion::ErrorText() { return {}; }

// A value equal to the last one raises no event, so many small blocks within one percent give a
// single call.
void TJvConversion::SetProgress(Integer Value) {
  Value = std::clamp(Value, 0, 100);
  if (Value == FProgress) return;
  FProgress = Value;
  if (OnProgress) OnProgress(this, Value);
}

TJvStreamConversion::~TJvStreamConversion() = default;

bool TJvStreamConversion::OpenFile(const AnsiString& FileName, bool Read) {
  FOwned = std::make_unique<TFileStream>(FileName, Read ? (fmOpenRead | fmShareDenyWrite) : fmCreate);
  FStream = FOwned.get();
  FStart = 0;
  FSize = Read ? FStream->GetSize() : 0;
  FMoved = 0;
  ResetProgress();
  return true;
}

bool TJvStreamConversion::OpenStream(TStream& Stream, bool Read) {
  FOwned.reset();
  FStream = &Stream;
  // A given stream is read from where it stands, so the size and a later retry count from this
  // position and not from 0.
  FStart = Stream.GetPosition();
  FSize = Read ? Stream.GetSize() - FStart : 0;
  FMoved = 0;
  ResetProgress();
  return true;
}

void TJvStreamConversion::Done() {
  FOwned.reset();
  FStream = nullptr;
}

bool TJvStreamConversion::RetryWithOtherFormat() {
  // The rewind lets the second attempt read the same bytes again. It needs a stream that is still
  // open, so it must come before Done.
  if ((Kind() != 2 && Kind() != 3) || !FStream) return false;
  FStream->SetPosition(FStart);
  FMoved = 0;
  return true;
}

void TJvStreamConversion::Moved(Integer Count) {
  FMoved += Count;
  // Adding half the size rounds to the nearest percent: 2 of 3 bytes give (200 + 1) / 3 = 67. A
  // size of 0, as in a write, reports nothing and avoids dividing by zero.
  if (FSize > 0) SetProgress(static_cast<Integer>((FMoved * 100 + FSize / 2) / FSize));
}

Integer TJvStreamConversion::ReadBlock(void* Buffer, Integer Count) {
  if (!FStream) return -1;
  try {
    const Integer n = FStream->Read(Buffer, Count);
    Moved(n);
    return n;
  } catch (const Exception&) {
    return -1;
  }
}

Integer TJvStreamConversion::WriteBlock(const void* Buffer, Integer Count) {
  if (!FStream) return -1;
  try {
    const Integer n = FStream->Write(Buffer, Count);
    Moved(n);
    return n;
  } catch (const Exception&) {
    return -1;
  }
}

bool TJvRTFConversion::MatchFormat(const AnsiString& Extension) { return AnsiLowerCase(Extension) == "rtf"; }
AnsiString TJvRTFConversion::Description() { return jvres::RsRTFFilter; }

bool TJvRTFConversion::CanReadStream(TStream& Stream) {
  // The position is put back after the peek, so that a load can still read the header.
  const Int64 at = Stream.GetPosition();
  char head[5] = {};
  const Integer n = Stream.Read(head, 5);
  Stream.SetPosition(at);
  return n == 5 && std::string_view(head, 5) == "{\\rtf";
}

bool TJvRTFConversion::CanReadFile(const AnsiString& FileName) {
  if (!FileExists(FileName)) return false;
  try {
    TFileStream s(FileName, fmOpenRead | fmShareDenyWrite);
    return CanReadStream(s);
  } catch (const Exception&) {
    return false;
  }
}

bool TJvTextConversion::MatchFormat(const AnsiString& Extension) { return AnsiLowerCase(Extension) == "txt"; }
AnsiString TJvTextConversion::Description() { return jvres::RsTextFilter; }

TConversionFormatList::TConversionFormatList() {
  FItems.push_back(std::make_unique<TJvRTFConversion>());
  FItems.push_back(std::make_unique<TJvTextConversion>());
}

TConversionFormatList& RichEditConversionFormats() {
  static TConversionFormatList list;
  return list;
}
