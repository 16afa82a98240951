/*
 * Drives the outlook bar with synthetic mouse, keyboard and window messages and checks the
 * rectangles, indexes, events, draw calls and pixels that result. The fixture tests start from a
 * 100 by 220 bar with three pages on a visible form, so their fixed coordinates follow from that
 * size and from page buttons 19 pixels high. Paint tests attach a recorder for one repaint and
 * read its calls by name, while the pixel tests paint into a bitmap. Two tests build a form from
 * resource text, which needs the classes, fields and handlers registered before the form is
 * created. The theme switch is shared by the whole program, so the tests that turn it on turn it
 * off again.
 */
#include "controls/widgets/outlook_bar.h"

#include <gtest/gtest.h>

#include "controls/base/jv_themes.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/ui/actions.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Gives each test a fresh form and bar. The form owns the bar, so the tests hold plain pointers
// and only the form is deleted.
class OutlookBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 300, 400);
    Bar = new TJvOutlookBar(Form);
    // Without a border the client area equals the bounds, 100 by 220. The rectangles expected
    // throughout the tests rest on this.
    Bar->SetBorderStyle(bsNone);
    Bar->SetParent(Form);
    Bar->SetBounds(0, 0, 100, 220);
    for (const char* name : {"FOTBAL", "HOKEJ", "BASKETBALL"}) Bar->GetPages()->Add()->SetCaption(name);
    // The form has to be visible and its pending messages handled before a test sends input or
    // records a paint.
    Form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete Form; }
  TJvOutlookBarPage* Page(Integer i) { return Bar->GetPages()->GetItem(i); }
  // Appends to the buttons already on the page, but the captions start again at B0 on each call. A
  // second call therefore repeats captions, and tests that search by caption add buttons only
  // once.
  void AddButtons(Integer PageIndex, Integer Count) {
    for (Integer i = 0; i < Count; ++i) Page(PageIndex)->GetButtons()->Add()->SetCaption("B" + std::to_string(i));
  }
  // Halves with integer division: the page button Rect(0, 182, 100, 201) gives the point (50,
  // 191).
  TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
  void Click(TPoint p) { ui::Click(Bar, p.X, p.Y); ui::ProcessPendingMessages(); }
  // Repaints the bar once with the recorder attached and returns the calls named Op. The recorder
  // is cleared first, so nothing from an earlier paint is counted, and it keeps the other calls of
  // this paint for the caller to query. Invalidate has to come after the recorder is attached and
  // before UpdateAllWindows, which carries out the paint.
  std::vector<ui::TDrawCall> PaintCalls(const std::string& Op, ui::TRecordingDC& rec) {
    rec.Clear();
    ui::RecordWindowPaint(Bar->GetHandle(), &rec);
    Bar->Invalidate();
    ui::UpdateAllWindows();
    ui::StopRecording(Bar->GetHandle());
    return rec.CallsOf(Op);
  }
  TForm* Form = nullptr;
  TJvOutlookBar* Bar = nullptr;
};

TEST_F(OutlookBarTest, PageButtonsStackAroundTheActivePage) {
  ASSERT_EQ(Bar->GetClientHeight(), 220);
  // Page button tops and the active page's area, per active page.
  struct Case { Integer Active; Integer Tops[3]; Integer AreaTop, AreaBottom; };
  // Buttons up to the active page stack from the top and the later ones from the bottom, with the
  // page area between. With page 1 active, buttons 0 and 1 take 0 to 38, button 2 starts at 220 -
  // 19 = 201, and the area is 38 to 201.
  const Case cases[] = {{0, {0, 182, 201}, 19, 182}, {1, {0, 19, 201}, 38, 201}, {2, {0, 19, 38}, 57, 220}};
  for (const Case& c : cases) {
    Bar->SetActivePageIndex(c.Active);
    for (Integer i = 0; i < 3; ++i) {
      EXPECT_EQ(Bar->GetPageButtonRect(i), Rect(0, c.Tops[i], 100, c.Tops[i] + 19)) << c.Active << " " << i;
    }
    const TRect area = Bar->GetPageRect(c.Active);
    EXPECT_EQ(area.Top, c.AreaTop);
    EXPECT_EQ(area.Bottom, c.AreaBottom);
  }
  // An index past the end or below zero gives an empty rectangle, not an error.
  EXPECT_EQ(Bar->GetPageButtonRect(3), TRect{});
  EXPECT_EQ(Bar->GetPageButtonRect(-1), TRect{});
}

