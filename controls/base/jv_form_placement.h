#pragma once
// TJvFormPlacement saves its form's window placement, state and active
// control into an application storage when the form closes or is
// destroyed, restores them when the form is shown, guards the restore with
// a version number, can forbid resizing and can impose track-size limits.
// TJvIniLink attaches other components to a placement so that they save
// and load their settings at the same moments.
//
// UI thread only. Invariants: while hooked (after loading, outside design
// time) the form's OnShow, OnCloseQuery and OnDestroy are the placement's
// handlers, which chain to the saved ones; destruction puts them back.

#include <vector>

#include "controls/base/jv_app_storage.h"
#include "controls/base/jv_wnd_proc_hook.h"
#include "platform/ui/forms.h"

class TJvFormPlacement;

class TJvWinMinMaxInfo : public TPersistent {
  VELTO_CLASS(TJvWinMinMaxInfo, TPersistent)
 public:
  TJvWinMinMaxInfo() = default;
  void Assign(TPersistent* Source) override;
  bool DefaultMinMaxInfo() const;
  Integer GetValue(Integer Index) const { return FValues[static_cast<std::size_t>(Index)]; }
  void SetValue(Integer Index, Integer Value);
  TJvFormPlacement* OwnerPlacement = nullptr;
  // Index order: MaxPosLeft, MaxPosTop, MaxSizeHeight, MaxSizeWidth,
  // MaxTrackHeight, MaxTrackWidth, MinTrackHeight, MinTrackWidth.
  static void DescribeClass(TClassBuilder<TJvWinMinMaxInfo>& c);

 private:
  Integer FValues[8] = {};
};

class TJvIniLink : public TPersistent {
  VELTO_CLASS(TJvIniLink, TPersistent)
 public:
  TJvIniLink() = default;
  ~TJvIniLink() override;
  TJvFormPlacement* GetStorage() const { return FStorage; }
  void SetStorage(TJvFormPlacement* Value);
  TNotifyEvent OnSave;
  TNotifyEvent OnLoad;

 private:
  friend class TJvFormPlacement;
  TJvFormPlacement* FStorage = nullptr;
};

VELTO_ENUM(TPlacementOption, uint8_t, fpState, fpSize, fpLocation, fpActiveControl)
using TPlacementOptions = TSet<TPlacementOption>;
VELTO_ENUM(TJvFormPlacementVersionCheck, uint8_t, fpvcNocheck, fpvcCheckGreaterEqual, fpvcCheckEqual)

class TJvFormPlacement : public TJvComponent {
  VELTO_CLASS(TJvFormPlacement, TJvComponent)
 public:
  explicit TJvFormPlacement(TComponent* AOwner);
  ~TJvFormPlacement() override;
  void Loaded() override;

  bool Active = true;
  TJvCustomAppStorage* GetAppStorage() const { return FAppStorage; }
  void SetAppStorage(TJvCustomAppStorage* Value);
  const AnsiString& GetAppStoragePath() const { return FAppStoragePath; }
  void SetAppStoragePath(const AnsiString& Value);
  TJvWinMinMaxInfo* GetMinMaxInfo() const { return FMinMaxInfo.get(); }
  void SetMinMaxInfo(TJvWinMinMaxInfo* Value) { FMinMaxInfo->Assign(Value); }
  TPlacementOptions Options;
  bool GetPreventResize() const { return FPreventResize; }
  void SetPreventResize(bool Value);
  Integer Version = 0;
  TJvFormPlacementVersionCheck VersionCheck = fpvcCheckGreaterEqual;
  TNotifyEvent OnSavePlacement;
  TNotifyEvent OnRestorePlacement;

  virtual void SavePlacement();
  virtual void RestorePlacement();
  void SaveFormPlacement();
  void RestoreFormPlacement();
  void UpdatePlacement();
  void AddLink(TJvIniLink* Link);
  void RemoveLink(TJvIniLink* Link);
  Integer LinkCount() const { return static_cast<Integer>(FLinks.size()); }
  TCustomForm* Form() const { return dynamic_cast<TCustomForm*>(GetOwner()); }

  static void DescribeClass(TClassBuilder<TJvFormPlacement>& c);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void Save();
  virtual void Restore();

 private:
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormDestroy(TObject* Sender);
  void WndMessage(TObject* Sender, TMessage& Msg, bool& Handled);
  void CheckToggleHook();
  void UpdatePreventResize();
  void WritePlacement();
  void ReadPlacement();
  AnsiString ValuePath(const AnsiString& Name) const;

  TJvCustomAppStorage* FAppStorage = nullptr;
  AnsiString FAppStoragePath;
  std::unique_ptr<TJvWinMinMaxInfo> FMinMaxInfo;
  bool FPreventResize = false;
  TJvWindowHook* FWinHook = nullptr;
  std::vector<TJvIniLink*> FLinks;
  TNotifyEvent FSaveFormShow;
  TCloseQueryEvent FSaveFormCloseQuery;
  TNotifyEvent FSaveFormDestroy;
  bool FHooked = false;
  bool FDefMaximize = false;
  bool FSaved = false;
  bool FRestored = false;
  bool FDestroying = false;
};
