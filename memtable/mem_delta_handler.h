#pragma once
// `TzrkCustomDeltaHandler`: walks the rows of an in-memory table with
// versioning on and hands each to a hook by what happened to it since the
// last check point (inserted, modified, deleted, unmodified). The hooks do
// nothing here; a concrete handler applies the changes somewhere.
//
// Not thread-safe; Resolve holds the table's store lock for its walk.

#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/db/db_types.h"
#include "platform/rtl/variant.h"

class TField;
class TzrkCustomMemTable;
class TzrkCustomDeltaHandler;

using TzrkDeltaHandlerGetValue = TDelegate<void(TzrkCustomDeltaHandler* Sender, TField* Field, Variant& Value)>;

class TzrkCustomDeltaHandler : public TComponent {
  VELTO_CLASS(TzrkCustomDeltaHandler, TComponent)

 public:
  explicit TzrkCustomDeltaHandler(TComponent* AOwner) : TComponent(AOwner) {}
  ~TzrkCustomDeltaHandler() override;

  TzrkCustomMemTable* GetDataSet() const { return FTable; }
  // The row being resolved and the first (oldest) version of it.
  Byte* CurrentRecord() const { return FRecord; }
  Byte* FirstVersion() const { return FOrigRecord; }
  // A field's value in the current row / in its first version (each
  // passed through OnGetValue when assigned).
  Variant GetValue(TField* Field);
  Variant GetOrigValue(TField* Field);

  TzrkDeltaHandlerGetValue OnGetValue;

  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void InsertRecord(bool& Retry, TUpdateStatus& Status);
  virtual void DeleteRecord(bool& Retry, TUpdateStatus& Status);
  virtual void ModifyRecord(bool& Retry, TUpdateStatus& Status);
  virtual void UnmodifiedRecord(bool& Retry, TUpdateStatus& Status);
  virtual void Resolve();

 private:
  friend class TzrkCustomMemTable;
  Variant ValueOf(Byte* Record, TField* Field);

  TzrkCustomMemTable* FTable = nullptr;
  Byte* FRecord = nullptr;
  Byte* FOrigRecord = nullptr;

 public:
  static void DescribeClass(TClassBuilder<TzrkCustomDeltaHandler>& c) {
    c.Property("OnGetValue", &TzrkCustomDeltaHandler::OnGetValue);
  }
};
