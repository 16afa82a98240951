/*
 * Implements a bar of stacked pages in which one page is open and shows its buttons, while the
 * others show their title buttons above and below it. The bar owns the pages and each page owns
 * its buttons; a change in either travels up to the bar, which repaints. Painting and mouse
 * handling share the same rectangle functions, which work from indexes and the current client
 * size. The mouse state is a handful of indexes with -1 for none. Buttons and pages report to the
 * bar before they are destroyed, so that it can let go of them.
 */
#include "controls/widgets/outlook_bar.h"

#include <algorithm>
#include <cstdlib>

#include "controls/base/util/unit_versioning.h"
#include "controls/base/jv_bitmap_helpers.h"
#include "controls/base/jv_themes.h"
#include "controls/widgets/widget_bitmaps.h"
#include "platform/classes/class_registry.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_api.h"

namespace {

// A missing image list counts as zero in size and number, so the geometry can use these without a
// test of its own.
Integer ImgWidth(TCustomImageList* L) { return L ? L->GetWidth() : 0; }
Integer ImgHeight(TCustomImageList* L) { return L ? L->GetHeight() : 0; }
Integer ImgCount(TCustomImageList* L) { return L ? L->GetCount() : 0; }
bool HasImages(TCustomImageList* L) { return L != nullptr; }
void ImgDraw(TCustomImageList* L, TCanvas* C, Integer X, Integer Y, Integer Index, bool Enabled) {
  // An index outside the list, such as -1 for no image, draws nothing.
  if (L && Index >= 0 && Index < L->GetCount()) L->Draw(C, X, Y, Index, Enabled);
}

Integer Width(const TRect& R) { return R.Right - R.Left; }
void Offset(TRect& R, Integer DX, Integer DY) {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
}

}  // namespace

// ====================================================================== button

// =============================================================== action link

TJvOutlookBarButtonActionLink::TJvOutlookBarButtonActionLink(TJvOutlookBarButton* Client)
    : TActionLink(Client), FButton(Client) {}

// The link holds while the button's caption still equals the action's. If the action says "Open"
// and the button was renamed "Open file", the two have parted and later captions of the action are
// not copied. The enabled state, image index and handler follow the same rule.
bool TJvOutlookBarButtonActionLink::IsCaptionLinked() {
  return TActionLink::IsCaptionLinked() && Button()->GetCaption() == CustomAction()->GetCaption();
}

bool TJvOutlookBarButtonActionLink::IsEnabledLinked() {
  return TActionLink::IsEnabledLinked() && Button()->GetEnabled() == CustomAction()->GetEnabled();
}

bool TJvOutlookBarButtonActionLink::IsImageIndexLinked() {
  return TActionLink::IsImageIndexLinked() && Button()->GetImageIndex() == CustomAction()->GetImageIndex();
}

bool TJvOutlookBarButtonActionLink::IsOnExecuteLinked() {
  return TActionLink::IsOnExecuteLinked() && FAction && Button()->OnClick == FAction->GetOnExecute();
}

void TJvOutlookBarButtonActionLink::SetCaption(const AnsiString& Value) {
  // The comparison reads the action's present caption, so this works when it is called while the
  // action still holds the old value. The same goes for the three setters below.
  if (IsCaptionLinked()) Button()->SetCaption(Value);
}

void TJvOutlookBarButtonActionLink::SetEnabled(bool Value) {
  if (IsEnabledLinked()) Button()->SetEnabled(Value);
}

void TJvOutlookBarButtonActionLink::SetImageIndex(Integer Value) {
  if (IsImageIndexLinked()) Button()->SetImageIndex(Value);
}

void TJvOutlookBarButtonActionLink::SetOnExecute(const TNotifyEvent& Value) {
  if (IsOnExecuteLinked()) Button()->OnClick = Value;
}

// ====================================================================== button

TJvOutlookBarButton::TJvOutlookBarButton(TCollection* Collection) : TCollectionItem(Collection) {}

TJvOutlookBarButton::~TJvOutlookBarButton() = default;

void TJvOutlookBarButton::SetAction(TBasicAction* Value) {
  if (!Value) {
    // Dropping the link leaves the caption, image and handler that the button took from the
    // action.
    FActionLink.reset();
    return;
  }
  if (!FActionLink) FActionLink = std::make_unique<TJvOutlookBarButtonActionLink>(this);
  FActionLink->SetAction(Value);
  TJvCustomOutlookBar* bar = GetBar();
  // While the form is loading, the action fills in just what still has its default, so that values
  // read from the form win.
  ActionChange(Value, bar && bar->GetComponentState().Contains(csLoading));
  // A collection item is no component and cannot be notified itself. The bar asks to be told of
  // the action's end and clears the link in its Notification.
  if (bar) Value->FreeNotification(bar);
}

// With CheckDefaults set, a value counts as untouched if the caption is empty, the button is
// enabled or the image index is -1, and just those are taken over. Without it all three are
// overwritten. OnClick is taken in both cases when the button has none.
void TJvOutlookBarButton::ActionChange(TObject* Sender, bool CheckDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(Sender);
  if (!a) return;
  if (!CheckDefaults || FCaption.empty()) SetCaption(a->GetCaption());
  if (!CheckDefaults || FEnabled) SetEnabled(a->GetEnabled());
  if (!CheckDefaults || FImageIndex == -1) SetImageIndex(a->GetImageIndex());
  if (!OnClick) OnClick = a->GetOnExecute();
}

void TJvOutlookBarButton::BeforeDestruction() {
  // Still in the collection here: the bar can tell which button goes.
  if (TJvCustomOutlookBar* bar = GetBar()) bar->ButtonDestroying(this);
  TCollectionItem::BeforeDestruction();
}

void TJvOutlookBarButton::DescribeClass(TClassBuilder<TJvOutlookBarButton>& c) {
  c.Property("Action", &TJvOutlookBarButton::GetAction, &TJvOutlookBarButton::SetAction);
  c.Property("Caption", &TJvOutlookBarButton::GetCaption, &TJvOutlookBarButton::SetCaption);
  c.Property("ImageIndex", &TJvOutlookBarButton::GetImageIndex, &TJvOutlookBarButton::SetImageIndex).Default(0);
  c.Property("Tag", &TJvOutlookBarButton::Tag).Default(0);
  c.Property("Down", &TJvOutlookBarButton::GetDown, &TJvOutlookBarButton::SetDown).Default(false);
  c.Property("AutoToggle", &TJvOutlookBarButton::AutoToggle).Default(false);
  c.Property("Enabled", &TJvOutlookBarButton::GetEnabled, &TJvOutlookBarButton::SetEnabled).Default(true);
  c.Property("OnClick", &TJvOutlookBarButton::OnClick);
}

// Writes the fields directly and repaints once at the end. Going past SetDown means that the other
// buttons of the collection are not released. The action and OnClick are not copied.
void TJvOutlookBarButton::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TJvOutlookBarButton*>(Source)) {
    FCaption = b->FCaption;
    FImageIndex = b->FImageIndex;
    FDown = b->FDown;
    AutoToggle = b->AutoToggle;
    Tag = b->Tag;
    FEnabled = b->FEnabled;
    Change();
    return;
  }
  TCollectionItem::Assign(Source);
}

std::string TJvOutlookBarButton::GetDisplayName() const {
  return FCaption.empty() ? TCollectionItem::GetDisplayName() : FCaption;
}

// Answers null for a button outside a collection or in one that no page owns; GetBar passes that
// null on, and the callers test for it.
TJvOutlookBarPage* TJvOutlookBarButton::GetPage() const {
  return GetCollection() ? dynamic_cast<TJvOutlookBarPage*>(GetCollection()->GetOwner()) : nullptr;
}

TJvCustomOutlookBar* TJvOutlookBarButton::GetBar() const {
  TJvOutlookBarPage* p = GetPage();
  return p ? p->GetBar() : nullptr;
}

void TJvOutlookBarButton::Change() {
  if (TJvCustomOutlookBar* bar = GetBar()) bar->Invalidate();
}

void TJvOutlookBarButton::SetCaption(const AnsiString& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  Change();
}

void TJvOutlookBarButton::SetImageIndex(Integer Value) {
  if (FImageIndex == Value) return;
  FImageIndex = Value;
  Change();
}

// At most one button of a page is pushed in through this setter, and none is allowed too.
// Releasing the others calls this method again with false, which skips the loop, so the recursion
// is one level deep.
void TJvOutlookBarButton::SetDown(bool Value) {
  if (FDown == Value) return;
  FDown = Value;
  if (FDown)
    if (TCollection* c = GetCollection())
      for (Integer i = 0; i < c->GetCount(); ++i)
        if (auto* other = static_cast<TJvOutlookBarButton*>(c->GetItem(i)); other != this) other->SetDown(false);
  Change();
}

void TJvOutlookBarButton::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Change();
}

// A handler that ActionChange copied from the action equals its OnExecute, so such a button goes
// through the link and not straight to the handler.
void TJvOutlookBarButton::Click() {
  // An OnClick of its own runs; else the action runs for the bar.
  TBasicAction* a = GetAction();
  if (OnClick && a && OnClick != a->GetOnExecute()) OnClick(this);
  else if (FActionLink && a) FActionLink->Execute(GetBar());
  else if (OnClick) OnClick(this);
}

TJvOutlookBarButtons::TJvOutlookBarButtons(TJvOutlookBarPage* Page)
    : TOwnedCollection(Page, TJvOutlookBarButton::StaticClass()) {
  PropName = "Buttons";
}

