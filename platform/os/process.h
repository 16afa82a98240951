#pragma once
// Starting programs and opening documents: WinExec and ShellExecuteA over
// posix_spawn, with Windows command-line splitting and result codes.
// Programs are started detached (the call does not wait); the layer reaps
// them as it spawns more. Command lines are in 1250 and reach the program
// in UTF-8.
//
// Thread-safety: any thread; the opener setting and the child list have
// their own mutex.

#include <string>
#include <vector>

#include "platform/os/show_commands.h"
#include "platform/os/windows_error.h"
#include "platform/os/windows_types.h"

constexpr UINT SE_ERR_FNF = 2;
constexpr UINT SE_ERR_PNF = 3;
constexpr UINT SE_ERR_ACCESSDENIED = 5;
constexpr UINT SE_ERR_OOM = 8;
constexpr UINT SE_ERR_NOASSOC = 31;

// Runs a command line: the program is the quoted first part, or else the
// shortest run of blank-separated words that names an existing file (so an
// unquoted path with blanks still works, as on Windows); the rest is split
// into arguments by the Windows rules. A name without a folder is looked
// for in the current folder, then along PATH. Returns 33 on success, else
// 2 (file not found), 3 (path not found), 11 (not a program) or 0.
UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow);

// "open" (or no operation) of a URL or a document hands it to the desktop
// opener (xdg-open unless set otherwise); of a program, starts it with
// lpParameters split by the Windows rules, in lpDirectory when given.
// Returns a value above 32 on success, else 2, 3, 5, 8 or 31 (no
// association: an operation other than "open", or no opener).
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, int nShowCmd);

namespace os {

// Windows command-line splitting. Arguments: blanks separate; "..." groups;
// 2n backslashes before a quote give n and the quote counts, 2n+1 give n
// and a literal quote; "" inside a group is a literal quote; other
// backslashes are literal. The command-line form reads its first word by
// the program-name rule (quotes group, no escapes).
std::vector<std::string> SplitArguments(const std::string& text);
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The program (and leading arguments) that opens URLs and documents; the
// URL or path is appended. Tests set it to something harmless.
void SetShellOpener(const std::vector<std::string>& command);
std::vector<std::string> GetShellOpener();

// Waits for every program this process started so far (tests).
void WaitForSpawnedProcesses();

}  // namespace os
