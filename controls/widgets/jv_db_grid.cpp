/*
 * Implements a database grid on top of TJvExDBGrid, adding title buttons with sort markers,
 * multiple selection, fixed data columns, automatic widths, hints, stored layouts and its own cell
 * painting. Two numberings run side by side: grid cells count the indicator column and title row,
 * data columns and records do not, and GetIndicatorOffset and GetTitleOffset convert between them.
 * A title press starts tracking in MouseDown, MouseMove follows it and MouseUp delivers the click,
 * which changes the sorted field and marker that painting reads. Layout and width changes run
 * through the same width passes. Where another row's data is needed, the data link's active record
 * is moved for a moment and put back.
 */
#include "controls/widgets/jv_db_grid.h"

#include <algorithm>
#include <cmath>

#include "controls/base/util/unit_versioning.h"
#include "controls/base/jv_resources.h"
#include "controls/base/jv_text_helpers.h"
#include "platform/classes/reflection.h"
#include "platform/db/dataset.h"
#include "platform/db/index_defs.h"
#include "platform/rtl/strings.h"
#include "controls/widgets/jv_db_grid_columns_engine.h"
#include "controls/widgets/jv_db_utils.h"
#include "controls/widgets/jv_dbgrid_export.h"
#include "controls/widgets/jv_select_columns.h"
#include "controls/widgets/widget_bitmaps.h"
#include "controls/base/jv_bitmap_helpers.h"
#include "platform/classes/form_reader.h"
#include "platform/classes/class_registry.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/dialogs.h"

