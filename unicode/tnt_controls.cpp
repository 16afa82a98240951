/*
 * Gives controls Unicode windows and keeps their wide captions and hints in step with the
 * platform's ANSI properties. CreateWideWindowHandle registers a wide class and makes the window;
 * InitWndProcW binds it during its first message and queues a trap, which SubClassUnicodeControl
 * then takes and installs. From then on a message runs through the trap's WindowProc, the
 * platform's procedure, MessageHook with the control's own handling, and the trap's DefWindowProc.
 * Text reads and writes ask TextHome whether the window, a holder or the platform has the text.
 * Holders, pending traps and the map from windows to traps are shared through Module().
 */
#include "unicode/tnt_controls.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unistd.h>

#include "platform/os/windows_error.h"
#include "platform/rtl/format.h"
#include "platform/rtl/thread.h"
#include "platform/ui/actions.h"
#include "unicode/code_page_text.h"
#include "unicode/sorted_list_search.h"
#include "unicode/tnt_exceptions.h"
#include "unicode/tnt_forms.h"
#include "unicode/tnt_menus.h"
#include "unicode/tnt_windows.h"
#include "unicode/wide_platform.h"

TWinControl* WideCreationControl = nullptr;

namespace {

constexpr UINT WM_NOTIFYFORMAT = 0x0055;
constexpr UINT WM_IME_CHAR = 0x0286;
constexpr LRESULT NFR_ANSI = 1, NFR_UNICODE = 2;
// What the layer's own window class names end with.
constexpr const char* kUnicodeClassSuffix = ".UnicodeClass";
// The prefix of the window atom's name: this platform's own.
constexpr const char* kWindowAtomPrefix = "VeltoWindow";

// The layer's process-wide state, made at start-up; shutdown releases the
// atoms and the holders and leaves the traps letting windows go. The
// object itself stays, so that windows destroyed after shutdown still find
// their way.
struct TModule {
  // A new holder must go in at the index a failed FindWideCaptionHolderIndex returned, or the
  // binary search stops finding entries.
  TList Holders;  // sorted by control address; owns its holders
  // Filled in two situations: briefly between InitWndProcW and SubClassUnicodeControl, and for
  // longer between two windows of one control. The pointers are not owned; a trap takes itself out
  // when it is destroyed.
  std::vector<TWinControlTrap*> Pending;
  // SubClassControl adds the entry and Restore removes it, so a window is found here only while it
  // is subclassed.
  std::unordered_map<HWND, TWinControlTrap*> Traps;  // by window
  ATOM WindowAtom = 0;
  ATOM ControlAtom = 0;
  bool ShutDown = false;

  // Both names end in eight-digit hexadecimal numbers: process id 4660 gives
  // "VeltoWindow00001234". GlobalAddAtomA answers 0 on failure, and the exception then leaves
  // Module() without an object, so the next call tries again.
  TModule() {
    char name[64];
    std::snprintf(name, sizeof name, "%s%.8X", kWindowAtomPrefix, static_cast<unsigned>(getpid()));
    WindowAtom = GlobalAddAtomA(name);
    if (!WindowAtom) RaiseLastOSError();
    std::snprintf(name, sizeof name, "ControlOfs%.8X%.8X", 0u, static_cast<unsigned>(GetCurrentThreadId()));
    ControlAtom = GlobalAddAtomA(name);
    if (!ControlAtom) RaiseLastOSError();
  }
  // The holder loop ends because the destructor of a holder removes its own entry from the list.
  // Taking the last entry means no others have to be moved.
  void Shutdown() {
    GlobalDeleteAtom(WindowAtom);
    GlobalDeleteAtom(ControlAtom);
    ShutDown = true;
    while (Holders.GetCount() > 0) delete static_cast<TWideCaptionHolder*>(Holders.Get(Holders.GetCount() - 1));
    // Only the pointers are dropped. The traps still belong to living controls and free themselves
    // in Notification, where erasing an absent pointer does nothing.
    Pending.clear();
  }
};

// Built on first use, so static initialisers elsewhere may call it before gModuleLifetime is
// constructed. The object is never deleted, which keeps calls from late destructors valid.
TModule& Module() {
  static TModule* m = new TModule;
  return *m;
}

struct TModuleLifetime {
  TModuleLifetime() { Module(); }
  ~TModuleLifetime() { Module().Shutdown(); }
} gModuleLifetime;

// This direction can lose characters. SyncedWideSet detects a loss by widening the result again
// and comparing it with the original.
AnsiString AnsiForm(std::u16string_view W) { return WideToAnsiSystem(W); }
WideString Widened(std::string_view A) { return AnsiToWideSystem(A); }

// ---------------------------------------------------------------- holders

int CompareHolder(void* Item, void* Target) {
  // Both sides are addresses of the TControl part, turned into integers so that unrelated objects
  // have a defined order. Comparing rather than subtracting avoids a difference that does not fit
  // an int.
  const auto a = reinterpret_cast<uintptr_t>(static_cast<TWideCaptionHolder*>(Item)->Control());
  const auto b = reinterpret_cast<uintptr_t>(Target);
  return a < b ? -1 : a > b ? 1 : 0;
}

// When nothing is found, Index is the place where a holder for this control has to be inserted to
// keep the list sorted.
bool FindWideCaptionHolderIndex(TControl* Control, Integer& Index) {
  const TList& list = Module().Holders;
  const bool found = FindSortedListByTarget(list, &CompareHolder, Control, Index);
  if (found && static_cast<TWideCaptionHolder*>(list.Get(Index))->Control() != Control) {
    // The list is broken: nothing the layer does can be trusted any more.
    std::fputs("Unicode layer internal error: FindWideCaptionHolderIndex failed.\n", stderr);
    std::abort();
  }
  return found;
}

// ------------------------------------------------------------------ traps

TWinControlTrap* TrapOf(HWND Wnd) {
  auto& traps = Module().Traps;
  auto it = traps.find(Wnd);
  return it == traps.end() ? nullptr : it->second;
}

// The trap's window procedure and default procedure, as the window and the
// control call them: each finds its trap by window.
LRESULT TrapWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (TWinControlTrap* t = TrapOf(Wnd)) return t->WindowProc(Wnd, Msg, WParam, LParam);
  // Reached when the window has no trap in the map. That can happen after Restore, which leaves
  // the window's procedure alone if someone else installed theirs on top and may still call down
  // to this one.
  return TWinControl::ControlWndProc(Wnd, Msg, WParam, LParam);
}

