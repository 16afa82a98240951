#pragma once
// The wide-character (UTF-16, "W") forms of the window calls, and what
// makes a window Unicode.
//
// Every window keeps its text in UTF-16. A window is Unicode when its
// procedure takes UTF-16 text: its class was registered with RegisterClassW,
// or its procedure was last set with SetWindowLongW (SetWindowLong, the ANSI
// form, makes it ANSI again). The messages that carry text or characters
// (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH, WM_CHAR, WM_SYSCHAR) are
// converted between Windows-1250 and UTF-16 when a window is sent or
// dispatched one in the other form than its procedure takes: SendMessage and
// DispatchMessage speak ANSI, SendMessageW and DispatchMessageW UTF-16.
// ANSI text is made with best fit ("ā" gives "a"), and '?' for a character
// 1250 lacks. CallWindowProc and CallWindowProcW call the procedure as they
// are given it, without converting (the procedures of one window's chain
// take one form).
//
// Queued characters: a WM_CHAR posted to a window waits in the window's own
// form. PeekMessage and GetMessage hand it out in ANSI, PeekMessageW and
// GetMessageW in UTF-16; each WH_GETMESSAGE hook sees it in the form of the
// call that installed it (SetWindowsHookEx or SetWindowsHookExW) and may
// change it in place (a hook that handled it makes it WM_NULL).
//
// Class names are ASCII; a wide class name is converted to name the same
// class as the ANSI calls.
//
// Everything here belongs to the UI thread, except SendMessageW and
// PostMessageW, which may be called from any thread as their ANSI forms.

#include "platform/os/atoms.h"
#include "platform/ui/window_api.h"

struct WNDCLASSW {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  LPCWSTR lpszMenuName = nullptr;
  LPCWSTR lpszClassName = nullptr;
};

// What WM_NCCREATE and WM_CREATE carry to a Unicode window.
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = 0;
  HMENU hMenu = 0;
  HWND hwndParent = 0;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  LPCWSTR lpszName = nullptr;
  LPCWSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// A class name that is an atom (MAKEINTATOM) is not supported here and fails.
// Failures (a name taken, none given) answer 0 with the last error set, as
// CreateWindowEx(W) does for an unknown class or parent.
ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
inline BOOL UnregisterClassA(const char* lpClassName, HINSTANCE hInstance) {
  return UnregisterClass(lpClassName, hInstance);
}
// The class record; lpszClassName points at the class's own name, valid
// while the class is registered. Finds classes registered either way.
BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, WNDCLASSW* lpWndClass);
inline BOOL GetClassInfoA(HINSTANCE hInstance, const char* lpClassName, WNDCLASS* lpWndClass) {
  return GetClassInfo(hInstance, lpClassName, lpWndClass);
}

// A window of a class registered either way; the window is Unicode when its
// class is. Its first messages carry a CREATESTRUCTW when it is Unicode, a
// CREATESTRUCT otherwise.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, void* lpParam);
inline HWND CreateWindowExA(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, void* lpParam) {
  return CreateWindowEx(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                        hInstance, lpParam);
}

BOOL IsWindowUnicode(HWND hWnd);

inline LONG_PTR GetWindowLongW(HWND hWnd, int nIndex) { return GetWindowLong(hWnd, nIndex); }
inline LONG_PTR GetWindowLongA(HWND hWnd, int nIndex) { return GetWindowLong(hWnd, nIndex); }
// GWL_WNDPROC makes the window Unicode; the other indexes as SetWindowLong.
LONG_PTR SetWindowLongW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
inline LONG_PTR SetWindowLongA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return SetWindowLong(hWnd, nIndex, dwNewLong);
}

inline LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProc(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}
inline LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProc(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}
// DefWindowProc with UTF-16 text: WM_SETTEXT, WM_GETTEXT (a buffer of
// WParam characters), WM_GETTEXTLENGTH (in UTF-16 units) and WM_NCCREATE
// (a CREATESTRUCTW) speak UTF-16; the rest as DefWindowProc.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
inline LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hWnd, Msg, wParam, lParam);
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendMessage(hWnd, Msg, wParam, lParam);
}
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
LRESULT DispatchMessageW(const MSG* lpMsg);

// A hook that sees WH_GETMESSAGE characters in UTF-16.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// Copies at most nMaxCount - 1 UTF-16 units and a terminator.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int GetWindowTextLengthW(HWND hWnd);

// Properties are named by a string or by an atom (MAKEINTATOM); a name and
// the atom of that name are the same property, and names compare ignoring
// ASCII case.
inline BOOL SetPropA(HWND hWnd, const char* lpString, uintptr_t hData) { return SetProp(hWnd, lpString, hData); }
inline uintptr_t GetPropA(HWND hWnd, const char* lpString) { return GetProp(hWnd, lpString); }
inline uintptr_t RemovePropA(HWND hWnd, const char* lpString) { return RemoveProp(hWnd, lpString); }

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;

namespace ui {

// Calls a window procedure that takes the given form (WideProc: UTF-16)
// with a message in the sender's form, converting text and characters as
// SendMessage does (for code that calls a Unicode window's default
// procedure directly).
LRESULT CallWindowProcAs(bool WideSender, bool WideProc, WNDPROC Proc, HWND hWnd, UINT Msg, WPARAM wParam,
                         LPARAM lParam);

// A typed character (a UTF-16 unit; a character beyond the BMP comes as
// its two surrogates, one call each) to the focus window, as InputChar.
void InputWideChar(char16_t Ch);

}  // namespace ui
