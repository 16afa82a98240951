/*
 * Opens, closes, creates, repairs and converts a database file for a component that belongs to a
 * session and has data sets working on it. Settings stay in the component and are copied into an
 * engine handle when one is made; later calls go through FHandle, which is either the component's
 * own FOwnHandle or one borrowed through the session. DoConnect obtains the handle and may send
 * the file through Repair, where ConvertDatabase copies it table by table into a new file that
 * then takes the old name. DoDisconnect takes things down in a fixed order: queries, other data
 * sets, borrowers, handle. While the component is being loaded the setters here store values, and
 * Loaded acts on them.
 */
#include "engine/components/abs_database.h"

#include <cstdio>

#include "engine/components/abs_dataset.h"
#include "engine/components/abs_pass_dialog.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_session.h"
#include "engine/components/abs_table.h"
#include "engine/components/abs_wait_form.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/foundation/temporary_name.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/rollback_journal.h"
#include "platform/db/db_error.h"
#include "platform/rtl/format.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {
// Runs Action when the scope ends, however it ends.
template <class F>
class TFinally {
 public:
  explicit TFinally(F Action) : FAction(std::move(Action)) {}
  ~TFinally() { FAction(); }
  // A copy would run the action a second time, for instance unlocking a session twice.
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F FAction;
};
}  // namespace

// Each of the three steps decides for itself: the program's handler if there is one, otherwise the
// wait form, otherwise nothing in silent mode. The lambdas capture by value, so events, text and
// SilentMode are fixed when the handlers are made and later changes to the component do not reach
// a running operation. Sender is captured as a pointer and must outlive the handlers.
TABSProgressHandlers ProgressHandlersFor(TObject* Sender, const TNotifyEvent& Before, const TABSOperationProgressEvent& Progress,
                                         const TNotifyEvent& After, bool SilentMode, const AnsiString& Text) {
  TABSProgressHandlers h;
  h.Before = [=] {
    if (Before)
      Before(Sender);
    else if (!SilentMode)
      GetWaitForm()->ShowProgress(Text);
  };
  h.Progress = [=](Integer PercentDone, bool& Continue) {
    if (Progress) {
      Progress(Sender, PercentDone, Continue);
    } else if (!SilentMode) {
      TfrmWait* w = GetWaitForm();
      w->SetPercent(PercentDone);
      // A press of the abort button is a queued message, so it has to be processed before the flag
      // is read. Other events of the program can run here too, in the middle of the operation.
      Application->ProcessMessages();
      Continue = !w->GetAbortPressed();
    }
  };
  h.After = [=] {
    if (After)
      After(Sender);
    else if (!SilentMode)
      GetWaitForm()->Finish();
  };
  return h;
}

// An owner that is a session becomes this component's session; with any other owner, or none, the
// default session is taken, if there is one.
TABSDatabase::TABSDatabase(TComponent* AOwner) : TComponent(AOwner) {
  auto* s = dynamic_cast<TABSSession*>(AOwner);
  FSession = s != nullptr ? s : engine_components::Sessions().GetDefaultSession();
  if (FSession != nullptr) {
    FSessionName = FSession->GetSessionName();
    FSession->AddDatabase(this);
  }
}

// No exception may leave a destructor, so a failed disconnect is swallowed and the rest still
// runs. The data sets are then told to drop their pointer to this component before it leaves its
// session. DatabaseGone must not change FDataSets, because the loop is iterating over it.
TABSDatabase::~TABSDatabase() {
  try {
    DoDisconnect();
  } catch (...) {
  }
  for (TABSDataSet* ds : FDataSets) ds->DatabaseGone(this);
  FDataSets.clear();
  if (FSession != nullptr) FSession->RemoveDatabase(this);
}