LRESULT TrapDefWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (TWinControlTrap* t = TrapOf(Wnd)) return t->DefWindowProc(Wnd, Msg, WParam, LParam);
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

// The trap of a control: taken from the pending list (the newest first),
// or new.
TWinControlTrap* TakeTrap(TWinControl* Control) {
  auto& pending = Module().Pending;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it)
    if ((*it)->Control() == Control) {
      TWinControlTrap* t = *it;
      // A reverse iterator's base is one element further on, so the step is needed to hit the same
      // element: for the last of three, base() is position 3 and std::next(it).base() is position
      // 2.
      pending.erase(std::next(it).base());
      return t;
    }
  return new TWinControlTrap(Control);
}

// The first message of a new Unicode window: binds it to the control the
// platform is creating and hands the window to the control's own window
// procedure, keeping the window Unicode.
LRESULT InitWndProcW(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // CreateWideWindowHandle sets the creation control just before CreateWindowExW, and that is the
  // only link between this bare window handle and its control.
  TWinControl* control = TWinControl::CreationControl();
  if (!control) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  control->BindWindowHandle(Wnd);
  // Taking and pushing again moves a trap that was waiting from an earlier window to the newest
  // place, or queues a fresh one. SubClassUnicodeControl picks it up from there once creation has
  // returned.
  TWinControlTrap* trap = TakeTrap(control);
  Module().Pending.push_back(trap);
  SetWindowLongW(Wnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&TWinControl::ControlWndProc));
  // A child window without an identifier gets its own handle as one, so that siblings can be told
  // apart by it.
  if ((GetWindowLongW(Wnd, GWL_STYLE) & WS_CHILD) && GetWindowLongW(Wnd, GWL_ID) == 0)
    SetWindowLongW(Wnd, GWL_ID, static_cast<LONG_PTR>(Wnd));
  SetPropA(Wnd, MAKEINTATOM(Module().ControlAtom), reinterpret_cast<uintptr_t>(control));
  SetPropA(Wnd, MAKEINTATOM(Module().WindowAtom), reinterpret_cast<uintptr_t>(control));
  // Cleared before the message is handed on: windows the control makes while handling it must not
  // be bound to this control.
  TWinControl::SetCreationControl(nullptr);
  return TWinControl::ControlWndProc(Wnd, Msg, WParam, LParam);
}

