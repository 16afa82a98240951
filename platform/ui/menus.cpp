/*
 * Emulates the platform's menu calls over an in-memory table of menus and builds the component
 * menus (TMenuItem, TMenu, TPopupMenu) on top. Changes flow down: an item's setter calls
 * MenuChanged, and the owning TMenu refills its native menus through FillNative. Input flows up:
 * message hooks turn keys and mouse messages into selections in the single tracker gT, and
 * EndTracking posts WM_COMMAND to the owner window, whose form or TPopupList finds the item by its
 * command number and clicks it. The tables, the tracker and the responder are plain globals
 * without locks, so everything here has to stay on one thread.
 */
#include "platform/ui/menus.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/classes/class_registry.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text_case.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window_impl.h"

namespace {

// ------------------------------------------------------------ native menus

struct TItem {
  // A nonzero Sub marks a submenu item, which is then looked up by that handle and not by Id. Data
  // belongs to whoever inserted the item; FillNative stores the TMenuItem pointer there.
  UINT Type = 0, State = 0, Id = 0;
  HMENU Sub = 0;
  uintptr_t Data = 0;
  WideString Text;
};
struct TMenuRec {
  bool Bar = false;
  std::vector<TItem> Items;
};

// The table is allocated once and not deleted, so it still works while static objects are
// destroyed at exit. Map nodes stay where they are, so a TMenuRec pointer survives the creation of
// other menus but not the destruction of its own.
std::map<HMENU, TMenuRec>& Menus() {
  static auto* m = new std::map<HMENU, TMenuRec>;
  return *m;
}
// Handles count upwards and a destroyed menu's number is not handed out again before the counter
// wraps, so a stale handle misses in the table instead of naming a newer menu.
HMENU gNextMenu = 0x7C000000;
std::map<HWND, HMENU>& SystemMenus() {
  static auto* m = new std::map<HWND, HMENU>;
  return *m;
}

// Gives null for a zero, unknown or destroyed handle, which is how the native calls below detect a
// bad menu. The pointer must not be kept across a DestroyMenu of the same menu.
TMenuRec* M(HMENU h) {
  auto it = Menus().find(h);
  return it == Menus().end() ? nullptr : &it->second;
}

HMENU NewMenu(bool bar) {
  HMENU h = gNextMenu++;
  Menus()[h].Bar = bar;
  return h;
}

// The item by position or by command (searching submenus); its menu in Owner.
TItem* FindItem(HMENU Menu, UINT Item, bool ByPosition, HMENU* Owner = nullptr) {
  TMenuRec* m = M(Menu);
  if (!m) return nullptr;
  // A position lookup stays in the given menu and does not descend into submenus; an index past
  // the end gives null.
  if (ByPosition) {
    if (Item >= m->Items.size()) return nullptr;
    if (Owner) *Owner = Menu;
    return &m->Items[Item];
  }
  // Commands are searched depth first in item order, so an item nested in an early submenu is
  // found before a later sibling with the same Id. Separators are passed over and cannot be hit by
  // command.
  for (TItem& i : m->Items) {
    if (!i.Sub && i.Id == Item && !(i.Type & MFT_SEPARATOR)) {
      if (Owner) *Owner = Menu;
      return &i;
    }
    if (i.Sub)
      if (TItem* f = FindItem(i.Sub, Item, false, Owner)) return f;
  }
  // A submenu item may be addressed by its submenu handle.
  for (TItem& i : m->Items)
    if (i.Sub && i.Sub == Item) {
      if (Owner) *Owner = Menu;
      return &i;
    }
  return nullptr;
}

// Splits the combined flag word of the append and insert calls into the separate type and state an
// item keeps. MF_POPUP decides whether IdOrSub is read as a submenu handle or as a command.
TItem ItemFromFlags(UINT Flags, UINT_PTR IdOrSub, WideString Text) {
  TItem i;
  i.Type = Flags & (MFT_BITMAP | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_OWNERDRAW | MFT_SEPARATOR |
                    MFT_RIGHTJUSTIFY | MFT_RADIOCHECK);
  i.State = Flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_HILITE);
  // Either flag alone turns on the whole disabled state, so an item added as MF_DISABLED or as
  // MF_GRAYED is treated the same from here on.
  if (i.State & (MF_GRAYED | MF_DISABLED)) i.State |= MFS_DISABLED;
  if (Flags & MF_POPUP) i.Sub = static_cast<HMENU>(IdOrSub);
  else i.Id = static_cast<UINT>(IdOrSub);
  // Separators, bitmaps and owner-drawn items keep an empty Text even if the caller passed a
  // pointer.
  if (!(Flags & (MF_OWNERDRAW | MF_SEPARATOR | MF_BITMAP))) i.Text = std::move(Text);
  return i;
}

// Null is valid input and becomes an empty string; separators, for instance, are appended with a
// null text.
WideString Widen(const char* s) { return s ? AnsiToWide(s) : WideString(); }
WideString Widen(const char16_t* s) { return s ? WideString(s) : WideString(); }

// Copies only the fields named in fMask, so a caller can change one property of an item and leave
// the others. MIIM_TYPE brings the text along unless the type is a bitmap, separator or
// owner-drawn; MIIM_STRING brings it whatever the type.
template <class Info>
void Apply(TItem& i, const Info& info, bool wide) {
  if (info.fMask & (MIIM_TYPE | MIIM_FTYPE)) i.Type = info.fType;
  if (info.fMask & MIIM_STATE) i.State = info.fState;
  if (info.fMask & MIIM_ID) i.Id = info.wID;
  if (info.fMask & MIIM_SUBMENU) i.Sub = info.hSubMenu;
  if (info.fMask & MIIM_DATA) i.Data = info.dwItemData;
  bool text = (info.fMask & MIIM_STRING) || ((info.fMask & MIIM_TYPE) && !(info.fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)));
  if (text) {
    if constexpr (std::is_same_v<Info, MENUITEMINFOW>) i.Text = Widen(info.dwTypeData);
    else i.Text = Widen(info.dwTypeData);
  }
  (void)wide;
}

// The reverse of Apply: writes only the fields asked for in fMask, converting the stored wide text
// to the caller's character type.
template <class Info, class Ch>
void Fill(const TItem& i, Info& info) {
  if (info.fMask & (MIIM_TYPE | MIIM_FTYPE)) info.fType = i.Type;
  if (info.fMask & MIIM_STATE) info.fState = i.State;
  if (info.fMask & MIIM_ID) info.wID = i.Id;
  if (info.fMask & MIIM_SUBMENU) info.hSubMenu = i.Sub;
  if (info.fMask & MIIM_DATA) info.dwItemData = i.Data;
  if (info.fMask & (MIIM_STRING | MIIM_TYPE)) {
    std::basic_string<Ch> t;
    if constexpr (std::is_same_v<Ch, char16_t>) t = i.Text;
    else t = WideToAnsi(i.Text);
    // The terminator has to fit in cch: with cch 5, "Minimize" is cut to "Mini" and cch comes back
    // as 4. Without a buffer, cch returns the full length, so a caller can ask for the size first
    // and then add one for the terminator.
    if (info.dwTypeData && info.cch > 0) {
      std::size_t n = std::min<std::size_t>(t.size(), info.cch - 1);
      std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), info.dwTypeData);
      info.dwTypeData[n] = 0;
      info.cch = static_cast<UINT>(n);
    } else {
      info.cch = static_cast<UINT>(t.size());
    }
  }
}

// ------------------------------------------------------------ layout

constexpr int kItemH = 19, kSepH = 9, kBorder = 3, kTextLeft = 20, kBarPad = 7;

// Selects the menu font into a DC for the lifetime of the object and puts the former font back at
// the end. Without a DC it makes a memory DC of its own, for measuring; a DC passed in for
// painting stays the caller's. Both uses share one font, so measured widths agree with the drawn
// text.
struct TTextDC {
  HDC DC;
  HFONT Font;
  HGDIOBJ Old;
  explicit TTextDC(HDC use = 0) {
    DC = use ? use : CreateCompatibleDC(0);
    LOGFONT lf;
    lf.lfHeight = -11;
    std::strcpy(lf.lfFaceName, "MS Sans Serif");
    Font = CreateFontIndirect(&lf);
    Old = SelectObject(DC, Font);
    Own = !use;
  }
  ~TTextDC() {
    // The font has to leave the DC before it is deleted, and the DC itself goes last, only if it
    // was made here.
    SelectObject(DC, Old);
    DeleteObject(Font);
    if (Own) DeleteDC(DC);
  }
  // A copy would restore and delete the same font and DC a second time.
  TTextDC(const TTextDC&) = delete;
  TTextDC& operator=(const TTextDC&) = delete;
  bool Own;
  int Width(const WideString& s) {
    TRect r{0, 0, 0, 0};
    DrawTextW(DC, s.c_str(), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    return r.Width();
  }
};

// "&Close\tAlt+F4" splits into "&Close" and "Alt+F4"; without a tab the second part is empty.
// FillNative joins captions and shortcuts with the same tab.
std::pair<WideString, WideString> SplitTab(const WideString& t) {
  auto p = t.find(u'\t');
  if (p == WideString::npos) return {t, WideString()};
  return {t.substr(0, p), t.substr(p + 1)};
}

// The window PopupLayout asks for the size of owner-drawn items. While it is zero no question is
// sent, and such items get the standard height.
HWND gMeasureOwner = 0;

// Item rectangles of a popup (client coordinates) and its client size.
std::vector<TRect> PopupLayout(HMENU Menu, TSize* Size) {
  std::vector<TRect> rects;
  TMenuRec* m = M(Menu);
  if (!m) return rects;
  TTextDC t;
  int width = 80, y = 0;
  std::vector<int> heights;
  // The first pass collects heights and the widest item, starting from a minimum of 80. The
  // rectangles need a second pass because each of them spans the final width.
  for (const TItem& i : m->Items) {
    int h = (i.Type & MFT_SEPARATOR) ? kSepH : kItemH;
    int w = 0;
    if (i.Type & MFT_OWNERDRAW) {
      MEASUREITEMSTRUCT mi;
      mi.CtlType = ODT_MENU;
      mi.itemID = i.Id;
      mi.itemData = i.Data;
      mi.itemHeight = kItemH;
      if (gMeasureOwner) SendMessage(gMeasureOwner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
      h = static_cast<int>(mi.itemHeight);
      // The owner reports the width of its content only; the margins are added here, so a reply of
      // 100 makes the item 140 wide.
      w = static_cast<int>(mi.itemWidth) + 2 * kTextLeft;
    } else if (!(i.Type & MFT_SEPARATOR)) {
      auto [text, keys] = SplitTab(i.Text);
      // A caption 50 wide with a shortcut 40 wide needs 20 + 50 + 24 + 40 + 20 = 154 pixels.
      w = kTextLeft + t.Width(text) + (keys.empty() ? 0 : 24 + t.Width(keys)) + kTextLeft;
    }
    width = std::max(width, w);
    heights.push_back(h);
  }
  // Items are stacked without gaps: heights 19, 9 and 19 give tops 0, 19 and 28 and a client
  // height of 47.
  for (int h : heights) {
    rects.push_back(TRect{0, y, width, y + h});
    y += h;
  }
  if (Size) *Size = {width, y};
  return rects;
}

// Places the bar items side by side from the left, each its text plus padding on both sides: texts
// 30 and 40 wide give 0 to 44 and 44 to 98. Items stay on one row at full width even past the
// window's edge. Painting, hit testing and MenuItemScreenRect all use this layout, so they agree
// on where an item is.
std::vector<TRect> BarLayout(HMENU Menu, int BarWidth) {
  std::vector<TRect> rects;
  TMenuRec* m = M(Menu);
  if (!m) return rects;
  TTextDC t;
  int x = 0;
  for (const TItem& i : m->Items) {
    int w = t.Width(SplitTab(i.Text).first) + 2 * kBarPad;
    rects.push_back(TRect{x, 0, std::min(x + w, std::max(BarWidth, x + w)), GetSystemMetrics(SM_CYMENU)});
    x += w;
  }
  return rects;
}

// Disabled items count as selectable: the arrow keys stop on them and they get the highlight, but
// Activate refuses them through Enabled.
bool Selectable(const TItem& i) { return !(i.Type & MFT_SEPARATOR); }
bool Enabled(const TItem& i) { return !(i.State & (MF_GRAYED | MF_DISABLED)); }

// The letter after a single "&", upper-cased, or 0.
char16_t Hotkey(const WideString& t) {
  // A doubled ampersand is literal text and both characters are skipped, so "A&&B &Cut" gives C.
  // The bound k + 1 < size leaves out an ampersand at the very end, which has no letter after it.
  for (std::size_t k = 0; k + 1 < t.size(); ++k)
    if (t[k] == u'&') {
      if (t[k + 1] == u'&') {
        ++k;
        continue;
      }
      return WideUpperCase(std::u16string_view(&t[k + 1], 1))[0];
    }
  return 0;
}

// ------------------------------------------------------------ tracking

struct TLevel {
  HMENU Menu = 0;
  HWND Wnd = 0;
  // An index into the menu's items, separators included, so it can be used on Rects as well; -1
  // means nothing is highlighted.
  int Sel = -1;
  std::vector<TRect> Rects;  // client coordinates of Wnd
};

// The state of the one menu interaction that can run at a time. Levels is a stack: the outermost
// popup comes first and each later one was opened from the selected item of the one before. With a
// Bar, Levels may be empty while the highlight is on the bar itself; with no Bar, tracking lives
// and ends with its popups.
struct TTracker {
  bool Active = false;
  HWND Owner = 0;
  HMENU Bar = 0;  // tracking from a menu bar
  int BarSel = -1;
  std::vector<TLevel> Levels;
  bool ReturnCmd = false;
  bool NoNotify = false;
  // Stays 0 when the menu is dismissed without a choice. It has to outlast Active, because
  // TrackPopupMenu reads it after its loop has ended.
  UINT Result = 0;
  HHOOK Hook = 0;
};
TTracker gT;
ui::TMenuResponder gResponder;

void PaintPopup(HWND Wnd, HDC dc);
void EndTracking(UINT Chosen);

LRESULT PopupWndProc(HWND Wnd, UINT Msg, WPARAM w, LPARAM l) {
  if (Msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Wnd, &ps);
    PaintPopup(Wnd, dc);
    EndPaint(Wnd, &ps);
    return 0;
  }
  // A click on a popup must not activate it: the owner stays the active window and goes on
  // receiving the keys that TrackHook picks up.
  if (Msg == WM_MOUSEACTIVATE) return 3;  // MA_NOACTIVATE
  return DefWindowProc(Wnd, Msg, w, l);
}

void EnsurePopupClass() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASS wc;
  wc.lpfnWndProc = &PopupWndProc;
  wc.lpszClassName = "#32768";
  wc.style = CS_SAVEBITS;
  RegisterClass(&wc);
}

