/*
 * Exercises the static text control without a real screen. The fixture puts one control on a form,
 * and the tests change its properties, then either read its state back or send it messages through
 * Perform. Drawing is checked by handing the control an owner-draw request with a recording DC and
 * comparing the recorded DrawText and DrawEdge calls. The last test goes through a real window
 * paint instead, so it also covers the step from paint request to owner-draw message.
 */
#include "controls/base/jv_static_text.h"

#include <gtest/gtest.h>

#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/synthetic_input.h"

namespace {

// The form owns the control, so tests free neither of them. Rec is a fixture member and keeps its
// recorded calls until the next DrawCaption clears them, which lets a test look at DrawEdge calls
// after drawing.
class StaticTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 300, 200);
    Text = new TJvStaticText(Form);
    Text->SetParent(Form);
    // The expected rectangles further down are worked out from this 100 × 40 size. Tests that
    // depend on it turn AutoSize off before setting a caption, as the control would otherwise be
    // resized to its text.
    Text->SetBounds(10, 10, 100, 40);
  }
  void TearDown() override { delete Form; }
  // Draws the control through its owner-draw path into a recording DC.
  ui::TDrawCall DrawCaption() {
    Rec.Clear();
    DRAWITEMSTRUCT dis;
    dis.hDC = Rec.Handle();
    dis.rcItem = Text->GetClientRect();
    Text->Perform(CN_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    auto calls = Rec.CallsOf("DrawText");
    EXPECT_EQ(calls.size(), 2u);  // measure, then draw
    // EXPECT_EQ does not stop the function, so the empty case needs its own result; back() on an
    // empty vector is undefined. The last call is the real drawing, the one before it the
    // measurement.
    return calls.empty() ? ui::TDrawCall{} : calls.back();
  }
  TForm* Form = nullptr;
  TJvStaticText* Text = nullptr;
  ui::TRecordingDC Rec;
};

TEST_F(StaticTextTest, DefaultsAndCreationParameters) {
  TJvStaticText t(nullptr);
  EXPECT_EQ(t.GetWidth(), 65);
  EXPECT_EQ(t.GetHeight(), 17);
  EXPECT_TRUE(t.GetAutoSize());
  EXPECT_TRUE(t.GetShowAccelChar());
  // The mask has one bit per option in enum order: follow font 1, preserve colour 4 and preserve
  // style 64 add up to 69.
  EXPECT_EQ(t.GetHotTrackFontOptions().Mask(), 69u);
  EXPECT_EQ(static_cast<uint32_t>(t.ControlStyle.Mask()), 2282u | 0x40000u);
  Text->SetAutoSize(false);
  Text->HandleNeeded();
  char cls[32] = {};
  GetClassName(Text->GetHandle(), cls, sizeof cls);
  EXPECT_STREQ(cls, "TJvStaticText");
  // Masking before comparing requires these style bits to be set and ignores whatever others the
  // window has.
  EXPECT_EQ(GetWindowLong(Text->GetHandle(), GWL_STYLE) & 0x10D, 0x10D);
}

// Offsets of the drawn text for alignment and layout, with margins (the
// recording DC measures 6 × 11 pixels a character with the default font).
TEST_F(StaticTextTest, AlignmentLayoutAndMargins) {
  Text->SetAutoSize(false);
  Text->SetCaption("abc");
  Text->GetFont()->SetHeight(-11);
  Text->GetTextMargins()->SetX(5);
  Text->GetTextMargins()->SetY(3);
  // "abc" measures 18 × 11 in a 100 × 40 client area with margins 5 and 3. Right alignment starts
  // at 100 - 5 - 18 = 77 and bottom layout at 40 - 3 - 11 = 26. The centred case ignores the
  // margins: (100 - 18) / 2 = 41 across and (40 - 11) / 2 = 14 down, rounded towards zero.
  struct Case {
    TAlignment Align;
    TTextLayout Layout;
    TRect Expected;
    UINT Flags;
  } cases[] = {
      {taLeftJustify, tlTop, Rect(5, 3, 23, 14), DT_LEFT | DT_EXPANDTABS},
      {taRightJustify, tlTop, Rect(77, 3, 95, 14), DT_RIGHT | DT_EXPANDTABS},
      {taCenter, tlCenter, Rect(41, 14, 59, 25), DT_CENTER | DT_EXPANDTABS | DT_VCENTER},
      {taLeftJustify, tlBottom, Rect(5, 26, 23, 37), DT_LEFT | DT_EXPANDTABS | DT_BOTTOM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Align) + "/" + std::to_string(c.Layout));
    Text->SetAlignment(c.Align);
    Text->SetLayout(c.Layout);
    const ui::TDrawCall call = DrawCaption();
    EXPECT_EQ(call.Rect, c.Expected);
    EXPECT_EQ(call.Flags, c.Flags);
    EXPECT_EQ(call.BkMode, TRANSPARENT);
  }
  // Without ShowAccelChar the ampersand is a plain character.
  Text->SetCaption("a&b");
  Text->SetShowAccelChar(false);
  EXPECT_TRUE(DrawCaption().Flags & DT_NOPREFIX);
}