// Registers the wide class of the parameters and answers its name.
WideString RegisterUnicodeClass(const TCreateParams& Params, bool DesignHostWindow) {
  // "TEdit" becomes "TEdit.UnicodeClass". Only the first 64 characters of the platform's class
  // name count.
  const WideString name = Widened(Params.WinClassName.substr(0, 64) + kUnicodeClassSuffix);
  // A design host starts directly at the platform's procedure, so InitWndProcW neither binds it
  // nor queues a trap for it. CreateWideWindowHandle and TakeTrap make up for both.
  const WNDPROC initial = DesignHostWindow ? &TWinControl::ControlWndProc : &InitWndProcW;
  WNDCLASSW found;
  if (GetClassInfoW(0, name.c_str(), &found)) {
    // The initial procedure alone decides whether a registration is reused. With a different one
    // the class is registered anew, which needs the old one gone; Windows refuses that while
    // windows of the class exist.
    if (found.lpfnWndProc == initial) return name;
    if (!UnregisterClassW(name.c_str(), 0)) RaiseLastOSError();
  }
  const WNDCLASS& p = Params.WindowClass;
  WNDCLASSW wc;
  wc.style = p.style;
  wc.lpfnWndProc = initial;
  wc.cbClsExtra = p.cbClsExtra;
  wc.cbWndExtra = p.cbWndExtra;
  wc.hInstance = 0;
  wc.hIcon = p.hIcon;
  wc.hCursor = p.hCursor;
  wc.hbrBackground = p.hbrBackground;
  // A menu given as an integer resource is a number in a pointer's place and must not be read as a
  // string, so it passes through unchanged. The widened name is a local because it has to live
  // until RegisterClassW has run.
  const WideString menu = p.lpszMenuName && !IS_INTRESOURCE(p.lpszMenuName) ? Widened(p.lpszMenuName) : WideString();
  wc.lpszMenuName = menu.empty() ? reinterpret_cast<LPCWSTR>(p.lpszMenuName) : menu.c_str();
  wc.lpszClassName = name.c_str();
  if (!RegisterClassW(&wc)) RaiseLastOSError();
  return name;
}

}  // namespace

ATOM TntWindowAtom() { return Module().WindowAtom; }
ATOM TntControlAtom() { return Module().ControlAtom; }

std::vector<TWinControlTrap*>& PendingTraps() { return Module().Pending; }

// ------------------------------------------------------ TWideCaptionHolder

TWideCaptionHolder::TWideCaptionHolder(TComponent* AOwner, TControl* AControl)
    : TComponent(AOwner), FControl(AControl) {
  FControl->FreeNotification(this);
}

// Shutdown comes here with the control still alive, so the link and the list entry are undone
// here. Notification has already removed the entry and cleared FControl, and then the dying
// control is not touched.
TWideCaptionHolder::~TWideCaptionHolder() {
  Destroying();
  if (FControl) FControl->RemoveFreeNotification(this);
  Integer index = 0;
  if (FControl && FindWideCaptionHolderIndex(FControl, index)) Module().Holders.Delete(index);
}

void TWideCaptionHolder::Notification(TComponent* AComponent, TOperation Operation) {
  // The inherited handling runs first because the object may delete itself below, after which no
  // member can be used.
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FControl) {
    // The control goes: so does what the layer kept for it.
    Integer index = 0;
    if (FindWideCaptionHolderIndex(FControl, index)) Module().Holders.Delete(index);
    FControl = nullptr;
    delete this;
  }
}

TWideCaptionHolder* FindWideCaptionHolder(TControl* Control, bool Create) {
  Integer index = 0;
  if (FindWideCaptionHolderIndex(Control, index))
    return static_cast<TWideCaptionHolder*>(Module().Holders.Get(index));
  if (!Create) return nullptr;
  // The holder has no owner: it ends with its control or at Shutdown. Nothing between the search
  // and the insertion may change the list, or the index would be stale.
  auto* holder = new TWideCaptionHolder(nullptr, Control);
  Module().Holders.Insert(index, holder);
  return holder;
}

// -------------------------------------------------- synchronised get/set

WideString SyncedWideGet(WideString& Wide, const AnsiString& AnsiTwin) {
  // Reading can write: with Wide "Save" and a twin the platform has since set to "Open", the ANSI
  // forms differ and Wide becomes "Open". While they agree, Wide keeps characters the twin cannot
  // hold.
  if (AnsiForm(Wide) != AnsiTwin) Wide = Widened(AnsiTwin);
  return Wide;
}

void SyncedWideSet(WideString& Wide, const WideString& Value, const TAnsiGetter& GetTwin,
                   const TAnsiSetter& SetTwin) {
  // Brings Wide up to date first, so that the comparison below is with the text currently in force
  // and not with one the platform has replaced.
  SyncedWideGet(Wide, GetTwin());
  if (Value == Wide) return;
  const AnsiString ansi = AnsiForm(Value);
  if (Widened(ansi) != Value && ansi == GetTwin()) SetTwin("");
  // Stored between the two twin changes on purpose. A watcher reading the wide text while the twin
  // is '' makes SyncedWideGet empty Wide, which this line repairs; one reading during the last
  // SetTwin finds the full value instead of the widened ANSI form.
  Wide = Value;
  SetTwin(ansi);
}

// ----------------------------------------------------------- caption, hint

