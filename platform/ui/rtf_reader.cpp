/*
 * Reads RTF in one pass over its bytes and builds text, character runs and paragraph formats. The
 * main loop tells braces, control words and plain bytes apart: a brace saves or restores the
 * current state, a control word changes it or emits a character, and a byte is decoded by the
 * current font's charset. The state's destination decides whether input fills a table, waits as
 * bullet text, reaches the output or is dropped. Characters take the format in force when they are
 * emitted, so the tables and the code page must come before the text that uses them.
 */
#include "platform/ui/rtf_reader.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/rtl/code_page.h"

namespace ui {

namespace {

// Windows-1252 between 0x80 and 0x9F; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

enum class TCharset { Document, Cp1250, Cp1252, Symbol };

// Bytes below 0x80 are the same in each charset here. Above that, 0xE8 is U+010D in 1250 but
// U+00E8 in 1252, and 0x80 in 1252 takes entry 0 of the table, U+20AC. Symbol maps only its
// bullet, 0xB7; its other bytes keep their value.
char16_t DecodeByte(uint8_t b, TCharset cs) {
  if (b < 0x80) return b;
  switch (cs) {
    case TCharset::Cp1250: return rtl::Cp1250ToWideChar(b);
    case TCharset::Symbol: return b == 0xB7 ? u'\u2022' : b;
    default: return b < 0xA0 ? kCp1252High[b - 0x80] : b;
  }
}

// Where the current group's content goes. Groups inherit it from the group around them, so a
// nested group stays in its parent's destination until a destination word changes it.
enum class TDest : uint8_t { Text, Skip, FontTable, ColorTable, PnText, Pn, Object };

// What a group carries. Paragraph indents are kept as RTF gives them and
// turned into the control's first-line / offset form when a paragraph ends.
struct TState {
  TDest Dest = TDest::Text;
  int Font = -1;  // -1: the document's default font
  TRichCharFormat Cf;
  bool Hidden = false;
  int Uc = 1;
  uint16_t Alignment = PFA_LEFT;
  int32_t Li = 0, Fi = 0, Ri = 0, Sb = 0, Sa = 0;
  uint16_t Numbering = 0;
  // Only the first TabCount entries of Tabs count; AddTab keeps them positive, ascending and
  // without duplicates.
  int16_t TabCount = 0;
  std::array<int32_t, MAX_TAB_STOPS> Tabs{};
  bool PnBullet = false;  // a \pn group that asked for bullets
};

// A Charset of -1 means the table gave none: the name and the text then use the document's code
// page, and the caller's charset stays in the format.
struct TFontEntry {
  int Number = 0;
  int Charset = -1;
  std::string RawName;
  std::u16string Name;
};

// Bounds the saved states. Groups beyond it are only counted, so that their closing braces still
// match.
constexpr size_t kMaxDepth = 512;
constexpr size_t kMaxTableEntries = 4096;

// Destinations read past entirely.
constexpr std::array<std::string_view, 44> kSkipped = {
    "stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
    "footerf", "footnote", "annotation", "pict", "nonshppict", "fldinst", "listtable",
    "listoverridetable", "revtbl", "rsidtbl", "latentstyles", "themedata", "colorschememapping",
    "datastore", "xmlnstbl", "generator", "bkmkstart", "bkmkend", "atnid", "atnauthor", "comment",
    "doccomm", "keywords", "operator", "subject", "title", "author", "company", "xe", "tc", "txe",
    "shpinst", "sp", "objdata", "template"};

class TRtfReader {
 public:
  // Text may come before any \plain, so the reader starts in the state that \plain would set.
  TRtfReader(std::string_view Data, const TRichCharFormat& Base) : D(Data), FBase(Base) {
    S.Cf = PlainFormat();
  }

