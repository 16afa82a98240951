#pragma once
// `TJvAni`: a graphic for Windows animated cursors, RIFF files of form
// type "ACON": a header ("anih"), icon or cursor frames ("LIST" "fram"
// with one "icon" chunk each), optional display rates per step ("rate",
// 1/60 s), an optional step sequence ("seq ") and optional title and
// author ("LIST" "INFO" with "INAM" and "IART").
//
// Every chunk size is checked against the data that remain, and a file
// whose rates or sequence do not cover its steps, or whose sequence names
// a frame that does not exist, is refused with EReadError "Stream read
// error" when it is read, so that stepping never reads out of range.
//
// While Animated, a timer steps FrameIndex through the steps at their
// rates. UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/jv_icon_list.h"
#include "platform/ui/icon.h"
#include "platform/ui/timer.h"

class TJvAni;

struct TJvAniHeader {
  uint32_t cbSizeof = 36;
  uint32_t cFrames = 0;
  uint32_t cSteps = 0;
  uint32_t cx = 0, cy = 0;
  uint32_t cBitCount = 0, cPlanes = 0;
  uint32_t JifRate = 0;  // 1/60 s
  uint32_t Flags = 0;
};
constexpr uint32_t AF_ICON = 1, AF_SEQUENCE = 2;

class TJvIconFrame : public TPersistent {
  VELTO_CLASS(TJvIconFrame, TPersistent)
 public:
  explicit TJvIconFrame(TJvAni* AOwner = nullptr);
  ~TJvIconFrame() override;
  TIcon* GetIcon() const { return FIcon.get(); }
  bool IsIcon = true;
  TPoint HotSpot;
  uint32_t Rate = 0;  // 1/60 s
  TJvAni* GetOwnerAni() const { return FOwner; }
  void Assign(TPersistent* Source) override;

 private:
  friend class TJvAni;
  TJvAni* FOwner;
  std::unique_ptr<TIcon> FIcon;
};

class TJvAni : public TGraphic {
  VELTO_CLASS(TJvAni, TGraphic)
 public:
  TJvAni();
  ~TJvAni() override;

  void LoadFromStream(TStream& Stream) override;
  // "Invalid image" without frames.
  void SaveToStream(TStream& Stream) override;
  void LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) override;
  void Assign(TPersistent* Source) override;
  bool GetEmpty() const override { return StepCount() == 0; }
  bool GetTransparent() const override { return true; }
  Integer GetWidth() const override;
  Integer GetHeight() const override;
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  void SetPalette(HPALETTE) override {}
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  TJvAniHeader Header;
  std::vector<uint32_t> Rates;
  std::vector<uint32_t> Sequence;
  AnsiString Title, Author;
  Integer StepCount() const { return FStepCount; }
  Integer FrameCount() const { return static_cast<Integer>(FFrames.size()); }
  // The icon of frame Index (nil outside the range).
  TIcon* GetFrameIcon(Integer Index) const;
  TJvIconFrame* GetFrame(Integer Index) const;
  // The step view filled for step Index (nil outside the range).
  TJvIconFrame* GetStep(Integer Index);
  Integer GetFrameIndex() const { return FFrameIndex; }
  void SetFrameIndex(Integer Value);
  bool GetAnimated() const { return FTimer->GetEnabled(); }
  void SetAnimated(bool Value);
  Integer GetMaxColors() const { return FMaxColors; }
  // The timer's next interval (ms).
  Cardinal GetTimerInterval() const { return FTimer->GetInterval(); }
  // A new cursor of the steps in order, each shown for its rate, with the
  // frames' hot spots: for Screen->SetCursors, which then owns it (else
  // DestroyCursor). 0 without steps.
  HCURSOR CreateCursorHandle();
  // Adds a frame holding a copy of Icon.
  void AddFrame(TIcon* Icon, bool IsIcon = true, TPoint HotSpot = {});
  void Clear();

 protected:
  void AssignTo(TPersistent* Dest) override;

 private:
  void TimerTick(TObject*);
  void ReadIconChunk(const uint8_t* Data, std::size_t Size);
  std::vector<std::unique_ptr<TJvIconFrame>> FFrames;
  Integer FStepCount = 0;
  Integer FFrameIndex = -1;
  Integer FMaxColors = 0;
  std::unique_ptr<TTimer> FTimer;
  TJvIconFrame FStepView;
};

void RegisterJvAni();
void UnregisterJvAni();
