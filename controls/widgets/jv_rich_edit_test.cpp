/*
 * Drives a rich-text editor on a form in the headless backend and checks what its window reports
 * back. Each test gets a fresh form with a focused editor; data goes in through the line list,
 * properties, raw messages or typed characters, and results are read back by similar routes. The
 * raw UTF-16 text is compared where the exact line breaks matter. The feature level is a global
 * variable, so a test that lowers it must raise it again.
 */
#include "controls/widgets/jv_rich_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/widgets/jv_fixed_edit_popup.h"
#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/find_dialog.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/rich_edit_window.h"
#include "platform/ui/synthetic_input.h"

namespace {

class JvRichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    Form = new TForm(nullptr, 0);
    Form->SetBounds(0, 0, 420, 320);
    Edit = new TJvRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 380, 260);
    Form->Show();
    // Typed characters go to the focused control, and messages that showing and focusing left
    // behind are handled before a test starts.
    Edit->SetFocus();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete Form; }
  HWND H() { return Edit->GetHandle(); }
  LRESULT Send(UINT Msg, WPARAM W = 0, LPARAM L = 0) { return SendMessage(H(), Msg, W, L); }
  DWORD Style() { return static_cast<DWORD>(GetWindowLong(H(), GWL_STYLE)); }
  void Load(const std::string& Data) {
    TMemoryStream s;
    s.WriteBuffer(Data.data(), static_cast<Integer>(Data.size()));
    // OpenStream reads from the current position, so without the rewind the load would find no
    // data.
    s.SetPosition(0);
    Edit->GetLines()->LoadFromStream(s);
  }
  std::u16string Raw() {
    std::u16string buf(100000, u'\0');
    // The size is given in bytes, two per UTF-16 unit, while the result counts units; GT_DEFAULT
    // leaves breaks as the window stores them, a single CR.
    GETTEXTEX gt{static_cast<DWORD>(buf.size() * 2), GT_DEFAULT, CP_UTF16, nullptr, nullptr};
    buf.resize(static_cast<size_t>(Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&gt), reinterpret_cast<LPARAM>(buf.data()))));
    return buf;
  }
  TForm* Form = nullptr;
  TJvRichEdit* Edit = nullptr;
};

// The library built in has the third level of features, and the window
// gets its class, styles and events from the properties.
TEST_F(JvRichEditTest, WindowStylesAndEventMaskFollowTheProperties) {
  EXPECT_EQ(RichEditLevel, 3);
  EXPECT_NE(CF_RTF, 0);
  EXPECT_TRUE(ui::IsRichEditWindow(H()));
  EXPECT_EQ(Send(EM_GETEVENTMASK), 0x42C0001);
  EXPECT_TRUE(Style() & ES_SELECTIONBAR);
  EXPECT_TRUE(Style() & ES_SAVESEL);
  EXPECT_FALSE(Style() & (ES_DISABLENOSCROLL | ES_NOHIDESEL));
  // Two of the styles say the opposite of their property: not hiding scroll bars sets
  // ES_DISABLENOSCROLL, and not hiding the selection sets ES_NOHIDESEL. The window is made anew so
  // that its bits reflect the new values.
  Edit->SetHideScrollBars(false);
  Edit->SetSelectionBar(false);
  Edit->SetHideSelection(false);
  Edit->RecreateWnd();
  EXPECT_TRUE(Style() & ES_DISABLENOSCROLL);
  EXPECT_TRUE(Style() & ES_NOHIDESEL);
  EXPECT_FALSE(Style() & ES_SELECTIONBAR);
  // Both bars asked for: the vertical one shows (kept), the horizontal one
  // only without word wrap.
  EXPECT_TRUE(Style() & WS_VSCROLL);
  EXPECT_FALSE(Style() & WS_HSCROLL);
  Edit->WordWrap = false;
  Edit->RecreateWnd();
  EXPECT_TRUE(Style() & WS_HSCROLL);
}

