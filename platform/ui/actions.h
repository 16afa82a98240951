#pragma once
// Actions: a command with its caption, enabled state, image and the code
// that runs it (OnExecute), which controls and menu items take over through
// an action link. A link is told of every change of its action and passes
// it on to its client where the client still shows the action's value (the
// link's Is...Linked answers that).
//
// `TBasicAction` has the code; `TCustomAction` (and the published `TAction`)
// adds the properties; `TActionList` holds actions on a form.
//
// UI thread only.

#include <vector>

#include "platform/classes/component.h"
#include "platform/rtl/strings.h"

class TBasicActionLink;
class TCustomImageList;

class TBasicAction : public TComponent {
  VELTO_CLASS(TBasicAction, TComponent)
 public:
  explicit TBasicAction(TComponent* AOwner);
  ~TBasicAction() override;
  // Runs OnExecute; answers whether it ran.
  virtual bool Execute();
  virtual bool Update();
  const TNotifyEvent& GetOnExecute() const { return FOnExecute; }
  void SetOnExecute(const TNotifyEvent& Value);
  TNotifyEvent OnUpdate;
  // The component that last ran the action (a control's link sets it).
  TComponent* ActionComponent = nullptr;
  void RegisterChanges(TBasicActionLink* Link);
  void UnRegisterChanges(TBasicActionLink* Link);

  static void DescribeClass(TClassBuilder<TBasicAction>& c);

 protected:
  friend class TBasicActionLink;
  // Tells every link that the action changed.
  virtual void Change();
  std::vector<TBasicActionLink*> FClients;

 private:
  TNotifyEvent FOnExecute;
};

class TBasicActionLink {
 public:
  explicit TBasicActionLink(TObject* AClient) : FClient(AClient) {}
  virtual ~TBasicActionLink();
  TBasicActionLink(const TBasicActionLink&) = delete;
  TBasicActionLink& operator=(const TBasicActionLink&) = delete;

  TBasicAction* GetAction() const { return FAction; }
  virtual void SetAction(TBasicAction* Value);
  // Runs the action for AComponent (its ActionComponent meanwhile).
  virtual bool Execute(TComponent* AComponent = nullptr);
  virtual bool Update();
  virtual bool IsOnExecuteLinked() { return true; }
  // Fired when the action changes.
  TNotifyEvent OnChange;

 protected:
  friend class TBasicAction;
  friend class TCustomAction;
  virtual void Change();
  virtual void SetOnExecute(const TNotifyEvent& Value) { (void)Value; }
  TObject* FClient;
  TBasicAction* FAction = nullptr;
};

class TContainedAction : public TBasicAction {
  VELTO_CLASS(TContainedAction, TBasicAction)
 public:
  using TBasicAction::TBasicAction;
  AnsiString Category;
  static void DescribeClass(TClassBuilder<TContainedAction>& c) { c.Property("Category", &TContainedAction::Category); }
};

class TCustomAction : public TContainedAction {
  VELTO_CLASS(TCustomAction, TContainedAction)
 public:
  using TContainedAction::TContainedAction;
  const AnsiString& GetCaption() const { return FCaption; }
  void SetCaption(const AnsiString& Value);
  bool GetChecked() const { return FChecked; }
  void SetChecked(bool Value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  const AnsiString& GetHint() const { return FHint; }
  void SetHint(const AnsiString& Value);
  Integer GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer Value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);

  static void DescribeClass(TClassBuilder<TCustomAction>& c);

 private:
  AnsiString FCaption, FHint;
  bool FChecked = false, FEnabled = true, FVisible = true;
  Integer FImageIndex = -1;
};

class TAction : public TCustomAction {
  VELTO_CLASS(TAction, TCustomAction)
 public:
  using TCustomAction::TCustomAction;
};

// The link of a control to a TCustomAction: the action's properties reach
// the client through the Set... operations where Is...Linked answers True.
class TActionLink : public TBasicActionLink {
 public:
  using TBasicActionLink::TBasicActionLink;
  virtual bool IsCaptionLinked();
  virtual bool IsCheckedLinked();
  virtual bool IsEnabledLinked();
  virtual bool IsHintLinked();
  virtual bool IsImageIndexLinked();
  virtual bool IsVisibleLinked();
  virtual void SetCaption(const AnsiString& Value) { (void)Value; }
  virtual void SetChecked(bool Value) { (void)Value; }
  virtual void SetEnabled(bool Value) { (void)Value; }
  virtual void SetHint(const AnsiString& Value) { (void)Value; }
  virtual void SetImageIndex(Integer Value) { (void)Value; }
  virtual void SetVisible(bool Value) { (void)Value; }

 protected:
  TCustomAction* CustomAction() const;
};

// Holds a form's actions (owned by the form; the list is their parent).
class TActionList : public TComponent {
  VELTO_CLASS(TActionList, TComponent)
 public:
  explicit TActionList(TComponent* AOwner) : TComponent(AOwner) {}
  TComponent* Images = nullptr;
  static void DescribeClass(TClassBuilder<TActionList>& c) { c.Property("Images", &TActionList::Images); }
};

// Registers the action classes for form resources.
void RegisterActionClasses();
