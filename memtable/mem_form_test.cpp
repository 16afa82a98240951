/*
 * Loads a module with a memory table from form text and checks that the table gets its fields,
 * settings and open state from it. Both tests register the classes first, read the same text and
 * find the table by its component name. They differ in one property, which decides whether the
 * table is already open after loading.
 */
#include <gtest/gtest.h>

#include "memtable/mem_register.h"
#include "memtable/mem_table.h"
#include "memtable/mem_test_support.h"
#include "platform/classes/form_reader.h"
#include "platform/db/db_register.h"

using namespace memtest;

namespace {

// An empty root class, needed only so that the reader can create the object type named in the form
// text.
class TMemModule : public TComponent {
  VELTO_CLASS(TMemModule, TComponent)
 public:
  using TComponent::TComponent;
};

// The league table's component as the football data module declares it.
const char* const kModule = R"(object Modul: TMemModule
  object zrkMemTable1: TzrkMemTable
    Active = True
    DesignActivation = True
    AttachedAutoRefresh = True
    AttachMaxCount = 1
    FieldDefs = <
      item
        Name = 'poradi'
        DataType = ftInteger
      end
      item
        Name = 'tym'
        DataType = ftString
        Size = 50
      end
      item
        Name = 'zapasu'
        DataType = ftSmallint
      end
      item
        Name = 'vyher'
        DataType = ftInteger
      end
      item
        Name = 'remiz'
        DataType = ftSmallint
      end
      item
        Name = 'proher'
        DataType = ftSmallint
      end
      item
        Name = 'goly'
        DataType = ftString
        Size = 20
      end
      item
        Name = 'bodu'
        DataType = ftSmallint
      end>
    LocaleID = 1024
    ProgressFlags = [mtpcLoad, mtpcSave, mtpcCopy]
  end
end
)";

TEST(MemForm, TheLeagueTableComponentLoadsAndOpens) {
  db::RegisterDbClasses();
  memtable::RegisterMemTableClasses();
  RegisterClass(TMemModule::StaticClass());
  // The module is held by the unique_ptr; t is only a borrowed pointer into it.
  std::unique_ptr<TComponent> module(TReader::ReadComponentRes(kModule, nullptr));
  auto* t = dynamic_cast<TzrkMemTable*>(module->FindComponent("zrkMemTable1"));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->GetActive());
  // The eight items under FieldDefs become eight fields.
  EXPECT_EQ(t->FieldCount(), 8);
  EXPECT_EQ(t->GetLocaleID(), 1024);
  EXPECT_EQ(t->GetVersion(), "5.00 beta");
  AppendTeams(t, {{"Slavia", 25}, {"Sparta", 22}});
  EXPECT_EQ(Column(t, "tym"), Names({"Slavia", "Sparta"}));
}

TEST(MemForm, WithoutDesignActivationTheTableStaysClosed) {
  db::RegisterDbClasses();
  memtable::RegisterMemTableClasses();
  RegisterClass(TMemModule::StaticClass());
  std::string text = kModule;
  // 23 is the length of the searched text; Active = True stays, so only the design setting can
  // keep the table closed.
  text.replace(text.find("DesignActivation = True"), 23, "DesignActivation = False");
  std::unique_ptr<TComponent> module(TReader::ReadComponentRes(text, nullptr));
  auto* t = dynamic_cast<TzrkMemTable*>(module->FindComponent("zrkMemTable1"));
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->GetActive());
  // The field definitions were loaded even though the table stayed closed, so opening it by hand
  // still gives eight fields.
  t->Open();
  EXPECT_EQ(t->FieldCount(), 8);
}

}  // namespace
