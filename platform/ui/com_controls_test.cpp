#include "platform/ui/com_controls.h"

#include <gtest/gtest.h>

#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/image_list.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

std::vector<ui::TDrawCall> PaintTexts(TWinControl& f) {
  ui::TRecordingDC rec;
  ui::RecordWindowPaint(f.GetHandle(), &rec);
  f.Invalidate();
  ui::UpdateAllWindows();
  ui::StopRecording(f.GetHandle());
  std::vector<ui::TDrawCall> out;
  for (auto& c : rec.CallsOf("DrawText"))
    if (!c.Text.empty()) out.push_back(c);
  return out;
}

TEST(StatusBar, PanelsLayOutLeftToRightAndTheLastRunsToTheEdge) {
  ui::UseHeadlessBackend();
  TForm f(nullptr, 0);
  f.SetBounds(0, 0, 800, 300);
  auto* sb = new TStatusBar(&f);
  sb->SetParent(&f);
  f.Show();
  EXPECT_EQ(sb->GetAlign(), alBottom);
  EXPECT_EQ(sb->GetTop() + sb->GetHeight(), f.GetClientHeight());
  EXPECT_EQ(sb->GetWidth(), f.GetClientWidth());
  for (int w : {150, 250, 250}) sb->GetPanels()->Add()->SetWidth(w);
  EXPECT_EQ(sb->PanelRect(0).Left, 0);
  EXPECT_EQ(sb->PanelRect(0).Right, 150);
  EXPECT_EQ(sb->PanelRect(1).Left, 150);
  EXPECT_EQ(sb->PanelRect(1).Right, 400);
  EXPECT_EQ(sb->PanelRect(2).Left, 400);
  EXPECT_EQ(sb->PanelRect(2).Right, sb->GetWidth());
  EXPECT_EQ(sb->PanelRect(3).Right, 0);
}

TEST(StatusBar, PaintsPanelTextsOrTheSimpleText) {
  ui::UseHeadlessBackend();
  TForm f(nullptr, 0);
  f.SetBounds(0, 0, 800, 300);
  auto* sb = new TStatusBar(&f);
  sb->SetParent(&f);
  sb->GetPanels()->Add()->SetWidth(150);
  sb->GetPanels()->Add()->SetWidth(250);
  sb->GetPanels()->GetItem(0)->SetText("fotbalovych vysledku");
  sb->GetPanels()->GetItem(1)->SetText("B");
  sb->GetPanels()->GetItem(1)->SetAlignment(taRightJustify);
  f.Show();
  auto calls = PaintTexts(f);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Text, "fotbalovych vysledku");
  EXPECT_LT(calls[0].Rect.Right, 150);
  EXPECT_EQ(calls[1].Text, "B");
  EXPECT_EQ(calls[1].Flags & DT_RIGHT, static_cast<UINT>(DT_RIGHT));
  EXPECT_GE(calls[1].Rect.Left, 150);

  sb->SetSimpleText("Jednoduch\xFD");
  sb->SetSimplePanel(true);
  calls = PaintTexts(f);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Text, "Jednoduch\xC3\xBD");

  // An owner-drawn panel is left to the handler.
  sb->SetSimplePanel(false);
  sb->GetPanels()->GetItem(0)->SetStyle(psOwnerDraw);
  TStatusPanel* drawn = nullptr;
  sb->OnDrawPanel = TDrawPanelEvent([&](TStatusBar*, TStatusPanel* p, const TRect&) { drawn = p; });
  calls = PaintTexts(f);
  EXPECT_EQ(drawn, sb->GetPanels()->GetItem(0));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Text, "B");
}

TEST(StatusBar, PanelsGoThroughAFormResource) {
  ui::UseHeadlessBackend();
  RegisterUiClasses();
  TForm src(nullptr, 0);
  src.SetName("MainForm");
  auto* sb = new TStatusBar(&src);
  sb->SetName("StatusBar1");
  sb->SetParent(&src);
  for (int w : {150, 250, 250}) sb->GetPanels()->Add()->SetWidth(w);
  sb->GetPanels()->GetItem(0)->SetText("fotbalovych vysledku");
  sb->SetSimpleText("x");
  std::string text = TWriter::WriteComponentRes(&src);
  ASSERT_NE(text.find("Panels = <"), std::string::npos) << text;
  TForm back(nullptr, 0);
  TReader::ReadRootComponent(&back, text);
  auto* sb2 = dynamic_cast<TStatusBar*>(back.FindComponent("StatusBar1"));
  ASSERT_NE(sb2, nullptr);
  ASSERT_EQ(sb2->GetPanels()->GetCount(), 3);
  EXPECT_EQ(sb2->GetPanels()->GetItem(1)->GetWidth(), 250);
  EXPECT_EQ(sb2->GetPanels()->GetItem(0)->GetText(), "fotbalovych vysledku");
  EXPECT_EQ(sb2->GetSimpleText(), "x");
}

class ToolBarFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 400, 200);
    bar = new TToolBar(form);
    bar->SetParent(form);
    b1 = Add(tbsButton);
    sep = Add(tbsSeparator);
    c1 = Add(tbsCheck);
    c2 = Add(tbsCheck);
    form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete form; }
  TToolButton* Add(TToolButtonStyle s) {
    auto* b = new TToolButton(form);
    b->SetParent(bar);
    b->SetStyle(s);
    return b;
  }
  TForm* form = nullptr;
  TToolBar* bar = nullptr;
  TToolButton *b1 = nullptr, *sep = nullptr, *c1 = nullptr, *c2 = nullptr;
};

TEST_F(ToolBarFixture, ButtonsLayOutInOrderWithSeparatorsKeepingTheirWidth) {
  EXPECT_EQ(bar->GetAlign(), alTop);
  EXPECT_EQ(bar->GetWidth(), form->GetClientWidth());
  ASSERT_EQ(bar->GetButtonCount(), 4);
  EXPECT_EQ(bar->GetButton(0), b1);
  EXPECT_EQ(bar->GetButton(3), c2);
  EXPECT_EQ(b1->GetLeft(), 0);
  EXPECT_EQ(b1->GetWidth(), 23);
  EXPECT_EQ(sep->GetLeft(), 23);
  EXPECT_EQ(sep->GetWidth(), 8);
  EXPECT_EQ(c1->GetLeft(), 31);
  EXPECT_EQ(c2->GetLeft(), 54);
  bar->SetButtonWidth(40);
  bar->SetButtonHeight(30);
  EXPECT_EQ(c1->GetLeft(), 48);
  EXPECT_EQ(c1->GetWidth(), 40);
  EXPECT_EQ(c1->GetHeight(), 30);
  EXPECT_EQ(sep->GetWidth(), 8);
}

TEST_F(ToolBarFixture, ClicksFireOnClickAndCheckButtonsStayDown) {
  int clicks = 0;
  b1->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  ui::Click(b1, 5, 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(b1->GetDown());
  ui::Click(c1, 5, 5);
  EXPECT_TRUE(c1->GetDown());
  ui::Click(c1, 5, 5);
  EXPECT_FALSE(c1->GetDown());
  // Grouped: one down at a time, and the last one stays down.
  c1->SetGrouped(true);
  c2->SetGrouped(true);
  ui::Click(c1, 5, 5);
  ui::Click(c2, 5, 5);
  EXPECT_FALSE(c1->GetDown());
  EXPECT_TRUE(c2->GetDown());
  ui::Click(c2, 5, 5);
  EXPECT_TRUE(c2->GetDown());
  // A separator does nothing.
  int sepClicks = 0;
  sep->OnClick = TNotifyEvent([&](TObject*) { ++sepClicks; });
  ui::Click(sep, 2, 2);
  EXPECT_EQ(sepClicks, 0);
}

TEST_F(ToolBarFixture, PaintsCaptionsOnlyWhenShown) {
  c1->SetCaption("Seznam");
  EXPECT_TRUE(PaintTexts(*form).empty());
  bar->SetShowCaptions(true);
  auto calls = PaintTexts(*form);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Text, "Seznam");
}

