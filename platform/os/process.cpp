/*
 * Starts programs and opens documents by turning a Windows-style request into an argument vector
 * for posix_spawn. WinExec and ShellExecuteA find the file, split the arguments, convert them to
 * UTF-8 and hand the result to Spawn, which records the child. Failures travel back as an errno,
 * mapped to a Windows code for the return value and for SetLastError. The opener command and the
 * list of children are shared by the whole process and are used under one mutex.
 */
#include "platform/os/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/os/ansi_path.h"
#include "platform/rtl/collation.h"

extern char** environ;

namespace {

// Children holds the pids not yet collected by waitpid. A pid leaves the list when ReapFinished
// collects it or when WaitForSpawnedProcesses takes the whole list.
struct TProcesses {
  std::mutex Mutex;
  std::vector<std::string> Opener{"xdg-open"};
  std::vector<pid_t> Children;
};

TProcesses& Processes() {
  // Allocated once and never deleted, so it is still usable while other static objects are being
  // destroyed at exit.
  static TProcesses* p = new TProcesses;
  return *p;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

// A command line that starts with a quote names its program between the
// quotes (to the end when the closing quote is missing); Rest is what
// follows the closing quote.
bool SplitQuotedProgram(const std::string& s, std::string& Program, std::string& Rest) {
  if (s.empty() || s[0] != '"') return false;
  const size_t end = s.find('"', 1);
  // With the text "ab" in quotes followed by c, the closing quote is at index 3, so the program is
  // the 2 characters from index 1 and Rest keeps its leading blank.
  Program = s.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  Rest = end == std::string::npos ? std::string() : s.substr(end + 1);
  return true;
}

bool IsRegularFile(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Looks at the mode bits of owner, group and others alike. It does not ask whether this user may
// run the file, so a spawn can still fail with EACCES.
bool IsExecutable(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool HasFolder(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// Finds a program file by name; `error` says why not.
bool FindProgram(const std::string& ansiName, std::string& native, UINT& error) {
  if (ansiName.empty()) {
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  // A name with a folder is resolved as it stands and PATH is not consulted. Existence is enough
  // here, so the result may be a folder or a file that cannot run, and callers test for that
  // themselves.
  if (HasFolder(ansiName)) {
    os::TResolvedPath p = os::ResolvePath(ansiName);
    if (!p.Exists) {
      error = os::MissingPathError(p);
      return false;
    }
    native = p.Native;
    return true;
  }
  os::TResolvedPath here = os::ResolvePath(ansiName);
  if (here.Exists && IsRegularFile(here.Native)) {
    // The "./" matters to Spawn, which searches PATH for a program without a slash and could then
    // start a different file of the same name.
    native = "./" + here.Native;
    return true;
  }
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string utf8 = os::AnsiToUtf8(ansiName);
  size_t pos = 0;
  // The position moves past the end after the last entry, which stops the loop. For "/a:/b" it
  // goes 0, 3, 6 against a size of 5.
  while (pos <= dirs.size()) {
    size_t colon = dirs.find(':', pos);
    std::string dir = dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    pos = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + utf8;
    if (IsExecutable(candidate)) {
      native = candidate;
      return true;
    }
  }
  error = ERROR_FILE_NOT_FOUND;
  return false;
}

// The caller must hold the mutex. WNOHANG makes waitpid return 0 for a child still running, which
// keeps its pid in the list.
void ReapFinished(TProcesses& p) {
  std::erase_if(p.Children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; });
}

// Starts `argv` (native strings) detached; 0 or an errno.
int Spawn(const std::vector<std::string>& argv, const std::string& nativeDir) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay unchanged until the spawn call
  // returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder change happens in the child only; the current folder of this process stays as it
  // is.
  if (!nativeDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, nativeDir.c_str());
  pid_t pid = 0;
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ)
               : posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  TProcesses& p = Processes();
  std::lock_guard<std::mutex> g(p.Mutex);
  // Each successful start also collects the children that have ended, so they do not pile up as
  // zombies while programs keep being started.
  ReapFinished(p);
  p.Children.push_back(pid);
  return 0;
}

// Returns 0 for an errno with no code of its own, and each caller decides what to make of that.
UINT SpawnError(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    default: return 0;
  }
}

bool LooksLikeUrl(const std::string& s) {
  // A scheme of two or more characters, so that "C:\..." is not one.
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2 || !isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

namespace os {

// Scans once, building the current argument in cur. inToken records that an argument has begun
// even if it is still empty, which is how a bare pair of quotes yields an empty argument.
std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool inToken = false, quoted = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == '\\') {
        ++n;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        cur.append(n / 2, '\\');
        // Three backslashes and a quote give one backslash and a literal quote. With two, one
        // backslash is added and the quote is left for the next round, where it opens or closes a
        // group.
        if (n % 2) {
          cur += '"';
          ++i;
        }
      } else {
        cur.append(n, '\\');
      }
      inToken = true;
      continue;
    }
    if (c == '"') {
      // The group stays open after a doubled quote, so blanks that follow still belong to the same
      // argument.
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        cur += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      inToken = true;
      continue;
    }
    if (IsBlank(c) && !quoted) {
      if (inToken) out.push_back(cur);
      cur.clear();
      inToken = false;
      ++i;
      continue;
    }
    cur += c;
    inToken = true;
    ++i;
  }
  if (inToken) out.push_back(cur);
  return out;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::string s = TrimLeft(commandLine);
  if (s.empty()) return {};
  std::string program, rest;
  if (!SplitQuotedProgram(s, program, rest)) {
    size_t end = s.find_first_of(" \t");
    program = s.substr(0, end);
    rest = end == std::string::npos ? std::string() : s.substr(end);
  }
  std::vector<std::string> out{program};
  for (std::string& a : SplitArguments(rest)) out.push_back(std::move(a));
  return out;
}

