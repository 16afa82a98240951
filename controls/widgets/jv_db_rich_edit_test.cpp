/*
 * Runs a rich edit bound to a dataset field through headless UI tests, checking what it shows,
 * when it loads and what it writes back. The fixture puts two records in an in-memory dataset and
 * links it through a data source to the editor on a shown form. Tests then move the dataset, type
 * keys and shift the focus, and compare the editor's text with the stored field. The last test
 * works without the fixture: it builds a form from resource text and reads the properties back.
 */
#include "controls/widgets/jv_db_rich_edit.h"

#include <gtest/gtest.h>

#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/db/vector_dataset.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/rtf_reader.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Code page 1250 makes \'e1 the letter á. The bold group covers only "Sparta", positions 0 to 5,
// so the text after it must come out plain.
const char* const kArticle = "{\\rtf1\\ansi\\ansicpg1250 {\\b Sparta} vyhr\\'e1la}";

// The form owns the dataset, the source and both editors, so the raw pointers here are never
// deleted one by one.
class JvDBRichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    // With no owner given, the form has to be deleted by TearDown.
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 400, 300);
    Data = new TVectorDataSet(Form);
    Data->GetFieldDefs()->Add("id", ftInteger);
    Data->GetFieldDefs()->Add("nazev", ftString, 30);
    Data->GetFieldDefs()->Add("clanek", ftFmtMemo);
    Data->Open();
    // The label is set after Open, when the field can be found by name. It supplies the text in
    // parentheses that the placeholder test expects.
    Data->FieldByName("clanek")->SetDisplayLabel(Utf8ToAnsi("Článek"));
    Data->AppendRecord({Variant(1), Variant("Derby"), Variant(kArticle)});
    Data->AppendRecord({Variant(2), Variant("Pohár"), Variant("plain text")});
    // Appending leaves the dataset away from the first record, and the tests start from the
    // formatted article.
    Data->First();
    Source = new TDataSource(Form);
    Source->SetDataSet(Data);
    // A second control that can take the focus, so a test can make the editor lose it.
    Other = new TJvRichEdit(Form);
    Other->SetParent(Form);
    Other->SetBounds(10, 220, 100, 40);
    Edit = new TJvDBRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 360, 200);
    Edit->SetDataSource(Source);
    Edit->SetDataField("clanek");
    Form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete Form; }
  // Reads the field and not the editor, so it shows what really reached the dataset.
  AnsiString Stored() { return Data->FieldByName("clanek")->GetAsString(); }
  // Selects one character at Pos and asks for its style. This moves the caret and selection, so a
  // test that depends on the caret must set it again afterwards.
  bool BoldAt(Integer Pos) {
    Edit->SetSelStart(Pos);
    Edit->SetSelLength(1);
    return Edit->GetSelectionAttributes()->GetStyle().Contains(fsBold);
  }

  TForm* Form = nullptr;
  TVectorDataSet* Data = nullptr;
  TDataSource* Source = nullptr;
  TJvRichEdit* Other = nullptr;
  TJvDBRichEdit* Edit = nullptr;
};

// RTF in a memo shows formatted; plain text shows as it is; moving to
// another record replaces the text.
TEST_F(JvDBRichEditTest, FormattedAndPlainMemosShow) {
  EXPECT_EQ(Edit->GetText(), Utf8ToAnsi("Sparta vyhrála"));
  EXPECT_TRUE(Edit->GetMemoLoaded());
  EXPECT_TRUE(BoldAt(0));
  // Position 8 is the "y" of the second word: six bold letters, a space at 6 and "v" at 7 come
  // before it.
  EXPECT_FALSE(BoldAt(8));
  Data->Next();
  EXPECT_EQ(Edit->GetText(), "plain text");
  // Bold from the previous record must not carry over to plain text that replaces it.
  EXPECT_FALSE(BoldAt(0));
  // Read-only until the dataset edits.
  EXPECT_TRUE(Edit->TJvCustomRichEdit::GetReadOnly());
}

