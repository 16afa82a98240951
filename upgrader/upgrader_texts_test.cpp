/*
 * Checks how the language is chosen from the environment and whether the text table is consistent
 * across its languages. The table kLanguages drives both: once from language ids and locale names
 * to the text base, once through the texts of each language block. The remaining tests compare
 * chosen texts with exact literals, in UTF-16 and in the program's code page. The language is
 * process-wide, so the tests that change it set English again at their end.
 */
#include "upgrader/upgrader_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "platform/rtl/code_page.h"
#include "upgrader/upgrader_text_table.h"

namespace {

using namespace upgrader;

// Each language with a system language id that names it (primary id in
// the low 10 bits, sub-language above) and a locale name that gives that id.
struct TLanguageCase {
  TauAutoUpgraderLanguage Language;
  Word LangID;
  const char* Locale;
};
// Has one row per language, in the order of the enumeration without wlAuto. A new language needs a
// row here, or the count check in the first test fails.
const TLanguageCase kLanguages[] = {
    {wlEnglish, 0x0409, "en_US.UTF-8"},       {wlRussian, 0x0419, "ru_RU.UTF-8"},
    {wlGerman, 0x0407, "de_DE.UTF-8"},        {wlFrench, 0x040C, "fr_FR.UTF-8"},
    {wlSpanish, 0x0C0A, "es_ES.UTF-8"},       {wlPortuguese, 0x0816, "pt_PT.UTF-8"},
    {wlPortugueseBrazilian, 0x0416, "pt_BR.UTF-8"}, {wlItalian, 0x0410, "it_IT.UTF-8"},
    {wlDutch, 0x0413, "nl_NL.UTF-8"},         {wlDanish, 0x0406, "da_DK.UTF-8"},
    {wlSwedish, 0x041D, "sv_SE.UTF-8"},       {wlFinnish, 0x040B, "fi_FI.UTF-8"},
    {wlEstonian, 0x0425, "et_EE.UTF-8"},      {wlUkrainian, 0x0422, "uk_UA.UTF-8"},
    {wlCzech, 0x0405, "cs_CZ.UTF-8"},         {wlHungarian, 0x040E, "hu_HU.UTF-8"},
    {wlRomanian, 0x0418, "ro_RO.UTF-8"},      {wlCatalan, 0x0403, "ca_ES.UTF-8"},
    {wlBasque, 0x042D, "eu_ES.UTF-8"},        {wlAfrikaans, 0x0436, "af_ZA.UTF-8"},
    {wlChineseTraditional, 0x0404, "zh_TW.UTF-8"}, {wlChineseSimplified, 0x0804, "zh_CN.UTF-8"},
    {wlIndonesian, 0x0421, "id_ID.UTF-8"},    {wlMalay, 0x043E, "ms_MY.UTF-8"},
};

// The locale variables cleared for the test's own and given back after.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // The values are copied into strings before anything is unset, since the pointers from getenv
  // need not outlive a change of the environment.
  void SetUp() override {
    for (const char* name : kNames)
      if (const char* v = getenv(name)) FSaved.emplace_back(name, v);
    for (const char* name : kNames) unsetenv(name);
  }
  // Variables that were not set before are missing from FSaved and so stay unset. English is
  // restored because the text base outlives the fixture.
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : FSaved) setenv(name.c_str(), value.c_str(), 1);
    SetTextLanguage(wlEnglish);
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::string>> FSaved;
};

TEST_F(LocaleEnvironment, AutoTakesEachLanguageFromTheSystemLanguage) {
  ASSERT_EQ(std::size(kLanguages), 24u);
  for (const TLanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.Locale);
    EXPECT_EQ(LanguageOfLangID(c.LangID), c.Language);
    // Only the primary id is compared, because the sub-language may differ: Spanish is listed as
    // 0x0C0A (sub 3), while "es_ES" gives sub 1, or 0x040A.
    EXPECT_EQ(LangIDOfLocaleName(c.Locale) & 0x3FF, c.LangID & 0x3FF);
    // LANG is the last variable looked at, so it decides only because SetUp cleared the other two.
    setenv("LANG", c.Locale, 1);
    SetTextLanguage(wlAuto);
    EXPECT_EQ(TextBase(), (static_cast<Integer>(c.Language) - 1) * 50 + 41000);
  }
  // The variants by sub-language, and languages the table lacks.
  struct Case {
    Word LangID;
    TauAutoUpgraderLanguage Language;
  } cases[] = {
      {0x0809, wlEnglish},  {0x0C04, wlChineseTraditional}, {0x1004, wlChineseTraditional},
      {0x0416, wlPortugueseBrazilian}, {0x0816, wlPortuguese}, {0x041B, wlEnglish},  // Slovak
      {0x0415, wlEnglish},  {0x0000, wlEnglish},
  };
  // Chinese is simplified only for sub 2: 0x0C04 and 0x1004 carry subs 3 and 4 and come out
  // traditional. Other languages ignore the sub-language, as 0x0809 shows.
  for (const Case& c : cases) EXPECT_EQ(LanguageOfLangID(c.LangID), c.Language) << std::hex << c.LangID;
  // The first of the variables that is set decides; an unknown locale is English.
  setenv("LANG", "ru_RU.UTF-8", 1);
  // LC_MESSAGES is looked at before LANG, so Chinese wins over the Russian set above.
  setenv("LC_MESSAGES", "zh_CN.GB18030", 1);
  SetTextLanguage(wlAuto);
  EXPECT_EQ(TextBase(), 42050);  // Chinese (simplified)
  // An unknown locale in LC_ALL does not pass the choice on to LC_MESSAGES; it gives English at
  // once.
  setenv("LC_ALL", "xx_YY", 1);
  SetTextLanguage(wlAuto);
  EXPECT_EQ(TextBase(), 41000);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  SetTextLanguage(wlAuto);
  EXPECT_EQ(TextBase(), 41000);
}

