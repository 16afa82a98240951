#pragma once
// TTntFileStream: a handle stream over a file named by a wide string, which
// it opens (or creates) and closes.
// Not thread-safe: one stream per thread.

#include "platform/rtl/handle_stream.h"
#include "platform/rtl/types.h"

class TTntFileStream : public THandleStream {
 public:
  // Mode fmCreate (0xFFFF) creates or empties the file (WideCreateFile) and
  // raises EFCreateError "Cannot create file %s" on failure; any other Mode
  // opens it (WideOpenFile, which raises ERangeError for a bad Mode) and
  // raises EFOpenError "Cannot open file %s".
  TTntFileStream(const WideString& FileName, Word Mode);
  ~TTntFileStream() override;
};