TEST_F(OutlookBarTest, ButtonGeometryWithAndWithoutImages) {
  AddButtons(0, 2);
  // Fixes the font at 11 pixels so that the heights below can be worked out by hand.
  Page(0)->GetFont()->SetHeight(-11);
  // Without images: the whole width, F + 8 + 4 high.
  EXPECT_EQ(Bar->GetButtonHeight(0), 11 + 8 + 4);
  // The second button starts one button height below the page top, 19 + 23 = 42. Its rectangle is
  // two pixels taller than that step, so it ends at 67.
  EXPECT_EQ(Bar->GetButtonRect(0, 1), Rect(0, 19 + 23, 100, 19 + 23 + 25));
  // With a 32x32 large list.
  auto* list = new TImageList(Form, 32, 32);
  Bar->SetLargeImages(list);
  const Integer H = Bar->GetButtonHeight(0);
  // H appears on both sides, so this holds for any height from 55 up: 11 for the text, 32 for the
  // image, 8 and 4 for the spacing. A taller button passes, a lower one fails.
  EXPECT_EQ(H, std::max(11 + 32 + 8, H - 4) + 4);
  const TRect r = Bar->GetButtonRect(0, 1);
  EXPECT_EQ(r.Top, 19 + H + 2);
  EXPECT_EQ(r.Bottom - r.Top, H);
  EXPECT_GE(r.Right - r.Left, 36);
  // With images the button is no longer as wide as the page but is centred in the 100 pixels.
  EXPECT_EQ(r.Left, (100 - (r.Right - r.Left)) / 2);
  const TRect f = Bar->GetButtonFrameRect(0, 1);
  // The frame is the 32-pixel image with 3 pixels on each side, 38 in all, and centring it gives
  // (100 - 38) / 2 = 31 for the left edge and 69 for the right.
  EXPECT_EQ(f, Rect(31, 19 + H + 3, 69, 19 + H + 3 + 38));
  const TRect t = Bar->GetButtonTextRect(0, 1);
  EXPECT_EQ(t.Bottom, r.Bottom - 4);
  // The text strip is the font height plus 2, 13 pixels, and ends 4 above the bottom of the
  // button.
  EXPECT_EQ(t.Top, r.Bottom - 11 - 2 - 4);
  delete list;  // the bar lets go of a list that goes away
  EXPECT_EQ(Bar->GetLargeImages(), nullptr);
  // Out-of-range indexes give empty rectangles.
  EXPECT_EQ(Bar->GetButtonRect(0, 2), TRect{});
  EXPECT_EQ(Bar->GetButtonRect(5, 0), TRect{});
}

TEST_F(OutlookBarTest, ClickingPagesAndButtons) {
  AddButtons(0, 3);
  std::vector<Integer> changes, clicks;
  Bar->OnPageChange = [&](TObject*, Integer i) { changes.push_back(i); };
  Bar->OnButtonClick = [&](TObject*, Integer i) { clicks.push_back(i); };
  Integer own = 0;
  // The button's own handler runs as well as the bar's OnButtonClick, so one click has to raise
  // both counters.
  Page(0)->GetButtons()->GetItem(1)->OnClick = [&](TObject*) { ++own; };
  Click(Centre(Bar->GetButtonRect(0, 1)));
  EXPECT_EQ(clicks, std::vector<Integer>{1});
  EXPECT_EQ(own, 1);
  // Press on a button, release outside it: no click.
  const TPoint b0 = Centre(Bar->GetButtonRect(0, 0));
  ui::MouseDown(Bar, b0.X, b0.Y);
  // The point at y = 170 is still on the active page, which ends at 182, but below its three
  // buttons.
  ui::MouseUp(Bar, b0.X, 170);
  EXPECT_EQ(clicks.size(), 1u);
  // Press on one page button, release on another: nothing changes.
  const TPoint p1 = Centre(Bar->GetPageButtonRect(1)), p2 = Centre(Bar->GetPageButtonRect(2));
  ui::MouseDown(Bar, p1.X, p1.Y);
  EXPECT_EQ(Bar->GetPressedPage(), 1);
  ui::MouseMove(Bar, p2.X, p2.Y);
  // Leaving the pressed page button clears the pressed index at once, before the mouse is
  // released. The release over page 2 then has no press to complete.
  EXPECT_EQ(Bar->GetPressedPage(), -1);
  ui::MouseUp(Bar, p2.X, p2.Y);
  EXPECT_EQ(Bar->GetActivePageIndex(), 0);
  EXPECT_TRUE(changes.empty());
  // p2 was taken while page 0 was active and still fits, because the refused press left the layout
  // alone.
  Click(p2);
  EXPECT_EQ(Bar->GetActivePageIndex(), 2);
  EXPECT_EQ(changes, std::vector<Integer>{2});
  // A disabled page takes no click.
  Page(1)->SetEnabled(false);
  // The rectangle is asked for again because activating page 2 moved the button of page 1 from 182
  // up to 19. The old point p1 would now hit something else.
  Click(Centre(Bar->GetPageButtonRect(1)));
  EXPECT_EQ(Bar->GetActivePageIndex(), 2);
}

