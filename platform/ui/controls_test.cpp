/*
 * Tests how controls route mouse, cursor, keyboard, focus, hint, layout and style behaviour, with
 * a headless backend in place of a real display. Probe controls write the selected messages and
 * handler calls they receive into one global log, in order of arrival. The fixture builds a small
 * form of such probes, shows it and empties the log. A test then injects synthetic input, drains
 * the log and compares strings or control state. Since the log is shared, a test has to drain what
 * its own setup produced before the step it wants to observe.
 */
#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/icon.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Shared by the probes, the fixture and the lambdas in the tests. It outlives each fixture, so
// SetUp clears it before building the form and again once the form is shown.
std::vector<std::string> gLog;

// Reads a message's LParam as a control pointer, so it may be used only for messages that carry
// one. Null gives "0", which the enter and leave tests expect when the message is about the
// receiver itself.
std::string Who(LPARAM l) {
  auto* c = reinterpret_cast<TControl*>(l);
  return c ? c->GetName() : "0";
}

// Messages not listed here leave no trace, which keeps unrelated traffic out of the tests that
// compare whole sequences. Adding one can break those tests, for instance the check on the first
// two entries after a Tab.
bool Logged(UINT m) {
  switch (m) {
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
    case CM_DIALOGCHAR:
    case CM_FOCUSCHANGED:
    case CM_ENTER:
    case CM_EXIT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_GETDLGCODE:
    case CN_KEYDOWN:
    case CN_CHAR:
    case WM_KEYDOWN:
    case WM_CHAR:
    case CM_HINTSHOW:
      return true;
    default: return false;
  }
}

// Builds "<control> <message>" plus an argument where one matters, such as "Edit1 CN_KEYDOWN 9" or
// "Panel CM_MOUSEENTER Image". Tests match these strings exactly, so the format is part of their
// expectations.
void LogMessage(TControl* c, const TMessage& m) {
  if (!Logged(m.Msg)) return;
  std::string s = c->GetName() + " " + ui::MessageName(m.Msg);
  switch (m.Msg) {
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
    case CM_FOCUSCHANGED: s += " " + Who(m.LParam); break;
    // The character is written as a number, with " alt" added if the Alt bit is set in LParam:
    // Alt+S with character 's' becomes "CM_DIALOGCHAR 115 alt".
    case CM_DIALOGCHAR:
      s += " " + std::to_string(m.WParam) + ((m.LParam & AltMask) ? " alt" : "");
      break;
    case WM_KEYDOWN:
    case WM_CHAR:
    case CN_KEYDOWN:
    case CN_CHAR: s += " " + std::to_string(m.WParam); break;
    default: break;
  }
  gLog.push_back(s);
}

// A windowed control that logs what reaches it and what it makes of it.
class TProbe : public TCustomControl {
  VELTO_CLASS(TProbe, TCustomControl)
 public:
  // Accepting children lets the same class serve as the Panel that holds the others. Being a tab
  // stop puts the edits in the Tab order; the fixture switches that off again for Panel.
  explicit TProbe(TComponent* Owner) : TCustomControl(Owner) {
    ControlStyle.Include(csAcceptsControls);
    FTabStop = true;
  }
  // The complete answer to WM_GETDLGCODE, as the base class is not asked. Zero claims no keys, so
  // Tab and characters go through dialog handling first.
  LRESULT DlgCode = 0;
  // When set, the probe claims any CM_DIALOGCHAR it receives, playing a control whose accelerator
  // matched.
  bool TakeDialogChar = false;

