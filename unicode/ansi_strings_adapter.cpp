/*
 * Presents a wide string list as an ANSI one by converting item texts on each call, in both
 * directions; nothing is cached, so changes to the wide list show at once. Single items use the
 * code page resolved by AdapterCodePage, while the plain stream methods hand the unresolved field
 * to their Ex forms, which resolve 0 themselves. Loading and saving each convert the whole text
 * before they touch the list or the stream.
 */
#include "unicode/ansi_strings_adapter.h"

#include <climits>

#include "platform/rtl/exceptions.h"
#include "unicode/code_page_text.h"
#include "unicode/tnt_strings.h"
#include "unicode/wide_platform.h"

TAnsiStringsForWideStringsAdapter::TAnsiStringsForWideStringsAdapter(TTntStrings* AWideStrings,
                                                                     Cardinal AAdapterCodePage)
    : FWideStrings(AWideStrings), FAdapterCodePage(AAdapterCodePage) {}

Cardinal TAnsiStringsForWideStringsAdapter::AdapterCodePage() const {
  return FAdapterCodePage == 0 ? SystemCodePage : FAdapterCodePage;
}

AnsiString TAnsiStringsForWideStringsAdapter::Get(Integer Index) const {
  return WideToCodePage(FWideStrings->Get(Index), AdapterCodePage());
}

Integer TAnsiStringsForWideStringsAdapter::GetCount() const { return FWideStrings->GetCount(); }
void TAnsiStringsForWideStringsAdapter::Clear() { FWideStrings->Clear(); }
void TAnsiStringsForWideStringsAdapter::Delete(Integer Index) { FWideStrings->Delete(Index); }

void TAnsiStringsForWideStringsAdapter::Insert(Integer Index, const AnsiString& S) {
  FWideStrings->Insert(Index, CodePageToWide(S, AdapterCodePage()));
}

void TAnsiStringsForWideStringsAdapter::Put(Integer Index, const AnsiString& S) {
  FWideStrings->Put(Index, CodePageToWide(S, AdapterCodePage()));
}

void* TAnsiStringsForWideStringsAdapter::GetObject(Integer Index) const {
  return FWideStrings->GetObject(Index);
}

void TAnsiStringsForWideStringsAdapter::PutObject(Integer Index, void* AObject) {
  FWideStrings->PutObject(Index, AObject);
}

void TAnsiStringsForWideStringsAdapter::SetUpdateState(bool Updating) {
  if (Updating) FWideStrings->BeginUpdate();
  else FWideStrings->EndUpdate();
}

void TAnsiStringsForWideStringsAdapter::LoadFromStream(TStream& Stream) {
  LoadFromStreamEx(Stream, FAdapterCodePage);
}

void TAnsiStringsForWideStringsAdapter::SaveToStream(TStream& Stream) const {
  SaveToStreamEx(Stream, FAdapterCodePage);
}

void TAnsiStringsForWideStringsAdapter::LoadFromStreamEx(TStream& Stream, Cardinal CodePage) {
  const Int64 size = Stream.GetSize() - Stream.GetPosition();
  // ReadBuffer takes its count as an Integer, so a longer remainder is refused before the cast
  // below could truncate it.
  if (size > INT_MAX) throw EReadError("Stream read error");
  // A position past the end gives a negative size, which counts as no bytes; the list then gets an
  // empty text.
  AnsiString bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // An unsupported code page throws here, before BeginUpdate, so the list keeps its items and no
  // update is left open.
  const WideString text = CodePageToWide(bytes, CodePage == 0 ? SystemCodePage : CodePage);
  FWideStrings->BeginUpdate();
  try {
    FWideStrings->SetTextStr(text);
  } catch (...) {
    // Balances BeginUpdate when SetTextStr throws, or the list would stay in its updating state.
    FWideStrings->EndUpdate();
    throw;
  }
  FWideStrings->EndUpdate();
}

void TAnsiStringsForWideStringsAdapter::SaveToStreamEx(TStream& Stream, Cardinal CodePage) const {
  const AnsiString bytes =
      WideToCodePage(FWideStrings->GetTextStr(), CodePage == 0 ? SystemCodePage : CodePage);
  // The limit applies to the converted bytes: in UTF-8 one UTF-16 unit can take three.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw EWriteError("Stream write error");
  if (!bytes.empty()) Stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}
