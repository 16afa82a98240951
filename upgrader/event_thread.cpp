#include "upgrader/event_thread.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// The thread window: one per process while event threads exist.
struct TThreadWindow {
  std::mutex Lock;
  int Count = 0;
  bool Exists = false;
  upgrader::TMainThreadPoster Poster;
  std::function<void()> Pump;
};

TThreadWindow& Window() {
  static TThreadWindow* w = new TThreadWindow;  // never freed: workers may outlive statics
  return *w;
}

void Post(std::function<void()> Call) {
  upgrader::TMainThreadPoster poster;
  {
    std::lock_guard<std::mutex> guard(Window().Lock);
    poster = Window().Poster;
  }
  if (poster)
    poster(std::move(Call));
  else
    TThread::Queue(nullptr, Call);
}

void AcquireWindow() {
  std::lock_guard<std::mutex> guard(Window().Lock);
  if (Window().Count == 0) Window().Exists = true;
  ++Window().Count;
}

void ReleaseWindow() {
  bool last;
  {
    std::lock_guard<std::mutex> guard(Window().Lock);
    last = --Window().Count == 0;
  }
  // Destroyed later from the queue, unless a new thread came meanwhile.
  if (last) {
    Post([] {
      std::lock_guard<std::mutex> guard(Window().Lock);
      if (Window().Count == 0) Window().Exists = false;
    });
  }
}

thread_local TauEventThread* gCurrent = nullptr;

// Windows priorities of tpIdle .. tpTimeCritical.
constexpr Integer kPriorities[] = {-15, -2, -1, 0, 1, 2, 15};

struct TSyncCall {
  std::function<void()> Method;
  bool Started = false;
  bool Done = false;
  std::exception_ptr Exception;
};

}  // namespace

namespace upgrader {

void SetMainThreadPoster(TMainThreadPoster Poster) {
  std::lock_guard<std::mutex> guard(Window().Lock);
  Window().Poster = std::move(Poster);
}

void PostToMainThread(std::function<void()> Call) { Post(std::move(Call)); }

void SetMessagePump(std::function<void()> Pump) {
  std::lock_guard<std::mutex> guard(Window().Lock);
  Window().Pump = std::move(Pump);
}

void PumpMessages() {
  std::function<void()> pump;
  {
    std::lock_guard<std::mutex> guard(Window().Lock);
    pump = Window().Pump;
  }
  if (pump)
    pump();
  else
    CheckSynchronize(10);
}

bool ThreadWindowExists() {
  std::lock_guard<std::mutex> guard(Window().Lock);
  return Window().Exists;
}

int ThreadWindowReferences() {
  std::lock_guard<std::mutex> guard(Window().Lock);
  return Window().Count;
}

}  // namespace upgrader

// ------------------------------------------------------------ TauEventThread

struct TauEventThread::TState {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Started = false;
  bool Finished = false;
  bool Killed = false;
  int SuspendCount = 1;  // created suspended
  // Main-thread calls of this run in progress. A run stopped from inside one
  // cannot be joined there: its object is freed when the call returns.
  int CallsRunning = 0;
  TauEventThread* FreeAfterCall = nullptr;
};

TauEventThread::TauEventThread(TauCustomThread* AOwner) : FOwner(AOwner), FState(std::make_shared<TState>()) {
  AcquireWindow();
}

TauEventThread::~TauEventThread() {
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id()) {
      FThread.detach();  // a run freeing its own object
    } else if (FRunning && !Suspended()) {
      Terminated = true;
      WaitFor();
    } else if (Stop()) {
      // Freed from inside one of its own run's calls: the worker cannot
      // finish before the call returns.
      FThread.detach();
    }
  }
  ReleaseWindow();
}

TauEventThread* TauEventThread::Current() { return gCurrent; }

bool TauEventThread::Suspended() const {
  std::lock_guard<std::mutex> guard(FState->Lock);
  return FState->SuspendCount > 0;
}

bool TauEventThread::Killed() const {
  std::lock_guard<std::mutex> guard(FState->Lock);
  return FState->Killed;
}

void TauEventThread::Suspend() {
  std::lock_guard<std::mutex> guard(FState->Lock);
  ++FState->SuspendCount;
}