  TRichFragment Run() {
    while (P < D.size()) {
      const char c = D[P];
      if (c == '{') {
        ++P;
        FSkip = 0;
        OpenGroup();
      } else if (c == '}') {
        ++P;
        FSkip = 0;
        CloseGroup();
      } else if (c == '\\') {
        ++P;
        ControlWord();
      } else {
        ++P;
        if (c == '\r' || c == '\n') continue;  // line ends in RTF are not text
        // A destination word counts only right after the opening brace, so text ends that chance.
        // Line ends have already been passed over above and do not end it.
        FGroupStart = false;
        FStar = false;
        if (FSkip > 0) {
          --FSkip;
          continue;
        }
        RawByte(static_cast<uint8_t>(c));
      }
    }
    return Finish();
  }

 private:
  // Only the face, charset and pitch come from the caller. The height is in twentieths of a point,
  // so 240 is the 12 points that \fs24 would give (24 half-points times 10).
  TRichCharFormat PlainFormat() const {
    TRichCharFormat f;
    f.Face = FBase.Face;
    f.Charset = FBase.Charset;
    f.PitchAndFamily = FBase.PitchAndFamily;
    f.Height = 240;
    f.Effects = CFE_AUTOCOLOR;
    return f;
  }

  const TFontEntry* FindFont(int Number) const {
    for (const TFontEntry& f : FFonts)
      if (f.Number == Number) return &f;
    return nullptr;
  }
  // Null when neither the chosen font nor the default one is in the table; callers then fall back
  // to the document's charset and the caller's face.
  const TFontEntry* CurrentFont() const { return FindFont(S.Font >= 0 ? S.Font : FDefFont); }

  TCharset DocumentCharset() const {
    return FCodePage == 1250 ? TCharset::Cp1250 : TCharset::Cp1252;
  }
  TCharset CharsetOf(int Charset) const {
    switch (Charset) {
      case 238: return TCharset::Cp1250;
      case 0: return TCharset::Cp1252;
      case 2: return TCharset::Symbol;
      default: return DocumentCharset();
    }
  }
  TCharset TextCharset() const {
    const TFontEntry* f = CurrentFont();
    return f ? CharsetOf(f->Charset) : DocumentCharset();
  }

  // The new group starts as a copy of the current state. Past the depth limit nothing is saved, so
  // changes made there act on the deepest kept group and last until that one closes.
  void OpenGroup() {
    if (FStack.size() >= kMaxDepth) {
      ++FOverflow;
      return;
    }
    FStack.push_back(S);
    // The flag belongs to the group that held \pnlvlblt itself; groups nested in it must not
    // report bullets again when they close.
    S.PnBullet = false;
    FGroupStart = true;
    FStar = false;
  }

  void CloseGroup() {
    FGroupStart = false;
    FStar = false;
    // Groups that were only counted are the innermost ones, so they have to close before any saved
    // state is restored.
    if (FOverflow > 0) {
      --FOverflow;
      return;
    }
    if (FStack.empty()) return;  // a stray brace
    if (S.Dest == TDest::FontTable) CommitFont();
    // Read before the state is replaced, because the bullet wish lives in the closing group while
    // the numbering must be set on the group around it, where the paragraph's text follows.
    const bool bullet = S.Dest == TDest::Pn && S.PnBullet;
    S = FStack.back();
    FStack.pop_back();
    if (bullet) S.Numbering = PFN_BULLET;
  }

  // Called at ';', at the next \f and at the end of a group, whichever comes first; the pending
  // flag makes the later calls do nothing. In "{\f0 Arial;}" the ';' stores the font and the brace
  // finds nothing pending.
  void CommitFont() {
    if (!FFontPending) return;
    FFontPending = false;
    std::string raw = FFontName;
    FFontName.clear();
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == ';')) raw.pop_back();
    if (FFonts.size() >= kMaxTableEntries) return;
    TFontEntry f;
    f.Number = FFontNumber;
    f.Charset = FFontCharset;
    f.RawName = raw;
    // The name is decoded with the code page known at this point, so \ansicpg has to precede the
    // font table to affect it.
    const TCharset cs = f.Charset >= 0 ? CharsetOf(f.Charset) : DocumentCharset();
    for (char ch : raw) f.Name.push_back(DecodeByte(static_cast<uint8_t>(ch), cs));
    if (f.Name.size() > LF_FACESIZE - 1) f.Name.resize(LF_FACESIZE - 1);
    // A number defined again replaces the earlier entry, which keeps the numbers unique for
    // FindFont.
    for (TFontEntry& e : FFonts)
      if (e.Number == f.Number) {
        e = f;
        return;
      }
    FFonts.push_back(std::move(f));
  }

