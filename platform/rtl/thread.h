#pragma once
// Threads and synchronisation: TThread, the main-thread call queue behind
// Synchronize and Queue, TEvent, Sleep and thread identities.
//
// The main thread is the thread that first touched this module (the
// program's initial thread, as the module sets itself up before main runs);
// SetMainThread makes the calling thread the main thread instead (tests).
// Work that other threads hand to the main thread waits in one queue until
// the main thread calls CheckSynchronize: the UI loop does so whenever the
// wake-up hook (SetWakeMainThread) tells it something arrived, and every
// wait on the main thread (TThread::WaitFor, the destructor) serves the
// queue itself, so a worker that synchronises while the main thread waits
// for it still completes.
//
// TThread thread-safety: Terminate, Terminated, Suspend, Resume, Finished
// and WaitFor may be called from any thread; the other members are set
// before the thread starts. Invariants: Execute runs at most once; the
// object outlives its run unless FreeOnTerminate is set, in which case the
// run deletes it after OnTerminate.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/types.h"

VELTO_DECLARE_EXCEPTION(EThread, Exception)

class TThread;

using TThreadMethod = std::function<void()>;
using TThreadNotifyEvent = std::function<void(TThread* Sender)>;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The operating system's number for the calling thread.
Cardinal GetCurrentThreadId();
Cardinal MainThreadID();
bool IsMainThread();
// Makes the calling thread the main thread.
void SetMainThread();

// Runs what other threads queued for the main thread, waiting up to Timeout
// ms for something to arrive when nothing is queued. Returns whether
// anything ran. Must be called on the main thread (else EThread). An
// exception from a synchronised method goes back to the waiting worker;
// one from a queued method propagates from here (the rest stay queued).
bool CheckSynchronize(Integer Timeout = 0);

// Called (on the queuing thread) whenever work is queued for the main
// thread, so that a loop sleeping elsewhere can wake up and call
// CheckSynchronize. Empty by default.
void SetWakeMainThread(std::function<void()> Hook);

// Sleeps the calling thread; 0 yields.
void Sleep(Cardinal Milliseconds);

class TThread {
 public:
  // The thread starts in AfterConstruction unless CreateSuspended; use
  // Create<T>(...) to build and start in one step.
  explicit TThread(bool CreateSuspended);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Terminates, resumes and waits for a running thread (serving the main
  // thread's queue while waiting on it). Members of a descendant are gone
  // by then: a descendant whose Execute uses its own members calls
  // Terminate() and WaitFor() in its own destructor first.
  virtual ~TThread();

  // Builds a T and starts it unless it was created suspended. The caller
  // owns the result, unless FreeOnTerminate is set.
  template <class T, class... Args>
  static T* Create(Args&&... args) {
    T* t = new T(std::forward<Args>(args)...);
    t->AfterConstruction();
    return t;
  }
  // Starts the thread unless it was created suspended.
  void AfterConstruction();

  // Starts a thread that never ran, or lets a suspended one go on.
  void Resume();
  void Start() { Resume(); }
  // Suspension is cooperative: the thread stops at its next Synchronize,
  // Queue or CheckSuspended call (at once when it suspends itself).
  void Suspend();
  void SetSuspended(bool Value);
  bool Suspended() const;

  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  bool Finished() const { return FFinished; }
  // Waits until Execute and OnTerminate are done and returns ReturnValue.
  // Returns at once for a thread that never started. Raises EThread when
  // called by the thread itself or for a FreeOnTerminate thread.
  Integer WaitFor();

  Cardinal ThreadID() const { return FThreadID; }
  // Stored only: every thread runs at the system's normal priority.
  TThreadPriority GetPriority() const { return FPriority; }
  void SetPriority(TThreadPriority Value) { FPriority = Value; }
  // What escaped Execute, if anything.
  std::exception_ptr FatalException() const { return FFatalException; }

  // Runs Method on the main thread and returns when it has run; an
  // exception it raised is raised again here. On the main thread it simply
  // runs Method.
  void Synchronize(const TThreadMethod& Method);
  static void Synchronize(TThread* AThread, const TThreadMethod& Method);
  // Hands Method to the main thread and returns at once (on the main thread
  // it runs at once). Methods queued for a thread that is destroyed before
  // they ran are dropped.
  void Queue(const TThreadMethod& Method);
  static void Queue(TThread* AThread, const TThreadMethod& Method);
  static void RemoveQueuedEvents(TThread* AThread);

  // The TThread whose Execute runs on the calling thread, or nullptr.
  static TThread* CurrentThread();

  std::atomic<bool> FreeOnTerminate{false};
  // Runs on the main thread (through Synchronize) after Execute.
  TThreadNotifyEvent OnTerminate;
  Integer ReturnValue = 0;

 protected:
  virtual void Execute() = 0;
  // Calls OnTerminate through Synchronize.
  virtual void DoTerminate();
  // Blocks while the thread is suspended.
  void CheckSuspended();

 private:
  static void ThreadProc(TThread* Self);

  std::thread FThread;
  const bool FCreateSuspended;
  bool FStarted = false;  // guarded by the module's lock
  bool FSuspended = true;  // guarded by the module's lock
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<Cardinal> FThreadID{0};
  TThreadPriority FPriority = tpNormal;
  std::exception_ptr FFatalException;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event that threads wait on. A manual-reset event stays signaled until
// ResetEvent; an auto-reset one lets exactly one waiter through per
// SetEvent. Thread-safe.
class TEvent {
 public:
  explicit TEvent(bool ManualReset = true, bool InitialState = false)
      : FManualReset(ManualReset), FSignaled(InitialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  virtual ~TEvent() = default;

  void SetEvent();
  void ResetEvent();
  // Timeout in ms; 0xFFFFFFFF (INFINITE) waits for ever.
  TWaitResult WaitFor(Cardinal Timeout = 0xFFFFFFFF);

 private:
  std::mutex FMutex;
  std::condition_variable FCondition;
  const bool FManualReset;
  bool FSignaled;
};

// A manual-reset event that starts non-signaled.
class TSimpleEvent : public TEvent {
 public:
  TSimpleEvent() : TEvent(true, false) {}
};
