#pragma once
// Helpers for the tests (and fuzz targets and benchmarks) of every layer: a
// scratch folder that leaves nothing behind, $TMPDIR set for a while, and a
// forked child process with a two-way pipe for lock-step conversations.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/rtl/exceptions.h"

namespace os_test {

// A fresh folder "<Stem>_XXXXXX" in the temporary folder (or in In), gone
// with all it holds when the object goes, whether the test passed or failed.
// Tests make their files here and nowhere else, so that a run of the suite
// leaves nothing behind.
class TScratchDir {
 public:
  explicit TScratchDir(const std::string& Stem = "velto_os", const std::string& In = std::string()) {
    const std::filesystem::path base = In.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(In);
    std::string tmpl = (base / (Stem + "_XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no scratch folder " + tmpl);
    Path = tmpl;
  }
  // A forked child that ends through exit() leaves its parent's folder be.
  ~TScratchDir() {
    if (getpid() == FMaker) RemoveTree(Path);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
  std::string Path;

 private:
  pid_t FMaker = getpid();
  // Tests take permissions away to provoke errors: give them back on the way
  // down, or what lies below stays.
  static void RemoveTree(const std::filesystem::path& Folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add, ec);
    std::error_code walk;
    for (fs::directory_iterator it(Folder, walk), end; !walk && it != end; it.increment(walk))
      if (it->is_directory(ec) && !it->is_symlink(ec)) RemoveTree(it->path());
    fs::remove_all(Folder, ec);
  }
};

// $TMPDIR names Folder while the object lives; what it named before (or
// nothing) comes back when it goes.
class TTempDirSetting {
 public:
  explicit TTempDirSetting(const std::string& Folder) {
    const char* old = getenv("TMPDIR");
    FHadOne = old != nullptr;
    if (old) FOld = old;
    setenv("TMPDIR", Folder.c_str(), 1);
  }
  ~TTempDirSetting() {
    if (FHadOne)
      setenv("TMPDIR", FOld.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  TTempDirSetting(const TTempDirSetting&) = delete;
  TTempDirSetting& operator=(const TTempDirSetting&) = delete;

 private:
  std::string FOld;
  bool FHadOne = false;
};

// A file's bytes ("" when it cannot be read), and a file written anew.
inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// Runs `body` in a forked child. Both sides talk through Send/Receive of
// single bytes; the child's return value becomes its exit status.
class TChild {
 public:
  explicit TChild(const std::function<int(TChild&)>& body) {
    int a[2], b[2];
    if (pipe(a) != 0 || pipe(b) != 0) abort();
    Pid = fork();
    if (Pid == 0) {
      close(a[0]);
      close(b[1]);
      Out = a[1];
      In = b[0];
      int rc = body(*this);
      _exit(rc);
    }
    close(a[1]);
    close(b[0]);
    In = a[0];
    Out = b[1];
  }
  ~TChild() {
    if (Pid > 0 && !Reaped) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    close(In);
    close(Out);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  void Send(char c) {
    if (write(Out, &c, 1) != 1) abort();
  }
  char Receive() {
    char c = 0;
    return read(In, &c, 1) == 1 ? c : char(-1);
  }
  int Wait() {
    int status = 0;
    waitpid(Pid, &status, 0);
    Reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    Reaped = true;
  }

  pid_t Pid = -1;

 private:
  int In = -1;
  int Out = -1;
  bool Reaped = false;
};

// Runs Body in a child; an exception becomes exit status 100 with its
// message on stderr.
inline std::unique_ptr<TChild> Spawn(const std::function<int(TChild&)>& Body) {
  return std::make_unique<TChild>([Body](TChild& Parent) {
    try {
      return Body(Parent);
    } catch (const Exception& e) {
      std::fprintf(stderr, "child %d: %s\n", static_cast<int>(getpid()), e.Message.c_str());
      return 100;
    }
  });
}

}  // namespace os_test
