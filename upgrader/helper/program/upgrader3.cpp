// The upgrade helper program (written out and started by the upgrader).
#include <string>
#include <vector>

#include "platform/os/ansi_path.h"
#include "upgrader/helper/upgrade_helper.h"

int main(int argc, char** argv) {
  // Arguments arrive in UTF-8; the file calls take the program's code page.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(os::Utf8ToAnsi(argv[i]));
  return upgrade_helper::Run(args, upgrade_helper::DefaultWaitSettings());
}
