/*
 * Keeps the clipboard as one static state: a list of byte blocks keyed by format, the registered
 * names, and who has it open. Free functions in the platform's style work on that state directly,
 * while TClipboard wraps them with a counted Open and Close. A write goes from SetBuffer through
 * Adding, which empties the old content once per opening, to SetClipboardBytes. Reads need no
 * opening and convert between CF_TEXT and CF_UNICODETEXT when the wanted one is absent. Pictures
 * travel through the same byte blocks, in the format their class writes.
 */
#include "platform/ui/clipboard.h"

#include <algorithm>
#include <mutex>

#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/graphic.h"

namespace {

struct TFormatData {
  UINT Format = 0;
  std::vector<uint8_t> Data;
};

struct TClipboardState {
  // The position in this list is the format number minus $C000, so removing or reordering names
  // would change numbers already handed out.
  std::vector<std::string> Names;  // registered formats from $C000 on
  std::vector<TFormatData> Content;
  HWND OpenedBy = 0;
  bool Open = false;
  HWND Owner = 0;
  DWORD Sequence = 0;
};

TClipboardState& State() {
  static TClipboardState s;
  return s;
}

// The pointer goes into Content, so it holds until the content is next changed.
const TFormatData* Find(UINT Format) {
  for (const TFormatData& f : State().Content)
    if (f.Format == Format) return &f;
  return nullptr;
}

std::vector<uint8_t> TextBytes(std::string_view Text) { return {Text.begin(), Text.end()}; }

// Up to a terminating zero, if any: what the program reads as text.
std::string_view UpToZero(const std::vector<uint8_t>& Data) {
  auto* p = reinterpret_cast<const char*>(Data.data());
  const auto end = std::find(Data.begin(), Data.end(), 0);
  return {p, static_cast<size_t>(end - Data.begin())};
}

}  // namespace

UINT RegisterClipboardFormat(const char* Name) {
  if (!Name || !*Name) return 0;
  // The first spelling registered is the one kept: a later name differing in case gets the same
  // number and is not stored.
  std::vector<std::string>& names = State().Names;
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], Name)) return static_cast<UINT>(0xC000 + i);
  names.emplace_back(Name);
  return static_cast<UINT>(0xC000 + names.size() - 1);
}

int GetClipboardFormatName(UINT Format, char* Name, int MaxCount) {
  const std::vector<std::string>& names = State().Names;
  // The lower bound is tested before the subtraction, which would wrap round for an unsigned
  // Format below $C000.
  if (Format < 0xC000 || Format - 0xC000 >= names.size() || !Name || MaxCount <= 0) return 0;
  const std::string& n = names[Format - 0xC000];
  // MaxCount includes the terminating zero: "GIF Image" with MaxCount 4 gives "GIF" and returns 3.
  const int len = std::min<int>(static_cast<int>(n.size()), MaxCount - 1);
  std::copy_n(n.data(), len, Name);
  Name[len] = 0;
  return len;
}

BOOL OpenClipboard(HWND Owner) {
  TClipboardState& s = State();
  // Opening again with the same Owner succeeds but is not counted, so a single CloseClipboard ends
  // it. TClipboard keeps its own count for nesting.
  if (s.Open && s.OpenedBy != Owner) return FALSE;
  s.Open = true;
  s.OpenedBy = Owner;
  return TRUE;
}

BOOL CloseClipboard() {
  TClipboardState& s = State();
  if (!s.Open) return FALSE;
  s.Open = false;
  s.OpenedBy = 0;
  return TRUE;
}

BOOL EmptyClipboard() {
  TClipboardState& s = State();
  if (!s.Open) return FALSE;
  s.Content.clear();
  s.Owner = s.OpenedBy;
  // The number rises here and not in SetClipboardBytes, so several formats gathered in one opening
  // count as one change.
  ++s.Sequence;
  return TRUE;
}

HWND GetClipboardOwner() { return State().Owner; }
HWND GetOpenClipboardWindow() { return State().Open ? State().OpenedBy : 0; }

BOOL IsClipboardFormatAvailable(UINT Format) {
  if (Find(Format)) return TRUE;
  // Text reads in either text format.
  if (Format == CF_TEXT || Format == CF_OEMTEXT) return Find(CF_UNICODETEXT) != nullptr;
  if (Format == CF_UNICODETEXT) return Find(CF_TEXT) != nullptr;
  return FALSE;
}

int CountClipboardFormats() { return static_cast<int>(State().Content.size()); }

UINT EnumClipboardFormats(UINT Format) {
  const std::vector<TFormatData>& c = State().Content;
  if (Format == 0) return c.empty() ? 0 : c.front().Format;
  // Writing i + 1 < size keeps an empty list from wrapping below zero. The last format and an
  // unknown one both end the enumeration with 0.
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (c[i].Format == Format) return c[i + 1].Format;
  return 0;
}

DWORD GetClipboardSequenceNumber() { return State().Sequence; }