namespace {

enum class TTextHome { Platform, Holder, WindowLess, Window };

// Where a control's wide text lives.
TTextHome TextHome(TControl* Control) {
  // The order matters: GetHandle is called only once HandleAllocated has said yes, so finding out
  // where the text lives does not itself ask for a window.
  if (!IsUnicodePlatform) return TTextHome::Platform;
  auto* w = dynamic_cast<TWinControl*>(Control);
  if (!w) return TTextHome::Holder;
  if (!w->HandleAllocated()) return TTextHome::WindowLess;
  return IsWindowUnicode(w->GetHandle()) ? TTextHome::Window : TTextHome::Platform;
}

WideString WindowText(HWND Wnd) {
  // One extra unit holds the terminating zero, and the second resize cuts to what was really
  // copied: for "Hint" the buffer has 5 units, GetWindowTextW answers 4, and 4 remain. Negative
  // answers count as 0.
  WideString text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(Wnd), 0)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(std::max(GetWindowTextW(Wnd, text.data(), static_cast<int>(text.size())), 0)));
  return text;
}

}  // namespace

WideString GetWideControlText(TControl* Control) {
  switch (TextHome(Control)) {
    case TTextHome::Platform: return Widened(Control->GetText());
    case TTextHome::Window: return WindowText(static_cast<TWinControl*>(Control)->GetHandle());
    case TTextHome::Holder:
    case TTextHome::WindowLess:
      // A windowed control between two windows is synchronised too: a
      // caption the platform was given meanwhile must not be lost.
      if (TWideCaptionHolder* h = FindWideCaptionHolder(Control, false))
        return SyncedWideGet(h->WideCaption, Control->GetText());
      // Reading never makes a holder. Without one no wide text was stored, and the platform's text
      // is all there is.
      return Widened(Control->GetText());
  }
  return {};
}

void SetWideControlText(TControl* Control, const WideString& Value) {
  switch (TextHome(Control)) {
    case TTextHome::Platform: Control->SetText(AnsiForm(Value)); return;
    case TTextHome::Holder: {
      TWideCaptionHolder* h = FindWideCaptionHolder(Control, true);
      SyncedWideSet(
          h->WideCaption, Value, [Control] { return Control->GetText(); },
          [Control](const AnsiString& A) { Control->SetText(A); });
      return;
    }
    case TTextHome::WindowLess:
      // The wide text is stored before the twin, so that code reacting to SetText already reads
      // the new value. The holder made here supplies the caption when the control gets its window.
      FindWideCaptionHolder(Control, true)->WideCaption = Value;
      Control->SetText(AnsiForm(Value));
      return;
    case TTextHome::Window: {
      const HWND h = static_cast<TWinControl*>(Control)->GetHandle();
      if (Value == WindowText(h)) return;
      Tnt_SetWindowTextW(h, Value.c_str());
      // The text went straight to the window, so the control is told separately. The hint window,
      // for one, sizes itself in answer to this message.
      Control->Perform(CM_TEXTCHANGED, 0, 0);
      return;
    }
  }
}

WideString GetWideControlHint(TControl* Control) {
  if (!IsUnicodePlatform) return Widened(Control->GetHint());
  if (TWideCaptionHolder* h = FindWideCaptionHolder(Control, false))
    return SyncedWideGet(h->WideHint, Control->GetHint());
  return Widened(Control->GetHint());
}

void SetWideControlHint(TControl* Control, const WideString& Value) {
  if (!IsUnicodePlatform) {
    Control->SetHint(AnsiForm(Value));
    return;
  }
  TWideCaptionHolder* h = FindWideCaptionHolder(Control, true);
  SyncedWideSet(
      h->WideHint, Value, [Control] { return Control->GetHint(); },
      [Control](const AnsiString& A) { Control->SetHint(A); });
}

WideString GetWideHintOfTree(TControl* Control) {
  // A null control gives ''. The whole hint is tested, so a control with only a long part, such as
  // "|Details", ends the climb and its short hint is empty.
  for (TControl* c = Control; c; c = c->GetParent()) {
    WideString hint = GetWideControlHint(c);
    if (!hint.empty()) return hint;
  }
  return {};
}

WideString WideShortHint(const WideString& Hint) {
  // "Save|Saves the file" gives "Save" here and "Saves the file" from WideLongHint. Later bars
  // stay in the long part.
  const auto bar = Hint.find(u'|');
  return bar == WideString::npos ? Hint : Hint.substr(0, bar);
}

WideString WideLongHint(const WideString& Hint) {
  const auto bar = Hint.find(u'|');
  return bar == WideString::npos ? Hint : Hint.substr(bar + 1);
}

bool IsWideCaptionStored(TControl* Control) {
  TControlActionLink* link = Control->GetActionLink();
  return !link || !link->IsCaptionLinked();
}

bool IsWideHintStored(TControl* Control) {
  TControlActionLink* link = Control->GetActionLink();
  return !link || !link->IsHintLinked();
}

// --------------------------------------------------------- window creation

