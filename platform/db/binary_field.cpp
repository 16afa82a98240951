/*
 * Implements the fields that hold raw bytes, in two families that store their values differently.
 * Binary fields build a fixed-size buffer and pass it through GetData and SetData, with a length
 * prefix for ftVarBytes. BLOB fields read and write through streams that the dataset creates, so
 * they need a dataset for any access to the value. In both families the 8-bit string accessors are
 * the centre: the variant accessors, and for BLOBs the string-list and wide-text ones, are built
 * on them.
 */
#include "platform/db/binary_field.h"

#include <cstring>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"

// ------------------------------------------------------------- TBinaryField

TBinaryField::TBinaryField(TComponent* AOwner) : TField(AOwner) {}

void TBinaryField::DescribeClass(TClassBuilder<TBinaryField>& c) {
  c.Property("Size", &TField::GetSize, &TField::SetSize).Default(16);
}

// The upper limit applies to ftVarBytes alone because its length prefix is 16 bits wide.
// SetAsString relies on it when it narrows the length to uint16_t.
void TBinaryField::CheckTypeSize(Integer Value) const {
  if (Value < 1 || (GetDataType() == ftVarBytes && Value > 65535)) DatabaseError(db::SInvalidFieldSize);
}

AnsiString TBinaryField::GetAsString() const {
  std::vector<char> buf(static_cast<std::size_t>(GetBufferSize()), 0);
  if (!GetData(buf.data())) return AnsiString();
  if (GetDataType() == ftVarBytes) {
    uint16_t len = 0;
    std::memcpy(&len, buf.data(), 2);
    // Limits a stored length to Size, so a bad prefix cannot make the string run past the data
    // area.
    len = static_cast<uint16_t>(std::min<Integer>(len, GetSize()));
    return AnsiString(buf.data() + 2, len);
  }
  // ftBytes has no length of its own, so the whole buffer is returned, trailing zero bytes
  // included.
  return AnsiString(buf.data(), buf.size());
}

void TBinaryField::SetAsString(const AnsiString& Value) {
  // The zero fill pads short values: "AB" in an ftBytes field of Size 4 is stored as 41 42 00 00,
  // while ftVarBytes stores the length 2 in front of the two bytes.
  std::vector<char> buf(static_cast<std::size_t>(GetBufferSize()), 0);
  const std::size_t n = std::min<std::size_t>(Value.size(), static_cast<std::size_t>(GetSize()));
  if (GetDataType() == ftVarBytes) {
    const uint16_t len = static_cast<uint16_t>(n);
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, Value.data(), n);
  } else {
    std::memcpy(buf.data(), Value.data(), n);
  }
  SetData(buf.data());
}

Variant TBinaryField::GetAsVariant() const {
  if (IsNull()) return Null();
  const AnsiString bytes = GetAsString();
  Variant v = VarArrayCreate(0, static_cast<Integer>(bytes.size()) - 1, varByte);
  // The cast to unsigned char keeps bytes above 127 in the range 128..255 instead of turning them
  // negative where char is signed.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    VarArrayPut(v, Variant(static_cast<unsigned char>(bytes[i])), static_cast<Integer>(i));
  return v;
}

void TBinaryField::SetAsVariant(const Variant& Value) {
  if (!VarIsArray(Value)) {
    SetAsString(VarToStr(Value));
    return;
  }
  AnsiString bytes;
  // Runs between the array's own bounds, so an array that does not start at 0 works too; its first
  // element becomes byte 0. Each element is cut to its low 8 bits.
  for (Integer i = VarArrayLowBound(Value, 1); i <= VarArrayHighBound(Value, 1); ++i)
    bytes.push_back(static_cast<char>(VarArrayGet(Value, i).AsInteger()));
  SetAsString(bytes);
}

AnsiString TBinaryField::GetTextFor(bool DisplayText) const {
  if (!DisplayText) return GetAsString();
  const char* name = GetDataType() == ftVarBytes ? "VARBYTES" : "BYTES";
  // Upper case marks a field with a value and lower case a Null one, so the two can be told apart
  // without showing the bytes.
  return IsNull() ? "(" + LowerCase(name) + ")" : std::string("(") + name + ")";
}

