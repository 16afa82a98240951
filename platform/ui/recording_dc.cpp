/*
 * Ties a recorder to its own device context handle and returns the recorded calls as filtered
 * copies or as readable text.
 */
#include "platform/ui/recording_dc.h"

#include <cstdio>

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_impl.h"

namespace ui {

TRecordingDC::TRecordingDC() { FHandle = detail::CreateRecordingDC(this); }

// FCalls is destroyed after this body, so the recorder is still whole while its handle goes.
TRecordingDC::~TRecordingDC() { DeleteDC(FHandle); }

std::vector<TDrawCall> TRecordingDC::CallsOf(const std::string& Op) const {
  std::vector<TDrawCall> out;
  for (const TDrawCall& c : FCalls)
    if (c.Op == Op) out.push_back(c);
  return out;
}

std::string TRecordingDC::Dump() const {
  std::string out;
  char buf[64];
  for (const TDrawCall& c : FCalls) {
    out += c.Op + " " + RectToString(c.Rect);
    std::snprintf(buf, sizeof buf, " color=$%06X flags=$%X", c.Color, c.Flags);
    out += buf;
    if (!c.Text.empty()) out += " '" + c.Text + "'";
    for (const TDrawLine& l : c.Lines) {
      // A line "Abc" at (4,2) comes out as [4,2:Abc].
      std::snprintf(buf, sizeof buf, " [%d,%d:", l.Pos.X, l.Pos.Y);
      out += buf + l.Text + "]";
    }
    out += "\n";
  }
  return out;
}

}  // namespace ui
