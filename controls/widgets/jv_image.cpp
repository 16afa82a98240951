/*
 * Keeps the pictures for the mouse states apart from the one on display, which belongs to the base
 * class. SetState copies a state's picture into the displayed one and changes FState only when
 * that picture has something to show. Mouse handlers ask for a state and then compare FState with
 * it to learn whether it was taken. Where it was not, ClickCycle goes back to the picture that the
 * click count calls for.
 */
#include "controls/widgets/jv_image.h"

#include "platform/classes/class_registry.h"
#include "platform/ui/bitmap.h"

namespace {

bool HasPicture(const TPicture* P) {
  const TGraphic* g = P ? P->GetGraphic() : nullptr;
  return g && g->GetWidth() > 0;
}

}  // namespace

// -------------------------------------------------------------- TJvPictures

TJvPictures::TJvPictures() {
  for (auto& p : FPics) {
    p = std::make_unique<TPicture>();
    // Edits made directly to a picture, not just those through the setters, reach the owner this
    // way.
    p->OnChange = TNotifyEvent(this, &TJvPictures::PictureChanged);
  }
}

TJvPictures::~TJvPictures() {
  // The handler is detached first so that nothing a picture does while being destroyed calls back
  // into this object.
  for (auto& p : FPics) p->OnChange = {};
}

void TJvPictures::DescribeClass(TClassBuilder<TJvPictures>& c) {
  c.Property("PicEnter", &TJvPictures::GetPicEnter, &TJvPictures::SetPicEnter);
  c.Property("PicClicked1", &TJvPictures::GetPicClicked1, &TJvPictures::SetPicClicked1);
  c.Property("PicClicked2", &TJvPictures::GetPicClicked2, &TJvPictures::SetPicClicked2);
  c.Property("PicDown", &TJvPictures::GetPicDown, &TJvPictures::SetPicDown);
}

bool TJvPictures::AnySet() const {
  for (const auto& p : FPics)
    if (p->GetGraphic()) return true;
  return false;
}

void TJvPictures::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TJvPictures*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // Each picture reports its own change, so one Assign can raise OnChange several times.
  for (int i = 0; i < 4; ++i) FPics[i]->Assign(src->FPics[i].get());
}

void TJvPictures::PictureChanged(TObject*) {
  if (OnChange) OnChange(this);
}

// ----------------------------------------------------------------- TJvImage

TJvImage::TJvImage(TComponent* AOwner)
    : TJvExImage(AOwner), FPicture(std::make_unique<TPicture>()), FPictures(std::make_unique<TJvPictures>()) {
  FPicture->OnChange = TNotifyEvent(this, &TJvImage::PicturesChanged);
  FPictures->OnChange = TNotifyEvent(this, &TJvImage::PicturesChanged);
}

TJvImage::~TJvImage() {
  FPicture->OnChange = {};
  FPictures->OnChange = {};
}

void TJvImage::DescribeClass(TClassBuilder<TJvImage>& c) {
  PublishJvExProperties(c);
  c.Property("Picture", &TJvImage::GetPicture, &TJvImage::SetPicture);
  c.Property("Pictures", &TJvImage::GetPictures, &TJvImage::SetPictures);
  c.Property("State", &TJvImage::GetState, &TJvImage::SetState).Default(stDefault);
  c.Property("OnStateChanged", &TJvImage::OnStateChanged);
}

void TJvImage::SetPicture(TPicture* Value) { FPicture->Assign(Value); }

TPicture* TJvImage::StatePicture(TPicState S) const {
  switch (S) {
    case stDefault: return FPicture.get();
    case stEntered: return FPictures->GetPicEnter();
    case stClicked1: return FPictures->GetPicClicked1();
    case stClicked2: return FPictures->GetPicClicked2();
    default: return FPictures->GetPicDown();
  }
}

void TJvImage::SetState(TPicState Value) {
  TPicture* p = StatePicture(Value);
  if (HasPicture(p)) {
    TJvExImage::GetPicture()->Assign(p);
    FState = Value;
  }
  // Runs for a refused state as well, so a handler has to read State to learn what is shown.
  if (OnStateChanged) OnStateChanged(this);
}

// A change of the picture being shown shows the new one at once.
void TJvImage::PicturesChanged(TObject*) {
  TPicture* p = StatePicture(FState);
  // In the default state an empty picture is copied too, so that clearing Picture clears the
  // display. In other states the old image stays.
  if (HasPicture(p) || FState == stDefault) TJvExImage::GetPicture()->Assign(p);
}

// Shows the picture for the current count without counting, so MouseUp and MouseLeave can call it
// to restore the display. With FClicks = 1 it shows PicClicked1 again.
void TJvImage::ClickCycle() {
  switch (FClicks) {
    case 0: SetState(stDefault); break;
    case 1:
    case 2: {
      const TPicState want = FClicks == 1 ? stClicked1 : stClicked2;
      SetState(want);
      // SetState leaves FState alone when the picture is missing, which is how the gap is noticed.
      if (FState != want) {
        FClicks = 0;
        SetState(stDefault);
      }
      break;
    }
    default:
      SetState(stDefault);
      FClicks = 0;
      break;
  }
}

void TJvImage::Click() {
  TJvExImage::Click();
  // Counted before the cycle runs, so the first click arrives there as 1.
  ++FClicks;
  ClickCycle();
}

void TJvImage::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TJvExImage::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) SetState(stDown);
}

void TJvImage::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TJvExImage::MouseUp(Button, Shift, X, Y);
  // A click state that is already showing must not be replaced by PicEnter.
  if (FState == stClicked1 || FState == stClicked2) return;
  if (X > 0 && X < GetWidth() && Y > 0 && Y < GetHeight()) {
    SetState(stEntered);
    // Without a PicEnter the control would keep showing the pressed picture, so the click count
    // decides instead.
    if (FState != stEntered) ClickCycle();
  } else {
    ClickCycle();
  }
}

void TJvImage::MouseEnter(TControl* AControl) {
  if (!InState(csDesigning) && !FMouseOver && FPictures->AnySet()) SetState(stEntered);
  TJvExImage::MouseEnter(AControl);
}

void TJvImage::MouseLeave(TControl* AControl) {
  if (FPictures->AnySet()) ClickCycle();
  TJvExImage::MouseLeave(AControl);
}

bool TJvImage::HitTest(Integer X, Integer Y) {
  TGraphic* g = TJvExImage::GetPicture()->GetGraphic();
  auto* b = dynamic_cast<TBitmap*>(g);
  // With state pictures set, the inherited test decides for every point. Otherwise a bitmap's
  // pixels in its transparent colour let the mouse through.
  if (FPictures->AnySet() || !b || !GetTransparent()) return TJvExImage::HitTest(X, Y);
  if (X >= 0 && Y >= 0 && X < b->GetWidth() && Y < b->GetHeight() &&
      b->GetCanvas()->GetPixel(X, Y) == b->GetTransparentColor())
    return false;
  return TJvExImage::HitTest(X, Y);
}

void RegisterJvImageClasses() {
  RegisterClasses({TJvImage::StaticClass(), TJvPictures::StaticClass()});
}
