#pragma once
// TJvScrollText: a panel that moves a block of text through its client
// area without end, one small step at a time, driven by TJvImageDrawThread;
// the user can drag the text with the mouse. Pause brings the motion to a
// gradual stop, Unpause restarts it with a gradual speed-up.
//
// Threads: the draw thread only sleeps and reads its Delay and terminated
// flag; every step runs on the UI thread through Synchronize, so the
// control needs no lock. Active suspends and resumes the thread, and so
// does the control's visibility: a step that finds the control off the
// screen (its window hidden) suspends the thread, and the control's next
// painting resumes it, so that a hidden window costs no wake-ups. The
// destructor detaches the step routine, terminates the thread and waits for
// it (serving Synchronize meanwhile, so a pending step cannot deadlock).
//
// Invariants: the inner text is owned and parented by the control; the
// position field is the inner text's Left (horizontal directions) or Top
// (vertical) as last set by a step or a drag.

#include <atomic>
#include <memory>

#include "controls/base/jv_component.h"
#include "controls/base/jv_static_text.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/thread.h"

// Sleeps Delay ms, then runs its draw event on the UI thread, until
// terminated. An exception inside the loop ends the thread quietly.
class TJvImageDrawThread : public TThread {
 public:
  explicit TJvImageDrawThread(bool CreateSuspended) : TThread(CreateSuspended) {}
  ~TJvImageDrawThread() override;
  std::atomic<Cardinal> Delay{50};
  // Set and read on the UI thread only.
  TNotifyEvent OnDraw;
  // The synchronised part: calls OnDraw (Sender = nil; the thread is no
  // component) unless terminated.
  void Draw();

 protected:
  void Execute() override;
};

VELTO_ENUM(TJvScrollTextDirection, uint8_t, drFromLeft, drFromRight, drFromTop, drFromBottom)

class TJvScrollText : public TJvCustomControl {
  VELTO_CLASS(TJvScrollText, TJvCustomControl)
 public:
  explicit TJvScrollText(TComponent* AOwner);
  ~TJvScrollText() override;
  void Loaded() override;

  void Pause();
  void Unpause();
  void Reset();

  bool GetActive() const { return FActive; }
  void SetActive(bool Value);
  Cardinal GetDelay() const { return FDelay; }
  void SetDelay(Cardinal Value);
  Integer GetScrollPixels() const { return FScrollPixels; }
  void SetScrollPixels(Integer Value) { FScrollPixels = Value; }
  TJvScrollTextDirection GetScrollDirection() const { return FScrollDirection; }
  void SetScrollDirection(TJvScrollTextDirection Value);
  TStrings* GetItems() const { return FItems.get(); }
  void SetItems(TStrings* Value);
  TFont* GetTextFont() const { return FFont.get(); }
  void SetTextFont(TFont* Value);
  TColor GetBackgroundColor() const;
  void SetBackgroundColor(TColor Value);
  TAlignment GetAlignment() const;
  void SetAlignment(TAlignment Value);

  // The step routine (the thread runs it while the control can be seen),
  // public so that tests can tick.
  void DoDraw(TObject* Sender);
  TJvStaticText* GetInnerText() const { return FText; }
  TJvImageDrawThread* GetThread() const { return FThread.get(); }
  Integer GetPosition() const { return FPosition; }
  Integer GetSpeedState() const { return FSpeedChange; }

  void BoundsChanged() override;

 protected:
  void Paint() override;

 public:

  static void DescribeClass(TClassBuilder<TJvScrollText>& c);

 private:
  // The thread's OnDraw: the step where the control can be seen.
  void ThreadStep(TObject* Sender);
  void CalculateText();
  void FontChange(TObject*);
  void ForceRealign();
  void TextMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void TextMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void TextMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  bool Horizontal() const { return FScrollDirection == drFromLeft || FScrollDirection == drFromRight; }

  TJvStaticText* FText = nullptr;
  Integer FSpeedChange = 0;
  bool FActive = false;
  Cardinal FDelay = 50;
  Integer FScrollPixels = 1;
  Integer FPosition = 0;
  TJvScrollTextDirection FScrollDirection = drFromBottom;
  Integer FSpeedCounter = 0;
  std::unique_ptr<TStringList> FItems;
  Integer FSavedHintPause = 500;
  std::unique_ptr<TJvImageDrawThread> FThread;
  std::unique_ptr<TFont> FFont;
  Integer FLastCoord = 0;
  bool FDragging = false;
  // The thread was suspended because the control could not be seen.
  bool FParked = false;
};
