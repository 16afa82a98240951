#pragma once
// `TEditorFieldLink`: the field data link a data-aware text editor owns, and
// what such an editor does with it whatever its text width. The link is
// bound to the editor and its three handlers for its whole life; a data
// source that goes away is dropped. While the dataset goes into edit mode
// for a BLOB the field's text is kept, so that the data change the switch
// triggers can tell the contents did not change and leave the editor's text
// and caret alone.
//
// UI thread only.

#include <memory>

#include "platform/db/data_source.h"
#include "platform/rtl/memory_stream.h"

class TEditorFieldLink {
 public:
  TEditorFieldLink(TComponent* Editor, TNotifyEvent OnDataChange, TNotifyEvent OnEditingChange,
                   TNotifyEvent OnUpdateData);
  ~TEditorFieldLink();
  TEditorFieldLink(const TEditorFieldLink&) = delete;
  TEditorFieldLink& operator=(const TEditorFieldLink&) = delete;

  TFieldDataLink* operator->() const { return FLink.get(); }
  TFieldDataLink* Get() const { return FLink.get(); }

  // Also asks the new source to tell the editor when it goes.
  void SetDataSource(TDataSource* Value);
  // The editor's Notification: the removal of the data source clears it.
  void Notification(TComponent* AComponent, TOperation Operation);

  // The link's Edit; with KeepText the field's text is kept while it runs.
  bool Edit(bool KeepText);
  // Whether Field still holds the text kept by a running Edit(true).
  bool Unchanged(const TField& Field) const;

  // The field's bytes into Data (from its start), and the field set from
  // all of Data's bytes.
  static void ReadField(TField& Field, TMemoryStream& Data);
  static void WriteField(TField& Field, TMemoryStream& Data);

 private:
  TComponent* FEditor;
  std::unique_ptr<TFieldDataLink> FLink;
  AnsiString FKept;
};
