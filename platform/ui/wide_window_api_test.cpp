/*
 * Checks how text and characters change form between 1250 and UTF-16 on their way to windows,
 * hooks and readers, and then tests window properties, atoms and key names. The fixture registers
 * one class for each text form; their procedures append what they receive to global logs. A test
 * typically sends through a call of one form, then compares the log with the text read back. The
 * tests after the fixture's own work without these logs.
 */
#include "platform/ui/wide_window_api.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/os/windows_error.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/key_names.h"

namespace {

// Texts 1250 cannot hold, with the bytes their ANSI form has: the code
// page's own byte, the base letter of a marked Latin letter, else '?' (one
// for a surrogate pair). Computed with Python's cp1250 codec, falling back
// to the first letter of the NFD decomposition.
struct TAnsiCase {
  std::u16string Wide;
  std::string Ansi;
};
const TAnsiCase kAnsiCases[] = {
    {u"Příliš žluťoučký kůň", "P\xF8\xEDli\x9A \x9Elu\x9Do" "u\xE8k\xFD k\xF9\xF2"},
    {u"Ελληνικά", "????????"},
    {u"Русский", "???????"},
    {u"日本語", "???"},
    {u"emoji \U0001F600 end", "emoji ? end"},
    {u"Māori ŁŻ ā ĉ", "Maori \xA3\xAF a c"},
};

std::vector<std::u16string> gWideLog;
std::vector<std::string> gAnsiLog;

// Procedures that note the text and characters they are given.
LRESULT WideProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The casts in this procedure hold only while the window is Unicode, since LParam then points at
  // UTF-16 text or a CREATESTRUCTW.
  if (m == WM_SETTEXT) gWideLog.push_back(reinterpret_cast<const char16_t*>(l));
  if (m == WM_CHAR) gWideLog.push_back(std::u16string(1, static_cast<char16_t>(w)));
  // Creation is logged too, so a window from MakeWide has already left an entry before a test
  // sends it anything.
  if (m == WM_NCCREATE) gWideLog.push_back(reinterpret_cast<CREATESTRUCTW*>(l)->lpszName);
  return DefWindowProcW(h, m, w, l);
}

LRESULT AnsiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Unlike WideProc, this procedure does not log WM_NCCREATE, so creating a window adds no entry
  // for its title.
  if (m == WM_SETTEXT) gAnsiLog.push_back(reinterpret_cast<const char*>(l));
  if (m == WM_CHAR) gAnsiLog.push_back(std::string(1, static_cast<char>(w)));
  return DefWindowProc(h, m, w, l);
}

class WideWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    // The logs are globals and outlive the fixture object, so each test has to start by emptying
    // them.
    gWideLog.clear();
    gAnsiLog.clear();
    WNDCLASSW wc;
    wc.lpfnWndProc = &WideProc;
    wc.lpszClassName = u"TestWide";
    RegisterClassW(&wc);
    WNDCLASS ac;
    ac.lpfnWndProc = &AnsiProc;
    ac.lpszClassName = "TestAnsi";
    RegisterClass(&ac);
  }
  void TearDown() override {
    // A test may have destroyed its window already, hence the IsWindow check.
    for (HWND h : made)
      if (IsWindow(h)) DestroyWindow(h);
    MSG m;
    // Drains what is still queued, so that no leftover message is picked up by the next test.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    }
  }
  HWND MakeWide(const char16_t* Text = u"") {
    HWND h = CreateWindowExW(0, u"TestWide", Text, WS_OVERLAPPED, 0, 0, 100, 50, 0, 0, 0, nullptr);
    made.push_back(h);
    return h;
  }
  HWND MakeAnsi() {
    HWND h = CreateWindowEx(0, "TestAnsi", "", WS_OVERLAPPED, 0, 0, 100, 50, 0, 0, 0, nullptr);
    made.push_back(h);
    return h;
  }
  static std::u16string WideText(HWND h) {
    // The length leaves out the terminator, so the buffer gets one unit more; the resize then cuts
    // it to the count actually copied, which drops the terminator again.
    std::u16string buf(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
    buf.resize(static_cast<std::size_t>(GetWindowTextW(h, buf.data(), static_cast<int>(buf.size()))));
    return buf;
  }
  static std::string AnsiText(HWND h) {
    std::string buf(static_cast<std::size_t>(GetWindowTextLength(h)) + 1, '\0');
    buf.resize(static_cast<std::size_t>(GetWindowText(h, buf.data(), static_cast<int>(buf.size()))));
    return buf;
  }
  std::vector<HWND> made;
};

