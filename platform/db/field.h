#pragma once
// `TField`: one column of a dataset as the program sees it, and `TFields`,
// the dataset's ordered list of them.
//
// A field holds no value. Reading goes through the dataset: the field asks
// `TDataSet::GetFieldData` for the value of the dataset's active record in
// its native buffer form (see each descendant) and converts it; writing hands
// a native buffer to `TDataSet::SetFieldData`, which validates it (the
// field's `Validate`, i.e. OnValidate), stores it and announces the change,
// after which the dataset runs the field's `Change` (OnChange). A Null value
// travels as a nil buffer. Null reads as 0, 0.0, False, "" and the zero date
// through the As... accessors.
//
// Fields are components: the dataset owns the fields it makes from its field
// definitions (default fields); persistent fields belong to their form and
// only name the dataset. Not thread-safe: a field belongs to its dataset's
// thread.
//
// Invariants: (1) a field is in GetDataSet()->Fields exactly when GetDataSet()
// is not nil; (2) FieldNo > 0 only for bound data fields; calculated and
// lookup fields have FieldNo <= 0 and an Offset into the calculated area.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/classes/recycled_memory.h"
#include "platform/db/db_error.h"
#include "platform/db/db_reflect.h"
#include "platform/db/db_types.h"
#include "platform/rtl/variant.h"

class TDataSet;
class TField;
class TFieldDef;

using TFieldNotifyEvent = TDelegate<void(TField* Sender)>;
using TFieldGetTextEvent = TDelegate<void(TField* Sender, AnsiString& Text, bool DisplayText)>;
using TFieldSetTextEvent = TDelegate<void(TField* Sender, const AnsiString& Text)>;

class TField : public TComponent {
  VELTO_CLASS(TField, TComponent)

 public:
  explicit TField(TComponent* AOwner);
  ~TField() override;

  // A dataset makes its default fields at every open and frees them at
  // every close: their memory is kept for the next ones (only the memory:
  // each field is built anew). The size freeing takes is the object's own,
  // whatever pointer type deletes it.
  static void* operator new(std::size_t Size) { return classes::RecycledAlloc(Size); }
  static void* operator new(std::size_t, void* Place) noexcept { return Place; }
  void operator delete(TField* p, std::destroying_delete_t, std::size_t Size);
  // Used only when a constructor throws.
  static void operator delete(void* p, std::size_t Size) noexcept { classes::RecycledFree(p, Size); }
  static void operator delete(void*, void*) noexcept {}

  // --- identity and layout
  TDataSet* GetDataSet() const { return FDataSet; }
  // Moves the field into another dataset's field list (the dataset must be
  // closed; nil takes it out).
  void SetDataSet(TDataSet* Value);
  const AnsiString& GetFieldName() const { return FFieldName; }
  void SetFieldName(const AnsiString& Value);
  AnsiString GetFullName() const { return FFieldName; }
  Integer GetFieldNo() const { return FFieldNo; }
  TFieldKind GetFieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  TFieldType GetDataType() const { return FDataType; }
  Integer GetSize() const { return FSize; }
  void SetSize(Integer Value);
  // Bytes of the native buffer form.
  virtual Integer GetDataSize() const { return 0; }
  // Bytes of the native buffer form that this field's class has at Size
  // (the same for every Size where the form has a fixed length).
  virtual Integer DataSizeFor(Integer Size) const {
    (void)Size;
    return GetDataSize();
  }
  // Bytes that a read or write of the native form needs: the field's own,
  // or, for a persistent field declared narrower than the definition it is
  // bound to, the definition's, which the dataset moves whole (the field
  // still shows no more than its own Size).
  Integer GetBufferSize() const { return GetDataSize() > FBoundDataSize ? GetDataSize() : FBoundDataSize; }
  // Place of a calculated or lookup field in the calculated-fields area (the
  // has-a-value byte; the value follows it).
  Integer GetOffset() const { return FOffset; }
  Integer GetIndex() const;
  void SetIndex(Integer Value);
  bool GetCalculated() const { return FFieldKind == fkCalculated; }
  void SetCalculated(bool Value) { SetFieldKind(Value ? fkCalculated : fkData); }
  bool GetLookup() const { return FFieldKind == fkLookup; }
  void SetLookup(bool Value) { SetFieldKind(Value ? fkLookup : fkData); }
  virtual bool IsBlob() const { return false; }

