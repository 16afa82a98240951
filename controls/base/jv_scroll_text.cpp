/*
 * Scrolls a block of text by shifting an inner static text inside the control, while a background
 * thread sets the pace. A tick goes from Execute through Synchronize to Draw, then by way of
 * OnDraw to ThreadStep and DoDraw, which changes FPosition and hands it to the text as Left or
 * Top. A change of items, font or Active leads to CalculateText, which sizes the text and puts
 * FPosition back to its start. The mouse handlers work on the same FPosition and unhook OnDraw
 * during a drag, so that steps and drag do not compete.
 */
#include "controls/base/jv_scroll_text.h"

#include "controls/base/jv_text_helpers.h"
#include "controls/base/jv_themes.h"
#include "controls/base/util/unit_versioning.h"
#include "platform/ui/application.h"

// ------------------------------------------------------------ TJvImageDrawThread

TJvImageDrawThread::~TJvImageDrawThread() {
  // Execute reads this object's members: stop it before they go. A thread
  // held in Synchronize or suspended is let go, and the queue is served
  // while waiting.
  Terminate();
  Resume();
  WaitFor();
}

void TJvImageDrawThread::Execute() {
  try {
    while (!Terminated()) {
      Sleep(Delay.load());
      Synchronize([this] { Draw(); });
    }
  } catch (...) {
    // The text simply stops moving.
  }
}

void TJvImageDrawThread::Draw() {
  // Terminated is tested again because the flag can be set between the loop's own test and the
  // moment the UI thread serves this call. OnDraw is empty during a drag and while the control is
  // being destroyed.
  if (!Terminated() && OnDraw) OnDraw(nullptr);
}

// ------------------------------------------------------------ TJvScrollText

TJvScrollText::TJvScrollText(TComponent* AOwner) : TJvCustomControl(AOwner) {
  IncludeThemeStyle(this, 0x40000);
  SetBounds(GetLeft(), GetTop(), 200, 150);
  FActive = false;
  FDelay = 50;
  FScrollPixels = 1;
  FPosition = 0;
  FScrollDirection = drFromBottom;
  FItems = std::make_unique<TStringList>();
  FText = new TJvStaticText(this);
  // Sized before it is parented: sizing a parented child would ask for the
  // parent's window, which cannot exist before this control has a parent.
  FText->SetBounds(0, 0, GetWidth(), GetHeight());
  FText->SetBorderStyle(sbsNone);
  FText->SetTabStop(false);
  FText->SetEnabled(true);
  // With automatic sizing on, each new caption or font would let the text fit its own bounds and
  // undo the height set by CalculateText.
  FText->SetAutoSize(false);
  FText->OnMouseDown = TMouseEvent(this, &TJvScrollText::TextMouseDown);
  FText->OnMouseMove = TMouseMoveEvent(this, &TJvScrollText::TextMouseMove);
  FText->OnMouseUp = TMouseEvent(this, &TJvScrollText::TextMouseUp);
  FText->SetParent(this);
  FFont = std::make_unique<TFont>();
  // Copied before OnChange is connected, so that this first copy does not run FontChange.
  FFont->Assign(FText->GetFont());
  FFont->OnChange = TNotifyEvent(this, &TJvScrollText::FontChange);
  FSpeedChange = 0;
  FDragging = false;
  FSavedHintPause = Application ? Application->HintPause : 500;
  if (!InState(csDesigning)) {
    // Created suspended, so that Delay and OnDraw are in place before Execute first reads them.
    FThread = std::make_unique<TJvImageDrawThread>(true);
    FThread->Delay = FDelay;
    FThread->OnDraw = TNotifyEvent(this, &TJvScrollText::ThreadStep);
    FThread->AfterConstruction();
  }
}

TJvScrollText::~TJvScrollText() {
  if (FThread) {
    // The thread has to be gone before FText is deleted, because a step served during the wait
    // would still move the text.
    FThread->OnDraw = nullptr;
    FThread->Terminate();
    FThread.reset();
  }
  if (Application) Application->HintPause = FSavedHintPause;
  FItems.reset();
  delete FText;
  FText = nullptr;
  // FontChange uses FText, which no longer exists here.
  if (FFont) FFont->OnChange = nullptr;
}

