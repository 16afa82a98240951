#pragma once
// `TSplitter`: a bar between a control aligned to one side of its parent
// and the rest, which the user drags to resize that control.
//
// The control it resizes is the visible sibling aligned like the splitter
// (alLeft, alRight, alTop or alBottom) whose edge touches the splitter's
// opposite edge. Dragging keeps that control at least MinSize pixels and
// leaves at least MinSize pixels of the parent's client area for the rest.
// OnCanResize may change or refuse each new size. With rsUpdate the control
// follows the mouse; otherwise it takes the size when the button is
// released. Escape during a drag puts the old size back. OnMoved fires once
// the size has changed.
//
// UI thread only.

#include "platform/ui/controls.h"

VELTO_ENUM(TResizeStyle, uint8_t, rsNone, rsLine, rsUpdate, rsPattern)

using TCanResizeSplitterEvent = TDelegate<void(TObject* Sender, Integer& NewSize, bool& Accept)>;

class TSplitter : public TGraphicControl {
  VELTO_CLASS(TSplitter, TGraphicControl)
 public:
  explicit TSplitter(TComponent* AOwner);
  ~TSplitter() override;
  Integer MinSize = 30;
  TResizeStyle ResizeStyle = rsPattern;
  bool AutoSnap = true;
  bool Beveled = false;
  TCanResizeSplitterEvent OnCanResize;
  TNotifyEvent OnMoved;
  // The control the splitter resizes now (nil: none).
  TControl* FindControl() const;
  bool Dragging() const { return FControl != nullptr; }

  static void DescribeClass(TClassBuilder<TSplitter>& c);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void WMCancelMode(TMessage& M);
  void RequestAlign() override;

 private:
  bool Horizontal() const { return GetAlign() == alLeft || GetAlign() == alRight; }
  Integer SizeOf(TControl* C) const { return Horizontal() ? C->GetWidth() : C->GetHeight(); }
  void Resize(Integer NewSize);
  // The pointer's position along the drag axis, in the parent's coordinates.
  Integer PointerPos(Integer X, Integer Y) const;
  void StopDragging();
  void FocusKeyDown(TObject* Sender, Word& Key, TShiftState Shift);

  TControl* FControl = nullptr;
  Integer FOldSize = 0, FNewSize = 0, FMaxSize = 0, FDownPos = 0;
  TWinControl* FActiveControl = nullptr;
  TKeyEvent FOldKeyDown;
};
