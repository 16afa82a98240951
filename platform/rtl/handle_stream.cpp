/*
 * Implements the stream operations on a borrowed handle through the file utility functions. Read
 * and Write turn a negative result into 0, so callers cannot tell failure from no bytes moved,
 * while SetSize raises.
 */
#include "platform/rtl/handle_stream.h"

#include <unistd.h>

#include <cerrno>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"

Integer THandleStream::Read(void* Buffer, Integer Count) {
  // Must precede the cast: a negative Count would become a huge unsigned length.
  if (Count <= 0) return 0;
  Integer n = FileRead(FHandle, Buffer, static_cast<LongWord>(Count));
  return n < 0 ? 0 : n;
}

Integer THandleStream::Write(const void* Buffer, Integer Count) {
  if (Count <= 0) return 0;
  Integer n = FileWrite(FHandle, Buffer, static_cast<LongWord>(Count));
  return n < 0 ? 0 : n;
}

Int64 THandleStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  return FileSeek(FHandle, Offset, static_cast<Integer>(Origin));
}

void THandleStream::SetSize(Int64 NewSize) {
  int err = 0;
  if (NewSize < 0) {
    err = EINVAL;
  } else {
    Seek(NewSize, soBeginning);
    // errno is copied at once, before the message formatting can overwrite it.
    if (::ftruncate(static_cast<int>(FHandle), static_cast<off_t>(NewSize)) != 0) err = errno;
  }
  if (err != 0)
    throw EOSError(Format("System Error.  Code: %d.\r\n%s", {err, ErrnoMessage(err)}),
                   static_cast<Cardinal>(err));
}