// Properties bound to a setter act when assigned: Connected opens or closes the database. Those
// bound straight to a field, such as Exclusive or PageCacheSize, have no effect on an open handle;
// ApplySettings passes them on at the next open.
void TABSDatabase::DescribeClass(TClassBuilder<TABSDatabase>& c) {
  c.Property("Connected", &TABSDatabase::GetConnected, &TABSDatabase::SetConnected).Default(false);
  c.Property("CurrentVersion", &TABSDatabase::GetCurrentVersion).Stored(false);
  c.Property("DatabaseFileName", &TABSDatabase::GetDatabaseFileName, &TABSDatabase::SetDatabaseFileName);
  c.Property("DatabaseName", &TABSDatabase::GetDatabaseName, &TABSDatabase::SetDatabaseName);
  c.Property("Exclusive", &TABSDatabase::Exclusive).Default(false);
  c.Property("Password", &TABSDatabase::Password);
  c.Property("ReadOnly", &TABSDatabase::GetReadOnly, &TABSDatabase::SetReadOnly).Default(false);
  c.Property("HandleShared", &TABSDatabase::HandleShared).Default(false);
  c.Property("KeepConnection", &TABSDatabase::GetKeepConnection, &TABSDatabase::SetKeepConnection).Default(true);
  c.Property("MaxConnections", &TABSDatabase::MaxConnections).Default(500);
  c.Property("MultiUser", &TABSDatabase::MultiUser).Default(false);
  c.Property("SessionName", &TABSDatabase::GetSessionName, &TABSDatabase::SetSessionName);
  c.Property("SilentMode", &TABSDatabase::SilentMode).Default(false);
  c.Property("DisableTempFiles", &TABSDatabase::DisableTempFiles).Default(false);
  c.Property("PageCacheSize", &TABSDatabase::PageCacheSize).Default(DefaultPageCacheSize);
  c.Property("OnPassword", &TABSDatabase::OnPassword);
  c.Property("BeforeRepair", &TABSDatabase::BeforeRepair);
  c.Property("OnRepairProgress", &TABSDatabase::OnRepairProgress);
  c.Property("AfterRepair", &TABSDatabase::AfterRepair);
  c.Property("BeforeCompact", &TABSDatabase::BeforeCompact);
  c.Property("OnCompactProgress", &TABSDatabase::OnCompactProgress);
  c.Property("AfterCompact", &TABSDatabase::AfterCompact);
  c.Property("BeforeChangePassword", &TABSDatabase::BeforeChangePassword);
  c.Property("OnChangePasswordProgress", &TABSDatabase::OnChangePasswordProgress);
  c.Property("AfterChangePassword", &TABSDatabase::AfterChangePassword);
  c.Property("OnNeedRepair", &TABSDatabase::OnNeedRepair);
  c.Property("BeforeChangeDatabaseSettings", &TABSDatabase::BeforeChangeDatabaseSettings);
  c.Property("OnChangeDatabaseSettingsProgress", &TABSDatabase::OnChangeDatabaseSettingsProgress);
  c.Property("AfterChangeDatabaseSettings", &TABSDatabase::AfterChangeDatabaseSettings);
}

// SetConnected kept the streamed value aside because the file name, session and password might not
// have been read yet. Now they are, so the connection can be made; DoConnect attaches the session
// itself, hence the two branches.
void TABSDatabase::Loaded() {
  inherited::Loaded();
  if (FStreamedConnected)
    SetConnected(true);
  else
    AttachSession();
}

void TABSDatabase::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  // A session other than the default one is going away: the database is closed while the session
  // can still be notified, then forgets it. With the name cleared, the next AttachSession looks up
  // the empty session name.
  if (Operation == opRemove && AComponent == FSession && FSession != nullptr && !FSession->IsDefault()) {
    DoDisconnect();
    FSession->RemoveDatabase(this);
    FSession = nullptr;
    FSessionName.clear();
  }
}

void TABSDatabase::AttachSession() {
  TABSSession* s = engine_components::Sessions().GetSession(FSessionName);
  if (s == FSession) return;
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = s;
  FSession->AddDatabase(this);
}

void TABSDatabase::CheckDatabaseName() const {
  if (FDatabaseName.empty() && !CreatedBySession) DatabaseError("Database name missing", this);
}

void TABSDatabase::CheckInactive() const {
  if (GetConnected()) DatabaseError("Cannot perform this operation on an open database", this);
}

void TABSDatabase::CheckActive() const {
  if (!GetConnected()) DatabaseError("Cannot perform this operation on a closed database", this);
}

void TABSDatabase::SetConnected(bool Value) {
  if (InState(csLoading)) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value)
    DoConnect();
  else
    DoDisconnect();
}

// Runs before a name or session changes, so a refusal leaves the component as it was. Two
// components may bear one name if both have HandleShared, which is what lets one borrow the
// other's handle. A database the session made itself that has no references and no data sets is
// deleted to free the name. Any other clash is an error.
void TABSDatabase::CheckDuplicate(TABSSession* Session, const AnsiString& Name) {
  if (Session == nullptr) return;
  TABSDatabase* other = Session->FindDatabase(Name);
  if (other == nullptr || other == this) return;
  if (HandleShared && other->HandleShared) return;
  if (other->CreatedBySession && other->RefCount == 0 && other->GetDataSetCount() == 0) {
    delete other;
    return;
  }
  DatabaseError("Cannot perform this operation on an open database", this);
}

