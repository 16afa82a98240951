/*
 * Splits a command line into tokens, walking it from the start for each request, so no state stays
 * between calls. The counting loop owns the position, and NextToken moves it forward.
 */
#include "unicode/wide_command_line.h"

#include "unicode/wide_files.h"
#include "unicode/wide_windows_api.h"

namespace {

// Reads the token at Pos, moving Pos behind it.
WideString NextToken(std::u16string_view Line, std::size_t& Pos) {
  for (;;) {
    while (Pos < Line.size() && Line[Pos] >= 1 && Line[Pos] <= 32) ++Pos;
    if (Pos + 1 < Line.size() && Line[Pos] == u'"' && Line[Pos + 1] == u'"') {
      Pos += 2;
      // Blanks may follow the pair, so skipping starts again. An empty quoted argument is thus no
      // token: in a "" b, token 1 is b.
      continue;
    }
    break;
  }
  WideString token;
  while (Pos < Line.size() && Line[Pos] > 32) {
    // Quotes may open inside a token: a"b c"d gives the one token ab cd.
    if (Line[Pos] == u'"') {
      ++Pos;
      while (Pos < Line.size() && Line[Pos] != u'"') token.push_back(Line[Pos++]);
      // An unclosed run stops at the end of the text, where there is no quote to step over.
      if (Pos < Line.size()) ++Pos;
    } else {
      token.push_back(Line[Pos++]);
    }
  }
  return token;
}

}  // namespace

WideString WideParamFromCommandLine(std::u16string_view CommandLine, Integer Index) {
  // A zero character ends the command line, as it ends the system's buffer.
  const std::size_t zero = CommandLine.find(u'\0');
  if (zero != std::u16string_view::npos) CommandLine = CommandLine.substr(0, zero);
  std::size_t pos = 0;
  WideString token;
  for (Integer i = 0; i <= Index; ++i) {
    token = NextToken(CommandLine, pos);
    // Nothing collected at the end of the line means the tokens have run out, so a large Index
    // stops early.
    if (token.empty() && pos >= CommandLine.size()) return {};
  }
  return token;
}

WideString WideCommandParam(Integer Index) {
  if (Index == 0) return WideGetModuleFileName(0);
  if (Index < 0) return {};
  return WideParamFromCommandLine(GetCommandLineW(), Index);
}