TEST_F(StaticTextTest, BordersShrinkTheTextArea) {
  Text->SetAutoSize(false);
  Text->SetCaption("x");
  Text->SetBorderStyle(sbsSingle);
  DrawCaption();
  auto edges = Rec.CallsOf("DrawEdge");
  ASSERT_EQ(edges.size(), 1u);
  // The recorded value holds the edge type in the low 16 bits and the border flags above them.
  // BF_ADJUST makes DrawEdge shrink the rectangle to the inside of the edge, which is what moves
  // the text.
  EXPECT_EQ(edges[0].Flags, BDR_SUNKENOUTER | ((BF_RECT | BF_ADJUST | BF_FLAT) << 16));
  Text->SetBorderStyle(sbsSunken);
  const ui::TDrawCall call = DrawCaption();
  // DrawCaption cleared the recorder, so the calls have to be fetched again; index 0 is now the
  // sunken edge, not the single one.
  edges = Rec.CallsOf("DrawEdge");
  EXPECT_EQ(edges[0].Flags, BDR_SUNKENOUTER | ((BF_RECT | BF_ADJUST | BF_SOFT) << 16));
  EXPECT_GT(call.Rect.Left, 0);  // moved inside the edge
}

TEST_F(StaticTextTest, AutoSizeFollowsCaptionFontAndWordWrap) {
  // Sizing to the caption needs a window, so the handle is created before the caption is set.
  Text->HandleNeeded();
  Text->SetCaption("Hello");
  HDC dc = GetDC(0);
  // The expected size must be measured with the control's own font, because a fresh screen DC has
  // the system font selected. The old font goes back before the DC is released.
  HGDIOBJ old = SelectObject(dc, Text->GetFont()->GetHandle());
  TSize ext;
  GetTextExtentPoint32(dc, "Hello", 5, &ext);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  // The control is wider than its text by four border widths, and higher by four border heights.
  EXPECT_EQ(Text->GetWidth(), ext.cx + 4 * GetSystemMetrics(SM_CXBORDER));
  EXPECT_EQ(Text->GetHeight(), ext.cy + 4 * GetSystemMetrics(SM_CYBORDER));
  const Integer w = Text->GetWidth();
  Text->GetFont()->SetHeight(-30);
  EXPECT_GT(Text->GetWidth(), w);
  // Not while AutoSize is off.
  Text->SetAutoSize(false);
  Text->SetBounds(10, 10, 40, 10);
  Text->SetCaption("Hello again");
  EXPECT_EQ(Text->GetWidth(), 40);
}

TEST_F(StaticTextTest, AcceleratorFocusesTheFocusControl) {
  auto* target = new TJvStaticText(Form);
  target->SetParent(Form);
  // The target has to be able to take the focus: it gets a parent and a tab stop, and the form is
  // shown before the key is sent.
  target->SetTabStop(true);
  Form->Show();
  Text->SetCaption("&Name");
  Text->SetFocusControl(target);
  EXPECT_EQ(Text->Perform(CM_DIALOGCHAR, 'n', 0), 0);  // no Alt
  // Bit 29 of the key data is the Alt flag. A result of 1 tells the sender that the key was used,
  // 0 that it may be offered elsewhere.
  EXPECT_EQ(Text->Perform(CM_DIALOGCHAR, 'n', 0x20000000), 1);
  EXPECT_TRUE(target->Focused());
  Text->SetShowAccelChar(false);
  EXPECT_EQ(Text->Perform(CM_DIALOGCHAR, 'n', 0x20000000), 0);
  // Deleting the target must clear the reference held by the label, or the next accelerator would
  // reach a destroyed control.
  delete target;
  EXPECT_EQ(Text->GetFocusControl(), nullptr);
}

TEST_F(StaticTextTest, HotTrackSwapsAndRestoresTheFont) {
  Text->SetHotTrack(true);
  Text->GetFont()->SetName("Arial");
  Text->GetFont()->SetColor(clBlack);
  // The hot font gets its red before the height of the normal font changes, so the change below
  // shows that following the font leaves the preserved colour alone.
  Text->GetHotTrackFont()->SetColor(clRed);
  Text->GetFont()->SetHeight(-15);  // the hot font follows name and height, keeps its colour
  EXPECT_EQ(Text->GetHotTrackFont()->GetHeight(), -15);
  EXPECT_EQ(Text->GetHotTrackFont()->GetColor(), clRed);
  Text->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_EQ(Text->GetFont()->GetColor(), clRed);
  // If the second enter saved the font again, it would save the red one, and the leave below could
  // not bring black back.
  Text->Perform(CM_MOUSEENTER, 0, 0);  // already over: nothing saved again
  Text->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(Text->GetFont()->GetColor(), clBlack);
  EXPECT_EQ(Text->GetFont()->GetHeight(), -15);
  EXPECT_EQ(Text->GetFont()->GetName(), "Arial");
}

TEST_F(StaticTextTest, PaintsThroughTheOwnerDrawPath) {
  Text->SetAutoSize(false);
  Text->SetCaption("Painted");
  Form->Show();
  ui::ProcessPendingMessages();
  ui::TRecordingDC rec;
  ui::RecordWindowPaint(Text->GetHandle(), &rec);
  Text->Invalidate();
  ui::UpdateAllWindows();
  ui::StopRecording(Text->GetHandle());
  bool drawn = false;
  // Measuring also goes through DrawText, with DT_CALCRECT, and puts nothing on the screen, so
  // such calls do not count as painting.
  for (const auto& c : rec.CallsOf("DrawText"))
    if (c.Text == "Painted" && !(c.Flags & DT_CALCRECT)) drawn = true;
  EXPECT_TRUE(drawn) << rec.Dump();
}

}  // namespace