void TJvScrollText::Loaded() {
  TJvCustomControl::Loaded();
  if (InState(csDesigning)) SetItems(FItems.get());
}

// Braking: DoDraw takes the counter as the step width and lowers it each tick. With FScrollPixels
// 3 the steps are 3, 2 and 1, and the fourth tick switches Active off without moving.
void TJvScrollText::Pause() {
  if (!FActive) return;
  FSpeedCounter = FScrollPixels;
  FSpeedChange = 1;
}

// Speeding up: the steps grow from 0 to FScrollPixels - 1, then stay at the full width. The speed
// state is set before SetActive wakes the thread, so the first tick already sees it.
void TJvScrollText::Unpause() {
  if (FActive) return;
  FSpeedCounter = 0;
  FSpeedChange = 2;
  SetActive(true);
}

// Sets the position only; the text itself stays where it is until the next step or drag. The start
// lies at the edge where the text leaves, so it re-enters from the other side almost at once.
void TJvScrollText::Reset() {
  switch (FScrollDirection) {
    case drFromLeft: FPosition = -GetWidth(); break;
    case drFromRight: FPosition = GetWidth(); break;
    case drFromTop: FPosition = GetHeight(); break;
    case drFromBottom: FPosition = -FText->GetHeight(); break;
  }
}

void TJvScrollText::SetActive(bool Value) {
  // Refreshes the caption and the height, and through CalculateText also resets the position,
  // whether the control is being started or stopped.
  SetItems(FItems.get());
  FActive = Value;
  FParked = false;
  if (!InState(csDesigning) && FThread) {
    if (Value) FThread->Resume();
    else FThread->Suspend();
  }
}

void TJvScrollText::SetDelay(Cardinal Value) {
  FDelay = Value;
  if (!InState(csDesigning) && FThread) FThread->Delay = Value;
  if (!Application) return;
  // HintPause belongs to the whole application and is kept below the delay, but not above its
  // saved value. With 500 saved, a delay of 501 gives 500, 200 gives 190 and 5 gives 4. The
  // comparison is made in Int64 because Value is unsigned and the saved pause is signed.
  if (static_cast<Int64>(Value) > FSavedHintPause) Application->HintPause = FSavedHintPause;
  else if (Value > 10) Application->HintPause = static_cast<Integer>(Value) - 10;
  else Application->HintPause = Value == 0 ? 1 : static_cast<Integer>(Value) - 1;
}

void TJvScrollText::SetScrollDirection(TJvScrollTextDirection Value) {
  FScrollDirection = Value;
  // A step moves one axis only, so an offset left over from the former direction would otherwise
  // stay for good.
  FText->SetLeft(0);
  FText->SetTop(0);
  Reset();
}

void TJvScrollText::SetItems(TStrings* Value) {
  // SetActive and Loaded pass the control's own list, and null is accepted too; both skip the copy
  // and only push the present items into the caption again.
  if (Value && Value != FItems.get()) FItems->Assign(*Value);
  AnsiString text = FItems->Text();
  // Drops the line break after the last item, so that items "a" and "b" become "a", a break and
  // "b".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  FText->SetCaption(text);
  CalculateText();
}

// The text ignores an alignment equal to its present one, so the value goes by way of a different
// one and back, which makes it repaint twice over.
void TJvScrollText::ForceRealign() {
  const TAlignment a = FText->GetAlignment();
  FText->SetAlignment(a == taCenter ? taLeftJustify : taCenter);
  FText->SetAlignment(a);
}

void TJvScrollText::SetTextFont(TFont* Value) {
  FFont->Assign(Value);  // fires FontChange, which pushes and realigns
}

void TJvScrollText::FontChange(TObject*) {
  // The text must have the new font first, since CalculateText measures with the text's font and
  // not with FFont.
  FText->GetFont()->Assign(FFont.get());
  CalculateText();
  ForceRealign();
}

