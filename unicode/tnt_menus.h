#pragma once
// Wide menus: `TTntMenuItem`, a menu item with a wide caption and hint that
// it puts into the native menu (and draws itself when the menu is
// owner-drawn), `TTntPopupList`, which gives the application the wide hints
// of popup-menu items, and the wide text of shortcuts.
//
// The wide caption and hint are synchronised with the platform's Caption
// and Hint (tnt_controls.h). Whenever the platform rebuilds its native
// menu (from the ANSI captions), the items put their wide texts back.
//
// UI thread only.

#include "platform/ui/menus.h"

// The text of a shortcut: the platform's for the keys it names itself (Tab,
// Enter, the arrows, F1...), otherwise the key's own name (its character,
// or the keyboard's name of the key) after "Shift+", "Ctrl+" and "Alt+" for
// the modifiers it has, in that order; '' for a key without a name.
WideString WideShortCutToText(TShortCut ShortCut);

// A caption without its hot-key marks ("&&" stays one "&").
WideString WideStripHotkey(std::u16string_view S);

// The wide caption given the hot-key marks ("&") where the ANSI caption
// has them (the platform moved them); both must be equal without marks.
// Raises ETntInternalError "Internal Error: SyncHotKeyPosition Failed
// ("%s" <> "%s")." when the result still differs from the ANSI caption.
WideString SyncHotKeyPosition(const AnsiString& AnsiCaption, const WideString& WideCaption);

class TTntMenuItem : public TMenuItem {
  VELTO_CLASS(TTntMenuItem, TMenuItem)
 public:
  explicit TTntMenuItem(TComponent* AOwner);
  // The wide caption: when the platform moved the hot key of the ANSI
  // caption, the wide one's moves with it.
  WideString GetWideCaption();
  void SetWideCaption(const WideString& Value);
  WideString GetWideHint();
  void SetWideHint(const WideString& Value);

  void Loaded() override;
  void DefineProperties(TFiler* Filer) override;
  void MeasureItem(TCanvas* ACanvas, Integer& Width, Integer& Height) override;
  void DoDrawText(TCanvas* ACanvas, const AnsiString& ACaption, TRect& Rect, bool Selected, UINT Flags) override;
  // Puts the wide text of this item into its native menu (that menu's item
  // at Position).
  void UpdateMenuString();
  void UpdateMenuString(HMENU Menu, UINT Position);
  void NativeItemAdded(HMENU Menu, UINT Position) override;

  static void DescribeClass(TClassBuilder<TTntMenuItem>& c);

 protected:
  void MenuChanged(bool Rebuild) override;
  TActionLinkClass GetActionLinkClass() const override;
  void ActionChange(TObject* Sender, bool CheckDefaults) override;

 private:
  bool IsCaptionStored() const;
  bool IsHintStored() const;
  WideString FWideCaption;
  WideString FWideHint;
};

// Puts the wide texts of every wide item of the menu into its native menu.
void RefreshTntMenuStrings(TMenu* Menu);

// The popup list that also tells the application the wide hint of the
// popup-menu item under the pointer. Installed as the platform's popup list
// when the layer starts (EnsureTntUnits, tnt_forms.h).
class TTntPopupList : public TPopupList {
 public:
  explicit TTntPopupList(TPopupList* PlatformList) : FPlatformList(PlatformList) {}
  TPopupList* PlatformList() const { return FPlatformList; }

 protected:
  void WndProc(TMessage& Message) override;

 private:
  TPopupList* FPlatformList;
};

void RegisterTntMenusClasses();
