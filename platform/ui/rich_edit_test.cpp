/*
 * Exercises the rich edit control on the headless backend, both through its class methods and
 * through the window messages beneath them. The fixture builds a shown form with a focused edit
 * for each test; a test then loads plain text or RTF, moves the selection, and reads the result
 * back as text, formats, positions, streams or recorded draw calls. Character indices follow the
 * window's own text, where a paragraph break is one CR, while GetText returns CR LF. Many expected
 * numbers therefore depend on counting a break as one character.
 */
#include "platform/ui/rich_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/edit_keys_test_util.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/rich_edit_printing.h"
#include "platform/ui/rich_edit_window.h"
#include "platform/ui/synthetic_input.h"

namespace {

class RichEditFixture : public ::testing::Test {
 protected:
  // The backend is chosen before any control exists, and the form is shown before the edit takes
  // the focus, since typed keys go to the focused window. The queue is drained last so that
  // start-up messages do not mix with what a test measures.
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 400, 300);
    edit = new TRichEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 300, 200);
    form->Show();
    edit->SetFocus();
    ui::ProcessPendingMessages();
  }
  // The form owns the edit and deletes it too, unless a test has already done so.
  void TearDown() override { delete form; }
  // Fetched anew on each call, because RecreateWnd replaces the window and a stored handle would
  // go stale.
  HWND H() { return edit->GetHandle(); }
  LRESULT Send(UINT Msg, WPARAM W = 0, LPARAM L = 0) { return SendMessage(H(), Msg, W, L); }
  // The window's text as it keeps it (CR breaks).
  std::u16string Raw() {
    // The message takes the buffer size in bytes, hence the doubling, and returns the count of
    // UTF-16 units, which trims the buffer to the text. Text beyond the 10000 units would not fit.
    std::u16string buf(10000, u'\0');
    GETTEXTEX gt{static_cast<DWORD>(buf.size() * 2), GT_DEFAULT, CP_UTF16, nullptr, nullptr};
    buf.resize(static_cast<size_t>(Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&gt), reinterpret_cast<LPARAM>(buf.data()))));
    return buf;
  }
  void Type(const char* s) {
    for (; *s; ++s) ui::TypeChar(*s);
  }
  // The message returns the mask of attributes that are the same over the whole selection. A field
  // whose bit is missing from Mask says nothing about the selection, so tests of mixed text look
  // at the mask and not at the field.
  CHARFORMAT2A SelFormat(DWORD* Mask = nullptr) {
    CHARFORMAT2A f{};
    f.cbSize = sizeof f;
    const auto m = static_cast<DWORD>(Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f)));
    if (Mask) *Mask = m;
    return f;
  }
  TForm* form = nullptr;
  TRichEdit* edit = nullptr;
};

TEST_F(RichEditFixture, TextLinesAndBreaks) {
  edit->SetText("a\r\nb");
  EXPECT_EQ(Raw(), u"a\rb");
  EXPECT_EQ(edit->GetText(), "a\r\nb");
  EXPECT_EQ(Send(EM_GETLINECOUNT), 2);
  // The text is a=0, CR=1, b=2, so the second line starts at 2. A line that does not exist gives
  // -1.
  EXPECT_EQ(Send(EM_LINEINDEX, 1), 2);
  EXPECT_EQ(Send(EM_LINEINDEX, 2), -1);
  // Takes a character index, not a line number: 2 is the b, whose line is one character long.
  EXPECT_EQ(Send(EM_LINELENGTH, 2), 1);
  // Index 3 is the end of the text, after the b, and still belongs to the last line.
  EXPECT_EQ(Send(EM_EXLINEFROMCHAR, 0, 3), 1);
  ASSERT_EQ(edit->GetLines()->GetCount(), 2);
  EXPECT_EQ(edit->GetLines()->Get(1), "b");
  edit->GetLines()->Add("c");
  EXPECT_EQ(Raw(), u"a\rb\rc");
  edit->GetLines()->Delete(0);
  EXPECT_EQ(Raw(), u"b\rc");
  edit->GetLines()->Put(1, "d");
  EXPECT_EQ(Raw(), u"b\rd");
}

