#pragma once
// Menus: the native menu calls (menu handles with items, a form's menu bar
// in its frame, popup menus as windows) and the components `TMenuItem`,
// `TMainMenu`, `TPopupMenu` and the popup list over them.
//
// Tracking: choosing from a menu bar or a popup runs without a nested
// message loop. Opening a menu shows its popup window and from then on a
// message hook takes the mouse and keys (arrows, Enter, Escape, the "&"
// letters) until an item is chosen or the menu is dismissed; the choice
// arrives as WM_COMMAND (posted to the owner window), preceded by
// WM_ENTERMENULOOP, WM_INITMENUPOPUP for each popup opened, WM_MENUSELECT
// for each item highlighted and WM_EXITMENULOOP. TrackPopupMenu with
// TPM_RETURNCMD is the one exception: it pumps messages until the menu
// closes and answers the chosen identifier. A menu responder (tests,
// scripts) answers popup menus without showing them. F10 opens the menu
// bar, Alt plus an item's "&" letter opens that item, and a menu item's
// ShortCut chooses it from anywhere in its form.
//
// Owner-drawn items (MFT_OWNERDRAW, or a TMenu with OwnerDraw) are measured
// and drawn by their owner window through WM_MEASUREITEM / WM_DRAWITEM.
//
// Texts are kept as UTF-16: the ...A calls convert from Windows-1250.
// Everything here belongs to the UI thread.

#include <functional>
#include <string>
#include <vector>

#include "platform/classes/component.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_list.h"

VELTO_DECLARE_EXCEPTION(EMenuError, Exception)

constexpr UINT MF_STRING = 0x0000, MF_ENABLED = 0x0000, MF_UNCHECKED = 0x0000, MF_BYCOMMAND = 0x0000,
               MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_BITMAP = 0x0004, MF_CHECKED = 0x0008,
               MF_POPUP = 0x0010, MF_MENUBARBREAK = 0x0020, MF_MENUBREAK = 0x0040, MF_HILITE = 0x0080,
               MF_OWNERDRAW = 0x0100, MF_BYPOSITION = 0x0400, MF_SEPARATOR = 0x0800, MF_DEFAULT = 0x1000,
               MF_RIGHTJUSTIFY = 0x4000;
constexpr UINT MFT_STRING = 0x0000, MFT_BITMAP = 0x0004, MFT_MENUBARBREAK = 0x0020, MFT_MENUBREAK = 0x0040,
               MFT_OWNERDRAW = 0x0100, MFT_RADIOCHECK = 0x0200, MFT_SEPARATOR = 0x0800,
               MFT_RIGHTORDER = 0x2000, MFT_RIGHTJUSTIFY = 0x4000;
constexpr UINT MFS_ENABLED = 0x0000, MFS_GRAYED = 0x0003, MFS_DISABLED = 0x0003, MFS_CHECKED = 0x0008,
               MFS_HILITE = 0x0080, MFS_DEFAULT = 0x1000;
constexpr UINT MIIM_STATE = 0x0001, MIIM_ID = 0x0002, MIIM_SUBMENU = 0x0004, MIIM_CHECKMARKS = 0x0008,
               MIIM_TYPE = 0x0010, MIIM_DATA = 0x0020, MIIM_STRING = 0x0040, MIIM_BITMAP = 0x0080,
               MIIM_FTYPE = 0x0100;
constexpr UINT TPM_LEFTBUTTON = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_LEFTALIGN = 0x0000,
               TPM_CENTERALIGN = 0x0004, TPM_RIGHTALIGN = 0x0008, TPM_TOPALIGN = 0x0000,
               TPM_NONOTIFY = 0x0080, TPM_RETURNCMD = 0x0100;
constexpr UINT ODT_MENU = 1, ODA_DRAWENTIRE = 1, ODS_SELECTED = 0x0001, ODS_GRAYED = 0x0002,
               ODS_DISABLED = 0x0004, ODS_CHECKED = 0x0008, ODS_DEFAULT = 0x0020;