  // A byte of text (not a control word).
  void RawByte(uint8_t b) {
    // The tables take their bytes here; for other destinations Emit decides whether the character
    // is kept.
    switch (S.Dest) {
      case TDest::FontTable:
        if (b == ';') {
          CommitFont();
        } else if (b >= 0x20) {
          FFontPending = true;
          if (FFontName.size() < 256) FFontName.push_back(static_cast<char>(b));
        }
        return;
      case TDest::ColorTable:
        if (b == ';') CommitColor();
        return;
      default:
        break;
    }
    if (b == '\t') Emit(u'\t');
    else if (b >= 0x20) Emit(DecodeByte(b, TextCharset()));
  }

  // An entry without components becomes nullopt, the automatic colour, but still takes an index.
  // "{\colortbl;\red255\green0\blue0;}" gives entry 0 automatic and entry 1 red, so \cf1 is red.
  void CommitColor() {
    if (FColors.size() < kMaxTableEntries) {
      if (FColorSet) FColors.emplace_back(RGB(FRed, FGreen, FBlue));
      else FColors.emplace_back(std::nullopt);
    }
    FColorSet = false;
    FRed = FGreen = FBlue = 0;
  }

  // S.Cf keeps the caller's face throughout; the table's font is laid over it for each character.
  // A font number the table lacks therefore shows in the caller's face.
  TRichCharFormat EmitFormat() const {
    TRichCharFormat f = S.Cf;
    if (const TFontEntry* font = CurrentFont()) {
      if (!font->Name.empty()) f.Face = font->Name;
      if (font->Charset >= 0) f.Charset = static_cast<uint8_t>(font->Charset);
    }
    return f;
  }

  // RTF gives the left indent of the other lines and the first line's distance from it.
  // \li1000\fi-300 becomes StartIndent 700 and Offset 300: the first line at 700, the others at
  // 1000.
  TRichParaFormat ParaFormatOf(const TState& St) const {
    TRichParaFormat p;
    p.Alignment = St.Alignment;
    p.StartIndent = St.Li + St.Fi;
    p.Offset = -St.Fi;
    p.RightIndent = St.Ri;
    p.SpaceBefore = St.Sb;
    p.SpaceAfter = St.Sa;
    p.Numbering = St.Numbering;
    p.TabCount = St.TabCount;
    p.Tabs = St.Tabs;
    return p;
  }

  // Extends the last run when the format is equal, else opens a new one, so the run lengths always
  // add up to the length of the text.
  void Append(TRichFragment& F, char16_t c, const TRichCharFormat& Format) {
    F.Text.push_back(c);
    if (!F.Runs.empty() && F.Runs.back().Format == Format) ++F.Runs.back().Length;
    else F.Runs.push_back({1, Format, false});
  }

  // Bullet text written for readers without numbering: kept when the
  // paragraph turns out to have no bullets of ours, dropped when it has.
  void FlushPnText() {
    if (!FHavePnText) return;
    FHavePnText = false;
    // The decision waits until the paragraph's first text or its \par, because the \pn group that
    // asks for bullets may follow the \pntext group.
    if (S.Numbering != PFN_BULLET) {
      size_t at = 0;
      for (const TRichRun& r : FPnText.Runs) {
        for (int32_t k = 0; k < r.Length; ++k) Append(FOut, FPnText.Text[at + static_cast<size_t>(k)], r.Format);
        at += static_cast<size_t>(r.Length);
      }
    }
    FPnText = {};
  }

  void Emit(char16_t c) {
    // Breaks come only from \par and \line; other control characters
    // have no place in text.
    if (S.Hidden || (c < 0x20 && c != u'\t' && c != u'\v')) return;
    if (S.Dest == TDest::PnText) {
      FHavePnText = true;
      Append(FPnText, c, EmitFormat());
      return;
    }
    if (S.Dest != TDest::Text) return;
    FlushPnText();
    Append(FOut, c, EmitFormat());
    // Noted at every character, so a document that ends without \par gives its last paragraph the
    // format its last character had.
    FLastPf = ParaFormatOf(S);
    FEndsWithPar = false;
  }