// The message is sent, not posted, so the owner's handlers run before this returns and may change
// menus. It is skipped when the owner window is gone or the caller asked for no notifications.
void Notify(UINT Msg, WPARAM w, LPARAM l) {
  if (gT.Owner && IsWindow(gT.Owner) && !gT.NoNotify) SendMessage(gT.Owner, Msg, w, l);
}

TLevel* LevelOf(HWND Wnd) {
  for (TLevel& l : gT.Levels)
    if (l.Wnd == Wnd) return &l;
  return nullptr;
}

void InvalidateLevel(const TLevel& l) {
  if (l.Wnd) InvalidateRect(l.Wnd, nullptr, TRUE);
}

// Moves the highlight of one popup and reports it with WM_MENUSELECT. Setting the same index again
// does nothing, so moving the mouse within an item sends no repeats. Index -1 clears the highlight
// without a message.
void SelectItem(std::size_t level, int index) {
  if (level >= gT.Levels.size()) return;
  TLevel& l = gT.Levels[level];
  if (l.Sel == index) return;
  l.Sel = index;
  InvalidateLevel(l);
  TMenuRec* m = M(l.Menu);
  if (!m || index < 0 || index >= static_cast<int>(m->Items.size())) return;
  const TItem& i = m->Items[static_cast<std::size_t>(index)];
  UINT flags = (i.Sub ? MF_POPUP : 0) | MF_HILITE | (Enabled(i) ? 0 : MF_GRAYED) | (i.State & MF_CHECKED);
  // As the platform defines this message, the low word is the position for a submenu item but the
  // command for a plain one, and the flags fill the high word.
  Notify(WM_MENUSELECT, MAKEWPARAM(i.Sub ? index : static_cast<int>(i.Id), static_cast<int>(flags)),
         static_cast<LPARAM>(l.Menu));
}

// Closes popups from the innermost outwards. With three open, level 1 leaves just the first one
// and level 0 closes them all.
void CloseLevelsFrom(std::size_t level) {
  while (gT.Levels.size() > level) {
    if (gT.Levels.back().Wnd) DestroyWindow(gT.Levels.back().Wnd);
    gT.Levels.pop_back();
  }
}

// Shows Menu as a popup with its top-left at a screen point.
void OpenLevel(HMENU Menu, TPoint At) {
  EnsurePopupClass();
  // Sent before the layout, so the owner can still change the menu: TMenu::DispatchPopup runs the
  // submenu item's OnClick from here, and the captions and states it sets are the ones measured
  // below.
  Notify(WM_INITMENUPOPUP, static_cast<WPARAM>(Menu), 0);
  TLevel l;
  l.Menu = Menu;
  gMeasureOwner = gT.Owner;
  TSize sz;
  l.Rects = PopupLayout(Menu, &sz);
  for (TRect& r : l.Rects) r.Right = sz.cx;
  TSize screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  int w = sz.cx + 2 * kBorder, h = sz.cy + 2 * kBorder;
  // The popup is shifted to fit the screen: at X 780 with a width of 100 on a screen 800 wide it
  // opens at 700. The outer max keeps the left and top edges visible when the popup is larger than
  // the screen.
  At.X = std::max(0, std::min(At.X, screen.cx - w));
  At.Y = std::max(0, std::min(At.Y, screen.cy - h));
  // A raised three-pixel border and no caption (WS_BORDER with
  // WS_DLGFRAME would make one).
  l.Wnd = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "#32768", "", WS_POPUP | WS_DLGFRAME, At.X,
                         At.Y, w, h, gT.Owner, 0, 0, nullptr);
  // The level goes on the stack before the window is shown, because PaintPopup looks the window up
  // there and would paint nothing but the background for an unknown one.
  gT.Levels.push_back(l);
  // Each popup's client area holds only its items.
  if (l.Wnd) {
    ShowWindow(l.Wnd, SW_SHOWNA);
    TRect c;
    GetClientRect(l.Wnd, &c);
    TRect wr;
    GetWindowRect(l.Wnd, &wr);
    // Corrects the window by whatever the frame took beyond the estimate: if the client area came
    // out 2 pixels narrower than the layout, the window grows by 2.
    SetWindowPos(l.Wnd, 0, 0, 0, wr.Width() + sz.cx - c.Width(), wr.Height() + sz.cy - c.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void OpenSubmenu(std::size_t level) {
  TLevel& l = gT.Levels[level];
  TMenuRec* m = M(l.Menu);
  if (!m || l.Sel < 0) return;
  const TItem& i = m->Items[static_cast<std::size_t>(l.Sel)];
  if (!i.Sub || !Enabled(i)) return;
  // Closes any popup opened from another item of this level first, so the open popups form a
  // single chain.
  CloseLevelsFrom(level + 1);
  // The position is read from l before OpenLevel is called: its push_back can move the elements of
  // Levels and leave l dangling.
  TPoint p{l.Rects[static_cast<std::size_t>(l.Sel)].Right, l.Rects[static_cast<std::size_t>(l.Sel)].Top};
  ClientToScreen(l.Wnd, &p);
  // Moving up by one border cancels the new popup's own border, so its first item lines up with
  // the item it opened from.
  OpenLevel(i.Sub, TPoint{p.X + kBorder, p.Y - kBorder});
}

TRect BarItemScreenRect(int index) {
  auto* w = ui::detail::FindWindowRec(gT.Owner);
  if (!w || !gT.Bar) return {};
  std::vector<TRect> r = BarLayout(gT.Bar, w->Client.Width());
  if (index < 0 || index >= static_cast<int>(r.size())) return {};
  TRect x = r[static_cast<std::size_t>(index)];
  // The bar lies directly above the client area. With the window's top at 100, the client top at
  // 42 and a bar height of 19, the bar starts at 100 + 42 - 19 = 123.
  int top = w->Rect.Top + w->Client.Top - GetSystemMetrics(SM_CYMENU);
  OffsetRect(&x, w->Rect.Left + w->Client.Left, top);
  return x;
}

void RedrawBar() {
  if (gT.Bar && IsWindow(gT.Owner)) DrawMenuBar(gT.Owner);
}

// Moves the bar's highlight to an item, closing the popup of the former one. With openPopup false
// just the highlight moves. An index out of range, such as the -1 of a bar with nothing
// selectable, changes nothing, and a disabled item is highlighted without opening.
void OpenBarItem(int index, bool openPopup) {
  TMenuRec* m = M(gT.Bar);
  if (!m || index < 0 || index >= static_cast<int>(m->Items.size())) return;
  CloseLevelsFrom(0);
  gT.BarSel = index;
  RedrawBar();
  const TItem& i = m->Items[static_cast<std::size_t>(index)];
  UINT flags = (i.Sub ? MF_POPUP : 0) | MF_HILITE | (Enabled(i) ? 0 : MF_GRAYED);
  Notify(WM_MENUSELECT, MAKEWPARAM(i.Sub ? index : static_cast<int>(i.Id), static_cast<int>(flags)),
         static_cast<LPARAM>(gT.Bar));
  if (openPopup && i.Sub && Enabled(i)) {
    TRect r = BarItemScreenRect(index);
    OpenLevel(i.Sub, TPoint{r.Left, r.Bottom});
  }
}

// The item chosen: a submenu opens, a command ends the tracking.
void Activate(std::size_t level, int index) {
  TMenuRec* m = M(gT.Levels[level].Menu);
  if (!m || index < 0 || index >= static_cast<int>(m->Items.size())) return;
  const TItem& i = m->Items[static_cast<std::size_t>(index)];
  // A click or Enter on a separator or disabled item is ignored and the menu stays open.
  if (!Selectable(i) || !Enabled(i)) return;
  SelectItem(level, index);
  if (i.Sub) {
    OpenSubmenu(level);
    // OpenSubmenu may return without opening anything, so the new level is checked for before an
    // item in it is selected.
    if (gT.Levels.size() > level + 1) SelectItem(level + 1, 0);
    return;
  }
  EndTracking(i.Id);
}

// Steps through the items with wrapping at both ends, tries each one at most once, and gives -1 if
// none is selectable. From -1 with step 1 it starts at item 0. The double modulo keeps the index
// from going negative: of 5 items, from 0 with step -1, (-1 % 5 + 5) % 5 = 4.
int NextSelectable(HMENU Menu, int from, int step) {
  TMenuRec* m = M(Menu);
  if (!m || m->Items.empty()) return -1;
  int n = static_cast<int>(m->Items.size());
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = ((i + step) % n + n) % n;
    if (Selectable(m->Items[static_cast<std::size_t>(i)])) return i;
  }
  return -1;
}

// Receives the keys TrackHook took from the focused window. Characters choose an item by its "&"
// letter and key presses move the selection; key releases are swallowed there and ignored here.
void HandleKey(UINT Msg, WPARAM Key) {
  bool charMsg = Msg == WM_CHAR || Msg == WM_SYSCHAR;
  if (!charMsg && Msg != WM_KEYDOWN && Msg != WM_SYSKEYDOWN) return;
  if (charMsg) {
    char16_t ch = WideUpperCase(AnsiToWide(std::string(1, static_cast<char>(Key))))[0];
    // With no popup open the letter applies to the bar. Levels tells afterwards whether a popup
    // opened; a bar item without a submenu is a command of its own and ends the tracking.
    if (gT.Levels.empty() && gT.Bar) {
      TMenuRec* m = M(gT.Bar);
      for (std::size_t k = 0; m && k < m->Items.size(); ++k)
        if (Hotkey(m->Items[k].Text) == ch) {
          OpenBarItem(static_cast<int>(k), true);
          if (!gT.Levels.empty()) SelectItem(0, NextSelectable(gT.Levels[0].Menu, -1, 1));
          else if (!m->Items[k].Sub) EndTracking(m->Items[k].Id);
          return;
        }
      return;
    }
    if (gT.Levels.empty()) return;
    // Just the innermost popup answers letters, and the first match is activated, so a second item
    // with the same letter cannot be reached this way.
    std::size_t lv = gT.Levels.size() - 1;
    TMenuRec* m = M(gT.Levels[lv].Menu);
    for (std::size_t k = 0; m && k < m->Items.size(); ++k)
      if (Selectable(m->Items[k]) && Hotkey(m->Items[k].Text) == ch) {
        Activate(lv, static_cast<int>(k));
        return;
      }
    return;
  }
  switch (Key) {
    case VK_ESCAPE:
      // Escape goes back one popup at a time. From the only popup of a bar it returns to the bar
      // with the item still highlighted; from the last popup of a context menu, or from the bare
      // bar, it ends the tracking.
      if (gT.Levels.size() > 1 || (!gT.Bar && !gT.Levels.empty())) {
        CloseLevelsFrom(gT.Levels.size() - 1);
        if (gT.Levels.empty()) EndTracking(0);
      } else if (!gT.Levels.empty()) {
        CloseLevelsFrom(0);  // back to the bar
      } else {
        EndTracking(0);
      }
      return;
    case VK_MENU:
    case VK_F10:
      EndTracking(0);
      return;
    case VK_UP:
    case VK_DOWN: {
      if (gT.Levels.empty()) {
        // Down opens the highlighted bar item with its first selectable entry chosen; Up does
        // nothing while no popup is open.
        if (gT.Bar && Key == VK_DOWN) {
          OpenBarItem(gT.BarSel, true);
          if (!gT.Levels.empty()) SelectItem(0, NextSelectable(gT.Levels[0].Menu, -1, 1));
        }
        return;
      }
      std::size_t lv = gT.Levels.size() - 1;
      // With nothing selected, Up counts from 0 so that one step back wraps to the last item,
      // while Down counts from -1 and lands on the first.
      SelectItem(lv, NextSelectable(gT.Levels[lv].Menu, gT.Levels[lv].Sel < 0 && Key == VK_UP ? 0 : gT.Levels[lv].Sel,
                                    Key == VK_DOWN ? 1 : -1));
      return;
    }
    case VK_RIGHT: {
      if (!gT.Levels.empty()) {
        std::size_t lv = gT.Levels.size() - 1;
        TMenuRec* m = M(gT.Levels[lv].Menu);
        int s = gT.Levels[lv].Sel;
        // On a submenu item Right goes into the submenu. On other items it falls through to the
        // next bar item.
        if (m && s >= 0 && m->Items[static_cast<std::size_t>(s)].Sub) {
          Activate(lv, s);
          return;
        }
      }
      if (gT.Bar) {
        // Read before OpenBarItem, which closes the popups: moving along the bar shows the
        // neighbour's popup if one was open, and moves just the highlight if none was.
        bool open = !gT.Levels.empty();
        OpenBarItem(NextSelectable(gT.Bar, gT.BarSel, 1), open);
        if (!gT.Levels.empty()) SelectItem(0, NextSelectable(gT.Levels[0].Menu, -1, 1));
      }
      return;
    }
    case VK_LEFT:
      // Left first backs out of a nested popup; from the first popup or the bare bar it moves to
      // the previous bar item.
      if (gT.Levels.size() > 1) {
        CloseLevelsFrom(gT.Levels.size() - 1);
      } else if (gT.Bar) {
        bool open = !gT.Levels.empty();
        OpenBarItem(NextSelectable(gT.Bar, gT.BarSel, -1), open);
        if (!gT.Levels.empty()) SelectItem(0, NextSelectable(gT.Levels[0].Menu, -1, 1));
      }
      return;
    case VK_RETURN:
      if (gT.Levels.empty()) {
        if (gT.Bar) {
          TMenuRec* m = M(gT.Bar);
          if (m && gT.BarSel >= 0 && !m->Items[static_cast<std::size_t>(gT.BarSel)].Sub)
            EndTracking(m->Items[static_cast<std::size_t>(gT.BarSel)].Id);
          else {
            OpenBarItem(gT.BarSel, true);
            if (!gT.Levels.empty()) SelectItem(0, NextSelectable(gT.Levels[0].Menu, -1, 1));
          }
        }
        return;
      }
      // With nothing highlighted Sel is -1 and Activate returns at once, so Enter leaves the menu
      // open.
      Activate(gT.Levels.size() - 1, gT.Levels.back().Sel);
      return;
    default: return;
  }
}

// Where a mouse message points: its level and item, or none.
bool HitPopup(TPoint Screen, std::size_t& level, int& index) {
  // Searched from the innermost popup, because submenus may overlap their parents and lie on top.
  // A point on the border gives true with index -1: it belongs to the menu, so a press there does
  // not dismiss it.
  for (std::size_t k = gT.Levels.size(); k-- > 0;) {
    TLevel& l = gT.Levels[k];
    TRect wr;
    GetWindowRect(l.Wnd, &wr);
    if (!PtInRect(&wr, Screen)) continue;
    TPoint c = Screen;
    ScreenToClient(l.Wnd, &c);
    level = k;
    index = -1;
    for (std::size_t i = 0; i < l.Rects.size(); ++i)
      if (PtInRect(&l.Rects[i], c)) index = static_cast<int>(i);
    return true;
  }
  return false;
}

// Sees messages as they are taken from the queue and turns those meant for the menu into WM_NULL,
// so their target window never acts on them. Only PM_REMOVE counts: a message merely peeked at
// comes by again and would be handled twice.
LRESULT TrackHook(int Code, WPARAM w, LPARAM l) {
  auto* msg = reinterpret_cast<MSG*>(l);
  if (Code == HC_ACTION && gT.Active && msg && w == PM_REMOVE) {
    UINT m = msg->message;
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_CHAR || m == WM_SYSCHAR || m == WM_KEYUP ||
        m == WM_SYSKEYUP) {
      msg->message = WM_NULL;
      HandleKey(m, msg->wParam);
    } else if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && msg->hwnd) {
      TPoint p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
      // Mouse positions are relative to the window the message is for, except the wheel's, which
      // is in screen coordinates already.
      if (m != WM_MOUSEWHEEL) ClientToScreen(msg->hwnd, &p);
      std::size_t lv = 0;
      int idx = -1;
      bool in = HitPopup(p, lv, idx);
      // A message addressed to a popup window is swallowed even when its point lies outside every
      // popup.
      if (in || LevelOf(msg->hwnd)) msg->message = WM_NULL;
      if (m == WM_MOUSEMOVE && in && idx >= 0) {
        // Hovering drives the chain: popups deeper than this one close, the item is highlighted,
        // and its submenu opens if it has one.
        CloseLevelsFrom(lv + 1);
        SelectItem(lv, idx);
        TMenuRec* mr = M(gT.Levels[lv].Menu);
        if (mr && mr->Items[static_cast<std::size_t>(idx)].Sub) OpenSubmenu(lv);
      } else if (m == WM_LBUTTONUP && in && idx >= 0) {
        // The release chooses, not the press, so a plain click and a drag from elsewhere onto an
        // item both work.
        Activate(lv, idx);
      } else if ((m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN) && !in) {
        // The press that dismisses the menu is used up and does not also act on the window beneath
        // it.
        msg->message = WM_NULL;
        EndTracking(0);
      }
    }
  }
  return CallNextHookEx(gT.Hook, Code, w, l);
}

