#pragma once
// `TauAutoUpgrader`: the component behind the "Aktualizovat" command. It
// fetches the info file, decides by date or version whether the offered
// files are newer, asks the user, downloads every listed file next to the
// program as "<name>.uTMP", writes its embedded upgrade helper to a private
// temporary folder, starts it with the program's file name and the restart
// parameters, and closes the application. The helper (upgrader/helper)
// swaps the files in and restarts the program.
//
// The user is asked through the user-interface layer (upgrader_ui.h).
//
// Thread-safety: a main-thread component; its HTTP outcome handlers run on
// the main thread. Invariants: (1) one request at a time: a check while a
// request runs does nothing; (2) the downloads run one after another, each
// started from the previous one's outcome; (3) the helper is started only
// from a file this process has just written, in a folder only this user
// can write.

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/set.h"
#include "platform/rtl/strings.h"
#include "platform/ui/graphic.h"
#include "upgrader/http_client.h"
#include "upgrader/upgrader_texts.h"

VELTO_ENUM(TacMiscFilesUpgradeBehavior, uint8_t, mfuAlwaysDownload, mfuOnlyIfSizeDifferent)
VELTO_ENUM(TauAutoUpgraderVersionControl, uint8_t, byDate, byNumber)
VELTO_ENUM(TauAutoUpgraderShowMessage, uint8_t, mAskUpgrade, mConnLost, mHostUnreachable, mLostFile, mNoInfoFile,
           mNoUpdateAvailable, mPasswordRequest)
using TauAutoUpgraderShowMessages = TSet<TauAutoUpgraderShowMessage>;
VELTO_ENUM(TacUpgradeMethod, uint8_t, umSelfUpgrade, umUseExternalSetup, umRedirectToURL)

using TAUBeginUpgradeEvent = TDelegate<void(TObject* Sender, const std::string& UpgradeMsg,
                                            TacUpgradeMethod UpgradeMethod, TStringList* Files, bool& CanUpgrade)>;
using TAUProgressEvent =
    TDelegate<void(TObject* Sender, const std::string& FileURL, Integer FileSize, Integer BytesRead,
                   Integer ElapsedTime, Integer EstimatedTimeLeft, Byte PercentsDone, Byte TotalPercentsDone,
                   Single TransferRate)>;
using TAUFileStartEvent = TDelegate<void(TObject* Sender, const std::string& FileURL, Integer FileSize,
                                         TDateTime FileTime, bool& CanUpgrade)>;
using TAUFileDoneEvent = TDelegate<void(TObject* Sender, const std::string& FileName)>;
using TAUHostUnreachableEvent =
    TDelegate<void(TObject* Sender, const std::string& URL, const std::string& Hostname)>;
using TAULostFileEvent =
    TDelegate<void(TObject* Sender, const std::string& FileURL, Integer ErrorCode, bool& ContinueUpgrade)>;

// The design-time description of what the info file on the server holds.
class TauAutoUpgraderInfo : public TPersistent {
  VELTO_CLASS(TauAutoUpgraderInfo, TPersistent)

 public:
  TStringList* GetFiles() const { return FFiles.get(); }
  void SetFiles(TStringList* Value) { FFiles->Assign(*Value); }
  TacUpgradeMethod UpgradeMethod = umSelfUpgrade;
  std::string UpgradeMsg;

  static void DescribeClass(TClassBuilder<TauAutoUpgraderInfo>& c) {
    c.Property("Files", &TauAutoUpgraderInfo::GetFiles);
    c.Property("UpgradeMethod", &TauAutoUpgraderInfo::UpgradeMethod).Default(umSelfUpgrade);
    c.Property("UpgradeMsg", &TauAutoUpgraderInfo::UpgradeMsg);
  }

 private:
  std::unique_ptr<TStringList> FFiles = std::make_unique<TStringList>();
};

class TauAutoUpgraderWizard : public TPersistent {
  VELTO_CLASS(TauAutoUpgraderWizard, TPersistent)

 public:
  TauAutoUpgraderWizard() { SetLanguage(wlAuto); }
  bool Enabled = true;
  // The wizard's side picture (ours when empty).
  TPicture* GetPic118x218() const { return FPic118x218.get(); }
  void SetPic118x218(TPicture* Value) { FPic118x218->Assign(Value); }
  bool StayOnTop = true;
  TauAutoUpgraderLanguage GetLanguage() const { return FLanguage; }
  // Sets the process-wide language of the texts.
  void SetLanguage(TauAutoUpgraderLanguage Value);

  static void DescribeClass(TClassBuilder<TauAutoUpgraderWizard>& c) {
    c.Property("Enabled", &TauAutoUpgraderWizard::Enabled).Default(true);
    c.Property("Pic118x218", &TauAutoUpgraderWizard::GetPic118x218, &TauAutoUpgraderWizard::SetPic118x218);
    c.Property("Language", &TauAutoUpgraderWizard::GetLanguage, &TauAutoUpgraderWizard::SetLanguage)
        .Default(wlAuto);
    c.Property("StayOnTop", &TauAutoUpgraderWizard::StayOnTop).Default(true);
  }

 private:
  TauAutoUpgraderLanguage FLanguage = wlAuto;
  std::unique_ptr<TPicture> FPic118x218 = std::make_unique<TPicture>();
};

class TauAutoUpgrader : public TauCustomHTTP {
  VELTO_CLASS(TauAutoUpgrader, TauCustomHTTP)

 public:
  explicit TauAutoUpgrader(TComponent* AOwner);
  ~TauAutoUpgrader() override;
  void Loaded() override;