namespace {

bool SameTextAscii(const AnsiString& A, const AnsiString& B) {
  // Comparing the lengths first keeps the index inside B. The cast to unsigned char is needed
  // because tolower is undefined for the negative values that a plain char above 127 can have.
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// Whether FieldName is one of the ';'-separated fields of an index.
bool IndexHasField(const AnsiString& Fields, const AnsiString& FieldName) {
  size_t start = 0;
  // The test is <= so that the last part is looked at too. "Name; City" gives "Name" and, trimmed,
  // "City"; after that, start is one past the size and the loop ends. Whole parts are compared, so
  // "Nam" does not match.
  while (start <= Fields.size()) {
    size_t end = Fields.find(';', start);
    if (end == AnsiString::npos) end = Fields.size();
    AnsiString part = Fields.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (SameTextAscii(part, FieldName)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// --- TJvSelectDialogColumnStrings

TJvSelectDialogColumnStrings::TJvSelectDialogColumnStrings()
    : Caption(jvres::RsJvDBGridSelectTitle),
      RealNamesOption(jvres::RsJvDBGridSelectOption),
      OK(jvres::RsJvDBGridSelectOK),
      NoSelectionWarning(jvres::RsJvDBGridSelectWarning) {}

void TJvSelectDialogColumnStrings::Assign(TPersistent* Source) {
  // A null or differently typed source fails the cast and is left to the base class.
  if (auto* s = dynamic_cast<TJvSelectDialogColumnStrings*>(Source)) {
    Caption = s->Caption;
    RealNamesOption = s->RealNamesOption;
    OK = s->OK;
    NoSelectionWarning = s->NoSelectionWarning;
    return;
  }
  TPersistent::Assign(Source);
}

void TJvSelectDialogColumnStrings::DescribeClass(TClassBuilder<TJvSelectDialogColumnStrings>& c) {
  c.Property("Caption", &TJvSelectDialogColumnStrings::Caption);
  c.Property("RealNamesOption", &TJvSelectDialogColumnStrings::RealNamesOption);
  c.Property("OK", &TJvSelectDialogColumnStrings::OK);
  c.Property("NoSelectionWarning", &TJvSelectDialogColumnStrings::NoSelectionWarning);
}

// --- TJvDBGrid

TJvDBGrid::TJvDBGrid(TComponent* AOwner)
    : TJvExDBGrid(AOwner),
      FSelectColumnsDialogStrings(std::make_unique<TJvSelectDialogColumnStrings>()),
      FIniLink(std::make_unique<TJvIniLink>()),
      FControls(std::make_unique<TJvDBGridControls>(this)) {
  // Both handlers capture this, which holds because the link is a member of the grid and goes away
  // with it.
  FIniLink->OnSave = [this](TObject*) { SaveLayout(); };
  FIniLink->OnLoad = [this](TObject*) { RestoreLayout(); };
  // The platform's cell-text drawing stays off: cells are drawn here.
  TCustomDBGrid::SetDefaultDrawing(false);
  SetDBOptions(TDBGridOptions{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                              dgConfirmDelete, dgCancelOnExit});
  FRowsHeight = GetDefaultRowHeight();
  FTitleRowHeight = GetRowHeights(0);
}

TJvDBGrid::~TJvDBGrid() {
  // An external control outlives the grid: it gets its own messages back.
  if (FCurrentControl) {
    FCurrentControl->WindowProc = FOldControlWndProc;
    FCurrentControl->RemoveFreeNotification(this);
  }
  // Without this the popup, when freed later, would notify a grid that no longer exists.
  if (FTitlePopup) FTitlePopup->RemoveFreeNotification(this);
}

TDBGridOptions TJvDBGrid::GetDBOptions() const {
  TDBGridOptions o = TJvExDBGrid::GetDBOptions();
  // FMultiSelect is the one record of this option. SetDBOptions holds it back from the base class,
  // so the base's own answer must not be used, and the platform's selection does not run beside
  // the one here.
  o = o - TDBGridOptions{dgMultiSelect};
  if (FMultiSelect) o = o + TDBGridOptions{dgMultiSelect};
  return o;
}

void TJvDBGrid::SetDBOptions(TDBGridOptions Value) {
  TJvExDBGrid::SetDBOptions(Value - TDBGridOptions{dgMultiSelect});
  // The grid options are derived anew on each call, row sizing from FRowResize and the fixed lines
  // from the data lines. That is why several setters call SetDBOptions(GetDBOptions()) with
  // nothing changed: it brings the derived options up to date.
  TGridOptions g = GetOptions();
  if (FRowResize) g = g + TGridOptions{goRowSizing};
  else g = g - TGridOptions{goRowSizing};
  if (!Value.Contains(dgColLines)) g = g - TGridOptions{goFixedVertLine};
  if (!Value.Contains(dgRowLines)) g = g - TGridOptions{goFixedHorzLine};
  SetOptions(g);
  SetMultiSelect(Value.Contains(dgMultiSelect));
}

void TJvDBGrid::SetSortMarker(TSortMarker Value) {
  if (FSortMarker == Value) return;
  FSortMarker = Value;
  Invalidate();
}

void TJvDBGrid::SetSortedField(const AnsiString& Value) {
  if (FSortedField == Value) return;
  FSortedField = Value;
  Invalidate();
}

Integer TJvDBGrid::GetFixedCols() const { return FFixedCols; }

void TJvDBGrid::SetFixedCols(Integer Value) {
  // The count covers data columns, without the indicator. It is kept even when it cannot be
  // applied yet, and the layout methods apply it later.
  FFixedCols = std::max<Integer>(0, Value);
  ApplyFixedCols();
}

void TJvDBGrid::ApplyFixedCols() {
  if (!FDataLink->Active()) return;
  // The base class counts the indicator as fixed too: with an indicator and two fixed data columns
  // this is 3. A count that would leave no scrolling column is not applied. Afterwards the current
  // cell is moved out of the fixed area if it lies there.
  const Integer want = GetIndicatorOffset() + FFixedCols;
  if (want < GetColCount()) TCustomGrid::SetFixedCols(want);
  if (GetCol() < TCustomGrid::GetFixedCols()) SetCol(TCustomGrid::GetFixedCols());
}

Integer TJvDBGrid::FirstNonFixedCol() const {
  // Skips hidden columns that follow the fixed ones. If all the rest are hidden, the result can be
  // one past the last column, and so LayoutChanged and ColWidthsChanged clamp it before they
  // scroll.
  Integer c = GetIndicatorOffset() + FFixedCols;
  while (c < GetColCount() && c - GetIndicatorOffset() < FColumns->GetCount() &&
         !FColumns->GetItem(c - GetIndicatorOffset())->Showing())
    ++c;
  return c;
}

void TJvDBGrid::SetMultiSelect(bool Value) {
  if (FMultiSelect == Value) return;
  FMultiSelect = Value;
  // The selection must go with the mode: Ctrl+Delete in KeyDown looks at the bookmarks alone, so
  // rows left in the list would still be deleted after multiple selection was turned off.
  if (!Value) FBookmarks->Clear();
  Invalidate();
}

void TJvDBGrid::SetShowGlyphs(bool Value) {
  FShowGlyphs = Value;
  Invalidate();
}

void TJvDBGrid::SetTitleButtons(bool Value) {
  FTitleButtons = Value;
  Invalidate();
  SetDBOptions(GetDBOptions());
}

void TJvDBGrid::SetAlternateRowColor(TColor Value) {
  FAlternateRowColor = Value;
  Invalidate();
}

void TJvDBGrid::SetAlternateRowFontColor(TColor Value) {
  FAlternateRowFontColor = Value;
  Invalidate();
}

void TJvDBGrid::SetTitleArrow(bool Value) {
  FTitleArrow = Value;
  Invalidate();
}

void TJvDBGrid::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Invalidate();
}

void TJvDBGrid::SetMaxColumnWidth(Integer Value) {
  FMaxColumnWidth = Value;
  DoMaxColumnWidth();
}

void TJvDBGrid::SetMinColumnWidth(Integer Value) {
  FMinColumnWidth = Value;
  DoMinColumnWidth();
}

void TJvDBGrid::SetAutoSizeColumns(bool Value) {
  FAutoSizeColumns = Value;
  DoAutoSizeColumns();
}

void TJvDBGrid::SetAutoSizeColumnIndex(Integer Value) {
  FAutoSizeColumnIndex = Value;
  DoAutoSizeColumns();
}

void TJvDBGrid::SetAutoSizeRows(bool Value) {
  FAutoSizeRows = Value;
  // Automatic row heights and sizing by hand exclude each other. Turning this on switches row
  // sizing off, and SetRowResize stores false while this is on, so a caller who wants row sizing
  // must turn this off first.
  if (Value) FRowResize = false;
  SetDBOptions(GetDBOptions());
  LayoutChanged();
}

void TJvDBGrid::SetRowResize(bool Value) {
  FRowResize = Value && !FAutoSizeRows;
  SetDBOptions(GetDBOptions());
}

void TJvDBGrid::SetRowsHeight(Integer Value) {
  FRowsHeight = Value;
  // The value is remembered even when it is not applied, as with automatic heights or a value of 0
  // or less.
  if (FAutoSizeRows || Value <= 0) return;
  SetDefaultRowHeight(Value);
  // Setting the default height gives every row that height, the title row included, so the title's
  // own height has to be set again afterwards.
  if (GetDBOptions().Contains(dgTitles) && FTitleRowHeight > 0) SetRowHeights(0, FTitleRowHeight);
  LayoutChanged();
}

void TJvDBGrid::SetTitleRowHeight(Integer Value) {
  FTitleRowHeight = Value;
  if (!FAutoSizeRows && Value > 0 && GetDBOptions().Contains(dgTitles)) SetRowHeights(0, Value);
}

void TJvDBGrid::Loaded() {
  // The edit controls are found by name among the owner's components, which can be relied on only
  // once the whole form has been loaded.
  TJvExDBGrid::Loaded();
  // External edit controls show only while they edit a cell.
  for (Integer i = 0; i < FControls->GetCount(); ++i)
    if (TComponent* owner = GetOwner())
      if (auto* c = dynamic_cast<TControl*>(owner->FindComponent(FControls->GetItem(i)->ControlName))) c->Hide();
  DoAutoSizeColumns();
}

void TJvDBGrid::DefineProperties(TFiler* Filer) {
  TJvExDBGrid::DefineProperties(Filer);
  // Accepts two Boolean properties in form data and turns them into colours: true gives light grey
  // stripes or black text, false gives clNone. With no writer and a false last argument they are
  // read but not written.
  Filer->DefineProperty(
      "AlternRowColor", [this](TReader& R) { SetAlternateRowColor(R.ReadBoolean() ? TColor(0xCCCCCC) : clNone); },
      nullptr, false);
  Filer->DefineProperty(
      "AlternRowFontColor", [this](TReader& R) { SetAlternateRowFontColor(R.ReadBoolean() ? clBlack : clNone); },
      nullptr, false);
}

bool TJvDBGrid::HintShow(THintInfo& HintInfo) {
  const bool r = TJvExDBGrid::HintShow(HintInfo);
  // From here on the base class's result is returned unchanged; the code below only fills in the
  // hint's text, time and place.
  if ((!FShowTitleHint && !FShowCellHint) || !FDataLink->Active()) return r;
  const TGridCoord cell = MouseCoord(HintInfo.CursorPos.X, HintInfo.CursorPos.Y);
  const Integer d = cell.X - GetIndicatorOffset();
  if (cell.Y < 0 || d < 0 || d >= FColumns->GetCount()) return r;
  TColumn* col = FColumns->GetItem(d);
  TField* field = col->GetField();
  const TRect rect = CellRect(cell.X, cell.Y);
  const bool title = cell.Y < GetTitleOffset();
  AnsiString text;
  bool isTitleHint = false;
  if (title && FShowTitleHint && field) {
    text = field->GetFieldName();
    isTitleHint = true;
  } else if (FShowCellHint) {
    if (title) {
      text = col->GetTitle()->GetCaption();
    } else if (field && !field->IsBlob()) {
      // A field answers for the link's active record, so that is set to the row under the pointer
      // for the one read and then put back. Left changed, the grid would go on working with the
      // wrong record.
      const Integer old = FDataLink->ActiveRecord();
      FDataLink->SetActiveRecord(cell.Y - GetTitleOffset());
      text = field->GetDisplayText();
      FDataLink->SetActiveRecord(old);
    }
    // A text that fits its cell needs no hint.
    TCanvas* c = GetCanvas();
    c->GetFont()->Assign(title ? col->GetTitle()->GetFont() : col->GetFont());
    const TSize ext = c->TextExtent(text);
    // In a cell 64 pixels wide a text of up to 61 pixels counts as fitting, if its height fits as
    // well, and its hint is dropped. The field name shown as a title hint does not come through
    // here and is shown even if it would fit.
    if (ext.cy + 2 < rect.Bottom - rect.Top && ext.cx < rect.Right - rect.Left - 2) text.clear();
  }
  // A quarter of a second for each character: 20 characters stay for 5000 ms, unless the time
  // already set is longer.
  Integer timeout = std::max<Integer>(HintInfo.HideTimeout, 250 * static_cast<Integer>(text.size()));
  // The handler runs before the text and time are stored, and also when the text is empty. A title
  // caption shown because it does not fit counts as a cell hint here.
  if (isTitleHint && OnShowTitleHint) OnShowTitleHint(this, field, text, timeout);
  else if (!isTitleHint && OnShowCellHint) OnShowCellHint(this, field, text, timeout);
  HintInfo.HintStr = text;
  HintInfo.HideTimeout = timeout;
  HintInfo.CursorRect = rect;
  if (!text.empty()) HintInfo.HintPos = ClientToScreen(TPoint{rect.Left, rect.Top});
  return r;
}

void RegisterJvDBGridClasses() {
  LinkDBGridColumnsEngine();
  RegisterClasses({TJvExDBGrid::StaticClass(), TJvDBGrid::StaticClass(), TJvDBGridHTMLExport::StaticClass()});
}

void TJvDBGrid::LayoutChanged() {
  // Read before the base class lays the grid out, which can move the left column. It is then put
  // back, but not inside the fixed columns and not past the last column.
  const Integer oldLeft = GetLeftCol();
  TJvExDBGrid::LayoutChanged();
  if (FDataLink && FDataLink->Active() && FFixedCols > 0) {
    ApplyFixedCols();
    SetLeftCol(std::min(std::max(FirstNonFixedCol(), oldLeft), GetColCount() - 1));
  }
  // The limit passes do nothing while columns size themselves, and the last pass does nothing
  // otherwise, so all three can be called without asking which mode is on.
  DoMinColumnWidth();
  DoMaxColumnWidth();
  DoAutoSizeColumns();
}

void TJvDBGrid::ColWidthsChanged() {
  TJvExDBGrid::ColWidthsChanged();
  if (FDataLink && FDataLink->Active() && FFixedCols > 0) {
    const Integer oldLeft = GetLeftCol();
    SetLeftCol(std::min(std::max(FirstNonFixedCol(), oldLeft), GetColCount() - 1));
  }
  DoMinColumnWidth();
  DoMaxColumnWidth();
  DoAutoSizeColumns();
}

void TJvDBGrid::SetColumnAttributes() {
  TJvExDBGrid::SetColumnAttributes();
  ApplyFixedCols();
}

void TJvDBGrid::Scroll(Integer Distance) {
  TJvExDBGrid::Scroll(Distance);
  // Stripes belong to rows, not to records: a scroll repaints them all.
  if (FAlternateRowColor != clNone || FAlternateRowFontColor != clNone) Invalidate();
}

void TJvDBGrid::TopLeftChanged() {
  TJvExDBGrid::TopLeftChanged();
  if (GetDBOptions().Contains(dgRowSelect)) InvalidateRow(GetRow());
  // A pressed title may have moved from under the pointer, so the press is given up and no click
  // follows.
  StopTracking();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
  // The external control follows its cell.
  if (TWinControl* c = FCurrentControl) {
    // The control's parent need not be the grid, so the cell's corner goes through screen
    // coordinates into the parent's. A cell scrolled out of view has an empty rectangle, and the
    // control is hidden with it.
    const TRect r = CellRect(GetCol(), GetRow());
    if (r.Width() <= 0 || r.Height() <= 0) {
      HideCurrentControl();
    } else {
      TPoint p = ClientToScreen(TPoint{r.Left, r.Top});
      if (TWinControl* parent = c->GetParent()) p = parent->ScreenToClient(p);
      c->SetBounds(p.X, p.Y, c->GetWidth(), c->GetHeight());
    }
  }
  NotifyLayoutChange(lcTopLeftChanged);
}

void TJvDBGrid::MouseLeave(TControl* AControl) {
  if (InState(csDesigning)) return;
  TJvExDBGrid::MouseLeave(AControl);
}

// --- column widths

void TJvDBGrid::DoMinColumnWidth() {
  // A limit below 1 means no limit. With automatic sizing the limits are applied inside
  // DoAutoSizeColumns instead.
  if (FAutoSizeColumns || FMinColumnWidth < 1 || !FColumns) return;
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    TColumn* c = FColumns->GetItem(i);
    if (c->Showing() && c->GetWidth() < FMinColumnWidth) c->SetWidth(FMinColumnWidth);
  }
}

void TJvDBGrid::DoMaxColumnWidth() {
  if (FAutoSizeColumns || FMaxColumnWidth < 1 || !FColumns) return;
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    TColumn* c = FColumns->GetItem(i);
    if (c->Showing() && c->GetWidth() > FMaxColumnWidth) c->SetWidth(FMaxColumnWidth);
  }
}

void TJvDBGrid::DoAutoSizeColumns() {
  // Setting a width can lead back here through ColWidthsChanged, and FInAutoSize stops that from
  // recursing. While the user drags a column edge nothing is adjusted; MouseUp calls this again
  // when the drag is over.
  if (!FAutoSizeColumns || FInAutoSize || !FColumns || FColumns->GetCount() == 0 ||
      GetGridState() == gsColSizing)
    return;
  FInAutoSize = true;
  const TDBGridOptions o = GetDBOptions();
  const Integer n = FColumns->GetCount();
  // The room for the columns: with a client width of 400, an indicator, one-pixel column lines and
  // 4 columns it is 400 - 11 - 4 = 385. Hidden columns are counted in n as well.
  const Integer avail = GetClientWidth() - (o.Contains(dgIndicator) ? 11 : 0) -
                        (o.Contains(dgColLines) ? 1 : 0) * n * GetGridLineWidth();
  // The maximum is applied last, so it wins if the two limits contradict each other.
  auto bound = [this](Integer w) {
    if (FMinColumnWidth >= 1 && w < FMinColumnWidth) w = FMinColumnWidth;
    if (FMaxColumnWidth >= 1 && w > FMaxColumnWidth) w = FMaxColumnWidth;
    return w;
  };
  Integer last = -1;
  for (Integer i = 0; i < n; ++i)
    if (FColumns->GetItem(i)->Showing()) last = i;
  // The layout is batched only when there are no fixed columns. BeginLayout needs its EndLayout on
  // every way out, which is why the handler below repeats the closing steps before it rethrows.
  const bool batch = FFixedCols == 0;
  const Integer oldLeft = GetLeftCol();
  if (batch) BeginLayout();
  try {
    if (last >= 0) {
      auto othersWidth = [&](Integer except) {
        Integer s = 0;
        for (Integer i = 0; i < n; ++i)
          if (i != except && FColumns->GetItem(i)->Showing()) s += FColumns->GetItem(i)->GetWidth();
        return s;
      };
      // The index chooses the mode: -1 scales all visible columns, -2 gives the spare room to the
      // last visible one, and another value names the column that takes it.
      if (FAutoSizeColumnIndex == -1) {
        Integer sum = othersWidth(-1);
        // Keeps the division below defined when the widths add up to nothing.
        if (sum == 0) sum = 1;
        const double scale = static_cast<double>(avail) / sum;
        if (scale != 1.0) {
          // The last visible column takes what is left instead of a rounded share, so rounding
          // leaves no gap. With room for 100 and three columns of 40, the scale is 0.833: two
          // become 33 and the last 100 - 66 = 34. The limits bind the others; the last is held to
          // at least 1.
          Integer given = 0;
          for (Integer i = 0; i < last; ++i) {
            TColumn* c = FColumns->GetItem(i);
            if (!c->Showing()) continue;
            const Integer w = std::max<Integer>(1, bound(static_cast<Integer>(std::lround(c->GetWidth() * scale))));
            c->SetWidth(w);
            given += w;
          }
          FColumns->GetItem(last)->SetWidth(std::max<Integer>(1, avail - given));
        }
      } else {
        const Integer target = FAutoSizeColumnIndex == -2 ? last : FAutoSizeColumnIndex;
        // An index past the last visible column, or with no visible column at all, changes
        // nothing.
        if (target >= 0 && target <= last) {
          const Integer w = bound(avail - othersWidth(target));
          if (w >= 1) FColumns->GetItem(target)->SetWidth(w);
        }
      }
    }
  } catch (...) {
    if (batch) EndLayout();
    FInAutoSize = false;
    throw;
  }
  if (batch) {
    EndLayout();
    // Ending the layout may have scrolled the grid, so the old left column is restored, though not
    // to a fixed one.
    if (oldLeft < GetColCount()) SetLeftCol(std::max(oldLeft, TCustomGrid::GetFixedCols()));
  }
  FInAutoSize = false;
}

// --- sorting

void TJvDBGrid::DoTitleBtnClick(Integer ACol, TField* Field) {
  if (FAutoSort && Field) {
    const AnsiString name = Field->GetFieldName();
    TDataSet* ds = GetDataSource() ? GetDataSource()->GetDataSet() : nullptr;
    TIndexDefs* defs = nullptr;
    // Both properties are looked up before they are used, so a dataset without indexes is no
    // error: it falls through to the plain marker change further down.
    if (ds && GetPropInfo(ds, "IndexDefs") && GetPropInfo(ds, "IndexName"))
      defs = dynamic_cast<TIndexDefs*>(GetObjectProp(ds, "IndexDefs"));
    bool found = false;
    if (defs) {
      // smUp stands for descending and smDown for ascending. The loop takes the first index on the
      // field that runs the other way from the current marker. From smDown, an ascending index is
      // passed over and a descending one taken, giving smUp. If no index runs the other way, the
      // last match is used and the direction stays.
      bool descending = FSortMarker == smUp;
      AnsiString indexName;
      for (Integer i = 0; i < defs->GetCount(); ++i) {
        auto* d = static_cast<TIndexDef*>(defs->GetItem(i));
        // A whole field of the index, not a part of a longer field name.
        if (!IndexHasField(d->Fields, name)) continue;
        indexName = d->GetName();
        found = true;
        const bool desc = (d->Options & ixDescending) != 0;
        if (desc != descending) {
          descending = desc;
          break;
        }
      }
      if (found) {
        FSortedField = name;
        FSortMarker = descending ? smUp : smDown;
        try {
          SetStrProp(ds, "IndexName", indexName);
        } catch (...) {
          // The markers stay as set; the dataset keeps its order.
        }
        Invalidate();
      }
    }
    if (!found) {
      // Without a usable index only the markers change, and ordering the records is left to the
      // handler below. A new field starts at smUp and further clicks alternate. The handler runs
      // after the change and so sees the new marker.
      if (!SameTextAscii(FSortedField, name)) {
        FSortedField = name;
        FSortMarker = smUp;
      } else if (FSortMarker == smDown) {
        FSortMarker = smUp;
      } else if (FSortMarker == smUp) {
        FSortMarker = smDown;
      }
      Invalidate();
    }
  }
  if (OnTitleBtnClick) OnTitleBtnClick(this, ACol, Field);
}

void TJvDBGrid::TitleClick(TColumn* Column) {
  // DblClick receives no column, so the title clicked last is remembered for it and forgotten
  // again once a double click has been dealt with.
  FTitleClickCol = Column ? Column->GetIndex() : -1;
  TJvExDBGrid::TitleClick(Column);
}

void TJvDBGrid::DblClick() {
  if (OnTitleBtnDblClick && FTitleClickCol >= 0 && FTitleClickCol < FColumns->GetCount()) {
    OnTitleBtnDblClick(this, FTitleClickCol, FColumns->GetItem(FTitleClickCol)->GetField());
  } else {
    TJvExDBGrid::DblClick();
  }
  FTitleClickCol = -1;
}

void TJvDBGrid::StopTracking() {
  // Can be called at any time, and does nothing when no title is held. The flags are cleared
  // before the capture is released, so whatever the release sets off already finds the press over.
  if (!FTracking) return;
  FTracking = false;
  FPressed = false;
  if (GetCaptureControl() == this) SetCaptureControl(nullptr);
  Invalidate();
}

bool TJvDBGrid::IsTitleDown(Integer DataCol) const {
  // FPressed turns false while the pointer is off the held title, though tracking goes on, so the
  // button springs up and can go down again.
  return FTracking && FPressed && FTitleButtons && DataCol == FPressedCol;
}

void TJvDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const TGridCoord cell = MouseCoord(X, Y);
  const TDBGridOptions o = GetDBOptions();
  const Integer dataCol = cell.X - GetIndicatorOffset();
  // The corner menu and the title buttons below take the press for themselves and return, so the
  // base class never sees it and does not move the current cell or start a column drag.
  if (Button == mbRight && FTitleArrow && o.Contains(dgTitles) && o.Contains(dgIndicator) && cell.X == 0 &&
      cell.Y == 0) {
    if (OnTitleArrowMenuEvent) OnTitleArrowMenuEvent(this);
    if (FTitlePopup) {
      const TPoint p = ClientToScreen(TPoint{X, Y});
      FTitlePopup->PopupComponent = this;
      FTitlePopup->Popup(p.X, p.Y);
    }
    return;
  }
  if (FTitleButtons && FDataLink->Active() && cell.Y >= 0 && cell.Y < GetTitleOffset() && dataCol >= 0 &&
      dataCol < FColumns->GetCount() && !InState(csDesigning) && Button == mbLeft && !Shift.Contains(ssDouble)) {
    bool enabled = true;
    if (OnCheckButton) OnCheckButton(this, dataCol, FColumns->GetItem(dataCol)->GetField(), enabled);
    if (enabled) {
      // With the mouse captured the release arrives even outside the grid. Nothing is clicked yet:
      // MouseUp decides, by whether the pointer is still over the same title.
      SetCaptureControl(this);
      FTracking = true;
      FPressed = true;
      FPressedCol = dataCol;
      InvalidateCell(cell.X, cell.Y);
    } else if (FBeepOnError) {
      Beep();
    }
    return;
  }
  // Taken before the base class moves the current cell. A Boolean is toggled only if the click
  // landed on the cell that was already current; a first click just goes there.
  const Integer oldCol = GetCol(), oldRow = GetRow();
  TJvExDBGrid::MouseDown(Button, Shift, X, Y);
  // A click on the current Boolean cell toggles it.
  if (Button == mbLeft && !Shift.Contains(ssDouble) && cell.X == oldCol && cell.Y == oldRow &&
      cell.Y >= GetTitleOffset())
    EditBooleanCell(' ', true);
  if (cell.Y >= 0 && cell.Y < GetTitleOffset() && (o.Contains(dgColumnResize) || InState(csDesigning))) return;
  if (Button == mbLeft && FMultiSelect && FDataLink->Active() && cell.Y >= GetTitleOffset()) {
    TDataSet* ds = FDataLink->GetDataSet();
    // Ctrl toggles the clicked row and Shift selects a range. A plain click, Ctrl with Shift, or
    // Shift with nothing selected starts afresh.
    const bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
    if (ctrl && !shift) {
      FBookmarks->SetCurrentRowSelected(!FBookmarks->GetCurrentRowSelected());
    } else if (shift && !ctrl && FBookmarks->Count() > 0) {
      const bool now = !FBookmarks->GetCurrentRowSelected();
      FBookmarks->SetCurrentRowSelected(now);
      if (now) {
        const TBookmark target = ds->GetBookmark();
        const TBookmark anchor = FBookmarks->Items(FBookmarks->Count() - 1);
        // A negative comparison puts the anchor before the target, so the walk goes forward with
        // Next, and otherwise back with Prior.
        const Integer dir = ds->CompareBookmarks(anchor, target) < 0 ? 1 : -1;
        // Keeps the grid from following the dataset through every row of the walk. The controls
        // must be enabled again on an error too, or the grid would stay frozen.
        ds->DisableControls();
        try {
          ds->GotoBookmark(anchor);
          // Selecting works on the current record, so the dataset has to visit each row of the
          // range. The target was selected before the walk and ends it; the test for either end of
          // the data stops the walk if the target is not met.
          while (ds->CompareBookmarks(ds->GetBookmark(), target) != 0) {
            FBookmarks->SetCurrentRowSelected(true);
            if (dir > 0) ds->Next();
            else ds->Prior();
            if (ds->Eof() || ds->Bof()) break;
          }
          ds->GotoBookmark(target);
        } catch (...) {
          ds->EnableControls();
          throw;
        }
        ds->EnableControls();
      }
    } else {
      FBookmarks->Clear();
      // The old selection goes in any case; the clicked row becomes the new one only with
      // FClearSelection.
      if (FClearSelection) FBookmarks->SetCurrentRowSelected(true);
    }
    Invalidate();
  }
}

void TJvDBGrid::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (FTracking) {
    const TGridCoord cell = MouseCoord(X, Y);
    const TRect cr = GetClientRect();
    // With the mouse captured, coordinates can lie outside the grid, and a position there must not
    // count as being over the title.
    const bool inside = X >= cr.Left && X < cr.Right && Y >= cr.Top && Y < cr.Bottom;
    const bool pressed = inside && cell.Y >= 0 && cell.Y < GetTitleOffset() &&
                         cell.X - GetIndicatorOffset() == FPressedCol;
    if (pressed != FPressed) {
      FPressed = pressed;
      Invalidate();
    }
  }
  TJvExDBGrid::MouseMove(Shift, X, Y);
}

void TJvDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (FTracking) {
    const TGridCoord cell = MouseCoord(X, Y);
    const Integer col = FPressedCol;
    const bool over = cell.Y >= 0 && cell.Y < GetTitleOffset() && cell.X - GetIndicatorOffset() == col;
    // Ended before the click is delivered, so a handler that opens a dialog does not run with the
    // mouse captured.
    StopTracking();
    if (over && col >= 0 && col < FColumns->GetCount() && FDataLink->Active())
      DoTitleBtnClick(col, FColumns->GetItem(col)->GetField());
    return;
  }
  // Sizing a fixed column ends here: the width from the pointer, at least
  // MinColumnWidth.
  if (Button == mbLeft && GetGridState() == gsColSizing && FSizingCol >= GetIndicatorOffset() &&
      FSizingCol < GetIndicatorOffset() + FFixedCols) {
    const Integer d = FSizingCol - GetIndicatorOffset();
    // With the column's left edge at 60, the pointer at 150 and a grab offset of 2, the width is
    // 92, or 100 if MinColumnWidth is 100.
    const Integer w = std::max<Integer>(std::max<Integer>(1, FMinColumnWidth), X + FSizingOfs - CellRect(FSizingCol, 0).Left);
    // The base class is not called for this release, so the drag is ended by hand. The state is
    // reset before the width is set because DoAutoSizeColumns does nothing during gsColSizing.
    FGridState = gsNormal;
    FSizingCol = -1;
    if (GetMouseCapture()) SetMouseCapture(false);
    if (d < FColumns->GetCount()) FColumns->GetItem(d)->SetWidth(w);
    return;
  }
  const TGridCoord cell = MouseCoord(X, Y);
  const TDBGridOptions o = GetDBOptions();
  if (Button == mbLeft && cell.X == 0 && cell.Y == 0 && FTitleArrow && o.Contains(dgTitles) &&
      o.Contains(dgIndicator) && FDataLink->Active())
    ShowSelectColumnsDialog(this);
  TJvExDBGrid::MouseUp(Button, Shift, X, Y);
  DoAutoSizeColumns();
}

