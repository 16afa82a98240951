#pragma once
// The unit-version registry: every unit of the component and utility
// libraries records which revision of its source it was built from, per
// module (executable or shared object), and removes the record at module
// shutdown. Nothing reads the records back in this program; they let the
// running program tell which library revisions it contains.
//
// One registry object serves the whole process. The first module that asks
// creates it and publishes it in a process-wide block named
// "UnitVersioning" (reference counted by the modules holding it); later
// modules find the block and use the same object without owning it.
//
// Thread-safety: registration runs at module start-up and shutdown on one
// thread; the registry itself takes no lock (the block table has its own).
// Invariants: a module entry holds each record address at most once; the
// registry outlives every module that uses it without owning it.

#include <memory>
#include <vector>

#include "platform/os/windows_types.h"
#include "platform/rtl/types.h"

// One unit's record: never copied, registered by address.
struct TUnitVersionInfo {
  AnsiString RCSfile;   // "$RCSfile: <file>,v $"
  AnsiString Revision;  // "$Revision: 1.8 $"
  AnsiString Date;      // "$Date: 2004/10/28 22:42:33 $"
  AnsiString LogPath;   // "JclLib\common", "JvLib\common" or "JvLib\run"
};
using PUnitVersionInfo = const TUnitVersionInfo*;

class TUnitVersion {
 public:
  explicit TUnitVersion(PUnitVersionInfo Info) : FInfo(Info) {}
  PUnitVersionInfo Info() const { return FInfo; }
  AnsiString RCSfile() const { return FInfo->RCSfile; }
  AnsiString Revision() const { return FInfo->Revision; }
  AnsiString Date() const { return FInfo->Date; }
  AnsiString LogPath() const { return FInfo->LogPath; }

 private:
  PUnitVersionInfo FInfo;
};

class TUnitVersioningModule {
 public:
  explicit TUnitVersioningModule(HINSTANCE Instance) : FInstance(Instance) {}
  TUnitVersioningModule(const TUnitVersioningModule&) = delete;
  TUnitVersioningModule& operator=(const TUnitVersioningModule&) = delete;

  HINSTANCE Instance() const { return FInstance; }
  void Add(PUnitVersionInfo Info);
  Integer IndexOf(PUnitVersionInfo Info) const;  // -1 when absent
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TUnitVersion& Items(Integer Index) const;

 private:
  HINSTANCE FInstance;
  std::vector<std::unique_ptr<TUnitVersion>> FItems;
};

class TUnitVersioning {
 public:
  TUnitVersioning() = default;
  TUnitVersioning(const TUnitVersioning&) = delete;
  TUnitVersioning& operator=(const TUnitVersioning&) = delete;
  virtual ~TUnitVersioning() = default;

  // Adds the record to the module's entry (made when missing), unless it is
  // already there.
  virtual void RegisterModule(HINSTANCE Instance, PUnitVersionInfo Info);
  // Removes the last entry of the module, with its records; no entry, no
  // change.
  virtual void UnregisterModule(HINSTANCE Instance);

  Integer ModuleCount() const { return static_cast<Integer>(FModules.size()); }
  TUnitVersioningModule& Modules(Integer Index) const;
  // The first entry of the module; null when it has none.
  TUnitVersioningModule* FindModule(HINSTANCE Instance) const;
  // Every record of every module, in registration order.
  Integer Count() const;

 private:
  std::vector<std::unique_ptr<TUnitVersioningModule>> FModules;
};

// What one module holds of the process's registry: the registry, the block
// it found it in, and whether it owns (created, and frees) the registry.
// The program's own module uses the process default (ModuleUnitVersioning);
// a shared object would keep one of its own.
class TModuleUnitVersioning {
 public:
  TModuleUnitVersioning() = default;
  TModuleUnitVersioning(const TModuleUnitVersioning&) = delete;
  TModuleUnitVersioning& operator=(const TModuleUnitVersioning&) = delete;
  ~TModuleUnitVersioning() { Release(); }

  // The registry, found or created on first use; refreshed from the block
  // on later calls (another module may have replaced it).
  TUnitVersioning* GetUnitVersioning();
  // The module's shutdown: lets go of the block and frees the registry when
  // this module owns it. Errors are swallowed. Safe to call twice.
  void Release() noexcept;
  bool Owner() const { return FOwner; }

  struct TBlock;  // the process-wide block (defined with the block table)

 private:
  TUnitVersioning* FRegistry = nullptr;
  std::unique_ptr<TUnitVersioning> FOwned;
  TBlock* FBlock = nullptr;
  bool FOwner = false;
};

// The program module's holder.
TModuleUnitVersioning& ModuleUnitVersioning();

void RegisterUnitVersion(HINSTANCE Instance, const TUnitVersionInfo& Info);
void UnregisterUnitVersion(HINSTANCE Instance);

namespace util {

// The process-wide block header: process id XOR 0x23456789, the second
// signature, the name as a length-prefixed 8-bit string at offset 8 (256
// bytes), the reference count at 264, the second signature pair at 272.
constexpr std::size_t kSharedBlockHeaderSize = 280;
constexpr const char* kUnitVersioningBlockName = "UnitVersioning";

// Number of modules holding the named block; 0 when it does not exist.
Integer SharedBlockReferenceCount(const char* Name);

// A unit's start-up and shutdown as one object: registers the record for
// the program's module on construction and unregisters the module on
// destruction, each at most once.
class TUnitVersionRegistration {
 public:
  // The registration keeps the record (the registry holds its address).
  explicit TUnitVersionRegistration(TUnitVersionInfo Info);
  ~TUnitVersionRegistration();
  TUnitVersionRegistration(const TUnitVersionRegistration&) = delete;
  TUnitVersionRegistration& operator=(const TUnitVersionRegistration&) = delete;
  const TUnitVersionInfo& Info() const { return FInfo; }

 private:
  TUnitVersionInfo FInfo;
};

// Neutral values of our own for units that carry no revision or date: a
// revision, and a date.
constexpr const char* kNeutralRevision = "1.0";
constexpr const char* kNeutralDate = "2000/01/01 00:00:00";
// The record of a unit with a registered name and revision but no date.
TUnitVersionInfo NamedUnitVersion(const char* Unit, const char* Revision);
// The record of a unit without a registered name: our own source file's
// name, the neutral revision and date.
TUnitVersionInfo OwnUnitVersion(const char* SourceFile);

// The records of the library units linked into this program (the registry's
// own among them), registered for the program's module by
// RegisterLibraryUnitVersions at start-up.
const std::vector<const TUnitVersionInfo*>& LibraryUnitVersions();
void RegisterLibraryUnitVersions();
void UnregisterLibraryUnitVersions();

}  // namespace util