void TABSDatabase::SetDatabaseName(const AnsiString& Value) {
  if (InState(csLoading)) {
    FDatabaseName = Value;
    return;
  }
  if (Value == FDatabaseName) return;
  CheckInactive();
  CheckDuplicate(FSession, Value);
  FDatabaseName = Value;
}

void TABSDatabase::SetSessionName(const AnsiString& Value) {
  if (InState(csLoading)) {
    FSessionName = Value;
    return;
  }
  if (Value == FSessionName) return;
  CheckInactive();
  // Only a session that already exists can hold a clashing name, so it is looked up with
  // FindSession and the check is skipped when there is none.
  if (TABSSession* s = engine_components::Sessions().FindSession(Value)) CheckDuplicate(s, FDatabaseName);
  FSessionName = Value;
  if (!InState(csDestroying)) AttachSession();
}

void TABSDatabase::SetDatabaseFileName(const AnsiString& Value) {
  if (Value == FDatabaseFileName) return;
  // Unlike a change of the database name, which is refused while connected, a change of file
  // closes the open database and its data sets.
  if (!InState(csLoading)) DoDisconnect();
  FDatabaseFileName = Value;
}

void TABSDatabase::SetKeepConnection(bool Value) {
  FKeepConnection = Value;
  // RefCount above zero means the connection is still in use, so it is kept for now.
  if (!Value && RefCount == 0 && !InState(csLoading)) DoDisconnect();
}

// The handler is asked first, even in silent mode; without one, silent mode counts as a refusal.
// True alone is not enough: OpenHandle also expects Password to have changed.
bool TABSDatabase::AskPassword() {
  bool cont = false;
  if (OnPassword) {
    OnPassword(this, cont);
    return cont;
  }
  if (SilentMode) return false;
  return ShowPasswordDialog(this, FDatabaseName);
}

bool TABSDatabase::AgreeToConvert() {
  // The copy rewrites the whole file: never without a word. A program that
  // shows no messages converts only when its handler asks for it, and
  // otherwise works on the file as it is.
  if (SilentMode) {
    bool convert = false;
    if (OnNeedRepair) OnNeedRepair(this, convert);
    return convert;
  }
  // The message has just an OK button, so outside silent mode the conversion goes ahead once it is
  // closed, and OnNeedRepair is not consulted.
  MessageDlg("Database file you are opening is of old format. It will be converted to the current Reduzeri "
             "Vizirada format now. It is recommended to make a backup of the database before continuing.",
             mtInformation, TMsgDlgButtons{mbOK}, 0);
  return true;
}

bool TABSDatabase::AskRepair() {
  bool repair = false;
  if (OnNeedRepair) {
    OnNeedRepair(this, repair);
    return repair;
  }
  if (FNoQuestions || SilentMode) return false;
  return MessageDlg("Database file was not correctly closed last time. Do you want to repair it?", mtConfirmation,
                    TMsgDlgButtons{mbYes, mbNo}, 0) == mrYes;
}

void TABSDatabase::ApplySettings(TABSLocalSession& Handle) const {
  Handle.DatabaseName = FDatabaseName;
  Handle.DatabaseFileName = FDatabaseFileName;
  Handle.PageSize = PageSize;
  Handle.PagesPerExtent = PagesPerExtent;
  Handle.MaxConnections = MaxConnections;
  Handle.PageCacheSize = PageCacheSize;
  Handle.ReadOnly = FReadOnly;
  Handle.Exclusive = Exclusive;
  Handle.MultiUser = MultiUser;
  Handle.GetPasswordRecord()->Password = Password;
  Handle.GetPasswordRecord()->CryptoAlgorithm = CryptoAlgorithm;
}

// Tries to connect until it succeeds or there is no new password to try. The session object stays
// local until then, so a failure leaves FHandle and FOwnHandle untouched.
void TABSDatabase::OpenHandle() {
  auto h = std::make_unique<TABSLocalSession>();
  for (;;) {
    // Repeated on each pass, since AskPassword may have changed Password. If "a" is refused and
    // the handler sets "b", the next pass tries "b"; if it leaves "a", the error goes to the
    // caller.
    ApplySettings(*h);
    try {
      h->SetConnected(true);
      break;
    } catch (const EABSException& e) {
      if (e.NativeError != 30445) throw;
      // A handler that answers with the password just refused would ask
      // for ever: the refusal stands then.
      const AnsiString refused = Password;
      if (!AskPassword() || Password == refused) throw;
    }
  }
  FOwnHandle = std::move(h);
  FHandle = FOwnHandle.get();
}

