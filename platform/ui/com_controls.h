#pragma once
// The common controls of a main window, drawn by themselves in the classic
// style: the status bar with its panels (`TStatusBar`) and the tool bar with
// its buttons (`TToolBar`, `TToolButton`).
// UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/collection.h"
#include "platform/ui/controls.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/image_list.h"

class TStatusBar;
class TCustomImageList;

VELTO_ENUM(TStatusPanelStyle, uint8_t, psText, psOwnerDraw)
VELTO_ENUM(TStatusPanelBevel, uint8_t, pbNone, pbLowered, pbRaised)

class TStatusPanel : public TCollectionItem {
  VELTO_CLASS(TStatusPanel, TCollectionItem)
 public:
  explicit TStatusPanel(TCollection* Collection);
  void Assign(TPersistent* Source) override;
  std::string GetDisplayName() const override;
  const AnsiString& GetText() const { return FText; }
  void SetText(const AnsiString& V);
  Integer GetWidth() const { return FWidth; }
  void SetWidth(Integer V);
  TStatusPanelStyle GetStyle() const { return FStyle; }
  void SetStyle(TStatusPanelStyle V);
  TStatusPanelBevel GetBevel() const { return FBevel; }
  void SetBevel(TStatusPanelBevel V);
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment V);

  static void DescribeClass(TClassBuilder<TStatusPanel>& c);

 private:
  AnsiString FText;
  Integer FWidth = 50;
  TStatusPanelStyle FStyle = psText;
  TStatusPanelBevel FBevel = pbLowered;
  TAlignment FAlignment = taLeftJustify;
};

class TStatusPanels : public TCollection {
  VELTO_CLASS(TStatusPanels, TCollection)
 public:
  explicit TStatusPanels(TStatusBar* StatusBar = nullptr);
  TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
  TStatusPanel* GetItem(Integer Index) const { return static_cast<TStatusPanel*>(TCollection::GetItem(Index)); }
  TStatusPanel* operator[](Integer Index) const { return GetItem(Index); }
  TPersistent* GetOwner() const override;

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TStatusBar* FStatusBar;
};

using TDrawPanelEvent = TDelegate<void(TStatusBar* StatusBar, TStatusPanel* Panel, const TRect& Rect)>;

// A bar of panels, aligned to the bottom of its parent by default; with
// SimplePanel it shows SimpleText across its whole width instead. The last
// panel stretches to the right edge; a size grip sits in the corner.
class TStatusBar : public TCustomControl {
  VELTO_CLASS(TStatusBar, TCustomControl)
 public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;
  TStatusPanels* GetPanels() const { return FPanels.get(); }
  void SetPanels(TStatusPanels* V) { FPanels->Assign(V); }
  bool GetSimplePanel() const { return FSimplePanel; }
  void SetSimplePanel(bool V);
  const AnsiString& GetSimpleText() const { return FSimpleText; }
  void SetSimpleText(const AnsiString& V);
  bool GetSizeGrip() const { return FSizeGrip; }
  void SetSizeGrip(bool V);
  // The rectangle of panel Index in client coordinates.
  TRect PanelRect(Integer Index) const;
  TDrawPanelEvent OnDrawPanel;

  static void DescribeClass(TClassBuilder<TStatusBar>& c);

 protected:
  void Paint() override;
  virtual void DrawPanel(TStatusPanel* Panel, const TRect& Rect);

 private:
  std::unique_ptr<TStatusPanels> FPanels;
  bool FSimplePanel = false, FSizeGrip = true;
  AnsiString FSimpleText;
};

// ------------------------------------------------------------------ toolbar

class TToolBar;

VELTO_ENUM(TToolButtonStyle, uint8_t, tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider)

// A button of a tool bar: a picture from the bar's Images (ImageIndex), its
// caption under it when the bar shows captions, a check button that stays
// down (Grouped: one of the neighbouring check buttons at a time), or a gap.
class TToolButton : public TGraphicControl {
  VELTO_CLASS(TToolButton, TGraphicControl)
 public:
  explicit TToolButton(TComponent* AOwner);
  TToolBar* GetToolBar() const;
  TToolButtonStyle GetStyle() const { return FStyle; }
  void SetStyle(TToolButtonStyle V);
  bool GetDown() const { return FDown; }
  void SetDown(bool V);
  Integer GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer V);
  bool GetGrouped() const { return FGrouped; }
  void SetGrouped(bool V) { FGrouped = V; }
  bool GetAllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool V) { FAllowAllUp = V; }
  // Pressed: the mouse is held down over the button.
  bool GetPressed() const { return FPressed; }
  void SetParent(TWinControl* AParent) override;
  void Click() override;

  static void DescribeClass(TClassBuilder<TToolButton>& c);

 protected:
  TActionLinkClass GetActionLinkClass() const override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  TToolButtonStyle FStyle = tbsButton;
  bool FDown = false, FGrouped = false, FAllowAllUp = false, FPressed = false;
  Integer FImageIndex = -1;
};

// A bar along the top of its parent laying out its controls left to right
// in the order of their Left, buttons ButtonWidth x ButtonHeight (separators
// keep their own width), wrapping to a new row when Wrapable and out of room.
class TToolBar : public TCustomControl {
  VELTO_CLASS(TToolBar, TCustomControl)
 public:
  explicit TToolBar(TComponent* AOwner);
  ~TToolBar() override;
  TCustomImageList* GetImages() const { return FImages; }
  void SetImages(TCustomImageList* V);
  Integer GetButtonWidth() const { return FButtonWidth; }
  void SetButtonWidth(Integer V);
  Integer GetButtonHeight() const { return FButtonHeight; }
  void SetButtonHeight(Integer V);
  bool GetFlat() const { return FFlat; }
  void SetFlat(bool V);
  bool GetShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool V);
  bool GetWrapable() const { return FWrapable; }
  void SetWrapable(bool V);
  Integer GetButtonCount() const;
  // The tool buttons in display order.
  TToolButton* GetButton(Integer Index) const;

  static void DescribeClass(TClassBuilder<TToolBar>& c);

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TToolButton;
  std::vector<TControl*> Ordered() const;
  void ImageListChange(TObject*);
  TCustomImageList* FImages = nullptr;
  std::unique_ptr<TChangeLink> FImageChangeLink;
  Integer FButtonWidth = 23, FButtonHeight = 22;
  bool FFlat = false, FShowCaptions = false, FWrapable = true, FArranging = false;
};
