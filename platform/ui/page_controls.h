#pragma once
// Tab controls and page controls: `TTabControl`, `TPageControl` and its
// `TTabSheet` pages, drawn by themselves in the classic style, answering
// the tab-control messages (TCM_*) the library's page controls send.
// UI thread only.
//
// The tab-control messages are answered below the message methods (as the
// system's control does), so descendants may handle them first and pass
// them on. RegisterPageControlClasses registers the classes.

#include <memory>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_list.h"

// ------------------------------------------------------- tabs and pages

// Tab-control messages the page controls of the library send.
constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;  // WParam index, LParam TRect*
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_HITTEST = TCM_FIRST + 13;     // LParam TTCHitTestInfo*
constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;  // WParam 0: window to display area; LParam TRect*
constexpr UINT TCHT_NOWHERE = 0x1, TCHT_ONITEMICON = 0x2, TCHT_ONITEMLABEL = 0x4,
               TCHT_ONITEM = TCHT_ONITEMICON | TCHT_ONITEMLABEL;

struct TTCHitTestInfo {
  TPoint pt;
  UINT flags = 0;
};

using TTabChangingEvent = TDelegate<void(TObject* Sender, bool& AllowChange)>;

// A row of tabs along the top over a framed display area. Clicking a tab
// asks CanChange (OnChanging), selects it and fires Change (OnChange);
// Ctrl+Tab and Ctrl+Shift+Tab step through the tabs. A row wider than the
// control scrolls: two arrow buttons at its right end move it by a tab,
// and a selected tab is scrolled into view.
class TCustomTabControl : public TCustomControl {
  VELTO_CLASS(TCustomTabControl, TCustomControl)
 public:
  explicit TCustomTabControl(TComponent* AOwner);
  ~TCustomTabControl() override;
  TStrings* GetTabs() const { return FTabs.get(); }
  void SetTabs(TStrings* V) { FTabs->Assign(*V); }
  Integer GetTabIndex() const { return FTabIndex; }
  // Selects a tab without asking or notifying (-1: none).
  void SetTabIndex(Integer V);
  Integer GetTabHeight() const { return FTabHeight; }
  void SetTabHeight(Integer V);
  TCustomImageList* GetImages() const { return FImages; }
  void SetImages(TCustomImageList* V);
  // Where the tab is drawn; empty when it is scrolled out to the left.
  TRect TabRect(Integer Index);
  // The tab under the client point (-1: none).
  Integer IndexOfTabAt(Integer X, Integer Y);
  // The area inside the frame below the tabs.
  TRect GetDisplayRect();
  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

  static void DescribeClass(TClassBuilder<TCustomTabControl>& c);
  // Answers the tab-control messages (TCM_*).
  void DefaultHandler(TMessage& Message) override;

 protected:
  virtual bool CanChange();
  virtual void Change();
  virtual void DrawTab(Integer TabIndex, const TRect& Rect, bool Active);
  // Selects a tab as the user does: asks first, then notifies.
  bool SelectTab(Integer Index);
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void Resize() override;
  void AdjustClientRect(TRect& Rect) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void TabsChanged();

 private:
  Integer TabWidth(Integer Index);
  // The arrow buttons' rectangle while the row does not fit, else empty.
  TRect ScrollArrowsRect();
  // The first tab shown stays within the tabs, and the row does not scroll
  // further than its last tab needs.
  void ClampFirstTab();
  void ScrollTabIntoView(Integer Index);

  std::unique_ptr<TStringList> FTabs;
  Integer FTabIndex = -1, FTabHeight = 20;
  Integer FFirstTab = 0;  // the first tab shown at the left end
  TCustomImageList* FImages = nullptr;
};

class TTabControl : public TCustomTabControl {
  VELTO_CLASS(TTabControl, TCustomTabControl)
 public:
  using TCustomTabControl::TCustomTabControl;
};

class TPageControl;

// A page of a page control: a panel shown while its tab is selected.
class TTabSheet : public TCustomControl {
  VELTO_CLASS(TTabSheet, TCustomControl)
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* GetPageControl() const { return FPageControl; }
  void SetPageControl(TPageControl* V);
  Integer GetPageIndex() const;
  void SetPageIndex(Integer V);
  bool GetTabVisible() const { return FTabVisible; }
  void SetTabVisible(bool V);
  Integer GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer V);
  // The index among the visible tabs (-1: hidden or no page control).
  Integer GetTabIndex() const;
  void SetParent(TWinControl* AParent) override;

  static void DescribeClass(TClassBuilder<TTabSheet>& c);

 protected:
  void Paint() override;
  void WndProc(TMessage& Message) override;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
  Integer FImageIndex = -1;
};

// Tab sheets under one row of tabs; only the active page shows.
class TPageControl : public TCustomTabControl {
  VELTO_CLASS(TPageControl, TCustomTabControl)
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  Integer GetPageCount() const { return static_cast<Integer>(FPages.size()); }
  TTabSheet* GetPage(Integer Index) const;
  TTabSheet* GetActivePage() const { return FActivePage; }
  void SetActivePage(TTabSheet* V);
  Integer GetActivePageIndex() const;
  void SetActivePageIndex(Integer V);
  // The next page after (or before) Current with a visible tab, wrapping.
  TTabSheet* FindNextPage(TTabSheet* Current, bool GoForward, bool CheckTabVisible);
  void SelectNextPage(bool GoForward, bool CheckTabVisible = true);

  static void DescribeClass(TClassBuilder<TPageControl>& c);
  // The pages in page order, then the other controls.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

 protected:
  void Change() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void MovePage(TTabSheet* Page, Integer NewIndex);
  void UpdateTabs();
  void ShowOnly(TTabSheet* Page);
  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
  bool FUpdatingTabs = false;
};

void RegisterPageControlClasses();