TEST_F(WideWindows, UnicodeWindowKeepsTextAndGivesTheBestFitAnsiForm) {
  HWND h = MakeWide(u"Ωμέγα");
  ASSERT_TRUE(h);
  EXPECT_TRUE(IsWindowUnicode(h));
  // Exactly one entry means that the title came with WM_NCCREATE alone and no WM_SETTEXT followed
  // it.
  ASSERT_EQ(gWideLog.size(), 1u);
  EXPECT_EQ(gWideLog[0], u"Ωμέγα");  // WM_NCCREATE carried a CREATESTRUCTW
  EXPECT_EQ(WideText(h), u"Ωμέγα");
  for (const TAnsiCase& c : kAnsiCases) {
    SCOPED_TRACE(std::string(c.Ansi));
    ASSERT_TRUE(SetWindowTextW(h, c.Wide.c_str()));
    EXPECT_EQ(WideText(h), c.Wide);
    EXPECT_EQ(AnsiText(h), c.Ansi);
    // The two lengths count different units: the emoji text has 12 UTF-16 units, two of them the
    // surrogate pair, but 11 bytes in ANSI, where the pair becomes a single '?'.
    EXPECT_EQ(GetWindowTextLength(h), static_cast<int>(c.Ansi.size()));
    EXPECT_EQ(GetWindowTextLengthW(h), static_cast<int>(c.Wide.size()));
  }
  // A short buffer: cut and terminated, in both forms.
  SetWindowTextW(h, u"Ελληνικά");
  char16_t wide[4];
  EXPECT_EQ(GetWindowTextW(h, wide, 4), 3);
  EXPECT_EQ(std::u16string(wide), u"Ελλ");
  // Three bytes hold two characters and the terminator, so two of the eight question marks fit.
  char ansi[3];
  EXPECT_EQ(GetWindowText(h, ansi, 3), 2);
  EXPECT_EQ(std::string(ansi), "??");
}

TEST_F(WideWindows, TextMessagesAreConvertedToTheFormTheProcedureTakes) {
  HWND w = MakeWide();
  HWND a = MakeAnsi();
  // 1250 bytes to a Unicode window arrive as their characters.
  SetWindowText(w, "P\xF8\xEDli\x9A");
  ASSERT_FALSE(gWideLog.empty());
  EXPECT_EQ(gWideLog.back(), u"Příliš");
  // For WM_CHAR the character is in WParam itself: the 1250 byte 0xF8 has to arrive as the unit
  // U+0159.
  SendMessage(w, WM_CHAR, 0xF8, 0);
  EXPECT_EQ(gWideLog.back(), u"ř");
  // UTF-16 to an ANSI window arrives in 1250, and what 1250 lacks is lost
  // there, as on the platform.
  SetWindowTextW(a, u"Příliš Ж");
  EXPECT_EQ(gAnsiLog.back(), "P\xF8\xEDli\x9A ?");
  // Reading back through the wide call does not restore the lost letter, because the ANSI
  // procedure was given '?' and that is what the window keeps.
  EXPECT_EQ(WideText(a), u"Příliš ?");
  EXPECT_FALSE(IsWindowUnicode(a));
  SendMessageW(a, WM_CHAR, u'ř', 0);
  EXPECT_EQ(gAnsiLog.back(), "\xF8");
}