void TauEventThread::Resume() {
  std::unique_lock<std::mutex> lock(FState->Lock);
  if (FState->SuspendCount == 0) return;
  if (--FState->SuspendCount > 0) return;
  if (!FState->Started) {
    FState->Started = true;
    lock.unlock();
    try {
      FThread = std::thread(&TauEventThread::ThreadProc, this, FState);
    } catch (const std::system_error& e) {
      throw EThread(std::string("Thread creation error: ") + e.what());
    }
    return;
  }
  lock.unlock();
  FState->Changed.notify_all();
}

void TauEventThread::SetSuspended(bool Value) {
  if (Value == Suspended()) return;
  if (Value)
    Suspend();
  else
    Resume();
}

Integer TauEventThread::WaitFor() {
  {
    std::unique_lock<std::mutex> lock(FState->Lock);
    if (!FState->Started) return ReturnValue;
    if (IsMainThread()) {
      // The worker may be waiting for us: keep serving its calls.
      while (!FState->Finished) {
        lock.unlock();
        upgrader::PumpMessages();
        lock.lock();
      }
    } else {
      FState->Changed.wait(lock, [&] { return FState->Finished; });
    }
  }
  if (FThread.joinable()) FThread.join();
  return ReturnValue;
}

TThreadPriority TauEventThread::GetPriority() const {
  for (int i = 0; i < 7; ++i)
    if (kPriorities[i] == FPriority) return static_cast<TThreadPriority>(i);
  return tpNormal;
}

void TauEventThread::SetPriority(TThreadPriority Value) {
  if (Value >= tpIdle && Value <= tpTimeCritical) FPriority = kPriorities[Value];
}

void TauEventThread::Synchronize(const std::function<void()>& Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  std::shared_ptr<TState> state = FState;
  auto call = std::make_shared<TSyncCall>();
  call->Method = Method;
  {
    std::unique_lock<std::mutex> lock(state->Lock);
    state->Changed.wait(lock, [&] { return state->SuspendCount == 0 || state->Killed; });
    if (state->Killed) throw EauThreadKilled("The upgrader's worker was stopped");
  }
  Post([state, call] {
    {
      std::lock_guard<std::mutex> guard(state->Lock);
      if (state->Killed) return;
      call->Started = true;
      ++state->CallsRunning;
    }
    try {
      call->Method();
    } catch (...) {
      call->Exception = std::current_exception();
    }
    TauEventThread* stopped;
    {
      std::lock_guard<std::mutex> guard(state->Lock);
      call->Done = true;
      stopped = --state->CallsRunning == 0 ? std::exchange(state->FreeAfterCall, nullptr) : nullptr;
    }
    state->Changed.notify_all();
    if (stopped) {
      // The worker, stopped from inside this call, ends now that it returned.
      if (stopped->FThread.joinable()) stopped->FThread.join();
      delete stopped;
    }
  });
  {
    // A call that has started is waited for even when the run is stopped
    // meanwhile: it works on this thread's stack.
    std::unique_lock<std::mutex> lock(state->Lock);
    state->Changed.wait(lock, [&] { return call->Done || (state->Killed && !call->Started); });
    if (state->Killed) throw EauThreadKilled("The upgrader's worker was stopped");
  }
  if (call->Exception) std::rethrow_exception(call->Exception);
}

TauEventThread* TauEventThread::Recreate() const {
  auto* t = new TauEventThread(FOwner);
  t->Done = true;
  t->FPriority = FPriority;
  t->OnExecute = OnExecute;
  t->OnException = OnException;
  t->OnTerminate = OnTerminate;
  return t;
}

bool TauEventThread::Stop() {
  bool inCall;
  {
    std::lock_guard<std::mutex> guard(FState->Lock);
    FState->Killed = true;
    // A suspended run must be able to reach its end.
    FState->SuspendCount = 0;
    inCall = FState->CallsRunning > 0;
  }
  FState->Changed.notify_all();
  Terminated = true;
  if (!FThread.joinable()) return false;
  if (FOwner && FOwner->OnCancel) FOwner->OnCancel();
  if (FThread.get_id() == std::this_thread::get_id()) {
    FThread.detach();
  } else if (inCall) {
    return true;  // the worker waits for the call we are in
  } else {
    FThread.join();
  }
  return false;
}

TauEventThread* TauEventThread::Kill() {
  const bool deferred = Stop();
  TauEventThread* replacement = Recreate();
  if (deferred) {
    std::lock_guard<std::mutex> guard(FState->Lock);
    FState->FreeAfterCall = this;
  } else {
    delete this;
  }
  return replacement;
}