TEST_F(RichEditFixture, TypingSelectionUndoAndClipboard) {
  int changes = 0, selections = 0;
  edit->OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  edit->OnSelectionChange = TNotifyEvent([&](TObject*) { ++selections; });
  Type("hello");
  EXPECT_EQ(edit->GetText(), "hello");
  EXPECT_EQ(changes, 5);
  // A lower bound, unlike the exact change count: five typed characters each move the caret, but
  // further notifications are allowed.
  EXPECT_GE(selections, 5);
  ui_test::ExpectCutPasteAndUndoKeys(*edit);
  edit->SetReadOnly(true);
  Type("q");
  // The shared key checks leave "lohel" behind; the q typed after SetReadOnly must not be added to
  // it.
  EXPECT_EQ(edit->GetText(), "lohel");
}

// Copying puts text and rich text on the clipboard; pasting brings the
// formatting back; a window going away asks whether its copy stays.
TEST_F(RichEditFixture, ClipboardCarriesRichText) {
  edit->SetText("{\\rtf1 plain {\\b bold}}");
  // In "plain bold" the bold word covers [6, 10).
  edit->SetSelStart(6);
  edit->SetSelLength(4);
  edit->CopyToClipboard();
  EXPECT_EQ(ui::GetClipboardText(), "bold");
  const std::vector<uint8_t> rtf = ui::GetClipboardBytes(RegisterClipboardFormat("Rich Text Format"));
  EXPECT_EQ(std::string(rtf.begin(), rtf.begin() + 5), "{\\rtf");
  edit->SetSelStart(0);
  edit->PasteFromClipboard();
  EXPECT_EQ(edit->GetText(), "boldplain bold");
  // Index 1 is the o of the pasted "bold", so a bold style here came through the clipboard and not
  // from the original word, which now starts at 10.
  edit->SetSelStart(1);
  edit->SetSelLength(1);
  EXPECT_TRUE(edit->GetSelAttributes()->GetStyle().Contains(fsBold));
  EXPECT_TRUE(Send(EM_CANPASTE));

  bool asked = false;
  edit->OnSaveClipboard = TRichEditSaveClipboard([&](TObject*, Integer objects, Integer chars, bool& save) {
    asked = true;
    EXPECT_EQ(objects, 0);
    // The count is that of the copied "bold", not of the text in the control.
    EXPECT_EQ(chars, 4);
    save = false;
  });
  // Deleting the edit destroys the window that made the copy, which triggers the question. The
  // handler refuses, so the clipboard ends up empty. The pointer is cleared because the fixture's
  // form outlives the edit.
  delete edit;
  edit = nullptr;
  EXPECT_TRUE(asked);
  EXPECT_EQ(ui::GetClipboardText(), "");
}


// Undo takes back whole changes, typed characters together; the limit
// bounds how many; one level undoes itself the next time.
TEST_F(RichEditFixture, UndoLimitsAndSingleLevel) {
  Type("ab");
  edit->SetSelText("X");
  edit->SetSelText("Y");
  EXPECT_EQ(edit->GetText(), "abXY");
  // Three changes stand here: the typed "ab", X and Y. A limit of 2 keeps X and Y, and the Z that
  // follows pushes X out, so two undos take back Z and Y and stop at "abX".
  EXPECT_EQ(Send(EM_SETUNDOLIMIT, 2), 2);
  edit->SetSelText("Z");
  EXPECT_EQ(Send(EM_UNDO), 1);
  EXPECT_EQ(Send(EM_UNDO), 1);
  EXPECT_EQ(edit->GetText(), "abX");
  EXPECT_EQ(Send(EM_UNDO), 0);  // the third change is beyond the limit
  EXPECT_FALSE(Send(EM_CANUNDO));

  edit->Clear();
  Send(EM_SETTEXTMODE, TM_SINGLELEVELUNDO);
  Type("abc");
  // The three typed letters count as one change, so the first undo empties the text and the second
  // takes back that undo.
  Send(EM_UNDO);
  EXPECT_EQ(edit->GetText(), "");
  Send(EM_UNDO);
  EXPECT_EQ(edit->GetText(), "abc");
}

