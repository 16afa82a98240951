// The wide application object on a running program: while it is idle, the
// application's wide hint is the long part of the wide hint under the
// pointer.
#include "unicode/tnt_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ext_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"
#include "unicode/tnt_controls.h"

namespace {

class TMainTestForm : public TForm {
 public:
  explicit TMainTestForm(TComponent* AOwner) : TForm(AOwner, 0) { SetBounds(0, 0, 400, 200); }
};

// Runs the application's loop until it has been idle once.
void RunUntilIdle() {
  bool idle = false;
  Application->OnIdle = TIdleEvent([&](TObject*, bool& Done) {
    idle = true;
    Done = false;  // the test goes on; nothing to wait for
  });
  for (int i = 0; i < 100 && !idle; ++i) Application->HandleMessage();
  Application->OnIdle = nullptr;
  EXPECT_TRUE(idle);
}

TEST(TntApplicationIdle, TheWideHintFollowsThePointer) {
  ui::UseHeadlessBackend();
  Application->ResetForTesting();
  TMainTestForm* form = nullptr;
  Application->CreateForm(form);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 200, 100);
  SetWideControlHint(panel, u"Κράτκá Ж|Dlouhá nápověda Ж");
  auto* inner = new TLabel(form);  // no hint of its own: its parent's
  inner->SetParent(panel);
  inner->SetBounds(10, 10, 80, 20);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetBounds(220, 10, 100, 30);
  SetWideControlHint(button, u"Jen jedna část Ω");
  auto* bare = new TPanel(form);
  bare->SetParent(form);
  bare->SetBounds(220, 100, 100, 60);
  form->Show();
  TntApplication();
  // The layer looks at each message the loop takes.
  PostMessage(form->GetHandle(), WM_NULL, 0, 0);
  ui::ProcessPendingMessages();
  ASSERT_NE(TntApplication()->GetIdleEventControl(), nullptr) << "made on the main form once it was there";

  const struct {
    TControl* Under;
    std::u16string Hint;
    std::string Ansi;
  } cases[] = {
      {inner, u"Dlouhá nápověda Ж", "Dlouh\xE1 n\xE1pov\xEC" "da ?"},
      {button, u"Jen jedna část Ω", "Jen jedna \xE8\xE1st ?"},
      {bare, u"", ""},
      {panel, u"Dlouhá nápověda Ж", "Dlouh\xE1 n\xE1pov\xEC" "da ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Under->ClassName());
    ui::MouseMove(c.Under, 2, 2);
    RunUntilIdle();
    EXPECT_EQ(TntApplication()->GetHint(), c.Hint);
    EXPECT_EQ(Application->GetHint(), c.Ansi);
  }
  delete form;
  Application->ResetForTesting();
}

}  // namespace