constexpr UINT MF_END = 0x0080;
constexpr LRESULT HTMENU = 5;

struct MENUITEMINFOA {
  UINT cbSize = 0;
  UINT fMask = 0;
  UINT fType = 0;
  UINT fState = 0;
  UINT wID = 0;
  HMENU hSubMenu = 0;
  HBITMAP hbmpChecked = 0;
  HBITMAP hbmpUnchecked = 0;
  uintptr_t dwItemData = 0;
  char* dwTypeData = nullptr;
  UINT cch = 0;
  HBITMAP hbmpItem = 0;
};
struct MENUITEMINFOW {
  UINT cbSize = 0;
  UINT fMask = 0;
  UINT fType = 0;
  UINT fState = 0;
  UINT wID = 0;
  HMENU hSubMenu = 0;
  HBITMAP hbmpChecked = 0;
  HBITMAP hbmpUnchecked = 0;
  uintptr_t dwItemData = 0;
  char16_t* dwTypeData = nullptr;
  UINT cch = 0;
  HBITMAP hbmpItem = 0;
};
struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  uintptr_t itemData = 0;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU Menu);
BOOL IsMenu(HMENU Menu);
BOOL AppendMenuA(HMENU Menu, UINT Flags, UINT_PTR IdOrSubMenu, const char* Text);
BOOL AppendMenuW(HMENU Menu, UINT Flags, UINT_PTR IdOrSubMenu, const char16_t* Text);
BOOL InsertMenuA(HMENU Menu, UINT Position, UINT Flags, UINT_PTR IdOrSubMenu, const char* Text);
BOOL InsertMenuItemA(HMENU Menu, UINT Item, BOOL ByPosition, const MENUITEMINFOA* Info);
BOOL InsertMenuItemW(HMENU Menu, UINT Item, BOOL ByPosition, const MENUITEMINFOW* Info);
BOOL GetMenuItemInfoA(HMENU Menu, UINT Item, BOOL ByPosition, MENUITEMINFOA* Info);
BOOL GetMenuItemInfoW(HMENU Menu, UINT Item, BOOL ByPosition, MENUITEMINFOW* Info);
BOOL SetMenuItemInfoA(HMENU Menu, UINT Item, BOOL ByPosition, const MENUITEMINFOA* Info);
BOOL SetMenuItemInfoW(HMENU Menu, UINT Item, BOOL ByPosition, const MENUITEMINFOW* Info);
// RemoveMenu keeps a submenu alive; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU Menu, UINT Position, UINT Flags);
BOOL DeleteMenu(HMENU Menu, UINT Position, UINT Flags);
int GetMenuItemCount(HMENU Menu);
UINT GetMenuItemID(HMENU Menu, int Position);  // -1 ($FFFFFFFF) for a submenu or none
HMENU GetSubMenu(HMENU Menu, int Position);
int GetMenuStringA(HMENU Menu, UINT Item, char* Text, int MaxCount, UINT Flags);
int GetMenuStringW(HMENU Menu, UINT Item, char16_t* Text, int MaxCount, UINT Flags);
UINT GetMenuState(HMENU Menu, UINT Item, UINT Flags);
// Answer the previous state, -1 ($FFFFFFFF) when the item does not exist.
UINT EnableMenuItem(HMENU Menu, UINT Item, UINT Enable);
DWORD CheckMenuItem(HMENU Menu, UINT Item, UINT Check);
// The menu bar of a top-level window (0 removes it); the client area
// shrinks by SM_CYMENU while a bar is shown.
BOOL SetMenu(HWND Wnd, HMENU Menu);
HMENU GetMenu(HWND Wnd);
BOOL DrawMenuBar(HWND Wnd);
// The window's system menu (restore, move, size, minimize, maximize, close).
HMENU GetSystemMenu(HWND Wnd, BOOL Revert);
// Menu resource 1 of "user32" is the edit menu (one submenu: Undo, Cut,
// Copy, Paste, Delete, Select All with their command identifiers); other
// names answer 0.
HMENU LoadMenuA(HINSTANCE Instance, const char* Name);
BOOL TrackPopupMenu(HMENU Menu, UINT Flags, int X, int Y, int Reserved, HWND Owner, const TRect* Rect);
BOOL EndMenu();

