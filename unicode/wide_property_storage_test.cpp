/*
 * Writes small component trees to form text and reads such text back, to pin down when the encoded
 * copies of wide properties appear and when they take effect. Read wraps property lines in a form
 * with one child, Thing, and parses them with the root optionally in design state; the tests then
 * inspect Thing. The last two tests are separate: one checks COM server registration against
 * registry content, the other the search in a sorted pointer list.
 */
#include "unicode/wide_property_storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <tuple>
#include <string>

#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/os/registry.h"
#include "platform/os/test_support.h"
#include "platform/rtl/list.h"
#include "unicode/com_server.h"
#include "unicode/sorted_list_search.h"
#include "unicode/tnt_com_ctrls.h"
#include "unicode/tnt_strings.h"

namespace {

// A component with wide properties the way the layer's controls have them.
class TWideThing : public TComponent {
  VELTO_CLASS(TWideThing, TComponent)

 public:
  using TComponent::TComponent;
  WideString Caption;
  char16_t PasswordChar = 0;
  TTntStringList* GetLines() const { return FLines.get(); }
  void DefineProperties(TFiler* Filer) override {
    TComponent::DefineProperties(Filer);
    DefineWideProperties(Filer, this);
  }
  static void DescribeClass(TClassBuilder<TWideThing>& c) {
    c.Property("Caption", &TWideThing::Caption);
    // The declared default keeps PasswordCharW out of the resource while the character is zero.
    c.Property("PasswordChar", &TWideThing::PasswordChar).Default(0);
    // There is no setter: the reader fills the list the component already has, so FLines must
    // exist from construction.
    c.Property("Lines", &TWideThing::GetLines);
  }

 private:
  std::unique_ptr<TTntStringList> FLines = std::make_unique<TTntStringList>();
};

class TWideForm : public TComponent {
  VELTO_CLASS(TWideForm, TComponent)

 public:
  using TComponent::TComponent;
};

// The reader finds classes by name, so this must run before it; Read calls it again for each
// resource.
void Register() {
  RegisterClass(TWideThing::StaticClass());
  RegisterClass(TWideForm::StaticClass());
}

// Reads a form resource into a fresh root; the root is returned.
std::unique_ptr<TWideForm> Read(const std::string& body, bool designing = false) {
  Register();
  auto form = std::make_unique<TWideForm>(nullptr);
  // Must precede the read, because the state of the root is tested as the values arrive.
  if (designing) form->SetComponentState(csDesigning, true);
  TReader::ReadRootComponent(form.get(), "object WideForm: TWideForm\n  object Thing: TWideThing\n" + body +
                                             "  end\nend\n");
  return form;
}

TWideThing* Thing(TWideForm& form) { return dynamic_cast<TWideThing*>(form.FindComponent("Thing")); }

}  // namespace

TEST(WidePropertyStorage, WritesTheEncodedFormsOnlyForTextOutsideAscii) {
  Register();
  TWideForm form(nullptr);
  form.SetName("WideForm");
  auto* thing = new TWideThing(&form);
  thing->SetName("Thing");
  thing->Caption = u"plain";
  thing->GetLines()->Add(u"ascii");
  std::string text = TWriter::WriteComponentRes(&form);
  EXPECT_EQ(text.find("CaptionW"), std::string::npos);
  EXPECT_EQ(text.find("WideStrings_UTF7"), std::string::npos);
  EXPECT_NE(text.find("Lines.WideStrings = (\n      'ascii')"), std::string::npos) << text;

  thing->Caption = u"Z\u00E1pas \u263A";
  thing->PasswordChar = u'\u2022';
  thing->GetLines()->Add(u"\u0159\u00E1dek");
  text = TWriter::WriteComponentRes(&form);
  // UTF-8 bytes of the caption; its UTF-7 form; the character and its UTF-7.
  EXPECT_NE(text.find("CaptionW = 'Z'#195#161'pas '#226#152#186"), std::string::npos) << text;
  // A dash closes the run +AOE- before "pas"; at the end of the text none is written.
  EXPECT_NE(text.find("Caption_UTF7 = 'Z+AOE-pas +Jjo'"), std::string::npos) << text;
  EXPECT_NE(text.find("PasswordCharW = #8226"), std::string::npos) << text;
  EXPECT_NE(text.find("PasswordChar_UTF7 = '+ICI'"), std::string::npos) << text;
  // One line outside ASCII encodes the whole list; 'ascii' reads the same in UTF-7.
  EXPECT_NE(text.find("Lines.WideStrings_UTF7 = (\n      'ascii'\n      '+AVkA4Q-dek')"), std::string::npos)
      << text;

  // Read back at run time: the plain values carry everything, the encoded
  // ones are read and dropped.
  Register();
  TWideForm copy(nullptr);
  TReader::ReadRootComponent(&copy, text);
  TWideThing* read = Thing(copy);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Caption, thing->Caption);
  EXPECT_EQ(read->PasswordChar, u'\u2022');
  EXPECT_TRUE(read->GetLines()->Equals(*thing->GetLines()));
}

