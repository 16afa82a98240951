#include "upgrader/upgrader_texts.h"

#include <atomic>
#include <cstdlib>

#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"

namespace {

// The 31 texts, written here in UTF-8 and handed out in 1250.
const char* const kEnglish[31] = {
    "Application update wizard",
    "Downloading files...",
    "Upgrade completed!",
    "Current file",
    "All files",
    "Downloading file from",
    "File size: %.1f Kb",
    "Transfer rate: %.1f Kb/s",
    "Estimated time left: %d:%.2d:%.2d",
    "Downloading %d of %d",
    "The update of %s has been successfully completed.\r\rPress the OK button to restart program.",
    "Enter password",
    "User Name",
    "Password",
    "&Yes",
    "&No",
    "&OK",
    "&Cancel",
    "&Next >",
    "&Later",
    "Warning",
    "Error",
    "Preparing. . .",
    "A newer version of %s was released.\n%s\nDo you want to update your version with the latest one?",
    "Newer version not found. You actually are\rusing most recent version of this program.",
    "File which contains upgrade information was not found on developer's site.",
    "Host %s unreachable.\r\rPlease check your Internet connection and\rtry to upgrade this software again later.",
    "The update is not completed.\rWould you like to abort upgrading?",
    "File %s not found or inaccessible.\r\rTry to skip this file and continue upgrade?",
    ("Access to remote file \"%s\" is password protected.\n\nPlease enter your username and password (received after "
    "registration) to continue software upgrade."),
    "Connection with remote server lost.\r\rPlease restore connection and try to\rupgrade this software again later.",
};

const char* const kCzech[31] = {
    "Průvodce aktualizace programu",
    "Stahuji soubory...",
    "Aktualizace dokončena!",
    "Nynější soubor",
    "Všechny soubory",
    "Stahuji soubor z",
    "Velikost souboru: %.1f Kb",
    "Rychlost stahování: %.1f Kb/s",
    "Odhad zbývajícího času: %d:%.2d:%.2d",
    "Stahování %d z %d",
    "Aktualizace programu %s byla úspěšně dokončena.\r\rZmáčkněte OK pro restart programu.",
    "Vložte heslo",
    "Uživatelské jméno",
    "Heslo",
    "&Ano",
    "&Ne",
    "&OK",
    "&Zruš",
    "&Další >",
    "&Později",
    "Upozornění",
    "Chyba",
    "Připravuji. . .",
    "Novější verze programu %s byla vydána.\n%s\nChcete aktualizovat vaši verzi novou?",
    "Novější verze nenalezena. Právě\rpoužíváte nejnovější verzi tohoto programu.",
    "Soubor, který obsahuje informace o aktualizaci, nebyl nalezen u výrobce.",
    ("Host %s je nedosažitelný.\r\rProsím, zkontrolujte vaše připojení na Internet a\rzkuste aktualizovat program "
    "znovu později."),
    "Aktulalizace není dokončena.\rChcete přerušit aktualizaci?",
    "Soubor %s nenalezený nebo nedosažitelný.\r\rZkusit přeskočit tento soubor a pokračovat v aktualizaci?",
    ("Přistup ke vzdálenému souboru \"%s\" je chráněn heslem.\n\nProsím vložte vaše uživatelské jméno a heslo "
    "(obdržené po registraci) pro pokračování v aktualizaci."),
    ("Spojení se vzdáleným serverem bylo ztraceno.\r\rProsím, obnovte spojení a zkuste\r tento program aktualizovat "
    "znovu později."),
};

// Primary language ids of wlEnglish .. wlMalay.
constexpr Word kPrimaryIds[24] = {0x09, 0x19, 0x07, 0x0C, 0x0A, 0x16, 0x16, 0x10, 0x13, 0x06, 0x1D, 0x0B,
                                  0x25, 0x22, 0x05, 0x0E, 0x18, 0x03, 0x2D, 0x36, 0x04, 0x04, 0x21, 0x3E};

std::atomic<Integer> gBase{41000};

}  // namespace

namespace upgrader {

TauAutoUpgraderLanguage LanguageOfLangID(Word LangID) {
  const Word primary = LangID & 0x3FF, sub = static_cast<Word>(LangID >> 10);
  if (primary == 0x16) return sub == 1 ? wlPortugueseBrazilian : wlPortuguese;
  if (primary == 0x04) return sub == 2 ? wlChineseSimplified : wlChineseTraditional;
  for (int i = 0; i < 24; ++i)
    if (kPrimaryIds[i] == primary) return static_cast<TauAutoUpgraderLanguage>(i + 1);
  return wlEnglish;
}

Word LangIDOfLocaleName(const std::string& Locale) {
  // "cs_CZ.UTF-8", "pt_BR", "zh_CN@x": language, then the territory.
  std::string language = LowerCase(Locale.substr(0, Locale.find_first_of("_.@")));
  std::string territory;
  if (size_t u = Locale.find('_'); u != std::string::npos)
    territory = UpperCase(Locale.substr(u + 1, Locale.find_first_of(".@", u) - u - 1));
  struct Entry {
    const char* Code;
    Word Primary;
  };
  static const Entry kCodes[] = {{"en", 0x09}, {"ru", 0x19}, {"de", 0x07}, {"fr", 0x0C}, {"es", 0x0A}, {"pt", 0x16},
                                 {"it", 0x10}, {"nl", 0x13}, {"da", 0x06}, {"sv", 0x1D}, {"fi", 0x0B}, {"et", 0x25},
                                 {"uk", 0x22}, {"cs", 0x05}, {"hu", 0x0E}, {"ro", 0x18}, {"ca", 0x03}, {"eu", 0x2D},
                                 {"af", 0x36}, {"zh", 0x04}, {"id", 0x21}, {"ms", 0x3E}, {"sk", 0x1B}, {"pl", 0x15}};
  for (const Entry& e : kCodes) {
    if (language != e.Code) continue;
    Word sub = 1;
    if (e.Primary == 0x16) sub = territory == "BR" ? 1 : 2;
    if (e.Primary == 0x04) sub = territory == "CN" || territory == "SG" ? 2 : 1;
    return static_cast<Word>(e.Primary | (sub << 10));
  }
  return 0x0409;
}

Word SystemDefaultLangID() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return LangIDOfLocaleName(v);
  }
  return 0x0409;
}

void SetTextLanguage(TauAutoUpgraderLanguage Language) {
  if (Language == wlAuto) Language = LanguageOfLangID(SystemDefaultLangID());
  gBase = (static_cast<Integer>(Language) - 1) * 50 + 41000;
}

Integer TextBase() { return gBase; }

std::string LoadUpgraderString(Integer Id) {
  switch (Id) {
    case kAppTitleEntry: return "<AppTitle>";
    case kDefaultTitleWordEntry: return "Project";
    case kAutoUpgraderEntry: return "AutoUpgrader";
    default: break;
  }
  if (Id < 41000 || Id >= 41000 + 24 * 50) return "";
  const Integer language = (Id - 41000) / 50 + 1, k = (Id - 41000) % 50;
  if (k > 30) return "";
  // Only English and Czech are written out; the other languages read English.
  const char* text = language == wlCzech ? kCzech[k] : kEnglish[k];
  return Utf8ToAnsi(text);
}

std::string GetText(int K) { return LoadUpgraderString(TextBase() + K); }

std::string FormatText(int K, TVarRecs Args) { return Format(GetText(K), Args); }

}  // namespace upgrader
