/*
 * Tests of the wide string list: how it splits text, reads and writes its file forms, searches and
 * moves items, and works through an ANSI view. The helpers turn a list, a memory stream or a file
 * into plain values that gtest can compare. The constants hold the same two lines in three
 * encodings, so the stream test and the file test expect one result from different bytes. The ANSI
 * bytes in the cases are code page 1250, so the expectations hold where that is the system code
 * page.
 */
#include "unicode/tnt_strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/memory_stream.h"
#include "unicode/ansi_strings_adapter.h"
#include "unicode/tnt_file_stream.h"
#include "unicode/wide_buffer.h"

using namespace std::string_literals;

namespace {

std::vector<std::u16string> Items(const TTntStrings& list) {
  std::vector<std::u16string> out;
  for (Integer i = 0; i < list.GetCount(); ++i) out.push_back(list.Get(i));
  return out;
}

// Clearing first keeps a shorter text from leaving the tail of the previous one. The rewind is
// needed because writing leaves the position at the end, where a load would find nothing.
void Fill(TMemoryStream& s, const std::string& bytes) {
  s.Clear();
  s.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  s.SetPosition(0);
}

// Copies from the start of the memory whatever the position is, so it can follow a save without a
// rewind.
std::string Bytes(TMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}

// Binary mode matters here: a text-mode read on Windows would turn CR LF into LF and the bytes
// would no longer match.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "Příliš\r\nkůň ☺\r\n" in the file forms python3 writes:
// b'\xff\xfe' + t.encode('utf-16-le'), b'\xfe\xff' + t.encode('utf-16-be'),
// t.encode('utf-8-sig').
const std::string kUtf16Le =
    "\xFF\xFE\x50\x00\x59\x01\xED\x00\x6C\x00\x69\x00\x61\x01\x0D\x00\x0A\x00\x6B\x00\x6F\x01\x48\x01"
    "\x20\x00\x3A\x26\x0D\x00\x0A\x00"s;
// The s suffix gives the string its full length; from a plain literal it would end at the first
// zero byte, directly after the two mark bytes.
const std::string kUtf16Be =
    "\xFE\xFF\x00\x50\x01\x59\x00\xED\x00\x6C\x00\x69\x01\x61\x00\x0D\x00\x0A\x00\x6B\x01\x6F\x01\x48"
    "\x00\x20\x26\x3A\x00\x0D\x00\x0A"s;
const std::string kUtf8 =
    "\xEF\xBB\xBF\x50\xC5\x99\xC3\xAD\x6C\x69\xC5\xA1\x0D\x0A\x6B\xC5\xAF\xC5\x88\x20\xE2\x98\xBA\x0D\x0A"s;
// What each of the three forms must load as. The CR LF after the second line adds no empty third
// item.
const std::vector<std::u16string> kLines = {u"P\u0159\u00EDli\u0161", u"k\u016F\u0148 \u263A"};

}  // namespace

TEST(TntStrings, TextSplitsAtEveryKindOfBreak) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> items;
  };
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\rb\nc", {u"a", u"b", u"c"}},
      {u"a\n\rb", {u"a", u"", u"b"}},           // LF CR is two breaks
      {u"a\u2028b", {u"a", u"b"}},              // the line separator splits a line
      {u"a\u2029b", {u"a\u2029b"}},             // the paragraph separator does not
      {u"\r\n\r\n", {u"", u""}},
  };
  TTntStringList list;
  for (const Case& c : cases) {
    // Setting the text replaces the earlier items, so one list can serve all the cases.
    list.SetTextStr(c.text);
    EXPECT_EQ(Items(list), c.items);
  }
  // Breaks are not kept as they were read: the lone CR comes back as CR LF, and the last item gets
  // a break it did not have.
  list.SetTextStr(u"a\rb");
  EXPECT_EQ(list.GetTextStr(), u"a\r\nb\r\n");
  // The caller owns this buffer and must release it with WStrDispose, because the allocated block
  // starts four bytes before the text.
  char16_t* text = list.GetText();
  EXPECT_EQ(std::u16string(text), u"a\r\nb\r\n");
  WStrDispose(text);
}

