// The main window driven as a user drives it, on the headless back end
// over the generated files (or a football file of the test's own): what it
// shows after start, what every button, menu item, tool button, lookup box
// and grid click does, the caret of the article texts, the colours of the
// results grids read from what the grids drew, and the window without a
// version resource. Expectations come from the generator's plain rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/app_test_support.h"
#include "platform/os/process.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/scroll_bar_test_util.h"

using namespace app_test;
using namespace sample_data;

namespace {

// The program's strings are in its ANSI code page while the literals in these tests are UTF-8, so
// texts with Czech letters are converted before they are compared.
std::string Utf8(const AnsiString& S) { return AnsiToUtf8(S); }

// Helpers that turn a user's action into input at the right coordinates. They are static and reach
// the window through the global Form1, so a test must call StartAndShow before using them.
class MainWindow : public TAppFixture {
 protected:
  // Opens the menu bar's item Top with a click and, for a submenu, clicks
  // its item Item.
  static void ChooseMenu(int Top, int Item = -1) {
    // The item's rectangle is in screen coordinates while ui::Click takes those of the form, hence
    // the conversion below. Five pixels in from the corner is enough to hit the item.
    const TRect bar = ui::MenuItemScreenRect(GetMenu(Form1->GetHandle()), Top);
    // A failed ASSERT returns from this helper only; the calling test goes on and then fails on
    // what it expected of the click.
    ASSERT_FALSE(IsRectEmpty(&bar));
    TPoint p{bar.Left + 5, bar.Top + 5};
    ScreenToClient(Form1->GetHandle(), &p);
    ui::Click(Form1, p.X, p.Y);
    // Without a submenu the click on the bar is itself the command, as in ChooseMenu(2) and
    // ChooseMenu(3).
    if (Item < 0) return;
    HMENU sub = GetSubMenu(GetMenu(Form1->GetHandle()), Top);
    const TRect r = ui::MenuItemScreenRect(sub, Item);
    ASSERT_FALSE(IsRectEmpty(&r));
    // The submenu is a window of its own and not part of the form, so its input is given in screen
    // coordinates: first the move onto the item, then the press and the release.
    ui::InputMouseMove(TPoint{r.Left + 4, r.Top + 4});
    ui::InputMouseButton(TPoint{r.Left + 4, r.Top + 4}, ui::MouseButton::Left, true);
    ui::InputMouseButton(TPoint{r.Left + 4, r.Top + 4}, ui::MouseButton::Left, false);
    Application->ProcessMessages();
  }
  // Sets the page directly, without a command under test, and lets the pending messages run so
  // that the controls of the page are ready for clicks.
  static void Show(TTabSheet* Page) {
    Form1->JvPageControl1->SetActivePage(Page);
    Application->ProcessMessages();
  }
  // A click in the middle of a control.
  static void ClickOn(TControl* C) { ui::Click(C, C->GetWidth() / 2, C->GetHeight() / 2); }
  // A click on a data cell of a grid (data column, row from 1).
  static void ClickCell(TJvDBGrid* Grid, Integer DataCol, Integer Row) {
    // Grid column 0 is the row indicator, so data column 0 is grid column 1. Grid row 0 holds the
    // titles, which is why data rows count from 1.
    const TRect r = Grid->CellRect(DataCol + 1, Row);
    ui::Click(Grid, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  static std::vector<std::string> Column(TDataSet* D, const char* Field) {
    std::vector<std::string> out;
    // The controls are disabled during the walk so that the grids do not follow it. Afterwards the
    // dataset stands on its first record, wherever it stood before.
    D->DisableControls();
    for (D->First(); !D->Eof(); D->Next()) out.push_back(Utf8(D->FieldByName(Field)->GetAsString()));
    D->First();
    D->EnableControls();
    return out;
  }
};

// The expected size of a filtered result, counted from the generator's rows and so independent of
// the filter being tested.
size_t MatchesOfSeason(const TResults& R, Integer Season) {
  return static_cast<size_t>(
      std::count_if(R.Matches.begin(), R.Matches.end(), [&](const TMatch& m) { return m.Season == Season; }));
}

TEST_F(MainWindow, TheResourceBuildsEveryControl) {
  StartAndShow();
  EXPECT_EQ(Form1->GetWidth(), 983);
  EXPECT_EQ(Form1->GetHeight(), 701);
  EXPECT_EQ(Form1->GetMenu(), Form1->MainMenu1);

  // The pages in their order.
  TTabSheet* pages[] = {Form1->TabSheet1, Form1->TabSheet2, Form1->TabSheet3,
                        Form1->TabSheet5, Form1->TabSheet6, Form1->TabSheet4};
  // Runs parallel to the pages above, index by index. The order is that of the tabs, in which
  // TabSheet4 comes last, after TabSheet5 and TabSheet6.
  const char* captions[] = {"Článek",         "Výběr článků", "Výsledky fotbal",
                            "Výsledky hokej", "Výsledky NBA", "Tabulka fotbalu"};
  // Checked with ASSERT because the loop below asks for six pages by index.
  ASSERT_EQ(Form1->JvPageControl1->GetPageCount(), 6);
  for (Integer i = 0; i < 6; ++i) {
    EXPECT_EQ(Form1->JvPageControl1->GetPage(i), pages[i]);
    EXPECT_EQ(Utf8(pages[i]->GetCaption()), captions[i]);
  }

  // The grids: source, columns, font, read-only, 17-pixel rows and the
  // column chooser's texts. A column reads "field[ width][ alignment]
  // [ hidden][ title]", with the width and the alignment where set.
  struct Grid {
    TJvDBGrid* G;
    TDataSource* Source;
    std::vector<std::string> Columns;
    bool Bold, ReadOnly;
    TTabSheet* Page;
  } grids[] = {
      {Form1->JvDBGrid2, Form1->DataSource1, {"titulek 400", "autor 100", "datum 60", "zdroj"}, false, false,
       Form1->TabSheet2},
      {Form1->JvDBGrid1, fotbalvysledky->DataSource1,
       {"kolo 30", "dom 200 R", "hos 200", "FT 45 C", "HT 45 C", "datum 72", "divaku"}, true, false, Form1->TabSheet3},
      {Form1->JvDBGrid4, DM_hokej->DS_vysledky,
       {"dom 200 R", "hos 200", "FT 40", "Třetiny 86", "kolo 30", "datum 69", "divaku"}, true, true, Form1->TabSheet5},
      {Form1->JvDBGrid5, dm_nba->DS_vysledek_nba, {"dom R", "hos", "FT 58 C", "infozapas hidden", "datum 68"}, false,
       false, Form1->TabSheet6},
      {Form1->JvDBGrid3, fotbalvysledky->ds_tabulka,
       {"poradi 30", "tym", "zapasu 40", "vyher 40", "remiz 40", "proher 40", "goly 50 skore", "bodu 40"}, false, true,
       Form1->TabSheet4},
  };
  // Each column is written back in the notation of the table above and compared as one string, so
  // a failure shows the whole column and not a single property.
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.G->GetName());
    EXPECT_EQ(g.G->GetDataSource(), g.Source);
    EXPECT_EQ(g.G->GetParent(), g.Page);
    TDBGridColumns* c = g.G->GetColumns();
    // Must stop the test on a mismatch, since g.Columns is indexed below by the grid's own column
    // count.
    ASSERT_EQ(static_cast<size_t>(c->GetCount()), g.Columns.size());
    for (Integer i = 0; i < c->GetCount(); ++i) {
      TColumn* col = c->GetItem(i);
      const std::string& want = g.Columns[static_cast<size_t>(i)];
      std::string got = Utf8(col->GetFieldName());
      // The three characters after the first space. For "dom 200 R" that is "200". Without a space
      // find gives npos, and npos + 1 wraps to 0, so substr stays valid; the next line then rules
      // that case out.
      const std::string digits = want.substr(want.find(' ') + 1, 3);
      // The width joins the comparison only where the row names one. "dom 200 R" yields "dom 200"
      // here, while "dom R" has a letter after the space and its width is not compared.
      if (want.find(' ') != std::string::npos && std::isdigit(static_cast<unsigned char>(digits[0])))
        got += " " + std::to_string(col->GetWidth());
      // Right alignment is written only where the row asks for it, whereas centring is written
      // wherever it is found. A column centred without a " C" in its row therefore fails.
      if (col->GetAlignment() == taRightJustify && want.find(" R") != std::string::npos) got += " R";
      if (col->GetAlignment() == taCenter) got += " C";
      if (!col->GetVisible()) got += " hidden";
      // A title is added only if it differs from the field name: the field "goly" under the title
      // "skore" gives "goly 50 skore".
      if (col->GetTitle()->GetCaption() != col->GetFieldName()) got += " " + Utf8(col->GetTitle()->GetCaption());
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(g.G->GetFont()->GetStyle().Contains(fsBold), g.Bold);
    EXPECT_EQ(g.G->GetReadOnly(), g.ReadOnly);
    EXPECT_EQ(g.G->GetRowsHeight(), 17);
    EXPECT_EQ(g.G->GetTitleRowHeight(), 17);
    // Four texts are joined by bars so that one comparison covers them all.
    TJvSelectDialogColumnStrings* s = g.G->GetSelectColumnsDialogStrings();
    EXPECT_EQ(s->Caption + "|" + s->RealNamesOption + "|" + s->OK + "|" + s->NoSelectionWarning,
              "Select columns|[With the real field name]|&OK|At least one column must be visible!");
  }
  EXPECT_EQ(Form1->JvDBGrid1->GetAutoSizeColumnIndex(), 8);

  // The lookup boxes.
  struct Lookup {
    TDBLookupComboBox* Box;
    TDataSource* List;
    const char *Key, *ListField, *DataField;
    Integer Rows;
  } lookups[] = {
      {Form1->DBLookupComboBox1, Form1->DataSource2, "idfrub", "jmenor;idfrub", "idfrub", 7},
      {Form1->DBLookupComboBox2, fotbalvysledky->DataSourcelistrocnik, "idrocnik", "fo", "", 16},
      {Form1->DBLookupComboBox3, DM_hokej->DShokejrocnik, "idrocnik", "fo", "idrocnik", 7},
      {Form1->DBLookupComboBox4, fotbalvysledky->DataSourcelistrocnik, "idrocnik", "fo", "", 16},
  };
  // Boxes 2 and 4 share one list of football seasons but keep separate keys: the first filters the
  // results, the other selects the league table.
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.Box->GetName());
    EXPECT_EQ(l.Box->GetListSource(), l.List);
    EXPECT_EQ(l.Box->GetKeyField(), l.Key);
    EXPECT_EQ(l.Box->GetListField(), l.ListField);
    EXPECT_EQ(l.Box->GetDataField(), l.DataField);
    // With no data source a choice only changes the key held by the box and writes to no record,
    // even where a data field is named.
    EXPECT_EQ(l.Box->GetDataSource(), nullptr);
    EXPECT_EQ(l.Box->DropDownRows, l.Rows);
  }

