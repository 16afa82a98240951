/*
 * Runs an upgrade as a chain of HTTP requests, each started from the outcome of the one before.
 * CheckUpdate, called directly or by the timer, requests the info file; Done hands it to
 * ProcessInfoFile, which decides whether to go on and calls StartDownload. Done, Declined or
 * LostFile then calls StartDownload for the next file, until the list is used up and
 * RunUpgradeHelper starts the helper and closes the application. FInfoMode tells the shared HTTP
 * handlers which kind of request they are answering, so it must be set before Start.
 */
#include "upgrader/auto_upgrader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/os/ansi_path.h"
#include "platform/os/file_api.h"
#include "platform/os/process.h"
#include "platform/os/resources.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/memory_stream.h"
#include "platform/rtl/number_text.h"
#include "upgrader/info_file.h"
#include "upgrader/upgrader_ui.h"
#include "upgrader/upgrader_utils.h"

using upgrader::GetText;
using upgrader::FormatText;
using upgrader::UpgraderUI;

namespace {

std::atomic<Cardinal> gAutoCheckPeriod{10000};

std::string TodayText() {
  Word y, m, d;
  DecodeDate(Date(), y, m, d);
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u", unsigned{m}, unsigned{d}, unsigned{y});
  return text;
}

// The program's first argument, in the program's code page ("" without one).
std::string FirstArgument() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t end0 = all.find('\0');
  // Zeros end the arguments: in "prog", zero, "/afterupgrade", zero, end0 is 4 and end1 is 18, so
  // the 13 characters from 5 on are taken. Nothing after the first zero means there is no
  // argument.
  if (end0 == std::string::npos || end0 + 1 >= all.size()) return "";
  size_t end1 = all.find('\0', end0 + 1);
  return Utf8ToAnsi(all.substr(end0 + 1, end1 == std::string::npos ? std::string::npos : end1 - end0 - 1));
}

std::string Quoted(const std::string& Path) {
  return Path.find_first_of(" \t") == std::string::npos ? Path : "\"" + Path + "\"";
}

// The helper's folder: made when missing (unless Make is false), and
// accepted only when it is a real folder of this user that no one else can
// write to.
bool HelperFolder(std::string& Folder, bool Make = true) {
  Folder = GetTempDir() + "velto-upgrader-" + std::to_string(geteuid());
  const std::string native = os::ResolvePath(Folder).Native;
  // mkdir fails when the folder exists already; its result is not needed, because the checks below
  // judge whatever is there now.
  if (Make) mkdir(native.c_str(), 0700);
  struct stat st;
  // lstat does not follow a symbolic link, so a link to a folder is refused as well. The mask 022
  // picks the write bits of group and others: mode 0755 gives 0 and passes, 0775 gives 020 and is
  // refused.
  if (lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0)
    return false;
  Folder += "/";
  return true;
}

}  // namespace

