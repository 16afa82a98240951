/*
 * Drives the lookup list and its popup form in a headless window system with simulated keys,
 * clicks, wheel turns and clock steps. Each test starts from two in-memory datasets: leagues to
 * choose from, and matches whose `liga` field takes the chosen id. Choosing a row moves the cursor
 * of the leagues dataset and writes its key into the current match, so many checks read the
 * datasets rather than the control. Time is moved with AdvanceClock, so search timeouts and
 * auto-scroll need no real waiting.
 */
#include "controls/widgets/jv_db_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/base/jv_types.h"
#include "platform/db/db_error.h"
#include "platform/db/string_field.h"
#include "platform/db/numeric_field.h"
#include "platform/db/vector_dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/grids.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/synthetic_input.h"

namespace {

// The ids are the array index plus one, so "Bolivie" at index 2 has id 3. The names are sorted,
// and the pairs sharing a first letter (Belgie and Bolivie, Finsko and Francie) let a second typed
// letter change the result; keep both properties when editing the list.
const char* const kLeagues[] = {"Anglie", "Belgie",  "Bolivie", "Chorvatsko", "Dansko", "Egypt",
                                "Finsko", "Francie", "Gruzie",  "Irsko",      "Japonsko", "Kanada"};

class LookupListTest : public ::testing::Test {
 protected:
  // Every component gets the form as its owner, which is why TearDown deletes nothing else. The
  // first match refers to league 3, the second has a null league for the tests of an empty value.
  void SetUp() override {
    ui::UseHeadlessBackend();
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 300, 260);
    Leagues = new TVectorDataSet(Form);
    Leagues->GetFieldDefs()->Add("id", ftInteger);
    Leagues->GetFieldDefs()->Add("nazev", ftString, 20);
    Leagues->Open();
    for (int i = 0; i < 12; ++i) Leagues->AppendRecord({Variant(i + 1), Variant(kLeagues[i])});
    Leagues->First();
    LeagueSrc = new TDataSource(Form);
    LeagueSrc->SetDataSet(Leagues);
    Matches = new TVectorDataSet(Form);
    Matches->GetFieldDefs()->Add("zapas", ftInteger);
    Matches->GetFieldDefs()->Add("liga", ftInteger);
    Matches->Open();
    Matches->AppendRecord({Variant(1), Variant(3)});
    Matches->AppendRecord({Variant(2), Variant()});
    Matches->First();
    MatchSrc = new TDataSource(Form);
    MatchSrc->SetDataSet(Matches);
    List = new TJvDBLookupList(Form);
    List->SetParent(Form);
    List->SetLeft(10);
    List->SetTop(10);
    List->SetLookupSource(LeagueSrc);
    List->SetLookupField("id");
    List->SetLookupDisplay("nazev");
    List->SetDataSource(MatchSrc);
    List->SetDataField("liga");
    Form->Show();
    // PressKey and TypeChar name no target window, so the list must hold the focus, and for that
    // the form has to be shown first.
    List->SetFocus();
    Application->ProcessMessages();
  }
  void TearDown() override { delete Form; }
  AnsiString Current() { return Leagues->FieldByName("nazev")->GetAsString(); }
  AnsiString Liga() { return Matches->FieldByName("liga")->GetAsString(); }
  void Type(const std::string& S) {
    for (char c : S) ui::TypeChar(c);
  }

  TForm* Form = nullptr;
  TVectorDataSet *Leagues = nullptr, *Matches = nullptr;
  TDataSource *LeagueSrc = nullptr, *MatchSrc = nullptr;
  TJvDBLookupList* List = nullptr;
};

// Follows the key through a chain of moves, each starting where the last one ended: 3, down to 4,
// End to 12, Home to 1, page down by 7 - 1 = 6 rows to 7, up to 6.
TEST_F(LookupListTest, ShowsTheFieldsValueAndWritesTheChosenKey) {
  EXPECT_TRUE(List->ListActive());
  EXPECT_EQ(List->GetValue(), "3");
  EXPECT_EQ(Current(), "Bolivie");
  EXPECT_EQ(List->GetDisplayValue(), "Bolivie");
  EXPECT_EQ(List->GetWidth(), 121);
  EXPECT_EQ(List->GetRowCount(), 7);
  EXPECT_EQ(List->GetHeight(), 7 * List->GetItemHeight() + 2);

  int clicks = 0;
  List->OnClick = [&](TObject*) { ++clicks; };
  ui::PressKey(VK_DOWN);
  EXPECT_EQ(Liga(), "4");
  // Choosing a record puts the match into edit mode but does not post it.
  EXPECT_EQ(Matches->GetState(), dsEdit);
  EXPECT_EQ(clicks, 1);
  ui::PressKey(VK_END);
  EXPECT_EQ(Liga(), "12");
  ui::PressKey(VK_HOME);
  EXPECT_EQ(Liga(), "1");
  ui::PressKey(VK_NEXT);  // a page is the visible rows less one
  EXPECT_EQ(Liga(), "7");
  ui::PressKey(VK_UP);
  EXPECT_EQ(Liga(), "6");

  // A click on a row chooses the record shown there.
  Leagues->First();
  // Without an empty row, row 0 is the first record; two item heights plus 3 pixels falls in row
  // 2, which shows id 3.
  ui::Click(List, 20, List->GetItemHeight() * 2 + 3);
  EXPECT_EQ(Liga(), "3");

  // The next match has no league: the list stands on its first record.
  Matches->Post();
  Matches->Next();
  EXPECT_EQ(List->GetValue(), "");
  EXPECT_EQ(Current(), "Anglie");
}

