/*
 * Keeps a registry of unit version records, grouped by the module instance that registered them,
 * and shares it within the process. A module's holder looks up a named, reference-counted block;
 * the holder that finds no registry there creates and owns one, and later holders borrow it
 * through the block's payload pointer. Static objects register their records at start-up and drop
 * their module's entry at shutdown. The registry stores pointers to records, so a record must live
 * until its module is unregistered.
 */
#include "controls/base/util/unit_versioning.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/os/resources.h"
#include "platform/rtl/exceptions.h"

// ---------------------------------------------------------------------------
// Records and modules

void TUnitVersioningModule::Add(PUnitVersionInfo Info) { FItems.push_back(std::make_unique<TUnitVersion>(Info)); }

// Records are compared by address, so two records with equal text count as different ones.
Integer TUnitVersioningModule::IndexOf(PUnitVersionInfo Info) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Info() == Info) return static_cast<Integer>(i);
  return -1;
}

TUnitVersion& TUnitVersioningModule::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[static_cast<std::size_t>(Index)];
}

// The module's entry is created with its first record. Registering the same address again changes
// nothing, so start-up code may run repeatedly.
void TUnitVersioning::RegisterModule(HINSTANCE Instance, PUnitVersionInfo Info) {
  TUnitVersioningModule* module = FindModule(Instance);
  if (!module) {
    FModules.push_back(std::make_unique<TUnitVersioningModule>(Instance));
    module = FModules.back().get();
  }
  if (module->IndexOf(Info) < 0) module->Add(Info);
}