TEST(ToolBar, AFormResourceBuildsTheMainWindowsBars) {
  ui::UseHeadlessBackend();
  RegisterUiClasses();
  TForm src(nullptr, 0);
  src.SetName("MainForm");
  src.SetBounds(0, 0, 600, 400);
  auto* il = new TImageList(&src);
  il->SetName("ImageList1");
  auto* tb = new TToolBar(&src);
  tb->SetName("ToolBar1");
  tb->SetParent(&src);
  tb->SetImages(il);
  tb->SetFlat(true);
  const char* names[] = {"ToolButton1", "ToolButton2", "ToolButton3"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new TToolButton(&src);
    b->SetName(names[i]);
    b->SetParent(tb);
    if (i == 1) b->SetStyle(tbsSeparator);
    else b->SetImageIndex(i);
  }
  static_cast<TToolButton*>(src.FindComponent("ToolButton1"))->SetHint("Seznam \xE8l\xE1nk\xF9");
  auto* sb = new TStatusBar(&src);
  sb->SetName("StatusBar1");
  sb->SetParent(&src);
  sb->GetPanels()->Add()->SetWidth(150);
  std::string text = TWriter::WriteComponentRes(&src);
  TForm back(nullptr, 0);
  TReader::ReadRootComponent(&back, text);
  auto* tb2 = dynamic_cast<TToolBar*>(back.FindComponent("ToolBar1"));
  ASSERT_NE(tb2, nullptr) << text;
  EXPECT_EQ(tb2->GetImages(), back.FindComponent("ImageList1"));
  EXPECT_TRUE(tb2->GetFlat());
  ASSERT_EQ(tb2->GetButtonCount(), 3);
  EXPECT_EQ(tb2->GetButton(0)->GetName(), "ToolButton1");
  EXPECT_EQ(tb2->GetButton(0)->GetHint(), "Seznam \xE8l\xE1nk\xF9");
  EXPECT_EQ(tb2->GetButton(1)->GetStyle(), tbsSeparator);
  EXPECT_EQ(tb2->GetButton(2)->GetImageIndex(), 2);
  EXPECT_EQ(tb2->GetButton(2)->GetLeft(), 31);
  auto* sb2 = dynamic_cast<TStatusBar*>(back.FindComponent("StatusBar1"));
  ASSERT_NE(sb2, nullptr);
  EXPECT_EQ(sb2->GetPanels()->GetCount(), 1);
  delete il;  // the bar forgets a freed image list
  EXPECT_EQ(tb->GetImages(), nullptr);
}

class PageControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 500, 300);
    pc = new TPageControl(form);
    pc->SetParent(form);
    pc->SetBounds(0, 0, 400, 250);
    for (const char* c : {"\xC8l\xE1nek", "V\xFD" "b\xEC" "r", "Tabulka"}) {
      auto* t = new TTabSheet(form);
      t->SetPageControl(pc);
      t->SetCaption(c);
      sheets.push_back(t);
    }
    form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete form; }
  TPoint TabCenter(Integer Tab) {
    TRect r;
    EXPECT_TRUE(pc->Perform(TCM_GETITEMRECT, Tab, reinterpret_cast<LPARAM>(&r)));
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  TForm* form = nullptr;
  TPageControl* pc = nullptr;
  std::vector<TTabSheet*> sheets;
};