TEST(TntStrings, StreamsAreReadByTheirByteOrderMark) {
  struct Case {
    std::string bytes;
    TTntStreamCharSet charSet;
  };
  TMemoryStream stream;
  for (const Case& c : {Case{kUtf16Le, csUnicode}, Case{kUtf16Be, csUnicodeSwapped}, Case{kUtf8, csUtf8},
                        Case{"P\xF8\xEDli\x9A\r\nk\xF9\xF2 ?"s, csAnsi}}) {
    Fill(stream, c.bytes);
    EXPECT_EQ(AutoDetectCharacterSet(stream), c.charSet);
    // The load looks for the mark at the current position, so the stream goes back in front of it
    // whatever the detection has read.
    stream.SetPosition(0);
    TTntStringList list;
    list.LoadFromStream(stream);
    std::vector<std::u16string> expected = kLines;
    // Code page 1250 has no U+263A, so the ANSI bytes carry a question mark in its place.
    if (c.charSet == csAnsi) expected[1] = u"k\u016F\u0148 ?";
    EXPECT_EQ(Items(list), expected);
  }
  // Without detection the same UTF-16 bytes are ANSI text: 0xFF 0xFE are two
  // 1250 letters, and the zero bytes are characters.
  Fill(stream, "\xFF\xFE" "a\0\r\0\n\0b\0"s);
  TTntStringList list;
  list.LoadFromStream(stream, false);
  // The zero between CR and LF keeps them from being one break. The items are therefore FF FE a 0
  // before the CR, a single zero between the two, and 0 b 0 after the LF.
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"\u02D9\u0163a\0"s, u"\0"s, u"\0b\0"s}));
  // Detection starts at the stream's position.
  Fill(stream, "head"s + kUtf16Le);
  // Position 4 is directly behind "head", which must not appear in the items.
  stream.SetPosition(4);
  list.LoadFromStream(stream);
  EXPECT_EQ(Items(list), kLines);
  // Too short for a mark: read as ANSI, nothing skipped.
  Fill(stream, "\xFF"s);
  list.LoadFromStream(stream);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"\u02D9"}));
}

TEST(TntStrings, SavedFilesAreUtf16LittleEndianWithAMark) {
  os_test::TScratchDir dir;
  TTntStringList list;
  for (const auto& line : kLines) list.Add(line);
  // The name has letters outside ASCII, so the wide file name is tested along with the content.
  // The literal is split because the d would otherwise be read as part of the hex escape.
  const WideString name = Utf8ToWide(dir / "\xC5\x99\xC3\xA1" "dky.txt");
  list.SaveToFile(name);
  EXPECT_EQ(ReadFile(dir / "\xC5\x99\xC3\xA1" "dky.txt"), kUtf16Le);

  TMemoryStream stream;
  // With false no mark is written, so the bytes are those of the constant less its first two.
  list.SaveToStream(stream, false);
  EXPECT_EQ(Bytes(stream), kUtf16Le.substr(2));

  for (const std::string& form : {kUtf16Be, kUtf8, kUtf16Le}) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the load opens it.
    std::ofstream(dir / "in.txt", std::ios::binary) << form;
    TTntStringList loaded;
    loaded.LoadFromFile(Utf8ToWide(dir / "in.txt"));
    EXPECT_EQ(Items(loaded), kLines);
    EXPECT_EQ(loaded.LastFileCharSet, form == kUtf16Be ? csUnicodeSwapped : form == kUtf8 ? csUtf8 : csUnicode);
  }
}

TEST(TntStrings, FileStreamErrorsNameTheFile) {
  os_test::TScratchDir dir;
  try {
    // This mode creates the file, which fails because the folder "missing" does not exist.
    TTntFileStream s(Utf8ToWide(dir / "missing/x.txt"), 0xFFFF);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message, "Cannot create file " + Utf8ToAnsi(dir / "missing/x.txt"));
  }
  try {
    // This mode opens an existing file, so a missing one gives the open error and its own message.
    TTntFileStream s(Utf8ToWide(dir / "none.txt"), 0x20);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message, "Cannot open file " + Utf8ToAnsi(dir / "none.txt"));
  }
  TTntStringList list;
  EXPECT_THROW(list.LoadFromFile(Utf8ToWide(dir / "none.txt")), EFOpenError);
  // A file being read denies writers.
  list.Add(u"x");
  list.SaveToFile(Utf8ToWide(dir / "f.txt"));
  // The stream stays open to the end of the test, so the save meets its lock. Saving creates the
  // file anew, hence the create error and not the open error.
  TTntFileStream reading(Utf8ToWide(dir / "f.txt"), 0x20);
  EXPECT_THROW(list.SaveToFile(Utf8ToWide(dir / "f.txt")), EFCreateError);
}

