#pragma once
// The main window: the article database and its tables, and the page
// control whose pages show the articles, the football, hockey and NBA
// results and the football league table through the data modules; the
// menu, tool bar, status bar and outlook bar around it, and the upgrader
// behind "Aktualizovat". Everything is its form resource plus the
// published handlers below.
//
// Lookup keys: a handler that reads a lookup box's key does nothing while
// the box has none (nothing chosen yet), so closing a list without a
// choice changes nothing.
//
// UI thread only.

#include "controls/base/jv_form_auto_size.h"
#include "controls/base/jv_page_control.h"
#include "controls/widgets/jv_db_grid.h"
#include "controls/widgets/jv_db_rich_edit.h"
#include "controls/widgets/jv_dbgrid_export.h"
#include "controls/widgets/jv_image.h"
#include "controls/widgets/jv_image_list.h"
#include "controls/widgets/outlook_bar.h"
#include "engine/components/abs_database.h"
#include "engine/components/abs_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/com_controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/image_list.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/xp_manifest.h"
#include "upgrader/auto_upgrader.h"

class TForm1 : public TForm {
  VELTO_CLASS(TForm1, TForm)
 public:
  using TForm::TForm;

  // Frame and bars.
  TToolBar* ToolBar1 = nullptr;
  TToolButton* ToolButton1 = nullptr;
  TToolButton* ToolButton2 = nullptr;
  TToolButton* ToolButton3 = nullptr;
  TToolButton* ToolButton4 = nullptr;
  TButton* Button4 = nullptr;
  TJvImage* JvImage1 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TJvOutlookBar* JvOutlookBar1 = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* Fotbal1 = nullptr;
  TMenuItem* Vsledky1 = nullptr;
  TMenuItem* abulka1 = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* Hokej1 = nullptr;
  TMenuItem* Vsledky2 = nullptr;
  TMenuItem* O1 = nullptr;
  TMenuItem* konec1 = nullptr;
  TImageList* ImageList1 = nullptr;
  TJvImageList* JvImageList1 = nullptr;

  // The pages.
  TJvPageControl* JvPageControl1 = nullptr;
  TTabSheet* TabSheet1 = nullptr;
  TTabSheet* TabSheet2 = nullptr;
  TTabSheet* TabSheet3 = nullptr;
  TTabSheet* TabSheet5 = nullptr;
  TTabSheet* TabSheet6 = nullptr;
  TTabSheet* TabSheet4 = nullptr;
  TDBText* DBText1 = nullptr;
  TDBText* DBText2 = nullptr;
  TDBText* DBText3 = nullptr;
  TDBText* DBText4 = nullptr;
  TDBNavigator* DBNavigator1 = nullptr;
  TDBMemo* DBMemo1 = nullptr;
  TJvDBRichEdit* JvDBRichEdit1 = nullptr;
  TButton* Button1 = nullptr;
  TDBLookupComboBox* DBLookupComboBox1 = nullptr;
  TButton* Button2 = nullptr;
  TButton* btnfiltrvse = nullptr;
  TJvDBGrid* JvDBGrid2 = nullptr;
  TDBLookupComboBox* DBLookupComboBox2 = nullptr;
  TButton* btnfiltruj = nullptr;
  TJvDBGrid* JvDBGrid1 = nullptr;
  TButton* btn_info_zapas = nullptr;
  TJvDBGrid* JvDBGrid4 = nullptr;
  TDBLookupComboBox* DBLookupComboBox3 = nullptr;
  TButton* Button3 = nullptr;
  TJvDBGrid* JvDBGrid5 = nullptr;
  TDBLookupComboBox* DBLookupComboBox4 = nullptr;
  TJvDBGrid* JvDBGrid3 = nullptr;

  // Placed components.
  TJvDBGridHTMLExport* JvDBGridHTMLExport1 = nullptr;
  TauAutoUpgrader* auAutoUpgrader1 = nullptr;
  TJvFormAutoSize* JvFormAutoSize1 = nullptr;
  TXPManifest* XPManifest1 = nullptr;

  // The articles.
  TABSDatabase* ABSDatabase1 = nullptr;
  TABSTable* ABSTable1 = nullptr;
  TABSTable* ABSTable2 = nullptr;
  TDataSource* DataSource1 = nullptr;
  TDataSource* DataSource2 = nullptr;

  // The caption with the program's file version, the articles' page, the
  // status counts, and football season 2 and hockey season 1.
  void FormShow(TObject* Sender);
  // Pages.
  void Button1Click(TObject* Sender);
  void DBGrid1CellClick(TColumn* Column);
  void ToolButton1Click(TObject* Sender);
  void N1Click(TObject* Sender);
  void ToolButton3Click(TObject* Sender);
  void Vsledky1Click(TObject* Sender);
  void abulka1Click(TObject* Sender);
  void Vsledky2Click(TObject* Sender);
  // Filters.
  void Button2Click(TObject* Sender);
  void btnfiltrvseClick(TObject* Sender);
  void DBLookupComboBox2CloseUp(TObject* Sender);
  void btnfiltrujClick(TObject* Sender);
  void DBLookupComboBox3CloseUp(TObject* Sender);
  void DBLookupComboBox1Enter(TObject* Sender);
  // The league table of the season chosen.
  void DBLookupComboBox4CloseUp(TObject* Sender);
  // Other windows and commands.
  void Button3Click(TObject* Sender);
  void btn_info_zapasClick(TObject* Sender);
  void JvDBGrid1CellClick(TColumn* Column);
  void O1Click(TObject* Sender);
  void konec1Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void JvImage1Click(TObject* Sender);
  // The article texts keep the caret at their start.
  void DBMemo1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void DBRichEdit1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void DBRichEdit1KeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  // The teams' names coloured by the score.
  void JvDBGrid1DrawColumnCell(TObject* Sender, const TRect& Rect, Integer DataCol, TColumn* Column,
                               TGridDrawState State);
  void JvDBGrid4DrawColumnCell(TObject* Sender, const TRect& Rect, Integer DataCol, TColumn* Column,
                               TGridDrawState State);

  static void DescribeClass(TClassBuilder<TForm1>& c);
};

extern TForm1* Form1;

namespace app {
// The address the picture on the tool bar opens: a site of sports results.
inline constexpr const char* SportsResultsAddress = "https://www.example.org/vysledky/";
// Said when no browser could be started for the picture's address (%s).
inline constexpr const char* BrowserFailedText =
    "Str\xE1nku %s se nepoda\xF8ilo otev\xF8\xEDt: v po\xE8\xEDta\xE8i nen\xED webov\xFD prohl\xED\x9E"
    "e\xE8 ani jin\xFD program, kter\xFD by ji otev\xF8"
    "el.";
// The caption before the program's file version.
inline constexpr const char* MainCaptionPrefix = "V E L T O si (program pro pomoc se s\xE1zen\xEDm) ";
}  // namespace app
