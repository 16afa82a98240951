/*
 * Gives access to the window's display lines and streams whole contents in and out through a
 * conversion. Line edits select a range in the window and replace it, so they move the selection
 * and do not put it back. A load or save picks a conversion, binds it to the list, opens it, and
 * lets the window pull or push blocks through a callback until the data ends or a callback reports
 * an error. The stream format and mode decide between plain and rich text, together with the
 * editor's plain text setting and the conversion's kind.
 */
#include "controls/widgets/jv_rich_edit_strings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/widgets/jv_rich_edit.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text_case.h"

namespace {

constexpr const char* kLoadError = "Failed to Load Stream";
constexpr const char* kSaveError = "Failed to Save Stream";
constexpr const char* kInsertionError = "RichEdit line insertion error";

// What EM_STREAMIN's reading callback works with: the conversion and what
// one block left for the next.
struct TStreamInState {
  TJvConversion* Conversion = nullptr;
  bool Unicode = false;
  bool PendingCR = false;     // a CR that ended a block, until its LF shows or not
  std::string PendingByte;    // half a UTF-16 unit
};

// Hands the window a block with every line break as CR LF. A CR at the
// end of a block waits for the next one, so that a CR LF across blocks
// stays one break; in UTF-16 a unit split across blocks waits likewise.
DWORD ReadCallback(uintptr_t Cookie, BYTE* Buffer, LONG Count, LONG* Done) {
  auto& r = *reinterpret_cast<TStreamInState*>(Cookie);
  *Done = 0;
  const auto unit = static_cast<LONG>(r.Unicode ? 2 : 1);
  // Room for every unit doubled, a held-back unit and a held-back CR.
  LONG ask = (Count - 4 * unit) / 2;
  // UTF-16 reads stay a whole number of units: a Count of 4094 gives (4094 - 8) / 2 = 2043, cut to
  // 2042. With one-byte text a Count of 4096 gives 2046, and even if each byte is a line feed, the
  // 4092 bytes out plus 2 for a held CR fit the buffer.
  if (r.Unicode) ask &= ~1;
  if (ask <= 0) return 0;
  std::string out;
  auto put = [&](uint16_t u) {
    out += static_cast<char>(u & 0xFF);
    if (r.Unicode) out += static_cast<char>(u >> 8);
  };
  std::vector<char> in(static_cast<size_t>(ask));
  // A block may yield no output, for example a lone CR that is held back. Returning zero bytes
  // would tell the window that the data has ended, so the loop reads on until there is output or
  // the conversion is at its end.
  while (out.empty()) {
    const Integer got = r.Conversion->ReadBlock(in.data(), static_cast<Integer>(ask));
    if (got < 0) return 1;
    const bool end = got == 0;
    std::string data = r.PendingByte + std::string(in.data(), static_cast<size_t>(got));
    r.PendingByte.clear();
    if (r.Unicode && data.size() % 2) {
      if (!end) r.PendingByte = data.substr(data.size() - 1);
      data.pop_back();  // at the end, half a unit is no character
    }
    auto unitAt = [&](size_t i) -> uint16_t {
      return r.Unicode
                 ? static_cast<uint16_t>(static_cast<uint8_t>(data[i]) | (static_cast<uint8_t>(data[i + 1]) << 8))
                 : static_cast<uint8_t>(data[i]);
    };
    for (size_t i = 0; i < data.size(); i += static_cast<size_t>(unit)) {
      const uint16_t u = unitAt(i);
      // The held CR becomes a full break now, and an LF as the first unit of this block belongs to
      // it and is skipped.
      if (r.PendingCR) {
        r.PendingCR = false;
        put('\r');
        put('\n');
        if (u == '\n') continue;
      }
      if (u == '\r') {
        if (i + static_cast<size_t>(unit) >= data.size() && !end) {
          r.PendingCR = true;
        } else {
          put('\r');
          put('\n');
          if (i + static_cast<size_t>(unit) < data.size() && unitAt(i + static_cast<size_t>(unit)) == '\n')
            i += static_cast<size_t>(unit);
        }
      } else if (u == '\n') {
        put('\r');
        put('\n');
      } else {
        put(u);
      }
    }
    if (end) {
      // An empty read leaves no unit to settle the held CR, so a text that ends in CR gets its
      // last break here.
      if (r.PendingCR) {
        r.PendingCR = false;
        put('\r');
        put('\n');
      }
      break;
    }
  }
  std::memcpy(Buffer, out.data(), out.size());
  *Done = static_cast<LONG>(out.size());
  return 0;
}

DWORD WriteCallback(uintptr_t Cookie, BYTE* Buffer, LONG Count, LONG* Done) {
  auto* c = reinterpret_cast<TJvConversion*>(Cookie);
  const Integer n = c->WriteBlock(Buffer, Count);
  if (n < 0) {
    *Done = 0;
    return 1;
  }
  *Done = n;
  return 0;
}

// The display line of the window, and its start and length.
struct TLine {
  Integer Start = -1;
  Integer Length = 0;
};
TLine LineOf(HWND h, Integer Index) {
  TLine l;
  l.Start = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(Index), 0));
  // EM_LINELENGTH takes a character position, not a line number, so the start has to be known
  // first.
  if (l.Start >= 0) l.Length = static_cast<Integer>(SendMessage(h, EM_LINELENGTH, static_cast<WPARAM>(l.Start), 0));
  return l;
}

}  // namespace

