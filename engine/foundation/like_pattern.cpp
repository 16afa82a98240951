#include "engine/foundation/like_pattern.h"

#include <string>
#include <vector>

#include "platform/rtl/collation.h"

namespace engine_foundation {
namespace {

bool SameChar(char a, char b, Cardinal flags) {
  if (a == b) return true;
  return CompareStringA(LOCALE_USER_DEFAULT, flags, &a, 1, &b, 1) == CSTR_EQUAL;
}

bool SameChar(char16_t a, char16_t b, Cardinal flags) {
  if (a == b) return true;
  return CompareStringW(LOCALE_USER_DEFAULT, flags, &a, 1, &b, 1) == CSTR_EQUAL;
}

// Walks value and pattern from the left. At a "%" it tries every start
// position of the rest of the value; states (value position, pattern
// position) already known to fail at a "%" are remembered, which keeps
// patterns with many "%" from taking exponential time.
template <class C>
class LikeMatcher {
 public:
  LikeMatcher(const C* Value, const C* Pattern, bool CaseInsensitive)
      : FValue(Value),
        FPattern(Pattern),
        FValueLength(std::char_traits<C>::length(Value)),
        FPatternLength(std::char_traits<C>::length(Pattern)),
        FFlags(SORT_STRINGSORT | (CaseInsensitive ? NORM_IGNORECASE : 0)) {}

  bool Match(size_t i, size_t j) {
    for (;;) {
      if (j + 1 == FPatternLength && FPattern[j] == '%') return true;
      if (i == FValueLength) return j == FPatternLength;
      if (j == FPatternLength) return false;  // the value is longer
      if (FPattern[j] == '%') {
        // A run of three or more "%" behaves as "%%".
        while (j + 2 < FPatternLength && FPattern[j + 1] == '%' && FPattern[j + 2] == '%') ++j;
        const size_t key = i * (FPatternLength + 1) + j;
        if (!FFailed.empty() && FFailed[key]) return false;
        for (size_t k = i; k < FValueLength; ++k)
          if (Match(k, j + 1)) return true;
        if (FFailed.empty()) FFailed.resize((FValueLength + 1) * (FPatternLength + 1));
        FFailed[key] = true;
        return false;
      }
      if (FPattern[j] != '_' && !SameChar(FValue[i], FPattern[j], FFlags)) return false;
      ++i;
      ++j;
    }
  }

 private:
  const C* FValue;
  const C* FPattern;
  size_t FValueLength;
  size_t FPatternLength;
  Cardinal FFlags;
  std::vector<bool> FFailed;
};

}  // namespace
}  // namespace engine_foundation

bool MatchLikePattern(const char* Value, const char* Pattern, bool CaseInsensitive) {
  return engine_foundation::LikeMatcher<char>(Value, Pattern, CaseInsensitive).Match(0, 0);
}

bool MatchLikePatternWide(const char16_t* Value, const char16_t* Pattern, bool CaseInsensitive) {
  return engine_foundation::LikeMatcher<char16_t>(Value, Pattern, CaseInsensitive).Match(0, 0);
}
