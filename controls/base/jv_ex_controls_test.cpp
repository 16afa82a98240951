/*
 * Checks the message routing of the extended-control layer with spy controls that write to one
 * shared log. A spy registers Record as its own message handler, so a log line starting with
 * "inherited" shows that the platform route was reached, while the hook overrides log their names.
 * Comparing the log therefore proves both which calls happened and in what order. The fixture
 * creates a new TSpyControl per test and sends messages straight into Dispatch; the clipboard
 * tests use TEditSpy instead. Since the log is global, a test that compares it whole clears it
 * first.
 */
#include "controls/base/jv_ex_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/jv_component.h"
#include "platform/ui/recording_dc.h"

namespace {

std::vector<std::string> gLog;
// Kept outside the control so that it can still be read after the control has freed itself.
bool gFocusKilledCalled = false;

// A windowed extended control whose own message handlers stand for the
// inherited handling, and whose hooks log and (unless suppressed) call the
// layer's default bodies.
class TSpyControl : public TJvExWinControl {
  VELTO_CLASS(TSpyControl, TJvExWinControl)
 public:
  explicit TSpyControl(TComponent* AOwner) : TJvExWinControl(AOwner) {}
  // When true, most hooks skip the layer's default body, like a descendant that never calls the
  // inherited method. The focus hooks and DoGetDlgCode ignore it, because their messages reach the
  // inherited handling without the hook's help.
  bool Suppress = false;
  // 7 differs from both 0 and 1, so a test can tell where an answer came from: 7 is the handler's
  // own, 1 is a hook's true, and 0 means the handler's answer stayed in the default body's private
  // message.
  LRESULT InheritedResult = 7;
  bool FreeOnKillFocus = false;
  // Replaces the whole set in DoGetDlgCode, but only while ChangeCodes is true; otherwise the hook
  // leaves the translated native set alone.
  TDlgCodes NewCodes;
  bool ChangeCodes = false;

