#pragma once
// TJvFormAutoSize: scales every control of its form in proportion when the
// form is resized, by taking over the form's OnResize and chaining to the
// handler that was there before. Inactive (the default) it only chains.
//
// UI thread only. Invariant: while the component has a form, the form's
// OnResize is the component's handler; destruction gives the form back the
// handler it had before the takeover.

#include "controls/base/jv_component.h"
#include "platform/ui/forms.h"

class TJvFormAutoSize : public TJvComponent {
  VELTO_CLASS(TJvFormAutoSize, TJvComponent)
 public:
  explicit TJvFormAutoSize(TComponent* AOwner);
  ~TJvFormAutoSize() override;

  bool Active = false;
  void FormResize(TObject* Sender);
  TCustomForm* GetForm() const { return FForm; }

  static void DescribeClass(TClassBuilder<TJvFormAutoSize>& c) {
    c.Property("Active", &TJvFormAutoSize::Active).Default(false);
  }

 private:
  TCustomForm* FForm = nullptr;
  TNotifyEvent FSavedOnResize;
  Integer FLastWidth = 0, FLastHeight = 0;
};
