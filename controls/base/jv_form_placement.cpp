/*
 * Keeps a form's window position, size, state and active control in an application storage between
 * runs. Loaded puts the placement's handlers on the form: showing it leads through Restore to
 * ReadPlacement, closing or destroying it leads through Save to WritePlacement, and attached links
 * are notified on the way. A second path enforces sizing rules: changes to the limits or to
 * PreventResize switch a window hook on or off, and WndMessage then answers the form's sizing
 * messages. Both directions build their keys with ValuePath, so they agree on the folder.
 */
#include "controls/base/jv_form_placement.h"

#include <algorithm>

#include "controls/base/jv_text_helpers.h"
#include "controls/base/util/unit_versioning.h"
#include "platform/rtl/format.h"
#include "platform/ui/application.h"

namespace {

constexpr const char* kFormNameMacro = "%FORM_NAME%";

// Finds the macro in any letter case by searching an upper-cased copy. Only ASCII letters are
// changed, one char for one, so the position found is also valid in Path. Just the first
// occurrence is replaced: "%form_name%\" with the name Form1 gives "Form1\".
AnsiString ReplaceFormName(const AnsiString& Path, const AnsiString& Name) {
  AnsiString upper = Path;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  AnsiString result = Path;
  const std::size_t p = upper.find(kFormNameMacro);
  if (p != AnsiString::npos) result.replace(p, std::strlen(kFormNameMacro), Name);
  return result;
}

// Reads the Nth comma-separated word, counting from 1: word 3 of "10,20,410,320" is 410. An empty,
// non-numeric or out-of-range word makes stoi throw and yields Default, and so does trailing text
// such as "12x", because the used count must cover the whole word.
Integer WordAsInt(Integer N, const AnsiString& S, Integer Default) {
  const AnsiString w = ExtractWord(N, S, TSysCharSet{','});
  try {
    std::size_t used = 0;
    const Integer v = std::stoi(w, &used);
    return used == w.size() ? v : Default;
  } catch (...) {
    return Default;
  }
}

// Gives the key suffix for the current resolution, for example "(1920x1080)", or "(0x0)" when
// there is no Screen object.
AnsiString ScreenSuffix() {
  return Format("(%dx%d)", {Screen ? Screen->GetWidth() : 0, Screen ? Screen->GetHeight() : 0});
}

Integer ScreenPPI() { return Screen ? Screen->PixelsPerInch : 96; }

}  // namespace

// ------------------------------------------------------------ TJvWinMinMaxInfo

void TJvWinMinMaxInfo::DescribeClass(TClassBuilder<TJvWinMinMaxInfo>& c) {
  const char* names[8] = {"MaxPosLeft",     "MaxPosTop",     "MaxSizeHeight",  "MaxSizeWidth",
                          "MaxTrackHeight", "MaxTrackWidth", "MinTrackHeight", "MinTrackWidth"};
  // The loop index is both the property's Index and its slot in FValues. WndMessage addresses the
  // same slots by number, so reordering the names would attach limits to the wrong fields.
  for (Integer i = 0; i < 8; ++i) {
    c.template Property<Integer>(
         names[i], [i](const TJvWinMinMaxInfo& o) { return o.GetValue(i); },
         [i](TJvWinMinMaxInfo& o, const Integer& v) { o.SetValue(i, v); })
        .Index(i)
        .Default(0);
  }
}

// Copies the eight values in one go and updates the placement once, where separate SetValue calls
// would update it for each changed value. OwnerPlacement stays as it is, so the target remains
// tied to its own placement.
void TJvWinMinMaxInfo::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TJvWinMinMaxInfo*>(Source);
  if (!s) {
    TPersistent::Assign(Source);
    return;
  }
  std::copy(std::begin(s->FValues), std::end(s->FValues), std::begin(FValues));
  if (OwnerPlacement) OwnerPlacement->UpdatePlacement();
}

