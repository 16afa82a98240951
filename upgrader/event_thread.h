#pragma once
// The upgrader's worker thread: `TauEventThread` runs three handlers of its
// owner (execute in the worker; exception and terminate on the main
// thread), and `TauCustomThread` is the component that owns one and starts,
// stops and replaces it.
//
// Calls into the main thread go through one process-wide dispatcher (the
// "thread window"), created with the first event thread and released with
// the last: the worker posts the call and waits until the main thread has
// run it. Posting goes to the runtime's main-thread queue (served by
// CheckSynchronize) unless the user-interface layer installs its own poster
// (SetMainThreadPoster); every wait on the main thread keeps serving it
// through the message pump (SetMessagePump).
//
// Stopping a run hard (Kill) cannot end a thread here: it marks the run
// killed, fails the worker's pending and future main-thread calls, calls
// the owner's OnCancel hook (which unblocks network calls) and joins the
// worker. A killed run's handlers get no further calls, and no terminate
// step. Stopped from inside one of the run's own main-thread calls, the
// worker is joined (and its object freed) when that call returns: the call
// may still use the worker's stack.
//
// Thread-safety: the components and the thread objects belong to the main
// thread; the worker touches its thread object only through Synchronize,
// Terminated, Killed and its own run. Invariants: (1) a thread object runs
// at most once (TauCustomThread::Execute always replaces it); (2) a killed
// or destroyed thread object has no worker left running; (3) a synchronised
// method of a killed run never starts.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/thread.h"

// Raised in the worker when its run was stopped hard; it unwinds the run.
VELTO_DECLARE_EXCEPTION(EauThreadKilled, Exception)

class TauCustomThread;

namespace upgrader {

// Hands a call to the main thread (asynchronously). Default: the runtime's
// main-thread queue.
using TMainThreadPoster = std::function<void(std::function<void()>)>;
void SetMainThreadPoster(TMainThreadPoster Poster);
void PostToMainThread(std::function<void()> Call);
// Runs pending main-thread work, waiting briefly for some (one round of the
// message loop). Default: CheckSynchronize with a short wait.
void SetMessagePump(std::function<void()> Pump);
void PumpMessages();

// The dispatcher's state (tests): whether it exists and how many threads use it.
bool ThreadWindowExists();
int ThreadWindowReferences();

}  // namespace upgrader

class TauEventThread : public TObject {
  VELTO_CLASS(TauEventThread, TObject)

 public:
  explicit TauEventThread(TauCustomThread* AOwner);
  ~TauEventThread() override;
  TauEventThread(const TauEventThread&) = delete;
  TauEventThread& operator=(const TauEventThread&) = delete;

  Cardinal ThreadID() const { return FThreadID; }
  TauCustomThread* Owner() const { return FOwner; }

  std::atomic<bool> Terminated{false};
  bool FreeOnTerminate = false;
  Integer ReturnValue = 0;
  bool Done = false;
  TNotifyEvent OnExecute, OnException, OnTerminate;

  bool Running() const { return FRunning; }
  bool Suspended() const;
  // Whether the run was stopped hard (for handlers to give up early).
  bool Killed() const;

  void Terminate() { Terminated = true; }
  // The first Resume starts the run. Later, Suspend holds the worker at its
  // next main-thread call until as many Resumes.
  void Suspend();
  void Resume();
  void SetSuspended(bool Value);
  // Waits for the run to end (serving the main thread's work when called
  // there) and returns ReturnValue.
  Integer WaitFor();

  TThreadPriority GetPriority() const;
  void SetPriority(TThreadPriority Value);
  // The system's priority number, as another program could set it.
  Integer GetWindowsPriority() const { return FPriority; }
  void SetWindowsPriority(Integer Value) { FPriority = Value; }

  // Runs Method on the main thread and returns when it has run; an exception
  // it raised is raised again here. Raises EauThreadKilled once the run was
  // stopped hard. On the main thread, runs Method at once.
  void Synchronize(const std::function<void()>& Method);

  // A fresh, unstarted thread object for the same owner, with Done set and
  // the same priority and handlers.
  TauEventThread* Recreate() const;
  // Stops the run at once, frees this object and returns its replacement.
  TauEventThread* Kill();

  // The thread object whose run is on the calling thread, or null.
  static TauEventThread* Current();

 protected:
  virtual void DoTerminate();
  virtual void Execute();

 private:
  struct TState;
  static void ThreadProc(TauEventThread* Self, std::shared_ptr<TState> State);
  // Marks the run stopped and joins its worker; true when that must wait
  // until the main-thread call in progress returns.
  bool Stop();

  TauCustomThread* FOwner;
  std::shared_ptr<TState> FState;
  std::thread FThread;
  std::atomic<Cardinal> FThreadID{0};
  std::atomic<bool> FRunning{false};
  Integer FPriority = 0;
};

using TauNotifyMethod = TDelegate<void(Integer Param)>;

class TauCustomThread : public TComponent {
  VELTO_CLASS(TauCustomThread, TComponent)

 public:
  explicit TauCustomThread(TComponent* AOwner);
  ~TauCustomThread() override;
  void Loaded() override;

  TauEventThread* Thread() const { return FThread; }
  bool GetSuspended() const { return FSuspended; }
  void SetSuspended(bool Value);
  bool HandleExceptions = true;
  bool FreeOwnerOnTerminate = false;
  bool WaitForFinish = false;
  // Called on the main thread when a run is stopped hard, before the worker
  // is joined: it must make the worker's blocking calls return.
  std::function<void()> OnCancel;

  // Starts a run on a fresh thread (stopping a run in progress at once).
  virtual void Execute();
  void Terminate(bool Hard);
  virtual void Synchronize(const std::function<void()>& Method);
  virtual void SynchronizeNotify(Integer Param, const TauNotifyMethod& Method);

  bool Running() const { return FThread && FThread->Running(); }
  TThreadPriority GetPriority() const { return FThread->GetPriority(); }
  void SetPriority(TThreadPriority Value) { FThread->SetPriority(Value); }
  void SetOnExecute(const TNotifyEvent& Value) { FThread->OnExecute = Value; }
  void SetOnException(const TNotifyEvent& Value) { FThread->OnException = Value; }
  void SetOnTerminate(const TNotifyEvent& Value) { FThread->OnTerminate = Value; }

 private:
  friend class TauEventThread;
  TauEventThread* FThread = nullptr;
  bool FSuspended = true;
  TauNotifyMethod FNotifyMethod;
  Integer FNotifyParam = 0;
};
