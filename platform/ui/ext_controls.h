/*
 * Declares controls that keep their look in fields and turn it into pixels in Paint. Setters
 * follow a change with the realigning, resizing or repainting it needs, while the public data
 * fields have no such step and leave the repaint to the caller. DescribeClass publishes the
 * properties by name and, for the speed button, binds its message handlers. TPanel and TImage
 * inherit everything from their TCustom bases, so behaviour is changed there. Buttons of a group
 * share no object; they find each other by message through their parent.
 */
#pragma once
// Panels, bevels, pictures and speed buttons: `TPanel`, `TBevel`, `TImage`
// and `TSpeedButton`, drawn by themselves in the classic style.
// UI thread only.

#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"

// bvSpace reserves the bevel's width without drawing, whereas bvNone takes no room at all.
VELTO_ENUM(TBevelCut, uint8_t, bvNone, bvLowered, bvRaised, bvSpace)
VELTO_ENUM(TBevelShape, uint8_t, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer)
VELTO_ENUM(TBevelStyle, uint8_t, bsLowered, bsRaised)
VELTO_ENUM(TButtonLayout, uint8_t, blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom)
VELTO_ENUM(TButtonState, uint8_t, bsUp, bsDisabled, bsDown, bsExclusive)

// Draws the classic panel edges of BevelOuter / BevelInner and shrinks R.
void DrawBevel(HDC DC, TRect& R, TBevelCut Outer, TBevelCut Inner, Integer Width);

class TCustomPanel : public TCustomControl {
  VELTO_CLASS(TCustomPanel, TCustomControl)
 public:
  explicit TCustomPanel(TComponent* AOwner);
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment V);
  TBevelCut GetBevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut V);
  TBevelCut GetBevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut V);
  Integer GetBevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(Integer V);
  Integer GetBorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(Integer V);
  TBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle V);

  static void DescribeClass(TClassBuilder<TCustomPanel>& c);

 protected:
  void Paint() override;
  // Keeps aligned children inside the bevels and the border width.
  void AdjustClientRect(TRect& Rect) override;
  void CreateParams(TCreateParams& Params) override;

 private:
  TAlignment FAlignment = taCenter;
  TBevelCut FBevelInner = bvNone, FBevelOuter = bvRaised;
  // BevelWidth applies to each bevel separately, and BorderWidth is the gap between the outer and
  // the inner one.
  Integer FBevelWidth = 1, FBorderWidth = 0;
  TBorderStyle FBorderStyle = bsNone;
};

class TPanel : public TCustomPanel {
  VELTO_CLASS(TPanel, TCustomPanel)
 public:
  using TCustomPanel::TCustomPanel;
};

class TBevel : public TGraphicControl {
  VELTO_CLASS(TBevel, TGraphicControl)
 public:
  explicit TBevel(TComponent* AOwner);
  // Plain fields: writing them does not repaint, so call Invalidate after changing a visible
  // bevel.
  TBevelShape Shape = bsBox;
  TBevelStyle Style = bsLowered;
  static void DescribeClass(TClassBuilder<TBevel>& c) {
    c.Property("Shape", &TBevel::Shape).Default(bsBox);
    c.Property("Style", &TBevel::Style).Default(bsLowered);
  }

 protected:
  void Paint() override;
};

// A picture on its parent: Stretch, Center, Proportional, Transparent;
// AutoSize takes the picture's size.
class TCustomImage : public TGraphicControl {
  VELTO_CLASS(TCustomImage, TGraphicControl)
 public:
  explicit TCustomImage(TComponent* AOwner);
  ~TCustomImage() override;
  TPicture* GetPicture() const { return FPicture.get(); }
  // Assigns into the existing picture object, so the pointer from GetPicture and the OnChange link
  // made by the constructor remain valid.
  void SetPicture(TPicture* V) { FPicture->Assign(V); }
  bool GetCenter() const { return FCenter; }
  void SetCenter(bool V);
  bool GetStretch() const { return FStretch; }
  void SetStretch(bool V);
  bool GetProportional() const { return FProportional; }
  void SetProportional(bool V);
  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool V);
  // Extends the inherited setter so that switching it on takes the picture's size at once.
  void SetAutoSize(bool V) override;
  // The rectangle the picture is drawn into.
  TRect DestRect();
  TNotifyEvent OnProgress;

  static void DescribeClass(TClassBuilder<TCustomImage>& c);

 protected:
  void Paint() override;
  // The common path for a changed picture and for the changed display options.
  virtual void PictureChanged(TObject* Sender);
  bool CanAutoSize(Integer& NewWidth, Integer& NewHeight) override;

 private:
  std::unique_ptr<TPicture> FPicture;
  bool FCenter = false, FStretch = false, FProportional = false, FTransparent = false;
};

class TImage : public TCustomImage {
  VELTO_CLASS(TImage, TCustomImage)
 public:
  using TCustomImage::TCustomImage;
};

class TBitmap;

// A flat or raised button on its parent, optionally in a group of which
// one is down (GroupIndex), with a glyph of up to four images side by side
// (up, disabled, down, exclusive).
class TSpeedButton : public TGraphicControl {
  VELTO_CLASS(TSpeedButton, TGraphicControl)
 public:
  explicit TSpeedButton(TComponent* AOwner);
  // Defined in the source file, where TBitmap is a complete type; the unique_ptr needs that to
  // delete the glyph.
  ~TSpeedButton() override;
  TBitmap* GetGlyph() const;
  void SetGlyph(TBitmap* V);
  Integer GetNumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(Integer V);
  bool GetDown() const { return FDown; }
  void SetDown(bool V);
  bool GetFlat() const { return FFlat; }
  void SetFlat(bool V);
  Integer GetGroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(Integer V);
  // A group-wide setting in effect: a button passes its value on when it goes down or has its
  // GroupIndex set.
  bool AllowAllUp = false;
  TButtonLayout Layout = blGlyphLeft;
  // Distance of the content from the left edge; a negative value centres glyph and caption
  // together.
  Integer Margin = -1;
  Integer Spacing = 4;
  bool Transparent = true;
  // What is drawn at the moment. Paint also writes it, to fold in FEnabled, so read GetDown for
  // the lasting position.
  TButtonState FState = bsUp;
  bool MouseInControl() const { return FMouseIn; }
  void Click() override;

  static void DescribeClass(TClassBuilder<TSpeedButton>& c);

 protected:
  TActionLinkClass GetActionLinkClass() const override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void CMMouseEnter(TMessage& M);
  void CMMouseLeave(TMessage& M);
  void CMButtonPressed(TMessage& M);

 private:
  void UpdateExclusive();
  // Owned by the button; SetGlyph assigns into it and does not take over the pointer it is given.
  std::unique_ptr<TBitmap> FGlyph;
  // Stays within 1 to 4.
  Integer FNumGlyphs = 1;
  // FDown lasts between clicks and is true only through a group; FDragging spans the time from a
  // left press to the release.
  bool FDown = false, FFlat = false, FDragging = false, FMouseIn = false;
  Integer FGroupIndex = 0;
};