// Index must be 0 to 7, as it is not checked here. Setting the value already held returns early
// and leaves the window untouched.
void TJvWinMinMaxInfo::SetValue(Integer Index, Integer Value) {
  if (FValues[static_cast<std::size_t>(Index)] == Value) return;
  FValues[static_cast<std::size_t>(Index)] = Value;
  if (OwnerPlacement) OwnerPlacement->UpdatePlacement();
}

// Zero means "not set" for a slot, so eight zeros mean that no limit is imposed; this decides
// whether the window hook is needed.
bool TJvWinMinMaxInfo::DefaultMinMaxInfo() const {
  return std::all_of(std::begin(FValues), std::end(FValues), [](Integer v) { return v == 0; });
}

// ------------------------------------------------------------ TJvIniLink

TJvIniLink::~TJvIniLink() {
  OnSave = nullptr;
  OnLoad = nullptr;
  // Takes the link off the placement's list, which holds plain pointers and would otherwise keep
  // one to a destroyed object.
  SetStorage(nullptr);
}

// Keeps a link on one placement at a time. Removal must come before adding: RemoveLink clears
// FStorage and AddLink sets it, so the opposite order would leave the link listed but without a
// storage.
void TJvIniLink::SetStorage(TJvFormPlacement* Value) {
  if (FStorage == Value) return;
  if (FStorage) FStorage->RemoveLink(this);
  if (Value) Value->AddLink(this);
}

// ------------------------------------------------------------ TJvFormPlacement

TJvFormPlacement::TJvFormPlacement(TComponent* AOwner) : TJvComponent(AOwner) {
  Active = true;
  // A form as owner gets state, size and location by default; saving the active control has to be
  // asked for.
  if (dynamic_cast<TCustomForm*>(AOwner)) Options = TPlacementOptions{fpState, fpSize, fpLocation};
  FWinHook = new TJvWindowHook(this);
  FWinHook->SetAfterMessage(TJvHookMessageEvent(this, &TJvFormPlacement::WndMessage));
  FMinMaxInfo = std::make_unique<TJvWinMinMaxInfo>();
  FMinMaxInfo->OwnerPlacement = this;
  // The default folder is normalised like any other (trailing "\"), so that
  // the form's name replaces the macro when the path is used.
  FAppStoragePath = AnsiString(kFormNameMacro) + "\\";
}

// Detaches the links first, so those that outlive the placement hold no pointer to it. The form's
// handlers are put back only if Loaded replaced them, since otherwise the saved ones are empty and
// would wipe the form's own.
TJvFormPlacement::~TJvFormPlacement() {
  while (!FLinks.empty()) RemoveLink(FLinks.back());
  if (!InState(csDesigning) && FHooked) {
    if (TCustomForm* f = Form()) {
      f->OnShow = FSaveFormShow;
      f->OnCloseQuery = FSaveFormCloseQuery;
      f->OnDestroy = FSaveFormDestroy;
    }
    FHooked = false;
  }
  if (FWinHook) FWinHook->SetActive(false);
  FMinMaxInfo->OwnerPlacement = nullptr;
}

void TJvFormPlacement::DescribeClass(TClassBuilder<TJvFormPlacement>& c) {
  c.Property("Active", &TJvFormPlacement::Active).Default(true);
  c.Property("AppStorage", &TJvFormPlacement::GetAppStorage, &TJvFormPlacement::SetAppStorage);
  c.Property("AppStoragePath", &TJvFormPlacement::GetAppStoragePath, &TJvFormPlacement::SetAppStoragePath);
  c.Property("MinMaxInfo", &TJvFormPlacement::GetMinMaxInfo, &TJvFormPlacement::SetMinMaxInfo);
  c.Property("Options", &TJvFormPlacement::Options);
  c.Property("PreventResize", &TJvFormPlacement::GetPreventResize, &TJvFormPlacement::SetPreventResize).Default(false);
  c.Property("Version", &TJvFormPlacement::Version).Default(0);
  c.Property("VersionCheck", &TJvFormPlacement::VersionCheck).Default(fpvcCheckGreaterEqual);
  c.Property("OnSavePlacement", &TJvFormPlacement::OnSavePlacement);
  c.Property("OnRestorePlacement", &TJvFormPlacement::OnRestorePlacement);
}