// With automatic display off, a record change shows the field's label in parentheses. Return and a
// double click are the two ways tried here to load the real text, and each is used on a different
// record, so the second load can't pass on text left from the first.
TEST_F(JvDBRichEditTest, PlaceholderUntilLoadedWhenAutoDisplayIsOff) {
  Edit->SetAutoDisplay(false);
  Data->Next();
  EXPECT_EQ(Edit->GetText(), Utf8ToAnsi("(Článek)"));
  EXPECT_FALSE(Edit->GetMemoLoaded());
  Edit->SetFocus();
  ui::TypeChar('q');  // swallowed
  EXPECT_EQ(Edit->GetText(), Utf8ToAnsi("(Článek)"));
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_EQ(Edit->GetText(), "plain text");
  // Moving to another record drops the loaded state again, even though the previous memo had been
  // opened by hand.
  Data->Prior();
  EXPECT_EQ(Edit->GetText(), Utf8ToAnsi("(Článek)"));
  SendMessage(Edit->GetHandle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(20, 10));
  EXPECT_EQ(Edit->GetText(), Utf8ToAnsi("Sparta vyhrála"));
  Edit->SetAutoDisplay(true);
  EXPECT_TRUE(Edit->GetMemoLoaded());
}

// The first typed character puts the dataset into edit mode without
// reloading (the caret stays); posting writes the text back as RTF with
// its formatting; Escape restores the record's text.
TEST_F(JvDBRichEditTest, EditingSavesAndEscapeRestores) {
  Edit->SetFocus();
  // Position 7 lies just before the "v", so the typed X lands between the space and the second
  // word and the caret ends at 8.
  Edit->SetSelStart(7);
  ui::TypeChar('X');
  EXPECT_EQ(Data->GetState(), dsEdit);
  EXPECT_EQ(Edit->GetText(), Utf8ToAnsi("Sparta Xvyhrála"));
  EXPECT_EQ(Edit->GetSelStart(), 8);
  Data->Post();
  const AnsiString stored = Stored();
  // An assertion rather than an expectation: parsing the value as RTF below makes sense only if it
  // starts as RTF.
  ASSERT_EQ(stored.substr(0, 5), "{\\rtf");
  // Parsing the stored value compares text and formatting without depending on the exact RTF that
  // was written.
  const ui::TRichFragment f = ui::ReadRtf(stored, ui::TRichCharFormat{});
  EXPECT_EQ(f.Text, u"Sparta Xvyhrála");
  EXPECT_TRUE(f.Runs.front().Format.Effects & CFE_BOLD);

  Edit->SetSelStart(0);
  ui::TypeChar('Y');
  EXPECT_EQ(Edit->GetText(), Utf8ToAnsi("YSparta Xvyhrála"));
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_EQ(Edit->GetText(), Utf8ToAnsi("Sparta Xvyhrála"));
  // Ends the edit begun by typing Y, so that dsEdit further down can come only from the style
  // change.
  Data->Cancel();

  // A format change counts as a change.
  Edit->SetSelStart(0);
  // Six characters select exactly "Sparta", the run that is examined after posting.
  Edit->SetSelLength(6);
  Edit->GetSelectionAttributes()->SetStyle(TFontStyles{fsItalic});
  EXPECT_EQ(Data->GetState(), dsEdit);
  Other->SetFocus();  // leaving writes the record's value
  Data->Post();
  const ui::TRichFragment g = ui::ReadRtf(Stored(), ui::TRichCharFormat{});
  EXPECT_TRUE(g.Runs.front().Format.Effects & CFE_ITALIC);
}