  // The article page.
  TFont* title = Form1->DBText1->GetFont();
  EXPECT_EQ(title->GetName(), "Verdana");
  // A negative height asks for the height of the characters without the internal leading. Nineteen
  // pixels are about 14 points at 96 dots per inch (19 * 72 / 96 = 14.25).
  EXPECT_EQ(title->GetHeight(), -19);
  EXPECT_TRUE(title->GetStyle().Contains(fsBold));
  // This character set selects the Central European code page, which the Czech letters of the
  // titles need.
  EXPECT_EQ(title->GetCharset(), EASTEUROPE_CHARSET);
  EXPECT_EQ(Form1->DBText1->GetColor(), clBtnShadow);
  EXPECT_EQ(Form1->DBText1->GetAlignment(), taCenter);
  // The data fields are collected in the order of the four controls, each followed by a space, so
  // the expected string ends in one too.
  std::string fields;
  for (TDBText* t : {Form1->DBText1, Form1->DBText2, Form1->DBText3, Form1->DBText4}) {
    EXPECT_EQ(t->GetDataSource(), Form1->DataSource1);
    fields += t->GetDataField() + " ";
  }
  EXPECT_EQ(fields, "titulek datum autor zdroj ");
  EXPECT_EQ(Form1->DBNavigator1->GetVisibleButtons(), (TButtonSet{nbFirst, nbPrior, nbNext, nbLast}));
  EXPECT_TRUE(Form1->DBNavigator1->GetFlat());
  EXPECT_EQ(Form1->DBMemo1->GetDataField(), "perex");
  EXPECT_EQ(Form1->JvDBRichEdit1->GetDataField(), "clanek");
  EXPECT_EQ(Form1->JvDBRichEdit1->GetDataSource(), Form1->DataSource1);

