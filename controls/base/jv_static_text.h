#pragma once
// TJvStaticText: a label with its own window, an owner-drawn "STATIC"
// control with alignment and vertical layout, text margins, an optional
// border, word wrap, sizing to its text, an accelerator that focuses
// another control, and hot tracking (another font while the mouse is over
// it).
//
// The platform's STATIC class draws nothing itself, so the control hands
// its painting to the owner-draw path directly: PaintWindow sends itself
// the reflected CN_DRAWITEM that a parent would send for an owner-drawn
// static, with the paint DC and the client rectangle.
//
// UI thread only.

#include "controls/base/jv_component.h"

// Text margins: X and Y pixels, with a change event for the owner.
class TJvTextMargins : public TPersistent {
  VELTO_CLASS(TJvTextMargins, TPersistent)
 public:
  TJvTextMargins() = default;
  void Assign(TPersistent* Source) override;
  Word GetX() const { return FX; }
  void SetX(Word Value);
  Word GetY() const { return FY; }
  void SetY(Word Value);
  TNotifyEvent OnChange;

  static void DescribeClass(TClassBuilder<TJvTextMargins>& c) {
    c.Property("X", &TJvTextMargins::GetX, &TJvTextMargins::SetX).Default(0);
    c.Property("Y", &TJvTextMargins::GetY, &TJvTextMargins::SetY).Default(0);
  }

 private:
  void Change();
  Word FX = 0, FY = 0;
};

VELTO_ENUM(TStaticBorderStyle, uint8_t, sbsNone, sbsSingle, sbsSunken)
VELTO_ENUM(TJvTrackFontOption, uint8_t, hoFollowFont, hoPreserveCharSet, hoPreserveColor, hoPreserveHeight,
           hoPreserveName, hoPreservePitch, hoPreserveStyle)
using TJvTrackFontOptions = TSet<TJvTrackFontOption>;
constexpr TJvTrackFontOptions DefaultTrackFontOptions{hoFollowFont, hoPreserveColor, hoPreserveStyle};

class TJvCustomStaticText : public TJvWinControl {
  VELTO_CLASS(TJvCustomStaticText, TJvWinControl)
 public:
  explicit TJvCustomStaticText(TComponent* AOwner);
  ~TJvCustomStaticText() override;
  void Loaded() override;

  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout GetLayout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) override;
  TStaticBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TStaticBorderStyle Value);
  TWinControl* GetFocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);
  bool GetShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);
  TJvTextMargins* GetTextMargins() const { return FTextMargins.get(); }
  void SetTextMargins(TJvTextMargins* Value);
  bool GetWordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool GetHotTrack() const { return FHotTrack; }
  void SetHotTrack(bool Value) { FHotTrack = Value; }
  TFont* GetHotTrackFont() const { return FHotTrackFont.get(); }
  void SetHotTrackFont(TFont* Value) { FHotTrackFont->Assign(Value); }
  TJvTrackFontOptions GetHotTrackFontOptions() const { return FHotTrackFontOptions; }
  void SetHotTrackFontOptions(TJvTrackFontOptions Value);

  // The DrawText flags of the current alignment, layout and options.
  UINT GetTextFlags();
  // Measures the caption into R (DT_CALCRECT) and returns the flags used.
  UINT DrawTextCalcRect(HDC DC, TRect& R);
  // Sizes the control to its caption (AutoSize, a window, not reading).
  void AdjustBounds();

  void TextChanged() override;
  void FontChanged() override;
  void MouseEnter(TControl* AControl) override;
  void MouseLeave(TControl* AControl) override;
  bool WantKey(Integer Key, TShiftState Shift, const WideString& KeyText) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void PaintWindow(HDC DC) override;
  void Resize() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void DrawItem(const DRAWITEMSTRUCT& DrawItemStruct);
  void CNDrawItem(TMessage& Msg);
  void MarginsChanged(TObject*) { Invalidate(); }

 public:
  static void DescribeClass(TClassBuilder<TJvCustomStaticText>& c) {
    c.Message(CN_DRAWITEM, &TJvCustomStaticText::CNDrawItem);
  }

 private:
  std::unique_ptr<TFont> FSavedFont;
  bool FHotTrack = false;
  std::unique_ptr<TFont> FHotTrackFont;
  TTextLayout FLayout = tlTop;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  TStaticBorderStyle FBorderStyle = sbsNone;
  TWinControl* FFocusControl = nullptr;
  bool FShowAccelChar = true;
  std::unique_ptr<TJvTextMargins> FTextMargins;
  bool FWordWrap = false;
  TJvTrackFontOptions FHotTrackFontOptions = DefaultTrackFontOptions;
};

class TJvStaticText : public TJvCustomStaticText {
  VELTO_CLASS(TJvStaticText, TJvCustomStaticText)
 public:
  using TJvCustomStaticText::TJvCustomStaticText;
  static void DescribeClass(TClassBuilder<TJvStaticText>& c);
};
