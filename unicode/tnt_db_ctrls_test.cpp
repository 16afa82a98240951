/*
 * Exercises the data-aware rich edit against an in-memory dataset, with simulated mouse, keys and
 * focus. The fixture holds two records, the first with a rich text memo and a Cyrillic wide
 * string, the second with a plain memo. Moving between records, typing and posting drive the
 * editor through its data link, and the tests compare its text, formatting and caret with what the
 * dataset holds. A separate test builds the editor from a form resource.
 */
#include "unicode/tnt_db_ctrls.h"

#include <gtest/gtest.h>

#include "platform/db/string_field.h"
#include "platform/db/vector_dataset.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/rtf_reader.h"
#include "platform/ui/synthetic_input.h"
#include "unicode/wide_field_access.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"

namespace {

// The bold group covers "Gól:", positions 0 to 3, and the rest is normal. The escapes f3 and e1
// are "ó" and "á" in code page 1250.
const char* const kReport = "{\\rtf1\\ansi\\ansicpg1250 {\\b G\\'f3l:} Nov\\'e1k 12. min.}";

class TntDBRichEditTest : public ::testing::Test {
 protected:
  // Field definitions must exist before Open, and the records before the editor is bound. The form
  // owns every object made here, so deleting it is the whole clean-up.
  void SetUp() override {
    ui::UseHeadlessBackend();
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 400, 300);
    Data = new TVectorDataSet(Form);
    Data->GetFieldDefs()->Add("id", ftInteger);
    Data->GetFieldDefs()->Add("hoste", ftWideString, 30);
    Data->GetFieldDefs()->Add("infozapas", ftMemo);
    Data->Open();
    Data->FieldByName("infozapas")->SetDisplayLabel("Info");
    Data->AppendRecord({Variant(1), Variant(), Variant(kReport)});
    Data->AppendRecord({Variant(2), Variant(), Variant(Utf8ToAnsi("bez formátu"))});
    Data->First();
    Data->Edit();
    // The Cyrillic text is set through the wide accessor, which keeps it out of the ANSI code
    // page. The dataset has to be in edit mode for this, hence Edit before and Post after.
    SetWideFieldValue(Data->FieldByName("hoste"), u"Zenit Санкт-Петербург");
    Data->Post();
    Source = new TDataSource(Form);
    Source->SetDataSet(Data);
    // Gives focus somewhere else to go, so that a test can make the editor under test lose it.
    Other = new TTntRichEdit(Form);
    Other->SetParent(Form);
    Other->SetBounds(10, 230, 100, 30);
    Edit = new TTntDBRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 360, 200);
    Edit->SetDataSource(Source);
    Edit->SetDataField("infozapas");
    Form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete Form; }
  // Moves the selection, so call it when the caret position no longer matters.
  bool BoldAt(Integer Pos) {
    Edit->SetSelStart(Pos);
    Edit->SetSelLength(1);
    return Edit->GetSelAttributes()->GetStyle().Contains(fsBold);
  }
  TForm* Form = nullptr;
  TVectorDataSet* Data = nullptr;
  TDataSource* Source = nullptr;
  TTntRichEdit* Other = nullptr;
  TTntDBRichEdit* Edit = nullptr;
};

TEST_F(TntDBRichEditTest, MemosShowFormattedOrPlainAndFollowTheRecord) {
  EXPECT_EQ(Edit->GetWideText(), u"Gól: Novák 12. min.");
  EXPECT_TRUE(BoldAt(0));
  // Position 6 is the "o" of "Novák", past the bold group.
  EXPECT_FALSE(BoldAt(6));
  Data->Next();
  EXPECT_EQ(Edit->GetWideText(), AnsiToWide(Utf8ToAnsi("bez formátu")));
  // Bold from the first record must not carry over to the plain memo.
  EXPECT_FALSE(BoldAt(0));
  // The user cannot change it until the dataset edits.
  EXPECT_TRUE(Edit->TTntCustomRichEdit::GetReadOnly());
}

