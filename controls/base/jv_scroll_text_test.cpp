#include "controls/base/jv_scroll_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/synthetic_input.h"

namespace {

class ScrollTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 400, 300);
    Scroll = new TJvScrollText(Form);
    Scroll->SetParent(Form);
  }
  void TearDown() override { delete Form; }
  // One step of the draw thread, as its synchronised call makes it.
  void Tick(Integer N = 1) {
    for (Integer i = 0; i < N; ++i) Scroll->DoDraw(nullptr);
  }
  Integer TextTop() const { return Scroll->GetInnerText()->GetTop(); }
  TForm* Form = nullptr;
  TJvScrollText* Scroll = nullptr;
};

TEST_F(ScrollTextTest, Defaults) {
  EXPECT_EQ(Scroll->GetWidth(), 200);
  EXPECT_EQ(Scroll->GetHeight(), 150);
  EXPECT_EQ(Scroll->GetDelay(), 50u);
  EXPECT_EQ(Scroll->GetScrollPixels(), 1);
  EXPECT_EQ(Scroll->GetScrollDirection(), drFromBottom);
  EXPECT_FALSE(Scroll->GetActive());
  ASSERT_NE(Scroll->GetThread(), nullptr);
  EXPECT_EQ(Scroll->GetInnerText()->GetParent(), Scroll);
  EXPECT_FALSE(Scroll->GetInnerText()->GetAutoSize());
}

TEST_F(ScrollTextTest, LayoutCountsWrappedAndEmptyLines) {
  TStringList items;
  // Empty: as high as the control.
  Scroll->SetItems(&items);
  EXPECT_EQ(Scroll->GetInnerText()->GetHeight(), 150);
  // Many lines, some wider than the control: taller than the control.
  for (int i = 0; i < 20; ++i) items.Add(i % 5 ? "line" : std::string(200, 'W'));
  items.Add("");
  Scroll->SetItems(&items);
  const Integer h = Scroll->GetInnerText()->GetHeight();
  EXPECT_GT(h, 150);
  EXPECT_EQ(Scroll->GetInnerText()->GetCaption().substr(0, 4), std::string(4, 'W'));
  // drFromBottom resets just above the top.
  EXPECT_EQ(Scroll->GetPosition(), -h);
}

TEST_F(ScrollTextTest, StepsWrapForEveryDirection) {
  TStringList items;
  items.Add("x");
  Scroll->SetItems(&items);
  const Integer h = Scroll->GetInnerText()->GetHeight();  // 150: as high as the control
  ASSERT_EQ(h, 150);
  // Upward: from the reset position one more step, then it re-enters at the bottom.
  Tick();
  EXPECT_EQ(TextTop(), -h - 1);
  Tick();
  EXPECT_EQ(TextTop(), 150);
  Tick(3);
  EXPECT_EQ(TextTop(), 147);
  // Direction change: top-left at once, next step from the new reset.
  Scroll->SetScrollDirection(drFromTop);
  EXPECT_EQ(TextTop(), 0);
  EXPECT_EQ(Scroll->GetPosition(), 150);
  Tick();
  EXPECT_EQ(TextTop(), 151);
  Tick();
  EXPECT_EQ(TextTop(), -h);
  Scroll->SetScrollDirection(drFromLeft);
  Scroll->SetScrollPixels(4);
  Tick();
  EXPECT_EQ(Scroll->GetInnerText()->GetLeft(), -204);
  Tick();
  EXPECT_EQ(Scroll->GetInnerText()->GetLeft(), 200);
  Scroll->SetScrollDirection(drFromRight);
  Tick();
  EXPECT_EQ(Scroll->GetInnerText()->GetLeft(), 204);
  Tick();
  EXPECT_EQ(Scroll->GetInnerText()->GetLeft(), -200);
}

TEST_F(ScrollTextTest, PauseSlowsDownAndUnpauseSpeedsUp) {
  TStringList items;
  items.Add("x");
  Scroll->SetItems(&items);  // the text is as high as the control: h = H = 150
  Scroll->SetScrollDirection(drFromTop);
  Scroll->SetScrollPixels(3);
  Scroll->SetActive(true);
  auto positions = [&](int n) {
    std::vector<Integer> v;
    for (int i = 0; i < n; ++i) {
      Tick();
      v.push_back(Scroll->GetPosition());
    }
    return v;
  };
  EXPECT_EQ(positions(2), (std::vector<Integer>{153, -150}));  // the reset value wraps at once
  Scroll->Pause();
  EXPECT_EQ(positions(3), (std::vector<Integer>{-147, -145, -144}));  // 3, 2, 1
  Tick();  // the fourth tick stops without moving
  EXPECT_FALSE(Scroll->GetActive());
  EXPECT_EQ(TextTop(), -144);
  EXPECT_EQ(Scroll->GetPosition(), 150);  // the reset value
  Scroll->Pause();  // inactive: nothing
  EXPECT_EQ(Scroll->GetSpeedState(), 0);
  Scroll->Unpause();
  EXPECT_TRUE(Scroll->GetActive());
  // Steps of 0, 1, then the wrap, then 3 from there on.
  EXPECT_EQ(positions(5), (std::vector<Integer>{150, 151, -150, -147, -144}));
  EXPECT_EQ(Scroll->GetSpeedState(), 0);
  Scroll->Unpause();  // active: nothing
  EXPECT_EQ(Scroll->GetSpeedState(), 0);
}

