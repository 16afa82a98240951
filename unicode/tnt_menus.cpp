/*
 * Keeps wide captions and hints beside the platform's ANSI ones and writes the captions into
 * native menus. Loaded, MenuChanged and NativeItemAdded let the platform act first and overwrite
 * the native text afterwards through UpdateMenuString; the other way round the ANSI text would
 * win. Owner-drawn items are drawn and measured with the same wide texts, and the popup list turns
 * menu selection messages into application hints. Where the platform is not Unicode, native texts
 * are left alone and drawing, measuring and shortcut names stay with the platform.
 */
#include "unicode/tnt_menus.h"

#include "platform/classes/class_registry.h"
#include "platform/rtl/format.h"
#include "platform/ui/actions.h"
#include "platform/ui/key_names.h"
#include "unicode/code_page_text.h"
#include "unicode/tnt_actions.h"
#include "unicode/tnt_controls.h"
#include "unicode/tnt_exceptions.h"
#include "unicode/tnt_forms.h"
#include "unicode/tnt_windows.h"
#include "unicode/wide_platform.h"
#include "unicode/wide_property_storage.h"

namespace {

// A character the code page lacks becomes '?', so different wide texts can share one ANSI form;
// equal ANSI forms do not prove equal wide texts.
AnsiString AnsiForm(std::u16string_view W) { return WideToAnsiSystem(W); }
WideString Widened(std::string_view A) { return AnsiToWideSystem(A); }

// The keys the platform names by a word of its own (not by their
// character): the platform's text is taken for them.
bool PlatformNamesKey(Word Key) {
  // F5 (116) lies in the range and passes if the platform has a text for it; 'S' (83) is dropped
  // as a character, and VK_OEM_1 (186) is out of range.
  const bool character = (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z');
  return Key >= 8 && Key <= 135 && !character && !ShortCutToText(Key).empty();
}

}  // namespace

WideString WideStripHotkey(std::u16string_view S) {
  WideString r;
  for (std::size_t k = 0; k < S.size(); ++k) {
    if (S[k] == u'&') {
      // A doubled mark gives one "&" and both are used up; a single mark, even at the very end, is
      // dropped. "&a&&b" becomes "a&b".
      if (k + 1 < S.size() && S[k + 1] == u'&') r += u'&', ++k;
      continue;
    }
    r += S[k];
  }
  return r;
}

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

WideString WideShortCutToText(TShortCut ShortCut) {
  if (!IsUnicodePlatform) return Widened(ShortCutToText(ShortCut));
  const Word key = ShortCut & 0xFF;
  if (PlatformNamesKey(key)) return Widened(ShortCutToText(ShortCut));
  WideString name;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)) {
    if (const UINT c = MapVirtualKeyW(key, MAPVK_VK_TO_CHAR)) name = WideString(1, static_cast<char16_t>(c));
  } else {
    char16_t buf[256];
    // GetKeyNameTextW wants the scan code where a key message's LParam has it, from bit 16 up,
    // hence the shift. On failure it returns 0 and the name stays empty.
    const int n = GetKeyNameTextW(static_cast<LONG>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16), buf, 256);
    name.assign(buf, static_cast<std::size_t>(std::max(n, 0)));
  }
  // Tested before the modifiers are added, so a key without a name gives an empty text and not a
  // bare "Ctrl+".
  if (name.empty()) return {};
  WideString r;
  if (ShortCut & scShift) r += u"Shift+";
  if (ShortCut & scCtrl) r += u"Ctrl+";
  if (ShortCut & scAlt) r += u"Alt+";
  return r + name;
}

WideString SyncHotKeyPosition(const AnsiString& AnsiCaption, const WideString& WideCaption) {
  const WideString plain = WideStripHotkey(WideCaption);
  // Walk the ANSI caption and the plain wide caption side by side (a
  // surrogate pair is one ANSI character), copying the ANSI marks.
  WideString result;
  std::size_t w = 0;
  for (std::size_t a = 0; a < AnsiCaption.size(); ++a) {
    if (AnsiCaption[a] == '&') {
      if (a + 1 < AnsiCaption.size() && AnsiCaption[a + 1] == '&') {
        // An escaped "&" is a character of both.
        result += u"&&";
        ++a;
        if (w < plain.size()) ++w;
      } else {
        result += u'&';
      }
      continue;
    }
    if (w < plain.size()) {
      const bool pair = IsHigh(plain[w]) && w + 1 < plain.size();
      result += plain.substr(w, pair ? 2 : 1);
      w += pair ? 2 : 1;
    }
  }
  // Wide characters beyond the end of the ANSI caption are kept, so a difference in length is
  // caught by the comparison below instead of being cut off.
  result += plain.substr(std::min(w, plain.size()));
  if (AnsiForm(result) != AnsiCaption)
    throw ETntInternalError(
        Format("Internal Error: SyncHotKeyPosition Failed (\"%s\" <> \"%s\").", {AnsiForm(result), AnsiCaption}));
  return result;
}