// The storage is referenced, not owned. The free notification lets Notification clear the pointer
// when the storage is destroyed first, after which Save and Restore return without doing anything.
void TJvFormPlacement::SetAppStorage(TJvCustomAppStorage* Value) {
  if (FAppStorage == Value) return;
  if (FAppStorage) FAppStorage->RemoveFreeNotification(this);
  FAppStorage = Value;
  if (Value) Value->FreeNotification(this);
}

void TJvFormPlacement::Notification(TComponent* AComponent, TOperation Operation) {
  TJvComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FAppStorage) FAppStorage = nullptr;
}

// Adds the trailing backslash and, outside design mode, puts in the form's name:
// "Settings\%FORM_NAME%" becomes "Settings\Form1\". An empty path stays empty, and the macro is
// kept while the form has no name yet.
void TJvFormPlacement::SetAppStoragePath(const AnsiString& Value) {
  AnsiString v = Value;
  if (!v.empty() && v.back() != '\\') v += '\\';
  if (!InState(csDesigning))
    if (TCustomForm* f = Form(); f && !f->GetName().empty()) v = ReplaceFormName(v, f->GetName());
  FAppStoragePath = v;
}

// Replaces the macro again at the time of use, because the default path from the constructor, or
// one set before the form was named, still contains it.
AnsiString TJvFormPlacement::ValuePath(const AnsiString& Name) const {
  AnsiString base = FAppStoragePath;
  if (!InState(csDesigning))
    if (TCustomForm* f = Form()) base = ReplaceFormName(base, f->GetName());
  return TJvCustomAppStorage::ConcatPaths({base, Name});
}

void TJvFormPlacement::AddLink(TJvIniLink* Link) {
  FLinks.push_back(Link);
  Link->FStorage = this;
}

void TJvFormPlacement::RemoveLink(TJvIniLink* Link) {
  Link->FStorage = nullptr;
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), Link), FLinks.end());
}

void TJvFormPlacement::Loaded() {
  // The flag is read before the inherited call, which clears it. It also stops a repeated call
  // from hooking twice; the placement would then save its own handlers as the form's and call
  // itself without end.
  const bool loading = InState(csLoading);
  TJvComponent::Loaded();
  if (!loading || InState(csDesigning)) return;
  TCustomForm* f = Form();
  if (!f) return;
  FSaveFormShow = f->OnShow;
  f->OnShow = TNotifyEvent(this, &TJvFormPlacement::FormShow);
  FSaveFormCloseQuery = f->OnCloseQuery;
  f->OnCloseQuery = TCloseQueryEvent(this, &TJvFormPlacement::FormCloseQuery);
  FSaveFormDestroy = f->OnDestroy;
  f->OnDestroy = TNotifyEvent(this, &TJvFormPlacement::FormDestroy);
  FHooked = true;
  FDefMaximize = f->GetBorderIcons().Contains(biMaximize);
  if (FPreventResize) UpdatePreventResize();
}

// Restores before chaining, so the form's own OnShow handler sees the restored placement and can
// still change it.
void TJvFormPlacement::FormShow(TObject* Sender) {
  if (Active) Restore();
  if (FSaveFormShow) FSaveFormShow(Sender);
}

// The form's own handler runs first, so that its refusal to close also prevents the save.
void TJvFormPlacement::FormCloseQuery(TObject* Sender, bool& CanClose) {
  if (FSaveFormCloseQuery) FSaveFormCloseQuery(Sender, CanClose);
  if (CanClose && Active && Form() && Form()->HandleAllocated()) Save();
}

void TJvFormPlacement::FormDestroy(TObject* Sender) {
  // FSaved is set by Save and cleared by Restore, so a form already saved on closing is not
  // written a second time here.
  if (Active && !FSaved) {
    FDestroying = true;
    try {
      Save();
    } catch (...) {
      FDestroying = false;
      throw;
    }
    FDestroying = false;
  }
  if (FSaveFormDestroy) FSaveFormDestroy(Sender);
}

