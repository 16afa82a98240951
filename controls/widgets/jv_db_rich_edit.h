#pragma once
// The data-aware rich-text editor, `TJvDBRichEdit`: one field of a data
// source's current record in a rich-text editor. A BLOB field (memo,
// formatted memo) loads through the line list, so its contents show as rich
// text when they are RTF and as plain text otherwise; any other field shows
// as plain text. The dataset goes into edit mode only when the user really
// changes something (the text stays where it is), the text is written back
// when the record is updated, and with AutoDisplay off a BLOB shows its
// label in parentheses until Enter or a double click loads it.
//
// UI thread only.

#include "controls/widgets/jv_rich_edit.h"
#include "platform/db/editor_field_link.h"

class TJvDBRichEdit : public TJvCustomRichEdit {
  VELTO_CLASS(TJvDBRichEdit, TJvCustomRichEdit)
 public:
  explicit TJvDBRichEdit(TComponent* AOwner);
  ~TJvDBRichEdit() override;

  bool GetAutoDisplay() const { return FAutoDisplay; }
  void SetAutoDisplay(bool Value);
  bool BeepOnError = true;
  const AnsiString& GetDataField() const { return FDataLink->GetFieldName(); }
  void SetDataField(const AnsiString& Value) { FDataLink->SetFieldName(Value); }
  TDataSource* GetDataSource() const { return FDataLink->GetDataSource(); }
  void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
  bool GetReadOnly() const { return FDataLink->ReadOnly; }
  void SetReadOnly(bool Value) { FDataLink->ReadOnly = Value; }
  TField* GetField() const { return FDataLink->GetField(); }
  TFieldDataLink* GetDataLink() const { return FDataLink.Get(); }
  bool GetMemoLoaded() const { return FMemoLoaded; }

  virtual bool BeginFieldEdit();
  virtual void LoadFieldContents();

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DoClipboardCut() override;
  void DoClipboardPaste() override;

  static void DescribeClass(TClassBuilder<TJvDBRichEdit>& c);

 protected:
  void ApplyPlainText(bool Value) override;
  void Change() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  void DoExit() override;
  void DataChange(TObject*);
  void EditingChange(TObject*);
  void UpdateData(TObject*);
  void SetFocused(bool Value);
  void CMGetDataLink(TMessage& M);
  void EMSetFormat(TMessage& M);
  void WMLButtonDblClk(TMessage& M);

 private:
  // The editor's own read-only state (the memo's), apart from the link's.
  void SetEditReadOnly(bool Value) { TJvCustomRichEdit::SetReadOnly(Value); }

  TEditorFieldLink FDataLink;
  bool FLoading = false;
  bool FUpdating = false;
  bool FMemoLoaded = false;
  bool FAutoDisplay = true;
  bool FFocused = false;
};

void RegisterJvDBRichEditClasses();
