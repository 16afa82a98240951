/*
 * Runs controls through the wide-text layer on a headless UI backend and checks that UTF-16 text,
 * hints and typed characters survive beside the platform's ANSI versions. The fixture builds a
 * form with a window-backed test control and a label. The control's window belongs to a class
 * whose procedure records WM_CHAR, so a test can compare what the key handlers saw with what
 * reached the window. Expected results lean on one rule: the stored wide text counts while its
 * ANSI form still equals the control's ANSI text, otherwise the ANSI text is converted instead.
 */
#include "unicode/tnt_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ext_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"
#include <algorithm>
#include "unicode/tnt_actions.h"
#include "unicode/tnt_exceptions.h"
#include "unicode/tnt_forms.h"

namespace {

// Texts 1250 cannot hold, with their ANSI form (Python's cp1250 codec, and
// the first letter of the NFD decomposition for a marked Latin letter).
struct TTextCase {
  std::u16string Wide;
  std::string Ansi;
};
const TTextCase kTexts[] = {
    {u"Ελληνικά", "????????"},
    {u"Русский текст", "??????? ?????"},
    {u"中文字幕", "????"},
    {u"gól \U0001F600!", "g\xF3l ?!"},
    {u"Māori ĉu", "Maori cu"},
    {u"Příliš žluťoučký", "P\xF8\xEDli\x9A \x9Elu\x9Do" "u\xE8k\xFD"},
};

// Global because a window procedure is a plain function with no fixture to write to. SetUp empties
// it, so tests do not see each other's characters.
std::vector<char16_t> gTyped;  // what the subclass procedure was given

// Being the class procedure, it sees a character after the control's own handlers have run, so a
// key swallowed in KeyPress leaves no entry in gTyped.
LRESULT RecordingProcW(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CHAR) gTyped.push_back(static_cast<char16_t>(w));
  return DefWindowProcW(h, m, w, l);
}

// A windowed control of the layer: a Unicode window that paints its wide
// text, over a recording class.
class TWideTestControl : public TCustomControl {
  VELTO_CLASS(TWideTestControl, TCustomControl)
 public:
  explicit TWideTestControl(TComponent* AOwner) : TCustomControl(AOwner) {
    FTabStop = true;
    SetBounds(10, 10, 160, 24);
  }
  std::vector<std::u16string> Seen;  // its wide text at each CM_TEXTCHANGED
  std::vector<char> Pressed;
  int DeleteOnMessage = 0;

