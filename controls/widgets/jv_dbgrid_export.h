#pragma once
// Exporting the rows of a data grid's dataset, column by column as the grid
// shows them, to a file; TJvDBGridHTMLExport writes one HTML page with a
// style sheet taken from the columns' fonts and colours.
//
// Failures of an export step are stored in LastExceptionMessage; with
// Silent (the default) OnException tells the program and the export goes
// on, otherwise the exception propagates. Cell text, captions and the
// document title are HTML-escaped, so field contents cannot break or inject
// markup.
//
// Not thread-safe: UI thread only.

#include <memory>
#include <vector>

#include "controls/base/jv_component.h"
#include "platform/rtl/strings.h"
#include "platform/ui/db_grids.h"

using TJvExportProgressEvent = TDelegate<void(TObject* Sender, Integer Min, Integer Max, Integer Position,
                                              const AnsiString& AText, bool& AContinue)>;

struct TJvExportColumn {
  bool Exported = false;
  bool HasField = false;
  TColumn* Column = nullptr;
  TField* Field = nullptr;
};

class TJvCustomDBGridExport : public TJvComponent {
  VELTO_CLASS(TJvCustomDBGridExport, TJvComponent)
 public:
  explicit TJvCustomDBGridExport(TComponent* AOwner);
  ~TJvCustomDBGridExport() override;

  // Fills the column list from the grid (visible columns are exported),
  // then exports, saves and closes. Answers whether the export ran through.
  bool ExportGrid();

  const AnsiString& GetCaption() const { return FCaption; }
  void SetCaption(const AnsiString& Value) { FCaption = Value; }
  TDBGrid* GetGrid() const { return FGrid; }
  void SetGrid(TDBGrid* Value);
  const AnsiString& GetFileName() const { return FFileName; }
  void SetFileName(const AnsiString& Value) { FFileName = Value; }
  bool GetSilent() const { return FSilent; }
  void SetSilent(bool Value) { FSilent = Value; }
  const AnsiString& GetLastExceptionMessage() const { return FLastExceptionMessage; }

  TJvExportProgressEvent OnProgress;
  TNotifyEvent OnException;

  static void DescribeClass(TClassBuilder<TJvCustomDBGridExport>& c);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual bool DoProgress(Integer Min, Integer Max, Integer Position, const AnsiString& Message);
  virtual bool DoExport() = 0;
  virtual void DoSave();
  virtual void DoClose() = 0;
  // Stores the current exception's message; rethrows unless Silent.
  void HandleException();

  std::vector<TJvExportColumn> FColumnList;

 private:
  AnsiString FCaption;
  TDBGrid* FGrid = nullptr;
  AnsiString FFileName;
  bool FSilent = true;
  AnsiString FLastExceptionMessage;
};

class TJvDBGridHTMLExport : public TJvCustomDBGridExport {
  VELTO_CLASS(TJvDBGridHTMLExport, TJvCustomDBGridExport)
 public:
  explicit TJvDBGridHTMLExport(TComponent* AOwner);
  ~TJvDBGridHTMLExport() override;

  bool GetIncludeColumnHeader() const { return FIncludeColumnHeader; }
  void SetIncludeColumnHeader(bool Value) { FIncludeColumnHeader = Value; }
  TStrings* GetHeader() const { return FHeader.get(); }
  void SetHeader(TStrings* Value) { if (Value) FHeader->Assign(*Value); }
  TStrings* GetFooter() const { return FFooter.get(); }
  void SetFooter(TStrings* Value) { if (Value) FFooter->Assign(*Value); }
  const AnsiString& GetDocTitle() const { return FDocTitle; }
  void SetDocTitle(const AnsiString& Value) { FDocTitle = Value; }
  // The document of the last export (one entry per added piece).
  TStrings* GetDocument() const { return FDocument.get(); }

  static void DescribeClass(TClassBuilder<TJvDBGridHTMLExport>& c);

 protected:
  bool DoExport() override;
  void DoSave() override;
  void DoClose() override {}

 private:
  std::unique_ptr<TStringList> FDocument;
  std::unique_ptr<TStringList> FHeader;
  std::unique_ptr<TStringList> FFooter;
  bool FIncludeColumnHeader = true;
  AnsiString FDocTitle;
};

// An 8-value table-format type whose identifiers "wdTableFormatGrid1" to
// "wdTableFormatGrid8" stand for 16 to 23; the conversions are registered
// when the program starts, so that form resources and property text may
// name the values.
PTypeInfo TypeInfoTJvTableFormat();

namespace widgets {
// "#rrggbb" digits of a colour (lower-case, no "#").
AnsiString HtmlColor(TColor Color);
// The HTML font size (1..7) of a point size; the sign is ignored.
Integer HtmlFontSize(Integer PointSize);
// & < > and " as entities.
AnsiString HtmlEscape(const AnsiString& Text);
// The face after the system's font substitution (unchanged when none).
AnsiString SubstitutedFontFace(const AnsiString& Face);
}  // namespace widgets
