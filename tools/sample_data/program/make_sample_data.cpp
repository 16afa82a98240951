// Writes the program's four sample database files into a folder:
//
//   velto_sample_data [--seed N] FOLDER
//
// The same seed gives identical files.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "tools/sample_data/sample_data.h"

int main(int argc, char** argv) {
  uint64_t seed = sample_data::DefaultSeed;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (folder.empty() && !arg.starts_with("-")) {
      folder = arg;
    } else {
      std::cerr << "usage: velto_sample_data [--seed N] FOLDER\n";
      return 2;
    }
  }
  if (folder.empty()) {
    std::cerr << "usage: velto_sample_data [--seed N] FOLDER\n";
    return 2;
  }
  try {
    sample_data::WriteSampleDatabases(sample_data::BuildSampleData(seed), folder,
                                      [](const std::string& Line) { std::cout << Line << std::endl; });
  } catch (const Exception& e) {
    // The engine's messages are Windows-1250 text.
    std::cerr << "velto_sample_data: " << AnsiToUtf8(e.Message) << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "velto_sample_data: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
