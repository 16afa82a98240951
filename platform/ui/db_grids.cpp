/*
 * Draws the records of a dataset as a grid of columns and edits one cell at a time in place.
 * TGridDataLink passes dataset events to TCustomDBGrid, which recounts its rows, follows the
 * active record and repaints; keys and mouse go the other way and move the dataset, not the grid's
 * row. Columns are either made from the dataset's fields at each layout or customized and kept,
 * and each column falls back to its grid or field for values not marked in FAssignedValues. Layout
 * runs once, when the outermost layout lock is released. Typed text waits in FEditText until the
 * link's UpdateData writes it to the selected field, so that call has to come before the selected
 * column changes.
 */
#include "platform/ui/db_grids.h"

#include <algorithm>

#include "platform/classes/class_registry.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sorted_search.h"
#include "platform/db/string_field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"

namespace {

const char* const SDeleteRecordQuestion = "Delete record?";
const char* const SDeleteMultipleRecordsQuestion = "Delete all selected records?";

// Serves both as the constructor's starting value and as the declared default of the Options
// property in TDBGrid, so the two stay equal by sharing it.
const TDBGridOptions DefaultDBGridOptions{dgEditing,  dgTitles, dgIndicator,     dgColumnResize, dgColLines,
                                          dgRowLines, dgTabs,   dgConfirmDelete, dgCancelOnExit};

// Translates the data grid's options into those of the base grid. One option can turn on two:
// dgColLines gives goFixedVertLine and goVertLine. Options without a counterpart here, such as
// dgTitles and dgIndicator, act through the layout and drawing code instead.
TGridOptions GridOptionsFor(TDBGridOptions Value) {
  TGridOptions g;
  if (Value.Contains(dgEditing)) g.Include(goEditing);
  if (Value.Contains(dgAlwaysShowEditor)) g.Include(goAlwaysShowEditor);
  if (Value.Contains(dgColLines)) g.Include(goFixedVertLine).Include(goVertLine);
  if (Value.Contains(dgRowLines)) g.Include(goFixedHorzLine).Include(goHorzLine);
  if (Value.Contains(dgColumnResize)) g.Include(goColSizing).Include(goColMoving);
  if (Value.Contains(dgTabs)) g.Include(goTabs);
  if (Value.Contains(dgRowSelect)) g.Include(goRowSelect);
  return g;
}

}  // namespace

// ============================================================= TColumnTitle

TColumnTitle::TColumnTitle(TColumn* Column) : FColumn(Column), FFont(std::make_unique<TFont>()) {
  // The handler is attached before the first default font is copied in. FSettingDefault is what
  // keeps that copy from being recorded as a font the program assigned.
  FFont->OnChange = TNotifyEvent(this, &TColumnTitle::FontChanged);
  RefreshDefaultFont();
}

// Detaches the handler first, so a change notice from the font cannot reach a title that is being
// destroyed.
TColumnTitle::~TColumnTitle() { FFont->OnChange = nullptr; }

// Each property is paired with a predicate that reads the column's assigned set, which separates a
// value someone set from one merely derived from the field or the grid.
void TColumnTitle::DescribeClass(TClassBuilder<TColumnTitle>& c) {
  c.Property("Alignment", &TColumnTitle::GetAlignment, &TColumnTitle::SetAlignment)
      .Stored(&TColumnTitle::IsAlignmentStored);
  c.Property("Caption", &TColumnTitle::GetCaption, &TColumnTitle::SetCaption).Stored(&TColumnTitle::IsCaptionStored);
  c.Property("Color", &TColumnTitle::GetColor, &TColumnTitle::SetColor)
      .Type(TypeInfoTColor())
      .Stored(&TColumnTitle::IsColorStored);
  c.Property("Font", &TColumnTitle::GetFont, &TColumnTitle::SetFont).Stored(&TColumnTitle::IsFontStored);
}

TPersistent* TColumnTitle::GetOwner() const { return FColumn; }

// The title keeps its values but not the marks: whether a value was assigned is recorded in the
// owning column's FAssignedValues. A title without a column therefore counts as having nothing
// assigned, and its getters return defaults.
bool TColumnTitle::IsCaptionStored() const { return FColumn && FColumn->FAssignedValues.Contains(cvTitleCaption); }
bool TColumnTitle::IsColorStored() const { return FColumn && FColumn->FAssignedValues.Contains(cvTitleColor); }
bool TColumnTitle::IsFontStored() const { return FColumn && FColumn->FAssignedValues.Contains(cvTitleFont); }
bool TColumnTitle::IsAlignmentStored() const {
  return FColumn && FColumn->FAssignedValues.Contains(cvTitleAlignment);
}

// Falls back in steps: the field's display name if the column has a field, then the bare field
// name, for instance while the dataset is closed, and an empty string without a column.
AnsiString TColumnTitle::DefaultCaption() const {
  if (!FColumn) return "";
  if (TField* f = FColumn->GetField()) return f->GetDisplayName();
  return FColumn->GetFieldName();
}

// Until a caption is assigned the default is worked out on each read, so a changed display name
// shows without any copying.
AnsiString TColumnTitle::GetCaption() const { return IsCaptionStored() ? FCaption : DefaultCaption(); }

void TColumnTitle::SetCaption(const AnsiString& Value) {
  // Equality ends the call only for a caption already assigned. Setting a text that happens to
  // match the default still goes through and pins it, so it no longer follows the field.
  if (IsCaptionStored() && FCaption == Value) return;
  FCaption = Value;
  if (FColumn) {
    FColumn->FAssignedValues.Include(cvTitleCaption);
    FColumn->Change();
  }
}

TColor TColumnTitle::DefaultColor() const {
  TCustomDBGrid* g = FColumn ? FColumn->GetGrid() : nullptr;
  return g ? g->GetFixedColor() : clBtnFace;
}

TColor TColumnTitle::GetColor() const { return IsColorStored() ? FColor : DefaultColor(); }

void TColumnTitle::SetColor(TColor Value) {
  FColor = Value;
  if (FColumn) {
    FColumn->FAssignedValues.Include(cvTitleColor);
    FColumn->Change();
  }
}

TAlignment TColumnTitle::GetAlignment() const { return IsAlignmentStored() ? FAlignment : taLeftJustify; }

void TColumnTitle::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  if (FColumn) {
    FColumn->FAssignedValues.Include(cvTitleAlignment);
    FColumn->Change();
  }
}

TFont* TColumnTitle::DefaultFont() const {
  TCustomDBGrid* g = FColumn ? FColumn->GetGrid() : nullptr;
  return g ? g->GetTitleFont() : nullptr;
}

TFont* TColumnTitle::GetFont() const { return FFont.get(); }

void TColumnTitle::SetFont(TFont* Value) { FFont->Assign(Value); }

// Copies the grid's title font into the title's own font object unless one was assigned.
// FSettingDefault is up during the copy so that FontChanged ignores it, and it is lowered on the
// exception path too; left up, it would make later genuine font changes go unrecorded.
void TColumnTitle::RefreshDefaultFont() {
  if (IsFontStored()) return;
  TFont* def = DefaultFont();
  if (!def) return;
  FSettingDefault = true;
  try {
    FFont->Assign(def);
  } catch (...) {
    FSettingDefault = false;
    throw;
  }
  FSettingDefault = false;
}

// Runs when the title's font object changes, including when a caller alters the font returned by
// GetFont directly. That is how such a change gets marked as assigned and reaches the layout.
void TColumnTitle::FontChanged(TObject*) {
  if (FSettingDefault || !FColumn) return;
  FColumn->FAssignedValues.Include(cvTitleFont);
  FColumn->Change();
}

void TColumnTitle::RestoreDefaults() {
  if (!FColumn) return;
  // Read before the marks are cleared. Only a font that had been assigned differs from the default
  // and needs copying again, and RefreshDefaultFont would do nothing while the mark still stood.
  const bool fontAssigned = IsFontStored();
  FColumn->FAssignedValues.Exclude(cvTitleCaption).Exclude(cvTitleColor).Exclude(cvTitleAlignment).Exclude(cvTitleFont);
  FCaption.clear();
  if (fontAssigned) RefreshDefaultFont();
  FColumn->Change();
}

// Carries over only what the source had assigned; values the source merely derives are left
// untouched here. TColumn::Assign resets the target first, so that in its case those end up as
// defaults.
void TColumnTitle::Assign(TPersistent* Source) {
  auto* t = dynamic_cast<TColumnTitle*>(Source);
  if (!t) {
    TPersistent::Assign(Source);
    return;
  }
  if (t->IsAlignmentStored()) SetAlignment(t->GetAlignment());
  if (t->IsColorStored()) SetColor(t->GetColor());
  if (t->IsCaptionStored()) SetCaption(t->GetCaption());
  if (t->IsFontStored()) SetFont(t->GetFont());
}

// ================================================================== TColumn

TColumn::TColumn(TCollection* Collection)
    : TCollectionItem(Collection),
      FFont(std::make_unique<TFont>()),
      FPickList(std::make_unique<TStringList>()) {
  // The title must exist before RefreshDefaultFont runs, because that call ends by refreshing the
  // title's font through FTitle. TDBGridColumns::Update also looks at this pointer to tell whether
  // a column is complete.
  FTitle = std::make_unique<TColumnTitle>(this);
  FFont->OnChange = TNotifyEvent(this, &TColumn::FontChanged);
  RefreshDefaultFont();
  // The collection heard of the item while it was being built (and skipped
  // the layout then); now it is whole, the grid may lay it out.
  Changed(false);
}

TColumn::~TColumn() {
  // Leave the collection while whole, so the grid's layout never sees a
  // half-destroyed column.
  SetCollection(nullptr);
  FFont->OnChange = nullptr;
}

// Alignment, Color, Font, ReadOnly and Width each come with a predicate on FAssignedValues, so a
// value taken from the field or grid is distinguishable from one that was set. The others have a
// fixed default or none.
void TColumn::DescribeClass(TClassBuilder<TColumn>& c) {
  c.Property("Alignment", &TColumn::GetAlignment, &TColumn::SetAlignment).Stored(&TColumn::IsAlignmentStored);
  c.Property("ButtonStyle", &TColumn::GetButtonStyle, &TColumn::SetButtonStyle).Default(cbsAuto);
  c.Property("Color", &TColumn::GetColor, &TColumn::SetColor).Type(TypeInfoTColor()).Stored(&TColumn::IsColorStored);
  c.Property("DropDownRows", &TColumn::GetDropDownRows, &TColumn::SetDropDownRows).Default(7);
  c.Property("Expanded", &TColumn::GetExpanded, &TColumn::SetExpanded).Default(false);
  c.Property("FieldName", &TColumn::GetFieldName, &TColumn::SetFieldName);
  c.Property("Font", &TColumn::GetFont, &TColumn::SetFont).Stored(&TColumn::IsFontStored);
  c.Property("PickList", &TColumn::GetPickList, &TColumn::SetPickList);
  c.Property("ReadOnly", &TColumn::GetReadOnly, &TColumn::SetReadOnly).Stored(&TColumn::IsReadOnlyStored);
  c.Property("Title", &TColumn::GetTitle, &TColumn::SetTitle);
  c.Property("Visible", &TColumn::GetVisible, &TColumn::SetVisible).Default(true);
  c.Property("Width", &TColumn::GetWidth, &TColumn::SetWidth).Stored(&TColumn::IsWidthStored);
}

