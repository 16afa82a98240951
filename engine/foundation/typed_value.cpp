/*
 * Implements a value that carries its type at run time: a block of bytes, its size, a Null flag
 * and a mark for borrowed bytes. Typed setters lead to SetTypedValue, and getters to GetFixed or
 * the text getters; both sides call ConvertValue when the stored type differs from the one asked
 * for. StoreBytes reuses an owned block that is large enough and otherwise replaces it, so
 * borrowed bytes are not overwritten. Strings are stored with their terminator, and the setters
 * turn empty ones into Null. Arithmetic first converts the value itself to the common type, so an
 * operation can change its type.
 */
#include "engine/foundation/typed_value.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_stream.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/value_conversion.h"
#include "platform/rtl/checked_arithmetic.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/number_text.h"

using namespace engine_foundation;

namespace {

// Written for Null by SaveToStream; LoadFromStream takes every nonzero flag as Null.
constexpr Byte StreamNullFlag = 255;

// Characters of a string held in stored form (bounded by its size).
AnsiString AnsiFromBuffer(const void* Buffer, Integer Size) {
  const char* p = static_cast<const char*>(Buffer);
  return AnsiString(p, strnlen(p, static_cast<size_t>(Size)));
}

// A character ends the text only if both its bytes are zero: U+0100 has one zero byte and must not
// stop the scan. Reading bytewise also works for a buffer that is not aligned for 16-bit access,
// and an odd last byte is ignored.
WideString WideFromBuffer(const void* Buffer, Integer Size) {
  const Byte* p = static_cast<const Byte*>(Buffer);
  size_t limit = static_cast<size_t>(Size) / 2, n = 0;
  while (n < limit && (p[2 * n] != 0 || p[2 * n + 1] != 0)) ++n;
  WideString w(n, u'\0');
  if (n) std::memcpy(w.data(), p, n * 2);
  return w;
}

// Size includes the terminator, so an empty text has 1 byte, or 2 when wide.
bool IsEmptyStringResult(TABSBaseFieldType Type, Integer Size) {
  return IsStringBaseType(Type) && Size <= (IsWideStringBaseType(Type) ? 2 : 1);
}

// Integer arithmetic that wraps in the type's width, as the engine's sums
// and products do; computed unsigned so that nothing overflows in C++.
template <class I>
I WrapAdd(I a, I b) {
  // The cast back keeps the low bits: as int8_t, 127 + 1 gives 128, which becomes -128.
  return static_cast<I>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

template <class I>
I WrapMul(I a, I b) {
  // As int16_t, 300 * 300 is 90000, which is cut to 90000 - 65536 = 24464.
  return static_cast<I>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

}  // namespace

TABSVariant::TABSVariant(TABSBaseFieldType DataType) : FDataType(DataType) {}

TABSVariant::~TABSVariant() { FreeBuffer(); }

// Leaves FSize and FIsNull as they were, so a caller has to set both or store a new block.
// Dropping the borrowed mark here matters: the next block is usually owned and would otherwise not
// be freed.
void TABSVariant::FreeBuffer() {
  if (FBuffer != nullptr && !FBorrowed) MemoryManager.FreeMem(FBuffer);
  FBuffer = nullptr;
  FBorrowed = false;
}

void TABSVariant::Clear(TABSBaseFieldType NewType) {
  FreeBuffer();
  FDataType = NewType;
  FSize = 0;
  FIsNull = true;
}

void TABSVariant::CheckNotNull() const {
  if (IsNull()) throw EABSException(30016, "Value is Null");
}

// A value that is not Null is converted. A Null has nothing to convert, but may still hold a block
// from an earlier value, which is released before the type changes.
void TABSVariant::SetDataType(TABSBaseFieldType NewType) {
  if (!IsNull())
    ConvertTo(NewType);
  else if (FBuffer != nullptr)
    Clear(NewType);
  else
    FDataType = NewType;
}

// Compares type and raw bytes, not meaning: Integer 1 and LargeInt 1 differ, while two Nulls of
// one type are the same. Use Compare for ordering by value.
bool TABSVariant::IsSameAs(const TABSVariant& Other) const {
  if (FDataType != Other.FDataType || IsNull() != Other.IsNull()) return false;
  return IsNull() || (FSize == Other.FSize && std::memcmp(FBuffer, Other.FBuffer, static_cast<size_t>(FSize)) == 0);
}

void TABSVariant::Assign(const TABSVariant& Source, bool CopyData) {
  // Without this test, clearing the target would free the bytes about to be copied.
  if (&Source == this) return;
  if (CopyData && !Source.IsNull() && HoldsRoomFor(Source.FSize)) {
    // A value read again and again (a column of row after row) keeps its
    // block instead of taking a new one each time.
    std::memcpy(FBuffer, Source.FBuffer, static_cast<size_t>(Source.FSize));
    FDataType = Source.FDataType;
    FIsNull = Source.FIsNull;
    FSize = Source.FSize;
    return;
  }
  Clear();
  FDataType = Source.FDataType;
  FIsNull = Source.FIsNull;
  if (Source.IsNull()) return;
  FSize = Source.FSize;
  if (CopyData) {
    FBuffer = MemoryManager.GetMem(FSize);
    std::memcpy(FBuffer, Source.FBuffer, static_cast<size_t>(FSize));
  } else {
    // Only the pointer is taken, so the source's block must stay alive and in place for as long as
    // this value refers to it.
    FBuffer = Source.FBuffer;
    FBorrowed = true;
  }
}

// Asks the memory manager for the real size of the block, which can exceed FSize after a shorter
// value was stored. A borrowed block never qualifies, because it must not be written.
bool TABSVariant::HoldsRoomFor(Integer Size) const {
  return FBuffer != nullptr && !FBorrowed && Size > 0 && MemoryManager.GetMemSize(FBuffer) >= Size;
}

void TABSVariant::StoreBytes(const void* Value, Integer Size) {
  if (HoldsRoomFor(Size)) {
    // Value may lie inside this very block, so the ranges can overlap and memcpy would not do.
    std::memmove(FBuffer, Value, static_cast<size_t>(Size));
    FSize = Size;
  } else {
    // The new block is filled before the old one is freed, since Value may point into the old one.
    // A size of 0 gives no block, and the value becomes Null.
    void* block = Size > 0 ? MemoryManager.GetMem(Size) : nullptr;
    if (Size > 0) std::memcpy(block, Value, static_cast<size_t>(Size));
    FreeBuffer();
    FBuffer = block;
    FSize = Size;
  }
  FIsNull = FBuffer == nullptr;
}

// CopyMode 0 refers to the caller's bytes, which must then outlive this value; other modes copy
// them. Unlike the typed setters, this does not turn a text holding just its terminator into Null.
void TABSVariant::SetDataBuffer(const void* Buffer, Integer Size, Integer CopyMode, TABSBaseFieldType DataType) {
  FDataType = DataType;
  if (CopyMode == 0) {
    // If the buffer is already the value's own, its ownership must stay as it is; freeing it here
    // would leave FBuffer dangling.
    if (Buffer != FBuffer) {
      FreeBuffer();
      FBuffer = const_cast<void*>(Buffer);  // never written: see invariant (3)
      FBorrowed = true;
    }
    FSize = Size;
    FIsNull = FBuffer == nullptr;
  } else if (Buffer == nullptr || Size <= 0) {
    Clear();
  } else {
    StoreBytes(Buffer, Size);
  }
}

// Returns false, with Buffer untouched, for Null and for a text too short to hold a character. A
// MaxSize of -1 means no limit; a value that is too large raises 20056 and is not truncated.
bool TABSVariant::GetDataBuffer(void* Buffer, Integer MaxSize) const {
  if (IsNull()) return false;
  if (MaxSize != -1 && FSize > MaxSize) throw EABSException(20056, "Buffer size exceeded");
  if (IsString() && FSize < 2) return false;
  std::memcpy(Buffer, FBuffer, static_cast<size_t>(FSize));
  return true;
}

// Writes type, Null flag, a little-endian 4-byte size and the bytes, the order in which
// LoadFromStream reads them. An Integer takes 1 + 1 + 4 + 4 = 10 bytes, a Null just the first 2.
// Each part has its own error code.
void TABSVariant::SaveToStream(TStream& Stream) const {
  Byte type = FDataType;
  WriteBufferChecked(&type, 1, Stream, 10179);
  Byte null = IsNull() ? StreamNullFlag : 0;
  WriteBufferChecked(&null, 1, Stream, 10180);
  if (null) return;
  Byte size[4];
  StoreLE<uint32_t>(size, static_cast<uint32_t>(FSize));
  WriteBufferChecked(size, 4, Stream, 10181);
  WriteBufferChecked(FBuffer, FSize, Stream, 10182);
}

void TABSVariant::LoadFromStream(TStream& Stream) {
  // Starting from Null means that a read failing partway leaves a Null value, not a mix of old and
  // new data.
  Clear(bftUnknown);
  Byte type, null;
  ReadBufferChecked(&type, 1, Stream, 10183);
  FDataType = type;
  ReadBufferChecked(&null, 1, Stream, 10184);
  if (null != 0) return;
  Byte sizeBytes[4];
  ReadBufferChecked(sizeBytes, 4, Stream, 10185);
  uint32_t size = LoadLE<uint32_t>(sizeBytes);
  // The size comes from the file: never allocate more than the stream holds.
  Int64 position = Stream.GetPosition();
  Int64 left = Stream.GetSize() - position;
  // The first test keeps the later casts to Integer from turning negative; the second compares in
  // 64 bits, so a large size cannot wrap.
  if (size > static_cast<uint32_t>(std::numeric_limits<Integer>::max()) || Int64{size} > left)
    RaiseReadError(10186, position, Stream.GetSize(), size, 0);
  // A stored size of 0 stays Null but keeps the type just read.
  if (size == 0) return;
  // A fixed-size value of another size is corrupt: its readers would run
  // past the block.
  if (!IsStringBaseType(FDataType) && FDataType >= bftShortInt && FDataType <= bftCurrency &&
      !IsBlobBaseType(FDataType) && static_cast<Integer>(size) != GetValueByteSize(FDataType, 0))
    RaiseReadError(10186, position, Stream.GetSize(), size, 0);
  void* block = MemoryManager.GetMem(static_cast<Integer>(size));
  // The block belongs to the value only after the read succeeds, so until then a failure has to
  // free it here.
  try {
    ReadBufferChecked(block, static_cast<Integer>(size), Stream, 10186);
  } catch (...) {
    MemoryManager.FreeMem(block);
    throw;
  }
  FBuffer = block;
  FSize = static_cast<Integer>(size);
  FIsNull = false;
}

bool TABSVariant::IsNumeric() const { return IsNumericBaseType(FDataType); }
bool TABSVariant::IsString() const { return IsStringBaseType(FDataType); }
bool TABSVariant::IsWideString() const { return IsWideStringBaseType(FDataType); }
bool TABSVariant::IsBLOB() const { return IsBlobBaseType(FDataType); }
bool TABSVariant::IsDateTime() const { return IsDateTimeBaseType(FDataType); }

// Counts characters from the stored size less the terminator: 4 ANSI bytes or 8 wide bytes both
// give 3. The text is not scanned, so a string that fills its column counts the whole column. Null
// and other types give -1.
Integer TABSVariant::GetStringLength() const {
  if (IsNull() || !IsString()) return -1;
  return IsWideString() ? FSize / 2 - 1 : FSize - 1;
}

// ---------------------------------------------------------------------------
// Typed setters and getters

void TABSVariant::TakeConverted(const void* Value, Integer Size, TABSBaseFieldType NewType) {
  FDataType = NewType;
  // An empty string is never stored (a DATE that is the empty date becomes
  // an empty text, and so a Null STRING).
  if (IsEmptyStringResult(NewType, Size)) {
    Clear();
    return;
  }
  StoreBytes(Value, Size);
}

// A value whose type is already set keeps it and converts what comes in: after
// SetDataType(bftFloat) on a new value, SetAsInteger(5) stores a Double 5. A bftUnknown value
// takes the setter's type instead. Value must not point into this value's own block, which may be
// freed before Value is read.
void TABSVariant::SetTypedValue(const void* Value, Integer Size, TABSBaseFieldType BaseType) {
  // Fast path for refilling a fixed-size value of the same type, without freeing or allocating.
  // Strings are left out because their size varies and an empty one has to become Null.
  if (FDataType == BaseType && FBuffer != nullptr && !IsStringBaseType(BaseType) && !FBorrowed &&
      FSize == Size) {
    std::memcpy(FBuffer, Value, static_cast<size_t>(Size));
    FIsNull = false;
    return;
  }
  if (FBuffer != nullptr) Clear();
  if (FDataType == bftUnknown) FDataType = BaseType;
  // An empty text leaves the value Null whatever its type, so it is not passed to a conversion
  // that could reject it.
  if (IsEmptyStringResult(BaseType, Size)) return;
  if (FDataType != BaseType) {
    TConvertedValue converted;
    ConvertValue(Value, Size, BaseType, FDataType, converted);
    TakeConverted(converted.Data(), converted.Size(), FDataType);
  } else {
    TakeConverted(Value, Size, BaseType);
  }
}

// Raises 30016 for Null. The copy is limited to the smaller of the two sizes, and the result
// starts zeroed, so a shorter stored value leaves the remaining bytes zero.
template <class T>
T TABSVariant::GetFixed(TABSBaseFieldType BaseType) const {
  CheckNotNull();
  T value{};
  if (FDataType == BaseType) {
    std::memcpy(&value, FBuffer, std::min<size_t>(sizeof(T), static_cast<size_t>(FSize)));
  } else {
    TConvertedValue converted;
    ConvertValue(FBuffer, FSize, FDataType, BaseType, converted);
    std::memcpy(&value, converted.Data(), std::min<size_t>(sizeof(T), static_cast<size_t>(converted.Size())));
  }
  return value;
}

// Defines one setter and getter pair per fixed-size type. DateRaw and TimeRaw carry the engine's
// integer form; the TDateTime accessors below are built on them.
#define VELTO_FIXED_ACCESSORS(Name, CType, Base)                                 \
  void TABSVariant::SetAs##Name(CType Value) { SetTypedValue(&Value, sizeof(CType), Base); } \
  CType TABSVariant::GetAs##Name() const { return GetFixed<CType>(Base); }

VELTO_FIXED_ACCESSORS(ShortInt, ShortInt, bftShortInt)
VELTO_FIXED_ACCESSORS(SmallInt, SmallInt, bftSmallInt)
VELTO_FIXED_ACCESSORS(Integer, Integer, bftInteger)
VELTO_FIXED_ACCESSORS(LargeInt, Int64, bftLargeInt)
VELTO_FIXED_ACCESSORS(Byte, Byte, bftByte)
VELTO_FIXED_ACCESSORS(Word, Word, bftWord)
VELTO_FIXED_ACCESSORS(Cardinal, Cardinal, bftCardinal)
VELTO_FIXED_ACCESSORS(Single, Single, bftSingle)
VELTO_FIXED_ACCESSORS(Double, Double, bftFloat)
VELTO_FIXED_ACCESSORS(DateRaw, Integer, bftDate)
VELTO_FIXED_ACCESSORS(TimeRaw, Integer, bftTime)
VELTO_FIXED_ACCESSORS(Currency, Double, bftCurrency)
#undef VELTO_FIXED_ACCESSORS

void TABSVariant::SetAsExtended(Extended Value) {
  // Stored in ExtendedSize bytes, which need not equal sizeof(Extended) on a given platform.
  Byte b[ExtendedSize];
  StoreExtended(b, Value);
  SetTypedValue(b, ExtendedSize, bftExtended);
}

Extended TABSVariant::GetAsExtended() const { return GetFixed<Extended>(bftExtended); }

void TABSVariant::SetAsDate(TDateTime Value) { SetAsDateRaw(DateTimeToEngineDate(Value)); }
TDateTime TABSVariant::GetAsDate() const { return EngineDateToDateTime(GetAsDateRaw()); }
void TABSVariant::SetAsTime(TDateTime Value) { SetAsTimeRaw(DateTimeToEngineTime(Value)); }
TDateTime TABSVariant::GetAsTime() const { return EngineTimeToDateTime(GetAsTimeRaw()); }

// The 8 bytes hold the date first and the time second, both little-endian; Arithmetic relies on
// the same layout for DATETIME.
void TABSVariant::SetAsTimeStamp(const TABSTimeStamp& Value) {
  Byte b[8];
  StoreLE<int32_t>(b, Value.Date);
  StoreLE<int32_t>(b + 4, Value.Time);
  SetTypedValue(b, 8, bftDateTime);
}

TABSTimeStamp TABSVariant::GetAsTimeStamp() const {
  struct Raw {
    Byte b[8];
  } raw = GetFixed<Raw>(bftDateTime);
  return {LoadLE<int32_t>(raw.b), LoadLE<int32_t>(raw.b + 4)};
}

void TABSVariant::SetAsDateTime(TDateTime Value) { SetAsTimeStamp(DateTimeToEngineTimeStamp(Value)); }
TDateTime TABSVariant::GetAsDateTime() const { return EngineTimeStampToDateTime(GetAsTimeStamp()); }

void TABSVariant::SetAsString(const AnsiString& Value) {
  // The size passed on is one more than the length, so a length equal to the largest Integer would
  // overflow it.
  if (Value.size() >= static_cast<size_t>(std::numeric_limits<Integer>::max())) throw ERangeError("Range check error");
  SetTypedValue(Value.c_str(), static_cast<Integer>(Value.size() + 1), bftString);
}

AnsiString TABSVariant::GetAsString() const {
  CheckNotNull();
  if (FDataType == bftString) return AnsiFromBuffer(FBuffer, FSize);
  TConvertedValue converted;
  ConvertValue(FBuffer, FSize, FDataType, bftString, converted);
  return std::move(converted.Ansi);
}

void TABSVariant::SetAsWideString(const WideString& Value) {
  // The limit is halved because each character takes 2 bytes; the longest accepted text and its
  // terminator still fit an Integer.
  if (Value.size() >= static_cast<size_t>(std::numeric_limits<Integer>::max() / 2)) throw ERangeError("Range check error");
  SetTypedValue(Value.c_str(), static_cast<Integer>((Value.size() + 1) * 2), bftWideString);
}

WideString TABSVariant::GetAsWideString() const {
  CheckNotNull();
  if (FDataType == bftWideString) return WideFromBuffer(FBuffer, FSize);
  TConvertedValue converted;
  ConvertValue(FBuffer, FSize, FDataType, bftWideString, converted);
  return std::move(converted.Wide);
}

void TABSVariant::SetAsBoolean(bool Value) {
  // True is stored as -1, all bits set, while the getter accepts any nonzero value as true.
  int16_t v = Value ? -1 : 0;
  SetTypedValue(&v, 2, bftLogical);
}

bool TABSVariant::GetAsBoolean() const { return GetFixed<int16_t>(bftLogical) != 0; }

// ---------------------------------------------------------------------------
// OLE variants

void TABSVariant::SetAsVariant(const Variant& Value) {
  Word code = Value.VType();
  // String variants are recognised by a range of type codes, so they are handled before the switch
  // on single codes.
  if (code >= varString && code <= varString + 31) {
    SetAsString(Value.AsString());
    return;
  }
  switch (code) {
    case varEmpty: case varNull: SetNull(); break;
    case varSmallint: SetAsSmallInt(static_cast<SmallInt>(Value.AsInteger())); break;
    case varInteger: SetAsInteger(Value.AsInteger()); break;
    case varSingle: SetAsSingle(static_cast<Single>(Value.AsDouble())); break;
    case varDouble: SetAsDouble(Value.AsDouble()); break;
    // The variant holds currency as a scaled integer, while this value keeps it as a Double.
    case varCurrency: SetAsCurrency(static_cast<Double>(Value.AsCurrency()) / CurrencyScale); break;
    case varDate: SetAsDateTime(Value.AsDateTime()); break;
    case varOleStr: SetAsWideString(Value.AsWideString()); break;
    case varBoolean: SetAsBoolean(Value.AsBoolean()); break;
    case varShortInt: SetAsShortInt(static_cast<ShortInt>(Value.AsInteger())); break;
    case varByte: SetAsByte(static_cast<Byte>(Value.AsInteger())); break;
    case varWord: SetAsWord(static_cast<Word>(Value.AsInteger())); break;
    // Read through Int64 because a value such as 3000000000 does not fit an Integer.
    case varLongWord: SetAsCardinal(static_cast<Cardinal>(Value.AsInt64())); break;
    case varInt64: SetAsLargeInt(Value.AsInt64()); break;
    default:
      throw EABSException(30113, "Unsupported Variant Type %s", {IntToStr(Int64{code})});
  }
}

// Null gives the Null variant for every type. The casts pick the Variant constructor, and so the
// variant's type code; Extended is narrowed to Double.
Variant TABSVariant::GetAsVariant() const {
  if (IsNull()) return Null();
  switch (FDataType) {
    case bftChar: case bftString: return Variant(GetAsString());
    case bftWideChar: case bftWideString: return Variant(GetAsWideString());
    case bftShortInt: return Variant(static_cast<signed char>(GetAsShortInt()));
    case bftSmallInt: return Variant(static_cast<short>(GetAsSmallInt()));
    case bftInteger: return Variant(static_cast<int>(GetAsInteger()));
    case bftLargeInt: return Variant(static_cast<long long>(GetAsLargeInt()));
    case bftByte: return Variant(static_cast<unsigned char>(GetAsByte()));
    case bftWord: return Variant(static_cast<unsigned short>(GetAsWord()));
    case bftCardinal: return Variant(static_cast<unsigned int>(GetAsCardinal()));
    case bftSingle: case bftFloat: case bftExtended: return Variant(GetAsDouble());
    case bftDate: return Variant(EngineDateToDateTime(GetAsDateRaw()));
    // A time becomes a fraction of a day: 43200000 milliseconds, or noon, give 0.5.
    case bftTime: return Variant(static_cast<double>(GetAsTimeRaw()) / MSecsPerDay);
    case bftDateTime: return Variant::FromDateTime(GetAsDateTime());
    case bftBlob: return Variant(GetAsString());  // a BLOB converts to nothing: 30052
    case bftLogical: return Variant(GetAsBoolean());
    case bftCurrency: return Variant(GetAsCurrency());
    default:
      throw EABSException(30114, "Unsupported Variant Type %s", {BaseTypeToName(FDataType)});
  }
}

// ---------------------------------------------------------------------------
// Conversion in place

void TABSVariant::ConvertTo(TABSBaseFieldType NewType) {
  // A value already of this type is left alone, even when its bytes are borrowed.
  if (FDataType == NewType) return;
  if (IsNull()) {
    Clear(NewType);
    return;
  }
  if (FDataType == bftMemo && NewType == bftString) {
    // Same bytes; only the terminator is missing.
    if (FSize == std::numeric_limits<Integer>::max()) throw ERangeError("Range check error");
    void* block = MemoryManager.GetMem(FSize + 1);
    std::memcpy(block, FBuffer, static_cast<size_t>(FSize));
    static_cast<char*>(block)[FSize] = '\0';
    FreeBuffer();
    FBuffer = block;
    FSize += 1;
    FDataType = NewType;
    return;
  }
  if (NewType == bftMemo || NewType == bftWideMemo) {
    // A text large object holds what the value reads as text, without the
    // terminator: every value that has a text has a memo form too.
    const bool wide = NewType == bftWideMemo;
    // Goes through the string type first, which supplies a terminated text and handles an empty
    // result; only the stored size is cut afterwards.
    ConvertTo(wide ? bftWideString : bftString);
    if (IsNull()) {
      Clear(NewType);
      return;
    }
    // Up to the terminator: a string read from a record fills its column.
    Integer length = 0;
    if (wide) {
      const Byte* p = static_cast<const Byte*>(FBuffer);
      while (length + 1 < FSize && (p[length] != 0 || p[length + 1] != 0)) length += 2;
    } else {
      length = static_cast<Integer>(strnlen(static_cast<const char*>(FBuffer), static_cast<size_t>(FSize)));
    }
    if (length == 0) {
      Clear(NewType);
      return;
    }
    // Only size and type change. No byte is written, so this also holds for a string whose bytes
    // are still borrowed.
    FSize = length;
    FDataType = NewType;
    return;
  }
  TConvertedValue converted;
  // If the conversion throws, the value still has its old type and bytes, because nothing has been
  // replaced yet.
  ConvertValue(FBuffer, FSize, FDataType, NewType, converted);
  // Own the result even when the old bytes were the same size but borrowed.
  Integer size = converted.Size();
  if (IsEmptyStringResult(NewType, size)) {
    Clear(NewType);
    return;
  }
  void* block = MemoryManager.GetMem(size);
  std::memcpy(block, converted.Data(), static_cast<size_t>(size));
  FreeBuffer();
  FBuffer = block;
  FSize = size;
  FDataType = NewType;
  FIsNull = false;
}

// ---------------------------------------------------------------------------
// Comparison and arithmetic

Byte TABSVariant::Compare(const TABSVariant& Other, bool RawResult, bool LimitToShorter, bool CaseInsensitive) const {
  // GetStringLength gives -1 for Null and for types that are not strings, so the minimum is then
  // -1, the same as no limit. For "abc" against "abcdef" the limit is 3.
  Integer length = LimitToShorter ? std::min(GetStringLength(), Other.GetStringLength()) : -1;
  Byte r = CompareValues(FBuffer, Other.FBuffer, FDataType, Other.FDataType, IsNull(), Other.IsNull(), length,
                         CaseInsensitive, LOCALE_USER_DEFAULT, FSize, Other.FSize);
  // RawResult lets the caller tell Null cases apart. Otherwise Null sorts before every value, and
  // two Nulls are equal.
  if (RawResult) return r;
  switch (r) {
    case cmpFirstNull: return cmpLess;
    case cmpSecondNull: return cmpGreater;
    case cmpBothNull: return cmpEqual;
    default: return r;
  }
}

// Negates in place; Null stays Null. Each result is stored through StoreBytes, so a value with
// borrowed bytes gets a block of its own and the source is not changed.
void TABSVariant::Invert() {
  if (IsNull()) return;
  switch (FDataType) {
    // Small types wrap instead of raising an error: -128 stays -128 here, and a Byte of 1 becomes
    // 255 below.
    case bftShortInt: { int8_t v = static_cast<int8_t>(-GetFixed<int8_t>(bftShortInt)); StoreBytes(&v, 1); break; }
    case bftSmallInt: { int16_t v = static_cast<int16_t>(-GetFixed<int16_t>(bftSmallInt)); StoreBytes(&v, 2); break; }
    case bftInteger: case bftDate: {
      int32_t v = rtl::CheckedNeg(GetFixed<int32_t>(FDataType));
      StoreBytes(&v, 4);
      break;
    }
    case bftLargeInt: { int64_t v = rtl::CheckedNeg(GetFixed<int64_t>(bftLargeInt)); StoreBytes(&v, 8); break; }
    case bftByte: { uint8_t v = static_cast<uint8_t>(-GetFixed<uint8_t>(bftByte)); StoreBytes(&v, 1); break; }
    case bftWord: { uint16_t v = static_cast<uint16_t>(-GetFixed<uint16_t>(bftWord)); StoreBytes(&v, 2); break; }
    case bftCardinal: {
      // An unsigned 32-bit value has no negative, so anything but 0 raises an overflow.
      if (GetFixed<uint32_t>(bftCardinal) != 0) rtl::RaiseIntOverflow();
      break;
    }
    case bftSingle: { float v = -GetFixed<float>(bftSingle); StoreBytes(&v, 4); break; }
    case bftFloat: case bftCurrency: { double v = -GetFixed<double>(FDataType); StoreBytes(&v, 8); break; }
    case bftExtended: {
      Byte b[ExtendedSize];
      StoreExtended(b, -GetFixed<Extended>(bftExtended));
      StoreBytes(b, ExtendedSize);
      break;
    }
    // Negation of a logical value is NOT: any nonzero value becomes 0, and 0 becomes -1.
    case bftLogical: {
      int16_t v = GetFixed<int16_t>(bftLogical) != 0 ? 0 : -1;
      StoreBytes(&v, 2);
      break;
    }
    default:
      throw EABSException(30123, "Cannot invert value with not numeric type '%s'", {BaseTypeToName(FDataType)});
  }
}

namespace {

// The DATETIME carry: whole days of the milliseconds move to the day part.
void CarryDays(int32_t& Day, int32_t& Ms) {
  // With 86400000 milliseconds in a day, day 10 with 90000000 becomes day 11 with 3600000.
  if (Ms >= MSecsPerDay) {
    Day = WrapAdd<int32_t>(Day, Ms / MSecsPerDay);
    Ms %= MSecsPerDay;
  }
}

// Sums and products wrap at the type's width, but division does not: a zero divisor raises an
// error, and types as wide as Integer or wider go through CheckedDiv.
template <class I>
I IntegerOp(I a, I b, int Op) {
  if (Op == 0) return WrapAdd(a, b);
  if (Op == 1) return WrapMul(a, b);
  if constexpr (sizeof(I) < sizeof(Integer)) {
    // Computed in Integer and cut back: -128 / -1 is 128, which is -128.
    if (b == 0) rtl::RaiseDivByZero();
    return static_cast<I>(Integer{a} / Integer{b});
  } else {
    return rtl::CheckedDiv(a, b);
  }
}

template <class F>
F FloatOp(F a, F b, int Op) {
  if (Op == 0) return rtl::CheckedFloatAdd(a, b);
  if (Op == 1) return rtl::CheckedFloatMul(a, b);
  return rtl::CheckedFloatDiv(a, b);
}

}  // namespace

// Expects both values to be other than Null, which Add, Multiply and Divide see to. Strings can
// only be added; every other pair needs a numeric, date or logical common type. The error code and
// the operator sign are looked up by the operator's number, so both tables must follow the order
// of TArithmetic.
void TABSVariant::Arithmetic(const TABSVariant& Other, TArithmetic Op) {
  static constexpr Integer Codes[] = {30124, 30126, 30127};
  static constexpr const char* Names[] = {"+", "*", "/"};
  int op = static_cast<int>(Op);
  TABSBaseFieldType t = GetCommonBaseDataType(FDataType, Other.FDataType, false);
  bool strings = IsStringBaseType(t);
  bool numeric = IsNumericBaseType(t) || IsDateTimeBaseType(t) || t == bftLogical;
  if (!(numeric || (strings && Op == TArithmetic::Add)))
    throw EABSException(Codes[op], "Not numeric argument in numeric operator '%s'", {Names[op]});

  // This changes the value's type for good. It also has to come before Other.FBuffer is read: when
  // a value is added to itself, the conversion replaces the block that Other refers to.
  ConvertTo(t);
  // Other read as t, without touching Other.
  TConvertedValue converted;
  const void* other = Other.FBuffer;
  Integer otherSize = Other.FSize;
  if (Other.FDataType != t) {
    ConvertValue(Other.FBuffer, Other.FSize, Other.FDataType, t, converted);
    other = converted.Data();
    otherSize = converted.Size();
  }
  if (strings) {
    // Either side may have become an empty text (and so Null) on the way.
    if (IsWideStringBaseType(t)) {
      WideString s = (IsNull() ? WideString() : WideFromBuffer(FBuffer, FSize)) +
                     (other ? WideFromBuffer(other, otherSize) : WideString());
      TakeConverted(s.c_str(), static_cast<Integer>((s.size() + 1) * 2), t);
    } else {
      AnsiString s = (IsNull() ? AnsiString() : AnsiFromBuffer(FBuffer, FSize)) +
                     (other ? AnsiFromBuffer(other, otherSize) : AnsiString());
      TakeConverted(s.c_str(), static_cast<Integer>(s.size() + 1), t);
    }
    return;
  }

  if (IsNull()) return;
  // The sample argument only selects the C++ type for loading, computing and storing; its value is
  // not used.
  auto apply = [&](auto sample) {
    using T = decltype(sample);
    T a = LoadLE<T>(FBuffer), b = LoadLE<T>(other);
    T r;
    if constexpr (std::is_floating_point_v<T>)
      r = FloatOp(a, b, op);
    else
      r = IntegerOp(a, b, op);
    StoreBytes(&r, sizeof(T));
  };

  switch (t) {
    case bftShortInt: apply(int8_t{}); break;
    case bftSmallInt: apply(int16_t{}); break;
    case bftInteger: case bftDate: case bftTime: apply(int32_t{}); break;
    case bftLargeInt: apply(int64_t{}); break;
    case bftByte: apply(uint8_t{}); break;
    case bftWord: apply(uint16_t{}); break;
    case bftCardinal: apply(uint32_t{}); break;
    case bftFloat: case bftCurrency: apply(double{}); break;
    case bftSingle: {
      // Computed in double, then checked once when cut back to single.
      double r = FloatOp<double>(LoadLE<float>(FBuffer), LoadLE<float>(other), op);
      float f = rtl::CheckedToSingle(r);
      StoreBytes(&f, 4);
      break;
    }
    case bftExtended: {
      Byte b[ExtendedSize];
      StoreExtended(b, FloatOp(LoadExtended(FBuffer), LoadExtended(other), op));
      StoreBytes(b, ExtendedSize);
      break;
    }
    case bftDateTime: {
      const Byte* a = static_cast<const Byte*>(FBuffer);
      const Byte* b = static_cast<const Byte*>(other);
      // Date and time parts are computed separately, then whole days move over: day 10 with
      // 80000000 ms plus day 0 with 10000000 ms gives day 11 with 3600000 ms.
      int32_t day = IntegerOp(LoadLE<int32_t>(a), LoadLE<int32_t>(b), op);
      int32_t ms = IntegerOp(LoadLE<int32_t>(a + 4), LoadLE<int32_t>(b + 4), op);
      CarryDays(day, ms);
      Byte r[8];
      StoreLE<int32_t>(r, day);
      StoreLE<int32_t>(r + 4, ms);
      StoreBytes(r, 8);
      break;
    }
    case bftLogical: {  // OR for every operator
      int16_t r = static_cast<int16_t>(LoadLE<int16_t>(FBuffer) | LoadLE<int16_t>(other));
      StoreBytes(&r, 2);
      break;
    }
    default:
      throw EABSException(Codes[op], "Not numeric argument in numeric operator '%s'", {Names[op]});
  }
}

// Null counts as an empty text for strings but spreads through other types: "ab" + Null stays
// "ab", while 5 + Null is Null. A Null string takes over the other value along with its type.
void TABSVariant::Add(const TABSVariant& Other) {
  if (Other.IsNull()) {
    if (!IsString()) SetNull();
    return;
  }
  if (IsNull()) {
    if (IsString()) Assign(Other, true);
    return;
  }
  Arithmetic(Other, TArithmetic::Add);
}

// Appends the values in order, first trying JoinAnsiTexts for the plain case. Null entries are
// skipped for every type, unlike in Add, where a Null makes a value that is not a string Null.
void TABSVariant::AddEach(const TABSVariant* const* Values, size_t Count) {
  if (JoinAnsiTexts(Values, Count)) return;
  // While the value is an ANSI text that each next value joins as such
  // text, the pieces gather in one string, taken in once at the end; the
  // thread's string keeps its room from call to call (nothing below comes
  // back here).
  thread_local AnsiString text;
  auto append = [&](const void* Buffer, Integer Size) {
    const char* p = static_cast<const char*>(Buffer);
    text.append(p, strnlen(p, static_cast<size_t>(Size)));
  };
  bool gathering = false;
  // Has to run before anything reads or changes the value, since FBuffer is out of date while
  // pieces are gathering. If all pieces are empty, TakeConverted leaves a Null string.
  auto flush = [&] {
    if (!gathering) return;
    TakeConverted(text.c_str(), static_cast<Integer>(text.size() + 1), bftString);
    gathering = false;
    // The room of a long text goes back.
    if (text.capacity() > 65536) AnsiString().swap(text);
  };
  for (size_t i = 0; i < Count; ++i) {
    const TABSVariant& v = *Values[i];
    if (v.IsNull()) continue;
    if (FDataType == bftString &&
        (v.FDataType == bftString || GetCommonBaseDataType(FDataType, v.FDataType, false) == bftString)) {
      if (!gathering) {
        // Cleared when a run starts, because the string keeps its content from earlier calls,
        // including one that ended in an exception.
        text.clear();
        if (!IsNull()) append(FBuffer, FSize);
        gathering = true;
      }
      if (v.FDataType == bftString) {
        if (v.FBuffer) append(v.FBuffer, v.FSize);
      } else {
        TConvertedValue converted;
        ConvertValue(v.FBuffer, v.FSize, v.FDataType, bftString, converted);
        if (converted.Data()) append(converted.Data(), converted.Size());
      }
      continue;
    }
    flush();
    Add(v);
  }
  flush();
}

// Returns false, with the value unchanged, when this is not an ANSI text or some entry is neither
// Null nor ANSI. The first pass checks and measures everything before the second writes. "ab"
// joined with "cd" and "e" totals 5, so 6 bytes are needed and writing starts at offset 2.
bool TABSVariant::JoinAnsiTexts(const TABSVariant* const* Values, size_t Count) {
  if (FDataType != bftString || IsNull()) return false;
  // The texts end at their first terminator, as a string read from a
  // record fills its column.
  auto length = [](const TABSVariant& V) {
    return strnlen(static_cast<const char*>(V.FBuffer), static_cast<size_t>(V.FSize));
  };
  size_t total = length(*this);
  bool any = false;
  for (size_t i = 0; i < Count; ++i) {
    const TABSVariant& v = *Values[i];
    // The value itself may not be among the entries: its text would grow, or its block be freed,
    // while it is being read.
    if (&v == this || (!v.IsNull() && v.FDataType != bftString)) return false;
    if (v.IsNull()) continue;
    total += length(v);
    any = true;
  }
  // With nothing but Nulls there is nothing to append, so the value stays as it is and the work
  // counts as done.
  if (!any) return true;
  if (total == 0) {
    Clear();
    return true;
  }
  const size_t size = total + 1;
  if (size > static_cast<size_t>(std::numeric_limits<Integer>::max())) throw ERangeError("Range check error");
  // The value's own text stays where it is when its block has the room;
  // otherwise it moves once into a block of the whole size.
  char* out = static_cast<char*>(FBuffer);
  size_t at = length(*this);
  // A borrowed block also fails this test, so its text moves to an owned block before anything is
  // appended.
  if (!HoldsRoomFor(static_cast<Integer>(size))) {
    out = static_cast<char*>(MemoryManager.GetMem(static_cast<Integer>(size)));
    std::memcpy(out, FBuffer, at);
    FreeBuffer();
    FBuffer = out;
  }
  for (size_t i = 0; i < Count; ++i) {
    const TABSVariant& v = *Values[i];
    if (v.IsNull()) continue;
    const size_t n = length(v);
    std::memcpy(out + at, v.FBuffer, n);
    at += n;
  }
  out[at] = '\0';
  FSize = static_cast<Integer>(size);
  FIsNull = false;
  return true;
}

// Null on either side gives Null, for strings too. The test also keeps Arithmetic from reading a
// missing buffer.
void TABSVariant::Multiply(const TABSVariant& Other) {
  if (IsNull() || Other.IsNull()) {
    SetNull();
    return;
  }
  Arithmetic(Other, TArithmetic::Multiply);
}

// The Null test comes first, so Null divided by 0 is Null and raises no error.
void TABSVariant::Divide(const TABSVariant& Other) {
  if (IsNull() || Other.IsNull()) {
    SetNull();
    return;
  }
  Arithmetic(Other, TArithmetic::Divide);
}