void TJvDBGrid::KeyDown(Word& Key, TShiftState Shift) {
  TWinControl::KeyDown(Key, Shift);
  // The call above has given OnKeyDown its turn, and a key of 0 means that a handler took it.
  if (Key == 0 || !FDataLink->Active() || !CanGridAcceptKey(Key, Shift)) return;
  TDataSet* ds = FDataLink->GetDataSet();
  const TDBGridOptions o = GetDBOptions();
  const bool ctrl = Shift.Contains(ssCtrl);
  auto clearSelection = [&] {
    if (FMultiSelect && FClearSelection) FBookmarks->Clear();
  };
  bool handled = false;
  if (ctrl) {
    switch (Key) {
      case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_UP: case VK_DOWN:
        clearSelection();
        break;
      case VK_LEFT:
        if (FFixedCols > 0) {
          SetCol(FirstNonFixedCol());
          handled = true;
        }
        break;
      case VK_DELETE:
        // Marked as handled even when nothing may be deleted or the user says no, so the base
        // class does not act on the same key afterwards.
        handled = true;
        if (!GetReadOnly() && ds->CanModify() && !ds->IsEmpty()) {
          const bool many = FBookmarks->Count() >= 2;
          const bool agreed = !o.Contains(dgConfirmDelete) ||
                              MessageDlg(many ? "Delete all selected records?" : "Delete record?", mtConfirmation,
                                         TMsgDlgButtons{mbYes, mbNo}, 0) == mrYes;
          if (agreed) {
            // Selected rows go before the current one: with a single bookmark that row is deleted,
            // under the question for one record, and the current record only when nothing is
            // selected.
            if (FBookmarks->Count() > 0) FBookmarks->Delete();
            else ds->Delete();
          }
        }
        break;
      default:
        break;
    }
  } else if ((Key == VK_UP || Key == VK_DOWN) && ds->GetState() == dsBrowse) {
    handled = true;
    const bool forward = Key == VK_DOWN;
    const bool shiftOnly = Shift.Contains(ssShift) && !Shift.Contains(ssAlt);
    auto move = [&] {
      if (!forward) {
        ds->Prior();
        return;
      }
      ds->Next();
      // Next on the last record sets Eof, so Down there opens a new record if appending and
      // editing are allowed.
      if (ds->Eof() && FAutoAppend && ds->CanModify() && !GetReadOnly() && o.Contains(dgEditing)) ds->Append();
    };
    if (FMultiSelect && shiftOnly) {
      FBookmarks->SetCurrentRowSelected(true);
      const TBookmark left = ds->GetBookmark();
      move();
      // If the move appended a record, the dataset is no longer browsing and the new row is left
      // out of the selection.
      if (ds->GetState() == dsBrowse) {
        // With rows 1 to 3 selected and row 3 current, Shift+Up reaches row 2, which is already
        // selected. The code returns to 3, unselects it and goes back to 2, because a selection
        // can be changed only on the current record. The bookmark comparison covers a move that
        // went nowhere, at either end of the data.
        if (FBookmarks->GetCurrentRowSelected() && ds->CompareBookmarks(left, ds->GetBookmark()) != 0) {
          // Moving back towards the start of the selection unselects the row left.
          const TBookmark reached = ds->GetBookmark();
          ds->GotoBookmark(left);
          FBookmarks->SetCurrentRowSelected(false);
          ds->GotoBookmark(reached);
        }
        FBookmarks->SetCurrentRowSelected(true);
      }
    } else {
      clearSelection();
      move();
    }
    Invalidate();
  } else if (Key == VK_HOME && FFixedCols > 0 && !o.Contains(dgRowSelect) &&
             GetCol() != GetIndicatorOffset()) {
    SetCol(FirstNonFixedCol());
    handled = true;
  } else if (Key == VK_LEFT && FFixedCols > 0 && !o.Contains(dgRowSelect) && GetCol() <= FirstNonFixedCol()) {
    // Swallowed at the first scrolling column, so that the current cell does not step into the
    // fixed ones.
    handled = true;
  } else if (Key == VK_ESCAPE || Key == VK_PRIOR || Key == VK_NEXT ||
             ((Key == VK_LEFT || Key == VK_RIGHT) && o.Contains(dgRowSelect))) {
    // Only the selection is dealt with here. The key is not marked as handled and goes on to the
    // base class.
    clearSelection();
  }
  if (handled) {
    Key = 0;
    return;
  }
  // The platform's handling, without firing OnKeyDown a second time.
  TKeyEvent saved = OnKeyDown;
  OnKeyDown = nullptr;
  try {
    TJvExDBGrid::KeyDown(Key, Shift);
  } catch (...) {
    OnKeyDown = saved;
    throw;
  }
  OnKeyDown = saved;
}