// ------------------------------------------------------------ TTntMenuItem

TTntMenuItem::TTntMenuItem(TComponent* AOwner) : TMenuItem(AOwner) { EnsureTntUnits(); }

void TTntMenuItem::DescribeClass(TClassBuilder<TTntMenuItem>& c) {
  c.Property("Caption", &TTntMenuItem::GetWideCaption, &TTntMenuItem::SetWideCaption)
      .Stored(&TTntMenuItem::IsCaptionStored);
  c.Property("Hint", &TTntMenuItem::GetWideHint, &TTntMenuItem::SetWideHint).Stored(&TTntMenuItem::IsHintStored);
}

WideString TTntMenuItem::GetWideCaption() {
  const AnsiString ansi = TMenuItem::GetCaption();
  const AnsiString mine = AnsiForm(FWideCaption);
  // Only the hot key moved: the wide caption follows it.
  if (ansi != mine && StripHotkey(ansi) == StripHotkey(mine)) FWideCaption = SyncHotKeyPosition(ansi, FWideCaption);
  return SyncedWideGet(FWideCaption, ansi);
}

void TTntMenuItem::SetWideCaption(const WideString& Value) {
  SyncedWideSet(
      FWideCaption, Value, [this] { return TMenuItem::GetCaption(); },
      [this](const AnsiString& A) { TMenuItem::SetCaption(A); });
}

WideString TTntMenuItem::GetWideHint() { return SyncedWideGet(FWideHint, TMenuItem::GetHint()); }

void TTntMenuItem::SetWideHint(const WideString& Value) {
  SyncedWideSet(
      FWideHint, Value, [this] { return TMenuItem::GetHint(); }, [this](const AnsiString& A) { TMenuItem::SetHint(A); });
}

// A caption linked to an action comes from that action, so it is written to the stream only when
// there is no link or the link does not cover it. IsHintStored follows the same rule.
bool TTntMenuItem::IsCaptionStored() const {
  TMenuActionLink* link = GetActionLink();
  return !link || !link->IsCaptionLinked();
}

bool TTntMenuItem::IsHintStored() const {
  TMenuActionLink* link = GetActionLink();
  return !link || !link->IsHintLinked();
}

void TTntMenuItem::DefineProperties(TFiler* Filer) {
  TMenuItem::DefineProperties(Filer);
  DefineWideProperties(Filer, this);
}

void TTntMenuItem::Loaded() {
  TMenuItem::Loaded();
  // UpdateMenuString refuses to work while csLoading is set, so the texts held back during loading
  // are put in here.
  RefreshTntMenuStrings(GetParentMenu());
}

void TTntMenuItem::MenuChanged(bool Rebuild) {
  TMenuItem::MenuChanged(Rebuild);
  // The whole menu is refreshed, not just this item, because a rebuild also resets the texts of
  // its neighbours.
  if (!InState(csLoading)) RefreshTntMenuStrings(GetParentMenu());
}

void TTntMenuItem::NativeItemAdded(HMENU Menu, UINT Position) {
  TMenuItem::NativeItemAdded(Menu, Position);
  UpdateMenuString(Menu, Position);
}

void TTntMenuItem::UpdateMenuString() {
  TMenu* menu = GetParentMenu();
  TMenuItem* parent = GetParent();
  if (!menu || !parent || !menu->HandleAllocated() || !GetVisible()) return;
  // The native menu that holds the item, and its place among the visible
  // items there.
  const HMENU native = parent == menu->GetItems() ? menu->GetHandle() : parent->GetHandle();
  // Hidden items are not in the native menu and must not be counted: with A hidden and B and C
  // visible, C is at position 1, not 2.
  UINT position = 0;
  for (Integer i = 0; i < parent->GetCount() && parent->GetItem(i) != this; ++i)
    if (parent->GetItem(i)->GetVisible()) ++position;
  UpdateMenuString(native, position);
}

