/*
 * Runs data-bound controls on a headless form and checks what they display, what they draw and
 * what they write back to in-memory datasets. The fixture builds a fresh form per test with two
 * datasets: three seasons keyed 1 to 3, and two results that hold a season key. A test adds its
 * controls, links them to a source and a field, then sends synthetic keys, clicks and wheel turns
 * or moves the dataset directly. Results are read from the controls, from the datasets and from a
 * recording of the paint calls. Double clicks and search pauses depend on the backend's clock, so
 * tests move it forward explicitly.
 */
#include "platform/ui/db_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/db_error.h"
#include "platform/db/vector_dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Seasons (idrocnik, fo) as a list source, and results (id, idrocnik,
// perex) that refer to them.
class DBControlsTest : public ::testing::Test {
 protected:
  // The backend is chosen before the form is made, so that the form's window belongs to it. Both
  // datasets go back to their first record after filling, and the tests rely on that start: season
  // 1 "Liga 2003", and result 10, which refers to season 2.
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 500, 400);
    seasons = new TVectorDataSet(form);
    seasons->GetFieldDefs()->Add("idrocnik", ftInteger);
    seasons->GetFieldDefs()->Add("fo", ftString, 40);
    seasons->Open();
    const char* names[] = {"Liga 2003", "Liga 2004", "Liga 2005"};
    for (int i = 0; i < 3; ++i) seasons->AppendRecord({Variant(i + 1), Variant(names[i])});
    seasons->First();
    seasonSrc = new TDataSource(form);
    seasonSrc->SetDataSet(seasons);
    results = new TVectorDataSet(form);
    results->GetFieldDefs()->Add("id", ftInteger);
    results->GetFieldDefs()->Add("idrocnik", ftInteger);
    results->GetFieldDefs()->Add("perex", ftMemo);
    results->Open();
    results->AppendRecord({Variant(10), Variant(2), Variant("first line\r\nsecond line")});
    results->AppendRecord({Variant(11), Variant(3), Variant("other")});
    results->First();
    resultSrc = new TDataSource(form);
    resultSrc->SetDataSet(results);
    form->Show();
    Application->ProcessMessages();
  }
  // The dialog responder is set globally and would otherwise carry over into the next test.
  // Deleting the form also frees the datasets, sources and controls, because they were created
  // with it as owner; a test must not delete them itself.
  void TearDown() override {
    ui::SetDialogResponder(nullptr);
    delete form;
  }
  template <class T>
  T* Add(Integer X, Integer Y, Integer W, Integer H) {
    auto* c = new T(form);
    c->SetBounds(X, Y, W, H);
    c->SetParent(form);
    return c;
  }
  // Returns the texts of one kind of drawing call, in the order they were drawn. Recording has to
  // start before the redraw, and RDW_UPDATENOW makes the window paint within the call, so the
  // recording is complete when it stops.
  std::vector<std::string> Drawn(TWinControl* Window, const char* Op) {
    ui::TRecordingDC rec;
    ui::RecordWindowPaint(Window->GetHandle(), &rec);
    RedrawWindow(Window->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ui::StopRecording(Window->GetHandle());
    std::vector<std::string> out;
    for (auto& c : rec.CallsOf(Op)) out.push_back(c.Text);
    return out;
  }

  TForm* form = nullptr;
  TVectorDataSet* seasons = nullptr;
  TVectorDataSet* results = nullptr;
  TDataSource* seasonSrc = nullptr;
  TDataSource* resultSrc = nullptr;
};

TEST_F(DBControlsTest, DBTextShowsTheFieldOfTheCurrentRecord) {
  auto* t = Add<TDBText>(10, 10, 100, 20);
  t->SetDataSource(seasonSrc);
  t->SetDataField("fo");
  EXPECT_EQ(t->GetCaption(), "Liga 2003");
  seasons->Next();
  EXPECT_EQ(t->GetCaption(), "Liga 2004");
  t->SetAlignment(taCenter);
  // The label is a graphic control without a window of its own, so its text is found by recording
  // the form's painting.
  EXPECT_EQ(Drawn(form, "DrawText"), (std::vector<std::string>{"Liga 2004"}));
  seasons->Close();
  EXPECT_EQ(t->GetCaption(), "");
}