namespace ui {

bool SetClipboardBytes(UINT Format, const std::vector<uint8_t>& Data) {
  TClipboardState& s = State();
  if (!s.Open || Format == 0) return false;
  // Setting a format again replaces its bytes in place, so it keeps its position in the
  // enumeration.
  for (TFormatData& f : s.Content)
    if (f.Format == Format) {
      f.Data = Data;
      return true;
    }
  s.Content.push_back({Format, Data});
  return true;
}

std::vector<uint8_t> GetClipboardBytes(UINT Format) {
  if (const TFormatData* f = Find(Format)) return f->Data;
  if (Format == CF_TEXT || Format == CF_OEMTEXT) {
    if (const TFormatData* w = Find(CF_UNICODETEXT)) {
      // Two bytes make one UTF-16 unit, low byte first: FD 00 becomes U+00FD. The halved size
      // leaves out an odd last byte.
      std::u16string wide(w->Data.size() / 2, u'\0');
      for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(w->Data[2 * i] | (w->Data[2 * i + 1] << 8));
      // Without a zero, find gives npos and substr takes the whole text.
      const auto z = wide.find(u'\0');
      return TextBytes(WideToAnsi(std::u16string_view(wide).substr(0, z)));
    }
  } else if (Format == CF_UNICODETEXT) {
    if (const TFormatData* a = Find(CF_TEXT)) {
      const WideString wide = AnsiToWide(UpToZero(a->Data));
      std::vector<uint8_t> out;
      for (char16_t ch : wide) {
        out.push_back(static_cast<uint8_t>(ch & 0xFF));
        out.push_back(static_cast<uint8_t>(ch >> 8));
      }
      return out;
    }
  }
  return {};
}

void SetClipboardText(const AnsiString& Text) { Clipboard()->SetAsText(Text); }

// The temporary byte vector lives until the end of the statement, long enough for the view that
// UpToZero returns into it.
AnsiString GetClipboardText() { return AnsiString(UpToZero(GetClipboardBytes(CF_TEXT))); }

}  // namespace ui

// ------------------------------------------------------------ TClipboard

TClipboard::~TClipboard() {
  if (FOpenRefCount > 0) CloseClipboard();
}

void TClipboard::Open() {
  if (FOpenRefCount == 0) {
    if (!OpenClipboard(FWindow)) throw Exception("Cannot open clipboard");
    // Only the outermost Open resets the flag; a nested one must not, or the next format set would
    // wipe those already gathered.
    FEmptied = false;
  }
  ++FOpenRefCount;
}

void TClipboard::Close() {
  if (FOpenRefCount == 0) return;
  if (--FOpenRefCount == 0) CloseClipboard();
}

void TClipboard::Adding() {
  // The first format set in an opening starts a new content.
  if (!FEmptied) {
    EmptyClipboard();
    FEmptied = true;
  }
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  // Marks the content as fresh, so a format set later in the same outer opening does not empty it
  // a second time.
  FEmptied = true;
  Close();
}

UINT TClipboard::GetFormats(Integer Index) const {
  UINT f = 0;
  // Walks from the first format, taking Index + 1 steps; reaching the end before that raises the
  // error.
  for (Integer i = 0; i <= Index; ++i) {
    f = EnumClipboardFormats(f);
    if (!f) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return f;
}

void TClipboard::SetBuffer(UINT Format, const std::vector<uint8_t>& Data) {
  Open();
  try {
    Adding();
    ui::SetClipboardBytes(Format, Data);
  } catch (...) {
    // Undoes this call's Open before passing the exception on, so the count stays balanced.
    Close();
    throw;
  }
  Close();
}

void TClipboard::SetAsText(const AnsiString& Value) { SetBuffer(CF_TEXT, TextBytes(Value)); }

void TClipboard::SetTextBuf(const char* Buffer) { SetAsText(Buffer ? Buffer : ""); }

void TClipboard::Assign(TPersistent* Source) {
  // Serves both TPicture and TGraphic. A format still 0 after saving raises the error before
  // SetBuffer runs, leaving the old content untouched.
  auto put = [this](auto* G) {
    Word format = 0;
    std::vector<uint8_t> data;
    HPALETTE pal = 0;
    G->SaveToClipboardFormat(format, data, pal);
    if (!format) throw EInvalidGraphic("Clipboard does not support this graphic");
    SetBuffer(format, data);
  };
  if (auto* p = dynamic_cast<TPicture*>(Source)) {
    if (p->GetGraphic()) put(p);
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    put(g);
    return;
  }
  TPersistent::Assign(Source);
}

void TClipboard::AssignTo(TPersistent* Dest) {
  auto* pic = dynamic_cast<TPicture*>(Dest);
  if (!pic) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // Formats are tried in the order they were set, and the first one a picture can read wins.
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
    if (TPicture::SupportsClipboardFormat(static_cast<Word>(f))) {
      pic->LoadFromClipboardFormat(static_cast<Word>(f), GetBuffer(f), 0);
      return;
    }
  throw EInvalidGraphic("Unsupported clipboard format");
}

TClipboard* Clipboard() {
  static TClipboard c;
  return &c;
}