TEST_F(RichEditFixture, WordWrapMakesDisplayLines) {
  edit->SetText("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen\r\nend");
  const auto lines = static_cast<int>(Send(EM_GETLINECOUNT));
  // The paragraph break alone makes two lines, so more than two proves that the long paragraph
  // wrapped.
  EXPECT_GT(lines, 2);
  for (int l = 1; l < lines; ++l) EXPECT_GT(Send(EM_LINEINDEX, l), Send(EM_LINEINDEX, l - 1)) << l;
  // A soft break leaves the blank on the line it ends.
  const auto second = static_cast<int>(Send(EM_LINEINDEX, 1));
  EXPECT_EQ(Raw()[static_cast<size_t>(second - 1)], u' ');
  // The last display line is "end", three characters before the end of the text.
  EXPECT_EQ(Send(EM_LINEINDEX, lines - 1), static_cast<LRESULT>(Raw().size() - 3));
  // With wrapping on, the line list counts display lines, not paragraphs.
  EXPECT_EQ(edit->GetLines()->GetCount(), lines);

  edit->WordWrap = false;
  // The new WordWrap value is checked on a newly created window; without wrapping, the two
  // paragraphs are two lines again.
  edit->RecreateWnd();
  EXPECT_EQ(Send(EM_GETLINECOUNT), 2);
  EXPECT_EQ(edit->GetText().substr(0, 3), "one");
}

// A list item's marker and tab: with a hanging indent the tab goes to the
// left indent, where the item's further lines start, not to the next
// default stop; set stops before the indent still count.
TEST_F(RichEditFixture, TabAfterAHangingMarkerGoesToTheLeftIndent) {
  auto posOf = [&](int Char) {
    TPoint p;
    Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), Char);
    return p;
  };
  // x=0 tab=1 i=2 ... and the plain paragraph's y at 7.
  edit->SetText("{\\rtf1\\pard\\fi-240\\li480 x\\tab item\\par\\pard y\\par}");
  // Positions are taken relative to y, which has no indent, so the control's own margin cancels
  // out. At 15 twips to a pixel, the first line starts at 480 - 240 = 240 twips, or 16 pixels, and
  // the tab ends at the left indent, 480 twips or 32 pixels.
  EXPECT_EQ(posOf(0).X - posOf(7).X, 16);
  EXPECT_EQ(posOf(2).X - posOf(7).X, 32);
  // A set stop between the marker and the indent comes first.
  edit->SetText("{\\rtf1\\pard\\fi-480\\li960\\tx720 x\\tab i\\tab t\\par\\pard y\\par}");
  // The marker starts at 960 - 480 = 480 twips. The first tab stops at the set 720 twips, 48
  // pixels, and the second goes on to the left indent at 960 twips, 64 pixels.
  EXPECT_EQ(posOf(2).X - posOf(6).X, 48);
  EXPECT_EQ(posOf(4).X - posOf(6).X, 64);
}

