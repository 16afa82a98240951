/*
 * Drives forms on the headless backend and checks what they do: building from a resource, timers,
 * modal loops, closing, exceptions and message boxes. Time there is a virtual clock, so a 3000 ms
 * timer can be checked to the millisecond. The handlers of the resource form write to gEvents and
 * the fixture's dialog responder writes to dialogs; a test acts on the form, then compares those
 * lists. SetUp brings the application, the log and the registrations to a known state, and
 * TearDown deletes the forms the screen still lists, so a test may leave its forms alive.
 */
#include "platform/ui/forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/os/system_time.h"
#include "platform/rtl/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/timer.h"

namespace {

// Order matters as well as content: the tests compare the whole list or its last entry. It is
// global because handlers of a form built from a resource cannot capture a test's locals.
std::vector<std::string> gEvents;

class TBox : public TCustomControl {
  VELTO_CLASS(TBox, TCustomControl)
 public:
  using TCustomControl::TCustomControl;
};

// A form whose resource places a box, a timer and handlers.
class TResForm : public TForm {
  VELTO_CLASS(TResForm, TForm)
 public:
  using TForm::TForm;
  // Box1 and Timer1 are filled by the reading of the resource, through the fields registered in
  // DescribeClass; they are null before that.
  TBox* Box1 = nullptr;
  TTimer* Timer1 = nullptr;
  void FormShow(TObject*) { gEvents.push_back("FormShow"); }
  // The logged digit is 1 when the box already exists, which proves that OnCreate runs after the
  // components were made and bound.
  void FormCreate(TObject*) { gEvents.push_back("FormCreate " + std::to_string(Box1 != nullptr)); }
  void Timer1Timer(TObject*) {
    gEvents.push_back("Timer1Timer at " + std::to_string(GetTickCount64() - Start));
    // Makes the timer fire once, and by the same step lets FormCloseQuery agree, since that one
    // refuses while the timer is enabled.
    Timer1->SetEnabled(false);
  }
  void FormCloseQuery(TObject*, bool& CanClose) { CanClose = !Timer1->GetEnabled(); }
  uint64_t Start = GetTickCount64();

  // The names given here are the ones kResource uses for its objects and its On... properties;
  // renaming one side without the other breaks the binding.
  static void DescribeClass(TClassBuilder<TResForm>& c) {
    c.Field("Box1", &TResForm::Box1);
    c.Field("Timer1", &TResForm::Timer1);
    c.Method("FormShow", &TResForm::FormShow);
    c.Method("FormCreate", &TResForm::FormCreate);
    c.Method("Timer1Timer", &TResForm::Timer1Timer);
    c.Method("FormCloseQuery", &TResForm::FormCloseQuery);
  }
};

class TPlainForm : public TForm {
  VELTO_CLASS(TPlainForm, TForm)
 public:
  // The second argument picks the constructor that reads no resource, so the tests can build these
  // forms with plain new.
  explicit TPlainForm(TComponent* Owner) : TForm(Owner, 0) {}
};

class TModule : public TDataModule {
  VELTO_CLASS(TModule, TDataModule)
 public:
  explicit TModule(TComponent* Owner) : TDataModule(Owner, 0) {}
};

// The box has the same 539 x 425 as the client area, so its alClient alignment must leave its
// bounds exactly as written.
const char* kResource = R"(object ResForm: TResForm
  Left = 10
  Top = 20
  BorderStyle = bsToolWindow
  Caption = 'splashscreen'
  ClientHeight = 425
  ClientWidth = 539
  Position = poScreenCenter
  OnCloseQuery = FormCloseQuery
  OnCreate = FormCreate
  OnShow = FormShow
  object Box1: TBox
    Left = 0
    Top = 0
    Width = 539
    Height = 425
    Align = alClient
    Color = clWhite
    Font.Height = -16
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold, fsItalic]
    ParentFont = False
  end
  object Timer1: TTimer
    Interval = 3000
    OnTimer = Timer1Timer
  end
end
)";

class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    Application->ResetForTesting();
    gEvents.clear();
    RegisterClasses({TBox::StaticClass(), TResForm::StaticClass()});
    RegisterFormResource("TResForm", kResource);
    // Answers each dialog with its default button, so no test waits for a user. The lambda
    // captures the fixture, so TearDown must put the previous responder back before the fixture is
    // gone.
    prevResponder = ui::SetDialogResponder([this](const ui::TDialogRequest& r) {
      dialogs.push_back(r.Caption + ": " + r.Text);
      return r.DefaultButton;
    });
  }
  void TearDown() override {
    ui::SetDialogResponder(prevResponder);
    while (Screen->GetFormCount() > 0) delete Screen->GetForm(0);
  }
  std::vector<std::string> dialogs;
  ui::TDialogResponder prevResponder;
};