 protected:
  // Logs before acting, so messages answered here without the base class still appear and the log
  // keeps arrival order.
  void WndProc(TMessage& M) override {
    LogMessage(this, M);
    if (M.Msg == WM_GETDLGCODE) {
      M.Result = DlgCode;
      return;
    }
    if (M.Msg == CM_DIALOGCHAR && TakeDialogChar) {
      // A nonzero result marks the character as taken, which ends the broadcast and suppresses the
      // KeyPress of the focused control.
      M.Result = 1;
      return;
    }
    TCustomControl::WndProc(M);
  }
  // The handler overrides log before calling the base, so an entry precedes anything the base
  // triggers in turn. Coordinates are relative to the control itself.
  void MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) override {
    gLog.push_back(GetName() + " MouseDown " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) override {
    gLog.push_back(GetName() + " MouseUp");
    TCustomControl::MouseUp(b, s, x, y);
  }
  void Click() override {
    gLog.push_back(GetName() + " Click");
    TCustomControl::Click();
  }
  // A key that the form's preview handler has set to 0 does not get this far, so a missing entry
  // shows that the key was consumed.
  void KeyDown(Word& Key, TShiftState Shift) override {
    gLog.push_back(GetName() + " KeyDown " + std::to_string(Key));
    TCustomControl::KeyDown(Key, Shift);
  }
  void KeyPress(char& Key) override {
    gLog.push_back(GetName() + " KeyPress " + std::string(1, Key));
    TCustomControl::KeyPress(Key);
  }
};

// The counterpart without a window of its own. It records mouse traffic in the same format as the
// windowed probe, so one expectation can cover both kinds; it has no key handlers.
class TGraphicProbe : public TGraphicControl {
  VELTO_CLASS(TGraphicProbe, TGraphicControl)
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void WndProc(TMessage& M) override {
    LogMessage(this, M);
    TGraphicControl::WndProc(M);
  }
  void MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) override {
    gLog.push_back(GetName() + " MouseDown " + std::to_string(x) + "," + std::to_string(y));
    TGraphicControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) override {
    gLog.push_back(GetName() + " MouseUp");
    TGraphicControl::MouseUp(b, s, x, y);
  }
  void Click() override {
    gLog.push_back(GetName() + " Click");
    TGraphicControl::Click();
  }
};

class TProbeForm : public TForm {
  VELTO_CLASS(TProbeForm, TForm)
 public:
  explicit TProbeForm(TComponent* Owner) : TForm(Owner, 0) {}

 protected:
  void WndProc(TMessage& M) override {
    LogMessage(this, M);
    TForm::WndProc(M);
  }
};

// Form (0,0 screen; client at 3+3, 3+19+3 under the frame) > Panel > Edit1,
// Edit2 (windowed) and Image (graphic).
class Input : public ::testing::Test {
 protected:
  // The backend has to be in place before the first control is created. Pending messages are
  // processed after Show and the log is cleared last, so a test starts without entries from
  // construction, showing or initial focus.
  void SetUp() override {
    ui::UseHeadlessBackend();
    gLog.clear();
    form = new TProbeForm(nullptr);
    form->SetName("Form");
    form->SetBounds(0, 0, 300, 200);
    form->SetBorderStyle(bsDialog);
    panel = new TProbe(form);
    panel->SetName("Panel");
    // Without this Panel would be a tab stop as well, and the tests rely on Edit1 being the first
    // one and Edit2 the next.
    panel->SetTabStop(false);
    panel->SetBounds(10, 10, 250, 150);
    panel->SetParent(form);
    // The children stand in a row inside Panel: Edit1 covers x 10 to 60, Edit2 70 to 120 and Image
    // 130 to 180, all from y 10 to 40. Tests pick points inside or between them by these numbers.
    edit1 = Add<TProbe>("Edit1", 10, 10);
    edit2 = Add<TProbe>("Edit2", 70, 10);
    image = Add<TGraphicProbe>("Image", 130, 10);
    form->Show();
    Application->ProcessMessages();
    gLog.clear();
  }
  void TearDown() override {
    // The form owns all the controls made in SetUp, so deleting it frees them too. Application
    // outlives the test, so a hint still pending or showing is cancelled here and can't carry over
    // to the next one.
    delete form;
    Application->CancelHint();
  }
  // The form owns the new control while Panel is its visual parent, so the caller must not delete
  // it.
  template <class T>
  T* Add(const char* name, int x, int y) {
    auto* c = new T(form);
    c->SetName(name);
    c->SetBounds(x, y, 50, 30);
    c->SetParent(panel);
    return c;
  }
  // Returns the entries since the last call and empties the log. Calling it and ignoring the
  // result discards the noise of a preparation step.
  std::vector<std::string> Take() {
    auto v = gLog;
    gLog.clear();
    return v;
  }
  TProbeForm* form = nullptr;
  TProbe* panel = nullptr;
  TProbe* edit1 = nullptr;
  TProbe* edit2 = nullptr;
  TGraphicProbe* image = nullptr;
};