// Writes the version, raises OnSavePlacement, then saves the window and the links. FSaved is set
// last, so a save that throws does not count as done and FormDestroy tries again.
void TJvFormPlacement::Save() {
  if (!FAppStorage) return;
  AnsiString name = "FormVersion";
  if (FAppStorage->OnTranslatePropertyName) FAppStorage->OnTranslatePropertyName(FAppStorage, this, name, false);
  FAppStorage->WriteInteger(ValuePath(name), Version);
  if (OnSavePlacement) OnSavePlacement(this);
  SavePlacement();
  FSaved = true;
}

void TJvFormPlacement::Restore() {
  if (!FAppStorage) return;
  FSaved = false;
  AnsiString name = "FormVersion";
  if (FAppStorage->OnTranslatePropertyName) FAppStorage->OnTranslatePropertyName(FAppStorage, this, name, true);
  // A missing version reads as 0. With Version 3, a stored 2 is refused by both checks, while a
  // stored 4 passes the greater-or-equal check and fails the equal one. After a refusal neither
  // the links nor OnRestorePlacement are called, but the limits are still applied at the end.
  const Integer v = FAppStorage->ReadInteger(ValuePath(name), 0);
  const bool proceed = VersionCheck == fpvcNocheck || (VersionCheck == fpvcCheckGreaterEqual && v >= Version) ||
                       (VersionCheck == fpvcCheckEqual && v == Version);
  if (proceed) {
    RestorePlacement();
    FRestored = true;
    if (OnRestorePlacement) OnRestorePlacement(this);
    if (Options.Contains(fpActiveControl))
      if (TCustomForm* f = Form()) {
        const AnsiString n = FAppStorage->ReadString(ValuePath("ActiveControl"), "");
        // The saved name may belong to a control that has since been removed, is not a window
        // control or cannot take the focus; the active control is then left alone.
        if (auto* c = dynamic_cast<TWinControl*>(f->FindComponent(n)); c && c->CanFocus()) f->SetActiveControl(c);
      }
  }
  FRestored = true;
  UpdatePlacement();
}

void TJvFormPlacement::SaveFormPlacement() { Save(); }
void TJvFormPlacement::RestoreFormPlacement() { Restore(); }

void TJvFormPlacement::SavePlacement() {
  TCustomForm* f = Form();
  if (f && Options != TPlacementOptions{fpActiveControl}) {
    WritePlacement();
    if (Options.Contains(fpActiveControl) && f->GetActiveControl())
      FAppStorage->WriteString(ValuePath("ActiveControl"), f->GetActiveControl()->GetName());
  }
  // Loops over a copy of the list, so a handler that attaches or detaches a link does not
  // invalidate the iteration.
  for (TJvIniLink* l : std::vector<TJvIniLink*>(FLinks))
    if (l->OnSave) l->OnSave(l);
}

void TJvFormPlacement::RestorePlacement() {
  if (Form()) ReadPlacement();
  for (TJvIniLink* l : std::vector<TJvIniLink*>(FLinks))
    if (l->OnLoad) l->OnLoad(l);
}

