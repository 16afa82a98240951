#pragma once
// The NBA data module: the basketball file and its results query. Everything
// is set by its form resource.

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "platform/db/data_source.h"
#include "platform/ui/forms.h"

class Tdm_nba : public TDataModule {
  VELTO_CLASS(Tdm_nba, TDataModule)
 public:
  using TDataModule::TDataModule;

  TABSDatabase* ABSDb_basket = nullptr;
  TABSQuery* ABSQ_vysledek = nullptr;
  TDataSource* DS_vysledek_nba = nullptr;

  static void DescribeClass(TClassBuilder<Tdm_nba>& c) {
    c.Field("ABSDb_basket", &Tdm_nba::ABSDb_basket);
    c.Field("ABSQ_vysledek", &Tdm_nba::ABSQ_vysledek);
    c.Field("DS_vysledek_nba", &Tdm_nba::DS_vysledek_nba);
  }
};

extern Tdm_nba* dm_nba;
