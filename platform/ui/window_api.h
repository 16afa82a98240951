#pragma once
// Windows as our own objects: window classes, windows with handles and
// window procedures, the message queue, hooks, timers, focus, capture,
// invalidation and WM_PAINT, placement. The calls keep the Windows names,
// arguments and answers so that code written against them reads the same.
//
// Threading: there is one user-interface thread (the rtl's main thread).
// PostMessage, PostQuitMessage and SendMessage may be called from any thread
// (SendMessage from another thread waits until the UI thread has handled the
// message inside its next PeekMessage/GetMessage); every other call belongs
// to the UI thread. Each PeekMessage/GetMessage on the UI thread also runs
// what other threads handed over with TThread::Synchronize or Queue, so every
// loop that pumps messages (modal forms, message boxes, ProcessMessages)
// keeps serving them.
//
// Message order, as on Windows: messages sent from other threads, posted
// messages (input included) in order, WM_QUIT once the queue is empty, then
// WM_PAINT for windows with an update region (parents before children), then
// WM_TIMER for due timers. A timer that is overdue by several periods fires
// once.
//
// Coordinates: a child window's rectangle is relative to its parent's client
// area, a top-level window's to the screen. Top-level windows have a frame
// (caption and borders by style); a child has only the borders its styles ask
// for (WS_BORDER, WS_EX_CLIENTEDGE, WS_EX_STATICEDGE).

#include <string>

#include "platform/classes/delegate.h"
#include "platform/ui/messages.h"
#include "platform/ui/win_types.h"

using TWndMethod = TDelegate<void(TMessage& Message)>;

ATOM RegisterClass(const WNDCLASS* lpWndClass);
inline ATOM RegisterClassA(const WNDCLASS* lpWndClass) { return RegisterClass(lpWndClass); }
BOOL UnregisterClass(const char* lpClassName, HINSTANCE hInstance);
BOOL GetClassInfo(HINSTANCE hInstance, const char* lpClassName, WNDCLASS* lpWndClass);
int GetClassName(HWND hWnd, char* lpClassName, int nMaxCount);

// Sends WM_NCCREATE and WM_CREATE (a -1 answer destroys the window and
// returns 0); WS_VISIBLE shows it. Predefined classes: "STATIC", "BUTTON",
// "EDIT" (their procedures are DefWindowProc).
HWND CreateWindowEx(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName,
                    DWORD dwStyle, int X, int Y, int nWidth, int nHeight, HWND hWndParent,
                    HMENU hMenu, HINSTANCE hInstance, void* lpParam);
// Sends WM_DESTROY to the window and then its children, WM_NCDESTROY last.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);

LONG_PTR GetWindowLong(HWND hWnd, int nIndex);
LONG_PTR SetWindowLong(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
inline LONG_PTR GetWindowLongPtr(HWND h, int i) { return GetWindowLong(h, i); }
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v) { return SetWindowLong(h, i, v); }

LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The default handling: WM_SETTEXT/GETTEXT, WM_CLOSE (destroys the window),
// WM_ERASEBKGND (fills with the class brush), WM_NCPAINT (the frame),
// WM_NCHITTEST, WM_SETCURSOR, WM_GETDLGCODE (0), WM_PRINT/WM_PRINTCLIENT
// (WM_PRINTCLIENT to the window itself), and 0 for the rest.
LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posting to 0 queues a thread message (DispatchMessage ignores it). Fails
// (FALSE) for a window that does not exist.
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Waits for a message; answers FALSE for WM_QUIT.
BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Characters come from the display back end as WM_CHAR already; this does
// nothing and answers FALSE.
BOOL TranslateMessage(const MSG* lpMsg);
// Calls the window procedure (or the TIMERPROC of a WM_TIMER).
LRESULT DispatchMessage(const MSG* lpMsg);
// Blocks until a message, a synchronised call, a due timer or a paint is
// waiting.
BOOL WaitMessage();
// Whether the queue holds input (mouse or key) messages.
BOOL GetInputState();

// WH_GETMESSAGE, WH_CALLWNDPROC, WH_CALLWNDPROCRET, WH_KEYBOARD and
// WH_MOUSE are called; the newest hook first.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL UnhookWindowsHookEx(HHOOK hhk);
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

// hWnd 0 makes a timer with a new id that posts to no window (its TIMERPROC
// runs on DispatchMessage), unless nIDEvent is such a timer's id. Setting an
// existing id (of the window, or of a windowless timer) restarts that timer
// with the new period and procedure.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hWnd);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hWnd);

BOOL InvalidateRect(HWND hWnd, const TRect* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const TRect* lpRect);
BOOL GetUpdateRect(HWND hWnd, TRect* lpRect, BOOL bErase);
// Sends WM_PAINT now when the window (and, with children, its children)
// has an update region.
BOOL UpdateWindow(HWND hWnd);
BOOL RedrawWindow(HWND hWnd, const TRect* lprcUpdate, HRGN hrgnUpdate, UINT flags);
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A device context on the client area (GetDC(0): the screen); release it.
HDC GetDC(HWND hWnd);
HDC GetWindowDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);