// Reaches the grid through the collection. A column outside a TDBGridColumns collection has no
// grid, so the result can be null and the Default methods test for that.
TCustomDBGrid* TColumn::GetGrid() const {
  auto* cols = dynamic_cast<TDBGridColumns*>(GetCollection());
  return cols ? cols->GetGrid() : nullptr;
}

std::string TColumn::GetDisplayName() const { return FFieldName.empty() ? ClassName() : FFieldName; }

// Looks the field up by name on first use and caches it. The result is cached only once the link
// is active and a name is set; before that each call tries again. Whatever FindField returned is
// then kept, null included, until SetFieldName, SetField or a layout clears FFieldResolved.
TField* TColumn::GetField() const {
  if (!FFieldResolved) {
    TCustomDBGrid* g = GetGrid();
    FField = nullptr;
    if (g && g->GetDataLink()->Active() && !FFieldName.empty()) {
      FField = g->GetDataLink()->GetDataSet()->FindField(FFieldName);
      FFieldResolved = true;
    }
  }
  return FField;
}

// A field passed in also supplies the column's field name. Passing null keeps the name and only
// drops the cached field, so the next GetField searches by that name again.
void TColumn::SetField(TField* Value) {
  if (FFieldResolved && FField == Value) return;
  FField = Value;
  FFieldResolved = Value != nullptr;
  if (Value) FFieldName = Value->GetFieldName();
  Change();
}

void TColumn::SetFieldName(const AnsiString& Value) {
  // The same name is ignored only when its field is already resolved; otherwise it goes through
  // and asks for a new lookup and layout.
  if (Value == FFieldName && FFieldResolved) return;
  FFieldName = Value;
  FFieldResolved = false;
  FField = nullptr;
  Change();
}

// Gives 64 without a grid and the grid's default width without a field. Otherwise the width is the
// field's display width in "0" characters plus 4 pixels, widened to the caption if titles are
// shown. With a display width of 10, a "0" of 6 pixels and a caption of 80, the field asks for 64,
// the title for 84, and 84 is returned.
Integer TColumn::DefaultWidth() const {
  TCustomDBGrid* g = GetGrid();
  TField* f = GetField();
  if (!g) return 64;
  if (!f) return g->GetDefaultColWidth();
  Integer w = f->GetDisplayWidth() * TCustomDBGrid::FontTextWidth(FFont.get(), "0") + 4;
  if (g->GetDBOptions().Contains(dgTitles))
    w = std::max(w, TCustomDBGrid::FontTextWidth(FTitle->GetFont(), FTitle->GetCaption()) + 4);
  return w;
}

Integer TColumn::GetWidth() const { return IsWidthStored() ? FWidth : DefaultWidth(); }

void TColumn::SetWidth(Integer Value) {
  // Skips only a width already assigned. Setting the width the column has by default still marks
  // it, and from then on it stops following the font, the field and the caption.
  if (IsWidthStored() && FWidth == Value) return;
  FWidth = Value;
  FAssignedValues.Include(cvWidth);
  Change();
}

void TColumn::SetVisible(bool Value) {
  if (FVisible == Value) return;
  FVisible = Value;
  Changed(true);
}

// Without its own setting a column is read-only if either the grid or the field is. An assigned
// value replaces this test, but CanEditModify checks the grid and the field separately, so a
// column set writable does not open a read-only grid.
bool TColumn::DefaultReadOnly() const {
  TCustomDBGrid* g = GetGrid();
  TField* f = GetField();
  return (g && g->GetReadOnly()) || (f && f->GetReadOnly());
}

bool TColumn::GetReadOnly() const { return IsReadOnlyStored() ? FReadOnly : DefaultReadOnly(); }

void TColumn::SetReadOnly(bool Value) {
  FReadOnly = Value;
  FAssignedValues.Include(cvReadOnly);
  Change();
}

TColor TColumn::DefaultColor() const {
  TCustomDBGrid* g = GetGrid();
  return g ? g->GetColor() : clWindow;
}

TColor TColumn::GetColor() const { return IsColorStored() ? FColor : DefaultColor(); }

void TColumn::SetColor(TColor Value) {
  FColor = Value;
  FAssignedValues.Include(cvColor);
  Change();
}

TFont* TColumn::DefaultFont() const {
  TCustomDBGrid* g = GetGrid();
  return g ? g->GetFont() : nullptr;
}

TFont* TColumn::GetFont() const { return FFont.get(); }

void TColumn::SetFont(TFont* Value) { FFont->Assign(Value); }

// Copies the grid's font into the column unless one was assigned, with FSettingDefault raised so
// that FontChanged does not mark the copy. The title is refreshed in either case, since its font
// has a mark of its own.
void TColumn::RefreshDefaultFont() {
  if (!IsFontStored()) {
    if (TFont* def = DefaultFont()) {
      FSettingDefault = true;
      try {
        FFont->Assign(def);
      } catch (...) {
        FSettingDefault = false;
        throw;
      }
      FSettingDefault = false;
    }
  }
  FTitle->RefreshDefaultFont();
}

// Marks the font as assigned for changes coming from outside. Copies made by RefreshDefaultFont
// are told apart by the flag and pass without a mark.
void TColumn::FontChanged(TObject*) {
  if (FSettingDefault) return;
  FAssignedValues.Include(cvFont);
  Change();
}

TAlignment TColumn::DefaultAlignment() const {
  TField* f = GetField();
  return f ? f->GetAlignment() : taLeftJustify;
}

TAlignment TColumn::GetAlignment() const { return IsAlignmentStored() ? FAlignment : DefaultAlignment(); }

void TColumn::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  FAssignedValues.Include(cvAlignment);
  Change();
}

void TColumn::SetPickList(TStrings* Value) {
  if (!Value) FPickList->Clear();
  else FPickList->Assign(*Value);
}

void TColumn::SetButtonStyle(TColumnButtonStyle Value) {
  if (Value == FButtonStyle) return;
  FButtonStyle = Value;
  Change();
}

void TColumn::RestoreDefaults() {
  // Taken before FAssignedValues is emptied, because afterwards nothing would tell that the
  // column's font has to be copied from the grid again.
  const bool fontAssigned = IsFontStored();
  FAssignedValues = TColumnValues{};
  FTitle->RestoreDefaults();
  FAssignedValues = TColumnValues{};
  if (fontAssigned) RefreshDefaultFont();
  Change();
}

// Columns of a grid in the default state need no storing, because CreateColumns makes them again
// from the dataset's fields. A column outside a TDBGridColumns collection counts as stored.
bool TColumn::IsStored() const {
  auto* cols = dynamic_cast<TDBGridColumns*>(GetCollection());
  return !cols || cols->GetState() == csCustomized;
}

// Resets this column, then copies the values the source had assigned, so anything derived in the
// source is derived here too, from this column's own grid and field. The field travels by name and
// not by pointer, which lets each column resolve it in its own dataset. The collection is locked
// meanwhile so that the setters do not each cause a layout, and the lock is released on failure as
// well.
void TColumn::Assign(TPersistent* Source) {
  auto* c = dynamic_cast<TColumn*>(Source);
  if (!c) {
    TCollectionItem::Assign(Source);
    return;
  }
  auto* cols = dynamic_cast<TDBGridColumns*>(GetCollection());
  if (cols) cols->BeginUpdate();
  try {
    RestoreDefaults();
    SetFieldName(c->GetFieldName());
    if (c->IsColorStored()) SetColor(c->GetColor());
    if (c->IsWidthStored()) SetWidth(c->GetWidth());
    if (c->IsFontStored()) SetFont(c->GetFont());
    if (c->IsAlignmentStored()) SetAlignment(c->GetAlignment());
    if (c->IsReadOnlyStored()) SetReadOnly(c->GetReadOnly());
    SetVisible(c->GetVisible());
    SetButtonStyle(c->GetButtonStyle());
    SetDropDownRows(c->GetDropDownRows());
    FPickList->Assign(*c->FPickList);
    FTitle->Assign(c->GetTitle());
  } catch (...) {
    if (cols) cols->EndUpdate();
    throw;
  }
  if (cols) cols->EndUpdate();
}

// =========================================================== TDBGridColumns

TDBGridColumns::TDBGridColumns(TCustomDBGrid* Grid) : TCollection(TColumn::StaticClass()), FGrid(Grid) {
  PropName = "Columns";
}

TPersistent* TDBGridColumns::GetOwner() const { return FGrid; }

void TDBGridColumns::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  TCollection::Notify(Item, Action);
  // FInternal is up while the grid itself fills or clears the collection. Without that test the
  // columns made by CreateColumns would be taken for the program's own and turn the state to
  // csCustomized.
  if (Action != cnAdded || FInternal) return;
  if (FState == csDefault && GetCount() > 1) {
    // The first column the program adds replaces the grid's own ones.
    FInternal = true;
    BeginUpdate();
    try {
      // Runs from the end because a deleted column takes itself out of the collection, which
      // shifts the ones behind it; going downward, the indexes still to visit stay right.
      for (Integer i = GetCount() - 1; i >= 0; --i)
        if (TCollection::GetItem(i) != Item) delete TCollection::GetItem(i);
    } catch (...) {
      FInternal = false;
      EndUpdate();
      throw;
    }
    FInternal = false;
    EndUpdate();
  }
  FState = csCustomized;
}

// Turns a change in the collection into a layout of the grid. During loading it does nothing,
// since Loaded asks for a layout at its end, and during destruction there is nothing left to lay
// out.
void TDBGridColumns::Update(TCollectionItem* Item) {
  if (!FGrid || FGrid->InState(csLoading) || FGrid->InState(csDestroying)) return;
  // A column reports itself once its constructor has run (TColumn calls
  // Changed at its end); the report made while it was being built comes
  // with nil and is skipped here when the newest item is not whole yet.
  if (!Item && GetCount() > 0) {
    auto* last = dynamic_cast<TColumn*>(TCollection::GetItem(GetCount() - 1));
    if (!last || !last->FTitle || !last->FPickList) return;
  }
  FGrid->LayoutChanged();
}

// Returning to csDefault throws the columns away, and the state is set before EndUpdate so that
// the layout this releases already sees csDefault and builds columns from the fields. Going to
// csCustomized only changes the mark; the columns present stay and are no longer rebuilt.
void TDBGridColumns::SetState(TDBGridColumnsState Value) {
  if (Value == FState) return;
  if (Value == csDefault) {
    BeginUpdate();
    FInternal = true;
    try {
      Clear();
    } catch (...) {
      FInternal = false;
      EndUpdate();
      throw;
    }
    FInternal = false;
    FState = csDefault;
    EndUpdate();
  } else {
    FState = csCustomized;
  }
}

