#pragma once
// `TzrkCustomStreamFormat`: the abstract save/load format of an in-memory
// table. It fixes the order of the steps (BeforeSave, Save = SaveStructure +
// SaveData, AfterSave; the same for loading), the option sets, the field
// maps and the events; concrete formats supply the bytes by overriding
// SaveStructure, SaveData, LoadStructure, LoadData and MapLoadField. The
// base writes and reads no rows.
//
// A format holds the table's store lock from BeforeSave to AfterSave and
// from BeforeLoad to AfterLoad. Not thread-safe otherwise.

#include <memory>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/db/dataset.h"
#include "platform/rtl/memory_stream.h"

class TzrkCustomMemTable;
class TzrkCustomStreamFormat;
class TStrings;

using TzrkOnCompress = TDelegate<void(TDataSet* Dataset, TStream* UnCompressedStream, TStream* CompressedStream)>;
using TzrkOnDeCompress = TDelegate<void(TDataSet* Dataset, TStream* CompressedStream, TStream* DeCompressedStream)>;
using TzrkFormatNotifyEvent = TDelegate<void(TzrkCustomStreamFormat* Sender, TzrkCustomMemTable* Table)>;

// The option sets, in order; each is a byte: 0x01 applies when saving,
// 0x02 when loading.
enum TzrkFormatSet : uint8_t {
  mtfsData,              // data and internal-calculated fields
  mtfsCalculated,        // calculated fields
  mtfsLookup,            // lookup fields
  mtfsNonVisible,        // fields that are not visible
  mtfsBlobs,             // blob fields
  mtfsFormat6,           // for concrete formats
  mtfsFormat7,           // for concrete formats
  mtfsFilterOff,         // leave the filter off while saving
  mtfsRangeOff,          // leave the range off while saving
  mtfsMasterDetailOff,   // leave the master-detail link off while saving
  mtfsFormat11,          // for concrete formats
  mtfsFormat12,          // for concrete formats
  mtfsAppend,            // save: 0x01 appends to the target, 0x02 keeps it; else empties it
  mtfsFormat14,          // for concrete formats
  mtfsFromStart,         // load: rewind the source first
  mtfsCount,
};
inline constexpr Byte mtfoSave = 0x01;
inline constexpr Byte mtfoLoad = 0x02;

class TzrkCustomStreamFormat : public TComponent {
  VELTO_CLASS(TzrkCustomStreamFormat, TComponent)

 public:
  explicit TzrkCustomStreamFormat(TComponent* AOwner);
  ~TzrkCustomStreamFormat() override;

  void Assign(TPersistent* Source) override;
  virtual AnsiString GetVersion() { return "1.00"; }

  Byte Sets[mtfsCount] = {};
  TzrkOnCompress OnCompress;
  TzrkOnDeCompress OnDecompress;
  TzrkFormatNotifyEvent BeforeSaveEvent, AfterSaveEvent, BeforeLoadEvent, AfterLoadEvent;

  // The target of the running operation and the stream the steps use.
  TStream* GetStream() const { return FStream; }
  void SetStream(TStream* Value) { FStream = Value; }
  TStream* GetWorkStream() const { return FWorkStream; }
  // Per table field: its index, or -1 when excluded.
  std::vector<Integer> SaveFieldMap, LoadFieldMap;

  virtual void PrepareSaveFieldMap(TzrkCustomMemTable* Table);
  virtual void BeforeSave(TzrkCustomMemTable* Table);
  virtual void SaveStructure(TzrkCustomMemTable*) {}
  virtual void SaveData(TzrkCustomMemTable*) {}
  virtual void Save(TzrkCustomMemTable* Table);
  virtual void AfterSave(TzrkCustomMemTable* Table);
  virtual void GetFieldNames(TzrkCustomMemTable* Table, std::vector<AnsiString>& Names);
  virtual void PrepareLoadFieldMap(TzrkCustomMemTable* Table);
  virtual Integer MapLoadField(TzrkCustomMemTable*, Integer) { return 0; }
  virtual void BeforeLoad(TzrkCustomMemTable* Table);
  virtual void LoadStructure(TzrkCustomMemTable*) {}
  virtual void LoadData(TzrkCustomMemTable*) {}
  virtual void Load(TzrkCustomMemTable* Table);
  virtual void AfterLoad(TzrkCustomMemTable* Table);

 private:
  bool FieldIncluded(TField* Field, Byte Bit) const;

  TStream* FStream = nullptr;
  TStream* FWorkStream = nullptr;
  std::unique_ptr<TMemoryStream> FTempStream;
  TBookmark FBookmark;
  bool FOrigFiltered = false;
  bool FOrigRangeActive = false;
  TDataSource* FOrigMasterSource = nullptr;
  bool FOrigEnableIndexes = true;
  bool FOrigPersistent = false;

 public:
  static void DescribeClass(TClassBuilder<TzrkCustomStreamFormat>& c);
};

// Names of the field kinds for formats: "Data", "Calculated", "Lookup",
// "InternalCalc", "Aggregate".
const char* FieldKindName(TFieldKind Kind);
