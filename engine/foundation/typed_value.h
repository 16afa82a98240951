#pragma once
// TABSVariant: the engine's one typed value, a base type, the value's bytes in
// stored form and a Null flag. SQL parameters, constants, intermediate
// results, column defaults and CHECK bounds are all typed values.
//
// Invariants:
//  (1) a value is Null when its null flag is set or when it holds no buffer;
//  (2) a non-Null string value holds at least its terminator: setting an
//      empty string leaves the value Null;
//  (3) an owned buffer is a block of the engine memory manager, freed with
//      the value; it may be larger than the value's size (a value given a
//      shorter one keeps its block); a borrowed buffer belongs to somebody
//      else, must outlive the value and is never written through it
//      (operations that change the value take a block of their own first).
// Thread-safety: a value is used by one thread at a time.
//
// A typed value keeps its declared type: a typed setter of another type
// stores the value converted to the held type (SetAsInteger(5) on a STRING
// value stores "5"); a typed getter converts from the held type. Conversion
// failures raise 30051/30052.

#include "engine/foundation/data_types.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"
#include "platform/rtl/variant.h"

class TABSVariant {
 public:
  explicit TABSVariant(TABSBaseFieldType DataType = bftUnknown);
  virtual ~TABSVariant();
  TABSVariant(const TABSVariant&) = delete;
  TABSVariant& operator=(const TABSVariant&) = delete;

  // Frees an owned buffer; then the type is NewType, no buffer, owned, Null.
  void Clear(TABSBaseFieldType NewType);
  // Clear keeping the held type.
  void Clear() { Clear(FDataType); }
  // Sets the null flag only; the next setter reuses or frees the buffer.
  void SetNull() { FIsNull = true; }
  bool IsNull() const { return FIsNull || FBuffer == nullptr; }
  // Raises 30016 "Value is Null".
  void CheckNotNull() const;

  TABSBaseFieldType GetDataType() const { return FDataType; }
  // A non-Null value is converted in place; a Null one holding a buffer is
  // cleared to the new type; otherwise only the type changes.
  void SetDataType(TABSBaseFieldType NewType);
  Integer GetSize() const { return FSize; }
  const void* GetBuffer() const { return FBuffer; }
  bool IsBorrowed() const { return FBorrowed; }
  // The same type, null flag and bytes (no conversion, no collation).
  bool IsSameAs(const TABSVariant& Other) const;

  // Takes Source's type, size and null flag; the bytes are copied into an
  // own block (CopyData) or referred to (Source must then outlive this).
  void Assign(const TABSVariant& Source, bool CopyData = true);
  // Sets type and size and clears the null flag. CopyMode 0 refers to the
  // caller's bytes (borrowed); 1 copies them, into the held block when it is
  // owned and of the same size. Any other mode copies as 1 does.
  void SetDataBuffer(const void* Buffer, Integer Size, Integer CopyMode, TABSBaseFieldType DataType);
  // Copies the bytes to Buffer: False when Null or for an empty string (a
  // string type of size below 2); raises 20056 "Buffer size exceeded" when
  // MaxSize is not -1 and the size exceeds it.
  bool GetDataBuffer(void* Buffer, Integer MaxSize) const;