TEST(WidePropertyStorage, EncodedFormsApplyOnlyUnderTheStorageCondition) {
  // Plain and encoded values differ so the result shows which one was applied. Bytes 197 and 153
  // are C5 99, the UTF-8 form of U+0159.
  const std::string body =
      "    Caption = 'old'\n"
      "    CaptionW = 'new '#197#153\n"
      "    Lines.WideStrings = ('old')\n"
      "    Lines.WideStrings_UTF7 = ('+AVk-')\n";
  auto runtime = Read(body);
  EXPECT_EQ(Thing(*runtime)->Caption, u"old");
  EXPECT_EQ(Thing(*runtime)->GetLines()->Get(0), u"old");

  auto designed = Read(body, true);
  EXPECT_EQ(Thing(*designed)->Caption, u"new \u0159");
  EXPECT_EQ(Thing(*designed)->GetLines()->Get(0), u"\u0159");

  WidePropertyStorageSwitch = true;
  auto switched = Read(body);
  // Switched off before the check, since the flag is process-wide and other tests expect it off.
  WidePropertyStorageSwitch = false;
  EXPECT_EQ(Thing(*switched)->Caption, u"new \u0159");
}

TEST(WidePropertyStorage, OlderListFormsAreRead) {
  // ANSI lines of older resources are widened from 1250.
  auto ansi = Read("    Lines.Strings = (\n      'a'\n      #232'ty')\n");
  EXPECT_EQ(Thing(*ansi)->GetLines()->Get(1), u"\u010Dty");
  // UTF-8 lines fill a list that is still empty, at run time too.
  auto utf8 = Read("    Lines.WideStringsW = (\n      #197#153)\n");
  EXPECT_EQ(Thing(*utf8)->GetLines()->Get(0), u"\u0159");
  // One string is the whole text.
  auto whole = Read("    Lines.WideStrings = 'a'#13#10'b'\n");
  EXPECT_EQ(Thing(*whole)->GetLines()->GetCount(), 2);
}

TEST(WidePropertyStorage, BadValuesAreReadErrors) {
  // The root is not in design state here, yet the length is checked before the value would be
  // dropped.
  EXPECT_THROW(Read("    PasswordCharW = 'ab'\n"), EReadError);
  // AVl carries 18 bits: 0159 and a remainder of 01, where the well-formed AVk leaves 00.
  EXPECT_THROW(Read("    Caption_UTF7 = '+AVl'\n"), Exception);
}

TEST(ComServer, RegisteredOnlyWithProgIdKeyAndAnExistingServerFile) {
  os_test::TScratchDir dir;
  const std::string id = kTntActiveInputMethodClassID;
  const std::string dll = dir / "imm.dll";
  RegistryStandIn::Clear();
  EXPECT_FALSE(IsComServerRegistered(id));
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\ProgID", "", "Imm.Active");
  RegistryStandIn::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\" + id + "\\InProcServer32", "",
                             dll);
  EXPECT_FALSE(IsComServerRegistered(id));  // the file is missing
  // The temporary stream closes at the end of the statement; the file is the one thing that
  // changed since the check above.
  std::ofstream(dll) << "x";
  EXPECT_TRUE(IsComServerRegistered(id));
  RegistryStandIn::Clear();
}

TEST(SortedListSearch, FindsOrTellsWhereItBelongs) {
  int values[] = {10, 20, 30, 40};
  TList list;
  for (int& v : values) list.Add(&v);
  auto compare = [](void* item, void* target) { return *static_cast<int*>(item) - *static_cast<int*>(target); };
  // A miss gives the insertion index: 25 belongs at 2, before 30, and 50 at 4, behind the last
  // item.
  for (const auto& [target, found, index] :
       {std::tuple{30, true, 2}, std::tuple{5, false, 0}, std::tuple{25, false, 2}, std::tuple{50, false, 4}}) {
    int t = target;
    // -1 is no valid index, so the check below shows that a miss sets it too.
    Integer at = -1;
    EXPECT_EQ(FindSortedListByTarget(list, compare, &t, at), found);
    EXPECT_EQ(at, index);
  }
}