// Fires the automatic check from a thread of its own, through the main
// thread's queue. Start and Stop on the main thread.
class TauAutoUpgrader::TTimer {
 public:
  explicit TTimer(TauAutoUpgrader* Owner) : FOwner(Owner) {}
  ~TTimer() { Stop(); }
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  void Start(Cardinal Period) {
    Stop();
    FStop = false;
    FAlive = std::make_shared<bool>(true);
    // Stop cannot take back a call already in the main thread's queue. The call therefore holds a
    // weak reference to FAlive and its own copy of the owner pointer: once Stop has dropped
    // FAlive, it does nothing and touches neither timer nor owner.
    std::weak_ptr<bool> alive = FAlive;
    TauAutoUpgrader* owner = FOwner;
    FThread = std::thread([this, Period, alive, owner] {
      std::unique_lock<std::mutex> lock(FLock);
      // wait_for returns the condition's value: false when the period ran out, which posts a check
      // and waits again, true once FStop is set, which ends the thread.
      while (!FChanged.wait_for(lock, std::chrono::milliseconds(Period), [this] { return FStop; })) {
        upgrader::PostToMainThread([alive, owner] {
          if (alive.lock()) owner->TimerFired();
        });
      }
    });
  }
  void Stop() {
    FAlive.reset();
    if (!FThread.joinable()) return;
    {
      // FStop is set under the lock; otherwise the thread could find it false and miss the
      // notification just before it begins to wait, and join would be held up for up to a whole
      // period.
      std::lock_guard<std::mutex> guard(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

 private:
  TauAutoUpgrader* FOwner;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FStop = false;
  std::shared_ptr<bool> FAlive;
};

void TauAutoUpgraderWizard::SetLanguage(TauAutoUpgraderLanguage Value) {
  FLanguage = Value;
  upgrader::SetTextLanguage(Value);
}

TauAutoUpgrader::TauAutoUpgrader(TComponent* AOwner) : TauCustomHTTP(AOwner) {
  HiddenOutputFile = true;
  OnHeaderInfo = TauHTTPHeaderInfoEvent(this, &TauAutoUpgrader::HeaderInfo);
  OnDone = TauHTTPDoneEvent(this, &TauAutoUpgrader::Done);
  OnDeclined = TNotifyEvent(this, &TauAutoUpgrader::Declined);
  OnTransferProgress = TauHTTPTransferProgressEvent(this, &TauAutoUpgrader::TransferProgress);
  OnConnectionLost = TauHTTPConnLostEvent(this, &TauAutoUpgrader::ConnectionLost);
  OnHTTPError = TauHTTPErrorEvent(this, &TauAutoUpgrader::HTTPError);
  OnNoResponse = TNotifyEvent(this, &TauAutoUpgrader::NoResponse);
  OnAuthRequest = TauHTTPPasswordRequestEvent(this, &TauAutoUpgrader::AuthRequest);
  // The helper of the previous upgrade has done its work (a start without
  // one makes no folder for it).
  if (std::string folder; HelperFolder(folder, false)) unlink(os::ResolvePath(folder + "Upgrader3.exe").Native.c_str());
  VersionDate = TodayText();
  FTimer = std::make_unique<TTimer>(this);
}

// The timer goes first, which ends its thread and disarms a check still queued. The base class's
// Abort is called by name, so neither StopAll nor OnAborted runs during destruction.
TauAutoUpgrader::~TauAutoUpgrader() {
  FAutoCheck = false;
  FTimer.reset();
  TauCustomHTTP::Abort();
}

void TauAutoUpgrader::DescribeClass(TClassBuilder<TauAutoUpgrader>& c) {
  c.Property("Proxy", &TauCustomHTTP::Proxy);
  c.Property("ThreadPriority", &TauCustomHTTP::GetThreadPriority, &TauCustomHTTP::SetThreadPriority)
      .Default(tpNormal);
  c.Property("TransferBufferSize", &TauCustomHTTP::GetTransferBufferSize, &TauCustomHTTP::SetTransferBufferSize)
      .Default(4096);
  c.Property("HTTPUsername", &TauLoginComponent::HTTPUsername, &TauLoginComponent::HTTPUsername).Stored(false);
  c.Property("HTTPPassword", &TauLoginComponent::HTTPPassword, &TauLoginComponent::HTTPPassword).Stored(false);
  c.Property("OnProxyAuthenticationRequest", &TauCustomHTTP::OnProxyAuthenticationRequest,
             &TauCustomHTTP::OnProxyAuthenticationRequest);
  c.Property("AutoCheck", &TauAutoUpgrader::GetAutoCheck, &TauAutoUpgrader::SetAutoCheck).Default(false);
  c.Property("InfoFile", &TauAutoUpgrader::InfoFile);
  c.Property("InfoFileURL", &TauAutoUpgrader::InfoFileURL).Default("http://");
  c.Property("RestartParams", &TauAutoUpgrader::GetRestartParams, &TauAutoUpgrader::SetRestartParams)
      .Default("/afterupgrade");
  c.Property("MiscFilesUpgrade", &TauAutoUpgrader::MiscFilesUpgrade).Default(mfuAlwaysDownload);
  c.Property("VersionControl", &TauAutoUpgrader::VersionControl).Default(byDate);
  c.Property("VersionDate", &TauAutoUpgrader::VersionDate);
  c.Property("VersionDateAutoSet", &TauAutoUpgrader::GetVersionDateAutoSet, &TauAutoUpgrader::SetVersionDateAutoSet)
      .NoDefault();
  c.Property("VersionNumber", &TauAutoUpgrader::VersionNumber);
  c.Property("ShowMessages", &TauAutoUpgrader::ShowMessages)
      .Default(TauAutoUpgraderShowMessages{mAskUpgrade, mConnLost, mLostFile, mPasswordRequest});
  c.Property("Wizard", &TauAutoUpgrader::Wizard);
  c.Property("OnBeginUpgrade", &TauAutoUpgrader::OnBeginUpgrade);
  c.Property("OnEndUpgrade", &TauAutoUpgrader::OnEndUpgrade);
  c.Property("OnLaterUpgrade", &TauAutoUpgrader::OnLaterUpgrade);
  c.Property("OnProgress", &TauAutoUpgrader::OnProgress);
  c.Property("OnFileStart", &TauAutoUpgrader::OnFileStart);
  c.Property("OnFileDone", &TauAutoUpgrader::OnFileDone);
  c.Property("OnDoOwnCloseAppMethod", &TauAutoUpgrader::OnDoOwnCloseAppMethod);
  c.Property("OnAfterRestart", &TauAutoUpgrader::OnAfterRestart);
  c.Property("OnAborted", &TauAutoUpgrader::OnAborted);
  c.Property("OnConnLost", &TauAutoUpgrader::OnConnLost);
  c.Property("OnHostUnreachable", &TauAutoUpgrader::OnHostUnreachable);
  c.Property("OnNoUpdateAvailable", &TauAutoUpgrader::OnNoUpdateAvailable);
  c.Property("OnNoInfoFile", &TauAutoUpgrader::OnNoInfoFile);
  c.Property("OnLostFile", &TauAutoUpgrader::OnLostFile);
  c.Property("OnPasswordRequest", &TauAutoUpgrader::OnPasswordRequest);
}

// The helper restarts the program with FRestartParams as its first argument, and that is how a
// start after an upgrade is told from an ordinary one. The whole argument must match exactly.
void TauAutoUpgrader::Loaded() {
  TauCustomHTTP::Loaded();
  if (OnAfterRestart && FirstArgument() == FRestartParams) OnAfterRestart(this);
}

void TauAutoUpgrader::SetAutoCheck(bool Value) {
  if (Value == FAutoCheck) return;
  FAutoCheck = Value;
  UpdateTimer();
}

// FirstArgument gives "" for a start without arguments, so an empty FRestartParams would make
// Loaded take every plain start for a restart. The blank prevents that match.
void TauAutoUpgrader::SetRestartParams(const std::string& Value) { FRestartParams = Value.empty() ? " " : Value; }

void TauAutoUpgrader::SetVersionDateAutoSet(bool Value) {
  FVersionDateAutoSet = Value;
  // At run time the date has to stay as it is, or IsNewer would compare the offer with today
  // instead of with the program's own date.
  if (Value && InState(csDesigning)) VersionDate = TodayText();
}

void TauAutoUpgrader::SetAutoCheckPeriod(Cardinal Milliseconds) { gAutoCheckPeriod = Milliseconds; }

// The info file is requested without caching, so that a check sees the server's present state; the
// downloads may be cached.
void TauAutoUpgrader::SetInfoMode(bool Value) {
  FInfoMode = Value;
  CachingAllowed = !Value;
}

std::string TauAutoUpgrader::ProgramFileName() const {
  if (!FProgramFileName.empty()) return FProgramFileName;
  // The buffer is zero-filled and one byte longer than the call is told, so the text is terminated
  // in any case and empty if nothing is written.
  char name[MAX_PATH + 1] = {};
  GetModuleFileNameA(0, name, MAX_PATH);
  return name;
}

std::string TauAutoUpgrader::HelperPath() {
  std::string folder;
  HelperFolder(folder);
  return folder + "Upgrader3.exe";
}

std::string TauAutoUpgrader::ApplicationName() const {
  std::string title = UpgraderUI()->ApplicationTitle();
  if (title.find(WideToAnsi(upgrader::LoadUpgraderString(upgrader::kDefaultTitleWordEntry))) != std::string::npos)
    return WideToAnsi(upgrader::LoadUpgraderString(upgrader::kAppTitleEntry));
  return title;
}

WideString TauAutoUpgrader::UpgradeQuestionText(const std::string& UpgradeMsg) const {
  const std::string message = UpgradeMsg.empty() ? UpgradeMsg : "\n" + UpgradeMsg + "\n";
  return FormatText(upgrader::txNewerVersion, {ApplicationName(), message});
}

WideString TauAutoUpgrader::PasswordRequestText() const {
  return FormatText(upgrader::txPasswordProtected, {URLFileName()});
}

void TauAutoUpgrader::ShowError(int Text, const WideString& Formatted) {
  UpgraderUI()->MessageBox(Formatted.empty() ? GetText(Text) : Formatted, GetText(upgrader::txWizardCaption),
                           upgrader::MB_OK | upgrader::MB_ICONERROR);
}

// ------------------------------------------------------------------- checks

void TauAutoUpgrader::UpdateTimer() {
  if (InState(csDesigning) || !FTimer) return;
  FTimer->Stop();
  if (FAutoCheck && !FAutoChecking) FTimer->Start(gAutoCheckPeriod);
}

void TauAutoUpgrader::TimerFired() {
  if (!IsOnline() || !FAutoCheck) return;
  // UpdateTimer keeps the timer stopped while FAutoChecking is set, so no further check is queued
  // during this one. The return above leaves the timer running, so a check without a connection is
  // tried again after the next period.
  FAutoChecking = true;
  UpdateTimer();
  CheckUpdate();
  // CheckUpdate clears FAutoStarted, as it also serves checks the user asks for, so the flag can
  // only be set after the call.
  FAutoStarted = true;
}

void TauAutoUpgrader::CheckUpdate() {
  FAborted = false;
  FAutoStarted = false;
  if (Busy()) return;
  SetInfoMode(true);
  URL = InfoFileURL;
  OutputFileName.clear();
  Start();
}

void TauAutoUpgrader::Abort() {
  // Set before the windows are closed: StartDownload may be waiting for the wizard to go away and
  // reads FAborted right after that.
  FAborted = true;
  TauCustomHTTP::Abort();
  StopAll();
  if (OnAborted) OnAborted(this);
}

void TauAutoUpgrader::StopAll() {
  UpgraderUI()->CloseWindows();
  // An upgrade that stops short leaves no download behind: the helper of a
  // later upgrade would put every "*.uTMP" it finds in place.
  if (!FRestarting)
    for (const std::string& f : FDownloaded) DeleteFile(f);
  FDownloaded.clear();
}

// Equal dates or numbers are not newer: the dates are compared with a strict less-than, and
// CompareVersions has to give at least 1. EConvertError is left to ProcessInfoFile, which reports
// it as a missing info file.
bool TauAutoUpgrader::IsNewer(const std::string& InfoText) {
  if (VersionControl == byDate)
    return upgrader::ParseVersionDate(VersionDate) < upgrader::ParseVersionDate(upgrader::GetTag(InfoText, "date", false));
  return CompareVersions(upgrader::GetTag(InfoText, "version", false), VersionNumber) >= 1;
}

void TauAutoUpgrader::ProcessInfoFile(TStream* Stream) {
  std::string text;
  if (Stream) {
    text.resize(static_cast<size_t>(Stream->GetSize()));
    Stream->SetPosition(0);
    if (!text.empty()) Stream->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
  }
  FFiles->Clear();
  for (const std::string& url : upgrader::ReadFileList(text)) FFiles->Add(url);
  bool newer;
  try {
    newer = IsNewer(text);
  } catch (const EConvertError&) {
    // An unreadable date is no information at all.
    if (OnNoInfoFile) OnNoInfoFile(this);
    if (ShowsMessage(mNoInfoFile)) ShowError(upgrader::txNoInfoFile, u"");
    return;
  }
  if (!newer || FFiles->Count() == 0) {
    if (OnNoUpdateAvailable) OnNoUpdateAvailable(this);
    // An automatic check that finds nothing fires the event but shows no message.
    if (!FAutoStarted && ShowsMessage(mNoUpdateAvailable)) ShowError(upgrader::txNoNewerVersion, u"");
    return;
  }
  bool canUpgrade = true;
  const std::string message = upgrader::GetTag(text, "message", true);
  FUpgradeMethod = static_cast<TacUpgradeMethod>(upgrader::ReadUpgradeMethod(text));
  // The handler gets the list itself and can change it before the download. Its refusal spares the
  // user the question; without mAskUpgrade in ShowMessages the upgrade goes on unasked.
  if (OnBeginUpgrade) OnBeginUpgrade(this, message, FUpgradeMethod, FFiles.get(), canUpgrade);
  if (!canUpgrade || (ShowsMessage(mAskUpgrade) && !UpgraderUI()->AskUpgrade(this, message))) {
    if (OnLaterUpgrade) OnLaterUpgrade(this);
    return;
  }
  if (FUpgradeMethod == umRedirectToURL)
    OpenURL(FFiles->Get(0), true);
  else
    StartDownload(true);
}

// ---------------------------------------------------------------- downloads

void TauAutoUpgrader::StartDownload(bool First) {
  if (First) {
    SetInfoMode(false);
    FFileIndex = 0;
    FDownloaded.clear();
    if (FWizard->Enabled) UpgraderUI()->ShowWizard(this);
  } else {
    ++FFileIndex;
  }
  const Integer count = FFiles->Count();
  if (FFileIndex >= count) {
    IauUpgraderUI* ui = UpgraderUI();
    // The wizard stays until it is closed, and messages are pumped meanwhile, so an Abort can
    // arrive inside this loop; FAborted then keeps the helper from starting.
    if (ui->WizardExists()) {
      ui->WizardCompleted(FormatText(upgrader::txCompletedNote, {ui->ApplicationTitle()}));
      while (ui->WizardExists()) upgrader::PumpMessages();
      if (FAborted) return;
    }
    if (OnEndUpgrade) OnEndUpgrade(this);
    // The method is added as a single digit, which works for values 0 to 9. With the default
    // restart parameters and the value 0 the helper gets +/afterupgrade0.
    RunUpgradeHelper("+" + FRestartParams + static_cast<char>('0' + static_cast<int>(FUpgradeMethod)));
    return;
  }
  const std::string url = FFiles->Get(FFileIndex);
  UpgraderUI()->WizardFile(url, FormatText(upgrader::txDownloadingNofM, {FFileIndex + 1, count}));
  URL = url;
  FCurrentFile = ExtractFilePath(ProgramFileName()) + URLToFileName(url) + ".uTMP";
  OutputFileName = FCurrentFile;
  Start();
}

void TauAutoUpgrader::HeaderInfo(TObject*, const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, Integer ContentLength, TDateTime,
                                 TDateTime LastModified, TDateTime, bool& Continue) {
  if (FInfoMode) return;
  FFileTime = LastModified;
  UpgraderUI()->WizardFileSize(FormatText(upgrader::txFileSize, {ContentLength / 1024.0}));
  // Skips a file whose local copy already has the announced length. The test needs a length other
  // than 0 and a list of more than one file, and it leaves out the program's own file, whatever
  // the case of its name. The 5 characters cut off are the ending StartDownload added:
  // help.dll.uTMP gives help.dll.
  if (MiscFilesUpgrade == mfuOnlyIfSizeDifferent && ContentLength != 0 && FFiles->Count() > 1) {
    const std::string local = FCurrentFile.substr(0, FCurrentFile.size() - 5);
    if (!AnsiSameText(ExtractFileName(local), ExtractFileName(ProgramFileName())) && FileExists(local))
      Continue = GetFileSize64(local) != ContentLength;
  }
  if (OnFileStart) OnFileStart(this, URL, ContentLength, LastModified, Continue);
}

void TauAutoUpgrader::Declined(TObject*) {
  if (!FInfoMode) StartDownload(false);
}

void TauAutoUpgrader::Done(TObject*, const std::string&, Integer, TStream* Stream) {
  if (FInfoMode) {
    ProcessInfoFile(Stream);
    return;
  }
  // Recorded before the handler runs and the next request starts, so that a StopAll from then on
  // deletes this file too.
  FDownloaded.push_back(FCurrentFile);
  if (FFileTime != 0) SetFileTimes(FCurrentFile, FFileTime, FFileTime, -1.0);
  if (OnFileDone) OnFileDone(this, FCurrentFile);
  StartDownload(false);
}

void TauAutoUpgrader::TransferProgress(TObject*, const std::string&, Integer FileSize, Integer BytesRead,
                                       Integer ElapsedTime, Integer EstimatedTimeLeft, Byte PercentsDone,
                                       Single TransferRate, TStream*) {
  if (FInfoMode) return;
  const Integer count = std::max<Integer>(FFiles->Count(), 1);
  // This is integer division: halfway through the second of four files, 50 / 4 gives 12, to which
  // the share of the files before it is added. The count of at least 1 rules out a division by
  // zero, and the cap of 255 keeps the sum within a Byte.
  const Integer total = PercentsDone / count + PercentOf(FFileIndex, count);
  const Byte totalPercents = static_cast<Byte>(std::min<Integer>(total, 255));
  if (OnProgress)
    OnProgress(this, URL, FileSize, BytesRead, ElapsedTime, EstimatedTimeLeft, PercentsDone, totalPercents,
               TransferRate);
  // The remaining seconds are split into hours, minutes and seconds: 3725 gives 1, 2 and 5.
  UpgraderUI()->WizardProgress(
      PercentsDone, totalPercents, FormatText(upgrader::txTransferRate, {static_cast<double>(TransferRate)}),
      FormatText(upgrader::txTimeLeft,
                 {EstimatedTimeLeft / 3600, (EstimatedTimeLeft / 60) % 60, EstimatedTimeLeft % 60}));
}

void TauAutoUpgrader::ConnectionLost(TObject*, const std::string&, Integer, Integer, TStream*) {
  if (OnConnLost) OnConnLost(this);
  if (ShowsMessage(mConnLost)) ShowError(upgrader::txConnectionLost, u"");
  // StopAll and not Abort, so OnAborted does not fire on top of OnConnLost.
  StopAll();
}

void TauAutoUpgrader::HTTPError(TObject*, Integer StatusCode, TStream*) {
  if (FInfoMode) {
    if (OnNoInfoFile) OnNoInfoFile(this);
    if (ShowsMessage(mNoInfoFile)) ShowError(upgrader::txNoInfoFile, u"");
    return;
  }
  LostFile(StatusCode);
}

void TauAutoUpgrader::LostFile(Integer StatusCode) {
  bool continueUpgrade = false;
  if (OnLostFile) OnLostFile(this, URL, StatusCode, continueUpgrade);
  // Yes turns the upgrade on even if OnLostFile left it off; No does not take back a true from the
  // handler. Going on skips to the next file, while stopping goes through Abort, which also
  // deletes the finished downloads.
  if (ShowsMessage(mLostFile) &&
      UpgraderUI()->MessageBox(FormatText(upgrader::txFileNotFound, {URLToFileName(URL)}),
                               GetText(upgrader::txError) + u" #" + AnsiToWide(IntToStr(StatusCode)),
                               upgrader::MB_YESNO | upgrader::MB_ICONEXCLAMATION) == upgrader::IDYES)
    continueUpgrade = true;
  if (continueUpgrade)
    StartDownload(false);
  else
    Abort();
}

void TauAutoUpgrader::NoResponse(TObject*) {
  const std::string host = URLHostName();
  if (OnHostUnreachable) OnHostUnreachable(this, URL, host);
  // An automatic check fails without a message and the timer starts again. FAutoChecking must be
  // cleared first, because UpdateTimer starts nothing while it is set.
  if (FAutoStarted) {
    FAutoChecking = false;
    UpdateTimer();
  } else if (ShowsMessage(mHostUnreachable)) {
    ShowError(upgrader::txHostUnreachable, FormatText(upgrader::txHostUnreachable, {"'http://" + host + "'"}));
  }
  StopAll();
}

void TauAutoUpgrader::AuthRequest(TObject*, const std::string& Realm, bool& TryAgain) {
  if (OnPasswordRequest) OnPasswordRequest(this, Realm, TryAgain);
  // The password window opens only if the handler has not already settled on another try.
  if (!TryAgain && ShowsMessage(mPasswordRequest)) TryAgain = UpgraderUI()->AskPassword(this);
  if (!TryAgain) Abort();
}

void TauAutoUpgrader::FailedWithoutAnswer() {
  // No answer of its own (the download could not be written, or the
  // request broke down): as a missing info file, or as a lost file.
  if (FInfoMode) {
    if (OnNoInfoFile) OnNoInfoFile(this);
    if (ShowsMessage(mNoInfoFile)) ShowError(upgrader::txNoInfoFile, u"");
  } else {
    // There is no HTTP status here, so 0 goes to OnLostFile and into the message's title.
    LostFile(0);
  }
}

// ----------------------------------------------------------------- hand-over

void TauAutoUpgrader::RunUpgradeHelper(const std::string& Params) {
  auto fail = [&](const std::string& why) {
    UpgraderUI()->MessageBox(AnsiToWide("The upgrade helper could not be started (" + why + ")."),
                             GetText(upgrader::txWizardCaption), upgrader::MB_OK | upgrader::MB_ICONERROR);
  };
  std::string folder;
  if (!HelperFolder(folder)) return fail("no private temporary folder");
  const std::string path = folder + "Upgrader3.exe";
  const std::string native = os::ResolvePath(path).Native;
  // Only a file written just now is started: an older or foreign one is removed first.
  unlink(native.c_str());
  TMemoryStream helper;
  if (!ResourceToStream(HInstance, "AUUPG", "AUUPG", &helper)) return fail("resource missing");
  // With O_EXCL the call fails if anything has taken the name since the unlink, so the bytes go
  // into a new file. Mode 0700 lets this user run it.
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(path);
  const char* bytes = static_cast<const char*>(helper.Memory());
  size_t left = static_cast<size_t>(helper.GetSize());
  bool written = true;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (left > 0) {
    ssize_t n = write(fd, bytes, left);
    if (n <= 0) {
      written = false;
      break;
    }
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  // The file is closed before WinExec because Linux refuses to run a program that is still open
  // for writing. A failed close counts as a failed write, since some write errors are reported
  // only there.
  if (close(fd) != 0) written = false;
  if (!written) {
    unlink(native.c_str());
    return fail(path);
  }
  const std::string command = Quoted(path) + " " + Quoted(ProgramFileName()) + " " + Params;
  // WinExec reports success with a value above 31.
  if (WinExec(command.c_str(), SW_SHOWNORMAL) <= 31) return fail(path);
  // Set before closing begins, so that a StopAll on the way out leaves the downloads in place for
  // the helper.
  FRestarting = true;
  if (OnDoOwnCloseAppMethod)
    OnDoOwnCloseAppMethod(this);
  else
    CloseApplication();
}
