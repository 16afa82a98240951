#pragma once
// TFileStream: a handle stream that opens (or creates) its file by name and
// closes it when destroyed.
// Not thread-safe: one stream per thread.
//
// Mode is fmCreate, or an access value (fmOpenRead, fmOpenWrite,
// fmOpenReadWrite) or'ed with a share value; share values are accepted but
// not enforced here (see file_utils.h).

#include <string>

#include "platform/rtl/file_utils.h"
#include "platform/rtl/handle_stream.h"

class TFileStream : public THandleStream {
 public:
  // Raises EFCreateError "Cannot create file %s" or EFOpenError "Cannot
  // open file %s", each followed by the operating system's reason.
  TFileStream(const AnsiString& FileName, Word Mode);
  ~TFileStream() override;

  const AnsiString& FileName() const { return FFileName; }

 private:
  AnsiString FFileName;
};