// Space before and after a paragraph (twips) keeps paragraphs apart, as
// the RTF and the paragraph format give it.
TEST_F(RichEditFixture, ParagraphSpacingSeparatesParagraphs) {
  auto top = [&](int Char) {
    TPoint p;
    Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), Char);
    return p.Y;
  };
  // a=0 b=2 c=4 d=6
  edit->SetText("{\\rtf1\\pard a\\par\\pard\\sb300\\sa150 b\\par\\pard c\\par\\pard d\\par}");
  // Neither c nor d has spacing, so the distance between their tops is the bare line height that
  // the other distances are compared with.
  const int line = top(6) - top(4);
  ASSERT_GT(line, 0);
  EXPECT_EQ(top(2) - top(0), line + 20) << "300 twips are 20 pixels";
  // The 150 twips after b are 10 pixels.
  EXPECT_EQ(top(4) - top(2), line + 10);
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof pf;
  ui::RichEditSetSel(H(), 2, 2);
  const auto mask = static_cast<DWORD>(Send(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)));
  EXPECT_TRUE(mask & PFM_SPACEBEFORE);
  EXPECT_EQ(pf.dySpaceBefore, 300);
  EXPECT_EQ(pf.dySpaceAfter, 150);
  // Set through the paragraph format on the last paragraph.
  ui::RichEditSetSel(H(), 6, 6);
  // The structure still holds the values read from b; narrowing the mask applies the space before
  // and leaves d's other settings alone. 600 twips are 40 pixels.
  pf.dwMask = PFM_SPACEBEFORE;
  pf.dySpaceBefore = 600;
  Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  EXPECT_EQ(top(6) - top(4), line + 40);
}

TEST_F(RichEditFixture, StreamsReadAndWriteTextAndRtf) {
  // Whatever the input uses for a break (CR LF, LF or CR), the window keeps one CR. The byte cases
  // are read in code page 1250. The UTF-16 case is little-endian and passes its length of 8
  // explicitly, because its zero bytes would otherwise end the string early.
  struct Case {
    const char* Name;
    WPARAM Format;
    std::string Data;
    std::u16string Text;
  } cases[] = {
      {"CR LF", SF_TEXT, "a\r\nb", u"a\rb"},
      {"LF", SF_TEXT, "a\nb\n", u"a\rb\r"},
      {"CR", SF_TEXT, "a\rb", u"a\rb"},
      {"1250", SF_TEXT, "\xE8\x9A", u"čš"},
      {"UTF-16", SF_TEXT | SF_UNICODE, std::string("\x0D\x01\r\0\n\0x\0", 8), u"č\rx"},
      {"RTF", SF_RTF, "{\\rtf1\\ansi\\ansicpg1250 {\\b tu\\'e8n\\'e9}\\par x}", u"tučné\rx"},
  };
  for (const Case& c : cases) {
    TMemoryStream in;
    in.WriteBuffer(c.Data.data(), static_cast<Integer>(c.Data.size()));
    // Writing leaves the stream at its end, so it is rewound before the control reads from it.
    in.SetPosition(0);
    EXPECT_EQ(ui::RichEditStreamIn(H(), in, c.Format), 0u) << c.Name;
    EXPECT_EQ(Raw(), c.Text) << c.Name;
  }

  // RTF asked for and not given: an error, the text left alone.
  TMemoryStream plain;
  plain.WriteBuffer("plain", 5);
  plain.SetPosition(0);
  EXPECT_NE(ui::RichEditStreamIn(H(), plain, SF_RTF), 0u);
  EXPECT_EQ(Raw(), u"tučné\rx");

  // Into the selection.
  ui::RichEditSetSel(H(), 6, 7);
  TMemoryStream sel;
  sel.WriteBuffer("y\r\nz", 4);
  sel.SetPosition(0);
  ui::RichEditStreamIn(H(), sel, SF_TEXT | SFF_SELECTION);
  EXPECT_EQ(Raw(), u"tučné\ry\rz");

  // Out: plain text with CR LF, UTF-16, and RTF that reads back formatted.
  TMemoryStream out;
  ui::RichEditStreamOut(H(), out, SF_TEXT);
  EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.GetSize())),
            "tu\xE8n\xE9\r\ny\r\nz");
  TMemoryStream wide;
  ui::RichEditStreamOut(H(), wide, SF_TEXT | SF_UNICODE);
  // Five letters, CR LF, y, CR LF and z make 11 units of two bytes, with no byte order mark or
  // terminator.
  EXPECT_EQ(wide.GetSize(), 2 * 11);
  TMemoryStream rtf;
  ui::RichEditStreamOut(H(), rtf, SF_RTF);
  // Emptied first, so that the text and the bold checked below can only come from the stream.
  edit->Clear();
  rtf.SetPosition(0);
  ui::RichEditStreamIn(H(), rtf, SF_RTF);
  EXPECT_EQ(Raw(), u"tučné\ry\rz");
  ui::RichEditSetSel(H(), 1, 3);
  EXPECT_TRUE(SelFormat().dwEffects & CFE_BOLD);
}