// The control under the pointer is notified with 0, then each parent in turn with the child that
// was entered or left. Only entries containing "CM_MOUSE" are compared.
TEST_F(Input, MouseEnterAndLeaveReachTheControlAndItsParents) {
  ui::MouseMove(image, 5, 5);
  std::vector<std::string> enter;
  for (auto& s : Take())
    if (s.find("CM_MOUSE") != std::string::npos) enter.push_back(s);
  EXPECT_EQ(enter, (std::vector<std::string>{"Image CM_MOUSEENTER 0", "Panel CM_MOUSEENTER Image",
                                             "Form CM_MOUSEENTER Image"}));
  // The point (240,140) lies in Panel but right of and below Image, which ends at (180,40). Panel
  // therefore hears that Image was left and then that it was entered itself.
  ui::MouseMove(panel, 240, 140);
  std::vector<std::string> moved;
  for (auto& s : Take())
    if (s.find("CM_MOUSE") != std::string::npos) moved.push_back(s);
  EXPECT_EQ(moved, (std::vector<std::string>{"Image CM_MOUSELEAVE 0", "Panel CM_MOUSELEAVE Image",
                                             "Form CM_MOUSELEAVE Image", "Panel CM_MOUSEENTER 0",
                                             "Form CM_MOUSEENTER Panel"}));
  ui::MouseLeaveAll();
  std::vector<std::string> left;
  for (auto& s : Take())
    if (s.find("CM_MOUSE") != std::string::npos) left.push_back(s);
  EXPECT_EQ(left, (std::vector<std::string>{"Panel CM_MOUSELEAVE 0", "Form CM_MOUSELEAVE Panel"}));
}