// The wheel posts a pending edit (CheckBrowseMode) before it moves on,
// rather than cancelling it: a turn of the wheel is no way to say "throw
// away what I typed". A post that fails (a key violation, a required
// field) raises, and the wheel moves nowhere; the edit stays for the user
// to mend or cancel with Esc.
bool TJvDBGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  if (FDataLink->Active() && FDataLink->GetDataSet()->GetState() != dsBrowse) FDataLink->GetDataSet()->CheckBrowseMode();
  // Calls TControl directly and so passes over the grid classes in between, whose own scrolling
  // would come on top of the move below.
  if (TControl::DoMouseWheelDown(Shift, MousePos)) return true;
  if (FDataLink->Active()) {
    // With Ctrl the move is a page less one row, so one row stays in sight: 10 visible rows give
    // 9. It is at least 1 even when a single row is visible.
    const Integer step = Shift.Contains(ssCtrl) ? std::max<Integer>(1, GetVisibleRowCount() - 1) : 1;
    FDataLink->GetDataSet()->MoveBy(step);
  }
  return true;
}

// As wheel down: a pending edit is posted, not cancelled.
bool TJvDBGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  if (FDataLink->Active() && FDataLink->GetDataSet()->GetState() != dsBrowse) FDataLink->GetDataSet()->CheckBrowseMode();
  if (TControl::DoMouseWheelUp(Shift, MousePos)) return true;
  if (FDataLink->Active()) {
    const bool ctrlOnly = Shift.Contains(ssCtrl) && !Shift.Contains(ssShift) && !Shift.Contains(ssAlt);
    const Integer step = ctrlOnly ? std::max<Integer>(1, GetVisibleRowCount() - 1) : 1;
    FDataLink->GetDataSet()->MoveBy(-step);
  }
  return true;
}

TField* TJvDBGrid::CurrentBooleanField() const {
  if (!FDataLink->Active()) return nullptr;
  TField* f = GetSelectedField();
  return f && f->GetDataType() == ftBoolean ? f : nullptr;
}

bool TJvDBGrid::EditBooleanCell(char Key, bool Toggle) {
  TField* f = CurrentBooleanField();
  if (!f || !GetDBOptions().Contains(dgEditing) || GetReadOnly() || !f->CanModify()) return false;
  const Integer c = GetSelectedIndex();
  // A column can be read-only by itself while its field and the grid allow changes.
  if (c >= 0 && c < FColumns->GetCount() && FColumns->GetItem(c)->GetReadOnly()) return false;
  int value = -1;  // -1: not a Boolean key
  // A null value becomes true on the first toggle. The other keys set a fixed value, so pressing
  // one twice changes nothing more, and a key that is none of these returns false.
  if (Toggle || Key == ' ') value = f->IsNull() ? 1 : !f->GetAsBoolean();
  else if (Key == '1' || Key == '+') value = 1;
  else if (Key == '0' || Key == '-' || Key == '\b') value = 0;
  if (value < 0) return false;
  TDataSet* ds = FDataLink->GetDataSet();
  // Edit is called only from browsing, since a record already being edited or inserted just takes
  // the new value. The change is not posted here and stays pending with the rest of the record.
  if (ds->GetState() == dsBrowse) ds->Edit();
  f->SetAsBoolean(value != 0);
  InvalidateCell(GetCol(), GetRow());
  return true;
}

