/*
 * Finishes an upgrade from outside the program: it waits until the program's file can be written,
 * moves each "<name>.uTMP" in the program's folder over "<name>", and starts the program again, in
 * setup mode after running a downloaded setup to its end. Run drives the steps in that order, with
 * ParseArguments supplying the path, the mode and the restart parameters. Paths stay in the
 * program's code page and pass through Native just before a system call needs them. A failed wait,
 * move or start is reported on stderr and the remaining steps still run.
 */
#include "upgrader/helper/upgrade_helper.h"

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/os/ansi_path.h"
#include "platform/os/file_api.h"
#include "platform/os/process.h"
#include "platform/rtl/collation.h"

extern char** environ;

namespace upgrade_helper {

namespace {

constexpr const char* kTempSuffix = ".uTMP";
// Must match the length of kTempSuffix: Run cuts this many characters off a download's name to get
// its target.
constexpr size_t kTempSuffixLength = 5;

std::string Native(const std::string& AnsiPath) { return os::ResolvePath(AnsiPath).Native; }

// The executable file of process `pid`, or "".
std::string ExecutableOf(pid_t pid) {
  char buffer[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  // Linux adds this to the link once the running file was removed or replaced. Cutting it lets
  // "/opt/app/main (deleted)" still match "/opt/app/main".
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

bool SameFile(const std::string& NativeA, const std::string& NativeB) {
  char a[PATH_MAX], b[PATH_MAX];
  // realpath fails for a missing file and for the "" that ExecutableOf returns; the names are then
  // compared as plain text, so "" does not match a real path.
  if (!realpath(NativeA.c_str(), a) || !realpath(NativeB.c_str(), b)) return NativeA == NativeB;
  return std::string(a) == b;
}

// Starts a program with arguments; waits for it when asked. 0 on success.
int Spawn(const std::string& NativeProgram, const std::string& Params, bool Wait) {
  std::vector<std::string> argv{NativeProgram};
  for (const std::string& a : os::SplitArguments(Params)) argv.push_back(os::AnsiToUtf8(a));
  std::vector<char*> args;
  // The pointers lead into the strings of argv, so argv must not change from here until the spawn
  // is done.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, and the caller prints it.
  int rc = posix_spawn(&pid, NativeProgram.c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return rc;
  if (Wait) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Zero means that the program was started; its own exit status is not passed on.
  return 0;
}

// Moves the download over its target in one step, so that the target is
// never missing, and gives it the target's old permissions (or an
// executable's when it had none and is to be run).
bool Replace(const std::string& From, const std::string& Target, bool Executable) {
  std::string from = Native(From), target = Native(Target);
  struct stat old;
  mode_t mode = Executable ? 0755 : 0644;
  // Must come before the rename, after which the target's old permissions are lost.
  if (stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
    // Copies each read bit to the execute bit of the same class: 0640 gives 0440 >> 2 = 0110, so
    // the mode becomes 0750.
    if (Executable) mode |= (mode & 0444) >> 2;  // executable where readable
  } else {
    // The mask can only be read by setting it, so it is put back at once. It is applied by hand
    // because chmod ignores it: 0755 under mask 027 becomes 0750.
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  if (rename(from.c_str(), target.c_str()) != 0) return false;
  chmod(target.c_str(), mode);
  return true;
}

void Report(const std::string& Text) { std::fprintf(stderr, "Upgrader3: %s\n", Text.c_str()); }

}  // namespace

// Splits at the first argument after the path's first piece that starts with '+', and joins both
// sides with single spaces, so a path broken at its spaces is whole again. {"/opt/my", "app/main",
// "+-x", "a1"} gives the path "/opt/my app/main" and the tail "+-x a1": the last character '1'
// selects setup mode, and "-x a" between it and the '+' are the restart parameters.
TCommand ParseArguments(const std::vector<std::string>& Args) {
  TCommand c;
  size_t plus = Args.size();
  for (size_t i = 0; i < Args.size(); ++i) {
    if (i > 0 && !Args[i].empty() && Args[i][0] == '+') {
      plus = i;
      break;
    }
  }
  for (size_t i = 0; i < plus; ++i) c.ProgramPath += (i ? " " : "") + Args[i];
  std::string tail;
  for (size_t i = plus; i < Args.size(); ++i) tail += (i > plus ? " " : "") + Args[i];
  if (!tail.empty()) {
    c.SetupMode = tail.back() == '1';
    c.RestartParams = tail.size() >= 2 ? tail.substr(1, tail.size() - 2) : std::string();
  }
  return c;
}

TWaitSettings DefaultWaitSettings() {
  TWaitSettings s;
  if (const char* limit = std::getenv("VELTO_UPGRADE_HELPER_WAIT_MS")) {
    char* end = nullptr;
    unsigned long v = std::strtoul(limit, &end, 10);
    // The variable can only shorten the wait: a larger value, or one with trailing text such as
    // "50x", leaves the default.
    if (end && *end == '\0' && v < s.LimitMs) s.LimitMs = static_cast<unsigned>(v);
  }
  return s;
}

bool WaitUntilWritable(const std::string& Path, const TWaitSettings& Settings) {
  const std::string native = Native(Path);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Settings.LimitMs);
  for (;;) {
    // Asked again each round: the program starts the helper and is its parent while it lives; once
    // it ends, the system gives the helper another parent and the match stops.
    bool parentIsProgram = SameFile(ExecutableOf(getppid()), native);
    THandle h = CreateFileA(Path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      if (!parentIsProgram) return true;
    } else if (GetLastError() != ERROR_SHARING_VIOLATION && !parentIsProgram) {
      // Read-only or gone: waiting would not change it.
      return false;
    }
    // Tested after the attempt, so a limit of 0 still makes one try.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(Settings.PollMs));
  }
}

int Run(const std::vector<std::string>& Args, const TWaitSettings& Settings) {
  if (Args.empty()) {
    std::fprintf(stderr,
                 "Upgrader v3.4\n\nThe upgrade helper of the program: it puts downloaded files in place and "
                 "starts the program again. The program starts it by itself.\n");
    return 0;
  }
  TCommand command = ParseArguments(Args);
  const std::string& programPath = command.ProgramPath;
  size_t slash = programPath.find_last_of("/\\");
  std::string programDir = slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
  std::string programName = slash == std::string::npos ? programPath : programPath.substr(slash + 1);

  WIN32_FIND_DATAA found;
  THandle search = FindFirstFileA(programPath.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    // From here on the name is the one the folder lists, not the one typed in the argument.
    programName = found.cFileName;
    FindClose(search);
    if (!WaitUntilWritable(programPath, Settings)) Report("the program did not end in time: " + programPath);
  }

  // When the program has a download under its own name, no other "exe" download is taken for its
  // update or for a setup.
  bool ownUpdateFound = GetFileAttributesA((programPath + kTempSuffix).c_str()) != INVALID_FILE_ATTRIBUTES;
  std::string setupPath, savedProgramPath;

  // The list is read first: the moves change the folder being searched.
  std::vector<std::string> downloads;
  search = FindFirstFileA((programDir + "*" + kTempSuffix).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) downloads.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }

  for (const std::string& name : downloads) {
    // A file called just ".uTMP" would leave an empty target name; the next check drops "..uTMP"
    // and "...uTMP", whose targets would be the folder itself and its parent.
    if (name.size() <= kTempSuffixLength) continue;
    std::string t = name.substr(0, name.size() - kTempSuffixLength);
    if (t == "." || t == "..") continue;
    bool isSetup = false, isProgram = false;
    // Only the first such download counts. With the program "main.exe" and a download
    // "new.exe.uTMP", the file lands on "main.exe", or in setup mode stays "new.exe" and is run
    // later.
    if (!ownUpdateFound && t.size() >= 3 && t.compare(t.size() - 3, 3, "exe") == 0) {
      if (command.SetupMode) {
        savedProgramPath = programPath;
        setupPath = programDir + t;
        isSetup = true;
      } else {
        t = programName;
      }
      ownUpdateFound = true;
    }
    std::string target = programDir + t;
    // Compared after t may have been changed to the program's name, so a renamed update is made
    // executable too.
    isProgram = AnsiSameText(t, programName);
    if (!Replace(programDir + name, target, isSetup || isProgram)) Report("cannot replace " + target);
  }

  if (!command.SetupMode) {
    if (int rc = Spawn(Native(programPath), command.RestartParams, false))
      Report("cannot start " + programPath + " (error " + std::to_string(rc) + ")");
    return 0;
  }
  if (!setupPath.empty()) {
    // Waits for the setup to end, because its file is deleted next and the program must not start
    // before it is done.
    if (int rc = Spawn(Native(setupPath), command.RestartParams, true))
      Report("cannot start " + setupPath + " (error " + std::to_string(rc) + ")");
    unlink(Native(setupPath).c_str());
  } else {
    // Setup mode without a setup file: the program is simply started again.
    savedProgramPath = programPath;
  }
  if (int rc = Spawn(Native(savedProgramPath), command.RestartParams, false))
    Report("cannot start " + savedProgramPath + " (error " + std::to_string(rc) + ")");
  return 0;
}

}  // namespace upgrade_helper