TEST_F(Input, TheControlUnderThePointerSetsTheCursorAndAnAnimatedOneSteps) {
  ui::THeadlessBackend* display = ui::HeadlessBackend();
  ASSERT_NE(display, nullptr);
  // Nothing is loaded under this index yet, so Edit1 shows the arrow in the first loop. Edit2 has
  // no cursor set and also shows the arrow, not the hand of its parent Panel.
  const TCursor crSpinner = 5;
  panel->SetCursor(crHandPoint);
  image->SetCursor(crCross);
  edit1->SetCursor(crSpinner);
  struct TCase {
    TControl* Over;
    HCURSOR Shown;
  };
  for (const TCase& c : {TCase{form, ui::StandardCursor(crArrow)}, TCase{panel, ui::StandardCursor(crHandPoint)},
                         TCase{image, ui::StandardCursor(crCross)}, TCase{edit2, ui::StandardCursor(crArrow)},
                         TCase{edit1, ui::StandardCursor(crArrow)}}) {
    SCOPED_TRACE(c.Over->GetName());
    ui::MouseMove(c.Over, 2, 2);
    EXPECT_EQ(display->ShownCursor(), c.Shown);
    EXPECT_EQ(GetCursor(), c.Shown);
  }

  // A loaded screen cursor: two steps of 100 and 500 ms, over and over.
  const int icons = ui::IconCount();
  HICON red = ui::CreateIconFromPixels(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
  HICON green = ui::CreateIconFromPixels(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u));
  // Step lengths count sixtieths of a second: 6/60 s is 100 ms and 30/60 s is 500 ms. The source
  // icons can be destroyed right afterwards, as the cursor does not depend on their handles.
  HCURSOR spinner = ui::CreateAnimatedCursor({red, green}, {6, 30});
  DestroyIcon(red);
  DestroyIcon(green);
  Screen->SetCursors(crSpinner, spinner);
  ui::MouseMove(edit1, 3, 3);
  EXPECT_EQ(display->ShownCursor(), spinner);
  EXPECT_EQ(display->ShownCursorStep(), 0);
  // Steps change exactly on the boundary: 99 ms still shows step 0, and 1 ms more shows step 1.
  display->Advance(99);
  EXPECT_EQ(display->ShownCursorStep(), 0);
  display->Advance(1);
  EXPECT_EQ(display->ShownCursorStep(), 1);
  // Moving within the control keeps the animation going where it is.
  ui::MouseMove(edit1, 4, 4);
  // Counted from the start, step 1 lasts from 100 to 600 ms, so 499 ms more stays on it and the
  // next one wraps to step 0.
  display->Advance(499);
  EXPECT_EQ(display->ShownCursorStep(), 1);
  display->Advance(1);
  EXPECT_EQ(display->ShownCursorStep(), 0);

  // The screen's cursor wins while it is set; crDefault gives the choice back.
  Screen->SetCursor(crHourGlass);
  // The change shows at once, without a mouse move. The same holds below when crDefault hands the
  // choice back to Edit1.
  EXPECT_EQ(display->ShownCursor(), ui::StandardCursor(crHourGlass));
  ui::MouseMove(panel, 5, 5);
  EXPECT_EQ(display->ShownCursor(), ui::StandardCursor(crHourGlass));
  ui::MouseMove(edit1, 3, 3);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(display->ShownCursor(), spinner);

  // The screen owns its cursors: a replaced one is destroyed.
  Screen->SetCursors(crSpinner, 0);
  EXPECT_EQ(ui::IconCount(), icons);
  EXPECT_EQ(ui::CursorStepCount(spinner), 0);
  ui::MouseMove(edit1, 4, 4);
  EXPECT_EQ(display->ShownCursor(), ui::StandardCursor(crArrow));
}

TEST_F(Input, ClickComesBeforeMouseUp) {
  // The list names the base type because the windowed and the graphic probe are different classes.
  // The filter keeps entries that start with the control's name and drops the CM_ ones, such as
  // enter and focus messages.
  for (TControl* c : std::initializer_list<TControl*>{edit1, image}) {
    SCOPED_TRACE(c->GetName());
    ui::Click(c, 7, 8);
    std::vector<std::string> got;
    for (auto& s : Take())
      if (s.rfind(c->GetName(), 0) == 0 && s.find("CM_") == std::string::npos) got.push_back(s);
    std::string n = c->GetName();
    EXPECT_EQ(got, (std::vector<std::string>{n + " WM_LBUTTONDOWN", n + " MouseDown 7,8", n + " WM_LBUTTONUP",
                                             n + " Click", n + " MouseUp"}));
  }
}

TEST_F(Input, ReleasingOutsideTheControlIsNoClick) {
  ui::MouseDown(edit1, 5, 5);
  // Edit1 is 50 wide, so x = 100 is outside it, at 110 in Panel and thus over Edit2.
  ui::MouseUp(edit1, 100, 5);  // captured: the release still reaches Edit1
  auto log = Take();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Edit1 Click"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Edit1 MouseUp"), 1);
}