void TJvFormPlacement::WritePlacement() {
  TCustomForm* f = Form();
  if (!f || !FAppStorage || Options == TPlacementOptions{fpActiveControl}) return;
  WINDOWPLACEMENT p;
  GetWindowPlacement(f->GetHandle(), &p);
  // Minimizing the main form minimizes the application's window instead, so the form's own
  // placement would not show it. ReadPlacement does the reverse.
  if (Application && f == Application->GetMainForm() && IsIconic(Application->GetHandle())) p.showCmd = SW_SHOWMINIMIZED;
  if (f->GetFormStyle() == fsMDIChild && f->GetWindowState() == wsMinimized) p.flags |= 1;  // WPF_SETMINPOSITION
  if (Options.Contains(fpState)) FAppStorage->WriteInteger(ValuePath("ShowCmd"), static_cast<Integer>(p.showCmd));
  if (Options.Contains(fpSize) || Options.Contains(fpLocation)) {
    FAppStorage->WriteInteger(ValuePath("Flags"), static_cast<Integer>(p.flags));
    // The coordinates are in pixels and hold only for this density; ReadPlacement compares it
    // before using them.
    FAppStorage->WriteInteger(ValuePath("PixelsPerInch"), ScreenPPI());
    const AnsiString mm = Format("%d,%d,%d,%d", {p.ptMinPosition.X, p.ptMinPosition.Y, p.ptMaxPosition.X, p.ptMaxPosition.Y});
    const AnsiString np = Format("%d,%d,%d,%d", {p.rcNormalPosition.Left, p.rcNormalPosition.Top,
                                                 p.rcNormalPosition.Right, p.rcNormalPosition.Bottom});
    // Each text is stored twice: under a key for this resolution, and under a plain key that
    // serves as fallback on a resolution not saved before.
    FAppStorage->WriteString(ValuePath("MinMaxPos" + ScreenSuffix()), mm);
    FAppStorage->WriteString(ValuePath("MinMaxPos"), mm);
    FAppStorage->WriteString(ValuePath("NormPos" + ScreenSuffix()), np);
    FAppStorage->WriteString(ValuePath("NormPos"), np);
  }
}

