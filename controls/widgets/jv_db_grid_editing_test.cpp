/*
 * Checks cell editing in the grid by sending keys and clicks to a form on the headless backend and
 * reading back the editor, the dataset and the events. Every test gets a new form from SetUp, with
 * two in-memory tables and a focused grid, and TearDown deletes it. Most tests go to a column,
 * open its editor with F2 or by typing, and then compare the editor's text with the fields'
 * values. Leaving the record with Down posts the change, so the tests return to the first record
 * before they read what was stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/jv_themes.h"
#include "controls/widgets/jv_db_grid.h"
#include "controls/widgets/jv_db_grid_inplace_edit.h"
#include "controls/widgets/jv_db_lookup.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "platform/db/vector_dataset.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/list_boxes.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Match results of a small season: round, home team (with a pick list of
// names), the away team's key shown through a lookup of the team table, a
// played flag, a note and a rating.
class JvDBGridEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend must be chosen before the first window is made.
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(20, 20, 640, 260);
    form->SetCaption("V\xFDsledky");
    teams = new TVectorDataSet(form);
    teams->GetFieldDefs()->Add("idtym", ftInteger);
    teams->GetFieldDefs()->Add("jmeno", ftString, 20);
    teams->Open();
    const char* names[] = {"Baník", "Bohemians", "Jablonec", "Slavia", "Sparta", "Zlín"};
    // Keys run from 1 for Baník to 6 for Zlín in alphabetical order; the idhos values expected in
    // the tests are these keys.
    for (int i = 0; i < 6; ++i) teams->AppendRecord({Variant(i + 1), Variant(Utf8ToAnsi(names[i]))});
    teams->First();

    ds = new TVectorDataSet(form);
    auto add = [&](TField* f, const char* name) {
      f->SetFieldName(name);
      f->SetDataSet(ds);
      return f;
    };
    add(new TIntegerField(ds), "kolo");
    static_cast<TStringField*>(add(new TStringField(ds), "dom"))->SetSize(20);
    add(new TIntegerField(ds), "idhos");
    add(new TBooleanField(ds), "odehrano");
    add(new TFloatField(ds), "kurz");
    // The lookup comes last: records are appended by the stored fields' order.
    auto* hos = new TStringField(ds);
    hos->SetSize(20);
    hos->SetFieldKind(fkLookup);
    hos->KeyFields = "idhos";
    hos->SetLookupDataSet(teams);
    hos->LookupKeyFields = "idtym";
    hos->LookupResultField = "jmeno";
    add(hos, "hos");
    ds->GetFieldDefs()->Add("kolo", ftInteger);
    ds->GetFieldDefs()->Add("dom", ftString, 20);
    ds->GetFieldDefs()->Add("idhos", ftInteger);
    ds->GetFieldDefs()->Add("odehrano", ftBoolean);
    ds->GetFieldDefs()->Add("kurz", ftFloat);
    ds->Open();
    // Values follow the order kolo, dom, idhos, odehrano, kurz. Key 4 makes the lookup field hos
    // show Slavia.
    ds->AppendRecord({Variant(1), Variant("Sparta"), Variant(4), Variant(true), Variant(1.8)});
    ds->AppendRecord({Variant(1), Variant("Zl\xEDn"), Variant(1), Variant(false), Variant(2.5)});
    ds->AppendRecord({Variant(2), Variant("Slavia"), Variant(3), Variant(), Variant(3.1)});
    ds->First();
    src = new TDataSource(form);
    src->SetDataSet(ds);

    grid = new TJvDBGrid(form);
    grid->SetName("Grid");
    grid->SetBounds(8, 8, 600, 200);
    grid->SetParent(form);
    // The tests use these positions as column numbers: 0 kolo, 1 dom, 2 hos, 3 odehrano, 4 kurz.
    // The key idhos has no column, so its changes are read from the dataset.
    for (const char* f : {"kolo", "dom", "hos", "odehrano", "kurz"}) grid->GetColumns()->Add()->SetFieldName(f);
    // Slavia must stand before Sparta: the completion test needs "s" and "sp" to find different
    // items.
    grid->GetColumns()->GetItem(1)->GetPickList()->SetText("Ban\xEDk\nBohemians\nSlavia\nSparta\n");
    grid->SetDataSource(src);
    form->Show();
    grid->SetFocus();
    Application->ProcessMessages();
  }
  void TearDown() override {
    // Input still scheduled would otherwise reach a deleted form or the next test.
    ui::ClearScheduledInput();
    // The form owns both datasets, the data source and the grid, so nothing else needs deleting.
    delete form;
  }
  static AnsiString Utf8ToAnsi(const char* S) { return WideToAnsi(Utf8ToWide(S)); }
  // Null while the grid has no editor or one of another class, which is why EditorShown tests it
  // first.
  TInplaceEditList* Editor() { return dynamic_cast<TInplaceEditList*>(grid->GetInplaceEditor()); }
  TInternalInplaceEdit* LookupEditor() { return dynamic_cast<TInternalInplaceEdit*>(grid->GetInplaceEditor()); }
  bool EditorShown() { return Editor() && Editor()->GetVisible(); }
  // Counts data columns from 0. CellRect counts the indicator as well, so data column 0 is cell 1
  // there.
  void GoToColumn(Integer DataCol) {
    grid->SetSelectedIndex(DataCol);
    Application->ProcessMessages();
  }
  TForm* form = nullptr;
  TVectorDataSet* teams = nullptr;
  TVectorDataSet* ds = nullptr;
  TDataSource* src = nullptr;
  TJvDBGrid* grid = nullptr;
};

TEST_F(JvDBGridEditing, TheEditorShowsOnlyForEditableFieldsAndColumns) {
  int asked = 0;
  grid->OnShowEditor = [&](TObject*, TField* F, bool& Allow) {
    ++asked;
    Allow = F->GetFieldName() != "kurz";
  };
  struct Case {
    Integer Col;
    bool Shown;
  };
  // kurz: refused by OnShowEditor; odehrano: a Boolean is edited by keys.
  for (Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}}) {
    GoToColumn(c.Col);
    ui::PressKey(VK_F2);
    EXPECT_EQ(EditorShown(), c.Shown) << "column " << c.Col;
    // Closes the editor, so that one case cannot pass on what the case before it left open.
    ui::PressKey(VK_ESCAPE, {}, 27);
  }
  // A lower bound, since a column may be asked about more than once. The Boolean column adds
  // nothing: CanEditShow refuses it before it calls the handler.
  EXPECT_GE(asked, 3);
  // A read-only column or field, or a dataset that cannot change: none.
  grid->GetColumns()->GetItem(0)->SetReadOnly(true);
  GoToColumn(0);
  ui::PressKey(VK_F2);
  EXPECT_FALSE(EditorShown());
  // The column itself stays editable here, so the refusal comes from the field alone.
  ds->FieldByName("dom")->SetReadOnly(true);
  GoToColumn(1);
  ui::PressKey(VK_F2);
  EXPECT_FALSE(EditorShown());
}

TEST_F(JvDBGridEditing, TypingFiresOnEditChangeAndFloatKeysTakeTheDecimalSeparator) {
  int changes = 0;
  grid->OnEditChange = TNotifyEvent([&](TObject*) { ++changes; });
  grid->OnShowEditor = nullptr;
  GoToColumn(4);
  ui::TypeChar('2');
  // The point is a search key, but this column has no pick list to search; EditKeyPress then turns
  // it into the decimal separator.
  ui::TypeChar('.');
  ui::TypeChar('5');
  ASSERT_TRUE(EditorShown());
  EXPECT_EQ(Editor()->GetText(), "2,5");  // the Czech separator
  EXPECT_EQ(changes, 3);
  // Down posts the edited record and moves off it; First comes back to it.
  ui::PressKey(VK_DOWN);
  ds->First();
  EXPECT_DOUBLE_EQ(ds->FieldByName("kurz")->GetAsFloat(), 2.5);
}

TEST_F(JvDBGridEditing, APickListColumnCompletesTheTypedWordToTheFirstItem) {
  GoToColumn(1);
  // The word "s" completes to the first item that starts with it, and the part not typed is
  // selected.
  ui::TypeChar('s');
  ASSERT_TRUE(EditorShown());
  EXPECT_EQ(Editor()->GetText(), "Slavia");
  EXPECT_EQ(Editor()->GetSelText(), "lavia");
  ui::TypeChar('p');
  EXPECT_EQ(Editor()->GetText(), "Sparta");
  EXPECT_EQ(grid->GetSearchWord(), "sp");
  // The word shrinks from "sp" to "s", so the search runs again and falls back to the earlier
  // item.
  ui::PressKey(VK_BACK, {}, '\b');
  EXPECT_EQ(Editor()->GetText(), "Slavia");
  // A word no item starts is the user's own text.
  ui::TypeChar('x');
  EXPECT_EQ(grid->GetSearchWord(), "");
  ui::PressKey(VK_ESCAPE, {}, 27);
  // The "x" has already emptied the word, so this starts a new one: "b" finds Baník and "bo" moves
  // on to Bohemians.
  ui::TypeChar('b');
  ui::TypeChar('o');
  EXPECT_EQ(Editor()->GetText(), "Bohemians");
  ui::PressKey(VK_DOWN);  // posts
  ds->First();
  EXPECT_EQ(ds->FieldByName("dom")->GetAsString(), "Bohemians");
  GoToColumn(0);
  EXPECT_EQ(grid->GetSearchWord(), "") << "a new column starts a new word";
}

TEST_F(JvDBGridEditing, ALookupColumnSearchesTheLookupTableAndDropsItsRecords) {
  TField* hos = ds->FieldByName("hos");
  ASSERT_EQ(hos->GetAsString(), "Slavia");
  GoToColumn(2);
  // Only Zlín starts with "z". Its key 6 goes into idhos, which puts the dataset into edit state.
  ui::TypeChar('z');
  ASSERT_TRUE(EditorShown());
  EXPECT_EQ(ds->GetState(), dsEdit);
  EXPECT_EQ(ds->FieldByName("idhos")->GetAsInteger(), 6);
  EXPECT_EQ(Editor()->GetText(), Utf8ToAnsi("Zlín"));
  EXPECT_EQ(Editor()->GetSelText(), Utf8ToAnsi("lín"));
  // The count may include earlier beeps, so only the difference is checked.
  const int beeps = ui::BeepCount();
  ui::TypeChar('q');  // no team: a lookup takes no text of its own
  EXPECT_EQ(ui::BeepCount(), beeps + 1);
  EXPECT_EQ(ds->FieldByName("idhos")->GetAsInteger(), 6);
  // The drop-down lists the team table on the current team; a click
  // chooses a team.
  ui::PressKey(VK_DOWN, TShiftState{ssAlt});
  ASSERT_TRUE(Editor()->GetListVisible());
  TJvPopupDataList* list = LookupEditor()->GetDataList();
  ASSERT_TRUE(list && list->GetVisible());
  EXPECT_EQ(list->GetRowCount(), 6);
  EXPECT_EQ(list->GetValue(), "6");
  EXPECT_EQ(list->GetWidth(), Editor()->GetWidth());
  const TPoint below = Editor()->ClientToScreen({0, Editor()->GetHeight()});
  EXPECT_EQ(list->GetTop(), below.Y);
  EXPECT_TRUE(Editor()->Focused()) << "the list takes no focus";
  // Row 1, counted from 0, is Bohemians with key 2; the 3 pixels put the click inside the row.
  ui::Click(list, 10, 1 * list->GetItemHeight() + 3);
  EXPECT_FALSE(Editor()->GetListVisible());
  EXPECT_FALSE(list->GetVisible());
  EXPECT_EQ(ds->FieldByName("idhos")->GetAsInteger(), 2);
  EXPECT_EQ(Editor()->GetText(), "Bohemians");
  ui::PressKey(VK_DOWN);
  ds->First();
  EXPECT_EQ(hos->GetAsString(), "Bohemians");
}

TEST_F(JvDBGridEditing, TheLookupDropDownTakesKeysWhileItIsDown) {
  TField* idhos = ds->FieldByName("idhos");
  GoToColumn(2);
  ui::PressKey(VK_F2);
  ASSERT_TRUE(EditorShown());
  struct Case {
    const char* Name;
    std::vector<Word> Keys;  // after dropping down on Jablonec (3)
    const char* Typed;       // then typed into the list
    Word Close;
    Integer Key;  // idhos afterwards
  };
  // Traced from Jablonec (3): Down gives 4, two Ups give 1, End gives 6, and "sp" finds Sparta
  // (5). PageDown stops at the last team, 6. F4 takes the current row just as Enter does, while
  // Escape drops the move to Home and leaves 3.
  const Case cases[] = {
      {"Down, Enter", {VK_DOWN}, "", VK_RETURN, 4},
      {"Up twice, F4", {VK_UP, VK_UP}, "", VK_F4, 1},
      {"End, Enter", {VK_END}, "", VK_RETURN, 6},
      {"Home, Escape", {VK_HOME}, "", VK_ESCAPE, 3},
      {"typed search, Enter", {}, "sp", VK_RETURN, 5},
      {"PageDown, Enter", {VK_NEXT}, "", VK_RETURN, 6},
  };
  for (const Case& c : cases) {
    // Each case starts from key 3 whatever the last one stored. The dataset must be in edit state
    // before the field is set, and the editor is refreshed to show the new team.
    ds->Edit();
    idhos->SetAsInteger(3);
    Editor()->UpdateContents();
    ui::PressKey(VK_DOWN, TShiftState{ssAlt});
    ASSERT_TRUE(LookupEditor()->GetDataListVisible()) << c.Name;
    for (Word k : c.Keys) ui::PressKey(k);
    for (const char* t = c.Typed; *t; ++t) ui::TypeChar(*t);
    // Escape and Enter also carry their character codes, 27 and 13; F4 produces no character,
    // hence 0.
    ui::PressKey(c.Close, {}, c.Close == VK_ESCAPE ? 27 : c.Close == VK_RETURN ? 13 : 0);
    EXPECT_FALSE(Editor()->GetListVisible()) << c.Name;
    EXPECT_EQ(idhos->GetAsInteger(), c.Key) << c.Name;
    EXPECT_TRUE(EditorShown()) << c.Name << ": Enter closing the list stays in the cell";
  }
  // Leaving the editor closes the list without taking anything.
  ui::PressKey(VK_DOWN, TShiftState{ssAlt});
  ui::PressKey(VK_DOWN);
  // Read after the move in the list, so the comparison shows whether closing the list writes
  // anything.
  const Integer before = idhos->GetAsInteger();
  grid->SetFocus();
  EXPECT_FALSE(LookupEditor()->GetDataListVisible());
  EXPECT_EQ(idhos->GetAsInteger(), before);
}

TEST_F(JvDBGridEditing, LeftAndRightLeaveTheEditorAtItsEdgesWhenItAlwaysShows) {
  grid->SetDBOptions(grid->GetDBOptions() + TDBGridOptions{dgAlwaysShowEditor});
  GoToColumn(1);
  ui::PressKey(VK_F2);
  ASSERT_TRUE(EditorShown());
  // Position 2 lies inside "Sparta", so Right still has room to move the caret.
  Editor()->SetSelStart(2);
  ui::PressKey(VK_RIGHT);  // inside the text: the caret moves
  EXPECT_EQ(grid->GetSelectedIndex(), 1);
  ui::PressKey(VK_END);
  ui::PressKey(VK_RIGHT);  // at the end: the next cell
  EXPECT_EQ(grid->GetSelectedIndex(), 2);
  // The caret has not been taken to the left edge first, so the move to the cell before is due to
  // Ctrl.
  ui::PressKey(VK_LEFT, TShiftState{ssCtrl});  // Ctrl: at once
  EXPECT_EQ(grid->GetSelectedIndex(), 1);
}

TEST_F(JvDBGridEditing, AnExternalControlEditsItsFieldInPlaceOfTheEditor) {
  auto* ed = new TEdit(form);
  ed->SetName("edKolo");
  ed->SetParent(form);
  // The width of 60 and height of 30 become the design size when the control is first placed.
  ed->SetBounds(0, 0, 60, 30);
  TJvDBGridControl* item = grid->GetEditControls()->Add();
  item->ControlName = "edKolo";
  item->FieldName = "KOLO";  // field names match ignoring case
  item->FitCell = fcBiggest;
  // Called by hand, since the grid was built in code and not read from a form; this is the step
  // after which the control is hidden.
  grid->Loaded();
  EXPECT_FALSE(ed->GetVisible()) << "hidden until it edits";
  GoToColumn(0);
  // The key makes the grid ask for its editor. CanEditShow places the control instead, and
  // ShowEditorChar posts the "7" on to it.
  ui::TypeChar('7');
  ASSERT_EQ(grid->GetCurrentControl(), ed);
  EXPECT_TRUE(ed->GetVisible());
  EXPECT_TRUE(ed->Focused());
  EXPECT_FALSE(EditorShown());
  EXPECT_EQ(ed->GetText(), "7") << "the key that opened it is its first";
  const TRect cell = grid->CellRect(1, grid->GetRow());
  const TPoint at = grid->ScreenToClient(ed->ClientToScreen({0, 0}));
  EXPECT_EQ(at.X, cell.Left + 2);  // its own client edge
  // fcBiggest takes the larger of cell and design size in each direction; the row is lower than
  // 30, so the height is the control's own.
  EXPECT_EQ(ed->GetWidth(), std::max<Integer>(60, cell.Width()));
  EXPECT_EQ(ed->GetHeight(), 30);
  // Escape hides it and gives the grid its focus back.
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_FALSE(ed->GetVisible());
  EXPECT_EQ(grid->GetCurrentControl(), nullptr);
  EXPECT_TRUE(grid->Focused());
  // Enter with PostOnEnter hides it and posts.
  grid->SetPostOnEnter(true);
  ui::PressKey(VK_F2);
  ASSERT_TRUE(ed->GetVisible());
  // Without an edit under way, the check for dsBrowse below would pass even if Enter did nothing.
  ds->Edit();
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_FALSE(ed->GetVisible());
  EXPECT_EQ(ds->GetState(), dsBrowse);
  // Tab hides it and moves the grid on.
  ui::PressKey(VK_F2);
  ui::PressKey(VK_TAB, {}, '\t');
  EXPECT_FALSE(ed->GetVisible());
  EXPECT_EQ(grid->GetSelectedIndex(), 1);
  // A control that is not there raises once; the item then no longer applies.
  item->ControlName = "nothere";
  GoToColumn(0);
  try {
    // Set directly and not by a key, so that the exception comes out inside this try block.
    grid->SetEditorMode(true);
    ADD_FAILURE() << "no error";
  } catch (const EJvLibDbGridException& e) {
    EXPECT_STREQ(e.what(), "JvDBGrid.EditControls: property Control not assigned");
  }
  EXPECT_EQ(item->FieldName, "");
  // The error has cleared the item's field name, so the column gets the grid's own editor again.
  grid->SetEditorMode(true);
  EXPECT_TRUE(EditorShown());
}

TEST_F(JvDBGridEditing, TheTopLeftCellOpensTheTitleMenuOnARightClick) {
  grid->SetTitleArrow(true);
  auto* menu = new TPopupMenu(form);
  std::vector<std::string> log;
  auto* item = new TMenuItem(form);
  item->SetCaption("&Sloupce");
  item->OnClick = TNotifyEvent([&](TObject*) { log.push_back("item"); });
  menu->GetItems()->Add(item);
  grid->SetTitlePopup(menu);
  grid->OnTitleArrowMenuEvent = TNotifyEvent([&](TObject*) { log.push_back("event"); });
  // The keys must be scheduled before the click: an open menu runs its own message loop, and they
  // choose the item from within it.
  ui::ScheduleInput([] { ui::PressKey(VK_DOWN); });
  ui::ScheduleInput([] { ui::PressKey(VK_RETURN); });
  const TRect corner = grid->CellRect(0, 0);
  ui::MouseDown(grid, corner.Left + 3, corner.Top + 3, ui::MouseButton::Right);
  ui::MouseUp(grid, corner.Left + 3, corner.Top + 3, ui::MouseButton::Right);
  ui::ProcessPendingMessages();
  // The event comes first, which lets a handler prepare the menu before it opens.
  EXPECT_EQ(log, (std::vector<std::string>{"event", "item"}));
  EXPECT_EQ(menu->PopupComponent, grid);
  // The menu going away leaves the grid without it.
  delete menu;
  // The grid asked to be told when the menu is freed, and Notification cleared the pointer.
  EXPECT_EQ(grid->GetTitlePopup(), nullptr);
}

TEST_F(JvDBGridEditing, LayoutListenersHearResizesAndScrolls) {
  std::vector<TJvDBGridLayoutChangeKind> heard;
  TJvDBGridLayoutChangeLink link;
  link.OnChange = [&](TJvDBGrid* G, TJvDBGridLayoutChangeKind K) {
    EXPECT_EQ(G, grid);
    heard.push_back(K);
  };
  grid->RegisterLayoutChangeLink(&link);
  grid->SetWidth(300);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), lcLayoutChanged);
  heard.clear();
  // At a grid width of 300, a column 200 wide leaves no room for all five, so selecting the last
  // one has to scroll.
  grid->GetColumns()->GetItem(1)->SetWidth(200);
  grid->SetSelectedIndex(4);  // scrolls right
  Application->ProcessMessages();
  EXPECT_NE(std::find(heard.begin(), heard.end(), lcTopLeftChanged), heard.end());
  // The link lives on the stack and ends before the grid does, so it has to be unregistered within
  // the test.
  grid->UnregisterLayoutChangeLink(&link);
  heard.clear();
  grid->SetWidth(320);
  EXPECT_TRUE(heard.empty());
}

TEST_F(JvDBGridEditing, TitleBordersSizeColumnsAndFixedColumnsKeepTheirMinimum) {
  // Cell 2 is data column 1, because the indicator is cell 0.
  const TRect t1 = grid->CellRect(2, 0);
  const Integer before = grid->GetColumns()->GetItem(1)->GetWidth();
  // Four pixels left of the border still grabs it.
  ui::MouseDown(grid, t1.Right - 4, t1.Top + 3);
  // From 4 pixels left of the border to 26 right of it is a move of 30. The 4 pixels are kept as
  // the grab offset, so the column grows by exactly 30.
  ui::MouseMove(grid, t1.Right + 26, t1.Top + 3);
  ui::MouseUp(grid, t1.Right + 26, t1.Top + 3);
  EXPECT_EQ(grid->GetColumns()->GetItem(1)->GetWidth(), before + 30);
  // A fixed column: not narrower than MinColumnWidth.
  grid->SetFixedCols(1);
  grid->SetMinColumnWidth(25);
  const TRect t0 = grid->CellRect(1, 0);
  ui::MouseDown(grid, t0.Right - 1, t0.Top + 3);
  // The mouse ends 5 pixels from the left edge and was 1 pixel off the border, which asks for a
  // width of 6; the minimum of 25 holds instead.
  ui::MouseMove(grid, t0.Left + 5, t0.Top + 3);
  ui::MouseUp(grid, t0.Left + 5, t0.Top + 3);
  EXPECT_EQ(grid->GetColumns()->GetItem(0)->GetWidth(), 25);
}

TEST_F(JvDBGridEditing, Look) {
  grid->SetTitleArrow(true);
  grid->SetTitleButtons(true);
  grid->SetSortedField("dom");
  grid->SetSortMarker(smDown);
  grid->SetMultiSelect(true);
  grid->SetAlternateRowColor(TColor(0xF0F0F0));
  ds->Next();
  // Marks the second record, and the lines below the third, so the picture shows marked rows next
  // to an unmarked one.
  grid->GetSelectedRows()->SetCurrentRowSelected(true);
  ds->Next();
  grid->GetSelectedRows()->SetCurrentRowSelected(true);
  GoToColumn(1);
  grid->SetFocus();
  Application->ProcessMessages();
  EXPECT_TRUE(ui::SaveScreenshot(form->GetHandle(), "db_grid_classic"));
  // Nothing of the grid is drawn through the theme services: under themes
  // it looks the same.
  GetThemeServices()->SetThemesEnabled(true);
  grid->Invalidate();
  Application->ProcessMessages();
  EXPECT_TRUE(ui::SaveScreenshot(form->GetHandle(), "db_grid_themed"));
  // The theme services are shared by the whole program, so the setting is put back for the
  // pictures and tests that follow.
  GetThemeServices()->SetThemesEnabled(false);
  ui::PressKey(VK_F2);
  ui::PressKey(VK_DOWN, TShiftState{ssAlt});
  ASSERT_TRUE(Editor() && Editor()->GetListVisible());
  EXPECT_TRUE(ui::SaveScreenshot(form->GetHandle(), "db_grid_pick_list_editor"));
  // The list is a window of its own, so it needs a picture apart from the form's.
  EXPECT_TRUE(ui::SaveScreenshot(Editor()->GetPickList()->GetHandle(), "db_grid_pick_list"));
  // The first Escape closes the list, the second the editor.
  ui::PressKey(VK_ESCAPE, {}, 27);
  ui::PressKey(VK_ESCAPE, {}, 27);
  GoToColumn(2);
  ui::PressKey(VK_F2);
  ui::PressKey(VK_DOWN, TShiftState{ssAlt});
  ASSERT_TRUE(LookupEditor()->GetDataListVisible());
  EXPECT_TRUE(ui::SaveScreenshot(form->GetHandle(), "db_grid_lookup_editor"));
  EXPECT_TRUE(ui::SaveScreenshot(LookupEditor()->GetDataList()->GetHandle(), "db_grid_lookup_list"));
}

}  // namespace
