/*
 * Exercises TThread, the main-thread call queue and TEvent with real threads, the test's own
 * thread acting as the main thread. Workers hand it methods that run when it calls
 * CheckSynchronize, whether directly, through Eventually or inside WaitFor, so a worker that
 * synchronises cannot end until the test serves the queue. Start returns a running TLambdaThread
 * in a unique_ptr, whose destruction stops the worker before the locals its body captured
 * disappear. The wake-up hook and the main thread's identity are shared by the whole process, so
 * the tests that change them put them back.
 */
#include "platform/rtl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

// A thread whose body is a lambda.
class TLambdaThread : public TThread {
 public:
  TLambdaThread(bool CreateSuspended, std::function<void(TLambdaThread&)> Body)
      : TThread(CreateSuspended), FBody(std::move(Body)) {}
  ~TLambdaThread() override {
    // The body captures state of the test: stop before it goes.
    Terminate();
    // Lets a suspended body run on to its end. A thread that never ran is started here, but since
    // Terminate came first, ThreadProc skips its body.
    Resume();
    // WaitFor raises EThread for a FreeOnTerminate thread, which must not leave a destructor.
    if (!FreeOnTerminate) WaitFor();
  }
  using TThread::CheckSuspended;

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TLambdaThread&)> FBody;
};

// The body may already run before this returns, so it must use its self argument and not the
// caller's pointer.
std::unique_ptr<TLambdaThread> Start(std::function<void(TLambdaThread&)> body) {
  return std::unique_ptr<TLambdaThread>(TThread::Create<TLambdaThread>(false, std::move(body)));
}

// Polls a condition that another thread makes true, serving the queue.
template <class F>
bool Eventually(F done) {
  // Gives up after 20000 rounds of at least 1 ms, about 20 seconds, so a broken wake-up fails the
  // test instead of hanging it.
  for (int i = 0; i < 20000 && !done(); ++i) {
    CheckSynchronize();
    Sleep(1);
  }
  return done();
}

TEST(TThread, SynchronizeFromWorkerRunsInCheckSynchronize) {
  ASSERT_TRUE(IsMainThread());
  std::vector<std::string> log;
  std::atomic<bool> workerSawResult{false};
  auto t = Start([&](TLambdaThread& self) {
    int value = 0;
    self.Synchronize([&] {
      log.push_back(IsMainThread() ? "main" : "worker");
      value = 42;
    });
    workerSawResult = value == 42;  // Synchronize returned after the method ran
    self.ReturnValue = 5;
  });
  EXPECT_TRUE(Eventually([&] { return t->Finished(); }));
  EXPECT_EQ(t->WaitFor(), 5);
  EXPECT_EQ(log, (std::vector<std::string>{"main"}));
  EXPECT_TRUE(workerSawResult);
  EXPECT_FALSE(CheckSynchronize());  // nothing left
}

TEST(TThread, WaitForOnMainThreadServesSynchronize) {
  std::atomic<int> calls{0};
  auto t = Start([&](TLambdaThread& self) {
    for (int i = 0; i < 10; ++i) self.Synchronize([&] { ++calls; });
    self.ReturnValue = 3;
  });
  EXPECT_EQ(t->WaitFor(), 3);  // would deadlock if the wait did not serve the queue
  EXPECT_EQ(calls, 10);
}

TEST(TThread, ExceptionsGoWhereTheyBelong) {
  // From a synchronised method back to the worker ...
  std::string seenByWorker;
  auto t = Start([&](TLambdaThread& self) {
    try {
      self.Synchronize([] { throw EConvertError("bad number"); });
    } catch (const EConvertError& e) {
      seenByWorker = e.Message;
    }
    // ... and from Execute into FatalException.
    throw EListError("escaped");
  });
  // WaitFor joins the worker, so the plain string it wrote can be read without a lock afterwards.
  t->WaitFor();
  EXPECT_EQ(seenByWorker, "bad number");
  ASSERT_TRUE(t->FatalException());
  try {
    std::rethrow_exception(t->FatalException());
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "escaped");
  }
}

TEST(TThread, OnTerminateRunsOnMainThreadAfterExecute) {
  std::vector<std::string> log;
  // Created suspended so that OnTerminate can be set before the thread starts.
  auto* t = new TLambdaThread(true, [&](TLambdaThread&) { log.push_back("execute"); });
  std::unique_ptr<TLambdaThread> owner(t);
  t->OnTerminate = [&](TThread* sender) {
    log.push_back(sender == t && IsMainThread() ? "terminate on main" : "wrong");
  };
  t->AfterConstruction();  // created suspended: does not start
  EXPECT_TRUE(t->Suspended());
  EXPECT_FALSE(t->Finished());
  t->Resume();
  // OnTerminate runs inside this call: DoTerminate synchronises, and the wait serves the queue.
  t->WaitFor();
  EXPECT_EQ(log, (std::vector<std::string>{"execute", "terminate on main"}));
}