// Tells the caller whether a menu was open before the press. EndTracking does nothing when none
// was.
bool PressOutsideHook() {
  const bool open = gT.Active;
  EndTracking(0);
  return open;
}

void StartTracking(HWND Owner, HMENU Bar, bool ReturnCmd, bool NoNotify) {
  // gT holds a single interaction, so one still running ends first and its owner gets the closing
  // messages. The reset that follows also clears Result, which a dismissed menu has to report as
  // 0.
  if (gT.Active) EndTracking(0);
  ui::detail::gPressOutside = &PressOutsideHook;
  gT = TTracker{};
  gT.Active = true;
  gT.Owner = Owner;
  gT.Bar = Bar;
  gT.ReturnCmd = ReturnCmd;
  gT.NoNotify = NoNotify;
  gT.Hook = SetWindowsHookEx(WH_GETMESSAGE, &TrackHook, 0, 0);
  // On the platform, 1 here stands for a popup shown by TrackPopupMenu and 0 for a menu bar.
  Notify(WM_ENTERMENULOOP, Bar ? 0 : 1, 0);
}

// The way out for every kind of tracking; Chosen 0 means dismissed. Active is cleared before the
// owner is notified, so a handler that calls EndMenu from within finds nothing to end and this
// does not run twice.
void EndTracking(UINT Chosen) {
  if (!gT.Active) return;
  CloseLevelsFrom(0);
  if (gT.Hook) UnhookWindowsHookEx(gT.Hook);
  // Copied out first, because a handler run by the notifications below may start a new tracking
  // and overwrite gT.
  HWND owner = gT.Owner;
  bool bar = gT.Bar != 0, returnCmd = gT.ReturnCmd;
  gT.Active = false;
  gT.Result = Chosen;
  gT.BarSel = -1;
  if (bar && IsWindow(owner)) DrawMenuBar(owner);
  // Flags of 0xFFFF with a null menu are the platform's sign that the menu has closed.
  Notify(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  Notify(WM_EXITMENULOOP, bar ? 0 : 1, 0);
  // Posted rather than sent, so the command's handler runs from a later message, after this one
  // has been dealt with. Under TPM_RETURNCMD the id goes to the caller of TrackPopupMenu instead
  // and no command is posted.
  if (Chosen && !returnCmd && IsWindow(owner)) PostMessage(owner, WM_COMMAND, Chosen, 0);
}

// ------------------------------------------------------------ painting

void DrawItemText(HDC dc, const TItem& i, TRect r, bool selected, bool bar) {
  SetBkMode(dc, TRANSPARENT);
  bool enabled = Enabled(i);
  auto [text, keys] = SplitTab(i.Text);
  UINT fmt = DT_SINGLELINE | DT_VCENTER;
  // A disabled item gets a light copy of its text one pixel down and right, with the gray text
  // drawn over it, which makes it look etched. On the highlight colour the copy is left out.
  if (!enabled && !selected) {
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    TRect s = r;
    OffsetRect(&s, 1, 1);
    DrawTextW(dc, text.c_str(), -1, &s, fmt | (bar ? DT_CENTER : 0));
  }
  // A selected bar item keeps the normal text colour, since PaintMenuBarHook marks it with a
  // sunken edge and not with a filled highlight.
  SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                            : selected && !bar ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_MENUTEXT));
  DrawTextW(dc, text.c_str(), -1, &r, fmt | (bar ? DT_CENTER : 0));
  if (!keys.empty()) {
    TRect k = r;
    // Leaves the right margin that PopupLayout counted in, so the shortcuts of all items end in
    // one column.
    k.Right -= kTextLeft;
    DrawTextW(dc, keys.c_str(), -1, &k, fmt | DT_RIGHT);
  }
}