  // Buttons.
  struct Button {
    TButton* B;
    const char* Caption;
    TTabSheet* Page;
  } buttons[] = {{Form1->Button1, "Zobraz článek", Form1->TabSheet2},
                 {Form1->Button2, "Vyber", Form1->TabSheet2},
                 {Form1->btnfiltrvse, "zobraz VŠE", Form1->TabSheet2},
                 {Form1->btnfiltruj, "Filtruj", Form1->TabSheet3},
                 {Form1->btn_info_zapas, "Info o zápase", Form1->TabSheet3},
                 {Form1->Button3, "Aktivace filtrů", Form1->TabSheet5}};
  for (const Button& b : buttons) {
    EXPECT_EQ(Utf8(b.B->GetCaption()), b.Caption);
    EXPECT_EQ(b.B->GetParent(), b.Page) << b.Caption;
  }
  // The handler behind this button is bound all the same; the season is filtered when the list of
  // the lookup box closes.
  EXPECT_FALSE(Form1->btnfiltruj->GetEnabled()) << "\"Filtruj\" stays disabled";

  // Status, tool and outlook bars.
  std::vector<Integer> widths;
  // Three panels are laid out, of which FormShow writes the first two.
  for (Integer i = 0; i < Form1->StatusBar1->GetPanels()->GetCount(); ++i)
    widths.push_back(Form1->StatusBar1->GetPanels()->GetItem(i)->GetWidth());
  EXPECT_EQ(widths, (std::vector<Integer>{150, 250, 250}));
  EXPECT_EQ(Form1->ToolBar1->GetImages(), Form1->ImageList1);
  EXPECT_EQ(Form1->ImageList1->GetCount(), 2);
  EXPECT_EQ(Utf8(Form1->ToolButton1->GetHint()), "Seznam článků");
  EXPECT_TRUE(Form1->ToolButton1->GetShowHint());
  EXPECT_EQ(Form1->ToolButton2->GetStyle(), tbsSeparator);
  EXPECT_EQ(Form1->ToolButton4->GetStyle(), tbsSeparator);
  EXPECT_EQ(Form1->Button4->GetCaption(), "Aktualizovat");
  EXPECT_EQ(Form1->Button4->GetParent(), Form1->ToolBar1);
  TJvOutlookBarPages* bar = Form1->JvOutlookBar1->GetPages();
  // The loop below reads pages 0 to 2, so another count has to stop the test here.
  ASSERT_EQ(bar->GetCount(), 3);
  std::string outlook;
  for (Integer p = 0; p < 3; ++p) {
    TJvOutlookBarPage* page = bar->GetItem(p);
    // Each page is written as its caption, a colon, its buttons with the image index in brackets,
    // and a semicolon. A page without buttons leaves only "HOKEJ:;".
    outlook += Utf8(page->GetCaption()) + ":";
    for (Integer b = 0; b < page->GetButtons()->GetCount(); ++b)
      outlook += " " + Utf8(page->GetButtons()->GetItem(b)->GetCaption()) + " [" +
                 std::to_string(page->GetButtons()->GetItem(b)->GetImageIndex()) + "]";
    outlook += ";";
    EXPECT_EQ(page->GetFont()->GetColor(), clWhite);
    EXPECT_EQ(page->GetColor(), clBtnShadow);
  }
  EXPECT_EQ(outlook,
            "FOTBAL: Česko -- Gambrinus liga [0] T-Mobile Bundesliga (Rakousko) [1] Axpo Super League (Švýcarsko) [2] "
            "Ligue 1 Orange (Francie) [3];HOKEJ:;BASKETBALL:;");
  EXPECT_EQ(Form1->JvOutlookBar1->GetLargeImages(), Form1->JvImageList1);
  // Four images match the indexes 0 to 3 used by the buttons of the first page.
  EXPECT_EQ(Form1->JvImageList1->GetCount(), 4);

  // The menu.
  std::string menu;
  // Writes the menu as one line: the caption, the subitems after " > " separated by commas, and
  // the component names in parentheses. Names are included because captions repeat: "Výsledky"
  // stands under both sports.
  for (Integer i = 0; i < Form1->MainMenu1->GetItems()->GetCount(); ++i) {
    TMenuItem* top = Form1->MainMenu1->GetItems()->GetItem(i);
    menu += Utf8(top->GetCaption());
    for (Integer j = 0; j < top->GetCount(); ++j)
      menu += std::string(j ? ", " : " > ") + Utf8(top->GetItem(j)->GetCaption()) + " (" + top->GetItem(j)->GetName() + ")";
    menu += " (" + top->GetName() + ");";
  }
  EXPECT_EQ(menu,
            "Fotbal > Výsledky (Vsledky1), Tabulka (abulka1), Články (N1) (Fotbal1);Hokej > Výsledky (Vsledky2) "
            "(Hokej1);O programu (O1);Konec (konec1);");

  // The picture, the exporter and the upgrader.
  EXPECT_EQ(Form1->JvImage1->GetWidth(), 88);
  EXPECT_EQ(Form1->JvImage1->GetHeight(), 31);
  EXPECT_TRUE(Form1->JvImage1->GetAutoSize());
  EXPECT_EQ(Form1->JvImage1->GetCursor(), crHandPoint);
  EXPECT_EQ(Form1->JvDBGridHTMLExport1->GetGrid(), Form1->JvDBGrid1);
  EXPECT_EQ(Form1->JvDBGridHTMLExport1->GetFileName(), "export.html");
  EXPECT_EQ(Form1->JvDBGridHTMLExport1->GetCaption(), "Exporting to HTML...");
  EXPECT_EQ(Form1->JvDBGridHTMLExport1->GetDocTitle(), "Grid to HTML Export");
  TauAutoUpgrader* up = Form1->auAutoUpgrader1;
  // Only the end of the address is compared, so the test does not depend on the server's name.
  EXPECT_TRUE(up->InfoFileURL.ends_with("/velto.info")) << up->InfoFileURL;
  std::string files;
  for (Integer i = 0; i < up->InfoFile()->GetFiles()->Count(); ++i) {
    // Keeps the part after the last slash. A name without any slash is kept whole, because npos +
    // 1 wraps to 0.
    const std::string f = up->InfoFile()->GetFiles()->Get(i);
    files += f.substr(f.rfind('/') + 1) + " ";
  }
  EXPECT_EQ(files, "velto1.exe vysledkyf.abs basket.abs hokejvys.abs ");
  EXPECT_TRUE(up->GetVersionDateAutoSet());
  EXPECT_NE(Utf8(up->InfoFile()->UpgradeMsg).find("2. prosince 2004"), std::string::npos);
  EXPECT_NE(Form1->JvFormAutoSize1, nullptr);
  EXPECT_NE(Form1->XPManifest1, nullptr);
}