TColor TJvScrollText::GetBackgroundColor() const { return FText->GetColor(); }

void TJvScrollText::SetBackgroundColor(TColor Value) {
  // Both need the colour: where the text has moved away, the control's own surface shows.
  FText->SetColor(Value);
  SetColor(Value);
  Invalidate();
}

TAlignment TJvScrollText::GetAlignment() const { return FText->GetAlignment(); }
void TJvScrollText::SetAlignment(TAlignment Value) { FText->SetAlignment(Value); }

void TJvScrollText::BoundsChanged() {
  FText->SetWidth(GetWidth());
  // The height only grows here, so that the text still fills the control. CalculateText works it
  // out afresh.
  if (FText->GetHeight() < GetHeight()) FText->SetHeight(GetHeight());
  TJvCustomControl::BoundsChanged();
}

// Estimates the height of the wrapped text. It measures on the screen's device context, so the
// control needs no window yet.
void TJvScrollText::CalculateText() {
  HDC dc = GetDC(0);
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.SetFont(FText->GetFont());
  TStringList lines;
  lines.SetText(FText->GetCaption());
  Integer h = 0;
  for (Integer i = 0; i < lines.Count(); ++i) {
    const AnsiString line = lines[i];
    try {
      if (!line.empty()) {
        const Integer w = GetWidth();
        // An integer division by zero raises no C++ exception by itself; the explicit throw lets
        // the handler below skip the line.
        if (w == 0) throw EDivByZero("Division by zero");
        h += canvas.TextHeight(line) * (canvas.TextWidth(line) / w + 1);
      } else {
        h += CanvasMaxTextHeight(&canvas);
      }
    } catch (const Exception&) {
      // That line adds nothing.
    }
  }
  if (h <= 0) h = GetHeight();
  FText->SetHeight(h);
  // The canvas lets go of the context before it is released, so that it does not hold a dead
  // handle.
  canvas.SetHandle(0);
  ReleaseDC(0, dc);
  if (GetHeight() > FText->GetHeight()) FText->SetHeight(GetHeight());
  // Has to come after the height is final, because the start for drFromBottom is minus that
  // height.
  Reset();
}

void TJvScrollText::ThreadStep(TObject* Sender) {
  // HandleAllocated comes first, so that a control without a window is parked and not asked for a
  // handle. FActive stays set, which is how Paint knows to wake the thread.
  if (!HandleAllocated() || !IsWindowVisible(GetHandle())) {
    FParked = true;
    if (FThread) FThread->Suspend();
    return;
  }
  DoDraw(Sender);
}

void TJvScrollText::Paint() {
  // Painted means seen again: the text moves on.
  if (FParked) {
    FParked = false;
    if (FActive && FThread) FThread->Resume();
  }
  TJvCustomControl::Paint();
}

// One step. FSpeedChange chooses its width: 0 is steady, 1 brakes after Pause, 2 speeds up after
// Unpause.
void TJvScrollText::DoDraw(TObject*) {
  Integer s;
  if (FSpeedChange == 1) {
    if (FSpeedCounter <= 0) {
      SetActive(false);
      FSpeedChange = 0;
      return;
    }
    s = FSpeedCounter--;
  } else if (FSpeedChange == 2) {
    if (FSpeedCounter < FScrollPixels) {
      s = FSpeedCounter++;
    } else {
      FSpeedChange = 0;
      s = FScrollPixels;
    }
  } else {
    s = FScrollPixels;
  }
  const Integer W = GetWidth(), H = GetHeight(), w = FText->GetWidth(), h = FText->GetHeight();
  // The edge is tested before moving, so the text goes one step beyond it and jumps on the next
  // tick. For drFromBottom with both heights 150 and a step of 1, the position runs -150, -151,
  // 150, 149.
  switch (FScrollDirection) {
    case drFromLeft:
      if (-FPosition > w) FPosition = W;
      else FPosition -= s;
      FText->SetLeft(FPosition);
      break;
    case drFromRight:
      if (FPosition > W) FPosition = -W;
      else FPosition += s;
      FText->SetLeft(FPosition);
      break;
    case drFromTop:
      if (FPosition > H) FPosition = -h;
      else FPosition += s;
      FText->SetTop(FPosition);
      break;
    case drFromBottom:
      if (-FPosition > h) FPosition = H;
      else FPosition -= s;
      FText->SetTop(FPosition);
      break;
  }
}