  // --- Published settings.
  bool GetAutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool Value);
  TauAutoUpgraderInfo* InfoFile() const { return FInfoFile.get(); }
  std::string InfoFileURL = "http://";
  const std::string& GetRestartParams() const { return FRestartParams; }
  // "" is kept as " ", so that the stored value is never empty.
  void SetRestartParams(const std::string& Value);
  TacMiscFilesUpgradeBehavior MiscFilesUpgrade = mfuAlwaysDownload;
  TauAutoUpgraderVersionControl VersionControl = byDate;
  std::string VersionDate;  // MM/DD/YYYY
  bool GetVersionDateAutoSet() const { return FVersionDateAutoSet; }
  void SetVersionDateAutoSet(bool Value);
  std::string VersionNumber;
  TauAutoUpgraderShowMessages ShowMessages{mAskUpgrade, mConnLost, mLostFile, mPasswordRequest};
  TauAutoUpgraderWizard* Wizard() const { return FWizard.get(); }

  // --- Published events.
  TAUBeginUpgradeEvent OnBeginUpgrade;
  TNotifyEvent OnEndUpgrade, OnLaterUpgrade;
  TAUProgressEvent OnProgress;
  TAUFileStartEvent OnFileStart;
  TAUFileDoneEvent OnFileDone;
  TNotifyEvent OnDoOwnCloseAppMethod, OnAfterRestart, OnAborted, OnConnLost;
  TAUHostUnreachableEvent OnHostUnreachable;
  TNotifyEvent OnNoUpdateAvailable, OnNoInfoFile;
  TAULostFileEvent OnLostFile;
  TauHTTPPasswordRequestEvent OnPasswordRequest;

  // --- Operations.
  // Fetches the info file (nothing while a request runs).
  void CheckUpdate();
  // Stops everything (the request, the windows, this upgrade's downloads)
  // and fires OnAborted.
  void Abort();
  void StartDownload(bool First);
  void RunUpgradeHelper(const std::string& Params);

  // The texts of the upgrade question (text 23 with the application's name
  // and the message set off by line feeds) and of the password window
  // (text 29 with the file name of the current address), for the windows.
  WideString UpgradeQuestionText(const std::string& UpgradeMsg) const;
  WideString PasswordRequestText() const;

  // --- Run-time state.
  bool InfoMode() const { return FInfoMode; }
  void SetInfoMode(bool Value);
  bool Aborted() const { return FAborted; }
  bool Restarting() const { return FRestarting; }
  bool AutoChecking() const { return FAutoChecking; }
  TacUpgradeMethod UpgradeMethod() const { return FUpgradeMethod; }
  TStringList* FileList() const { return FFiles.get(); }
  Integer FileIndex() const { return FFileIndex; }
  const std::string& CurrentFile() const { return FCurrentFile; }

  // The program whose files are replaced: this program's file unless set
  // (tests run the upgrade for a stand-in program).
  std::string ProgramFileName() const;
  void SetProgramFileName(const std::string& Value) { FProgramFileName = Value; }

  // Where the helper program is written: a folder of this user's own under
  // the temporary folder (created with mode 0700 when missing).
  static std::string HelperPath();
  // The automatic check's period (10 000 ms; tests shorten it).
  static void SetAutoCheckPeriod(Cardinal Milliseconds);

  static void DescribeClass(TClassBuilder<TauAutoUpgrader>& c);

 protected:
  void FailedWithoutAnswer() override;

 private:
  class TTimer;

  void HeaderInfo(TObject* Sender, const std::string& RawHeaders, const std::string& ContentType,
                  const std::string& ContentLanguage, const std::string& ContentEncoding, const std::string& Location,
                  Integer ContentLength, TDateTime Date, TDateTime LastModified, TDateTime Expires, bool& Continue);
  void Done(TObject* Sender, const std::string& ContentType, Integer BytesRead, TStream* Stream);
  void Declined(TObject* Sender);
  void TransferProgress(TObject* Sender, const std::string& ContentType, Integer FileSize, Integer BytesRead,
                        Integer ElapsedTime, Integer EstimatedTimeLeft, Byte PercentsDone, Single TransferRate,
                        TStream* Stream);
  void ConnectionLost(TObject* Sender, const std::string& ContentType, Integer ContentLength, Integer BytesRead,
                      TStream* Stream);
  void HTTPError(TObject* Sender, Integer StatusCode, TStream* Stream);
  void NoResponse(TObject* Sender);
  void AuthRequest(TObject* Sender, const std::string& Realm, bool& TryAgain);

  void ProcessInfoFile(TStream* Stream);
  bool IsNewer(const std::string& InfoText);
  void LostFile(Integer StatusCode);
  void StopAll();
  void UpdateTimer();
  void TimerFired();
  bool ShowsMessage(TauAutoUpgraderShowMessage M) const { return ShowMessages.Contains(M); }
  std::string ApplicationName() const;
  void ShowError(int Text, const WideString& Formatted);

  std::unique_ptr<TauAutoUpgraderInfo> FInfoFile = std::make_unique<TauAutoUpgraderInfo>();
  std::unique_ptr<TauAutoUpgraderWizard> FWizard = std::make_unique<TauAutoUpgraderWizard>();
  std::unique_ptr<TStringList> FFiles = std::make_unique<TStringList>();
  std::unique_ptr<TTimer> FTimer;
  std::string FRestartParams = "/afterupgrade";
  std::string FProgramFileName;
  bool FAutoCheck = false;
  bool FVersionDateAutoSet = true;
  bool FInfoMode = false;
  bool FAborted = false;
  bool FAutoChecking = false;
  bool FAutoStarted = false;
  bool FRestarting = false;
  TacUpgradeMethod FUpgradeMethod = umSelfUpgrade;
  Integer FFileIndex = 0;
  std::string FCurrentFile;
  TDateTime FFileTime = 0;
  // The downloads of this upgrade that are complete.
  std::vector<std::string> FDownloaded;
};