void TJvOutlookBarButtons::Update(TCollectionItem*) {
  // The change climbs from here to the page, from the page to the collection of pages, and from
  // there to the bar's Invalidate.
  if (auto* p = dynamic_cast<TJvOutlookBarPage*>(GetOwner())) p->Changed();
}

// ======================================================================== page

TJvOutlookBarPage::TJvOutlookBarPage(TCollection* Collection)
    : TCollectionItem(Collection),
      FButtons(std::make_unique<TJvOutlookBarButtons>(this)),
      FDownFont(std::make_unique<TFont>()),
      FFont(std::make_unique<TFont>()),
      FPicture(std::make_unique<TPicture>()) {
  // A change made inside the picture object passes no setter of the page, so the page has to
  // listen for it.
  FPicture->OnChange = TNotifyEvent([this](TObject*) { Changed(); });
  // A page made inside a bar starts with copies of the bar's font and button size; without a bar
  // the defaults stay.
  TJvCustomOutlookBar* bar = GetBar();
  if (bar) {
    FFont->Assign(bar->GetFont());
    FButtonSize = bar->GetButtonSize();
  }
  // The font for pushed buttons is copied once and made white. Later changes to the page's font do
  // not reach it.
  FDownFont->Assign(FFont.get());
  FDownFont->SetColor(clWhite);
  // Connected after the copy above, which would otherwise count as a font set by hand and clear
  // ParentFont.
  FFont->OnChange = TNotifyEvent(this, &TJvOutlookBarPage::FontChanged);
}

TJvOutlookBarPage::~TJvOutlookBarPage() { FButtons.reset(); }

void TJvOutlookBarPage::BeforeDestruction() {
  // The bar is found through the collection, so it is told before the base class goes on with the
  // destruction.
  if (TJvCustomOutlookBar* bar = GetBar()) bar->PageDestroying(this);
  TCollectionItem::BeforeDestruction();
}

void TJvOutlookBarPage::DescribeClass(TClassBuilder<TJvOutlookBarPage>& c) {
  c.Property("Alignment", &TJvOutlookBarPage::GetAlignment, &TJvOutlookBarPage::SetAlignment).Default(taCenter);
  c.Property("Buttons", &TJvOutlookBarPage::GetButtons, &TJvOutlookBarPage::SetButtons);
  c.Property("ButtonSize", &TJvOutlookBarPage::GetButtonSize, &TJvOutlookBarPage::SetButtonSize);
  c.Property("Caption", &TJvOutlookBarPage::GetCaption, &TJvOutlookBarPage::SetCaption);
  c.Property("Color", &TJvOutlookBarPage::GetColor, &TJvOutlookBarPage::SetColor)
      .Type(TypeInfoTColor())
      .Default(clDefault);
  c.Property("DownFont", &TJvOutlookBarPage::GetDownFont, &TJvOutlookBarPage::SetDownFont);
  c.Property("ImageIndex", &TJvOutlookBarPage::GetImageIndex, &TJvOutlookBarPage::SetImageIndex).Default(-1);
  c.Property("Font", &TJvOutlookBarPage::GetFont, &TJvOutlookBarPage::SetFont);
  c.Property("Picture", &TJvOutlookBarPage::GetPicture, &TJvOutlookBarPage::SetPicture);
  c.Property("ParentButtonSize", &TJvOutlookBarPage::GetParentButtonSize, &TJvOutlookBarPage::SetParentButtonSize)
      .Default(true);
  c.Property("ParentFont", &TJvOutlookBarPage::GetParentFont, &TJvOutlookBarPage::SetParentFont).Default(false);
  c.Property("ParentColor", &TJvOutlookBarPage::GetParentColor, &TJvOutlookBarPage::SetParentColor).Default(true);
  c.Property("TopButtonIndex", &TJvOutlookBarPage::GetTopButtonIndex, &TJvOutlookBarPage::SetTopButtonIndex)
      .Default(0);
  c.Property("Enabled", &TJvOutlookBarPage::GetEnabled, &TJvOutlookBarPage::SetEnabled).Default(true);
}

TJvCustomOutlookBar* TJvOutlookBarPage::GetBar() const {
  return GetCollection() ? dynamic_cast<TJvCustomOutlookBar*>(GetCollection()->GetOwner()) : nullptr;
}

std::string TJvOutlookBarPage::GetDisplayName() const {
  return FCaption.empty() ? TCollectionItem::GetDisplayName() : FCaption;
}

// The colour and button size are copied into the fields together with their parent flags. The
// setters would clear those flags and cut the copy off from its bar.
void TJvOutlookBarPage::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TJvOutlookBarPage*>(Source)) {
    FCaption = p->FCaption;
    FPicture->Assign(p->FPicture.get());
    FColor = p->FColor;
    FDownFont->Assign(p->FDownFont.get());
    FButtonSize = p->FButtonSize;
    FParentButtonSize = p->FParentButtonSize;
    FParentColor = p->FParentColor;
    FEnabled = p->FEnabled;
    FButtons->Assign(p->FButtons.get());
    Changed();
    return;
  }
  TCollectionItem::Assign(Source);
}

void TJvOutlookBarPage::Changed() {
  TCollection* c = GetCollection();
  // Silent while the collection is between BeginUpdate and EndUpdate, so a batch of changes does
  // not report page by page.
  if (c && c->GetUpdateCount() == 0) TCollectionItem::Changed(false);
}

void TJvOutlookBarPage::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  Changed();
}

void TJvOutlookBarPage::SetButtonSize(TJvBarButtonSize Value) {
  FButtonSize = Value;
  TJvCustomOutlookBar* bar = GetBar();
  // A size set by hand detaches the page from the bar's size. During reading the flag is left
  // alone, since the form stores it as a property of its own.
  if (!bar || !bar->GetComponentState().Contains(csReading)) FParentButtonSize = false;
  Changed();
}

void TJvOutlookBarPage::SetCaption(const AnsiString& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  Changed();
}

void TJvOutlookBarPage::SetColor(TColor Value) {
  // Setting the colour that is already there does not detach the page from the bar's colour.
  if (FColor != Value) {
    FColor = Value;
    FParentColor = false;
  }
  Changed();
}

void TJvOutlookBarPage::SetImageIndex(Integer Value) {
  if (FImageIndex == Value) return;
  FImageIndex = Value;
  Changed();
}

void TJvOutlookBarPage::SetFont(TFont* Value) {
  FFont->Assign(Value);  // FontChanged clears ParentFont
  FParentFont = false;
  Changed();
}

void TJvOutlookBarPage::FontChanged(TObject*) {
  // Set while the bar's font is being copied in, so that the copy is not mistaken for a change by
  // the user, which would end the following of the bar's font.
  if (FSettingFont) return;
  FParentFont = false;
  Changed();
}

void TJvOutlookBarPage::SetParentButtonSize(bool Value) {
  if (FParentButtonSize == Value) return;
  FParentButtonSize = Value;
  // Turning the flag on takes the bar's size at once; turning it off keeps the size the page has.
  if (Value)
    if (TJvCustomOutlookBar* bar = GetBar()) FButtonSize = bar->GetButtonSize();
  Changed();
}

void TJvOutlookBarPage::SetParentFont(bool Value) {
  if (FParentFont == Value) return;
  FParentFont = Value;
  if (Value) ParentFontChanged();
  Changed();
}

void TJvOutlookBarPage::SetParentColor(bool Value) {
  if (FParentColor == Value) return;
  FParentColor = Value;
  if (Value) ParentColorChanged();
  Changed();
}

// The bar's colour is copied, not looked up when painting, so the bar has to call this for its
// pages whenever its colour changes.
void TJvOutlookBarPage::ParentColorChanged() {
  if (!FParentColor) return;
  if (TJvCustomOutlookBar* bar = GetBar()) FColor = bar->GetColor();
}

void TJvOutlookBarPage::ParentFontChanged() {
  if (!FParentFont) return;
  TJvCustomOutlookBar* bar = GetBar();
  if (!bar) return;
  FSettingFont = true;
  FFont->Assign(bar->GetFont());
  FSettingFont = false;
}

void TJvOutlookBarPage::SetTopButtonIndex(Integer Value) {
  // An index out of range is ignored, not clamped. The buttons must therefore exist before the
  // index is set: on an empty page no value is accepted.
  if (FTopButtonIndex == Value || Value < 0 || Value >= FButtons->GetCount()) return;
  FTopButtonIndex = Value;
  Changed();
}

void TJvOutlookBarPage::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Changed();
}

TJvOutlookBarPages::TJvOutlookBarPages(TJvCustomOutlookBar* Bar)
    : TOwnedCollection(Bar, TJvOutlookBarPage::StaticClass()) {
  PropName = "Pages";
}

void TJvOutlookBarPages::Update(TCollectionItem*) {
  if (auto* bar = dynamic_cast<TJvCustomOutlookBar*>(GetOwner())) bar->Invalidate();
}

void TJvOutlookBarPages::Notify(TCollectionItem*, TCollectionNotification) {
  if (auto* bar = dynamic_cast<TJvCustomOutlookBar*>(GetOwner())) bar->Invalidate();
}

// ============================================================ scroll buttons

TJvRepeatButton::TJvRepeatButton(TComponent* AOwner) : TJvExSpeedButton(AOwner) { SetBounds(0, 0, 16, 16); }

TJvRepeatButton::~TJvRepeatButton() { FreeTimer(); }

// May be called repeatedly: deleting null does nothing, and the cleared pointer tells the other
// methods that no repeat is running.
void TJvRepeatButton::FreeTimer() {
  delete FRepeatTimer;
  FRepeatTimer = nullptr;
}

void TJvRepeatButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TJvExSpeedButton::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !GetEnabled()) return;
  if (!FRepeatTimer) {
    FRepeatTimer = new TTimer(nullptr);
    FRepeatTimer->SetOnTimer(TNotifyEvent(this, &TJvRepeatButton::TimerExpired));
  }
  // The first repeat comes after 400 milliseconds, the following ones every 100, as TimerExpired
  // shortens the interval. A short click thus scrolls once.
  FRepeatTimer->SetInterval(400);
  FRepeatTimer->SetEnabled(true);
}

void TJvRepeatButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The timer goes first, so that no repeat can come in during whatever the inherited handler
  // starts.
  FreeTimer();
  TJvExSpeedButton::MouseUp(Button, Shift, X, Y);
}

void TJvRepeatButton::VisibleChanged() {
  TJvExSpeedButton::VisibleChanged();
  // The bar hides an arrow when there is nothing more to scroll to, which can happen while it is
  // held. Without this the timer would run on behind a hidden button.
  if (!GetVisible()) FreeTimer();
}

void TJvRepeatButton::TimerExpired(TObject*) {
  if (FRepeatTimer) FRepeatTimer->SetInterval(100);
  // Still held, with the mouse still over it.
  if (FState == bsDown) Click();
}

void TJvThemedTopBottomButton::Paint() {
  TThemeServices* t = GetThemeServices();
  // Flat buttons and systems without themes use the inherited drawing.
  if (!t->ThemesEnabled() || GetFlat()) {
    TJvRepeatButton::Paint();
    return;
  }
  const bool pressed = FState == bsDown || FState == bsExclusive;
  // Disabled wins over pressed, and pressed over hot. The down arrow's four states follow the up
  // arrow's, so a pressed down arrow is 4 + 2 = 6.
  const int state = !GetEnabled() ? 3 : pressed ? 2 : MouseInControl() ? 1 : 0;
  const auto part = static_cast<TThemedScrollBar>((IsUpBtn ? 0 : 4) + state);
  TCanvas* c = GetCanvas();
  t->DrawElement(c->GetHandle(), TThemeServices::GetElementDetails(part), TRect{0, 0, GetWidth(), GetHeight()});
  // Then the glyph, centred.
  if (TBitmap* g = GetGlyph(); g && !g->GetEmpty()) {
    // A pressed glyph moves one pixel right and down. With a button 16 wide and a glyph 8 wide it
    // stands at 4, or at 5 when pressed.
    const Integer off = pressed ? 1 : 0;
    DrawBitmapTransparent(c, (GetWidth() - g->GetWidth()) / 2 + off, (GetHeight() - g->GetHeight()) / 2 + off,
                          g->GetHandle(), clDefault);
  }
}

// ================================================================== editor

TJvOutlookBarEdit::TJvOutlookBarEdit(TComponent* AOwner) : ui::TEditCore(AOwner) {
  SetBorderStyle(bsNone);
  SetVisible(false);
  SetParentFont(false);
}

void TJvOutlookBarEdit::ShowEdit(const AnsiString& Text, const TRect& R) {
  // Hidden while the text and place change, so that the editor does not appear with the old ones.
  SetVisible(false);
  SetEditText(Text);
  SetBoundsRect(R);
  SetVisible(true);
  // With the mouse captured, a click elsewhere also arrives at MouseDown, which is how clicking
  // away ends the edit.
  SetMouseCapture(true);
  SelectAll();
  if (CanFocus()) SetFocus();
}

void TJvOutlookBarEdit::DoExit(UINT Msg) {
  // The capture is released and the editor hidden before the bar hears of the result, so a handler
  // that opens a window does not meet a captured mouse. The bar gets the editor and the edited
  // item as parameters.
  if (GetMouseCapture()) SetMouseCapture(false);
  SetVisible(false);
  if (auto* bar = dynamic_cast<TJvCustomOutlookBar*>(GetOwner()))
    bar->Perform(Msg, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(Data));
}

void TJvOutlookBarEdit::KeyPress(char& Key) {
  if (Key == '\r') {
    Key = 0;
    EditAccept();
    return;
  }
  if (Key == 27) {
    Key = 0;
    EditCancel();
    return;
  }
  ui::TEditCore::KeyPress(Key);
}

void TJvOutlookBarEdit::KeyDown(Word& Key, TShiftState Shift) {
  if (Key == VK_RETURN || Key == VK_ESCAPE) {
    // The key is remembered and then cleared, which marks it as used and keeps Enter and Escape
    // from acting on the form around the bar.
    const bool accept = Key == VK_RETURN;
    Key = 0;
    if (accept) EditAccept();
    else EditCancel();
    return;
  }
  ui::TEditCore::KeyDown(Key, Shift);
}

void TJvOutlookBarEdit::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Positions are relative to the editor, and the right and bottom edges lie outside: in a width
  // of 80, x = 80 cancels.
  const bool inside = X >= 0 && Y >= 0 && X < GetWidth() && Y < GetHeight();
  if (Button == mbRight || !inside) {
    EditCancel();
    return;
  }
  ui::TEditCore::MouseDown(Button, Shift, X, Y);
  // Taken again after the inherited handling, so that the next click outside still comes here.
  SetMouseCapture(true);
}

// ===================================================================== bar

TJvCustomOutlookBar::TJvCustomOutlookBar(TComponent* AOwner) : TJvCustomControl(AOwner) {
  SetDoubleBuffered(true);
  // The bar lays out its own contents, so the designer must not drop controls into it.
  ControlStyle.Exclude(csAcceptsControls);
  // Paint covers the whole client area, so nothing needs to be drawn behind it.
  ControlStyle.Include(csOpaque);
  IncludeThemeStyle(this, 0x20000);
  const bool designing = GetComponentState().Contains(csDesigning);
  FBtnTopScroll = new TJvThemedTopBottomButton(this);
  FBtnTopScroll->IsUpBtn = true;
  FBtnTopScroll->SetGlyph(WidgetBitmap("JvCustomOutlookBarUPARROW"));
  FBtnTopScroll->Transparent = false;
  FBtnTopScroll->SetVisible(false);
  FBtnTopScroll->OnClick = TNotifyEvent(this, &TJvCustomOutlookBar::DoUpClick);
  // In the designer a control can show although Visible is false, so it is parked far above the
  // client area until UpdateScrollButtons places it.
  if (designing) FBtnTopScroll->SetTop(-1000);
  FBtnTopScroll->SetParent(this);
  FBtnBottomScroll = new TJvThemedTopBottomButton(this);
  FBtnBottomScroll->SetGlyph(WidgetBitmap("JvCustomOutlookBarDOWNARROW"));
  FBtnBottomScroll->Transparent = false;
  FBtnBottomScroll->SetVisible(false);
  FBtnBottomScroll->OnClick = TNotifyEvent(this, &TJvCustomOutlookBar::DoDwnClick);
  if (designing) FBtnBottomScroll->SetTop(-1000);
  FBtnBottomScroll->SetParent(this);
  FPages = std::make_unique<TJvOutlookBarPages>(this);
  // The three image lists share one handler, since a change in any of them has the same effect on
  // the bar.
  for (TChangeLink* l : {&FLargeLink, &FSmallLink, &FPageLink})
    l->OnChange = TNotifyEvent(this, &TJvCustomOutlookBar::ImageListChange);
  FEdit = new TJvOutlookBarEdit(this);
  FEdit->SetTop(-1000);
  FEdit->SetParent(this);
  SetBounds(GetLeft(), GetTop(), 100, 220);
  // Comes after the pages are made. Colour and font notices that arrive earlier find FPages null
  // and are ignored.
  SetColor(clBtnShadow);
}

TJvCustomOutlookBar::~TJvCustomOutlookBar() {
  // Pages reach back into the bar while they go; drop them first.
  FPages.reset();
  // Setting null takes the change links and free notices back from the lists, which may live
  // longer than the bar.
  SetLargeImages(nullptr);
  SetSmallImages(nullptr);
  SetPageImages(nullptr);
  if (FMeasureCanvas) {
    // The canvas must let go of the device context before the context is deleted.
    FMeasureCanvas->SetHandle(0);
    DeleteDC(FMeasureDC);
  }
}

void TJvCustomOutlookBar::DescribeClass(TClassBuilder<TJvCustomOutlookBar>& c) {
  c.Message(CM_DIALOGCHAR, &TJvCustomOutlookBar::CMDialogChar);
  c.Message(WM_CONTEXTMENU, &TJvCustomOutlookBar::WMContextMenu);
  c.Message(CM_CAPTION_EDITING, &TJvCustomOutlookBar::CMCaptionEditing);
  c.Message(CM_CAPTION_EDIT_ACCEPT, &TJvCustomOutlookBar::CMCaptionEditAccept);
  c.Message(CM_CAPTION_EDIT_CANCEL, &TJvCustomOutlookBar::CMCaptionEditCancel);
}