TEST_F(Input, TabMovesTheFocusUnlessTheControlWantsIt) {
  EXPECT_TRUE(edit1->Focused()) << "the first tab stop has the focus when the form shows";
  // Edit1 already has the focus, so it is moved away and back to make the log record a real entry
  // into Edit1.
  edit2->SetFocus();
  Take();
  edit1->SetFocus();
  ASSERT_TRUE(edit1->Focused());
  auto focusLog = Take();
  EXPECT_NE(std::find(focusLog.begin(), focusLog.end(), "Edit1 CM_ENTER"), focusLog.end());
  EXPECT_NE(std::find(focusLog.begin(), focusLog.end(), "Edit2 CM_FOCUSCHANGED Edit1"), focusLog.end())
      << "the form broadcasts the focus change";

  ui::PressKey(VK_TAB);
  EXPECT_TRUE(edit2->Focused());
  auto log = Take();
  // The focused control sees the key first as CN_KEYDOWN, then is asked by WM_GETDLGCODE whether
  // it wants it. Only after that does the dialog use the Tab to move the focus.
  std::vector<std::string> route(log.begin(), log.begin() + 2);
  EXPECT_EQ(route, (std::vector<std::string>{"Edit1 CN_KEYDOWN 9", "Edit1 WM_GETDLGCODE"}));
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit1 CM_EXIT"), log.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), "Edit1 KeyDown 9"), 0) << "the dialog took the Tab";

  edit2->DlgCode = DLGC_WANTTAB;
  ui::PressKey(VK_TAB);
  EXPECT_TRUE(edit2->Focused());
  log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit2 KeyDown 9"), log.end());

  ui::PressKey(VK_TAB, TShiftState{ssShift});
  EXPECT_TRUE(edit2->Focused()) << "DLGC_WANTTAB keeps Shift+Tab too";
  edit2->DlgCode = 0;
  ui::PressKey(VK_TAB, TShiftState{ssShift});
  EXPECT_TRUE(edit1->Focused());
}

TEST_F(Input, KeyPreviewGivesTheFormTheFirstLook) {
  edit1->SetFocus();
  form->SetKeyPreview(true);
  form->OnKeyDown = [](TObject*, Word& key, TShiftState) {
    gLog.push_back("Form OnKeyDown " + std::to_string(key));
    // Setting the key to 0 consumes it. 'A' (65) passes on to Edit1, while 'Q' (81) ends at the
    // form.
    if (key == 'Q') key = 0;
  };
  Take();
  ui::PressKey('A');
  ui::PressKey('Q');
  std::vector<std::string> keys;
  // The search is case sensitive, so it finds the handler entries but not CN_KEYDOWN or
  // WM_KEYDOWN.
  for (auto& s : Take())
    if (s.find("KeyDown") != std::string::npos) keys.push_back(s);
  EXPECT_EQ(keys, (std::vector<std::string>{"Form OnKeyDown 65", "Edit1 KeyDown 65", "Form OnKeyDown 81"}));
}