void TJvScrollText::TextMouseDown(TObject*, TMouseButton, TShiftState, Integer X, Integer Y) {
  // Screen coordinates are used because the text moves under the pointer, which would falsify
  // distances taken in its own coordinates.
  const TPoint p = FText->ClientToScreen({X, Y});
  FLastCoord = Horizontal() ? p.X : p.Y;
  // The thread keeps ticking, but Draw finds no handler and does nothing.
  if (!InState(csDesigning) && FThread) FThread->OnDraw = nullptr;
  FDragging = true;
}

void TJvScrollText::TextMouseMove(TObject*, TShiftState, Integer X, Integer Y) {
  if (!FDragging) return;
  const TPoint p = FText->ClientToScreen({X, Y});
  const Integer c = Horizontal() ? p.X : p.Y;
  const Integer d = c - FLastCoord;
  FLastCoord = c;
  FPosition += d;
  if (Horizontal()) {
    // Unlike a step, a drag wraps in the same move: with control and text both 150 high, position
    // -130 dragged up by 35 gives -165, which becomes 150 at once.
    if (FPosition < -FText->GetWidth()) FPosition = GetWidth();
    else if (FPosition > GetWidth()) FPosition = -FText->GetWidth();
    FText->SetLeft(FPosition);
  } else {
    if (FPosition < -FText->GetHeight()) FPosition = GetHeight();
    else if (FPosition > GetHeight()) FPosition = -FText->GetHeight();
    FText->SetTop(FPosition);
  }
}

void TJvScrollText::TextMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
  // Scrolling goes on from where the text was dropped, as the drag kept FPosition up to date.
  if (!InState(csDesigning) && FThread) FThread->OnDraw = TNotifyEvent(this, &TJvScrollText::ThreadStep);
  FDragging = false;
}

// The defaults named here equal the values the constructor sets; change both together.
void TJvScrollText::DescribeClass(TClassBuilder<TJvScrollText>& c) {
  c.Property("Alignment", &TJvScrollText::GetAlignment, &TJvScrollText::SetAlignment);
  c.Property("Items", &TJvScrollText::GetItems, &TJvScrollText::SetItems);
  c.Property("Active", &TJvScrollText::GetActive, &TJvScrollText::SetActive).Default(false);
  c.Property("Delay", &TJvScrollText::GetDelay, &TJvScrollText::SetDelay).Default(50);
  c.Property("ScrollPixels", &TJvScrollText::GetScrollPixels, &TJvScrollText::SetScrollPixels).Default(1);
  c.Property("ScrollDirection", &TJvScrollText::GetScrollDirection, &TJvScrollText::SetScrollDirection)
      .Default(drFromBottom);
  c.Property("BackgroundColor", &TJvScrollText::GetBackgroundColor, &TJvScrollText::SetBackgroundColor)
      .Type(TypeInfoTColor());
  c.Property("Font", &TJvScrollText::GetTextFont, &TJvScrollText::SetTextFont);
  c.Method("Pause", &TJvScrollText::Pause);
  c.Method("Unpause", &TJvScrollText::Unpause);
  c.Method("Reset", &TJvScrollText::Reset);
}

namespace {
// The units' registered names and revisions; their dates are neutral ones of
// ours.
const util::TUnitVersionRegistration gDrawThreadUnit(util::NamedUnitVersion("JvImageDrawThread", "1.8"));
const util::TUnitVersionRegistration gScrollTextUnit(util::NamedUnitVersion("JvScrollText", "1.24"));
}  // namespace