// The log holds only the create event until Show is called, then ends with the show event.
TEST_F(Forms, ResourceBuildsTheFormAndBindsItsHandlers) {
  auto* f = TCustomForm::Create<TResForm>(Application);
  ASSERT_NE(f->Box1, nullptr);
  EXPECT_EQ(f->GetName(), "ResForm");
  EXPECT_EQ(f->Box1->GetParent(), f);
  EXPECT_EQ(f->GetCaption(), "splashscreen");
  EXPECT_EQ(f->GetClientWidth(), 539);
  EXPECT_EQ(f->GetClientHeight(), 425);
  EXPECT_EQ(f->Box1->GetFont()->GetStyle(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(f->Box1->GetColor(), clWhite);
  EXPECT_EQ(f->Timer1->GetInterval(), 3000u);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"FormCreate 1"}));
  f->Show();
  EXPECT_EQ(gEvents.back(), "FormShow");
  TRect r;
  GetWindowRect(f->GetHandle(), &r);
  TSize scr = ui::DisplayBackend().ScreenSize();
  EXPECT_EQ(r.Left, (scr.cx - r.Width()) / 2) << "centred on the screen";
  EXPECT_EQ(f->Box1->GetBoundsRect(), (TRect{0, 0, 539, 425})) << "the client area holds the box exactly";
}

TEST_F(Forms, TimersFireOnTheVirtualClockAndTheCloseQueryWaitsForThem) {
  auto* f = TCustomForm::Create<TResForm>(Application);
  f->Show();
  EXPECT_FALSE(f->CloseQuery());
  // 2999 ms is one short of the interval, so nothing may fire yet; the next single millisecond
  // completes 3000.
  ui::AdvanceClock(2999);
  EXPECT_EQ(gEvents.size(), 2u) << "FormCreate, FormShow only";
  ui::AdvanceClock(1);
  EXPECT_EQ(gEvents.back(), "Timer1Timer at 3000");
  EXPECT_TRUE(f->CloseQuery());
  f->Close();
  EXPECT_FALSE(f->GetVisible()) << "a form that is not the main form is hidden on close";
  EXPECT_EQ(Screen->GetFormCount(), 1) << "and kept";
}

TEST_F(Forms, AnOverdueTimerFiresOnceAtTheNextPass) {
  auto* f = TCustomForm::Create<TResForm>(Application);
  // Three intervals of 3000 ms fit into 10000 ms, yet one event is expected. The handler also
  // turns the timer off at its first call.
  ui::HeadlessBackend()->Advance(10000);
  Application->ProcessMessages();
  EXPECT_EQ(std::count_if(gEvents.begin(), gEvents.end(), [](auto& s) { return s.rfind("Timer1Timer", 0) == 0; }), 1);
  (void)f;
}

TEST_F(Forms, ClosingTheMainFormEndsRun) {
  TPlainForm* main = nullptr;
  TModule* module = nullptr;
  TPlainForm* other = nullptr;
  // The data module is created first on purpose: it must not be taken for the main form.
  Application->CreateForm(module);
  Application->CreateForm(main);
  Application->CreateForm(other);
  EXPECT_EQ(Application->GetMainForm(), main) << "the first real form, not the data module";
  other->Show();
  TTimer closer(nullptr);
  closer.SetInterval(500);
  int ticks = 0;
  // The first tick, at 500 ms, closes a secondary form and the loop must go on; the second, at
  // 1000 ms, closes the main form and ends Run.
  closer.SetOnTimer([&](TObject*) {
    if (++ticks == 1) other->Close();
    else main->Close();
  });
  uint64_t start = GetTickCount64();
  Application->Run();
  EXPECT_TRUE(Application->GetTerminated());
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(GetTickCount64() - start, 1000u) << "the loop waited on the virtual clock";
  EXPECT_TRUE(main->GetVisible()) << "the main form is not hidden, the application ends";
  EXPECT_FALSE(other->GetVisible());
  // TearDown deletes forms only, so the module is freed here.
  delete module;
}

