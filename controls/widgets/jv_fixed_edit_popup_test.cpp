// The fixed edit popup's item states on the two roads it knows: a plain
// edit asked through its window's messages, and a control that carries out
// the edit commands itself. The rich edit's road is tested with the rich
// edit (jv_rich_edit_test.cpp).

#include "controls/widgets/jv_fixed_edit_popup.h"

#include <gtest/gtest.h>

#include "platform/ui/clipboard.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/std_controls.h"

namespace {

// A plain edit that publishes the commands it allows (copy 1, cut 2,
// paste 4, undo 8).
class TCommandsEdit : public TEdit {
  VELTO_CLASS(TCommandsEdit, TEdit)
 public:
  using TEdit::TEdit;
  Integer ClipboardCommands = 15;
  static void DescribeClass(TClassBuilder<TCommandsEdit>& c) {
    c.Property("ClipboardCommands", &TCommandsEdit::ClipboardCommands).Default(15);
  }
};

// A control that carries out the edit commands itself; its state is the
// test's, and it notes what it was asked to do.
class TSelfEditing : public TWinControl, public IEditCommands {
  VELTO_CLASS(TSelfEditing, TWinControl)
 public:
  using TWinControl::TWinControl;
  bool CanUndo = false, ReadOnly = false, Selection = false, AllSelected = false, ClipboardText = true;
  std::vector<std::string> Done;
  bool UndoAvailable() override { return CanUndo; }
  bool RedoAvailable() override { return false; }
  bool CutAvailable() override { return !ReadOnly; }
  bool CopyAvailable() override { return true; }
  bool PasteAvailable() override { return !ReadOnly && ClipboardText; }
  bool SelectAllAvailable() override { return !AllSelected; }
  bool SelectionPresent() override { return Selection; }
  void UndoEdit() override { Done.push_back("undo"); }
  void RedoEdit() override { Done.push_back("redo"); }
  void CutSelection() override { Done.push_back("cut"); }
  void CopySelection() override { Done.push_back("copy"); }
  void PasteClipboard() override { Done.push_back("paste"); }
  void DeleteSelection() override { Done.push_back("delete"); }
  void SelectAllText() override { Done.push_back("select all"); }
};

// The enabled items, by position: Undo 0, Cut 2, Copy 3, Paste 4, Delete 5,
// Select All 7.
std::string Enabled(TWinControl* Edit) {
  TMenuItem* items = FixedEditPopup(Edit)->GetItems();
  std::string on;
  const std::pair<Integer, const char*> names[] = {{0, "undo"},   {2, "cut"},    {3, "copy"},
                                                   {4, "paste"},  {5, "delete"}, {7, "all"}};
  for (auto [i, name] : names)
    if (items->GetItem(i)->GetEnabled()) on += std::string(on.empty() ? "" : " ") + name;
  return on;
}

class FixedEditPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 300, 200);
  }
  void TearDown() override {
    FixedEditPopup(nullptr, false);
    delete Form;
  }
  template <class T>
  T* Make(const AnsiString& Text, bool ReadOnly = false) {
    auto* e = new T(Form);
    e->SetParent(Form);
    e->SetReadOnly(ReadOnly);
    e->SetText(Text);
    e->HandleNeeded();
    return e;
  }
  TForm* Form = nullptr;
};

TEST_F(FixedEditPopupTest, AReadOnlyEditWithASelectionOffersCopyAndSelectAllOnly) {
  ui::SetClipboardText("on the clipboard");
  TEdit* edit = Make<TEdit>("Sparta Praha", true);
  edit->SetSelStart(0);
  edit->SetSelLength(6);
  EXPECT_EQ(Enabled(edit), "copy all");
  // Copy acts on the edit; Select All then has nothing left to select.
  FixedEditPopup(edit)->GetItems()->GetItem(3)->Click();
  EXPECT_EQ(ui::GetClipboardText(), "Sparta");
  FixedEditPopup(edit)->GetItems()->GetItem(7)->Click();
  EXPECT_EQ(edit->GetSelLength(), 12);
  EXPECT_EQ(Enabled(edit), "copy");

  // Undo joins when the control can undo (here through the interface).
  auto* own = new TSelfEditing(Form);
  own->SetParent(Form);
  own->ReadOnly = true;
  own->Selection = true;
  EXPECT_EQ(Enabled(own), "copy all");
  own->CanUndo = true;
  EXPECT_EQ(Enabled(own), "undo copy all");
}

TEST_F(FixedEditPopupTest, PasteStaysOffWhenTheCommandsLackItWhateverTheClipboardHolds) {
  TCommandsEdit* edit = Make<TCommandsEdit>("Slavia");
  edit->ClipboardCommands = 1 | 2 | 8;  // copy, cut, undo
  for (const char* clip : {"text to paste", ""}) {
    SCOPED_TRACE(clip);
    ui::SetClipboardText(clip);
    EXPECT_EQ(Enabled(edit), "all");
    edit->SetSelStart(0);
    edit->SetSelLength(3);
    EXPECT_EQ(Enabled(edit), "cut copy delete all");
    edit->SetSelLength(0);
  }
  // With paste allowed it is offered, the clipboard's content aside.
  edit->ClipboardCommands = 15;
  EXPECT_EQ(Enabled(edit), "paste all");
  auto* own = new TSelfEditing(Form);
  own->SetParent(Form);
  EXPECT_EQ(Enabled(own), "paste all");
}

TEST_F(FixedEditPopupTest, SelectAllIsOffWhenAllTextIsSelectedOrThereIsNone) {
  TEdit* edit = Make<TEdit>("Bohemians");
  edit->SetSelStart(0);
  edit->SetSelLength(9);
  EXPECT_EQ(Enabled(edit), "cut copy paste delete");
  edit->SetSelLength(8);
  EXPECT_EQ(Enabled(edit), "cut copy paste delete all");
  TEdit* empty = Make<TEdit>("");
  EXPECT_EQ(Enabled(empty), "paste");

  auto* own = new TSelfEditing(Form);
  own->SetParent(Form);
  own->Selection = own->AllSelected = true;
  EXPECT_EQ(Enabled(own), "cut copy paste delete");
  // The items act through the control's own commands; a disabled one not.
  FixedEditPopup(own)->GetItems()->GetItem(7)->Click();
  FixedEditPopup(own)->GetItems()->GetItem(5)->Click();
  own->AllSelected = false;
  FixedEditPopup(own)->GetItems()->GetItem(7)->Click();
  EXPECT_EQ(own->Done, (std::vector<std::string>{"delete", "select all"}));
}

}  // namespace