// What a text's arguments and layout are: its directives and its line
// breaks, in order.
std::string Shape(const WideString& Text) {
  // Builds a comparable summary: a text "%.1f KB\r\n" becomes "%.1f CR LF ". Two texts with equal
  // summaries take the same arguments in the same order, which matters because FormatText passes
  // one argument list whatever the language.
  std::string shape;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'\r') shape += "CR ";
    if (Text[i] == u'\n') shape += "LF ";
    if (Text[i] != u'%') continue;
    // The scan passes over dots and digits and stops on the directive's letter, which the
    // substring below includes.
    size_t end = i + 1;
    while (end < Text.size() && (Text[end] == u'.' || (Text[end] >= u'0' && Text[end] <= u'9'))) ++end;
    shape += WideToAnsi(Text.substr(i, end - i + 1)) + " ";
    // Resumes on the directive's letter, and the loop's increment then steps past it.
    i = end;
  }
  return shape;
}

// Walks the blocks by id, without setting the language, so it leaves the process-wide base alone.
TEST(UpgraderTexts, EveryLanguageHasEveryTextWithTheEnglishArgumentsAndBreaks) {
  const Integer english = 41000;
  for (const TLanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.Locale);
    const Integer base = (static_cast<Integer>(c.Language) - 1) * 50 + 41000;
    int sameAsEnglish = 0;
    std::set<WideString> texts;
    for (int k = 0; k < kUpgraderTextCount; ++k) {
      const WideString text = LoadUpgraderString(base + k);
      // Stops the test at once, since an empty text would make the checks after it meaningless.
      ASSERT_FALSE(text.empty()) << k;
      EXPECT_EQ(text.find(u'\uFFFD'), WideString::npos) << k;  // written in well-formed UTF-8
      EXPECT_EQ(Shape(text), Shape(LoadUpgraderString(english + k))) << k << ": " << WideToUtf8(text);
      // The comparison adds 1 for a text equal to the English one; for English itself this reaches
      // 31, hence the exemption below.
      sameAsEnglish += text == LoadUpgraderString(english + k);
      texts.insert(text);
    }
    // A translation, not the English table again ("&OK", "Error"... may stay).
    if (c.Language != wlEnglish) {
      EXPECT_LE(sameAsEnglish, 4);
    }
    // No text stands for two (Yes and No, for one, stay apart).
    EXPECT_EQ(texts.size(), static_cast<size_t>(kUpgraderTextCount));
    // Each button has one accelerator, and the buttons of a window differ in it.
    auto accel = [&](int k) {
      const WideString text = LoadUpgraderString(base + k);
      const size_t at = text.find(u'&');
      EXPECT_NE(at, WideString::npos) << k;
      EXPECT_EQ(text.find(u'&', at + 1), WideString::npos) << k;
      const char16_t key = at + 1 < text.size() ? text[at + 1] : u'\0';
      // Small Latin letters are folded to capitals, so "&y" and "&Y" count as the same key. Other
      // letters are compared as they stand.
      return key >= u'a' && key <= u'z' ? static_cast<char16_t>(key - u'a' + u'A') : key;
    };
    for (int k = txYes; k <= txLater; ++k) accel(k);
    EXPECT_NE(accel(txYes), accel(txLater));    // the question
    EXPECT_NE(accel(txNext), accel(txCancel));  // the wizard
    EXPECT_NE(accel(txOK), accel(txCancel));    // the completed wizard, the password window
    // The first number after the 31 texts must be empty and not run on into the next language.
    EXPECT_EQ(LoadUpgraderString(base + kUpgraderTextCount), u"");
  }
  EXPECT_EQ(LoadUpgraderString(40997), u"<AppTitle>");
  EXPECT_EQ(LoadUpgraderString(40999), u"AutoUpgrader");
  EXPECT_EQ(LoadUpgraderString(39000), u"");
  // 41000 + 24 * 50 is 42200, the first id after the last language's block.
  EXPECT_EQ(LoadUpgraderString(41000 + 24 * 50), u"");
}

