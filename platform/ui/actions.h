#pragma once
// Actions: a command with its caption, hint, shortcut and state kept in one
// place (`TAction`), and the links through which controls and menu items
// follow it.
//
// A client (a control or menu item whose Action is set) holds a link; the
// link registers with the action. When a property of a `TCustomAction`
// changes, each client's link is told the new value first, while the action
// still holds the old one: a link passes it on only when the client's
// property is linked, that is when it still equals the action's (the client
// has not been given a value of its own). Then the action takes the value
// and runs its OnChange. A client takes all of the action's properties when
// it is given the action (ActionChange).
//
// Executing an action runs its OnExecute; without one the application is
// sent CM_ACTIONEXECUTE (hooks of the application window first, then the
// active form and the main form, which offer it to their controls). Update
// works the same way with OnUpdate and CM_ACTIONUPDATE; the application
// updates the actions of the controls of its visible forms when it is idle.
//
// UI thread only.

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/menus.h"

class TBasicAction;

// The link of one client with its action.
class TBasicActionLink : public TObject {
  VELTO_CLASS(TBasicActionLink, TObject)
 public:
  explicit TBasicActionLink(TObject* AClient);
  ~TBasicActionLink() override;
  TBasicAction* GetAction() const { return FAction; }
  virtual void SetAction(TBasicAction* Value);
  virtual bool Execute(TComponent* AComponent = nullptr);
  virtual bool Update();
  // Runs when the action changed (the client's ActionChange).
  TNotifyEvent OnChange;

 protected:
  friend class TBasicAction;
  virtual void AssignClient(TObject* AClient) { (void)AClient; }
  virtual void Change();
  virtual bool IsOnExecuteLinked() { return true; }
  virtual void SetOnExecute(const TNotifyEvent& Value) { (void)Value; }
  TBasicAction* FAction = nullptr;
};

class TBasicAction : public TComponent {
  VELTO_CLASS(TBasicAction, TComponent)
 public:
  explicit TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}
  ~TBasicAction() override;
  // OnExecute when assigned; answers whether something handled it.
  virtual bool Execute();
  virtual bool Update();
  // Whether the action acts on Target (a control offered the action).
  virtual bool HandlesTarget(TObject* Target) { (void)Target; return false; }
  virtual void UpdateTarget(TObject* Target) { (void)Target; }
  virtual void ExecuteTarget(TObject* Target) { (void)Target; }
  const TNotifyEvent& GetOnExecute() const { return FOnExecute; }
  void SetOnExecute(const TNotifyEvent& Value);
  TNotifyEvent OnUpdate;
  // Runs whenever a property of the action changes.
  TNotifyEvent OnChange;
  // The component that executed the action last (a client's).
  TComponent* ActionComponent = nullptr;

  void RegisterChanges(TBasicActionLink* Value);
  void UnRegisterChanges(TBasicActionLink* Value);
  const std::vector<TBasicActionLink*>& Clients() const { return FClients; }

  static void DescribeClass(TClassBuilder<TBasicAction>& c) {
    c.Property("OnExecute", &TBasicAction::GetOnExecute, &TBasicAction::SetOnExecute);
    c.Property("OnUpdate", &TBasicAction::OnUpdate);
  }

 protected:
  // Runs OnChange (every change of a property).
  virtual void Change();
  // Tells every client to take all of the action's properties again (its
  // link's OnChange: the client's ActionChange).
  void NotifyClients();
  std::vector<TBasicActionLink*> FClients;

 private:
  TNotifyEvent FOnExecute;
};

// An action that may belong to an action list; here only its category is
// kept, and it asks the application when it has no handler of its own.
class TContainedAction : public TBasicAction {
  VELTO_CLASS(TContainedAction, TBasicAction)
 public:
  using TBasicAction::TBasicAction;
  bool Execute() override;
  bool Update() override;
  AnsiString Category;
  static void DescribeClass(TClassBuilder<TContainedAction>& c) { c.Property("Category", &TContainedAction::Category); }
};

