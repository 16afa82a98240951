/*
 * Runs the main window: it switches pages, filters article, football and hockey datasets by the
 * key of a lookup box, opens the other windows and paints team names by score. FormShow must run
 * first, since it picks the starting seasons and fills the status bar; afterwards the close-up
 * handlers repeat the same filter step through FilterByKey. The datasets belong partly to this
 * form and partly to the global data modules fotbalvysledky and DM_hokej, so a filter set here
 * changes what their other users see. DescribeClass ties the members to the names used by the form
 * resource.
 */
#include "app/main_window.h"

#include "app/football_module.h"
#include "app/filter_window.h"
#include "app/hockey_module.h"
#include "app/league_table.h"
#include "app/match_info_window.h"
#include "app/splash_screen.h"
#include "controls/base/util/file_version_info.h"
#include "platform/os/process.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/application.h"

TForm1* Form1 = nullptr;

namespace {

// A lookup box's key, when it has one (none before anything was chosen).
bool ReadKey(TDBLookupComboBox* Box, Integer& Key) {
  // Null and empty both count as "no key". Key is then left as the caller set it, so only the
  // return value says whether it may be used.
  const Variant& v = Box->GetKeyValue();
  if (VarIsNull(v) || VarIsEmpty(v)) return false;
  Key = v.AsInteger();
  return true;
}

// Filter := Prefix + the box's key in decimal; nothing without a key.
void FilterByKey(TDataSet* DataSet, const char* Prefix, TDBLookupComboBox* Box) {
  Integer key = 0;
  // With key 2 and the prefix "idrocnik = " the filter becomes "idrocnik = 2". Without a key the
  // previous filter stays in force; it is not cleared.
  if (ReadKey(Box, key)) DataSet->SetFilter(Prefix + IntToStr(key));
}

// The name of a team in a results grid: green for the side that won, red
// for the side that lost, grey for a draw or a match without a score.
void ColourScoreCell(TJvDBGrid* Grid, TDataSet* Results, const TRect& Rect, Integer DataCol, TColumn* Column,
                     TGridDrawState State) {
  // The field name decides the side, not the column's position, so the colours survive reordered
  // columns. Other fields return early and keep what the grid itself drew.
  const AnsiString& field = Column->GetFieldName();
  const bool home = field == "dom";
  if (!home && field != "hos") return;
  // The scores come from the dataset's current record, which during painting is the row being
  // drawn. A match without a score reads as 0 and 0 and so ends in the draw case below.
  const Integer dom = Results->FieldByName("skoredom")->GetAsInteger();
  const Integer hos = Results->FieldByName("skorehos")->GetAsInteger();
  TFont* font = Grid->GetCanvas()->GetFont();
  // The three comparisons exclude each other, so exactly one colour is set. For 2:1 the "dom" cell
  // turns green and the "hos" cell red; for 0:3 it is the other way round.
  if (dom > hos) font->SetColor(home ? clGreen : clRed);
  if (dom < hos) font->SetColor(home ? clRed : clGreen);
  if (dom == hos) font->SetColor(clGray);
  // The font colour alone changes nothing on screen; the cell has to be drawn again with it, over
  // the grid's own drawing.
  Grid->DefaultDrawColumnCell(Rect, DataCol, Column, State);
}

}  // namespace

void TForm1::FormShow(TObject*) {
  {
    // The reader raises an exception when the executable has no version resource. That leaves
    // FormShow at once, so the page, the counts and the season filters below are then not set.
    TJclFileVersionInfo version(Application->ExeName);
    SetCaption(app::MainCaptionPrefix + version.BinFileVersion());
  }
  JvPageControl1->SetActivePage(TabSheet2);
  // Counted before the season filters below narrow the results.
  StatusBar1->GetPanels()->GetItem(0)->SetText(IntToStr(fotbalvysledky->ABSQf_vysledek->RecordCount()) +
                                               " fotbalovych vysledku");
  // The literal is split after \xFD because a hexadecimal escape takes every hex digit that
  // follows, and the "c" of "ch" would be read as part of it.
  StatusBar1->GetPanels()->GetItem(1)->SetText(IntToStr(DM_hokej->ABSQ_vysledky->RecordCount()) +
                                               " hokejov\xFD" "ch vysledku");
  // These keys are fixed, so the data must hold football season 2 and hockey season 1. They are
  // set before FilterByKey, which reads them back from the boxes.
  DBLookupComboBox2->SetKeyValue(2);
  DBLookupComboBox3->SetKeyValue(1);
  FilterByKey(fotbalvysledky->ABSQf_vysledek, "idrocnik = ", DBLookupComboBox2);
  FilterByKey(DM_hokej->ABSQ_vysledky, "idrocnik = ", DBLookupComboBox3);
}