void TTntMenuItem::UpdateMenuString(HMENU Menu, UINT Position) {
  TMenu* menu = GetParentMenu();
  if (!IsUnicodePlatform || !menu || InState(csLoading) || InState(csDestroying) || !GetVisible()) return;
  MENUITEMINFOW info;
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE;
  if (!GetMenuItemInfoW(Menu, Position, TRUE, &info)) return;
  // These types show no native string. Owner-drawn items get their wide text in DoDrawText
  // instead.
  if (info.fType & (MFT_BITMAP | MFT_OWNERDRAW | MFT_SEPARATOR)) return;
  WideString text = GetWideCaption();
  const bool onBar = dynamic_cast<TMainMenu*>(menu) && GetParent() == menu->GetItems();
  // The native menu sets what follows the tab in a column of its own. Items with a submenu and
  // items on the menu bar get no shortcut text.
  if (GetCount() == 0 && GetShortCut() != 0 && !onBar) text += u"\t" + WideShortCutToText(GetShortCut());
  char16_t current[1024];
  const int n = GetMenuStringW(Menu, Position, current, 1024, MF_BYPOSITION);
  // An equal text is not written again, which also spares the menu bar a redraw. The buffer holds
  // 1023 characters, so a longer text never matches and is written each time.
  if (std::u16string_view(current, static_cast<std::size_t>(std::max(n, 0))) == text) return;
  info.fMask = MIIM_STRING;
  info.dwTypeData = text.data();
  if (!SetMenuItemInfoW(Menu, Position, TRUE, &info)) RaiseLastOSError();
  // Windows does not repaint a menu bar by itself when one of its items changes.
  if (onBar && menu->GetWindowHandle() && IsWindow(menu->GetWindowHandle())) DrawMenuBar(menu->GetWindowHandle());
}

void RefreshTntMenuStrings(TMenu* Menu) {
  if (!Menu) return;
  std::function<void(TMenuItem*)> walk = [&](TMenuItem* parent) {
    for (Integer i = 0; i < parent->GetCount(); ++i) {
      TMenuItem* item = parent->GetItem(i);
      if (auto* t = dynamic_cast<TTntMenuItem*>(item)) t->UpdateMenuString();
      // Goes down through plain items too, since a wide item may sit below one.
      walk(item);
    }
  };
  walk(Menu->GetItems());
}

void TTntMenuItem::DoDrawText(TCanvas* ACanvas, const AnsiString& ACaption, TRect& Rect, bool Selected, UINT Flags) {
  if (!IsUnicodePlatform) {
    TMenuItem::DoDrawText(ACanvas, ACaption, Rect, Selected, Flags);
    return;
  }
  // The text the platform asked for, in its wide form.
  WideString text = Widened(ACaption);
  // The platform passes only an ANSI text, so comparing it is the way to tell the caption from the
  // shortcut; any other text is drawn merely widened.
  if (ACaption == TMenuItem::GetCaption()) text = GetWideCaption();
  else if (GetShortCut() != 0 && ACaption == ShortCutToText(GetShortCut())) text = WideShortCutToText(GetShortCut());
  // An empty text or a lone mark would measure as nothing; the space gives the rectangle the
  // height of a line.
  if ((Flags & DT_CALCRECT) && (text.empty() || text == u"&")) text += u' ';
  HDC dc = ACanvas->GetHandle();
  ACanvas->GetBrush()->SetStyle(bsClear);
  if (GetDefault()) ACanvas->GetFont()->SetStyle(TFontStyles{fsBold});
  if (!GetEnabled()) {
    if (!Selected) {
      // The light copy, one pixel right and down, must come before the main text, which is drawn
      // over it to give the engraved look.
      TRect shadow = Rect;
      OffsetRect(&shadow, 1, 1);
      ACanvas->GetFont()->SetColor(clBtnHighlight);
      Tnt_DrawTextW(dc, text.c_str(), -1, &shadow, Flags);
    }
    const bool same = GetSysColor(COLOR_HIGHLIGHT) == GetSysColor(COLOR_GRAYTEXT);
    ACanvas->GetFont()->SetColor(Selected && same ? clHighlight : clGrayText);
  }
  Tnt_DrawTextW(dc, text.c_str(), -1, &Rect, Flags);
}

