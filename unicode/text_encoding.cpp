/*
 * Recognises a byte-order mark at the stream's current position and leaves the stream behind it.
 */
#include "unicode/text_encoding.h"

TTntStreamCharSet AutoDetectCharacterSet(TStream& Stream) {
  const Int64 start = Stream.GetPosition();
  const Int64 remaining = Stream.GetSize() - start;
  uint8_t b[3] = {};
  if (remaining >= 2) {
    Stream.ReadBuffer(b, 2);
    if (b[0] == 0xFF && b[1] == 0xFE) return csUnicode;
    if (b[0] == 0xFE && b[1] == 0xFF) return csUnicodeSwapped;
    // The next test needs these two bytes again, so the position goes back first.
    Stream.SetPosition(start);
  }
  if (remaining >= 3) {
    Stream.ReadBuffer(b, 3);
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return csUtf8;
    Stream.SetPosition(start);
  }
  return csAnsi;
}
