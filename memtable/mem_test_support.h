#pragma once
// Test support: the league table as the application builds it, and small
// helpers to read a table's rows.

#include <string>
#include <vector>

#include "memtable/mem_table.h"
#include "platform/db/data_source.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"

namespace memtest {

inline void AddLeagueDefs(TDataSet* t) {
  TFieldDefs* d = t->GetFieldDefs();
  d->Add("poradi", ftInteger);
  d->Add("tym", ftString, 50);
  d->Add("zapasu", ftSmallint);
  d->Add("vyher", ftInteger);
  d->Add("remiz", ftSmallint);
  d->Add("proher", ftSmallint);
  d->Add("goly", ftString, 20);
  d->Add("bodu", ftSmallint);
}

struct Team {
  const char* Name;
  int Points;
};

// Appends one row per team the way the league-table computation does.
inline void AppendTeams(TDataSet* t, const std::vector<Team>& Teams) {
  int i = 0;
  for (const Team& team : Teams) {
    t->Append();
    t->FieldByName("poradi")->SetAsInteger(++i);
    t->FieldByName("tym")->SetAsString(team.Name);
    t->FieldByName("zapasu")->SetAsInteger(10);
    t->FieldByName("vyher")->SetAsInteger(team.Points / 3);
    t->FieldByName("remiz")->SetAsInteger(team.Points % 3);
    t->FieldByName("proher")->SetAsInteger(10 - team.Points / 3 - team.Points % 3);
    t->FieldByName("goly")->SetAsString(std::to_string(team.Points) + ":10");
    t->FieldByName("bodu")->SetAsInteger(team.Points);
    t->Post();
  }
}

// The values of one field over the visible rows, in cursor order.
inline std::vector<std::string> Column(TDataSet* t, const char* Field) {
  std::vector<std::string> out;
  const TBookmark mark = t->GetBookmark();
  t->DisableControls();
  t->First();
  while (!t->Eof()) {
    out.push_back(t->FieldByName(Field)->GetAsString());
    t->Next();
  }
  if (!mark.empty() && t->BookmarkValid(mark)) t->GotoBookmark(mark);
  t->EnableControls();
  return out;
}

inline std::vector<std::string> Names(std::initializer_list<const char*> l) {
  return std::vector<std::string>(l.begin(), l.end());
}

}  // namespace memtest
