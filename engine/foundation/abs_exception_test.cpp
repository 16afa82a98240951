/*
 * Pins down the exact text of engine error messages for both constructors and CreateFmt. It covers
 * the two ways of padding the code, the fallback when the arguments do not fit the format, and
 * catching through the base class.
 */
#include "engine/foundation/abs_exception.h"

#include <gtest/gtest.h>

namespace {

TEST(EABSException, CreatePadsCodeWithZerosToFiveDigits) {
  struct Case { Integer code; const char* msg; const char* expected; };
  const Case cases[] = {
      {30016, "Value is Null", "Value is Null - Native error: 30016"},
      {5, "x", "x - Native error: 00005"},
      {123, "", " - Native error: 00123"},
      {123456, "big", "big - Native error: 123456"},
  };
  for (const Case& c : cases) {
    EABSException e(c.code, c.msg);
    EXPECT_EQ(e.Message, c.expected);
    EXPECT_STREQ(e.what(), c.expected);
    EXPECT_EQ(e.NativeError, c.code);
  }
}

// The separator already ends in one blank. Code 5 gets four more, so five blanks precede it; 2011
// gets one more, so two do.
TEST(EABSException, CreateFmtPadsCodeWithBlanksToWidthFive) {
  EABSException e(5, "Unknown GetMem method type: %d", {7});
  EXPECT_EQ(e.Message, "Unknown GetMem method type: 7 - Native error:     5");
  EXPECT_EQ(e.NativeError, 5);

  EABSException parser = EABSException::CreateFmt(
      2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d", {"X", 3, 14});
  EXPECT_EQ(parser.Message,
            "'NULL' expected (for NOT NULL), but 'X' found at line 3, column 14 - Native error:  2011");
}

TEST(EABSException, CreateFmtFallsBackWhenFormattingFails) {
  const char* fmt = "Cannot compare Incompatible DataTypes: '%s' and '%s'";
  // Two %s but one argument: the format text goes into the message with its placeholders
  // unreplaced, and the code is still appended.
  EABSException missing(30047, fmt, {"INTEGER"});
  EXPECT_EQ(missing.Message, std::string(fmt) + " Arguments are invalid! - Native error: 30047");
  EXPECT_EQ(missing.NativeError, 30047);

  // An argument of the wrong kind fails the same way.
  EABSException wrongKind(30004, "Memory limit exceeded (Limit = %d bytes)", {"text"});
  EXPECT_EQ(wrongKind.Message,
            "Memory limit exceeded (Limit = %d bytes) Arguments are invalid! - Native error: 30004");
}

TEST(EABSException, IsCaughtAsPlatformException) {
  try {
    // Handlers that know only Exception must still receive the complete message, number included.
    throw EABSException(30001, "Invalid pointer");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Invalid pointer - Native error: 30001");
  }
}

}  // namespace