// Makes one customized column for each field of the open dataset. Unlike CreateColumns it includes
// invisible fields, as hidden columns. The layout lock spans the whole rebuild, so the grid is
// laid out once at the end, and with a closed dataset the existing columns are left alone.
void TDBGridColumns::RebuildColumns() {
  if (!FGrid || !FGrid->GetDataLink()->Active()) return;
  TDataSet* ds = FGrid->GetDataLink()->GetDataSet();
  FGrid->BeginLayout();
  try {
    Clear();
    for (TField* f : ds->GetFields()) {
      TColumn* c = Add();
      c->SetField(f);
      c->SetVisible(f->GetVisible());
    }
    FState = csCustomized;
  } catch (...) {
    FGrid->EndLayout();
    throw;
  }
  FGrid->EndLayout();
}

void TDBGridColumns::RestoreDefaults() {
  BeginUpdate();
  try {
    for (Integer i = 0; i < GetCount(); ++i) GetItem(i)->RestoreDefaults();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ============================================================ TBookmarkList

TDataSet* TBookmarkList::DataSet() const { return FGrid->GetDataLink()->GetDataSet(); }

// Valid indexes run from 0 to Count() - 1; anything else raises EListError before the list is
// touched.
const TBookmark& TBookmarkList::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FList[static_cast<std::size_t>(Index)];
}

// Binary search over FList, which is kept in the order of CompareBookmarks. When the bookmark is
// absent, Index is left at the place where it belongs, and SetCurrentRowSelected inserts there.
// Without a dataset the bookmarks' own order decides alone.
bool TBookmarkList::Find(const TBookmark& Item, Integer& Index) {
  TDataSet* ds = DataSet();
  return rtl::FindSorted(
      Count(),
      [&](Integer i) {
        const TBookmark& b = FList[static_cast<std::size_t>(i)];
        Integer c = ds ? ds->CompareBookmarks(b, Item) : 0;
        // Bookmarks the dataset cannot tell apart still keep one order.
        if (c == 0 && b != Item) c = b < Item ? -1 : 1;
        return static_cast<int>(c);
      },
      Index);
}

Integer TBookmarkList::IndexOf(const TBookmark& Item) {
  Integer i = -1;
  return Find(Item, i) ? i : -1;
}

// Tests the record the dataset stands on at the moment. The drawing code uses this by first
// pointing the link's active record at the row being drawn, so the answer is then about that row.
bool TBookmarkList::GetCurrentRowSelected() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->GetActive() || ds->IsEmpty() || FList.empty()) return false;
  TBookmark bm = ds->GetBookmark();
  Integer i = 0;
  return !bm.empty() && Find(bm, i);
}

// Setting the state a row already has does nothing, so a row is never listed twice. One index from
// Find serves both cases: with A and C selected, selecting B gives index 1 and the list A, B, C,
// while deselecting C gives index 1 and removes it.
void TBookmarkList::SetCurrentRowSelected(bool Value) {
  TDataSet* ds = DataSet();
  if (!ds || !ds->GetActive() || ds->IsEmpty()) return;
  TBookmark bm = ds->GetBookmark();
  if (bm.empty()) return;
  Integer i = 0;
  const bool found = Find(bm, i);
  if (Value == found) return;
  if (Value) FList.insert(FList.begin() + i, bm);
  else FList.erase(FList.begin() + i);
  FGrid->InvalidateRow(FGrid->GetRow());
}

void TBookmarkList::Clear() {
  if (FList.empty()) return;
  FList.clear();
  FGrid->Invalidate();
}

// Deletes the selected records from the last to the first, skipping bookmarks the dataset no
// longer accepts. Controls are disabled meanwhile so that the grid does not follow each move and
// deletion, and they are enabled again even when a deletion throws. In that case the list is not
// cleared.
void TBookmarkList::Delete() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  ds->DisableControls();
  try {
    for (auto it = FList.rbegin(); it != FList.rend(); ++it) {
      if (!ds->BookmarkValid(*it)) continue;
      ds->GotoBookmark(*it);
      ds->Delete();
    }
    FList.clear();
  } catch (...) {
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
}

// Drops bookmarks whose records are gone and tells whether there were any. The remaining ones keep
// their relative order, which Find depends on. Without a dataset nothing can be judged and the
// list stays.
bool TBookmarkList::Refresh() {
  TDataSet* ds = DataSet();
  const std::size_t before = FList.size();
  if (ds)
    FList.erase(std::remove_if(FList.begin(), FList.end(), [&](const TBookmark& b) { return !ds->BookmarkValid(b); }),
                FList.end());
  if (FList.size() != before) FGrid->Invalidate();
  return FList.size() != before;
}

// Clears on opening as well as on closing, since bookmarks taken before the change cannot be
// relied on after it. FList is emptied directly, without a repaint, because the grid's LinkActive
// goes on to a layout.
void TBookmarkList::LinkActive(bool) { FList.clear(); }

// ============================================================ TGridDataLink

void TGridDataLink::Reset() {
  // Gives up edits in two steps. If typed text is pending, only that is dropped: the row and the
  // editor are refreshed and FModified falls, while the dataset stays in its editing state. With
  // nothing pending, the dataset's own edit or insert is cancelled, so Escape pressed twice does
  // one after the other.
  if (FModified) RecordChanged(nullptr);
  else if (TDataSet* ds = GetDataSet()) ds->Cancel();
}

// Writes pending text to the field, and does nothing to it when none is pending. FInUpdateData is
// up during the write because the field's change comes back through RecordChanged, which would
// otherwise reload the editor in the middle of it. If the field rejects the text, the exception
// passes on before FModified is cleared here.
void TGridDataLink::UpdateData() {
  FInUpdateData = true;
  try {
    if (FModified) FGrid->UpdateData();
  } catch (...) {
    FInUpdateData = false;
    throw;
  }
  FModified = false;
  FInUpdateData = false;
}

void TGridDataLink::ActiveChanged() {
  // Text typed for the previous state of the dataset is abandoned, so a later UpdateData has
  // nothing to write.
  FModified = false;
  FGrid->LinkActive(Active());
}

void TGridDataLink::DataSetChanged() {
  FGrid->DataChanged();
  FModified = false;
}

void TGridDataLink::DataSetScrolled(Integer Distance) { FGrid->Scroll(Distance); }

void TGridDataLink::EditingChanged() { FGrid->EditingChanged(); }

// Moves the grid to the first column that shows the wanted field. The caller's pointer is set to
// null to say the request was met.
void TGridDataLink::FocusControl(TField** Field) {
  if (!Field || !*Field) return;
  TDBGridColumns* cols = FGrid->GetColumns();
  for (Integer i = 0; i < cols->GetCount(); ++i) {
    if (cols->GetItem(i)->GetField() != *Field) continue;
    FGrid->SetSelectedIndex(i);
    // The move may end elsewhere, for example when the column is hidden and MoveCol picks a
    // visible neighbour. Only when the wanted column was really reached is the request reported as
    // met and the focus taken.
    if (FGrid->GetSelectedIndex() == i) {
      *Field = nullptr;
      if (FGrid->CanFocus()) FGrid->SetFocus();
    }
    return;
  }
}

void TGridDataLink::LayoutChanged() {
  FGrid->LayoutChanged();
  FModified = false;
}

void TGridDataLink::RecordChanged(TField* Field) {
  FGrid->RecordChanged(Field);
  FModified = false;
}

// ============================================================ TCustomDBGrid

TCustomDBGrid::TCustomDBGrid(TComponent* AOwner)
    : TCustomGrid(AOwner),
      FDataLink(std::make_unique<TGridDataLink>(this)),
      FColumns(std::make_unique<TDBGridColumns>(this)),
      FTitleFont(std::make_unique<TFont>()),
      FBookmarks(std::make_unique<TBookmarkList>(this)) {
  // The base grid's own drawing stays off: this grid draws every cell.
  FDefaultDrawing = false;
  FTitleFont->OnChange = TNotifyEvent(this, &TCustomDBGrid::TitleFontChanged);
  FDBOptions = DefaultDBGridOptions;
  FOptions = GridOptionsFor(FDBOptions);
  // Two by two is the smallest grid with the default options: one title row and one indicator
  // column, plus a single data cell at {1, 1}, where the cursor starts.
  FColCount = 2;
  FRowCount = 2;
  FCurrent = FAnchor = FTopLeft = TGridCoord{1, 1};
}

TCustomDBGrid::~TCustomDBGrid() {
  // Marks the grid as being destroyed before the link lets go of its source. Letting go can report
  // a change of activity, and LinkActive and the layout return at once when they see this state.
  Destroying();
  FTitleFont->OnChange = nullptr;
  FDataLink->SetDataSource(nullptr);
}

void TCustomDBGrid::DescribeClass(TClassBuilder<TCustomDBGrid>& c) {
  // The events are published here (TDBGrid and the extended grids inherit them).
  c.Property("OnCellClick", &TCustomDBGrid::OnCellClick);
  c.Property("OnColEnter", &TCustomDBGrid::OnColEnter);
  c.Property("OnColExit", &TCustomDBGrid::OnColExit);
  c.Property("OnColumnMoved", &TCustomDBGrid::OnColumnMoved);
  c.Property("OnDrawColumnCell", &TCustomDBGrid::OnDrawColumnCell);
  c.Property("OnDrawDataCell", &TCustomDBGrid::OnDrawDataCell);
  c.Property("OnEditButtonClick", &TCustomDBGrid::OnEditButtonClick);
  c.Property("OnTitleClick", &TCustomDBGrid::OnTitleClick);
  c.Message(WM_SIZE, &TCustomDBGrid::WMSize);
  c.Message(WM_VSCROLL, &TCustomDBGrid::WMVScroll);
  c.Message(CM_FONTCHANGED, &TCustomDBGrid::CMFontChanged);
}

Integer TCustomDBGrid::FontTextHeight(TFont* Font) { return ScreenFontMetrics(Font).tmHeight; }

// Measures with a device context of the screen, so it works before the grid has a window. The
// former font is selected back before the context is released, and a missing font measures 0.
Integer TCustomDBGrid::FontTextWidth(TFont* Font, const AnsiString& Text) {
  if (!Font) return 0;
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, Font->GetHandle());
  TSize s;
  GetTextExtentPoint32(dc, Text.data(), static_cast<int>(Text.size()), &s);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return s.cx;
}

// --- properties

void TCustomDBGrid::SetDataSource(TDataSource* Value) {
  if (Value == FDataLink->GetDataSource()) return;
  // The selection is cleared while the old source is still linked, since its bookmarks mean
  // nothing in another dataset.
  FBookmarks->Clear();
  FDataLink->SetDataSource(Value);
  // Asks to be told when the source is destroyed; Notification then unlinks it by calling this
  // method with null.
  if (Value) Value->FreeNotification(this);
  LinkActive(FDataLink->Active());
}

void TCustomDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomGrid::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->GetDataSource()) SetDataSource(nullptr);
}

void TCustomDBGrid::SetColumns(TDBGridColumns* Value) { FColumns->Assign(Value); }

// Row selection and an always visible editor exclude each other, and row selection wins. The
// comparison comes after that adjustment, so a request that changes nothing in effect ends there.
// Only titles and the indicator shift the rows and columns and need a layout; for the rest a
// repaint is enough. Giving up dgMultiSelect also drops the selected rows.
void TCustomDBGrid::SetDBOptions(TDBGridOptions Value) {
  if (Value.Contains(dgRowSelect)) Value.Exclude(dgAlwaysShowEditor);
  if (Value == FDBOptions) return;
  const bool layout = Value.Contains(dgTitles) != FDBOptions.Contains(dgTitles) ||
                      Value.Contains(dgIndicator) != FDBOptions.Contains(dgIndicator);
  FDBOptions = Value;
  TCustomGrid::SetOptions(GridOptionsFor(Value));
  if (!Value.Contains(dgMultiSelect)) FBookmarks->Clear();
  if (layout) LayoutChanged();
  else Invalidate();
}

void TCustomDBGrid::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  if (Value) HideEditor();
  Invalidate();
}

void TCustomDBGrid::SetDefaultDrawing(bool Value) {
  if (Value == FDBDefaultDrawing) return;
  FDBDefaultDrawing = Value;
  Invalidate();
}

TField* TCustomDBGrid::GetSelectedField() const {
  Integer i = GetSelectedIndex();
  if (i < 0 || i >= FColumns->GetCount()) return nullptr;
  return FColumns->GetItem(i)->GetField();
}

void TCustomDBGrid::SetSelectedField(TField* Value) {
  if (!Value) return;
  for (Integer i = 0; i < FColumns->GetCount(); ++i)
    if (FColumns->GetItem(i)->GetField() == Value) {
      MoveCol(DataToRawColumn(i), 0);
      return;
    }
}

// Goes through MoveCol, so an index outside the range is brought to the nearest column and a
// hidden one is replaced by a visible neighbour.
void TCustomDBGrid::SetSelectedIndex(Integer Value) { MoveCol(DataToRawColumn(Value), 0); }

TField* TCustomDBGrid::GetFields(Integer Index) const { return FColumns->GetItem(Index)->GetField(); }

bool TCustomDBGrid::ValidFieldIndex(Integer FieldIndex) const {
  return FieldIndex >= 0 && FieldIndex < FColumns->GetCount() && FColumns->GetItem(FieldIndex)->GetField();
}

// --- layout

void TCustomDBGrid::BeginLayout() {
  // Layout locks nest. Only the outermost one locks the column collection, and EndLayout releases
  // it at the same level.
  BeginUpdate();
  if (FLayoutLock == 0) FColumns->BeginUpdate();
  ++FLayoutLock;
}

// The last EndLayout does the layout while FLayoutLock is still 1. Releasing the collection can
// call LayoutChanged once more, and as the counter has not yet dropped, AcquireLayoutLock refuses
// and no second layout starts. If anything throws, the collection, the counter and the update lock
// are still released, so the grid does not stay frozen.
void TCustomDBGrid::EndLayout() {
  if (FLayoutLock <= 0) return;
  try {
    try {
      if (FLayoutLock == 1) InternalLayout();
    } catch (...) {
      if (FLayoutLock == 1) FColumns->EndUpdate();
      throw;
    }
    if (FLayoutLock == 1) FColumns->EndUpdate();
  } catch (...) {
    --FLayoutLock;
    EndUpdate();
    throw;
  }
  --FLayoutLock;
  EndUpdate();
}

// Takes the lock only when neither an update nor a layout is under way. A layout asked for inside
// a layout lock is skipped, because the outermost EndLayout does one in any case.
bool TCustomDBGrid::AcquireLayoutLock() {
  const bool ok = FUpdateLock == 0 && FLayoutLock == 0;
  if (ok) BeginLayout();
  return ok;
}

void TCustomDBGrid::LayoutChanged() {
  if (AcquireLayoutLock()) EndLayout();
}

void TCustomDBGrid::CreateColumns() {
  // Default columns: one per visible field; a column the user sized keeps
  // its width.
  auto& widths = FKeptWidths;
  // Widths set on the current columns are saved by field name before the columns are destroyed.
  // FKeptWidths belongs to the grid and outlives them, so a width comes back even after the
  // dataset was closed and opened again.
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    TColumn* c = FColumns->GetItem(i);
    if (!c->GetAssignedValues().Contains(cvWidth)) continue;
    auto it = std::find_if(widths.begin(), widths.end(), [&](auto& w) { return w.first == c->GetFieldName(); });
    if (it != widths.end()) it->second = c->GetWidth();
    else widths.emplace_back(c->GetFieldName(), c->GetWidth());
  }
  // Keeps TDBGridColumns::Notify from treating these additions as the program's own, which would
  // turn the state to csCustomized and stop columns from following the fields.
  FColumns->FInternal = true;
  try {
    FColumns->Clear();
    if (FDataLink->Active()) {
      for (TField* f : FDataLink->GetDataSet()->GetFields()) {
        if (!f->GetVisible()) continue;
        TColumn* c = FColumns->Add();
        c->SetField(f);
        for (auto& [name, w] : widths)
          if (name == f->GetFieldName()) c->SetWidth(w);
      }
    }
  } catch (...) {
    FColumns->FInternal = false;
    throw;
  }
  FColumns->FInternal = false;
  FColumns->FState = csDefault;
}

// Rebuilds the grid's geometry: columns and their fields, default fonts, offsets, column count,
// row heights, widths, row count, and last the active row. The order matters, since the offsets
// decide which raw cell belongs to which column, title fonts set the height of the title row, and
// the number of rows that fit depends on those heights. It expects to run under the layout lock,
// as EndLayout arranges.
void TCustomDBGrid::InternalLayout() {
  if (InState(csLoading) || InState(csDestroying)) return;
  if (FColumns->GetState() == csDefault) {
    CreateColumns();
  } else {
    for (Integer i = 0; i < FColumns->GetCount(); ++i) {
      TColumn* c = FColumns->GetItem(i);
      // Customized columns survive the layout, but their cached fields may belong to a dataset
      // since closed or replaced. Clearing both members makes GetField search by name again.
      c->FFieldResolved = false;
      c->FField = nullptr;
    }
  }
  for (Integer i = 0; i < FColumns->GetCount(); ++i) FColumns->GetItem(i)->RefreshDefaultFont();
  FIndicatorOffset = FDBOptions.Contains(dgIndicator) ? 1 : 0;
  FTitleOffset = FDBOptions.Contains(dgTitles) ? 1 : 0;
  // Keeps at least one data column beside the indicator. With no columns and the indicator shown,
  // the result is 2, and the extra column stays blank.
  const Integer cols = std::max(FColumns->GetCount() + FIndicatorOffset, FIndicatorOffset + 1);
  // The old fixed columns are withdrawn first, so the new column count is set without them; the
  // right number follows on the next lines.
  FFixedCols = 0;
  SetColCount(cols);
  SetFixedCols(FIndicatorOffset);
  // Row heights: data rows from the grid's font, the title row from the
  // largest title font.
  FDefaultRowHeight = FontTextHeight(GetFont()) + 3;
  FRowHeights.clear();
  if (FTitleOffset > 0) {
    // The title row takes the tallest font among the grid's title font and the columns' titles.
    // With heights of 13 and 16 the row becomes 16 + 4 = 20 pixels.
    Integer h = FontTextHeight(FTitleFont.get());
    for (Integer i = 0; i < FColumns->GetCount(); ++i)
      h = std::max(h, FontTextHeight(FColumns->GetItem(i)->GetTitle()->GetFont()));
    if (GetRowCount() < 1) SetRowCount(1);
    FRowHeights.assign(static_cast<std::size_t>(FRowCount), FDefaultRowHeight);
    FRowHeights[0] = h + 4;
  }
  SetColumnAttributes();
  UpdateRowCount();
  UpdateActive();
  // The cursor may now stand on the indicator or on a hidden column, whose width is negative. It
  // moves to the first visible data column, or stays if there is none.
  if (FCurrent.X < FIndicatorOffset || GetColWidths(FCurrent.X) < 0) {
    Integer c = NextVisibleCol(FIndicatorOffset - 1, 1);
    if (c >= 0) FCurrent.X = FAnchor.X = c;
  }
  RowHeightsChanged();
  Invalidate();
}

// Copies the columns' widths to the base grid, with -1 standing for a hidden column; MoveCol and
// ColWidthsChanged read a negative width that way. Without any columns, the blank one gets the
// default width.
void TCustomDBGrid::SetColumnAttributes() {
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    TColumn* c = FColumns->GetItem(i);
    SetColWidths(DataToRawColumn(i), c->Showing() ? c->GetWidth() : -1);
  }
  if (FColumns->GetCount() == 0 && GetColCount() > FIndicatorOffset)
    SetColWidths(FIndicatorOffset, FDefaultColWidth);
  if (FIndicatorOffset > 0) SetColWidths(0, IndicatorWidth);
}

// Fits the number of rows to the window and the records. It sets the fixed rows to match the
// titles, lets the link buffer as many records as there are whole rows, and then shows the rows
// the link really has.
void TCustomDBGrid::UpdateRowCount() {
  if (GetRowCount() <= FTitleOffset) SetRowCount(FTitleOffset + 1);
  if (FFixedRows != FTitleOffset) {
    FFixedRows = FTitleOffset;
    FTopLeft.Y = std::max(FTopLeft.Y, FFixedRows);
    FCurrent.Y = std::max(FCurrent.Y, FFixedRows);
    FAnchor.Y = std::max(FAnchor.Y, FFixedRows);
  }
  FTopLeft.Y = FFixedRows;
  // With a closed dataset, or before the window exists, there is nothing to measure, so the grid
  // keeps one blank row under the titles.
  if (!FDataLink->Active() || !HandleAllocated()) {
    SetRowCount(1 + FTitleOffset);
    return;
  }
  // Whole rows that fit under the titles.
  TGridDrawInfo info;
  CalcFixedInfo(info);
  const Integer lw = info.Vert.EffectiveLineWidth;
  const Integer room = info.Vert.GridExtent - info.Vert.FixedBoundary;
  const Integer span = std::max<Integer>(1, FDefaultRowHeight + lw);
  // The last row needs no line under it, so one line width is added to the room. With rows of 16
  // and a line of 1, 101 pixels hold (101 + 1) / 17 = 6 rows, while 100 pixels hold only 5.
  const Integer fit = std::max<Integer>(1, (room + lw) / span);
  FDataLink->SetBufferCount(fit);
  // Read after the buffer size is set, since that size limits how many records the link holds. An
  // empty dataset still gets one row, where the cursor can stand.
  const Integer n = std::max<Integer>(1, FDataLink->RecordCount());
  SetRowCount(n + FTitleOffset);
  if (!FRowHeights.empty()) {
    for (Integer r = FTitleOffset; r < FRowCount; ++r) FRowHeights[static_cast<std::size_t>(r)] = FDefaultRowHeight;
  }
}

