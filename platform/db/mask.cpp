/*
 * Matches a whole text against a wildcard mask without regard to case. Compile turns the mask into
 * items, upper-casing literals and set bounds; MatchesMask upper-cases the text the same way and
 * walks both together, asking MatchOne about single characters. The mask is compiled on each call,
 * and an invalid one raises before the text is examined.
 */
#include "platform/db/mask.h"

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text_case.h"

namespace {

struct MaskItem {
  enum Kind { Literal, AnyChar, AnyRun, Set };
  MaskItem(Kind k, char c = 0) : kind(k), ch(c) {}
  Kind kind;
  char ch = 0;
  bool negate = false;
  std::vector<std::pair<unsigned char, unsigned char>> ranges;
};

std::vector<MaskItem> Compile(std::string_view mask) {
  std::vector<MaskItem> items;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (c == '*') {
      // Adjacent stars collapse into one item, so "a**b" compiles like "a*b".
      if (items.empty() || items.back().kind != MaskItem::AnyRun) items.push_back(MaskItem(MaskItem::AnyRun));
    } else if (c == '?') {
      items.push_back(MaskItem(MaskItem::AnyChar));
    } else if (c == '[') {
      MaskItem set(MaskItem::Set);
      std::size_t j = i + 1;
      if (j < mask.size() && mask[j] == '!') {
        set.negate = true;
        ++j;
      }
      bool closed = false;
      while (j < mask.size()) {
        // A "]" closes the set only after at least one entry. So "[]]" is a set holding "]", while
        // "[]" counts as unclosed.
        if (mask[j] == ']' && !set.ranges.empty()) {
          closed = true;
          break;
        }
        const auto lo = rtl::AnsiCharUpper(static_cast<unsigned char>(mask[j]));
        // A "-" right before "]" is an ordinary character: "[a-]" accepts "a" or "-".
        if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
          const auto hi = rtl::AnsiCharUpper(static_cast<unsigned char>(mask[j + 2]));
          set.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          set.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (!closed)
        throw EConvertError(Format("'%s' is an invalid mask at (%d)", {mask, static_cast<int>(i + 1)}));
      items.push_back(std::move(set));
      // j stands on the closing "]"; the loop's own increment steps past it.
      i = j;
    } else {
      items.push_back(MaskItem(MaskItem::Literal, static_cast<char>(rtl::AnsiCharUpper(static_cast<unsigned char>(c)))));
    }
  }
  return items;
}

bool MatchOne(const MaskItem& m, unsigned char c) {
  switch (m.kind) {
    case MaskItem::AnyChar: return true;
    case MaskItem::Literal: return static_cast<unsigned char>(m.ch) == c;
    case MaskItem::Set: {
      bool in = false;
      for (const auto& r : m.ranges)
        if (c >= r.first && c <= r.second) in = true;
      return in != m.negate;
    }
    default: return false;
  }
}

}  // namespace

bool MatchesMask(std::string_view Text, std::string_view Mask) {
  const std::vector<MaskItem> items = Compile(Mask);
  std::string text(Text);
  for (char& c : text) c = static_cast<char>(rtl::AnsiCharUpper(static_cast<unsigned char>(c)));
  // Greedy matching with one back-track point: the last "*" seen.
  std::size_t t = 0, m = 0;
  std::size_t starItem = std::string::npos, starText = 0;
  while (t < text.size()) {
    if (m < items.size() && items[m].kind == MaskItem::AnyRun) {
      starItem = m++;
      starText = t;
    } else if (m < items.size() && MatchOne(items[m], static_cast<unsigned char>(text[t]))) {
      ++m;
      ++t;
    } else if (starItem != std::string::npos) {
      // Let the last star swallow one more character and retry behind it. For "AAB" and "*AB", "B"
      // fails on the second "A", so matching restarts there and succeeds.
      m = starItem + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (m < items.size() && items[m].kind == MaskItem::AnyRun) ++m;
  // Anything left except trailing stars means the text ended too early.
  return m == items.size();
}
