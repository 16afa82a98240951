// libFuzzer target: rollback journals beside a database file whose change
// stopped half-way (State 1 on disk). At start-up the target writes the
// sample database of the fuzz target over whole files and lets the engine
// change it: some pages rewritten, some given out, one freed; the file as
// the change left it after its first page is the file every input is
// played against, and the journal the engine wrote then is the seed, put
// into the corpus folder when that is empty.
//
// An input is a first byte of flags and the journal: flag 1 makes the
// journal's salt and change counter the file's and seals its start (so
// that the fuzzer reaches what the start claims), flag 2 seals every
// record (so that it reaches what the records hold). The file is then
// opened and read whole through the table layer. Errors of the engine are
// fine; a crash, a hang or a sanitizer's report is not, nor a refused
// journal that changed the file or was not kept, nor a file the journal
// made larger than any journal of it could.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/disk/damaged_file_reader.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/free_space_manager.h"
#include "engine/storage/disk/journal_test_support.h"
#include "platform/os/test_support.h"

namespace {

using journal_test::StartSize;
// A journal that fits makes the file at most the pages its records' map
// pages could bring back; far more than that is a journal trusted blindly.
constexpr uintmax_t kLargestFile = uintmax_t{1} << 30;

std::string gName, gJournal;
std::vector<uint8_t> gFile;     // the file as the change left it
std::vector<uint8_t> gSeed;     // the journal the change wrote
uint32_t gPageSize = 0;

std::vector<uint8_t> ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& Name, const uint8_t* Data, size_t Size) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

// Copies the file and the journal once the change has written its first
// page: what a process killed there leaves.
class TSnapshotManager : public TABSDiskPageManager {
 public:
  void InternalWrite(TABSPage* Page) override {
    TABSDiskPageManager::InternalWrite(Page);
    if (!Take) return;
    Take = false;
    gFile = ReadFile(gName);
    gSeed = ReadFile(gJournal);
  }
  bool Take = false;
};

void MakeInterruptedChange() {
  damaged_file::WriteSample(gName, 256, 20);
  gPageSize = 256;
  TSnapshotManager pm;
  bool multiUser = false, repair = false, readOnly = false;
  pm.OpenDatabaseFile(gName, {}, multiUser, false, repair, readOnly);
  const Integer pages = pm.GetPageCount();
  const Integer last = pm.FreeSpaceManager->LastUsedPage;
  // Rewritten pages (before-images), pages given out (records of free
  // pages when the file has room), and the last page freed (which may cut
  // the file).
  for (Integer n = 2; n < pages && n < last; n += 5) {
    if (pm.FreeSpaceManager->IsMapPage(n) || !pm.FreeSpaceManager->IsPageUsed(n)) continue;
    TABSPage* p = pm.GetPage(1, n, AnyPageType);
    p->GetPageData()[0] ^= 0x5A;
    p->IsDirty = true;
    pm.PutPage(p);
  }
  for (int i = 0; i < 3; ++i) pm.PutPage(pm.AddPage(1, ptTableBlob));
  pm.RemovePage(1, last);
  pm.Take = true;
  pm.Commit(1);
  if (gFile.empty() || gSeed.size() < StartSize) abort();
}

// Writes the seed into the corpus folder named on the command line when it
// is empty.
void Seed(int Argc, char** Argv) {
  namespace fs = std::filesystem;
  for (int i = 1; i < Argc; ++i) {
    std::error_code ec;
    if (Argv[i][0] == '-' || !fs::is_directory(Argv[i], ec) || !fs::is_empty(Argv[i], ec)) continue;
    std::vector<uint8_t> input{3};
    input.insert(input.end(), gSeed.begin(), gSeed.end());
    WriteFile((fs::path(Argv[i]) / "engine_journal").string(), input.data(), input.size());
    input[0] = 0;
    WriteFile((fs::path(Argv[i]) / "engine_journal_as_written").string(), input.data(), input.size());
  }
}

void Seal(std::vector<uint8_t>& J, uint8_t Flags) {
  if (J.size() < StartSize) return;
  if (Flags & 1) {
    std::memcpy(&J[12], &gFile[44], 4);                                 // the salt
    std::memcpy(&J[journal_test::HeaderCopyOffset + 38], &gFile[38], 4);  // the change counter
    journal_test::SealStart(J);
  }
  if (Flags & 2) journal_test::SealRecords(J, gPageSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  // A folder that goes when the run ends.
  static const os_test::TScratchDir folder("velto_journal_fuzz");
  gName = folder.Path + "/fuzz.abs";
  gJournal = gName + "-journal";
  MakeInterruptedChange();
  Seed(*Argc, *Argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  std::vector<uint8_t> journal(Data + 1, Data + Size);
  Seal(journal, Data[0]);
  WriteFile(gName, gFile.data(), gFile.size());
  WriteFile(gJournal, journal.data(), journal.size());
  const damaged_file::TReading reading = damaged_file::ReadWhole(gName);
  if (reading.Refused && reading.Error.find("Rollback journal") != std::string::npos) {
    // Refused: nothing written, the journal kept for a repair.
    if (ReadFile(gName) != gFile || ReadFile(gJournal) != journal) abort();
  }
  std::error_code ec;
  if (std::filesystem::file_size(gName, ec) > kLargestFile) abort();
  unlink(gJournal.c_str());
  return 0;
}