void TJvOutlookBar::DescribeClass(TClassBuilder<TJvOutlookBar>& c) {
  c.Property("Pages", &TJvOutlookBar::GetPages, &TJvOutlookBar::SetPages);
  c.Property("LargeImages", &TJvOutlookBar::GetLargeImages, &TJvOutlookBar::SetLargeImages);
  c.Property("SmallImages", &TJvOutlookBar::GetSmallImages, &TJvOutlookBar::SetSmallImages);
  c.Property("PageImages", &TJvOutlookBar::GetPageImages, &TJvOutlookBar::SetPageImages);
  c.Property("ButtonSize", &TJvOutlookBar::GetButtonSize, &TJvOutlookBar::SetButtonSize).Default(olbsLarge);
  c.Property("PageButtonHeight", &TJvOutlookBar::GetPageButtonHeight, &TJvOutlookBar::SetPageButtonHeight)
      .Default(19);
  c.Property("ActivePageIndex", &TJvOutlookBar::GetActivePageIndex, &TJvOutlookBar::SetActivePageIndex).Default(0);
  c.Property("ThemedBackground", &TJvOutlookBar::GetThemedBackground, &TJvOutlookBar::SetThemedBackground)
      .Default(true);
  c.Property("BorderStyle", &TJvOutlookBar::GetBorderStyle, &TJvOutlookBar::SetBorderStyle).Default(bsSingle);
  // An event inherited from the base class has a member pointer of the base class type; the cast
  // turns it into one of this class, as the builder expects.
  c.Property("OnButtonClick", static_cast<TJvOutlookBarButtonClickEvent TJvOutlookBar::*>(&TJvOutlookBar::OnButtonClick));
  c.Property("OnCustomDraw", static_cast<TJvOutlookBarCustomDrawEvent TJvOutlookBar::*>(&TJvOutlookBar::OnCustomDraw));
  c.Property("OnEditButton", static_cast<TJvOutlookBarEditCaption TJvOutlookBar::*>(&TJvOutlookBar::OnEditButton));
  c.Property("OnEditPage", static_cast<TJvOutlookBarEditCaption TJvOutlookBar::*>(&TJvOutlookBar::OnEditPage));
  c.Property("OnPageChange", static_cast<TJvOutlookBarPageChangeEvent TJvOutlookBar::*>(&TJvOutlookBar::OnPageChange));
  c.Property("OnPageChanging", static_cast<TJvOutlookBarPageChangingEvent TJvOutlookBar::*>(&TJvOutlookBar::OnPageChanging));
}

void RegisterOutlookBarClasses() {
  RegisterClasses({TJvOutlookBar::StaticClass(), TJvOutlookBarPage::StaticClass(),
                   TJvOutlookBarButton::StaticClass()});
}

void TJvCustomOutlookBar::CreateParams(TCreateParams& Params) {
  TJvCustomControl::CreateParams(Params);
  // The border is a window style, so it takes effect when the window is created.
  if (FBorderStyle == bsSingle) Params.Style |= WS_BORDER;
}

bool TJvCustomOutlookBar::IsThemed() const { return GetThemeServices()->ThemesEnabled(); }

// Serves all three image lists through a reference to the field. The old list is detached before
// the new one is attached, and the free notice lets Notification reset the field when the list is
// destroyed.
void TJvCustomOutlookBar::SetImageList(TCustomImageList*& Field, TChangeLink& Link, TCustomImageList* Value) {
  if (Field == Value) return;
  if (Field) {
    Field->UnRegisterChanges(&Link);
    Field->RemoveFreeNotification(this);
  }
  Field = Value;
  if (Field) {
    Field->RegisterChanges(&Link);
    Field->FreeNotification(this);
  }
  Invalidate();
}

void TJvCustomOutlookBar::Notification(TComponent* AComponent, TOperation Operation) {
  TJvCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // One list may serve in more than one role, so each field is compared and not just the first
  // that matches.
  if (AComponent == FLargeImages) SetLargeImages(nullptr);
  if (AComponent == FSmallImages) SetSmallImages(nullptr);
  if (AComponent == FPageImages) SetPageImages(nullptr);
  // An action going away leaves the buttons that ran it.
  if (dynamic_cast<TBasicAction*>(AComponent) && !GetComponentState().Contains(csDestroying) && FPages)
    for (Integer i = 0; i < FPages->GetCount(); ++i) {
      TJvOutlookBarButtons* bs = FPages->GetItem(i)->GetButtons();
      for (Integer j = 0; j < bs->GetCount(); ++j)
        if (bs->GetItem(j)->GetAction() == AComponent) bs->GetItem(j)->SetAction(nullptr);
    }
}

void TJvCustomOutlookBar::Loaded() {
  TJvCustomControl::Loaded();
  // The buttons take over what their actions show now that all is read.
  for (Integer i = 0; i < FPages->GetCount(); ++i) {
    TJvOutlookBarButtons* bs = FPages->GetItem(i)->GetButtons();
    for (Integer j = 0; j < bs->GetCount(); ++j)
      if (TBasicAction* a = bs->GetItem(j)->GetAction()) bs->GetItem(j)->ActionChange(a, true);
  }
}

void TJvCustomOutlookBar::SetButtonSize(TJvBarButtonSize Value) {
  FButtonSize = Value;
  FPages->BeginUpdate();
  for (Integer i = 0; i < FPages->GetCount(); ++i) {
    TJvOutlookBarPage* p = FPages->GetItem(i);
    // Written to the field because the page's setter would clear ParentButtonSize and the page
    // would stop following the bar. Pages with a size of their own keep it.
    if (p->GetParentButtonSize()) p->FButtonSize = Value;
  }
  FPages->EndUpdate();
  Invalidate();
}

void TJvCustomOutlookBar::SetPageButtonHeight(Integer Value) {
  if (FPageButtonHeight == Value) return;
  FPageButtonHeight = Value;
  Invalidate();
}

void TJvCustomOutlookBar::SetThemedBackground(bool Value) {
  if (FThemedBackground == Value) return;
  FThemedBackground = Value;
  Invalidate();
}

void TJvCustomOutlookBar::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // An existing window has to be made again to get the new style. If there is none yet, its
  // creation will read the field.
  if (HandleAllocated()) RecreateWnd();
}

Integer TJvCustomOutlookBar::GetActivePageIndex() {
  // An index left over from removed pages, or stored while loading, falls back to 0 here. The
  // answer is 0 for an empty bar as well, so callers must compare it with the page count before
  // they use it.
  if (FActivePageIndex < 0 || FActivePageIndex >= FPages->GetCount()) FActivePageIndex = 0;
  return FActivePageIndex;
}

// Clears the state without repainting; the callers see to that.
void TJvCustomOutlookBar::ResetInteraction() {
  FLastButtonIndex = FPressedPageBtn = FHotPageBtn = FHotButton = FPressedButton = -1;
  FButtonRect = TRect{};
}

void TJvCustomOutlookBar::SetActivePageIndex(Integer Value) {
  // While the form is being read the pages may not be there yet.
  if (GetComponentState().Contains(csReading) || GetComponentState().Contains(csLoading)) {
    FActivePageIndex = Value;
    return;
  }
  if (Value < 0 || Value >= FPages->GetCount()) return;
  // The mouse state goes even if the page stays the same or the change is refused, because the
  // indexes belong to the page shown when the mouse was pressed.
  ResetInteraction();
  // OnPageChanging is asked first and can refuse. OnPageChange follows when the new index is in
  // place, so its handler already sees the new page.
  if (Value != FActivePageIndex && PageChanging(Value)) {
    FActivePageIndex = Value;
    PageChanged(Value);
  }
  Invalidate();
}

bool TJvCustomOutlookBar::PageChanging(Integer Index) {
  bool allow = true;
  if (OnPageChanging) OnPageChanging(this, Index, allow);
  return allow;
}

void TJvCustomOutlookBar::PageChanged(Integer Index) {
  if (OnPageChange) OnPageChange(this, Index);
}

// Does not test whether the button is enabled; the mouse and keyboard handlers do that before they
// call.
void TJvCustomOutlookBar::ButtonClicked(Integer Index) {
  if (Index < 0) return;
  const Integer a = GetActivePageIndex();
  if (a >= FPages->GetCount()) return;
  TJvOutlookBarButtons* bs = FPages->GetItem(a)->GetButtons();
  if (Index >= bs->GetCount()) return;
  TJvOutlookBarButton* b = bs->GetItem(Index);
  // Toggled before the click, so that OnClick sees the new state.
  if (b->AutoToggle) b->SetDown(!b->GetDown());
  b->Click();
  // The event gets the index. The button itself is not used after its Click, whose handler may
  // have changed the list.
  if (OnButtonClick) OnButtonClick(this, Index);
}

bool TJvCustomOutlookBar::CustomDrawStage(const TRect& ARect, TJvOutlookBarCustomDrawStage AStage, Integer AIndex,
                                          bool ADown, bool AInside) {
  // True means that the built-in drawing goes on, which is also the case without a handler. A
  // handler that paints the stage itself sets this to false.
  bool def = true;
  if (OnCustomDraw) OnCustomDraw(this, GetCanvas(), ARect, AStage, AIndex, ADown, AInside, def);
  return def;
}

void TJvCustomOutlookBar::FontChanged() {
  TJvCustomControl::FontChanged();
  // The inherited constructor can report a font before the pages exist. Pages that do not follow
  // the bar's font ignore the call below.
  if (!FPages) return;
  for (Integer i = 0; i < FPages->GetCount(); ++i) FPages->GetItem(i)->ParentFontChanged();
}

void TJvCustomOutlookBar::ColorChanged() {
  TJvCustomControl::ColorChanged();
  if (!FPages) return;
  for (Integer i = 0; i < FPages->GetCount(); ++i) FPages->GetItem(i)->ParentColorChanged();
}