  // Plays the inherited handling: logs the message with the parameters that actually arrived, then
  // answers InheritedResult.
  void Record(TMessage& M) {
    gLog.push_back("inherited " + ui::MessageName(M.Msg) + " " + std::to_string(M.WParam) + "," +
                   std::to_string(M.LParam));
    M.Result = InheritedResult;
    // Has to be the last statement, since no member may be used after the delete. M belongs to the
    // sender, so the Result stored above survives.
    if (M.Msg == WM_KILLFOCUS && FreeOnKillFocus) delete this;
  }

// Defines an override that logs its own name before the default body runs, which puts the hook's
// line ahead of the "inherited" line it causes.
#define SPY(Name, Call)     \
  void Name() override {    \
    gLog.push_back(#Name);  \
    if (!Suppress) Call;    \
  }
  SPY(VisibleChanged, TJvExWinControl::VisibleChanged())
  SPY(EnabledChanged, TJvExWinControl::EnabledChanged())
  SPY(TextChanged, TJvExWinControl::TextChanged())
  SPY(FontChanged, TJvExWinControl::FontChanged())
  SPY(ColorChanged, TJvExWinControl::ColorChanged())
  SPY(ParentFontChanged, TJvExWinControl::ParentFontChanged())
  SPY(ParentColorChanged, TJvExWinControl::ParentColorChanged())
  SPY(ParentShowHintChanged, TJvExWinControl::ParentShowHintChanged())
  SPY(CursorChanged, TJvExWinControl::CursorChanged())
  SPY(ShowingChanged, TJvExWinControl::ShowingChanged())
  SPY(ShowHintChanged, TJvExWinControl::ShowHintChanged())
  SPY(BoundsChanged, TJvExWinControl::BoundsChanged())
#undef SPY
  bool WantKey(Integer Key, TShiftState Shift, const WideString& KeyText) override {
    // The key text is checked in passing: if it is not exactly the one character of Key, "
    // badtext" is added and the expected log no longer matches.
    gLog.push_back("WantKey " + std::to_string(Key) + (Shift.Contains(ssAlt) ? " alt" : "") +
                   (KeyText == WideString(1, static_cast<char16_t>(Key)) ? "" : " badtext"));
    return Suppress ? false : TJvExWinControl::WantKey(Key, Shift, KeyText);
  }
  bool HitTest(Integer X, Integer Y) override {
    gLog.push_back("HitTest " + std::to_string(X) + "," + std::to_string(Y));
    return Suppress ? false : TJvExWinControl::HitTest(X, Y);
  }
  bool HintShow(THintInfo& HintInfo) override {
    gLog.push_back("HintShow");
    return Suppress ? false : TJvExWinControl::HintShow(HintInfo);
  }
  void MouseEnter(TControl* C) override {
    gLog.push_back("MouseEnter");
    if (!Suppress) TJvExWinControl::MouseEnter(C);
  }
  void MouseLeave(TControl* C) override {
    gLog.push_back("MouseLeave");
    if (!Suppress) TJvExWinControl::MouseLeave(C);
  }
  void ControlsListChanging(TControl* C, bool Inserting) override {
    gLog.push_back(std::string("ControlsListChanging ") + (Inserting ? "1" : "0"));
    if (!Suppress) TJvExWinControl::ControlsListChanging(C, Inserting);
  }
  void ControlsListChanged(TControl* C, bool Inserting) override {
    gLog.push_back(std::string("ControlsListChanged ") + (Inserting ? "1" : "0"));
    if (!Suppress) TJvExWinControl::ControlsListChanged(C, Inserting);
  }
  void FocusSet(HWND Prev) override { gLog.push_back("FocusSet " + std::to_string(Prev)); }
  void FocusKilled(HWND Next) override {
    gFocusKilledCalled = true;
    gLog.push_back("FocusKilled " + std::to_string(Next));
  }
  // Tells whether the sender taken from the message's LParam is this very control.
  void FocusChanged(TWinControl* C) override { gLog.push_back(C == this ? "FocusChanged self" : "FocusChanged"); }
  void DoGetDlgCode(TDlgCodes& Codes) override {
    gLog.push_back("DoGetDlgCode");
    if (ChangeCodes) Codes = NewCodes;
  }
  bool DoEraseBackground(TCanvas* Canvas, Integer Param) override {
    gLog.push_back("DoEraseBackground " + std::to_string(Param));
    // Moves the origin on purpose and never puts it back, so that a test can see whether the
    // dispatch routine restores the device context.
    SetWindowOrgEx(Canvas->GetHandle(), 33, 44, nullptr);
    // Unlike the other hooks with a bool result, the suppressed answer is true, so a result of 1
    // is possible without the inherited handling.
    return Suppress ? true : TJvExWinControl::DoEraseBackground(Canvas, Param);
  }

  static void DescribeClass(TClassBuilder<TSpyControl>& c) {
    // CM_FOCUSCHANGED is left out, so the handler that TJvExWinControl registers for it stays in
    // effect.
    for (UINT m : {CM_DIALOGCHAR, CM_PARENTFONTCHANGED, CM_PARENTCOLORCHANGED, CM_HITTEST, CM_VISIBLECHANGED,
                   CM_ENABLEDCHANGED, CM_COLORCHANGED, CM_FONTCHANGED, CM_TEXTCHANGED, CM_MOUSEENTER, CM_MOUSELEAVE,
                   CM_PARENTSHOWHINTCHANGED, CM_HINTSHOW, CM_CURSORCHANGED, CM_SHOWINGCHANGED, CM_SHOWHINTCHANGED,
                   CM_CONTROLLISTCHANGE, CM_CONTROLCHANGE, WM_SIZE, WM_SETFOCUS, WM_KILLFOCUS, WM_GETDLGCODE,
                   WM_ERASEBKGND, WM_PRINTCLIENT, WM_LBUTTONDOWN, CM_JVEX_NOSUBCLASSING, WM_PASTE})
      c.Message(m, &TSpyControl::Record);
  }
};

class JvExDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    gFocusKilledCalled = false;
    Spy = new TSpyControl(nullptr);
  }
  // Spy may be null here, when a test let the control free itself; deleting null does nothing.
  void TearDown() override { delete Spy; }
  // Calls Dispatch directly and returns what was left in Result, which starts at 0.
  LRESULT Send(UINT Msg, WPARAM W = 0, LPARAM L = 0) {
    TMessage m{Msg, W, L, 0};
    Spy->Dispatch(m);
    return m.Result;
  }
  TSpyControl* Spy = nullptr;
};

