#pragma once
// The outlook bar: a vertical bar of pages, each with a caption button (the
// page button) and a list of image buttons shown while the page is active.
//
// Geometry: the page buttons of the pages up to and including the active
// one stack at the top, the others at the bottom; the page area between
// shows the active page's buttons from its TopButtonIndex on. All geometry
// is computed on demand from the current sizes (nothing is cached), so it
// always matches the painting.
//
// Invariants: the interaction indices (pressed-on page, pressed page, hot
// page, hot and pressed button) are -1 or a valid index of the current
// model; they are reset whenever the active page changes and whenever a
// page or button they point at goes away.
//
// UI thread only.

#include <functional>
#include <memory>

#include "controls/base/jv_component.h"
#include "controls/base/jv_ex_controls.h"
#include "platform/classes/collection.h"
#include "platform/ui/actions.h"
#include "platform/ui/graphic.h"
#include "platform/ui/grids.h"
#include "platform/ui/image_list.h"
#include "platform/ui/timer.h"

VELTO_ENUM(TJvBarButtonSize, uint8_t, olbsLarge, olbsSmall)
VELTO_ENUM(TJvOutlookBarCustomDrawStage, uint8_t, odsBackground, odsPageButton, odsPage, odsButton, odsButtonFrame)

// The custom messages of in-place caption editing.
constexpr UINT CM_CAPTION_EDITING = 0xB2F4;
constexpr UINT CM_CAPTION_EDIT_ACCEPT = 0xB2F5;
constexpr UINT CM_CAPTION_EDIT_CANCEL = 0xB2F6;

class TJvCustomOutlookBar;
class TJvOutlookBarPage;

class TJvOutlookBarButton;

// The link of a button to its action: caption, enabled state and image
// index go both ways where the button still shows the action's value, and
// the action's OnExecute becomes the button's OnClick.
class TJvOutlookBarButtonActionLink : public TActionLink {
  VELTO_CLASS(TJvOutlookBarButtonActionLink, TActionLink)
 public:
  explicit TJvOutlookBarButtonActionLink(TJvOutlookBarButton* Client);
  bool IsCaptionLinked() override;
  bool IsEnabledLinked() override;
  bool IsImageIndexLinked() override;
  bool IsOnExecuteLinked() override;
  void SetCaption(const AnsiString& Value) override;
  void SetEnabled(bool Value) override;
  void SetImageIndex(Integer Value) override;

 protected:
  void SetOnExecute(const TNotifyEvent& Value) override;

 private:
  TJvOutlookBarButton* Button() const { return FButton; }
  TJvOutlookBarButton* FButton;
};

class TJvOutlookBarButton : public TCollectionItem {
  VELTO_CLASS(TJvOutlookBarButton, TCollectionItem)
 public:
  explicit TJvOutlookBarButton(TCollection* Collection);
  ~TJvOutlookBarButton() override;
  void BeforeDestruction() override;
  void Assign(TPersistent* Source) override;
  std::string GetDisplayName() const override;

  TBasicAction* GetAction() const { return FActionLink ? FActionLink->GetAction() : nullptr; }
  void SetAction(TBasicAction* Value);
  TJvOutlookBarButtonActionLink* GetActionLink() const { return FActionLink.get(); }
  // Takes what the button shows from the action: everything, or with
  // CheckDefaults only what the button leaves at its default.
  virtual void ActionChange(TObject* Sender, bool CheckDefaults);

  const AnsiString& GetCaption() const { return FCaption; }
  void SetCaption(const AnsiString& Value);
  Integer GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer Value);
  Integer Tag = 0;
  bool GetDown() const { return FDown; }
  void SetDown(bool Value);
  bool AutoToggle = false;
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TNotifyEvent OnClick;

  virtual void Click();
  TJvOutlookBarPage* GetPage() const;
  TJvCustomOutlookBar* GetBar() const;

  static void DescribeClass(TClassBuilder<TJvOutlookBarButton>& c);

 private:
  void Change();
  std::unique_ptr<TJvOutlookBarButtonActionLink> FActionLink;
  AnsiString FCaption;
  Integer FImageIndex = 0;
  bool FDown = false;
  bool FEnabled = true;
};