void TABSDatabase::DoConnect() {
  CheckDatabaseName();
  AttachSession();
  FSession->SetActive(true);
  // A borrowed handle is already open, so the lock, the repair and conversion questions and the
  // dbOpen notification below are all skipped. FSharedHandle records that this component must not
  // close it.
  if (HandleShared) {
    if (TABSLocalSession* h = FSession->FindSharedHandle(FDatabaseName)) {
      FHandle = h;
      FSharedHandle = true;
      return;
    }
  }
  // The lock stays held through a repair or conversion, where the target database locks the same
  // session again in CreateDatabase and in its own DoConnect. LockSession therefore has to allow
  // nested calls.
  FSession->LockSession();
  TFinally unlock([this] { FSession->UnlockSession(); });
  OpenHandle();
  auto* disk = dynamic_cast<TABSDiskDatabaseData*>(FHandle->GetDatabaseData());
  // ConvertDatabase opens this same component with FNoQuestions set; without that test the open
  // inside a repair would start another repair.
  if (disk != nullptr && disk->RepairNeeded && !FNoQuestions && AskRepair()) {
    // The copy connects on its own; this component opens the repaired file.
    DoDisconnect();
    AnsiString error;
    if (!Repair(error)) throw EABSException(abs_error::kCannotRepairDatabase, "Cannot repair database: %s", {error});
    OpenHandle();
  } else if (disk != nullptr && !disk->RepairNeeded && !FNoQuestions && disk->GetDiskPageManager() != nullptr &&
             IsOlderFormatVersion(disk->GetDiskPageManager()->GetHeader().GetVersion(), DatabaseFormatVersion) &&
             AgreeToConvert()) {
    // A file of an older format is copied into the current one, as a
    // repair does, and the copy opened.
    DoDisconnect();
    AnsiString error;
    if (!Repair(error)) throw EABSException(abs_error::kCannotConvertDatabase, "Cannot convert database: %s", {error});
    OpenHandle();
  }
  FSession->DBNotification(TABSSession::dbOpen, this);
}

// Closing data sets can lead back here, so FClosing turns a nested call into a no-op. The handle
// goes last, because the data sets and the borrowing components work on it until they are closed.
void TABSDatabase::DoDisconnect() {
  if (FHandle == nullptr) return;
  if (FClosing) return;
  FClosing = true;
  TFinally done([this] { FClosing = false; });
  if (FSession != nullptr) FSession->DBNotification(TABSSession::dbClose, this);
  // Queries first, open or prepared (closing one may close others; a
  // processor works on this handle's session), then the rest from the
  // last to the first.
  for (bool found = true; found;) {
    found = false;
    for (TABSDataSet* ds : FDataSets) {
      if (auto* q = dynamic_cast<TABSQuery*>(ds); q != nullptr && (q->GetActive() || q->GetPrepared())) {
        q->Disconnect();
        found = true;
        break;
      }
    }
  }
  // The index is checked again because closing one data set may remove others. With three in the
  // list, if closing number 2 leaves one, index 1 is skipped and index 0 is still closed.
  for (size_t i = FDataSets.size(); i-- > 0;)
    if (i < FDataSets.size()) FDataSets[i]->Close();
  // Databases that borrowed this handle lose it with it.
  if (!FSharedHandle && FSession != nullptr) {
    for (Integer i = 0; i < FSession->GetDatabaseCount(); ++i) {
      TABSDatabase* db = FSession->GetDatabase(i);
      if (db != this && db->FSharedHandle && db->FHandle == FHandle) db->DoDisconnect();
    }
  }
  // A borrower just forgets the pointer; the component that opened the handle disconnects and
  // frees it.
  if (!FSharedHandle && FOwnHandle) {
    FOwnHandle->SetConnected(false);
    FOwnHandle.reset();
  }
  FHandle = nullptr;
  FSharedHandle = false;
  RefCount = 0;
}

void TABSDatabase::AddDataSet(TABSDataSet* DataSet) {
  for (TABSDataSet* ds : FDataSets)
    if (ds == DataSet) return;
  FDataSets.push_back(DataSet);
}

