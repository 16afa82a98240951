/*
 * Exercises window-procedure hooking by sending messages to a small control or a raw window and
 * checking who was called, and in what order. The hooks and the control's own handler append names
 * to the shared gLog, so a single comparison covers both the order and the absence of calls. The
 * fixture makes a fresh control for each test, then tears down in a fixed order so that no hook
 * record or singleton reaches the next test.
 */
#include "controls/base/jv_wnd_proc_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"

namespace {

std::vector<std::string> gLog;

// A control whose own handling of WM_USER logs and answers 42.
class TTarget : public TWinControl {
  VELTO_CLASS(TTarget, TWinControl)
 public:
  using TWinControl::TWinControl;
  void WMUser(TMessage& M) {
    gLog.push_back("own");
    M.Result = 42;
  }
  // Binds WM_USER to WMUser in the class's message table, which is how Perform reaches the
  // handler.
  static void DescribeClass(TClassBuilder<TTarget>& c) { c.Message(WM_USER, &TTarget::WMUser); }
};

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    Target = new TTarget(nullptr);
  }
  // The order matters: deleting the control releases its hook record, pumping messages lets the
  // releaser free it, and only then are the singletons dropped. A test that deletes Target itself
  // must set it to null, which makes this delete a no-op.
  void TearDown() override {
    delete Target;
    ui::ProcessPendingMessages();
    ctl::FinalizeWndProcHooks();
  }
  // Logs and claims WM_USER alone, so other messages the control receives neither disturb gLog nor
  // get blocked. Name is captured by value because the hook outlives this call.
  TJvControlHook Logger(const std::string& Name, bool Handled = false) {
    return TJvControlHook([Name, Handled](TMessage& M) {
      if (M.Msg == WM_USER) gLog.push_back(Name);
      return Handled && M.Msg == WM_USER;
    });
  }
  TTarget* Target = nullptr;
};

TEST_F(HookTest, BeforeAndAfterHooksSurroundTheOwnHandling) {
  // The after hook is registered first to show that the phase, not the order of registration,
  // decides when it runs. Within one phase, hooks run in registration order.
  ASSERT_TRUE(RegisterWndProcHook(Target, Logger("after"), hoAfterMsg));
  ASSERT_TRUE(RegisterWndProcHook(Target, Logger("before1"), hoBeforeMsg));
  ASSERT_TRUE(RegisterWndProcHook(Target, Logger("before2"), hoBeforeMsg));
  EXPECT_EQ(Target->Perform(WM_USER, 0, 0), 42);
  EXPECT_EQ(gLog, (std::vector<std::string>{"before1", "before2", "own", "after"}));
}

TEST_F(HookTest, HandledBeforeHookStopsEverythingAndLeavesResultZero) {
  RegisterWndProcHook(Target, Logger("stopper", true), hoBeforeMsg);
  RegisterWndProcHook(Target, Logger("later"), hoBeforeMsg);
  RegisterWndProcHook(Target, Logger("after"), hoAfterMsg);
  // The own handler would have answered 42, so 0 shows that it was skipped along with the later
  // before hook and the after hook.
  EXPECT_EQ(Target->Perform(WM_USER, 0, 0), 0);
  EXPECT_EQ(gLog, std::vector<std::string>{"stopper"});
}

TEST_F(HookTest, HookAddedDuringDispatchAtTheEndIsCalledInTheSameDispatch) {
  TJvControlHook late = Logger("late");
  bool added = false;
  TJvControlHook adder([&](TMessage& M) {
    if (M.Msg != WM_USER) return false;
    gLog.push_back("adder");
    // The flag limits this to one registration. At this moment adder is the last node, so late
    // becomes its successor while the walk still stands on adder.
    if (!added) RegisterWndProcHook(Target, late, hoBeforeMsg);
    added = true;
    return false;
  });
  RegisterWndProcHook(Target, adder, hoBeforeMsg);
  Target->Perform(WM_USER, 0, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"adder", "late", "own"}));
}

TEST_F(HookTest, RemovingTheNextNodeSkipsToItsSuccessor) {
  // Kept in a variable because removal searches for an equal hook, so the same delegate serves to
  // register and to unregister.
  TJvControlHook second = Logger("second");
  TJvControlHook remover([&](TMessage& M) {
    if (M.Msg != WM_USER) return false;
    gLog.push_back("remover");
    EXPECT_TRUE(UnregisterWndProcHook(Target, second, hoBeforeMsg));
    return false;
  });
  RegisterWndProcHook(Target, remover, hoBeforeMsg);
  RegisterWndProcHook(Target, second, hoBeforeMsg);
  RegisterWndProcHook(Target, Logger("third"), hoBeforeMsg);
  Target->Perform(WM_USER, 0, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"remover", "third", "own"}));
  EXPECT_FALSE(UnregisterWndProcHook(Target, second, hoBeforeMsg));
}