void SetShellOpener(const std::vector<std::string>& command) {
  TProcesses& p = Processes();
  std::lock_guard<std::mutex> g(p.Mutex);
  p.Opener = command;
}

std::vector<std::string> GetShellOpener() {
  TProcesses& p = Processes();
  std::lock_guard<std::mutex> g(p.Mutex);
  return p.Opener;
}

void WaitForSpawnedProcesses() {
  // The list is taken out under the lock and waited for outside it, so other threads can start
  // programs meanwhile. Children they add after the swap are not waited for.
  std::vector<pid_t> children;
  {
    TProcesses& p = Processes();
    std::lock_guard<std::mutex> g(p.Mutex);
    children.swap(p.Children);
  }
  for (pid_t pid : children) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace os

UINT WinExec(LPCSTR lpCmdLine, UINT) {
  if (lpCmdLine == nullptr) return ERROR_FILE_NOT_FOUND;
  std::string s = TrimLeft(lpCmdLine);
  if (s.empty()) return ERROR_FILE_NOT_FOUND;
  std::string program, rest;
  if (!SplitQuotedProgram(s, program, rest)) {
    // The shortest leading run of words that names a file.
    std::vector<size_t> cuts;
    // A cut is the first blank after a word, so a run of blanks gives one cut. "my dir/x a" is cut
    // at 2 and 8, and its full length 10 is added below.
    for (size_t i = 1; i < s.size(); ++i) {
      if (IsBlank(s[i]) && !IsBlank(s[i - 1])) cuts.push_back(i);
    }
    cuts.push_back(s.size());
    // The first word is the fallback when no cut names a file, so the error reported later is
    // about that word.
    program = s.substr(0, cuts[0]);
    rest = s.substr(cuts[0]);
    for (size_t cut : cuts) {
      std::string native;
      UINT ignored;
      // The regular file test passes over folders, which FindProgram accepts when the name
      // contains a slash.
      if (FindProgram(s.substr(0, cut), native, ignored) && IsRegularFile(native)) {
        program = s.substr(0, cut);
        rest = s.substr(cut);
        break;
      }
    }
  }
  std::string native;
  UINT error = 0;
  if (!FindProgram(program, native, error)) {
    SetLastError(error);
    return error;
  }
  if (!IsExecutable(native)) {
    SetLastError(ERROR_BAD_FORMAT);
    return ERROR_BAD_FORMAT;
  }
  std::vector<std::string> argv{native};
  for (const std::string& a : os::SplitArguments(rest)) argv.push_back(os::AnsiToUtf8(a));
  int err = Spawn(argv, std::string());
  if (err != 0) {
    UINT e = SpawnError(err);
    // An errno without a Windows result code makes the function return 0, while the last error
    // still gets a specific code.
    SetLastError(e ? e : os::WinErrorFromErrno(err));
    return e;
  }
  SetLastError(ERROR_SUCCESS);
  return 33;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, int) {
  if (lpOperation != nullptr && *lpOperation != 0 && !AnsiSameText(lpOperation, "open")) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }
  if (lpFile == nullptr || *lpFile == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  const std::string file = lpFile;
  std::string nativeDir;
  if (lpDirectory && *lpDirectory) {
    os::TResolvedPath d = os::ResolvePath(lpDirectory);
    if (!d.Exists) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return SE_ERR_PNF;
    }
    nativeDir = d.Native;
  }
  std::vector<std::string> argv;
  bool viaOpener = true;
  if (LooksLikeUrl(file)) {
    argv = os::GetShellOpener();
    argv.push_back(os::AnsiToUtf8(file));
  } else {
    std::string path = file;
    bool absolute = path[0] == '/' || path[0] == '\\';
    // FindProgram expects ANSI text, so the native folder is converted back before joining. The
    // joined name contains a slash, which also keeps the search away from PATH.
    if (!absolute && !nativeDir.empty()) path = os::Utf8ToAnsi(nativeDir) + "/" + path;
    std::string native;
    UINT error = 0;
    if (!FindProgram(path, native, error)) {
      SetLastError(error);
      return error;
    }
    // The execute bits decide between program and document. A document goes to the opener as the
    // last argument, and lpParameters is not used for it.
    if (IsExecutable(native)) {
      viaOpener = false;
      argv.push_back(native);
      for (const std::string& a : os::SplitArguments(lpParameters ? lpParameters : "")) {
        argv.push_back(os::AnsiToUtf8(a));
      }
    } else {
      argv = os::GetShellOpener();
      argv.push_back(native);
    }
  }
  if (argv.empty()) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }
  int err = Spawn(argv, nativeDir);
  if (err != 0) {
    UINT e = SpawnError(err);
    // Replaces whatever SpawnError chose, since the file was found and it is the opener that could
    // not start. The last error still reflects the errno.
    if (viaOpener) e = SE_ERR_NOASSOC;  // no program to open it with
    SetLastError(os::WinErrorFromErrno(err));
    return e ? e : SE_ERR_OOM;
  }
  SetLastError(ERROR_SUCCESS);
  return 42;
}