void TJvCustomOutlookBar::ButtonDestroying(TJvOutlookBarButton* Button) {
  TJvOutlookBarPage* p = Button->GetPage();
  if (!p || !FPages) return;
  // Keep the first shown button within the list that remains.
  const Integer remaining = p->GetButtons()->GetCount() - 1;
  // With five buttons and the last one (4) on top, removing one leaves four, and the top index
  // becomes 3. Otherwise the page would start behind its last button and look empty.
  if (p->FTopButtonIndex > 0 && p->FTopButtonIndex > remaining - 1) p->FTopButtonIndex = std::max(0, remaining - 1);
  // The editor holds a bare pointer to the edited item, so it is cleared and hidden before that
  // item is gone.
  if (FEdit && FEdit->Data == Button) {
    FEdit->Data = nullptr;
    FEdit->SetVisible(false);
  }
  // The hot and pressed indexes refer to the open page, so a button of another page cannot be
  // meant by them.
  if (p->GetIndex() != FActivePageIndex) return;
  const Integer i = Button->GetIndex();
  if (i == FHotButton || i == FPressedButton) {
    FHotButton = FPressedButton = -1;
    Invalidate();
  }
}

void TJvCustomOutlookBar::PageDestroying(TJvOutlookBarPage* Page) {
  if (!FPages) return;
  // Page indexes shift when a page goes, so all remembered ones are dropped and not just that of
  // this page.
  ResetInteraction();
  if (FPopUpObject == Page) FPopUpObject = nullptr;
  if (FEdit && FEdit->Data == Page) {
    FEdit->Data = nullptr;
    FEdit->SetVisible(false);
  }
}

// ------------------------------------------------------------------ geometry

TRect TJvCustomOutlookBar::GetPageButtonRect(Integer Index) {
  const Integer n = FPages->GetCount();
  if (Index < 0 || Index >= n) return TRect{};
  // Titles up to the open page are stacked from the top, the others from the bottom. With a client
  // height of 220, a title height of 19 and page 1 of four open, they stand at 0, 19, 182 and 201.
  const Integer P = FPageButtonHeight;
  TRect r = Rect(0, 0, GetClientWidth(), P);
  if (Index <= GetActivePageIndex())
    Offset(r, 0, P * Index);
  else
    Offset(r, 0, GetClientHeight() - (n - Index) * P);
  return r;
}

TRect TJvCustomOutlookBar::GetPageRect(Integer Index) {
  const Integer n = FPages->GetCount();
  if (Index < 0 || Index >= n) return TRect{};
  const Integer P = FPageButtonHeight;
  // The space between the title of this page and the next title, as if this page were the open
  // one. In the example above page 1 gets 38 to 182. In a bar too low for its titles the bottom
  // can come out above the top.
  return Rect(0, P * Index + P, GetClientWidth(), GetClientHeight() - (n - Index) * P + P);
}

Integer TJvCustomOutlookBar::GetButtonHeight(Integer PageIndex) {
  TEXTMETRIC tm{};
  TCanvas* mc = MeasureCanvas(GetFont());
  GetTextMetrics(mc->GetHandle(), &tm);
  // The line height of the bar's font serves as the result for a page that does not exist, and as
  // a lower limit for large buttons with images.
  Integer h = tm.tmHeight + tm.tmExternalLeading;
  if (PageIndex >= 0 && PageIndex < FPages->GetCount()) {
    TJvOutlookBarPage* p = FPages->GetItem(PageIndex);
    // A font height can be negative, which means character height without the leading, so its
    // absolute value is used.
    const Integer F = std::abs(p->GetFont()->GetHeight());
    if (p->GetButtonSize() == olbsLarge) {
      if (HasImages(FLargeImages))
        h = std::max(h, F + ImgHeight(FLargeImages) + 8);
      else
        h = F + 8;
    } else {
      if (HasImages(FSmallImages))
        h = std::max(ImgHeight(FSmallImages), F) + 4;
      else
        h = F + 4;
    }
  }
  // This is the distance from one button to the next. With a font height of 11, large images of 32
  // give 11 + 32 + 8 + 4 = 55, and small images of 16 give 16 + 4 + 4 = 24.
  return h + 4;
}

// Measures on a memory device context made at first use, so sizes can be worked out before the bar
// has a window. The canvas is shared: the next call changes its font, so results must be read
// before that.
TCanvas* TJvCustomOutlookBar::MeasureCanvas(TFont* Font) {
  if (!FMeasureCanvas) {
    FMeasureDC = CreateCompatibleDC(0);
    FMeasureCanvas = std::make_unique<TCanvas>();
    FMeasureCanvas->SetHandle(FMeasureDC);
  }
  FMeasureCanvas->SetFont(Font);
  return FMeasureCanvas.get();
}

Integer TJvCustomOutlookBar::TextWidthOf(Integer PageIndex, const AnsiString& S) {
  return MeasureCanvas(FPages->GetItem(PageIndex)->GetFont())->TextWidth(S);
}

// This is the area that takes clicks. With images it is as wide as the contents need; without them
// it spans the client width.
TRect TJvCustomOutlookBar::GetButtonRect(Integer PageIndex, Integer ButtonIndex) {
  if (PageIndex < 0 || PageIndex >= FPages->GetCount()) return TRect{};
  TJvOutlookBarPage* p = FPages->GetItem(PageIndex);
  if (ButtonIndex < 0 || ButtonIndex >= p->GetButtons()->GetCount()) return TRect{};
  const Integer H = GetButtonHeight(PageIndex);
  const Integer W = GetClientWidth();
  const AnsiString& cap = p->GetButtons()->GetItem(ButtonIndex)->GetCaption();
  TRect r;
  if (p->GetButtonSize() == olbsLarge) {
    if (HasImages(FLargeImages)) {
      // The wider of caption and image counts. In a client width of 100, a caption of 50 and an
      // image of 32 give a width of 54, starting at 23.
      const Integer w = std::max(TextWidthOf(PageIndex, cap), ImgWidth(FLargeImages)) + 4;
      r = Rect(0, 0, w, H);
      Offset(r, (W - w) / 2, 2);
    } else {
      r = Rect(0, 0, W, H + 2);
    }
  } else {
    if (HasImages(FSmallImages)) {
      r = Rect(0, 0, TextWidthOf(PageIndex, cap) + ImgWidth(FSmallImages) + 8, H);
      Offset(r, 4, 2);
    } else {
      r = Rect(0, 0, W, H + 2);
    }
  }
  // Buttons scrolled out get a place above the page area: with top index 2, button 0 lies two
  // heights above its start. Callers have to leave those out.
  Offset(r, 0, GetPageRect(PageIndex).Top + (ButtonIndex - p->GetTopButtonIndex()) * H);
  return r;
}

TRect TJvCustomOutlookBar::GetButtonFrameRect(Integer PageIndex, Integer ButtonIndex) {
  if (PageIndex < 0 || PageIndex >= FPages->GetCount()) return TRect{};
  TJvOutlookBarPage* p = FPages->GetItem(PageIndex);
  if (ButtonIndex < 0 || ButtonIndex >= p->GetButtons()->GetCount()) return TRect{};
  const Integer H = GetButtonHeight(PageIndex);
  const Integer W = GetClientWidth();
  const Integer top = GetPageRect(PageIndex).Top + (ButtonIndex - p->GetTopButtonIndex()) * H;
  if (p->GetButtonSize() == olbsLarge) {
    if (HasImages(FLargeImages)) {
      // Leaves three pixels around the image that DrawButtons paints. An image of 32 starts six
      // pixels below the button's row and the frame, 38 high, starts three below it. The two
      // places must be changed together.
      const Integer w = ImgWidth(FLargeImages) + 6, h = ImgHeight(FLargeImages) + 6;
      const Integer l = (W - w) / 2;
      return Rect(l, top + 3, l + w, top + 3 + h);
    }
    return Rect(0, top + 3, W, top + 3 + H);
  }
  if (HasImages(FSmallImages)) {
    // Here the margin is two pixels, to match the offsets for small images in DrawButtons.
    const Integer w = ImgWidth(FSmallImages) + 4, h = ImgHeight(FSmallImages) + 4;
    return Rect(4, top + 2, 4 + w, top + 2 + h);
  }
  return Rect(0, top + 2, W, top + 2 + H);
}

TRect TJvCustomOutlookBar::GetButtonTextRect(Integer PageIndex, Integer ButtonIndex) {
  TRect r = GetButtonRect(PageIndex, ButtonIndex);
  // An index out of range gives an empty rectangle, and returning it here keeps the lines below
  // from asking for a page that is not there.
  if (r == TRect{}) return r;
  TJvOutlookBarPage* p = FPages->GetItem(PageIndex);
  const Integer F = std::abs(p->GetFont()->GetHeight());
  const Integer H = GetButtonHeight(PageIndex);
  if (p->GetButtonSize() == olbsLarge) {
    if (HasImages(FLargeImages)) {
      // The caption takes a strip at the foot of the button. With height 55 and font height 11 it
      // runs from 40 to 53 below the row's start, under an image that ends at 38.
      r.Top = r.Bottom - F - 2;
      Offset(r, 0, -4);
    }
  } else if (HasImages(FSmallImages)) {
    // The image ends 6 pixels plus its width from the left, so the caption starts four pixels
    // after it.
    r.Left = ImgWidth(FSmallImages) + 10;
    r.Top = r.Top + (H - F) / 2;
    r.Bottom = r.Top + F + 2;
    r.Right = r.Left + TextWidthOf(PageIndex, p->GetButtons()->GetItem(ButtonIndex)->GetCaption()) + 4;
    // Nudges the caption up a little: with a height of 24 and a text box of 13 the shift is -11 /
    // 4, or -2 pixels.
    Offset(r, 0, ((r.Bottom - r.Top) - H) / 4);
  }
  return r;
}

namespace {
// The right and bottom edges are outside, so a point on the border of two adjoining titles belongs
// to just one of them.
bool Contains(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }
}  // namespace

// When the bar is so low that titles overlap, the one with the lower index wins.
Integer TJvCustomOutlookBar::GetPageButtonAtPos(TPoint P) {
  for (Integer i = 0; i < FPages->GetCount(); ++i)
    if (Contains(GetPageButtonRect(i), P)) return i;
  return -1;
}