TEST_F(DBControlsTest, DBEditEditsTheFieldAndEscapeRestoresIt) {
  auto* e = Add<TDBEdit>(10, 40, 120, 21);
  e->SetDataSource(seasonSrc);
  e->SetDataField("fo");
  EXPECT_EQ(e->GetText(), "Liga 2003");
  // The limit comes from the field definition of "fo", a string of 40 characters.
  EXPECT_EQ(e->GetMaxLength(), 40);
  e->SetFocus();
  // End puts the caret behind the text, so that the next character is appended instead of
  // replacing a selection.
  ui::PressKey(VK_END);
  ui::TypeChar('!');
  EXPECT_EQ(seasons->GetState(), dsEdit);
  EXPECT_EQ(e->GetText(), "Liga 2003!");
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_EQ(e->GetText(), "Liga 2003") << "Escape shows the record's value again";
  ui::TypeChar('X');
  // The edit is never left here, so this checks that posting alone makes the control hand its
  // pending text to the field.
  seasons->Post();
  EXPECT_EQ(seasons->FieldByName("fo")->GetAsString(), "X") << "the selected text was replaced";
  // Without AutoEdit a keystroke may not put the dataset into edit mode, so the control has to
  // refuse the character and keep showing "X".
  seasonSrc->AutoEdit = false;
  ui::TypeChar('Y');
  EXPECT_EQ(seasons->GetState(), dsBrowse);
  EXPECT_EQ(e->GetText(), "X");
}

TEST_F(DBControlsTest, DBMemoShowsLinesAndHonoursAutoDisplay) {
  auto* m = Add<TDBMemo>(10, 70, 200, 80);
  m->SetDataSource(resultSrc);
  m->SetDataField("perex");
  EXPECT_EQ(m->GetText(), "first line\r\nsecond line");
  auto lines = Drawn(m, "ExtTextOut");
  EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second line"}));
  // The application's handler: SelLength := 0, then SelStart := 0.
  m->SelectAll();
  m->SetSelLength(0);
  m->SetSelStart(0);
  EXPECT_EQ(m->GetSelStart(), 0);
  EXPECT_EQ(m->GetSelLength(), 0);
  m->SetAutoDisplay(false);
  // The second record's memo has not been loaded while AutoDisplay is off, so the field's label in
  // parentheses stands in for "other" until LoadMemo is called.
  results->Next();
  EXPECT_EQ(m->GetText(), "(perex)");
  EXPECT_FALSE(m->GetMemoLoaded());
  m->LoadMemo();
  EXPECT_EQ(m->GetText(), "other");
}

// A paragraph longer than the memo is wide breaks between words onto
// further lines, as the memo's word wrap (on by default) asks; each line
// fits, nothing is lost, and the caret moves through the drawn lines.
TEST_F(DBControlsTest, DBMemoWrapsLongLinesAtWordsAndTheCaretFollowsThem) {
  auto* m = Add<TDBMemo>(10, 70, 120, 120);
  EXPECT_TRUE(m->WordWrap);
  const std::string text = "jedna dva tri ctyri pet sest sedm osm devet deset jedenact dvanact";
  m->SetEditText(text + "\r\nkonec");
  const auto lines = Drawn(m, "ExtTextOut");
  // At least three pieces of the paragraph plus "konec". The checks below index the first two
  // lines, so the test stops here if there are fewer.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "konec");
  std::string joined;
  TCanvas* c = m->GetCanvas();
  // The canvas must measure with the memo's own font, or the widths compared below would not be
  // those of the drawn text.
  c->GetFont()->Assign(m->GetFont());
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    // A space at a break stays at the end of its line and may reach past the edge, so only the
    // width up to the last visible character has to fit.
    const std::string shown = lines[i].substr(0, lines[i].find_last_not_of(' ') + 1);
    EXPECT_LE(c->TextWidth(shown), m->GetClientWidth() - 4) << lines[i];
    EXPECT_NE(lines[i].front(), ' ') << "the break takes the space with the line before";
    joined += lines[i];
  }
  EXPECT_EQ(joined, text);
  // Down from the start goes to the second drawn line; a click there too.
  m->SetSelStart(0);
  m->SetFocus();
  ui::PressKey(VK_DOWN);
  // A wrapped line adds no characters to the text, so the second drawn line starts at an offset
  // equal to the first one's length, trailing space included.
  EXPECT_EQ(m->GetSelStart(), static_cast<Integer>(lines[0].size()));
  const Integer lh = c->TextHeight("Wg");
  // Aims at the middle of the third drawn line: with a line height of 16, y is 1 + 32 + 8 = 41.
  // The caret then stands after the characters of the first two lines.
  ui::Click(m, 1, 1 + 2 * lh + lh / 2);  // at the line's left edge
  EXPECT_EQ(m->GetSelStart(), static_cast<Integer>(lines[0].size() + lines[1].size()));
  // Without word wrap the paragraph stays one line.
  m->WordWrap = false;
  EXPECT_EQ(Drawn(m, "ExtTextOut"), (std::vector<std::string>{text, "konec"}));
}