void PaintPopup(HWND Wnd, HDC dc) {
  TLevel* l = LevelOf(Wnd);
  TRect c;
  GetClientRect(Wnd, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_MENU));
  if (!l) return;
  TMenuRec* m = M(l->Menu);
  if (!m) return;
  TTextDC t(dc);
  // The rectangles date from when the popup opened, but the items are read as they are now;
  // stopping at the shorter list covers a menu that has grown or shrunk since.
  for (std::size_t k = 0; k < m->Items.size() && k < l->Rects.size(); ++k) {
    const TItem& i = m->Items[k];
    TRect r = l->Rects[k];
    bool sel = static_cast<int>(k) == l->Sel;
    if (i.Type & MFT_SEPARATOR) {
      // Centres the line in its 9-pixel row: 9 / 2 - 1 = 3, so it starts 3 pixels below the top.
      TRect e{r.Left + 1, r.Top + kSepH / 2 - 1, r.Right - 1, r.Top + kSepH / 2 + 1};
      DrawEdge(dc, &e, EDGE_ETCHED, BF_TOP);
      continue;
    }
    if (i.Type & MFT_OWNERDRAW) {
      DRAWITEMSTRUCT d;
      d.CtlType = ODT_MENU;
      d.itemID = i.Id;
      d.itemAction = ODA_DRAWENTIRE;
      d.itemState = (sel ? ODS_SELECTED : 0) | (Enabled(i) ? 0 : ODS_GRAYED | ODS_DISABLED) |
                    ((i.State & MF_CHECKED) ? ODS_CHECKED : 0) | ((i.State & MF_DEFAULT) ? ODS_DEFAULT : 0);
      // For menu items the platform puts the menu handle in this field in place of a window.
      d.hwndItem = static_cast<HWND>(l->Menu);
      d.hDC = dc;
      d.rcItem = r;
      d.itemData = i.Data;
      // The owner draws the whole item, background and check mark included. TMenu::DrawItemMessage
      // gets back from itemData to the component.
      if (gT.Owner) SendMessage(gT.Owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d));
      continue;
    }
    if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    if (i.State & MF_CHECKED) {
      COLORREF c2 = GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
      HBRUSH b = CreateSolidBrush(c2);
      HPEN p = CreatePen(PS_SOLID, 1, c2);
      HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
      int cx = r.Left + 9, cy = (r.Top + r.Bottom) / 2;
      if (i.Type & MFT_RADIOCHECK) {
        Ellipse(dc, cx - 3, cy - 3, cx + 3, cy + 3);
      } else {
        // The check mark is the same two-stroke line drawn three times, each one pixel lower,
        // which makes it three pixels thick.
        for (int k2 = 0; k2 < 3; ++k2) {
          MoveToEx(dc, cx - 3, cy - 1 + k2, nullptr);
          LineTo(dc, cx - 1, cy + 1 + k2);
          LineTo(dc, cx + 4, cy - 4 + k2);
        }
      }
      // The former brush and pen go back into the DC before the two made here are deleted.
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(b);
      DeleteObject(p);
    }
    TRect tr{r.Left + kTextLeft, r.Top, r.Right, r.Bottom};
    DrawItemText(dc, i, tr, sel, false);
    if (i.Sub) {
      HBRUSH b = CreateSolidBrush(GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
      HGDIOBJ ob = SelectObject(dc, b);
      // The null pen leaves the arrow without an outline. It is a stock object, so only the brush
      // is deleted below.
      HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
      int cy = (r.Top + r.Bottom) / 2;
      TPoint tri[3] = {{r.Right - 10, cy - 4}, {r.Right - 6, cy}, {r.Right - 10, cy + 4}};
      Polygon(dc, tri, 3);
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(b);
    }
  }
}

void PaintMenuBarHook(HWND Wnd, HDC dc, const TRect& Bar) {
  FillRect(dc, &Bar, GetSysColorBrush(COLOR_MENU));
  auto* w = ui::detail::FindWindowRec(Wnd);
  if (!w || !M(w->Menu)) return;
  TTextDC t(dc);
  std::vector<TRect> rects = BarLayout(w->Menu, Bar.Width());
  TMenuRec* m = M(w->Menu);
  for (std::size_t k = 0; k < rects.size(); ++k) {
    TRect r = rects[k];
    OffsetRect(&r, Bar.Left, Bar.Top);
    // The tracker may belong to another window, so the highlight is drawn only on the bar whose
    // window owns it.
    bool sel = gT.Active && gT.Owner == Wnd && gT.BarSel == static_cast<int>(k);
    if (sel) {
      TRect e = r;
      DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT);
    }
    DrawItemText(dc, m->Items[k], r, sel, true);
  }
}

void MenuBarClickHook(HWND Wnd, TPoint Pos) {
  auto* w = ui::detail::FindWindowRec(Wnd);
  if (!w || !M(w->Menu)) return;
  std::vector<TRect> rects = BarLayout(w->Menu, w->Client.Width());
  // Pos is measured from the window's corner. Taking off the client's left edge and the top of the
  // bar gives a point relative to the bar, where the layout's rectangles start.
  TPoint p{Pos.X - w->Client.Left, Pos.Y - (w->Client.Top - GetSystemMetrics(SM_CYMENU))};
  for (std::size_t k = 0; k < rects.size(); ++k)
    if (PtInRect(&rects[k], p)) {
      // A second click on the item that is already open closes the menu again.
      if (gT.Active && gT.Owner == Wnd && gT.BarSel == static_cast<int>(k)) {
        EndTracking(0);
        return;
      }
      TMenuRec* m = M(w->Menu);
      if (!Enabled(m->Items[k])) return;
      StartTracking(Wnd, w->Menu, false, false);
      // A bar item without a submenu starts and ends the tracking at once, so its command reaches
      // the owner with the same messages as one chosen from a popup.
      if (m->Items[k].Sub) OpenBarItem(static_cast<int>(k), true);
      else EndTracking(m->Items[k].Id);
      return;
    }
  // A click on the empty part of the bar dismisses an open menu.
  if (gT.Active) EndTracking(0);
}

// Keys that open the menu bar when no menu is open: F10, Alt pressed and
// released with nothing else between, and Alt + a letter.
LRESULT BarKeyHook(int Code, WPARAM w, LPARAM l) {
  auto* msg = reinterpret_cast<MSG*>(l);
  static HHOOK self = 0;
  static bool altAlone = false;  // Alt is down and nothing else came since
  bool altTapped = false;
  if (Code == HC_ACTION && msg && w == PM_REMOVE) {
    const UINT m = msg->message;
    if (m == WM_SYSKEYDOWN && msg->wParam == VK_MENU) {
      // Alt pressed while a menu is open does not arm the tap, so letting it go does not open the
      // bar.
      altAlone = !gT.Active;
    } else if (m == WM_SYSKEYUP && msg->wParam == VK_MENU) {
      altTapped = altAlone;
      altAlone = false;
    } else if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || (m >= WM_LBUTTONDOWN && m <= WM_MOUSELAST)) {
      // Another key or a mouse button makes Alt part of a combination, so its release no longer
      // counts as a tap. The range begins after WM_MOUSEMOVE: merely moving the mouse does not
      // cancel the tap.
      altAlone = false;
    }
  }
  if (Code == HC_ACTION && !gT.Active && msg && w == PM_REMOVE && msg->hwnd) {
    // The bar belongs to the top-level window, whichever child control the key was sent to.
    HWND root = GetAncestor(msg->hwnd, GA_ROOT);
    auto* rec = ui::detail::FindWindowRec(root);
    if (rec && rec->Menu && M(rec->Menu)) {
      if ((msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F10) || altTapped) {
        msg->message = WM_NULL;
        StartTracking(root, rec->Menu, false, false);
        // F10 and the Alt tap highlight the first bar item without opening its popup; Down or
        // Enter then opens it.
        OpenBarItem(NextSelectable(rec->Menu, -1, 1), false);
      } else if (msg->message == WM_SYSCHAR) {
        char16_t ch = WideUpperCase(AnsiToWide(std::string(1, static_cast<char>(msg->wParam))))[0];
        TMenuRec* m = M(rec->Menu);
        // Alt with a letter acts on the first enabled bar item that has it. If none matches, the
        // message is left as it is for the window to handle.
        for (std::size_t k = 0; k < m->Items.size(); ++k)
          if (Hotkey(m->Items[k].Text) == ch && Enabled(m->Items[k])) {
            msg->message = WM_NULL;
            StartTracking(root, rec->Menu, false, false);
            if (m->Items[k].Sub) {
              OpenBarItem(static_cast<int>(k), true);
              if (!gT.Levels.empty()) SelectItem(0, NextSelectable(gT.Levels[0].Menu, -1, 1));
            } else {
              EndTracking(m->Items[k].Id);
            }
            break;
          }
      }
    }
  }
  return CallNextHookEx(self, Code, w, l);
}

// Installs the bar's painting, click and key handlers once for the life of the program. Both
// SetMenu and the TMenu constructor call it, so the bar works whether it was made natively or by a
// component.
void EnsureBarHooks() {
  static bool done = false;
  if (done) return;
  done = true;
  ui::detail::gPaintMenuBar = &PaintMenuBarHook;
  ui::detail::gMenuBarClick = &MenuBarClickHook;
  SetWindowsHookEx(WH_GETMESSAGE, &BarKeyHook, 0, 0);
}

}  // namespace

// ------------------------------------------------------------ native calls

HMENU CreateMenu() { return NewMenu(true); }
HMENU CreatePopupMenu() { return NewMenu(false); }

// Destroys the submenus as well, so a submenu that is to live on must first be taken out with
// RemoveMenu. The handles are copied because erasing the record frees the item list they come
// from.
BOOL DestroyMenu(HMENU Menu) {
  TMenuRec* m = M(Menu);
  if (!m) return FALSE;
  std::vector<HMENU> subs;
  for (const TItem& i : m->Items)
    if (i.Sub) subs.push_back(i.Sub);
  Menus().erase(Menu);
  for (HMENU s : subs) DestroyMenu(s);
  return TRUE;
}

BOOL IsMenu(HMENU Menu) { return M(Menu) ? TRUE : FALSE; }

BOOL AppendMenuA(HMENU Menu, UINT Flags, UINT_PTR IdOrSubMenu, const char* Text) {
  TMenuRec* m = M(Menu);
  if (!m) return FALSE;
  m->Items.push_back(ItemFromFlags(Flags, IdOrSubMenu, Widen(Text)));
  return TRUE;
}

BOOL AppendMenuW(HMENU Menu, UINT Flags, UINT_PTR IdOrSubMenu, const char16_t* Text) {
  TMenuRec* m = M(Menu);
  if (!m) return FALSE;
  m->Items.push_back(ItemFromFlags(Flags, IdOrSubMenu, Widen(Text)));
  return TRUE;
}

BOOL InsertMenuA(HMENU Menu, UINT Position, UINT Flags, UINT_PTR IdOrSubMenu, const char* Text) {
  TMenuRec* m = M(Menu);
  if (!m) return FALSE;
  // The item goes to the end if the command is not found or the position is too large. A command
  // is looked for in this menu only, not in its submenus.
  std::size_t at = m->Items.size();
  if (Flags & MF_BYPOSITION) {
    at = std::min<std::size_t>(Position, m->Items.size());
  } else {
    for (std::size_t k = 0; k < m->Items.size(); ++k)
      if (m->Items[k].Id == Position) at = k;
  }
  m->Items.insert(m->Items.begin() + static_cast<std::ptrdiff_t>(at),
                  ItemFromFlags(Flags & ~MF_BYPOSITION, IdOrSubMenu, Widen(Text)));
  return TRUE;
}

template <class Info>
static BOOL InsertItemInfo(HMENU Menu, UINT Item, BOOL ByPosition, const Info* Info_) {
  TMenuRec* m = M(Menu);
  if (!m || !Info_) return FALSE;
  std::size_t at = m->Items.size();
  if (ByPosition) at = std::min<std::size_t>(Item, m->Items.size());
  else
    for (std::size_t k = 0; k < m->Items.size(); ++k)
      if (m->Items[k].Id == Item) at = k;
  // Fields the caller's mask leaves out keep the defaults of a new item: enabled, unchecked, no
  // submenu and Id 0.
  TItem i;
  Apply(i, *Info_, false);
  m->Items.insert(m->Items.begin() + static_cast<std::ptrdiff_t>(at), i);
  return TRUE;
}

BOOL InsertMenuItemA(HMENU Menu, UINT Item, BOOL ByPosition, const MENUITEMINFOA* Info) {
  return InsertItemInfo(Menu, Item, ByPosition, Info);
}
BOOL InsertMenuItemW(HMENU Menu, UINT Item, BOOL ByPosition, const MENUITEMINFOW* Info) {
  return InsertItemInfo(Menu, Item, ByPosition, Info);
}