Integer TJvCustomOutlookBar::GetButtonAtPos(TPoint P) {
  // Just the open page has buttons on screen. Disabled ones are found as well; the callers decide
  // what to do with them.
  const Integer a = GetActivePageIndex();
  if (a >= FPages->GetCount()) return -1;
  TJvOutlookBarPage* page = FPages->GetItem(a);
  const Integer n = page->GetButtons()->GetCount();
  if (n == 0) return -1;
  const TRect area = GetPageRect(a);
  const Integer H = GetButtonHeight(a);
  // Rectangles of scrolled-out buttons lie above the page area; they are
  // not on screen, so they take no clicks (the page buttons are there).
  for (Integer j = page->GetTopButtonIndex(); j < n; ++j) {
    const TRect r = GetButtonRect(a, j);
    // The buttons follow each other downwards, so the first one that starts below the area ends
    // the search.
    if (r.Top >= area.Bottom) break;
    if (Contains(r, P)) return j;
  }
  (void)H;
  return -1;
}

// --------------------------------------------------------------------- input

void TJvCustomOutlookBar::RedrawRect(const TRect& R, bool Erase) {
  // Before the window exists there is nothing to repaint, and asking for the handle could create
  // it.
  if (HandleAllocated()) InvalidateRect(GetHandle(), &R, Erase ? TRUE : FALSE);
}

void TJvCustomOutlookBar::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TJvCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbRight) return;
  const TPoint pt{X, Y};
  // FLastButtonIndex remembers on which title the press began, and FPressedPageBtn whether that
  // title is drawn pressed at the moment. Dragging off and back changes the second and keeps the
  // first. The page itself changes on release.
  const Integer pi = GetPageButtonAtPos(pt);
  if (pi >= 0 && FPages->GetItem(pi)->GetEnabled()) {
    if (pi != FLastButtonIndex) {
      FLastButtonIndex = pi;
      if (pi != GetActivePageIndex()) {
        FPressedPageBtn = pi;
        RedrawRect(GetPageButtonRect(pi));
      }
    }
  } else {
    if (FLastButtonIndex >= 0) RedrawRect(GetPageButtonRect(FLastButtonIndex));
    FLastButtonIndex = FPressedPageBtn = -1;
  }
  const Integer a = GetActivePageIndex();
  if (a < FPages->GetCount() && FPages->GetItem(a)->GetEnabled()) {
    const Integer bi = GetButtonAtPos(pt);
    if (bi >= 0 && FPages->GetItem(a)->GetButtons()->GetItem(bi)->GetEnabled()) {
      // The pressed index is what MouseUp compares with, so a click counts when press and release
      // meet the same button.
      FHotButton = FPressedButton = bi;
      FButtonRect = GetButtonFrameRect(a, bi);
      RedrawRect(FButtonRect);
    }
  }
}

void TJvCustomOutlookBar::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TJvCustomControl::MouseMove(Shift, X, Y);
  const TPoint pt{X, Y};
  const Integer pi = GetPageButtonAtPos(pt);
  // The title under the mouse is tracked with themes alone, because the classic drawing does not
  // show it.
  if (IsThemed() && pi != FHotPageBtn) {
    if (FHotPageBtn >= 0) RedrawRect(GetPageButtonRect(FHotPageBtn));
    FHotPageBtn = pi;
    if (pi >= 0) RedrawRect(GetPageButtonRect(pi));
  }
  // Dragged off the title: it is drawn raised again, but the press is not forgotten.
  if (FPressedPageBtn >= 0 && pi != FPressedPageBtn) {
    RedrawRect(GetPageButtonRect(FPressedPageBtn));
    FPressedPageBtn = -1;
  } else if (FLastButtonIndex >= 0 && FLastButtonIndex != GetActivePageIndex() && pi == FLastButtonIndex &&
             FPressedPageBtn != pi) {
    // Back on the title where the press began, so it is drawn pressed once more.
    FPressedPageBtn = pi;
    RedrawRect(GetPageButtonRect(pi));
  }
  const Integer a = GetActivePageIndex();
  Integer bi = GetButtonAtPos(pt);
  // A disabled button, or one on a disabled page, counts as no button and gets no frame.
  if (bi >= 0 && (!FPages->GetItem(a)->GetEnabled() || !FPages->GetItem(a)->GetButtons()->GetItem(bi)->GetEnabled()))
    bi = -1;
  if (bi >= 0) {
    if (bi != FHotButton) {
      // The old frame must be invalidated before its rectangle is replaced, or it would stay on
      // screen.
      RedrawRect(FButtonRect, true);
      FHotButton = bi;
      FButtonRect = GetButtonFrameRect(a, bi);
      RedrawRect(FButtonRect);
    }
  } else if (FHotButton >= 0) {
    FHotButton = -1;
    RedrawRect(FButtonRect, true);
    FButtonRect = TRect{};
  }
}

void TJvCustomOutlookBar::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TJvCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button == mbRight) return;
  const TPoint pt{X, Y};
  // Releasing the mouse on the title where the press began opens that page. Releasing it elsewhere
  // changes nothing.
  if (FLastButtonIndex >= 0 && FLastButtonIndex != GetActivePageIndex() &&
      GetPageButtonAtPos(pt) == FLastButtonIndex)
    SetActivePageIndex(FLastButtonIndex);  // resets the interaction state
  FLastButtonIndex = -1;
  FPressedPageBtn = -1;
  // After a page change this finds a button of the new page, but the pressed index is -1 by then,
  // so the same release cannot click it.
  const Integer bi = GetButtonAtPos(pt);
  if (bi >= 0) {
    if (bi == FPressedButton) ButtonClicked(bi);
    FHotButton = bi;
    FPressedButton = -1;
  } else {
    FHotButton = FPressedButton = -1;
  }
  RedrawRect(FButtonRect, true);
}

void TJvCustomOutlookBar::MouseEnter(TControl* AControl) {
  TJvCustomControl::MouseEnter(AControl);
  if (GetComponentState().Contains(csDesigning)) return;
  RedrawRect(FButtonRect);
}

void TJvCustomOutlookBar::MouseLeave(TControl* AControl) {
  TJvCustomControl::MouseLeave(AControl);
  if (GetComponentState().Contains(csDesigning)) return;
  RedrawRect(FButtonRect, true);
  // The rectangle is found through the index, so the repaint is asked for before the index is
  // cleared.
  if (FPressedPageBtn >= 0) RedrawRect(GetPageButtonRect(FPressedPageBtn));
  // FLastButtonIndex is kept, so a mouse that returns with the button still down can press the
  // title again.
  FPressedPageBtn = -1;
  FHotButton = -1;
  if (IsThemed() && FHotPageBtn >= 0) {
    RedrawRect(GetPageButtonRect(FHotPageBtn));
    FHotPageBtn = -1;
  }
}

void TJvCustomOutlookBar::WMContextMenu(TMessage& M) {
  // The halves are read as signed 16-bit numbers, since screen positions left of or above the main
  // monitor are negative: 0xFFFF is -1.
  TPoint pt{static_cast<int16_t>(M.LParam & 0xFFFF), static_cast<int16_t>((M.LParam >> 16) & 0xFFFF)};
  // An LParam of -1 means the menu was called from the keyboard. The point stays at (-1, -1),
  // which meets no title or button, so the bar itself becomes the object.
  if (M.LParam != -1) pt = ScreenToClient(pt);
  const Integer pi = GetPageButtonAtPos(pt);
  const Integer bi = GetButtonAtPos(pt);
  if (pi >= 0)
    FPopUpObject = FPages->GetItem(pi);
  else if (bi >= 0)
    FPopUpObject = FPages->GetItem(GetActivePageIndex())->GetButtons()->GetItem(bi);
  else
    FPopUpObject = this;
  // The menu is opened by the inherited handling, so the object has to be known before this call.
  InheritedDispatch(TJvCustomOutlookBar::StaticClass(), M);
}

void TJvCustomOutlookBar::CMDialogChar(TMessage& M) {
  if (CanFocus()) {
    const Word ch = static_cast<Word>(M.WParam);
    const Integer a = GetActivePageIndex();
    if (a < FPages->GetCount() && FPages->GetItem(a)->GetEnabled()) {
      TJvOutlookBarButtons* bs = FPages->GetItem(a)->GetButtons();
      // The buttons of the open page come before the page titles: if both use the same letter, the
      // button gets it. The first match ends the search, and the result of 1 reports the key as
      // used.
      for (Integer j = 0; j < bs->GetCount(); ++j)
        if (bs->GetItem(j)->GetEnabled() && IsAccel(ch, bs->GetItem(j)->GetCaption())) {
          ButtonClicked(j);
          M.Result = 1;
          return;
        }
    }
    for (Integer i = 0; i < FPages->GetCount(); ++i)
      if (FPages->GetItem(i)->GetEnabled() && IsAccel(ch, FPages->GetItem(i)->GetCaption())) {
        SetActivePageIndex(i);
        M.Result = 1;
        return;
      }
  }
  InheritedDispatch(TJvCustomOutlookBar::StaticClass(), M);
}

// --------------------------------------------------------------- scrolling

void TJvCustomOutlookBar::DoUpClick(TObject*) {
  const Integer a = GetActivePageIndex();
  if (a >= FPages->GetCount()) return;
  TJvOutlookBarPage* p = FPages->GetItem(a);
  if (p->GetTopButtonIndex() > 0) p->SetTopButtonIndex(p->GetTopButtonIndex() - 1);
  Invalidate();
}