TEST_F(RichEditFixture, CharacterAndParagraphFormats) {
  edit->SetText("plain bold\r\nsecond");
  ui::RichEditSetSel(H(), 6, 10);
  edit->GetSelAttributes()->SetStyle(TFontStyles{fsBold});
  edit->GetSelAttributes()->SetColor(clRed);
  edit->GetSelAttributes()->SetSize(14);
  DWORD mask = 0;
  CHARFORMAT2A f = SelFormat(&mask);
  EXPECT_TRUE(f.dwEffects & CFE_BOLD);
  EXPECT_EQ(f.crTextColor, ColorToRGB(clRed));
  // Heights are in twips, twenty to a point: 14 * 20 = 280.
  EXPECT_EQ(f.yHeight, 280);
  EXPECT_EQ(edit->GetSelAttributes()->GetSize(), 14);
  EXPECT_EQ(mask & CFM_BOLD, CFM_BOLD);
  // A selection over plain and bold text shares neither weight nor size.
  ui::RichEditSetSel(H(), 4, 8);
  SelFormat(&mask);
  EXPECT_EQ(mask & (CFM_BOLD | CFM_SIZE | CFM_COLOR), 0u);
  EXPECT_TRUE(mask & CFM_ITALIC);

  // A format set at the caret goes to what is typed there.
  ui::RichEditSetSel(H(), 5, 5);
  // With nothing selected there is no text to change, so the style waits for the next insertion,
  // the I, which lands at [5, 6).
  edit->GetSelAttributes()->SetStyle(TFontStyles{fsItalic});
  edit->SetSelText("I");
  ui::RichEditSetSel(H(), 5, 6);
  EXPECT_EQ(edit->GetSelAttributes()->GetStyle(), TFontStyles{fsItalic});

  // The default format changes the text that has none of its own.
  edit->GetDefAttributes()->SetName("Courier New");
  ui::RichEditSetSel(H(), 0, 1);
  EXPECT_EQ(edit->GetSelAttributes()->GetName(), "Courier New");
  ui::RichEditSetSel(H(), 12, 13);
  EXPECT_EQ(edit->GetSelAttributes()->GetName(), "Courier New");
  ui::RichEditSetSel(H(), 7, 8);
  EXPECT_NE(edit->GetSelAttributes()->GetName(), "Courier New");

  // Paragraphs.
  ui::RichEditSetSel(H(), 0, 13);  // both paragraphs
  edit->GetParagraph()->SetAlignment(taCenter);
  edit->GetParagraph()->SetFirstIndent(10);
  edit->GetParagraph()->SetTab(2, 72);
  ui::RichEditSetSel(H(), 14, 14);
  EXPECT_EQ(edit->GetParagraph()->GetAlignment(), taCenter);
  EXPECT_EQ(edit->GetParagraph()->GetFirstIndent(), 10);
  // Setting the tab with index 2 makes three tabs, as the two before it come into being as well.
  EXPECT_EQ(edit->GetParagraph()->GetTabCount(), 3);
  EXPECT_EQ(edit->GetParagraph()->GetTab(2), 72);
  // Undo takes the paragraph change back.
  Send(EM_UNDO);
  Send(EM_UNDO);
  Send(EM_UNDO);
  EXPECT_EQ(edit->GetParagraph()->GetAlignment(), taLeftJustify);

  // A font assigned to the selection and read back.
  TFont font;
  font.SetName("Arial");
  font.SetSize(20);
  font.SetStyle(TFontStyles{fsUnderline});
  font.SetColor(clBlue);
  ui::RichEditSetSel(H(), 0, 5);
  // Goes from the font to the selection's format and back into a second font, so a property lost
  // in either direction shows up.
  edit->GetSelAttributes()->Assign(&font);
  TFont back;
  back.Assign(edit->GetSelAttributes());
  EXPECT_EQ(back.GetName(), "Arial");
  EXPECT_EQ(back.GetSize(), 20);
  EXPECT_EQ(back.GetStyle(), TFontStyles{fsUnderline});
  EXPECT_EQ(back.GetColor(), static_cast<TColor>(ColorToRGB(clBlue)));
}

