#pragma once
// The page control and its tab painter.
//
// TPageControl and TTabSheet here are a minimal page control of our own:
// the platform has none yet. Tabs sit in one row above the page area; each
// page with a visible tab has a tab, so tab indexes count only those pages.
// The control answers TCM_HITTEST (tab under a point), TCM_GETITEMRECT and
// TCM_ADJUSTRECT (window rectangle to page area and back) as the system's
// tab control does, selects a tab on a left click, and lays its pages out
// in the page area (only the active page is visible).
//
// TJvPageControl adds an adjustable client border, hiding of all tabs,
// Ctrl+Tab page switching, per-tab hints, selection by right click,
// destroying the window of the page being left, and a pluggable tab painter
// (TJvTabControlPainter). Free notifications keep the painter link
// consistent both ways.
//
// UI thread only.

#include <vector>

#include "controls/base/jv_component.h"

constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr UINT TCM_HITTEST = TCM_FIRST + 13;
constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
constexpr UINT TCHT_NOWHERE = 0x1, TCHT_ONITEMICON = 0x2, TCHT_ONITEMLABEL = 0x4,
               TCHT_ONITEM = TCHT_ONITEMICON | TCHT_ONITEMLABEL;

// TCM_HITTEST's record (LParam): the point in client coordinates in, the
// hit flags out.
struct TCHITTESTINFO {
  TPoint pt;
  UINT flags = 0;
};

class TPageControl;

class TTabSheet : public TWinControl {
  VELTO_CLASS(TTabSheet, TWinControl)
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;

  TPageControl* GetPageControl() const { return FPageControl; }
  void SetPageControl(TPageControl* Value);
  bool GetTabVisible() const { return FTabVisible; }
  void SetTabVisible(bool Value);
  Integer GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer Value) { FImageIndex = Value; }
  Integer GetPageIndex() const;
  // The tab index of this page (-1 while its tab is hidden).
  Integer GetTabIndex() const;
  void SetParentComponent(TComponent* Value) override;

  static void DescribeClass(TClassBuilder<TTabSheet>& c) {
    // PageControl is not published: the class records of the two classes
    // cannot refer to each other; form resources attach a page through its
    // parent component.
    c.Property("TabVisible", &TTabSheet::GetTabVisible, &TTabSheet::SetTabVisible).Default(true);
    c.Property("ImageIndex", &TTabSheet::GetImageIndex, &TTabSheet::SetImageIndex).Default(-1);
  }

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
  Integer FImageIndex = -1;
};

using TTabChangingEvent = TDelegate<void(TObject* Sender, bool& AllowChange)>;

class TPageControl : public TCustomControl {
  VELTO_CLASS(TPageControl, TCustomControl)
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;

  Integer GetPageCount() const { return static_cast<Integer>(FPages.size()); }
  TTabSheet* GetPage(Integer Index) const;
  TTabSheet* GetActivePage() const { return FActivePage; }
  void SetActivePage(TTabSheet* Page);
  // The tab index of the active page (-1 when none or its tab is hidden).
  Integer GetTabIndex() const;
  void SetTabIndex(Integer Value);
  // The page of a tab index, or nil.
  TTabSheet* PageOfTab(Integer TabIndex) const;
  Integer GetTabCount() const;
  // The tab's rectangle in client coordinates (empty when there is none).
  TRect TabRect(Integer TabIndex);
  // The page after (or before) CurPage, wrapping; only pages with a visible
  // tab when CheckTabVisible. Nil when there is none.
  TTabSheet* FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const;
  void SelectNextPage(bool GoForward, bool CheckTabVisible = true);
  TComponent* Images = nullptr;  // the image list of the tabs (none drawn here)
  Integer TabHeight = 20;

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

  static void DescribeClass(TClassBuilder<TPageControl>& c);

 protected:
  friend class TTabSheet;
  virtual bool CanChange();
  virtual void Change();
  virtual void DrawTab(Integer TabIndex, const TRect& Rect, bool Active);
  void Paint() override;
  void AdjustClientRect(TRect& Rect) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void InsertPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void LayoutPages();
  void TabsChanged();
  void WMLButtonDown(TMessage& Msg);
  void TCMHitTest(TMessage& Msg);
  void TCMGetItemRect(TMessage& Msg);
  void TCMAdjustRect(TMessage& Msg);
  void CMDesignHitTest(TMessage&) {}

 private:
  Integer TabWidth(Integer TabIndex);
  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
};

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
