#pragma once
// Wide command-line parameters.
// Thread-safe.

#include <string_view>

#include "platform/rtl/types.h"

// Index 0: the program's own file name (WideGetModuleFileName). Index 1 and
// up: token Index of GetCommandLineW (token 0 being the program name); ''
// when there are fewer tokens.
WideString WideCommandParam(Integer Index);

// Token Index of a command line. A token: characters 1 to 32 and pairs of
// adjacent double quotes before it are skipped; then characters are
// collected up to one of 32 or less; a double quote opens a run that ends
// at the next double quote (or the end of the text), whose characters,
// blanks included, are collected while the quotes are dropped.
WideString WideParamFromCommandLine(std::u16string_view CommandLine, Integer Index);
