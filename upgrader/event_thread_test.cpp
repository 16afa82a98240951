/*
 * Runs real worker threads from the test's main thread and checks which handlers run, on which
 * thread, in what order, and what a hard stop leaves out. Handlers are lambdas that capture the
 * test's locals by reference, often locals declared after the component and so destroyed before
 * it; a test that starts a run therefore sees it end before those locals go. A worker's
 * main-thread calls are served only while the test waits through WaitFor or one of the pump
 * helpers, so a test that does neither keeps a worker blocked on purpose.
 */
#include "upgrader/event_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "upgrader/upgrader_test_support.h"

namespace {

using upgrader_test::PumpUntil;

// A while of the queue, for work that should (not) arrive.
void Drain() { upgrader_test::PumpFor(std::chrono::milliseconds(50)); }

struct TRecorder {
  // Has no lock: entries are meant to come from calls on the main thread, so their order is the
  // order in which it served them.
  std::vector<std::string> Events;
  std::atomic<int> Executed{0};
};

class EventThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftovers of earlier tests (the window's release is queued).
    PumpUntil([] { return !upgrader::ThreadWindowExists(); });
  }
};

TEST_F(EventThreadTest, OneWindowServesAllThreadsAndGoesWithTheLast) {
  EXPECT_FALSE(upgrader::ThreadWindowExists());
  {
    TauCustomThread a(nullptr), b(nullptr);
    EXPECT_TRUE(upgrader::ThreadWindowExists());
    // Two references before any run: a component has its thread object from construction, not from
    // the first Execute.
    EXPECT_EQ(upgrader::ThreadWindowReferences(), 2);
    std::atomic<int> runs{0};
    TNotifyEvent work = [&](TObject*) { ++runs; };
    a.SetOnExecute(work);
    b.SetOnExecute(work);
    a.Execute();
    b.Execute();
    // The counter reaches 2 inside the handlers, before the runs are over, so the Running checks
    // are needed as well.
    EXPECT_TRUE(PumpUntil([&] { return runs == 2 && !a.Running() && !b.Running(); }));
    a.Thread()->WaitFor();
    b.Thread()->WaitFor();
  }
  EXPECT_EQ(upgrader::ThreadWindowReferences(), 0);
  // Destroyed from the queue, as a posted message would be.
  EXPECT_TRUE(PumpUntil([] { return !upgrader::ThreadWindowExists(); }));
}

TEST_F(EventThreadTest, EventsRunOnTheMainThreadAndTheTerminateStepEndsEveryRun) {
  TauCustomThread worker(nullptr);
  TRecorder rec;
  const Cardinal mainId = GetCurrentThreadId();
  worker.SetOnExecute([&](TObject* Sender) {
    // Handlers get the component as Sender, not the thread object that runs them.
    EXPECT_EQ(Sender, &worker);
    EXPECT_NE(GetCurrentThreadId(), mainId);
    worker.Synchronize([&] {
      EXPECT_EQ(GetCurrentThreadId(), mainId);
      rec.Events.push_back("sync");
    });
  });
  worker.SetOnTerminate([&](TObject* Sender) {
    EXPECT_EQ(Sender, &worker);
    EXPECT_EQ(GetCurrentThreadId(), mainId);
    rec.Events.push_back("terminate");
  });
  worker.Execute();
  // WaitFor on the main thread keeps serving the worker's calls.
  worker.Thread()->WaitFor();
  EXPECT_EQ(rec.Events, (std::vector<std::string>{"sync", "terminate"}));
}

TEST_F(EventThreadTest, AnExceptionOfASynchronisedMethodIsRaisedInTheWorker) {
  TauCustomThread worker(nullptr);
  // Written on the worker and read here only after WaitFor has returned, which puts the two in
  // order.
  std::string seen;
  worker.SetOnExecute([&](TObject*) {
    try {
      worker.Synchronize([] { throw EConvertError("bad date"); });
    } catch (const EConvertError& e) {
      seen = e.Message;
    }
  });
  worker.Execute();
  worker.Thread()->WaitFor();
  EXPECT_EQ(seen, "bad date");
}

