#pragma once
// The upgrader's user-facing texts: one table of 31 texts in each of 24
// languages (upgrader_text_table.h), ids (language - 1) * 50 + 41000 + k,
// and three fixed entries (40997 "<AppTitle>", 40998 the word of a tool's
// default application title, 40999 "AutoUpgrader"). The language in use is
// one process-wide value, set by the wizard's Language setter. Texts are
// handed out in UTF-16, so that Cyrillic and Chinese reach the windows
// whole; text arguments in the program's code page are widened.
//
// Thread-safety: the language is an atomic value; the table is constant.

#include <cstdint>
#include <string>

#include "platform/classes/type_info.h"
#include "platform/rtl/format.h"
#include "platform/rtl/types.h"

VELTO_ENUM(TauAutoUpgraderLanguage, uint8_t, wlAuto, wlEnglish, wlRussian, wlGerman, wlFrench, wlSpanish,
           wlPortuguese, wlPortugueseBrazilian, wlItalian, wlDutch, wlDanish, wlSwedish, wlFinnish, wlEstonian,
           wlUkrainian, wlCzech, wlHungarian, wlRomanian, wlCatalan, wlBasque, wlAfrikaans, wlChineseTraditional,
           wlChineseSimplified, wlIndonesian, wlMalay)

namespace upgrader {

// Text numbers (k).
enum TUpgraderText : int {
  txWizardCaption = 0, txDownloadingFiles = 1, txUpgradeCompleted = 2, txCurrentFile = 3, txAllFiles = 4,
  txDownloadingFrom = 5, txFileSize = 6, txTransferRate = 7, txTimeLeft = 8, txDownloadingNofM = 9,
  txCompletedNote = 10, txEnterPassword = 11, txUserName = 12, txPassword = 13, txYes = 14, txNo = 15, txOK = 16,
  txCancel = 17, txNext = 18, txLater = 19, txWarning = 20, txError = 21, txPreparing = 22, txNewerVersion = 23,
  txNoNewerVersion = 24, txNoInfoFile = 25, txHostUnreachable = 26, txNotCompleted = 27, txFileNotFound = 28,
  txPasswordProtected = 29, txConnectionLost = 30,
};

constexpr int kAppTitleEntry = 40997;
constexpr int kDefaultTitleWordEntry = 40998;
constexpr int kAutoUpgraderEntry = 40999;

// The language a system language id (primary id in the low 10 bits,
// sub-language above) gives.
TauAutoUpgraderLanguage LanguageOfLangID(Word LangID);
// The system's default language id, from the locale environment
// (LC_ALL, LC_MESSAGES, LANG); English when unset or unknown.
Word SystemDefaultLangID();
Word LangIDOfLocaleName(const std::string& Locale);

// Sets the process-wide text base; wlAuto takes the system's language.
void SetTextLanguage(TauAutoUpgraderLanguage Language);
Integer TextBase();

// The string-table entry; "" for an unknown id.
WideString LoadUpgraderString(Integer Id);
// Entry base + k, plain and formatted (WideFormat).
WideString GetText(int K);
WideString FormatText(int K, TVarRecs Args);

}  // namespace upgrader
