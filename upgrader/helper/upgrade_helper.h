#pragma once
// The upgrade helper ("Upgrader3.exe"): a separate program that the upgrader
// writes to the temporary folder and starts just before the main program
// ends. It waits until the program has ended, moves every downloaded
// "<name>.uTMP" next to the program over "<name>", and starts the program
// again with the restart parameters; in external-setup mode it first runs
// the downloaded setup program, waits for it and deletes it.
//
// Its command line: the program's path, then "+" + restart parameters + the
// method digit ("0" self-upgrade, "1" external setup).
//
// Not thread-safe; one run per process.

#include <string>
#include <vector>

namespace upgrade_helper {

struct TCommand {
  std::string ProgramPath;
  std::string RestartParams;
  bool SetupMode = false;
};

// Reads the arguments (without the helper's own name). The "+" argument is
// the first that starts with "+"; the arguments before it form the program
// path (a path split at blanks by an unquoted command line is joined again),
// so a "+" inside the path is harmless.
TCommand ParseArguments(const std::vector<std::string>& Args);

// Waits: how long at most for the program to end, and between tries.
// Defaults 120 000 and 100 ms; the environment variable
// VELTO_UPGRADE_HELPER_WAIT_MS lowers the limit (tests).
struct TWaitSettings {
  unsigned LimitMs = 120000;
  unsigned PollMs = 100;
};
TWaitSettings DefaultWaitSettings();

// Waits until Path can be opened for writing (a running program's file
// cannot), or while this process's parent is that program; gives up after
// the limit. True when the file became writable.
bool WaitUntilWritable(const std::string& Path, const TWaitSettings& Settings);

// The whole run; returns the exit code. Messages for the user go to
// standard error (the helper has no window).
int Run(const std::vector<std::string>& Args, const TWaitSettings& Settings);

}  // namespace upgrade_helper
