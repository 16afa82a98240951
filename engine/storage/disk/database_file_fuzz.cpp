// libFuzzer target: whole small database files, opened and read whole
// through the table layer (every table physically and along every index,
// every value as text, every memo). An input that begins with the database
// signature is the file itself; any other input is a list of changes to a
// sound database of every kind of stored value that the target writes at
// start-up (groups of a 24-bit position and the byte to put there), so that
// the fuzzer starts deep in the format. Errors of the engine are fine; a crash,
// a hang or a sanitizer's report is not.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/disk/damaged_file_reader.h"
#include "platform/os/test_support.h"

namespace {

std::string gFolder;
std::vector<uint8_t> gSound;

void WriteFile(const std::string& Name, const uint8_t* Data, size_t Size) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

void MakeSound() {
  const std::string name = gFolder + "/sound.abs";
  damaged_file::WriteSample(name, 256, 40);
  std::ifstream in(name, std::ios::binary);
  gSound.assign(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder that goes when the run ends.
  static const os_test::TScratchDir folder("velto_database_fuzz");
  gFolder = folder.Path;
  MakeSound();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> file;
  if (Size >= 16 && std::memcmp(Data, "VUD0AVOVIZADIRAR", 16) == 0) {
    file.assign(Data, Data + Size);
  } else {
    file = gSound;
    for (size_t i = 0; i + 4 <= Size; i += 4) {
      const size_t at = (size_t{Data[i]} | size_t{Data[i + 1]} << 8 | size_t{Data[i + 2]} << 16) % file.size();
      file[at] = Data[i + 3];
    }
  }
  const std::string name = gFolder + "/fuzz.abs";
  unlink((name + "-journal").c_str());
  WriteFile(name, file.data(), file.size());
  damaged_file::ReadWhole(name);
  return 0;
}
