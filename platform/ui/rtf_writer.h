#pragma once
// Rich Text Format written from rich-text fragments: RTF 1 in code page
// 1250, with every character outside ASCII also given as \uN so that any
// reader gets the exact text; bullets as \pn with their \pntext for readers
// that know no numbering. Every paragraph, the last one too, ends with
// \par; the reader (rtf_reader.h) drops a final one.
//
// Pure functions; thread-safe.

#include <string>

#include "platform/ui/rich_text_document.h"

namespace ui {

std::string WriteRtf(const TRichFragment& Fragment);
// Writes [Start, End) of the document.
std::string WriteRtf(const TRichTextDocument& Doc, int32_t Start, int32_t End);

}  // namespace ui