TEST_F(EventThreadTest, AnExceptionInExecuteGoesToOnExceptionOnTheMainThread) {
  TauCustomThread worker(nullptr);
  TRecorder rec;
  worker.SetOnExecute([](TObject*) { throw EStreamError("disk full"); });
  worker.SetOnException([&](TObject*) { rec.Events.push_back("exception"); });
  worker.SetOnTerminate([&](TObject*) { rec.Events.push_back("terminate"); });
  worker.Execute();
  worker.Thread()->WaitFor();
  EXPECT_EQ(rec.Events, (std::vector<std::string>{"exception", "terminate"}));

  // Without HandleExceptions the run still ends with its terminate step.
  rec.Events.clear();
  // The second Execute uses a replacement thread object that takes over the handlers; the same
  // exception is thrown again, but now only the terminate step is recorded.
  worker.HandleExceptions = false;
  worker.Execute();
  worker.Thread()->WaitFor();
  EXPECT_EQ(rec.Events, (std::vector<std::string>{"terminate"}));
}

TEST_F(EventThreadTest, ExecuteDuringARunStopsItAndDropsItsEvents) {
  TauCustomThread worker(nullptr);
  TRecorder rec;
  std::atomic<bool> firstWaiting{false};
  std::atomic<int> run{0};
  std::atomic<bool> cancelled{false};
  worker.OnCancel = [&] { cancelled = true; };
  worker.SetOnExecute([&](TObject*) {
    // Tells the runs apart: the first gets 1 and blocks, the replacement gets 2 and finishes
    // normally.
    int me = ++run;
    if (me == 1) {
      firstWaiting = true;
      // Blocks in a main-thread call that is never served before the kill.
      worker.Synchronize([&] { rec.Events.push_back("first run's event"); });
      rec.Events.push_back("first run went on");  // never reached
    } else {
      worker.Synchronize([&] { rec.Events.push_back("second run's event"); });
    }
  });
  worker.SetOnTerminate([&](TObject*) { rec.Events.push_back("terminate " + std::to_string(run.load())); });
  worker.Execute();
  while (!firstWaiting) Sleep(1);
  // The flag is set just before the call, so it does not prove that the call was posted. Sleep
  // does not pump, so the call stays pending.
  Sleep(20);  // let the first run post its call
  TauEventThread* first = worker.Thread();
  // The kill makes the pending Synchronize raise EauThreadKilled in the first worker, which skips
  // the line after it.
  worker.Execute();  // kills the first run without serving its call
  // The first object has been freed by now: its address may be compared but not followed.
  EXPECT_NE(worker.Thread(), first);
  EXPECT_TRUE(cancelled);
  worker.Thread()->WaitFor();
  // Gives the killed run's queued call time to arrive, so that the check below would notice if its
  // method still ran.
  Drain();
  EXPECT_EQ(rec.Events, (std::vector<std::string>{"second run's event", "terminate 2"}));
}

TEST_F(EventThreadTest, ARunStoppedFromInsideItsOwnCallEndsWhenTheCallReturns) {
  TauCustomThread worker(nullptr);
  std::atomic<int> afterCall{0}, runs{0};
  worker.SetOnExecute([&](TObject*) {
    // Only the first run restarts the component; without this return each run would start another.
    if (++runs > 1) return;
    int onWorkerStack = 0;
    worker.Synchronize([&] {
      // Runs on the main thread while the worker is blocked in Synchronize. Joining the worker
      // here would deadlock, since it waits for this very call, so the join is put off until the
      // lambda returns.
      worker.Execute();   // stops this run and starts the next
      onWorkerStack = 1;  // still safe: the stopped worker waits for us
    });
    ++afterCall;  // never reached: the stopped run unwinds
  });
  worker.Execute();
  EXPECT_TRUE(PumpUntil([&] { return runs == 2 && !worker.Running(); }));
  worker.Thread()->WaitFor();
  Drain();
  EXPECT_EQ(afterCall, 0);
}

TEST_F(EventThreadTest, TheTerminateStepMayStartTheNextRun) {
  // A download chain: each run's terminate step starts the next one.
  TauCustomThread worker(nullptr);
  std::atomic<int> runs{0};
  int terminates = 0;
  worker.SetOnExecute([&](TObject*) { ++runs; });
  worker.SetOnTerminate([&](TObject*) {
    // Terminate steps 1 and 2 start runs 2 and 3; step 3 starts nothing, which gives three runs in
    // all.
    if (++terminates < 3) worker.Execute();
  });
  worker.Execute();
  // Waits on the count, because one WaitFor covers a single run and Thread() changes with every
  // restart.
  EXPECT_TRUE(PumpUntil([&] { return terminates == 3; }));
  worker.Thread()->WaitFor();
  EXPECT_EQ(runs, 3);
}