TStreamFormatScope::TStreamFormatScope(TJvRichEditStrings& Lines, TRichStreamFormat Format, TRichStreamModes Mode)
    : FLines(Lines), FFormat(Lines.Format), FMode(Lines.Mode) {
  Lines.Format = Format;
  Lines.Mode = Mode;
}

TStreamFormatScope::~TStreamFormatScope() {
  FLines.Format = FFormat;
  FLines.Mode = FMode;
}

namespace {
// Marks the editor as inserting for the line list's replacement.
class TInsertingScope {
 public:
  // The old flag is kept and not assumed false, so an inner scope does not clear the mark of an
  // outer one.
  explicit TInsertingScope(bool& Flag) : FFlag(Flag), FOld(Flag) { Flag = true; }
  ~TInsertingScope() { FFlag = FOld; }
  TInsertingScope(const TInsertingScope&) = delete;
  TInsertingScope& operator=(const TInsertingScope&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};
}  // namespace

AnsiString TJvRichEditStrings::Get(Integer Index) const {
  const HWND h = FRichEdit->GetHandle();
  const TLine line = LineOf(h, Index);
  if (line.Start < 0) return {};
  // A buffer as long as the line (and its break), so that no line is cut.
  const size_t size = static_cast<size_t>(line.Length) + 3;
  std::string buf(std::max<size_t>(size, 2), '\0');
  // EM_GETLINE reads the buffer's capacity from its first two bytes, which can say at most 65535;
  // longer lines are read as a text range instead.
  const auto words = static_cast<WORD>(std::min<size_t>(size, 0xFFFF));
  std::memcpy(buf.data(), &words, sizeof words);
  std::string text;
  if (size <= 0xFFFF) {
    const auto n = static_cast<size_t>(SendMessage(h, EM_GETLINE, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(buf.data())));
    text = buf.substr(0, std::min(n, buf.size()));
  } else {
    text = ui::RichEditTextRange(h, line.Start, line.Start + line.Length + 1);
  }
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  else if (RichEditLevel >= 2 && !text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

Integer TJvRichEditStrings::GetCount() const {
  const HWND h = FRichEdit->GetHandle();
  auto n = static_cast<Integer>(SendMessage(h, EM_GETLINECOUNT, 0, 0));
  const TLine last = LineOf(h, n - 1);
  // An empty last line is just what follows a final break: "a" with a CR gives two window lines
  // but a count of 1, and an empty editor counts 0.
  if (last.Start >= 0 && last.Length == 0) --n;
  return n;
}

void TJvRichEditStrings::Put(Integer Index, const AnsiString& S) {
  const HWND h = FRichEdit->GetHandle();
  const TLine line = LineOf(h, Index);
  if (line.Start < 0) return;
  // The length leaves out the break, so the replacement keeps the line separate from the next one.
  ui::RichEditSetSel(h, line.Start, line.Start + line.Length);
  TInsertingScope inserting(FRichEdit->FInserting);
  SendMessage(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(S.c_str()));
}

void TJvRichEditStrings::Insert(Integer Index, const AnsiString& S) {
  // EM_LINEINDEX takes -1 as the line of the caret, so a negative index must not reach it.
  if (Index < 0) return;
  const HWND h = FRichEdit->GetHandle();
  const bool one = RichEditLevel < 2;
  Integer at;
  AnsiString text;
  const TLine line = LineOf(h, Index);
  if (line.Start >= 0) {
    at = line.Start;
    text = S + (one ? "\r\n" : "\r");
  } else {
    const TLine prev = LineOf(h, Index - 1);
    if (prev.Start < 0 || prev.Length == 0) return;
    at = prev.Start + prev.Length;
    text = (one ? "\r\n" : "\r") + S;
  }
  ui::RichEditSetSel(h, at, at);
  {
    TInsertingScope inserting(FRichEdit->FInserting);
    SendMessage(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // The caret has to stand right behind the new text: inserting "new" with its CR LF at 4 must
  // leave it at 9, else the insertion counts as failed.
  if (one && FRichEdit->GetSelStart() != at + static_cast<Integer>(text.size()))
    throw EOutOfResources(kInsertionError);
}

void TJvRichEditStrings::Delete(Integer Index) {
  const HWND h = FRichEdit->GetHandle();
  const TLine line = LineOf(h, Index);
  if (line.Start < 0) return;
  // Ending at the start of the next line takes the break along. The last line has no next one, and
  // the break before it stays, which leaves an empty line that GetCount does not count.
  Integer end = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(Index + 1), 0));
  if (end < 0) end = FRichEdit->GetTextLen() + 1;  // to the end
  ui::RichEditSetSel(h, line.Start, end);
  SendMessage(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
}

void TJvRichEditStrings::Clear() { FRichEdit->Clear(); }

void TJvRichEditStrings::SetTextStr(std::string_view Value) {
  // The returned value is the event mask to put back; this happens on both paths, as otherwise the
  // window would stay silent after a failure.
  const DWORD mask = FRichEdit->ChangeNotificationOff();
  try {
    TStrings::SetTextStr(Value);
  } catch (...) {
    SendMessage(FRichEdit->GetHandle(), EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask));
    throw;
  }
  SendMessage(FRichEdit->GetHandle(), EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask));
}

AnsiString TJvRichEditStrings::GetTextStr() const {
  FRichEdit->HandleNeeded();
  return FRichEdit->GetText();
}

void TJvRichEditStrings::AddStrings(const TStrings& Strings) {
  const TNotifyEvent keep = FRichEdit->OnSelectionChange;
  FRichEdit->OnSelectionChange = {};
  try {
    TStrings::AddStrings(Strings);
  } catch (...) {
    FRichEdit->OnSelectionChange = keep;
    throw;
  }
  FRichEdit->OnSelectionChange = keep;
}

void TJvRichEditStrings::SetUpdateState(bool Updating) {
  // A hidden window is skipped, because WM_SETREDRAW with 1 can make it visible. The text change
  // is announced once, when updating ends.
  if (FRichEdit->GetShowing()) SendMessage(FRichEdit->GetHandle(), WM_SETREDRAW, Updating ? 0 : 1, 0);
  if (!Updating) {
    FRichEdit->Refresh();
    FRichEdit->Perform(CM_TEXTCHANGED, 0, 0);
  }
}

// The first match in list order wins. With the two built-in conversions, reading an a.rtf that
// lacks the rich text header gets past both, one by content and one by extension, and ends at the
// default.
TJvConversion* TJvRichEditStrings::ConversionFor(const AnsiString& FileName, bool Reading) const {
  AnsiString ext = AnsiLowerCase(ExtractFileExt(FileName));
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  TConversionFormatList& list = RichEditConversionFormats();
  for (Integer i = 0; i < list.Count(); ++i) {
    TJvConversion* c = list.Items(i);
    c->SetParentWindow(FRichEdit->GetHandle());
    if (c->MatchFormat(ext) && (!Reading || c->CanReadFile(FileName))) return c;
  }
  return FRichEdit->DefaultConverter ? FRichEdit->DefaultConverter : list.Default();
}

bool TJvRichEditStrings::PlainFor(TJvConversion& Conversion) const {
  if (FRichEdit->GetPlainText()) return true;
  switch (Format) {
    case sfPlainText: return true;
    case sfRichText: return false;
    default: return Conversion.Kind() == 0 || Conversion.Kind() == 2;
  }
}

void TJvRichEditStrings::Load(TJvConversion& Conversion) {
  const HWND h = FRichEdit->GetHandle();
  const bool plain = PlainFor(Conversion);
  WPARAM flags = plain ? SF_TEXT : SF_RTF;
  if (!plain && Mode.Contains(smPlainRtf)) flags |= SFF_PLAINRTF;
  if (plain && Mode.Contains(smUnicode) && RichEditLevel >= 2) flags |= SF_UNICODE;
  if (Mode.Contains(smSelection)) flags |= SFF_SELECTION;
  TStreamInState reader;
  reader.Conversion = &Conversion;
  reader.Unicode = flags & SF_UNICODE;
  EDITSTREAM es{reinterpret_cast<uintptr_t>(&reader), 0, &ReadCallback};
  SendMessage(h, EM_STREAMIN, flags, reinterpret_cast<LPARAM>(&es));
  if (Conversion.IsCancelled()) return;
  // Failing as rich text is normal for plain data: the conversion rewinds and the window reads the
  // same bytes as the other format. A cancelled load has returned before this, without an error.
  if (es.dwError && Conversion.RetryWithOtherFormat()) {
    // The other of plain and rich text, from the start.
    flags = (flags & ~static_cast<WPARAM>(0x3 | SFF_PLAINRTF)) | (plain ? SF_RTF : SF_TEXT);
    if (plain) flags &= ~static_cast<WPARAM>(SF_UNICODE);
    // A fresh state drops a CR or half unit held from the failed pass, which would otherwise turn
    // up at the start of the text.
    reader = TStreamInState{};
    reader.Conversion = &Conversion;
    reader.Unicode = flags & SF_UNICODE;
    es = EDITSTREAM{reinterpret_cast<uintptr_t>(&reader), 0, &ReadCallback};
    SendMessage(h, EM_STREAMIN, flags, reinterpret_cast<LPARAM>(&es));
  }
  if (Conversion.HasError()) throw EOutOfResources(Conversion.ErrorText());
  if (es.dwError) throw EOutOfResources(kLoadError);
  ui::RichEditSetSel(h, 0, 0);
  SendMessage(h, EM_SCROLLCARET, 0, 0);
}

void TJvRichEditStrings::Save(TJvConversion& Conversion) const {
  const HWND h = FRichEdit->GetHandle();
  const bool plain = PlainFor(Conversion);
  WPARAM flags = plain ? SF_TEXT : (Mode.Contains(smNoObjects) ? SF_RTFNOOBJS : SF_RTF);
  if (!plain && Mode.Contains(smPlainRtf)) flags |= SFF_PLAINRTF;
  if (plain && Mode.Contains(smUnicode) && RichEditLevel >= 2) flags |= SF_UNICODE;
  if (Mode.Contains(smSelection)) flags |= SFF_SELECTION;
  EDITSTREAM es{reinterpret_cast<uintptr_t>(&Conversion), 0, &WriteCallback};
  SendMessage(h, EM_STREAMOUT, flags, reinterpret_cast<LPARAM>(&es));
  if (Conversion.IsCancelled()) return;
  if (Conversion.HasError()) throw EOutOfResources(Conversion.ErrorText());
  if (es.dwError) throw EOutOfResources(kSaveError);
}

namespace {
// Runs Fn with the conversion bound to the list and the editor's progress
// event, and unbinds it on every path.
template <class F>
void WithConversion(TJvConversion& C, TJvRichEditStrings* Owner, TJvCustomRichEdit* Editor, F&& Fn) {
  // Conversions from the process's list are shared between editors, so Owner and the event must
  // not outlive the operation. Done comes first, while both are still set.
  C.Owner = Owner;
  C.OnProgress = Editor->OnConversionProgress;
  try {
    Fn();
  } catch (...) {
    C.Done();
    C.Owner = nullptr;
    C.OnProgress = {};
    throw;
  }
  C.Done();
  C.Owner = nullptr;
  C.OnProgress = {};
}
}  // namespace

void TJvRichEditStrings::LoadFromStream(TStream& Stream) {
  // A stream has no extension to go by, so the list's default conversion is used; with Format at
  // sfDefault, plain text is reached through the retry in Load.
  TJvConversion& c = *RichEditConversionFormats().Default();
  WithConversion(c, this, FRichEdit, [&] {
    if (!c.OpenStream(Stream, true)) throw EOutOfResources(kLoadError);
    Load(c);
  });
}

namespace {
// Opens a file for a conversion; a file that cannot be opened is the
// operation's failure.
void OpenFileOrFail(TJvConversion& C, const AnsiString& FileName, bool Read) {
  bool opened = false;
  try {
    opened = C.OpenFile(FileName, Read);
  } catch (const Exception&) {
    opened = false;
  }
  if (!opened) throw EOutOfResources(Read ? kLoadError : kSaveError);
}
}  // namespace

void TJvRichEditStrings::LoadFromFile(const AnsiString& FileName) {
  TJvConversion& c = *ConversionFor(FileName, true);
  WithConversion(c, this, FRichEdit, [&] {
    OpenFileOrFail(c, FileName, true);
    Load(c);
  });
}

void TJvRichEditStrings::SaveToStream(TStream& Stream) const {
  TJvConversion& c = *RichEditConversionFormats().Default();
  WithConversion(c, const_cast<TJvRichEditStrings*>(this), FRichEdit, [&] {
    if (!c.OpenStream(Stream, false)) throw EOutOfResources(kSaveError);
    Save(c);
  });
}

void TJvRichEditStrings::SaveToFile(const AnsiString& FileName) const {
  // Content is not checked for a save: a.txt picks plain text even when the file does not exist
  // yet.
  TJvConversion& c = *ConversionFor(FileName, false);
  WithConversion(c, const_cast<TJvRichEditStrings*>(this), FRichEdit, [&] {
    OpenFileOrFail(c, FileName, false);
    Save(c);
  });
}
