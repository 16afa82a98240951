#include "platform/rtl/thread.h"

#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>

#include "platform/rtl/format.h"

namespace {

struct SyncRecord {
  TThread* Thread = nullptr;
  TThreadMethod Method;
  bool Queued = false;  // fire and forget (Queue) rather than wait (Synchronize)
  bool Done = false;
  std::exception_ptr Exception;
};

// Module state. One lock and one condition serve the queue, the waits for
// synchronised calls, thread completion and the suspension gates: all are
// rare events, and one condition means no wake-up can be missed between
// them (a main thread waiting for a worker also sees work arrive).
struct ThreadModule {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<std::shared_ptr<SyncRecord>> Queue;
  std::function<void()> WakeMainThread;
  std::thread::id MainThread = std::this_thread::get_id();
  Cardinal MainThreadID = GetCurrentThreadId();
};

// Never destroyed: detached threads may still use it while the program ends.
ThreadModule& Module() {
  static ThreadModule* module = new ThreadModule;
  return *module;
}

// Touch the module while static objects are built, that is on the
// program's initial thread.
[[maybe_unused]] const bool gModuleReady = (Module(), true);

thread_local TThread* gCurrentThread = nullptr;

void WakeMain() {
  ThreadModule& m = Module();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(m.Mutex);
    hook = m.WakeMainThread;
  }
  m.Changed.notify_all();
  if (hook) hook();
}

// Hands Method to the main thread's queue and wakes it.
std::shared_ptr<SyncRecord> PostToMain(TThread* AThread, const TThreadMethod& Method, bool Queued) {
  auto rec = std::make_shared<SyncRecord>();
  rec->Thread = AThread;
  rec->Method = Method;
  rec->Queued = Queued;
  ThreadModule& m = Module();
  {
    std::lock_guard<std::mutex> lock(m.Mutex);
    m.Queue.push_back(rec);
  }
  WakeMain();
  return rec;
}

}  // namespace

Cardinal GetCurrentThreadId() {
  thread_local const Cardinal id = static_cast<Cardinal>(::gettid());
  return id;
}

Cardinal MainThreadID() {
  ThreadModule& m = Module();
  std::lock_guard<std::mutex> lock(m.Mutex);
  return m.MainThreadID;
}

bool IsMainThread() {
  ThreadModule& m = Module();
  std::lock_guard<std::mutex> lock(m.Mutex);
  return m.MainThread == std::this_thread::get_id();
}

void SetMainThread() {
  ThreadModule& m = Module();
  std::lock_guard<std::mutex> lock(m.Mutex);
  m.MainThread = std::this_thread::get_id();
  m.MainThreadID = GetCurrentThreadId();
}

void SetWakeMainThread(std::function<void()> Hook) {
  ThreadModule& m = Module();
  std::lock_guard<std::mutex> lock(m.Mutex);
  m.WakeMainThread = std::move(Hook);
}

bool CheckSynchronize(Integer Timeout) {
  if (!IsMainThread())
    throw EThread(Format("CheckSynchronize called from thread $%x, which is NOT the main thread",
                         {GetCurrentThreadId()}));
  ThreadModule& m = Module();
  std::unique_lock<std::mutex> lock(m.Mutex);
  if (m.Queue.empty() && Timeout > 0)
    m.Changed.wait_for(lock, std::chrono::milliseconds(Timeout), [&] { return !m.Queue.empty(); });
  bool ran = false;
  while (!m.Queue.empty()) {
    std::shared_ptr<SyncRecord> rec = m.Queue.front();
    m.Queue.pop_front();
    lock.unlock();
    ran = true;
    if (rec->Queued) {
      rec->Method();  // an exception leaves with the rest still queued
    } else {
      try {
        rec->Method();
      } catch (...) {
        rec->Exception = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> done(m.Mutex);
        rec->Done = true;
      }
      m.Changed.notify_all();
    }
    lock.lock();
  }
  return ran;
}