BOOL GetMenuItemInfoA(HMENU Menu, UINT Item, BOOL ByPosition, MENUITEMINFOA* Info) {
  TItem* i = FindItem(Menu, Item, ByPosition);
  if (!i || !Info) return FALSE;
  Fill<MENUITEMINFOA, char>(*i, *Info);
  return TRUE;
}
BOOL GetMenuItemInfoW(HMENU Menu, UINT Item, BOOL ByPosition, MENUITEMINFOW* Info) {
  TItem* i = FindItem(Menu, Item, ByPosition);
  if (!i || !Info) return FALSE;
  Fill<MENUITEMINFOW, char16_t>(*i, *Info);
  return TRUE;
}
// Changes the stored record only. A popup already open shows the new data at its next paint and
// keeps the rectangles it was laid out with.
BOOL SetMenuItemInfoA(HMENU Menu, UINT Item, BOOL ByPosition, const MENUITEMINFOA* Info) {
  TItem* i = FindItem(Menu, Item, ByPosition);
  if (!i || !Info) return FALSE;
  Apply(*i, *Info, false);
  return TRUE;
}
BOOL SetMenuItemInfoW(HMENU Menu, UINT Item, BOOL ByPosition, const MENUITEMINFOW* Info) {
  TItem* i = FindItem(Menu, Item, ByPosition);
  if (!i || !Info) return FALSE;
  Apply(*i, *Info, true);
  return TRUE;
}

// Shared by RemoveMenu, which leaves an attached submenu alive for reuse, and DeleteMenu, which
// destroys it. A command may be found in a nested submenu, so the item is erased from the menu
// that holds it and not from the one passed in.
static BOOL Remove(HMENU Menu, UINT Position, UINT Flags, bool destroy) {
  HMENU owner = 0;
  TItem* i = FindItem(Menu, Position, Flags & MF_BYPOSITION, &owner);
  if (!i) return FALSE;
  // Saved before the erase, after which i no longer points to this item.
  HMENU sub = i->Sub;
  TMenuRec* m = M(owner);
  m->Items.erase(m->Items.begin() + (i - m->Items.data()));
  if (destroy && sub) DestroyMenu(sub);
  return TRUE;
}
BOOL RemoveMenu(HMENU Menu, UINT Position, UINT Flags) { return Remove(Menu, Position, Flags, false); }
BOOL DeleteMenu(HMENU Menu, UINT Position, UINT Flags) { return Remove(Menu, Position, Flags, true); }

// An unknown menu gives -1, not 0. The loops that empty a menu test for more than 0 and so stop on
// either.
int GetMenuItemCount(HMENU Menu) {
  TMenuRec* m = M(Menu);
  return m ? static_cast<int>(m->Items.size()) : -1;
}

// A submenu item has no command, so it gives the same 0xFFFFFFFF as a bad menu or position.
UINT GetMenuItemID(HMENU Menu, int Position) {
  TMenuRec* m = M(Menu);
  if (!m || Position < 0 || Position >= static_cast<int>(m->Items.size())) return 0xFFFFFFFF;
  const TItem& i = m->Items[static_cast<std::size_t>(Position)];
  return i.Sub ? 0xFFFFFFFF : i.Id;
}

HMENU GetSubMenu(HMENU Menu, int Position) {
  TMenuRec* m = M(Menu);
  if (!m || Position < 0 || Position >= static_cast<int>(m->Items.size())) return 0;
  return m->Items[static_cast<std::size_t>(Position)].Sub;
}

// MaxCount includes the terminator: "Edit" with MaxCount 3 is copied as "Ed" and returns 2.
// Without a buffer the result is the full length.
int GetMenuStringA(HMENU Menu, UINT Item, char* Text, int MaxCount, UINT Flags) {
  TItem* i = FindItem(Menu, Item, Flags & MF_BYPOSITION);
  if (!i) return 0;
  AnsiString t = WideToAnsi(i->Text);
  if (!Text || MaxCount <= 0) return static_cast<int>(t.size());
  int n = std::min(static_cast<int>(t.size()), MaxCount - 1);
  std::memcpy(Text, t.data(), static_cast<std::size_t>(n));
  Text[n] = 0;
  return n;
}

int GetMenuStringW(HMENU Menu, UINT Item, char16_t* Text, int MaxCount, UINT Flags) {
  TItem* i = FindItem(Menu, Item, Flags & MF_BYPOSITION);
  if (!i) return 0;
  if (!Text || MaxCount <= 0) return static_cast<int>(i->Text.size());
  int n = std::min(static_cast<int>(i->Text.size()), MaxCount - 1);
  std::copy(i->Text.begin(), i->Text.begin() + n, Text);
  Text[n] = 0;
  return n;
}

UINT GetMenuState(HMENU Menu, UINT Item, UINT Flags) {
  TItem* i = FindItem(Menu, Item, Flags & MF_BYPOSITION);
  if (!i) return 0xFFFFFFFF;
  // However the item was disabled, the result shows it as MF_GRAYED.
  UINT s = i->Type | (i->State & ~MFS_DISABLED) | ((i->State & MFS_DISABLED) ? MF_GRAYED : 0);
  // For a submenu the flags are cut to the low byte and the next byte holds its item count, so
  // three items add 0x300.
  if (i->Sub) s = (s & 0xFF) | (static_cast<UINT>(GetMenuItemCount(i->Sub)) << 8) | MF_POPUP;
  return s;
}

