#pragma once
// EABSEngineError: the error a dataset raises when a record operation of
// its engine cursor fails. It carries the cursor's result code (-13 .. -1)
// and that code's fixed text.

#include "platform/db/db_error.h"
#include "platform/rtl/types.h"

class EABSEngineError : public EDatabaseError {
 public:
  // Text is used for code -8 only (the caller's own text).
  explicit EABSEngineError(Integer ErrorCode, const AnsiString& Text = AnsiString());

  Integer ErrorCode;
  AnsiString ErrorText;

  // The fixed text of a result code ("" outside -13 .. -1).
  static AnsiString TextOfCode(Integer ErrorCode, const AnsiString& CallerText);
};

// Raises EABSEngineError(ErrorCode, Text).
[[noreturn]] void RaiseEngineError(Integer ErrorCode, const AnsiString& Text = AnsiString());
// Raises EABSEngineError for a failed result (any code but 0); does nothing
// for 0.
void CheckEngineResult(Integer ErrorCode, const AnsiString& Text = AnsiString());
