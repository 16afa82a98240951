// libFuzzer target for the animated-cursor reader: any input loads or
// raises EReadError; what loads steps through every step, draws and writes.
#include <cstddef>
#include <cstdint>

#include "controls/widgets/jv_ani.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<Integer>(size));
  s.SetPosition(0);
  TJvAni a;
  try {
    a.LoadFromStream(s);
  } catch (const EReadError&) {
    return 0;
  }
  for (Integer i = 0; i < a.StepCount(); ++i) a.GetStep(i);
  TBitmap target;
  target.SetSize(8, 8);
  target.GetCanvas()->StretchDraw(TRect{0, 0, 8, 8}, &a);
  TMemoryStream out;
  a.SaveToStream(out);
  return 0;
}