void TJvDBGrid::KeyPress(char& Key) {
  // Characters typed into the grid while an external control edits go there.
  if (FCurrentControl && FCurrentControl->GetVisible() && FCurrentControl->HandleAllocated()) {
    // The cast keeps characters above 127 from being sign-extended into a wrong character code.
    PostMessage(FCurrentControl->GetHandle(), WM_CHAR, static_cast<uint8_t>(Key), 0);
    Key = 0;
    return;
  }
  if (EditKeyPress(Key)) return;
  TJvExDBGrid::KeyPress(Key);
}

AnsiString TJvDBGrid::LayoutSection() const {
  TJvFormPlacement* p = GetIniStorage();
  const AnsiString path = p ? p->GetAppStoragePath() : AnsiString();
  // Customised columns belong to this grid and are stored under its own section. Otherwise the
  // layout belongs to the dataset's fields and goes under the dataset's section. Saving and
  // restoring both ask here, so they agree on the place as long as the column state is the same.
  if (FColumns->GetState() == csCustomized)
    return TJvCustomAppStorage::ConcatPaths({path, GetDefaultSection(const_cast<TJvDBGrid*>(this))});
  TDataSet* ds = GetDataSource() ? GetDataSource()->GetDataSet() : nullptr;
  return TJvCustomAppStorage::ConcatPaths({path, ds ? DataSetSectionName(ds) : AnsiString()});
}

void TJvDBGrid::SaveLayout() {
  TJvFormPlacement* p = GetIniStorage();
  // The grid's name begins each column's key, so a grid without one cannot store its columns.
  if (GetName().empty() || !p || !p->GetAppStorage()) return;
  TJvCustomAppStorage* st = p->GetAppStorage();
  const AnsiString section = LayoutSection();
  if (FColumns->GetState() == csCustomized) {
    // Clears the old entries first, so that columns removed since the last save leave nothing
    // behind.
    st->DeleteSubTree(section);
    for (Integer i = 0; i < FColumns->GetCount(); ++i) {
      TColumn* c = FColumns->GetItem(i);
      // One entry for each column, holding index and width: a key ending in "Grid1.City" with the
      // value "2,80" is column 2 at 80 pixels.
      st->WriteString(TJvCustomAppStorage::ConcatPaths({section, GetName() + "." + c->GetFieldName()}),
                      std::to_string(c->GetIndex()) + "," + std::to_string(c->GetWidth()));
    }
  } else if (TDataSet* ds = GetDataSource() ? GetDataSource()->GetDataSet() : nullptr) {
    SaveFields(ds, st, section);
  }
}

void TJvDBGrid::RestoreLayout() {
  TJvFormPlacement* p = GetIniStorage();
  if (GetName().empty() || !p || !p->GetAppStorage()) return;
  TJvCustomAppStorage* st = p->GetAppStorage();
  const AnsiString section = LayoutSection();
  if (FColumns->GetState() != csCustomized) {
    if (TDataSet* ds = GetDataSource() ? GetDataSource()->GetDataSet() : nullptr) RestoreFields(ds, st, section, false);
    return;
  }
  const TSysCharSet delims{' ', ','};
  BeginLayout();
  try {
    // Positions are collected first and applied later, because each SetIndex shifts other columns,
    // while this loop is still counting through them.
    std::vector<std::pair<TColumn*, Integer>> wanted;
    for (Integer i = 0; i < FColumns->GetCount(); ++i) {
      TColumn* c = FColumns->GetItem(i);
      const AnsiString v =
          st->ReadString(TJvCustomAppStorage::ConcatPaths({section, GetName() + "." + c->GetFieldName()}), "");
      Integer index = c->GetIndex();
      if (!v.empty()) {
        // A missing or unreadable number keeps the column's present index, and the width below is
        // treated in the same way.
        index = StrToIntDef(ExtractWord(1, v, delims), index);
        const AnsiString w = ExtractWord(2, v, delims);
        // A stored width of -1 marks a hidden column.
        if (w == "-1") {
          c->SetVisible(false);
        } else {
          c->SetWidth(StrToIntDef(w, c->GetWidth()));
          c->SetVisible(true);
        }
      }
      wanted.emplace_back(c, index);
    }
    const Integer n = FColumns->GetCount();
    // Filling positions from the left leaves those already filled in place. For A, B, C with
    // wanted indexes 2, 0, 1 the order goes to B, A, C and then B, C, A. If two columns want the
    // same index, the first one found gets it.
    for (Integer i = 0; i < n; ++i)
      for (auto& [c, idx] : wanted)
        if (idx == i) {
          c->SetIndex(i);
          break;
        }
  } catch (...) {
    EndLayout();
    throw;
  }
  EndLayout();
}

// --- drawing

TJvGridGlyph TJvDBGrid::GetFieldGlyph(TField* Field) const {
  // None tells the painting code to draw the cell as text.
  if (!FShowGlyphs || !Field) return TJvGridGlyph::None;
  switch (Field->GetDataType()) {
    case ftBoolean:
      // A null Boolean shows no box, so it cannot be taken for an unchecked one.
      if (Field->IsNull()) return TJvGridGlyph::None;
      return Field->GetAsBoolean() ? TJvGridGlyph::Checked : TJvGridGlyph::Unchecked;
    case ftBytes: case ftVarBytes: case ftBlob: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return TJvGridGlyph::Blob;
    case ftMemo: case ftFmtMemo:
      return FShowMemos ? TJvGridGlyph::None : TJvGridGlyph::Memo;
    case ftGraphic:
      return TJvGridGlyph::Pict;
    case ftParadoxOle: case ftDBaseOle:
      return TJvGridGlyph::Ole;
    case ftCursor: case ftReference: case ftDataSet:
      return TJvGridGlyph::Data;
    default:
      return TJvGridGlyph::None;
  }
}

namespace {

// The resource names of the glyph kinds, in the kinds' order.
const char* const kGlyphNames[] = {"JvDBGridBLOB",   "JvDBGridMEMO",   "JvDBGridPICT",     "JvDBGridOLE",
                                   "JvDBGridOBJECT", "JvDBGridDATA",   "JvDBGridNOTEMPTY", "JvDBGridSMDOWN",
                                   "JvDBGridSMUP",   "JvDBGridCHECKED", "JvDBGridUNCHECKED", "JvDBGridPOPUP"};

// The colour each glyph leaves out: olive for the field glyphs, fuchsia for
// the sort markers, white for the popup arrow.
TColor GlyphTransparentColor(TJvGridGlyph Glyph) {
  switch (Glyph) {
    case TJvGridGlyph::SmDown:
    case TJvGridGlyph::SmUp: return clFuchsia;
    case TJvGridGlyph::Popup: return clWhite;
    default: return clOlive;
  }
}

}  // namespace

TBitmap* TJvDBGrid::GlyphBitmap(TJvGridGlyph Glyph) {
  if (Glyph == TJvGridGlyph::None) return nullptr;
  // The kind is used as an index into the name table, so the two must keep the same order, and
  // None, which has no name, is turned away first.
  return WidgetBitmap(kGlyphNames[static_cast<int>(Glyph)]);
}

// Centred in Rect.
void TJvDBGrid::DrawGlyph(TJvGridGlyph Glyph, const TRect& Rect) {
  TBitmap* b = GlyphBitmap(Glyph);
  if (!b) return;
  // The added 1 puts an odd spare pixel before the glyph: 15 pixels in a width of 20 start at 3
  // and leave 2 on the right.
  const Integer x = (Rect.Left + Rect.Right + 1 - b->GetWidth()) / 2;
  const Integer y = (Rect.Top + Rect.Bottom + 1 - b->GetHeight()) / 2;
  DrawBitmapTransparent(GetCanvas(), x, y, b->GetHandle(), GlyphTransparentColor(Glyph));
}

void TJvDBGrid::DrawDataCell(const TRect&, TField*, TGridDrawState) {
  // Called by the grid itself below, at the right moment.
}

