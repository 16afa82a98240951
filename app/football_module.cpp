/*
 * Defines the football module's global pointer and registers its components and one handler under
 * their names.
 */
#include "app/football_module.h"

Tfotbalvysledky* fotbalvysledky = nullptr;

void Tfotbalvysledky::ABSQuery1AfterOpen(TDataSet*) {}

// Each string is paired with the member it stands for, so a component added to the class needs a
// line here too. The handler goes through Method and stays registered although its body is empty.
void Tfotbalvysledky::DescribeClass(TClassBuilder<Tfotbalvysledky>& c) {
  c.Field("ABSDatabasefotbal", &Tfotbalvysledky::ABSDatabasefotbal);
  c.Field("ABSQf_vysledek", &Tfotbalvysledky::ABSQf_vysledek);
  c.Field("DataSource1", &Tfotbalvysledky::DataSource1);
  c.Field("ABSTableliga", &Tfotbalvysledky::ABSTableliga);
  c.Field("DataSourceliga", &Tfotbalvysledky::DataSourceliga);
  c.Field("ABSTablerocnik", &Tfotbalvysledky::ABSTablerocnik);
  c.Field("DataSourcerocnik", &Tfotbalvysledky::DataSourcerocnik);
  c.Field("ABSQuerylistrocnik", &Tfotbalvysledky::ABSQuerylistrocnik);
  c.Field("DataSourcelistrocnik", &Tfotbalvysledky::DataSourcelistrocnik);
  c.Field("ABSpomocnyq", &Tfotbalvysledky::ABSpomocnyq);
  c.Field("DataSource2", &Tfotbalvysledky::DataSource2);
  c.Field("zrkMemTable1", &Tfotbalvysledky::zrkMemTable1);
  c.Field("ds_tabulka", &Tfotbalvysledky::ds_tabulka);
  c.Method("ABSQuery1AfterOpen", &Tfotbalvysledky::ABSQuery1AfterOpen);
}