TEST_F(WideWindows, SettingTheProcedureDecidesTheForm) {
  HWND h = MakeAnsi();
  EXPECT_FALSE(IsWindowUnicode(h));
  // The window's class was registered as ANSI; which call last set the procedure outweighs that.
  SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&WideProc));
  EXPECT_TRUE(IsWindowUnicode(h));
  SetWindowTextW(h, u"Ж");
  EXPECT_EQ(gWideLog.back(), u"Ж");
  SetWindowLong(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&AnsiProc));
  EXPECT_FALSE(IsWindowUnicode(h));
}

TEST_F(WideWindows, ClassesRegisteredEitherWayAreFoundByTheirWideName) {
  WNDCLASSW wc;
  ASSERT_TRUE(GetClassInfoW(0, u"TestAnsi", &wc));
  EXPECT_EQ(wc.lpfnWndProc, &AnsiProc);
  EXPECT_EQ(std::u16string(wc.lpszClassName), u"TestAnsi");
  WNDCLASS ac;
  ASSERT_TRUE(GetClassInfo(0, "TestWide", &ac));
  EXPECT_EQ(ac.lpfnWndProc, &WideProc);
  WNDCLASSW again;
  again.lpszClassName = u"TestWide";
  EXPECT_EQ(RegisterClassW(&again), 0);  // taken
  // An ANSI class made through the wide call stays ANSI.
  HWND h = CreateWindowExW(0, u"TestAnsi", u"ř", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  made.push_back(h);
  EXPECT_FALSE(IsWindowUnicode(h));
  // The wide title was converted for the ANSI window during creation, so U+0159 reads back as the
  // single byte 0xF8.
  EXPECT_EQ(AnsiText(h), "\xF8");
}

HHOOK gWideHook = 0, gAnsiHook = 0;
std::vector<WPARAM> gHookSaw;
bool gSwallow = false;

LRESULT CALLBACK_WideHook(int code, WPARAM w, LPARAM l) {
  auto* m = reinterpret_cast<MSG*>(l);
  if (m->message == WM_CHAR) {
    gHookSaw.push_back(m->wParam);
    // The message is changed in place, so hooks further down the chain and the caller of
    // PeekMessage see WM_NULL.
    if (gSwallow) m->message = WM_NULL;
  }
  return CallNextHookEx(gWideHook, code, w, l);
}

LRESULT CALLBACK_AnsiHook(int code, WPARAM w, LPARAM l) {
  auto* m = reinterpret_cast<MSG*>(l);
  if (m->message == WM_CHAR) gHookSaw.push_back(m->wParam);
  return CallNextHookEx(gAnsiHook, code, w, l);
}

TEST_F(WideWindows, QueuedCharactersReachEachReaderInItsForm) {
  HWND h = MakeWide();
  SetFocus(h);
  // The newest hook runs first: the wide one, then the ANSI one.
  gAnsiHook = SetWindowsHookEx(WH_GETMESSAGE, &CALLBACK_AnsiHook, 0, 0);
  gWideHook = SetWindowsHookExW(WH_GETMESSAGE, &CALLBACK_WideHook, 0, 0);
  gHookSaw.clear();
  ui::InputWideChar(u'Ж');
  MSG m;
  // The filter admits only WM_CHAR, so other messages that may be queued for the window are not
  // returned in its place.
  ASSERT_TRUE(PeekMessage(&m, 0, WM_CHAR, WM_CHAR, PM_REMOVE));
  // One queued character gives two entries: the wide hook sees 0x416 first, then the ANSI hook
  // sees '?', as 1250 has no such letter.
  EXPECT_EQ(gHookSaw, (std::vector<WPARAM>{0x416, '?'}));
  EXPECT_EQ(m.wParam, WPARAM('?'));
  DispatchMessage(&m);
  EXPECT_EQ(gWideLog.back(), u"?");  // what an ANSI loop makes of it

  gHookSaw.clear();
  ui::InputWideChar(u'Ж');
  ASSERT_TRUE(PeekMessageW(&m, 0, WM_CHAR, WM_CHAR, PM_REMOVE));
  // The ANSI hook is still installed, yet 0x416 comes out whole: showing a hook the '?' form does
  // not alter the character for a wide reader.
  EXPECT_EQ(m.wParam, WPARAM(0x416));
  DispatchMessageW(&m);
  EXPECT_EQ(gWideLog.back(), u"Ж");

  // A 1250 character typed to a Unicode window, and a hook that takes it.
  gHookSaw.clear();
  gSwallow = true;
  ui::InputChar(0xF8);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  gSwallow = false;
  // There is one entry, not two: the wide hook saw 0xF8 as U+0159 and made the message WM_NULL, so
  // the ANSI hook, which runs second, found no WM_CHAR to log.
  EXPECT_EQ(gHookSaw, (std::vector<WPARAM>{u'ř'}));
  EXPECT_EQ(m.message, WM_NULL);
  // Hooks left installed would go on seeing the messages of later tests.
  UnhookWindowsHookEx(gWideHook);
  UnhookWindowsHookEx(gAnsiHook);
}

TEST_F(WideWindows, SendingFromAnotherThreadKeepsTheSendersForm) {
  HWND a = MakeAnsi();
  std::thread t([a] { SendMessageW(a, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Ž a Ж")); });
  // SendMessageW blocks the other thread until this one handles the message, which happens inside
  // PeekMessage. Joining before the text has arrived would leave both threads waiting for each
  // other. AnsiProc runs on this thread, so the log needs no lock.
  while (gAnsiLog.empty()) {
    MSG m;
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
  }
  t.join();
  EXPECT_EQ(gAnsiLog.back(), "\x8E a ?");
}

TEST(WindowProps, AnAtomAndItsNameAreOneProperty) {
  ui::UseHeadlessBackend();
  HWND h = CreateWindowEx(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 1, 1, 0, 0, 0, nullptr);
  const ATOM atom = GlobalAddAtomA("ControlOfs0000ABCD");
  ASSERT_NE(atom, 0);
  EXPECT_TRUE(SetPropA(h, MAKEINTATOM(atom), 42));
  // The property was set by atom and is found by name, here in other letter case.
  EXPECT_EQ(GetPropA(h, "controlofs0000abcd"), 42u);
  EXPECT_EQ(GetPropA(h, MAKEINTATOM(atom)), 42u);
  // Integer atoms need no GlobalAddAtomA first; the value 7 and the string "#7" name the same
  // property.
  EXPECT_TRUE(SetPropA(h, MAKEINTATOM(7), 5));  // an integer atom
  EXPECT_EQ(GetPropA(h, "#7"), 5u);
  EXPECT_EQ(RemovePropA(h, "CONTROLOFS0000ABCD"), 42u);
  EXPECT_EQ(GetPropA(h, MAKEINTATOM(atom)), 0u);
  GlobalDeleteAtom(atom);
  EXPECT_EQ(GetPropA(h, MAKEINTATOM(atom)), 0u);  // an atom that is gone names nothing
  DestroyWindow(h);
}

TEST(Atoms, NamesAreCountedAndIntegerAtomsStandForThemselves) {
  const ATOM a = GlobalAddAtomA("Velto test atom");
  // Atoms made from strings start at 0xC000; the values below are integer atoms.
  ASSERT_GE(a, 0xC000);
  // Adding the name again, in any case, returns the same atom and raises its count to 2, so it
  // takes two deletes to remove it.
  EXPECT_EQ(GlobalAddAtomA("VELTO TEST ATOM"), a);  // a second reference
  EXPECT_EQ(GlobalFindAtomA("velto test atom"), a);
  char name[8];
  // The buffer of 8 holds 7 characters and the terminator. The name comes back in the spelling of
  // the first add.
  EXPECT_EQ(GlobalGetAtomNameA(a, name, sizeof name), 7u);
  EXPECT_STREQ(name, "Velto t");
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomA("Velto test atom"), a);
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomA("Velto test atom"), 0);
  // GlobalDeleteAtom answers 0 on success and the atom itself on failure.
  EXPECT_EQ(GlobalDeleteAtom(a), a);  // no longer held
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(GlobalAddAtomA("#123"), 123);
  EXPECT_EQ(GlobalAddAtomA(MAKEINTATOM(77)), 77);
  EXPECT_EQ(GlobalGetAtomNameA(123, name, sizeof name), 4u);
  EXPECT_STREQ(name, "#123");
  // Integer atoms run from 1 to 0xBFFF: "#0" lies just below that range and "#49152", which is
  // 0xC000, just above it.
  for (const char* bad : {"", "#0", "#49152"}) {
    SetLastError(0);
    EXPECT_EQ(GlobalAddAtomA(bad), 0) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << bad;
  }
  // An atom name may have at most 255 characters, so 256 is the shortest length refused.
  EXPECT_EQ(GlobalAddAtomA(std::string(256, 'x').c_str()), 0);
  EXPECT_NE(GlobalAddAtomA("#12a"), 0);  // not a number: a name
}

TEST(KeyNames, VirtualKeysScanCodesCharactersAndNames) {
  struct TCase {
    UINT Vk;
    UINT Scan;
    char16_t Char;
    std::u16string Name;  // of the scan code without the extended bit
  };
  const TCase cases[] = {
      {'A', 0x1E, u'A', u"A"},          {'7', 0x08, u'7', u"7"},
      {VK_NUMPAD0 + 3, 0x51, u'3', u"Keypad 3"}, {VK_MULTIPLY, 0x37, u'*', u"Keypad *"},
      {VK_OEM_1, 0x27, u';', u";"},     {VK_F1 + 11, 0x58, 0, u"F12"},
      {VK_CAPITAL, 0x3A, 0, u"Caps Lock"}, {VK_SPACE, 0x39, u' ', u"Space"},
      // Navigation keys map to their keypad twins' scan codes.
      {VK_HOME, 0x47, 0, u"Keypad 7"},  {VK_DIVIDE, 0x35, u'/', u"/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Vk);
    EXPECT_EQ(MapVirtualKeyW(c.Vk, MAPVK_VK_TO_VSC), c.Scan);
    EXPECT_EQ(MapVirtualKeyW(c.Vk, MAPVK_VK_TO_CHAR), c.Char);
    char16_t name[32];
    // GetKeyNameTextW takes the layout of a key message's LParam, with the scan code in bits 16 to
    // 23; 0x1E is therefore passed as 0x1E0000.
    const int n = GetKeyNameTextW(static_cast<LONG>(c.Scan << 16), name, 32);
    EXPECT_EQ(std::u16string(name, static_cast<std::size_t>(n)), c.Name);
  }
  char16_t name[32];
  // Bit 24 is the extended flag. It tells Home from the keypad 7 key, which shares scan code 0x47.
  GetKeyNameTextW(static_cast<LONG>(0x47u << 16 | 1u << 24), name, 32);
  EXPECT_EQ(std::u16string(name), u"Home");
  // No key has scan code 0x7F, so there is no name and the length is 0.
  EXPECT_EQ(GetKeyNameTextW(static_cast<LONG>(0x7Fu << 16), name, 32), 0);
  EXPECT_EQ(MapVirtualKeyW(0x1E, MAPVK_VSC_TO_VK), UINT('A'));
  char ansi[4];
  // "Caps Lock" is cut to the three characters that fit beside the terminator, and the result
  // counts only those.
  EXPECT_EQ(GetKeyNameTextA(static_cast<LONG>(0x3Au << 16), ansi, 4), 3);
  EXPECT_STREQ(ansi, "Cap");
}

}  // namespace