// Another field shows its text as plain text, the edit text while focused.
TEST_F(JvDBRichEditTest, NonBlobFieldsShowTheirText) {
  // The same editor is pointed at a string field while the dataset stays on its first record.
  Edit->SetDataField("nazev");
  EXPECT_EQ(Edit->GetText(), "Derby");
  EXPECT_TRUE(Edit->GetPlainText());
  Edit->SetFocus();
  ui::ProcessPendingMessages();
  // Position 5 is the end of "Derby", so the typed letter is appended.
  Edit->SetSelStart(5);
  ui::TypeChar('s');
  EXPECT_EQ(Data->GetState(), dsEdit);
  Other->SetFocus();
  Data->Post();
  EXPECT_EQ(Data->FieldByName("nazev")->GetAsString(), "Derbys");
  // The link's read-only flag keeps it from editing.
  Edit->SetReadOnly(true);
  Edit->SetFocus();
  ui::TypeChar('q');
  // Posting brought the dataset back to browse state, and the refused key must leave it there with
  // the text unchanged.
  EXPECT_EQ(Data->GetState(), dsBrowse);
  EXPECT_EQ(Edit->GetText(), "Derbys");
}

// The article view as a form resource places it.
class TArticleForm : public TForm {
  // The form needs its own class so that the resource can name it and the loaded editor can be
  // reached through a member.
  VELTO_CLASS(TArticleForm, TForm)
 public:
  using TForm::TForm;
  TJvDBRichEdit* JvDBRichEdit1 = nullptr;
  static void DescribeClass(TClassBuilder<TArticleForm>& c) {
    // Ties the component name in the resource to the member; the test checks the pointer after
    // loading.
    c.Field("JvDBRichEdit1", &TArticleForm::JvDBRichEdit1);
  }
};

TEST(JvDBRichEditResource, LoadsFromAFormResource) {
  ui::UseHeadlessBackend();
  // The classes and the resource are registered before the form is created, because loading has to
  // find each class by the name written in the text.
  RegisterJvRichEditClasses();
  RegisterJvDBRichEditClasses();
  RegisterClasses({TArticleForm::StaticClass()});
  // Most values here are checked one by one after loading, so a changed value needs its
  // expectation changed too.
  RegisterFormResource("TArticleForm", R"(object ArticleForm: TArticleForm
  Width = 600
  Height = 400
  object JvDBRichEdit1: TJvDBRichEdit
    Left = 8
    Top = 8
    Width = 560
    Height = 320
    DataField = 'clanek'
    Font.Charset = 238
    Font.Height = -13
    Font.Name = 'Arial'
    ParentFont = False
    ReadOnly = True
    ScrollBars = ssVertical
    AutoURLDetect = False
    ClipboardCommands = [caCopy]
    HideScrollBars = False
    LangOptions = [rlAutoKeyboard, rlAutoFont]
    SelectionBar = False
    StreamFormat = sfRichText
    Title = 'Clanek'
    UndoLimit = 10
    WordSelection = False
    TabOrder = 0
  end
end
)");
  std::unique_ptr<TArticleForm> form(TCustomForm::Create<TArticleForm>(nullptr));
  TJvDBRichEdit* e = form->JvDBRichEdit1;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetDataField(), "clanek");
  EXPECT_TRUE(e->GetReadOnly());
  EXPECT_EQ(e->ScrollBars, ssVertical);
  EXPECT_FALSE(e->GetAutoURLDetect());
  EXPECT_EQ(e->GetClipboardCommands(), TJvClipboardCommands{caCopy});
  EXPECT_FALSE(e->GetHideScrollBars());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(e->GetLangOptions(), (TRichLangOptions{rlAutoKeyboard, rlAutoFont}));
  EXPECT_FALSE(e->GetSelectionBar());
  EXPECT_EQ(e->GetStreamFormat(), sfRichText);
  EXPECT_EQ(e->GetTitle(), "Clanek");
  EXPECT_EQ(e->GetUndoLimit(), 10);
  EXPECT_FALSE(e->GetWordSelection());
  form->Show();
  EXPECT_EQ(e->GetDefaultAttributes()->GetName(), "Arial");
  // This window style keeps scroll bars visible but disabled when there is nothing to scroll,
  // which is how HideScrollBars = False reaches the native control.
  EXPECT_TRUE(GetWindowLong(e->GetHandle(), GWL_STYLE) & ES_DISABLENOSCROLL);
}

}  // namespace
