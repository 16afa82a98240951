#pragma once
// A device context that records the drawing calls made on it, so that tests
// can assert what was drawn without looking at pixels.
//
// A TRecordingDC on its own draws nothing and measures text with synthetic
// metrics: a font of pixel height h (|lfHeight|, 13 when 0) has every
// character (h + 1) / 2 pixels wide, ascent h * 4 / 5, descent the rest and
// no leading. Attached to a window (RecordWindowPaint), it records what the
// window's painting does while the painting still reaches the pixels with
// the real fonts.
//
// Calls are recorded at the level of the API: a DrawText records one call
// (with the lines it laid out), not the text output it does inside.
// Coordinates are device coordinates; colours are resolved COLORREFs.
//
// Not thread-safe; UI thread only.

#include <string>
#include <vector>

#include "platform/ui/win_types.h"

namespace ui {

struct TDrawLine {
  std::string Text;  // UTF-8
  TPoint Pos;        // top-left of the line's text
  int Prefix = -1;   // the underlined character's index in Text's characters, or -1
};

struct TDrawCall {
  std::string Op;  // the API name: "DrawText", "FillRect", "BitBlt", ...
  TRect Rect;      // the target rectangle (DrawText with DT_CALCRECT: the result)
  TRect SrcRect;   // block transfers: the source rectangle
  std::vector<TPoint> Points;
  std::string Text;  // UTF-8
  UINT Flags = 0;    // DrawText format, DrawEdge edge|flags<<16, ExtTextOut options, ROP
  int Result = 0;
  COLORREF Color = 0;  // brush or pen colour of the operation
  COLORREF TextColor = 0;
  COLORREF BkColor = 0;
  int BkMode = 0;
  std::string FontFace;
  int FontHeight = 0;
  int FontWeight = 0;
  bool Italic = false;
  bool Underline = false;
  std::vector<TDrawLine> Lines;
};

class TRecordingDC {
 public:
  TRecordingDC();
  ~TRecordingDC();
  TRecordingDC(const TRecordingDC&) = delete;
  TRecordingDC& operator=(const TRecordingDC&) = delete;

  HDC Handle() const { return FHandle; }
  const std::vector<TDrawCall>& Calls() const { return FCalls; }
  std::vector<TDrawCall> CallsOf(const std::string& Op) const;
  void Clear() { FCalls.clear(); }
  // One line per call ("FillRect (0,0)-(10,10) color=$FF0000"), for messages.
  std::string Dump() const;

  void Add(TDrawCall Call) { FCalls.push_back(std::move(Call)); }

 private:
  HDC FHandle = 0;
  std::vector<TDrawCall> FCalls;
};

// Records what Wnd's painting (and that of its child windows) draws into
// Recorder until StopRecording; the painting still reaches the pixels.
void RecordWindowPaint(HWND Wnd, TRecordingDC* Recorder);
void StopRecording(HWND Wnd);

}  // namespace ui
