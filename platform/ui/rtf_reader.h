#pragma once
// Rich Text Format read into rich-text fragments.
//
// The reader takes what documents of this program and of common word
// processors hold: the font and colour tables, \plain, \b \i \ul \strike
// \protect \cf \fs \f, \pard, \ql \qr \qc \qj, \li \ri \fi \tx, \par \line
// \tab, \'hh in the document's code page (\ansicpg) or the font's charset,
// \uN with its \ucN fallback count, bullets (\pn \pnlvlblt), table cells as
// tabs and rows as paragraphs. Destinations it does not show (\* groups it
// does not know, style sheets, information, headers and footers, pictures,
// objects but for their results, field instructions) are read past. Bad
// input never fails: the reader takes what it can, nesting deeper than it
// keeps is read as text of the deepest group, and a document cut short ends
// where the data ends.
//
// Pure functions; thread-safe.

#include <string>
#include <string_view>

#include "platform/ui/rich_text_document.h"

namespace ui {

// Whether the data starts as RTF does ("{\rtf").
bool LooksLikeRtf(std::string_view Data);

// Reads RTF. Text outside any character formatting takes Base's face (when
// the document names no default font); sizes default to 12 points as RTF
// says. A final \par that only ends the document adds no empty paragraph.
TRichFragment ReadRtf(std::string_view Data, const TRichCharFormat& Base);

}  // namespace ui