class TJvOutlookBarButtons : public TOwnedCollection {
  VELTO_CLASS(TJvOutlookBarButtons, TOwnedCollection)
 public:
  explicit TJvOutlookBarButtons(TJvOutlookBarPage* Page);
  TJvOutlookBarButton* Add() { return static_cast<TJvOutlookBarButton*>(TCollection::Add()); }
  TJvOutlookBarButton* GetItem(Integer Index) const {
    return static_cast<TJvOutlookBarButton*>(TCollection::GetItem(Index));
  }
  TJvOutlookBarButton* operator[](Integer Index) const { return GetItem(Index); }

 protected:
  void Update(TCollectionItem* Item) override;
};

class TJvOutlookBarPage : public TCollectionItem {
  VELTO_CLASS(TJvOutlookBarPage, TCollectionItem)
 public:
  explicit TJvOutlookBarPage(TCollection* Collection);
  ~TJvOutlookBarPage() override;
  void BeforeDestruction() override;
  void Assign(TPersistent* Source) override;
  std::string GetDisplayName() const override;
  TJvCustomOutlookBar* GetBar() const;

  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TJvOutlookBarButtons* GetButtons() const { return FButtons.get(); }
  void SetButtons(TJvOutlookBarButtons* Value) { FButtons->Assign(Value); }
  TJvBarButtonSize GetButtonSize() const { return FButtonSize; }
  void SetButtonSize(TJvBarButtonSize Value);
  const AnsiString& GetCaption() const { return FCaption; }
  void SetCaption(const AnsiString& Value);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  TFont* GetDownFont() const { return FDownFont.get(); }
  void SetDownFont(TFont* Value) { FDownFont->Assign(Value); }
  Integer GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer Value);
  TFont* GetFont() const { return FFont.get(); }
  void SetFont(TFont* Value);
  // Tiled as the page's background.
  TPicture* GetPicture() const { return FPicture.get(); }
  void SetPicture(TPicture* Value) { FPicture->Assign(Value); }
  bool GetParentButtonSize() const { return FParentButtonSize; }
  void SetParentButtonSize(bool Value);
  bool GetParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);
  bool GetParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);
  Integer GetTopButtonIndex() const { return FTopButtonIndex; }
  void SetTopButtonIndex(Integer Value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);

  // Re-takes the bar's colour, font and button size where the page follows them.
  void ParentColorChanged();
  void ParentFontChanged();
  void Changed();

  static void DescribeClass(TClassBuilder<TJvOutlookBarPage>& c);

 private:
  friend class TJvCustomOutlookBar;
  void FontChanged(TObject*);
  std::unique_ptr<TJvOutlookBarButtons> FButtons;
  TAlignment FAlignment = taCenter;
  TJvBarButtonSize FButtonSize = olbsLarge;
  AnsiString FCaption;
  TColor FColor = clDefault;
  std::unique_ptr<TFont> FDownFont;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPicture> FPicture;
  Integer FImageIndex = -1;
  bool FParentButtonSize = true;
  bool FParentFont = false;
  bool FParentColor = true;
  Integer FTopButtonIndex = 0;
  bool FEnabled = true;
  bool FSettingFont = false;
};

class TJvOutlookBarPages : public TOwnedCollection {
  VELTO_CLASS(TJvOutlookBarPages, TOwnedCollection)
 public:
  explicit TJvOutlookBarPages(TJvCustomOutlookBar* Bar);
  TJvOutlookBarPage* Add() { return static_cast<TJvOutlookBarPage*>(TCollection::Add()); }
  TJvOutlookBarPage* GetItem(Integer Index) const {
    return static_cast<TJvOutlookBarPage*>(TCollection::GetItem(Index));
  }
  TJvOutlookBarPage* operator[](Integer Index) const { return GetItem(Index); }

 protected:
  void Update(TCollectionItem* Item) override;
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;
};

// A speed button of the library that repeats its click while held: the
// first repeat 400 ms after the press, then every 100 ms while the button is
// still down and under the mouse (the release clicks as any speed button's).
class TJvRepeatButton : public TJvExSpeedButton {
  VELTO_CLASS(TJvRepeatButton, TJvExSpeedButton)
 public:
  explicit TJvRepeatButton(TComponent* AOwner);
  ~TJvRepeatButton() override;
  // Held down with the mouse over it.
  bool GetDown() const { return FState == bsDown; }
  TTimer* GetRepeatTimer() const { return FRepeatTimer; }

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void VisibleChanged() override;
  void TimerExpired(TObject*);
  void FreeTimer();

 private:
  TTimer* FRepeatTimer = nullptr;
};