TEST_F(JvRichEditTest, PropertiesKeptWithoutAWindowAndSentWithOne) {
  auto* loose = new TJvRichEdit(Form);  // no parent: no window
  EXPECT_EQ(loose->GetZoom(), 100);
  loose->SetUndoLimit(5);
  EXPECT_EQ(loose->GetUndoLimit(), 5);
  loose->SetAdvancedTypography(true);
  EXPECT_TRUE(loose->GetAdvancedTypography());
  EXPECT_FALSE(loose->HandleAllocated());

  // A library of the second level has neither zoom nor typography options:
  // they read 100 and the stored field.
  RichEditLevel = 2;
  Edit->SetZoom(150);
  EXPECT_EQ(Edit->GetZoom(), 100);
  Edit->SetAdvancedTypography(true);
  EXPECT_TRUE(Edit->GetAdvancedTypography());
  EXPECT_EQ(Send(EM_GETTYPOGRAPHYOPTIONS), 0);
  Edit->SetAdvancedTypography(false);
  // The level is a global that later tests read. The EXPECT checks above go on after a failure, so
  // this line is reached even then.
  RichEditLevel = 3;

  Edit->SetZoom(150);
  EXPECT_EQ(Edit->GetZoom(), 150);
  Edit->SetZoom(0);
  EXPECT_EQ(Edit->GetZoom(), 100);
  Edit->SetAdvancedTypography(true);
  EXPECT_TRUE(Edit->GetAdvancedTypography());
  Edit->SetUndoLimit(7);
  EXPECT_EQ(Edit->GetUndoLimit(), 7);
  Edit->SetWordSelection(false);
  EXPECT_FALSE(Send(EM_GETOPTIONS) & ECO_AUTOWORDSELECTION);
  Edit->SetLangOptions(TRichLangOptions{rlAutoKeyboard, rlImeCancelComplete});
  EXPECT_EQ(Send(EM_GETLANGOPTIONS), IMF_AUTOKEYBOARD | IMF_IMECANCELCOMPLETE);
  EXPECT_EQ(Edit->GetLangOptions(), (TRichLangOptions{rlAutoKeyboard, rlImeCancelComplete}));
  EXPECT_TRUE(Edit->GetAutoURLDetect());
  Edit->SetAutoURLDetect(false);
  EXPECT_FALSE(Send(EM_GETAUTOURLDETECT));
  // A maximum length of 0 allows $FFFFFF characters.
  Edit->SetMaxLength(0);
  EXPECT_EQ(Send(EM_GETLIMITTEXT), 0xFFFFFF);
  Edit->SetMaxLength(3);
  // Keys reach the editor through the focus set in SetUp; d and e exceed the limit of 3 and are
  // dropped.
  for (char c : std::string("abcde")) ui::TypeChar(c);
  EXPECT_EQ(Edit->GetText(), "abc");
}

// A new window keeps the text, its formatting and the modified flag; at
// design time it keeps plain text only.
TEST_F(JvRichEditTest, RecreatingTheWindowKeepsTheContents) {
  Load("{\\rtf1 plain {\\b bold}}");
  Edit->SetModified(true);
  Edit->RecreateWnd();
  EXPECT_EQ(Edit->GetText(), "plain bold");
  EXPECT_TRUE(Edit->GetModified());
  // The bold run covers 6 to 9 of "plain bold", so 7 with length 2 lies wholly inside it and reads
  // one clear style.
  Edit->SetSelStart(7);
  Edit->SetSelLength(2);
  EXPECT_EQ(Edit->GetSelectionAttributes()->GetStyle(), TFontStyles{fsBold});

  Edit->SetComponentState(csDesigning, true);
  Edit->RecreateWnd();
  EXPECT_EQ(Edit->GetText(), "plain bold");
  Edit->SetSelStart(7);
  Edit->SetSelLength(2);
  EXPECT_EQ(Edit->GetSelectionAttributes()->GetStyle(), TFontStyles{});
}