TBytesField::TBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
  SetDataType(ftBytes);
  // DescribeClass names the same 16 as the default of Size, so the two have to change together.
  SetSize(16);
}

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
  SetDataType(ftVarBytes);
  SetSize(16);
}

// --------------------------------------------------------------- TBlobField

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBlob); }

void TBlobField::DescribeClass(TClassBuilder<TBlobField>& c) {
  c.Property("BlobType", &TBlobField::GetBlobType, &TBlobField::SetBlobType);
  c.Property("Size", &TField::GetSize, &TField::SetSize).Default(0);
}

void TBlobField::CheckTypeSize(Integer Value) const {
  if (Value < 0) DatabaseError(db::SInvalidFieldSize);
}

void TBlobField::SetBlobType(TFieldType Value) {
  CheckInactive();
  SetDataType(Value);
}

// The caller owns the returned stream and has to test it for null. The const_cast lets const
// readers such as GetAsString pass the field on to the dataset.
std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode Mode) const {
  TDataSet* ds = GetDataSet();
  if (!ds) DatabaseErrorFmt(db::SNoDataSet, {GetDisplayName()}, this);
  return ds->CreateBlobStream(const_cast<TBlobField*>(this), Mode);
}

AnsiString TBlobField::GetAsString() const {
  AnsiString value;
  // Asks the dataset for the value directly first and opens a stream only if that fails. Without a
  // dataset the call falls through to OpenStream, which reports the error.
  if (TDataSet* ds = GetDataSet(); ds != nullptr && ds->ReadBlobValue(const_cast<TBlobField*>(this), value))
    return value;
  std::unique_ptr<TStream> s = OpenStream(bmRead);
  if (!s) return AnsiString();
  const Int64 size = s->GetSize();
  AnsiString out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  s->SetPosition(0);
  if (!out.empty()) s->ReadBuffer(out.data(), static_cast<Integer>(out.size()));
  return out;
}

void TBlobField::SetAsString(const AnsiString& Value) {
  std::unique_ptr<TStream> s = OpenStream(bmWrite);
  if (!s) DatabaseErrorFmt(db::SFieldReadOnly, {GetDisplayName()});
  // An empty value still opens the write stream but writes nothing to it.
  if (!Value.empty()) s->WriteBuffer(Value.data(), static_cast<Integer>(Value.size()));
}

// Opens a write stream and destroys it at once, with no bytes written in between.
void TBlobField::Clear() { OpenStream(bmWrite); }

void TBlobField::LoadFromStream(TStream& Stream) {
  std::unique_ptr<TStream> s = OpenStream(bmWrite);
  if (!s) DatabaseErrorFmt(db::SFieldReadOnly, {GetDisplayName()});
  // The copy starts at the beginning of the source, whatever position the caller left it at.
  Stream.SetPosition(0);
  s->CopyFrom(Stream, 0);
}

void TBlobField::SaveToStream(TStream& Stream) const {
  std::unique_ptr<TStream> s = OpenStream(bmRead);
  // An empty BLOB or a null stream leaves the destination as it was.
  if (s && s->GetSize() > 0) Stream.CopyFrom(*s, 0);
}

void TBlobField::AssignStrings(const TStrings& Source) { SetAsString(Source.GetTextStr()); }

void TBlobField::AssignToStrings(TStrings& Dest) const { Dest.SetTextStr(GetAsString()); }

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Null();
  return Variant(GetAsString());
}

void TBlobField::SetAsVariant(const Variant& Value) { SetAsString(VarToStr(Value)); }

AnsiString TBlobField::GetTextFor(bool DisplayText) const {
  if (!DisplayText) return GetAsString();
  std::string name;
  // The data type decides the text, not the class: a plain TBlobField with BlobType ftFmtMemo
  // shows "(FMTMEMO)".
  switch (GetDataType()) {
    case ftMemo: name = "MEMO"; break;
    case ftGraphic: name = "GRAPHIC"; break;
    case ftFmtMemo: name = "FMTMEMO"; break;
    default: name = "BLOB";
  }
  return IsNull() ? "(" + LowerCase(name) + ")" : "(" + name + ")";
}

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }

WideString TMemoField::GetAsWideString() const { return AnsiToWide(GetAsString()); }
void TMemoField::SetAsWideString(const WideString& Value) { SetAsString(WideToAnsi(Value)); }

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftGraphic); }
