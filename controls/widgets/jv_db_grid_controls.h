#pragma once
// The grid's external edit controls: per field, a control of the grid's
// owner (named by ControlName) that edits the cell in place of the grid's
// own editor, sized as FitCell says.
//
// UI thread only.

#include "platform/classes/collection.h"
#include "platform/rtl/strings.h"

VELTO_ENUM(TJvDBGridControlSize, uint8_t, fcCellSize, fcDesignSize, fcBiggest)

class TJvDBGridControl : public TCollectionItem {
  VELTO_CLASS(TJvDBGridControl, TCollectionItem)
 public:
  explicit TJvDBGridControl(TCollection* Collection) : TCollectionItem(Collection) {}
  // Copies the three properties and forgets the design size.
  void Assign(TPersistent* Source) override;
  AnsiString ControlName;
  AnsiString FieldName;
  TJvDBGridControlSize FitCell = fcCellSize;
  // The control's size when first placed (0 until then).
  Integer DesignWidth = 0;
  Integer DesignHeight = 0;

  static void DescribeClass(TClassBuilder<TJvDBGridControl>& c);
};

class TJvDBGridControls : public TOwnedCollection {
  VELTO_CLASS(TJvDBGridControls, TOwnedCollection)
 public:
  explicit TJvDBGridControls(TPersistent* Grid = nullptr)
      : TOwnedCollection(Grid, TJvDBGridControl::StaticClass()) {}
  TJvDBGridControl* Add() { return static_cast<TJvDBGridControl*>(TCollection::Add()); }
  TJvDBGridControl* GetItem(Integer Index) const {
    return static_cast<TJvDBGridControl*>(TCollection::GetItem(Index));
  }
  // Look-ups ignoring case; nil when none matches.
  TJvDBGridControl* ControlByField(const AnsiString& FieldName) const;
  TJvDBGridControl* ControlByName(const AnsiString& ControlName) const;
};