  // --- presentation
  AnsiString GetDisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const AnsiString& Value);
  AnsiString GetDisplayName() const { return GetDisplayLabel(); }
  Integer GetDisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : GetDefaultWidth(); }
  void SetDisplayWidth(Integer Value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  AnsiString EditMask;
  AnsiString DefaultExpression;
  AnsiString Origin;
  bool Required = false;
  // Whether the value may be changed now (field and dataset).
  bool CanModify() const;
  // Whether Ch may be typed into the field's editor.
  virtual bool IsValidChar(char Ch) const;
  // Asks the controls showing this field to take the focus.
  void FocusControl();

  // --- lookup
  AnsiString KeyFields;
  AnsiString LookupKeyFields;
  AnsiString LookupResultField;
  TDataSet* GetLookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);

  // --- value
  bool GetIsNull() const;
  bool IsNull() const { return GetIsNull(); }
  virtual void Clear() { SetData(nullptr); }
  virtual AnsiString GetAsString() const;
  virtual void SetAsString(const AnsiString& Value);
  virtual WideString GetAsWideString() const;
  virtual void SetAsWideString(const WideString& Value);
  virtual Integer GetAsInteger() const;
  virtual void SetAsInteger(Integer Value);
  virtual Int64 GetAsLargeInt() const;
  virtual void SetAsLargeInt(Int64 Value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloat(double Value);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrency(Currency Value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBoolean(bool Value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTime(TDateTime Value);
  // Null gives Null; setting Null or Empty clears the field.
  Variant GetValue() const { return GetAsVariant(); }
  void SetValue(const Variant& Value);
  // Text for display (OnGetText, else the field's own format) and for editing.
  AnsiString GetDisplayText() const;
  AnsiString GetText() const;
  void SetText(const AnsiString& Value);

  // Raw access in the native form (NativeFormat) or the accessor form; nil
  // Buffer reads only whether there is a value and writes Null.
  bool GetData(void* Buffer, bool NativeFormat = true) const;
  void SetData(const void* Buffer, bool NativeFormat = true);
  // Runs OnValidate with Buffer as the field's value (the dataset calls it
  // before storing a value).
  virtual void Validate(const void* Buffer);
  // Runs OnChange (the dataset calls it after a stored change).
  virtual void Change();
  // The field's type must accept Size (raises "Invalid field size").
  virtual void CheckTypeSize(Integer Value) const;

  // Copies the value of another field (nil: clears).
  void Assign(TPersistent* Source) override;

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  void Notification(TComponent* AComponent, TOperation Operation) override;
  // In form resources a field is written inside its dataset.
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;

 protected:
  void SetDataType(TFieldType Value) { FDataType = Value; }
  // What a definition of DataType and Precision tells a new field of this
  // class beyond its name and size (the text kind, the BLOB type, the
  // precision). One call in place of asking the class record what the
  // field descends from, as a dataset makes its fields at every open.
  virtual void TakeDefinition(TFieldType DataType, Integer Precision) {
    (void)DataType;
    (void)Precision;
  }
  virtual Variant GetAsVariant() const;
  virtual void SetAsVariant(const Variant& Value);
  virtual Integer GetDefaultWidth() const { return 10; }
  // The text for display (DisplayText) or editing; the base gives AsString.
  virtual AnsiString GetTextFor(bool DisplayText) const { (void)DisplayText; return GetAsString(); }
  virtual void SetTextValue(const AnsiString& Value) { SetAsString(Value); }
  [[noreturn]] void AccessError(const char* TypeName) const;
  [[noreturn]] void RangeError(const AnsiString& Value, const AnsiString& Min, const AnsiString& Max) const;
  // Tells the dataset that a presentation property changed.
  void PropertyChanged(bool LayoutAffected);
  void CheckInactive() const;

 private:
  friend class TDataSet;
  friend class TFields;
  friend class TFieldDef;

  TDataSet* FDataSet = nullptr;
  AnsiString FFieldName;
  AnsiString FDisplayLabel;
  Integer FFieldNo = 0;
  Integer FOffset = 0;
  Integer FSize = 0;
  Integer FBoundDataSize = 0;  // the bound definition's native size
  Integer FDisplayWidth = 0;
  TFieldKind FFieldKind = fkData;
  TFieldType FDataType = ftUnknown;
  TAlignment FAlignment = taLeftJustify;
  bool FVisible = true;
  bool FReadOnly = false;
  TDataSet* FLookupDataSet = nullptr;
  // While OnValidate runs, the value being stored (nil: Null).
  const void* FValueBuffer = nullptr;
  bool FValidating = false;

  bool DisplayLabelStored() const { return !FDisplayLabel.empty(); }
  bool DisplayWidthStored() const { return FDisplayWidth > 0; }

 public:
  static void DescribeClass(TClassBuilder<TField>& c);
};

// The fields of a dataset, in order. The list does not own them.
class TFields {
 public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  Integer GetCount() const { return static_cast<Integer>(FList.size()); }
  Integer Count() const { return GetCount(); }
  TField* GetField(Integer Index) const;
  TField* operator[](Integer Index) const { return GetField(Index); }
  Integer IndexOf(const TField* Field) const;
  // By name, ignoring case; nil when absent.
  TField* FindField(std::string_view FieldName) const;
  // The same, raising "Field '%s' not found".
  TField* FieldByName(std::string_view FieldName) const;
  TField* FieldByNumber(Integer FieldNo) const;
  void GetFieldNames(std::vector<AnsiString>& List) const;
  TDataSet* GetDataSet() const { return FDataSet; }

  // Used by TField::SetDataSet, SetIndex and SetFieldName.
  void Add(TField* Field) {
    FList.push_back(Field);
    if (FIndexed) IndexAdded(Field);
  }
  void Remove(TField* Field);
  void SetFieldIndex(TField* Field, Integer Value);
  void NameChanged(const TField* Field);
  void Clear() {
    FList.clear();
    DropIndex();
  }
  void CheckFieldName(const AnsiString& FieldName) const;

  std::vector<TField*>::const_iterator begin() const { return FList.begin(); }
  std::vector<TField*>::const_iterator end() const { return FList.end(); }

 private:
  friend class TDataSet;
  TDataSet* FDataSet;
  std::vector<TField*> FList;
  // Each named field by its name's SameTextKey, built at the first search
  // of a longer list and dropped at every change of the list: a dataset
  // makes and frees its default fields at each open and close, and keying
  // every name then cost more than the searches it served. While two
  // fields share a name (FNameClash) a search walks the list, where the
  // first counts.
  mutable std::unordered_map<std::string, TField*> FByName;
  mutable bool FIndexed = false;
  mutable bool FNameClash = false;
  TField* ScanForName(std::string_view FieldName) const;
  void IndexAdded(TField* Field);
  void BuildIndex() const;
  void DropIndex() {
    if (!FIndexed) return;
    FByName.clear();
    FIndexed = false;
    FNameClash = false;
  }
};

// Splits a ";"-separated field list ("a; b;c") into trimmed names; an empty
// tail is dropped.
std::vector<AnsiString> SplitFieldNames(std::string_view Names);