TEST_F(OutlookBarTest, HoverAndDisabledButtons) {
  AddButtons(0, 2);
  const TPoint b1 = Centre(Bar->GetButtonRect(0, 1));
  ui::MouseMove(Bar, b1.X, b1.Y);
  EXPECT_EQ(Bar->GetHotButton(), 1);
  // An empty spot on the page, below both buttons, so the hot index has to go back to -1.
  ui::MouseMove(Bar, 50, 170);
  EXPECT_EQ(Bar->GetHotButton(), -1);
  Page(0)->GetButtons()->GetItem(1)->SetEnabled(false);
  // A disabled button does not become hot when the mouse moves over it, and the click further down
  // raises no event.
  ui::MouseMove(Bar, b1.X, b1.Y);
  EXPECT_EQ(Bar->GetHotButton(), -1);
  Integer clicks = 0;
  Bar->OnButtonClick = [&](TObject*, Integer) { ++clicks; };
  Click(b1);
  EXPECT_EQ(clicks, 0);
  // Deleting the hot button resets the index.
  ui::MouseMove(Bar, Centre(Bar->GetButtonRect(0, 0)).X, Centre(Bar->GetButtonRect(0, 0)).Y);
  EXPECT_EQ(Bar->GetHotButton(), 0);
  // Deleting the item takes it out of the collection. The other button then has index 0, so a hot
  // index left at 0 would point to a button the mouse was never reported over.
  delete Page(0)->GetButtons()->GetItem(0);
  EXPECT_EQ(Bar->GetHotButton(), -1);
}

TEST_F(OutlookBarTest, PageChangingRefusalAndRangeChecks) {
  // The handler refuses page 1 only. It would allow 7, so the unchanged index after that call
  // shows the range check at work and not the handler.
  Bar->OnPageChanging = [](TObject*, Integer i, bool& allow) { allow = i != 1; };
  Bar->SetActivePageIndex(1);
  EXPECT_EQ(Bar->GetActivePageIndex(), 0);
  Bar->SetActivePageIndex(7);
  EXPECT_EQ(Bar->GetActivePageIndex(), 0);
  Bar->SetActivePageIndex(2);
  EXPECT_EQ(Bar->GetActivePageIndex(), 2);
  delete Page(2);  // the active index falls back to 0
  EXPECT_EQ(Bar->GetActivePageIndex(), 0);
  AddButtons(0, 2);
  // The page has two buttons, so 5 is out of range and is ignored, not cut down to the last index.
  Page(0)->SetTopButtonIndex(5);
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 0);
  Page(0)->SetTopButtonIndex(1);
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 1);
}

TEST_F(OutlookBarTest, DownAndAutoToggle) {
  AddButtons(0, 3);
  TJvOutlookBarButtons* bs = Page(0)->GetButtons();
  bs->GetItem(0)->SetDown(true);
  // Setting one button down releases the others of the page, so only the last one set stays down.
  bs->GetItem(2)->SetDown(true);
  EXPECT_FALSE(bs->GetItem(0)->GetDown());
  EXPECT_TRUE(bs->GetItem(2)->GetDown());
  // With AutoToggle a click sets the button down by itself, and the same exclusion then releases
  // button 2.
  bs->GetItem(1)->AutoToggle = true;
  Click(Centre(Bar->GetButtonRect(0, 1)));
  EXPECT_TRUE(bs->GetItem(1)->GetDown());
  EXPECT_FALSE(bs->GetItem(2)->GetDown());
}

TEST_F(OutlookBarTest, ScrollArrowsScrollTheActivePage) {
  AddButtons(0, 12);  // 12 x 21 pixels do not fit in 163
  ui::TRecordingDC rec;
  // Called for the repaint alone: the arrows' visibility and bounds are read after a paint, here
  // and again after scrolling.
  PaintCalls("DrawText", rec);
  TJvThemedTopBottomButton* up = Bar->GetUpButton();
  TJvThemedTopBottomButton* down = Bar->GetDownButton();
  EXPECT_FALSE(up->GetVisible());
  ASSERT_TRUE(down->GetVisible());
  // The arrow is 16 by 16 and keeps 4 pixels from the right edge at 100 and from the bottom of the
  // page area at 182.
  EXPECT_EQ(down->GetBoundsRect(), Rect(80, 162, 96, 178));
  // Hold the down arrow: one repeat after 400 ms, then every 100 ms.
  ui::MouseDown(down, 8, 8);
  // Moves the test clock and then runs the messages, so that timers which have come due are
  // handled before the next check.
  auto advance = [](uint64_t ms) {
    ui::AdvanceClock(ms);
    ui::ProcessPendingMessages();
  };
  // Walks up to each limit and then over it: nothing at 399 ms, the first step at 400, still one
  // step at 499 and the second at 500. The press itself does not scroll.
  advance(399);
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 0);
  advance(1);
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 1);
  advance(99);
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 1);
  advance(1);
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 2);
  ui::MouseUp(down, 8, 8);  // the release clicks once more
  ui::ProcessPendingMessages();
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 3);
  // Half a second is longer than the first delay, so a repeat timer still running after the
  // release would show up as a further step.
  advance(500);
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 3);
  PaintCalls("DrawText", rec);
  ASSERT_TRUE(up->GetVisible());
  EXPECT_EQ(up->GetBoundsRect(), Rect(80, 23, 96, 39));
  // Scrolled-out buttons take no clicks; the first shown one sits at the top.
  EXPECT_EQ(Bar->GetButtonAtPos({50, 19 + 5}), 3);
  ui::Click(up, 8, 8);
  ui::ProcessPendingMessages();
  EXPECT_EQ(Page(0)->GetTopButtonIndex(), 2);
}

