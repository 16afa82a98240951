#pragma once
// The football data module: the football results file, the results query
// that the results grid and the match-information window show, the season
// list, the auxiliary query of the league table and the in-memory table
// that holds the computed table. Everything is set by its form resource;
// the module has no code of its own.

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "memtable/mem_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/forms.h"

class Tfotbalvysledky : public TDataModule {
  VELTO_CLASS(Tfotbalvysledky, TDataModule)
 public:
  using TDataModule::TDataModule;

  TABSDatabase* ABSDatabasefotbal = nullptr;
  TABSQuery* ABSQf_vysledek = nullptr;
  TDataSource* DataSource1 = nullptr;
  TABSTable* ABSTableliga = nullptr;
  TDataSource* DataSourceliga = nullptr;
  TABSTable* ABSTablerocnik = nullptr;
  TDataSource* DataSourcerocnik = nullptr;
  TABSQuery* ABSQuerylistrocnik = nullptr;
  TDataSource* DataSourcelistrocnik = nullptr;
  TABSQuery* ABSpomocnyq = nullptr;
  TDataSource* DataSource2 = nullptr;
  TzrkMemTable* zrkMemTable1 = nullptr;
  TDataSource* ds_tabulka = nullptr;

  // Published, bound to nothing.
  void ABSQuery1AfterOpen(TDataSet* DataSet);

  static void DescribeClass(TClassBuilder<Tfotbalvysledky>& c);
};

extern Tfotbalvysledky* fotbalvysledky;