// Puts the cursor on the row of the link's active record. With titles shown, active record 2 is
// row 3. If that row does not exist yet the rows are counted again, and if it is still missing the
// cursor stays where it is.
void TCustomDBGrid::UpdateActive() {
  if (!FDataLink->Active() || !HandleAllocated() || InState(csLoading)) return;
  const Integer newRow = FDataLink->ActiveRecord() + FTitleOffset;
  if (newRow >= FRowCount) UpdateRowCount();
  if (newRow == FCurrent.Y || newRow >= FRowCount) return;
  if (!FDBOptions.Contains(dgAlwaysShowEditor)) HideEditor();
  FCurrent.Y = FAnchor.Y = newRow;
  Invalidate();
  InvalidateEditor();
}

void TCustomDBGrid::CreateWnd() {
  TCustomGrid::CreateWnd();
  // Before the window existed, UpdateRowCount could only give a single row. Now the height is
  // known, so the rows and the cursor are worked out again.
  if (FDataLink->Active()) {
    UpdateRowCount();
    UpdateActive();
  }
}

// --- what the dataset says

void TCustomDBGrid::LinkActive(bool Value) {
  // On closing, the editor is hidden before the layout replaces the columns it belongs to; on
  // opening, an always visible editor is shown only after the layout, once its column exists.
  if (InState(csDestroying)) return;
  if (!Value) HideEditor();
  FBookmarks->LinkActive(Value);
  FLastSelectedIndex = -1;
  LayoutChanged();
  UpdateScrollBars();
  if (Value && FDBOptions.Contains(dgAlwaysShowEditor)) ShowEditor();
}

void TCustomDBGrid::DataChanged() {
  if (!HandleAllocated() || InState(csDestroying)) return;
  UpdateRowCount();
  UpdateActive();
  UpdateScrollBars();
  InvalidateEditor();
  Invalidate();
}

void TCustomDBGrid::EditingChanged() {
  if (FDBOptions.Contains(dgIndicator)) InvalidateCell(0, GetRow());
}

// Repaints what changed in the current record: the whole row without a field, otherwise the cells
// of the columns showing it. The open editor is reloaded if its field is concerned, except while
// its own text is being written to that field.
void TCustomDBGrid::RecordChanged(TField* Field) {
  if (!HandleAllocated()) return;
  if (!Field) {
    InvalidateRow(GetRow());
  } else {
    for (Integer i = 0; i < FColumns->GetCount(); ++i)
      if (FColumns->GetItem(i)->GetField() == Field) InvalidateCell(DataToRawColumn(i), GetRow());
  }
  TField* sel = GetSelectedField();
  if ((!Field || Field == sel) && sel && FInplaceEdit && FInplaceEdit->GetVisible() && !FDataLink->FInUpdateData)
    InvalidateEditor();
}

// Called by the link when text is pending. UpdateText comes first so that FEditText is current,
// and the text goes to the field of the selected column, whichever that is at this moment.
void TCustomDBGrid::UpdateData() {
  UpdateText();
  if (TField* f = GetSelectedField()) f->SetText(FEditText);
}

void TCustomDBGrid::Scroll(Integer Distance) {
  if (!HandleAllocated()) return;
  if (Distance != 0) {
    const bool always = FDBOptions.Contains(dgAlwaysShowEditor);
    if (!always) HideEditor();
    // The bookmarked rows are highlighted too, so moving the cursor affects more than the two rows
    // it touches.
    if (FDBOptions.Contains(dgMultiSelect)) Invalidate();
  }
  if (FDataLink->RecordCount() + FTitleOffset != FRowCount) UpdateRowCount();
  UpdateActive();
  UpdateScrollBars();
  Invalidate();
}

// Works out the vertical bar; a Last of 0 means there is nothing to scroll. For a sequenced
// dataset with 100 records, 10 rows and record 25 on the view's fifth row (active record 4), Last
// is 90, Page 10 and Pos 25 - 1 - 4 = 20. Without record numbers the thumb knows three places: 0
// at the start, 4 at the end and 2 in between.
void TCustomDBGrid::VertScrollRange(Integer& Last, Integer& Page, Integer& Pos) {
  Last = Page = Pos = 0;
  if (!FDataLink->Active()) return;
  TDataSet* ds = FDataLink->GetDataSet();
  const Integer rows = std::max<Integer>(1, FDataLink->BufferCount());
  if (ds->IsSequenced()) {
    const Integer count = ds->RecordCount();
    const Integer recNo = ds->RecNo();
    if (count <= rows || recNo < 1) return;
    Last = count - rows;
    Page = rows;
    // The thumb stands for the top row's record.
    Pos = std::clamp<Integer>(recNo - 1 - FDataLink->ActiveRecord(), 0, Last);
    return;
  }
  if (FDataLink->RecordCount() < rows && ds->Bof()) return;  // everything fits
  Last = 4;
  Page = 1;
  Pos = ds->Bof() ? 0 : ds->Eof() ? 4 : 2;
}

// --- editing

TInplaceEdit* TCustomDBGrid::CreateEditor() { return new TInplaceEditList(this); }

// The list is emptied first, so a raw column that maps to no data column offers nothing instead of
// an earlier column's items.
void TCustomDBGrid::GetPickListItems(Integer ACol, Integer, TStrings* Items) {
  Items->Clear();
  const Integer i = RawToDataColumn(ACol);
  if (i >= 0 && i < FColumns->GetCount()) Items->Assign(*FColumns->GetItem(i)->GetPickList());
}

// Decides whether the editor may appear, without touching the dataset. It refuses during a layout,
// when the columns may be half built, and for blob fields and read-only columns.
bool TCustomDBGrid::CanEditShow() {
  if (FLayoutLock != 0 || !FDBOptions.Contains(dgEditing) || FReadOnly || !FDataLink->Active()) return false;
  Integer i = GetSelectedIndex();
  if (i < 0 || i >= FColumns->GetCount()) return false;
  TColumn* c = FColumns->GetItem(i);
  TField* f = c->GetField();
  if (!f || c->GetReadOnly() || f->IsBlob()) return false;
  return TCustomGrid::CanEditShow();
}

// More than a question: once the checks pass, it asks the link to put the dataset into editing.
// The dataset may not follow, so the answer is taken from Editing() afterwards. On success the
// link is marked modified, and UpdateData will then write the text.
bool TCustomDBGrid::CanEditModify() {
  if (FReadOnly || !FDataLink->Active() || FDataLink->ReadOnly) return false;
  Integer i = GetSelectedIndex();
  if (i < 0 || i >= FColumns->GetCount()) return false;
  TColumn* c = FColumns->GetItem(i);
  TField* f = c->GetField();
  if (c->GetReadOnly() || !f || !f->CanModify() || f->IsBlob()) return false;
  FDataLink->Edit();
  const bool editing = FDataLink->Editing();
  if (editing) FDataLink->Modified();
  return editing;
}

bool TCustomDBGrid::CanEditAcceptKey(char Key) {
  TField* f = GetSelectedField();
  return FDataLink->Active() && f && f->IsValidChar(Key);
}

AnsiString TCustomDBGrid::GetEditText(Integer ACol, Integer) {
  AnsiString r;
  Integer i = RawToDataColumn(ACol);
  if (FDataLink->Active() && i >= 0 && i < FColumns->GetCount())
    if (TField* f = FColumns->GetItem(i)->GetField()) r = f->GetText();
  // Stored even when empty, so FEditText starts out equal to what the editor shows and holds
  // nothing from the cell before.
  FEditText = r;
  return r;
}

// Does not touch the field. The text is kept and the link marked, and the write happens at the
// link's next UpdateData.
void TCustomDBGrid::SetEditText(Integer, Integer, const AnsiString& Value) {
  FEditText = Value;
  FDataLink->Modified();
}

AnsiString TCustomDBGrid::GetEditMask(Integer ACol, Integer) {
  Integer i = RawToDataColumn(ACol);
  if (FDataLink->Active() && i >= 0 && i < FColumns->GetCount())
    if (TField* f = FColumns->GetItem(i)->GetField()) return f->EditMask;
  return "";
}

// Only string fields supply a limit, namely their size; other fields and a missing one give 0.
Integer TCustomDBGrid::GetEditLimit() {
  if (auto* f = dynamic_cast<TStringField*>(GetSelectedField())) return f->GetSize();
  return 0;
}

// An ellipsis button set on the column wins over its pick list. The list appears only for cbsAuto
// with items in it, and anything else gets a plain editor.
TEditStyle TCustomDBGrid::GetEditStyle(Integer ACol, Integer) {
  Integer i = RawToDataColumn(ACol);
  if (i < 0 || i >= FColumns->GetCount()) return esSimple;
  TColumn* c = FColumns->GetItem(i);
  if (c->GetButtonStyle() == cbsEllipsis) return esEllipsis;
  if (c->GetButtonStyle() == cbsAuto && c->GetPickList()->GetCount() > 0) return esPickList;
  return esSimple;
}

// --- columns and rows

void TCustomDBGrid::MoveCol(Integer RawCol, Integer Direction) {
  // Pending text has to be written before the cursor moves, because it goes to the field of the
  // selected column; after the move it would land in another field.
  if (FDataLink->Active()) FDataLink->UpdateData();
  const Integer last = GetColCount() - 1;
  // The target is brought into the range of data columns, so callers may pass one step too far, as
  // the arrow keys do at either end.
  if (RawCol > last) RawCol = last;
  if (RawCol < FIndicatorOffset) RawCol = FIndicatorOffset;
  // A hidden target is replaced by the nearest visible column, first in the given direction and
  // then in the other. Direction 0 tries right and then left. If no column is visible the cursor
  // stays.
  if (GetColWidths(RawCol) < 0) {
    Integer c = -1;
    if (Direction >= 0) c = NextVisibleCol(RawCol, 1);
    if (c < 0 && Direction <= 0) c = NextVisibleCol(RawCol, -1);
    if (c < 0 && Direction > 0) c = NextVisibleCol(RawCol, -1);
    if (c < 0 && Direction < 0) c = NextVisibleCol(RawCol, 1);
    if (c < 0) return;
    RawCol = c;
  }
  if (RawCol == GetCol()) return;
  // An OnColExit handler may itself move the column and come back here; the flag keeps it from
  // being called inside itself. If the handler throws, the cursor has not moved yet and stays in
  // its column.
  if (!FInColExit) {
    FInColExit = true;
    try {
      ColExit();
    } catch (...) {
      FInColExit = false;
      throw;
    }
    FInColExit = false;
  }
  MoveColRow(RawCol, GetRow(), true, true);
  InvalidateEditor();
  ColEnter();
}

bool TCustomDBGrid::SelectCell(Integer, Integer) { return true; }

void TCustomDBGrid::ColEnter() {
  FLastSelectedIndex = GetSelectedIndex();
  if (OnColEnter) OnColEnter(this);
}

