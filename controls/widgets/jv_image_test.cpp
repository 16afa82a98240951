/*
 * Drives an image control on a shown form with direct clicks and synthetic mouse input, and checks
 * its state and the picture on show. Each state picture is filled with a colour of its own, so one
 * pixel tells which picture is up. The fixture starts with a blue default picture and no others;
 * tests add the state pictures they need. The form owns the image, so deleting the form ends both.
 */
#include "controls/widgets/jv_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/synthetic_input.h"

namespace {

void Fill(TPicture* P, TColor C, Integer W = 40, Integer H = 30) {
  TBitmap b;
  b.SetSize(W, H);
  b.GetCanvas()->GetBrush()->SetColor(C);
  b.GetCanvas()->FillRect(TRect{0, 0, W, H});
  P->SetBitmap(&b);
}

class JvImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 200, 120);
    Form->SetColor(clBtnFace);
    Image = new TJvImage(Form);
    Image->SetParent(Form);
    Image->SetBounds(20, 20, 40, 30);
    // Hooked up before the first picture is set, so StateEvents may already be above zero when a
    // test begins.
    Image->OnStateChanged = [this](TObject*) { ++StateEvents; };
    Fill(Image->GetPicture(), clBlue);
    Form->Show();
    // Lets the messages that showing the form left in the queue run before a test sends its own
    // input.
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete Form; }
  // The colour of the picture on show.
  TColor Shown() {
    // The cast reaches the picture that TImage draws. TJvImage's own GetPicture gives the default
    // picture, which is not on show in other states.
    TGraphic* g = static_cast<TImage*>(Image)->GetPicture()->GetGraphic();
    auto* b = dynamic_cast<TBitmap*>(g);
    return b ? b->GetCanvas()->GetPixel(1, 1) : clNone;
  }
  void ClickImage() { ui::Click(Image, 10, 10); }
  TForm* Form = nullptr;
  TJvImage* Image = nullptr;
  int StateEvents = 0;
};

TEST_F(JvImageTest, ClickCycleFollowsTheStatePicturesThatExist) {
  struct Case {
    bool Clicked1, Clicked2;
    std::vector<TPicState> AfterClicks;
  };
  // A state without a picture is passed over. With only the second click picture the cycle never
  // leaves the default, because it is reached from stClicked1 alone.
  const Case cases[] = {
      {false, false, {stDefault, stDefault, stDefault}},
      {true, false, {stClicked1, stDefault, stClicked1, stDefault}},
      {true, true, {stClicked1, stClicked2, stDefault, stClicked1}},
      {false, true, {stDefault, stDefault}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Clicked1) + std::to_string(c.Clicked2));
    TPicture none;
    // Assigning an empty picture removes what the previous case left behind.
    Image->GetPictures()->SetPicClicked1(&none);
    Image->GetPictures()->SetPicClicked2(&none);
    // The pictures are already gone here, so the clicks that bring the count back to 0 cannot
    // change the state again.
    Image->SetState(stDefault);
    while (Image->GetClickCount() != 0) Image->Click();  // back to a fresh count
    if (c.Clicked1) Fill(Image->GetPictures()->GetPicClicked1(), clRed);
    if (c.Clicked2) Fill(Image->GetPictures()->GetPicClicked2(), clLime);
    for (TPicState want : c.AfterClicks) {
      // Called directly, without mouse input, so no entered or down state gets between the clicks.
      Image->Click();
      EXPECT_EQ(Image->GetState(), want);
      const TColor colour = want == stClicked1 ? clRed : want == stClicked2 ? clLime : clBlue;
      EXPECT_EQ(Shown(), colour);
    }
  }
}