TEST_F(JvRichEditTest, LoadingBreaksConversionsAndFallback) {
  struct Case {
    const char* Name;
    std::string Data;
    std::u16string Text;
  } cases[] = {
      {"LF", "a\nb\nc", u"a\rb\rc"},
      {"CR", "a\rb\rc", u"a\rb\rc"},
      {"CR LF", "a\r\nb\r\nc", u"a\rb\rc"},
      {"RTF", "{\\rtf1\\ansi\\ansicpg1250 tu\\'e8n\\'e9 {\\b text}}", u"tučné text"},
      {"plain after RTF fails", "plain {text}", u"plain {text}"},
  };
  // The stream format is still sfDefault, so each load begins as rich text; the cases without an
  // RTF header reach their text through the retry as plain text.
  for (const Case& c : cases) {
    Load(c.Data);
    EXPECT_EQ(Raw(), c.Text) << c.Name;
    EXPECT_EQ(Edit->GetSelStart(), 0) << c.Name;
  }
  // A CR LF that falls across two blocks of the stream stays one break.
  for (size_t at = 2040; at < 2050; ++at) {
    // The lengths sweep across a possible block end: with a buffer of 4096 bytes ReadCallback asks
    // for (4096 - 4) / 2 = 2046, so after 2045 letters the CR closes one block and the LF opens
    // the next.
    std::string data(at, 'x');
    data += "\r\nend";
    Load(data);
    EXPECT_EQ(Raw(), std::u16string(at, u'x') + u"\rend") << at;
  }
  // UTF-16 plain text: breaks widened a unit at a time, never a byte.
  Edit->SetStreamFormat(sfPlainText);
  Edit->SetStreamMode(TRichStreamModes{smUnicode});
  // The low byte of the first character equals CR, and the bytes of U+0D0A are LF and CR, so
  // working byte by byte would find breaks inside characters. The length 8 is given because the
  // literal holds zero bytes.
  Load(std::string("\x0D\x01\n\0\x0A\x0D\r\0", 8));  // č LF (U+0D0A) CR
  EXPECT_EQ(Raw(), u"č\r\u0D0A\r");
  // Mode and format stay on the editor; a format left at sfPlainText would override the choice by
  // file extension below.
  Edit->SetStreamMode({});
  Edit->SetStreamFormat(sfDefault);

  // Saving goes through the same conversions, by file extension.
  const os_test::TScratchDir scratch("velto_jvre");
  const std::filesystem::path dir = scratch.Path;
  Load("{\\rtf1 x {\\i y}}");
  int progress = 0;
  Edit->OnConversionProgress = TConversionProgressEvent([&](TObject*, Integer p) { progress = p; });
  Edit->GetLines()->SaveToFile((dir / "a.rtf").string());
  Edit->GetLines()->SaveToFile((dir / "a.txt").string());
  // The files can be read at once, since a save ends with Done, which drops the file stream.
  std::ifstream rtf(dir / "a.rtf"), txt(dir / "a.txt");
  std::string r((std::istreambuf_iterator<char>(rtf)), {}), t((std::istreambuf_iterator<char>(txt)), {});
  EXPECT_EQ(r.substr(0, 5), "{\\rtf");
  EXPECT_EQ(t, "x y");
  Edit->Clear();
  Edit->GetLines()->LoadFromFile((dir / "a.rtf").string());
  EXPECT_EQ(Edit->GetText(), "x y");
  // A save has no known size and reports no progress, so this 100 comes from the load.
  EXPECT_EQ(progress, 100);
  try {
    // With no file to look at, neither conversion claims it and the default one fails to open it,
    // which becomes the line list's own error.
    Edit->GetLines()->LoadFromFile((dir / "missing.rtf").string());
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message, "Failed to Load Stream");
  }
}

TEST_F(JvRichEditTest, LineListOperations) {
  TStrings* lines = Edit->GetLines();
  lines->SetTextStr("one\r\ntwo\r\nthree");
  ASSERT_EQ(lines->GetCount(), 3);
  EXPECT_EQ(lines->Get(1), "two");
  // Lines added one by one each end with a break: the empty line after the
  // last one does not count.
  EXPECT_EQ(Raw(), u"one\rtwo\rthree\r");
  lines->Insert(1, "new");
  EXPECT_EQ(Raw(), u"one\rnew\rtwo\rthree\r");
  // Index 4 is the empty line behind the last break, so the new text goes there with a break of
  // its own.
  lines->Insert(4, "end");
  EXPECT_EQ(Raw(), u"one\rnew\rtwo\rthree\rend\r");
  lines->Put(0, "first");
  lines->Delete(2);
  EXPECT_EQ(Raw(), u"first\rnew\rthree\rend\r");
  EXPECT_EQ(lines->GetCount(), 4);
  lines->Clear();
  lines->Add("x");
  lines->Insert(1, "y");  // one past the last line, after a non-empty one
  EXPECT_EQ(Raw(), u"x\ry\r");
  // After a final break the last line is empty and does not count; adding
  // one past it inserts nothing.
  lines->SetTextStr("a\r\n");
  EXPECT_EQ(lines->GetCount(), 1);
  lines->Insert(2, "x");
  EXPECT_EQ(Raw(), u"a\r");
  // A line longer than any fixed buffer comes back whole.
  const std::string longLine(9000, 'w');
  lines->SetTextStr(longLine + "\r\nshort");
  // Get works on display lines; without word wrap the 9000 letters are a single one.
  Edit->WordWrap = false;
  Edit->RecreateWnd();
  EXPECT_EQ(lines->Get(0), longLine);
  // Setting the text raises no change event.
  int changes = 0;
  Edit->OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  lines->SetTextStr("quiet");
  EXPECT_EQ(changes, 0);
  // This replacement counts once, which shows that the event mask was put back after the silent
  // change.
  Edit->SetSelText("!");
  EXPECT_EQ(changes, 1);
}