TEST_F(DBControlsTest, NavigatorButtonsFollowTheStateAndMoveTheDataset) {
  auto* n = Add<TDBNavigator>(10, 200, 200, 25);
  n->SetVisibleButtons(TButtonSet{nbFirst, nbPrior, nbNext, nbLast});
  n->SetFlat(true);
  n->SetDataSource(seasonSrc);
  EXPECT_FALSE(n->ButtonEnabled(nbPrior)) << "at the first record";
  EXPECT_TRUE(n->ButtonEnabled(nbNext));
  EXPECT_EQ(n->ButtonRect(nbInsert), TRect{}) << "hidden";
  // Four visible buttons share the 200 pixels, 50 each, and the third one spans 100 to 150. The
  // clicks below at x = 120 and x = 170 therefore hit Next and Last.
  EXPECT_EQ(n->ButtonRect(nbNext), (TRect{100, 0, 150, 25}));
  std::vector<int> clicked;
  n->OnClick = TNavClickEvent([&](TObject*, TNavigateBtn b) { clicked.push_back(b); });
  // Moving the clock on before a click keeps it from joining the previous one as a double click.
  ui::HeadlessBackend()->Advance(2000);
  ui::Click(n, 120, 10);
  EXPECT_EQ(seasons->FieldByName("idrocnik")->GetAsInteger(), 2);
  ui::HeadlessBackend()->Advance(2000);
  ui::Click(n, 170, 10);
  EXPECT_EQ(seasons->FieldByName("idrocnik")->GetAsInteger(), 3);
  EXPECT_FALSE(n->ButtonEnabled(nbNext));
  ui::HeadlessBackend()->Advance(2000);
  ui::Click(n, 120, 10);  // disabled: nothing
  EXPECT_EQ(clicked, (std::vector<int>{nbNext, nbLast}));
  // ConfirmDelete is on by default, so deleting asks first. Any other question is answered with
  // Cancel, so the record goes only if exactly this text was asked.
  ui::SetDialogResponder([](const ui::TDialogRequest& r) { return r.Text == "Delete record?" ? mrOk : mrCancel; });
  // Called directly, the action works although the Delete button is not among the visible ones.
  n->BtnClick(nbDelete);
  EXPECT_EQ(seasons->RecordCount(), 2);
}

TEST_F(DBControlsTest, LookupComboShowsTheKeysTextAndWritesTheChosenKey) {
  auto* cb = Add<TDBLookupComboBox>(10, 10, 150, 21);
  cb->SetListSource(seasonSrc);
  cb->SetKeyField("idrocnik");
  cb->SetListField("fo");
  cb->SetDataSource(resultSrc);
  cb->SetDataField("idrocnik");
  EXPECT_EQ(cb->GetKeyValue(), Variant(2));
  EXPECT_EQ(cb->GetDisplayText(), "Liga 2004");
  results->Next();
  EXPECT_EQ(cb->GetDisplayText(), "Liga 2005");
  results->First();
  int closeUps = 0;
  cb->OnCloseUp = TNotifyEvent([&](TObject*) { ++closeUps; });
  // Open the list with a click and choose the first season.
  ui::HeadlessBackend()->Advance(2000);
  ui::Click(cb, 20, 10);
  ASSERT_TRUE(cb->GetListVisible());
  EXPECT_EQ(GetCapture(), cb->GetHandle()) << "the combo box keeps the mouse while the list is down";
  EXPECT_EQ(Drawn(cb->GetDropDownList(), "ExtTextOut"),
            (std::vector<std::string>{"Liga 2003", "Liga 2004", "Liga 2005"}));
  TRect list;
  GetWindowRect(cb->GetDropDownList()->GetHandle(), &list);
  const Integer rowH = cb->GetDropDownList()->RowHeight();
  ui::HeadlessBackend()->Advance(2000);
  // The click goes to the combo box, which holds the mouse capture, at a point below its own area.
  // The list's screen top is turned into the box's coordinates, and half a row more lands in the
  // first row. With the box at 100, the list at 121 and rows of 16, y is 21 + 1 + 8 = 30.
  ui::Click(cb, 20, list.Top - cb->ClientToScreen({0, 0}).Y + 1 + rowH / 2);
  EXPECT_FALSE(cb->GetListVisible());
  EXPECT_EQ(closeUps, 1);
  // Choosing only edits the record; the new key stays pending until Post.
  EXPECT_EQ(results->GetState(), dsEdit);
  EXPECT_EQ(results->FieldByName("idrocnik")->GetAsInteger(), 1) << "the chosen key goes into the data field";
  EXPECT_EQ(cb->GetDisplayText(), "Liga 2003");
  results->Post();
  EXPECT_EQ(results->FieldByName("idrocnik")->GetAsInteger(), 1);
}

