#pragma once
// The football league table of one season, computed from the stored
// results through one auxiliary query and shown through an in-memory
// table:
//   1. the number of teams of the season (rocnik_tymy);
//   2. every team record's counters cleared;
//   3. the season's teams with their names (rocnik_tymy joined to tymy),
//      numbered from 1 in the order the rows come; the number of teams is
//      the number of rows read, so a listed team missing from tymy leaves
//      no stale record behind;
//   4. one question per team for its finished matches (both scores
//      present), counted from the team's side: as the home side, as the
//      away side, and both ways for a match against itself;
//   5. points (3 a win, 1 a draw) and the goals text "12:7";
//   6. a quicksort by points, descending, with no tie-break: teams with
//      equal points stand as the sort leaves them;
//   7. the in-memory table emptied and filled in that order.
//
// The team records live in one fixed array of 100; an index outside 1..100
// raises ERangeError and an overflowing counter EIntOverflow. An error
// leaves the work where it stopped: the in-memory table keeps its previous
// rows unless step 7 had begun. Every question runs with the query's
// controls disabled and re-enables them however it ends.
//
// UI thread only (the datasets are the window's).

#include <array>

#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"

class TABSQuery;
class TDataSet;

namespace app {

struct TLeagueTeam {
  Integer poradi = 0;  // place: the index the record stands at
  AnsiString jmeno;    // team name
  Integer idtymy = 0;  // key in tymy
  Integer zapasu = 0;  // matches
  Integer vyher = 0, HomeWins = 0, AwayWins = 0;
  Integer remiz = 0, HomeDraws = 0, AwayDraws = 0;
  Integer proher = 0, HomeLosses = 0, AwayLosses = 0;
  AnsiString goly;  // "for:against"
  Integer GoalsFor = 0, GoalsAgainst = 0;
  Integer bodu = 0;  // points
};

struct TLeagueTable {
  static constexpr Integer MaxTeams = 100;
  Integer count = 0;
  // Team record I (1-based); ERangeError outside 1..MaxTeams.
  TLeagueTeam& Team(Integer I);
  const TLeagueTeam& Team(Integer I) const;

 private:
  std::array<TLeagueTeam, MaxTeams> FTeams;
};

// The program's one league table, kept between computations.
extern TLeagueTable LeagueTable;

// Steps 1-5 for season Season on the auxiliary query Helper (its database
// is the football file). Sets Helper's RequestLive.
void ReadLeagueTable(TLeagueTable& T, TABSQuery* Helper, Integer Season);

// Step 6: records 1..count by points, descending. A swap exchanges every
// field but poradi and idtymy, so record K's poradi stays K.
void SortLeagueTable(TLeagueTable& T);

// Step 7: Table (fields poradi, tym, zapasu, vyher, remiz, proher, goly,
// bodu) closed, reopened empty and given one row per team in record order.
void ShowLeagueTable(const TLeagueTable& T, TDataSet* Table);

// Steps 1-7.
void ComputeLeagueTable(TLeagueTable& T, TABSQuery* Helper, Integer Season, TDataSet* Table);

}  // namespace app
