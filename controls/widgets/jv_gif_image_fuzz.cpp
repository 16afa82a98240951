// libFuzzer target for the GIF reader: any input loads or raises
// EInvalidGraphicOperation (EOutOfResources for a frame larger than a
// drawing surface), in bounded time and memory, and what loads
// decodes every frame and writes again.
#include <cstddef>
#include <cstdint>

#include "controls/widgets/jv_gif_image.h"
#include "platform/rtl/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<Integer>(size));
  s.SetPosition(0);
  TJvGIFImage g;
  try {
    g.LoadFromStream(s);
    for (Integer i = 0; i < g.GetCount(); ++i) g.GetFrame(i)->GetBitmap();
    TMemoryStream out;
    g.SaveToStream(out);
  } catch (const EInvalidGraphicOperation&) {
  } catch (const EOutOfResources&) {  // a frame wider than a drawing surface
  }
  return 0;
}
