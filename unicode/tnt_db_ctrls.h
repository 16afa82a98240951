#pragma once
// The data-aware wide rich edit, `TTntDBRichEdit`: one field of a data
// source's current record in the wide rich edit. Memo and other BLOB-like
// fields load through the lines (rich text unless PlainText); any other
// field shows its wide display text (its edit text while focused and
// editable). The text stays read-only for the user until the dataset edits
// and the contents are loaded.
//
// UI thread only.

#include "platform/db/editor_field_link.h"
#include "unicode/tnt_com_ctrls.h"

class TTntDBRichEdit : public TTntCustomRichEdit {
  VELTO_CLASS(TTntDBRichEdit, TTntCustomRichEdit)
 public:
  explicit TTntDBRichEdit(TComponent* AOwner);
  ~TTntDBRichEdit() override;

  const AnsiString& GetDataField() const { return FDataLink->GetFieldName(); }
  void SetDataField(const AnsiString& Value) { FDataLink->SetFieldName(Value); }
  TDataSource* GetDataSource() const { return FDataLink->GetDataSource(); }
  void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
  bool GetReadOnly() const { return FDataLink->ReadOnly; }
  void SetReadOnly(bool Value) { FDataLink->ReadOnly = Value; }
  bool GetAutoDisplay() const { return FAutoDisplay; }
  void SetAutoDisplay(bool Value);
  TField* GetField() const { return FDataLink->GetField(); }
  TFieldDataLink* GetDataLink() const { return FDataLink.Get(); }
  bool GetMemoLoaded() const { return FMemoLoaded; }

  virtual void LoadMemo();
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  static void DescribeClass(TClassBuilder<TTntDBRichEdit>& c);

 protected:
  virtual void InternalLoadMemo();
  virtual void InternalSaveMemo();
  void BeginEditing();
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void Change() override;
  void DataChange(TObject*);
  void EditingChange(TObject*);
  void UpdateData(TObject*);
  void SetFocused(bool Value);
  void CMGetDataLink(TMessage& M);
  void CMEnter(TMessage& M);
  void CMExit(TMessage& M);
  void WMCutPaste(TMessage& M);
  void WMLButtonDblClk(TMessage& M);
  void CNNotify(TMessage& M);

 private:
  void SetEditReadOnly(bool Value) { TTntCustomRichEdit::SetReadOnly(Value); }

  TEditorFieldLink FDataLink;
  bool FAutoDisplay = true;
  bool FFocused = false;
  bool FMemoLoaded = false;
};

void RegisterTntDBCtrlsClasses();