void TJvFormPlacement::ReadPlacement() {
  TCustomForm* f = Form();
  if (!f || !FAppStorage || Options == TPlacementOptions{fpActiveControl}) return;
  const bool size = Options.Contains(fpSize), loc = Options.Contains(fpLocation);
  WINDOWPLACEMENT p;
  // Starts from the window's current placement, so that whatever is not restored below keeps its
  // present value.
  GetWindowPlacement(f->GetHandle(), &p);
  // SetWindowPlacement also applies showCmd; without this a form that is still hidden would be
  // shown too early.
  if (!f->GetVisible()) p.showCmd = SW_HIDE;
  if (size || loc) {
    p.flags = static_cast<UINT>(FAppStorage->ReadInteger(ValuePath("Flags"), static_cast<Integer>(p.flags)));
    auto readText = [&](const AnsiString& Name) {
      const AnsiString sized = ValuePath(Name + ScreenSuffix());
      return FAppStorage->ValueStored(sized) ? FAppStorage->ReadString(sized, "")
                                             : FAppStorage->ReadString(ValuePath(Name), "");
    };
    const AnsiString mm = readText("MinMaxPos");
    const AnsiString np = readText("NormPos");
    if (!mm.empty()) {
      if (loc) p.ptMinPosition = {WordAsInt(1, mm, 0), WordAsInt(2, mm, 0)};
      if (size) p.ptMaxPosition = {WordAsInt(3, mm, 0), WordAsInt(4, mm, 0)};
    }
    if (!np.empty()) {
      TRect& r = p.rcNormalPosition;
      r.Left = loc ? WordAsInt(1, np, f->GetLeft()) : f->GetLeft();
      r.Top = loc ? WordAsInt(2, np, f->GetTop()) : f->GetTop();
      if (size) {
        // Takes the stored width and height and applies them from the chosen corner. With
        // "100,50,500,350" and only fpSize set, a form at 10,20 gets Right 10 + 500 - 100 = 410
        // and Bottom 20 + 350 - 50 = 320.
        r.Right = r.Left + WordAsInt(3, np, f->GetWidth()) - WordAsInt(1, np, f->GetLeft());
        r.Bottom = r.Top + WordAsInt(4, np, f->GetHeight()) - WordAsInt(2, np, f->GetTop());
      } else {
        r.Right = r.Left + f->GetWidth();
        r.Bottom = r.Top + f->GetHeight();
      }
    }
    const bool found = !mm.empty() || !np.empty();
    // Coordinates saved at another density are dropped, while a missing density entry counts as a
    // match. The window state below is restored in either case.
    if (found && FAppStorage->ReadInteger(ValuePath("PixelsPerInch"), ScreenPPI()) == ScreenPPI()) {
      // A border that the user cannot drag keeps the form's current size, even when fpSize is set.
      if (f->GetBorderStyle() != bsSizeable && f->GetBorderStyle() != bsSizeToolWin)
        p.rcNormalPosition = Bounds(p.rcNormalPosition.Left, p.rcNormalPosition.Top, f->GetWidth(), f->GetHeight());
      if (p.rcNormalPosition.Right > p.rcNormalPosition.Left) {
        if (!InState(csDesigning)) {
          // Adjusts Position so that showing the form does not override the restored values: with
          // only the size restored, the system still chooses the place, and with only the
          // location, it still chooses the size.
          if (size && loc) f->SetPosition(poDesigned);
          else if (size && f->GetPosition() == poDefault) f->SetPosition(poDefaultPosOnly);
          else if (loc && f->GetPosition() == poDefault) f->SetPosition(poDefaultSizeOnly);
          else if (loc && f->GetPosition() != poDesigned) f->SetPosition(poDesigned);
        }
        SetWindowPlacement(f->GetHandle(), &p);
      }
    }
  }
  if (Options.Contains(fpState)) {
    TCustomForm* mainForm = Application ? Application->GetMainForm() : nullptr;
    TWindowState state = wsNormal;
    // Chooses the state used when the stored command is missing or not listed below. Position may
    // have been changed above, so a form that was poDefault and has just got its saved bounds
    // starts normal, not maximized.
    if (((mainForm == f || !mainForm) && f->GetFormStyle() == fsMDIForm) ||
        (f->GetFormStyle() == fsNormal && f->GetPosition() == poDefault))
      state = wsMaximized;
    switch (FAppStorage->ReadInteger(ValuePath("ShowCmd"), 0)) {
      case 1:
      case 5:
      case 9: state = wsNormal; break;
      case 2:
      case 6:
      case 7: state = wsMinimized; break;
      case 3: state = wsMaximized; break;
      default: break;
    }
    // A main form is not minimized itself. It is set to normal and the application is asked to
    // minimize by a posted message, which is handled only after the current one has finished.
    if (state == wsMinimized && (f == mainForm || !mainForm)) {
      f->SetWindowState(wsNormal);
      if (Application) PostMessage(Application->GetHandle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return;
    }
    f->SetWindowState(state);
  }
  if (f->HandleAllocated()) UpdateWindow(f->GetHandle());
}

void TJvFormPlacement::SetPreventResize(bool Value) {
  if (FPreventResize == Value) return;
  if (TCustomForm* f = Form()) {
    // Remembers whether the form had a maximize button before UpdatePreventResize removes it, so
    // that it can be given back later.
    if (Value && !FPreventResize) FDefMaximize = f->GetBorderIcons().Contains(biMaximize);
    FPreventResize = Value;
    UpdatePreventResize();
  } else {
    FPreventResize = Value;
  }
}

void TJvFormPlacement::UpdatePreventResize() {
  TCustomForm* f = Form();
  if (!f || InState(csDesigning)) return;
  // Active is off while the border icons change, so if that change triggers the form's show, close
  // or destroy handlers, they neither save nor restore.
  const bool saveActive = Active;
  Active = false;
  TBorderIcons icons = f->GetBorderIcons();
  if (!FPreventResize && FDefMaximize && f->GetBorderStyle() != bsDialog) icons.Include(biMaximize);
  else icons.Exclude(biMaximize);
  f->SetBorderIcons(icons);
  Active = saveActive;
  CheckToggleHook();
}

void TJvFormPlacement::CheckToggleHook() {
  TCustomForm* f = Form();
  if (!f || InState(csDesigning)) return;
  FWinHook->SetControl(f);
  // The hook runs only while there is a limit or a resize ban to enforce; otherwise the form's
  // messages do not pass through WndMessage.
  FWinHook->SetActive(!FMinMaxInfo->DefaultMinMaxInfo() || FPreventResize);
}

void TJvFormPlacement::UpdatePlacement() {
  TCustomForm* f = Form();
  if (!f || InState(csLoading)) return;
  if (f->HandleAllocated() && !FPreventResize && !FMinMaxInfo->DefaultMinMaxInfo()) {
    WINDOWPLACEMENT p;
    GetWindowPlacement(f->GetHandle(), &p);
    if (!f->GetVisible()) p.showCmd = SW_HIDE;
    TPoint border{0, 0};
    switch (f->GetBorderStyle()) {
      case bsSingle:
      case bsToolWindow: border = {GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER)}; break;
      case bsSizeable:
      case bsSizeToolWin: border = {GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME)}; break;
      case bsDialog: border = {GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME)}; break;
      default: break;
    }
    // Moves the maximized window up and left by its border, so that the frame lies outside the
    // screen: a frame 4 wide and 4 high gives (-4, -4). A border style not listed gives (0, 0).
    p.ptMaxPosition = {-border.X, -border.Y};
    SetWindowPlacement(f->GetHandle(), &p);
  }
  CheckToggleHook();
}

