/*
 * Turns an engine result code into an exception: the check lets 0 pass and hands any other code to
 * the raise, whose constructor looks the text up in one table for both the message and ErrorText.
 */
#include "engine/components/abs_engine_error.h"

#include <string>

AnsiString EABSEngineError::TextOfCode(Integer ErrorCode, const AnsiString& CallerText) {
  static const char* const Texts[13] = {
      "Table is locked",
      "Record is locked",
      "Cannot cancel operation in temporary mode",
      "Cannot delete record in temporary mode",
      "Cannot update record in temporary mode",
      nullptr,
      "Error deleting record - record was deleted by other process",
      "Error updating record - record was deleted by other process",
      "Error deleting record - record was modified by other process",
      "Error updating record - record was modified by other process",
      "Error deleting record",
      "Error updating record",
      "Error adding record",
  };
  // Code -13 gives index 0, -8 gives 5 (the null entry) and -1 gives 12, so the texts must stay in
  // code order.
  const Integer i = ErrorCode + 13;
  if (i < 0 || i >= 13) return AnsiString();
  if (Texts[i] == nullptr) return CallerText;
  return Texts[i];
}

// A code outside the table still gets a message, ending in its number and a space.
static AnsiString EngineErrorMessage(Integer ErrorCode, const AnsiString& Text) {
  return "Ridirura Dazezu Error # " + std::to_string(ErrorCode) + " " + EABSEngineError::TextOfCode(ErrorCode, Text);
}

// TextOfCode is static, so it can run here before the base is constructed.
EABSEngineError::EABSEngineError(Integer Code, const AnsiString& Text)
    : EDatabaseError(EngineErrorMessage(Code, Text)), ErrorCode(Code), ErrorText(TextOfCode(Code, Text)) {}

void RaiseEngineError(Integer ErrorCode, const AnsiString& Text) { throw EABSEngineError(ErrorCode, Text); }

void CheckEngineResult(Integer ErrorCode, const AnsiString& Text) {
  if (ErrorCode != 0) RaiseEngineError(ErrorCode, Text);
}
