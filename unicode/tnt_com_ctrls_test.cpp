#include "unicode/tnt_com_ctrls.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/registry.h"
#include "platform/os/test_support.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/rich_edit_window.h"
#include "platform/ui/synthetic_input.h"
#include "unicode/tnt_controls.h"

namespace {

class TntRichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 400, 300);
    Edit = new TTntRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 300, 200);
    Form->Show();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete Form; }
  HWND H() { return Edit->GetHandle(); }
  // The text as the control holds it.
  std::u16string Raw() {
    GETTEXTLENGTHEX gl{GTL_DEFAULT, CP_UTF16};
    const auto n = static_cast<size_t>(SendMessage(H(), EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gl), 0));
    std::u16string text(n + 1, u'\0');
    GETTEXTEX gt{static_cast<DWORD>((n + 1) * 2), GT_DEFAULT, CP_UTF16, nullptr, nullptr};
    text.resize(static_cast<size_t>(
        SendMessage(H(), EM_GETTEXTEX, reinterpret_cast<WPARAM>(&gt), reinterpret_cast<LPARAM>(text.data()))));
    return text;
  }
  TForm* Form = nullptr;
  TTntRichEdit* Edit = nullptr;
};

// The caller counts a line break as CR LF, the window as CR: positions map
// both ways, with and without word wrap.
TEST_F(TntRichEditTest, PositionsCountBreaksAsTwoCharacters) {
  EXPECT_EQ(Edit->GetLineBreakStyle(), tlbsCR);
  EXPECT_TRUE(IsWindowUnicode(H()));
  for (bool wrap : {false, true}) {
    Edit->WordWrap = wrap;
    Edit->RecreateWnd();
    Edit->SetWideText(u"a\r\nb");
    EXPECT_EQ(Raw(), u"a\rb");
    EXPECT_EQ(Edit->GetWideText(), u"a\r\nb");
    SendMessage(H(), EM_SETSEL, 3, 3);  // after the b, as the window counts
    EXPECT_EQ(Edit->GetSelStart(), 4) << wrap;
    Edit->SetSelStart(4);
    EXPECT_EQ(ui::RichEditGetSel(H()).cpMin, 3) << wrap;
    Edit->SetSelStart(1);
    Edit->SetSelLength(3);  // the break and the b
    EXPECT_EQ(ui::RichEditGetSel(H()).cpMax, 3) << wrap;
    EXPECT_EQ(Edit->GetSelLength(), 3) << wrap;
    EXPECT_EQ(Edit->GetWideSelText(), u"\r\nb");
  }
  // Soft breaks of wrapped lines shift nothing.
  Edit->WordWrap = true;
  Edit->RecreateWnd();
  const std::u16string para = u"slovo slovo slovo slovo slovo slovo slovo slovo slovo slovo slovo slovo";
  Edit->SetWideText(para + u"\r\n" + para);
  ASSERT_GT(SendMessage(H(), EM_GETLINECOUNT, 0, 0), 2);
  const auto second = static_cast<Integer>(para.size() + 2);
  for (Integer p : {5, 40, static_cast<Integer>(para.size()), second, second + 30}) {
    Edit->SetSelStart(p);
    EXPECT_EQ(Edit->GetSelStart(), p) << p;
    EXPECT_EQ(ui::RichEditGetSel(H()).cpMin, p >= second ? p - 1 : p) << p;
  }
}

TEST_F(TntRichEditTest, WideTextSettingAndRichText) {
  Edit->SetWideText(u"{\\rtf1 {\\b tu\\u269?n\\u233?} x}");
  EXPECT_EQ(Edit->GetWideText(), u"tučné x");
  Edit->SetSelStart(0);
  Edit->SetSelLength(2);
  EXPECT_TRUE(Edit->GetSelAttributes()->GetStyle().Contains(fsBold));
  // Characters outside the ANSI code page stay.
  Edit->SetWideText(u"Ω ≠ ∞");
  EXPECT_EQ(Edit->GetWideText(), u"Ω ≠ ∞");
  // The same plain text again leaves the window alone.
  const uint32_t version = ui::RichEditTextVersion(H());
  Edit->SetWideText(u"Ω ≠ ∞");
  EXPECT_EQ(ui::RichEditTextVersion(H()), version);
  Edit->GetWideLines()->SetTextStr(u"Ω ≠ ∞");
  EXPECT_EQ(ui::RichEditTextVersion(H()), version);
  // Selected text, wide and ANSI.
  Edit->SetSelStart(0);
  Edit->SetSelLength(1);
  EXPECT_EQ(Edit->GetWideSelText(), u"Ω");
  EXPECT_EQ(Edit->GetSelText(), "?");
  Edit->SetWideSelText(u"č");
  EXPECT_EQ(Edit->GetWideText(), u"č ≠ ∞");
}