class TCustomAction : public TContainedAction {
  VELTO_CLASS(TCustomAction, TContainedAction)
 public:
  explicit TCustomAction(TComponent* AOwner);
  // Updates first; runs only while enabled, toggling Checked with AutoCheck.
  bool Execute() override;
  // From another custom action: its properties and handlers (not its
  // category or group).
  void Assign(TPersistent* Source) override;

  const AnsiString& GetCaption() const { return FCaption; }
  void SetCaption(const AnsiString& Value);
  bool GetChecked() const { return FChecked; }
  void SetChecked(bool Value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  Integer GetHelpContext() const { return FHelpContext; }
  void SetHelpContext(Integer Value);
  const AnsiString& GetHint() const { return FHint; }
  void SetHint(const AnsiString& Value);
  Integer GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer Value);
  TShortCut GetShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);
  bool AutoCheck = false;
  // Checking an action unchecks the other actions of its owner with the
  // same group index above 0.
  Integer GroupIndex = 0;

  static void DescribeClass(TClassBuilder<TCustomAction>& c);

 private:
  // Tells every client link of a change before the action takes it.
  template <class F>
  void TellLinks(F&& Tell);
  AnsiString FCaption, FHint;
  bool FChecked = false, FEnabled = true, FVisible = true;
  Integer FHelpContext = 0, FImageIndex = -1;
  TShortCut FShortCut = 0;
};

class TAction : public TCustomAction {
  VELTO_CLASS(TAction, TCustomAction)
 public:
  using TCustomAction::TCustomAction;
};

// The action the application executes to show a hint (Application's Hint
// without an OnHint handler); controls that show hints take it.
class TCustomHintAction : public TCustomAction {
  VELTO_CLASS(TCustomHintAction, TCustomAction)
 public:
  using TCustomAction::TCustomAction;
};

class THintAction : public TCustomHintAction {
  VELTO_CLASS(THintAction, TCustomHintAction)
 public:
  using TCustomHintAction::TCustomHintAction;
};

// The link of a client with a custom action: one test and one setter per
// property; the setters pass a value on only while the property is linked.
class TActionLink : public TBasicActionLink {
  VELTO_CLASS(TActionLink, TBasicActionLink)
 public:
  using TBasicActionLink::TBasicActionLink;
  // Whether the client's property follows the action: here, whether the
  // action is a custom action; client links add the comparison.
  virtual bool IsCaptionLinked();
  virtual bool IsCheckedLinked();
  virtual bool IsEnabledLinked();
  virtual bool IsHelpContextLinked();
  virtual bool IsHintLinked();
  virtual bool IsImageIndexLinked();
  virtual bool IsShortCutLinked();
  virtual bool IsVisibleLinked();
  virtual void SetCaption(const AnsiString& Value) { (void)Value; }
  virtual void SetChecked(bool Value) { (void)Value; }
  virtual void SetEnabled(bool Value) { (void)Value; }
  virtual void SetHelpContext(Integer Value) { (void)Value; }
  virtual void SetHint(const AnsiString& Value) { (void)Value; }
  virtual void SetImageIndex(Integer Value) { (void)Value; }
  virtual void SetShortCut(TShortCut Value) { (void)Value; }
  virtual void SetVisible(bool Value) { (void)Value; }

 protected:
  // The action as a custom action, or nil.
  TCustomAction* CustomAction() const;
};

template <class L>
TActionLinkClass ActionLinkClassOf() {
  return {L::StaticClass(), [](TObject* Client) -> TBasicActionLink* { return new L(Client); }};
}

// A new link of the class for Client; raises EInvalidCast when the class
// does not descend from Base (the kind of link the client needs).
TBasicActionLink* MakeActionLink(const TActionLinkClass& Class, TObject* Client, TClass Base);