void TJvFormPlacement::WndMessage(TObject*, TMessage& Msg, bool& Handled) {
  Handled = false;
  TCustomForm* f = Form();
  // The resize ban takes precedence: it returns before the limits are looked at.
  if (FPreventResize && f) {
    switch (Msg.Msg) {
      case WM_GETMINMAXINFO:
        if (f->HandleAllocated() && IsWindowVisible(f->GetHandle())) {
          auto* mmi = reinterpret_cast<MINMAXINFO*>(Msg.LParam);
          // Equal minimum and maximum sizes leave nothing to drag. This applies only to a visible
          // window, so the size can still be set while the form is hidden.
          mmi->ptMinTrackSize = {f->GetWidth(), f->GetHeight()};
          mmi->ptMaxTrackSize = {f->GetWidth(), f->GetHeight()};
          Msg.Result = 1;
        }
        break;
      case WM_NCHITTEST:
        // Results from 10 to 17 become 0, so the system does not start sizing there; others, such
        // as 9 or 18, pass unchanged.
        if (Msg.Result >= 10 && Msg.Result <= 17) Msg.Result = 0;
        break;
      default: break;
    }
    return;
  }
  if (Msg.Msg == WM_GETMINMAXINFO) {
    auto* mmi = reinterpret_cast<MINMAXINFO*>(Msg.LParam);
    if (!FMinMaxInfo->DefaultMinMaxInfo()) {
      // A zero slot leaves the field as the system filled it. In the size pairs height comes
      // before width, so Y takes the lower index: slot 6 is the minimum height, slot 7 the minimum
      // width.
      auto set = [&](LONG& Field, Integer Index) {
        if (FMinMaxInfo->GetValue(Index) != 0) Field = FMinMaxInfo->GetValue(Index);
      };
      set(mmi->ptMaxPosition.X, 0);
      set(mmi->ptMaxPosition.Y, 1);
      set(mmi->ptMaxSize.Y, 2);
      set(mmi->ptMaxSize.X, 3);
      set(mmi->ptMaxTrackSize.Y, 4);
      set(mmi->ptMaxTrackSize.X, 5);
      set(mmi->ptMinTrackSize.Y, 6);
      set(mmi->ptMinTrackSize.X, 7);
    } else {
      mmi->ptMaxPosition = {0, 0};
    }
    Msg.Result = 1;
  }
}

namespace {
// These units have no registered names of their own: the records carry our
// own names with neutral revisions and dates.
const util::TUnitVersionRegistration gPlacementUnit(util::OwnUnitVersion("jv_form_placement.cpp"));
// Built during static initialization, whose order between source files is not fixed, so its
// arguments should not depend on objects defined elsewhere.
const util::TUnitVersionRegistration gPropertyStoreUnit(util::OwnUnitVersion("jv_property_store"));
}  // namespace
