// A stand-in for the main program in the upgrade tests: it appends a line
// "<version> <arguments>" to "marker.txt" in its own folder, after holding
// on for VELTO_TESTPROG_HOLD_MS milliseconds (a program that is still
// running when the helper starts).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (const char* hold = std::getenv("VELTO_TESTPROG_HOLD_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  std::string dir(self, static_cast<size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  std::string line = TESTPROG_VERSION;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::ofstream(dir + "marker.txt", std::ios::app) << line << "\n";
  return 0;
}