  // Stream form: type (1), null flag (1: 0 a value follows, else Null), and
  // when not Null the size (u32) and the bytes. A loaded value owns its
  // buffer. Codes 10179-10182 on writing, 10183-10186 on reading.
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);

  bool IsNumeric() const;
  bool IsString() const;
  bool IsWideString() const;
  bool IsBLOB() const;
  bool IsDateTime() const;
  // Characters of a non-Null string value without its terminator; -1 for
  // other types and Null.
  Integer GetStringLength() const;

  // Typed setters and getters (base type in brackets).
  void SetAsShortInt(ShortInt Value);            // 5
  ShortInt GetAsShortInt() const;
  void SetAsSmallInt(SmallInt Value);            // 6
  SmallInt GetAsSmallInt() const;
  void SetAsInteger(Integer Value);              // 7
  Integer GetAsInteger() const;
  void SetAsLargeInt(Int64 Value);               // 8
  Int64 GetAsLargeInt() const;
  void SetAsByte(Byte Value);                    // 9
  Byte GetAsByte() const;
  void SetAsWord(Word Value);                    // 10
  Word GetAsWord() const;
  void SetAsCardinal(Cardinal Value);            // 11
  Cardinal GetAsCardinal() const;
  void SetAsSingle(Single Value);                // 12
  Single GetAsSingle() const;
  void SetAsDouble(Double Value);                // 13
  Double GetAsDouble() const;
  void SetAsExtended(Extended Value);            // 14
  Extended GetAsExtended() const;
  void SetAsDateRaw(Integer Value);              // 15, engine day number
  Integer GetAsDateRaw() const;
  void SetAsDate(TDateTime Value);               // 15, platform date-time number
  TDateTime GetAsDate() const;
  void SetAsTimeRaw(Integer Value);              // 16, milliseconds
  Integer GetAsTimeRaw() const;
  void SetAsTime(TDateTime Value);               // 16, platform date-time number
  TDateTime GetAsTime() const;
  void SetAsTimeStamp(const TABSTimeStamp& Value);  // 17, engine form
  TABSTimeStamp GetAsTimeStamp() const;
  void SetAsDateTime(TDateTime Value);           // 17, platform date-time number
  TDateTime GetAsDateTime() const;
  void SetAsString(const AnsiString& Value);     // 3
  AnsiString GetAsString() const;
  void SetAsWideString(const WideString& Value); // 4
  WideString GetAsWideString() const;
  void SetAsBoolean(bool Value);                 // 21, stored as -1 / 0
  bool GetAsBoolean() const;
  void SetAsCurrency(Double Value);              // 22, the amount as a double
  Double GetAsCurrency() const;

  // Exchange with the platform's OLE variant: 30113 / 30114 for a type
  // without a counterpart.
  void SetAsVariant(const Variant& Value);
  Variant GetAsVariant() const;

  // Converts the held value to NewType in place; unchanged when conversion
  // fails. A MEMO becoming STRING only gains its terminator.
  void ConvertTo(TABSBaseFieldType NewType);

  // Comparison codes of CompareValues (0-5); without RawResult the Null codes
  // fold (3 -> 1, 4 -> 2, 5 -> 0). LimitToShorter compares strings up to the
  // shorter length, so a prefix compares equal.
  Byte Compare(const TABSVariant& Other, bool RawResult, bool LimitToShorter, bool CaseInsensitive) const;

  // Unary minus / NOT in place (30123 for a type without one).
  void Invert();
  // Self := Self op Other in the common type of both (30124, 30126, 30127
  // for operands without arithmetic). Integer sums and products wrap in
  // their width; integer division by zero and the smallest value divided by
  // -1 raise EDivByZero / EIntOverflow.
  void Add(const TABSVariant& Other);
  // Add of each value in turn, a NULL one skipped, with the text built once
  // however many values there are (Add makes the whole text anew each time).
  void AddEach(const TABSVariant* const* Values, size_t Count);
  void Multiply(const TABSVariant& Other);
  void Divide(const TABSVariant& Other);

 private:
  // Stores Size bytes of Value, given in BaseType's stored form.
  void SetTypedValue(const void* Value, Integer Size, TABSBaseFieldType BaseType);
  // Replaces the bytes with a copy of Size bytes (the held block is reused
  // when owned and large enough), clearing the null flag.
  void StoreBytes(const void* Value, Integer Size);
  // Whether the value owns a block of at least Size bytes (Size > 0).
  bool HoldsRoomFor(Integer Size) const;
  // AddEach where this value and every value given is an ANSI text or NULL
  // (this one not NULL, none of them this one): the joined text is sized
  // once and written into one block; false, with nothing changed, for
  // anything else.
  bool JoinAnsiTexts(const TABSVariant* const* Values, size_t Count);
  // The value read as BaseType, a fixed-size type held in a T.
  template <class T>
  T GetFixed(TABSBaseFieldType BaseType) const;
  // Takes a converted value as the new content (Null for an empty string).
  void TakeConverted(const void* Value, Integer Size, TABSBaseFieldType NewType);
  enum class TArithmetic { Add, Multiply, Divide };
  void Arithmetic(const TABSVariant& Other, TArithmetic Op);
  void FreeBuffer();

  TABSBaseFieldType FDataType = bftUnknown;
  Integer FSize = 0;
  void* FBuffer = nullptr;
  bool FBorrowed = false;
  bool FIsNull = true;
};