TEST_F(PageControlFixture, TheFirstPageIsActiveAndOnlyTheActivePageShows) {
  ASSERT_EQ(pc->GetPageCount(), 3);
  EXPECT_EQ(pc->GetActivePage(), sheets[0]);
  EXPECT_EQ(pc->GetTabs()->GetCount(), 3);
  EXPECT_EQ(pc->GetTabs()->Get(1), "V\xFD" "b\xEC" "r");
  EXPECT_TRUE(sheets[0]->GetVisible());
  EXPECT_FALSE(sheets[1]->GetVisible());
  pc->SetActivePage(sheets[2]);
  EXPECT_EQ(pc->GetTabIndex(), 2);
  EXPECT_FALSE(sheets[0]->GetVisible());
  EXPECT_TRUE(sheets[2]->GetVisible());
  // The page fills the display area the tab control reports.
  TRect r = pc->GetClientRect();
  pc->Perform(TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(sheets[2]->GetBoundsRect(), r);
  EXPECT_GT(r.Top, pc->GetTabHeight());
  TRect back = r;
  pc->Perform(TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(back, pc->GetClientRect());
  sheets[0]->SetPageIndex(2);
  EXPECT_EQ(pc->GetPage(2), sheets[0]);
  EXPECT_EQ(pc->GetTabs()->Get(2), "\xC8l\xE1nek");
  EXPECT_THROW(pc->GetPage(3), EListError);
}

TEST_F(PageControlFixture, HiddenTabsShiftTheTabIndexesAndHitTests) {
  sheets[0]->SetTabVisible(false);
  EXPECT_EQ(pc->GetTabs()->GetCount(), 2);
  EXPECT_EQ(sheets[1]->GetTabIndex(), 0);
  EXPECT_EQ(sheets[0]->GetTabIndex(), -1);
  TTCHitTestInfo hit;
  hit.pt = TabCenter(1);
  EXPECT_EQ(pc->Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_NE(hit.flags & TCHT_ONITEM, 0u);
  hit.pt = TPoint{390, 5};
  EXPECT_EQ(pc->Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  EXPECT_EQ(hit.flags, TCHT_NOWHERE);
  TRect none;
  EXPECT_FALSE(pc->Perform(TCM_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&none)));
  // Clicking tab 1 shows the third page, the one behind it.
  TPoint p = TabCenter(1);
  ui::Click(pc, p.X, p.Y);
  EXPECT_EQ(pc->GetActivePage(), sheets[2]);
}

TEST_F(PageControlFixture, ClicksAskOnChangingAndNotifyOnChange) {
  std::vector<std::string> events;
  bool allow = false;
  pc->OnChanging = TTabChangingEvent([&](TObject*, bool& a) {
    events.push_back("changing");
    a = allow;
  });
  pc->OnChange = TNotifyEvent([&](TObject*) { events.push_back("change"); });
  TPoint p = TabCenter(1);
  ui::Click(pc, p.X, p.Y);
  EXPECT_EQ(pc->GetActivePage(), sheets[0]);
  allow = true;
  ui::Click(pc, p.X, p.Y);
  EXPECT_EQ(pc->GetActivePage(), sheets[1]);
  EXPECT_TRUE(sheets[1]->GetVisible());
  EXPECT_FALSE(sheets[0]->GetVisible());
  EXPECT_EQ(events, (std::vector<std::string>{"changing", "changing", "change"}));
  // Setting ActivePage in code does not notify.
  events.clear();
  pc->SetActivePage(sheets[0]);
  EXPECT_TRUE(events.empty());
  // Ctrl+Tab steps to the next tab.
  pc->SetFocus();
  ui::PressKey(VK_TAB, TShiftState{ssCtrl});
  EXPECT_EQ(pc->GetActivePage(), sheets[1]);
}

TEST_F(PageControlFixture, PaintsTheTabCaptions) {
  auto calls = PaintTexts(*pc);
  std::vector<std::string> texts;
  for (auto& c : calls) texts.push_back(c.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"V\xC3\xBD" "b\xC4\x9Br", "Tabulka", "\xC4\x8Cl\xC3\xA1nek"}));
}

TEST_F(PageControlFixture, DeletingTheActivePageActivatesTheNext) {
  delete sheets[0];
  EXPECT_EQ(pc->GetPageCount(), 2);
  EXPECT_EQ(pc->GetActivePage(), sheets[1]);
  EXPECT_TRUE(sheets[1]->GetVisible());
}

TEST(PageControl, AFormResourceBuildsSheetsAndTheActivePage) {
  ui::UseHeadlessBackend();
  RegisterUiClasses();
  TForm src(nullptr, 0);
  src.SetName("MainForm");
  src.SetBounds(0, 0, 600, 400);
  auto* pc = new TPageControl(&src);
  pc->SetName("PageControl1");
  pc->SetParent(&src);
  for (const char* n : {"TabSheet1", "TabSheet2", "TabSheet3"}) {
    auto* t = new TTabSheet(&src);
    t->SetName(n);
    t->SetPageControl(pc);
    t->SetCaption(n);
  }
  auto* b = new TButton(&src);
  b->SetName("Button1");
  b->SetParent(static_cast<TTabSheet*>(src.FindComponent("TabSheet2")));
  static_cast<TTabSheet*>(src.FindComponent("TabSheet3"))->SetTabVisible(false);
  pc->SetActivePage(static_cast<TTabSheet*>(src.FindComponent("TabSheet2")));
  std::string text = TWriter::WriteComponentRes(&src);
  TForm back(nullptr, 0);
  TReader::ReadRootComponent(&back, text);
  auto* pc2 = dynamic_cast<TPageControl*>(back.FindComponent("PageControl1"));
  ASSERT_NE(pc2, nullptr) << text;
  ASSERT_EQ(pc2->GetPageCount(), 3) << text;
  EXPECT_EQ(pc2->GetPage(0)->GetName(), "TabSheet1");
  EXPECT_EQ(pc2->GetActivePage(), back.FindComponent("TabSheet2"));
  EXPECT_EQ(pc2->GetTabs()->GetCount(), 2);
  EXPECT_EQ(back.FindComponent("Button1")->GetParentComponent(), pc2->GetPage(1));
}

}  // namespace
