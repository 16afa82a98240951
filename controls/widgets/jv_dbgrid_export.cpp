/*
 * Turns the rows of a grid's dataset into an HTML page and saves it to a file. ExportGrid checks
 * the grid, lists its columns and then calls DoExport, DoSave and DoClose in that order; the HTML
 * class builds its document in the first and writes it in the second. Errors from these steps end
 * in HandleException, which stores the message and rethrows or reports it. The free functions
 * supply colours, font sizes, escaping and font names for the markup.
 */
#include "controls/widgets/jv_dbgrid_export.h"

#include <cstdio>
#include <cstdlib>

#include "controls/base/util/unit_versioning.h"
#include "platform/db/dataset.h"
#include "platform/os/registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/ui/graphics.h"

namespace widgets {

AnsiString HtmlColor(TColor Color) {
  // System colours are resolved to real ones first. Red sits in the lowest byte, so 0x0000FF gives
  // "ff0000". The buffer holds six digits and the closing null.
  const COLORREF rgb = ColorToRGB(Color);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.2x%.2x%.2x", static_cast<unsigned>(rgb & 0xFF),
                static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>((rgb >> 16) & 0xFF));
  return buf;
}

Integer HtmlFontSize(Integer PointSize) {
  // A font size may be negative, and only its amount counts: -13 falls in the band up to 17 and
  // gives 4.
  const Integer s = std::abs(PointSize);
  if (s < 9) return 1;
  if (s <= 10) return 2;
  if (s <= 12) return 3;
  if (s <= 17) return 4;
  if (s <= 23) return 5;
  if (s <= 35) return 6;
  return 7;
}

AnsiString HtmlEscape(const AnsiString& Text) {
  AnsiString r;
  r.reserve(Text.size());
  // Each input character is handled once, so the "&" of an entity just added isn't escaped again:
  // "a<b" becomes "a&lt;b". Text that is already escaped must not be passed in a second time.
  for (char ch : Text) {
    switch (ch) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += ch;
    }
  }
  return r;
}

// Every failure, from a missing key to a value of another type, falls back to the face that was
// asked for.
AnsiString SubstitutedFontFace(const AnsiString& Face) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", 0,
                    KEY_READ, &key) != 0)
    return Face;
  AnsiString result = Face;
  DWORD type = 0, size = 0;
  // The first query gets only the type and size, and the second fills a buffer of that size.
  if (RegQueryValueExA(key, Face.c_str(), nullptr, &type, nullptr, &size) == 0 && type == REG_SZ && size > 0) {
    std::string buf(size, '\0');
    if (RegQueryValueExA(key, Face.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) == 0) {
      // Registry strings may come with or without a closing null, so the text is cut at the first
      // null if there is one.
      buf.resize(buf.find('\0') == std::string::npos ? buf.size() : buf.find('\0'));
      if (!buf.empty()) result = buf;
    }
  }
  RegCloseKey(key);
  return result;
}

}  // namespace widgets