// The scroll arrow of the bar: knows whether it is the top or the bottom
// one; with themes on (and not flat) it is drawn as a themed scroll arrow.
class TJvThemedTopBottomButton : public TJvRepeatButton {
  VELTO_CLASS(TJvThemedTopBottomButton, TJvRepeatButton)
 public:
  using TJvRepeatButton::TJvRepeatButton;
  bool IsUpBtn = false;

 protected:
  void Paint() override;
};

// The in-place caption editor: a borderless one-line editor that reports
// its end to the bar with the accept or cancel message.
class TJvOutlookBarEdit : public ui::TEditCore {
  VELTO_CLASS(TJvOutlookBarEdit, ui::TEditCore)
 public:
  explicit TJvOutlookBarEdit(TComponent* AOwner);
  // Shows the editor over R with Text selected, capturing the mouse.
  void ShowEdit(const AnsiString& Text, const TRect& R);
  // Hides the editor and tells the bar (accept or cancel).
  void EditAccept() { DoExit(CM_CAPTION_EDIT_ACCEPT); }
  void EditCancel() { DoExit(CM_CAPTION_EDIT_CANCEL); }
  TObject* Data = nullptr;  // the page or button being edited

 protected:
  void KeyPress(char& Key) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  void DoExit(UINT Msg);
};

using TJvOutlookBarButtonClickEvent = TDelegate<void(TObject* Sender, Integer Index)>;
using TJvOutlookBarPageChangeEvent = TDelegate<void(TObject* Sender, Integer Index)>;
using TJvOutlookBarPageChangingEvent = TDelegate<void(TObject* Sender, Integer Index, bool& AllowChange)>;
using TJvOutlookBarEditCaption =
    TDelegate<void(TObject* Sender, AnsiString& NewText, Integer Index, bool& Allow)>;
using TJvOutlookBarCustomDrawEvent =
    TDelegate<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TJvOutlookBarCustomDrawStage AStage,
                   Integer AIndex, bool ADown, bool AInside, bool& DefaultDraw)>;

class TJvCustomOutlookBar : public TJvCustomControl {
  VELTO_CLASS(TJvCustomOutlookBar, TJvCustomControl)
 public:
  explicit TJvCustomOutlookBar(TComponent* AOwner);
  ~TJvCustomOutlookBar() override;