  // Adds exactly one paragraph format for each '\r'. Finish relies on this to end with one format
  // more than there are breaks.
  void Par() {
    if (S.Dest != TDest::Text) return;
    FlushPnText();
    Append(FOut, u'\r', EmitFormat());
    FOut.ParaFormats.push_back(ParaFormatOf(S));
    FLastPf = FOut.ParaFormats.back();
    FEndsWithPar = true;
  }

  TRichFragment Finish() {
    while (!FStack.empty() || FOverflow) CloseGroup();
    // For "a\par b\par" the text is "a\rb\r" with two formats. Dropping the last '\r' leaves
    // "a\rb", and the two formats now fit its two paragraphs.
    if (FEndsWithPar) {
      // The \par that ends the document is the end of the document, not
      // an empty paragraph after it: its format is the last paragraph's.
      FOut.Text.pop_back();
      // A run that held only the dropped break goes too, since no run may be empty.
      if (--FOut.Runs.back().Length == 0) FOut.Runs.pop_back();
    } else {
      FOut.ParaFormats.push_back(FLastPf);
    }
    return std::move(FOut);
  }

  // On a character that is not a hex digit the position stays there and nothing is emitted, so
  // "\'zz" reads on as the text "zz". A complete \'hh counts as one fallback character.
  void ReadHex() {
    int v = 0;
    for (int i = 0; i < 2; ++i) {
      if (P >= D.size()) return;
      const char h = D[P];
      int d;
      if (h >= '0' && h <= '9') d = h - '0';
      else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
      else return;
      v = v * 16 + d;
      ++P;
    }
    if (FSkip > 0) {
      --FSkip;
      return;
    }
    RawByte(static_cast<uint8_t>(v));
  }