struct TableCase {
  UINT Msg;
  WPARAM W;
  LPARAM L;
  std::vector<std::string> Log;           // with the default bodies
  LRESULT Result;                         // with the default bodies
  std::vector<std::string> SuppressedLog;  // the hook does not call inherited
};

// Sends each case twice, first with the default bodies and then suppressed. An "inherited" line
// that vanishes in the second run was caused by the hook alone; one that stays, as for WM_SIZE,
// comes from the dispatch routine itself.
TEST_F(JvExDispatchTest, EveryTableMessageCallsItsHookAndReachesInheritedHandlingOnlyThroughIt) {
  // In the hit-test case 0xFFFE0005 is split into 5 and -2, and the default body packs them into
  // the same value again, logged as 4294836229. CM_VISIBLECHANGED goes in with 1,2 but arrives as
  // 0,0, because its default body sends a new message without parameters.
  const TableCase cases[] = {
      {CM_DIALOGCHAR, 0x10041, 0x20000000, {"WantKey 65 alt", "inherited CM_DIALOGCHAR 65,536870912"}, 1,
       {"WantKey 65 alt"}},
      {CM_PARENTFONTCHANGED, 0, 0, {"ParentFontChanged", "inherited CM_PARENTFONTCHANGED 0,0"}, 0, {"ParentFontChanged"}},
      {CM_PARENTCOLORCHANGED, 0, 0, {"ParentColorChanged", "inherited CM_PARENTCOLORCHANGED 0,0"}, 0,
       {"ParentColorChanged"}},
      {CM_HITTEST, 0, static_cast<LPARAM>(0xFFFE0005), {"HitTest 5,-2", "inherited CM_HITTEST 0,4294836229"}, 1,
       {"HitTest 5,-2"}},
      {CM_VISIBLECHANGED, 1, 2, {"VisibleChanged", "inherited CM_VISIBLECHANGED 0,0"}, 0, {"VisibleChanged"}},
      {CM_ENABLEDCHANGED, 0, 0, {"EnabledChanged", "inherited CM_ENABLEDCHANGED 0,0"}, 0, {"EnabledChanged"}},
      {CM_COLORCHANGED, 0, 0, {"ColorChanged", "inherited CM_COLORCHANGED 0,0"}, 0, {"ColorChanged"}},
      {CM_FONTCHANGED, 0, 0, {"FontChanged", "inherited CM_FONTCHANGED 0,0"}, 0, {"FontChanged"}},
      {CM_TEXTCHANGED, 0, 0, {"TextChanged", "inherited CM_TEXTCHANGED 0,0"}, 0, {"TextChanged"}},
      {CM_PARENTSHOWHINTCHANGED, 0, 0, {"ParentShowHintChanged", "inherited CM_PARENTSHOWHINTCHANGED 0,0"}, 0,
       {"ParentShowHintChanged"}},
      {CM_CURSORCHANGED, 0, 0, {"CursorChanged", "inherited CM_CURSORCHANGED 0,0"}, 0, {"CursorChanged"}},
      {CM_SHOWINGCHANGED, 0, 0, {"ShowingChanged", "inherited CM_SHOWINGCHANGED 0,0"}, 0, {"ShowingChanged"}},
      {CM_SHOWHINTCHANGED, 0, 0, {"ShowHintChanged", "inherited CM_SHOWHINTCHANGED 0,0"}, 0, {"ShowHintChanged"}},
      // Each of the four list-change combinations re-creates its own message.
      {CM_CONTROLLISTCHANGE, 9, 1, {"ControlsListChanging 1", "inherited CM_CONTROLLISTCHANGE 9,1"}, 0,
       {"ControlsListChanging 1"}},
      {CM_CONTROLLISTCHANGE, 9, 0, {"ControlsListChanged 0", "inherited CM_CONTROLLISTCHANGE 9,0"}, 0,
       {"ControlsListChanged 0"}},
      {CM_CONTROLCHANGE, 9, 0, {"ControlsListChanging 0", "inherited CM_CONTROLCHANGE 9,0"}, 0,
       {"ControlsListChanging 0"}},
      {CM_CONTROLCHANGE, 9, 1, {"ControlsListChanged 1", "inherited CM_CONTROLCHANGE 9,1"}, 0,
       {"ControlsListChanged 1"}},
      // The size hook runs before the platform's handling, which always runs.
      {WM_SIZE, 0, 0x00100020, {"BoundsChanged", "inherited WM_SIZE 0,1048608"}, 7,
       {"BoundsChanged", "inherited WM_SIZE 0,1048608"}},
      {WM_SETFOCUS, 3, 0, {"inherited WM_SETFOCUS 3,0", "FocusSet 3"}, 7, {"inherited WM_SETFOCUS 3,0", "FocusSet 3"}},
      {WM_KILLFOCUS, 4, 0, {"inherited WM_KILLFOCUS 4,0", "FocusKilled 4"}, 7,
       {"inherited WM_KILLFOCUS 4,0", "FocusKilled 4"}},
      {WM_GETDLGCODE, 0, 0, {"inherited WM_GETDLGCODE 0,0", "DoGetDlgCode"}, 7,
       {"inherited WM_GETDLGCODE 0,0", "DoGetDlgCode"}},
      // Not in the tables: straight to the inherited handling, once, unchanged.
      {WM_LBUTTONDOWN, 1, 0x00050006, {"inherited WM_LBUTTONDOWN 1,327686"}, 7, {"inherited WM_LBUTTONDOWN 1,327686"}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(ui::MessageName(c.Msg) + " " + std::to_string(c.W) + "," + std::to_string(c.L));
    // Needed in each round, because the previous one ended with Suppress set.
    Spy->Suppress = false;
    gLog.clear();
    EXPECT_EQ(Send(c.Msg, c.W, c.L), c.Result);
    EXPECT_EQ(gLog, c.Log);
    Spy->Suppress = true;
    gLog.clear();
    Send(c.Msg, c.W, c.L);
    EXPECT_EQ(gLog, c.SuppressedLog);
  }
}

TEST_F(JvExDispatchTest, NoSubclassingQueryAnswersZeroAndContinues) {
  // The query is passed on after it has been answered, and Record then overwrites Result; with the
  // usual 7 the test would see the spy's number.
  Spy->InheritedResult = 0;
  gLog.clear();
  EXPECT_EQ(Send(CM_JVEX_NOSUBCLASSING), 0);
  EXPECT_EQ(gLog, std::vector<std::string>{"inherited $B7D0 0,0"});
}

TEST_F(JvExDispatchTest, DialogCodeTranslation) {
  // DLGC_HASSETSEL has no counterpart in TDlgCodes, so its presence in the result shows whether
  // the native answer was kept or rebuilt.
  Spy->InheritedResult = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
  // A descendant that leaves the set alone gets the native result.
  EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL);
  // Removing dcNative rebuilds the result from the set alone.
  Spy->ChangeCodes = true;
  Spy->NewCodes = TDlgCodes{dcWantTab};
  // 0x2 is DLGC_WANTTAB alone; the arrows, chars and set-selection bits of the native answer are
  // gone.
  EXPECT_EQ(Send(WM_GETDLGCODE), 0x2);
  Spy->NewCodes = TDlgCodes{dcWantAllKeys, dcWantArrows, dcWantChars, dcButton};
  EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_BUTTON);
  // Keeping dcNative keeps the native result, whatever else changed.
  Spy->NewCodes = TDlgCodes{dcNative, dcWantTab};
  EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL);
}