TEST_F(OutlookBarTest, PaintsPageButtonsAndButtonCaptions) {
  AddButtons(0, 2);
  Page(1)->SetEnabled(false);
  ui::TRecordingDC rec;
  auto texts = PaintCalls("DrawText", rec);
  std::vector<std::string> seen;
  for (const auto& c : texts) seen.push_back(c.Text);
  for (const char* s : {"FOTBAL", "B0", "B1", "BASKETBALL"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), s), seen.end()) << s << "\n" << rec.Dump();
  // The disabled page's caption is embossed: white offset by one, then grey.
  std::vector<ui::TDrawCall> hokej;
  for (const auto& c : texts)
    if (c.Text == "HOKEJ") hokej.push_back(c);
  // The two DrawText calls have to come in this order, as the grey text is drawn over the white
  // copy, which shows one pixel to the right and below.
  ASSERT_EQ(hokej.size(), 2u);
  EXPECT_EQ(hokej[0].TextColor, ColorToRGB(clWhite));
  EXPECT_EQ(hokej[1].TextColor, ColorToRGB(clGrayText));
  EXPECT_EQ(hokej[0].Rect.Left, hokej[1].Rect.Left + 1);
  EXPECT_EQ(hokej[0].Rect.Top, hokej[1].Rect.Top + 1);
  EXPECT_TRUE(hokej[1].Flags & DT_END_ELLIPSIS);
}

TEST_F(OutlookBarTest, CustomDrawStagesAndEmptyBar) {
  AddButtons(0, 1);
  std::vector<std::pair<TJvOutlookBarCustomDrawStage, Integer>> stages;
  Bar->OnCustomDraw = [&](TObject*, TCanvas*, TRect, TJvOutlookBarCustomDrawStage s, Integer i, bool, bool,
                          bool& def) {
    stages.emplace_back(s, i);
    // Clearing def for the button stage stops the bar's own drawing of that button. The other
    // stages keep it, so their default painting goes on.
    def = s != odsButton;
  };
  ui::TRecordingDC rec;
  auto texts = PaintCalls("DrawText", rec);
  for (const auto& c : texts) EXPECT_NE(c.Text, "B0");  // the handler drew the button itself
  // This is the paint order: the page button above, the active page, its buttons, then the lower
  // page buttons from the bottom up, 2 before 1.
  const std::vector<std::pair<TJvOutlookBarCustomDrawStage, Integer>> want = {
      {odsPageButton, 0}, {odsPage, 0}, {odsButton, 0}, {odsPageButton, 2}, {odsPageButton, 1}};
  EXPECT_EQ(stages, want);
  // No pages, no themed background: the client area is filled with Color.
  Bar->OnCustomDraw = {};
  Bar->SetThemedBackground(false);
  // With no pages left there is no page to paint, so the first FillRect has to cover the whole
  // client area.
  Bar->GetPages()->Clear();
  auto fills = PaintCalls("FillRect", rec);
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills[0].Rect, Rect(0, 0, 100, 220));
  EXPECT_EQ(fills[0].Color, ColorToRGB(clBtnShadow));
}

TEST_F(OutlookBarTest, DisabledCaptionOnGreyTextPageUsesButtonFace) {
  AddButtons(0, 1);
  Page(0)->GetButtons()->GetItem(0)->SetEnabled(false);
  // Disabled captions are normally drawn in clGrayText, which could not be seen on a page of that
  // same colour.
  Page(0)->SetColor(clGrayText);
  ui::TRecordingDC rec;
  for (const auto& c : PaintCalls("DrawText", rec))
    if (c.Text == "B0") {
      EXPECT_EQ(c.TextColor, ColorToRGB(clBtnFace));
    }
}