TEST_F(ScrollTextTest, DelaySetsTheHintPause) {
  const Integer saved = Application->HintPause;
  struct Case {
    Cardinal Delay;
    Integer HintPause;
  } cases[] = {{5, 4}, {0, 1}, {200, 190}, {10, 9}, {11, 1}, {static_cast<Cardinal>(saved) + 1, saved}};
  for (const Case& c : cases) {
    Scroll->SetDelay(c.Delay);
    if (c.Delay == 11) EXPECT_EQ(Application->HintPause, 1);
    else EXPECT_EQ(Application->HintPause, c.HintPause) << c.Delay;
    EXPECT_EQ(Scroll->GetThread()->Delay.load(), c.Delay);
  }
  delete Form;
  Form = nullptr;
  EXPECT_EQ(Application->HintPause, saved);  // restored when freed
  Form = new TForm(nullptr, 0);
}

TEST_F(ScrollTextTest, DraggingMovesTheTextAndWrapsAtTheEdges) {
  TStringList items;
  items.Add("x");
  Scroll->SetItems(&items);
  Form->Show();
  ui::ProcessPendingMessages();
  Scroll->SetScrollDirection(drFromBottom);  // position -150, text at the top-left
  TJvStaticText* text = Scroll->GetInnerText();
  ui::MouseDown(text, 10, 10);
  EXPECT_FALSE(Scroll->GetThread()->OnDraw);  // automatic steps stop
  ui::MouseMove(text, 10, 30);
  EXPECT_EQ(Scroll->GetPosition(), -130);
  EXPECT_EQ(text->GetTop(), -130);
  ui::MouseUp(text, 10, 30);
  EXPECT_TRUE(Scroll->GetThread()->OnDraw);
  // Dragging up past the top edge makes it reappear at the bottom.
  ui::MouseDown(text, 10, 135);
  ui::MouseMove(text, 10, 100);
  EXPECT_EQ(Scroll->GetPosition(), 150);
  EXPECT_EQ(text->GetTop(), 150);
  ui::MouseUp(text, 10, 100);
}

// Serves the draw thread until Steps steps have moved the text or the
// thread has stopped (no timing asserted); the steps seen.
Integer ServeSteps(TJvScrollText* Scroll, Integer Steps) {
  Integer changes = 0, last = Scroll->GetPosition();
  for (int i = 0; i < 20000 && changes < Steps && !Scroll->GetThread()->Suspended(); ++i) {
    CheckSynchronize(1);
    if (Scroll->GetPosition() != last) {
      ++changes;
      last = Scroll->GetPosition();
    }
  }
  return changes;
}

TEST(ScrollTextThread, RunsStepsOnTheMainThreadAndStopsCleanly) {
  TForm* form = new TForm(nullptr, 0);
  auto* scroll = new TJvScrollText(form);
  scroll->SetParent(form);
  scroll->SetDelay(1);
  scroll->SetScrollDirection(drFromTop);
  scroll->SetBounds(0, 0, 200, 100000);
  scroll->SetScrollDirection(drFromTop);
  form->Show();
  ui::ProcessPendingMessages();
  scroll->SetActive(true);
  EXPECT_EQ(ServeSteps(scroll, 3), 3);
  // Suspended, then freed while suspended: returns.
  scroll->SetActive(false);
  delete form;
  // Freed while the thread waits in Synchronize (nobody serving it).
  form = new TForm(nullptr, 0);
  scroll = new TJvScrollText(form);
  scroll->SetDelay(0);
  scroll->SetActive(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  delete form;
  SUCCEED();
}

// A hidden window's text does not move and its thread sleeps (no wake-ups
// of the program); shown again, it moves on from where it stood. Active
// stays set throughout.
TEST(ScrollTextThread, SleepsWhileItsWindowIsHiddenAndMovesWhenShown) {
  TForm* form = new TForm(nullptr, 0);
  form->SetBounds(0, 0, 300, 300);
  auto* scroll = new TJvScrollText(form);
  scroll->SetParent(form);
  scroll->SetDelay(1);
  scroll->SetActive(true);
  EXPECT_EQ(ServeSteps(scroll, 3), 0) << "never shown";
  EXPECT_TRUE(scroll->GetThread()->Suspended());
  for (int round = 0; round < 2; ++round) {
    form->Show();
    ui::ProcessPendingMessages();
    EXPECT_FALSE(scroll->GetThread()->Suspended()) << "painted: awake";
    EXPECT_EQ(ServeSteps(scroll, 3), 3) << "shown";
    form->Hide();
    const Integer stoppedAt = (ServeSteps(scroll, 3), scroll->GetPosition());
    EXPECT_TRUE(scroll->GetThread()->Suspended()) << "hidden: asleep";
    EXPECT_TRUE(scroll->GetActive());
    EXPECT_FALSE(CheckSynchronize(50)) << "nothing more comes from the thread";
    EXPECT_EQ(scroll->GetPosition(), stoppedAt);
  }
  delete form;
}

}  // namespace