void TJvDBGrid::DrawColumnCell(const TRect& Rect, Integer DataCol, TColumn* Column, TGridDrawState State) {
  TCanvas* c = GetCanvas();
  TField* field = Column ? Column->GetField() : nullptr;
  const TDBGridOptions o = GetDBOptions();
  const bool highlight = HighlightCell(DataCol, FDrawRow - GetTitleOffset(), AnsiString(), State);

  // The colours are settled in layers, each over the one before: the column's own, the stripe, the
  // fixed colour, the highlight and last the event handler. Changing the order changes which one
  // wins.
  TColor background = Column ? Column->GetColor() : GetColor();
  c->GetFont()->Assign(Column ? Column->GetFont() : GetFont());
  const bool fixedField = DataCol < FFixedCols;
  if (FDrawRow >= GetFixedRows() && !fixedField) {
    // With one title row, grid rows 2, 4 and so on are striped; without one, rows 1, 3 and so on.
    // Either way the second data row is the first to be striped.
    if ((FDrawRow + GetFixedRows()) % 2 == 1) {
      if (FAlternateRowColor != clNone && FAlternateRowColor != GetColor()) background = FAlternateRowColor;
      if (FAlternateRowFontColor != clNone) c->GetFont()->SetColor(FAlternateRowFontColor);
    }
  }
  if (fixedField) background = GetFixedColor();
  if (highlight) {
    c->GetFont()->SetColor(clHighlightText);
    background = clHighlight;
  }
  // OnGetCellProps is called only if OnGetCellParams is not assigned.
  if (OnGetCellParams) OnGetCellParams(this, field, c->GetFont(), background, highlight);
  else if (OnGetCellProps) OnGetCellProps(this, field, c->GetFont(), background);
  c->GetBrush()->SetColor(background);

  if (FDefaultDrawing) {
    const TJvGridGlyph glyph = GetFieldGlyph(field);
    if (glyph != TJvGridGlyph::None) {
      // Glyphs are drawn with a transparent colour, so the background has to be filled first.
      c->FillRect(Rect);
      DrawGlyph(glyph, Rect);
      c->GetBrush()->SetColor(background);
    } else if (field && (field->GetDataType() == ftString || field->GetDataType() == ftWideString ||
                         field->GetDataType() == ftFixedChar ||
                         (FShowMemos && (field->GetDataType() == ftMemo || field->GetDataType() == ftFmtMemo)))) {
      // A field with its own OnGetText shows that handler's text. Without one the plain value is
      // used, which for a memo is its content.
      const AnsiString text = field->OnGetText ? field->GetDisplayText() : field->GetAsString();
      const TRect inner{Rect.Left + 2, Rect.Top + 2, Rect.Right - 1, Rect.Bottom - 1};
      const Integer tw = c->TextWidth(text);
      Integer x = inner.Left;
      const TAlignment a = Column ? Column->GetAlignment() : taLeftJustify;
      // A text wider than the cell makes x fall left of the inner rectangle, and TextRect clips
      // what sticks out.
      if (a == taRightJustify) x = inner.Right - tw;
      else if (a == taCenter) x = inner.Left + (inner.Right - inner.Left - tw) / 2;
      c->FillRect(Rect);
      c->TextRect(inner, x, inner.Top, text);
    } else {
      DefaultDrawColumnCell(Rect, DataCol, Column, State);
    }
  }
  // The base version has to be named here, because this class's own DrawDataCell is empty.
  if (FColumns->GetState() == csDefault || !FDefaultDrawing || InState(csDesigning))
    TJvExDBGrid::DrawDataCell(Rect, field, State);
  TJvExDBGrid::DrawColumnCell(Rect, DataCol, Column, State);
  // Drawn last, so that neither the cell's content nor what the base class's cell drawing adds can
  // cover it.
  if (FDefaultDrawing && highlight && State.Contains(gdSelected) && !o.Contains(dgRowSelect) && Focused() &&
      !InState(csDesigning))
    c->DrawFocusRect(Rect);
}

void TJvDBGrid::DoDrawColumnTitle(TCanvas* ACanvas, TRect ARect, TColumn* AColumn, TSortMarker AMarker,
                                  bool IsDown, Integer& Offset, bool& DefaultDrawText, bool& DefaultDrawSortMarker) {
  if (OnDrawColumnTitle)
    OnDrawColumnTitle(this, ACanvas, ARect, AColumn, AMarker, IsDown, Offset, DefaultDrawText,
                      DefaultDrawSortMarker);
}

void TJvDBGrid::GetBtnParams(TField* Field, TFont* AFont, TColor& Background, TSortMarker& SortMarker,
                             bool IsDown) {
  if (OnGetBtnParams) OnGetBtnParams(this, Field, AFont, Background, SortMarker, IsDown);
}