void TForm1::Button1Click(TObject*) { JvPageControl1->SetActivePage(TabSheet1); }
// Despite its name this is bound to JvDBGrid2, the list of articles. The click has already made
// its row current, so the article page shows that article.
void TForm1::DBGrid1CellClick(TColumn*) { JvPageControl1->SetActivePage(TabSheet1); }
void TForm1::ToolButton1Click(TObject*) { JvPageControl1->SetActivePage(TabSheet2); }
void TForm1::N1Click(TObject*) { JvPageControl1->SetActivePage(TabSheet2); }
void TForm1::ToolButton3Click(TObject*) { JvPageControl1->SetActivePage(TabSheet3); }
void TForm1::Vsledky1Click(TObject*) { JvPageControl1->SetActivePage(TabSheet3); }
void TForm1::abulka1Click(TObject*) { JvPageControl1->SetActivePage(TabSheet4); }
void TForm1::Vsledky2Click(TObject*) { JvPageControl1->SetActivePage(TabSheet5); }

// The category takes effect only on this button, unlike the season boxes, which filter as soon as
// their list closes.
void TForm1::Button2Click(TObject*) { FilterByKey(ABSTable1, "idfrub = ", DBLookupComboBox1); }

// Filtered stays on: an empty filter passes every article.
void TForm1::btnfiltrvseClick(TObject*) { ABSTable1->SetFilter(""); }

void TForm1::DBLookupComboBox2CloseUp(TObject*) {
  FilterByKey(fotbalvysledky->ABSQf_vysledek, "idrocnik = ", DBLookupComboBox2);
}

// Goes through the close-up handler so that the button and the list cannot come to filter
// differently.
void TForm1::btnfiltrujClick(TObject* Sender) { DBLookupComboBox2CloseUp(Sender); }

void TForm1::DBLookupComboBox3CloseUp(TObject*) {
  FilterByKey(DM_hokej->ABSQ_vysledky, "idrocnik = ", DBLookupComboBox3);
}

// Empty, yet the form resource binds it by name to the box's OnEnter, so removing it means
// changing the resource as well.
void TForm1::DBLookupComboBox1Enter(TObject*) {}

void TForm1::DBLookupComboBox4CloseUp(TObject*) {
  Integer season = 0;
  // Returning here without a key leaves the league table as it was and the articles on their
  // current record.
  if (!ReadKey(DBLookupComboBox4, season)) return;
  app::ComputeLeagueTable(app::LeagueTable, fotbalvysledky->ABSpomocnyq, season, fotbalvysledky->zrkMemTable1);
  // The articles are walked once, which leaves them on the last one.
  ABSTable1->DisableControls();
  // Calls to DisableControls are counted, so each needs its EnableControls. The handler restores
  // the controls on both paths and passes the exception on; a missed call would leave the article
  // controls frozen.
  try {
    // The body is empty because only the movement matters: the loop ends when Next runs past the
    // last record.
    for (ABSTable1->First(); !ABSTable1->Eof(); ABSTable1->Next()) {
    }
  } catch (...) {
    ABSTable1->EnableControls();
    throw;
  }
  ABSTable1->EnableControls();
}

void TForm1::Button3Click(TObject*) { Form2->SetVisible(true); }
void TForm1::btn_info_zapasClick(TObject*) { Form3->SetVisible(true); }
// Does the same as the info button, but the click has first made the clicked match the current
// record.
void TForm1::JvDBGrid1CellClick(TColumn*) { Form3->SetVisible(true); }
void TForm1::O1Click(TObject*) { splashscreen->SetVisible(true); }
// Closing the main window ends the whole program.
void TForm1::konec1Click(TObject*) { Close(); }
// The answer of the server arrives later, through the message loop, and not before this handler
// returns.
void TForm1::Button4Click(TObject*) { auAutoUpgrader1->CheckUpdate(); }

