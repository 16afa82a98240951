#pragma once
// TABSDatabase: the public database component. It names a database file,
// connects an engine session (TABSLocalSession) to it, asks for the
// password, offers repair, runs transactions and copies the database into
// a new file (repair and conversion).
//
// Not thread-safe: a component belongs to the thread that made it;
// connecting runs under the session's open count (global session section).
// Invariant: Connected exactly while the session handle is set.

#include <functional>
#include <memory>
#include <vector>

#include "engine/components/abs_local_session.h"
#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/rtl/strings.h"

class TABSSession;
class TABSDataSet;

using TABSPasswordEvent = TDelegate<void(TObject* Sender, bool& Continue)>;
using TABSNeedRepairEvent = TDelegate<void(TObject* Sender, bool& Repair)>;
using TABSOperationProgressEvent = TDelegate<void(TObject* Sender, Integer PercentDone, bool& Continue)>;

// The handlers of a long operation: before, progress, after.
struct TABSProgressHandlers {
  std::function<void()> Before;
  std::function<void(Integer PercentDone, bool& Continue)> Progress;
  std::function<void()> After;
};

// The handlers of a long operation of Sender: its own events when
// assigned, otherwise (unless SilentMode) the wait form showing Text, its
// bar and its Abort button.
TABSProgressHandlers ProgressHandlersFor(TObject* Sender, const TNotifyEvent& Before, const TABSOperationProgressEvent& Progress,
                                         const TNotifyEvent& After, bool SilentMode, const AnsiString& Text);

// The engine version that the components report.
inline constexpr const char* ABSCurrentVersion = "4.84 ";

class TABSDatabase : public TComponent {
  VELTO_CLASS(TABSDatabase, TComponent)

 public:
  explicit TABSDatabase(TComponent* AOwner);
  ~TABSDatabase() override;

  bool GetConnected() const { return FHandle != nullptr; }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  AnsiString GetCurrentVersion() const { return ABSCurrentVersion; }
  const AnsiString& GetDatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const AnsiString& Value);
  const AnsiString& GetDatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const AnsiString& Value);
  const AnsiString& GetSessionName() const { return FSessionName; }
  void SetSessionName(const AnsiString& Value);
  bool GetKeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  bool Exclusive = false;
  AnsiString Password;
  bool HandleShared = false;
  Integer MaxConnections = 500;
  bool MultiUser = false;
  bool SilentMode = false;
  bool DisableTempFiles = false;
  // Used when the database is created.
  Byte CryptoAlgorithm = 0;
  Integer PageSize = 4096;
  Integer PagesPerExtent = 8;
  // How far, in kilobytes, the page cache of the database file may grow as
  // the file grows (beyond the pages in use and the few every cache keeps,
  // MinCachedPages). Read when the database connects; components sharing
  // one file share its cache, which grows as far as any of them allows.
  Integer PageCacheSize = DefaultPageCacheSize;

  TABSPasswordEvent OnPassword;
  TNotifyEvent BeforeRepair;
  TNotifyEvent AfterRepair;
  TABSOperationProgressEvent OnRepairProgress;
  TABSNeedRepairEvent OnNeedRepair;
  // Published for the form resources; no operation raises them.
  TNotifyEvent BeforeCompact, AfterCompact, BeforeChangePassword, AfterChangePassword,
      BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
  TABSOperationProgressEvent OnCompactProgress, OnChangePasswordProgress, OnChangeDatabaseSettingsProgress;

  void CreateDatabase();
  void DeleteDatabase();
  void TruncateDatabaseFile();
  void StartTransaction();
  void Commit(bool FlushBuffers = true);
  void Rollback();
  bool InTransaction() const;
  // Connects for the call when disconnected, and disconnects again.
  void GetTableNames(TStrings& List);
  // Connects when disconnected and stays connected.
  bool TableExists(const AnsiString& TableName);
  TABSDataSet* GetDataSet(Integer Index) const { return FDataSets.at(static_cast<size_t>(Index)); }
  Integer GetDataSetCount() const { return static_cast<Integer>(FDataSets.size()); }

  // Copies every table into DatabaseFileName + ".tmp" and puts the copy in
  // place of the file. A copy with errors keeps the original file beside
  // the repaired one as DatabaseFileName + ".bak". Whether it succeeded.
  bool Repair(AnsiString& ErrorText);
  // Copies every table into a new database file Target.
  bool ConvertDatabase(const AnsiString& Target, AnsiString& Error, const TABSProgressHandlers& Handlers,
                       Integer MaxConnections, Integer PagesPerExtent, Integer PageSize, Byte CryptoAlgorithm,
                       const AnsiString& Password, bool IgnoreErrors);

  // Used by the session and the datasets.
  TABSLocalSession* GetHandle() const { return FHandle; }
  TABSSession* GetSession() const { return FSession; }
  bool CreatedBySession = false;
  Integer RefCount = 0;
  void AddDataSet(TABSDataSet* DataSet);
  void RemoveDataSet(TABSDataSet* DataSet);
  // Finds the session named SessionName and registers with it.
  void AttachSession();
  // "Database name missing" when there is no name.
  void CheckDatabaseName() const;
  // Set while the database closes its datasets and disconnects.
  bool IsClosing() const { return FClosing; }

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TABSSession;
  void DoConnect();
  void DoDisconnect();
  void CheckInactive() const;
  void CheckActive() const;
  // Makes (and connects) the session handle; asks for a password while the
  // file refuses the one given.
  void OpenHandle();
  // Copies the connection settings into an engine session.
  void ApplySettings(TABSLocalSession& Handle) const;
  bool AskPassword();
  bool AskRepair();
  // Whether a file of an older format is converted on open: after the
  // old-format notice, or, in SilentMode (no notice), when OnNeedRepair
  // answers yes.
  bool AgreeToConvert();
  // Another database of the same session and name: see SetDatabaseName.
  void CheckDuplicate(TABSSession* Session, const AnsiString& Name);
  TABSProgressHandlers RepairHandlers();

  AnsiString FDatabaseFileName;
  AnsiString FDatabaseName;
  AnsiString FSessionName;
  bool FKeepConnection = true;
  bool FReadOnly = false;
  bool FStreamedConnected = false;
  bool FSharedHandle = false;
  bool FNoQuestions = false;
  bool FClosing = false;
  TABSLocalSession* FHandle = nullptr;
  std::unique_ptr<TABSLocalSession> FOwnHandle;
  TABSSession* FSession = nullptr;
  std::vector<TABSDataSet*> FDataSets;

 public:
  static void DescribeClass(TClassBuilder<TABSDatabase>& c);
};
