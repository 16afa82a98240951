/*
 * Writes a rich-text fragment as RTF that the reader turns back into the same text. A first pass
 * over the runs collects the fonts and colours, because the tables precede the text and the text
 * refers to them by position. The second pass splits each run at its paragraph breaks, writing
 * paragraph properties when a paragraph opens and character properties when a run or a paragraph
 * begins.
 */
#include "platform/ui/rtf_writer.h"

#include <algorithm>
#include <cstdio>

#include "platform/rtl/code_page.h"

namespace ui {

namespace {

// Fonts are told apart by face and written charset together; the position in the list becomes the
// \f number.
struct TFontKey {
  std::u16string Face;
  uint8_t Charset;
  bool operator==(const TFontKey&) const = default;
};

// The charset a font is written with: the program's code page where the
// format names none.
uint8_t WrittenCharset(uint8_t Charset) { return Charset == 1 ? 238 : Charset; }

void AppendInt(std::string& Out, long long V) { Out += std::to_string(V); }

// Text in RTF: ASCII as it is (braces and backslashes escaped), anything
// else as \uN followed by its 1250 byte (or '?') for readers without \u.
void AppendText(std::string& Out, std::u16string_view S) {
  for (char16_t c : S) {
    if (c == u'\\' || c == u'{' || c == u'}') {
      Out += '\\';
      Out += static_cast<char>(c);
    } else if (c == u'\t') {
      // The blank ends the control word and is not text. Without it, a following letter would
      // become part of the word.
      Out += "\\tab ";
    } else if (c == u'\v') {
      Out += "\\line ";
    } else if (c == u'\u00A0') {
      Out += "\\~";
    } else if (c >= 0x20 && c < 0x7F) {
      Out += static_cast<char>(c);
    } else if (c < 0x20) {
      // Other control characters have no meaning in a document.
    } else {
      Out += "\\u";
      AppendInt(Out, static_cast<int16_t>(c));
      uint8_t b;
      if (!rtl::WideCharToCp1250(c, b)) b = '?';
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02x", b);
      Out += hex;
    }
  }
}

}  // namespace

std::string WriteRtf(const TRichFragment& Fragment) {
  std::vector<TFontKey> fonts;
  std::vector<COLORREF> colors;
  for (const TRichRun& r : Fragment.Runs) {
    TFontKey k{r.Format.Face, WrittenCharset(r.Format.Charset)};
    if (std::find(fonts.begin(), fonts.end(), k) == fonts.end()) fonts.push_back(k);
    // Only explicit colours get an entry; automatic ones are written by leaving \cf out.
    if (!(r.Format.Effects & CFE_AUTOCOLOR) && std::find(colors.begin(), colors.end(), r.Format.Color) == colors.end())
      colors.push_back(r.Format.Color);
  }
  // The header names \deff0, so the table needs a font 0 even when there are no runs.
  if (fonts.empty()) fonts.push_back({u"", 238});

  std::string out = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\uc1{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) {
    out += "{\\f";
    AppendInt(out, static_cast<long long>(i));
    out += "\\fnil\\fcharset";
    AppendInt(out, fonts[i].Charset);
    out += ' ';
    AppendText(out, fonts[i].Face);
    out += ";}";
  }
  out += "}\r\n";
  if (!colors.empty()) {
    // The empty first entry stands for the automatic colour, which is why \cf numbers are one
    // above the position in the list.
    out += "{\\colortbl ;";
    for (COLORREF c : colors) {
      out += "\\red";
      AppendInt(out, GetRValue(c));
      out += "\\green";
      AppendInt(out, GetGValue(c));
      out += "\\blue";
      AppendInt(out, GetBValue(c));
      out += ';';
    }
    out += "}\r\n";
  }

  size_t para = 0;
  bool paraOpen = false;
  // Starts with \pard to clear what the previous paragraph set, so values of zero can be left out.
  // A paragraph without a format of its own gets the defaults.
  auto openPara = [&](const TRichCharFormat& f) {
    const TRichParaFormat& p =
        para < Fragment.ParaFormats.size() ? Fragment.ParaFormats[para] : TRichParaFormat{};
    out += "\\pard";
    switch (p.Alignment) {
      case PFA_RIGHT: out += "\\qr"; break;
      case PFA_CENTER: out += "\\qc"; break;
      case PFA_JUSTIFY: out += "\\qj"; break;
      default: break;
    }
    // The control keeps the first line's indent and the others' offset
    // from it; RTF keeps the others' indent and the first line's from it.
    if (p.Offset) {
      out += "\\fi";
      AppendInt(out, -static_cast<long long>(p.Offset));
    }
    // StartIndent 360 with Offset 360 is written as \fi-360\li720, which the reader turns back
    // into 360 and 360.
    if (p.StartIndent + p.Offset) {
      out += "\\li";
      AppendInt(out, static_cast<long long>(p.StartIndent) + p.Offset);
    }
    if (p.RightIndent) {
      out += "\\ri";
      AppendInt(out, p.RightIndent);
    }
    if (p.SpaceBefore) {
      out += "\\sb";
      AppendInt(out, p.SpaceBefore);
    }
    if (p.SpaceAfter) {
      out += "\\sa";
      AppendInt(out, p.SpaceAfter);
    }
    for (int i = 0; i < std::clamp<int>(p.TabCount, 0, MAX_TAB_STOPS); ++i) {
      out += "\\tx";
      AppendInt(out, p.Tabs[static_cast<size_t>(i)]);
    }
    if (p.Numbering == PFN_BULLET) {
      // The bullet as plain text serves readers that don't know \pn; the \pn group after it is
      // what makes our reader drop that text again.
      out += "{\\pntext\\f";
      AppendInt(out, std::find(fonts.begin(), fonts.end(), TFontKey{f.Face, WrittenCharset(f.Charset)}) - fonts.begin());
      out += "\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'95}}";
    }
    // Every paragraph goes on with a control word (\plain or \par), so no
    // delimiter follows: a blank after a group would be text.
    paraOpen = true;
  };

  size_t at = 0;
  for (const TRichRun& r : Fragment.Runs) {
    const TRichCharFormat& f = r.Format;
    // substr stops at the end of the text, and the position moves on by what was really taken, so
    // run lengths that add up to too much can't push it past the end.
    std::u16string_view text = std::u16string_view(Fragment.Text).substr(at, static_cast<size_t>(r.Length));
    at += text.size();
    bool formatWritten = false;
    auto writeFormat = [&]() {
      // \plain clears the previous run's effects, so only those that are on need writing.
      out += "\\plain\\f";
      AppendInt(out, std::find(fonts.begin(), fonts.end(), TFontKey{f.Face, WrittenCharset(f.Charset)}) - fonts.begin());
      out += "\\fs";
      // Twentieths of a point rounded to half-points: 240 gives 24, 205 gives 21. The minimum of 1
      // keeps the size from becoming zero.
      AppendInt(out, std::max(1, (f.Height + 5) / 10));
      if (f.Effects & CFE_BOLD) out += "\\b";
      if (f.Effects & CFE_ITALIC) out += "\\i";
      if (f.Effects & CFE_UNDERLINE) out += "\\ul";
      if (f.Effects & CFE_STRIKEOUT) out += "\\strike";
      if (f.Effects & CFE_PROTECTED) out += "\\protect";
      if (!(f.Effects & CFE_AUTOCOLOR)) {
        out += "\\cf";
        AppendInt(out, (std::find(colors.begin(), colors.end(), f.Color) - colors.begin()) + 1);
      }
      out += ' ';
      formatWritten = true;
    };
    size_t i = 0;
    while (i < text.size()) {
      if (!paraOpen) {
        openPara(f);
        // A break inside a run opens a new paragraph in mid-run, and the format is written again
        // after its \pard.
        formatWritten = false;
      }
      if (!formatWritten) writeFormat();
      const size_t cr = text.find(u'\r', i);
      const size_t end = cr == std::u16string_view::npos ? text.size() : cr;
      AppendText(out, text.substr(i, end - i));
      if (cr == std::u16string_view::npos) break;
      out += "\\par\r\n";
      ++para;
      paraOpen = false;
      i = cr + 1;
    }
  }
  // True when the text is empty or ends in '\r': the last, empty paragraph still needs its
  // properties. For "a\r" two \par are written, and the reader drops only the final one.
  if (!paraOpen) openPara(Fragment.Runs.empty() ? TRichCharFormat{} : Fragment.Runs.back().Format);
  out += "\\par\r\n}\r\n";
  return out;
}

std::string WriteRtf(const TRichTextDocument& Doc, int32_t Start, int32_t End) {
  return WriteRtf(Doc.Extract(Start, End));
}

}  // namespace ui