void CreateWideWindowHandle(TWinControl* Control, const TCreateParams& Params, const WideString& SubClass,
                            bool DesignHostWindow) {
  // The layer's application hook delivers wide characters to the window.
  EnsureTntUnits();
  // No trap is installed on this path. TextHome tests the same flag, so texts of such a control
  // stay with the platform.
  if (!IsUnicodePlatform) {
    HWND h = CreateWindowEx(Params.ExStyle, Params.WinClassName.c_str(), Params.Caption.c_str(), Params.Style,
                            Params.X, Params.Y, Params.Width, Params.Height, Params.WndParent, 0, 0, Params.Param);
    if (h && !Control->HandleAllocated()) Control->BindWindowHandle(h);
    return;
  }
  WNDCLASSW sub;
  // Set before the window exists: messages sent during creation may already need default handling,
  // and SubClassControl later saves this procedure as the one to forward to.
  if (!SubClass.empty() && GetClassInfoW(0, SubClass.c_str(), &sub)) Control->SetDefWndProc(sub.lpfnWndProc);
  else Control->SetDefWndProc(&DefWindowProcW);
  const WideString className = RegisterUnicodeClass(Params, DesignHostWindow);

  // Creations can nest, for instance when a control makes another window while its own is being
  // made. Both values are put back afterwards, also on an exception, so the outer creation goes on
  // with its own control.
  TWinControl* const savedCreation = TWinControl::CreationControl();
  TWinControl* const savedWide = WideCreationControl;
  WideCreationControl = Control;
  TWinControl::SetCreationControl(Control);
  HWND h = 0;
  try {
    // The window is made without a caption; SubClassUnicodeControl sets it afterwards as wide
    // text.
    h = CreateWindowExW(Params.ExStyle, className.c_str(), nullptr, Params.Style, Params.X, Params.Y, Params.Width,
                        Params.Height, Params.WndParent, 0, 0, Params.Param);
  } catch (...) {
    WideCreationControl = savedWide;
    TWinControl::SetCreationControl(savedCreation);
    throw;
  }
  // Read at once, before the calls below can overwrite the thread's error code.
  const DWORD error = GetLastError();
  WideCreationControl = savedWide;
  TWinControl::SetCreationControl(savedCreation);
  if (!h) RaiseLastOSError(error ? error : ERROR_CANNOT_FIND_WND_CLASS);
  // InitWndProcW has normally bound the handle already. A design host does not pass through it and
  // may still be unbound.
  if (!Control->HandleAllocated()) Control->BindWindowHandle(h);
  // A design host keeps its window Unicode under the procedure it was given.
  if (DesignHostWindow) SetWindowLongW(h, GWL_WNDPROC, GetWindowLongA(h, GWL_WNDPROC));
  // Comes last because it needs the handle bound and the window Unicode; otherwise it raises.
  SubClassUnicodeControl(Control, Widened(Params.Caption), DesignHostWindow);
}

void SubClassUnicodeControl(TWinControl* Control, const WideString& Caption, bool DesignHostWindow) {
  if (!IsWindowUnicode(Control->GetHandle()))
    throw ETntInternalError("Internal Error: SubClassUnicodeControl.Control is not Unicode.");
  // Usually the trap InitWndProcW queued a moment ago. A design host has none queued unless one is
  // left from an earlier window, and then gets a new one.
  TWinControlTrap* trap = TakeTrap(Control);
  trap->SubClassControl(DesignHostWindow);
  // A holder's text is the one the control had (or was given meanwhile).
  WideString caption = Caption;
  if (TWideCaptionHolder* h = FindWideCaptionHolder(Control, false))
    caption = SyncedWideGet(h->WideCaption, Control->GetText());
  SetWideControlText(Control, caption);
}

// ---------------------------------------------------------- TWinControlTrap

TWinControlTrap::TWinControlTrap(TWinControl* AControl) : TComponent(nullptr), FControl(AControl) {
  FControl->FreeNotification(this);
}

TWinControlTrap::~TWinControlTrap() {
  Destroying();
  // The window's procedures find the trap through the map, so they have to be put back before the
  // object disappears.
  if (FSubclassed) Restore();
  std::erase(Module().Pending, this);
  if (FControl) FControl->RemoveFreeNotification(this);
}

void TWinControlTrap::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent != FControl) return;
  // The window outlives the control for a moment: it goes back to the
  // platform's procedures before the control is gone.
  if (FSubclassed) Restore();
  std::erase(Module().Pending, this);
  FControl->RemoveFreeNotification(this);
  FControl = nullptr;
  // A control may be freed by a handler its own window called. FNestLevel is then at least 1 and
  // WindowProc is still running on this object, so deletion waits until the outermost call
  // returns.
  if (FNestLevel > 0) FPendingDestroy = true;
  else delete this;
}