void TCustomDBGrid::ColExit() {
  if (OnColExit) OnColExit(this);
}

void TCustomDBGrid::TopLeftChanged() { TCustomGrid::TopLeftChanged(); }

void TCustomDBGrid::ColWidthsChanged() {
  // Widths the user dragged are written back to the columns. During a layout the lock cannot be
  // taken, so the widths the layout itself sets do not come back here as assigned ones.
  if ((FDataLink->Active() || FColumns->GetState() == csCustomized) && AcquireLayoutLock()) {
    try {
      for (Integer i = FIndicatorOffset; i < GetColCount(); ++i) {
        Integer d = RawToDataColumn(i);
        if (d >= FColumns->GetCount()) break;
        Integer w = GetColWidths(i);
        TColumn* c = FColumns->GetItem(d);
        // Only a width that differs is stored. Storing equal ones too would mark each column as
        // assigned and stop its default width from following the font and the field.
        if (w >= 0 && c->Showing() && w != c->GetWidth()) c->SetWidth(w);
      }
    } catch (...) {
      EndLayout();
      throw;
    }
    EndLayout();
  }
  TCustomGrid::ColWidthsChanged();
}

void TCustomDBGrid::RowHeightsChanged() {
  TCustomGrid::RowHeightsChanged();
  // Under a layout or update lock this is left out; InternalLayout calls this method itself, after
  // it has already counted the rows.
  if (FLayoutLock == 0 && FUpdateLock == 0 && FDataLink->Active() && HandleAllocated()) {
    UpdateRowCount();
    UpdateActive();
  }
}

// The indexes are raw ones, which count the indicator column. The event receives them unchanged,
// after the layout has finished.
void TCustomDBGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  const Integer from = RawToDataColumn(FromIndex), to = RawToDataColumn(ToIndex);
  if (from >= 0 && to >= 0 && from < FColumns->GetCount() && to < FColumns->GetCount()) {
    BeginLayout();
    try {
      TColumn* c = FColumns->GetItem(from);
      // Default columns follow the fields' order, so the field moves.
      if (FColumns->GetState() == csDefault && c->GetField()) {
        // CreateColumns goes by the dataset's field order, so a column moved without its field
        // would be back at its old place after the next layout.
        TField* target = FColumns->GetItem(to)->GetField();
        if (target) c->GetField()->SetIndex(target->GetIndex());
      }
      c->SetIndex(to);
    } catch (...) {
      EndLayout();
      throw;
    }
    EndLayout();
  }
  if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
}

void TCustomDBGrid::TitleClick(TColumn* Column) {
  if (OnTitleClick) OnTitleClick(Column);
}

void TCustomDBGrid::CellClick(TColumn* Column) {
  if (OnCellClick) OnCellClick(Column);
}

void TCustomDBGrid::EditButtonClick() {
  if (OnEditButtonClick) OnEditButtonClick(this);
}

void TCustomDBGrid::Loaded() {
  TCustomGrid::Loaded();
  // Columns that came with the loaded grid count as customized. Layouts were refused while
  // loading, so the first one is asked for here.
  if (FColumns->GetCount() > 0) FColumns->FState = csCustomized;
  LayoutChanged();
}

// --- drawing

void TCustomDBGrid::WriteCellText(const TRect& ARect, Integer DX, Integer DY, const AnsiString& Text,
                                  TAlignment Alignment) {
  // DX applies only to left-aligned text; right-aligned text keeps 3 pixels from the edge. In a
  // cell from 10 to 110 with text 40 wide, right alignment starts at 110 - 40 - 3 = 67 and
  // centring at 10 + (100 - 40) / 2 = 40.
  TCanvas* c = GetCanvas();
  c->GetBrush()->SetStyle(bsSolid);
  Integer x = ARect.Left + DX;
  if (Alignment == taRightJustify) x = ARect.Right - c->TextWidth(Text) - 3;
  else if (Alignment == taCenter) x = ARect.Left + (ARect.Width() - c->TextWidth(Text)) / 2;
  c->TextRect(ARect, x, ARect.Top + DY, Text);
}

// Relies on what DrawCell has prepared: the link's active record set to the row being drawn, so
// that the field yields that row's text, and the canvas font and brush already chosen.
void TCustomDBGrid::DefaultDrawColumnCell(const TRect& Rect, Integer, TColumn* Column, TGridDrawState) {
  AnsiString value;
  if (Column && Column->GetField()) value = Column->GetField()->GetDisplayText();
  WriteCellText(Rect, 2, 2, value, Column ? Column->GetAlignment() : taLeftJustify);
}

void TCustomDBGrid::DefaultDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState) {
  AnsiString value;
  if (Field) value = Field->GetDisplayText();
  WriteCellText(Rect, 2, 2, value, Field ? Field->GetAlignment() : taLeftJustify);
}

void TCustomDBGrid::DrawColumnCell(const TRect& Rect, Integer DataCol, TColumn* Column, TGridDrawState State) {
  if (OnDrawColumnCell) OnDrawColumnCell(this, Rect, DataCol, Column, State);
}

void TCustomDBGrid::DrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State) {
  if (OnDrawDataCell) OnDrawDataCell(this, Rect, Field, State);
}

// A row in the multiple selection is highlighted whether or not the grid has the focus. Otherwise
// it is the selected cell, and only with the focus or dgAlwaysShowSelection. The selection test
// reads the current record, so DrawCell must have set the link to this row.
bool TCustomDBGrid::HighlightCell(Integer, Integer, const AnsiString&, TGridDrawState AState) {
  bool r = false;
  if (FDBOptions.Contains(dgMultiSelect) && FDataLink->Active()) r = FBookmarks->GetCurrentRowSelected();
  if (!r)
    r = AState.Contains(gdSelected) && (FDBOptions.Contains(dgAlwaysShowSelection) || HasFocus()) &&
        (FUpdateLock == 0 || FDBOptions.Contains(dgRowSelect));
  return r;
}

void TCustomDBGrid::DrawIndicator(const TRect& ARect, Integer DataRow) {
  if (!FDataLink->Active() || DataRow >= FDataLink->RecordCount()) return;
  TCanvas* c = GetCanvas();
  // Compared before the active record is moved for the bookmark test below, which would make any
  // row look like the current one.
  const bool current = DataRow == FDataLink->ActiveRecord();
  bool multi = false;
  if (FDBOptions.Contains(dgMultiSelect)) {
    const Integer old = FDataLink->ActiveRecord();
    // Points the link at this row so that the bookmark test reads its record, then puts the old
    // position back.
    FDataLink->SetActiveRecord(DataRow);
    multi = FBookmarks->GetCurrentRowSelected();
    FDataLink->SetActiveRecord(old);
  }
  const Integer cx = (ARect.Left + ARect.Right) / 2, cy = (ARect.Top + ARect.Bottom) / 2;
  c->GetBrush()->SetStyle(bsSolid);
  c->GetBrush()->SetColor(clBlack);
  c->GetPen()->SetColor(clBlack);
  if (current) {
    switch (FDataLink->GetDataSet()->GetState()) {
      case dsEdit:
        // An I-beam: the record is being edited.
        c->Rectangle(cx - 1, cy - 5, cx + 1, cy + 5);
        c->FillRect(TRect{cx - 3, cy - 5, cx + 3, cy - 4});
        c->FillRect(TRect{cx - 3, cy + 4, cx + 3, cy + 5});
        break;
      case dsInsert:
        // A star: a new record.
        c->Polyline({{cx - 3, cy}, {cx + 4, cy}});
        c->Polyline({{cx, cy - 3}, {cx, cy + 4}});
        c->Polyline({{cx - 2, cy - 2}, {cx + 3, cy + 3}});
        c->Polyline({{cx + 2, cy - 2}, {cx - 3, cy + 3}});
        break;
      default:
        // An arrow: the current record.
        c->Polygon({{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}});
        break;
    }
  } else if (multi) {
    c->Ellipse(cx - 2, cy - 2, cx + 2, cy + 2);
  }
}

// Paints one cell in one of three ways: title, indicator or data. Column and row are raw, so the
// offsets are taken off to find the column and the record. Data cells beyond the last column or
// record are filled with the grid's colour.
void TCustomDBGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  TCanvas* c = GetCanvas();
  const bool fixed = AState.Contains(gdFixed);
  c->GetBrush()->SetStyle(bsSolid);
  if (ARow < FTitleOffset) {
    const Integer d = RawToDataColumn(ACol);
    if (d >= 0 && d < FColumns->GetCount()) {
      TColumn* col = FColumns->GetItem(d);
      TColumnTitle* t = col->GetTitle();
      c->GetFont()->Assign(t->GetFont());
      c->GetBrush()->SetColor(t->GetColor());
      WriteCellText(ARect, 2, 2, t->GetCaption(), t->GetAlignment());
    } else {
      c->GetBrush()->SetColor(GetFixedColor());
      c->FillRect(ARect);
    }
  } else if (ACol < FIndicatorOffset) {
    c->GetBrush()->SetColor(GetFixedColor());
    c->FillRect(ARect);
    DrawIndicator(ARect, ARow - FTitleOffset);
  } else {
    const Integer d = RawToDataColumn(ACol), dataRow = ARow - FTitleOffset;
    if (!FDataLink->Active() || d >= FColumns->GetCount() || dataRow >= FDataLink->RecordCount()) {
      c->GetBrush()->SetColor(GetColor());
      c->FillRect(ARect);
    } else {
      TColumn* col = FColumns->GetItem(d);
      const Integer old = FDataLink->ActiveRecord();
      // Fields return the values of the link's active record, so the link is pointed at this row
      // while the cell is drawn. The old position must come back on both ways out; otherwise a
      // drawing handler that throws would leave the grid reading the wrong record.
      FDataLink->SetActiveRecord(dataRow);
      try {
        AnsiString value;
        if (TField* f = col->GetField()) value = f->GetDisplayText();
        const bool hl = HighlightCell(d, dataRow, value, AState);
        c->GetFont()->Assign(col->GetFont());
        if (hl) {
          c->GetBrush()->SetColor(clHighlight);
          c->GetFont()->SetColor(clHighlightText);
        } else {
          c->GetBrush()->SetColor(col->GetColor());
        }
        if (FDBDefaultDrawing) DefaultDrawColumnCell(ARect, d, col, AState);
        // Called only while the columns are the default ones; DrawColumnCell follows in either
        // state. Both come after the default drawing, so a handler paints over it.
        if (FColumns->GetState() == csDefault) DrawDataCell(ARect, col->GetField(), AState);
        DrawColumnCell(ARect, d, col, AState);
        // Frames the single focused cell. With dgRowSelect it is left out, because Paint draws one
        // frame around the whole row.
        if (FDBDefaultDrawing && AState.Contains(gdSelected) && !FDBOptions.Contains(dgRowSelect) &&
            FUpdateLock == 0 && Focused() && !InState(csDesigning))
          c->DrawFocusRect(ARect);
      } catch (...) {
        FDataLink->SetActiveRecord(old);
        throw;
      }
      FDataLink->SetActiveRecord(old);
    }
  }
  if (fixed && FCtl3D && FDBOptions.Contains(dgColLines) && FDBOptions.Contains(dgRowLines)) {
    TRect e = ARect;
    DrawEdge(c->GetHandle(), &e, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
    e = ARect;
    DrawEdge(c->GetHandle(), &e, BDR_RAISEDINNER, BF_TOPLEFT);
  }
}

