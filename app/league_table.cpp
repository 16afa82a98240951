#include "app/league_table.h"

#include <utility>

#include "engine/components/abs_query.h"
#include "platform/db/dataset.h"
#include "platform/rtl/checked_arithmetic.h"
#include "platform/rtl/number_text.h"

namespace app {

TLeagueTable LeagueTable;

TLeagueTeam& TLeagueTable::Team(Integer I) {
  rtl::RangeCheck<Integer>(I, 1, MaxTeams);
  return FTeams[static_cast<size_t>(I - 1)];
}

const TLeagueTeam& TLeagueTable::Team(Integer I) const {
  rtl::RangeCheck<Integer>(I, 1, MaxTeams);
  return FTeams[static_cast<size_t>(I - 1)];
}

namespace {

// Runs one question on the auxiliary query and reads its rows from the
// first. The query's controls stay disabled meanwhile and are enabled
// again however the question ends, a failing Open included.
template <class Read>
void Ask(TABSQuery* Q, const AnsiString& Text, Read&& ReadRows) {
  Q->DisableControls();
  try {
    if (Q->GetActive()) Q->Close();
    Q->SQL()->Clear();
    Q->SQL()->Add(Text);
    Q->Open();
    Q->First();
    ReadRows();
  } catch (...) {
    Q->EnableControls();
    throw;
  }
  Q->EnableControls();
}

void ClearCounters(TLeagueTeam& R) {
  R.zapasu = R.vyher = R.HomeWins = R.AwayWins = 0;
  R.remiz = R.HomeDraws = R.AwayDraws = 0;
  R.proher = R.HomeLosses = R.AwayLosses = 0;
  R.GoalsFor = R.GoalsAgainst = 0;
  R.goly.clear();
}

void Inc(Integer& Counter) { Counter = rtl::CheckedAdd<Integer>(Counter, 1); }

// One finished match seen from one side: Scored and Conceded are that
// side's goals.
void Count(TLeagueTeam& R, Integer Scored, Integer Conceded, Integer& Wins, Integer& Draws, Integer& Losses) {
  R.GoalsFor = rtl::CheckedAdd(R.GoalsFor, Scored);
  R.GoalsAgainst = rtl::CheckedAdd(R.GoalsAgainst, Conceded);
  if (Scored > Conceded) {
    Inc(R.vyher), Inc(Wins);
  } else if (Scored == Conceded) {
    Inc(R.remiz), Inc(Draws);
  } else {
    Inc(R.proher), Inc(Losses);
  }
  Inc(R.zapasu);
}

// Every field but the place and the key, which stay with the index.
void SwapTeams(TLeagueTeam& A, TLeagueTeam& B) {
  std::swap(A, B);
  std::swap(A.poradi, B.poradi);
  std::swap(A.idtymy, B.idtymy);
}

void QuickSort(TLeagueTable& T, Integer Lo, Integer Hi) {
  Integer i = Lo, j = Hi;
  const Integer pivot = T.Team((Lo + Hi) / 2).bodu;
  do {
    while (T.Team(i).bodu > pivot) ++i;
    while (T.Team(j).bodu < pivot) --j;
    if (i <= j) {
      SwapTeams(T.Team(i), T.Team(j));
      ++i;
      --j;
    }
  } while (i <= j);
  if (Lo < j) QuickSort(T, Lo, j);
  if (i < Hi) QuickSort(T, i, Hi);
}

}  // namespace

void ReadLeagueTable(TLeagueTable& T, TABSQuery* Helper, Integer Season) {
  const AnsiString s = IntToStr(Season);

  // 1. How many teams the season lists.
  Integer listed = 0;
  Helper->RequestLive = true;
  Ask(Helper, "select count(idrocnik)as tm from rocnik_tymy where idrocnik=" + s,
      [&] { listed = Helper->FieldByName("tm")->GetAsInteger(); });
  T.count = listed;

  // 2.
  for (Integer i = 1; i <= listed; ++i) ClearCounters(T.Team(i));

  // 3. The teams as the rows come. A row beyond the count (a key listed
  // twice in tymy) starts from cleared counters as well.
  Integer read = 0;
  Ask(Helper,
      "select jmeno,tymy.idtymy from rocnik_tymy inner join tymy on rocnik_tymy.idtymy=tymy.idtymy where idrocnik=" +
          s,
      [&] {
        for (Integer i = 1; !Helper->Eof(); ++i) {
          TLeagueTeam& r = T.Team(i);
          if (i > listed) ClearCounters(r);
          r.poradi = i;
          r.jmeno = Helper->FieldByName("jmeno")->GetAsString();
          r.idtymy = Helper->FieldByName("idtymy")->GetAsInteger();
          read = i;
          Helper->Next();
        }
      });
  T.count = read;

  // 4. Each team's finished matches. A match counts only with both scores:
  // the question asks for the home score, the away score is checked here.
  for (Integer i = 1; i <= T.count; ++i) {
    TLeagueTeam& r = T.Team(i);
    const Integer t = r.idtymy;
    const AnsiString team = IntToStr(t);
    Ask(Helper,
        "select idvysledek,domaci,hoste,skoredom,skorehos from vysledek where (skoredom is not null) and "
        "vysledek.idrocnik=" +
            s + " and " + "(domaci=" + team + " or " + "hoste=" + team + ") " + "order by vysledek.idvysledek",
        [&] {
          TField* domaci = Helper->FieldByName("domaci");
          TField* hoste = Helper->FieldByName("hoste");
          TField* skoredom = Helper->FieldByName("skoredom");
          TField* skorehos = Helper->FieldByName("skorehos");
          for (; !Helper->Eof(); Helper->Next()) {
            if (skoredom->GetIsNull() || skorehos->GetIsNull()) continue;
            const Integer home = skoredom->GetAsInteger(), away = skorehos->GetAsInteger();
            if (domaci->GetAsInteger() == t) Count(r, home, away, r.HomeWins, r.HomeDraws, r.HomeLosses);
            if (hoste->GetAsInteger() == t) Count(r, away, home, r.AwayWins, r.AwayDraws, r.AwayLosses);
          }
        });
  }

  // 5.
  for (Integer i = 1; i <= T.count; ++i) {
    TLeagueTeam& r = T.Team(i);
    r.bodu = rtl::CheckedAdd(rtl::CheckedMul<Integer>(3, r.vyher), r.remiz);
    r.goly = IntToStr(r.GoalsFor) + ":" + IntToStr(r.GoalsAgainst);
  }
}

void SortLeagueTable(TLeagueTable& T) {
  if (T.count >= 1) QuickSort(T, 1, T.count);
}

void ShowLeagueTable(const TLeagueTable& T, TDataSet* Table) {
  Table->Close();
  Table->DisableControls();
  try {
    Table->Open();
    for (Integer i = 1; i <= T.count; ++i) {
      const TLeagueTeam& r = T.Team(i);
      Table->Append();
      Table->FieldByName("tym")->SetAsString(r.jmeno);
      Table->FieldByName("poradi")->SetAsInteger(r.poradi);
      Table->FieldByName("bodu")->SetAsInteger(r.bodu);
      Table->FieldByName("vyher")->SetAsInteger(r.vyher);
      Table->FieldByName("remiz")->SetAsInteger(r.remiz);
      Table->FieldByName("proher")->SetAsInteger(r.proher);
      Table->FieldByName("zapasu")->SetAsInteger(r.zapasu);
      Table->FieldByName("goly")->SetAsString(r.goly);
      Table->Post();
    }
  } catch (...) {
    Table->EnableControls();
    throw;
  }
  Table->EnableControls();
}

void ComputeLeagueTable(TLeagueTable& T, TABSQuery* Helper, Integer Season, TDataSet* Table) {
  ReadLeagueTable(T, Helper, Season);
  SortLeagueTable(T);
  ShowLeagueTable(T, Table);
}

}  // namespace app