 protected:
  // The window class named here has to be registered before the handle is created, which is why
  // SetUp registers it before showing the form.
  void CreateWindowHandle(const TCreateParams& Params) override {
    CreateWideWindowHandle(this, Params, u"TestRecorderW", false);
  }
  void Paint() override {
    TRect r = GetClientRect();
    const std::u16string text = GetWideControlText(this);
    GetCanvas()->GetFont()->Assign(GetFont());
    DrawTextW(GetCanvas()->GetHandle(), text.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  // The cast matters where char is signed: Key then holds -1 and a comparison with plain 255 would
  // not match. Setting Key to 0 drops the character before it reaches the window.
  void KeyPress(char& Key) override {
    Pressed.push_back(Key);
    if (Key == static_cast<char>(255) && SwallowWide) Key = 0;
  }
  // The inherited handler runs first, so the text recorded is the one in force once the base class
  // has dealt with the change.
  void CMTextChanged(TMessage& M) {
    InheritedDispatch(TWideTestControl::StaticClass(), M);
    Seen.push_back(GetWideControlText(this));
  }
  // Frees the control while its own window is still handling a message. No member may be touched
  // after the delete.
  void WMUser(TMessage&) { delete this; }
  // The layer receives the base class's link class and returns the one to use. The const_cast is
  // there because it takes a non-const control.
  TActionLinkClass GetActionLinkClass() const override {
    return TntControlActionLinkClass(const_cast<TWideTestControl*>(this), TCustomControl::GetActionLinkClass());
  }
  // The layer handles the action before the base class does, and both get the same CheckDefaults.
  void ActionChange(TObject* Sender, bool CheckDefaults) override {
    TntControlActionChange(this, Sender, CheckDefaults);
    TCustomControl::ActionChange(Sender, CheckDefaults);
  }

 public:
  bool SwallowWide = false;
  static void DescribeClass(TClassBuilder<TWideTestControl>& c) {
    c.Message(CM_TEXTCHANGED, &TWideTestControl::CMTextChanged);
    c.Message(WM_USER, &TWideTestControl::WMUser);
  }
};

class TntControls : public ::testing::Test {
 protected:
  // The backend is chosen before any UI object exists. Showing the form and draining the queue
  // leaves the control with a live window and no start-up messages that a test could mistake for
  // its own.
  void SetUp() override {
    ui::UseHeadlessBackend();
    WNDCLASSW wc;
    wc.lpfnWndProc = &RecordingProcW;
    wc.lpszClassName = u"TestRecorderW";
    RegisterClassW(&wc);
    gTyped.clear();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 320, 200);
    control = new TWideTestControl(form);
    control->SetParent(form);
    label = new TLabel(form);
    label->SetParent(form);
    form->Show();
    ui::ProcessPendingMessages();
  }
  // The form owns the control and the label, so deleting it frees whichever of them a test has not
  // already freed.
  void TearDown() override {
    delete form;
    Application->ResetForTesting();
  }
  TForm* form = nullptr;
  TWideTestControl* control = nullptr;
  TLabel* label = nullptr;
};

TEST_F(TntControls, WideTextReadsBackWithItsAnsiFormBesideIt) {
  ASSERT_TRUE(IsWindowUnicode(control->GetHandle()));
  for (const TTextCase& c : kTexts) {
    SCOPED_TRACE(c.Ansi);
    for (TControl* ctl : {static_cast<TControl*>(control), static_cast<TControl*>(label)}) {
      SetWideControlText(ctl, c.Wide);
      EXPECT_EQ(GetWideControlText(ctl), c.Wide) << ctl->ClassName();
      EXPECT_EQ(ctl->GetText(), c.Ansi) << ctl->ClassName();
      // The bar between the short and long hint has to come through the ANSI conversion unchanged,
      // so both halves are compared in one string.
      SetWideControlHint(ctl, c.Wide + u"|" + c.Wide);
      EXPECT_EQ(GetWideControlHint(ctl), c.Wide + u"|" + c.Wide);
      EXPECT_EQ(ctl->GetHint(), c.Ansi + "|" + c.Ansi);
    }
  }
  // A control on the platform's own window keeps the ANSI form only.
  auto* plain = new TEdit(form);
  plain->SetParent(form);
  plain->HandleNeeded();
  // Six Greek letters become six question marks. With no wide copy kept for this edit, reading
  // converts those marks back and the original is gone.
  SetWideControlText(plain, u"Ελλάδα");
  EXPECT_EQ(GetWideControlText(plain), u"??????");
}

TEST_F(TntControls, TheAnsiSideChangedBehindTheLayerWins) {
  for (TControl* ctl : {static_cast<TControl*>(control), static_cast<TControl*>(label)}) {
    SetWideControlText(ctl, u"Ωμέγα");
    // The new ANSI text no longer matches the question marks derived from the Greek word, so the
    // stored wide text is dropped and byte FD is read as "ý" through the code page.
    ctl->SetText("V\xFDsledky");
    EXPECT_EQ(GetWideControlText(ctl), u"Výsledky") << ctl->ClassName();
    SetWideControlHint(ctl, u"Ωμέγα");
    ctl->SetHint("jinak");
    EXPECT_EQ(GetWideControlHint(ctl), u"jinak");
  }
}

TEST_F(TntControls, ATextWithTheSameAnsiFormStillTellsThePlatform) {
  label->SetText("??");
  SetWideControlText(label, u"Ωμ");  // ANSI "??" already
  SetWideControlText(label, u"Ωμ");  // no change at all
  control->Seen.clear();
  SetWideControlText(control, u"Ωμ");
  SetWideControlText(control, u"Ωμ");
  SetWideControlText(control, u"Ψχ");  // same ANSI form, another text
  EXPECT_EQ(control->Seen, (std::vector<std::u16string>{u"Ωμ", u"Ψχ"}));
  EXPECT_EQ(GetWideControlText(label), u"Ωμ");
  // The platform saw the caption go to '' and back: the wide caption held.
  label->SetText("??");
  EXPECT_EQ(GetWideControlText(label), u"Ωμ");
}

TEST_F(TntControls, ARecreatedWindowKeepsItsTextAndItsTrap) {
  SetWideControlText(control, u"Ελληνικά");
  control->RecreateWnd();
  ui::ProcessPendingMessages();
  ASSERT_TRUE(control->HandleAllocated());
  EXPECT_TRUE(IsWindowUnicode(control->GetHandle()));
  EXPECT_EQ(GetWideControlText(control), u"Ελληνικά");
  // A caption given while the control has no window is not lost.
  control->DestroyHandle();
  // Counts the traps waiting for this control to get a window again. Expect one while the handle
  // is destroyed and none once it is back, since a leftover would mean the trap was not picked up.
  auto waiting = [this] {
    return std::count_if(PendingTraps().begin(), PendingTraps().end(),
                         [this](TWinControlTrap* t) { return t->Control() == control; });
  };
  EXPECT_EQ(waiting(), 1);
  EXPECT_EQ(GetWideControlText(control), u"Ελληνικά");
  // ANSI text set without a window follows the same rule as with one: it differs from the saved
  // form, so it replaces the Greek caption when the handle returns.
  control->SetText("nov\xFD");
  control->HandleNeeded();
  EXPECT_EQ(waiting(), 0);
  EXPECT_EQ(GetWideControlText(control), u"nový");
  SetWideControlText(control, u"Русский");
  control->DestroyHandle();
  SetWideControlText(control, u"日本");
  control->HandleNeeded();
  EXPECT_EQ(GetWideControlText(control), u"日本");
}

TEST_F(TntControls, AWideCharacterPassesThePlatformsKeyHandlersAsCharacter255) {
  control->SetFocus();
  ui::ProcessPendingMessages();
  int wideSeen = 0;
  // This hook sees the queued message before dispatch, so it shows that the real code 0x416
  // travels in the message and that 255 is a substitute made later for the key handlers.
  Application->OnMessage = TMessageEvent([&](MSG& M, bool&) {
    if (M.message == WM_CHAR && M.wParam == 0x416) ++wideSeen;
  });
  // In the first pass KeyPress leaves 255 alone and the window gets the original letter back. In
  // the second it zeroes the key, so the window receives just 'a'.
  for (bool swallow : {false, true}) {
    control->SwallowWide = swallow;
    control->Pressed.clear();
    gTyped.clear();
    ui::InputWideChar(u'Ж');
    ui::InputChar('a');
    Application->ProcessMessages();
    EXPECT_EQ(control->Pressed, (std::vector<char>{static_cast<char>(255), 'a'})) << swallow;
    if (swallow) EXPECT_EQ(gTyped, std::vector<char16_t>{u'a'});
    else EXPECT_EQ(gTyped, (std::vector<char16_t>{u'Ж', u'a'}));
  }
  // The handler captures a local by reference and must be removed before the test returns.
  Application->OnMessage = nullptr;
  EXPECT_EQ(wideSeen, 2);  // once for each of the two
}

TEST_F(TntControls, TheTrapRefusesAnAnsiWindowAndGoesWithItsControl) {
  auto* plain = new TPanel(form);
  plain->SetParent(form);
  plain->HandleNeeded();
  try {
    SubClassUnicodeControl(plain, u"", false);
    FAIL() << "an ANSI window was subclassed";
  } catch (const ETntInternalError& e) {
    EXPECT_STREQ(e.what(), "Internal Error: SubClassUnicodeControl.Control is not Unicode.");
  }
  // Freed from inside its own window's message: the trap waits for the
  // message to end.
  HWND h = control->GetHandle();
  TWinControl* gone = control;
  SendMessage(h, WM_USER, 0, 0);
  control = nullptr;
  EXPECT_FALSE(IsWindow(h));
  for (TWinControlTrap* t : PendingTraps()) EXPECT_NE(t->Control(), gone);
}

TEST_F(TntControls, HintsOfTheTreeAndTheirParts) {
  SetWideControlHint(form, u"Formulář|Celý formulář");
  // The label has no hint yet, so the search climbs to its parent and returns the form's hint
  // whole, both parts included.
  EXPECT_EQ(GetWideHintOfTree(label), u"Formulář|Celý formulář");
  SetWideControlHint(label, u"Ωμέγα");
  EXPECT_EQ(GetWideHintOfTree(label), u"Ωμέγα");
  const struct {
    std::u16string Hint, Short, Long;
  } cases[] = {{u"a|b|c", u"a", u"b|c"}, {u"Ж", u"Ж", u"Ж"}, {u"|dlouhá", u"", u"dlouhá"}, {u"", u"", u""}};
  for (const auto& c : cases) {
    EXPECT_EQ(WideShortHint(c.Hint), c.Short);
    EXPECT_EQ(WideLongHint(c.Hint), c.Long);
  }
}

TEST_F(TntControls, TheHintWindowShowsTheWideHintAndTheActionsShortcut) {
  control->SetShowHint(true);
  auto* action = new TTntAction(form);
  action->SetWideHint(u"Ελληνικά|dlouhý");
  action->SetShortCut(ShortCut('S', TShiftState{ssCtrl}));
  // Assigning the action is what gives the control its hint. It runs through the ActionChange
  // override and the link class above.
  control->SetAction(action);
  EXPECT_EQ(GetWideControlHint(control), u"Ελληνικά|dlouhý");
  ui::MouseMove(control, 5, 5);
  // Ten milliseconds past the pause lets the hint timer fire without real waiting.
  ui::AdvanceClock(Application->HintPause + 10);
  auto* hint = dynamic_cast<TTntCustomHintWindow*>(Application->GetHintWindow());
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(IsWindowUnicode(hint->GetHandle()));
  // Just the short part before the bar is shown, followed by the action's shortcut in brackets.
  EXPECT_EQ(hint->GetWideCaption(), u"Ελληνικά (Ctrl+S)");
  Application->HideHint();
  control->SetAction(nullptr);
  SetWideControlHint(control, u"日本語");
  // The pointer leaves for the label and comes back so that a fresh hint starts. With no action
  // attached, the caption must carry no shortcut.
  ui::MouseMove(control, 6, 6);
  ui::MouseMove(label, 1, 1);
  ui::MouseMove(control, 5, 5);
  ui::AdvanceClock(Application->HintPause + 10);
  ASSERT_EQ(Application->GetHintWindow(), hint);
  EXPECT_EQ(hint->GetWideCaption(), u"日本語");
  Application->CancelHint();
}

}  // namespace