void TWinControlTrap::SubClassControl(bool DesignHostWindow) {
  FHandle = FControl->GetHandle();
  // The previous procedures are read before the trap's are installed; read afterwards, they would
  // be the trap's own and messages would circle.
  FPrevWindowProc = reinterpret_cast<WNDPROC>(GetWindowLongW(FHandle, GWL_WNDPROC));
  FPrevDefWindowProc = FControl->GetDefWndProc();
  // Entered before the procedure is switched, so that the very next message already finds its
  // trap.
  Module().Traps[FHandle] = this;
  SetWindowLongW(FHandle, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&TrapWindowProc));
  FControl->SetDefWndProc(&TrapDefWindowProc);
  // A reused trap can still be in the chain, because Restore does not take its hook out from under
  // someone else's. Hooking in a second time would run the hook twice or make the chain call
  // itself; FPrevWindowHook then keeps its earlier value.
  if (!IsInSubclassChain()) {
    FPrevWindowHook = FControl->WindowProc;
    FControl->WindowProc = TWndMethod(this, &TWinControlTrap::MessageHook);
  }
  FDesignHostWindow = DesignHostWindow;
  FSubclassed = true;
}

bool TWinControlTrap::IsInSubclassChain() {
  const TWndMethod hook(this, &TWinControlTrap::MessageHook);
  if (FControl->WindowProc == FControl->OwnWindowProc()) return false;
  if (FControl->WindowProc == hook) return true;
  // Someone hooked in after the trap: ask the chain.
  FTestingWindowHook = true;
  FWindowHookSeen = false;
  // The probe travels down the chain as an ordinary message. MessageHook notes its arrival and
  // passes nothing on while the test runs.
  TMessage probe{WM_NULL, 0, 0, 0};
  try {
    FControl->WindowProc(probe);
  } catch (...) {
    // The flag must not stay set: MessageHook would go on swallowing the control's messages.
    FTestingWindowHook = false;
    throw;
  }
  FTestingWindowHook = false;
  return FWindowHookSeen;
}

// Puts back only what is still the trap's. A procedure or hook installed later by someone else
// stays, since overwriting it would cut that code out of the chain. The saved procedures are kept,
// so callers may still use them afterwards.
void TWinControlTrap::Restore() {
  const TWndMethod hook(this, &TWinControlTrap::MessageHook);
  if (FControl && FControl->WindowProc == hook) FControl->WindowProc = FPrevWindowHook;
  if (FControl && FControl->GetDefWndProc() == &TrapDefWindowProc) FControl->SetDefWndProc(FPrevDefWindowProc);
  if (IsWindow(FHandle) && reinterpret_cast<WNDPROC>(GetWindowLongW(FHandle, GWL_WNDPROC)) == &TrapWindowProc)
    SetWindowLongW(FHandle, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FPrevWindowProc));
  auto& traps = Module().Traps;
  if (auto it = traps.find(FHandle); it != traps.end() && it->second == this) traps.erase(it);
  FSubclassed = false;
}

void TWinControlTrap::UnSubClassControl() {
  // Called while WM_DESTROY is being handled, so the text can still be read from the window and
  // has to be read before Restore. A control being destroyed needs no copy of it.
  const bool destroying = !FControl || FControl->InState(csDestroying);
  if (!destroying) {
    // The text typed into the window outlives it.
    const WideString text = GetWideControlText(FControl);
    TWideCaptionHolder* holder = FindWideCaptionHolder(FControl, true);
    holder->WideCaption = text;
    FControl->SetText(AnsiForm(text));
  }
  Restore();
  // The trap of a design host is deleted when the outermost WindowProc call returns. One whose
  // control is being destroyed is not queued either, as Notification will free it.
  if (FDesignHostWindow) FPendingDestroy = true;
  else if (!destroying) Module().Pending.push_back(this);
}

LRESULT TWinControlTrap::WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Module().ShutDown) {
    // The layer is gone: windows only go.
    if (Msg == WM_DESTROY && FControl) {
      // With the control's default procedure put back first, the trap's DefWindowProc no longer
      // sees this WM_DESTROY, and no new holder or pending entry arises after shutdown.
      Restore();
      return CallWindowProcW(FPrevWindowProc, Wnd, Msg, WParam, LParam);
    }
    return 0;
  }
  ++FNestLevel;
  // Tells MessageHook that the next message it sees came through the window and was not performed
  // on the control directly.
  FLastMsg = Msg;
  LRESULT r = 0;
  try {
    r = CallWindowProcW(FPrevWindowProc, Wnd, Msg, WParam, LParam);
  } catch (...) {
    if (--FNestLevel == 0 && FPendingDestroy) delete this;
    throw;
  }
  // The trap may be gone after this line, so only the local result is used. The exception path
  // does the same count.
  if (--FNestLevel == 0 && FPendingDestroy) delete this;
  return r;
}

