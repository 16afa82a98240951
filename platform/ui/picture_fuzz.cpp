// libFuzzer target for the picture readers (BMP, ICO/CUR, JPEG, by
// signature): any input either loads or
// raises EInvalidGraphic, and what loads draws and saves again. JPEG data
// are decoded when first drawn, so a damaged body may raise only then.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/memory_stream.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<Integer>(size));
  s.SetPosition(0);
  TPicture p;
  // A picture of up to the readers' cap loads, but drawing and writing one
  // costs time in proportion to its pixels, which this instrumented build
  // multiplies many times over: only smaller ones go on to be drawn and
  // written (a run-length bitmap of a few bytes may rightly be that large).
  bool small = false;
  try {
    p.LoadFromStream(s);
    small = p.GetWidth() > 0 && p.GetHeight() > 0 && int64_t{p.GetWidth()} * p.GetHeight() < (1 << 22);
    if (small) {
      TBitmap target;
      target.SetSize(8, 8);
      target.GetCanvas()->StretchDraw(TRect{0, 0, 8, 8}, p.GetGraphic());
    }
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  if (!small && p.GetGraphic() && !p.GetGraphic()->GetEmpty()) return 0;
  TMemoryStream out;
  p.SaveToStream(out);
  return 0;
}
