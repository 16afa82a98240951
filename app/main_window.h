#pragma once
// The main window: the article database and its tables, and the page
// control whose pages show the articles, the football, hockey and NBA
// results and the football league table through the data modules.

#include "controls/base/jv_page_control.h"
#include "controls/widgets/jv_db_grid.h"
#include "engine/components/abs_database.h"
#include "engine/components/abs_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/forms.h"

class TForm1 : public TForm {
  VELTO_CLASS(TForm1, TForm)
 public:
  using TForm::TForm;

  TJvPageControl* JvPageControl1 = nullptr;
  TTabSheet* TabSheet1 = nullptr;
  TTabSheet* TabSheet2 = nullptr;
  TTabSheet* TabSheet3 = nullptr;
  TTabSheet* TabSheet5 = nullptr;
  TTabSheet* TabSheet6 = nullptr;
  TTabSheet* TabSheet4 = nullptr;
  TJvDBGrid* JvDBGrid1 = nullptr;
  TJvDBGrid* JvDBGrid2 = nullptr;
  TJvDBGrid* JvDBGrid3 = nullptr;
  TJvDBGrid* JvDBGrid4 = nullptr;
  TJvDBGrid* JvDBGrid5 = nullptr;
  TABSDatabase* ABSDatabase1 = nullptr;
  TABSTable* ABSTable1 = nullptr;
  TABSTable* ABSTable2 = nullptr;
  TDataSource* DataSource1 = nullptr;
  TDataSource* DataSource2 = nullptr;
  TDBLookupComboBox* DBLookupComboBox4 = nullptr;

  // The league table of the season chosen.
  void DBLookupComboBox4CloseUp(TObject* Sender);

  static void DescribeClass(TClassBuilder<TForm1>& c);
};

extern TForm1* Form1;