TEST(TThread, SuspendHoldsTheThreadUntilResume) {
  std::atomic<int> step{0};
  auto t = Start([&](TLambdaThread& self) {
    step = 1;
    self.Suspend();  // a thread may suspend itself
    step = 2;
  });
  // Both conditions matter. After step = 1 the worker may not have suspended itself yet; a Resume
  // in that gap would do nothing, and the later Suspend would then hold the thread for good.
  ASSERT_TRUE(Eventually([&] { return step == 1 && t->Suspended(); }));
  EXPECT_EQ(step, 1);
  EXPECT_FALSE(t->Finished());
  t->Resume();
  t->WaitFor();
  EXPECT_EQ(step, 2);
}

TEST(TThread, DestroyingARunningSynchronisingThreadEnds) {
  std::atomic<int> calls{0};
  {
    auto t = Start([&](TLambdaThread& self) {
      while (!self.Terminated()) self.Synchronize([&] { ++calls; });
    });
    ASSERT_TRUE(Eventually([&] { return calls > 0; }));
    t->Suspend();  // even a suspended one: destruction resumes and waits
  }
  SUCCEED();
}

TEST(TThread, FreeOnTerminateDeletesItself) {
  TSimpleEvent destroyed;
  class TSelfFreeing : public TThread {
   public:
    explicit TSelfFreeing(TSimpleEvent& e) : TThread(true), FDestroyed(e) { FreeOnTerminate = true; }
    ~TSelfFreeing() override { FDestroyed.SetEvent(); }

   protected:
    void Execute() override {}

   private:
    TSimpleEvent& FDestroyed;
  };
  TSelfFreeing* t = TThread::Create<TSelfFreeing>(destroyed);
  // Must come before Resume: once the thread runs, it may delete the object at any moment, so t is
  // not touched after that.
  EXPECT_THROW(t->WaitFor(), EThread);
  t->Resume();
  EXPECT_EQ(destroyed.WaitFor(), wrSignaled);
}

TEST(TThread, QueueDoesNotWaitAndKeepsOrder) {
  std::vector<int> order;
  int wakes = 0;
  SetWakeMainThread([&] { ++wakes; });
  TSimpleEvent queued;
  auto t = Start([&](TLambdaThread& self) {
    // The counter is captured by value because the calls run after the loop has moved on.
    for (int i = 1; i <= 3; ++i) self.Queue([&order, i] { order.push_back(i); });
    queued.SetEvent();
  });
  EXPECT_EQ(queued.WaitFor(), wrSignaled);  // returned without anyone serving
  ASSERT_TRUE(Eventually([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  t->WaitFor();
  // The hook refers to the local wakes, so it has to be removed before the test returns.
  SetWakeMainThread(nullptr);
  EXPECT_GE(wakes, 3);
}

TEST(TThread, QueuedCallsOfADestroyedThreadAreDropped) {
  bool ran = false;
  auto t = Start([&](TLambdaThread& self) { self.Queue([&] { ran = true; }); });
  // Wait for the end without serving the queue.
  for (int i = 0; i < 20000 && !t->Finished(); ++i) Sleep(1);
  ASSERT_TRUE(t->Finished());
  // The thread has finished, so the WaitFor in the destructor does not serve the queue, and the
  // call is still pending when RemoveQueuedEvents drops it.
  t.reset();
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_FALSE(ran);
}

TEST(TThread, MainThreadIdentity) {
  EXPECT_EQ(MainThreadID(), GetCurrentThreadId());
  bool raised = false, mainThere = false;
  std::thread other([&] {
    try {
      CheckSynchronize();
    } catch (const EThread&) {
      raised = true;
    }
    SetMainThread();
    mainThere = IsMainThread();
  });
  other.join();
  EXPECT_TRUE(raised);
  EXPECT_TRUE(mainThere);
  EXPECT_FALSE(IsMainThread());
  // Takes the role back from the ended thread; without this, later CheckSynchronize calls on the
  // test's thread would raise EThread.
  SetMainThread();
  EXPECT_TRUE(IsMainThread());
  // Synchronize on the main thread simply runs the method.
  int n = 0;
  TThread::Synchronize(nullptr, [&] { ++n; });
  EXPECT_EQ(n, 1);
}

TEST(TEvent, AutoAndManualReset) {
  TEvent autoEvent(false, false);
  EXPECT_EQ(autoEvent.WaitFor(0), wrTimeout);
  autoEvent.SetEvent();
  EXPECT_EQ(autoEvent.WaitFor(0), wrSignaled);
  EXPECT_EQ(autoEvent.WaitFor(0), wrTimeout) << "the wait consumed the signal";

  TEvent manual(true, true);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(10), wrTimeout);

  // An infinite wait ends when another thread signals.
  TSimpleEvent go;
  std::thread setter([&] { go.SetEvent(); });
  EXPECT_EQ(go.WaitFor(), wrSignaled);
  setter.join();

  // Auto reset lets one waiter through per signal.
  TEvent one(false, false);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (one.WaitFor() == wrSignaled) ++passed;
    });
  for (int i = 0; i < 3; ++i) {
    // One signal at a time: the event holds a flag and not a count, so two SetEvent calls with no
    // wait between them would let only one waiter through.
    one.SetEvent();
    while (passed < i + 1) Sleep(1);
  }
  for (auto& w : waiters) w.join();
  EXPECT_EQ(passed, 3);
}

}  // namespace