TEST_F(DBControlsTest, UnboundLookupComboKeepsItsOwnKeyAndTakesKeys) {
  auto* cb = Add<TDBLookupComboBox>(10, 10, 150, 21);
  cb->SetListSource(seasonSrc);
  cb->SetKeyField("idrocnik");
  cb->SetListField("fo");
  EXPECT_TRUE(VarIsNull(cb->GetKeyValue()));
  EXPECT_EQ(cb->GetDisplayText(), "");
  cb->SetKeyValue(Variant(2));
  EXPECT_EQ(cb->GetDisplayText(), "Liga 2004");
  std::vector<std::string> closed;
  cb->OnCloseUp = TNotifyEvent([&](TObject*) { closed.push_back(VarToStr(cb->GetKeyValue())); });
  cb->SetFocus();
  ui::PressKey(VK_DOWN, TShiftState{ssAlt});
  ASSERT_TRUE(cb->GetListVisible());
  // The list opens on the record of key 2, so one step down marks key 3, which Enter then chooses.
  ui::PressKey(VK_DOWN);
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_FALSE(cb->GetListVisible());
  EXPECT_EQ(cb->GetKeyValue(), Variant(3));
  ui::PressKey(VK_F4);
  ui::PressKey(VK_UP);
  ui::PressKey(VK_ESCAPE, {}, 27);
  EXPECT_EQ(cb->GetKeyValue(), Variant(3)) << "Escape chooses nothing";
  EXPECT_EQ(cb->GetDisplayText(), "Liga 2005");
  // The step starts from the record of key 3, not from record 2, where the abandoned list was
  // left; otherwise this would choose key 1.
  ui::PressKey(VK_UP);
  EXPECT_EQ(cb->GetKeyValue(), Variant(2)) << "Up without the list chooses the previous record";
  // Enter and Escape both fire OnCloseUp, and the key is 3 each time. Choosing with the list
  // closed adds no entry.
  EXPECT_EQ(closed, (std::vector<std::string>{"3", "3"}));
}

// Typing into the box finds a season by the start of its text, in any
// case: with the list closed it is chosen at once (no close-up), in the open
// list it is marked and Enter chooses it; a pause, Backspace or Escape
// starts the search afresh, and text nothing starts with changes nothing.
TEST_F(DBControlsTest, LookupComboFindsWhatIsTyped) {
  auto* cb = Add<TDBLookupComboBox>(10, 10, 150, 21);
  cb->SetListSource(seasonSrc);
  cb->SetKeyField("idrocnik");
  cb->SetListField("fo");
  int closed = 0;
  cb->OnCloseUp = TNotifyEvent([&](TObject*) { ++closed; });
  cb->SetFocus();
  auto type = [](const std::string& Text) {
    for (char c : Text) ui::TypeChar(c);
  };
  struct TCase {
    const char* Typed;
    uint64_t PauseBefore;  // ms
    int Key;               // the key chosen after it (0: none yet)
  } cases[] = {
      {"LIGA 2004", 0, 2},     // in any case
      {"x", 0, 2},             // nothing starts with "liga 2004x"
      {"\b", 0, 2},            // Backspace: afresh
      {"liga 2005", 0, 3},
      {"l", 2000, 1},          // after a pause: the first one starting with "l"
      {"iga 2004", 100, 2},    // within the pause: goes on
  };
  // The cases form one continuous search, so their order matters. "x" extends the text to "liga
  // 2004x", which matches nothing and leaves key 2. The 2000 ms before "l" exceed kSearchPauseMs
  // (1500), so it matches the first season; "iga 2004" follows after 100 ms and completes "liga
  // 2004".
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    ui::HeadlessBackend()->Advance(c.PauseBefore);
    type(c.Typed);
    EXPECT_EQ(VarToStr(cb->GetKeyValue()), c.Key ? std::to_string(c.Key) : "");
  }
  EXPECT_EQ(cb->GetDisplayText(), "Liga 2004");
  EXPECT_EQ(closed, 0);

  // In the open list: marked, chosen by Enter.
  ui::HeadlessBackend()->Advance(2000);
  ui::PressKey(VK_F4);
  ASSERT_TRUE(cb->GetListVisible());
  type("liga 2005");
  // Typing in the open list moves only the list dataset; the box's key follows on Enter.
  EXPECT_EQ(seasons->FieldByName("idrocnik")->GetAsInteger(), 3);
  EXPECT_EQ(cb->GetKeyValue(), Variant(2)) << "not chosen before Enter";
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_EQ(cb->GetKeyValue(), Variant(3));
  EXPECT_EQ(closed, 1);
}

