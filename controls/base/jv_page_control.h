#pragma once
// The library's page control and its tab painter, over the platform's
// TPageControl and TTabSheet.
//
// TJvPageControl adds an adjustable client border, hiding of all tabs,
// Ctrl+Tab page switching, per-tab hints, selection by right click,
// destroying the window of the page being left, and a pluggable tab painter
// (TJvTabControlPainter). Free notifications keep the painter link
// consistent both ways. Tab indexes count only the pages whose tab is
// visible; drawing and hints map them back to their pages.
//
// UI thread only.

#include <memory>
#include <vector>

#include "controls/base/jv_component.h"
#include "platform/ui/page_controls.h"

class TJvExPageControl : public TJvExWinControlLayer<TPageControl> {
  VELTO_CLASS(TJvExPageControl, TJvExWinControlLayer<TPageControl>)
 public:
  explicit TJvExPageControl(TComponent* AOwner) : TJvExWinControlLayer<TPageControl>(AOwner) {}
  void CMFocusChanged(TMessage& M) { HandleFocusChanged(StaticClass(), M); }
  static void DescribeClass(TClassBuilder<TJvExPageControl>& c) {
    c.Message(CM_FOCUSCHANGED, &TJvExPageControl::CMFocusChanged);
  }
};

VELTO_ENUM(TJvHintSource, uint8_t, hsDefault, hsForceMain, hsForceChildren, hsPreferMain, hsPreferChildren)

class TJvPageControl;

// The abstract base of tab painters; keeps the tab controls using it.
class TJvTabControlPainter : public TJvComponent {
  VELTO_CLASS(TJvTabControlPainter, TJvComponent)
 public:
  using TJvComponent::TJvComponent;
  ~TJvTabControlPainter() override;
  virtual void DrawTab(TWinControl* AControl, TCanvas* Canvas, TComponent* Images, Integer ImageIndex,
                       const AnsiString& Caption, const TRect& Rect, bool Active, bool Enabled);
  // Invalidates every registered control.
  virtual void Change();
  void RegisterChange(TWinControl* AControl);
  void UnregisterChange(TWinControl* AControl);
  Integer ControlCount() const { return FTabs ? static_cast<Integer>(FTabs->size()) : 0; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::unique_ptr<std::vector<TWinControl*>> FTabs;
};

class TJvPageControl : public TJvExPageControl {
  VELTO_CLASS(TJvPageControl, TJvExPageControl)
 public:
  explicit TJvPageControl(TComponent* AOwner);
  ~TJvPageControl() override;
  void Loaded() override;

  Integer GetClientBorderWidth() const { return FClientBorderWidth; }
  void SetClientBorderWidth(Integer Value);
  bool GetHideAllTabs() const { return FHideAllTabs; }
  void SetHideAllTabs(bool Value);
  bool HandleGlobalTab = false;
  TJvHintSource HintSource = hsDefault;
  bool GetReduceMemoryUse() const { return FReduceMemoryUse; }
  void SetReduceMemoryUse(bool Value) { FReduceMemoryUse = Value; }
  TJvTabControlPainter* GetTabPainter() const { return FTabPainter; }
  void SetTabPainter(TJvTabControlPainter* Value);
  bool RightClickSelect = false;

  bool WantKey(Integer Key, TShiftState Shift, const WideString& KeyText) override;
  bool HintShow(THintInfo& HintInfo) override;

  static void DescribeClass(TClassBuilder<TJvPageControl>& c);

 protected:
  bool CanChange() override;
  void DrawTab(Integer TabIndex, const TRect& Rect, bool Active) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void WMLButtonDown(TMessage& Msg);
  void WMRButtonDown(TMessage& Msg);
  void TCMAdjustRect(TMessage& Msg);

 private:
  Integer FClientBorderWidth = 4;
  bool FHideAllTabs = false;
  bool FReduceMemoryUse = false;
  TJvTabControlPainter* FTabPainter = nullptr;
};
void RegisterJvPageControlClasses();
