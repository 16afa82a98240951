/*
 * Implements the default behaviour of a protection, which is to pass each call on to the next one
 * in the chain, and the buffer, stream and string operations built on those calls. Each operation
 * runs CodeInit, then CodeBuf, then CodeDone, so a derived class that overrides these three works
 * with all of them. The progress callback is global and shared by every stream operation.
 */
#include "engine/foundation/crypto/protection.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/foundation/crypto/string_format.h"

namespace crypto {
namespace {

std::mutex gProgressLock;
TProgressProc gProgress;

void ReportProgress(Int64 Position, Int64 Total) {
  TProgressProc progress;
  {
    // The callback is copied under the lock and called after its release, so it may itself call
    // SetProtectionProgress without deadlock.
    std::lock_guard guard(gProgressLock);
    progress = gProgress;
  }
  if (progress) progress(Position, Total);
}

// A multiple of every block size of the library (8, 16 and 24), so that a
// stream is cut only at block boundaries and codes as one buffer would.
constexpr Integer kStreamChunk = 3 * 8 * 1024;

}  // namespace
}  // namespace crypto

void SetProtectionProgress(TProgressProc Progress) {
  std::lock_guard guard(crypto::gProgressLock);
  crypto::gProgress = std::move(Progress);
}

TProtection::TProtection(std::shared_ptr<TProtection> Protection) { SetProtection(std::move(Protection)); }

void TProtection::SetProtection(std::shared_ptr<TProtection> Value) {
  // The walk starts at Value itself, so chaining a protection to itself is refused as well. A null
  // Value skips the loop and ends the chain here.
  for (const TProtection* p = Value.get(); p; p = p->FProtection.get())
    if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
  FProtection = std::move(Value);
}

void TProtection::CodeInit(TPAction Action) {
  if (FProtection) FProtection->CodeInit(Action);
}

void TProtection::CodeDone(TPAction Action) {
  if (FProtection) FProtection->CodeDone(Action);
}

void TProtection::CodeBuf(void* Buffer, Integer Size, TPAction Action) {
  if (FProtection) FProtection->CodeBuf(Buffer, Size, Action);
}

void TProtection::CodeStream(TStream& Source, TStream& Dest, Int64 Size, TPAction Action) {
  if (Size < 0) Size = Source.GetSize() - Source.GetPosition();
  std::vector<Byte> chunk(static_cast<size_t>(crypto::kStreamChunk));
  // Runs once for the whole stream, not per chunk, so state kept between CodeBuf calls carries
  // across chunk ends.
  CodeInit(Action);
  Int64 done = 0;
  while (done < Size) {
    // With 24576-byte chunks, 50000 bytes are read as 24576, 24576 and 848.
    const auto n = static_cast<Integer>(std::min<Int64>(crypto::kStreamChunk, Size - done));
    Source.ReadBuffer(chunk.data(), n);
    CodeBuf(chunk.data(), n, Action);
    Dest.WriteBuffer(chunk.data(), n);
    done += n;
    crypto::ReportProgress(done, Size);
  }
  CodeDone(Action);
}

AnsiString TProtection::CodeString(const AnsiString& Source, TPAction Action, Integer Format) {
  // Decoding must turn the text into bytes before coding them; the other actions code first and
  // format the result.
  if (Action == paDecode) {
    AnsiString data = FormatToBin(Source, Format);
    CodeBuffer(data.data(), static_cast<Integer>(data.size()), Action);
    return data;
  }
  AnsiString data = Source;
  CodeBuffer(data.data(), static_cast<Integer>(data.size()), Action);
  return BinToFormat(data, Format);
}

void TProtection::CodeBuffer(void* Buffer, Integer Size, TPAction Action) {
  CodeInit(Action);
  CodeBuf(Buffer, Size, Action);
  CodeDone(Action);
}