// Returns the former disabled bits, or 0xFFFFFFFF if there is no such item. Both bits are cleared
// first, so a call without either flag enables the item.
UINT EnableMenuItem(HMENU Menu, UINT Item, UINT Enable) {
  TItem* i = FindItem(Menu, Item, Enable & MF_BYPOSITION);
  if (!i) return 0xFFFFFFFF;
  UINT old = i->State & (MF_GRAYED | MF_DISABLED);
  i->State &= ~MFS_DISABLED;
  if (Enable & (MF_GRAYED | MF_DISABLED)) i->State |= (Enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD CheckMenuItem(HMENU Menu, UINT Item, UINT Check) {
  TItem* i = FindItem(Menu, Item, Check & MF_BYPOSITION);
  if (!i) return 0xFFFFFFFF;
  DWORD old = i->State & MF_CHECKED;
  // A call without MF_CHECKED clears the mark; the other state bits stay as they were.
  i->State = (i->State & ~MF_CHECKED) | (Check & MF_CHECKED);
  return old;
}

// Refuses child windows and unknown menus; a zero menu takes the bar away. The former menu is not
// destroyed here, so whoever made it still has to do that.
BOOL SetMenu(HWND Wnd, HMENU Menu) {
  auto* w = ui::detail::FindWindowRec(Wnd);
  if (!w || w->IsChild() || (Menu && !M(Menu))) return FALSE;
  EnsureBarHooks();
  if (w->Menu == Menu) return TRUE;
  w->Menu = Menu;
  // The bar takes its height from the client area, so the frame has to be worked out again when a
  // menu comes or goes; position, size and order stay as they are.
  SetWindowPos(Wnd, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  DrawMenuBar(Wnd);
  return TRUE;
}

HMENU GetMenu(HWND Wnd) {
  auto* w = ui::detail::FindWindowRec(Wnd);
  return w ? w->Menu : 0;
}

BOOL DrawMenuBar(HWND Wnd) {
  auto* w = ui::detail::FindWindowRec(Wnd);
  if (!w) return FALSE;
  // The bar is part of the window's frame, so a frame redraw is what shows new captions or a moved
  // highlight.
  RedrawWindow(Wnd, nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
  return TRUE;
}

// Built on the first call and kept for the window, so a caller's changes last until Revert
// destroys it; the next plain call then builds a fresh one. The IsMenu check replaces a stored
// menu that was destroyed by other code.
HMENU GetSystemMenu(HWND Wnd, BOOL Revert) {
  if (!IsWindow(Wnd)) return 0;
  auto& sm = SystemMenus();
  auto it = sm.find(Wnd);
  if (Revert) {
    if (it != sm.end()) {
      DestroyMenu(it->second);
      sm.erase(it);
    }
    return 0;
  }
  if (it != sm.end() && IsMenu(it->second)) return it->second;
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenuA(m, MF_STRING, SC_MOVE, "&Move");
  AppendMenuA(m, MF_STRING, SC_SIZE, "&Size");
  AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  sm[Wnd] = m;
  return m;
}

HMENU LoadMenuA(HINSTANCE, const char* Name) {
  // Name carries a resource number in the place of a pointer, and 1 is the only one known. Each
  // call builds a new menu, which the caller has to destroy or attach. The command ids of the edit
  // items are message numbers such as WM_CUT.
  if (reinterpret_cast<uintptr_t>(Name) != 1) return 0;
  HMENU bar = CreateMenu(), edit = CreatePopupMenu();
  AppendMenuA(edit, MF_STRING, WM_UNDO, "&Undo");
  AppendMenuA(edit, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(edit, MF_STRING, WM_CUT, "Cu&t");
  AppendMenuA(edit, MF_STRING, WM_COPY, "&Copy");
  AppendMenuA(edit, MF_STRING, WM_PASTE, "&Paste");
  AppendMenuA(edit, MF_STRING, WM_CLEAR, "&Delete");
  AppendMenuA(edit, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(edit, MF_STRING, 0x00B1, "Select &All");  // EM_SETSEL
  AppendMenuA(bar, MF_POPUP, edit, "Edit");
  return bar;
}

BOOL TrackPopupMenu(HMENU Menu, UINT Flags, int X, int Y, int, HWND Owner, const TRect*) {
  if (!M(Menu) || !IsWindow(Owner)) return FALSE;
  bool returnCmd = Flags & TPM_RETURNCMD;
  // An installed responder stands in for the user: no popup is shown, and the id it returns is
  // treated as the choice, with 0 for none.
  if (gResponder) {
    UINT id = gResponder(ui::TMenuRequest{Menu, Owner, TPoint{X, Y}});
    if (returnCmd) return static_cast<BOOL>(id);
    if (id && !(Flags & TPM_NONOTIFY)) PostMessage(Owner, WM_COMMAND, id, 0);
    return TRUE;
  }
  StartTracking(Owner, 0, returnCmd, Flags & TPM_NONOTIFY);
  TSize sz;
  PopupLayout(Menu, &sz);
  // The width is needed before opening, to turn X from the right edge or the middle into the left
  // edge: with w 100 and X 300 the popup opens at 200 or 250.
  int w = sz.cx + 2 * kBorder;
  if (Flags & TPM_RIGHTALIGN) X -= w;
  else if (Flags & TPM_CENTERALIGN) X -= w / 2;
  OpenLevel(Menu, TPoint{X, Y});
  // As on the platform, the call returns once the menu has closed: it serves
  // the messages (and the user) meanwhile. Headless, with nothing left to do
  // and no scheduled input, nobody can answer: the menu is dismissed.
  ui::TModalLoopScope modal;
  while (gT.Active) {
    MSG msg;
    if (ui::HeadlessBackend() && ui::PendingInputSteps() == 0 && !PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE)) {
      EndTracking(0);
      break;
    }
    if (!GetMessage(&msg, 0, 0, 0)) {
      // GetMessage has taken the quit message from the queue. It is posted again so that the outer
      // message loop ends too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      EndTracking(0);
      break;
    }
    // TrackHook has already run inside GetMessage, so input for the menu arrives here as WM_NULL,
    // while paints, timers and the like are served normally.
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (!returnCmd) return TRUE;
  return static_cast<BOOL>(gT.Result);
}

BOOL EndMenu() {
  if (!gT.Active) return FALSE;
  EndTracking(0);
  return TRUE;
}

namespace ui {

// Open and Selected run in parallel with the bar first. Windows has no entry for the bar, so from
// a bar its index is one behind theirs. Owner and the bar entry keep the values of the last
// tracking; Tracking tells whether they are current.
TMenuState MenuState() {
  TMenuState s;
  s.Tracking = gT.Active;
  s.Owner = gT.Owner;
  if (gT.Bar) {
    s.Open.push_back(gT.Bar);
    s.Selected.push_back(gT.BarSel);
  }
  for (const TLevel& l : gT.Levels) {
    s.Open.push_back(l.Menu);
    s.Windows.push_back(l.Wnd);
    s.Selected.push_back(l.Sel);
  }
  return s;
}

// Looks among the open popups first, then for a top-level window that shows Menu as its bar.
// Position counts separators but not hidden component items, which have no native entry. A menu
// that is not on screen gives an empty rectangle.
TRect MenuItemScreenRect(HMENU Menu, int Position) {
  for (const TLevel& l : gT.Levels)
    if (l.Menu == Menu && Position >= 0 && Position < static_cast<int>(l.Rects.size())) {
      TRect r = l.Rects[static_cast<std::size_t>(Position)];
      TPoint a{r.Left, r.Top};
      ClientToScreen(l.Wnd, &a);
      return TRect{a.X, a.Y, a.X + r.Width(), a.Y + r.Height()};
    }
  // A menu bar: search the windows that show it.
  for (HWND h : ui::detail::TopLevelWindows()) {
    auto* w = ui::detail::FindWindowRec(h);
    if (!w || w->Menu != Menu) continue;
    std::vector<TRect> r = BarLayout(Menu, w->Client.Width());
    if (Position < 0 || Position >= static_cast<int>(r.size())) return {};
    TRect x = r[static_cast<std::size_t>(Position)];
    OffsetRect(&x, w->Rect.Left + w->Client.Left, w->Rect.Top + w->Client.Top - GetSystemMetrics(SM_CYMENU));
    return x;
  }
  return {};
}

// Hands back the former responder so that the caller can restore it afterwards.
TMenuResponder SetMenuResponder(TMenuResponder Responder) {
  TMenuResponder old = std::move(gResponder);
  gResponder = std::move(Responder);
  return old;
}

// Counts every live native menu, with submenus and window menus included, so comparing it before
// and after shows whether handles were left behind.
int MenuCount() { return static_cast<int>(Menus().size()); }

}  // namespace ui

// ------------------------------------------------------------ shortcuts

namespace {

// These names serve both directions: TextToShortCut recognises a key by comparing with them, so
// changing one also changes which texts can be read back.
const char* KeyName(Word Key) {
  switch (Key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    default: return nullptr;
  }
}

}  // namespace

// The key takes the low byte and the modifiers the bits above it. A wider key would run into those
// bits, so it gives 0, which means no shortcut.
TShortCut ShortCut(Word Key, TShiftState Shift) {
  if (Key & 0xFF00) return 0;
  TShortCut s = Key;
  if (Shift.Contains(ssShift)) s |= scShift;
  if (Shift.Contains(ssCtrl)) s |= scCtrl;
  if (Shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

void ShortCutToKey(TShortCut S, Word& Key, TShiftState& Shift) {
  Key = S & 0xFF;
  Shift = {};
  if (S & scShift) Shift.Include(ssShift);
  if (S & scCtrl) Shift.Include(ssCtrl);
  if (S & scAlt) Shift.Include(ssAlt);
}

// Digit and letter keys have the codes of their characters. The function keys reach from F1 to
// VK_F1 + 23, which is F24. Keys without a name give an empty string and so cannot be shown as a
// shortcut.
static AnsiString KeyText(Word k) {
  if (const char* n = KeyName(k)) return n;
  if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) return AnsiString(1, static_cast<char>(k));
  if (k >= VK_F1 && k <= VK_F1 + 23) return "F" + std::to_string(k - VK_F1 + 1);
  return "";
}

// The modifiers come out in a fixed order, so S with both control and shift reads "Shift+Ctrl+S".
AnsiString ShortCutToText(TShortCut S) {
  AnsiString name = KeyText(S & 0xFF);
  if (name.empty()) return "";
  AnsiString r;
  if (S & scShift) r += "Shift+";
  if (S & scCtrl) r += "Ctrl+";
  if (S & scAlt) r += "Alt+";
  return r + name;
}

// Accepts the modifiers in any order and letter case, then tries the names of all key codes on the
// rest: "ctrl+shift+s" leaves "s", which matches S. The size tests require something after the
// prefix, so a bare "Shift+" is not stripped and gives 0, as does any unknown text.
TShortCut TextToShortCut(const AnsiString& Text) {
  AnsiString t = Text;
  TShortCut mods = 0;
  for (;;) {
    if (t.size() > 6 && SameText(t.substr(0, 6), "Shift+")) mods |= scShift, t.erase(0, 6);
    else if (t.size() > 5 && SameText(t.substr(0, 5), "Ctrl+")) mods |= scCtrl, t.erase(0, 5);
    else if (t.size() > 4 && SameText(t.substr(0, 4), "Alt+")) mods |= scAlt, t.erase(0, 4);
    else break;
  }
  for (int k = 1; k < 256; ++k) {
    AnsiString n = KeyText(static_cast<Word>(k));
    if (!n.empty() && SameText(n, t)) return static_cast<TShortCut>(k | mods);
  }
  return 0;
}

// "&Close" becomes "Close" and "A&&B" becomes "A&B"; a single ampersand at the end is dropped.
AnsiString StripHotkey(const AnsiString& Text) {
  AnsiString r;
  for (std::size_t k = 0; k < Text.size(); ++k) {
    if (Text[k] == '&') {
      if (k + 1 < Text.size() && Text[k + 1] == '&') r += '&', ++k;
      continue;
    }
    r += Text[k];
  }
  return r;
}

AnsiString GetHotkey(const AnsiString& Text) {
  char16_t h = Hotkey(AnsiToWide(Text));
  return h ? WideToAnsi(std::u16string(1, h)) : AnsiString();
}

// ------------------------------------------------------------ TMenuItem

namespace {
Word gNextCommand = 1;
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {
  FCommand = gNextCommand++;
  // Commands are 16-bit because WM_COMMAND carries them in its low word. Zero is skipped when the
  // counter wraps, since it stands for no choice.
  if (gNextCommand == 0) gNextCommand = 1;
}

TMenuItem::~TMenuItem() {
  FActionLink.reset();
  // Leaving the parent also refills its native menu, whose item data would otherwise still point
  // to this object; a parent that is loading or being destroyed skips the refill.
  if (FParent) FParent->Remove(this);
  // Runs over a copy, with each child's parent cleared first, so a child's destructor does not
  // call back into this list. Children that have an owner are just detached, since the owner frees
  // them.
  for (TMenuItem* c : std::vector<TMenuItem*>(FItems)) {
    c->FParent = nullptr;
    if (!c->GetOwner()) delete c;
  }
  FItems.clear();
  if (FHandle) DestroyMenu(FHandle);
}

void TMenuItem::DescribeClass(TClassBuilder<TMenuItem>& c) {
  c.Property("Action", &TMenuItem::GetAction, &TMenuItem::SetAction);
  c.Property("AutoCheck", &TMenuItem::AutoCheck).Default(false);
  c.Property("Break", &TMenuItem::GetBreak, &TMenuItem::SetBreak).Default(mbNone);
  c.Property("Caption", &TMenuItem::GetCaption, &TMenuItem::SetCaption);
  c.Property("Checked", &TMenuItem::GetChecked, &TMenuItem::SetChecked).Default(false);
  c.Property("Default", &TMenuItem::GetDefault, &TMenuItem::SetDefault).Default(false);
  c.Property("Enabled", &TMenuItem::GetEnabled, &TMenuItem::SetEnabled).Default(true);
  c.Property("GroupIndex", &TMenuItem::GetGroupIndex, &TMenuItem::SetGroupIndex).Default(0);
  c.Property("HelpContext", &TMenuItem::HelpContext).Default(0);
  c.Property("Hint", &TMenuItem::GetHint, &TMenuItem::SetHint);
  c.Property("ImageIndex", &TMenuItem::GetImageIndex, &TMenuItem::SetImageIndex).Default(-1);
  c.Property("RadioItem", &TMenuItem::GetRadioItem, &TMenuItem::SetRadioItem).Default(false);
  c.Property("ShortCut", &TMenuItem::GetShortCut, &TMenuItem::SetShortCut).Default(0);
  c.Property("Visible", &TMenuItem::GetVisible, &TMenuItem::SetVisible).Default(true);
  c.Property("OnClick", &TMenuItem::OnClick);
  c.Property("OnDrawItem", &TMenuItem::OnDrawItem);
  c.Property("OnAdvancedDrawItem", &TMenuItem::OnAdvancedDrawItem);
  c.Property("OnMeasureItem", &TMenuItem::OnMeasureItem);
}

TMenuItem* TMenuItem::GetItem(Integer Index) const {
  if (Index < 0 || Index >= GetCount()) throw EMenuError("Menu index out of range");
  return FItems[static_cast<std::size_t>(Index)];
}

// An item can have one parent at a time and must be removed from the former one before it is
// inserted again. An Index equal to the count appends, and a null item is ignored.
void TMenuItem::Insert(Integer Index, TMenuItem* Item) {
  if (!Item) return;
  if (Item->FParent) throw EMenuError("Menu inserted twice");
  if (Index < 0 || Index > GetCount()) throw EMenuError("Menu index out of range");
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  MenuChanged(true);
}

void TMenuItem::Add(TMenuItem* Item) { Insert(GetCount(), Item); }

// Only detaches the item; unlike Clear it does not free it, so the caller or the item's owner
// still has to.
void TMenuItem::Delete(Integer Index) {
  TMenuItem* i = GetItem(Index);
  FItems.erase(FItems.begin() + Index);
  i->FParent = nullptr;
  MenuChanged(true);
}

void TMenuItem::Remove(TMenuItem* Item) {
  Integer i = IndexOf(Item);
  if (i < 0) throw EMenuError("Sub-menu is not in menu");
  Delete(i);
}

// Each item's destructor takes it out of FItems through its parent, so going from the end keeps
// the remaining indexes valid.
void TMenuItem::Clear() {
  for (Integer i = GetCount() - 1; i >= 0; --i) delete FItems[static_cast<std::size_t>(i)];
}

Integer TMenuItem::IndexOf(TMenuItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

// Searches the direct children only, without regard to letter case or "&" marks, so "open" finds
// "&Open".
TMenuItem* TMenuItem::Find(const AnsiString& ACaption) const {
  AnsiString want = StripHotkey(ACaption);
  for (TMenuItem* i : FItems)
    if (AnsiSameText(StripHotkey(i->FCaption), want)) return i;
  return nullptr;
}

// Climbs to the root, because only the hidden root item that TMenu creates knows its menu. Gives
// null for an item that is not in any menu.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* m = this;
  while (m->FParent) m = m->FParent;
  return m->FMenu;
}

Integer TMenuItem::GetMenuIndex() const { return FParent ? FParent->IndexOf(const_cast<TMenuItem*>(this)) : -1; }

void TMenuItem::SetMenuIndex(Integer Value) {
  if (!FParent) return;
  TMenuItem* p = FParent;
  Integer cur = GetMenuIndex();
  // The index is the position after the move: item 0 of A, B, C set to 2 gives B, C, A. Clamping
  // to the last index keeps the insert valid, as the list is one shorter by then.
  Value = std::clamp(Value, 0, p->GetCount() - 1);
  if (Value == cur) return;
  p->FItems.erase(p->FItems.begin() + cur);
  p->FItems.insert(p->FItems.begin() + Value, this);
  p->MenuChanged(true);
}

// Items at the top level name the TMenu as their parent, because the root item between them is
// internal. SetParentComponent accepts a menu or an item in the same way.
TComponent* TMenuItem::GetParentComponent() const {
  if (FParent && FParent->FMenu) return FParent->FMenu;
  return FParent;
}

void TMenuItem::SetParentComponent(TComponent* Value) {
  if (FParent) FParent->Remove(this);
  if (auto* m = dynamic_cast<TMenu*>(Value)) m->GetItems()->Add(this);
  else if (auto* i = dynamic_cast<TMenuItem*>(Value)) i->Add(this);
}

void TMenuItem::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (TMenuItem* i : FItems)
    if (i->GetOwner() == Root) Proc(i);
}

void TMenuItem::Loaded() {
  TComponent::Loaded();
  // The setters stay silent while csLoading is set, so the values read during loading are passed
  // on to the native menu here.
  MenuChanged(false);
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  TBasicAction* action = GetAction();
  // ActionChange copies the action's OnExecute into OnClick, so an OnClick that differs was set
  // separately and runs in place of the action. AutoCheck toggles before the handler, which
  // therefore sees the new state.
  const bool ownHandler = OnClick && (!action || OnClick != action->GetOnExecute());
  // An action toggles Checked itself.
  if (AutoCheck && (ownHandler || !action)) SetChecked(!FChecked);
  if (ownHandler) OnClick(this);
  else if (action) FActionLink->Execute(this);
}

void TMenuItem::InitiateAction() {
  if (FActionLink) FActionLink->Update();
}

TBasicAction* TMenuItem::GetAction() const { return FActionLink ? FActionLink->GetAction() : nullptr; }

void TMenuItem::SetAction(TBasicAction* Value) {
  if (!Value) {
    // Drops the link only; the caption, hint and other values copied from the action stay in the
    // item.
    FActionLink.reset();
    return;
  }
  if (!FActionLink)
    FActionLink.reset(
        static_cast<TMenuActionLink*>(MakeActionLink(GetActionLinkClass(), this, TMenuActionLink::StaticClass())));
  FActionLink->SetAction(Value);
  FActionLink->OnChange = TNotifyEvent(this, &TMenuItem::DoActionChange);
  // An action that is still loading fills just the properties left at their defaults, so values
  // set on the item itself are not overwritten.
  ActionChange(Value, Value->InState(csLoading));
  // Asks to be told when the action is destroyed; Notification then drops the link before it can
  // be used again.
  Value->FreeNotification(this);
}

TActionLinkClass TMenuItem::GetActionLinkClass() const { return ActionLinkClassOf<TMenuActionLink>(); }

// With CheckDefaults each value is taken over only if the item still has the default: a caption
// "Open" stays, an empty one is filled. Without it, the action overwrites them all. Senders that
// are not a TCustomAction have none of these values and are ignored.
void TMenuItem::ActionChange(TObject* Sender, bool CheckDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(Sender);
  if (!a) return;
  if (!CheckDefaults || FCaption.empty()) SetCaption(a->GetCaption());
  if (!CheckDefaults || !FChecked) SetChecked(a->GetChecked());
  if (!CheckDefaults || FEnabled) SetEnabled(a->GetEnabled());
  if (!CheckDefaults || HelpContext == 0) HelpContext = a->GetHelpContext();
  if (!CheckDefaults || FHint.empty()) SetHint(a->GetHint());
  if (!CheckDefaults || FImageIndex == -1) SetImageIndex(a->GetImageIndex());
  if (!CheckDefaults || FShortCut == 0) SetShortCut(a->GetShortCut());
  if (!CheckDefaults || FVisible) SetVisible(a->GetVisible());
  if (!CheckDefaults || !OnClick) OnClick = a->GetOnExecute();
}

void TMenuItem::DoActionChange(TObject* Sender) {
  if (Sender == GetAction()) ActionChange(Sender, false);
}

void TMenuItem::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent && AComponent == GetAction()) SetAction(nullptr);
}

void TMenuItem::SetCaption(const AnsiString& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  MenuChanged(false);
}

// Keeps at most one checked item among the radio items that share a parent and a GroupIndex.
// Turning the checked item off by hand is still allowed and leaves none.
void TMenuItem::TurnSiblingsOff() {
  if (!FParent) return;
  for (TMenuItem* s : FParent->FItems)
    if (s != this && s->FRadioItem && s->FGroupIndex == FGroupIndex && s->FChecked) {
      s->FChecked = false;
      s->MenuChanged(false);
    }
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  if (Value && FRadioItem) TurnSiblingsOff();
  MenuChanged(false);
}

void TMenuItem::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  MenuChanged(false);
}

void TMenuItem::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  MenuChanged(true);
}

void TMenuItem::SetDefault(bool Value) {
  if (Value == FDefault) return;
  // A menu has one default item, so the mark is taken from all siblings first.
  if (Value && FParent)
    for (TMenuItem* s : FParent->FItems) s->FDefault = false;
  FDefault = Value;
  MenuChanged(true);
}

void TMenuItem::SetRadioItem(bool Value) {
  if (Value == FRadioItem) return;
  FRadioItem = Value;
  if (FChecked && Value) TurnSiblingsOff();
  MenuChanged(false);
}

void TMenuItem::SetGroupIndex(Byte Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  // The group is not part of the native item, so nothing is refilled unless a sibling gets
  // unchecked, and TurnSiblingsOff reports that itself.
  if (FChecked && FRadioItem) TurnSiblingsOff();
}

void TMenuItem::SetShortCut(TShortCut Value) {
  FShortCut = Value;
  MenuChanged(false);
}

void TMenuItem::SetImageIndex(TImageIndex Value) {
  FImageIndex = Value;
  MenuChanged(false);
}

void TMenuItem::SetBreak(TMenuBreak Value) {
  FBreak = Value;
  MenuChanged(false);
}

UINT TMenuItem::NativeFlags() const {
  UINT f = 0;
  // A separator takes none of the other flags, so its checked or disabled state is not passed on.
  if (IsLine()) return MF_SEPARATOR;
  if (!FEnabled) f |= MF_GRAYED;
  if (FChecked) f |= MF_CHECKED;
  if (FRadioItem) f |= MFT_RADIOCHECK;
  if (FDefault) f |= MF_DEFAULT;
  if (FBreak == mbBreak) f |= MF_MENUBREAK;
  if (FBreak == mbBarBreak) f |= MF_MENUBARBREAK;
  TMenu* m = GetParentMenu();
  if (m && m->GetOwnerDraw()) f |= MF_OWNERDRAW;
  return f;
}

namespace {

// Fills Menu with Items' visible children.
void FillNative(HMENU Menu, const std::vector<TMenuItem*>& Items, bool Bar) {
  while (GetMenuItemCount(Menu) > 0) RemoveMenu(Menu, 0, MF_BYPOSITION);
  // The former entries were taken out with RemoveMenu and not DeleteMenu, so the submenu handles
  // held by the child items are still alive and go in again here.
  for (TMenuItem* i : Items) {
    // Hidden items get no native entry, so native positions can be lower than indexes in FItems:
    // with A hidden in A, B, C, B is at position 0.
    if (!i->GetVisible()) continue;
    MENUITEMINFOW info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING;
    UINT f = 0;
    if (i->IsLine()) f = MFT_SEPARATOR;
    else {
      if (!i->GetEnabled()) info.fState |= MFS_DISABLED;
      if (i->GetChecked()) info.fState |= MFS_CHECKED;
      if (i->GetDefault()) info.fState |= MFS_DEFAULT;
      if (i->GetRadioItem()) f |= MFT_RADIOCHECK;
      TMenu* pm = i->GetParentMenu();
      if (pm && pm->GetOwnerDraw()) f |= MFT_OWNERDRAW;
    }
    info.fType = f;
    info.wID = i->GetCommand();
    // GetHandle builds the child's own popup if there is none yet, so filling a menu works its way
    // down the tree. An item without children gets no submenu and acts as a command.
    info.hSubMenu = i->GetCount() > 0 ? i->GetHandle() : 0;
    // MeasureItemMessage and DrawItemMessage turn this value back into the TMenuItem.
    info.dwItemData = reinterpret_cast<uintptr_t>(i);
    AnsiString text = i->GetCaption();
    // The shortcut is shown only on commands in popups, not on bar items or on items that open a
    // submenu.
    if (!Bar && i->GetShortCut() && i->GetCount() == 0) text += "\t" + ShortCutToText(i->GetShortCut());
    // dwTypeData points into w, so w has to live until the insert below has copied the text.
    WideString w = AnsiToWide(text);
    info.dwTypeData = w.data();
    const auto position = static_cast<UINT>(GetMenuItemCount(Menu));
    if (InsertMenuItemW(Menu, position, TRUE, &info)) i->NativeItemAdded(Menu, position);
  }
}

}  // namespace

HMENU TMenuItem::GetHandle() {
  if (!FHandle) {
    FHandle = CreatePopupMenu();
    FillNative(FHandle, FItems, false);
  }
  return FHandle;
}

void TMenuItem::RebuildHandle() {
  // Children go first, since they may create or give up their handles, and the entries filled in
  // afterwards have to carry the current ones.
  for (TMenuItem* c : FItems) c->RebuildHandle();
  if (FItems.empty()) {
    if (FHandle) {
      // The parent's native item still names it: the parent refills after.
      HMENU h = FHandle;
      FHandle = 0;
      while (GetMenuItemCount(h) > 0) RemoveMenu(h, 0, MF_BYPOSITION);
      // The menu was emptied first, because DestroyMenu would take the submenus with it, and those
      // may belong to items that have moved elsewhere.
      DestroyMenu(h);
    }
    return;
  }
  FillNative(GetHandle(), FItems, false);
}

// Passes a change up to the menu at the root, which refills its native handles. Items outside a
// menu, or still loading or being destroyed, change only themselves.
void TMenuItem::MenuChanged(bool Rebuild) {
  if (InState(csLoading) || InState(csDestroying)) return;
  TMenu* m = GetParentMenu();
  if (m) m->MenuChanged(m, this, Rebuild);
}

void TMenuItem::DrawItem(TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State) {
  // OnAdvancedDrawItem takes precedence over OnDrawItem, and either one replaces the standard
  // drawing entirely.
  if (OnAdvancedDrawItem) {
    OnAdvancedDrawItem(this, ACanvas, ARect, State);
    return;
  }
  if (OnDrawItem) {
    OnDrawItem(this, ACanvas, ARect, State.Contains(odSelected));
    return;
  }
  bool sel = State.Contains(odSelected);
  ACanvas->GetBrush()->SetColor(sel ? clHighlight : clMenu);
  ACanvas->FillRect(ARect);
  if (IsLine()) {
    TRect e{ARect.Left, (ARect.Top + ARect.Bottom) / 2 - 1, ARect.Right, (ARect.Top + ARect.Bottom) / 2 + 1};
    DrawEdge(ACanvas->GetHandle(), &e, EDGE_ETCHED, BF_TOP);
    return;
  }
  TRect r = ARect;
  TMenu* m = GetParentMenu();
  // An image takes the place of the check mark, so a checked item with an image shows only the
  // image.
  if (m && m->GetImages() && FImageIndex >= 0) {
    m->GetImages()->Draw(ACanvas, r.Left + 2, r.Top + (r.Height() - m->GetImages()->GetHeight()) / 2, FImageIndex,
                         FEnabled);
  } else if (FChecked) {
    TRect c{r.Left + 2, r.Top + 2, r.Left + 16, r.Bottom - 2};
    DrawTextA(ACanvas->GetHandle(), FRadioItem ? "o" : "v", 1, &c, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  r.Left += kTextLeft;
  // A clear brush keeps the text from painting over the background just filled.
  ACanvas->GetBrush()->SetStyle(bsClear);
  ACanvas->GetFont()->SetColor(!FEnabled ? clGrayText : sel ? clHighlightText : clMenuText);
  if (FDefault) ACanvas->GetFont()->SetStyle(TFontStyles{fsBold});
  DoDrawText(ACanvas, FCaption, r, sel, DT_SINGLELINE | DT_VCENTER);
  if (FShortCut) {
    TRect kr = r;
    kr.Right -= kTextLeft;
    DoDrawText(ACanvas, ShortCutToText(FShortCut), kr, sel, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  }
}

void TMenuItem::DoDrawText(TCanvas* ACanvas, const AnsiString& ACaption, TRect& Rect, bool, UINT Flags) {
  DrawTextA(ACanvas->GetHandle(), ACaption.c_str(), -1, &Rect, Flags);
}

// Reports the content width only; PopupLayout adds the margins. A caption 50 wide with a 40-wide
// shortcut gives 50 + 24 + 40 = 114, which becomes 154 there, as for an item that is not
// owner-drawn. OnMeasureItem comes last and so has the final word.
void TMenuItem::MeasureItem(TCanvas* ACanvas, Integer& Width, Integer& Height) {
  Height = IsLine() ? kSepH : kItemH;
  Width = ACanvas->TextWidth(StripHotkey(FCaption));
  if (FShortCut) Width += 24 + ACanvas->TextWidth(ShortCutToText(FShortCut));
  TMenu* m = GetParentMenu();
  if (m && m->GetImages()) Height = std::max(Height, m->GetImages()->GetHeight() + 4);
  if (OnMeasureItem) OnMeasureItem(this, ACanvas, Width, Height);
}

// ------------------------------------------------------------ TMenu

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner) {
  // The root item has no owner and is not shown itself; its children are the menu's top-level
  // items. FMenu on it is what GetParentMenu finds from any depth.
  FItems = new TMenuItem(nullptr);
  FItems->FMenu = this;
  FImageChangeLink.OnChange = TNotifyEvent(this, &TMenu::ImageListChange);
  EnsureBarHooks();
  // The two hooks are static members of TCustomForm, so each new menu just stores the same
  // functions again, and they fetch the menu of the form they are called for.
  TCustomForm::MenuAttach = [](TCustomForm* f) {
    if (!f->HandleAllocated()) return;
    auto* m = dynamic_cast<TMainMenu*>(f->GetMenu());
    ::SetMenu(f->GetHandle(), m ? m->GetHandle() : 0);
    if (m) m->SetWindowHandle(f->GetHandle());
  };
  TCustomForm::MenuMessage = [](TCustomForm* f, TMessage& msg) -> bool {
    auto* m = dynamic_cast<TMenu*>(f->GetMenu());
    switch (msg.Msg) {
      case WM_COMMAND:
        // A zero lParam and high word mark a command that comes from a menu; controls put their
        // window handle in lParam.
        return m && msg.LParam == 0 && HIWORD(msg.WParam) == 0 && m->DispatchCommand(LOWORD(msg.WParam));
      case WM_INITMENUPOPUP:
        if (m) m->DispatchPopup(static_cast<HMENU>(msg.WParam));
        // Reported as not handled even when OnClick has run, so the form's own processing goes on.
        return false;
      case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(msg.LParam);
        if (mi && mi->CtlType == ODT_MENU && m && m->MeasureItemMessage(*mi)) {
          msg.Result = 1;
          return true;
        }
        return false;
      }
      case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(msg.LParam);
        if (d && d->CtlType == ODT_MENU && m && m->DrawItemMessage(*d)) {
          msg.Result = 1;
          return true;
        }
        return false;
      }
      default: return false;
    }
  };
}

TMenu::~TMenu() {
  if (FImages) FImages->UnRegisterChanges(&FImageChangeLink);
  // The items owned by the form go with it; unowned children go here.
  FItems->FMenu = nullptr;
  // With FMenu cleared, items that go away now find no parent menu and do not call back into this
  // half-destroyed one.
  delete FItems;
  if (FHandle) DestroyMenu(FHandle);
}

HMENU TMenu::GetHandle() {
  if (!FHandle) {
    FHandle = CreateNativeHandle();
    RebuildNative();
  }
  return FHandle;
}

// Does nothing until GetHandle has been asked for, so a menu put together in code is filled once.
// The handle itself is kept and only its contents are replaced, so a window showing the menu does
// not need to be given a new one.
void TMenu::RebuildNative() {
  if (!FHandle) return;
  for (TMenuItem* c : FItems->FItems) c->RebuildHandle();
  FillNative(FHandle, FItems->FItems, dynamic_cast<TMainMenu*>(this) != nullptr);
}

void TMenu::MenuChanged(TObject*, TMenuItem* Source, bool Rebuild) {
  RebuildNative();
  if (OnChange) OnChange(this, Source, Rebuild);
}

void TMainMenu::MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild) {
  TMenu::MenuChanged(Sender, Source, Rebuild);
  // The refill changes only the stored items, so the bar has to be drawn again for the window to
  // show them.
  if (GetWindowHandle() && IsWindow(GetWindowHandle())) DrawMenuBar(GetWindowHandle());
}

void TMenu::SetImages(TCustomImageList* Value) {
  // The link is taken off the former list first, so that its later changes no longer refresh this
  // menu.
  if (FImages) FImages->UnRegisterChanges(&FImageChangeLink);
  FImages = Value;
  if (FImages) {
    FImages->RegisterChanges(&FImageChangeLink);
    FImages->FreeNotification(this);
  }
  MenuChanged(this, nullptr, false);
}

void TMenu::ImageListChange(TObject*) { MenuChanged(this, nullptr, false); }

void TMenu::SetOwnerDraw(bool Value) {
  if (Value == FOwnerDraw) return;
  FOwnerDraw = Value;
  MenuChanged(this, nullptr, true);
}

// Searches depth first, an item before its children, and the first match wins. Handles and
// shortcuts of zero are excluded, or a Value of 0 would match items that have none.
TMenuItem* TMenu::FindItem(UINT Value, TFindItemKind Kind) {
  std::function<TMenuItem*(TMenuItem*)> walk = [&](TMenuItem* p) -> TMenuItem* {
    for (TMenuItem* i : p->FItems) {
      bool hit = (Kind == fkCommand && i->FCommand == Value) || (Kind == fkHandle && i->FHandle && i->FHandle == Value) ||
                 (Kind == fkShortCut && i->FShortCut && i->FShortCut == Value);
      if (hit) return i;
      if (TMenuItem* f = walk(i)) return f;
    }
    return nullptr;
  };
  return walk(FItems);
}

// The result says that the command belongs to this menu, not that anything ran: Click does nothing
// on a disabled item, yet this gives true.
bool TMenu::DispatchCommand(Word ACommand) {
  TMenuItem* i = FindItem(ACommand, fkCommand);
  if (!i) return false;
  i->Click();
  return true;
}

bool TMenu::DispatchPopup(HMENU AMenu) {
  TMenuItem* i = FindItem(static_cast<UINT>(AMenu), fkHandle);
  if (!i) return false;
  // Lets the handler adjust the submenu before it is laid out. OnClick is called directly and not
  // through Click, so AutoCheck does not toggle.
  if (i->OnClick) i->OnClick(i);
  return true;
}

bool TMenu::IsShortCut(Word Key, TShiftState Shift) {
  TShortCut s = ShortCut(Key, Shift);
  if (!s) return false;
  TMenuItem* i = FindItem(s, fkShortCut);
  if (!i) return false;
  // Every ancestor has to be enabled and visible too, so the shortcuts of a hidden or disabled
  // submenu are dead. The first item with the shortcut decides; if it is blocked, later ones are
  // not tried.
  for (TMenuItem* p = i; p; p = p->FParent)
    if (!p->FEnabled || !p->FVisible) return false;
  i->Click();
  return true;
}

bool TMenu::MeasureItemMessage(MEASUREITEMSTRUCT& M) {
  auto* i = reinterpret_cast<TMenuItem*>(M.itemData);
  // The item came in through FillNative's item data. The check against this menu lets TPopupList
  // offer one message to each of its menus until the right one takes it.
  if (!i || i->GetParentMenu() != this) return false;
  TControlCanvas c;
  HDC dc = CreateCompatibleDC(0);
  c.SetHandle(dc);
  Integer w = 0, h = 0;
  i->MeasureItem(&c, w, h);
  // The canvas lets go of the DC before it is deleted, and likewise before DrawItemMessage
  // restores its own.
  c.SetHandle(0);
  DeleteDC(dc);
  M.itemWidth = static_cast<UINT>(w);
  M.itemHeight = static_cast<UINT>(h);
  return true;
}

bool TMenu::DrawItemMessage(DRAWITEMSTRUCT& D) {
  auto* i = reinterpret_cast<TMenuItem*>(D.itemData);
  if (!i || i->GetParentMenu() != this) return false;
  TCanvas c;
  // The DC belongs to the popup's painting, which goes on to the next items, so whatever fonts,
  // brushes or colours the item's handler leaves selected are undone afterwards.
  int saved = SaveDC(D.hDC);
  c.SetHandle(D.hDC);
  TOwnerDrawState s;
  if (D.itemState & ODS_SELECTED) s.Include(odSelected);
  if (D.itemState & ODS_GRAYED) s.Include(odGrayed);
  if (D.itemState & ODS_DISABLED) s.Include(odDisabled);
  if (D.itemState & ODS_CHECKED) s.Include(odChecked);
  if (D.itemState & ODS_DEFAULT) s.Include(odDefault);
  i->DrawItem(&c, D.rcItem, s);
  c.SetHandle(0);
  RestoreDC(D.hDC, saved);
  return true;
}

void TMenu::GetChildren(const TGetChildProc& Proc, TComponent* Root) { FItems->GetChildren(Proc, Root); }

void TMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) {
    // Cleared before the refresh, so nothing measures or draws with an image list that is going
    // away.
    FImages = nullptr;
    MenuChanged(this, nullptr, false);
  }
}