void TTntMenuItem::MeasureItem(TCanvas* ACanvas, Integer& Width, Integer& Height) {
  // The platform measures the ANSI texts; the width follows the wide ones.
  TMenuMeasureItemEvent held = OnMeasureItem;
  // The handler is held back so that it runs once, at the end, and sees the width of the wide
  // texts. It is put back on an exception too, or the item would lose it.
  OnMeasureItem = nullptr;
  try {
    TMenuItem::MeasureItem(ACanvas, Width, Height);
  } catch (...) {
    OnMeasureItem = held;
    throw;
  }
  OnMeasureItem = held;
  if (IsUnicodePlatform) {
    auto width = [&](const WideString& W) {
      TRect r{0, 0, 0, 0};
      Tnt_DrawTextW(ACanvas->GetHandle(), W.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
      return r.Width();
    };
    auto ansiWidth = [&](const AnsiString& A) {
      TRect r{0, 0, 0, 0};
      DrawText(ACanvas->GetHandle(), A.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
      return r.Width();
    };
    // Only the difference is added, so the platform's margins stay as they are: an ANSI caption of
    // 40 pixels and a wide one of 56 make Width grow by 16.
    Width += width(WideStripHotkey(GetWideCaption())) - ansiWidth(StripHotkey(TMenuItem::GetCaption()));
    if (GetShortCut() != 0)
      Width += width(WideShortCutToText(GetShortCut())) - ansiWidth(ShortCutToText(GetShortCut()));
  }
  if (OnMeasureItem) OnMeasureItem(this, ACanvas, Width, Height);
}

TActionLinkClass TTntMenuItem::GetActionLinkClass() const { return ActionLinkClassOf<TTntMenuActionLink>(); }

void TTntMenuItem::ActionChange(TObject* Sender, bool CheckDefaults) {
  auto* action = dynamic_cast<TCustomAction*>(Sender);
  if (action && SupportsWideAction(action)) {
    // With CheckDefaults, a caption or hint the item already has is kept and only an empty one is
    // filled.
    if (!CheckDefaults || GetWideCaption().empty()) SetWideCaption(GetWideActionCaption(action));
    if (!CheckDefaults || GetWideHint().empty()) SetWideHint(GetWideActionHint(action));
  }
  TMenuItem::ActionChange(Sender, CheckDefaults);
}

// ------------------------------------------------------------ TTntPopupList

void TTntPopupList::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MENUSELECT: {
      // The item under the pointer: by command, or by its submenu.
      const UINT item = LOWORD(Message.WParam);
      const bool popup = HIWORD(Message.WParam) & MF_POPUP;
      TMenuItem* found = nullptr;
      for (TPopupMenu* m : Menus()) {
        // For a submenu the low word is a position in the menu given by LParam, otherwise a
        // command. A closing menu sends flags of 0xFFFF with a null LParam, which would look like
        // a submenu without the second test.
        if (popup && Message.LParam) {
          const HMENU sub = GetSubMenu(static_cast<HMENU>(Message.LParam), static_cast<int>(item));
          found = m->FindItem(static_cast<UINT>(sub), fkHandle);
        } else {
          found = m->FindItem(item, fkCommand);
        }
        if (found) break;
      }
      auto* wide = dynamic_cast<TTntMenuItem*>(found);
      // A plain item gives its ANSI long hint, widened. When no popup menu has the item the hint
      // is emptied, so an old one does not linger.
      TntApplication()->SetHint(wide ? WideLongHint(wide->GetWideHint()) : found ? Widened(GetLongHint(found->GetHint())) : WideString());
      break;
    }
    case WM_ENTERMENULOOP:
      // Takes the place back if another list was installed meanwhile, then renews the wide texts
      // of its menus.
      if (::PopupList() != this) SetPopupList(this);
      for (TPopupMenu* m : Menus()) RefreshTntMenuStrings(m);
      break;
    default: break;
  }
  TPopupList::WndProc(Message);
}

void RegisterTntMenusClasses() { RegisterClasses({TTntMenuItem::StaticClass()}); }