  TJvOutlookBarPages* GetPages() const { return FPages.get(); }
  void SetPages(TJvOutlookBarPages* Value) { FPages->Assign(Value); }
  TCustomImageList* GetLargeImages() const { return FLargeImages; }
  void SetLargeImages(TCustomImageList* Value) { SetImageList(FLargeImages, FLargeLink, Value); }
  TCustomImageList* GetSmallImages() const { return FSmallImages; }
  void SetSmallImages(TCustomImageList* Value) { SetImageList(FSmallImages, FSmallLink, Value); }
  TCustomImageList* GetPageImages() const { return FPageImages; }
  void SetPageImages(TCustomImageList* Value) { SetImageList(FPageImages, FPageLink, Value); }
  TJvBarButtonSize GetButtonSize() const { return FButtonSize; }
  void SetButtonSize(TJvBarButtonSize Value);
  Integer GetPageButtonHeight() const { return FPageButtonHeight; }
  void SetPageButtonHeight(Integer Value);
  Integer GetActivePageIndex();
  void SetActivePageIndex(Integer Value);
  bool GetThemedBackground() const { return FThemedBackground; }
  void SetThemedBackground(bool Value);
  TBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);

  TJvOutlookBarButtonClickEvent OnButtonClick;
  TJvOutlookBarCustomDrawEvent OnCustomDraw;
  TJvOutlookBarEditCaption OnEditButton;
  TJvOutlookBarEditCaption OnEditPage;
  TJvOutlookBarPageChangeEvent OnPageChange;
  TJvOutlookBarPageChangingEvent OnPageChanging;

  // Geometry, in client coordinates.
  TRect GetPageButtonRect(Integer Index);
  TRect GetPageRect(Integer Index);
  Integer GetButtonHeight(Integer PageIndex);
  TRect GetButtonRect(Integer PageIndex, Integer ButtonIndex);
  TRect GetButtonFrameRect(Integer PageIndex, Integer ButtonIndex);
  TRect GetButtonTextRect(Integer PageIndex, Integer ButtonIndex);
  // Hit-testing (-1: none).
  Integer GetPageButtonAtPos(TPoint P);
  Integer GetButtonAtPos(TPoint P);

  TJvThemedTopBottomButton* GetUpButton() const { return FBtnTopScroll; }
  TJvThemedTopBottomButton* GetDownButton() const { return FBtnBottomScroll; }
  TJvOutlookBarEdit* GetEditor() const { return FEdit; }
  Integer GetHotButton() const { return FHotButton; }
  Integer GetPressedButton() const { return FPressedButton; }
  Integer GetPressedPage() const { return FPressedPageBtn; }
  TObject* GetPopUpObject() const { return FPopUpObject; }

  static void DescribeClass(TClassBuilder<TJvCustomOutlookBar>& c);

 protected:
  friend class TJvOutlookBarButton;
  friend class TJvOutlookBarPage;
  friend class TJvOutlookBarPages;
  virtual bool PageChanging(Integer Index);
  virtual void PageChanged(Integer Index);
  virtual void ButtonClicked(Integer Index);
  virtual bool CustomDrawStage(const TRect& ARect, TJvOutlookBarCustomDrawStage AStage, Integer AIndex, bool ADown,
                               bool AInside);

  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  bool DoEraseBackground(TCanvas*, Integer) override { return true; }
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseEnter(TControl* AControl) override;
  void MouseLeave(TControl* AControl) override;
  void FontChanged() override;
  void ColorChanged() override;

  void CMDialogChar(TMessage& M);
  void WMContextMenu(TMessage& M);
  void CMCaptionEditing(TMessage& M);
  void CMCaptionEditAccept(TMessage& M);
  void CMCaptionEditCancel(TMessage&) {}

 private:
  void SetImageList(TCustomImageList*& Field, TChangeLink& Link, TCustomImageList* Value);
  void ImageListChange(TObject*) { Invalidate(); }
  void ResetInteraction();
  void RedrawRect(const TRect& R, bool Erase = false);
  void DoUpClick(TObject*);
  void DoDwnClick(TObject*);
  void UpdateScrollButtons(Integer PageIndex);
  bool IsThemed() const;
  // Painting.
  Integer DrawTopPages();
  void DrawBottomPages(Integer StartIndex);
  void DrawPageButton(TRect R, Integer Index, bool Pressed);
  void DrawCurrentPage(Integer PageIndex);
  void DrawButtons(Integer PageIndex);
  void DrawButtonFrame(Integer PageIndex, Integer ButtonIndex, Integer PressedIndex);
  void DrawPageButtonBackground(TRect R, Integer Index);
  // Geometry measures on a canvas of its own, so that it answers the same
  // inside and outside painting: line height from the bar's font, caption
  // widths from the page's font.
  TCanvas* MeasureCanvas(TFont* Font);
  Integer TextWidthOf(Integer PageIndex, const AnsiString& S);
  // Called by items going away.
  void ButtonDestroying(TJvOutlookBarButton* Button);
  void PageDestroying(TJvOutlookBarPage* Page);

  std::unique_ptr<TJvOutlookBarPages> FPages;
  TCustomImageList* FLargeImages = nullptr;
  TChangeLink FLargeLink;
  TCustomImageList* FSmallImages = nullptr;
  TChangeLink FSmallLink;
  TCustomImageList* FPageImages = nullptr;
  TChangeLink FPageLink;
  TJvBarButtonSize FButtonSize = olbsLarge;
  Integer FPageButtonHeight = 19;
  Integer FActivePageIndex = 0;
  bool FThemedBackground = true;
  TBorderStyle FBorderStyle = bsSingle;
  TJvThemedTopBottomButton* FBtnTopScroll = nullptr;
  TJvThemedTopBottomButton* FBtnBottomScroll = nullptr;
  TJvOutlookBarEdit* FEdit = nullptr;

  Integer FLastButtonIndex = -1;  // page pressed on
  Integer FPressedPageBtn = -1;
  Integer FHotPageBtn = -1;
  Integer FHotButton = -1;
  Integer FPressedButton = -1;
  TRect FButtonRect{};
  TObject* FPopUpObject = nullptr;
  std::unique_ptr<TCanvas> FMeasureCanvas;
  HDC FMeasureDC = 0;
};

class TJvOutlookBar : public TJvCustomOutlookBar {
  VELTO_CLASS(TJvOutlookBar, TJvCustomOutlookBar)
 public:
  using TJvCustomOutlookBar::TJvCustomOutlookBar;
  static void DescribeClass(TClassBuilder<TJvOutlookBar>& c);
};

void RegisterOutlookBarClasses();