namespace {

const char* AlignWord(TAlignment A) {
  switch (A) {
    case taRightJustify: return "right";
    case taCenter: return "center";
    default: return "left";
  }
}

// Each part ends with "; " so that it can be set in front of the next declaration in a style rule;
// a plain font gives an empty text.
AnsiString FontStyleWords(TFontStyles S) {
  AnsiString r;
  if (S.Contains(fsBold)) r += "FONT-WEIGHT: bold; ";
  if (S.Contains(fsItalic)) r += "FONT-STYLE: italic; ";
  const bool u = S.Contains(fsUnderline), k = S.Contains(fsStrikeOut);
  // Both lines must share one declaration, because a second TEXT-DECORATION would replace the
  // first.
  if (u && k) r += "TEXT-DECORATION: underline line-through; ";
  else if (u) r += "TEXT-DECORATION: underline; ";
  else if (k) r += "TEXT-DECORATION: line-through; ";
  return r;
}

// Text goes into the markup unchanged, so the caller has to escape it first. Bold becomes the
// innermost tag and the font tag encloses them all.
AnsiString FontText(TFont* F, const AnsiString& Text) {
  AnsiString r = Text;
  const TFontStyles s = F->GetStyle();
  if (s.Contains(fsBold)) r = "<b>" + r + "</b>";
  if (s.Contains(fsItalic)) r = "<i>" + r + "</i>";
  if (s.Contains(fsUnderline)) r = "<u>" + r + "</u>";
  if (s.Contains(fsStrikeOut)) r = "<s>" + r + "</s>";
  return "<font face=\"" + widgets::HtmlEscape(widgets::SubstitutedFontFace(F->GetName())) + "\" color=\"#" +
         widgets::HtmlColor(F->GetColor()) + "\" size=\"" + std::to_string(widgets::HtmlFontSize(F->GetSize())) +
         "\">" + r + "</font>";
}

// Every occurrence of What (ASCII case ignored) replaced by With.
AnsiString ReplaceAllNoCase(const AnsiString& S, const AnsiString& What, const AnsiString& With) {
  // An empty search text would be found at every position without moving on, and the loop would
  // never end.
  if (What.empty()) return S;
  auto lower = [](AnsiString t) {
    for (auto& c : t)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
  };
  // Lowering ASCII letters keeps the length, so positions found in the lowered copy are valid in
  // S, whose own spelling is kept in the result.
  const AnsiString ls = lower(S), lw = lower(What);
  AnsiString r;
  size_t pos = 0;
  for (;;) {
    const size_t f = ls.find(lw, pos);
    if (f == AnsiString::npos) break;
    r.append(S, pos, f - pos);
    r += With;
    // Goes on after the match in S, so the inserted text is never searched. For "#STYLE" in
    // "a#StyleB" the match is at 1 and the search resumes at 7, leaving "B".
    pos = f + What.size();
  }
  r.append(S, pos, AnsiString::npos);
  return r;
}

}  // namespace

// --- TJvCustomDBGridExport

TJvCustomDBGridExport::TJvCustomDBGridExport(TComponent* AOwner) : TJvComponent(AOwner) {}
TJvCustomDBGridExport::~TJvCustomDBGridExport() = default;

void TJvCustomDBGridExport::SetGrid(TDBGrid* Value) {
  if (FGrid == Value) return;
  // The old grid is released before the new one is watched, so that only the current grid's
  // removal is reported here.
  if (FGrid) FGrid->RemoveFreeNotification(this);
  FGrid = Value;
  if (FGrid) FGrid->FreeNotification(this);
}

void TJvCustomDBGridExport::Notification(TComponent* AComponent, TOperation Operation) {
  TJvComponent::Notification(AComponent, Operation);
  // Clears the pointer when the grid is destroyed first; a later export then reports that no grid
  // is assigned.
  if (Operation == opRemove && AComponent == FGrid) FGrid = nullptr;
}

bool TJvCustomDBGridExport::DoProgress(Integer Min, Integer Max, Integer Position, const AnsiString& Message) {
  // Without a handler the export continues; a handler stops it by setting the flag to false.
  bool cont = true;
  if (OnProgress) OnProgress(this, Min, Max, Position, Message, cont);
  return cont;
}

void TJvCustomDBGridExport::DoSave() {
  // Removes an earlier file of that name. A derived class calls this before it writes its own.
  if (!FFileName.empty()) std::remove(FFileName.c_str());
}

// Call this only from within a catch block: it rethrows the current exception to learn its type
// and message.
void TJvCustomDBGridExport::HandleException() {
  try {
    throw;
  } catch (const Exception& e) {
    FLastExceptionMessage = e.Message;
  } catch (const std::exception& e) {
    FLastExceptionMessage = e.what();
  }
  // The inner handler has ended by now, so this passes on the exception that the caller caught,
  // with its original type.
  if (!FSilent) throw;
  if (OnException) OnException(this);
}

bool TJvCustomDBGridExport::ExportGrid() {
  // The list is rebuilt for each export, so changes to the grid's columns since the last one are
  // picked up.
  FColumnList.clear();
  bool ok = false;
  try {
    if (!FGrid) throw Exception("Grid not assigned");
    TDataSource* src = FGrid->GetDataSource();
    if (!src || !src->GetDataSet() || !src->GetDataSet()->GetActive()) throw Exception("Dataset not active");
    TDBGridColumns* cols = FGrid->GetColumns();
    for (Integer i = 0; i < cols->GetCount(); ++i) {
      TJvExportColumn e;
      e.Column = cols->GetItem(i);
      e.Field = e.Column->GetField();
      e.HasField = e.Field != nullptr;
      // Hidden columns stay in the list and are only marked, so a list index equals the column's
      // index in the grid.
      e.Exported = e.Column->GetVisible();
      FColumnList.push_back(e);
    }
    ok = DoExport();
    // The file is written whatever DoExport returned; only an exception prevents it.
    DoSave();
    DoClose();
  } catch (...) {
    HandleException();
    return false;
  }
  return ok;
}