// With DisplayEmpty set, the list has one more row above the first record. Choosing it writes null
// as long as EmptyStrIsNull is true, and the empty value's text otherwise.
TEST_F(LookupListTest, EmptyRowTakesTheEmptyValue) {
  List->SetDisplayEmpty("(nic)");
  ui::PressKey(VK_HOME);
  EXPECT_EQ(Liga(), "1");
  ui::PressKey(VK_UP);  // up from the first record: the empty row
  EXPECT_TRUE(Matches->FieldByName("liga")->IsNull());
  EXPECT_EQ(List->GetValue(), "");
  ui::PressKey(VK_UP);  // stays on the empty row
  EXPECT_TRUE(Matches->FieldByName("liga")->IsNull());
  ui::PressKey(VK_DOWN);  // and down from it the first record
  EXPECT_EQ(Liga(), "1");

  // Without EmptyStrIsNull the empty value is written as text.
  List->EmptyStrIsNull = false;
  List->SetEmptyValue("0");
  ui::Click(List, 20, 2);  // row 0 is the empty row
  EXPECT_EQ(Liga(), "0");
}

TEST_F(LookupListTest, IncrementalSearchRestartsAfterTwoSeconds) {
  ui::PressKey(VK_HOME);
  // The search clock is shared by all lookup controls, so stepping past 2,000 ms keeps keys typed
  // earlier from being joined to this search.
  ui::AdvanceClock(2001);
  Type("b");
  EXPECT_EQ(Liga(), "2");  // Belgie
  Type("o");
  EXPECT_EQ(Liga(), "3");  // Bolivie
  // The letters were typed in lower case; the search text takes the spelling of the record found.
  EXPECT_EQ(List->GetSearchText(), "Bo");
  ui::AdvanceClock(2001);
  Type("f");  // a new search for "f" alone
  EXPECT_EQ(Liga(), "7");
  // One millisecond short of the limit, so "r" extends the "f" typed before it: "fr" passes Finsko
  // and finds Francie.
  ui::AdvanceClock(1999);
  Type("r");
  EXPECT_EQ(Liga(), "8");  // Francie
  EXPECT_EQ(List->GetSearchText(), "Fr");
  ui::TypeChar('\b');
  EXPECT_EQ(List->GetSearchText(), "F");
  ui::TypeChar('q');  // finds nothing: neither record nor text change
  EXPECT_EQ(List->GetSearchText(), "F");
  EXPECT_EQ(Liga(), "8");
  ui::TypeChar('\x1B');
  EXPECT_EQ(List->GetSearchText(), "");
}

// The only record has 40 letters, so a longer prefix would still match and the stop at 32 comes
// from the limit, not from a failed search. The clock stands still during typing, so no timeout
// clears the text.
TEST_F(LookupListTest, SearchTextStopsAtThirtyTwoCharacters) {
  TVectorDataSet* words = new TVectorDataSet(Form);
  words->GetFieldDefs()->Add("id", ftInteger);
  words->GetFieldDefs()->Add("nazev", ftString, 40);
  words->Open();
  words->AppendRecord({Variant(1), Variant(std::string(40, 'a'))});
  LeagueSrc->SetDataSet(words);
  for (int i = 0; i < 35; ++i) ui::TypeChar('a');
  EXPECT_EQ(List->GetSearchText(), std::string(32, 'a'));
  // Going back to 31 characters and up to 32 again shows that a full search text can still be
  // edited.
  ui::TypeChar('\b');
  ui::TypeChar('a');
  EXPECT_EQ(List->GetSearchText(), std::string(32, 'a'));
}