// Every published handler is bound by name to its control's event.
TEST_F(MainWindow, EveryHandlerIsBoundToItsEvent) {
  StartAndShow();
  TForm1* f = Form1;
  // A TMethod holds the code and the object it is called on, so two are equal only if both the
  // handler and the form instance agree. Using this one type also lets events with different
  // signatures share the table.
  const std::pair<TMethod, TMethod> bound[] = {
      {f->OnShow, TNotifyEvent(f, &TForm1::FormShow)},
      {f->Button1->OnClick, TNotifyEvent(f, &TForm1::Button1Click)},
      {f->JvDBGrid2->OnCellClick, TDBGridClickEvent(f, &TForm1::DBGrid1CellClick)},
      {f->ToolButton1->OnClick, TNotifyEvent(f, &TForm1::ToolButton1Click)},
      {f->N1->OnClick, TNotifyEvent(f, &TForm1::N1Click)},
      {f->ToolButton3->OnClick, TNotifyEvent(f, &TForm1::ToolButton3Click)},
      {f->Vsledky1->OnClick, TNotifyEvent(f, &TForm1::Vsledky1Click)},
      {f->abulka1->OnClick, TNotifyEvent(f, &TForm1::abulka1Click)},
      {f->Vsledky2->OnClick, TNotifyEvent(f, &TForm1::Vsledky2Click)},
      {f->Button2->OnClick, TNotifyEvent(f, &TForm1::Button2Click)},
      {f->btnfiltrvse->OnClick, TNotifyEvent(f, &TForm1::btnfiltrvseClick)},
      {f->DBLookupComboBox2->OnCloseUp, TNotifyEvent(f, &TForm1::DBLookupComboBox2CloseUp)},
      {f->btnfiltruj->OnClick, TNotifyEvent(f, &TForm1::btnfiltrujClick)},
      {f->DBLookupComboBox3->OnCloseUp, TNotifyEvent(f, &TForm1::DBLookupComboBox3CloseUp)},
      {f->DBLookupComboBox4->OnCloseUp, TNotifyEvent(f, &TForm1::DBLookupComboBox4CloseUp)},
      {f->Button3->OnClick, TNotifyEvent(f, &TForm1::Button3Click)},
      {f->btn_info_zapas->OnClick, TNotifyEvent(f, &TForm1::btn_info_zapasClick)},
      {f->JvDBGrid1->OnCellClick, TDBGridClickEvent(f, &TForm1::JvDBGrid1CellClick)},
      {f->O1->OnClick, TNotifyEvent(f, &TForm1::O1Click)},
      {f->konec1->OnClick, TNotifyEvent(f, &TForm1::konec1Click)},
      {f->Button4->OnClick, TNotifyEvent(f, &TForm1::Button4Click)},
      {f->JvImage1->OnClick, TNotifyEvent(f, &TForm1::JvImage1Click)},
      {f->DBMemo1->OnMouseUp, TMouseEvent(f, &TForm1::DBMemo1MouseUp)},
      {f->JvDBRichEdit1->OnMouseUp, TMouseEvent(f, &TForm1::DBRichEdit1MouseUp)},
      {f->JvDBRichEdit1->OnKeyDown, TKeyEvent(f, &TForm1::DBRichEdit1KeyDown)},
      {f->JvDBGrid1->OnDrawColumnCell, TDrawColumnCellEvent(f, &TForm1::JvDBGrid1DrawColumnCell)},
      {f->JvDBGrid4->OnDrawColumnCell, TDrawColumnCellEvent(f, &TForm1::JvDBGrid4DrawColumnCell)},
      {f->DBLookupComboBox1->OnEnter, TNotifyEvent(f, &TForm1::DBLookupComboBox1Enter)},
  };
  // The number in a failure is the position in the table above, counted from 0.
  for (size_t i = 0; i < std::size(bound); ++i) EXPECT_TRUE(bound[i].first == bound[i].second) << "handler " << i;
}

TEST_F(MainWindow, AfterStartShowsTheArticlesSeasonTwoHockeySeasonOneAndTheUnfilteredCounts) {
  StartAndShow();
  const TSampleData& d = SampleRows();
  // The file version read from the binary has four parts; the build's version supplies those
  // before the final ".0".
  EXPECT_EQ(Form1->GetCaption(), app::MainCaptionPrefix + std::string(VELTO_VERSION) + ".0");
  EXPECT_EQ(Form1->JvPageControl1->GetActivePage(), Form1->TabSheet2);
  TStatusPanels* panels = Form1->StatusBar1->GetPanels();
  // The full number of matches, although the query is already filtered to one season by now. This
  // holds only while FormShow counts before it filters.
  EXPECT_EQ(Utf8(panels->GetItem(0)->GetText()), std::to_string(d.Football.Matches.size()) + " fotbalovych vysledku");
  EXPECT_EQ(Utf8(panels->GetItem(1)->GetText()), std::to_string(d.Hockey.Matches.size()) + " hokejových vysledku");

  struct Results {
    TDBLookupComboBox* Box;
    TDataSet* Query;
    const TResults* Rows;
    Integer Season;
  } results[] = {{Form1->DBLookupComboBox2, fotbalvysledky->ABSQf_vysledek, &d.Football, 2},
                 {Form1->DBLookupComboBox3, DM_hokej->ABSQ_vysledky, &d.Hockey, 1}};
  for (const Results& r : results) {
    SCOPED_TRACE(r.Box->GetName());
    EXPECT_EQ(r.Box->GetKeyValue().AsInteger(), r.Season);
    // Season numbers start at 1 and follow the order of the vector, so season 2 is at index 1. The
    // at() call throws if the generator made fewer seasons.
    const TSeason& season = r.Rows->Seasons.at(static_cast<size_t>(r.Season - 1));
    EXPECT_EQ(Utf8(r.Box->GetDisplayText()), r.Rows->League(season.League).Name + " " + season.Name);
    EXPECT_EQ(r.Query->GetFilter(), "idrocnik = " + std::to_string(r.Season));
    // A filter text takes effect only while Filtered is on, so both are checked.
    EXPECT_TRUE(r.Query->GetFiltered());
    const std::vector<std::string> seasons = Column(r.Query, "idrocnik");
    // The count shows that no match of the season is missing, and the check after it that none of
    // another season slipped in.
    EXPECT_EQ(seasons.size(), MatchesOfSeason(*r.Rows, r.Season));
    EXPECT_TRUE(std::all_of(seasons.begin(), seasons.end(), [&](const std::string& s) { return s == std::to_string(r.Season); }));
  }
  EXPECT_EQ(Form1->ABSTable1->RecordCount(), static_cast<Integer>(d.Articles.Articles.size()));
  // Message boxes raised by the program are collected in Messages, so an empty list means the
  // start reported nothing.
  EXPECT_TRUE(Messages.empty());
}

