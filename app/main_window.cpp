#include "app/main_window.h"

#include "app/football_module.h"
#include "app/league_table.h"

TForm1* Form1 = nullptr;

namespace {

// A lookup box closed without a choice has no key: there is nothing to do.
bool HasKey(const Variant& Key) { return !VarIsNull(Key) && !VarIsEmpty(Key); }

}  // namespace

void TForm1::DBLookupComboBox4CloseUp(TObject*) {
  const Variant key = DBLookupComboBox4->GetKeyValue();
  if (!HasKey(key)) return;
  app::ComputeLeagueTable(app::LeagueTable, fotbalvysledky->ABSpomocnyq, key.AsInteger(), fotbalvysledky->zrkMemTable1);
  // The articles are walked once, which leaves them on the last one.
  ABSTable1->DisableControls();
  try {
    for (ABSTable1->First(); !ABSTable1->Eof(); ABSTable1->Next()) {
    }
  } catch (...) {
    ABSTable1->EnableControls();
    throw;
  }
  ABSTable1->EnableControls();
}

void TForm1::DescribeClass(TClassBuilder<TForm1>& c) {
  c.Field("JvPageControl1", &TForm1::JvPageControl1);
  c.Field("TabSheet1", &TForm1::TabSheet1);
  c.Field("TabSheet2", &TForm1::TabSheet2);
  c.Field("TabSheet3", &TForm1::TabSheet3);
  c.Field("TabSheet5", &TForm1::TabSheet5);
  c.Field("TabSheet6", &TForm1::TabSheet6);
  c.Field("TabSheet4", &TForm1::TabSheet4);
  c.Field("JvDBGrid1", &TForm1::JvDBGrid1);
  c.Field("JvDBGrid2", &TForm1::JvDBGrid2);
  c.Field("JvDBGrid3", &TForm1::JvDBGrid3);
  c.Field("JvDBGrid4", &TForm1::JvDBGrid4);
  c.Field("JvDBGrid5", &TForm1::JvDBGrid5);
  c.Field("ABSDatabase1", &TForm1::ABSDatabase1);
  c.Field("ABSTable1", &TForm1::ABSTable1);
  c.Field("ABSTable2", &TForm1::ABSTable2);
  c.Field("DataSource1", &TForm1::DataSource1);
  c.Field("DataSource2", &TForm1::DataSource2);
  c.Field("DBLookupComboBox4", &TForm1::DBLookupComboBox4);
  c.Method("DBLookupComboBox4CloseUp", &TForm1::DBLookupComboBox4CloseUp);
}