void TWinControlTrap::MessageHook(TMessage& Message) {
  if (FTestingWindowHook) {
    if (Message.Msg == WM_NULL) FWindowHookSeen = true;
    return;
  }
  // Without a window there is nothing to convert for, so the hooks below are bypassed and the
  // control handles the message itself.
  if (!FControl->HandleAllocated()) {
    FControl->OwnWindowProc()(Message);
    return;
  }
  // Cleared at once, so that messages performed while this one is handled count as the platform's
  // own. A key press sets FLastMsg; a WM_GETTEXT its handler performs then finds 0 and is sent to
  // the window. That send passes through WindowProc, sets FLastMsg again and is let through, which
  // keeps the two from calling each other endlessly.
  const bool fromWindow = FLastMsg != 0;
  FLastMsg = 0;
  switch (Message.Msg) {
    case CM_HINTSHOW: PrepareHintShow(Message); break;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      // The platform speaking to itself in ANSI: the window converts.
      if (!fromWindow) {
        Message.Result = SendMessageA(FHandle, Message.Msg, Message.WParam, Message.LParam);
        return;
      }
      break;
    case WM_CHAR: {
      // The platform's key handlers know characters up to 255: a wider one
      // waits in the upper word, under 255, for the default procedure.
      const WORD ch = LOWORD(Message.WParam);
      // U+0159 becomes 0x015900FF: 255 for the handlers, the character above it. A genuine 255 has
      // an empty upper word and stays distinguishable.
      if (ch > 255) Message.WParam = MAKEWPARAM(255, ch);
      break;
    }
    default: break;
  }
  FPrevWindowHook(Message);
}

LRESULT TWinControlTrap::DefWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_NOTIFYFORMAT: {
      const auto other = static_cast<HWND>(WParam);
      // A window still being created may not report itself as Unicode yet, so the one belonging to
      // WideCreationControl counts as Unicode too.
      const bool unicode = IsWindowUnicode(other) ||
                           (WideCreationControl && WideCreationControl->HandleAllocated() &&
                            WideCreationControl->GetHandle() == other);
      return IsUnicodePlatform && unicode ? NFR_UNICODE : NFR_ANSI;
    }
    case WM_CHAR:
      // A handler that changed the character keeps its change.
      if (HIWORD(WParam) != 0 && LOWORD(WParam) == 255) WParam = HIWORD(WParam);
      // Undoes the packing from MessageHook: 0x015900FF comes out as 0x0159. If a handler put 'x'
      // in the lower word, 0x01590078 does not match and only 0x78 remains.
      WParam &= 0xFFFF;
      break;
    case WM_IME_CHAR:
      // Sent to the window again as WM_CHAR, so that the character takes the same way through
      // MessageHook and the key handlers as a typed one.
      if (!IsXpOrLater) return SendMessageW(Wnd, WM_CHAR, WParam, LParam);
      break;
    case WM_DESTROY: {
      // UnSubClassControl takes the trap out of the way, and the last default handling then goes
      // directly to the procedure that was there before it.
      const WNDPROC previous = FPrevDefWindowProc;
      UnSubClassControl();
      return CallWindowProcW(previous, Wnd, Msg, WParam, LParam);
    }
    default: break;
  }
  return CallWindowProcW(FPrevDefWindowProc, Wnd, Msg, WParam, LParam);
}

// ------------------------------------------------------------------ hints

bool IsTntHintData(void* AData) {
  // The pointer is read as hint information, so a caller may pass only null or a THintInfo.
  auto* info = static_cast<THintInfo*>(AData);
  return info && info->HintData == info;
}

void TWinControlTrap::PrepareHintShow(TMessage& Message) {
  auto* info = reinterpret_cast<THintInfo*>(Message.LParam);
  if (!IsUnicodePlatform || !info) return;
  // Only the platform's plain hint window is exchanged. Any other class is kept, and unless it
  // descends from the layer's hint window the information stays unmarked and the hint remains
  // ANSI.
  if (info->HintWindowClass == THintWindow::StaticClass())
    info->HintWindowClass = TTntCustomHintWindow::StaticClass();
  if (!info->HintWindowClass || !info->HintWindowClass->InheritsFrom(TTntCustomHintWindow::StaticClass())) return;
  info->HintData = info;
  // MessageHook passes the message on after this, so the control's handlers can still change the
  // string. WideHintOf notices that by comparing ANSI forms.
  info->HintStr = AnsiForm(WideShortHint(GetWideHintOfTree(info->HintControl)));
}

TTntCustomHintWindow::TTntCustomHintWindow(TComponent* AOwner) : THintWindow(AOwner) {}

void TTntCustomHintWindow::CreateWindowHandle(const TCreateParams& Params) {
  CreateWideWindowHandle(this, Params, u"", false);
}