void TCustomDBGrid::Paint() {
  TCustomGrid::Paint();
  // Runs after the cells are painted so that the frame lies on top of them. If the last column has
  // no visible rectangle, the frame runs to the edge of the client area.
  if (!InState(csDesigning) && FDBOptions.Contains(dgRowSelect) && FDBDefaultDrawing && Focused()) {
    TRect a = CellRect(FFixedCols, GetRow());
    TRect b = CellRect(GetColCount() - 1, GetRow());
    if (a.Height() > 0) {
      TRect r{a.Left, a.Top, b.Right > a.Left ? b.Right : GetClientWidth(), a.Bottom};
      // DrawCell can leave the highlight text colour in the canvas font, so the colour is set
      // again before the frame is drawn.
      GetCanvas()->GetFont()->SetColor(clWindowText);
      GetCanvas()->DrawFocusRect(r);
    }
  }
}

// --- sizing: only the title row sizes columns, never the indicator

void TCustomDBGrid::CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                                    Integer& SizingOfs, TGridDrawInfo& FixedInfo) {
  TCustomGrid::CalcSizingState(X, Y, State, Index, SizingPos, SizingOfs, FixedInfo);
  if (State == gsColSizing && Index < FIndicatorOffset) State = gsNormal;
  if (State == gsRowSizing) State = gsNormal;
}

// --- keys

void TCustomDBGrid::ClearSelection() {
  if (FDBOptions.Contains(dgMultiSelect)) {
    FBookmarks->Clear();
    FSelecting = false;
  }
}

// Turns keys into moves of the dataset or of the column. The row is not changed here; it follows
// when the dataset reports back through the link. A handled key is set to 0, while keys that are
// not handled return early and keep their value.
void TCustomDBGrid::KeyDown(Word& Key, TShiftState Shift) {
  TWinControl::KeyDown(Key, Shift);
  if (Key == 0 || !FDataLink->Active() || !CanGridAcceptKey(Key, Shift)) return;
  TDataSet* ds = FDataLink->GetDataSet();
  const bool ctrl = Shift.Contains(ssCtrl);
  const bool canAppend = ds->CanModify() && !FReadOnly && FDBOptions.Contains(dgEditing);
  const Integer page = std::max<Integer>(1, FDataLink->BufferCount());
  auto atEnd = [&] { return ds->Eof() || FDataLink->ActiveRecord() >= FDataLink->RecordCount() - 1; };
  // True for a fresh record in which nothing has been entered, neither in a field nor as pending
  // text in the editor. Such a record is cancelled by moving off it.
  auto blankInsert = [&] { return ds->GetState() == dsInsert && !ds->Modified() && !FDataLink->GetModified(); };
  // On a blank new record at the end the key does nothing, which prevents a row of empty records;
  // elsewhere the blank record is cancelled. Otherwise it goes to the next record, and reaching
  // the end opens a new one if the grid may append.
  auto down = [&] {
    if (blankInsert()) {
      if (atEnd()) return;
      ds->Cancel();
      return;
    }
    ds->Next();
    if (ds->Eof() && canAppend) ds->Append();
  };
  auto up = [&] {
    if (blankInsert() && atEnd()) ds->Cancel();
    else ds->Prior();
  };
  // Shift with dgMultiSelect selects the rows passed over.
  const bool shiftSelect = FDBOptions.Contains(dgMultiSelect) && Shift.Contains(ssShift) && !ctrl;
  // With Shift both the row left and the row reached are selected, so three steps down select four
  // rows. It only adds: going back over selected rows keeps them. Without Shift the selection is
  // dropped before the move.
  auto rowMove = [&](bool forward) {
    if (shiftSelect) {
      FBookmarks->SetCurrentRowSelected(true);
      forward ? down() : up();
      FBookmarks->SetCurrentRowSelected(true);
    } else {
      ClearSelection();
      forward ? down() : up();
    }
  };
  // Both searches start one step outside the data columns so that the first and the last one are
  // candidates themselves. A negative result means no column is visible.
  const Integer firstCol = NextVisibleCol(FIndicatorOffset - 1, 1);
  const Integer lastCol = NextVisibleCol(GetColCount(), -1);
  if (ctrl) {
    switch (Key) {
      case VK_UP:
      case VK_PRIOR:
        ClearSelection();
        ds->First();
        break;
      case VK_DOWN:
      case VK_NEXT:
        ClearSelection();
        ds->Last();
        break;
      // The direction points back into the grid, so if the outermost column is hidden the next
      // visible one inward is taken.
      case VK_LEFT: MoveCol(FIndicatorOffset, 1); break;
      case VK_RIGHT: MoveCol(GetColCount() - 1, -1); break;
      case VK_HOME:
        ClearSelection();
        ds->First();
        break;
      case VK_END:
        ClearSelection();
        ds->Last();
        break;
      case VK_DELETE: {
        if (FReadOnly || ds->IsEmpty() || !ds->CanModify()) break;
        // More than one selected row changes the question asked. When rows are selected those are
        // deleted, and the current record is deleted only if the list is empty.
        const bool many = FBookmarks->Count() > 1;
        if (FDBOptions.Contains(dgConfirmDelete) &&
            MessageDlg(many ? SDeleteMultipleRecordsQuestion : SDeleteRecordQuestion, mtConfirmation, mbOKCancel, 0) !=
                mrOk)
          break;
        if (FBookmarks->Count() > 0) FBookmarks->Delete();
        else ds->Delete();
        break;
      }
      default: return;
    }
    Key = 0;
    return;
  }
  switch (Key) {
    case VK_UP: rowMove(false); break;
    case VK_DOWN: rowMove(true); break;
    case VK_LEFT:
      // With whole rows selected there is no cell to move, so the arrows scroll the view to the
      // next visible column instead.
      if (FDBOptions.Contains(dgRowSelect)) {
        if (Integer c = NextVisibleCol(GetLeftCol(), -1); c >= 0) MoveTopLeft(c, GetTopRow());
      } else {
        MoveCol(GetCol() - 1, -1);
      }
      break;
    case VK_RIGHT:
      if (FDBOptions.Contains(dgRowSelect)) {
        if (Integer c = NextVisibleCol(GetLeftCol(), 1); c >= 0) MoveTopLeft(c, GetTopRow());
      } else {
        MoveCol(GetCol() + 1, 1);
      }
      break;
    case VK_NEXT:
      ClearSelection();
      ds->MoveBy(page);
      break;
    case VK_PRIOR:
      ClearSelection();
      ds->MoveBy(-page);
      break;
    case VK_HOME:
      if (FDBOptions.Contains(dgRowSelect)) {
        ClearSelection();
        ds->First();
      } else if (firstCol >= 0) {
        MoveCol(firstCol, 1);
      }
      break;
    case VK_END:
      if (FDBOptions.Contains(dgRowSelect)) {
        ClearSelection();
        ds->Last();
      } else if (lastCol >= 0) {
        MoveCol(lastCol, -1);
      }
      break;
    case VK_INSERT:
      if (canAppend) {
        ClearSelection();
        ds->Insert();
      }
      break;
    case VK_TAB:
      if (Shift.Contains(ssAlt)) return;
      if (!Shift.Contains(ssShift)) {
        // Tab goes through the visible columns and then on to the first column of the next record;
        // Shift+Tab does the reverse. With dgRowSelect it changes the record at once. As this uses
        // down(), Tab in the last cell can also open a new record.
        Integer c = NextVisibleCol(GetCol(), 1);
        if (c >= 0 && !FDBOptions.Contains(dgRowSelect)) {
          MoveCol(c, 1);
        } else {
          ClearSelection();
          down();
          if (firstCol >= 0) MoveCol(firstCol, 1);
        }
      } else {
        Integer c = NextVisibleCol(GetCol(), -1);
        if (c >= 0 && !FDBOptions.Contains(dgRowSelect)) {
          MoveCol(c, -1);
        } else {
          ClearSelection();
          up();
          if (lastCol >= 0) MoveCol(lastCol, -1);
        }
      }
      break;
    case VK_ESCAPE:
      // Reset comes before HideEditor, so the typed text is no longer pending by the time the
      // editor closes.
      FDataLink->Reset();
      ClearSelection();
      if (!FDBOptions.Contains(dgAlwaysShowEditor)) HideEditor();
      break;
    case VK_F2: SetEditorMode(true); break;
    default: return;
  }
  Key = 0;
}

void TCustomDBGrid::KeyPress(char& Key) {
  // Enter writes the pending text before the base grid handles the key, unless the editor is
  // always shown.
  if (!FDBOptions.Contains(dgAlwaysShowEditor) && Key == '\r') FDataLink->UpdateData();
  TCustomGrid::KeyPress(Key);
}

void TCustomDBGrid::DoExit() {
  // Focus passing to the grid's own editor is not a departure, so nothing is written or cancelled.
  if (FInplaceEdit && FInplaceEdit->HandleAllocated() && GetFocus() == FInplaceEdit->GetHandle()) {
    TCustomGrid::DoExit();
    return;
  }
  if (FDataLink->Active()) {
    TDataSet* ds = FDataLink->GetDataSet();
    try {
      // A new record in which nothing was entered is dropped under dgCancelOnExit; in the other
      // cases pending text is written to its field.
      if (FDBOptions.Contains(dgCancelOnExit) && ds->GetState() == dsInsert && !ds->Modified() &&
          !FDataLink->GetModified())
        ds->Cancel();
      else
        FDataLink->UpdateData();
    } catch (...) {
      // The field may refuse the text. The focus then returns to the grid so the user can correct
      // it, and the exception goes on to be reported.
      if (CanFocus()) SetFocus();
      throw;
    }
  }
  TCustomGrid::DoExit();
}

// --- mouse

void TCustomDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!InState(csDesigning) && CanFocus() && !HasFocus()) {
    SetFocus();
    // Taking the focus can fail, for instance when the control being left keeps it. The click is
    // then given up and the mouse released, so that nothing moves in the dataset.
    if (!HasFocus()) {
      SetMouseCapture(false);
      return;
    }
  }
  if (Button == mbLeft && Shift.Contains(ssDouble)) {
    DblClick();
    return;
  }
  TGridDrawInfo info;
  TGridState st = gsNormal;
  Integer idx = 0, pos = 0, ofs = 0;
  CalcSizingState(X, Y, st, idx, pos, ofs, info);
  // Dragging a column border belongs to the base grid. Pending text is written first, since the
  // changed widths lead to a new layout.
  if (st != gsNormal) {
    FDataLink->UpdateData();
    TCustomGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  TGridCoord cell = MouseCoord(X, Y);
  if (cell.X < 0 || cell.Y < 0) {
    TCustomGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  // A press on a title may begin a column move, which the base grid carries out; MouseUp later
  // tells a move from a plain title click.
  if ((InState(csDesigning) || FDBOptions.Contains(dgColumnResize)) && cell.Y < FTitleOffset) {
    FDataLink->UpdateData();
    TCustomGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  if (FDataLink->Active()) {
    BeginUpdate();
    try {
      FDataLink->UpdateData();
      HideEditor();
      // Kept from before the move. Only a click on the cell that was already current opens the
      // editor; the first click on another cell just goes there.
      const Integer oldCol = GetCol(), oldRow = GetRow();
      // The dataset moves by the distance between the rows: a click on row 5 with the cursor on
      // row 2 gives MoveBy(3). The selection code below depends on this, as it works on the
      // current record.
      if (cell.Y >= FTitleOffset && cell.Y != GetRow()) FDataLink->GetDataSet()->MoveBy(cell.Y - GetRow());
      if (cell.X >= FIndicatorOffset) MoveCol(cell.X, 0);
      if (FDBOptions.Contains(dgMultiSelect) && cell.Y >= FTitleOffset) {
        FSelecting = false;
        // Ctrl toggles the clicked row and leaves the others; a plain click makes it the only one
        // selected.
        if (Shift.Contains(ssCtrl)) {
          FBookmarks->SetCurrentRowSelected(!FBookmarks->GetCurrentRowSelected());
        } else {
          FBookmarks->Clear();
          FBookmarks->SetCurrentRowSelected(true);
        }
      }
      EndUpdate();
      if (Button == mbLeft && cell.Y >= FTitleOffset &&
          ((cell.X == oldCol && cell.Y == oldRow) || FDBOptions.Contains(dgAlwaysShowEditor)))
        ShowEditor();
      else
        InvalidateEditor();
    } catch (...) {
      // The exception may come from the editor calls after EndUpdate, when this method's lock is
      // already gone, so the counter is tested first.
      if (FUpdateLock > 0) EndUpdate();
      throw;
    }
    Invalidate();
  }
  TControl::MouseDown(Button, Shift, X, Y);
}

void TCustomDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Read before the base grid handles the release, because that ends the drag and with it the
  // state. A title press whose column did not change place is not a move and still counts as a
  // click.
  const TGridState saved = FGridState;
  const bool moved = saved == gsColMoving && FMovePos != FMoveIndex;
  TCustomGrid::MouseUp(Button, Shift, X, Y);
  if (saved == gsColSizing || saved == gsRowSizing || moved) return;
  if (FInplaceEdit && FInplaceEdit->GetVisible() && PtInRect(FInplaceEdit->GetBoundsRect(), TPoint{X, Y})) return;
  TGridCoord cell = MouseCoord(X, Y);
  if (Button != mbLeft || cell.X < FIndicatorOffset || cell.Y < 0) return;
  const Integer d = RawToDataColumn(cell.X);
  if (cell.Y < FTitleOffset) {
    if (d < FColumns->GetCount()) TitleClick(FColumns->GetItem(d));
  } else {
    // The event gets the selected column, which the press has already set, not the column under
    // the pointer at release.
    const Integer sel = GetSelectedIndex();
    if (sel >= 0 && sel < FColumns->GetCount()) CellClick(FColumns->GetItem(sel));
  }
}

bool TCustomDBGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool r = TControl::DoMouseWheelDown(Shift, MousePos);
  // The grid scrolls by one record only if the inherited handling did not take the wheel, and then
  // reports it as handled.
  if (!r) {
    if (FDataLink->Active()) FDataLink->GetDataSet()->Next();
    r = true;
  }
  return r;
}

bool TCustomDBGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool r = TControl::DoMouseWheelUp(Shift, MousePos);
  if (!r) {
    if (FDataLink->Active()) FDataLink->GetDataSet()->Prior();
    r = true;
  }
  return r;
}

// --- messages

void TCustomDBGrid::WMSize(TMessage& M) {
  TCustomGrid::WMSize(M);
  // A new height may hold more or fewer rows. Under a layout lock this is skipped, since the
  // layout counts the rows itself.
  if (FDataLink->Active() && FLayoutLock == 0) {
    UpdateRowCount();
    UpdateActive();
  }
}

// Turns the scroll bar into moves of the dataset. The bar is updated afterwards in each case, so
// the thumb returns to where the dataset really stands.
void TCustomDBGrid::WMVScroll(TMessage& M) {
  if (!FDataLink->Active()) return;
  TDataSet* ds = FDataLink->GetDataSet();
  const Integer page = std::max<Integer>(1, FDataLink->BufferCount());
  switch (LOWORD(M.WParam)) {
    case ui::SB_LINEUP: ScrollView(-1); break;
    case ui::SB_LINEDOWN: ScrollView(1); break;
    case ui::SB_PAGEUP: ScrollView(-page); break;
    case ui::SB_PAGEDOWN: ScrollView(page); break;
    case ui::SB_TOP: ds->First(); break;
    case ui::SB_BOTTOM: ds->Last(); break;
    case ui::SB_THUMBTRACK: ThumbTo(HIWORD(M.WParam), true); break;
    case ui::SB_THUMBPOSITION: ThumbTo(HIWORD(M.WParam), false); break;
    default: break;
  }
  UpdateScrollBars();
}

void TCustomDBGrid::ScrollView(Integer Distance) {
  if (Distance == 0 || !FDataLink->Active()) return;
  TDataSet* ds = FDataLink->GetDataSet();
  // The view moves only when the current record pushes at its edge: go to
  // the edge it leaves by, on by Distance, and back to the row it had.
  const Integer row = FDataLink->ActiveRecord();
  const Integer toEdge = Distance > 0 ? std::max<Integer>(0, FDataLink->RecordCount() - 1 - row) : -row;
  // MoveBy returns how far it really went, and that number is undone at the end. With 10 rows, the
  // record on row 3 and a Distance of 1, it goes down 6 to the edge, 1 further, which shifts the
  // view, and 6 back: row 3 again, one record on.
  const Integer moved = toEdge != 0 ? ds->MoveBy(toEdge) : 0;
  ds->MoveBy(Distance);
  if (moved != 0) ds->MoveBy(-moved);
}

void TCustomDBGrid::ThumbTo(Integer Pos, bool Tracking) {
  TDataSet* ds = FDataLink->GetDataSet();
  const Integer rows = std::max<Integer>(1, FDataLink->BufferCount());
  const Integer row = FDataLink->ActiveRecord();
  if (ds->IsSequenced()) {
    const Integer count = ds->RecordCount();
    if (count <= 0) return;
    // Pos counts from 0 and records from 1, and the top record is limited so that the last view is
    // full. With 100 records and 10 rows, Pos 20 gives record 21, and Pos 95 is held at 91.
    const Integer first = std::clamp<Integer>(Pos + 1, 1, std::max<Integer>(1, count - rows + 1));
    const Integer recNo = ds->RecNo();
    // The top row's record number is the current one less its row: record 25 on row 4 means 21 is
    // on top. If that is the wanted one, the dataset is left alone, which spares repeated moves
    // while the thumb is dragged.
    if (recNo >= 1 && recNo - row == first) return;  // already there
    ds->SetRecNo(first);
    // Wherever the dataset put that record in view, going a view's height
    // on brings it to the first row; then back to the row the current
    // record had.
    if (FDataLink->ActiveRecord() != 0) ds->MoveBy(-ds->MoveBy(rows - 1));
    if (row > 0) ds->MoveBy(row);
    return;
  }
  // Without record numbers a dragged thumb means nothing until it is let go.
  if (Tracking) return;
  Integer last = 0, page = 0, pos = 0;
  VertScrollRange(last, page, pos);
  // The thumb was dropped between the ends, where no exact place is known, so the view goes one
  // page toward it: a drop at 3 with the thumb at 2 goes a page down. Dropping it where it was
  // does nothing.
  if (Pos > 0 && Pos < last) {
    if (Pos != pos) ScrollView(Pos < pos ? -rows : rows);
    return;
  }
  // To an end, the current record at the row it had.
  if (Pos <= 0) {
    ds->First();
    if (row > 0) ds->MoveBy(row);
  } else {
    ds->Last();
    // After Last the record stands on the bottom row. With 10 records in view and a former row of
    // 3, it goes up 10 - 1 - 3 = 6 to be on row 3 again.
    const Integer up = FDataLink->RecordCount() - 1 - row;
    if (up > 0) ds->MoveBy(-up);
  }
}

void TCustomDBGrid::CMFontChanged(TMessage& M) {
  TCustomGrid::CMFontChanged(M);
  // Columns hold copies of the grid's font, not references, so the new one is copied into those
  // without a font of their own before the sizes are worked out.
  for (Integer i = 0; i < FColumns->GetCount(); ++i) FColumns->GetItem(i)->RefreshDefaultFont();
  LayoutChanged();
}

// Same for the titles, which copy the grid's title font. The layout follows because the height of
// the title row and the default column widths depend on it.
void TCustomDBGrid::TitleFontChanged(TObject*) {
  for (Integer i = 0; i < FColumns->GetCount(); ++i) FColumns->GetItem(i)->GetTitle()->RefreshDefaultFont();
  LayoutChanged();
}

// ================================================================== TDBGrid

void TDBGrid::DescribeClass(TClassBuilder<TDBGrid>& c) {
  c.Property("BorderStyle", &TDBGrid::GetBorderStyle, &TDBGrid::SetBorderStyle).Default(bsSingle);
  c.Property("ScrollBars", &TDBGrid::GetScrollBars, &TDBGrid::SetScrollBars).Default(ssBoth);
  c.Property("Columns", &TDBGrid::GetColumns, &TDBGrid::SetColumns).Stored(&TDBGrid::IsColumnsStored);
  c.Property("DataSource", &TDBGrid::GetDataSource, &TDBGrid::SetDataSource);
  c.Property("DefaultDrawing", &TDBGrid::GetDefaultDrawing, &TDBGrid::SetDefaultDrawing).Default(true);
  c.Property("FixedColor", &TDBGrid::GetFixedColor, &TDBGrid::SetFixedColor)
      .Type(TypeInfoTColor())
      .Default(clBtnFace);
  // Uses the same constant the constructor starts from, so an untouched grid compares equal to its
  // default.
  c.Property("Options", &TDBGrid::GetDBOptions, &TDBGrid::SetDBOptions).Default(DefaultDBGridOptions);
  c.Property("ReadOnly", &TDBGrid::GetReadOnly, &TDBGrid::SetReadOnly).Default(false);
  c.Property("TitleFont", &TDBGrid::GetTitleFont, &TDBGrid::SetTitleFont);
  c.Override("TabStop").Default(true);
}

void RegisterDBGridClasses() {
  RegisterGridClasses();
  RegisterClasses({TDBGrid::StaticClass(), TColumn::StaticClass()});
}