TEST_F(TntDBRichEditTest, PlaceholderUntilLoaded) {
  // The first memo is already loaded and stays visible, so the test moves to another record to get
  // the placeholder.
  Edit->SetAutoDisplay(false);
  Data->Next();
  EXPECT_EQ(Edit->GetWideText(), u"(Info)");
  SendMessage(Edit->GetHandle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(Edit->GetWideText(), AnsiToWide(Utf8ToAnsi("bez formátu")));
  Data->Prior();
  // Loading applies to the current record alone: coming back to the first one shows the
  // placeholder again.
  EXPECT_EQ(Edit->GetWideText(), u"(Info)");
  Edit->SetFocus();
  ui::ProcessPendingMessages();
  // The key is swallowed, because accepting it would mix typed text into the placeholder. Enter
  // then loads the memo.
  ui::TypeChar('x');
  EXPECT_EQ(Edit->GetWideText(), u"(Info)");
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_EQ(Edit->GetWideText(), u"Gól: Novák 12. min.");
}

// A wide string field shows its wide text: characters outside the ANSI
// code page survive.
TEST_F(TntDBRichEditTest, WideStringFieldsShowTheirWideText) {
  Edit->SetDataField("hoste");
  EXPECT_EQ(Edit->GetWideText(), u"Zenit Санкт-Петербург");
  Edit->SetFocus();
  ui::ProcessPendingMessages();
  // Position 5 is just after "Zenit", so typing gives "Zenits" and the Cyrillic behind it must
  // stay intact.
  Edit->SetSelStart(5);
  ui::TypeChar('s');
  EXPECT_EQ(Data->GetState(), dsEdit);
  // Losing focus makes the editor hand its text to the record, which Post then stores.
  Other->SetFocus();
  ui::ProcessPendingMessages();
  Data->Post();
  EXPECT_EQ(GetWideFieldValue(Data->FieldByName("hoste")), u"Zenits Санкт-Петербург");
}

// Typing enters edit mode without reloading (the caret stays); the memo
// is written back as rich text; Escape restores the record's text.
TEST_F(TntDBRichEditTest, EditingKeepsTheCaretSavesAndEscapeRestores) {
  Edit->SetFocus();
  ui::ProcessPendingMessages();
  Edit->SetSelStart(5);
  ui::TypeChar('X');
  EXPECT_EQ(Data->GetState(), dsEdit);
  EXPECT_EQ(Edit->GetWideText(), u"Gól: XNovák 12. min.");
  // The caret stood at 5 and moved past the typed letter. A reload on entering edit mode would
  // have lost both the position and the letter.
  EXPECT_EQ(Edit->GetSelStart(), 6);
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_EQ(Edit->GetWideText(), u"Gól: Novák 12. min.");
  Edit->SetSelStart(0);
  ui::TypeChar('Y');
  // Focus has not moved, so here the text has to reach the record through Post itself.
  Data->Post();
  // The saved rich text is parsed and not compared byte by byte, since the writer may arrange the
  // same content differently. A bold first run shows that the formatting was saved too.
  const ui::TRichFragment f = ui::ReadRtf(Data->FieldByName("infozapas")->GetAsString(), ui::TRichCharFormat{});
  EXPECT_EQ(f.Text, u"YGól: Novák 12. min.");
  EXPECT_TRUE(f.Runs.front().Format.Effects & CFE_BOLD);
}

// The match window as its form resource places the rich edit.
class TMatchForm : public TForm {
  VELTO_CLASS(TMatchForm, TForm)
 public:
  using TForm::TForm;
  TTntDBRichEdit* TntDBRichEdit1 = nullptr;
  // Publishing the member under the component's name lets the form reader fill in the pointer.
  static void DescribeClass(TClassBuilder<TMatchForm>& c) { c.Field("TntDBRichEdit1", &TMatchForm::TntDBRichEdit1); }
};

TEST(TntDBRichEditResource, LoadsFromAFormResource) {
  ui::UseHeadlessBackend();
  // Both classes must be registered before the form is created, as the reader finds them by the
  // names in the resource.
  RegisterTntDBCtrlsClasses();
  RegisterClasses({TMatchForm::StaticClass()});
  RegisterFormResource("TMatchForm", R"(object MatchForm: TMatchForm
  Width = 689
  Height = 477
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  object TntDBRichEdit1: TTntDBRichEdit
    Left = 0
    Top = 0
    Width = 681
    Height = 401
    DataField = 'infozapas'
    ReadOnly = True
    ScrollBars = ssBoth
    TabOrder = 0
  end
end
)");
  std::unique_ptr<TMatchForm> form(TCustomForm::Create<TMatchForm>(nullptr));
  ASSERT_NE(form->TntDBRichEdit1, nullptr);
  // No data source is given, so this shows that the field name is kept without one.
  EXPECT_EQ(form->TntDBRichEdit1->GetDataField(), "infozapas");
  EXPECT_TRUE(form->TntDBRichEdit1->GetReadOnly());
  EXPECT_EQ(form->TntDBRichEdit1->ScrollBars, ssBoth);
  EXPECT_EQ(form->TntDBRichEdit1->GetWidth(), 681);
}

}  // namespace
