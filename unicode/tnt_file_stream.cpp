/*
 * Opens or creates a file by its wide name and passes the handle to THandleStream, turning an
 * invalid handle into an exception that names the file in ANSI.
 */
#include "unicode/tnt_file_stream.h"

#include "platform/os/file_api.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "unicode/code_page_text.h"
#include "unicode/wide_files.h"

namespace {

THandle OpenOrCreate(const WideString& FileName, Word Mode) {
  if (Mode == fmCreate) {
    const THandle h = WideCreateFile(FileName);
    if (h == INVALID_HANDLE_VALUE)
      throw EFCreateError(Format("Cannot create file %s", {WideToAnsiSystem(FileName)}));
    return h;
  }
  const THandle h = WideOpenFile(FileName, Mode);
  if (h == INVALID_HANDLE_VALUE)
    throw EFOpenError(Format("Cannot open file %s", {WideToAnsiSystem(FileName)}));
  return h;
}

}  // namespace

// OpenOrCreate runs before the base is built, so when it throws no stream exists and the
// destructor does not run.
TTntFileStream::TTntFileStream(const WideString& FileName, Word Mode)
    : THandleStream(OpenOrCreate(FileName, Mode)) {}

TTntFileStream::~TTntFileStream() {
  if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
}