// Setting a format checks only the specifiers themselves. Their number is compared with the
// display fields later, when the list becomes active, so a format with too many is accepted at
// first.
TEST_F(LookupListTest, FormatAndBindingErrors) {
  struct Case {
    const char* Format;
    const char* Error;
  };
  const Case cases[] = {{"%s - %", "Invalid format: % not allowed"},
                        {"%d", "Invalid format: %d not allowed"},
                        {"100%% %s", nullptr},
                        {"%S", nullptr}};
  for (const Case& c : cases) {
    if (c.Error) {
      try {
        List->SetLookupFormat(c.Format);
        ADD_FAILURE() << c.Format;
      } catch (const EJvLibException& e) {
        EXPECT_STREQ(e.what(), c.Error);
      }
    } else {
      EXPECT_NO_THROW(List->SetLookupFormat(c.Format));
    }
  }
  // More specifiers than display fields: cleared when the list activates.
  List->SetLookupFormat("%s (%s)");
  List->SetLookupDisplay("nazev");
  // Detaching the dataset and attaching it again makes the list activate anew, which is when the
  // format is compared with the fields: two "%s" against the single field `nazev`.
  LeagueSrc->SetDataSet(nullptr);
  LeagueSrc->SetDataSet(Leagues);
  EXPECT_EQ(List->GetLookupFormat(), "");
  List->SetLookupDisplay("nazev;id");
  List->SetLookupFormat("%s (%s)");
  LeagueSrc->SetDataSet(nullptr);
  LeagueSrc->SetDataSet(Leagues);
  EXPECT_EQ(List->GetLookupFormat(), "%s (%s)");
  // The list is back on the match's league, id 3, and the fields fill the specifiers in the order
  // of LookupDisplay.
  EXPECT_EQ(List->RecordDisplayText(), "Bolivie (3)");

  try {
    // MatchSrc already is the list's data source, so using it for lookup too would make the
    // control depend on its own edits.
    List->SetLookupSource(MatchSrc);
    ADD_FAILURE() << "circular";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular datalinks are not allowed");
  }
}

TEST_F(LookupListTest, ScrollBarShowsWhereTheRecordIs) {
  Leagues->First();
  ASSERT_TRUE(List->GetScrollBarVisible());
  EXPECT_EQ(List->GetScrollPos(), 0);
  Leagues->MoveBy(3);
  EXPECT_EQ(List->GetScrollPos(), 2);
  Leagues->Last();
  EXPECT_EQ(List->GetScrollPos(), 4);
  // The scroll code is in the low word and the thumb position in the high word; a high word of 0
  // means the first record.
  List->Perform(WM_VSCROLL, ui::SB_THUMBPOSITION, 0);
  EXPECT_EQ(Current(), "Anglie");
  // Unlike the Page Down key, which moves 6 records, the bar moves by all 7 visible rows: from id
  // 1 to id 8.
  List->Perform(WM_VSCROLL, ui::SB_PAGEDOWN, 0);
  EXPECT_EQ(Current(), "Francie");  // a page is the visible rows
  // Fewer records than rows: no scroll bar.
  List->SetRowCount(20);
  EXPECT_FALSE(List->GetScrollBarVisible());
}

TEST_F(LookupListTest, WheelMovesTheLookupDataSetUnlessAnEventTakesIt) {
  Leagues->First();
  // The wheel delta is the high word of WPARAM. The cast to uint16_t keeps the sign of -120 from
  // spreading into the bits above it.
  List->Perform(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16, 0);
  // 7 buffered, active 0: 7 - 0 + 3 - 1 = 9 records on.
  EXPECT_EQ(Current(), "Irsko");
  List->OnMouseWheelDown = [](TObject*, TShiftState, TPoint, bool& Handled) { Handled = true; };
  List->Perform(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16, 0);
  EXPECT_EQ(Current(), "Irsko");
}

// Pressing starts tracking; moving outside while the button is held starts a timer that keeps
// choosing further rows until the button is released.
TEST_F(LookupListTest, DraggingOutsideScrollsOnATimer) {
  Leagues->First();
  ui::MouseDown(List, 20, 3);
  EXPECT_TRUE(List->GetTracking());
  ui::MouseMove(List, 20, List->GetClientHeight() + 5);
  // The pointer is 6 pixels past the last client pixel (height + 5 against height - 1), giving 200
  // - 90 = 110 ms. The interval shrinks as the distance grows.
  EXPECT_EQ(List->GetTimerInterval(), 200 - 15 * 6);
  const AnsiString before = Liga();
  ui::AdvanceClock(List->GetTimerInterval() * 3 + 1);
  EXPECT_NE(Liga(), before);
  ui::MouseUp(List, 20, List->GetClientHeight() + 5);
  EXPECT_FALSE(List->GetTracking());
  EXPECT_EQ(List->GetTimerInterval(), 0);
}