// Buttons, tool buttons, menu items and grid clicks that change the page.
TEST_F(MainWindow, CommandsShowTheirPages) {
  StartAndShow();
  // Each case starts from a page other than its target, so a command that did nothing would fail.
  // Six of them start from TabSheet6, which none of these commands opens.
  struct Case {
    const char* What;
    TTabSheet* From;
    std::function<void()> Do;
    TTabSheet* To;
  } cases[] = {
      {"Zobraz článek", Form1->TabSheet2, [] { ClickOn(Form1->Button1); }, Form1->TabSheet1},
      {"an article's cell", Form1->TabSheet2, [] { ClickCell(Form1->JvDBGrid2, 0, 3); }, Form1->TabSheet1},
      {"ToolButton1", Form1->TabSheet6, [] { ClickOn(Form1->ToolButton1); }, Form1->TabSheet2},
      {"Fotbal > Články", Form1->TabSheet6, [] { ChooseMenu(0, 2); }, Form1->TabSheet2},
      {"ToolButton3", Form1->TabSheet6, [] { ClickOn(Form1->ToolButton3); }, Form1->TabSheet3},
      {"Fotbal > Výsledky", Form1->TabSheet6, [] { ChooseMenu(0, 0); }, Form1->TabSheet3},
      {"Fotbal > Tabulka", Form1->TabSheet6, [] { ChooseMenu(0, 1); }, Form1->TabSheet4},
      {"Hokej > Výsledky", Form1->TabSheet6, [] { ChooseMenu(1, 0); }, Form1->TabSheet5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Show(c.From);
    c.Do();
    EXPECT_EQ(Form1->JvPageControl1->GetActivePage(), c.To);
  }
  // The row was clicked in the second case. None of the later commands moves the article table, so
  // it must still stand on record 3.
  EXPECT_EQ(Form1->ABSTable1->RecNo(), 3) << "the clicked article is the one shown";
  EXPECT_TRUE(Messages.empty());
}

// Buttons and menu items that show the other windows, and the end.
TEST_F(MainWindow, CommandsShowTheOtherWindowsAndEnd) {
  StartAndShow();
  Show(Form1->TabSheet5);
  ClickOn(Form1->Button3);
  EXPECT_TRUE(Form2->GetVisible()) << "Aktivace filtrů";
  // Each window is closed again before the next command, so that a later check cannot pass because
  // of a window left open.
  Form2->Close();
  Show(Form1->TabSheet3);
  ClickOn(Form1->btn_info_zapas);
  EXPECT_TRUE(Form3->GetVisible()) << "Info o zápase";
  Form3->Close();
  ClickCell(Form1->JvDBGrid1, 1, 2);
  EXPECT_TRUE(Form3->GetVisible()) << "a click on a football result";
  // Opening the window is not enough: the clicked row 2 must also have become the query's current
  // record.
  EXPECT_EQ(fotbalvysledky->ABSQf_vysledek->RecNo(), 2);
  Form3->Close();
  ChooseMenu(2);
  EXPECT_TRUE(splashscreen->GetVisible()) << "O programu";
  splashscreen->Close();
  EXPECT_FALSE(splashscreen->GetVisible()) << "it closes at once now";

  // The picture hands our address to the desktop's opener.
  const std::string opened = fs::current_path() / "opened.txt";
  // The opener is shared by the whole process, so it is kept here and put back after each
  // replacement.
  const std::vector<std::string> opener = os::GetShellOpener();
  // The address is added after the script, and the shell hands the first argument after a -c
  // script to it as $0. The script writes it to the file without a line end.
  os::SetShellOpener({"/bin/sh", "-c", "printf %s \"$0\" > '" + opened + "'"});
  ClickOn(Form1->JvImage1);
  // The opener runs as a process of its own; without waiting, the file could be read before it is
  // written.
  os::WaitForSpawnedProcesses();
  os::SetShellOpener(opener);
  std::ifstream in(opened);
  std::string address;
  std::getline(in, address);
  EXPECT_EQ(address, app::SportsResultsAddress);
  // Without an opener the click says so.
  os::SetShellOpener({(fs::current_path() / "no-such-opener").string()});
  Messages.clear();
  // The clock of the headless back end is moved on by two seconds, so that this click and the
  // earlier one on the same picture are not joined into a double click.
  ui::HeadlessBackend()->Advance(2000);  // no double click
  ClickOn(Form1->JvImage1);
  os::SetShellOpener(opener);
  // ASSERT, because the next line reads the first message.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Utf8(Messages[0]), "Str\u00E1nku https://www.example.org/vysledky/ se nepoda\u0159ilo otev\u0159\u00EDt: v "
                               "po\u010D\u00EDta\u010Di nen\u00ED webov\u00FD prohl\u00ED\u017Ee\u010D ani jin\u00FD "
                               "program, kter\u00FD by ji otev\u0159el.");
  Messages.clear();

  // "Aktualizovat" asks the update server for its info file.
  TauAutoUpgrader* up = Form1->auAutoUpgrader1;
  // Port 1 on the local machine has no server in normal use, so the connection is refused without
  // any outside network.
  up->InfoFileURL = "http://127.0.0.1:1/velto.info";
  std::string asked;
  // Records the address that failed. It also ends the waiting loop below, which runs until this
  // string is filled.
  up->OnHostUnreachable = [&](TObject*, const std::string& URL, const std::string&) { asked = URL; };
  ClickOn(Form1->Button4);
  // The check runs in the background and reports through the message loop, so messages are pumped
  // while waiting. The limit is 500 turns of 10 milliseconds, about five seconds.
  for (int i = 0; i < 500 && asked.empty(); ++i) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(asked, up->InfoFileURL);
  ASSERT_EQ(Messages.size(), 1u) << "the user is told the server cannot be reached";
  EXPECT_NE(Messages[0].find("127.0.0.1"), std::string::npos) << Messages[0];
  Messages.clear();

  // Has to come last, since it ends the application the earlier steps need.
  ChooseMenu(3);
  EXPECT_TRUE(Application->GetTerminated()) << "Konec ends the program";
  EXPECT_TRUE(Messages.empty());
}