TEST_F(Input, CharactersTheControlDoesNotWantBecomeDialogChars) {
  edit1->SetFocus();
  Take();
  ui::TypeChar('x');
  auto log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit1 CN_CHAR 120"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Panel CM_DIALOGCHAR 120"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit2 CM_DIALOGCHAR 120"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit1 KeyPress x"), log.end()) << "nobody took it";

  // Graphic controls hear it first, then the windowed ones in order.
  edit1->TakeDialogChar = true;
  ui::TypeChar('y');
  log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "Image CM_DIALOGCHAR 121"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit1 CM_DIALOGCHAR 121"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "Edit1 KeyPress y"), log.end()) << "an accelerator took it";
  EXPECT_EQ(std::find(log.begin(), log.end(), "Edit2 CM_DIALOGCHAR 121"), log.end()) << "the broadcast stops";

  edit1->TakeDialogChar = false;
  // With this code the control claims characters for itself, so 'z' (122) is not offered to the
  // others and goes straight to KeyPress.
  edit1->DlgCode = DLGC_WANTCHARS;
  ui::TypeChar('z');
  log = Take();
  EXPECT_EQ(std::find(log.begin(), log.end(), "Edit2 CM_DIALOGCHAR 122"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit1 KeyPress z"), log.end());
}

TEST_F(Input, AltKeysAndCtrlTabAreDialogChars) {
  edit1->SetFocus();
  Take();
  // The third argument is the character the key produces, and that is what the broadcast carries:
  // 115 for 's', not 83 for the key 'S'.
  ui::PressKey('S', TShiftState{ssAlt}, 's');
  auto log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit2 CM_DIALOGCHAR 115 alt"), log.end());
  EXPECT_EQ(KeyDataToShiftState(AltMask), TShiftState{ssAlt});

  ui::PressKey(VK_TAB, TShiftState{ssCtrl});
  log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit2 CM_DIALOGCHAR 9"), log.end());
  EXPECT_TRUE(edit1->Focused()) << "Ctrl+Tab does not move the focus";
}

TEST_F(Input, HintShowsAfterThePauseAndHides) {
  edit2->SetShowHint(true);
  edit2->SetHint("Short|Long help");
  THintInfo seen;
  struct THintProbe {
    THintInfo* out;
    void Show(AnsiString& s, bool& can, THintInfo& info) {
      *out = info;
      (void)s;
      (void)can;
    }
  } probe{&seen};
  // The event binds an object and a method, and here both the probe and the record it fills are
  // locals of this test. It is reset at the end because Application lives on.
  Application->OnShowHint = TShowHintEvent(&probe, &THintProbe::Show);
  ui::MouseMove(edit2, 10, 10);
  Take();
  // The clock stops 10 short of the pause, then the next advance of 20 carries it 10 past.
  ui::AdvanceClock(Application->HintPause - 10);
  EXPECT_TRUE(Take().empty()) << "not before the pause";
  ui::AdvanceClock(20);
  auto log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "Edit2 CM_HINTSHOW"), log.end());
  // The text before the bar is the short hint, and that is what the window shows. The cursor
  // position is given in the control's own coordinates.
  EXPECT_EQ(seen.HintStr, "Short");
  EXPECT_EQ(seen.HintControl, edit2);
  EXPECT_EQ(seen.HintColor, Application->HintColor);
  EXPECT_EQ(seen.CursorPos, (TPoint{10, 10}));
  ASSERT_NE(Application->GetHintWindow(), nullptr);
  EXPECT_TRUE(Application->GetHintWindow()->IsHintShowing());
  EXPECT_EQ(Application->GetHintWindow()->GetCaption(), "Short");
  ui::AdvanceClock(Application->HintHidePause + 10);
  EXPECT_FALSE(Application->GetHintWindow()->IsHintShowing());
  Application->OnShowHint = nullptr;
}

TEST_F(Input, ParentFontAndColorFollowTheParent) {
  panel->GetFont()->SetName("Verdana");
  panel->SetColor(clRed);
  EXPECT_EQ(edit1->GetFont()->GetName(), "Verdana");
  EXPECT_EQ(edit1->GetColor(), clRed);
  // Setting a colour explicitly ends the link to the parent, so the later green reaches Edit2 but
  // not Edit1.
  edit1->SetColor(clBlue);
  EXPECT_FALSE(edit1->GetParentColor());
  panel->SetColor(clGreen);
  EXPECT_EQ(edit1->GetColor(), clBlue);
  EXPECT_EQ(edit2->GetColor(), clGreen);
}

TEST_F(Input, AlignAndAnchorsFollowTheParent) {
  // The top-aligned control keeps its height of 20 and is stretched from width 10 to the parent's
  // client width. The client-aligned one fills what remains below it, from y = 20.
  auto* top = new TProbe(form);
  top->SetBounds(0, 0, 10, 20);
  top->SetAlign(alTop);
  top->SetParent(panel);
  auto* rest = new TProbe(form);
  rest->SetAlign(alClient);
  rest->SetParent(panel);
  TRect pc = panel->GetClientRect();
  EXPECT_EQ(top->GetBoundsRect(), (TRect{0, 0, pc.Right, 20}));
  EXPECT_EQ(rest->GetBoundsRect(), (TRect{0, 20, pc.Right, pc.Bottom}));
  auto* anchored = new TProbe(form);
  anchored->SetBounds(200, 100, 30, 30);
  anchored->SetParent(form);
  // Anchored right and bottom only, the control keeps its distance to those edges and moves
  // instead of stretching. Growing the form by 40 and 30 takes it from (200,100) to (240,130) with
  // its width still 30.
  anchored->SetAnchors(TAnchors{akRight, akBottom});
  TRect before = form->GetClientRect();
  form->SetBounds(0, 0, form->GetWidth() + 40, form->GetHeight() + 30);
  TRect after = form->GetClientRect();
  EXPECT_EQ(after.Right - before.Right, 40);
  EXPECT_EQ(anchored->GetLeft(), 240);
  EXPECT_EQ(anchored->GetTop(), 130);
  EXPECT_EQ(anchored->GetWidth(), 30);
  EXPECT_EQ(panel->GetWidth(), 250) << "not anchored";
}