TEST_F(LookupListTest, LookupFieldBringsItsOwnSource) {
  // The fixture's list is bound to the plain field, so it goes first; from here on only the local
  // `list` may be used.
  delete List;
  Matches->Close();
  Matches->GetFields().Clear();
  auto add = [&](TField* f, const char* name) {
    f->SetFieldName(name);
    f->SetDataSet(Matches);
    return f;
  };
  add(new TIntegerField(Matches), "zapas");
  add(new TIntegerField(Matches), "liga");
  // The field takes `liga` from the match, finds it among the league ids and returns `nazev`: 5
  // gives "Dansko". The control edits the key behind it, so its value is "5", not the name.
  auto* look = new TStringField(Matches);
  look->SetSize(20);
  look->SetFieldKind(fkLookup);
  look->KeyFields = "liga";
  look->SetLookupDataSet(Leagues);
  look->LookupKeyFields = "id";
  look->LookupResultField = "nazev";
  add(look, "ligaNazev");
  Matches->Open();
  Matches->AppendRecord({Variant(1), Variant(5)});
  auto* list = new TJvDBLookupList(Form);
  list->SetParent(Form);
  list->SetDataSource(MatchSrc);
  list->SetDataField("ligaNazev");
  EXPECT_TRUE(list->LookupFieldMode());
  EXPECT_TRUE(list->ListActive());
  EXPECT_EQ(list->GetLookupField(), "");
  EXPECT_EQ(list->GetLookupSource(), nullptr);
  EXPECT_EQ(list->GetValue(), "5");
  EXPECT_EQ(list->GetDisplayValue(), "Dansko");
  try {
    list->SetLookupField("id");
    ADD_FAILURE() << "fixed by the lookup field";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Property already defined by lookup field");
  }
}

TEST_F(LookupListTest, ListAndPopupRenderTheirRows) {
  List->SetDisplayEmpty("(bez ligy)");
  List->SetLookupDisplay("nazev;id");
  Leagues->FieldByName("nazev")->SetDisplayWidth(10);
  List->SetBounds(10, 10, 160, 0);
  List->SetRowCount(6);
  const std::string dir = std::string(VELTO_BINARY_DIR) + "/";
  // Only successful saving is checked; the pictures are not compared with anything.
  ASSERT_TRUE(ui::SaveWindowToPng(List->GetHandle(), dir + "jv_lookup_list.png"));

  auto* popup = new TJvPopupDataList(Form);
  popup->SetLookupSource(LeagueSrc);
  popup->SetLookupField("id");
  popup->SetLookupDisplay("nazev");
  // The popup has no data field, so this only sets its value and moves the shared leagues dataset
  // to id 2.
  popup->SetValue("2");
  popup->HandleNeeded();
  EXPECT_EQ(GetWindowLong(popup->GetHandle(), GWL_STYLE) & (WS_POPUP | WS_BORDER), WS_POPUP | WS_BORDER);
  EXPECT_TRUE(GetWindowLong(popup->GetHandle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  popup->SetBounds(320, 100, 120, 0);
  popup->SetRowCount(7);
  SetWindowPos(popup->GetHandle(), 0, 320, 100, 120, popup->GetHeight(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  EXPECT_EQ(Current(), "Belgie");
  ASSERT_TRUE(ui::SaveWindowToPng(popup->GetHandle(), dir + "jv_popup_data_list.png"));
  // A click chooses without taking the focus.
  HWND focus = GetFocus();
  // Which record row 3 shows depends on how the rows are scrolled, so the checks compare the value
  // with the dataset's current id instead of a fixed number.
  ui::Click(popup, 10, popup->GetItemHeight() * 3 + 2);
  EXPECT_NE(popup->GetValue(), "2");
  EXPECT_EQ(popup->GetValue(), Leagues->FieldByName("id")->GetAsString());
  EXPECT_EQ(GetFocus(), focus);
  // Popups keep typing without the two-second reset.
  ui::AdvanceClock(5000);
  // The popup does not have the focus, so the characters are sent to it directly. "e" and "g"
  // together find Egypt, id 6; had the pause cleared the text, "g" alone would give Gruzie, id 9.
  popup->Perform(WM_CHAR, 'e', 0);
  ui::AdvanceClock(5000);
  popup->Perform(WM_CHAR, 'g', 0);
  EXPECT_EQ(popup->GetValue(), "6");
}

}  // namespace
