#include "upgrader/upgrader_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

using namespace upgrader;

TEST(UpgraderTexts, LanguageOfSystemLanguage) {
  struct Case {
    Word LangID;
    TauAutoUpgraderLanguage Language;
  } cases[] = {
      {0x0405, wlCzech},  {0x0409, wlEnglish},   {0x0809, wlEnglish},
      {0x0416, wlPortugueseBrazilian},           {0x0816, wlPortuguese},
      {0x0804, wlChineseSimplified},             {0x0404, wlChineseTraditional},
      {0x0C04, wlChineseTraditional},            {0x043E, wlMalay},
      {0x0419, wlRussian},                       {0x041B, wlEnglish},  // Slovak is not in the table
      {0x0000, wlEnglish},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageOfLangID(c.LangID), c.Language) << std::hex << c.LangID;
}

TEST(UpgraderTexts, LocaleNames) {
  EXPECT_EQ(LangIDOfLocaleName("cs_CZ.UTF-8"), 0x0405);
  EXPECT_EQ(LanguageOfLangID(LangIDOfLocaleName("pt_BR.UTF-8")), wlPortugueseBrazilian);
  EXPECT_EQ(LanguageOfLangID(LangIDOfLocaleName("pt_PT")), wlPortuguese);
  EXPECT_EQ(LanguageOfLangID(LangIDOfLocaleName("zh_CN.GB18030")), wlChineseSimplified);
  EXPECT_EQ(LanguageOfLangID(LangIDOfLocaleName("zh_TW")), wlChineseTraditional);
  EXPECT_EQ(LanguageOfLangID(LangIDOfLocaleName("C")), wlEnglish);
  EXPECT_EQ(LanguageOfLangID(LangIDOfLocaleName("xx_YY")), wlEnglish);
}

TEST(UpgraderTexts, BasesAndTextsInTheCodePage) {
  SetTextLanguage(wlCzech);
  EXPECT_EQ(TextBase(), 41700);
  EXPECT_EQ(GetText(txError), "Chyba");
  // python3: "Průvodce aktualizace programu".encode("cp1250")
  EXPECT_EQ(GetText(txWizardCaption), "Pr\xf9vodce aktualizace programu");
  EXPECT_EQ(GetText(txNotCompleted), "Aktulalizace nen\xed dokon\xe8" "ena.\rChcete p\xf8" "eru\x9ait aktualizaci?");
  EXPECT_EQ(FormatText(txDownloadingNofM, {2, 4}), "Stahov\xe1n\xed 2 z 4");
  EXPECT_EQ(FormatText(txTimeLeft, {1, 2, 3}), "Odhad zb\xfdvaj\xed" "c\xedho \xe8" "asu: 1:02:03");

  SetTextLanguage(wlEnglish);
  EXPECT_EQ(TextBase(), 41000);
  EXPECT_EQ(FormatText(txFileNotFound, {"basket.abs"}),
            "File basket.abs not found or inaccessible.\r\rTry to skip this file and continue upgrade?");
  SetTextLanguage(wlMalay);
  EXPECT_EQ(TextBase(), 42150);
  EXPECT_EQ(GetText(txOK), "&OK");

  setenv("LC_ALL", "cs_CZ.UTF-8", 1);
  SetTextLanguage(wlAuto);
  EXPECT_EQ(TextBase(), 41700);
  setenv("LC_ALL", "xx_YY", 1);
  SetTextLanguage(wlAuto);
  EXPECT_EQ(TextBase(), 41000);
  unsetenv("LC_ALL");

  EXPECT_EQ(LoadUpgraderString(40997), "<AppTitle>");
  EXPECT_EQ(LoadUpgraderString(40999), "AutoUpgrader");
  EXPECT_EQ(LoadUpgraderString(41031), "");
  EXPECT_EQ(LoadUpgraderString(39000), "");
}

}  // namespace