// Filtering the articles by category and all again, and the seasons of the
// results pages.
TEST_F(MainWindow, LookupBoxesFilterTheArticlesAndTheResults) {
  StartAndShow();
  const TSampleData& d = SampleRows();
  TABSTable* articles = Form1->ABSTable1;

  // "Vyber" without a category chosen changes nothing.
  ClickOn(Form1->Button2);
  // The box has no key yet, so the handler sets no filter and the full count remains.
  EXPECT_EQ(articles->RecordCount(), static_cast<Integer>(d.Articles.Articles.size()));
  // The filter is not cleared between categories, so each turn also shows that a new one replaces
  // the old instead of narrowing it further.
  for (const TCategory& cat : d.Articles.Categories) {
    SCOPED_TRACE(cat.Name);
    ChooseInLookup(Form1->DBLookupComboBox1, cat.Id);
    EXPECT_EQ(Utf8(Form1->DBLookupComboBox1->GetDisplayText()), cat.Name);
    ClickOn(Form1->Button2);
    EXPECT_EQ(articles->GetFilter(), "idfrub = " + std::to_string(cat.Id));
    std::vector<std::string> expected;
    // Titles are collected in the generator's order and compared as a list, so the order of the
    // filtered records is checked along with their selection.
    for (const TArticle& a : d.Articles.Articles)
      if (a.Category == cat.Id) expected.push_back(a.Title);
    EXPECT_EQ(Column(articles, "titulek"), expected);
  }
  ClickOn(Form1->btnfiltrvse);
  EXPECT_EQ(articles->GetFilter(), "");
  // The filter stays switched on with an empty text, so the next "Vyber" only has to set the text
  // again.
  EXPECT_TRUE(articles->GetFiltered()) << "zobraz VŠE leaves Filtered on";
  EXPECT_EQ(articles->RecordCount(), static_cast<Integer>(d.Articles.Articles.size()));

  struct Results {
    TTabSheet* Page;
    TDBLookupComboBox* Box;
    TDataSet* Query;
    const TResults* Rows;
  } results[] = {{Form1->TabSheet3, Form1->DBLookupComboBox2, fotbalvysledky->ABSQf_vysledek, &d.Football},
                 {Form1->TabSheet5, Form1->DBLookupComboBox3, DM_hokej->ABSQ_vysledky, &d.Hockey}};
  for (const Results& r : results) {
    Show(r.Page);
    // Covers every season of the sport, including the one FormShow has already selected, and ends
    // with the filter on the last.
    for (const TSeason& s : r.Rows->Seasons) {
      SCOPED_TRACE(r.Box->GetName() + " " + std::to_string(s.Id));
      ChooseInLookup(r.Box, s.Id);
      EXPECT_EQ(r.Query->GetFilter(), "idrocnik = " + std::to_string(s.Id));
      EXPECT_EQ(static_cast<size_t>(r.Query->RecordCount()), MatchesOfSeason(*r.Rows, s.Id));
    }
  }
  EXPECT_TRUE(Messages.empty());
}

// The article's perex and text put the caret back at their start after a
// mouse selection or a key.
TEST_F(MainWindow, TheArticleTextsKeepTheCaretAtTheStart) {
  StartAndShow();
  Show(Form1->TabSheet1);
  TJvDBRichEdit* text = Form1->JvDBRichEdit1;
  TDBMemo* perex = Form1->DBMemo1;
  // Makes sure there is text to select: the drag needs some under the mouse, and the key step
  // selects characters 5 to 11.
  ASSERT_GT(text->GetTextLen(), 40);
  // A drag selects while the button is held; the release clears it.
  ui::MouseDown(text, 10, 10);
  ui::MouseMove(text, 300, 40);
  // Proves that something was selected before the release; otherwise the two checks after it would
  // pass on a control that selects nothing.
  EXPECT_GT(text->GetSelLength(), 0) << "the drag selects";
  ui::MouseUp(text, 300, 40);
  EXPECT_EQ(text->GetSelStart(), 0);
  EXPECT_EQ(text->GetSelLength(), 0);
  // A key that does not move the caret itself (a letter: the text is
  // read-only) leaves it at the start.
  text->SetSelStart(5);
  text->SetSelLength(7);
  // The key goes to the focused control, which is the rich edit since the mouse was pressed in it
  // above.
  ui::PressKey('A');
  EXPECT_EQ(text->GetSelStart(), 0);
  EXPECT_EQ(text->GetSelLength(), 0);

  // The perex selects by a click with Shift held.
  ui::Click(perex, 5, 5);
  // With Shift held, the press extends the selection from the caret left by the plain click to the
  // new point.
  ui::InputKey(VK_SHIFT, true);
  ui::MouseDown(perex, 200, 30);
  EXPECT_GT(perex->GetSelLength(), 0) << "Shift and the button select";
  ui::MouseUp(perex, 200, 30);
  // Shift is released explicitly, because simulated key state lasts until it is changed and would
  // affect later input.
  ui::InputKey(VK_SHIFT, false);
  EXPECT_EQ(perex->GetSelStart(), 0);
  EXPECT_EQ(perex->GetSelLength(), 0);
  EXPECT_TRUE(Messages.empty());
}