void TJvCustomDBGridExport::DescribeClass(TClassBuilder<TJvCustomDBGridExport>& c) {
  c.Property("Caption", &TJvCustomDBGridExport::GetCaption, &TJvCustomDBGridExport::SetCaption);
  c.Property("Grid", &TJvCustomDBGridExport::GetGrid, &TJvCustomDBGridExport::SetGrid);
  c.Property("FileName", &TJvCustomDBGridExport::GetFileName, &TJvCustomDBGridExport::SetFileName);
  c.Property("OnProgress", &TJvCustomDBGridExport::OnProgress);
}

// --- TJvDBGridHTMLExport

TJvDBGridHTMLExport::TJvDBGridHTMLExport(TComponent* AOwner)
    : TJvCustomDBGridExport(AOwner),
      FDocument(std::make_unique<TStringList>()),
      FHeader(std::make_unique<TStringList>()),
      FFooter(std::make_unique<TStringList>()),
      FDocTitle("Grid to HTML Export") {
  // The caption is also the message passed with each progress call.
  SetCaption("Exporting to HTML...");
  // DoExport replaces the two placeholders, <#TITLE> and #STYLE. A header set by the program
  // without #STYLE gives a page without the style rules.
  FHeader->Add("<html><head><title><#TITLE></title>");
  FHeader->Add("<style type=text/css>");
  FHeader->Add("#STYLE");
  FHeader->Add("</style>");
  FHeader->Add("</head><body>");
  FFooter->Add("</body></html>");
}

TJvDBGridHTMLExport::~TJvDBGridHTMLExport() = default;

bool TJvDBGridHTMLExport::DoExport() {
  FDocument->Clear();
  // One pass over the columns builds both the heading row and the style rules, as both need the
  // same visible columns.
  AnsiString style, titleRow = "<tr>";
  for (size_t i = 0; i < FColumnList.size(); ++i) {
    const TJvExportColumn& e = FColumnList[i];
    if (!e.Exported) continue;
    TColumnTitle* t = e.Column->GetTitle();
    titleRow += Format("<th bgcolor=\"#%s\" align=\"%s\">%s</th>",
                       {widgets::HtmlColor(t->GetColor()), AnsiString(AlignWord(e.Column->GetAlignment())),
                        FontText(t->GetFont(), widgets::HtmlEscape(t->GetCaption()))});
    TFont* f = e.Column->GetFont();
    // Rules are numbered by list index, so hidden columns leave gaps: with the second of three
    // columns hidden, the numbers are 0 and 2.
    style += Format(".Column%d {FONT-FAMILY: %s; FONT-SIZE: %dpt; %s TEXT-ALIGN: %s; COLOR: #%s; BACKGROUND: #%s;}",
                    {static_cast<Integer>(i), widgets::SubstitutedFontFace(f->GetName()), f->GetSize(),
                     FontStyleWords(f->GetStyle()), AnsiString(AlignWord(e.Column->GetAlignment())),
                     widgets::HtmlColor(f->GetColor()), widgets::HtmlColor(e.Column->GetColor())}) +
             "\r\n";
  }
  titleRow += "</tr>";
  AnsiString header;
  // The header lines are joined into a single document entry before the placeholders are replaced.
  for (Integer i = 0; i < FHeader->GetCount(); ++i) {
    if (i > 0) header += "\r\n";
    header += FHeader->Get(i);
  }
  header = ReplaceAllNoCase(header, "<#TITLE>", widgets::HtmlEscape(FDocTitle));
  header = ReplaceAllNoCase(header, "#STYLE", style);
  FDocument->Add(header);
  FDocument->Add("<table width=\"90%\" border=\"1\" cellspacing=\"0\" cellpadding=\"0\">");
  // The style rules are written even when the heading row is left out.
  if (FIncludeColumnHeader) FDocument->Add(titleRow);

  TDataSet* ds = GetGrid()->GetDataSource()->GetDataSet();
  const Integer max = ds->RecordCount();
  Integer position = 0;
  DoProgress(0, max, 0, GetCaption());
  // Keeps the grid from following each step through the records. Both ways out below enable the
  // controls again.
  ds->DisableControls();
  // Declared outside the try block so that the handler can use it to go back to the starting
  // record.
  TBookmark bm;
  try {
    bm = ds->GetBookmark();
    ds->First();
    while (!ds->Eof()) {
      AnsiString row = "<tr>";
      for (size_t i = 0; i < FColumnList.size(); ++i) {
        const TJvExportColumn& e = FColumnList[i];
        if (!e.Exported) continue;
        // A missing field, a null and an empty text all keep this non-breaking space, so the cell
        // is never empty.
        AnsiString text = "&nbsp;";
        try {
          if (e.HasField && e.Field && !e.Field->IsNull()) {
            const AnsiString s = e.Field->GetAsString();
            if (!s.empty()) text = widgets::HtmlEscape(s);
          }
        } catch (...) {
          // When silent, a field that can't be read leaves its cell blank and the row goes on.
          // Otherwise the exception leaves the loop for the outer handler.
          HandleException();
        }
        row += Format("<td class=\"column%d\">%s</td>", {static_cast<Integer>(i), text});
      }
      row += "</tr>";
      FDocument->Add(row);
      ds->Next();
      ++position;
      // A request to stop jumps to the end of the data, which ends the loop. The table and footer
      // are still added, so the rows collected so far form a complete page.
      if (!DoProgress(0, max, position, GetCaption())) ds->Last();
    }
    FDocument->Add("</table>");
    for (Integer i = 0; i < FFooter->GetCount(); ++i) FDocument->Add(FFooter->Get(i));
    DoProgress(0, max, max, GetCaption());
  } catch (...) {
    // Puts the user's record back and enables the controls before the error travels on to
    // ExportGrid.
    if (!bm.empty() && ds->BookmarkValid(bm)) ds->GotoBookmark(bm);
    ds->EnableControls();
    throw;
  }
  if (!bm.empty() && ds->BookmarkValid(bm)) ds->GotoBookmark(bm);
  ds->FreeBookmark(bm);
  ds->EnableControls();
  return true;
}