TEST_F(Forms, SynchronizeRunsInsideAModalLoop) {
  auto* dlg = new TPlainForm(Application);
  Cardinal ranOn = 0;
  struct TWorker : TThread {
    TWorker(TCustomForm* f, Cardinal* ran) : TThread(true), Form(f), Ran(ran) {}
    TCustomForm* Form;
    Cardinal* Ran;
    void Execute() override {
      // The worker waits in Synchronize until the UI thread has run the lambda from inside the
      // modal loop. Setting the modal result there is what ends ShowModal.
      Synchronize([this] {
        *Ran = GetCurrentThreadId();
        Form->SetModalResult(mrOk);
      });
    }
  };
  auto* worker = TThread::Create<TWorker>(dlg, &ranOn);
  // The worker starts once the modal loop runs.
  dlg->OnShow = [&](TObject*) { worker->Resume(); };
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  EXPECT_EQ(ranOn, GetCurrentThreadId());
  EXPECT_FALSE(dlg->GetVisible());
  worker->WaitFor();
  delete worker;
}

TEST_F(Forms, ModalFormsDisableTheOthersAndCloseWithCancel) {
  auto* owner = new TPlainForm(Application);
  owner->Show();
  auto* dlg = new TPlainForm(Application);
  bool ownerEnabledDuring = true;
  int queries = 0;
  // Refuses the first query and accepts the second: the tick's Close makes queries 1 and leaves
  // the dialog open, then the posted WM_CLOSE makes it 2 and ends the loop with mrCancel.
  dlg->OnCloseQuery = [&](TObject*, bool& can) { can = ++queries > 1; };
  TTimer t(nullptr);
  t.SetInterval(100);
  t.SetOnTimer([&](TObject*) {
    ownerEnabledDuring = IsWindowEnabled(owner->GetHandle());
    dlg->Close();  // the first close query refuses
    if (queries >= 1) PostMessage(dlg->GetHandle(), WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(dlg->ShowModal(), mrCancel);
  t.SetEnabled(false);
  EXPECT_FALSE(ownerEnabledDuring);
  EXPECT_TRUE(IsWindowEnabled(owner->GetHandle()));
  EXPECT_EQ(queries, 2);
  EXPECT_THROW(owner->ShowModal(), EInvalidOperation) << "a visible form cannot become modal";
}

TEST_F(Forms, CloseActionsDecideWhatHappens) {
  auto* f = new TPlainForm(Application);
  f->Show();
  f->OnClose = [](TObject*, TCloseAction& a) { a = caNone; };
  f->Close();
  EXPECT_TRUE(f->GetVisible());
  f->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
  f->Close();
  // With caFree the form outlives Close: it is still listed here and goes only when the pending
  // messages are processed.
  EXPECT_EQ(Screen->GetFormCount(), 1);
  Application->ProcessMessages();
  EXPECT_EQ(Screen->GetFormCount(), 0) << "freed once its messages were handled";
}

TEST_F(Forms, HandleExceptionShowsTheMessageAndTheLoopGoesOn) {
  auto* f = new TPlainForm(Application);
  f->Show();
  Application->SetTitle("Velto");
  f->OnClick = [](TObject*) { throw EConvertError("'x' is not a valid integer value"); };
  ui::Click(f, 5, 5);
  ASSERT_EQ(dialogs.size(), 1u);
  // The dialog text is the exception's message with a full stop added, under the application's
  // title.
  EXPECT_EQ(dialogs[0], "Velto: 'x' is not a valid integer value.");
  f->OnClick = [](TObject*) { throw EAbort("silent"); };
  ui::Click(f, 5, 5);
  EXPECT_EQ(dialogs.size(), 1u) << "EAbort is silent";
}

TEST_F(Forms, MessageDlgButtonsAndCaptions) {
  EXPECT_EQ(MessageDlg("Smazat?", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, 0), mrYes);
  EXPECT_EQ(dialogs.back(), "Confirm: Smazat?");
  // Replaces the fixture's responder to see the button list itself and to answer with a button
  // other than the default.
  ui::SetDialogResponder([](const ui::TDialogRequest& r) {
    EXPECT_EQ(r.Buttons, (std::vector<int>{IDYES, IDNO}));
    return IDNO;
  });
  EXPECT_EQ(MessageBox(0, "Text", "Caption", MB_YESNO | MB_ICONQUESTION), IDNO);
}

TEST_F(Forms, SystemCloseRequestClosesTheForm) {
  auto* f = new TPlainForm(Application);
  f->SetBorderStyle(bsSingle);
  f->Show();
  // The request is only queued here; the form closes when ProcessMessages handles it.
  ui::InputCloseRequest(f->GetHandle());
  Application->ProcessMessages();
  EXPECT_FALSE(f->GetVisible());
}

}  // namespace