// Protected text changes only when the owner allows it.
TEST_F(RichEditFixture, ProtectedTextAsksTheOwner) {
  edit->SetText("free locked free");
  ui::RichEditSetSel(H(), 5, 11);
  edit->GetSelAttributes()->SetProtected(true);
  bool allow = false;
  int asked = 0;
  edit->OnProtectChange = TRichEditProtectChange([&](TObject*, Integer s, Integer e, bool& a) {
    ++asked;
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 8);
    a = allow;
  });
  // Selects the "oc" inside "locked". A refused change leaves the selection in place, so the
  // second x asks about the same range, 6 to 8, and replaces it once allowed: "lxked".
  ui::RichEditSetSel(H(), 6, 8);
  Type("x");
  EXPECT_EQ(edit->GetText(), "free locked free");
  allow = true;
  Type("x");
  EXPECT_EQ(edit->GetText(), "free lxked free");
  EXPECT_EQ(asked, 2);
  ui::RichEditSetSel(H(), 0, 2);
  Type("y");
  EXPECT_EQ(asked, 2);  // unprotected text asks nobody
}

TEST_F(RichEditFixture, PaintingShowsFormatsColoursSelectionAndCaret) {
  edit->SetText("{\\rtf1{\\colortbl;\\red0\\green128\\blue0;}plain {\\b bold} {\\cf1 green}\\par \\i second}");
  ui::TRecordingDC rec;
  // From here the window's painting goes into rec. The selection splits the plain run, so "plain "
  // is drawn as "pl" and "ain " in different colours.
  ui::RecordWindowPaint(H(), &rec);
  ui::RichEditSetSel(H(), 0, 2);
  edit->Invalidate();
  ui::UpdateAllWindows();
  ui::StopRecording(H());
  std::vector<ui::TDrawCall> text = rec.CallsOf("ExtTextOutW");
  // Matches the whole text of one draw call, so it finds a stretch only if the painting cut the
  // text exactly there. The pointer leads into the text vector above, which the later rec.Clear()
  // does not touch.
  auto find = [&](const char* t) -> const ui::TDrawCall* {
    for (const auto& c : text)
      if (c.Text == t) return &c;
    return nullptr;
  };
  ASSERT_TRUE(find("pl")) << rec.Dump();
  ASSERT_TRUE(find("ain ")) << rec.Dump();
  ASSERT_TRUE(find("bold"));
  ASSERT_TRUE(find("green"));
  ASSERT_TRUE(find("second"));
  EXPECT_EQ(find("pl")->TextColor, GetSysColor(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(find("ain ")->TextColor, GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(find("bold")->FontWeight, 700);
  EXPECT_EQ(find("green")->TextColor, RGB(0, 128, 0));
  EXPECT_TRUE(find("second")->Italic);
  EXPECT_GT(find("second")->Rect.Top, find("bold")->Rect.Top);
  EXPECT_LT(find("pl")->Rect.Left, find("ain ")->Rect.Left);
  bool highlight = false;
  for (const auto& c : rec.CallsOf("FillRect")) highlight |= c.Color == GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_TRUE(highlight);

  // Unfocused with HideSelection: no highlight.
  form->SetFocus();
  edit->SetTabStop(false);
  // Sent directly, so that the edit handles a focus loss whether or not form->SetFocus moved the
  // focus away.
  Send(WM_KILLFOCUS);
  rec.Clear();
  ui::RecordWindowPaint(H(), &rec);
  edit->Invalidate();
  ui::UpdateAllWindows();
  ui::StopRecording(H());
  for (const auto& c : rec.CallsOf("FillRect")) EXPECT_NE(c.Color, GetSysColor(COLOR_HIGHLIGHT));
}

TEST_F(RichEditFixture, MouseSelectsAndScrollBarsAppearWhenNeeded) {
  edit->ScrollBars = ssVertical;
  edit->RecreateWnd();
  edit->SetText("first line\r\nsecond line");
  // Two lines fit in the window, so the bar stays hidden even though ssVertical asks for one.
  EXPECT_FALSE(GetWindowLong(H(), GWL_STYLE) & WS_VSCROLL);
  TPoint p{};
  Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 12);
  // Character 12 is the e of "second". One pixel right of its left edge is still nearer that edge
  // than the next, so the caret goes before it.
  ui::Click(edit, p.X + 1, p.Y + 3);
  EXPECT_EQ(edit->GetSelStart(), 12);
  SendMessage(H(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(p.X + 3, p.Y + 3));
  // Ends the press that the double click began; otherwise the control could still be selecting.
  // The selected word includes the blank after it.
  SendMessage(H(), WM_LBUTTONUP, 0, MAKELPARAM(p.X + 3, p.Y + 3));
  EXPECT_EQ(edit->GetSelText(), "second ");

  std::string lots;
  for (int i = 0; i < 60; ++i) lots += "line " + std::to_string(i) + "\r\n";
  edit->SetText(lots);
  ui::ProcessPendingMessages();
  EXPECT_TRUE(GetWindowLong(H(), GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 0);
  SendMessage(H(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
  // One wheel notch towards the user scrolls three lines.
  EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 3);
  // The bar's down arrow, at the bottom right of the frame.
  const TRect c = edit->GetClientRect();
  // Three pixels right of the client area is on the scroll bar. The arrow moves one line, from 3
  // to 4.
  ui::Click(edit, c.Right + 3, c.Bottom - 3);
  EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 4);
  // Dragging the thumb from the top to the bottom of the bar shows the end.
  ui::PressKey(VK_HOME, TShiftState{ssCtrl});
  EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 0);
  // The thumb lies just below the top arrow while the text is at its start, so a press at arrow +
  // 4 takes hold of it. Ctrl+Home above puts it there first.
  const int arrow = GetSystemMetrics(SM_CYVSCROLL);
  ui::MouseDown(edit, c.Right + 3, arrow + 4);
  ui::MouseMove(edit, c.Right + 3, arrow + 60);
  EXPECT_GT(Send(EM_GETFIRSTVISIBLELINE), 10);
  // The pointer goes far below the window; the drag must go on and stop at the end of the text.
  // The final break opens an empty line, so there are 61 lines in all.
  ui::MouseMove(edit, c.Right + 3, c.Bottom + 50);
  ui::MouseUp(edit, c.Right + 3, c.Bottom + 50);
  EXPECT_GT(Send(EM_GETFIRSTVISIBLELINE), 40);
  ui::PressKey(VK_HOME, TShiftState{ssCtrl});
  EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 0);
  ui::PressKey(VK_END, TShiftState{ssCtrl});
  EXPECT_GT(Send(EM_GETFIRSTVISIBLELINE), 40);
}

TEST_F(RichEditFixture, ZoomFindAndRecreation) {
  edit->SetText(Utf8ToAnsi("Zápas skončil remízou, domácí hráli lépe a zaslouženě vedli až do poslední minuty."));
  const auto lines = Send(EM_GETLINECOUNT);
  EXPECT_EQ(Send(EM_SETZOOM, 2, 1), 1);
  // The letters are twice as large in the same width, so the text breaks into more lines.
  EXPECT_GT(Send(EM_GETLINECOUNT), lines);
  int num = 0, den = 0;
  Send(EM_GETZOOM, reinterpret_cast<WPARAM>(&num), reinterpret_cast<LPARAM>(&den));
  // Compares the ratio, so that any equal fraction passes: 2/1 gives 200.
  EXPECT_EQ(num * 100 / den, 200);
  EXPECT_EQ(Send(EM_SETZOOM, 1, 100), 0);  // out of range
  // Zero over zero turns zooming off, which brings back the first line count.
  Send(EM_SETZOOM, 0, 0);
  EXPECT_EQ(Send(EM_GETLINECOUNT), lines);

  // Case is ignored for accented letters too: Í matches í. The word starts at 14.
  EXPECT_EQ(edit->FindText(Utf8ToAnsi("REMÍZOU"), 0, 100, {}), 14);
  EXPECT_EQ(edit->FindText(Utf8ToAnsi("REMÍZOU"), 0, 100, TSearchTypes{stMatchCase}), -1);
  // Passes over the "do" that opens "domácí" at 23 and finds the separate word at 63. Below, a
  // search that ends at 20 reaches neither.
  EXPECT_EQ(edit->FindText("do", 0, 100, TSearchTypes{stWholeWord}), 63);
  EXPECT_EQ(edit->FindText("do", 0, 20, {}), -1);

  // A new window keeps the text, its formats and the modified flag.
  ui::RichEditSetSel(H(), 0, 5);
  edit->GetSelAttributes()->SetStyle(TFontStyles{fsBold});
  edit->SetModified(true);
  Send(EM_SETMODIFY, 1);
  edit->RecreateWnd();
  EXPECT_EQ(edit->GetText().substr(0, 5), "Z\xE1pas");
  EXPECT_TRUE(Send(EM_GETMODIFY));
  ui::RichEditSetSel(H(), 0, 5);
  EXPECT_TRUE(SelFormat().dwEffects & CFE_BOLD);
}

// Printing lays the text out on pages of a PDF file; an independent
// reader (pdftotext, when installed) finds the text on them.
TEST_F(RichEditFixture, PrintWritesPagesOfAPdfFile) {
  std::string text;
  // The two bytes are "čš" in code page 1250; the extracted text is compared with the same letters
  // in UTF-8.
  for (int i = 0; i < 120; ++i) text += "Odstavec " + std::to_string(i) + " \xE8\x9A\r\n";
  edit->SetText(text);
  const os_test::TScratchDir scratch("velto_print");
  const std::filesystem::path dir = scratch.Path;
  // Set before printing, because the file is created in this folder. The slash in the job name
  // cannot stand in a file name and becomes an underscore.
  ui::SetPrintFolder(dir.string());
  edit->Print(Utf8ToAnsi("Zpráva/1"));
  ui::SetPrintFolder("");
  const std::filesystem::path pdf = dir / "Zpráva_1.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  std::ifstream in(pdf, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string data = s.str();
  EXPECT_EQ(data.substr(0, 5), "%PDF-");
  size_t pages = 0;
  // The " %" after Page keeps the search from matching the "/Type /Pages" of the page tree. It
  // relies on the writer putting that text after the type of each page object.
  for (size_t at = data.find("/Type /Page %"); at != std::string::npos; at = data.find("/Type /Page %", at + 1))
    ++pages;
  // At least two pages show that printing went on from where the first page ended.
  EXPECT_GE(pages, 2u);
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    const std::string cmd = "pdftotext -enc UTF-8 '" + pdf.string() + "' '" + (dir / "out.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream t(dir / "out.txt");
    std::stringstream ts;
    ts << t.rdbuf();
    EXPECT_NE(ts.str().find("Odstavec 0 čš"), std::string::npos);
    // Finding the last paragraph as well as the first shows that the pages reach the end of the
    // text.
    EXPECT_NE(ts.str().find("Odstavec 119 čš"), std::string::npos);
  }
}

}  // namespace