TEST_F(TntRichEditTest, WideLinesInsertGetAndTheirErrors) {
  TTntStrings* lines = Edit->GetWideLines();
  lines->SetTextStr(u"jedna\r\ndva\r\n");
  EXPECT_EQ(Raw(), u"jedna\rdva\r");
  ASSERT_EQ(lines->GetCount(), 2);
  EXPECT_EQ(lines->Get(1), u"dva");
  lines->Insert(1, u"půl");
  EXPECT_EQ(Raw(), u"jedna\rpůl\rdva\r");
  // One past the end when the last line is empty: nothing.
  lines->Insert(4, u"tři");
  EXPECT_EQ(Raw(), u"jedna\rpůl\rdva\r");
  lines->Insert(2, u"");  // an empty line: the break alone
  EXPECT_EQ(Raw(), u"jedna\rpůl\r\rdva\r");
  lines->Put(0, u"∞");
  EXPECT_EQ(lines->Get(0), u"∞");
  lines->Delete(0);
  EXPECT_EQ(lines->Get(0), u"půl");

  // An insertion the window refuses (protected text) is an error.
  Edit->SelectAll();
  Edit->GetSelAttributes()->SetProtected(true);
  try {
    lines->Insert(1, u"x");
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message, "RichEdit line insertion error");
  }

  // A line longer than a WORD can count.
  Edit->WordWrap = false;
  Edit->RecreateWnd();
  Edit->SetWideText(std::u16string(70000, u'w'));
  try {
    lines->Get(0);
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message, "Line too long");
  }
}

// The input-method object exists only while its server is registered; a
// rich edit whose window is made meanwhile asks its window to use it.
TEST(TntInputMethod, OnOnlyWithItsServerAndThenUsedByNewRichEdits) {
  ui::UseHeadlessBackend();
  os_test::TScratchDir dir;
  const std::string id = kTntActiveInputMethodClassID;
  const std::string server = dir / "input_method.so";
  auto editStyle = [] {
    TForm form(nullptr, 0);
    auto* edit = new TTntRichEdit(&form);
    edit->SetParent(&form);
    return static_cast<DWORD>(SendMessage(edit->GetHandle(), EM_GETEDITSTYLE, 0, 0));
  };

  RegistryStandIn::Clear();
  ReleaseTntInputMethod();
  EXPECT_EQ(TntInputMethod(), nullptr);
  EXPECT_EQ(editStyle() & SES_USEAIMM, 0u);

  // Registered, but its server file is missing: still off, until looked up
  // again once the file is there.
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\ProgID", "", "InputMethod.Active");
  RegistryStandIn::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\" + id + "\\InProcServer32", "",
                             server);
  EXPECT_EQ(TntInputMethod(), nullptr);
  std::ofstream(server) << "x";
  EXPECT_EQ(TntInputMethod(), nullptr);  // the first answer holds for the process
  ReleaseTntInputMethod();
  TTntActiveInputMethod* im = TntInputMethod();
  ASSERT_NE(im, nullptr);
  EXPECT_TRUE(im->Active());
  EXPECT_TRUE(im->RestoresLayout());
  EXPECT_EQ(TntInputMethod(), im);  // one object for the process
  EXPECT_EQ(editStyle() & SES_USEAIMM, SES_USEAIMM);

  // Shutdown gives it back; without the registration it stays off.
  ReleaseTntInputMethod();
  RegistryStandIn::Clear();
  EXPECT_EQ(TntInputMethod(), nullptr);
  EXPECT_EQ(editStyle() & SES_USEAIMM, 0u);
  ReleaseTntInputMethod();
}

}  // namespace