TEST_F(OutlookBarTest, CaptionEditing) {
  AddButtons(0, 1);
  TJvOutlookBarButton* b = Page(0)->GetButtons()->GetItem(0);
  // The message carries the item in LPARAM and its kind in WPARAM: 0 for a button, 1 for a page.
  Bar->Perform(CM_CAPTION_EDITING, 0, reinterpret_cast<LPARAM>(b));
  TJvOutlookBarEdit* ed = Bar->GetEditor();
  ASSERT_TRUE(ed->GetVisible());
  EXPECT_EQ(ed->GetText(), "B0");
  // The whole caption is selected, so the first typed character replaces it. That is why a single
  // Z later gives the caption Z and not B0Z.
  EXPECT_EQ(ed->GetSelLength(), 2);
  EXPECT_EQ(ed->GetBoundsRect(), Bar->GetButtonTextRect(0, 0));
  ui::TypeChar('X');
  ui::PressKey(VK_ESCAPE);
  ui::ProcessPendingMessages();
  EXPECT_FALSE(ed->GetVisible());
  EXPECT_EQ(b->GetCaption(), "B0");
  // Accepting renames the button.
  Bar->Perform(CM_CAPTION_EDITING, 0, reinterpret_cast<LPARAM>(b));
  // The editor fetched at the start is used for every later edit, so the test counts on the bar
  // reusing one editor.
  ui::TypeChar('Z');
  ui::PressKey(VK_RETURN);
  ui::ProcessPendingMessages();
  EXPECT_EQ(b->GetCaption(), "Z");
  // A page whose handler refuses keeps its caption.
  Bar->OnEditPage = [](TObject*, AnsiString& t, Integer, bool& allow) { allow = t != "NO"; };
  Bar->Perform(CM_CAPTION_EDITING, 1, reinterpret_cast<LPARAM>(Page(1)));
  TRect pr = Bar->GetPageButtonRect(1);
  // A page caption is edited inside its page button, 2 pixels in on each side. With page 0 active,
  // button 1 is (0, 182, 100, 201) and the editor (2, 184, 98, 199).
  EXPECT_EQ(ed->GetBoundsRect(), Rect(pr.Left + 2, pr.Top + 2, pr.Right - 2, pr.Bottom - 2));
  ui::TypeChar('N');
  ui::TypeChar('O');
  ui::PressKey(VK_RETURN);
  ui::ProcessPendingMessages();
  EXPECT_EQ(Page(1)->GetCaption(), "HOKEJ");
  // A press outside the editor cancels; so does a right-button press.
  Bar->Perform(CM_CAPTION_EDITING, 1, reinterpret_cast<LPARAM>(Page(1)));
  ui::TypeChar('Q');
  // The coordinates are relative to the editor, and (500, 500) lies well outside it, which cancels
  // the edit and drops the Q.
  ed->Perform(WM_LBUTTONDOWN, 0, MAKELPARAM(500, 500));
  ui::ProcessPendingMessages();
  EXPECT_FALSE(ed->GetVisible());
  EXPECT_EQ(Page(1)->GetCaption(), "HOKEJ");
  // An edit whose item went away in the meantime changes nothing.
  Bar->Perform(CM_CAPTION_EDITING, 0, reinterpret_cast<LPARAM>(b));
  // Deleting the button while it is being edited has to hide the editor. The accept message then
  // still carries the old address, which may no longer be read through, and the answer is 0.
  delete b;
  EXPECT_FALSE(ed->GetVisible());
  EXPECT_EQ(Bar->Perform(CM_CAPTION_EDIT_ACCEPT, reinterpret_cast<WPARAM>(ed), reinterpret_cast<LPARAM>(b)), 0);
}

TEST_F(OutlookBarTest, AcceleratorsClickButtonsThenPages) {
  Page(0)->GetButtons()->Add()->SetCaption("&Tabulka");
  Page(2)->SetCaption("&BASKETBALL");
  Integer clicks = 0;
  Bar->OnButtonClick = [&](TObject*, Integer) { ++clicks; };
  // The result tells whether a caption took the key: 1 for a match, 0 for none. Lower-case t finds
  // &Tabulka, so case does not matter.
  EXPECT_EQ(Bar->Perform(CM_DIALOGCHAR, 't', 0), 1);
  EXPECT_EQ(clicks, 1);
  // No button on the active page has this accelerator, so the key goes to the page captions and
  // activates page 2 without a button click.
  EXPECT_EQ(Bar->Perform(CM_DIALOGCHAR, 'b', 0), 1);
  EXPECT_EQ(Bar->GetActivePageIndex(), 2);
  EXPECT_EQ(Bar->Perform(CM_DIALOGCHAR, 'q', 0), 0);
}

// The form class that the resource text below names. Its one field receives the bar when the form
// is read.
class TResMain : public TForm {
  VELTO_CLASS(TResMain, TForm)
 public:
  using TForm::TForm;
  TJvOutlookBar* JvOutlookBar1 = nullptr;
  // Ties the object name in the resource to the member. The string has to match the name in the
  // text, otherwise the pointer is not filled in.
  static void DescribeClass(TClassBuilder<TResMain>& c) { c.Field("JvOutlookBar1", &TResMain::JvOutlookBar1); }
};