void TMenu::Loaded() {
  TComponent::Loaded();
  MenuChanged(this, nullptr, true);
}

// ------------------------------------------------------------ popups

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) { PopupList()->Add(this); }

TPopupMenu::~TPopupMenu() { PopupList()->Remove(this); }

HWND TPopupMenu::GetWindowHandle() const { return PopupList()->GetWindow(); }

void TPopupMenu::DoPopup(TObject* Sender) {
  if (OnPopup) OnPopup(Sender);
}

void TPopupMenu::Popup(Integer X, Integer Y) {
  // OnPopup runs before GetHandle, so it can still add or change items. The call returns after the
  // menu has closed; the chosen command was only posted to the popup list's window, so its OnClick
  // runs later, when messages are next handled.
  DoPopup(this);
  UINT flags = (Alignment == paRight ? TPM_RIGHTALIGN : Alignment == paCenter ? TPM_CENTERALIGN : TPM_LEFTALIGN) |
               (TrackButton == tbRightButton ? TPM_RIGHTBUTTON : TPM_LEFTBUTTON);
  ::TrackPopupMenu(GetHandle(), flags, X, Y, 0, PopupList()->GetWindow(), nullptr);
}

namespace {
TPopupList* gPopupList = nullptr;

// A control's right click shows its popup menu (WM_CONTEXTMENU).
const bool gControlPopups = [] {
  // Installed while static objects are initialised, so it does not depend on a menu having been
  // constructed. Gives false for a component that is not a popup menu or has AutoPopup off.
  TControl::ShowPopupMenu = [](TControl* Control, TComponent* Menu, TPoint ScreenPos) {
    auto* pm = dynamic_cast<TPopupMenu*>(Menu);
    if (!pm || !pm->AutoPopup) return false;
    // Set before the popup opens, so OnPopup and the item handlers can ask which control was
    // clicked.
    pm->PopupComponent = Control;
    pm->Popup(ScreenPos.X, ScreenPos.Y);
    return true;
  };
  return true;
}();
}