// A replacement leaves the new text selected (collapsed while the line
// list inserts), measured in the window's characters.
TEST_F(JvRichEditTest, ReplacingTheSelectionSelectsTheNewText) {
  Edit->SetText("abc");
  Edit->SetSelStart(1);
  Edit->SetSelLength(1);
  // CR LF becomes one CR in the window, so four characters in give a selection of 3 from position
  // 1.
  Edit->SetSelText("x\r\ny");
  EXPECT_EQ(Raw(), u"ax\ryc");
  EXPECT_EQ(Edit->GetSelStart(), 1);
  EXPECT_EQ(Edit->GetSelLength(), 3);
  EXPECT_EQ(Edit->CaretPosition(), (TPoint{1, 1}));
  EXPECT_EQ(Edit->SelectionKinds(), (TRichSelectionType{stText, stMultiChar}));
  char buf[8] = {};
  EXPECT_EQ(Edit->CopySelectedText(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "x\r");
  EXPECT_EQ(Edit->TextRange(0, 2), "ax");
  Edit->Clear();
  EXPECT_FALSE(Edit->GetModified());
  EXPECT_EQ(Edit->GetText(), "");
}

TEST_F(JvRichEditTest, AttributesThroughTheirObjects) {
  Load("{\\rtf1 alpha beta gamma}");
  Edit->SetSelStart(6);
  Edit->SetSelLength(4);
  TJvTextAttributes* sel = Edit->GetSelectionAttributes();
  sel->SetStyle(TFontStyles{fsBold, fsItalic});
  sel->SetColor(clRed);
  sel->SetName("Courier New");
  sel->SetCharset(238);
  EXPECT_EQ(sel->GetStyle(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(sel->GetColor(), static_cast<TColor>(ColorToRGB(clRed)));
  EXPECT_EQ(sel->GetName(), "Courier New");
  EXPECT_EQ(sel->GetCharset(), 238);
  // Unlike the red above, the window text colour reads back as its system colour constant and not
  // as an RGB value.
  sel->SetColor(clWindowText);
  EXPECT_EQ(sel->GetColor(), clWindowText);

  // A font with its weight, and back into a font.
  TFont font;
  font.SetName("Arial");
  font.SetSize(16);
  font.SetStyle(TFontStyles{fsBold, fsUnderline});
  sel->Assign(&font);
  CHARFORMAT2A f{};
  f.cbSize = sizeof f;
  Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  EXPECT_EQ(f.wWeight, 700);
  TFont back;
  back.Assign(sel);
  EXPECT_EQ(back.GetName(), "Arial");
  EXPECT_EQ(back.GetSize(), 16);
  EXPECT_EQ(back.GetStyle(), (TFontStyles{fsBold, fsUnderline}));

  // The word at the caret.
  Edit->SetSelStart(13);
  Edit->GetCaretWordAttributes()->SetStyle(TFontStyles{fsStrikeOut});
  Edit->SetSelStart(11);
  Edit->SetSelLength(5);
  EXPECT_EQ(Edit->GetSelectionAttributes()->GetStyle(), TFontStyles{fsStrikeOut});

  // Paragraphs: tabs up to 30, bullets make room, justify turns on advanced
  // typography.
  TJvParaAttributes* para = Edit->GetParagraphAttributes();
  para->SetTab(31, 100);
  EXPECT_EQ(para->GetTabCount(), 0);
  // The count is one more than the highest index set: 30 gives 31.
  para->SetTab(30, 100);
  EXPECT_EQ(para->GetTabCount(), 31);
  EXPECT_EQ(para->GetTab(30), 100);
  para->SetLeftIndent(4);
  // The bullet raises an indent of 4 to 10, and taking it away sets 0, not the former 4.
  para->SetNumbering(nsBullet);
  EXPECT_EQ(para->GetLeftIndent(), 10);
  EXPECT_EQ(para->GetNumbering(), nsBullet);
  para->SetNumbering(nsNone);
  EXPECT_EQ(para->GetLeftIndent(), 0);
  // Switched off first, so that the check after justifying shows a change.
  Edit->SetAdvancedTypography(false);
  para->SetAlignment(jaJustify);
  EXPECT_EQ(para->GetAlignment(), jaJustify);
  EXPECT_TRUE(Edit->GetAdvancedTypography());
  para->SetFirstIndent(12);
  para->SetRightIndent(6);
  EXPECT_EQ(para->GetFirstIndent(), 12);
  EXPECT_EQ(para->GetRightIndent(), 6);
}

// A click on a detected URL tells which; a press on one link and a release
// on another tell nothing.
TEST_F(JvRichEditTest, UrlClicksNeedPressAndReleaseOnTheSameLink) {
  Edit->SetText("see http://a.cz/x and www.b.cz now");
  std::vector<std::pair<AnsiString, TMouseButton>> clicks;
  Edit->OnURLClick = TRichEditURLClickEvent(
      [&](TObject*, const AnsiString& url, TMouseButton b) { clicks.emplace_back(url, b); });
  // Turns a character position into a mouse position a little inside that character. The first
  // link covers 4 to 16, the second 22 to 29.
  auto at = [&](int pos) {
    TPoint p{};
    Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), pos);
    return MAKELPARAM(p.X + 2, p.Y + 4);
  };
  Send(WM_LBUTTONDOWN, 0, at(6));
  Send(WM_LBUTTONUP, 0, at(7));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].first, "http://a.cz/x");
  EXPECT_EQ(clicks[0].second, mbLeft);
  Send(WM_LBUTTONDOWN, 0, at(6));
  Send(WM_LBUTTONUP, 0, at(24));
  // Same link but different buttons: a right press with a left release is no click either.
  Send(WM_RBUTTONDOWN, 0, at(24));
  Send(WM_LBUTTONUP, 0, at(24));
  EXPECT_EQ(clicks.size(), 1u);
  Send(WM_RBUTTONDOWN, 0, at(24));
  Send(WM_RBUTTONUP, 0, at(25));
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[1].first, "www.b.cz");
  EXPECT_EQ(clicks[1].second, mbRight);
}

