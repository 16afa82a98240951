#pragma once
// The ice-hockey data module: the hockey results file, its results query
// (with the period scores as one text) and its season list. Everything is
// set by its form resource.

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "platform/db/data_source.h"
#include "platform/ui/forms.h"

class TDM_hokej : public TDataModule {
  VELTO_CLASS(TDM_hokej, TDataModule)
 public:
  using TDataModule::TDataModule;

  TABSDatabase* ABSD_hokejvys = nullptr;
  TABSQuery* ABSQ_vysledky = nullptr;
  TDataSource* DS_vysledky = nullptr;
  TABSQuery* ABSQhokejrocnik = nullptr;
  TDataSource* DShokejrocnik = nullptr;

  static void DescribeClass(TClassBuilder<TDM_hokej>& c) {
    c.Field("ABSD_hokejvys", &TDM_hokej::ABSD_hokejvys);
    c.Field("ABSQ_vysledky", &TDM_hokej::ABSQ_vysledky);
    c.Field("DS_vysledky", &TDM_hokej::DS_vysledky);
    c.Field("ABSQhokejrocnik", &TDM_hokej::ABSQhokejrocnik);
    c.Field("DShokejrocnik", &TDM_hokej::DShokejrocnik);
  }
};

extern TDM_hokej* DM_hokej;
