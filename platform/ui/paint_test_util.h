#pragma once
// Test helper: the texts a window draws when it paints anew.

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/window_api.h"

namespace ui_test {

// The DrawText calls with a text that F and its children make in one paint.
inline std::vector<ui::TDrawCall> PaintTexts(TWinControl& F) {
  ui::TRecordingDC rec;
  ui::RecordWindowPaint(F.GetHandle(), &rec);
  F.Invalidate();
  ui::UpdateAllWindows();
  ui::StopRecording(F.GetHandle());
  std::vector<ui::TDrawCall> out;
  for (auto& c : rec.CallsOf("DrawText"))
    if (!c.Text.empty()) out.push_back(c);
  return out;
}

}  // namespace ui_test