// Record stores 7 and deletes the control while the dispatch routine is still running. The
// helper's notification then clears the interface pointer, so FocusKilled is not called, yet the
// result still reaches the sender.
TEST_F(JvExDispatchTest, ControlFreedInItsOwnKillFocusGetsNoHookCall) {
  TSpyControl* victim = Spy;
  // Cleared before the message is sent, or TearDown would delete the control a second time. The
  // message goes through victim because Send works on Spy.
  Spy = nullptr;  // freed by the message
  victim->FreeOnKillFocus = true;
  TMessage m{WM_KILLFOCUS, 5, 0, 0};
  victim->Dispatch(m);
  EXPECT_FALSE(gFocusKilledCalled);
  EXPECT_EQ(m.Result, 7);
}

TEST_F(JvExDispatchTest, MouseEnterAndLeave) {
  Integer enters = 0, leaves = 0;
  Spy->OnMouseEnter = [&](TObject* S) {
    EXPECT_EQ(S, Spy);
    ++enters;
  };
  Spy->OnMouseLeave = [&](TObject*) { ++leaves; };
  TSpyControl child(nullptr);
  // A child's enter reaches the inherited handling but changes nothing here.
  gLog.clear();
  Send(CM_MOUSEENTER, 0, reinterpret_cast<LPARAM>(&child));
  EXPECT_FALSE(Spy->GetMouseOver());
  EXPECT_EQ(enters, 0);
  // The inherited line is the last one logged, and it carries the child's address unchanged in
  // LParam.
  EXPECT_EQ(gLog.back(), "inherited CM_MOUSEENTER 0," + std::to_string(reinterpret_cast<LPARAM>(&child)));
  Send(CM_MOUSEENTER);
  EXPECT_TRUE(Spy->GetMouseOver());
  Send(CM_MOUSEENTER);  // a second enter fires nothing
  EXPECT_EQ(enters, 1);
  Send(CM_MOUSELEAVE);
  // The flag is already false at this second leave, so the count stays at 1.
  Send(CM_MOUSELEAVE);
  EXPECT_FALSE(Spy->GetMouseOver());
  EXPECT_EQ(leaves, 1);
  // In design mode neither event fires.
  Spy->SetComponentState(csDesigning, true);
  // The flag is false at this point, so only the design-mode check can be what holds back the
  // event.
  Send(CM_MOUSEENTER);
  EXPECT_FALSE(Spy->GetMouseOver());
  EXPECT_EQ(enters, 1);
}