TEST_F(JvImageTest, MouseStatesShowTheirPicturesAndEventsFireOnEveryAttempt) {
  // Without state pictures the control never leaves the default.
  ui::MouseMove(Image, 5, 5);
  ClickImage();
  EXPECT_EQ(Image->GetState(), stDefault);
  EXPECT_EQ(Shown(), clBlue);
  // The state stayed at the default throughout, yet the attempts to change it were reported.
  EXPECT_GT(StateEvents, 0);
  // Takes the mouse out, so that the next move counts as a new enter.
  ui::MouseLeaveAll();

  Fill(Image->GetPictures()->GetPicEnter(), clYellow);
  Fill(Image->GetPictures()->GetPicDown(), clMaroon);
  int entered = 0, left = 0;
  Image->OnMouseEnter = [&](TObject*) { ++entered; };
  Image->OnMouseLeave = [&](TObject*) { ++left; };
  ui::MouseMove(Image, 5, 5);
  EXPECT_EQ(Image->GetState(), stEntered);
  EXPECT_EQ(Shown(), clYellow);
  ui::MouseMove(Image, 8, 8);  // still inside: no second enter
  EXPECT_EQ(entered, 1);
  ui::MouseDown(Image, 8, 8);
  EXPECT_EQ(Image->GetState(), stDown);
  EXPECT_EQ(Shown(), clMaroon);
  ui::MouseUp(Image, 8, 8);  // the click has no picture: back to the entered one
  EXPECT_EQ(Image->GetState(), stEntered);
  ui::MouseLeaveAll();
  EXPECT_EQ(Image->GetState(), stDefault);
  EXPECT_EQ(Shown(), clBlue);
  EXPECT_EQ(left, 1);
}

TEST_F(JvImageTest, ChangingTheDefaultPictureShowsItInTheDefaultState) {
  Fill(Image->GetPicture(), clTeal);
  EXPECT_EQ(Shown(), clTeal);
  Fill(Image->GetPictures()->GetPicClicked1(), clRed);
  Image->Click();
  // The new default is only stored while stClicked1 shows red; the next click, back to the
  // default, brings navy up.
  Fill(Image->GetPicture(), clNavy);  // not on show now
  EXPECT_EQ(Shown(), clRed);
  Image->Click();
  EXPECT_EQ(Shown(), clNavy);
}

TEST_F(JvImageTest, TransparentBitmapPixelsDoNotHit) {
  TBitmap b;
  b.SetSize(40, 30);
  b.GetCanvas()->GetBrush()->SetColor(clFuchsia);
  b.GetCanvas()->FillRect(TRect{0, 0, 40, 30});
  b.GetCanvas()->GetBrush()->SetColor(clGreen);
  // Green covers x 10 to 29 and y 10 to 19: (15, 15) is inside it, and (2, 2) lies on the
  // transparent fuchsia.
  b.GetCanvas()->FillRect(TRect{10, 10, 30, 20});
  b.SetTransparentColor(clFuchsia);
  Image->GetPicture()->SetBitmap(&b);
  Image->SetTransparent(true);
  EXPECT_FALSE(Image->HitTest(2, 2));
  EXPECT_TRUE(Image->HitTest(15, 15));
  // With a state picture the whole rectangle hits, as it does opaque.
  Fill(Image->GetPictures()->GetPicEnter(), clYellow);
  EXPECT_TRUE(Image->HitTest(2, 2));
}

TEST_F(JvImageTest, StatesRenderAsTheirPictures) {
  Fill(Image->GetPictures()->GetPicEnter(), clYellow);
  Fill(Image->GetPictures()->GetPicClicked1(), clRed);
  const std::string dir = std::string(VELTO_BINARY_DIR) + "/";
  // Taken before the mouse moves in, while the blue default is still up.
  ASSERT_TRUE(ui::SaveWindowToPng(Form->GetHandle(), dir + "jv_image_default.png", true));
  ui::MouseMove(Image, 5, 5);
  ASSERT_TRUE(ui::SaveWindowToPng(Form->GetHandle(), dir + "jv_image_entered.png", true));
  ClickImage();
  ASSERT_TRUE(ui::SaveWindowToPng(Form->GetHandle(), dir + "jv_image_clicked.png", true));
  TBitmap shot;
  std::string report;
  // The comparison has to fail: two states that rendered alike would mean that a state change
  // never reached the screen.
  EXPECT_FALSE(ui::ComparePngFiles(dir + "jv_image_default.png", dir + "jv_image_entered.png", 8, 0, &report));
  EXPECT_FALSE(ui::ComparePngFiles(dir + "jv_image_entered.png", dir + "jv_image_clicked.png", 8, 0, &report));
}

}  // namespace