// Form text with nested collections: pages, and buttons within the first page. LargeImages names
// another component of the form, and #268 stands for a character code outside the quoted text.
const char* kMain = R"(object ResMain: TResMain
  Left = 0
  Top = 0
  ClientHeight = 400
  ClientWidth = 500
  object JvImageList1: TImageList
    Height = 32
    Width = 32
  end
  object JvOutlookBar1: TJvOutlookBar
    Left = 0
    Top = 0
    Width = 150
    Height = 300
    ActivePageIndex = 0
    LargeImages = JvImageList1
    Pages = <
      item
        Buttons = <
          item
            Caption = #268'esko -- Gambrinus liga'
            ImageIndex = 0
          end
          item
            Caption = 'T-Mobile Bundesliga (Rakousko)'
            ImageIndex = 1
          end>
        Caption = 'FOTBAL'
        DownFont.Color = clWhite
        Font.Color = clWhite
        TopButtonIndex = 0
      end
      item
        Caption = 'HOKEJ'
      end
      item
        Caption = 'BASKETBALL'
      end>
    Color = clBtnShadow
  end
end
)";

TEST(OutlookBarResource, MainWindowBarLoads) {
  // Registration comes first because the reader looks classes and the form resource up by name
  // while it creates the form.
  RegisterOutlookBarClasses();
  RegisterClass(TResMain::StaticClass());
  RegisterClass(TImageList::StaticClass());
  RegisterFormResource("TResMain", kMain);
  auto* form = TCustomForm::Create<TResMain>(nullptr);
  ASSERT_NE(form->JvOutlookBar1, nullptr);
  TJvOutlookBar* bar = form->JvOutlookBar1;
  ASSERT_EQ(bar->GetPages()->GetCount(), 3);
  EXPECT_EQ(bar->GetPages()->GetItem(2)->GetCaption(), "BASKETBALL");
  TJvOutlookBarButtons* bs = bar->GetPages()->GetItem(0)->GetButtons();
  ASSERT_EQ(bs->GetCount(), 2);
  // Character 268 arrives as the single byte C8, its place in the Windows-1250 code page. The
  // literal is split because the e of esko is a hexadecimal digit and would otherwise be read as
  // part of the escape.
  EXPECT_EQ(bs->GetItem(0)->GetCaption(), "\xC8" "esko -- Gambrinus liga");
  EXPECT_EQ(bs->GetItem(1)->GetImageIndex(), 1);
  EXPECT_EQ(bar->GetPages()->GetItem(0)->GetFont()->GetColor(), clWhite);
  EXPECT_EQ(bar->GetActivePageIndex(), 0);
  ASSERT_NE(bar->GetLargeImages(), nullptr);
  EXPECT_EQ(bar->GetLargeImages()->GetWidth(), 32);
  delete form;
}

}  // namespace

namespace {

TEST_F(OutlookBarTest, ContextMenuRemembersWhatWasUnderTheMouse) {
  AddButtons(0, 1);
  auto at = [&](TPoint p) {
    // WM_CONTEXTMENU carries screen coordinates, while the rectangles of the bar are in client
    // coordinates.
    const TPoint s = Bar->ClientToScreen(p);
    Bar->Perform(WM_CONTEXTMENU, 0, MAKELPARAM(s.X, s.Y));
    return Bar->GetPopUpObject();
  };
  EXPECT_EQ(at(Centre(Bar->GetPageButtonRect(2))), Page(2));
  EXPECT_EQ(at(Centre(Bar->GetButtonRect(0, 0))), Page(0)->GetButtons()->GetItem(0));
  // A spot on the page without a button yields the bar itself, not null and not the page.
  EXPECT_EQ(at({50, 170}), Bar);
}

}  // namespace

