#pragma once
// The upgrader's string table: the same 31 texts in each of the 24
// languages, written in UTF-8, in the order of TauAutoUpgraderLanguage
// (wlEnglish first). Every language keeps the English text's directives
// ("%s", "%d", "%.2d", "%.1f") in their order, its line breaks (CR and LF)
// in their order, and one accelerator ("&") in each button text. Constant.

namespace upgrader {

constexpr int kUpgraderLanguageCount = 24;
constexpr int kUpgraderTextCount = 31;

// The texts of language 1 (wlEnglish) .. 24 (wlMalay); REQUIRES: Language
// is in that range.
const char* const* UpgraderTextTable(int Language);

}  // namespace upgrader
