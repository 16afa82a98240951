/*
 * Serves the fixed word lists from which sample clubs, players, match reports and articles can be
 * built. Each accessor returns a const reference to a function-local static, so a table is built
 * on the first call and the same object comes back from then on. The texts are string literals, so
 * the pointers handed out stay valid for the whole run. A league ties the tables together: it
 * holds its clubs and points at the people list its players belong to. Position carries meaning in
 * several tables, so moving an entry can change what the data says although the code still
 * compiles.
 */
#include "tools/sample_data/sample_texts.h"

namespace sample_data {

// Declared in the header, unlike the Austrian, Swiss and French lists, which other source files
// reach only through a league's People pointer. The first football league and the hockey league
// both point at this one object, so a name changed here changes for both sports. Its 28 first
// names and 40 surnames allow 28 * 40 = 1120 different full names.
const TPeopleText& CzechPeople() {
  // The first inner list fills FirstNames and the second fills Surnames. Both members have the
  // same type, so swapping the lists would still compile and turn the names round.
  static const TPeopleText p{
      {"Petr", "Jan", "Tomáš", "Martin", "Lukáš", "Jiří", "Pavel", "Jakub", "Michal", "David", "Ondřej", "Radek",
       "Marek", "Roman", "Zdeněk", "Vojtěch", "Aleš", "Filip", "Libor", "Václav", "Josef", "Karel", "Stanislav",
       "Miroslav", "Daniel", "Adam", "Matěj", "Luboš"},
      {"Novák", "Dvořák", "Černý", "Procházka", "Kučera", "Veselý", "Horák", "Němec", "Pokorný", "Pospíšil",
       "Hájek", "Král", "Jelínek", "Růžička", "Beneš", "Fiala", "Sedláček", "Doležal", "Zeman", "Kolář",
       "Navrátil", "Čermák", "Vaněk", "Urban", "Blažek", "Kříž", "Kovář", "Bartoš", "Vlček", "Polák", "Musil",
       "Šimek", "Kopecký", "Holub", "Štěpánek", "Matoušek", "Říha", "Šťastný", "Bureš", "Žák"}};
  return p;
}

namespace {

// Reached from outside through the People pointer of the second football league. Its 18 first
// names and 28 surnames give 504 pairs, less than half of what the Czech list offers, so random
// draws would repeat a full name sooner.
const TPeopleText& AustrianPeople() {
  static const TPeopleText p{
      {"Thomas", "Stefan", "Andreas", "Markus", "Michael", "Christian", "Martin", "Jürgen", "Florian", "Manuel",
       "Daniel", "Wolfgang", "Roland", "Gerald", "Patrick", "Bernhard", "Lukas", "Dominik"},
      {"Huber", "Gruber", "Bauer", "Wagner", "Pichler", "Steiner", "Moser", "Mayer", "Hofer", "Leitner",
       "Berger", "Fuchs", "Eder", "Fischer", "Schmid", "Winkler", "Weber", "Schwarz", "Maier", "Reiter",
       "Brunner", "Lang", "Wimmer", "Egger", "Aigner", "Haas", "Koller", "Lehner"}};
  return p;
}

// German, French and Italian names share one list, with nothing to mark the language, so a German
// first name may meet a French or Italian surname. With 18 * 26 = 468 pairs it is the smallest of
// the five people lists.
const TPeopleText& SwissPeople() {
  static const TPeopleText p{
      {"Reto", "Beat", "Urs", "Marco", "Fabian", "Silvan", "Adrian", "Pascal", "Mario", "Yves", "Luca", "Stéphane",
       "Raphael", "Simon", "Dario", "Cédric", "Nicolas", "Matthias"},
      {"Meier", "Keller", "Brunner", "Baumann", "Frei", "Zimmermann", "Gerber", "Widmer", "Favre", "Rochat",
       "Bernasconi", "Huber", "Schneider", "Kälin", "Bühler", "Steiner", "Wyss", "Egli", "Marti", "Tanner",
       "Rossi", "Crettenand", "Lüthi", "Moser", "Vogel", "Graf"}};
  return p;
}

// Accents need care when names are added: é, ô and î exist in Windows-1250, but è, ê and à do not,
// so a name spelled with one of those has no byte to become when ToCp1250 converts it. Mathieu and
// Laurent stand in both inner lists, so the bare word does not tell whether it is a first name or
// a surname. The lists allow 20 * 34 = 680 pairs.
const TPeopleText& FrenchPeople() {
  static const TPeopleText p{
      {"Julien", "Nicolas", "Sébastien", "Olivier", "Mathieu", "Jérôme", "Frédéric", "Stéphane", "Cédric",
       "Yannick", "Laurent", "Benoît", "Grégory", "Romain", "Damien", "Anthony", "Karim", "Sylvain", "Fabrice",
       "Ludovic"},
      {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand", "Leroy", "Moreau",
       "Simon", "Laurent", "Lefebvre", "Michel", "Garcia", "Bertrand", "Roux", "Vincent", "Fournier", "Morel",
       "Girard", "Bonnet", "Dupont", "Lambert", "Fontaine", "Rousseau", "Blanc", "Guérin", "Muller", "Henry",
       "Perrin", "Morin", "Mathieu", "Clément"}};
  return p;
}

}  // namespace

// No league table here points at this list. NbaClubs() returns bare clubs, which have no People
// pointer, so code that names players for those clubs has to fetch this list itself. It allows 22
// * 36 = 792 pairs.
const TPeopleText& AmericanPeople() {
  static const TPeopleText p{
      {"Michael", "Kevin", "Tyrone", "Jason", "Chris", "Derrick", "Marcus", "Anthony", "Brandon", "Darnell",
       "Eric", "Jamal", "Terrence", "Andre", "Corey", "Dwayne", "Jerome", "Lamar", "Reggie", "Travis",
       "Vince", "Willie"},
      {"Johnson", "Williams", "Brown", "Jones", "Davis", "Miller", "Wilson", "Moore", "Taylor", "Anderson",
       "Jackson", "White", "Harris", "Thompson", "Robinson", "Walker", "Young", "Allen", "King", "Wright",
       "Scott", "Green", "Baker", "Adams", "Nelson", "Carter", "Mitchell", "Turner", "Phillips", "Campbell",
       "Parker", "Evans", "Edwards", "Collins", "Stewart", "Morris"}};
  return p;
}

// Each league keeps the address of a people list, not a copy. Calling the accessors inside the
// initializer completes those lists before this vector, and since statics are destroyed in reverse
// order of construction, the lists also outlive it. Club names must fit the football file:
// WriteLeaguesSeasonsTeams throws on a team name over 30 characters in Windows-1250. The longest
// here, Olympique Sainte-Croix, has 22.
const std::vector<TLeagueText>& FootballLeagues() {
  // Club order matters, because the first Teams entries make up the first season and the rest
  // start outside it. The first league lists 18 clubs with Teams at 16, so TJ Tatran Lomnice and
  // FK Slavia Čeřovice begin in reserve; the French league has 20 clubs for 18 places. Teams must
  // not exceed the clubs listed. It is even in each league here, which lets a full round pair
  // everyone with nobody left over.
  static const std::vector<TLeagueText> leagues{
      {"Gambrinus liga",
       &CzechPeople(),
       {{"FK Tatran Lipník", 78, 12500},     {"SK Jiskra Dubnice", 74, 9800},
        {"FC Slovan Hradešín", 81, 16200},   {"TJ Sokol Kamenice", 52, 4200},
        {"FK Baník Mostiště", 70, 14000},    {"SK Viktoria Březová", 63, 7600},
        {"FC Dynamo Zálesí", 58, 6100},      {"FK Lokomotiva Olšany", 66, 8800},
        {"SK Hvězda Třebovice", 61, 5900},   {"FC Spartak Rokytnice", 55, 5200},
        {"FK Meteor Vlčnov", 49, 3800},      {"SK Slavoj Bystřice", 68, 10400},
        {"FC Union Polná", 57, 4700},        {"FK Rapid Nové Dvory", 60, 6800},
        {"SK Kovostroj Hořice", 53, 5500},   {"FC Jiskra Skalná", 47, 3600},
        {"TJ Tatran Lomnice", 62, 6300},     {"FK Slavia Čeřovice", 59, 5000}},
       16},
      {"T-Mobile Bundesliga",
       &AustrianPeople(),
       {{"SV Grünbach", 80, 15000},          {"FC Kaltenbrunn", 72, 11200},
        {"SC Hohenwart", 65, 8000},          {"ASK Seewalchen", 58, 6500},
        {"SK Sturm Lindau", 76, 13600},      {"FC Wacker Mühlberg", 69, 9900},
        {"SV Ried am Bach", 55, 5600},       {"Austria Tannheim", 74, 12800},
        {"LASK Obertal", 63, 9300},          {"SC Weißenstein", 51, 4800},
        {"FC Admira Kronau", 60, 7700},      {"SV Schwanberg", 48, 4100},
        {"Union Altmünster", 57, 5900},      {"FC Blau-Weiß Steinach", 62, 8400},
        {"SK Vorwärts Rosental", 53, 5100},  {"SV Eintracht Gmünd", 50, 4600},
        {"FC Pinzgau Zell", 64, 7200},       {"ATSV Hallein Süd", 56, 5300}},
       16},
      {"Axpo Super League",
       &SwissPeople(),
       {{"FC Aarwangen", 77, 14500},         {"BSC Seeland", 81, 18000},
        {"FC Lorzental", 63, 7400},          {"FC Weinfelden", 58, 6000},
        {"FC Carouge-Lac", 70, 11800},       {"FC Emmental", 55, 5200},
        {"AC Valle Maggia", 61, 6600},       {"FC Rheintal", 66, 8100},
        {"Neuchâtel Montagnes", 72, 12000},  {"FC Zugerberg", 59, 6300},
        {"SC Brüttisellen", 50, 4300},       {"FC Jura-Nord", 53, 4900},
        {"Étoile Lausanne-Ouest", 68, 9500}, {"FC Glarnerland", 47, 3900},
        {"FC Obersee", 57, 5600},            {"Vevey-Riviera", 52, 5000},
        {"FC Pilatus", 64, 7800},            {"FC Linth", 54, 4700}},
       16},
      {"Ligue 1 Orange",
       &FrenchPeople(),
       {{"Olympique Valmont", 82, 42000},    {"AS Saint-Aubin", 75, 33000},
        {"FC Roche-Noire", 66, 21000},     {"Stade Montclair", 71, 28500},
        {"RC Beaulieu", 69, 25000},          {"SC Bastide", 58, 16000},
        {"US Côte d'Opale", 61, 18500},      {"FC Vallée du Lot", 55, 14000},
        {"AJ Hauteville", 63, 19000},        {"En Avant Castelnau", 60, 17500},
        {"Stade Armorique", 67, 23500},      {"OGC Calanques", 73, 30000},
        {"Racing Belfontaine", 64, 20500},   {"AS Mont-Ventoux", 56, 15000},
        {"FC Val de Loire", 59, 16500},      {"Olympique Sainte-Croix", 62, 18000},
        {"SM Basse-Seine", 57, 15500},       {"US Marais", 53, 12000},
        {"Champagne FC", 65, 21500},         {"LB Bretagne-Sud", 54, 13000}},
       18},
  };
  return leagues;
}

// All 14 clubs play, as Teams is 14 too, so there is no reserve as in football. A club appended
// without raising Teams would start outside the first season, and Teams raised without a new club
// would reach past the list. Several towns also have a football club, but the entries are
// independent: HC Lipník has strength 76 and FK Tatran Lipník 78, and changing one leaves the
// other alone.
const TLeagueText& HockeyLeague() {
  static const TLeagueText league{"Hokejová extraliga",
                                  &CzechPeople(),
                                  {{"HC Lipník", 76, 8200},
                                   {"HC Dukla Hradešín", 81, 9500},
                                   {"HC Slovan Mostiště", 70, 7400},
                                   {"HC Kometa Březová", 64, 6100},
                                   {"HC Lokomotiva Olšany", 59, 5200},
                                   {"HC Baník Třebovice", 67, 6900},
                                   {"HC Spartak Rokytnice", 55, 4800},
                                   {"HC Jiskra Bystřice", 73, 7800},
                                   {"HC Tatran Polná", 52, 4300},
                                   {"HC Rapid Nové Dvory", 61, 5600},
                                   {"HC Zbrojovka Hořice", 57, 5000},
                                   {"HC Meteor Vlčnov", 50, 3900},
                                   {"HC Dynamo Zálesí", 63, 5800},
                                   {"HC Motor Kamenice", 68, 7100}},
                                  14};
  return league;
}

// A plain list of 30 clubs, without the league name, people pointer or season size that
// TLeagueText holds, so a caller has to supply those itself. Strengths run from 50 to 84. Two
// clubs share Los Angeles, so the full name is needed to tell clubs apart, not the city. Names go
// into a VARCHAR(50) column in WriteNba; the longest here have 21 characters.
const std::vector<TClubText>& NbaClubs() {
  static const std::vector<TClubText> clubs{
      {"Atlanta Peaches", 55, 18000},        {"Boston Minutemen", 72, 18600},
      {"New York Skyliners", 61, 19700},     {"Philadelphia Founders", 66, 20300},
      {"Toronto Northmen", 58, 19800},       {"Chicago Windrunners", 63, 21000},
      {"Cleveland Forgers", 69, 20500},      {"Detroit Motors", 80, 22000},
      {"Indiana Racers", 74, 18300},         {"Milwaukee Brewmasters", 57, 18700},
      {"Miami Flamingos", 79, 19600},        {"Orlando Gators", 60, 17200},
      {"Charlotte Monarchs", 50, 19000},     {"Washington Statesmen", 67, 20200},
      {"New Jersey Shoremen", 62, 19900},    {"Dallas Wranglers", 77, 19200},
      {"Houston Orbiters", 71, 18300},       {"San Antonio Alamos", 84, 18800},
      {"Memphis Blues", 68, 18100},          {"New Orleans Jazzmen", 53, 17200},
      {"Denver Peaks", 70, 19100},           {"Utah Canyons", 56, 19900},
      {"Minnesota Lumberjacks", 64, 19300},  {"Portland Pioneers", 54, 19900},
      {"Seattle Rainmakers", 73, 17100},     {"Los Angeles Stars", 59, 19000},
      {"Los Angeles Palms", 65, 19000},      {"Phoenix Firebirds", 83, 18400},
      {"Sacramento Gold", 75, 17300},        {"Golden State Surfers", 58, 19600}};
  return clubs;
}

// Placeholders must get values that suit the Czech around them. The dot in "{minute}. minutě"
// marks an ordinal, so the value is a bare number: 23 gives "v 23. minutě". The form "{points}
// bodů" is the one Czech uses from five upwards, so a score of 2 would read wrongly. Both
// first-goal groups use {minute} and {scorer} in each phrase. The wording speaks of halves and of
// three points for a win, so it fits football and not the three periods of hockey.
const TReportText& ReportText() {
  // The 15 groups are matched to the members of TReportText by position alone. They all have the
  // same type, so a group moved or left out shifts phrases into the wrong member without a compile
  // error; keep the order of the struct. Neighbouring literals without a comma join into one
  // string. LongParagraphs relies on this, building each of its 13 paragraphs from two literals,
  // the first ending in a space. Elsewhere a lost comma would silently fuse two phrases.
  static const TReportText r{
      // FirstGoalHome
      {"Domácí začali aktivně a v {minute}. minutě se prosadil {scorer}, který zakončil přesnou střelou k tyči.",
       "Úvod patřil spíše hostům, skórovali však domácí: v {minute}. minutě poslal míč hlavou do sítě {scorer}.",
       "Domácí tlačili od prvních minut a odměna přišla v {minute}. minutě, kdy se z hranice šestnáctky trefil {scorer}.",
       "Po rohovém kopu v {minute}. minutě se nejlépe zorientoval {scorer} a otevřel skóre.",
       "V {minute}. minutě prošel po levé straně {scorer} a nedal brankáři šanci."},
      // FirstGoalAway
      {"Hosté hráli ukázněně a v {minute}. minutě překvapivě udeřil {scorer}.",
       "Domácí sice měli více ze hry, jenže v {minute}. minutě využil zaváhání obrany {scorer} a hosté vedli.",
       "Rychlý protiútok v {minute}. minutě zakončil {scorer} a hosté se ujali vedení.",
       "V {minute}. minutě zahrávali hosté přímý kop a {scorer} jej usměrnil až za záda brankáře."},
      // GoallessHalf
      {"První poločas nabídl jen málo šancí a do kabin se šlo za bezbrankového stavu.",
       "Obě mužstva začala opatrně, hra se odehrávala hlavně ve středu hřiště a poločas skončil bez branek.",
       "Do přestávky zůstala obě čistá konta, nejblíže gólu byli hosté, jejichž střelu zastavilo břevno."},
      // HomeWin
      {"Domácí si vedení pohlídali a připsali si zasloužené tři body.",
       "Ve druhém poločase měli domácí hru pevně v rukou a výhru dotáhli do konce.",
       "Hosté se sice snažili o vyrovnání, proti dobře postavené obraně domácích ale neměli recept."},
      // AwayWin
      {"Cenné tři body si odvážejí hosté, kteří byli v koncovce důraznější.",
       "Domácí se se soupeřem dlouho přetahovali o kontrolu nad hrou, body ale nakonec slaví hosté.",
       "Hosté vsadili na rychlé brejky a jejich plán vyšel beze zbytku."},
      // Draw
      {"Dělba bodů odpovídá průběhu utkání, v němž ani jeden tým nedokázal převahu proměnit.",
       "Závěr patřil domácím, vítěznou branku však už nepřidali a utkání skončilo smírně.",
       "Obě mužstva měla šance na vítězství, nakonec se ale rozešla smírně."},
      // GoallessDraw
      {"Bezbrankovou remízu sledovalo {crowd} diváků, kteří se gólu nedočkali.",
       "Bez branek skončilo utkání, v němž vynikli především oba brankáři.",
       "Utkání se neslo v bojovném duchu, gól ale nepadl ani jeden."},
      // BigWin
      {"Jednoznačný výsledek odpovídá tomu, co se dělo na hřišti: poražení se z vlastní poloviny dostávali jen výjimečně.",
       "Vítězové předvedli nejlepší výkon sezóny a soupeře doslova přejeli."},
      // Turnaround
      {"Po změně stran se však obraz hry obrátil.",
       "Druhý poločas ale přinesl úplně jiný zápas.",
       "Po přestávce nastoupil soupeř s větší chutí a hra se otočila."},
      // CoachWin
      {"„Kluci odvedli velký kus práce, výhra je zasloužená,“ pochvaloval si trenér vítězů.",
       "„Jsem rád, že jsme potvrdili dobrou formu z tréninku,“ řekl po zápase trenér vítězného týmu.",
       "„Tři body jsou to hlavní, hra se dá ještě zlepšit,“ hodnotil střídmě trenér vítězů."},
      // CoachLoss
      {"„Dnes jsme na soupeře neměli, musíme se z toho rychle oklepat,“ uznal trenér poražených.",
       "„Rozhodly individuální chyby, které si na této úrovni nemůžeme dovolit,“ litoval trenér poražených.",
       "„Soupeř byl v koncovce lepší, blahopřeji mu,“ řekl trenér poraženého celku."},
      // CoachDraw
      {"„Bod bereme, i když jsme chtěli víc,“ konstatoval trenér domácích.",
       "„Remíza je spravedlivá, obě mužstva nechala na hřišti všechno,“ shodli se oba trenéři.",
       "„Kdybychom proměnili šance z první půle, mohli jsme vyhrát,“ mrzelo trenéra hostů."},
      // Referees
      {"Vrba", "Hrubeš", "Matějka", "Slanina", "Kubíček", "Pavlas", "Jehlička", "Doubrava"},
      // NbaLines
      {"{home} – {away}: nejvíce bodů zaznamenal {player} ({points}).",
       "Zápas rozhodla až čtvrtá čtvrtina, v níž se střelecky prosadil {player} ({points} bodů).",
       "{player} vedl svůj tým {points} body a přidal i deset doskoků.",
       "Domácí měli navrch pod košem, hostům nepomohlo ani {points} bodů, které nastřílel {player}.",
       "Hvězdou večera byl {player}, který si připsal {points} bodů."},
      // LongParagraphs
      {"Poslední kolo sezóny přilákalo do hlediště {crowd} diváků. Už před úvodním výkopem se na tribunách zpívalo "
       "a domácí fanoušci připravili choreografii přes celou hlavní tribunu, kterou ocenili i příznivci hostů.",
       "Trenér domácích poslal do hry stejnou sestavu jako před týdnem, jen na postu stopera nahradil zraněného "
       "kapitána mladík z vlastní líhně. Hosté naopak sáhli po třech změnách a hráli s jediným útočníkem na hrotu.",
       "Úvodní čtvrthodina se hrála převážně ve středu hřiště. Obě mužstva se vzájemně oťukávala, nikdo nechtěl "
       "riskovat a první střela na branku přišla až po dvaceti minutách, kdy ji brankář bez potíží chytil.",
       "Velkou porci práce odvedli oba středoví záložníci {home}, kteří přerušili většinu útoků soupeře ještě před "
       "vápnem a rozehrávali rychle a přesně do stran. Hosté z {away} se přes jejich hradbu prosazovali jen obtížně.",
       "Rozhodčí měl zápas po celou dobu pevně v rukou. Žluté karty rozdal jen dvě, obě za zdržování hry, a "
       "sporné situace ve vápně posoudil správně, jak potvrdil i záznam, který si po zápase prohlédli oba trenéři.",
       "Ve druhé půli přidali hosté na důrazu a několikrát zahrozili ze standardních situací. Domácí obrana ale "
       "hrála soustředěně, a když už se míč dostal k brance, vždy ho některý z obránců včas odvrátil.",
       "Závěrečné minuty přinesly nervózní hru na obou stranách. Hosté vsadili na dlouhé míče za obranu, domácí "
       "se snažili držet míč u rohového praporku a každé přerušení hry doprovázel hlasitý pískot z ochozů.",
       "Po závěrečném hvizdu poděkovali hráči obou týmů fanouškům za podporu v celé sezóně. Kabiny ožily "
       "oslavami i zklamáním a vedení {home} oznámilo, že se kádr před další sezónou jen málo změní.",
       "Statistiky potvrdily vyrovnaný průběh: domácí vyslali na branku o dvě střely více, hosté zase častěji "
       "kopali rohy. Držení míče se po celý zápas pohybovalo kolem poloviny a fauly byly rozděleny rovnoměrně.",
       "Mezi nejlepší hráče utkání patřil levý obránce {away}, který ubránil svého protihráče, a navíc se "
       "několikrát odvážně zapojil do útoku. Jeho centry ale spoluhráči v pokutovém území nedokázali využít.",
       "Hrací plocha byla po týdnu dešťů těžká a míč na ní často skákal. Správci stadionu ji přesto připravili "
       "tak dobře, že se na ní dalo kombinovat, a rozhodčí nemusel o konání zápasu vůbec uvažovat.",
       "V lavicích náhradníků se tentokrát sešla řada mladých hráčů. Trenéři dali šanci hned třem debutantům "
       "a jeden z nich si v posledních minutách připsal první střelu na branku v nejvyšší soutěži.",
       "Na tiskové konferenci se oba trenéři shodli, že sezóna přinesla mnoho poučení. Největší rezervy vidí v "
       "proměňování šancí a v soustředění v závěrech zápasů, kde jejich mužstva ztratila nejvíce bodů."}};
  return r;
}

// TArticleText::Category counts from 1, so category 3 is element 2, "Zahraniční ligy", and 0 is
// not a valid category. Inserting or reordering names would move existing articles to another
// section; append new ones at the end. The first entry repeats the name of the first football
// league as a separate literal, so renaming one does not rename the other. The names go into a
// VARCHAR(35) column.
const std::vector<const char*>& Categories() {
  static const std::vector<const char*> c{"Gambrinus liga", "Reprezentace", "Zahraniční ligy",
                                          "Přestupy a posily", "Mládež a ženy", "Rozhovory"};
  return c;
}

// TArticleText holds its author as text, not as a position in this list, so reordering these names
// does not reassign articles that carry their own author. The autor column that WriteArticles
// creates holds 50 characters.
const std::vector<const char*>& Authors() {
  static const std::vector<const char*> a{"Jan Kovář", "Petra Málková", "Miroslav Šedivý", "Tomáš Hrubý",
                                          "Lenka Vondrová"};
  return a;
}

}  // namespace sample_data