TEST(TntStrings, SearchNamesAndMoves) {
  TTntStringList list;
  list.SetTextStr(u"\u0158eka=Vltava\r\nm\u011Bsto=Praha\r\nbez hodnoty");
  // The search ignores case, and the next lookups show that this holds for letters outside ASCII
  // too.
  EXPECT_EQ(list.IndexOf(u"BEZ HODNOTY"), 2);
  EXPECT_EQ(list.IndexOfName(u"\u0159EKA"), 0);
  // This name ends in the digit 0, not the letter O, so it matches no item and the value is empty.
  EXPECT_EQ(list.Values(u"M\u011AST0"), u"");
  EXPECT_EQ(list.Values(u"M\u011ASTO"), u"Praha");
  // An item without a separator has an empty name.
  EXPECT_EQ(list.Names(2), u"");
  list.SetValue(u"m\u011Bsto", u"Brno");
  EXPECT_EQ(list.Get(1), u"m\u011Bsto=Brno");
  // Setting an empty value deletes the item, so the count falls from 3 to 2 and the later items
  // move up by one.
  list.SetValue(u"\u0159eka", u"");
  EXPECT_EQ(list.GetCount(), 2);
  list.SetNameValueSeparator(u':');
  // Neither item holds a colon, so after the change of separator no item has a name, and even an
  // item's full text finds nothing.
  EXPECT_EQ(list.Values(u"m\u011Bsto=Brno"), u"");

  int objects[2];
  // The object must travel with its text when the item moves.
  list.PutObject(0, &objects[0]);
  list.Move(0, 1);
  EXPECT_EQ(list.Get(1), u"m\u011Bsto=Brno");
  EXPECT_EQ(list.GetObject(1), &objects[0]);
  EXPECT_EQ(list.IndexOfObject(&objects[0]), 1);
  // A refused move must leave the list whole, so the target has to be checked before the item is
  // taken out.
  EXPECT_THROW(list.Move(0, 5), EStringListError);
  EXPECT_EQ(list.GetCount(), 2);  // nothing lost
  try {
    list.Get(2);
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (2)");
  }

  TTntStringList copy;
  copy.Assign(&list);
  EXPECT_TRUE(copy.Equals(list));
  // A new list separates at "=", as the lookups above show, so the colon can only have come from
  // Assign.
  EXPECT_EQ(copy.GetNameValueSeparator(), u':');
  copy.Put(0, u"x");
  EXPECT_FALSE(copy.Equals(list));
}

TEST(TntStrings, AnsiViewConvertsThroughItsCodePage) {
  TTntStringList list;
  list.Add(u"\u010Desk\u00FD \u263A");
  TAnsiStrings* ansi = list.AnsiStrings();
  EXPECT_EQ(ansi->GetCount(), 1);
  // The letters have 1250 forms, while U+263A has none and becomes a question mark.
  EXPECT_EQ(ansi->Get(0), "\xE8" "esk\xFD ?");
  ansi->Add("\x9Akola");
  // What is added through the view appears in the wide list, widened from 1250.
  EXPECT_EQ(list.Get(1), u"\u0161kola");
  ansi->Delete(0);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"\u0161kola"}));

  TMemoryStream stream;
  // Code page 65001 is UTF-8, so the one letter takes two bytes; no byte-order mark precedes them.
  ansi->SaveToStreamEx(stream, 65001);
  EXPECT_EQ(Bytes(stream), "\xC5\xA1kola\r\n");
  ansi->SaveToStream(stream);  // the adapter's own code page: 1250
  Fill(stream, "\xC5\xA1kola\r\n\xC5\xA1kola\r\n"s);
  // Loading through the view replaces the wide list's items: one before, two after.
  ansi->LoadFromStreamEx(stream, 65001);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.Get(1), u"\u0161kola");

  // An ANSI list assigned into the wide one is widened from 1250.
  TStringList source;
  source.Add("\x8A\xE1rka");
  list.Assign(source);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"\u0160\u00E1rka"}));
}