WideString TTntCustomHintWindow::WideHintOf(const THintInfo& Info, const AnsiString& AHint) {
  const WideString hint = WideShortHint(GetWideHintOfTree(Info.HintControl));
  // Equal ANSI forms mean nobody replaced the text since PrepareHintShow, so the wide original can
  // be shown in its place.
  if (AnsiForm(hint) == AHint) return hint;
  // The platform named the shortcut of the control's action after it.
  auto* action = Info.HintControl ? dynamic_cast<TCustomAction*>(Info.HintControl->GetAction()) : nullptr;
  // For the hint "Save" and the shortcut Ctrl+S the platform passes "Save (Ctrl+S)". The same
  // string is built here to recognise it, and then again in wide characters. Any other text is a
  // replacement and is shown widened.
  if (Application->HintShortCuts && action && action->GetShortCut() != 0 &&
      AHint == Format("%s (%s)", {AnsiForm(hint), ShortCutToText(action->GetShortCut())}))
    return hint + u" (" + WideShortCutToText(action->GetShortCut()) + u")";
  return Widened(AHint);
}

void TTntCustomHintWindow::ActivateHintData(const TRect& Rect, const AnsiString& AHint, void* AData) {
  if (!IsTntHintData(AData)) {
    THintWindow::ActivateHintData(Rect, AHint, AData);
    return;
  }
  // Painting waits until text and bounds are both set, and FActivating stops CMTextChanged from
  // sizing the window to the text while the given rectangle is being applied.
  FBlockPaint = true;
  FActivating = true;
  try {
    SetWideCaption(WideHintOf(*static_cast<THintInfo*>(AData), AHint));
    // The inherited method is named explicitly: this class's own ActivateHint would clear
    // FActivating on its return.
    THintWindow::ActivateHint(Rect, AHint);
  } catch (...) {
    FActivating = false;
    FBlockPaint = false;
    throw;
  }
  FActivating = false;
  FBlockPaint = false;
  // Paint drew nothing while it was blocked, so the window has to be drawn again.
  Invalidate();
}

void TTntCustomHintWindow::ActivateHint(const TRect& Rect, const AnsiString& AHint) {
  FActivating = true;
  try {
    THintWindow::ActivateHint(Rect, AHint);
  } catch (...) {
    // Left set, the flag would stop later texts from outside an activation from sizing the window.
    FActivating = false;
    throw;
  }
  FActivating = false;
}

namespace {
UINT ReadingOrderFlags(TControl* Control) { return Control->UseRightToLeftReading() ? DT_RTLREADING : 0; }
}  // namespace

TRect TTntCustomHintWindow::CalcHintRect(Integer MaxWidth, const AnsiString& AHint, void* AData) {
  if (!IsTntHintData(AData)) return THintWindow::CalcHintRect(MaxWidth, AHint, AData);
  const WideString text = WideHintOf(*static_cast<THintInfo*>(AData), AHint);
  return HintRectOf(MaxWidth, [&](HDC dc, TRect& r) {
    // Apart from DT_CALCRECT, the flags must match those in Paint, or the text would wrap
    // differently from what was measured. DT_NOPREFIX shows "&" as it stands.
    Tnt_DrawTextW(dc, text.c_str(), -1, &r,
                  DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | ReadingOrderFlags(this));
  });
}

void TTntCustomHintWindow::Paint() {
  if (!IsUnicodePlatform) {
    THintWindow::Paint();
    return;
  }
  if (FBlockPaint) return;
  TRect r = GetClientRect();
  r.Left += 2;
  r.Top += 2;
  TCanvas* c = GetCanvas();
  c->GetFont()->Assign(GetFont());
  c->GetFont()->SetColor(Screen->GetHintFont()->GetColor());
  // The text is drawn without filling behind it, leaving the background as it is.
  c->GetBrush()->SetStyle(bsClear);
  const WideString text = GetWideCaption();
  Tnt_DrawTextW(c->GetHandle(), text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | ReadingOrderFlags(this));
}

void TTntCustomHintWindow::CMTextChanged(TMessage& M) {
  InheritedDispatch(TTntCustomHintWindow::StaticClass(), M);
  if (FActivating) return;
  // A text set from outside an activation sizes the window to it.
  TCanvas* c = GetCanvas();
  // The canvas needs the window's font before measuring; with another one the size would not fit
  // the text.
  c->GetFont()->Assign(GetFont());
  const WideString text = GetWideCaption();
  TSize size{};
  GetTextExtentPoint32W(c->GetHandle(), text.c_str(), static_cast<int>(text.size()), &size);
  // The margin is 6 in both directions: a text of 100 by 13 makes a window of 106 by 19. Paint
  // starts 2 in from the left and the top.
  SetWidth(size.cx + 6);
  SetHeight(size.cy + 6);
}
