#pragma once
// Wide actions and the wide links through which the layer's controls and
// menu items follow them.
//
// An action that supports the wide action interface (`ITntAction`) keeps a
// wide caption and hint in its `TCustomActionHelper`, synchronised with
// its ANSI Caption and Hint (tnt_controls.h). While a wide caption is set,
// the action's clients are told in step with the ANSI caption: a client
// sees the old text, then (when the new text has the same ANSI form as the
// old one) an empty one, then the new one, so that the ANSI caption always
// changes and the platform's links pass it on.
//
// A wide link passes on the wide text of its action, and counts a client
// property as linked only while the client's wide text also equals the
// action's.
//
// UI thread only.

#include <array>

#include "platform/ui/actions.h"
#include "platform/ui/dialogs.h"

// The wide action interface ({59D0AE37-8161-4AD6-9102-14B28E5761EB}).
class ITntAction {
 public:
  virtual ~ITntAction() = default;
};

bool SupportsWideAction(TBasicAction* Action);

// The wide texts of one action, owned by it (one at most, found among its
// components or made on first use).
class TCustomActionHelper : public TComponent {
  VELTO_CLASS(TCustomActionHelper, TComponent)
 public:
  TCustomActionHelper(TComponent* AOwner) : TComponent(AOwner) {}
  TCustomAction* Action = nullptr;
  WideString WideCaption;
  bool SettingCaption = false;
  WideString OldWideCaption;
  AnsiString NewAnsiCaption;
  WideString WideHint;
  bool SettingHint = false;
  WideString OldWideHint;
  AnsiString NewAnsiHint;
};

TCustomActionHelper* FindActionHelper(TCustomAction* Action);

// The wide caption (hint) of any custom action: an action without the wide
// interface has its ANSI one widened.
WideString GetWideActionCaption(TCustomAction* Action);
void SetWideActionCaption(TCustomAction* Action, const WideString& Value);
WideString GetWideActionHint(TCustomAction* Action);
void SetWideActionHint(TCustomAction* Action, const WideString& Value);

// What a link passes on when the platform hands it the ANSI caption (hint)
// Value: Value widened, or the action's wide text when that is what the
// action is being set to.
WideString WideActionLinkCaption(TBasicAction* Action, const AnsiString& Value);
WideString WideActionLinkHint(TBasicAction* Action, const AnsiString& Value);

class TTntAction : public TAction, public ITntAction {
  VELTO_CLASS(TTntAction, TAction)
 public:
  using TAction::TAction;
  WideString GetWideCaption() { return GetWideActionCaption(this); }
  void SetWideCaption(const WideString& Value) { SetWideActionCaption(this, Value); }
  WideString GetWideHint() { return GetWideActionHint(this); }
  void SetWideHint(const WideString& Value) { SetWideActionHint(this, Value); }
  // The platform's Assign, then the wide texts of an action or control and
  // (from another custom action) its category and group.
  void Assign(TPersistent* Source) override;
  void DefineProperties(TFiler* Filer) override;
  static void DescribeClass(TClassBuilder<TTntAction>& c);
};

class TTntHintAction : public THintAction, public ITntAction {
  VELTO_CLASS(TTntHintAction, THintAction)
 public:
  using THintAction::THintAction;
  WideString GetWideCaption() { return GetWideActionCaption(this); }
  void SetWideCaption(const WideString& Value) { SetWideActionCaption(this, Value); }
  WideString GetWideHint() { return GetWideActionHint(this); }
  void SetWideHint(const WideString& Value) { SetWideActionHint(this, Value); }
  void Assign(TPersistent* Source) override;
  void DefineProperties(TFiler* Filer) override;
  static void DescribeClass(TClassBuilder<TTntHintAction>& c);
};

// The wide links of the layer's controls: each the platform's link of its
// kind, with wide caption and hint.
template <class Base>
class TTntControlLinkLayer : public Base {
 public:
  using Base::Base;
  bool IsCaptionLinked() override;
  bool IsHintLinked() override;
  void SetCaption(const AnsiString& Value) override;
  void SetHint(const AnsiString& Value) override;
};

class TTntControlActionLink : public TTntControlLinkLayer<TControlActionLink> {
  VELTO_CLASS(TTntControlActionLink, TTntControlLinkLayer<TControlActionLink>)
 public:
  using TTntControlLinkLayer<TControlActionLink>::TTntControlLinkLayer;
};
class TTntWinControlActionLink : public TTntControlLinkLayer<TWinControlActionLink> {
  VELTO_CLASS(TTntWinControlActionLink, TTntControlLinkLayer<TWinControlActionLink>)
 public:
  using TTntControlLinkLayer<TWinControlActionLink>::TTntControlLinkLayer;
};
class TTntButtonActionLink : public TTntControlLinkLayer<TButtonActionLink> {
  VELTO_CLASS(TTntButtonActionLink, TTntControlLinkLayer<TButtonActionLink>)
 public:
  using TTntControlLinkLayer<TButtonActionLink>::TTntControlLinkLayer;
};
class TTntSpeedButtonActionLink : public TTntControlLinkLayer<TSpeedButtonActionLink> {
  VELTO_CLASS(TTntSpeedButtonActionLink, TTntControlLinkLayer<TSpeedButtonActionLink>)
 public:
  using TTntControlLinkLayer<TSpeedButtonActionLink>::TTntControlLinkLayer;
};
class TTntToolButtonActionLink : public TTntControlLinkLayer<TToolButtonActionLink> {
  VELTO_CLASS(TTntToolButtonActionLink, TTntControlLinkLayer<TToolButtonActionLink>)
 public:
  using TTntControlLinkLayer<TToolButtonActionLink>::TTntControlLinkLayer;
};
class TTntListViewActionLink : public TTntControlLinkLayer<TListViewActionLink> {
  VELTO_CLASS(TTntListViewActionLink, TTntControlLinkLayer<TListViewActionLink>)
 public:
  using TTntControlLinkLayer<TListViewActionLink>::TTntControlLinkLayer;
};
class TTntComboBoxExActionLink : public TTntControlLinkLayer<TComboBoxExActionLink> {
  VELTO_CLASS(TTntComboBoxExActionLink, TTntControlLinkLayer<TComboBoxExActionLink>)
 public:
  using TTntControlLinkLayer<TComboBoxExActionLink>::TTntControlLinkLayer;
};

// Menu items: captions compare without their hot-key marks.
class TTntMenuActionLink : public TMenuActionLink {
  VELTO_CLASS(TTntMenuActionLink, TMenuActionLink)
 public:
  using TMenuActionLink::TMenuActionLink;
  bool IsCaptionLinked() override;
  bool IsHintLinked() override;
  void SetCaption(const AnsiString& Value) override;
  void SetHint(const AnsiString& Value) override;
};

// The wide link class for a control of the layer: by the kind of control
// (list view, extended combo box, speed button, tool button, button,
// windowed control, other control, in that order). It must descend from
// Inherited, the platform's link class for the control; the program stops
// otherwise.
TActionLinkClass TntControlActionLinkClass(TControl* Control, const TActionLinkClass& Inherited);
// A control of the layer taking its action: the wide caption and hint
// (where CheckDefaults allows), before the platform's action change.
void TntControlActionChange(TControl* Control, TObject* Sender, bool CheckDefaults);

// The wide captions of the message-dialog buttons, by button.
const WideString& TntButtonCaption(TMsgDlgBtn Button);

void RegisterTntActionClasses();