// A click that opens nothing would leave the user guessing: a browser
// that cannot be started is said so.
void TForm1::JvImage1Click(TObject*) {
  // ShellExecute reports success with a value above 32; anything up to 32 is an error code.
  if (ShellExecuteA(GetHandle(), "open", app::SportsResultsAddress, nullptr, nullptr, SW_SHOWNORMAL) > 32) return;
  Application->MessageBox(Format(app::BrowserFailedText, {app::SportsResultsAddress}).c_str(),
                          Application->GetTitle().c_str(), MB_OK | MB_ICONERROR);
}

void TForm1::DBMemo1MouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
  // Runs on the release of the button, since a drag goes on selecting for as long as the button is
  // held.
  DBMemo1->SetSelLength(0);
  DBMemo1->SetSelStart(0);
}

void TForm1::DBRichEdit1MouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
  JvDBRichEdit1->SetSelLength(0);
  JvDBRichEdit1->SetSelStart(0);
}

// Key is passed on unchanged, so the control still handles it afterwards: a key that moves the
// caret moves it from the start of the text.
void TForm1::DBRichEdit1KeyDown(TObject*, Word&, TShiftState) {
  JvDBRichEdit1->SetSelLength(0);
  JvDBRichEdit1->SetSelStart(0);
}

void TForm1::JvDBGrid1DrawColumnCell(TObject*, const TRect& Rect, Integer DataCol, TColumn* Column,
                                     TGridDrawState State) {
  // Grid and dataset must belong together, because the scores are read from the dataset while the
  // cell is drawn on the grid.
  ColourScoreCell(JvDBGrid1, fotbalvysledky->ABSQf_vysledek, Rect, DataCol, Column, State);
}

void TForm1::JvDBGrid4DrawColumnCell(TObject*, const TRect& Rect, Integer DataCol, TColumn* Column,
                                     TGridDrawState State) {
  ColourScoreCell(JvDBGrid4, DM_hokej->ABSQ_vysledky, Rect, DataCol, Column, State);
}