namespace ui {

// The menu that is open and its highlighted item, for tests.
struct TMenuState {
  bool Tracking = false;
  HWND Owner = 0;
  std::vector<HMENU> Open;    // the bar's menu (when from the bar) then each popup
  std::vector<HWND> Windows;  // the popup windows, outermost first
  std::vector<int> Selected;  // per level
};
TMenuState MenuState();
// The rectangle of item Position of a menu bar or an open popup, in screen
// coordinates (empty when it is not shown).
TRect MenuItemScreenRect(HMENU Menu, int Position);

// Answers popup menus without showing them: the identifier to choose, or 0
// to dismiss; an empty responder removes it. Returns the previous one.
struct TMenuRequest {
  HMENU Menu = 0;
  HWND Owner = 0;
  TPoint Pos;
};
using TMenuResponder = std::function<UINT(const TMenuRequest&)>;
TMenuResponder SetMenuResponder(TMenuResponder Responder);

// The number of live menu handles (leak checks).
int MenuCount();

}  // namespace ui

// ------------------------------------------------------------ components

using TShortCut = Word;  // virtual key | scShift $2000 | scCtrl $4000 | scAlt $8000
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
TShortCut ShortCut(Word Key, TShiftState Shift);
void ShortCutToKey(TShortCut ShortCut, Word& Key, TShiftState& Shift);
// "Ctrl+Shift+F5", "Del", "A".
AnsiString ShortCutToText(TShortCut ShortCut);
TShortCut TextToShortCut(const AnsiString& Text);
// The caption without its "&" marks ("&&" stays one "&").
AnsiString StripHotkey(const AnsiString& Text);
// The upper-case hot-key letter of a caption, or "".
AnsiString GetHotkey(const AnsiString& Text);
constexpr const char* cHotkeyPrefix = "&";
constexpr const char* cLineCaption = "-";

class TMenu;
class TMenuItem;
class TMenuActionLink;

VELTO_ENUM(TMenuBreak, uint8_t, mbNone, mbBreak, mbBarBreak)
VELTO_ENUM(TMenuItemAutoFlag, uint8_t, maAutomatic, maManual, maParent)
VELTO_ENUM(TPopupAlignment, uint8_t, paLeft, paRight, paCenter)
VELTO_ENUM(TTrackButton, uint8_t, tbRightButton, tbLeftButton)
VELTO_ENUM(TFindItemKind, uint8_t, fkCommand, fkHandle, fkShortCut)
VELTO_ENUM(TOwnerDrawStateItem, uint8_t, odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault,
           odHotLight, odInactive, odNoAccel, odNoFocusRect, odReserved1, odReserved2, odComboBoxEdit)
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;

using TMenuDrawItemEvent = TDelegate<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    TDelegate<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)>;
using TMenuMeasureItemEvent = TDelegate<void(TObject* Sender, TCanvas* ACanvas, Integer& Width, Integer& Height)>;
using TMenuChangeEvent = TDelegate<void(TObject* Sender, TMenuItem* Source, bool Rebuild)>;

class TMenuItem : public TComponent {
  VELTO_CLASS(TMenuItem, TComponent)
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  // Children.
  Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
  TMenuItem* GetItem(Integer Index) const;
  TMenuItem* operator[](Integer Index) const { return GetItem(Index); }
  void Add(TMenuItem* Item);
  void Insert(Integer Index, TMenuItem* Item);
  void Delete(Integer Index);  // frees nothing: the item stays with its owner
  void Remove(TMenuItem* Item);
  void Clear();  // frees the children
  Integer IndexOf(TMenuItem* Item) const;
  TMenuItem* Find(const AnsiString& ACaption) const;
  TMenuItem* GetParent() const { return FParent; }
  TMenu* GetParentMenu() const;
  Integer GetMenuIndex() const;
  void SetMenuIndex(Integer Value);
  bool IsLine() const { return FCaption == cLineCaption; }
  // The handle of the submenu (made on demand) when the item has children.
  HMENU GetHandle();
  Word GetCommand() const { return FCommand; }

