/*
 * Draws a small form with three hand-painted controls on the headless backend and checks it in two
 * ways: as a PNG against a stored picture, and as a list of recorded drawing calls. The fixture
 * builds a fresh form before each test and deletes it afterwards, so a test may change a control
 * without affecting the next. The bounds, captions and fonts set there feed both the picture and
 * the expected rectangles, so changing them calls for new expectations and a new golden picture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"

namespace {

// A raised tile with a centred caption.
class TSwatch : public TCustomControl {
  VELTO_CLASS(TSwatch, TCustomControl)
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetColor(FColor);
    c->FillRect(r);
    // Frame3D narrows r by the frame's width, so the caption is centred inside the frame: a 100 by
    // 40 client area leaves {2, 2, 98, 38}, the rectangle the recording test expects.
    Frame3D(c, r, clBtnHighlight, clBtnShadow, 2);
    // The canvas has its own font; without this copy the control's bold style and height would not
    // reach the text.
    c->GetFont()->Assign(GetFont());
    c->GetBrush()->SetStyle(bsClear);
    DrawText(c->GetHandle(), FText.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
};

// A sunken box (client edge) with two lines of word-broken text.
class TNote : public TCustomControl {
  VELTO_CLASS(TNote, TCustomControl)
 public:
  using TCustomControl::TCustomControl;

 protected:
  void CreateParams(TCreateParams& Params) override {
    TCustomControl::CreateParams(Params);
    // Added after the base has filled in Params, so that the base cannot overwrite it.
    Params.ExStyle |= WS_EX_CLIENTEDGE;
  }
  void Paint() override {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    // Negative amounts shrink the rectangle, here by 3 pixels at the left and right and 2 at the
    // top and bottom.
    InflateRect(&r, -3, -2);
    c->GetFont()->Assign(GetFont());
    c->GetBrush()->SetStyle(bsClear);
    DrawText(c->GetHandle(), FText.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK);
  }
};

// A graphic control: a disc and a line.
class TBadge : public TGraphicControl {
  VELTO_CLASS(TBadge, TGraphicControl)
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void Paint() override {
    TCanvas* c = GetCanvas();
    c->GetBrush()->SetColor(clRed);
    c->GetPen()->SetColor(clNavy);
    c->Ellipse(0, 0, GetWidth(), GetHeight());
    c->GetPen()->SetColor(clWhite);
    c->MoveTo(4, GetHeight() / 2);
    c->LineTo(GetWidth() - 4, GetHeight() / 2);
  }
};

class Golden : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    Application->ResetForTesting();
    ui::PinFontFile("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
    form = new TForm(Application, 0);
    form->SetBorderStyle(bsSingle);
    form->SetBorderIcons(TBorderIcons{biSystemMenu});
    form->SetCaption("Golden");
    form->SetLeft(100);
    form->SetTop(100);
    form->SetFormClientWidth(240);
    form->SetFormClientHeight(120);
    swatch = new TSwatch(form);
    swatch->SetBounds(10, 10, 100, 40);
    swatch->SetColor(clSkyBlue);
    swatch->SetCaption("V\xFDsledky");  // "Výsledky" in Windows-1250
    swatch->GetFont()->SetHeight(-13);
    swatch->GetFont()->SetStyle(TFontStyles{fsBold});
    swatch->SetParent(form);
    note = new TNote(form);
    note->SetBounds(10, 60, 150, 50);
    note->SetColor(clWindow);
    note->SetCaption("Tabulka fotbalu pro zvolen\xFD ro\xE8n\xEDk");
    note->SetParent(form);
    badge = new TBadge(form);
    badge->SetBounds(130, 12, 36, 36);
    badge->SetParent(form);
    form->Show();
  }
  void TearDown() override {
    // The controls need no delete of their own: the form was passed to their constructors as
    // owner.
    delete form;
    ui::PinFontFile("");
  }
  TForm* form = nullptr;
  TSwatch* swatch = nullptr;
  TNote* note = nullptr;
  TBadge* badge = nullptr;
};

TEST_F(Golden, FormRendersAsTheCheckedInPicture) {
  std::string golden = std::string(VELTO_SOURCE_DIR) + "/platform/ui/testdata/golden_form.png";
  std::string out = std::string(VELTO_BINARY_DIR) + "/golden_form_actual.png";
  ASSERT_TRUE(ui::SaveWindowToPng(form->GetHandle(), out));
  // Any value of the variable, even an empty one, switches to writing the golden picture. The test
  // then reports itself skipped, since nothing was compared.
  if (std::getenv("VELTO_UPDATE_GOLDEN")) {
    std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden picture written";
  }
  std::string report;
  // Anti-aliased glyph edges may move a little between library versions.
  EXPECT_TRUE(ui::ComparePngFiles(out, golden, 64, 40, &report)) << report << " (see " << out << ")";
}

TEST_F(Golden, DifferentPicturesAreTold) {
  std::string a = std::string(VELTO_BINARY_DIR) + "/golden_a.png";
  std::string b = std::string(VELTO_BINARY_DIR) + "/golden_b.png";
  ASSERT_TRUE(ui::SaveWindowToPng(form->GetHandle(), a));
  // The comparison below uses the same tolerances as the golden test, which shows that they still
  // catch a recoloured swatch.
  swatch->SetColor(clYellow);
  ASSERT_TRUE(ui::SaveWindowToPng(form->GetHandle(), b));
  std::string report;
  EXPECT_FALSE(ui::ComparePngFiles(a, b, 64, 40, &report));
  EXPECT_NE(report.find("pixels differ"), std::string::npos) << report;
  ASSERT_TRUE(ui::SaveWindowToPng(swatch->GetHandle(), b, true));
  EXPECT_FALSE(ui::ComparePngFiles(a, b, 64, 40, &report));
  EXPECT_NE(report.find("sizes differ"), std::string::npos) << report;
}

TEST_F(Golden, RecordingAWindowsPaintSeesItsCalls) {
  ui::TRecordingDC rec;
  ui::RecordWindowPaint(form->GetHandle(), &rec);
  // RDW_UPDATENOW makes the painting happen inside this call, before the recording stops, and
  // RDW_ALLCHILDREN brings in the swatch and the note.
  RedrawWindow(form->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ui::StopRecording(form->GetHandle());
  // The frame draws its caption in UTF-16 (DrawTextW), the controls theirs
  // in 1250 (DrawText).
  std::vector<ui::TDrawCall> all;
  for (const ui::TDrawCall& c : rec.Calls())
    if (c.Op == "DrawText" || c.Op == "DrawTextW") all.push_back(c);
  ASSERT_EQ(all.size(), 3u) << rec.Dump();
  EXPECT_EQ(all[0].Text, "Golden") << "the frame's caption comes first";
  // Without the caption, index 0 is the swatch and index 1 the note.
  std::vector<ui::TDrawCall> texts(all.begin() + 1, all.end());
  EXPECT_EQ(texts[0].Text, "Výsledky");
  EXPECT_EQ(texts[0].Flags, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EXPECT_EQ(texts[0].FontWeight, FW_BOLD);
  EXPECT_EQ(texts[0].Rect, (TRect{2, 2, 98, 38})) << "inside the 3D frame, in the swatch's coordinates";
  EXPECT_EQ(texts[1].Lines.size(), 2u) << "the note's text wraps";
  auto ellipses = rec.CallsOf("Ellipse");
  ASSERT_EQ(ellipses.size(), 1u);
  // The badge paints from its own origin, but the recorded rectangle is shifted by its position:
  // 130 + 36 = 166 and 12 + 36 = 48.
  EXPECT_EQ(ellipses[0].Rect, (TRect{130, 12, 166, 48})) << "the graphic control draws on its parent";
  EXPECT_EQ(ellipses[0].Color, RGB(255, 0, 0));
}

}  // namespace
