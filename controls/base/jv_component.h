#pragma once
// The plain bases of the library's own controls and components; they add no
// behaviour of their own.

#include "controls/base/jv_ex_controls.h"

class TJvComponent : public TComponent {
  VELTO_CLASS(TJvComponent, TComponent)
 public:
  using TComponent::TComponent;
};

class TJvCustomControl : public TJvExCustomControl {
  VELTO_CLASS(TJvCustomControl, TJvExCustomControl)
 public:
  using TJvExCustomControl::TJvExCustomControl;
};

class TJvWinControl : public TJvExPubWinControl {
  VELTO_CLASS(TJvWinControl, TJvExPubWinControl)
 public:
  using TJvExPubWinControl::TJvExPubWinControl;
};
