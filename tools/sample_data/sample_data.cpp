/*
 * Makes up a complete set of sample data from one seed: football and hockey results, NBA games and
 * articles about the football. TBuilder runs the four parts in turn, each on a dice stream of its
 * own, so that a change in one part does not shift the draws of another. Within a stream the order
 * of the draws matters: one draw more or less changes what follows it. Football has to come before
 * the articles, which read its matches and the goal counts gathered in FGoals. Ids are mostly
 * positions in the lists counted from 1, so the order of insertion matters too.
 */
#include "tools/sample_data/sample_data.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/rtl/date_time.h"
#include "tools/sample_data/dice.h"
#include "tools/sample_data/rtf_text.h"
#include "tools/sample_data/sample_texts.h"

namespace sample_data {

namespace {

// The day the sample data was "taken": matches after it are not played yet.
constexpr TDay Today{2005, 5, 10};

// The dice streams of the long reports start here, one for each match.
constexpr uint64_t kLongReportStreams = 1000;

TDay AddDays(TDay D, int Days) {
  const TDateTime t = EncodeDate(D.Year, D.Month, D.Day) + Days;
  TDay r;
  DecodeDate(t, r.Year, r.Month, r.Day);
  return r;
}

// No leading zeros, as in 5.2.2005.
std::string DayText(TDay D) { return std::to_string(D.Day) + "." + std::to_string(D.Month) + "." + std::to_string(D.Year); }

// Reads the form DayText writes. Text with fewer than three numbers throws, with that text as the
// message; %hu needs the fields of TDay to be unsigned short.
TDay ParseDay(const char* Text) {
  TDay d;
  if (std::sscanf(Text, "%hu.%hu.%hu", &d.Day, &d.Month, &d.Year) != 3) throw std::invalid_argument(Text);
  return d;
}

std::string Replace(std::string Text, const std::map<std::string, std::string>& Values) {
  // Keys are handled in map order, so a mark inside an inserted value is still replaced if its key
  // sorts later. A mark without a key stays in the text, braces included.
  for (const auto& [key, value] : Values) {
    const std::string mark = "{" + key + "}";
    // The search goes on behind the inserted value, so a value that contains its own mark cannot
    // keep the loop running forever.
    for (size_t at = Text.find(mark); at != std::string::npos; at = Text.find(mark, at + value.size()))
      Text.replace(at, mark.size(), value);
  }
  return Text;
}

// "12 450": thousands apart, as Czech texts write them.
std::string Thousands(int N) {
  std::string digits = std::to_string(N), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes in where the number of digits still to come is a multiple of three. For 12450
    // that is at i = 2, with three left; i > 0 keeps 450 from starting with a space.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// "1 bod", "3 body", "7 bodů".
std::string Points(int N) {
  // Czech uses one form for 1, another for 2 to 4 and a third for the rest, zero included: "0
  // bodů", "22 bodů".
  const char* word = N == 1 ? "bod" : (N >= 2 && N <= 4) ? "body" : "bodů";
  return std::to_string(N) + " " + word;
}

// "1 branku", "3 branky", "9 branek" (what somebody scored).
std::string GoalsScored(int N) {
  const char* word = N == 1 ? "branku" : (N >= 2 && N <= 4) ? "branky" : "branek";
  return std::to_string(N) + " " + word;
}

// Windows line breaks, as the program's memo controls keep them.
std::string Crlf(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    // A "\r" already in the text is not looked for, so this must run just once on a text, and not
    // on RTF from MarkupToRtf, which has its "\r\n" already.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The pairings of a double round-robin of N teams (N even; indices into
// the season's team list): rounds 1..N-1, then the same with sides swapped.
std::vector<std::vector<std::pair<int, int>>> DoubleRoundRobin(int N) {
  // The circle method: ring[0] stays put while the others move round it, and each round pairs the
  // ring from its two ends inwards. For N = 4 the first half is (0,3) (2,1), then (2,0) (1,3),
  // then (0,1) (3,2).
  std::vector<int> ring(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) ring[static_cast<size_t>(i)] = i;
  std::vector<std::vector<std::pair<int, int>>> rounds;
  for (int r = 0; r < N - 1; ++r) {
    std::vector<std::pair<int, int>> round;
    for (int i = 0; i < N / 2; ++i) {
      int a = ring[static_cast<size_t>(i)], b = ring[static_cast<size_t>(N - 1 - i)];
      // The fixed team and the others alternate sides from round to round.
      if ((i == 0 && r % 2 == 1) || (i > 0 && i % 2 == 1)) std::swap(a, b);
      round.emplace_back(a, b);
    }
    rounds.push_back(round);
    // Moves the last team to place 1 and the others one place on: 0 1 2 3 becomes 0 3 1 2. After N
    // - 1 rounds everybody has met everybody once.
    std::rotate(ring.begin() + 1, ring.end() - 1, ring.end());
  }
  // Bounded by N - 1 and not by rounds.size(), because the loop itself makes rounds longer. The
  // swapped round is built completely before push_back, which may move the round being read.
  for (int r = 0; r < N - 1; ++r) {
    std::vector<std::pair<int, int>> back;
    for (auto [a, b] : rounds[static_cast<size_t>(r)]) back.emplace_back(b, a);
    rounds.push_back(back);
  }
  return rounds;
}

struct TPlayer {
  std::string First, Last;
  std::string Full() const { return First + " " + Last; }
};

// A club's squad: the first players score most.
struct TSquad {
  std::vector<TPlayer> Players;
  // Needs a squad of at least 18; in a smaller one at() can throw. The reference points into
  // Players, so the squad must outlive the goals that keep its address.
  const TPlayer& Scorer(TDice& Dice) const {
    const int pick = static_cast<int>(Dice.Below(4 * 4 + 6 * 2 + 8));
    // Of the 36 picks, 0 to 15 give four to each of players 0 to 3, 16 to 27 give two to each of
    // players 4 to 9, and 28 to 35 give one to each of players 10 to 17. Pick 21 is player 4 + 5 /
    // 2 = 6.
    const int i = pick < 16 ? pick / 4 : pick < 28 ? 4 + (pick - 16) / 2 : 10 + (pick - 28);
    return Players.at(static_cast<size_t>(i));
  }
};

// Surnames are unique within a squad, because the scorer line of a report prints the surname
// alone. People must offer at least Size different surnames, or the loop would not end.
TSquad MakeSquad(const TPeopleText& People, TDice& Dice, int Size) {
  TSquad s;
  std::set<std::string> taken;
  while (static_cast<int>(s.Players.size()) < Size) {
    TPlayer p{Dice.Pick(People.FirstNames), Dice.Pick(People.Surnames)};
    // A rejected name has used up its two draws all the same, so changing the name lists also
    // changes what is drawn after the squad.
    if (taken.insert(p.Last).second) s.Players.push_back(p);
  }
  return s;
}

// Scorer points into a squad owned by BuildFootball; a goal lives just as long as its match is
// being built.
struct TGoal {
  int Minute;
  bool Home;
  const TPlayer* Scorer;
};

// A season's calendar: the Saturday of round 1, how many rounds are played
// before the winter, and the Saturday the spring rounds start.
struct TCalendar {
  TDay FirstRound;
  int AutumnRounds;
  TDay SpringStart;
  // Round counts from 1. With 15 autumn rounds from 2.8.2003, round 15 falls 98 days later, on
  // 8.11.2003, and round 16 is SpringStart itself.
  TDay RoundDay(int Round) const {
    return Round <= AutumnRounds ? AddDays(FirstRound, 7 * (Round - 1))
                                 : AddDays(SpringStart, 7 * (Round - 1 - AutumnRounds));
  }
};

// Which day of a round's weekend the I-th match is played on.
constexpr int kWeekendOffset[] = {-1, 0, 0, 0, 0, 1, 1, 0, 1};

// Standings of one season for the articles: points, then goal difference,
// then goals scored.
struct TStanding {
  Integer Team = 0;
  int Played = 0, Won = 0, Drawn = 0, Lost = 0, For = 0, Against = 0;
  int Points() const { return 3 * Won + Drawn; }
};

// Counts the played matches of one season up to and including UpToRound; the default is high
// enough to take in the whole season. Teams come from the season's own list first, so a club
// without a played match still gets a row of zeros.
std::vector<TStanding> Standings(const TResults& R, Integer Season, int UpToRound = 1000) {
  std::map<Integer, TStanding> by;
  for (const TSeason& s : R.Seasons)
    if (s.Id == Season)
      for (Integer t : s.Teams) by[t].Team = t;
  for (const TMatch& m : R.Matches) {
    if (m.Season != Season || !m.Played() || m.Round > UpToRound) continue;
    // Inserting into a std::map leaves references to its other elements valid, so h survives the
    // lookup of a.
    TStanding& h = by[m.Home];
    TStanding& a = by[m.Away];
    const int hg = *m.HomeGoals, ag = *m.AwayGoals;
    ++h.Played, ++a.Played;
    h.For += hg, h.Against += ag, a.For += ag, a.Against += hg;
    // A win is entered together with the other side's loss, and a draw for both, so Played stays
    // the sum of Won, Drawn and Lost.
    if (hg > ag) ++h.Won, ++a.Lost;
    else if (hg < ag) ++a.Won, ++h.Lost;
    else ++h.Drawn, ++a.Drawn;
  }
  std::vector<TStanding> table;
  for (auto& [id, s] : by) table.push_back(s);
  // The rows arrive in order of team id, and the stable sort keeps that order for teams level on
  // all three counts, so the table does not depend on the sort's inner workings.
  std::stable_sort(table.begin(), table.end(), [](const TStanding& x, const TStanding& y) {
    if (x.Points() != y.Points()) return x.Points() > y.Points();
    if (x.For - x.Against != y.For - y.Against) return x.For - x.Against > y.For - y.Against;
    return x.For > y.For;
  });
  return table;
}

// Holds the seed and the goal counts that pass from the football part to the articles. A builder
// is meant for one Build: a second one would add its goals to those already in FGoals.
class TBuilder {
 public:
  explicit TBuilder(uint64_t Seed) : FSeed(Seed) {}

  TSampleData Build() {
    TSampleData d;
    // Must run before BuildArticles. Hockey and the NBA depend on neither, and their streams keep
    // them apart from the other draws.
    BuildFootball(d.Football);
    BuildHockey(d.Hockey);
    BuildNba(d.Nba);
    BuildArticles(d);
    return d;
  }

 private:
  // Streams 1 to 4 belong to the four parts. Stream numbers for long reports begin above
  // kLongReportStreams, since match ids start at 1, and so do not meet them.
  TDice Dice(uint64_t Stream) { return TDice(FSeed, Stream); }

  // ------------------------------------------------------------ football

  void BuildFootball(TResults& R) {
    // One calendar for each league, in the order of FootballLeagues(): the index li picks from
    // both lists, so a new league needs an entry in each.
    const std::vector<TCalendar> previous{
        {{2003, 8, 2}, 15, {2004, 2, 28}},
        {{2003, 7, 19}, 15, {2004, 3, 6}},
        {{2003, 7, 26}, 15, {2004, 2, 28}},
        {{2003, 8, 9}, 19, {2004, 1, 31}},
    };
    const std::vector<TCalendar> current{
        {{2004, 7, 31}, 15, {2005, 2, 26}},
        {{2004, 7, 17}, 15, {2005, 3, 5}},
        {{2004, 7, 24}, 15, {2005, 2, 26}},
        {{2004, 8, 7}, 19, {2005, 2, 5}},
    };
    TDice dice = Dice(1);
    const auto& leagues = FootballLeagues();
    // Leagues first, then each league's two seasons: the current season of
    // the first league is season 2.
    for (const TLeagueText& l : leagues) R.Leagues.push_back({static_cast<Integer>(R.Leagues.size() + 1), l.Name});
    for (size_t li = 0; li < leagues.size(); ++li) {
      const TLeagueText& l = leagues[li];
      // ids, squads and l.Clubs run side by side, so one club index serves all three. The squads
      // are made once for both seasons, which lets the same players score in each, and are
      // complete before goals start to point into them.
      std::vector<Integer> ids;
      std::vector<TSquad> squads;
      for (const TClubText& c : l.Clubs) {
        R.Teams.push_back({static_cast<Integer>(R.Teams.size() + 1), c.Name});
        ids.push_back(R.Teams.back().Id);
        squads.push_back(MakeSquad(*l.People, dice, 18));
      }
      // The first l.Teams clubs of the list play the older season; those behind them wait to come
      // up. l.Clubs must hold at least that many.
      std::vector<size_t> clubs(static_cast<size_t>(l.Teams));
      for (size_t i = 0; i < clubs.size(); ++i) clubs[i] = i;
      const Integer league = static_cast<Integer>(li + 1);
      const Integer first = AddFootballSeason(R, league, "2003/2004", l, clubs, ids, squads, previous[li], dice);
      // The two last go down; the two clubs waiting below come up.
      std::vector<TStanding> table = Standings(R, first);
      // The table is final at this point, as the older season's matches all lie before Today. It
      // needs two rows or more.
      std::set<Integer> down{table[table.size() - 1].Team, table[table.size() - 2].Team};
      std::vector<size_t> next;
      for (size_t c : clubs)
        if (!down.count(ids[c])) next.push_back(c);
      // Takes clubs from behind the first l.Teams until the league has its old size again. That
      // takes two waiting clubs; with just one, the count would turn odd and no longer suit
      // DoubleRoundRobin.
      for (size_t c = clubs.size(); c < l.Clubs.size() && next.size() < clubs.size(); ++c) next.push_back(c);
      AddFootballSeason(R, league, "2004/2005", l, next, ids, squads, current[li], dice);
    }
    // The next season of the first league is announced, its clubs not yet.
    R.Seasons.push_back({static_cast<Integer>(R.Seasons.size() + 1), 1, "2005/2006", {}});
  }

  // Adds one season with its matches to R and returns the season's id. Clubs holds indices into
  // L.Clubs, Ids and Squads, and its length must be even.
  Integer AddFootballSeason(TResults& R, Integer League, const char* Name, const TLeagueText& L,
                            const std::vector<size_t>& Clubs, const std::vector<Integer>& Ids,
                            const std::vector<TSquad>& Squads, const TCalendar& Cal, TDice& Dice) {
    TSeason s{static_cast<Integer>(R.Seasons.size() + 1), League, Name, {}};
    for (size_t c : Clubs) s.Teams.push_back(Ids[c]);
    R.Seasons.push_back(s);
    // The season keeps the order of Clubs; the shuffled copy decides which club takes which number
    // in the pairings, so the two seasons get different fixtures.
    std::vector<size_t> order = Clubs;
    Dice.Shuffle(order);
    const auto rounds = DoubleRoundRobin(static_cast<int>(order.size()));
    const TReportText& text = ReportText();
    for (size_t r = 0; r < rounds.size(); ++r) {
      const int round = static_cast<int>(r + 1);
      for (size_t i = 0; i < rounds[r].size(); ++i) {
        // Two steps: the pairing gives a place in order, and order gives the club's index.
        const size_t hc = order[static_cast<size_t>(rounds[r][i].first)];
        const size_t ac = order[static_cast<size_t>(rounds[r][i].second)];
        const TClubText& home = L.Clubs[hc];
        const TClubText& away = L.Clubs[ac];
        TMatch m;
        m.Id = static_cast<Integer>(R.Matches.size() + 1);
        m.Season = s.Id;
        m.Round = static_cast<SmallInt>(round);
        m.Home = Ids[hc];
        m.Away = Ids[ac];
        m.Date = AddDays(Cal.RoundDay(round), kWeekendOffset[i % std::size(kWeekendOffset)]);
        // A later match gets no goals, halves, attendance or report and uses no dice. Today is a
        // Tuesday and rounds run from Friday to Sunday, so a round is either played completely or
        // not at all; RoundArticle counts on that.
        if (m.Date <= Today) {
          const int diff = home.Strength - away.Strength;
          std::vector<TGoal> goals;
          // Equal teams get 235 against 190, which is the home advantage. A home side stronger by
          // 20 gets 235 + 60 = 295 against 190 - 60 = 130. The clamps leave the weakest side some
          // chance, and the six tries cap a side at six goals.
          const int hg = Dice.Binomial(6, std::clamp(235 + 3 * diff, 60, 480));
          const int ag = Dice.Binomial(6, std::clamp(190 - 3 * diff, 50, 450));
          for (int g = 0; g < hg; ++g) goals.push_back({Dice.Between(1, 90), true, &Squads[hc].Scorer(Dice)});
          for (int g = 0; g < ag; ++g) goals.push_back({Dice.Between(1, 90), false, &Squads[ac].Scorer(Dice)});
          // Counted by full name and team, for ScorersArticle. The name alone would merge
          // namesakes from different clubs.
          for (const TGoal& g : goals) ++FGoals[s.Id][{g.Scorer->Full(), g.Home ? m.Home : m.Away}];
          // Home goals were added first, so with equal minutes the stable sort lists the home goal
          // first. FootballReport needs the goals in order of time.
          std::stable_sort(goals.begin(), goals.end(), [](const TGoal& a, const TGoal& b) { return a.Minute < b.Minute; });
          int hh = 0, ha = 0;
          // The half-time score is counted from the goals themselves, so it cannot contradict the
          // minutes in the report.
          for (const TGoal& g : goals)
            if (g.Minute <= 45) ++(g.Home ? hh : ha);
          m.HomeGoals = static_cast<SmallInt>(hg);
          m.AwayGoals = static_cast<SmallInt>(ag);
          m.Parts = {{static_cast<SmallInt>(hh), static_cast<SmallInt>(ha)}};
          // Strong pairings draw more people: strengths adding up to 150 give (150 - 130) / 2 = 10
          // on top of the draw, and a sum below 130 takes nothing off.
          const int fill = Dice.Between(45, 100) + std::max(0, (home.Strength + away.Strength - 130) / 2);
          // Rounded down to tens, then given a random last digit: a ground of 5500 at 73 gives
          // 4015, then 4010, then 4010 to 4019. The fill can pass 100, so the result is capped at
          // the ground's size.
          m.Attendance = std::min(home.Ground, home.Ground * fill / 100 / 10 * 10 + Dice.Between(0, 9));
          if (Dice.Chance(700)) m.Report = Crlf(FootballReport(home.Name, away.Name, m, goals, text, Dice));
          // The last round's reports are long and formatted; they draw on
          // dice of their own, so that the rest of the data stays as it is.
          if (round == static_cast<int>(rounds.size())) {
            TDice story(FSeed, kLongReportStreams + static_cast<uint64_t>(m.Id));
            // Replaces a short report that may have been made just above. That one is still drawn,
            // because leaving it out would shift the shared dice for later matches. No Crlf here:
            // the RTF comes with Windows line breaks.
            m.Report = LongFootballReport(home.Name, away.Name, m, goals, text, story);
          }
        }
        // Matches still to come are stored as well; PreviewArticle takes its fixtures from them.
        R.Matches.push_back(m);
      }
    }
    return s.Id;
  }

  // Takes a played match, as goals, halves and attendance are read without a check, and expects
  // Goals sorted by minute. The text has bare "\n" breaks, which the caller converts.
  // LongFootballReport relies on its layout: the result on the first line, the three labels, and
  // the coach's words after the last empty line.
  std::string FootballReport(const std::string& Home, const std::string& Away, const TMatch& M,
                             const std::vector<TGoal>& Goals, const TReportText& T, TDice& Dice) {
    const int hg = *M.HomeGoals, ag = *M.AwayGoals;
    const int hh = M.Parts[0].first, ha = M.Parts[0].second;
    std::string sides[2];
    for (const TGoal& g : Goals) {
      std::string& side = sides[g.Home ? 0 : 1];
      side += (side.empty() ? "" : ", ") + std::to_string(g.Minute) + ". " + g.Scorer->Last;
    }
    // "Branky: 12. Novák – 55. Huber"; a side without goals is left out.
    const std::string scorers = sides[1].empty() ? sides[0] : sides[0].empty() ? "– " + sides[1] : sides[0] + " – " + sides[1];
    const std::string referee = Dice.Pick(T.Referees);
    std::string r = Home + " – " + Away + " " + std::to_string(hg) + ":" + std::to_string(ag) + " (" +
                    std::to_string(hh) + ":" + std::to_string(ha) + ")\n";
    r += Goals.empty() ? std::string("Branky: nepadly\n") : "Branky: " + scorers + "\n";
    r += "Rozhodčí: " + referee + ". Diváků: " + Thousands(*M.Attendance) + ".\n\n";
    // The scorer and minute marks are filled in further down when there is a goal, so the texts
    // for goalless draws must do without them.
    std::map<std::string, std::string> v{{"crowd", Thousands(*M.Attendance)}, {"home", Home}, {"away", Away}};
    std::string story;
    if (Goals.empty()) {
      story = Dice.Pick(T.GoallessDraw);
    } else {
      const TGoal& first = Goals.front();
      v["scorer"] = first.Scorer->Full();
      v["minute"] = std::to_string(first.Minute);
      // No goal up to minute 45: a sentence about the empty half, then the goal that broke it. In
      // this case the half-time sign below is 0, so no turnaround is added.
      if (first.Minute > 45) {
        story = std::string(Dice.Pick(T.GoallessHalf)) + " Led prolomil až v {minute}. minutě {scorer}.";
      } else {
        story = Dice.Pick(first.Home ? T.FirstGoalHome : T.FirstGoalAway);
      }
      // Signs of the two scores: 1 for a home lead, 0 for level, -1 for an away lead. 0:1 at
      // half-time and 2:1 at the end give -1 and 1, a turnaround. A lead that ends in a draw
      // counts too; a level half does not.
      const int half = (hh > ha) - (hh < ha), full = (hg > ag) - (hg < ag);
      if (half != 0 && half != full) story += std::string(" ") + Dice.Pick(T.Turnaround);
      // The margin is tested first, so 0:4 takes a BigWin text just as 4:0 does, and those texts
      // have to suit either side. One branch runs, which means one draw.
      const char* end = std::abs(hg - ag) >= 3 ? Dice.Pick(T.BigWin)
                        : hg > ag              ? Dice.Pick(T.HomeWin)
                        : hg < ag              ? Dice.Pick(T.AwayWin)
                                               : Dice.Pick(T.Draw);
      story += std::string(" ") + end;
    }
    r += Replace(story, v) + "\n\n";
    // After a decided match the winning or the losing coach speaks; after a draw the Chance is not
    // drawn at all.
    const char* quote = hg == ag ? Dice.Pick(T.CoachDraw) : Dice.Chance(500) ? Dice.Pick(T.CoachWin) : Dice.Pick(T.CoachLoss);
    r += quote;
    return r;
  }

  // The short report as a heading, its facts with bold labels, and several
  // paragraphs more before the coach's words.
  std::string LongFootballReport(const std::string& Home, const std::string& Away, const TMatch& M,
                                 const std::vector<TGoal>& Goals, const TReportText& T, TDice& Dice) {
    std::string markup = "# " + FootballReport(Home, Away, M, Goals, T, Dice);
    // Marks the first place each label occurs. The stars make the text longer, so this has to be
    // done before the position of the quote is taken.
    for (const char* label : {"Branky:", "Rozhodčí:", "Diváků:"}) {
      const size_t at = markup.find(label);
      if (at != std::string::npos) markup.replace(at, std::strlen(label), std::string("**") + label + "**");
    }
    // The last empty line stands before the coach's words, and + 2 steps over it. A quote with an
    // empty line of its own would be split here.
    const size_t quote = markup.rfind("\n\n") + 2;
    // A copy, since the shuffle and the cut must not touch the shared texts.
    std::vector<const char*> extra = T.LongParagraphs;
    Dice.Shuffle(extra);
    // LongParagraphs needs at least 13 entries: resize would fill a shorter list with null
    // pointers, which Replace cannot take as strings.
    extra.resize(static_cast<size_t>(Dice.Between(11, 13)));
    std::string more;
    const std::map<std::string, std::string> v{{"crowd", Thousands(*M.Attendance)}, {"home", Home}, {"away", Away}};
    for (const char* p : extra) more += Replace(p, v) + "\n\n";
    // Each added paragraph ends in an empty line, so the quote still starts a paragraph of its
    // own.
    markup.insert(quote, more);
    return MarkupToRtf(markup);
  }

  // ------------------------------------------------------------ hockey

  void BuildHockey(TResults& R) {
    TDice dice = Dice(2);
    const TLeagueText& l = HockeyLeague();
    R.Leagues.push_back({1, l.Name});
    // Hockey has its own TResults, so team ids start at 1 again and equal the club's index plus
    // one. The matches below compute Home and Away that way instead of looking them up.
    for (const TClubText& c : l.Clubs) R.Teams.push_back({static_cast<Integer>(R.Teams.size() + 1), c.Name});
    // Both are Fridays, which the steps of 4 and 3 days below depend on.
    const TDay starts[] = {{2003, 9, 12}, {2004, 9, 10}};
    const char* names[] = {"2003/2004", "2004/2005"};
    for (int si = 0; si < 2; ++si) {
      TSeason s{si + 1, 1, names[si], {}};
      for (const TTeam& t : R.Teams) s.Teams.push_back(t.Id);
      R.Seasons.push_back(s);
      std::vector<size_t> order(l.Clubs.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      dice.Shuffle(order);
      const auto twice = DoubleRoundRobin(static_cast<int>(order.size()));
      TDay day = starts[si];
      // Four meetings of every pair: the double round-robin played twice,
      // on Fridays and Tuesdays.
      for (int r = 0; r < 2 * static_cast<int>(twice.size()); ++r) {
        // The remainder starts the same double round-robin over in the second half, while m.Round
        // goes on counting through r.
        const auto& round = twice[static_cast<size_t>(r) % twice.size()];
        for (auto [hi, ai] : round) {
          const TClubText& home = l.Clubs[order[static_cast<size_t>(hi)]];
          const TClubText& away = l.Clubs[order[static_cast<size_t>(ai)]];
          TMatch m;
          m.Id = static_cast<Integer>(R.Matches.size() + 1);
          m.Season = s.Id;
          m.Round = static_cast<SmallInt>(r + 1);
          m.Home = static_cast<Integer>(order[static_cast<size_t>(hi)] + 1);
          m.Away = static_cast<Integer>(order[static_cast<size_t>(ai)] + 1);
          m.Date = day;
          const int diff = home.Strength - away.Strength;
          int hg = 0, ag = 0;
          // The score is the sum of the three periods, so Parts and the result agree by
          // construction. As in football, the home side starts from the higher figure, 215 against
          // 185.
          for (int p = 0; p < 3; ++p) {
            const int h = dice.Binomial(5, std::clamp(215 + 3 * diff, 60, 450));
            const int a = dice.Binomial(5, std::clamp(185 - 3 * diff, 50, 420));
            m.Parts.emplace_back(static_cast<SmallInt>(h), static_cast<SmallInt>(a));
            hg += h, ag += a;
          }
          m.HomeGoals = static_cast<SmallInt>(hg);
          m.AwayGoals = static_cast<SmallInt>(ag);
          m.Attendance = home.Ground * dice.Between(55, 100) / 100 / 10 * 10 + dice.Between(0, 9);
          R.Matches.push_back(m);
        }
        // Even rounds are Fridays and move on 4 days to Tuesday; odd ones move on 3 days to
        // Friday. The date changes after the whole round, so its matches share one day.
        day = AddDays(day, r % 2 == 0 ? 4 : 3);
      }
    }
  }

  // ------------------------------------------------------------ NBA

  void BuildNba(TNba& N) {
    TDice dice = Dice(3);
    const auto& clubs = NbaClubs();
    std::vector<TSquad> squads;
    // Team ids are the club's index plus one, as in hockey, and squads follows the same order.
    for (const TClubText& c : clubs) {
      N.Teams.push_back({static_cast<Integer>(N.Teams.size() + 1), c.Name});
      squads.push_back(MakeSquad(AmericanPeople(), dice, 12));
    }
    const TReportText& text = ReportText();
    std::vector<size_t> teams(clubs.size());
    for (size_t i = 0; i < teams.size(); ++i) teams[i] = i;
    // One pass for each day of the season, both ends included. The teams are shuffled anew daily,
    // on top of the order left by the day before.
    for (TDay day{2004, 11, 2}; day <= TDay{2005, 4, 13}; day = AddDays(day, 1)) {
      dice.Shuffle(teams);
      const int games = dice.Between(3, 9);
      for (int g = 0; g < games; ++g) {
        // Neighbours in the shuffled list meet, so a team plays at most once a day. Nine games use
        // 18 places, so there must be at least 18 clubs.
        const size_t h = teams[static_cast<size_t>(2 * g)], a = teams[static_cast<size_t>(2 * g + 1)];
        const int diff = clubs[h].Strength - clubs[a].Strength;
        // Before overtime a side ends between 70 - 6 = 64 and 70 + 80 + 6 = 156 points. The loop
        // below adds to both scores until they differ, so no game stays a draw.
        int hp = 70 + dice.Binomial(80, std::clamp(470 + 4 * diff, 250, 700)) + dice.Between(-6, 6);
        int ap = 70 + dice.Binomial(80, std::clamp(440 - 4 * diff, 250, 700)) + dice.Between(-6, 6);
        while (hp == ap) hp += dice.Between(4, 14), ap += dice.Between(4, 14);
        TNbaGame game{static_cast<Integer>(h + 1), static_cast<Integer>(a + 1), static_cast<SmallInt>(hp),
                      static_cast<SmallInt>(ap), "", day, 1};
        if (dice.Chance(400)) {
          // The star tends to come from the winning side: 700 for the home team if it won, 300 if
          // it lost. He is one of the first five players of his squad.
          const bool homeStar = dice.Chance(hp > ap ? 700 : 300);
          game.Report = Replace(dice.Pick(text.NbaLines),
                                {{"home", clubs[h].Name},
                                 {"away", clubs[a].Name},
                                 {"player", squads[homeStar ? h : a].Players[dice.Below(5)].Full()},
                                 {"points", std::to_string(dice.Between(22, 41))}});
        }
        N.Games.push_back(game);
      }
    }
  }

  // ------------------------------------------------------------ articles

  struct TDraft {
    TDay Date;
    TArticle A;
  };

  // Gathers the written and the generated articles, sorts them by date and numbers them last.
  // D.Football and FGoals must be filled by then.
  void BuildArticles(TSampleData& D) {
    TDice dice = Dice(4);
    TArticles& out = D.Articles;
    for (const char* c : Categories()) out.Categories.push_back({static_cast<Integer>(out.Categories.size() + 1), c});
    std::vector<TArticle> all;
    for (const TArticleText& t : HandWrittenArticles()) {
      TArticle a;
      a.Title = t.Title;
      a.Perex = Crlf(t.Perex);
      // Formatted bodies become RTF, the rest plain text with Windows line breaks. ScorersArticle
      // and the other generated articles make the same choice for themselves.
      a.Text = t.Formatted ? MarkupToRtf(t.Text) : Crlf(t.Text);
      a.Author = t.Author;
      a.Date = ParseDay(t.Date);
      a.Source = t.Source;
      a.Category = static_cast<SmallInt>(t.Category);
      all.push_back(a);
    }
    const TResults& F = D.Football;
    for (const TLeague& l : F.Leagues) {
      const SmallInt category = l.Id == 1 ? 1 : 3;
      // The seasons come in order of time, so the loop ends with the newest season in last and the
      // one before it in previous. A season without teams, like the announced 2005/2006, is passed
      // over. Both are used without a check, so a league needs two seasons with teams.
      const TSeason* last = nullptr;
      const TSeason* previous = nullptr;
      for (const TSeason& s : F.Seasons)
        if (s.League == l.Id && !s.Teams.empty()) previous = last, last = &s;
      all.push_back(ChampionArticle(F, l, *previous, category, dice));
      all.push_back(TableArticle(F, l, *last, category, dice));
      const int played = LastPlayedRound(F, last->Id);
      // The first league gets its last three rounds, the others just the latest: with 26 rounds
      // played, 24 to 26 against 26 alone. The first league must have at least three rounds
      // played.
      for (int r = played - (l.Id == 1 ? 2 : 0); r <= played; ++r) all.push_back(RoundArticle(F, l, *last, r, category, dice));
      // Needs a round after the last played one; PreviewArticle reads its first fixture without a
      // check.
      if (l.Id == 1) all.push_back(PreviewArticle(F, l, *last, played + 1, dice));
      if (l.Id == 1 || l.Id == 4) all.push_back(ScorersArticle(F, l, *last, category, dice));
    }
    // Articles of the same day keep the order in which they were added, so written ones come
    // before generated ones. Ids are given after the sort and so rise with the date.
    std::stable_sort(all.begin(), all.end(), [](const TArticle& a, const TArticle& b) { return a.Date < b.Date; });
    for (TArticle& a : all) {
      a.Id = static_cast<Integer>(out.Articles.size() + 1);
      out.Articles.push_back(a);
    }
  }

  // The highest round with a played match, or 0 if the season has none yet.
  static int LastPlayedRound(const TResults& F, Integer Season) {
    int r = 0;
    for (const TMatch& m : F.Matches)
      if (m.Season == Season && m.Played()) r = std::max<int>(r, m.Round);
    return r;
  }

  // The latest date of the round, because its matches spread over several days. Round reports and
  // tables are dated one day after it.
  static TDay LastDayOf(const TResults& F, Integer Season, int Round) {
    TDay d;
    for (const TMatch& m : F.Matches)
      if (m.Season == Season && m.Round == Round) d = std::max(d, m.Date);
    return d;
  }

  // Sets what the generated articles have in common; the caller adds title, perex and text.
  TArticle DataArticle(const char* Author, TDay Date, SmallInt Category) {
    TArticle a;
    a.Author = Author;
    a.Date = Date;
    a.Source = "Velto – redakce";
    a.Category = Category;
    return a;
  }

  // Written for a finished season with at least three teams. The last two rows are named as going
  // down, the same two that BuildFootball takes out by the same Standings.
  TArticle ChampionArticle(const TResults& F, const TLeague& L, const TSeason& S, SmallInt Category, TDice& Dice) {
    const std::vector<TStanding> t = Standings(F, S.Id);
    const int rounds = LastPlayedRound(F, S.Id);
    TArticle a = DataArticle(Dice.Pick(Authors()), AddDays(LastDayOf(F, S.Id, rounds), 1), Category);
    const std::string champion = F.Team(t[0].Team).Name;
    a.Title = L.Name + " " + S.Name + ": titul pro " + champion;
    a.Perex = "Po " + std::to_string(rounds) + " kolech je rozhodnuto: mistrem se stal " + champion + " se ziskem " +
              Points(t[0].Points()) + ".";
    std::string text = "Sezóna " + S.Name + " má svého vítěze. " + champion + " vyhrál " + std::to_string(t[0].Won) +
                       " zápasů, " + std::to_string(t[0].Drawn) + "krát remizoval a s celkovým skóre " +
                       std::to_string(t[0].For) + ":" + std::to_string(t[0].Against) + " skončil na prvním místě.\n\n";
    text += "Druhé místo obsadil " + F.Team(t[1].Team).Name + " (" + Points(t[1].Points()) + "), třetí skončil " +
            F.Team(t[2].Team).Name + " (" + Points(t[2].Points()) + ").\n\n";
    text += "Ze soutěže sestupují " + F.Team(t[t.size() - 2].Team).Name + " a " + F.Team(t.back().Team).Name +
            ", které v příštím ročníku nahradí nováčci.";
    a.Text = Crlf(text);
    return a;
  }

  TArticle TableArticle(const TResults& F, const TLeague& L, const TSeason& S, SmallInt Category, TDice& Dice) {
    const int round = LastPlayedRound(F, S.Id);
    const std::vector<TStanding> t = Standings(F, S.Id);
    TArticle a = DataArticle(Dice.Pick(Authors()), AddDays(LastDayOf(F, S.Id, round), 1), Category);
    a.Title = L.Name + ": tabulka po " + std::to_string(round) + ". kole";
    // The table is sorted by points first, so this is zero or more. At zero the order came from
    // goal difference or goals scored, and the text speaks of equal points instead of a lead.
    const int lead = t[0].Points() - t[1].Points();
    a.Perex = "V čele tabulky je " + F.Team(t[0].Team).Name +
              (lead == 0 ? ", stejný počet bodů má ale i " + F.Team(t[1].Team).Name + "."
                         : " s náskokem " + Points(lead) + " před " + F.Team(t[1].Team).Name + ".");
    std::string text = "# Pořadí po " + std::to_string(round) + ". kole\n\n";
    for (size_t i = 0; i < t.size(); ++i)
      text += "- " + std::to_string(i + 1) + ". " + F.Team(t[i].Team).Name + " – " + std::to_string(t[i].Played) +
              " zápasů, skóre " + std::to_string(t[i].For) + ":" + std::to_string(t[i].Against) + ", **" +
              Points(t[i].Points()) + "**\n";
    // The items end in "\n", so this break leaves an empty line after the list; the underscores
    // set the note in italics.
    text += "\n_Tabulku kteréhokoli ročníku spočítá program na stránce Tabulka fotbalu._";
    a.Text = MarkupToRtf(text);
    return a;
  }

  // Goes through the round once for the goal total, the result lines and the clearest result. The
  // round must have matches, all of them played, since best and the goals are used without a
  // check.
  TArticle RoundArticle(const TResults& F, const TLeague& L, const TSeason& S, int Round, SmallInt Category,
                        TDice& Dice) {
    TArticle a = DataArticle(Dice.Pick(Authors()), AddDays(LastDayOf(F, S.Id, Round), 1), Category);
    const TMatch* best = nullptr;
    int goals = 0;
    std::string text;
    for (const TMatch& m : F.Matches) {
      if (m.Season != S.Id || m.Round != Round) continue;
      goals += *m.HomeGoals + *m.AwayGoals;
      // Strictly greater, so the first of several equal margins stays. The pointer leads into
      // F.Matches, which does not change here.
      if (!best || std::abs(*m.HomeGoals - *m.AwayGoals) > std::abs(*best->HomeGoals - *best->AwayGoals)) best = &m;
      text += F.Team(m.Home).Name + " – " + F.Team(m.Away).Name + " " + std::to_string(*m.HomeGoals) + ":" +
              std::to_string(*m.AwayGoals) + " (" + std::to_string(m.Parts[0].first) + ":" +
              std::to_string(m.Parts[0].second) + ")\n";
    }
    a.Title = std::to_string(Round) + ". kolo: " + L.Name + " " + S.Name;
    // In Czech the verb changes with the number as well as the noun, so the whole phrase is chosen
    // here and GoalsScored would not do.
    const std::string fell = goals == 1                ? "padla 1 branka"
                             : goals >= 2 && goals <= 4 ? "padly " + std::to_string(goals) + " branky"
                                                        : "padlo " + std::to_string(goals) + " branek";
    a.Perex = "V " + std::to_string(Round) + ". kole " + fell + ". Nejvýraznější výsledek: " +
              F.Team(best->Home).Name + " – " + F.Team(best->Away).Name + " " + std::to_string(*best->HomeGoals) + ":" +
              std::to_string(*best->AwayGoals) + ".";
    a.Text = Crlf("Výsledky " + std::to_string(Round) + ". kola:\n\n" + text +
                  "\nPodrobnosti k jednotlivým zápasům najdete u výsledků pod tlačítkem Info o zápase.");
    return a;
  }

  // Announces a round still to be played, so it reads dates and teams but no goals. The category
  // is fixed at 1, as BuildArticles asks for a preview of the first league alone.
  TArticle PreviewArticle(const TResults& F, const TLeague& L, const TSeason& S, int Round, TDice& Dice) {
    std::vector<const TMatch*> fixtures;
    for (const TMatch& m : F.Matches)
      if (m.Season == S.Id && m.Round == Round) fixtures.push_back(&m);
    // Fixtures are stored in pairing order, where a Saturday match can follow the Sunday ones.
    // After the sort the front one gives the day the round starts.
    std::stable_sort(fixtures.begin(), fixtures.end(), [](const TMatch* a, const TMatch* b) { return a->Date < b->Date; });
    const TDay first = fixtures.front()->Date;
    std::string text = "# Program " + std::to_string(Round) + ". kola\n\n";
    for (const TMatch* m : fixtures)
      text += "- " + DayText(m->Date) + ": **" + F.Team(m->Home).Name + "** – " + F.Team(m->Away).Name + "\n";
    TArticle a = DataArticle(Dice.Pick(Authors()), AddDays(first, -2), 1);
    a.Title = L.Name + ": program " + std::to_string(Round) + ". kola";
    a.Perex = "Přinášíme přehled zápasů " + std::to_string(Round) + ". kola, které začíná " + DayText(first) + ".";
    a.Text = MarkupToRtf(text);
    return a;
  }

  // FGoals was filled while the seasons were built, so S must be a season from BuildFootball with
  // at least one goal.
  TArticle ScorersArticle(const TResults& F, const TLeague& L, const TSeason& S, SmallInt Category, TDice& Dice) {
    std::vector<std::pair<int, std::pair<std::string, Integer>>> best;
    for (const auto& [who, goals] : FGoals[S.Id]) best.push_back({goals, who});
    // The entries come from the map in order of name, then team, and players with equal goals keep
    // that order.
    std::stable_sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // At most eight are listed; min keeps resize from adding empty entries to a shorter list.
    best.resize(std::min<size_t>(best.size(), 8));
    const int round = LastPlayedRound(F, S.Id);
    TArticle a = DataArticle(Dice.Pick(Authors()), AddDays(LastDayOf(F, S.Id, round), 1), Category);
    a.Title = L.Name + ": pořadí střelců po " + std::to_string(round) + ". kole";
    a.Perex = "Nejlepším střelcem je " + best[0].second.first + " (" + F.Team(best[0].second.second).Name + "), který dal " +
              GoalsScored(best[0].first) + ".";
    std::string text = "# Nejlepší střelci\n\n";
    for (const auto& [goals, who] : best)
      text += "- **" + who.first + "** (" + F.Team(who.second).Name + ") – " + std::to_string(goals) + "\n";
    a.Text = MarkupToRtf(text);
    return a;
  }

  uint64_t FSeed;
  // Goals of each season by scorer (name, team).
  std::map<Integer, std::map<std::pair<std::string, Integer>, int>> FGoals;
};

}  // namespace

// A fresh builder for each call, so that no goal counts carry over from one data set to the next.
TSampleData BuildSampleData(uint64_t Seed) {
  return TBuilder(Seed).Build();
}

}  // namespace sample_data
