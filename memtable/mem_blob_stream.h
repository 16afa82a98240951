#pragma once
// `TzrkBlobStream`: the memory stream through which a BLOB field of an
// in-memory table's active record is read and written. Freeing a stream
// that was written stores its bytes as the record's new value block.
//
// Not thread-safe; it must not outlive the record buffer it was made for
// (the framework frees it right after use).

#include "platform/db/db_types.h"
#include "platform/rtl/memory_stream.h"

class TField;
class TzrkCustomMemTable;

class TzrkBlobStream : public TMemoryStream {
 public:
  TzrkBlobStream(TzrkCustomMemTable* Table, TField* Field, TBlobStreamMode Mode);
  ~TzrkBlobStream() override;
  TzrkBlobStream(const TzrkBlobStream&) = delete;
  TzrkBlobStream& operator=(const TzrkBlobStream&) = delete;

  Integer Write(const void* Buffer, Integer Count) override;
  void SetSize(Int64 NewSize) override;

 private:
  void Store();

  TzrkCustomMemTable* FTable;
  TField* FField;
  TBlobStreamMode FMode;
  Byte* FBuffer = nullptr;
  Integer FFieldNo = 0;
  bool FModified = false;
};
