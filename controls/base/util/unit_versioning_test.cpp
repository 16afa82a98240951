#include "controls/base/util/unit_versioning.h"

#include <gtest/gtest.h>

#include "platform/os/resources.h"

namespace {

const TUnitVersionInfo kUnitA{"$RCSfile: UnitA.pas,v $", "$Revision: 1.1 $", "$Date: 2005/01/01 10:00:00 $",
                              "JvLib\\run"};
const TUnitVersionInfo kUnitB{"$RCSfile: UnitB.pas,v $", "$Revision: 1.2 $", "$Date: 2005/01/02 10:00:00 $",
                              "JvLib\\run"};
constexpr HINSTANCE kOtherModule = 0x10000000;

TEST(UnitVersioning, ARecordRegisteredTwiceIsHeldOnce) {
  TUnitVersioning r;
  r.RegisterModule(kOtherModule, &kUnitA);
  r.RegisterModule(kOtherModule, &kUnitA);
  r.RegisterModule(kOtherModule, &kUnitB);
  ASSERT_EQ(r.ModuleCount(), 1);
  TUnitVersioningModule& m = r.Modules(0);
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(m.IndexOf(&kUnitA), 0);
  EXPECT_EQ(m.IndexOf(&kUnitB), 1);
  EXPECT_EQ(m.Items(1).Revision(), "$Revision: 1.2 $");
  // Equal contents at another address is another record.
  const TUnitVersionInfo copy = kUnitA;
  EXPECT_EQ(m.IndexOf(&copy), -1);
}

TEST(UnitVersioning, UnregisterRemovesTheLastEntryOfTheModuleOnly) {
  TUnitVersioning r;
  r.UnregisterModule(kOtherModule);  // never registered: nothing happens
  EXPECT_EQ(r.ModuleCount(), 0);
  r.RegisterModule(kOtherModule, &kUnitA);
  r.RegisterModule(kOtherModule + 1, &kUnitB);
  r.UnregisterModule(kOtherModule + 2);
  EXPECT_EQ(r.ModuleCount(), 2);
  r.UnregisterModule(kOtherModule);
  ASSERT_EQ(r.ModuleCount(), 1);
  EXPECT_EQ(r.Modules(0).Instance(), kOtherModule + 1);
  EXPECT_EQ(r.FindModule(kOtherModule), nullptr);
}

TEST(UnitVersioning, LibraryUnitsAreRegisteredForTheProgramAtStartUp) {
  TUnitVersioning* r = ModuleUnitVersioning().GetUnitVersioning();
  ASSERT_NE(r, nullptr);
  TUnitVersioningModule* program = r->FindModule(HInstance);
  ASSERT_NE(program, nullptr);
  const auto& records = util::LibraryUnitVersions();
  ASSERT_EQ(records.size(), 15u);
  for (const TUnitVersionInfo* rec : records) EXPECT_GE(program->IndexOf(rec), 0) << rec->RCSfile;
  EXPECT_EQ(records[0]->RCSfile, "$RCSfile: JclUnitVersioning.pas,v $");
  EXPECT_EQ(records[0]->Revision, "$Revision: 1.8 $");
  EXPECT_EQ(records[0]->Date, "$Date: 2004/10/28 22:42:33 $");
  EXPECT_EQ(records[0]->LogPath, "JclLib\\common");
  EXPECT_EQ(records[14]->Revision, "$Revision: 1.165 $");
  EXPECT_TRUE(ModuleUnitVersioning().Owner());
}

TEST(UnitVersioning, TwoModulesShareOneRegistryAndOnlyTheOwnerFreesIt) {
  TUnitVersioning* programRegistry = ModuleUnitVersioning().GetUnitVersioning();
  const Integer before = util::SharedBlockReferenceCount(util::kUnitVersioningBlockName);
  {
    TModuleUnitVersioning second;
    TUnitVersioning* seen = second.GetUnitVersioning();
    EXPECT_EQ(seen, programRegistry);
    EXPECT_FALSE(second.Owner());
    EXPECT_EQ(util::SharedBlockReferenceCount(util::kUnitVersioningBlockName), before + 1);
    seen->RegisterModule(kOtherModule, &kUnitA);
    second.Release();  // the second module's shutdown
    EXPECT_EQ(util::SharedBlockReferenceCount(util::kUnitVersioningBlockName), before);
  }
  // Still alive, with the second module's records.
  EXPECT_EQ(ModuleUnitVersioning().GetUnitVersioning(), programRegistry);
  ASSERT_NE(programRegistry->FindModule(kOtherModule), nullptr);
  programRegistry->UnregisterModule(kOtherModule);
}

TEST(UnitVersioning, AModuleOutlivingTheOwnerSeesNoRegistryRatherThanAFreedOne) {
  TModuleUnitVersioning follower;
  ASSERT_EQ(follower.GetUnitVersioning(), ModuleUnitVersioning().GetUnitVersioning());
  ModuleUnitVersioning().Release();  // the owner shuts down first
  EXPECT_EQ(follower.GetUnitVersioning(), nullptr);
  EXPECT_EQ(util::SharedBlockReferenceCount(util::kUnitVersioningBlockName), 1);
  follower.Release();
  EXPECT_EQ(util::SharedBlockReferenceCount(util::kUnitVersioningBlockName), 0);
  // A module starting afterwards makes a new registry and owns it.
  TUnitVersioning* fresh = ModuleUnitVersioning().GetUnitVersioning();
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(ModuleUnitVersioning().Owner());
  EXPECT_EQ(fresh->ModuleCount(), 0);
  util::RegisterLibraryUnitVersions();
}

TEST(UnitVersioning, RegistrationObjectRegistersAndUnregistersTheProgram) {
  TUnitVersioning* r = ModuleUnitVersioning().GetUnitVersioning();
  const Integer before = r->Count();
  {
    util::TUnitVersionRegistration reg(kUnitB);
    EXPECT_GE(r->FindModule(HInstance)->IndexOf(&reg.Info()), 0);
  }
  // The unit's shutdown removed the program's entry (all of it, as the
  // first library unit to shut down does), so put the library back.
  EXPECT_EQ(r->FindModule(HInstance), nullptr);
  util::RegisterLibraryUnitVersions();
  // Units of other files register themselves at start-up too, so the count
  // need not come back; the library's own units must.
  EXPECT_LE(r->Count(), before);
  for (const TUnitVersionInfo* unit : util::LibraryUnitVersions())
    EXPECT_GE(r->FindModule(HInstance)->IndexOf(unit), 0);
}

// A registration keeps its record: the registry's address stays good after
// the record it was made from is gone; units registered without a date, and
// units without a registered name, carry neutral values of ours.
TEST(UnitVersioning, RegistrationsKeepTheirRecordsWithNeutralValuesWhereNoneAreGiven) {
  TUnitVersioning* r = ModuleUnitVersioning().GetUnitVersioning();
  {
    util::TUnitVersionRegistration named(util::NamedUnitVersion("JvComCtrls", "1.76"));
    util::TUnitVersionRegistration own(util::OwnUnitVersion("jv_db_grid.cpp"));
    TUnitVersioningModule* m = r->FindModule(HInstance);
    ASSERT_NE(m, nullptr);
    const TUnitVersion& a = m->Items(m->IndexOf(&named.Info()));
    EXPECT_EQ(a.RCSfile(), "$RCSfile: JvComCtrls.pas,v $");
    EXPECT_EQ(a.Revision(), "$Revision: 1.76 $");
    EXPECT_EQ(a.Date(), "$Date: 2000/01/01 00:00:00 $");
    EXPECT_EQ(a.LogPath(), "JvLib\\run");
    const TUnitVersion& b = m->Items(m->IndexOf(&own.Info()));
    EXPECT_EQ(b.RCSfile(), "$RCSfile: jv_db_grid.cpp,v $");
    EXPECT_EQ(b.Revision(), "$Revision: 1.0 $");
  }
  util::RegisterLibraryUnitVersions();
}

}  // namespace