// Drops the instance's entry with all its records. RegisterModule looks an instance up before
// adding it, so there is at most one entry to find; without one the call does nothing.
void TUnitVersioning::UnregisterModule(HINSTANCE Instance) {
  for (std::size_t i = FModules.size(); i-- > 0;) {
    if (FModules[i]->Instance() == Instance) {
      FModules.erase(FModules.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

TUnitVersioningModule& TUnitVersioning::Modules(Integer Index) const {
  if (Index < 0 || Index >= ModuleCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FModules[static_cast<std::size_t>(Index)];
}

// The result stays owned by the registry and is valid until that instance is unregistered; null
// means nothing was registered for it.
TUnitVersioningModule* TUnitVersioning::FindModule(HINSTANCE Instance) const {
  for (const auto& m : FModules)
    if (m->Instance() == Instance) return m.get();
  return nullptr;
}

Integer TUnitVersioning::Count() const {
  Integer n = 0;
  for (const auto& m : FModules) n += m->Count();
  return n;
}

// ---------------------------------------------------------------------------
// The process-wide block. On Windows it is a memory page at a fixed,
// process-specific address; here all modules share one address space table,
// so a named entry of a process-wide map plays the page. The header keeps
// its byte layout so that a block is recognised by its signatures and name,
// as a page would be.

struct TModuleUnitVersioning::TBlock {
  // Bytes 0 to 7 hold the first signature, 8 the name's length, 9 to 263 the name, 264 to 267 the
  // reference count and 272 to 279 the second signature.
  std::array<uint8_t, util::kSharedBlockHeaderSize> Header{};
  // Not owned by the block: the registry belongs to the holder that created it, and this is null
  // once that holder has left before the others.
  TUnitVersioning* Payload = nullptr;
};

namespace {

// Stores the lowest byte first on every host, so 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Each byte is widened to unsigned before shifting; promoted to int, a high top byte would be
// shifted into the sign bit.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr std::size_t kNameOffset = 8;
constexpr std::size_t kRefCountOffset = 264;

using TBlock = TModuleUnitVersioning::TBlock;

// Expects a name of at most 255 bytes, since a longer one would run into the count at 264. The
// count itself is left alone.
void WriteSignatures(std::array<uint8_t, util::kSharedBlockHeaderSize>& h, const std::string& name) {
  const uint32_t pid = static_cast<uint32_t>(getpid());
  // Extends the id's top bit to a second word: 0 for an id such as 1234, all ones when bit 31 is
  // set.
  const uint32_t high = 0u - (pid >> 31);
  PutU32(&h[0], pid ^ 0x23456789u);
  PutU32(&h[4], high ^ 0xABCDEF01u);
  h[kNameOffset] = static_cast<uint8_t>(name.size());
  std::memcpy(&h[kNameOffset + 1], name.data(), name.size());
  PutU32(&h[272], pid ^ 0x10FEDCBAu);
  PutU32(&h[276], high ^ 0x98765432u);
}

// Builds the header this process would write and compares only signatures and name. The count is
// left out because it changes during the block's life.
bool Matches(const std::array<uint8_t, util::kSharedBlockHeaderSize>& h, const std::string& name) {
  std::array<uint8_t, util::kSharedBlockHeaderSize> expected{};
  WriteSignatures(expected, name);
  return std::memcmp(&h[0], &expected[0], 8) == 0 && std::memcmp(&h[272], &expected[272], 8) == 0 &&
         std::memcmp(&h[kNameOffset], &expected[kNameOffset], 1 + name.size()) == 0;
}

struct TBlockTable {
  std::mutex Lock;
  std::map<std::string, std::unique_ptr<TBlock>> Blocks;
};

// Built on the first call, so static constructors can register before main starts.
TBlockTable& Blocks() {
  static TBlockTable* table = new TBlockTable;  // outlives every module's shutdown
  return *table;
}

// Finds the named block (raising its count) or creates it with count 1.
// Null when the name does not fit the header.
TBlock* FindOrCreateBlock(const std::string& name, uint32_t& count) {
  // The length is kept in one byte, and 255 characters from offset 9 end exactly before the count
  // at 264.
  if (name.size() > 255) return nullptr;
  TBlockTable& t = Blocks();
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Blocks.find(name);
  if (it != t.Blocks.end() && Matches(it->second->Header, name)) {
    TBlock& b = *it->second;
    // A block leaves the table when its count reaches 0, so a found one holds at least 1 and this
    // gives 2 or more. A count of 1 therefore tells the caller that the block is new.
    count = GetU32(&b.Header[kRefCountOffset]) + 1;
    PutU32(&b.Header[kRefCountOffset], count);
    return &b;
  }
  auto b = std::make_unique<TBlock>();
  WriteSignatures(b->Header, name);
  count = 1;
  PutU32(&b->Header[kRefCountOffset], count);
  // Taken before the move below empties b; the block itself stays at the same address.
  TBlock* result = b.get();
  t.Blocks[name] = std::move(b);
  return result;
}

// Lowers the count and frees the block at 0; returns the count left.
uint32_t ReleaseBlock(TBlock* block) {
  TBlockTable& t = Blocks();
  std::lock_guard<std::mutex> guard(t.Lock);
  uint32_t count = GetU32(&block->Header[kRefCountOffset]);
  // Stops at 0, since an unsigned decrement would wrap to a huge count.
  if (count > 0) --count;
  PutU32(&block->Header[kRefCountOffset], count);
  if (count == 0) {
    // Searches by address because the caller holds only the block pointer. Erasing frees the
    // block, so nothing may touch it afterwards.
    for (auto it = t.Blocks.begin(); it != t.Blocks.end(); ++it) {
      if (it->second.get() == block) {
        t.Blocks.erase(it);
        break;
      }
    }
  }
  return count;
}

}  // namespace

TUnitVersioning* TModuleUnitVersioning::GetUnitVersioning() {
  if (!FRegistry && !FOwned) {
    uint32_t count = 0;
    FBlock = FindOrCreateBlock(util::kUnitVersioningBlockName, count);
    if (FBlock) {
      // Borrows only when another holder was there first and its registry still exists. The
      // creator of a block, or a holder that finds the payload cleared, makes a registry and
      // becomes its owner.
      if (FBlock->Payload && count != 1) {
        FRegistry = FBlock->Payload;
        FOwner = false;
      } else {
        FOwned = std::make_unique<TUnitVersioning>();
        FRegistry = FOwned.get();
        FBlock->Payload = FRegistry;
        FOwner = true;
      }
    } else {
      // Without a block the registry is private to this holder and the payload step is skipped on
      // later calls.
      FOwned = std::make_unique<TUnitVersioning>();
      FRegistry = FOwned.get();
      FOwner = true;
    }
  } else if (FBlock) {
    // The owner clears the payload when it goes first: a module that
    // outlives it then sees no registry rather than a freed one.
    FRegistry = FBlock->Payload;
  }
  return FRegistry;
}

// The order matters: the payload is cleared while the block is still held, then the reference is
// dropped, and only then is the registry destroyed. With an owner and one borrower the count goes
// from 2 to 1 and the block stays, holding a null payload.
void TModuleUnitVersioning::Release() noexcept {
  // Locking a mutex can throw, which would end the program in a noexcept function; swallowing it
  // lets the cleanup below still run.
  try {
    if (FBlock) {
      const bool othersHold = GetU32(&FBlock->Header[kRefCountOffset]) > 1;
      if (FOwner && othersHold) FBlock->Payload = nullptr;
      ReleaseBlock(FBlock);
      FBlock = nullptr;
    }
  } catch (...) {
  }
  FOwned.reset();
  FOwner = false;
  FRegistry = nullptr;
}

TModuleUnitVersioning& ModuleUnitVersioning() {
  static TModuleUnitVersioning holder;
  return holder;
}

// Keeps the address of Info, so a temporary must not be passed.
void RegisterUnitVersion(HINSTANCE Instance, const TUnitVersionInfo& Info) {
  if (TUnitVersioning* registry = ModuleUnitVersioning().GetUnitVersioning())
    registry->RegisterModule(Instance, &Info);
}

void UnregisterUnitVersion(HINSTANCE Instance) {
  if (TUnitVersioning* registry = ModuleUnitVersioning().GetUnitVersioning())
    registry->UnregisterModule(Instance);
}

namespace util {

// Name must not be null, as it is turned into a string for the lookup. A name without a block
// gives 0.
Integer SharedBlockReferenceCount(const char* Name) {
  TBlockTable& t = Blocks();
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Blocks.find(Name);
  return it == t.Blocks.end() ? 0 : static_cast<Integer>(GetU32(&it->second->Header[kRefCountOffset]));
}

// The address of the member FInfo is registered, so the object must stay in place while the
// registry refers to it.
TUnitVersionRegistration::TUnitVersionRegistration(TUnitVersionInfo Info) : FInfo(std::move(Info)) {
  RegisterUnitVersion(HInstance, FInfo);
}

// Removes the entry of the whole module, including records that other objects registered under the
// same HInstance.
TUnitVersionRegistration::~TUnitVersionRegistration() { UnregisterUnitVersion(HInstance); }

namespace {

TUnitVersionInfo RecordOf(const std::string& file, const char* revision, const char* date, const char* logPath) {
  return {"$RCSfile: " + file + ",v $", std::string("$Revision: ") + revision + " $",
          std::string("$Date: ") + date + " $", logPath};
}

}  // namespace

// The extension is added here: "JvButton" and "1.55" give "$RCSfile: JvButton.pas,v $" and
// "$Revision: 1.55 $". OwnUnitVersion takes a file name with its extension instead.
TUnitVersionInfo NamedUnitVersion(const char* Unit, const char* Revision) {
  return RecordOf(std::string(Unit) + ".pas", Revision, kNeutralDate, "JvLib\\run");
}

TUnitVersionInfo OwnUnitVersion(const char* SourceFile) {
  return RecordOf(SourceFile, kNeutralRevision, kNeutralDate, "JvLib\\run");
}

namespace {

TUnitVersionInfo Record(const char* unit, const char* revision, const char* date, const char* logPath) {
  return {std::string("$RCSfile: ") + unit + ".pas,v $", std::string("$Revision: ") + revision + " $",
          std::string("$Date: ") + date + " $", logPath};
}

// The library units without code of their own in this program, and the
// registry's own unit first.
const std::vector<TUnitVersionInfo>& Records() {
  // The vector is constant and never grows, so pointers to its elements stay valid for the
  // registry and for LibraryUnitVersions.
  static const std::vector<TUnitVersionInfo> records = {
      Record("JclUnitVersioning", "1.8", "2004/10/28 22:42:33", "JclLib\\common"),
      Record("JvConsts", "1.58", "2005/01/21 09:28:48", "JvLib\\common"),
      Record("JvLibVer", "1.12", "2004/10/22 20:23:41", "JvLib\\run"),
      Record("JvResources", "1.106", "2005/02/01 09:24:15", "JvLib\\run"),
      Record("JvTypes", "1.84", "2005/01/29 06:37:05", "JvLib\\run"),
      Record("JvThemes", "1.61", "2005/01/29 06:37:05", "JvLib\\run"),
      Record("JvSimpleXml", "1.54", "2005/01/29 06:37:03", "JvLib\\run"),
      Record("JvSpeedButton", "1.41", "2004/12/11 18:42:08", "JvLib\\run"),
      Record("JvExMask", "1.51", "2005/01/26 22:40:10", "JvLib\\run"),
      Record("JvButton", "1.55", "2005/01/21 09:28:50", "JvLib\\run"),
      Record("JvBaseDlg", "1.15", "2004/09/01 15:06:31", "JvLib\\run"),
      Record("JvBrowseFolder", "1.35", "2004/12/26 15:10:34", "JvLib\\run"),
      Record("JvExGrids", "1.50", "2005/01/29 06:36:59", "JvLib\\run"),
      Record("JvPickDate", "1.44", "2005/02/04 08:09:28", "JvLib\\run"),
      Record("JvToolEdit", "1.165", "2005/02/03 09:57:01", "JvLib\\run"),
  };
  return records;
}

// Start-up of the listed units. The registry's own unit registers but never
// unregisters: its shutdown (the program holder's Release) ends the whole
// registry. The other units' shutdown removes the module's entry.
struct TLibraryUnits {
  // The holder and the record table are function statics finished during this constructor at the
  // latest, so they are destroyed after this object and its destructor can still use them.
  TLibraryUnits() { RegisterLibraryUnitVersions(); }
  ~TLibraryUnits() { UnregisterLibraryUnitVersions(); }
} const gLibraryUnits;

}  // namespace

const std::vector<const TUnitVersionInfo*>& LibraryUnitVersions() {
  static const std::vector<const TUnitVersionInfo*> list = [] {
    std::vector<const TUnitVersionInfo*> l;
    for (const auto& r : Records()) l.push_back(&r);
    return l;
  }();
  return list;
}

void RegisterLibraryUnitVersions() {
  // Passes the same addresses each time, so a second call adds no duplicates while the module's
  // entry exists.
  for (const TUnitVersionInfo* r : LibraryUnitVersions()) RegisterUnitVersion(HInstance, *r);
}

void UnregisterLibraryUnitVersions() { UnregisterUnitVersion(HInstance); }

}  // namespace util
