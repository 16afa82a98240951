/*
 * Turns a file name and mode into an open handle for the base stream, and turns a failed open into
 * an exception carrying the system's reason.
 */
#include "platform/rtl/file_stream.h"

#include <cerrno>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

TFileStream::TFileStream(const AnsiString& FileName, Word Mode)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(FileName) {
  if (Mode == fmCreate) {
    FHandle = FileCreate(FileName);
    if (FHandle == INVALID_HANDLE_VALUE) {
      // Saved first, because building the message may itself change errno.
      const int err = errno;
      throw EFCreateError(Format("Cannot create file %s", {FileName}) + ". " + ErrnoMessage(err));
    }
  } else {
    FHandle = FileOpen(FileName, Mode);
    if (FHandle == INVALID_HANDLE_VALUE) {
      const int err = errno;
      throw EFOpenError(Format("Cannot open file %s", {FileName}) + ". " + ErrnoMessage(err));
    }
  }
}

TFileStream::~TFileStream() { FileClose(FHandle); }
