#pragma once
// The sample data the program ships with: football, ice-hockey and NBA
// results and football articles, made up from a fixed seed, and their four
// database files "texty.abs", "vysledkyf.ABS", "hokejvys.abs" and
// "basket.abs" written through the engine's own components.
//
// BuildSampleData is pure: the same seed gives the same rows on every
// machine (own random numbers, integer arithmetic only). The rows are plain
// structs with UTF-8 text, so that tests can compute from them what the
// program must show, independently of the engine. WriteSampleDatabases
// writes them; the files of one seed are identical byte for byte.
//
// Keys are the AUTOINC values the engine gives (1, 2, ... in insertion
// order), so every Id below is the key the stored row gets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/types.h"

namespace sample_data {

inline constexpr uint64_t DefaultSeed = 20050219;

// A date as the program stores it (a day of the platform's calendar).
struct TDay {
  Word Year = 0, Month = 0, Day = 0;
  friend bool operator==(const TDay&, const TDay&) = default;
  friend auto operator<=>(const TDay&, const TDay&) = default;
};

struct TLeague {
  Integer Id = 0;
  std::string Name;
};

struct TTeam {
  Integer Id = 0;
  std::string Name;
};

struct TSeason {
  Integer Id = 0;
  Integer League = 0;
  std::string Name;
  std::vector<Integer> Teams;  // rows of rocnik_tymy, in insertion order
};

// One match. A match not played yet has no scores (both null); its parts
// (halves or periods) are null with them.
struct TMatch {
  Integer Id = 0;
  Integer Season = 0;
  SmallInt Round = 0;
  Integer Home = 0, Away = 0;
  std::optional<SmallInt> HomeGoals, AwayGoals;
  // Football: the half-time score. Hockey: the three periods.
  std::vector<std::pair<SmallInt, SmallInt>> Parts;
  TDay Date;
  std::optional<Integer> Attendance;
  std::string Report;  // empty: no report (null)
  bool Played() const { return HomeGoals.has_value(); }
};

// A results file: leagues, seasons with their teams, and matches.
struct TResults {
  std::vector<TLeague> Leagues;
  std::vector<TSeason> Seasons;
  std::vector<TTeam> Teams;
  std::vector<TMatch> Matches;
  const TTeam& Team(Integer Id) const { return Teams.at(static_cast<size_t>(Id - 1)); }
  const TLeague& League(Integer Id) const { return Leagues.at(static_cast<size_t>(Id - 1)); }
};

struct TNbaGame {
  Integer Home = 0, Away = 0;
  SmallInt HomePoints = 0, AwayPoints = 0;
  std::string Report;
  TDay Date;
  Integer Season = 1;
};

struct TNba {
  std::vector<TTeam> Teams;
  std::vector<TNbaGame> Games;
};

struct TCategory {
  Integer Id = 0;
  std::string Name;
};

struct TArticle {
  Integer Id = 0;
  std::string Title;
  std::string Perex;
  std::string Text;  // plain text, or formatted text starting "{\rtf"
  std::string Author;
  TDay Date;
  std::string Source;
  SmallInt Category = 0;
};

struct TArticles {
  std::vector<TCategory> Categories;
  std::vector<TArticle> Articles;
};

struct TSampleData {
  TArticles Articles;
  TResults Football;
  TResults Hockey;
  TNba Nba;
};

TSampleData BuildSampleData(uint64_t Seed = DefaultSeed);

// The four file names, as the program opens them.
inline constexpr const char* ArticlesFile = "texty.abs";
inline constexpr const char* FootballFile = "vysledkyf.ABS";
inline constexpr const char* HockeyFile = "hokejvys.abs";
inline constexpr const char* NbaFile = "basket.abs";

// Writes the four files into Folder (which must exist), replacing files of
// those names. Each file is built beside its place under a temporary name
// and renamed when complete, so an interrupted run never leaves a file
// that looks finished. Progress lines go to Log when given.
void WriteSampleDatabases(const TSampleData& Data, const std::string& Folder,
                          void (*Log)(const std::string& Line) = nullptr);

// Writes one results file into Folder as FileName, replacing a file of
// that name, as WriteSampleDatabases writes the football file (halves) or,
// with Hockey, the ice-hockey file (three periods). Tests write files of
// their own rows with it.
void WriteResultsDatabase(const TResults& R, const std::string& Folder, const char* FileName, bool Hockey);

}  // namespace sample_data
