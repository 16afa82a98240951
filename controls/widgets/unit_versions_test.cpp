// Every unit-version record the controls register at start-up names either a
// unit with a registered name (the table below) or, for a unit without one,
// our own source file with the neutral revision and date.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "controls/base/util/unit_versioning.h"
#include "controls/widgets/jv_ani.h"
#include "controls/widgets/jv_gif_image.h"
#include "platform/os/resources.h"

namespace {

const std::set<std::string> kRegisteredNames = {
    "JclUnitVersioning", "JvConsts",          "JvLibVer",     "JvResources",  "JvTypes",       "JvThemes",
    "JvSimpleXml",       "JvSpeedButton",     "JvExMask",     "JvButton",     "JvBaseDlg",     "JvBrowseFolder",
    "JvExGrids",         "JvPickDate",        "JvToolEdit",   "JvExControls", "JvExExtCtrls",  "JvExComCtrls",
    "JvExForms",         "JvExStdCtrls",      "JvComponent",  "JvComCtrls",   "JvStaticText",  "JvFormAutoSize",
    "JvImageDrawThread", "JvScrollText",
};

TEST(UnitVersions, EveryRecordNamesARegisteredUnitOrItsOwnSourceFile) {
  RegisterJvGIFImage();
  RegisterJvAni();
  TUnitVersioning* registry = ModuleUnitVersioning().GetUnitVersioning();
  ASSERT_NE(registry, nullptr);
  TUnitVersioningModule* program = registry->FindModule(HInstance);
  ASSERT_NE(program, nullptr);
  const std::regex named(R"(\$RCSfile: (\w+)\.pas,v \$)");
  const std::regex own(R"(\$RCSfile: [a-z0-9_]+(\.cpp)?,v \$)");
  std::set<std::string> files;
  for (Integer i = 0; i < program->Count(); ++i) {
    const TUnitVersion& unit = program->Items(i);
    const std::string file = unit.RCSfile();
    files.insert(file);
    std::smatch m;
    if (std::regex_match(file, m, named)) {
      EXPECT_TRUE(kRegisteredNames.count(m[1].str())) << file;
    } else {
      EXPECT_TRUE(std::regex_match(file, own)) << file;
      EXPECT_EQ(unit.Revision(), "$Revision: 1.0 $") << file;
      EXPECT_EQ(unit.Date(), "$Date: 2000/01/01 00:00:00 $") << file;
    }
  }
  // The picture units are among them.
  EXPECT_TRUE(files.count("$RCSfile: jv_gif_image.cpp,v $"));
  EXPECT_TRUE(files.count("$RCSfile: jv_ani.cpp,v $"));
}

}  // namespace
