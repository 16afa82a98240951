#pragma once
// The wide application object: a wide title and a wide hint for the
// platform's application, and characters above 255 typed into Unicode
// windows delivered to them as UTF-16.
//
// The platform's message loop takes messages in ANSI, where a character
// 1250 lacks would become '?'. A WH_GETMESSAGE hook of the UI thread
// therefore takes each WM_CHAR of 256 or more for a Unicode window off the
// queue first: the application's OnMessage sees it, the hint is cancelled,
// DispatchMessageW hands it to the window, and the loop gets WM_NULL in its
// place.
//
// The layer starts when it is first used (EnsureTntUnits: its first
// Unicode window, menu item or application access): the application object
// is made, the hook installed and the popup list replaced. It stops at
// process exit.
//
// UI thread only.

#include "platform/ui/actions.h"
#include "platform/ui/application.h"

class TTntAppIdleEventControl;

class TTntApplication : public TComponent {
  VELTO_CLASS(TTntApplication, TComponent)
 public:
  explicit TTntApplication(TComponent* AOwner);
  ~TTntApplication() override;

  // The application's title: the application window's text while that
  // window exists, else kept beside the platform's Title.
  WideString GetTitle();
  void SetTitle(const WideString& Value);
  // The hint of what is under the pointer, synchronised with the platform
  // application's Hint (setting it runs the platform's setter).
  WideString GetHint();
  void SetHint(const WideString& Value);
  uint64_t GetSettingChangeTime() const { return FSettingChangeTime; }
  TTntAppIdleEventControl* GetIdleEventControl() const { return FIdleEventControl; }

  // Makes the idle control on the main form, once there is one.
  void CreateIdleControl();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TTntAppIdleEventControl;
  bool MainWindowHook(TMessage& Message);
  void DoIdle();

  WideString FWideHint;
  WideString FWideTitle;
  WideString FPendingTitle;
  bool FIdleControlCreated = false;
  TTntAppIdleEventControl* FIdleEventControl = nullptr;
  uint64_t FSettingChangeTime = 0;
};

// A control without a picture on the main form, whose action's update runs
// whenever the application is idle: it keeps the application's wide hint
// up to date.
class TTntAppIdleEventControl : public TControl {
  VELTO_CLASS(TTntAppIdleEventControl, TControl)
 public:
  explicit TTntAppIdleEventControl(TComponent* AOwner);
  TAction* GetIdleAction() const { return FAction; }

 private:
  void ActionUpdate(TObject* Sender);
  TAction* FAction;
};

// The application object of the layer (starting the layer).
TTntApplication* TntApplication();
// Starts the layer once: the application object, the message hook and the
// wide popup list.
void EnsureTntUnits();
// Whether the program runs inside a server host whose own unhooking may
// fail ("W3WP." or "DLLHOST." programs).
bool IsServerHostProgram(const WideString& ProgramName);
