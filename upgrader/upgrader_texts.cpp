/*
 * Turns a locale name into a system language id, that id into one of the table's languages, and
 * the language into a base number for text ids. SetTextLanguage stores the base, and GetText and
 * FormatText add a text number to it and go through LoadUpgraderString. The base is the only state
 * that changes, so a new language affects the texts loaded after it, not strings already handed
 * out.
 */
#include "upgrader/upgrader_texts.h"

#include <atomic>
#include <cstdlib>

#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"
#include "upgrader/upgrader_text_table.h"

namespace {

// Primary language ids of wlEnglish .. wlMalay.
constexpr Word kPrimaryIds[24] = {0x09, 0x19, 0x07, 0x0C, 0x0A, 0x16, 0x16, 0x10, 0x13, 0x06, 0x1D, 0x0B,
                                  0x25, 0x22, 0x05, 0x0E, 0x18, 0x03, 0x2D, 0x36, 0x04, 0x04, 0x21, 0x3E};

// Starts at the English block, so texts can be loaded before a language is set.
std::atomic<Integer> gBase{41000};

}  // namespace

namespace upgrader {

// Portuguese and Chinese are settled by sub-language before the loop, because their primary ids
// stand twice in kPrimaryIds and the loop would stop at the first. For example, 0x0804 splits into
// primary 0x04 and sub 2, which is simplified Chinese.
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
  // With no "." or "@" after the territory the count wraps to a huge number, and substr then stops
  // at the end of the text.
  if (size_t u = Locale.find('_'); u != std::string::npos)
    territory = UpperCase(Locale.substr(u + 1, Locale.find_first_of(".@", u) - u - 1));
  struct Entry {
    const char* Code;
    Word Primary;
  };
  // "sk" and "pl" give ids that kPrimaryIds lacks, so LanguageOfLangID answers English for them.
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
  // An empty variable counts as unset. The first non-empty one decides, even if its locale is
  // unknown.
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

WideString LoadUpgraderString(Integer Id) {
  switch (Id) {
    case kAppTitleEntry: return u"<AppTitle>";
    case kDefaultTitleWordEntry: return u"Project";
    case kAutoUpgraderEntry: return u"AutoUpgrader";
    default: break;
  }
  if (Id < 41000 || Id >= 41000 + kUpgraderLanguageCount * 50) return u"";
  // Id 41719 gives language 15 and text 19. Blocks are 50 wide but hold 31 texts, so numbers 31 to
  // 49 yield "".
  const Integer language = (Id - 41000) / 50 + 1, k = (Id - 41000) % 50;
  if (k >= kUpgraderTextCount) return u"";
  return Utf8ToWide(UpgraderTextTable(language)[k]);
}

WideString GetText(int K) { return LoadUpgraderString(TextBase() + K); }

WideString FormatText(int K, TVarRecs Args) { return WideFormat(GetText(K), Args); }

}  // namespace upgrader
