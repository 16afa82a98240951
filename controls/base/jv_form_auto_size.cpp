/*
 * Scales a form's controls in proportion when the form's size changes. The constructor finds the
 * form, records its size and puts FormResize in place of the form's OnResize handler. While
 * Active, FormResize multiplies control bounds by the new size over the recorded one, then records
 * the new size as the base for the next event. The earlier handler is called last, so it sees the
 * controls already scaled.
 */
#include "controls/base/jv_form_auto_size.h"

#include <cmath>

#include "controls/base/util/unit_versioning.h"
#include "platform/ui/application.h"

namespace {

TCustomForm* FormOf(TComponent* Owner) {
  if (auto* f = dynamic_cast<TCustomForm*>(Owner)) return f;
  if (auto* c = dynamic_cast<TControl*>(Owner)) return GetParentForm(c);
  return nullptr;
}

// Banker's rounding, as the platform's Round does.
Integer RoundEven(double v) { return static_cast<Integer>(std::nearbyint(v)); }

// Walks up the ancestor chain by class name, so a descendant of TButton counts too; FormResize
// moves such controls but keeps their size.
bool IsButton(TControl* c) {
  for (TClass k = c->ClassType(); k; k = k->Parent)
    if (k->Name == "TButton") return true;
  return false;
}

}  // namespace

TJvFormAutoSize::TJvFormAutoSize(TComponent* AOwner) : TJvComponent(AOwner) {
  Active = false;
  FForm = FormOf(AOwner);
  if (FForm) {
    FLastWidth = FForm->GetWidth();
    FLastHeight = FForm->GetHeight();
    FSavedOnResize = FForm->OnResize;
    FForm->OnResize = TNotifyEvent(this, &TJvFormAutoSize::FormResize);
  }
}

TJvFormAutoSize::~TJvFormAutoSize() {
  // The form gets its own handler back (only when ours is still in place).
  if (FForm && FForm->OnResize == TNotifyEvent(this, &TJvFormAutoSize::FormResize))
    FForm->OnResize = FSavedOnResize;
  FForm = nullptr;
}

void TJvFormAutoSize::FormResize(TObject* Sender) {
  if (!FForm) FForm = FormOf(GetOwner());
  if (Active && FForm) {
    // A recorded zero cannot serve as a divisor, so such an event scales nothing and only records
    // the new size.
    if (FLastWidth != 0 && FLastHeight != 0) {
      const double kx = static_cast<double>(FForm->GetWidth()) / FLastWidth;
      const double ky = static_cast<double>(FForm->GetHeight()) / FLastHeight;
      for (Integer i = 0; i < FForm->GetComponentCount(); ++i) {
        auto* c = dynamic_cast<TControl*>(FForm->GetComponent(i));
        if (!c) continue;
        if (!IsButton(c)) {
          c->SetWidth(RoundEven(c->GetWidth() * kx));
          c->SetHeight(RoundEven(c->GetHeight() * ky));
        }
        c->SetLeft(RoundEven(c->GetLeft() * kx));
        c->SetTop(RoundEven(c->GetTop() * ky));
      }
    }
    FLastWidth = FForm->GetWidth();
    FLastHeight = FForm->GetHeight();
  }
  if (FSavedOnResize) FSavedOnResize(Sender);
}

namespace {
// The unit's registered name and revision; its date is a neutral one of ours.
const util::TUnitVersionRegistration gUnit(util::NamedUnitVersion("JvFormAutoSize", "1.10"));
}  // namespace