// One hidden window is the owner of all popup menus shown through Popup and receives their
// messages.
TPopupList::TPopupList() { FWindow = AllocateHWnd(TWndMethod(this, &TPopupList::WndProc)); }

TPopupList::~TPopupList() {
  if (FWindow) DeallocateHWnd(FWindow);
}

void TPopupList::Add(TPopupMenu* Popup) { FMenus.push_back(Popup); }
void TPopupList::Remove(TPopupMenu* Popup) { std::erase(FMenus, Popup); }

void TPopupList::WndProc(TMessage& Message) {
  try {
    switch (Message.Msg) {
      case WM_COMMAND:
        // Each menu is offered the command until one has it. Returning straight afterwards
        // matters, because the handler may create or destroy popup menus and so change FMenus
        // during this loop.
        for (TPopupMenu* m : FMenus)
          if (m->DispatchCommand(LOWORD(Message.WParam))) return;
        break;
      case WM_INITMENUPOPUP:
        for (TPopupMenu* m : FMenus)
          if (m->DispatchPopup(static_cast<HMENU>(Message.WParam))) return;
        break;
      case WM_MENUSELECT:
        if (Application) {
          TMenuItem* item = nullptr;
          for (TPopupMenu* m : FMenus)
            if ((item = m->FindItem(LOWORD(Message.WParam), fkCommand))) break;
          // The closing message has 0 in the low word, which is no item's command, so the hint is
          // cleared when the menu goes away.
          Application->SetHint(item ? GetLongHint(item->GetHint()) : AnsiString());
        }
        return;
      case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(Message.LParam);
        for (TPopupMenu* m : FMenus)
          if (mi && m->MeasureItemMessage(*mi)) return;
        break;
      }
      case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(Message.LParam);
        for (TPopupMenu* m : FMenus)
          if (d && m->DrawItemMessage(*d)) return;
        break;
      }
      default: break;
    }
  } catch (...) {
    // Exceptions from item handlers end here and are reported, so they do not pass through the
    // window procedure into the message dispatch.
    if (Application) Application->HandleException(nullptr);
    return;
  }
  Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
}

// Created on first use, since the constructor of any TPopupMenu already needs it to register.
TPopupList* PopupList() {
  if (!gPopupList) gPopupList = new TPopupList;
  return gPopupList;
}

void SetPopupList(TPopupList* List) {
  // The known menus are registered with the new list, so their commands are still found. The
  // former list is neither emptied nor freed here. After a null List the next PopupList call makes
  // a fresh, empty one.
  if (List && gPopupList && List != gPopupList)
    for (TPopupMenu* m : gPopupList->Menus()) List->Add(m);
  gPopupList = List;
}

void RegisterMenuClasses() {
  RegisterClasses({TMenuItem::StaticClass(), TMainMenu::StaticClass(), TPopupMenu::StaticClass()});
}
