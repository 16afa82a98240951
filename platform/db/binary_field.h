#pragma once
// Byte and BLOB fields. Native forms: TBytesField (ftBytes) Size bytes;
// TVarBytesField (ftVarBytes) a 16-bit length then up to Size bytes.
// BLOB fields (TBlobField and its kinds TMemoField, TGraphicField; FmtMemo,
// OLE and typed-binary BLOBs are TBlobFields with that BlobType) have no
// buffer form: their value goes through the dataset's CreateBlobStream, and
// GetFieldData only answers whether there is one.

#include <memory>

#include "platform/db/field.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/strings.h"

class TBinaryField : public TField {
  VELTO_CLASS(TBinaryField, TField)

 public:
  explicit TBinaryField(TComponent* AOwner);
  void CheckTypeSize(Integer Value) const override;
  // The bytes as an 8-bit string; a longer value is cut to Size.
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;

 protected:
  // Values are arrays of bytes (varByte elements); text is taken as bytes.
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  AnsiString GetTextFor(bool DisplayText) const override;

 public:
  static void DescribeClass(TClassBuilder<TBinaryField>& c);
};

class TBytesField : public TBinaryField {
  VELTO_CLASS(TBytesField, TBinaryField)
 public:
  explicit TBytesField(TComponent* AOwner);
  Integer GetDataSize() const override { return DataSizeFor(GetSize()); }
  Integer DataSizeFor(Integer Size) const override { return Size; }
};

class TVarBytesField : public TBinaryField {
  VELTO_CLASS(TVarBytesField, TBinaryField)
 public:
  explicit TVarBytesField(TComponent* AOwner);
  Integer GetDataSize() const override { return DataSizeFor(GetSize()); }
  Integer DataSizeFor(Integer Size) const override { return Size + 2; }
};

class TBlobField : public TField {
  VELTO_CLASS(TBlobField, TField)

 public:
  explicit TBlobField(TComponent* AOwner);
  bool IsBlob() const override { return true; }
  void CheckTypeSize(Integer Value) const override;
  TFieldType GetBlobType() const { return GetDataType(); }
  void SetBlobType(TFieldType Value);
  // Set by the dataset's BLOB stream when it stored a new value.
  bool Modified = false;

  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& Value) override;
  void Clear() override;
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  // The value as lines of text and back.
  void AssignStrings(const TStrings& Source);
  void AssignToStrings(TStrings& Dest) const;
  using TField::Assign;

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  // "(MEMO)" and the like; lower case when Null.
  AnsiString GetTextFor(bool DisplayText) const override;
  std::unique_ptr<TStream> OpenStream(TBlobStreamMode Mode) const;
  void TakeDefinition(TFieldType DataType, Integer) override { SetBlobType(DataType); }

 public:
  static void DescribeClass(TClassBuilder<TBlobField>& c);
};

class TMemoField : public TBlobField {
  VELTO_CLASS(TMemoField, TBlobField)
 public:
  explicit TMemoField(TComponent* AOwner);
  bool Transliterate = true;
  WideString GetAsWideString() const override;
  void SetAsWideString(const WideString& Value) override;
};

class TGraphicField : public TBlobField {
  VELTO_CLASS(TGraphicField, TBlobField)
 public:
  explicit TGraphicField(TComponent* AOwner);
};