TEST_F(HookTest, NestedDispatchKeepsItsOwnCursors) {
  Integer depth = 0;
  TJvControlHook reenter([&](TMessage& M) {
    if (M.Msg != WM_USER) return false;
    gLog.push_back("reenter" + std::to_string(depth));
    // Depths 0, 1 and 2 send the message again and depth 3 does not, giving four nested
    // dispatches. The innermost runs tail and own first, then each outer level resumes at its own
    // tail, hence four tail/own pairs after the four reenter entries.
    if (depth++ < 3) Target->Perform(WM_USER, 0, 0);
    return false;
  });
  RegisterWndProcHook(Target, reenter, hoBeforeMsg);
  RegisterWndProcHook(Target, Logger("tail"), hoBeforeMsg);
  Target->Perform(WM_USER, 0, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"reenter0", "reenter1", "reenter2", "reenter3", "tail", "own", "tail",
                                            "own", "tail", "own", "tail", "own"}));
}

TEST_F(HookTest, UnhookingRestoresTheWindowProcedure) {
  const TWndMethod original = Target->WindowProc;
  TJvControlHook h = Logger("h");
  RegisterWndProcHook(Target, h, hoAfterMsg);
  EXPECT_FALSE(Target->WindowProc == original);
  UnregisterWndProcHook(Target, h, hoAfterMsg);
  // Removing the last hook puts back the very delegate that was there before the first one was
  // added.
  EXPECT_TRUE(Target->WindowProc == original);
  // A null control and an empty delegate are both refused.
  EXPECT_FALSE(RegisterWndProcHook(nullptr, h, hoAfterMsg));
  EXPECT_FALSE(RegisterWndProcHook(Target, TJvControlHook(), hoAfterMsg));
}

TEST_F(HookTest, ControlDestroyedInsideAHookIsReleasedAfterTheMessage) {
  TTarget* victim = Target;
  TJvControlHook killer([&](TMessage& M) {
    if (M.Msg != WM_USER) return false;
    gLog.push_back("killer");
    delete victim;
    return false;
  });
  RegisterWndProcHook(victim, killer, hoBeforeMsg);
  RegisterWndProcHook(victim, Logger("never"), hoBeforeMsg);
  TJvHookInfos* infos = WndProcHook()->Find(victim);
  ASSERT_NE(infos, nullptr);
  // The delegate is copied out because the hook deletes the control, and its WindowProc member
  // with it, while the call is still running.
  TWndMethod proc = victim->WindowProc;
  Target = nullptr;
  TMessage m{WM_USER, 0, 0, 0};
  proc(m);  // the record's procedure, as the window would call it
  EXPECT_EQ(gLog, std::vector<std::string>{"killer"});
  // The record leaves the registry at once but waits in the releaser, since its own procedure was
  // still on the stack when the control died. Pumping messages then frees it.
  EXPECT_EQ(WndProcHook()->RecordCount(), 0);
  EXPECT_EQ(Releaser()->PendingCount(), 1);
  ui::ProcessPendingMessages();
  EXPECT_EQ(Releaser()->PendingCount(), 0);
}

TEST_F(HookTest, RawWindowHookIsReleasedOnDestroy) {
  HWND wnd = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  const LONG_PTR original = GetWindowLong(wnd, GWL_WNDPROC);
  Integer seen = 0;
  RegisterWndProcHook(wnd, TJvControlHook([&](TMessage& M) {
                        if (M.Msg == WM_USER + 1) ++seen;
                        return false;
                      }),
                      hoBeforeMsg);
  EXPECT_NE(GetWindowLong(wnd, GWL_WNDPROC), original);
  SendMessage(wnd, WM_USER + 1, 0, 0);
  EXPECT_EQ(seen, 1);
  // No explicit unregistering is needed: destroying the window releases its record.
  DestroyWindow(wnd);
  EXPECT_EQ(WndProcHook()->RecordCount(), 0);
  ui::ProcessPendingMessages();
  EXPECT_EQ(Releaser()->PendingCount(), 0);
}

TEST_F(HookTest, WindowHookComponentFiresItsEvents) {
  TForm* form = new TForm(nullptr, 0);
  auto* hook = new TJvWindowHook(form);
  Integer before = 0, after = 0;
  hook->SetBeforeMessage([&](TObject* S, TMessage& M, bool& Handled) {
    EXPECT_EQ(S, hook);
    if (M.Msg == WM_USER) ++before;
    Handled = false;
  });
  hook->SetAfterMessage([&](TObject*, TMessage& M, bool&) {
    if (M.Msg == WM_USER) ++after;
  });
  hook->SetControl(Target);
  EXPECT_TRUE(hook->GetActive());
  Target->Perform(WM_USER, 0, 0);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // The second message raises before to 2 and leaves after at 1. The third arrives while the
  // component is inactive, so before stays at 2.
  hook->SetAfterMessage(nullptr);  // unassigning unregisters
  Target->Perform(WM_USER, 0, 0);
  EXPECT_EQ(after, 1);
  hook->SetActive(false);
  Target->Perform(WM_USER, 0, 0);
  EXPECT_EQ(before, 2);
  // Made active again so that the control is freed while it is hooked.
  hook->SetActive(true);
  // Freeing the control clears Control.
  delete Target;
  Target = nullptr;
  EXPECT_EQ(hook->GetControl(), nullptr);
  delete form;
}

}  // namespace