namespace {

TEST_F(OutlookBarTest, ButtonsTakeTheirActionAndRunIt) {
  AddButtons(0, 2);
  auto* act = new TAction(Form);
  act->SetCaption("Tabulka");
  act->SetImageIndex(2);
  std::vector<TComponent*> ran;
  act->SetOnExecute(TNotifyEvent([&](TObject* S) { ran.push_back(static_cast<TAction*>(S)->ActionComponent); }));
  TJvOutlookBarButton* b = Page(0)->GetButtons()->GetItem(1);
  // Removes the caption B1 that AddButtons gave, so that the button has no text of its own when
  // the action is assigned.
  b->SetCaption("");
  b->SetAction(act);
  // Assigned at run time: everything comes from the action.
  EXPECT_EQ(b->GetCaption(), "Tabulka");
  EXPECT_EQ(b->GetImageIndex(), 2);
  EXPECT_TRUE(b->OnClick == act->GetOnExecute());
  // Changes of the action reach the button while it shows the action's values.
  act->SetCaption("Tabulka ligy");
  EXPECT_EQ(b->GetCaption(), "Tabulka ligy");
  // Once the caption differs from the action's, later caption changes of the action no longer
  // reach the button. The other properties are still linked, as the Enabled check shows.
  b->SetCaption("Vlastni");
  act->SetCaption("Jina");
  EXPECT_EQ(b->GetCaption(), "Vlastni") << "the button's own caption stays";
  act->SetEnabled(false);
  EXPECT_FALSE(b->GetEnabled());
  // A disabled button takes no click, so the action has to be enabled again before the next step.
  act->SetEnabled(true);
  // A click runs the action for the bar.
  Click(Centre(Bar->GetButtonRect(0, 1)));
  ASSERT_EQ(ran.size(), 1u);
  // ActionComponent names the bar, not the button, as the component that started the action.
  EXPECT_EQ(ran[0], Bar);
  // The action going away leaves the button without it.
  delete act;
  EXPECT_EQ(b->GetAction(), nullptr);
}

// Supplies a field for the bar and a handler with a counter, both of which the resource text
// refers to by name.
class TActionForm : public TForm {
  VELTO_CLASS(TActionForm, TForm)
 public:
  using TForm::TForm;
  TJvOutlookBar* Bar = nullptr;
  int Runs = 0;
  void TabulkaExecute(TObject*) { ++Runs; }
  static void DescribeClass(TClassBuilder<TActionForm>& c) {
    c.Field("Bar", &TActionForm::Bar);
    // Without this entry the reader could not turn the text OnExecute = TabulkaExecute into a
    // method of the form.
    c.Method("TabulkaExecute", &TActionForm::TabulkaExecute);
  }
};

TEST(OutlookBarResource, ButtonActionsComeFromTheFormResource) {
  RegisterOutlookBarClasses();
  RegisterActionClasses();
  RegisterClass(TActionForm::StaticClass());
  RegisterFormResource("TActionForm", R"(object ActionForm: TActionForm
  Width = 200
  Height = 300
  object ActionList1: TActionList
    object Tabulka: TAction
      Caption = 'Tabulka'
      ImageIndex = 3
      OnExecute = TabulkaExecute
    end
  end
  object Bar: TJvOutlookBar
    Width = 100
    Height = 220
    Pages = <
      item
        Caption = 'FOTBAL'
        Buttons = <
          item
            Action = Tabulka
            Caption = 'Moje'
          end>
      end>
  end
end
)");
  auto* form = TCustomForm::Create<TActionForm>(nullptr);
  TJvOutlookBarButton* b = form->Bar->GetPages()->GetItem(0)->GetButtons()->GetItem(0);
  ASSERT_NE(b->GetAction(), nullptr);
  EXPECT_EQ(b->GetCaption(), "Moje") << "read from the resource: only defaults are taken";
  // The action has ImageIndex 3, and the button's text gives none, yet 0 stays: only a button
  // value of -1 would count as unset and take the action's.
  EXPECT_EQ(b->GetImageIndex(), 0) << "ImageIndex 0 is not the default -1";
  b->Click();
  // Exactly one run is expected, so the click must not reach the handler twice, once through the
  // action and once through OnClick.
  EXPECT_EQ(form->Runs, 1);
  delete form;
}

// Paints the bar into a bitmap to look at its pixels.
class OutlookBarPixels : public OutlookBarTest {
 protected:
  // Paints the whole bar anew for each pixel asked for, so a changed property shows in the next
  // call without a window repaint.
  TColor PixelAt(Integer X, Integer Y) {
    TBitmap shot;
    shot.SetSize(Bar->GetWidth(), Bar->GetHeight());
    Bar->PaintTo(shot.GetCanvas()->GetHandle(), 0, 0);
    return shot.GetCanvas()->GetPixel(X, Y);
  }
  // Themes are switched off even when a test stopped early at a failed assertion, so that later
  // tests start with classic painting.
  void TearDown() override {
    GetThemeServices()->SetThemesEnabled(false);
    OutlookBarTest::TearDown();
  }
};

TEST_F(OutlookBarPixels, APagePictureTilesThePageArea) {
  TBitmap tile;
  tile.SetSize(4, 4);
  tile.GetCanvas()->GetBrush()->SetColor(clYellow);
  tile.GetCanvas()->FillRect(Rect(0, 0, 4, 4));
  tile.GetCanvas()->SetPixel(0, 0, clRed);
  Page(0)->GetPicture()->SetGraphic(&tile);
  // The area starts at 19; the red pixel repeats every 4 pixels.
  const TRect area = Bar->GetPageRect(0);
  Integer reds = 0, yellows = 0;
  for (Integer y = area.Top + 8; y < area.Top + 16; ++y)
    for (Integer x = 8; x < 16; ++x) (PixelAt(x, y) == clRed ? reds : yellows)++;
  // The sampled square is 8 by 8, which is 64 pixels or four tiles. Each tile has one red pixel,
  // so 4 are red and 60 yellow wherever the tiling starts.
  EXPECT_EQ(reds, 4);
  EXPECT_EQ(yellows, 60);
}

TEST_F(OutlookBarPixels, ThemedPaintingDrawsThemeElements) {
  AddButtons(0, 3);
  // The point at y = 100 is below the three buttons and above the end of the page at 182, so it
  // shows plain page background.
  const TColor classic = PixelAt(50, 100);
  EXPECT_EQ(classic, TColor(ColorToRGB(clBtnShadow)));
  GetThemeServices()->SetThemesEnabled(true);
  const TColor top = PixelAt(50, Bar->GetPageRect(0).Top + 1), bottom = PixelAt(50, Bar->GetPageRect(0).Bottom - 2);
  EXPECT_NE(top, bottom) << "the explorer-bar header's gradient";
  EXPECT_NE(top, TColor(ColorToRGB(clBtnShadow)));
  // A page with a colour of its own keeps it.
  Page(0)->SetColor(clTeal);
  EXPECT_EQ(PixelAt(50, 100), clTeal);
  // The hot button's frame and the scroll arrows are theme elements too.
  Page(0)->SetColor(clDefault);
  // Makes 13 buttons, more than the 163 pixels of the page area can hold, so that the down arrow
  // is needed.
  AddButtons(0, 10);
  ui::TRecordingDC rec;
  PaintCalls("RoundRect", rec);
  EXPECT_FALSE(rec.CallsOf("RoundRect").empty()) << "page buttons are drawn as themed toolbar buttons";
  ASSERT_TRUE(Bar->GetDownButton()->GetVisible());
}

// Saves one picture of two bars in classic painting and one with themes. Apart from the success of
// the saving nothing is checked, so the pictures are there to be looked at.
TEST(OutlookBarLook, ClassicAndThemed) {
  ui::UseHeadlessBackend();
  ui::PinFontFile("");
  // The form is on the stack and owns the image list and both bars, so they are freed along with
  // it.
  TForm form(nullptr, 0);
  form.SetBounds(0, 0, 420, 320);
  form.SetCaption("Velto");
  auto* images = new TImageList(&form, 32, 32);
  const TColor colours[] = {clGreen, clNavy, clMaroon, clOlive};
  for (TColor col : colours) {
    TBitmap b;
    b.SetSize(32, 32);
    b.GetCanvas()->GetBrush()->SetColor(clFuchsia);
    b.GetCanvas()->FillRect(Rect(0, 0, 32, 32));
    b.GetCanvas()->GetBrush()->SetColor(col);
    b.GetCanvas()->GetPen()->SetColor(clBlack);
    b.GetCanvas()->Ellipse(3, 3, 29, 29);
    b.GetCanvas()->GetBrush()->SetColor(clWhite);
    b.GetCanvas()->Ellipse(11, 11, 21, 21);
    // Fuchsia is the mask colour: the corners around each disc become transparent and let the page
    // show through.
    images->AddMasked(&b, clFuchsia);
  }
  TJvOutlookBar* bars[2];
  for (int k = 0; k < 2; ++k) {
    TJvOutlookBar* bar = bars[k] = new TJvOutlookBar(&form);
    bar->SetParent(&form);
    bar->SetBounds(10 + 200 * k, 10, 180, 260);
    bar->SetLargeImages(images);
    for (const char* name : {"FOTBAL", "HOKEJ", "BASKETBALL"}) bar->GetPages()->Add()->SetCaption(name);
    TJvOutlookBarPage* p = bar->GetPages()->GetItem(0);
    for (const char* cap : {"1. liga", "2. liga", "Tabulka", "Z\xE1pasy", "Archiv", "Statistika"}) {
      TJvOutlookBarButton* b = p->GetButtons()->Add();
      b->SetCaption(cap);
      // The count is taken after Add, so the six buttons get the images 1, 2, 3, 0, 1 and 2.
      b->SetImageIndex(p->GetButtons()->GetCount() % 4);
    }
    p->GetFont()->SetColor(k == 0 ? clWhite : clBlack);
    p->GetButtons()->GetItem(2)->SetDown(true);
  }
  // The classic bar on a picture, the themed one on its theme.
  TBitmap tile;
  tile.SetSize(8, 8);
  tile.GetCanvas()->GetBrush()->SetColor(TColor(0x806040));
  tile.GetCanvas()->FillRect(Rect(0, 0, 8, 8));
  tile.GetCanvas()->GetPen()->SetColor(TColor(0x906850));
  tile.GetCanvas()->MoveTo(0, 7);
  // LineTo leaves out its end point, so the line has to aim at (8, -1) to colour the corner pixel
  // (7, 0). The diagonal then runs on without a gap from tile to tile.
  tile.GetCanvas()->LineTo(8, -1);
  bars[0]->GetPages()->GetItem(0)->GetPicture()->SetGraphic(&tile);
  form.Show();
  ui::ProcessPendingMessages();
  ui::TRecordingDC rec;
  EXPECT_TRUE(ui::SaveScreenshot(form.GetHandle(), "outlook_bar_classic"));
  GetThemeServices()->SetThemesEnabled(true);
  // The form and each bar are invalidated separately, so that all three are painted anew with the
  // theme before the second picture.
  form.Invalidate();
  bars[0]->Invalidate();
  bars[1]->Invalidate();
  EXPECT_TRUE(ui::SaveScreenshot(form.GetHandle(), "outlook_bar_themed"));
  GetThemeServices()->SetThemesEnabled(false);
}

}  // namespace