void TJvCustomOutlookBar::DoDwnClick(TObject*) {
  const Integer a = GetActivePageIndex();
  if (a >= FPages->GetCount()) return;
  TJvOutlookBarPage* p = FPages->GetItem(a);
  // The last button can become the top one at most. UpdateScrollButtons hides the arrow earlier,
  // once the remaining buttons fit.
  if (p->GetTopButtonIndex() < p->GetButtons()->GetCount() - 1) p->SetTopButtonIndex(p->GetTopButtonIndex() + 1);
  Invalidate();
}

void TJvCustomOutlookBar::UpdateScrollButtons(Integer PageIndex) {
  if (PageIndex < 0 || PageIndex >= FPages->GetCount() || FPages->GetItem(PageIndex)->GetButtons()->GetCount() == 0) {
    FBtnTopScroll->SetVisible(false);
    FBtnBottomScroll->SetVisible(false);
    return;
  }
  TJvOutlookBarPage* p = FPages->GetItem(PageIndex);
  const TRect R = GetPageRect(PageIndex);
  const Integer H = GetButtonHeight(PageIndex);
  // An arrow is 16 pixels high with a margin of 4, so an area of 20 pixels or less shows none.
  const bool room = R.Bottom - 20 > R.Top;
  const bool up = room && p->GetTopButtonIndex() > 0;
  // Compares the height of the buttons from the top one on with the page area. Five buttons of 55
  // with top index 1 need 220, so an area of 144 shows the down arrow.
  const bool down = room && (p->GetButtons()->GetCount() - p->GetTopButtonIndex()) * H > R.Bottom - R.Top;
  const Integer W = GetClientWidth();
  // Placed before it is shown, so that it does not flash up at its old position.
  if (up) FBtnTopScroll->SetBounds(W - 20, R.Top + 4, 16, 16);
  if (down) FBtnBottomScroll->SetBounds(W - 20, R.Bottom - 20, 16, 16);
  FBtnTopScroll->SetVisible(up);
  FBtnBottomScroll->SetVisible(down);
  FBtnTopScroll->SetEnabled(p->GetEnabled());
  FBtnBottomScroll->SetEnabled(p->GetEnabled());
}

// -------------------------------------------------------------- caption edit

void TJvCustomOutlookBar::CMCaptionEditing(TMessage& M) {
  TObject* item = reinterpret_cast<TObject*>(M.LParam);
  TRect r{};
  AnsiString text;
  // WParam 0 means that LParam holds a button, any other value a page.
  if (M.WParam == 0) {
    auto* b = dynamic_cast<TJvOutlookBarButton*>(item);
    if (!b || b->GetPage() == nullptr || b->GetBar() != this) return;
    const Integer a = GetActivePageIndex();
    // A button on a closed page has no place on screen where the editor could stand.
    if (b->GetPage()->GetIndex() != a) return;
    r = GetButtonTextRect(a, b->GetIndex());
    // A long caption can reach beyond the client area on both sides, so the editor is cut to what
    // is visible.
    r.Left = std::max<Integer>(r.Left, 0);
    r.Right = std::min<Integer>(r.Right, GetClientWidth());
    text = b->GetCaption();
  } else {
    auto* p = dynamic_cast<TJvOutlookBarPage*>(item);
    if (!p || p->GetBar() != this) return;
    r = GetPageButtonRect(p->GetIndex());
    // Keeps the border of the title visible around the editor.
    r.Left += 2;
    r.Top += 2;
    r.Right -= 2;
    r.Bottom -= 2;
    text = p->GetCaption();
  }
  // Must be set before the editor shows, because it is handed back with the result and tells which
  // item was edited.
  FEdit->Data = item;
  FEdit->SetFont(GetFont());
  FEdit->ShowEdit(text, r);
}

void TJvCustomOutlookBar::CMCaptionEditAccept(TMessage& M) {
  auto* ed = reinterpret_cast<TJvOutlookBarEdit*>(M.WParam);
  TObject* item = reinterpret_cast<TObject*>(M.LParam);
  // The item is compared before it is used. If it was destroyed during the edit, Data is null by
  // now and the message is dropped.
  if (ed != FEdit || item == nullptr || item != FEdit->Data) return;
  AnsiString newText = FEdit->GetText();
  bool allow = true;
  if (auto* b = dynamic_cast<TJvOutlookBarButton*>(item)) {
    // The handler can refuse the new caption through allow, and then the old one stays.
    if (OnEditButton) OnEditButton(this, newText, b->GetIndex(), allow);
    if (allow) b->SetCaption(newText);
  } else if (auto* p = dynamic_cast<TJvOutlookBarPage*>(item)) {
    if (OnEditPage) OnEditPage(this, newText, p->GetIndex(), allow);
    if (allow) p->SetCaption(newText);
  }
}

// ------------------------------------------------------------------ painting

void TJvCustomOutlookBar::Paint() {
  if (GetComponentState().Contains(csDestroying)) return;
  TCanvas* c = GetCanvas();
  c->SetFont(GetFont());
  c->GetBrush()->SetColor(GetColor());
  c->GetBrush()->SetStyle(bsSolid);
  if (FPages->GetCount() == 0) {
    TRect r = GetClientRect();
    if (FThemedBackground && IsThemed()) {
      // One pixel wider on both sides, which moves the side edges of the themed background out of
      // sight.
      InflateRect(&r, 1, 0);
      GetThemeServices()->DrawElement(c->GetHandle(),
                                      TThemeServices::GetElementDetails(TThemedToolBar::ttbToolBarRoot), r);
    } else if (CustomDrawStage(r, odsBackground, -1, false, false)) {
      c->FillRect(r);
    }
    // No page is open, so both arrows are hidden.
    UpdateScrollButtons(-1);
    return;
  }
  SetBkMode(c->GetHandle(), TRANSPARENT);
  // The order matters: the last button of the page may reach below its area, and the lower titles
  // are painted afterwards to cover that part.
  const Integer i = DrawTopPages();
  if (i >= 0) DrawCurrentPage(i);
  DrawBottomPages(i + 1);
}

void TJvCustomOutlookBar::DrawPageButtonBackground(TRect R, Integer Index) {
  TCanvas* c = GetCanvas();
  if (IsThemed()) {
    // A title at rest uses the theme's hot look, and a title under the mouse or held down uses the
    // pressed one.
    const TThemedToolBar state = Index == FPressedPageBtn || Index == FHotPageBtn ? TThemedToolBar::ttbButtonPressed
                                                                                : TThemedToolBar::ttbButtonHot;
    const TThemedElementDetails d = TThemeServices::GetElementDetails(state);
    if (FBorderStyle == bsSingle) {
      GetThemeServices()->DrawElement(c->GetHandle(), d, R);
    } else {
      TRect wide = R;
      // Without a border of the bar, the element is drawn one pixel larger and clipped to the
      // title, so that its own edges do not show.
      InflateRect(&wide, 1, 1);
      GetThemeServices()->DrawElement(c->GetHandle(), d, wide, &R);
    }
    // DrawPageButton writes the caption in the colour left here, so the background has to be drawn
    // first.
    c->GetFont()->SetColor(GetThemeServices()->GetTextColor(d));
    return;
  }
  c->GetBrush()->SetColor(clBtnFace);
  c->GetBrush()->SetStyle(bsSolid);
  c->FillRect(R);
}

Integer TJvCustomOutlookBar::DrawTopPages() {
  if (GetComponentState().Contains(csDestroying)) return -1;
  const Integer n = FPages->GetCount();
  const Integer a = GetActivePageIndex();
  TRect r = GetPageButtonRect(0);
  for (Integer i = 0; i < n; ++i) {
    // A title painted by the handler still takes up its height, so the rectangle moves on in both
    // cases.
    if (CustomDrawStage(r, odsPageButton, i, i == FPressedPageBtn, false)) {
      DrawPageButtonBackground(r, i);
      DrawPageButton(r, i, i == FPressedPageBtn);
    }
    Offset(r, 0, FPageButtonHeight);
    // The open page is the last title of the upper stack. Its index tells Paint which page to draw
    // and where the lower titles begin.
    if (i == a) return i;
  }
  // With no pages this is -1, which Paint takes as no page to draw.
  return n - 1;
}

void TJvCustomOutlookBar::DrawBottomPages(Integer StartIndex) {
  if (GetComponentState().Contains(csDestroying)) return;
  const Integer n = FPages->GetCount();
  if (n == 0) return;
  // Works upwards from the bottom edge. If the last page is open, StartIndex equals the count and
  // nothing is drawn.
  TRect r = GetPageButtonRect(n - 1);
  for (Integer i = n - 1; i >= StartIndex; --i) {
    if (CustomDrawStage(r, odsPageButton, i, i == FPressedPageBtn, false)) {
      DrawPageButtonBackground(r, i);
      DrawPageButton(r, i, i == FPressedPageBtn);
    }
    Offset(r, 0, -FPageButtonHeight);
  }
}

