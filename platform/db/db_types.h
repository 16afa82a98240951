#pragma once
// The dataset framework's enumerations. Their ordinals are stored and shown
// (field types in messages and stream forms, update status and bookmark flags
// in record buffers), so they never change.

#include <cstdint>

enum TFieldType : uint8_t {
  ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
  ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11,
  ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17,
  ftFmtMemo = 18, ftParadoxOle = 19, ftDBaseOle = 20, ftTypedBinary = 21, ftCursor = 22,
  ftFixedChar = 23, ftWideString = 24, ftLargeint = 25, ftADT = 26, ftArray = 27,
  ftReference = 28, ftDataSet = 29, ftOraBlob = 30, ftOraClob = 31, ftVariant = 32,
  ftInterface = 33, ftIDispatch = 34, ftGuid = 35, ftTimeStamp = 36, ftFMTBcd = 37,
};

// The BLOB types: values kept apart from the record, read and written
// through BLOB streams.
constexpr bool IsBlobFieldType(TFieldType Type) {
  switch (Type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob: return true;
    default: return false;
  }
}

enum TDataSetState : uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening,
};

enum TGetMode : uint8_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum TUpdateStatus : uint8_t { usUnmodified = 0, usModified = 1, usInserted = 2, usDeleted = 3 };
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TResyncModeItem : uint8_t { rmExact, rmCenter };

// Sets are bit masks of their members.
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;
enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = uint8_t;
enum TIndexOption : uint8_t {
  ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = uint8_t;
using TResyncMode = uint8_t;  // bits: 1 << rmExact, 1 << rmCenter

// What a dataset tells its data sources and links.
enum TDataEvent : uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl, deParentScroll, deConnectChange, deReconcileError, deDisabledStateChange,
};

// The answer of an OnPostError, OnEditError or OnDeleteError handler.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

// What a data provider asks a dataset to write for one changed record, and
// what the dataset's handler answers: only urApplied means it wrote it.
enum TUpdateRecordKind : uint8_t { urkModify, urkInsert, urkDelete };
enum TUpdateRecordAction : uint8_t { urFail, urAbort, urSkip, urRetry, urApplied };

// Field definition attributes (a bit mask of 1 << member).
enum TFieldAttribute : uint8_t {
  faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed,
};
using TFieldAttributes = uint8_t;

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// Horizontal alignment of a field's text in controls.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