  // Runs OnClick, or the action's execution when the item has no handler
  // of its own.
  virtual void Click();
  // Brings the item up to date with its action.
  virtual void InitiateAction();
  // The action the item follows (actions.h), nil for none.
  TBasicAction* GetAction() const;
  void SetAction(TBasicAction* Value);
  TMenuActionLink* GetActionLink() const { return FActionLink.get(); }

  const AnsiString& GetCaption() const { return FCaption; }
  void SetCaption(const AnsiString& Value);
  bool GetChecked() const { return FChecked; }
  void SetChecked(bool Value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);
  bool GetDefault() const { return FDefault; }
  void SetDefault(bool Value);
  bool GetRadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value);
  Byte GetGroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(Byte Value);
  bool AutoCheck = false;
  TShortCut GetShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  TImageIndex GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(TImageIndex Value);
  const AnsiString& GetHint() const { return FHint; }
  void SetHint(const AnsiString& Value) { FHint = Value; }
  TMenuBreak GetBreak() const { return FBreak; }
  void SetBreak(TMenuBreak Value);
  Integer HelpContext = 0;

  TNotifyEvent OnClick;
  TMenuDrawItemEvent OnDrawItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
  TMenuMeasureItemEvent OnMeasureItem;

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  static void DescribeClass(TClassBuilder<TMenuItem>& c);

  // Drawing and measuring of owner-drawn items (the menu calls these).
  virtual void DrawItem(TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State);
  virtual void MeasureItem(TCanvas* ACanvas, Integer& Width, Integer& Height);
  // Runs whenever the item was put into a native menu (at Position), so
  // that a descendant can change what the native item shows.
  virtual void NativeItemAdded(HMENU Menu, UINT Position) { (void)Menu, (void)Position; }
  // Draws one text of the item (its caption, or its shortcut with
  // DT_RIGHT) in the colours the canvas has.
  virtual void DoDrawText(TCanvas* ACanvas, const AnsiString& ACaption, TRect& Rect, bool Selected, UINT Flags);

 protected:
  // A change of this item (Rebuild: its children changed) reaches the menu,
  // which updates its native menus.
  virtual void MenuChanged(bool Rebuild);
  // The class of link SetAction makes, and taking the action's properties
  // (with CheckDefaults only where the item still has its default).
  virtual TActionLinkClass GetActionLinkClass() const;
  virtual void ActionChange(TObject* Sender, bool CheckDefaults);
  void DoActionChange(TObject* Sender);
  std::unique_ptr<TMenuActionLink> FActionLink;

 private:
  friend class TMenu;
  void TurnSiblingsOff();
  void RebuildHandle();
  UINT NativeFlags() const;

  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // the menu whose root this is
  AnsiString FCaption;
  AnsiString FHint;
  bool FChecked = false, FEnabled = true, FVisible = true, FDefault = false, FRadioItem = false;
  Byte FGroupIndex = 0;
  TShortCut FShortCut = 0;
  TImageIndex FImageIndex = -1;
  TMenuBreak FBreak = mbNone;
  Word FCommand = 0;
  HMENU FHandle = 0;
};

class TMenu : public TComponent {
  VELTO_CLASS(TMenu, TComponent)
 public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;

  TMenuItem* GetItems() const { return FItems; }
  HMENU GetHandle();
  bool HandleAllocated() const { return FHandle != 0; }
  // The window that receives the menu's messages.
  virtual HWND GetWindowHandle() const { return FWindowHandle; }
  void SetWindowHandle(HWND Value) { FWindowHandle = Value; }
  TCustomImageList* GetImages() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  bool GetOwnerDraw() const { return FOwnerDraw; }
  void SetOwnerDraw(bool Value);
  bool AutoHotkeys = true;