TEST_F(JvExDispatchTest, HintColorGoesIntoTheHintInfoUnlessNone) {
  EXPECT_EQ(Spy->GetHintColor(), Application->HintColor);
  // Yellow is preset as a marker: with clNone the hook must leave it alone, while with aqua it
  // must be replaced.
  THintInfo info;
  info.HintColor = clYellow;
  Spy->SetHintColor(clNone);
  Send(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.HintColor, clYellow);
  Spy->SetHintColor(clAqua);
  // The answer is 1, not 7, because HintShow reduces the inherited result to a bool.
  EXPECT_EQ(Send(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)), 1);
  EXPECT_EQ(info.HintColor, clAqua);
}

TEST_F(JvExDispatchTest, EraseBackgroundAndPrintClientLeaveTheDeviceContextAsTheyFoundIt) {
  ui::TRecordingDC rec;
  // The origin starts at 1,2 and the hook moves it to 33,44; reading 1,2 again afterwards shows
  // that the saved state was restored.
  SetWindowOrgEx(rec.Handle(), 1, 2, nullptr);
  gLog.clear();
  // 17 travels in LParam and must reach the hook as Param.
  EXPECT_EQ(Send(WM_ERASEBKGND, rec.Handle(), 17), 1);
  EXPECT_EQ(gLog.front(), "DoEraseBackground 17");
  TPoint org;
  GetWindowOrgEx(rec.Handle(), &org);
  EXPECT_EQ(org, (TPoint{1, 2}));
  Spy->Suppress = true;
  gLog.clear();
  EXPECT_EQ(Send(WM_ERASEBKGND, rec.Handle(), 0), 1);
  EXPECT_EQ(gLog.size(), 1u);  // the override answered alone
}

