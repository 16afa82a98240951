/*
 * Connects an editor control to a dataset field through a TFieldDataLink that it owns, and moves
 * the field's value to and from a memory stream.
 */
#include "platform/db/editor_field_link.h"

#include "platform/db/binary_field.h"
#include "platform/db/field.h"

TEditorFieldLink::TEditorFieldLink(TComponent* Editor, TNotifyEvent OnDataChange, TNotifyEvent OnEditingChange,
                                   TNotifyEvent OnUpdateData)
    : FEditor(Editor), FLink(std::make_unique<TFieldDataLink>()) {
  FLink->Control = Editor;
  FLink->OnDataChange = OnDataChange;
  FLink->OnEditingChange = OnEditingChange;
  FLink->OnUpdateData = OnUpdateData;
}

TEditorFieldLink::~TEditorFieldLink() {
  // The editor is being destroyed: it must not hear of the link leaving its source.
  FLink->OnDataChange = {};
  FLink->OnEditingChange = {};
  FLink->OnUpdateData = {};
  FLink.reset();
}

void TEditorFieldLink::SetDataSource(TDataSource* Value) {
  FLink->SetDataSource(Value);
  // Asks the source to tell the editor when it is destroyed. The editor must pass that on to
  // Notification below, which drops the source.
  if (Value) Value->FreeNotification(FEditor);
}

void TEditorFieldLink::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FLink->GetDataSource()) SetDataSource(nullptr);
}

bool TEditorFieldLink::Edit(bool KeepText) {
  TField* f = FLink->GetField();
  // The text is kept only while FLink->Edit runs, so that a handler called meanwhile can ask
  // Unchanged whether the field still has it. Both exits clear it.
  if (KeepText && f) FKept = f->GetAsString();
  bool result = false;
  try {
    result = FLink->Edit();
  } catch (...) {
    FKept.clear();
    throw;
  }
  FKept.clear();
  return result;
}

bool TEditorFieldLink::Unchanged(const TField& Field) const {
  // Empty means nothing is kept, so a field whose text was empty never counts as unchanged.
  return !FKept.empty() && FKept == Field.GetAsString();
}

void TEditorFieldLink::ReadField(TField& Field, TMemoryStream& Data) {
  if (auto* blob = dynamic_cast<TBlobField*>(&Field)) {
    blob->SaveToStream(Data);
  } else {
    const AnsiString s = Field.GetAsString();
    Data.WriteBuffer(s.data(), static_cast<Integer>(s.size()));
  }
  // Rewinds so that the caller reads from the start.
  Data.SetPosition(0);
}

void TEditorFieldLink::WriteField(TField& Field, TMemoryStream& Data) {
  Data.SetPosition(0);
  if (auto* blob = dynamic_cast<TBlobField*>(&Field))
    blob->LoadFromStream(Data);
  else
    Field.SetAsString(AnsiString(static_cast<const char*>(Data.Memory()), static_cast<size_t>(Data.GetSize())));
}
