#pragma once
// The rich-text editor's answers to its window's questions about embedded
// objects. The window never asks (there are no embedded objects here), but
// the editor installs the callback as it would with a system rich edit, so
// that the answers stand where the window would find them: objects may be
// inserted, deleted and pasted; there is no storage for new objects, and
// clipboard data, drag-and-drop effects and context menus are left to the
// window.
//
// UI thread only.

#include <cstdint>

class TJvCustomRichEdit;

// Result codes of the callback's answers.
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

class TRichEditOleCallback {
 public:
  explicit TRichEditOleCallback(TJvCustomRichEdit* RichEdit) : FRichEdit(RichEdit) {}
  TRichEditOleCallback(const TRichEditOleCallback&) = delete;
  TRichEditOleCallback& operator=(const TRichEditOleCallback&) = delete;

  // Storage for a new object: none can be made without compound files.
  HRESULT GetNewStorage() { return E_FAIL; }
  // In-place activation needs an OLE form, which no form here has.
  HRESULT GetInPlaceContext() { return E_NOTIMPL; }
  HRESULT ShowContainerUI(bool Show);
  HRESULT QueryInsertObject() { return S_OK; }
  HRESULT DeleteObject() { return S_OK; }
  HRESULT QueryAcceptData() { return S_OK; }
  HRESULT ContextSensitiveHelp(bool) { return S_OK; }
  HRESULT GetClipboardData() { return E_NOTIMPL; }
  HRESULT GetDragDropEffect() { return E_NOTIMPL; }
  HRESULT GetContextMenu() { return E_NOTIMPL; }

  TJvCustomRichEdit* RichEdit() const { return FRichEdit; }

 private:
  TJvCustomRichEdit* FRichEdit;
};