void TABSDatabase::RemoveDataSet(TABSDataSet* DataSet) {
  for (auto it = FDataSets.begin(); it != FDataSets.end(); ++it) {
    if (*it == DataSet) {
      FDataSets.erase(it);
      return;
    }
  }
}

// Works through a temporary handle of its own, so the component is still closed afterwards and has
// to be opened separately.
void TABSDatabase::CreateDatabase() {
  CheckDatabaseName();
  AttachSession();
  FSession->SetActive(true);
  CheckInactive();
  FSession->LockSession();
  TFinally unlock([this] { FSession->UnlockSession(); });
  TABSLocalSession h;
  ApplySettings(h);
  h.CreateDatabase();
}

void TABSDatabase::DeleteDatabase() {
  CheckDatabaseName();
  AttachSession();
  CheckInactive();
  // If the file cannot be deleted, the error leaves before its journal is touched. The result of
  // the second remove is ignored, as there may be no journal.
  if (std::remove(FDatabaseFileName.c_str()) != 0)
    DatabaseErrorFmt("Cannot delete database file '%s'", {FDatabaseFileName}, this);
  std::remove(TABSRollbackJournal::JournalFileNameOf(FDatabaseFileName).c_str());
}

void TABSDatabase::TruncateDatabaseFile() {
  CheckDatabaseName();
  AttachSession();
  CheckInactive();
  const bool exclusive = Exclusive;
  TFinally restore([&] { Exclusive = exclusive; });
  Open();
  TFinally close([this] { DoDisconnect(); });
  FHandle->TruncateDatabaseFile();
}

void TABSDatabase::StartTransaction() {
  CheckActive();
  // The flag belongs to the handle, so components sharing one handle also share its transaction: a
  // start by the second is refused while the first's is running.
  if (FHandle->InTransaction) DatabaseError("Database already in transaction", this);
  FHandle->StartTransaction();
}

void TABSDatabase::Commit(bool FlushBuffers) {
  CheckActive();
  FHandle->Commit(FlushBuffers);
}

void TABSDatabase::Rollback() {
  CheckActive();
  FHandle->Rollback();
}

bool TABSDatabase::InTransaction() const { return FHandle != nullptr && FHandle->InTransaction != 0; }

// A closed database is opened just for this call and closed again, also when reading the names
// fails. TableExists, by contrast, leaves it open.
void TABSDatabase::GetTableNames(TStrings& List) {
  if (GetConnected()) {
    FHandle->GetTableNames(List);
    return;
  }
  Open();
  TFinally close([this] { DoDisconnect(); });
  FHandle->GetTableNames(List);
}

bool TABSDatabase::TableExists(const AnsiString& TableName) {
  Open();
  return FHandle->TableExists(TableName);
}

TABSProgressHandlers TABSDatabase::RepairHandlers() {
  return ProgressHandlersFor(this, BeforeRepair, OnRepairProgress, AfterRepair, SilentMode, "Repairing Database...");
}

// Copies the file to a ".tmp" beside it and puts the copy in its place: data.abs goes through
// data.abs.tmp. A true result can come with text in ErrorText, which means the copy was made but
// some things could not be copied; the original is then kept as data.abs.bak.
bool TABSDatabase::Repair(AnsiString& ErrorText) {
  const AnsiString target = FDatabaseFileName + ".tmp";
  bool ok = false;
  ErrorText.clear();
  try {
    ok = ConvertDatabase(target, ErrorText, RepairHandlers(), MaxConnections, PagesPerExtent, PageSize,
                         CryptoAlgorithm, Password, true);
  } catch (const Exception& e) {
    if (ErrorText.empty()) ErrorText = e.Message;
    ok = false;
  }
  if (ok) {
    // A copy that lost something keeps the original beside it; the copy
    // takes the file's name in one step, so that no moment is without one.
    if (!ErrorText.empty()) {
      const AnsiString backup = FDatabaseFileName + ".bak";
      std::remove(backup.c_str());
      ok = std::rename(FDatabaseFileName.c_str(), backup.c_str()) == 0;
    }
    if (ok) ok = std::rename(target.c_str(), FDatabaseFileName.c_str()) == 0;
    // A journal of the replaced file must never be applied to the copy.
    if (ok) std::remove(TABSRollbackJournal::JournalFileNameOf(FDatabaseFileName).c_str());
    // The text is set only if empty, so that the log of what the copy lost is not overwritten.
    if (!ok && ErrorText.empty()) ErrorText = "Cannot replace the database file";
  }
  if (!ok) {
    if (ErrorText.empty()) ErrorText = "Unknown error";
    std::remove(target.c_str());
    std::remove(TABSRollbackJournal::JournalFileNameOf(target).c_str());
  }
  return ok;
}