// A search that found nothing reports the dialog's text; closing the
// dialog hands the dialog itself on.
TEST_F(JvRichEditTest, FindNotificationsCarryTheDialog) {
  struct Probe : TJvRichEdit {
    using TJvRichEdit::TJvRichEdit;
    using TJvRichEdit::FindDialogClosed;
    using TJvRichEdit::FindTextMissed;
  };
  auto* probe = new Probe(Form);
  TFindDialog dialog(Form);
  dialog.SetFindText("needle");
  std::vector<AnsiString> missed;
  std::vector<TFindDialog*> closed;
  probe->OnTextNotFound = TRichEditFindErrorEvent([&](TObject*, const AnsiString& t) { missed.push_back(t); });
  probe->OnCloseFindDialog = TRichEditFindCloseEvent([&](TObject*, TFindDialog* d) { closed.push_back(d); });
  probe->FindTextMissed(&dialog);
  probe->FindDialogClosed(&dialog);
  EXPECT_EQ(missed, std::vector<AnsiString>{"needle"});
  EXPECT_EQ(closed, std::vector<TFindDialog*>{&dialog});
}

TEST_F(JvRichEditTest, ProtectedTextAsksTheExtendedEventFirst) {
  Edit->SetText("keep this");
  Edit->SetSelStart(0);
  Edit->SetSelLength(4);
  CHARFORMAT2A f{};
  f.cbSize = sizeof f;
  // The mask limits the change to the protected flag and leaves the other formatting of "keep"
  // alone.
  f.dwMask = CFM_PROTECTED;
  f.dwEffects = CFE_PROTECTED;
  Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  int plain = 0, extended = 0;
  UINT msg = 0;
  Edit->OnProtectChange = TRichEditProtectChange([&](TObject*, Integer, Integer, bool& allow) {
    ++plain;
    allow = true;
  });
  Edit->OnProtectChangeEx =
      TRichEditProtectChangeEx([&](TObject*, const TMessage& m, Integer s, Integer e, bool& allow) {
        ++extended;
        msg = m.Msg;
        EXPECT_EQ(s, 1);
        EXPECT_EQ(e, 3);
        allow = false;
      });
  Edit->SetSelStart(1);
  Edit->SetSelLength(2);
  // The selection from 1 to 3 lies in the protected "keep", so replacing it needs consent. The
  // extended handler refuses, and the plain one is not asked.
  ui::TypeChar('x');
  EXPECT_EQ(Edit->GetText(), "keep this");
  EXPECT_EQ(extended, 1);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(msg, WM_CHAR);
  Edit->OnProtectChangeEx = {};
  // Without the extended handler the plain one decides; it allows the change, so "ee" gives way to
  // x.
  ui::TypeChar('x');
  EXPECT_EQ(Edit->GetText(), "kxp this");
  EXPECT_EQ(plain, 1);
}

