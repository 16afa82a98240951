/*
 * Checks the WM_PRINTCLIENT wrapping, the theme style bits, the choice of background painting, the
 * drawn elements and the library's text table. A recording DC serves where the question is which
 * calls arrived, a memory bitmap where pixels must be compared. The theme services and the message
 * patch are shared by the whole process, so the tests that switch them set them back at their end.
 */
#include "controls/base/jv_themes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "controls/base/jv_resources.h"
#include "platform/ui/forms.h"
#include "platform/ui/recording_dc.h"

namespace {

// A platform control whose painting moves the DC's origin and selects
// another font, as a careless WM_PRINTCLIENT handler would.
class TMessyPainter : public TCustomControl {
  VELTO_CLASS(TMessyPainter, TCustomControl)
 public:
  using TCustomControl::TCustomControl;
  HFONT Font = 0;

 protected:
  void Paint() override {
    HDC dc = GetCanvas()->GetHandle();
    SetWindowOrgEx(dc, 50, 60, nullptr);
    SelectObject(dc, Font);
  }
};

TEST(JvThemes, PrintClientPatchKeepsTheCallersDeviceContext) {
  ASSERT_TRUE(ctl::PrintClientPatchInstalled());  // installed at start-up
  TForm* form = new TForm(nullptr, 0);
  auto* c = new TMessyPainter(form);
  c->SetParent(form);
  c->SetBounds(0, 0, 40, 30);
  LOGFONT lf{};
  lf.lfHeight = -20;
  c->Font = CreateFontIndirect(&lf);
  ui::TRecordingDC rec;
  const HGDIOBJ before = GetCurrentObject(rec.Handle(), OBJ_FONT);
  auto printAndCheck = [&](bool expectKept) {
    // Each run starts from a known origin and font, since the unpatched run leaves both changed.
    SetWindowOrgEx(rec.Handle(), 0, 0, nullptr);
    SelectObject(rec.Handle(), before);
    c->Perform(WM_PRINTCLIENT, rec.Handle(), 4);
    TPoint org;
    GetWindowOrgEx(rec.Handle(), &org);
    EXPECT_EQ(org == (TPoint{0, 0}), expectKept);
    if (expectKept) {
      EXPECT_EQ(GetCurrentObject(rec.Handle(), OBJ_FONT), before);
    }
  };
  printAndCheck(true);
  // Shutdown puts the platform's own handler back.
  ctl::RemovePrintClientPatch();
  // Without the wrapper the painter's origin (50, 60) stays in the DC, which shows that the kept
  // cases are due to the patch.
  printAndCheck(false);
  EXPECT_TRUE(ctl::InstallPrintClientPatch());
  printAndCheck(true);
  // A font still selected into a DC must not be deleted, so the old one goes back first. The
  // handle is copied because the control dies with its owning form.
  SelectObject(rec.Handle(), before);
  HFONT f = c->Font;
  delete form;
  DeleteObject(f);
}

TEST(JvThemes, IncludeThemeStyleAddsOnlyTheThemeBits) {
  TCustomControl c(nullptr);
  c.ControlStyle = TControlStyle{};
  // The three bits make 0xC0001; masked with 0x60000 only 0x40000 is left.
  IncludeThemeStyle(&c, 0x40000 | 0x1 | 0x80000);
  EXPECT_EQ(ControlStyleBits(&c), 0x40000u);
  IncludeThemeStyle(&c, 0x20000);
  EXPECT_EQ(GetThemeStyle(&c), 0x60000u);
}

// Which way the background goes: filled with the control's brush, or the
// parent's background painted through the parent.
TEST(JvThemes, ThemedBackgroundDecisionTable) {
  struct Case {
    const char* Name;
    bool Themes;
    TColor ParentColor;
    bool NeedsParentBackground;
    bool ParentBackgroundStyle;
    bool Designing;
    bool ThroughParent;
  };
  // The brush is red in every case, so clRed as parent colour means a match. Each row that expects
  // no parent painting fails a single condition, so a dropped check shows up under its row's name.
  const Case cases[] = {
      {"themes off", false, clRed, true, true, false, false},
      {"colour differs from the parent's", true, clBlue, true, true, false, false},
      {"parent background asked but not in style", true, clRed, true, false, false, false},
      {"parent background in style", true, clRed, true, true, false, true},
      {"parent background not asked", true, clRed, false, false, false, true},
      {"designing", true, clRed, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GetThemeServices()->SetThemesEnabled(c.Themes);
    TForm* form = new TForm(nullptr, 0);
    form->SetColor(c.ParentColor);
    form->SetBounds(0, 0, 300, 200);
    auto* ctl = new TCustomControl(form);
    ctl->SetParent(form);
    // Double buffering sends the painting straight to PerformEraseBackground instead of by way of
    // the window handle.
    ctl->SetDoubleBuffered(true);
    ctl->SetBounds(0, 7, 50, 20);  // Left 0: the origin still moves by Top
    ctl->ControlStyle = TControlStyle{};
    if (c.ParentBackgroundStyle) IncludeThemeStyle(ctl, 0x40000);
    if (c.Designing) ctl->SetComponentState(csDesigning, true);
    ui::TRecordingDC rec;
    HBRUSH brush = CreateSolidBrush(ColorToRGB(clRed));
    DrawThemedBackground(ctl, rec.Handle(), Rect(0, 0, 50, 20), brush, c.NeedsParentBackground);
    // Either route ends in one FillRect; its rectangle tells which one ran.
    auto fills = rec.CallsOf("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    if (c.ThroughParent) {
      // The parent's client area, shifted so that the control's corner is
      // at the parent's (0, 7).
      EXPECT_EQ(fills[0].Rect.Top, -7);
      EXPECT_EQ(fills[0].Color, ColorToRGB(c.ParentColor));
    } else {
      EXPECT_EQ(fills[0].Rect, Rect(0, 0, 50, 20));
    }
    TPoint org;
    GetWindowOrgEx(rec.Handle(), &org);
    EXPECT_EQ(org, (TPoint{0, 0}));
    DeleteObject(brush);
    delete form;
  }
  GetThemeServices()->SetThemesEnabled(false);
}

// Every state of every element draws a face of its own, within the clip
// rectangle, and leaves the DC's pen, brush and clipping as they were; the
// text colours tell disabled and pressed buttons apart.
TEST(JvThemes, ElementsDrawEachStateWithinTheClipAndRestoreTheDC) {
  TThemeServices* t = GetThemeServices();
  // ttbButtonNormal and ttbButtonChecked are left out because they draw the same faces as the root
  // and the pressed button, which the comparison within a row would reject.
  const std::vector<std::pair<const char*, std::vector<TThemedElementDetails>>> rows = {
      {"toolbar",
       {t->GetElementDetails(TThemedToolBar::ttbToolBarRoot), t->GetElementDetails(TThemedToolBar::ttbButtonHot),
        t->GetElementDetails(TThemedToolBar::ttbButtonPressed),
        t->GetElementDetails(TThemedToolBar::ttbButtonDisabled)}},
      {"explorer bar", {t->GetElementDetails(TThemedExplorerBar::tebHeaderBackgroundNormal)}},
      {"scroll up",
       {t->GetElementDetails(TThemedScrollBar::tsArrowBtnUpNormal),
        t->GetElementDetails(TThemedScrollBar::tsArrowBtnUpHot),
        t->GetElementDetails(TThemedScrollBar::tsArrowBtnUpPressed),
        t->GetElementDetails(TThemedScrollBar::tsArrowBtnUpDisabled)}},
      {"scroll down",
       {t->GetElementDetails(TThemedScrollBar::tsArrowBtnDownNormal),
        t->GetElementDetails(TThemedScrollBar::tsArrowBtnDownHot),
        t->GetElementDetails(TThemedScrollBar::tsArrowBtnDownPressed),
        t->GetElementDetails(TThemedScrollBar::tsArrowBtnDownDisabled)}},
  };
  constexpr int kW = 40, kH = 24, kGap = 8;
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC, because a new memory DC holds a monochrome bitmap and a bitmap
  // compatible with it would have no colours. Four cells each way with gaps give 4 * 48 + 8 = 200
  // by 4 * 32 + 8 = 136 pixels.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 4 * (kW + kGap) + kGap, 4 * (kH + kGap) + kGap);
  ReleaseDC(0, screen);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  TRect all{0, 0, 4 * (kW + kGap) + kGap, 4 * (kH + kGap) + kGap};
  // White marks a pixel that nothing has drawn on; the clip and overrun checks below rest on it.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN), brush = GetCurrentObject(dc, OBJ_BRUSH);
  // The pixels of a face, to tell faces apart.
  auto face = [&](const TRect& R) {
    // Samples every second pixel both ways: 20 by 12 values for a 40 by 24 face.
    std::vector<COLORREF> px;
    for (int y = R.Top; y < R.Bottom; y += 2)
      for (int x = R.Left; x < R.Right; x += 2) px.push_back(GetPixel(dc, x, y));
    return px;
  };
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::vector<std::vector<COLORREF>> faces;
    for (std::size_t col = 0; col < rows[row].second.size(); ++col) {
      SCOPED_TRACE(std::string(rows[row].first) + " state " + std::to_string(col));
      // Column 1 of row 2 starts at x 8 + 48 = 56 and y 8 + 2 * 32 = 72.
      const TRect r{kGap + static_cast<int>(col) * (kW + kGap), kGap + static_cast<int>(row) * (kH + kGap),
                    kGap + static_cast<int>(col) * (kW + kGap) + kW, kGap + static_cast<int>(row) * (kH + kGap) + kH};
      // Clipped to the left half first: the right half stays white.
      const TRect left{r.Left, r.Top, r.Left + kW / 2, r.Bottom};
      // In the first cell the left half covers x 8 to 27, so the probe at 46 must stay white and
      // the one at 12 must not.
      t->DrawElement(dc, rows[row].second[col], r, &left);
      EXPECT_EQ(GetPixel(dc, r.Right - 2, r.Top + kH / 2), RGB(255, 255, 255));
      EXPECT_NE(GetPixel(dc, r.Left + 4, r.Top + kH / 2), RGB(255, 255, 255));
      t->DrawElement(dc, rows[row].second[col], r);
      EXPECT_EQ(GetPixel(dc, r.Right + 1, r.Top), RGB(255, 255, 255)) << "nothing outside its rectangle";
      EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
      EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
      for (const auto& other : faces) EXPECT_NE(face(r), other) << "a state looks like another";
      faces.push_back(face(r));
    }
  }
  TRect clip;
  // With no clip region the box is the whole bitmap; a ClipRect that outlived its call would make
  // it smaller.
  EXPECT_EQ(GetClipBox(dc, &clip), SIMPLEREGION);
  EXPECT_EQ(clip, all) << "no clipping left behind";
  // The bitmap must leave the DC before it can be deleted.
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  const TColor normal = t->GetTextColor(t->GetElementDetails(TThemedToolBar::ttbButtonNormal));
  EXPECT_NE(t->GetTextColor(t->GetElementDetails(TThemedToolBar::ttbButtonDisabled)), normal);
  EXPECT_NE(t->GetTextColor(t->GetElementDetails(TThemedToolBar::ttbButtonPressed)), normal);
  EXPECT_EQ(t->GetTextColor(t->GetElementDetails(TThemedToolBar::ttbButtonChecked)),
            t->GetTextColor(t->GetElementDetails(TThemedToolBar::ttbButtonPressed)));
}

TEST(JvResources, TheLibraryTextsAreAllThereInOrder) {
  const auto& all = jvres::AllTexts();
  std::set<std::string> distinct;
  for (const char* s : all) {
    // Null is ruled out first because a std::string cannot be built from it. The set compares
    // contents, so a repeated text would lower the count.
    ASSERT_NE(s, nullptr);
    distinct.insert(s);
  }
  EXPECT_EQ(distinct.size(), 83u);
  EXPECT_STREQ(all.front(), "&Undo");
  EXPECT_STREQ(all[37], "Plain text (*.txt)|*.txt");
  EXPECT_STREQ(all[38], "Black");
  EXPECT_STREQ(all.back(), "Tooltip background");
}

}  // namespace
