/*
 * Serves one edit menu to many controls by pointing a single hidden component at whichever control
 * asks. FixedEditPopup creates the component on first use, sets its target and refreshes the item
 * states; a click comes back to the component's handlers, which act on the target held at that
 * moment. States and actions both prefer IEditCommands and fall back to window messages. The
 * target is not owned, so a free notification clears it when the control goes away.
 */
#include "controls/widgets/jv_fixed_edit_popup.h"

#include <memory>

#include "controls/base/jv_resources.h"
#include "platform/classes/reflection.h"
#include "platform/os/libraries.h"
#include "platform/ui/controls.h"
#include "platform/ui/rich_edit_api.h"
#include "platform/ui/std_controls.h"

bool FixedPopupResourceCaptions = false;

namespace {

// The commands ClipboardCommands names, as bits: copy 1, cut 2, paste 4,
// undo 8.
constexpr Integer kCopy = 1, kCut = 2, kPaste = 4, kUndo = 8;

// Item positions.
enum : Integer { kUndoItem = 0, kCutItem = 2, kCopyItem = 3, kPasteItem = 4, kDeleteItem = 5, kSelectAllItem = 7 };

Integer AllowedCommands(TWinControl* Edit) {
  // The property is found by name at run time and only its low byte is kept. A control without it
  // gets 1 + 2 + 4 + 8 = 15.
  if (PPropInfo p = GetPropInfo(Edit, "ClipboardCommands")) return static_cast<Integer>(GetOrdProp(Edit, p) & 0xFF);
  return kCopy | kCut | kPaste | kUndo;
}

std::unique_ptr<THiddenPopupObject>& Hidden() {
  static std::unique_ptr<THiddenPopupObject> h;
  return h;
}

}  // namespace

THiddenPopupObject::THiddenPopupObject(TComponent* AOwner) : TComponent(AOwner) {}

THiddenPopupObject::~THiddenPopupObject() {
  if (FEdit) FEdit->RemoveFreeNotification(this);
}

void THiddenPopupObject::SetEdit(TWinControl* Value) {
  if (FEdit == Value) return;
  // The old target must stop notifying before the new one is registered, or a control no longer
  // served would keep a link to this component.
  if (FEdit) FEdit->RemoveFreeNotification(this);
  FEdit = Value;
  if (FEdit) FEdit->FreeNotification(this);
}

void THiddenPopupObject::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The target is being destroyed. Clearing the pointer here keeps later clicks and updates from
  // reaching a dead control.
  if (Operation == opRemove && AComponent == FEdit) FEdit = nullptr;
}

TPopupMenu* THiddenPopupObject::GetPopupMenu() {
  if (!FPopup) Build();
  return FPopup;
}

void THiddenPopupObject::Build() {
  FPopup = new TPopupMenu(this);
  struct TItem {
    const char* Caption;
    void (THiddenPopupObject::*Action)(TObject*);
  };
  // The order must match the item positions above: the separators take 1 and 6, which is why those
  // numbers are missing there.
  const TItem items[] = {{jvres::RsUndoItem, &THiddenPopupObject::DoUndo},
                         {"-", nullptr},
                         {jvres::RsCutItem, &THiddenPopupObject::DoCut},
                         {jvres::RsCopyItem, &THiddenPopupObject::DoCopy},
                         {jvres::RsPasteItem, &THiddenPopupObject::DoPaste},
                         {jvres::RsDeleteItem, &THiddenPopupObject::DoDelete},
                         {"-", nullptr},
                         {jvres::RsSelectAllItem, &THiddenPopupObject::DoSelectAll}};
  for (const TItem& i : items) {
    auto* item = new TMenuItem(FPopup);
    item->SetCaption(i.Caption);
    if (i.Action) item->OnClick = TNotifyEvent(this, i.Action);
    FPopup->GetItems()->Add(item);
  }
  // The system's edit menu would give its own captions; the platform here
  // has none to load, so the library's captions stay.
  if (!FixedPopupResourceCaptions) {
    if (const HMODULE user32 = LoadLibraryA("user32.dll")) FreeLibrary(user32);
  }
}