// The strings are the names by which the form resource finds its components and handlers. Renaming
// a member therefore means changing its string here and the resource together.
void TForm1::DescribeClass(TClassBuilder<TForm1>& c) {
  c.Field("ToolBar1", &TForm1::ToolBar1);
  c.Field("ToolButton1", &TForm1::ToolButton1);
  c.Field("ToolButton2", &TForm1::ToolButton2);
  c.Field("ToolButton3", &TForm1::ToolButton3);
  c.Field("ToolButton4", &TForm1::ToolButton4);
  c.Field("Button4", &TForm1::Button4);
  c.Field("JvImage1", &TForm1::JvImage1);
  c.Field("StatusBar1", &TForm1::StatusBar1);
  c.Field("JvOutlookBar1", &TForm1::JvOutlookBar1);
  c.Field("MainMenu1", &TForm1::MainMenu1);
  c.Field("Fotbal1", &TForm1::Fotbal1);
  c.Field("Vsledky1", &TForm1::Vsledky1);
  c.Field("abulka1", &TForm1::abulka1);
  c.Field("N1", &TForm1::N1);
  c.Field("Hokej1", &TForm1::Hokej1);
  c.Field("Vsledky2", &TForm1::Vsledky2);
  c.Field("O1", &TForm1::O1);
  c.Field("konec1", &TForm1::konec1);
  c.Field("ImageList1", &TForm1::ImageList1);
  c.Field("JvImageList1", &TForm1::JvImageList1);
  c.Field("JvPageControl1", &TForm1::JvPageControl1);
  c.Field("TabSheet1", &TForm1::TabSheet1);
  c.Field("TabSheet2", &TForm1::TabSheet2);
  c.Field("TabSheet3", &TForm1::TabSheet3);
  c.Field("TabSheet5", &TForm1::TabSheet5);
  c.Field("TabSheet6", &TForm1::TabSheet6);
  c.Field("TabSheet4", &TForm1::TabSheet4);
  c.Field("DBText1", &TForm1::DBText1);
  c.Field("DBText2", &TForm1::DBText2);
  c.Field("DBText3", &TForm1::DBText3);
  c.Field("DBText4", &TForm1::DBText4);
  c.Field("DBNavigator1", &TForm1::DBNavigator1);
  c.Field("DBMemo1", &TForm1::DBMemo1);
  c.Field("JvDBRichEdit1", &TForm1::JvDBRichEdit1);
  c.Field("Button1", &TForm1::Button1);
  c.Field("DBLookupComboBox1", &TForm1::DBLookupComboBox1);
  c.Field("Button2", &TForm1::Button2);
  c.Field("btnfiltrvse", &TForm1::btnfiltrvse);
  c.Field("JvDBGrid2", &TForm1::JvDBGrid2);
  c.Field("DBLookupComboBox2", &TForm1::DBLookupComboBox2);
  c.Field("btnfiltruj", &TForm1::btnfiltruj);
  c.Field("JvDBGrid1", &TForm1::JvDBGrid1);
  c.Field("btn_info_zapas", &TForm1::btn_info_zapas);
  c.Field("JvDBGrid4", &TForm1::JvDBGrid4);
  c.Field("DBLookupComboBox3", &TForm1::DBLookupComboBox3);
  c.Field("Button3", &TForm1::Button3);
  c.Field("JvDBGrid5", &TForm1::JvDBGrid5);
  c.Field("DBLookupComboBox4", &TForm1::DBLookupComboBox4);
  c.Field("JvDBGrid3", &TForm1::JvDBGrid3);
  c.Field("JvDBGridHTMLExport1", &TForm1::JvDBGridHTMLExport1);
  c.Field("auAutoUpgrader1", &TForm1::auAutoUpgrader1);
  c.Field("JvFormAutoSize1", &TForm1::JvFormAutoSize1);
  c.Field("XPManifest1", &TForm1::XPManifest1);
  c.Field("ABSDatabase1", &TForm1::ABSDatabase1);
  c.Field("ABSTable1", &TForm1::ABSTable1);
  c.Field("ABSTable2", &TForm1::ABSTable2);
  c.Field("DataSource1", &TForm1::DataSource1);
  c.Field("DataSource2", &TForm1::DataSource2);

  c.Method("FormShow", &TForm1::FormShow);
  c.Method("Button1Click", &TForm1::Button1Click);
  c.Method("DBGrid1CellClick", &TForm1::DBGrid1CellClick);
  c.Method("ToolButton1Click", &TForm1::ToolButton1Click);
  c.Method("N1Click", &TForm1::N1Click);
  c.Method("ToolButton3Click", &TForm1::ToolButton3Click);
  c.Method("Vsledky1Click", &TForm1::Vsledky1Click);
  c.Method("abulka1Click", &TForm1::abulka1Click);
  c.Method("Vsledky2Click", &TForm1::Vsledky2Click);
  c.Method("Button2Click", &TForm1::Button2Click);
  c.Method("btnfiltrvseClick", &TForm1::btnfiltrvseClick);
  c.Method("DBLookupComboBox2CloseUp", &TForm1::DBLookupComboBox2CloseUp);
  c.Method("btnfiltrujClick", &TForm1::btnfiltrujClick);
  c.Method("DBLookupComboBox3CloseUp", &TForm1::DBLookupComboBox3CloseUp);
  c.Method("DBLookupComboBox1Enter", &TForm1::DBLookupComboBox1Enter);
  c.Method("DBLookupComboBox4CloseUp", &TForm1::DBLookupComboBox4CloseUp);
  c.Method("Button3Click", &TForm1::Button3Click);
  c.Method("btn_info_zapasClick", &TForm1::btn_info_zapasClick);
  c.Method("JvDBGrid1CellClick", &TForm1::JvDBGrid1CellClick);
  c.Method("O1Click", &TForm1::O1Click);
  c.Method("konec1Click", &TForm1::konec1Click);
  c.Method("Button4Click", &TForm1::Button4Click);
  c.Method("JvImage1Click", &TForm1::JvImage1Click);
  c.Method("DBMemo1MouseUp", &TForm1::DBMemo1MouseUp);
  c.Method("DBRichEdit1MouseUp", &TForm1::DBRichEdit1MouseUp);
  c.Method("DBRichEdit1KeyDown", &TForm1::DBRichEdit1KeyDown);
  c.Method("JvDBGrid1DrawColumnCell", &TForm1::JvDBGrid1DrawColumnCell);
  c.Method("JvDBGrid4DrawColumnCell", &TForm1::JvDBGrid4DrawColumnCell);
}