void TJvDBGridHTMLExport::DoSave() {
  // The base class deletes the old file, so it has to run before the new one is saved.
  TJvCustomDBGridExport::DoSave();
  FDocument->SaveToFile(GetFileName());
}

void TJvDBGridHTMLExport::DescribeClass(TClassBuilder<TJvDBGridHTMLExport>& c) {
  // The default named here agrees with the member's initial value; change both together.
  c.Property("IncludeColumnHeader", &TJvDBGridHTMLExport::GetIncludeColumnHeader,
             &TJvDBGridHTMLExport::SetIncludeColumnHeader)
      .Default(true);
  c.Property("Header", &TJvDBGridHTMLExport::GetHeader, &TJvDBGridHTMLExport::SetHeader);
  c.Property("Footer", &TJvDBGridHTMLExport::GetFooter, &TJvDBGridHTMLExport::SetFooter);
  c.Property("DocTitle", &TJvDBGridHTMLExport::GetDocTitle, &TJvDBGridHTMLExport::SetDocTitle);
}

namespace {

// A constant expression, so the table is ready when the registration at the end runs during
// program start.
constexpr TIdentMapEntry kTableFormats[] = {
    {16, "wdTableFormatGrid1"}, {17, "wdTableFormatGrid2"}, {18, "wdTableFormatGrid3"},
    {19, "wdTableFormatGrid4"}, {20, "wdTableFormatGrid5"}, {21, "wdTableFormatGrid6"},
    {22, "wdTableFormatGrid7"}, {23, "wdTableFormatGrid8"},
};

}  // namespace

PTypeInfo TypeInfoTJvTableFormat() {
  // Created and registered once, on the first call, so other start-up code may ask for the type
  // before this unit's own variables are set.
  static const PTypeInfo t = [] {
    PTypeInfo f = DefineIntegerType("TJvTableFormat", otSLong, 16, 23);
    // Both directions read the same table, so a new entry serves reading and writing alike, but
    // the bounds 16 and 23 above must then be widened too.
    RegisterIntegerConsts(
        f, [](std::string_view ident, Integer& v) { return IdentToInt(ident, v, kTableFormats); },
        [](Integer v, std::string& ident) { return IntToIdent(v, ident, kTableFormats); });
    return f;
  }();
  return t;
}

namespace {
// This unit has no registered name of its own: the record carries our source
// file's name with a neutral revision and date.
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("jv_dbgrid_export.cpp"));
// The identifier conversions, with the unit.
const PTypeInfo gTableFormat = TypeInfoTJvTableFormat();
}  // namespace