void TauEventThread::ThreadProc(TauEventThread* Self, std::shared_ptr<TState> State) {
  gCurrent = Self;
  Self->FThreadID = GetCurrentThreadId();
  Self->FRunning = true;
  try {
    Self->Execute();
  } catch (...) {
    // Escaped with HandleExceptions off, or the run was stopped hard.
  }
  const bool freeOnTerminate = Self->FreeOnTerminate;
  Self->FRunning = false;
  bool killed;
  {
    std::lock_guard<std::mutex> guard(State->Lock);
    killed = State->Killed;
  }
  if (!killed) {
    try {
      Self->DoTerminate();
    } catch (...) {
    }
  }
  {
    std::lock_guard<std::mutex> guard(State->Lock);
    State->Finished = true;
    killed = State->Killed;
  }
  State->Changed.notify_all();
  gCurrent = nullptr;
  // A killed object is freed by Kill, after joining this thread.
  if (freeOnTerminate && !killed) delete Self;
}

void TauEventThread::Execute() {
  TauCustomThread* owner = FOwner;
  TNotifyEvent onExecute = OnExecute;
  if (owner->HandleExceptions) {
    try {
      if (onExecute) onExecute(owner);
    } catch (const EauThreadKilled&) {
      throw;
    } catch (...) {
      TNotifyEvent onException = OnException;
      if (onException && !Killed()) {
        Synchronize([owner, onException] {
          if (!owner->InState(csDestroying)) onException(owner);
        });
      }
    }
  } else if (onExecute) {
    onExecute(owner);
  }
}

void TauEventThread::DoTerminate() {
  std::shared_ptr<TState> state = FState;
  Synchronize([this, state] {
    TauCustomThread* owner = FOwner;
    const bool waitForFinish = owner->WaitForFinish;
    const bool freeOwner = owner->FreeOwnerOnTerminate;
    TNotifyEvent onTerminate = OnTerminate;
    if (!owner->InState(csDestroying) && onTerminate) onTerminate(owner);
    {
      // The handler may have started a new run, which stopped this one and
      // freed this object.
      std::lock_guard<std::mutex> guard(state->Lock);
      if (state->Killed) return;
    }
    if (waitForFinish || freeOwner) {
      // This object frees itself once the step returns: the owner gets its
      // replacement now (Done is set on it).
      Done = true;
      if (owner->FThread == this) owner->FThread = Recreate();
    }
    if (freeOwner && owner->GetOwner()) delete owner->GetOwner();
  });
}

// ----------------------------------------------------------- TauCustomThread

TauCustomThread::TauCustomThread(TComponent* AOwner) : TComponent(AOwner) { FThread = new TauEventThread(this); }

TauCustomThread::~TauCustomThread() {
  if (FThread && FThread->Running()) Terminate(true);
  delete FThread;
  FThread = nullptr;
}

void TauCustomThread::Loaded() {
  TComponent::Loaded();
  SetSuspended(FSuspended);
}

void TauCustomThread::SetSuspended(bool Value) {
  FSuspended = Value;
  if (!InState(csDesigning) && !InState(csLoading)) FThread->SetSuspended(Value);
}

void TauCustomThread::Terminate(bool Hard) {
  if (!FThread) return;
  if (Hard)
    FThread = FThread->Kill();
  else
    FThread->Terminate();
}

void TauCustomThread::Execute() {
  Terminate(true);
  FThread->Done = false;
  if (WaitForFinish || FreeOwnerOnTerminate) FThread->FreeOnTerminate = true;
  FThread->Resume();
  if (WaitForFinish) {
    // The terminate step puts a finished replacement (Done set) in place.
    while (!FThread->Done) upgrader::PumpMessages();
  }
}

void TauCustomThread::Synchronize(const std::function<void()>& Method) {
  if (InState(csDestroying)) return;
  TauEventThread* t = TauEventThread::Current();
  (t ? t : FThread)->Synchronize(Method);
}

void TauCustomThread::SynchronizeNotify(Integer Param, const TauNotifyMethod& Method) {
  if (InState(csDestroying) || !Method) return;
  FNotifyMethod = Method;
  FNotifyParam = Param;
  Synchronize([this] { FNotifyMethod(FNotifyParam); });
}