// Controls: caption (Caption), enabled state, hint, visibility and OnClick.
class TControlActionLink : public TActionLink {
  VELTO_CLASS(TControlActionLink, TActionLink)
 public:
  explicit TControlActionLink(TObject* AClient);
  TControl* Client() const { return FClient; }
  bool IsCaptionLinked() override;
  bool IsEnabledLinked() override;
  bool IsHintLinked() override;
  bool IsVisibleLinked() override;
  void SetCaption(const AnsiString& Value) override;
  void SetEnabled(bool Value) override;
  void SetHint(const AnsiString& Value) override;
  void SetVisible(bool Value) override;

 protected:
  void AssignClient(TObject* AClient) override;
  bool IsOnExecuteLinked() override;
  void SetOnExecute(const TNotifyEvent& Value) override;
  TControl* FClient = nullptr;
};

// Windowed controls (they keep no help context here to follow).
class TWinControlActionLink : public TControlActionLink {
  VELTO_CLASS(TWinControlActionLink, TControlActionLink)
 public:
  using TControlActionLink::TControlActionLink;
};

// Buttons with a check state (check boxes) follow Checked.
class TButtonActionLink : public TWinControlActionLink {
  VELTO_CLASS(TButtonActionLink, TWinControlActionLink)
 public:
  using TWinControlActionLink::TWinControlActionLink;
  bool IsCheckedLinked() override;
  void SetChecked(bool Value) override;
};

// Speed buttons: Down follows Checked.
class TSpeedButtonActionLink : public TControlActionLink {
  VELTO_CLASS(TSpeedButtonActionLink, TControlActionLink)
 public:
  using TControlActionLink::TControlActionLink;
  bool IsCheckedLinked() override;
  void SetChecked(bool Value) override;
};

// Tool buttons: Down follows Checked and the picture the image index.
class TToolButtonActionLink : public TControlActionLink {
  VELTO_CLASS(TToolButtonActionLink, TControlActionLink)
 public:
  using TControlActionLink::TControlActionLink;
  bool IsCheckedLinked() override;
  bool IsImageIndexLinked() override;
  void SetChecked(bool Value) override;
  void SetImageIndex(Integer Value) override;
};

// List views and extended combo boxes link as windowed controls.
class TListViewActionLink : public TWinControlActionLink {
  VELTO_CLASS(TListViewActionLink, TWinControlActionLink)
 public:
  using TWinControlActionLink::TWinControlActionLink;
};

class TComboBoxExActionLink : public TWinControlActionLink {
  VELTO_CLASS(TComboBoxExActionLink, TWinControlActionLink)
 public:
  using TWinControlActionLink::TWinControlActionLink;
};

// Menu items follow every property of the action, OnExecute as OnClick;
// captions compare without their hot-key marks.
class TMenuActionLink : public TActionLink {
  VELTO_CLASS(TMenuActionLink, TActionLink)
 public:
  explicit TMenuActionLink(TObject* AClient);
  TMenuItem* Client() const { return FClient; }
  bool IsCaptionLinked() override;
  bool IsCheckedLinked() override;
  bool IsEnabledLinked() override;
  bool IsHelpContextLinked() override;
  bool IsHintLinked() override;
  bool IsImageIndexLinked() override;
  bool IsShortCutLinked() override;
  bool IsVisibleLinked() override;
  void SetCaption(const AnsiString& Value) override;
  void SetChecked(bool Value) override;
  void SetEnabled(bool Value) override;
  void SetHelpContext(Integer Value) override;
  void SetHint(const AnsiString& Value) override;
  void SetImageIndex(Integer Value) override;
  void SetShortCut(TShortCut Value) override;
  void SetVisible(bool Value) override;

 protected:
  void AssignClient(TObject* AClient) override;
  bool IsOnExecuteLinked() override;
  void SetOnExecute(const TNotifyEvent& Value) override;
  TMenuItem* FClient = nullptr;
};

// Holds a form's actions in its form resource (the form owns them; the
// list is their parent there).
class TActionList : public TComponent {
  VELTO_CLASS(TActionList, TComponent)
 public:
  using TComponent::TComponent;
  TComponent* Images = nullptr;
  static void DescribeClass(TClassBuilder<TActionList>& c) { c.Property("Images", &TActionList::Images); }
};

// Registers the action classes for form resources.
void RegisterActionClasses();