// The window rectangle a client rectangle needs with the given styles.
BOOL AdjustWindowRectEx(TRect* lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
BOOL GetWindowRect(HWND hWnd, TRect* lpRect);  // screen coordinates
BOOL GetClientRect(HWND hWnd, TRect* lpRect);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);  // the window and all its ancestors
BOOL IsIconic(HWND hWnd);
BOOL IsZoomed(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
HWND GetParent(HWND hWnd);
HWND SetParent(HWND hWndChild, HWND hWndNewParent);
BOOL IsChild(HWND hWndParent, HWND hWnd);
constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
               GW_CHILD = 5;
HWND GetWindow(HWND hWnd, UINT uCmd);
constexpr UINT GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3;
HWND GetAncestor(HWND hWnd, UINT gaFlags);
BOOL SetWindowText(HWND hWnd, const char* lpString);
int GetWindowText(HWND hWnd, char* lpString, int nMaxCount);
int GetWindowTextLength(HWND hWnd);
inline BOOL SetWindowTextA(HWND h, const char* s) { return SetWindowText(h, s); }

BOOL ClientToScreen(HWND hWnd, TPoint* lpPoint);
BOOL ScreenToClient(HWND hWnd, TPoint* lpPoint);
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, TPoint* lpPoints, UINT cPoints);
// The deepest visible window under the screen point.
HWND WindowFromPoint(TPoint Point);
HWND ChildWindowFromPoint(HWND hWndParent, TPoint Point);

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl);

BOOL SetProp(HWND hWnd, const char* lpString, uintptr_t hData);
uintptr_t GetProp(HWND hWnd, const char* lpString);
uintptr_t RemoveProp(HWND hWnd, const char* lpString);

// Key state as the messages taken from the queue left it: bit 15 down,
// bit 0 toggled.
int16_t GetKeyState(int nVirtKey);
int16_t GetAsyncKeyState(int vKey);
BOOL GetCursorPos(TPoint* lpPoint);
BOOL SetCursorPos(int X, int Y);
// The cursor shown while the pointer is over our windows (0: none); the
// display back end is told when it changes. Windows set it in answer to
// WM_SETCURSOR, which the window under the pointer gets on every move
// (DefWindowProc asks the parent first, then sets the class cursor or the
// arrow).
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
BOOL MessageBeep(UINT uType);

// A window whose messages go to Method (the platform's hidden utility
// windows); free it with DeallocateHWnd.
HWND AllocateHWnd(const TWndMethod& Method);
void DeallocateHWnd(HWND Wnd);
// A window procedure that calls Method (for GWL_WNDPROC); free it with
// FreeObjectInstance. Raises EOutOfResources when all instances are in use.
WNDPROC MakeObjectInstance(const TWndMethod& Method);
void FreeObjectInstance(WNDPROC ObjectInstance);

// System metrics (fixed: a 96-DPI screen of the back end's size).
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
              SM_CYCAPTION = 4, SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7,
              SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9, SM_CXHTHUMB = 10, SM_CXICON = 11,
              SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15,
              SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21,
              SM_CXMIN = 28, SM_CYMIN = 29, SM_CXFRAME = 32, SM_CYFRAME = 33,
              SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXEDGE = 45, SM_CYEDGE = 46,
              SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CYSMCAPTION = 51, SM_CXDRAG = 68,
              SM_CYDRAG = 69, SM_MOUSEWHEELPRESENT = 75;
int GetSystemMetrics(int nIndex);
UINT GetDoubleClickTime();

namespace ui {

// The system's standard cursors have fixed handles: the 16-bit form of
// their negative screen index (the arrow, -2, is $FFFE). They are never
// destroyed.
constexpr int IDC_ARROW_INDEX = -2;
constexpr HCURSOR StandardCursor(int NegativeIndex) { return static_cast<HCURSOR>(static_cast<uint32_t>(NegativeIndex) & 0xFFFF); }
constexpr bool IsStandardCursor(HCURSOR Cursor) { return Cursor >= 0xFF00 && Cursor <= 0xFFFF; }

// The messages a window receives, as text, for logs and test failures
// ("WM_LBUTTONDOWN", "CM_MOUSEENTER", or "$B123").
std::string MessageName(UINT Msg);

// What the display back ends use to feed input (coordinates on the screen).
// They post the matching messages to the window under the point (or the
// capture window), track the key state and double clicks (CS_DBLCLKS), and
// report a pointer that left all windows with WM_MOUSELEAVE to the window it
// was over. Call on the UI thread.
enum class MouseButton { Left, Right, Middle };
void InputMouseMove(TPoint ScreenPos);
void InputMouseButton(TPoint ScreenPos, MouseButton Button, bool Down);
void InputMouseWheel(TPoint ScreenPos, int Delta);
void InputMouseLeftAll();
// A key press or release (virtual key); WM_SYSKEYDOWN while Alt is held.
void InputKey(WORD VirtualKey, bool Down);
// A typed character (Windows-1250), to the focus window as WM_CHAR (WM_SYSCHAR
// with Alt).
void InputChar(uint8_t Ch);
// The user asked to close a top-level window (WM_CLOSE), moved or resized
// one (client size of the outer frame).
void InputCloseRequest(HWND TopLevel);
void InputWindowMoved(HWND TopLevel, TPoint ScreenPos);
void InputWindowResized(HWND TopLevel, TSize ClientSize);

// The number of windows that exist (leak checks in tests).
int WindowCount();
// How many times MessageBeep was called.
int BeepCount();
// Paints every window with a pending update region now (parents first).
void UpdateAllWindows();

}  // namespace ui