void THiddenPopupObject::UpdateItems() {
  TMenuItem* items = GetPopupMenu()->GetItems();
  auto set = [&](Integer Index, bool Value) { items->GetItem(Index)->SetEnabled(Value); };
  if (!FEdit) {
    for (Integer i : {kUndoItem, kCutItem, kCopyItem, kPasteItem, kDeleteItem, kSelectAllItem}) set(i, false);
    return;
  }
  // Delete and Select All have no bit of their own, so the allowed commands do not affect them on
  // either road.
  const Integer allowed = AllowedCommands(FEdit);
  if (auto* cmd = dynamic_cast<IEditCommands*>(FEdit)) {
    const bool sel = cmd->SelectionPresent();
    set(kUndoItem, (allowed & kUndo) && cmd->UndoAvailable());
    set(kCutItem, (allowed & kCut) && sel && cmd->CutAvailable());
    set(kCopyItem, (allowed & kCopy) && sel && cmd->CopyAvailable());
    set(kPasteItem, (allowed & kPaste) && cmd->PasteAvailable());
    set(kDeleteItem, sel && cmd->CutAvailable());
    set(kSelectAllItem, cmd->SelectAllAvailable());
    return;
  }
  // The window is not created just to be asked. Without one the selection and text lengths count
  // as 0, which leaves only Paste possibly enabled.
  const HWND h = FEdit->HandleAllocated() ? FEdit->GetHandle() : 0;
  DWORD start = 0, end = 0;
  const LRESULT packed = h ? SendMessage(h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)) : 0;
  Integer selLength = static_cast<Integer>(end) - static_cast<Integer>(start);
  // Used when the two pointers bring back no selection: the result itself packs the start in its
  // low word and the end in its high word, so 0x00060000 means 6 characters from 0.
  if (selLength <= 0 && packed > 0) selLength = static_cast<Integer>(HIWORD(packed)) - static_cast<Integer>(LOWORD(packed));
  const bool readOnly = h && (GetWindowLong(h, GWL_STYLE) & ES_READONLY);
  const Integer textLength = h ? GetWindowTextLength(h) : 0;
  set(kUndoItem, (allowed & kUndo) && h && SendMessage(h, EM_CANUNDO, 0, 0));
  set(kCutItem, selLength > 0 && !readOnly && (allowed & kCut));
  set(kCopyItem, selLength > 0 && (allowed & kCopy));
  set(kPasteItem, !readOnly && (allowed & kPaste));
  set(kDeleteItem, selLength > 0 && !readOnly);
  set(kSelectAllItem, textLength > 0 && selLength != textLength);
}

namespace {
// The target's window, or 0 when there is none to act on.
HWND Target(TWinControl* Edit) { return Edit && Edit->HandleAllocated() ? Edit->GetHandle() : 0; }
}  // namespace

// This and the five handlers below work alike: the control's own command if it has one, else the
// matching message to its window, else nothing. A null target fails both tests.
void THiddenPopupObject::DoUndo(TObject*) {
  if (auto* cmd = dynamic_cast<IEditCommands*>(FEdit)) cmd->UndoEdit();
  else if (HWND h = Target(FEdit)) SendMessage(h, WM_UNDO, 0, 0);
}
void THiddenPopupObject::DoCut(TObject*) {
  if (auto* cmd = dynamic_cast<IEditCommands*>(FEdit)) cmd->CutSelection();
  else if (HWND h = Target(FEdit)) SendMessage(h, WM_CUT, 0, 0);
}
void THiddenPopupObject::DoCopy(TObject*) {
  if (auto* cmd = dynamic_cast<IEditCommands*>(FEdit)) cmd->CopySelection();
  else if (HWND h = Target(FEdit)) SendMessage(h, WM_COPY, 0, 0);
}
void THiddenPopupObject::DoPaste(TObject*) {
  if (auto* cmd = dynamic_cast<IEditCommands*>(FEdit)) cmd->PasteClipboard();
  else if (HWND h = Target(FEdit)) SendMessage(h, WM_PASTE, 0, 0);
}
void THiddenPopupObject::DoDelete(TObject*) {
  if (auto* cmd = dynamic_cast<IEditCommands*>(FEdit)) cmd->DeleteSelection();
  else if (HWND h = Target(FEdit)) SendMessage(h, WM_CLEAR, 0, 0);
}
// For an edit window the range 0 to -1 means the whole text.
void THiddenPopupObject::DoSelectAll(TObject*) {
  if (auto* cmd = dynamic_cast<IEditCommands*>(FEdit)) cmd->SelectAllText();
  else if (HWND h = Target(FEdit)) SendMessage(h, EM_SETSEL, 0, -1);
}

// Each call returns the same menu, so it always acts for the last edit passed. Passing null lets
// go of the target; without Update the items keep the states of the previous call.
TPopupMenu* FixedEditPopup(TWinControl* Edit, bool Update) {
  auto& hidden = Hidden();
  if (!hidden) hidden = std::make_unique<THiddenPopupObject>(nullptr);
  hidden->SetEdit(Edit);
  TPopupMenu* popup = hidden->GetPopupMenu();
  if (Update) hidden->UpdateItems();
  return popup;
}