// Copies the tables one by one into a new file at Target. With IgnoreErrors, problems are gathered
// in Error and the result can still be true; without it, the first one is thrown. False is
// returned when the progress handler stops the copy, or when the target cannot be made and errors
// are ignored.
bool TABSDatabase::ConvertDatabase(const AnsiString& Target, AnsiString& Error, const TABSProgressHandlers& Handlers,
                                   Integer AMaxConnections, Integer APagesPerExtent, Integer APageSize,
                                   Byte ACryptoAlgorithm, const AnsiString& APassword, bool IgnoreErrors) {
  CheckDatabaseName();
  AttachSession();
  CheckInactive();
  if (Handlers.Before) Handlers.Before();
  // Guards run in reverse order of declaration: the source is closed first, then the target
  // component is destroyed, and After is called last.
  TFinally after([&] {
    if (Handlers.After) Handlers.After();
  });
  Error.clear();
  auto target = std::make_unique<TABSDatabase>(nullptr);
  target->SetSessionName(FSessionName);
  target->SetDatabaseFileName(Target);
  // The target joins the same session as the source, so it needs a name that does not clash there.
  target->SetDatabaseName(MakeTemporaryName("TempDatabase"));
  target->Password = APassword;
  target->CryptoAlgorithm = ACryptoAlgorithm;
  target->MaxConnections = AMaxConnections;
  target->PagesPerExtent = APagesPerExtent;
  target->PageSize = APageSize;
  target->SilentMode = true;
  try {
    target->CreateDatabase();
    target->Open();
  } catch (const Exception& e) {
    const AnsiString text = Format("Create database error: '%s'", {e.Message});
    Error += text;
    if (!IgnoreErrors) throw EABSException(30449, text);
    return false;
  }

  const bool exclusive = Exclusive;
  // Declared before the source is opened, so the settings come back on every way out. After a
  // complete copy the source is already closed, FHandle is null and the flag is left alone.
  TFinally restore([&] {
    FNoQuestions = false;
    if (FHandle != nullptr) {
      try {
        FHandle->SetFreeSpaceFlag(false);
      } catch (...) {
      }
    }
    DoDisconnect();
    Exclusive = exclusive;
  });
  Exclusive = true;
  FNoQuestions = true;
  const bool silent = SilentMode;
  // Keeps the password dialog from appearing while the source is opened; an OnPassword handler is
  // still asked. Progress display is not affected by this, since Repair built its handlers earlier
  // with the original value.
  SilentMode = true;
  try {
    Open();
  } catch (...) {
    SilentMode = silent;
    throw;
  }
  SilentMode = silent;
  FHandle->SetFreeSpaceFlag(true);

  TStringList names;
  FHandle->GetTableNames(names);
  const Integer n = names.GetCount();
  for (Integer i = 0; i < n; ++i) {
    const AnsiString name = names.Get(i);
    bool cont = true;
    try {
      TABSTable table(nullptr);
      table.SetSessionName(FSessionName);
      table.SetDatabaseName(FDatabaseName);
      table.SetTableName(name);
      table.Open();
      table.Close();
      AnsiString log;
      // Each table gets its own slice of the percentage: with four tables, the second (i = 1) runs
      // from 25 to 49 and the last from 75 to 99, leaving 100 for the end.
      table.CopyTableWith(name, log, i * 100 / n, (i + 1) * 100 / n - 1, true, true, IgnoreErrors, APassword, Target,
                          cont, Handlers.Progress);
      Error += log;
    } catch (const Exception& e) {
      const AnsiString text = Format("Problem occured while copying table '%s': '%s'", {name, e.Message});
      Error += text;
      if (!IgnoreErrors) throw EABSException(20199, text);
    }
    // The progress handler cleared the flag, so the remaining tables are not copied and Repair
    // discards the partial file.
    if (!cont) return false;
  }
  FHandle->SetFreeSpaceFlag(false);
  DoDisconnect();
  bool cont = true;
  // The copy is complete, so a request to stop at this point is ignored.
  if (Handlers.Progress) Handlers.Progress(100, cont);
  // TruncateDatabaseFile requires a closed component and opens the file itself.
  target->Close();
  target->TruncateDatabaseFile();
  return IgnoreErrors || Error.empty();
}
