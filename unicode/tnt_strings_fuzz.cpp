// libFuzzer target: any bytes load into a wide string list (by their
// byte-order mark), and what loads saves to a file form that loads back to
// the same lines.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/memory_stream.h"
#include "unicode/tnt_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<Integer>(size));
  in.SetPosition(0);
  TTntStringList list;
  list.LoadFromStream(in);
  TMemoryStream out;
  list.SaveToStream(out);
  out.SetPosition(0);
  TTntStringList again;
  again.LoadFromStream(out);
  if (!again.Equals(list)) __builtin_trap();
  return 0;
}