  // Runs the click of the item with that command identifier.
  bool DispatchCommand(Word ACommand);
  // Fires the click of the item whose submenu is Menu (before it shows).
  bool DispatchPopup(HMENU AMenu);
  TMenuItem* FindItem(UINT Value, TFindItemKind Kind);
  // A key with modifiers that is an enabled item's ShortCut: clicks it.
  bool IsShortCut(Word Key, TShiftState Shift);
  TMenuChangeEvent OnChange;

  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;

  static void DescribeClass(TClassBuilder<TMenu>& c) {
    c.Property("Images", &TMenu::GetImages, &TMenu::SetImages);
    c.Property("OwnerDraw", &TMenu::GetOwnerDraw, &TMenu::SetOwnerDraw).Default(false);
  }

  // The WM_MEASUREITEM / WM_DRAWITEM of an owner window: answers true when
  // the item was this menu's.
  bool MeasureItemMessage(MEASUREITEMSTRUCT& M);
  bool DrawItemMessage(DRAWITEMSTRUCT& D);

 protected:
  friend class TMenuItem;
  virtual void MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild);
  // Builds the native menu of the root's children into Handle.
  void RebuildNative();
  virtual HMENU CreateNativeHandle() { return CreatePopupMenu(); }
  HMENU FHandle = 0;

 private:
  void ImageListChange(TObject* Sender);
  TMenuItem* FItems;
  HWND FWindowHandle = 0;
  TCustomImageList* FImages = nullptr;
  TChangeLink FImageChangeLink;
  bool FOwnerDraw = false;
};

class TMainMenu : public TMenu {
  VELTO_CLASS(TMainMenu, TMenu)
 public:
  using TMenu::TMenu;
  bool AutoMerge = false;
  static void DescribeClass(TClassBuilder<TMainMenu>& c) {
    c.Property("AutoMerge", &TMainMenu::AutoMerge).Default(false);
  }

 protected:
  HMENU CreateNativeHandle() override { return CreateMenu(); }
  void MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild) override;
};

class TPopupMenu : public TMenu {
  VELTO_CLASS(TPopupMenu, TMenu)
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  // Shows the menu at a screen point; OnPopup runs first. The chosen item's
  // OnClick runs when it is chosen (see the top of the file).
  virtual void Popup(Integer X, Integer Y);
  TComponent* PopupComponent = nullptr;
  TPopupAlignment Alignment = paLeft;
  bool AutoPopup = true;
  TTrackButton TrackButton = tbRightButton;
  TNotifyEvent OnPopup;
  HWND GetWindowHandle() const override;

  static void DescribeClass(TClassBuilder<TPopupMenu>& c) {
    c.Property("Alignment", &TPopupMenu::Alignment).Default(paLeft);
    c.Property("AutoPopup", &TPopupMenu::AutoPopup).Default(true);
    c.Property("TrackButton", &TPopupMenu::TrackButton).Default(tbRightButton);
    c.Property("OnPopup", &TPopupMenu::OnPopup);
  }

 protected:
  virtual void DoPopup(TObject* Sender);
};

// The hidden window that receives the WM_COMMAND, WM_MENUSELECT and
// WM_INITMENUPOPUP of every popup menu and hands them to the menu they
// belong to. Descendants may replace it (PopupList) to see the messages.
class TPopupList {
 public:
  TPopupList();
  virtual ~TPopupList();
  TPopupList(const TPopupList&) = delete;
  TPopupList& operator=(const TPopupList&) = delete;
  void Add(TPopupMenu* Popup);
  void Remove(TPopupMenu* Popup);
  HWND GetWindow() const { return FWindow; }
  const std::vector<TPopupMenu*>& Menus() const { return FMenus; }

 protected:
  virtual void WndProc(TMessage& Message);

 private:
  std::vector<TPopupMenu*> FMenus;
  HWND FWindow = 0;
};

// The process's popup list (made on first use; a descendant installed with
// SetPopupList replaces it and receives the messages).
TPopupList* PopupList();
void SetPopupList(TPopupList* List);

// Registers the menu classes for form resources.
void RegisterMenuClasses();