// The team names of both results grids: green for the winner, red for the
// loser, grey for a draw and a match without a score.
TEST_F(MainWindow, ResultsGridsColourTheTeamsByTheScore) {
  TFixtureLeague league({"Domácí 2:1", "Hosté 2:1", "Domácí 1:1", "Hosté 1:1", "Domácí bez", "Hosté bez",
                         "Domácí 0:3", "Hosté 0:3"});
  // Season 1 is left without teams or matches. The matches go to season 2, which is the one
  // FormShow selects.
  league.Season(1, "jiný", {});
  league.Season(2, "barvy", {1, 2, 3, 4, 5, 6, 7, 8});
  // The arguments are season, round, home team, away team and the two scores: here round 4, team 1
  // against team 2, 2:1. The rounds run downwards because the grid lists the latest first, so the
  // matches appear in the order written.
  league.Match(2, 4, 1, 2, 2, 1);
  league.Match(2, 3, 3, 4, 1, 1);
  // A match without a score. Its missing values read as 0 in the drawing code, so it must come out
  // grey just like the 1:1 draw.
  league.Match(2, 2, 5, 6, std::nullopt, std::nullopt);
  league.Match(2, 1, 7, 8, 0, 3);
  StartAndShow(&league.R);
  ui::TRecordingDC rec;
  // The colours of the texts drawn in each grid row (from 1), as painted.
  auto paint = [&](TJvDBGrid* Grid) {
    // The calls of the previous painting are dropped first, or texts of the other grid could be
    // found at the same coordinates.
    rec.Clear();
    ui::RecordWindowPaint(Grid->GetHandle(), &rec);
    RedrawWindow(Grid->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ui::StopRecording(Grid->GetHandle());
  };
  auto colourIn = [&](TJvDBGrid* Grid, Integer DataCol, Integer Row) {
    const TRect cell = Grid->CellRect(DataCol + 1, Row);
    // The start value is no RGB colour, so a cell in which nothing was drawn fails the comparison.
    // The last text drawn in the cell decides, because a team cell is drawn by the grid first and
    // then again in its score colour.
    COLORREF last = 0xFFFFFFFF;
    for (const ui::TDrawCall& c : rec.CallsOf("ExtTextOut"))
      if (!c.Points.empty() && c.Points[0].Y >= cell.Top && c.Points[0].Y < cell.Bottom && c.Points[0].X >= cell.Left &&
          c.Points[0].X < cell.Right)
        last = c.TextColor;
    return last;
  };
  Show(Form1->TabSheet3);
  paint(Form1->JvDBGrid1);
  // Rows by round, descending: 2:1, 1:1, no score, 0:3; columns kolo, dom, hos, FT.
  struct Case {
    Integer Row;
    TColor Home, Away;
  } cases[] = {{1, clGreen, clRed}, {2, clGray, clGray}, {3, clGray, clGray}, {4, clRed, clGreen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Row);
    // Theme colours such as clWindowText are system colour indexes, while the recorder holds the
    // painted RGB value, so the expected colours are converted.
    EXPECT_EQ(colourIn(Form1->JvDBGrid1, 1, c.Row), ColorToRGB(c.Home));
    EXPECT_EQ(colourIn(Form1->JvDBGrid1, 2, c.Row), ColorToRGB(c.Away));
    // Data column 5 is the date. It shows that the colour set for a team cell does not carry over
    // to the cells drawn after it.
    EXPECT_EQ(colourIn(Form1->JvDBGrid1, 5, c.Row), ColorToRGB(clWindowText)) << "other columns keep the grid's";
  }

  // The hockey grid, on the generated file: every visible row's names in
  // the colours of its score.
  Show(Form1->TabSheet5);
  TDataSet* hockey = DM_hokej->ABSQ_vysledky;
  // Puts the first record at the top of the grid, so that grid row 1 and the first record of the
  // walk below are the same match.
  hockey->First();
  paint(Form1->JvDBGrid4);
  Integer row = 1;
  // The painting is already recorded; disabling the controls keeps the grid from scrolling while
  // the dataset is walked to read the scores.
  hockey->DisableControls();
  // Stops after twenty rows, as only rows inside the visible part were painted.
  for (; !hockey->Eof() && row <= 20; hockey->Next(), ++row) {
    const Integer home = hockey->FieldByName("skoredom")->GetAsInteger();
    const Integer away = hockey->FieldByName("skorehos")->GetAsInteger();
    EXPECT_EQ(colourIn(Form1->JvDBGrid4, 0, row), ColorToRGB(home > away ? clGreen : home < away ? clRed : clGray));
    EXPECT_EQ(colourIn(Form1->JvDBGrid4, 1, row), ColorToRGB(home > away ? clRed : home < away ? clGreen : clGray));
  }
  hockey->EnableControls();
  // After twenty rows the counter stands at 21. Fewer would mean that the data ran out and the
  // loop checked less than intended.
  EXPECT_GT(row, 20) << "twenty rows seen";
}

// Without a version resource the caption keeps its resource text, the page
// stays the resource's, the status bar and the filters are left, and the
// message is the version reader's; the window goes on working.
// The football results grid over the program's own file, a filtered query
// of a few hundred matches: the mouse on its bar scrolls the rows shown and
// the dataset alike. The rounds expected come from the generator's rows
// (the grid shows the latest round first).
TEST_F(MainWindow, TheResultsGridScrollsByItsBar) {
  StartAndShow();
  Show(Form1->TabSheet3);
  TJvDBGrid* grid = Form1->JvDBGrid1;
  TDataSet* results = fotbalvysledky->ABSQf_vysledek;
  std::vector<Integer> rounds;
  for (const TMatch& m : SampleRows().Football.Matches)
    if (m.Season == 2) rounds.push_back(m.Round);
  // Sorting through reverse iterators gives descending order, the order of the grid, so rounds[0]
  // is the round in its first row.
  std::sort(rounds.rbegin(), rounds.rend());
  const auto n = static_cast<Integer>(rounds.size());
  // Enough matches for two pages down and for a thumb position well beyond the first page.
  ASSERT_GT(n, 200);
  ASSERT_EQ(results->RecordCount(), n);
  // The number of records the grid holds at a time, which is also the distance of one page step
  // below.
  const Integer rows = grid->GetDataLink()->BufferCount();
  ASSERT_GT(rows, 10);
  // The text painted in a cell (data column, row from 1).
  auto shown = [&](Integer DataCol, Integer Row) {
    // Paints the grid anew for each question and reads the text drawn in the cell, so the test
    // sees what the user sees and not what the dataset holds.
    ui::TRecordingDC rec;
    ui::RecordWindowPaint(grid->GetHandle(), &rec);
    RedrawWindow(grid->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ui::StopRecording(grid->GetHandle());
    const TRect cell = grid->CellRect(DataCol + 1, Row);
    std::string text;
    for (const ui::TDrawCall& c : rec.CallsOf("ExtTextOut"))
      if (!c.Points.empty() && PtInRect(&cell, c.Points[0])) text = c.Text;  // UTF-8 as drawn
    return text;
  };
  enum Kind { ArrowUp, ArrowDown, PageUp, PageDown, ThumbMiddle };
  // A negative mark, since the record under the thumb is known only after the drag. Steps relative
  // to it stay negative: middle - 1 is -2.
  const Integer middle = -1;  // the record the thumb stands for
  struct Step {
    const char* What;
    Kind Do;
    // The record in the top row and the current record. They are equal in every step here, so
    // scrolling is expected to take the current record along.
    Integer First, Current;  // counted from 1 in the grid's order
  } steps[] = {
      {"page down from the top", PageDown, rows + 1, rows + 1},
      {"page down again", PageDown, 2 * rows + 1, 2 * rows + 1},
      {"page up", PageUp, rows + 1, rows + 1},
      {"down arrow", ArrowDown, rows + 2, rows + 2},
      {"thumb to the middle", ThumbMiddle, middle, middle},
      {"up arrow", ArrowUp, middle - 1, middle - 1},
  };
  Integer thumb = 0;
  // The steps build on one another. With 20 rows the first record shown goes 21, 41, 21, 22, then
  // to the thumb's record, then one back.
  for (const Step& st : steps) {
    switch (st.Do) {
      case ArrowUp: ui_test::ClickVerticalBar(grid, true, false); break;
      case ArrowDown: ui_test::ClickVerticalBar(grid, true, true); break;
      case PageUp: ui_test::ClickVerticalBar(grid, false, false); break;
      case PageDown: ui_test::ClickVerticalBar(grid, false, true); break;
      // Keeps the position of the drag, counted from 0, for this step and the one after it.
      case ThumbMiddle: thumb = ui_test::DragVerticalThumb(grid, 0.5); break;
    }
    // Turns a negative mark into a record number, the position from 0 plus 1. With the thumb at
    // 100, middle gives 101 and middle - 1 gives 100.
    const Integer first = st.First < 0 ? thumb + 1 + (st.First - middle) : st.First;
    const Integer current = st.Current < 0 ? thumb + 1 + (st.Current - middle) : st.Current;
    // Every step must end below the first page, or a grid that never scrolled could meet the
    // expectations.
    ASSERT_GT(first, rows) << st.What;
    // The records count from 1 and the vector from 0, hence first - 1.
    EXPECT_EQ(shown(0, 1), std::to_string(rounds[static_cast<size_t>(first - 1)])) << st.What << ": the first round shown";
    EXPECT_EQ(results->RecNo(), current) << st.What << ": the current match";
    EXPECT_EQ(results->FieldByName("kolo")->GetAsInteger(), rounds[static_cast<size_t>(current - 1)]) << st.What;
    EXPECT_EQ(grid->GetRow(), current - first + 1) << st.What << ": its row";
    // Compares the text painted in the current row with the dataset's record, which fails if grid
    // and dataset have drifted apart. Rounds repeat, so the home team is used here.
    EXPECT_EQ(shown(1, grid->GetRow()), Utf8(results->FieldByName("dom")->GetAsString())) << st.What;
    // The scroll position counts from 0, so the first record stands at position 0.
    EXPECT_EQ(GetScrollPos(grid->GetHandle(), SB_VERT), first - 1) << st.What << ": the thumb";
  }
  EXPECT_FALSE(Form3->GetVisible()) << "the bar is no cell: no match window";
}

// Every title of the league table fits its column as laid out ("poradi"
// in 30 pixels): the title is drawn 2 pixels in, and the cell's edge takes
// its last pixel.
TEST_F(MainWindow, TheLeagueTableTitlesFitTheirColumns) {
  StartAndShow();
  TJvDBGrid* grid = Form1->JvDBGrid3;
  HDC dc = GetDC(0);
  // Text is measured with the font selected into the device context, so the title font must be
  // selected before the loop. The old one is kept to be put back before the context is released.
  HGDIOBJ old = SelectObject(dc, grid->GetTitleFont()->GetHandle());
  for (Integer i = 0; i < grid->GetColumns()->GetCount(); ++i) {
    TColumn* c = grid->GetColumns()->GetItem(i);
    const AnsiString title = c->GetTitle()->GetCaption();
    TSize size;
    GetTextExtentPoint32(dc, title.data(), static_cast<int>(title.size()), &size);
    if (c->GetFieldName() == "tym") continue;  // as wide as the names
    // Two pixels before the text and one for the edge leave 27 of the 30 pixels for "poradi".
    EXPECT_LE(2 + size.cx + 1, c->GetWidth()) << title;
  }
  EXPECT_EQ(grid->GetColumns()->GetItem(0)->GetTitle()->GetCaption(), "poradi");
  EXPECT_EQ(grid->GetColumns()->GetItem(0)->GetWidth(), 30);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
}

TEST_F(MainWindow, WithoutAVersionResourceFormShowStopsWithTheReadersMessage) {
  // Points the version reader at a data file, which exists but carries no version resource. It has
  // to be set before the start, because FormShow reads it.
  Application->ExeName = fs::path(VELTO_SAMPLE_DIR) / FootballFile;
  StartAndShow();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "File contains no version information.");
  EXPECT_EQ(Utf8(Form1->GetCaption()), "V E L T O si (program pro pomoc se sázením) 0.0.3");
  // This page and the texts below come from the form resource; FormShow was left before it could
  // change them.
  EXPECT_EQ(Form1->JvPageControl1->GetActivePage(), Form1->TabSheet6);
  EXPECT_EQ(Form1->StatusBar1->GetPanels()->GetItem(0)->GetText(), "fotbalovych vysledku");
  EXPECT_EQ(Form1->StatusBar1->GetPanels()->GetItem(1)->GetText(), "");
  EXPECT_EQ(fotbalvysledky->ABSQf_vysledek->GetFilter(), "");
  // No season filter was set, so the query still returns the matches of all seasons.
  EXPECT_EQ(fotbalvysledky->ABSQf_vysledek->RecordCount(), static_cast<Integer>(SampleRows().Football.Matches.size()));
  // No season chosen: closing the list without a choice does nothing.
  Show(Form1->TabSheet3);
  // Eight pixels from the right edge is the drop-down button, so the click opens the list. Escape
  // then closes it without a choice, and the close-up handler finds no key.
  ui::Click(Form1->DBLookupComboBox2, Form1->DBLookupComboBox2->GetWidth() - 8, 10);
  ui::PressKey(VK_ESCAPE);
  EXPECT_EQ(fotbalvysledky->ABSQf_vysledek->GetFilter(), "");
  ClickOn(Form1->ToolButton1);
  // The exception ended only FormShow; the other handlers go on working.
  EXPECT_EQ(Form1->JvPageControl1->GetActivePage(), Form1->TabSheet2);
  // Still only the message from the start: neither the closed list nor the page change added one.
  EXPECT_EQ(Messages.size(), 1u);
}

}  // namespace