  void ControlWord() {
    if (P >= D.size()) return;
    const char c = D[P];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      ++P;
      if (c == '\'') {
        ReadHex();
        return;
      }
      if (FSkip > 0) {
        --FSkip;
        return;
      }
      ControlSymbol(c);
      return;
    }
    const size_t start = P;
    while (P < D.size() && P - start < 32 && ((D[P] >= 'a' && D[P] <= 'z') || (D[P] >= 'A' && D[P] <= 'Z'))) ++P;
    const std::string_view word = D.substr(start, P - start);
    bool hasParam = false;
    bool negative = false;
    int64_t param = 0;
    if (P < D.size() && D[P] == '-') {
      negative = true;
      ++P;
    }
    while (P < D.size() && D[P] >= '0' && D[P] <= '9') {
      hasParam = true;
      // Further digits are read past but not added, so the value stops at 999999999 at most and
      // cannot overflow.
      if (param < 100000000) param = param * 10 + (D[P] - '0');
      ++P;
    }
    if (negative) param = -param;
    // One blank ends a control word and belongs to it; a second blank is text.
    if (P < D.size() && D[P] == ' ') ++P;
    // Both flags hold for this word only, so they are taken and cleared before it is acted on,
    // also when it is skipped as a fallback.
    const bool groupStart = FGroupStart;
    const bool star = FStar;
    FGroupStart = false;
    FStar = false;
    if (FSkip > 0) {
      --FSkip;
      return;
    }
    Word(word, hasParam, static_cast<int32_t>(std::clamp<int64_t>(param, INT32_MIN, INT32_MAX)), groupStart, star);
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}': RawByte(static_cast<uint8_t>(c)); break;
      case '~': Emit(u'\u00A0'); break;
      case '_': Emit(u'\u2011'); break;
      case '\r':
      case '\n': Par(); break;
      case '*':
        FStar = true;
        FGroupStart = true;  // the destination word follows
        break;
      default: break;  // \- optional hyphen, \| \: and the rest show nothing
    }
  }

  // Returns true when the word is used up here, false when Word should treat it as formatting, as
  // in "{\b x}". A skipped group can't be left by a nested destination. The star is tested last,
  // so that known words such as the one in "{\*\pn" still work.
  bool Destination(std::string_view w, bool star) {
    if (S.Dest == TDest::Skip) return true;
    if (w == "fonttbl") S.Dest = TDest::FontTable;
    else if (w == "colortbl") S.Dest = TDest::ColorTable;
    else if (w == "pntext") S.Dest = TDest::PnText;
    else if (w == "pn") S.Dest = TDest::Pn;
    else if (w == "listtext" || w == "fldrslt") S.Dest = TDest::Text;
    else if (w == "object") S.Dest = TDest::Object;
    else if (w == "result" && S.Dest == TDest::Object) S.Dest = TDest::Text;
    else if (std::find(kSkipped.begin(), kSkipped.end(), w) != kSkipped.end() || star) S.Dest = TDest::Skip;
    else return false;
    return true;
  }

  void AddTab(int32_t pos) {
    if (S.TabCount >= MAX_TAB_STOPS || pos <= 0) return;
    auto end = S.Tabs.begin() + S.TabCount;
    if (std::find(S.Tabs.begin(), end, pos) != end) return;
    // Inserts in order: \tx1000 followed by \tx500 gives 500, 1000. The shift by one stays inside
    // the array because a full one was turned away above.
    auto at = std::upper_bound(S.Tabs.begin(), end, pos);
    std::move_backward(at, end, end + 1);
    *at = pos;
    ++S.TabCount;
  }

  void Word(std::string_view w, bool hasParam, int32_t param, bool groupStart, bool star) {
    // Has to come before the destination checks: the data may hold braces and backslashes, which
    // would upset the groups even inside a skipped picture.
    if (w == "bin") {
      // Binary data: read past its bytes whatever the destination.
      P += static_cast<size_t>(std::clamp<int64_t>(param, 0, static_cast<int64_t>(D.size() - P)));
      return;
    }
    if (groupStart && Destination(w, star)) return;
    if (S.Dest == TDest::Skip) return;
    // "\b" and "\b1" switch on, "\b0" switches off.
    const bool on = !hasParam || param != 0;
    auto effect = [&](DWORD bit) { S.Cf.Effects = on ? (S.Cf.Effects | bit) : (S.Cf.Effects & ~bit); };
    if (S.Dest == TDest::FontTable) {
      if (w == "f") {
        // Stores the previous font before its number and charset are overwritten, for tables that
        // do not end each entry with ';'.
        CommitFont();
        FFontNumber = param;
        FFontCharset = -1;
        FFontPending = true;
      } else if (w == "fcharset") {
        FFontCharset = param;
      }
      return;
    }
    if (S.Dest == TDest::ColorTable) {
      const int v = std::clamp(param, 0, 255);
      if (w == "red") FRed = v, FColorSet = true;
      else if (w == "green") FGreen = v, FColorSet = true;
      else if (w == "blue") FBlue = v, FColorSet = true;
      return;
    }
    if (S.Dest == TDest::Pn) {
      if (w == "pnlvlblt") S.PnBullet = true;
      return;
    }
    // Text.
    if (w == "par") Par();
    else if (w == "line") Emit(u'\v');
    else if (w == "tab" || w == "cell" || w == "nestcell") Emit(u'\t');
    else if (w == "row" || w == "nestrow") Par();
    else if (w == "u") {
      // RTF writes code units above 32767 as negative numbers: -3913 + 65536 is 61623, U+F0B7.
      Emit(static_cast<char16_t>(param < 0 ? param + 65536 : param));
      FSkip = S.Uc;
    } else if (w == "uc") S.Uc = std::clamp(param, 0, 16);
    else if (w == "emdash") Emit(u'\u2014');
    else if (w == "endash") Emit(u'\u2013');
    else if (w == "bullet") Emit(u'\u2022');
    else if (w == "lquote") Emit(u'\u2018');
    else if (w == "rquote") Emit(u'\u2019');
    else if (w == "ldblquote") Emit(u'\u201C');
    else if (w == "rdblquote") Emit(u'\u201D');
    else if (w == "enspace" || w == "emspace" || w == "qmspace") Emit(u' ');
    // Character formatting.
    else if (w == "plain") {
      S.Cf = PlainFormat();
      S.Font = -1;
      S.Hidden = false;
    } else if (w == "b") {
      effect(CFE_BOLD);
      S.Cf.Weight = 0;
    } else if (w == "i") effect(CFE_ITALIC);
    else if (w == "strike" || w == "striked") effect(CFE_STRIKEOUT);
    else if (w == "ulnone") S.Cf.Effects &= ~CFE_UNDERLINE;
    else if (w.substr(0, 2) == "ul" && w != "ulc") effect(CFE_UNDERLINE);
    else if (w == "protect") effect(CFE_PROTECTED);
    else if (w == "v") S.Hidden = on;
    else if (w == "cf") {
      // A missing number, an index outside the table and an automatic entry all lead to the
      // automatic colour.
      const auto i = static_cast<size_t>(std::max(param, 0));
      if (hasParam && i < FColors.size() && FColors[i]) {
        S.Cf.Effects &= ~CFE_AUTOCOLOR;
        S.Cf.Color = *FColors[i];
      } else {
        S.Cf.Effects |= CFE_AUTOCOLOR;
        S.Cf.Color = 0;
      }
    } else if (w == "fs") S.Cf.Height = std::clamp(hasParam ? param : 24, 1, 3276) * 10;
    else if (w == "f") S.Font = param;
    // Paragraph formatting.
    else if (w == "pard") {
      // Clears the numbering as well, which is what ends a list of bullets; character formatting
      // is left alone.
      S.Alignment = PFA_LEFT;
      S.Li = S.Fi = S.Ri = S.Sb = S.Sa = 0;
      S.Numbering = 0;
      S.TabCount = 0;
      S.Tabs.fill(0);
    } else if (w == "ql") S.Alignment = PFA_LEFT;
    else if (w == "qr") S.Alignment = PFA_RIGHT;
    else if (w == "qc") S.Alignment = PFA_CENTER;
    else if (w == "qj" || w == "qd") S.Alignment = PFA_JUSTIFY;
    else if (w == "li") S.Li = std::clamp(param, -31680, 31680);
    else if (w == "ri") S.Ri = std::clamp(param, -31680, 31680);
    else if (w == "fi") S.Fi = std::clamp(param, -31680, 31680);
    else if (w == "sb") S.Sb = std::clamp(param, 0, 31680);
    else if (w == "sa") S.Sa = std::clamp(param, 0, 31680);
    else if (w == "tx" || w == "tb") AddTab(param);
    // Document.
    else if (w == "ansicpg") FCodePage = param;
    else if (w == "deff") FDefFont = param;
  }

  std::string_view D;
  size_t P = 0;
  TRichCharFormat FBase;
  TState S;
  std::vector<TState> FStack;
  size_t FOverflow = 0;
  bool FGroupStart = false;
  bool FStar = false;
  int FSkip = 0;
  int FCodePage = 1252;
  int FDefFont = -1;
  std::vector<TFontEntry> FFonts;
  bool FFontPending = false;
  int FFontNumber = 0;
  int FFontCharset = -1;
  std::string FFontName;
  std::vector<std::optional<COLORREF>> FColors;
  bool FColorSet = false;
  int FRed = 0, FGreen = 0, FBlue = 0;
  TRichFragment FOut;
  TRichFragment FPnText;
  bool FHavePnText = false;
  // The format for a last paragraph without \par; it stays at its defaults when the document has
  // no text.
  TRichParaFormat FLastPf;
  bool FEndsWithPar = false;
};

}  // namespace

// Data shorter than the prefix simply compares unequal. ReadRtf does not make this check itself.
bool LooksLikeRtf(std::string_view Data) { return Data.substr(0, 5) == "{\\rtf"; }

TRichFragment ReadRtf(std::string_view Data, const TRichCharFormat& Base) {
  return TRtfReader(Data, Base).Run();
}

}  // namespace ui