void TJvDBGrid::DrawTitleCell(Integer ACol, Integer ARow, const TRect& ARect) {
  TCanvas* c = GetCanvas();
  const TDBGridOptions o = GetDBOptions();
  const Integer d = ACol - GetIndicatorOffset();
  if (d < 0 || d >= FColumns->GetCount()) return;
  TColumn* col = FColumns->GetItem(d);
  if (!col->Showing()) return;
  (void)ARow;
  TRect r = ARect;
  const bool down = IsTitleDown(d);
  if (FTitleButtons || (o.Contains(dgColLines) && o.Contains(dgRowLines))) {
    TRect e = r;
    DrawEdge(c->GetHandle(), &e, down ? BDR_SUNKENINNER : BDR_RAISEDINNER, BF_BOTTOMRIGHT);
    e = r;
    DrawEdge(c->GetHandle(), &e, down ? BDR_SUNKENINNER : BDR_RAISEDINNER, BF_TOPLEFT);
    // Shrunk by a pixel on each side so that the fill below leaves the edge standing.
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  c->GetFont()->Assign(col->GetTitle()->GetFont());
  TColor background = col->GetTitle()->GetColor();
  TField* field = col->GetField();
  TSortMarker marker = smNone;
  if (FTitleButtons && field) {
    if (SameTextAscii(field->GetFieldName(), FSortedField)) marker = FSortMarker;
    GetBtnParams(field, c->GetFont(), background, marker, down);
    // GetBtnParams takes the marker by reference and can change it, and the new value is kept. The
    // field is assigned directly because SetSortMarker would ask for another repaint in the middle
    // of this one.
    if (SameTextAscii(field->GetFieldName(), FSortedField)) FSortMarker = marker;
  }
  c->GetBrush()->SetColor(background);
  c->FillRect(r);
  if (!FDataLink->Active()) return;
  TRect textRect = r;
  // A pressed title moves its text one pixel right and down; the clipping rectangle further down
  // still ends at the cell's right edge.
  if (down) textRect = TRect{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
  const TJvGridGlyph glyph =
      marker == smDown ? TJvGridGlyph::SmDown : marker == smUp ? TJvGridGlyph::SmUp : TJvGridGlyph::None;
  const Integer glyphW = 10;
  // 16 pixels are set aside for a marker and 1 without. The drawing hook receives this by
  // reference, so it can reserve more or less.
  Integer markerArea = glyph != TJvGridGlyph::None ? glyphW + 6 : 1;
  bool drawText = true, drawMarker = true;
  DoDrawColumnTitle(c, r, col, marker, down, markerArea, drawText, drawMarker);
  const AnsiString caption = col->GetTitle()->GetCaption();
  const TAlignment align = col->GetTitle()->GetAlignment();
  // In a title 98 pixels wide with a marker, a left-aligned caption of 60 keeps the full width and
  // may use 98 - 16 = 82. One of 120 does not fit: the area drops by 14 to 84 and the caption is
  // shortened to 84 - 16 = 68.
  if (glyph != TJvGridGlyph::None &&
      !(align != taRightJustify && c->TextWidth(caption) < textRect.Right - textRect.Left))
    textRect.Right -= glyphW + 4;
  if (drawText) {
    const AnsiString shown = MinimizeText(caption, c, textRect.Right - textRect.Left - markerArea);
    const Integer tw = c->TextWidth(shown);
    Integer x = textRect.Left + 2;
    if (align == taRightJustify) x = textRect.Right - markerArea - 2 - tw;
    else if (align == taCenter) x = textRect.Left + (textRect.Right - textRect.Left - markerArea - tw) / 2;
    c->GetBrush()->SetColor(background);
    c->TextRect(TRect{textRect.Left, textRect.Top, std::min(textRect.Right, r.Right), textRect.Bottom}, x,
                textRect.Top + 2, shown);
  }
  if (drawMarker && glyph != TJvGridGlyph::None) {
    const Integer x = r.Right - markerArea + 3 + (down ? 4 : 0);
    const TRect g{x, r.Top, x + glyphW, r.Bottom};
    // A column too narrow for the marker goes without it, so nothing is painted over the
    // neighbouring title.
    if (g.Left >= r.Left && g.Right <= r.Right) DrawGlyph(glyph, g);
  }
}

void TJvDBGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  // Recorded before the base class draws, because DrawColumnCell is called from there with no row
  // of its own and needs this for the highlight and the stripes.
  FDrawRow = ARow;
  TJvExDBGrid::DrawCell(ACol, ARow, ARect, AState);
  const TDBGridOptions o = GetDBOptions();
  TCanvas* c = GetCanvas();
  if (ACol == 0 && ARow == 0 && FTitleArrow && o.Contains(dgIndicator) && o.Contains(dgTitles)) {
    DrawGlyph(TJvGridGlyph::Popup, ARect);
  } else if (o.Contains(dgIndicator) && ACol == 0 && ARow >= GetTitleOffset() && FMultiSelect &&
             FDataLink->Active() && FDataLink->GetDataSet()->GetState() == dsBrowse) {
    const Integer dataRow = ARow - GetTitleOffset();
    // Rows below the last record have nothing to look up.
    if (dataRow < FDataLink->RecordCount()) {
      // Whether a row is selected is answered for the active record, so the link is moved to the
      // row being painted and put back, as in HintShow.
      const Integer old = FDataLink->ActiveRecord();
      FDataLink->SetActiveRecord(dataRow);
      const bool sel = FBookmarks->GetCurrentRowSelected();
      FDataLink->SetActiveRecord(old);
      TBitmap* mark = sel ? WidgetBitmap(dataRow == old ? "JvDBGridMSARROW" : "JvDBGridMSDOT") : nullptr;
      if (mark) {
        // Arrow on the current row, dot on the other selected rows.
        TRect r = ARect;
        const bool inset = o.Contains(dgColLines) && o.Contains(dgRowLines);
        if (inset) InflateRect(&r, -1, -1);
        // Covers what the base class has just drawn in this indicator cell; unselected rows keep
        // it.
        c->GetBrush()->SetColor(GetFixedColor());
        c->FillRect(r);
        Integer x = r.Right - mark->GetWidth() - (inset ? 1 : 2);
        if (UseRightToLeftReading()) ++x;
        DrawBitmapTransparent(c, x, (r.Top + r.Bottom - mark->GetHeight()) / 2, mark->GetHandle(), clWhite);
      }
    }
  } else if (ARow < GetTitleOffset() && o.Contains(dgTitles) && !InState(csLoading) &&
             (FTitleButtons || FFixedCols > 0)) {
    // Painted over the base class's title. Without title buttons or fixed columns the base class's
    // own drawing stays.
    DrawTitleCell(ACol, ARow, ARect);
  }
}

void TJvDBGrid::DescribeClass(TClassBuilder<TJvDBGrid>& c) {
  // A default given here must match the value a new grid starts with, because a property at its
  // default is left out when a form is saved.
  c.Property("DefaultDrawing", &TJvDBGrid::GetDefaultDrawing, &TJvDBGrid::SetDefaultDrawing).Default(true);
  c.Property("AutoAppend", &TJvDBGrid::GetAutoAppend, &TJvDBGrid::SetAutoAppend).Default(true);
  c.Property("SortMarker", &TJvDBGrid::GetSortMarker, &TJvDBGrid::SetSortMarker).Default(smNone);
  c.Property("AutoSort", &TJvDBGrid::GetAutoSort, &TJvDBGrid::SetAutoSort).Default(true);
  c.Property("FixedCols", &TJvDBGrid::GetFixedCols, &TJvDBGrid::SetFixedCols).Default(0);
  c.Property("ClearSelection", &TJvDBGrid::GetClearSelection, &TJvDBGrid::SetClearSelection).Default(true);
  c.Property("MultiSelect", &TJvDBGrid::GetMultiSelect, &TJvDBGrid::SetMultiSelect).Default(false);
  c.Property("ShowGlyphs", &TJvDBGrid::GetShowGlyphs, &TJvDBGrid::SetShowGlyphs).Default(true);
  c.Property("TitleButtons", &TJvDBGrid::GetTitleButtons, &TJvDBGrid::SetTitleButtons).Default(false);
  c.Property("BeepOnError", &TJvDBGrid::GetBeepOnError, &TJvDBGrid::SetBeepOnError).Default(true);
  c.Property("AlternateRowColor", &TJvDBGrid::GetAlternateRowColor, &TJvDBGrid::SetAlternateRowColor)
      .Type(TypeInfoTColor())
      .Default(clNone);
  c.Property("AlternateRowFontColor", &TJvDBGrid::GetAlternateRowFontColor, &TJvDBGrid::SetAlternateRowFontColor)
      .Type(TypeInfoTColor())
      .Default(clNone);
  c.Property("PostOnEnter", &TJvDBGrid::GetPostOnEnter, &TJvDBGrid::SetPostOnEnter).Default(false);
  c.Property("SelectColumn", &TJvDBGrid::GetSelectColumn, &TJvDBGrid::SetSelectColumn).Default(scDataBase);
  c.Property("SortedField", &TJvDBGrid::GetSortedField, &TJvDBGrid::SetSortedField);
  c.Property("ShowTitleHint", &TJvDBGrid::GetShowTitleHint, &TJvDBGrid::SetShowTitleHint).Default(false);
  c.Property("TitleArrow", &TJvDBGrid::GetTitleArrow, &TJvDBGrid::SetTitleArrow).Default(false);
  c.Property("ShowCellHint", &TJvDBGrid::GetShowCellHint, &TJvDBGrid::SetShowCellHint).Default(false);
  c.Property("MaxColumnWidth", &TJvDBGrid::GetMaxColumnWidth, &TJvDBGrid::SetMaxColumnWidth).Default(0);
  c.Property("MinColumnWidth", &TJvDBGrid::GetMinColumnWidth, &TJvDBGrid::SetMinColumnWidth).Default(0);
  c.Property("AutoSizeColumns", &TJvDBGrid::GetAutoSizeColumns, &TJvDBGrid::SetAutoSizeColumns).Default(false);
  c.Property("AutoSizeColumnIndex", &TJvDBGrid::GetAutoSizeColumnIndex, &TJvDBGrid::SetAutoSizeColumnIndex)
      .Default(-1);
  c.Property("SelectColumnsDialogStrings", &TJvDBGrid::GetSelectColumnsDialogStrings,
             &TJvDBGrid::SetSelectColumnsDialogStrings);
  // Listed before RowResize on purpose: SetRowResize drops a true value while automatic heights
  // are on, so a form that sets both needs this one applied first.
  c.Property("AutoSizeRows", &TJvDBGrid::GetAutoSizeRows, &TJvDBGrid::SetAutoSizeRows).Default(true);
  c.Property("RowResize", &TJvDBGrid::GetRowResize, &TJvDBGrid::SetRowResize).Default(false);
  c.Property("RowsHeight", &TJvDBGrid::GetRowsHeight, &TJvDBGrid::SetRowsHeight);
  c.Property("TitleRowHeight", &TJvDBGrid::GetTitleRowHeight, &TJvDBGrid::SetTitleRowHeight);
  c.Property("WordWrap", &TJvDBGrid::GetWordWrap, &TJvDBGrid::SetWordWrap).Default(false);
  c.Property("ShowMemos", &TJvDBGrid::GetShowMemos, &TJvDBGrid::SetShowMemos).Default(true);
  c.Property("OnCheckButton", &TJvDBGrid::OnCheckButton);
  c.Property("OnGetCellProps", &TJvDBGrid::OnGetCellProps);
  c.Property("OnGetCellParams", &TJvDBGrid::OnGetCellParams);
  c.Property("OnGetBtnParams", &TJvDBGrid::OnGetBtnParams);
  c.Property("OnTitleBtnClick", &TJvDBGrid::OnTitleBtnClick);
  c.Property("OnTitleBtnDblClick", &TJvDBGrid::OnTitleBtnDblClick);
  c.Property("OnTopLeftChanged", &TJvDBGrid::OnTopLeftChanged);
  c.Property("EditControls", &TJvDBGrid::GetEditControls, &TJvDBGrid::SetEditControls);
  c.Property("TitlePopup", &TJvDBGrid::GetTitlePopup, &TJvDBGrid::SetTitlePopup);
  c.Property("OnDrawColumnTitle", &TJvDBGrid::OnDrawColumnTitle);
  c.Property("OnEditChange", &TJvDBGrid::OnEditChange);
  c.Property("OnShowEditor", &TJvDBGrid::OnShowEditor);
  c.Property("OnShowTitleHint", &TJvDBGrid::OnShowTitleHint);
  c.Property("OnShowCellHint", &TJvDBGrid::OnShowCellHint);
  c.Property("OnTitleArrowMenuEvent", &TJvDBGrid::OnTitleArrowMenuEvent);
}

namespace {
// This unit has no registered name of its own: the record carries our source
// file's name with a neutral revision and date.
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("jv_db_grid.cpp"));
}  // namespace