TEST(UpgraderTexts, CyrillicAndChineseComeWholeWhereTheCodePageHasNone) {
  struct Case {
    TauAutoUpgraderLanguage Language;
    char16_t First, Last;  // the script's block
  } cases[] = {{wlRussian, 0x0400, 0x04FF},
               {wlUkrainian, 0x0400, 0x04FF},
               {wlChineseTraditional, 0x4E00, 0x9FFF},
               {wlChineseSimplified, 0x4E00, 0x9FFF}};
  for (const Case& c : cases) {
    SetTextLanguage(c.Language);
    const WideString caption = GetText(txWizardCaption);
    int inScript = 0;
    // Counts the characters inside the script's block; blanks and Latin letters add nothing.
    for (char16_t ch : caption) inScript += ch >= c.First && ch <= c.Last;
    EXPECT_GE(inScript, 4) << WideToUtf8(caption);
    // The code page holds none of them: only the wide road shows them.
    EXPECT_NE(WideToAnsi(caption).find('?'), std::string::npos);
  }
  SetTextLanguage(wlRussian);
  EXPECT_EQ(FormatText(txDownloadingNofM, {2, 4}), u"Загрузка 2 из 4");
  EXPECT_EQ(FormatText(txFileNotFound, {"basket.abs"}).substr(0, 22), u"Файл basket.abs не най");
  SetTextLanguage(wlChineseSimplified);
  // The arguments 1, 2 and 3 come out as 1:02:03, so minutes and seconds are padded to two digits.
  EXPECT_EQ(FormatText(txTimeLeft, {1, 2, 3}), u"预计剩余时间：1:02:03");
  EXPECT_EQ(FormatText(txCompletedNote, {"Velto"}), u"Velto 已成功完成更新。\r\r请按“确定”按钮重新启动程序。");
  SetTextLanguage(wlEnglish);
}

// Expected code-page texts are written as hex escapes. Some literals are split, as in "\xe8"
// "ena", because a hex escape takes in all hex digits that follow and would swallow the "e".
TEST(UpgraderTexts, EnglishAndCzechAreTheGivenTextsByteForByte) {
  SetTextLanguage(wlCzech);
  EXPECT_EQ(TextBase(), 41700);
  EXPECT_EQ(GetText(txError), u"Chyba");
  // python3: "Průvodce aktualizace programu".encode("cp1250")
  EXPECT_EQ(WideToAnsi(GetText(txWizardCaption)), "Pr\xf9vodce aktualizace programu");
  EXPECT_EQ(WideToAnsi(GetText(txNotCompleted)),
            "Aktulalizace nen\xed dokon\xe8" "ena.\rChcete p\xf8" "eru\x9ait aktualizaci?");
  EXPECT_EQ(WideToAnsi(FormatText(txDownloadingNofM, {2, 4})), "Stahov\xe1n\xed 2 z 4");
  EXPECT_EQ(WideToAnsi(FormatText(txTimeLeft, {1, 2, 3})), "Odhad zb\xfdvaj\xed" "c\xedho \xe8" "asu: 1:02:03");
  EXPECT_EQ(WideToAnsi(GetText(txConnectionLost)),
            "Spojen\xed se vzd\xe1len\xfdm serverem bylo ztraceno.\r\rPros\xedm, obnovte spojen\xed a zkuste\r tento "
            "program aktualizovat znovu pozd\xecji.");

  SetTextLanguage(wlEnglish);
  EXPECT_EQ(TextBase(), 41000);
  EXPECT_EQ(FormatText(txFileNotFound, {"basket.abs"}),
            u"File basket.abs not found or inaccessible.\r\rTry to skip this file and continue upgrade?");
  EXPECT_EQ(GetText(txPasswordProtected),
            u"Access to remote file \"%s\" is password protected.\n\nPlease enter your username and password "
            u"(received after registration) to continue software upgrade.");
  SetTextLanguage(wlMalay);
  // Malay is language 24, so its base is 23 * 50 + 41000 = 42150.
  EXPECT_EQ(TextBase(), 42150);
  EXPECT_EQ(GetText(txOK), u"&OK");
  SetTextLanguage(wlEnglish);
}

}  // namespace