void Sleep(Cardinal Milliseconds) {
  if (Milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// ------------------------------------------------------------------ TThread

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {}

TThread::~TThread() {
  ThreadModule& m = Module();
  bool running;
  {
    std::lock_guard<std::mutex> lock(m.Mutex);
    running = FStarted && !FFinished;
  }
  // A FreeOnTerminate run deletes the object itself, after it finished.
  if (running && FThreadID != GetCurrentThreadId()) {
    Terminate();
    Resume();
    FreeOnTerminate = false;
    WaitFor();
  }
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();
    else
      FThread.join();
  }
  RemoveQueuedEvents(this);
}

void TThread::AfterConstruction() {
  if (!FCreateSuspended) Resume();
}

TThread* TThread::CurrentThread() { return gCurrentThread; }

void TThread::Resume() {
  ThreadModule& m = Module();
  std::lock_guard<std::mutex> lock(m.Mutex);
  if (!FStarted) {
    try {
      FThread = std::thread(&TThread::ThreadProc, this);
    } catch (const std::system_error& e) {
      throw EThread(Format("Thread creation error: %s", {e.what()}));
    }
    FStarted = true;
    FSuspended = false;
  } else if (FSuspended) {
    FSuspended = false;
    m.Changed.notify_all();
  }
}

void TThread::Suspend() {
  ThreadModule& m = Module();
  {
    std::lock_guard<std::mutex> lock(m.Mutex);
    if (!FStarted || FFinished) return;
    FSuspended = true;
  }
  if (gCurrentThread == this) CheckSuspended();
}

void TThread::SetSuspended(bool Value) {
  if (Value == Suspended()) return;
  if (Value)
    Suspend();
  else
    Resume();
}

bool TThread::Suspended() const {
  ThreadModule& m = Module();
  std::lock_guard<std::mutex> lock(m.Mutex);
  return FSuspended;
}

void TThread::CheckSuspended() {
  ThreadModule& m = Module();
  std::unique_lock<std::mutex> lock(m.Mutex);
  m.Changed.wait(lock, [&] { return !FSuspended; });
}

Integer TThread::WaitFor() {
  if (FThreadID == GetCurrentThreadId()) throw EThread("Cannot call WaitFor on the thread itself");
  if (FreeOnTerminate) throw EThread("Cannot call WaitFor on a thread that frees itself");
  ThreadModule& m = Module();
  {
    std::unique_lock<std::mutex> lock(m.Mutex);
    if (!FStarted) return ReturnValue;
    if (m.MainThread == std::this_thread::get_id()) {
      // Serve the queue meanwhile: the thread may be synchronising with us.
      while (!FFinished) {
        m.Changed.wait(lock, [&] { return FFinished || !m.Queue.empty(); });
        if (FFinished) break;
        lock.unlock();
        CheckSynchronize();
        lock.lock();
      }
    } else {
      m.Changed.wait(lock, [&] { return FFinished.load(); });
    }
  }
  if (FThread.joinable()) FThread.join();
  return ReturnValue;
}

void TThread::ThreadProc(TThread* Self) {
  gCurrentThread = Self;
  Self->FThreadID = GetCurrentThreadId();
  try {
    if (!Self->Terminated()) Self->Execute();
  } catch (...) {
    Self->FFatalException = std::current_exception();
  }
  const bool freeThread = Self->FreeOnTerminate;
  try {
    Self->DoTerminate();
  } catch (...) {
    if (!Self->FFatalException) Self->FFatalException = std::current_exception();
  }
  ThreadModule& m = Module();
  {
    std::lock_guard<std::mutex> lock(m.Mutex);
    Self->FFinished = true;
  }
  m.Changed.notify_all();
  gCurrentThread = nullptr;
  // The one place a thread object is freed outside its owner: the run owns
  // it when FreeOnTerminate is set.
  if (freeThread) delete Self;
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

void TThread::Synchronize(const TThreadMethod& Method) { Synchronize(this, Method); }

void TThread::Synchronize(TThread* AThread, const TThreadMethod& Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  if (gCurrentThread != nullptr) gCurrentThread->CheckSuspended();
  const std::shared_ptr<SyncRecord> rec = PostToMain(AThread, Method, false);
  ThreadModule& m = Module();
  {
    std::unique_lock<std::mutex> lock(m.Mutex);
    m.Changed.wait(lock, [&] { return rec->Done; });
  }
  if (rec->Exception) std::rethrow_exception(rec->Exception);
}

void TThread::Queue(const TThreadMethod& Method) { Queue(this, Method); }

void TThread::Queue(TThread* AThread, const TThreadMethod& Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  if (gCurrentThread != nullptr) gCurrentThread->CheckSuspended();
  PostToMain(AThread, Method, true);
}

void TThread::RemoveQueuedEvents(TThread* AThread) {
  ThreadModule& m = Module();
  std::lock_guard<std::mutex> lock(m.Mutex);
  for (auto it = m.Queue.begin(); it != m.Queue.end();) {
    if ((*it)->Queued && (*it)->Thread == AThread)
      it = m.Queue.erase(it);
    else
      ++it;
  }
}

// ------------------------------------------------------------------- TEvent

void TEvent::SetEvent() {
  // Notify under the lock: a waiter may destroy the event as soon as its
  // wait returns, which it cannot before the lock is released.
  std::lock_guard<std::mutex> lock(FMutex);
  FSignaled = true;
  if (FManualReset)
    FCondition.notify_all();
  else
    FCondition.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(FMutex);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(Cardinal Timeout) {
  std::unique_lock<std::mutex> lock(FMutex);
  auto signaled = [&] { return FSignaled; };
  if (Timeout == 0xFFFFFFFF) {
    FCondition.wait(lock, signaled);
  } else if (!FCondition.wait_for(lock, std::chrono::milliseconds(Timeout), signaled)) {
    return wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}