TEST_F(JvRichEditTest, ClipboardCommandsAndTheFixedPopup) {
  Edit->SetText("copy me");
  Edit->SetClipboardCommands(TJvClipboardCommands{caCopy, caCut, caUndo});
  ui::SetClipboardText("pasted");
  Edit->SetSelStart(0);
  // caPaste is not among the commands, so the message is answered with 1 and the text stays.
  EXPECT_EQ(Send(WM_PASTE), 1);
  EXPECT_EQ(Edit->GetText(), "copy me");

  struct Case {
    const char* Name;
    bool ReadOnly;
    Integer SelStart, SelLength;
    TJvClipboardCommands Commands;
    bool Undo, Cut, Copy, Paste, Delete, SelectAll;
  } cases[] = {
      {"read-only with a selection", true, 0, 4, {caCopy, caCut, caPaste, caUndo}, false, false, true, false,
       false, true},
      {"no paste allowed", false, 0, 0, {caCopy, caCut, caUndo}, false, false, false, false, false, true},
      {"all selected", false, 0, 7, {caCopy, caCut, caPaste, caUndo}, false, true, true, true, true, false},
  };
  // The items looked at are 0 undo, 2 cut, 3 copy, 4 paste, 5 delete and 7 select all. With all 7
  // characters of "copy me" selected there is nothing more to select, so the last case has select
  // all off.
  for (const Case& c : cases) {
    Edit->SetReadOnly(c.ReadOnly);
    Edit->SetClipboardCommands(c.Commands);
    Edit->SetSelStart(c.SelStart);
    Edit->SetSelLength(c.SelLength);
    TPopupMenu* popup = FixedEditPopup(Edit);
    TMenuItem* items = popup->GetItems();
    ASSERT_EQ(items->GetCount(), 8);
    EXPECT_EQ(items->GetItem(0)->GetCaption(), "&Undo");
    EXPECT_EQ(items->GetItem(7)->GetCaption(), "Select &All");
    EXPECT_EQ(items->GetItem(0)->GetEnabled(), c.Undo) << c.Name;
    EXPECT_EQ(items->GetItem(2)->GetEnabled(), c.Cut) << c.Name;
    EXPECT_EQ(items->GetItem(3)->GetEnabled(), c.Copy) << c.Name;
    EXPECT_EQ(items->GetItem(4)->GetEnabled(), c.Paste) << c.Name;
    EXPECT_EQ(items->GetItem(5)->GetEnabled(), c.Delete) << c.Name;
    EXPECT_EQ(items->GetItem(7)->GetEnabled(), c.SelectAll) << c.Name;
  }
  // Its commands act on the target.
  Edit->SetReadOnly(false);
  // An empty selection makes select all available again after the last case.
  Edit->SetSelStart(0);
  Edit->SetSelLength(0);
  TPopupMenu* popup = FixedEditPopup(Edit);
  popup->GetItems()->GetItem(7)->Click();
  EXPECT_EQ(Edit->GetSelLength(), 7);
  // The menu is fetched again after each change to get fresh enabled states: delete becomes
  // available now that there is a selection.
  popup = FixedEditPopup(Edit);  // the states follow the selection
  popup->GetItems()->GetItem(5)->Click();
  EXPECT_EQ(Edit->GetText(), "");
  popup = FixedEditPopup(Edit);
  popup->GetItems()->GetItem(0)->Click();
  EXPECT_EQ(Edit->GetText(), "copy me");
}

}  // namespace
