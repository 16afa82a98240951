// Damaged files: a small database holding every kind of stored value (key
// and text indexes, dates, times, floats, memos on shared pages and in
// chains) is damaged in many ways (cut short, bits flipped in the header
// and in pages, numbers in page headers and B-tree pages set to extremes,
// pages zeroed, copied over others or swapped), and each copy is opened and
// read whole through the table layer in a child process with a time limit:
// every table physically and along every index both ways, every value as
// text, every memo. A copy must end in an error or in data: never in a
// hang, a crash or a sanitizer's report. (Some damage inside record data
// cannot be told from data: unenciphered pages carry no checksum.)
//
// VELTO_DAMAGED_COPIES sets the number of copies (a long run takes tens of
// thousands); a copy that fails is kept, its path printed, and
// VELTO_DAMAGED_REPLAY=path reads it in this process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/disk/damaged_file_reader.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "platform/os/test_support.h"

using namespace storage_test;

namespace {

constexpr Word kPageSize = 512;
// How a child ends: it read everything as it was written, or read other
// data without an error, or an engine error stopped it.
constexpr int kRead = 0, kRefused = 3, kReadOther = 4;

// One damage: what it did, and the bytes it left.
struct TDamage {
  std::string Kind;
  std::string What;
  std::vector<uint8_t> Bytes;
};

class TDamager {
 public:
  TDamager(const std::vector<uint8_t>& Sound, unsigned Seed) : FSound(Sound), FRng(Seed) {
    FPages = static_cast<int64_t>((Sound.size() - 380) / kPageSize);
  }
  TDamage Next() {
    TDamage d{"", "", FSound};
    const unsigned kind = FRng() % 8;
    static const char* const kinds[] = {"a cut",          "a header bit",   "changed bytes", "an extreme number",
                                        "a zeroed page",  "a copied page",  "swapped pages", "random bytes"};
    d.Kind = kinds[kind];
    switch (kind) {
      case 0: {
        const size_t size = FRng() % FSound.size();
        d.Bytes.resize(size);
        d.What = "cut to " + std::to_string(size) + " bytes";
        break;
      }
      case 1: {
        const size_t at = FRng() % 380;
        d.Bytes[at] ^= static_cast<uint8_t>(1 << (FRng() % 8));
        d.What = "bit flipped in header byte " + std::to_string(at);
        break;
      }
      case 2:
        for (int n = 1 + FRng() % 3; n > 0; --n) {
          const size_t at = 380 + FRng() % (FSound.size() - 380);
          d.Bytes[at] ^= static_cast<uint8_t>(1 + FRng() % 255);
          d.What += "byte " + std::to_string(at) + " changed; ";
        }
        break;
      case 3: {
        // A number of a page header or of a B-tree page header (counts,
        // links, sizes) set to an extreme.
        const int64_t page = Page();
        static const int offsets[] = {4, 8, 10, 14, 22, 40, 41, 42, 46, 50, 52, 54, 56, 58, 60, 62, 64, 66, 68, 70, 72};
        const int at = offsets[FRng() % (sizeof offsets / sizeof offsets[0])];
        static const uint32_t values[] = {0, 1, 2, 0xFF, 0xFFFF, 0x7FFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000};
        uint32_t v = values[FRng() % (sizeof values / sizeof values[0])];
        if (FRng() % 3 == 0) v = static_cast<uint32_t>(FRng() % (FPages + 2));
        const size_t base = static_cast<size_t>(380 + page * kPageSize + at);
        const int width = FRng() % 2 == 0 ? 2 : 4;
        for (int i = 0; i < width; ++i) d.Bytes[base + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        d.What = "page " + std::to_string(page) + " offset " + std::to_string(at) + " set to " + std::to_string(v);
        break;
      }
      case 4: {
        const int64_t page = Page();
        std::memset(d.Bytes.data() + 380 + page * kPageSize, 0, kPageSize);
        d.What = "page " + std::to_string(page) + " zeroed";
        break;
      }
      case 5: {
        const int64_t from = Page(), to = Page();
        std::memcpy(d.Bytes.data() + 380 + to * kPageSize, FSound.data() + 380 + from * kPageSize, kPageSize);
        d.What = "page " + std::to_string(from) + " copied over page " + std::to_string(to);
        break;
      }
      case 6: {
        const int64_t a = Page(), b = Page();
        std::memcpy(d.Bytes.data() + 380 + a * kPageSize, FSound.data() + 380 + b * kPageSize, kPageSize);
        std::memcpy(d.Bytes.data() + 380 + b * kPageSize, FSound.data() + 380 + a * kPageSize, kPageSize);
        d.What = "pages " + std::to_string(a) + " and " + std::to_string(b) + " swapped";
        break;
      }
      default: {
        // A run of random bytes inside one page's data.
        const int64_t page = Page();
        const size_t at = static_cast<size_t>(380 + page * kPageSize + 40 + FRng() % (kPageSize - 48));
        for (int i = 0; i < 8; ++i) d.Bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(FRng());
        d.What = "8 random bytes at " + std::to_string(at);
        break;
      }
    }
    return d;
  }

 private:
  int64_t Page() { return static_cast<int64_t>(FRng() % static_cast<unsigned>(FPages)); }
  const std::vector<uint8_t>& FSound;
  std::mt19937 FRng;
  int64_t FPages = 0;
};

TEST(DamagedFiles, EndInAnErrorOrInDataNeverInAHangOrACrash) {
  if (const char* replay = std::getenv("VELTO_DAMAGED_REPLAY")) {
    // One kept copy, read here (under a debugger).
    const damaged_file::TReading r = damaged_file::ReadWhole(replay);
    std::printf("%s\n", r.Refused ? r.Error.c_str() : "read whole");
    return;
  }
  const char* copies = std::getenv("VELTO_DAMAGED_COPIES");
  const int kCopies = copies != nullptr ? std::atoi(copies) : 1500;
  constexpr int kParallel = 8;
  const unsigned kTimeLimit = 20;  // seconds; a sanitized child is slow
  os_test::TScratchDir dir;
  const std::string sound = dir / "sound.abs";
  damaged_file::WriteSample(sound, kPageSize, 160);
  const std::vector<uint8_t> bytes = disk_test::ReadAll(sound);
  const std::string soundText = damaged_file::ReadWhole(sound).Text;
  ASSERT_FALSE(soundText.empty());

  const std::string scratch = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : dir.Path;
  TDamager damager(bytes, 20261212);
  std::map<pid_t, TDamage> running;
  std::map<int, int> outcomes;
  std::map<std::string, int> silent;  // damage kind -> copies read otherwise without an error
  int failures = 0;
  auto reap = [&](bool Block) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, Block ? 0 : WNOHANG);
    if (pid <= 0) return false;
    TDamage d = std::move(running.at(pid));
    running.erase(pid);
    const std::string file = scratch + "/damaged_" + std::to_string(pid) + ".abs";
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    const bool exited = WIFEXITED(status);
    const int code = exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    ++outcomes[code];
    if (code == kReadOther) ++silent[d.Kind];
    if (code == kRead || code == kRefused || code == kReadOther) return true;
    if (++failures > 5) return true;
    const std::string kept = dir.Path + "/../velto_damaged_" + std::to_string(pid) + ".abs";
    disk_test::WriteAll(kept, d.Bytes);
    const std::string how =
        code == -SIGALRM ? "hang" : exited ? "exit " + std::to_string(code) : "signal " + std::to_string(-code);
    ADD_FAILURE() << how << " after: " << d.What << " (kept as " << std::filesystem::weakly_canonical(kept).string()
                  << ")";
    return true;
  };
  for (int n = 0; n < kCopies; ++n) {
    while (running.size() >= kParallel) reap(true);
    TDamage d = damager.Next();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string file = scratch + "/damaged_" + std::to_string(getpid()) + ".abs";
      disk_test::WriteAll(file, d.Bytes);
      alarm(kTimeLimit);
      const damaged_file::TReading reading = damaged_file::ReadWhole(file);
      _exit(reading.Refused ? kRefused : reading.Text == soundText ? kRead : kReadOther);
    }
    running[pid] = std::move(d);
  }
  while (!running.empty()) reap(true);
  std::string summary;
  for (const auto& [code, count] : outcomes) summary += " " + std::to_string(code) + ":" + std::to_string(count);
  std::printf("%d damaged copies: %d read as written, %d refused, %d read otherwise without an error\n", kCopies,
              outcomes[kRead], outcomes[kRefused], outcomes[kReadOther]);
  for (const auto& [kind, count] : silent) std::printf("  read otherwise after %s: %d\n", kind.c_str(), count);
  EXPECT_EQ(failures, 0) << "outcomes (exit code: copies):" << summary;
}

}  // namespace