TEST_F(EventThreadTest, WaitForFinishReturnsAfterTheRun) {
  TauCustomThread worker(nullptr);
  worker.WaitForFinish = true;
  std::vector<std::string> events;
  worker.SetOnExecute([&](TObject*) { worker.Synchronize([&] { events.push_back("event"); }); });
  worker.SetOnTerminate([&](TObject*) { events.push_back("terminate"); });
  worker.Execute();
  // Checked without pumping or WaitFor: with WaitForFinish, Execute itself serves the worker's
  // call and the terminate step before it returns.
  EXPECT_EQ(events, (std::vector<std::string>{"event", "terminate"}));
  EXPECT_TRUE(worker.Thread()->Done);
  EXPECT_FALSE(worker.Running());
  // The replacement runs again with the same handlers.
  worker.Execute();
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(EventThreadTest, FreeOwnerOnTerminateFreesTheOwnersOwner) {
  struct TFlagged : TComponent {
    explicit TFlagged(bool* Gone) : TComponent(nullptr), FGone(Gone) {}
    ~TFlagged() override { *FGone = true; }
    // Points to a local of the test, since the object cannot be asked once it is gone.
    bool* FGone;
  };
  bool gone = false;
  auto* holder = new TFlagged(&gone);
  auto* worker = new TauCustomThread(holder);
  worker->FreeOwnerOnTerminate = true;
  // The end of the run frees holder and, with it, the worker it owns, so the test deletes neither
  // and uses neither afterwards. No handler is set: an empty run ends the same way.
  worker->Execute();
  EXPECT_TRUE(PumpUntil([&] { return gone; }));
}

TEST_F(EventThreadTest, PrioritiesMapThroughTheTable) {
  TauCustomThread worker(nullptr);
  EXPECT_EQ(worker.GetPriority(), tpNormal);
  for (TThreadPriority p : {tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical}) {
    worker.SetPriority(p);
    EXPECT_EQ(worker.GetPriority(), p);
  }
  worker.SetPriority(tpHighest);
  EXPECT_EQ(worker.Thread()->GetWindowsPriority(), 2);
  // Works out to -2147483548. A number without an entry in the table reads back as tpNormal.
  worker.Thread()->SetWindowsPriority(-2147483647 - 1 + 100);  // not in the table
  EXPECT_EQ(worker.GetPriority(), tpNormal);
  worker.Thread()->SetWindowsPriority(-15);
  // A restart keeps the priority.
  worker.Execute();
  EXPECT_EQ(worker.GetPriority(), tpIdle);
  worker.Thread()->WaitFor();
}

TEST_F(EventThreadTest, SynchronizeNotifyIgnoresEmptyMethodsAndDestruction) {
  TauCustomThread worker(nullptr);
  std::vector<Integer> got;
  // No run is needed: on the main thread the method is called at once, so the results can be
  // checked directly. The empty method is skipped, 8 arrives, and 9 is dropped because the
  // component is already being destroyed.
  worker.SynchronizeNotify(7, TauNotifyMethod());
  worker.SynchronizeNotify(8, [&](Integer p) { got.push_back(p); });
  worker.Destroying();
  worker.SynchronizeNotify(9, [&](Integer p) { got.push_back(p); });
  EXPECT_EQ(got, (std::vector<Integer>{8}));
}

TEST_F(EventThreadTest, DestroyingTheComponentStopsARunningWorker) {
  std::atomic<bool> started{false};
  bool terminated = false;
  {
    // The block's end destroys the component while its worker waits for a call that nobody serves.
    // The destructor has to fail that call before it joins, or both threads would wait forever.
    TauCustomThread worker(nullptr);
    worker.SetOnExecute([&](TObject*) {
      started = true;
      // Waits on the main thread, which is busy destroying the component.
      worker.Synchronize([] {});
    });
    worker.SetOnTerminate([&](TObject*) { terminated = true; });
    worker.Execute();
    while (!started) Sleep(1);
  }
  Drain();
  // A killed run gets no terminate step, not even late from the queue, which Drain has just
  // served.
  EXPECT_FALSE(terminated);
}

}  // namespace