void TJvCustomOutlookBar::DrawPageButton(TRect R, Integer Index, bool Pressed) {
  TCanvas* c = GetCanvas();
  TJvOutlookBarPage* p = FPages->GetItem(Index);
  const bool single = FBorderStyle == bsSingle;
  // Frame3D shrinks the rectangle by the width it draws, so the caption below is laid out inside
  // the frame. A bar with a border gets two frames, one without gets a single one.
  if (Pressed) {
    if (single) {
      Frame3D(c, R, cl3DDkShadow, clBtnHighlight, 1);
      Frame3D(c, R, clBtnShadow, clBtnFace, 1);
    } else {
      Frame3D(c, R, clBtnShadow, clBtnHighlight, 1);
    }
  } else if (single) {
    Frame3D(c, R, clBtnHighlight, cl3DDkShadow, 1);
    Frame3D(c, R, clBtnFace, clBtnShadow, 1);
  } else {
    Frame3D(c, R, clBtnHighlight, clBtnShadow, 1);
  }
  Integer imgW = 0;
  // Decides both the drawing and the indent of the caption, so an index outside the list leaves no
  // gap.
  const bool hasImage = FPageImages && p->GetImageIndex() >= 0 && p->GetImageIndex() < ImgCount(FPageImages);
  if (hasImage) {
    imgW = ImgWidth(FPageImages);
    ImgDraw(FPageImages, c, 4, R.Top + 1, p->GetImageIndex(), p->GetEnabled());
  }
  UINT fmt = 0;
  switch (p->GetAlignment()) {
    case taLeftJustify:
      // Measured from the inner edge of the frame: an image of 16 puts the caption at 24, none
      // puts it at 4.
      R.Left += hasImage ? imgW + 8 : 4;
      fmt = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
      break;
    case taRightJustify:
      if (hasImage) R.Left += imgW + 8;
      R.Right -= 4;
      fmt = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;
      break;
    default:
      if (hasImage) R.Left += imgW + 4;
      fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
      break;
  }
  fmt |= DT_END_ELLIPSIS;
  Offset(R, 0, -1);
  const AnsiString& cap = p->GetCaption();
  const TColor saved = c->GetFont()->GetColor();
  SetBkMode(c->GetHandle(), TRANSPARENT);
  if (!p->GetEnabled()) {
    TRect r2 = R;
    // A white copy one pixel right and down under the grey text gives the engraved look of a
    // disabled caption.
    Offset(r2, 1, 1);
    c->GetFont()->SetColor(clWhite);
    DrawText(c->GetHandle(), cap.c_str(), static_cast<int>(cap.size()), &r2, fmt);
    c->GetFont()->SetColor(clGrayText);
    DrawText(c->GetHandle(), cap.c_str(), static_cast<int>(cap.size()), &R, fmt);
  } else {
    DrawText(c->GetHandle(), cap.c_str(), static_cast<int>(cap.size()), &R, fmt);
  }
  c->GetFont()->SetColor(saved);
}

void TJvCustomOutlookBar::DrawCurrentPage(Integer PageIndex) {
  if (PageIndex < 0 || PageIndex >= FPages->GetCount()) return;
  TCanvas* c = GetCanvas();
  TJvOutlookBarPage* p = FPages->GetItem(PageIndex);
  const TColor savedBrush = c->GetBrush()->GetColor();
  c->GetBrush()->SetColor(p->GetColor());
  c->SetFont(GetFont());
  const TRect area = GetPageRect(PageIndex);
  // A handler that returns false replaces the background alone; the buttons are still drawn over
  // it.
  if (CustomDrawStage(area, odsPage, PageIndex, false, false)) {
    TGraphic* picture = p->GetPicture()->GetGraphic();
    if (picture && !picture->GetEmpty()) {
      // The picture tiles the page area through a brush bitmap.
      TBitmap tile;
      tile.SetSize(picture->GetWidth(), picture->GetHeight());
      tile.GetCanvas()->Draw(0, 0, picture);
      c->GetBrush()->SetPatternBitmap(tile.GetHandle());
      c->FillRect(area);
      // The brush must give up the pattern before the tile goes out of scope, because the bitmap
      // ends with it.
      c->GetBrush()->SetPatternBitmap(0);
    } else if (p->GetColor() == clDefault && FThemedBackground && IsThemed()) {
      GetThemeServices()->DrawElement(
          c->GetHandle(), TThemeServices::GetElementDetails(TThemedExplorerBar::tebHeaderBackgroundNormal), area);
    } else {
      TColor col = p->GetColor();
      // A page with the default colour shows the bar's own.
      if (col == clDefault) col = GetColor();
      c->GetBrush()->SetColor(col);
      c->GetBrush()->SetStyle(bsSolid);
      c->FillRect(area);
    }
  }
  // The frame goes under the buttons, so image and caption stay on top of it. With no hot button
  // the index is -1 and nothing is drawn.
  DrawButtonFrame(PageIndex, FHotButton, FPressedButton);
  DrawButtons(PageIndex);
  c->GetBrush()->SetColor(savedBrush);
  c->GetBrush()->SetStyle(bsClear);
  SetBkMode(c->GetHandle(), TRANSPARENT);
  // Done with each drawing of the page, so the arrows follow scrolling, resizing and changes to
  // the buttons without calls of their own.
  UpdateScrollButtons(PageIndex);
}

void TJvCustomOutlookBar::DrawButtons(Integer PageIndex) {
  TJvOutlookBarPage* p = FPages->GetItem(PageIndex);
  TJvOutlookBarButtons* bs = p->GetButtons();
  if (bs->GetCount() == 0) return;
  TCanvas* c = GetCanvas();
  const TColor savedPen = c->GetPen()->GetColor();
  c->GetBrush()->SetStyle(bsClear);
  const TRect area = GetPageRect(PageIndex);
  const Integer H = GetButtonHeight(PageIndex);
  const TColor pageColour = p->GetColor() == clDefault ? GetColor() : p->GetColor();
  // Themed, text takes the theme's colour for toolbar buttons.
  const bool themed = IsThemed();
  const TColor themeText =
      themed ? GetThemeServices()->GetTextColor(TThemeServices::GetElementDetails(TThemedToolBar::ttbButtonNormal))
             : clNone;
  for (Integer j = p->GetTopButtonIndex(); j < bs->GetCount(); ++j) {
    TJvOutlookBarButton* b = bs->GetItem(j);
    const TRect R = GetButtonRect(PageIndex, j);
    // The rows run downwards, so all later ones are out of sight too. A button that starts inside
    // the area is drawn whole.
    if (R.Top >= area.Bottom) break;
    c->SetFont(p->GetFont());
    if (themed) c->GetFont()->SetColor(themeText);
    if (b->GetDown()) {
      // Replaces the page font together with the theme's colour, so a pushed button is written in
      // DownFont's own colour.
      c->SetFont(p->GetDownFont());
      // Passing the index twice makes the frame count as pressed, whatever the mouse is doing.
      DrawButtonFrame(PageIndex, j, j);
    }
    if (CustomDrawStage(R, odsButton, j, j == FHotButton, b->GetDown())) {
      const bool enabled = p->GetEnabled() && b->GetEnabled();
      TRect tr = GetButtonTextRect(PageIndex, j);
      UINT fmt;
      if (p->GetButtonSize() == olbsLarge) {
        if (FLargeImages)
          ImgDraw(FLargeImages, c, R.Left + (Width(R) - ImgWidth(FLargeImages)) / 2, R.Top + 4, b->GetImageIndex(),
                  enabled);
        fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS;
      } else {
        if (FSmallImages) ImgDraw(FSmallImages, c, R.Left + 2, R.Top + 2, b->GetImageIndex(), enabled);
        // Takes back four pixels on each side of the caption. DT_NOCLIP lets the text run past the
        // narrowed rectangle.
        tr.Left += 4;
        tr.Right -= 4;
        fmt = DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS | DT_NOCLIP | DT_EDITCONTROL;
      }
      const TColor saved = c->GetFont()->GetColor();
      // Grey text would vanish on a page of the same grey, so the button face colour is used
      // there. Both are turned into RGB first, because system colours are stored as names and not
      // as values.
      if (!enabled)
        c->GetFont()->SetColor(ColorToRGB(pageColour) == ColorToRGB(clGrayText) ? clBtnFace : clGrayText);
      const AnsiString& cap = b->GetCaption();
      DrawText(c->GetHandle(), cap.c_str(), static_cast<int>(cap.size()), &tr, fmt);
      c->GetFont()->SetColor(saved);
    }
    (void)H;
  }
  c->SetFont(GetFont());
  c->GetPen()->SetColor(savedPen);
}

void TJvCustomOutlookBar::DrawButtonFrame(Integer PageIndex, Integer ButtonIndex, Integer PressedIndex) {
  if (PageIndex < 0 || PageIndex >= FPages->GetCount()) return;
  TJvOutlookBarPage* p = FPages->GetItem(PageIndex);
  // A button scrolled out has its rectangle above the page area, where the frame would be drawn
  // over the titles.
  if (ButtonIndex < 0 || ButtonIndex >= p->GetButtons()->GetCount() || ButtonIndex < p->GetTopButtonIndex()) return;
  TRect r = GetButtonFrameRect(PageIndex, ButtonIndex);
  // Sunken while the mouse holds it and also while the button is pushed in.
  const bool down = ButtonIndex == PressedIndex || p->GetButtons()->GetItem(ButtonIndex)->GetDown();
  if (!CustomDrawStage(r, odsButtonFrame, ButtonIndex, true, down)) return;
  if (IsThemed()) {
    GetThemeServices()->DrawElement(
        GetCanvas()->GetHandle(),
        TThemeServices::GetElementDetails(down ? TThemedToolBar::ttbButtonPressed : TThemedToolBar::ttbButtonHot), r);
  } else if (down) {
    // Dark at the top left and light at the bottom right looks sunken; the other branch swaps the
    // two colours for a raised look.
    Frame3D(GetCanvas(), r, clBlack, clWhite, 1);
  } else {
    Frame3D(GetCanvas(), r, clWhite, clBlack, 1);
  }
}

namespace {
// This unit has no registered name of its own: the record carries our source
// file's name with a neutral revision and date.
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("outlook_bar.cpp"));
}  // namespace
