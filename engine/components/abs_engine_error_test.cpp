#include "engine/components/abs_engine_error.h"

#include <gtest/gtest.h>

namespace {

// What a raise carries: the code, its text and the message built from both.
struct TRaised {
  bool Raised = false;
  Integer Code = 0;
  AnsiString Text, Message;
};

template <class F>
TRaised Catch(F Call) {
  TRaised r;
  try {
    Call();
  } catch (const EABSEngineError& e) {
    r = {true, e.ErrorCode, e.ErrorText, e.Message};
  }
  return r;
}

TEST(EngineError, RaiseEngineErrorCarriesTheCodeAndItsText) {
  const TRaised own = Catch([] { RaiseEngineError(-8, "Disk full"); });
  EXPECT_TRUE(own.Raised);
  EXPECT_EQ(own.Code, -8);
  EXPECT_EQ(own.Text, "Disk full");
  EXPECT_EQ(own.Message, "Ridirura Dazezu Error # -8 Disk full");
  // A fixed text wins over the caller's for every other code.
  const TRaised fixed = Catch([] { RaiseEngineError(-13, "ignored"); });
  EXPECT_EQ(fixed.Message, "Ridirura Dazezu Error # -13 Table is locked");
  // It is the platform's database error, as the datasets' callers catch it.
  EXPECT_THROW(RaiseEngineError(-1), EDatabaseError);
}

TEST(EngineError, CheckEngineResultRaisesForEveryResultButZero) {
  EXPECT_FALSE(Catch([] { CheckEngineResult(0); }).Raised);
  EXPECT_FALSE(Catch([] { CheckEngineResult(0, "text"); }).Raised);
  for (Integer code = -13; code <= -1; ++code) {
    const TRaised r = Catch([code] { CheckEngineResult(code, "caller's text"); });
    EXPECT_TRUE(r.Raised) << code;
    EXPECT_EQ(r.Code, code);
    EXPECT_EQ(r.Message, "Ridirura Dazezu Error # " + std::to_string(code) + " " +
                             EABSEngineError::TextOfCode(code, "caller's text"));
  }
  EXPECT_EQ(Catch([] { CheckEngineResult(-12); }).Message, "Ridirura Dazezu Error # -12 Record is locked");
}

}  // namespace