TEST_F(DBControlsTest, LookupComboPictureAndTheWheelOnItsList) {
  auto* cb = Add<TDBLookupComboBox>(10, 10, 150, 21);
  cb->SetListSource(seasonSrc);
  cb->SetKeyField("idrocnik");
  cb->SetListField("fo");
  cb->SetKeyValue(Variant(2));
  auto* other = Add<TDBLookupComboBox>(10, 40, 150, 21);
  other->SetListSource(seasonSrc);
  other->SetKeyField("idrocnik");
  other->SetListField("fo");
  other->SetKeyValue(Variant(3));
  cb->SetFocus();
  Application->ProcessMessages();
  EXPECT_TRUE(ui::SaveScreenshot(form->GetHandle(), "db_lookup_combo", true));
  ui::PressKey(VK_F4);
  ASSERT_TRUE(cb->GetListVisible());
  ui::PressKey(VK_DOWN);
  EXPECT_TRUE(ui::SaveScreenshot(cb->GetDropDownList()->GetHandle(), "db_lookup_combo_list"));
  // The wheel moves through the list while it is down, and chooses nothing
  // while it is up.
  const TPoint p = cb->ClientToScreen({20, 10});
  // One notch up takes the list from record 3, marked by the Down key, back to record 2. The
  // pointer is over the box, not over the list.
  ui::InputMouseWheel(p, 120);
  ui::ProcessPendingMessages();
  EXPECT_EQ(seasons->FieldByName("idrocnik")->GetAsInteger(), 2);
  ui::PressKey(VK_RETURN, {}, '\r');
  EXPECT_EQ(cb->GetKeyValue(), Variant(2));
  // With the list closed, a notch down would lead to key 3 if the box reacted to it.
  ui::InputMouseWheel(p, -120);
  ui::ProcessPendingMessages();
  EXPECT_EQ(cb->GetKeyValue(), Variant(2));
}

// Several list fields stand in columns: each row draws every field, the
// second one after the first field's display width.
TEST_F(DBControlsTest, LookupComboListShowsEachListFieldInItsColumn) {
  seasons->FieldByName("fo")->SetDisplayWidth(10);
  auto* cb = Add<TDBLookupComboBox>(10, 10, 200, 21);
  cb->SetListSource(seasonSrc);
  cb->SetKeyField("idrocnik");
  cb->SetListField("fo;idrocnik");
  cb->SetKeyValue(Variant(2));
  EXPECT_EQ(cb->GetDisplayText(), "Liga 2004") << "the box shows the first list field";
  cb->SetFocus();
  ui::PressKey(VK_F4);
  ASSERT_TRUE(cb->GetListVisible());
  // Recorded here without the fixture's helper, because the left edge of each text is needed as
  // well as the text.
  ui::TRecordingDC rec;
  HWND list = cb->GetDropDownList()->GetHandle();
  ui::RecordWindowPaint(list, &rec);
  RedrawWindow(list, nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW);
  ui::StopRecording(list);
  std::vector<std::string> texts;
  std::vector<Integer> lefts;
  for (const auto& c : rec.CallsOf("ExtTextOut")) {
    texts.push_back(c.Text);
    lefts.push_back(c.Rect.Left);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Liga 2003", "1", "Liga 2004", "2", "Liga 2005", "3"}));
  // The second column starts after the first field's display width of 10 average characters plus 4
  // pixels: with an average width of 6 that is 64.
  const Integer column = 10 * ScreenFontMetrics(cb->GetDropDownList()->GetFont()).tmAveCharWidth + 4;
  ASSERT_EQ(lefts.size(), 6u);
  EXPECT_EQ(lefts[0], 0);
  EXPECT_EQ(lefts[1], column);
  EXPECT_TRUE(ui::SaveScreenshot(list, "db_lookup_combo_columns"));
}

TEST_F(DBControlsTest, LookupComboRefusesCircularLinks) {
  auto* cb = Add<TDBLookupComboBox>(10, 10, 150, 21);
  cb->SetListSource(seasonSrc);
  // Finding a key moves the list dataset, so with one source in both roles the lookup would change
  // the very record whose key it shows. The setter refuses the link with an exception.
  EXPECT_THROW(cb->SetDataSource(seasonSrc), EDatabaseError);
}

}  // namespace
