// The splash window as its form resource builds it: the layout of Part
// one of start-up, the two pictures it carries, its scrolling text, and a
// picture of the window for a person to look at.

#include "app/splash_screen.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/startup.h"
#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"

namespace {

TEST(SplashScreen, TheResourceBuildsTheWindowWithItsPicturesAndText) {
  ui::UseHeadlessBackend();
  // Registers the classes and form resources that Create needs to build the window; repeated calls
  // return at once, so other tests may have made it already.
  app::StartModules();
  auto* s = TCustomForm::Create<Tsplashscreen>(Application);
  EXPECT_EQ(s->GetName(), "splashscreen");
  EXPECT_EQ(s->GetCaption(), "splashscreen");
  EXPECT_EQ(s->GetBorderStyle(), bsToolWindow);
  EXPECT_EQ(s->GetClientWidth(), 539);
  EXPECT_EQ(s->GetClientHeight(), 425);
  EXPECT_EQ(s->GetPosition(), poScreenCenter);
  EXPECT_EQ(s->Panel1->GetAlign(), alClient);
  // Bounds are left, top, right, bottom within Panel1. JvImage1 runs to 601, 62 pixels past the
  // 539-wide client area.
  struct Placed {
    TControl* Control;
    TRect Bounds;
  } placed[] = {{s->Label3, {184, 336, 534, 363}},
                {s->JvImage1, {184, 368, 601, 425}},
                {s->JvImage2, {0, 0, 185, 425}},
                {s->JvScrollText1, {208, 24, 513, 313}}};
  for (const Placed& p : placed) {
    EXPECT_EQ(p.Control->GetParent(), s->Panel1) << p.Control->GetName();
    EXPECT_EQ(p.Control->GetBoundsRect(), p.Bounds) << p.Control->GetName();
  }
  // Each control is exactly as large as its picture, so no scaling is needed: JvImage1 is 601 -
  // 184 = 417 by 425 - 368 = 57.
  for (TJvImage* image : {s->JvImage1, s->JvImage2}) {
    ASSERT_NE(image->GetPicture()->GetGraphic(), nullptr) << image->GetName();
    EXPECT_EQ(image->GetPicture()->GetWidth(), image->GetWidth()) << image->GetName();
    EXPECT_EQ(image->GetPicture()->GetHeight(), image->GetHeight()) << image->GetName();
  }
  EXPECT_EQ(s->Label3->GetFont()->GetStyle(), (TFontStyles{fsBold, fsItalic, fsUnderline}));
  // A negative height measures the characters without internal leading, here 16 pixels.
  EXPECT_EQ(s->Label3->GetFont()->GetHeight(), -16);
  EXPECT_EQ(s->Label3->Alignment, taCenter);
  EXPECT_FALSE(s->Label3->GetCaption().empty());
  TJvScrollText* t = s->JvScrollText1;
  EXPECT_TRUE(t->GetActive());
  // Accented letters are single bytes here, not UTF-8 sequences, and the last line ends in CR LF
  // too.
  EXPECT_EQ(t->GetItems()->Text(),
            "V\xEDtejte v programu VELTO\r\n\r\nNajdete zde v\xFDsledky fotbalu\r\nhokeje a pozd\xECji i basketballu\r\n");
  EXPECT_EQ(t->GetInnerText()->GetColor(), clWhite);
  EXPECT_EQ(t->GetInnerText()->GetFont()->GetHeight(), -13);
  // The timer is already running on creation; StartApplication restarts it after the first
  // painting.
  EXPECT_EQ(s->Timer1->GetInterval(), 3000u);
  EXPECT_TRUE(s->Timer1->GetEnabled());

  s->Show();
  std::filesystem::create_directories(VELTO_SCREENSHOT_DIR);
  EXPECT_TRUE(ui::SaveWindowToPng(s->GetHandle(), std::string(VELTO_SCREENSHOT_DIR) + "/splash_headless.png"));
  // Deleted directly, since FormCloseQuery refuses a close while Timer1 is enabled.
  delete s;
}

}  // namespace