// Each style is one bit, so inserting or reordering enumerators changes the masks. The first is
// bit 0, and 0x20000 and 0x40000 are bits 17 and 18. The six combined styles give 2 + 8 + 32 + 64
// + 128 + 2048 = 2282.
TEST(ControlStyleBits, KeepTheirPositions) {
  EXPECT_EQ(TControlStyle{csAcceptsControls}.Mask(), 1u);
  EXPECT_EQ(TControlStyle{csNeedsBorderPaint}.Mask(), 0x20000u);
  EXPECT_EQ(TControlStyle{csParentBackground}.Mask(), 0x40000u);
  EXPECT_EQ((TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks, csReplicatable}.Mask()),
            2282u);
}

TEST(Accelerators, MatchTheCharacterAfterTheAmpersand) {
  EXPECT_TRUE(IsAccel('F', "&File"));
  EXPECT_TRUE(IsAccel('f', "&File"));
  EXPECT_FALSE(IsAccel('i', "&File"));
  // A doubled ampersand is a literal one and marks no accelerator. In "a&&&b" the first two form
  // the literal and the third marks 'b'.
  EXPECT_FALSE(IsAccel('&', "a&&b"));
  EXPECT_TRUE(IsAccel('b', "a&&&b"));
  EXPECT_TRUE(IsAccel(static_cast<Word>(0xE8), "&\xC8lánek")) << "Windows-1250 letters compare by case";
  // 0xC8 and 0xE8 are a case pair 0x20 apart, but so are 0xDF and 0xFF by number alone. Comparing
  // by that offset would wrongly match them, so real case rules are needed.
  EXPECT_FALSE(IsAccel(static_cast<Word>(0xFF), "&\xDF")) << "the dot above is no case of the sharp s";
  EXPECT_EQ(GetShortHint("a|b"), "a");
  EXPECT_EQ(GetLongHint("a|b"), "b");
  // Without a bar the whole text serves as the long hint.
  EXPECT_EQ(GetLongHint("ab"), "ab");
}

}  // namespace

// A control measures text on its canvas outside painting (an edit maps a
// click to a character), before and after a paint lent the canvas the
// paint's device context.
TEST(ControlCanvas, MeasuresOutsidePaintingAlsoAfterAPaint) {
  // This test doesn't use the fixture, so it installs the backend itself. The form lives on the
  // stack and owns the control, which is freed with it.
  ui::UseHeadlessBackend();
  TForm form(nullptr, 0);
  form.SetBounds(0, 0, 200, 100);
  auto* c = new TCustomControl(&form);
  c->SetParent(&form);
  c->SetBounds(0, 0, 100, 50);
  form.Show();
  const Integer before = c->GetCanvas()->TextWidth("Wg");
  EXPECT_GT(before, 0);
  // Invalidate followed by Update forces a paint now instead of at some later message. An equal
  // width afterwards shows that the canvas measures with the same font once the paint's device
  // context is gone; Repaint checks this a second time.
  c->Invalidate();
  c->Update();
  EXPECT_EQ(c->GetCanvas()->TextWidth("Wg"), before);
  c->Repaint();
  EXPECT_EQ(c->GetCanvas()->TextWidth("Wg"), before);
}
