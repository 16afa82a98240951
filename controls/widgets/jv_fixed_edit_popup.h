#pragma once
// The fixed edit popup: one process-wide context menu with the standard
// edit commands (Undo, Cut, Copy, Paste, Delete, Select All) for any edit
// control, made on first request by a hidden component and pointed at the
// edit that asks for it. Its items are enabled from the target's state and
// the commands its published "ClipboardCommands" allow (all when it has
// none). A control that implements IEditCommands is asked and driven
// through it; any other through its window's messages.
//
// The captions are the library's texts unless the system's edit menu
// offers its own (there is none to load here, so the library's stay).
//
// UI thread only.

#include "platform/classes/component.h"
#include "platform/ui/menus.h"

class TWinControl;

// The edit commands of a control that carries them out itself.
class IEditCommands {
 public:
  virtual ~IEditCommands() = default;
  virtual bool UndoAvailable() = 0;
  virtual bool RedoAvailable() = 0;
  virtual bool CutAvailable() = 0;
  virtual bool CopyAvailable() = 0;
  virtual bool PasteAvailable() = 0;
  virtual bool SelectAllAvailable() = 0;
  virtual bool SelectionPresent() = 0;
  virtual void UndoEdit() = 0;
  virtual void RedoEdit() = 0;
  virtual void CutSelection() = 0;
  virtual void CopySelection() = 0;
  virtual void PasteClipboard() = 0;
  virtual void DeleteSelection() = 0;
  virtual void SelectAllText() = 0;
};

// Keeps the library's captions instead of the system edit menu's (False
// at first).
extern bool FixedPopupResourceCaptions;

// The hidden owner of the popup and its target.
class THiddenPopupObject : public TComponent {
  VELTO_CLASS(THiddenPopupObject, TComponent)
 public:
  explicit THiddenPopupObject(TComponent* AOwner);
  ~THiddenPopupObject() override;
  TWinControl* GetEdit() const { return FEdit; }
  void SetEdit(TWinControl* Value);
  TPopupMenu* GetPopupMenu();
  void UpdateItems();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void Build();
  void DoUndo(TObject*);
  void DoCut(TObject*);
  void DoCopy(TObject*);
  void DoPaste(TObject*);
  void DoDelete(TObject*);
  void DoSelectAll(TObject*);
  TWinControl* FEdit = nullptr;
  TPopupMenu* FPopup = nullptr;  // owned as a component
};

// The popup pointed at Edit, its items' states refreshed when Update.
TPopupMenu* FixedEditPopup(TWinControl* Edit, bool Update = true);