TEST_F(JvExDispatchTest, FocusChangedRunsAfterTheInheritedHandling) {
  gLog.clear();
  // This message is in none of the dispatch tables. It gets to CMFocusChanged by the inherited
  // route, and HandleFocusChanged calls the hook with the sender from LParam; the single log line
  // is therefore the hook's.
  Send(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(Spy));
  EXPECT_EQ(gLog, std::vector<std::string>{"FocusChanged self"});
}

TEST(JvExBase, ShiftStateToKeyDataAndParentColorEvent) {
  // Only ssAlt counts: Ctrl next to it adds no bit, and Shift with Ctrl gives 0.
  EXPECT_EQ(ShiftStateToKeyData(TShiftState{ssAlt, ssCtrl}), 0x20000000);
  EXPECT_EQ(ShiftStateToKeyData(TShiftState{ssShift, ssCtrl}), 0);
  TJvWinControl c(nullptr);
  Integer fired = 0;
  c.OnParentColorChange = [&](TObject* S) {
    EXPECT_EQ(S, &c);
    ++fired;
  };
  c.Perform(CM_PARENTCOLORCHANGED, 0, 0);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(c.GetMouseOver());
}

// The clipboard part over a stand-in windowed base.
class TEditSpy : public TJvExEditLayer<TWinControl> {
  VELTO_CLASS(TEditSpy, TJvExEditLayer<TWinControl>)
 public:
  explicit TEditSpy(TComponent* AOwner) : TJvExEditLayer<TWinControl>(AOwner) {}
  // Leaves Result alone, so the 1 that the test expects can only come from the dispatch routine.
  void Record(TMessage& M) { gLog.push_back("inherited " + ui::MessageName(M.Msg)); }
  static void DescribeClass(TClassBuilder<TEditSpy>& c) {
    // EM_UNDO is registered as well, so that it would show up under its own name if it ever
    // arrived without being turned into WM_UNDO.
    for (UINT m : {WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, WM_UNDO, EM_UNDO}) c.Message(m, &TEditSpy::Record);
  }
};

TEST(JvExEdit, ClipboardCommandsGateThePlatformHandling) {
  TEditSpy e(nullptr);
  // The constructor allows the four commands, one bit each: 1 + 2 + 4 + 8 = 15.
  EXPECT_EQ(e.GetClipboardCommands().Mask(), 15u);
  struct Case {
    TJvClipboardCommands Commands;
    UINT Msg;
    std::vector<std::string> Log;
  };
  // Two cases are easy to misread: clearing has no command of its own and follows caCut, and
  // EM_UNDO arrives as WM_UNDO because DoUndo serves both messages and sends on only the latter.
  const Case cases[] = {
      {TJvClipboardCommands{caCopy, caCut, caUndo}, WM_PASTE, {}},
      {TJvClipboardCommands{caCopy, caCut, caPaste, caUndo}, WM_PASTE, {"inherited WM_PASTE"}},
      {TJvClipboardCommands{caCopy, caPaste, caUndo}, WM_CLEAR, {}},
      {TJvClipboardCommands{caCut}, WM_CLEAR, {"inherited WM_CLEAR"}},
      {TJvClipboardCommands{caCut}, WM_CUT, {"inherited WM_CUT"}},
      {TJvClipboardCommands{caCut}, WM_COPY, {}},
      {TJvClipboardCommands{caCopy}, WM_COPY, {"inherited WM_COPY"}},
      {TJvClipboardCommands{caUndo}, EM_UNDO, {"inherited WM_UNDO"}},
      {TJvClipboardCommands{}, WM_UNDO, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ui::MessageName(c.Msg));
    e.SetClipboardCommands(c.Commands);
    gLog.clear();
    // The answer is 1 for blocked commands too; only the log shows whether the platform handling
    // ran.
    EXPECT_EQ(e.Perform(c.Msg, 0, 0), 1);
    EXPECT_EQ(gLog, c.Log);
  }
}

}  // namespace
