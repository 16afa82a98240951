#pragma once
// The words of the sample data: clubs, people and the phrases that reports
// and articles are made of. All of it is made up; texts are UTF-8 and every
// character has a place in Windows-1250, the program's code page.

#include <string>
#include <vector>

namespace sample_data {

struct TClubText {
  const char* Name;
  int Strength;  // 1..100: how good the side is
  int Ground;    // seats of its ground
};

// The people of one country: first names and surnames of players.
struct TPeopleText {
  std::vector<const char*> FirstNames;
  std::vector<const char*> Surnames;
};

struct TLeagueText {
  const char* Name;
  const TPeopleText* People;
  std::vector<TClubText> Clubs;  // the first Teams play the first season
  int Teams;                     // clubs in a season
};

const std::vector<TLeagueText>& FootballLeagues();
const TLeagueText& HockeyLeague();
const std::vector<TClubText>& NbaClubs();
const TPeopleText& CzechPeople();
const TPeopleText& AmericanPeople();

// Phrases of the match reports, with placeholders in braces that the
// generator fills: {home}, {away}, {scorer}, {minute}, {crowd}, {referee}.
struct TReportText {
  std::vector<const char*> FirstGoalHome, FirstGoalAway, GoallessHalf;
  std::vector<const char*> HomeWin, AwayWin, Draw, GoallessDraw, BigWin, Turnaround;
  std::vector<const char*> CoachWin, CoachLoss, CoachDraw;
  std::vector<const char*> Referees;
  std::vector<const char*> NbaLines;  // {home}, {away}, {player}, {points}
  // Whole paragraphs of the long reports of a season's last round.
  std::vector<const char*> LongParagraphs;  // {home}, {away}, {crowd}
};
const TReportText& ReportText();

// Articles written by hand: the text is plain, or uses the small markup of
// rtf_text.h when Formatted.
struct TArticleText {
  const char* Date;  // "d.M.yyyy"
  int Category;      // 1-based, into Categories()
  const char* Author;
  const char* Source;
  const char* Title;
  const char* Perex;
  const char* Text;
  bool Formatted;
};
const std::vector<const char*>& Categories();
const std::vector<const char*>& Authors();
const std::vector<TArticleText>& HandWrittenArticles();

}  // namespace sample_data
