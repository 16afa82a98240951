#pragma once
// `TXPManifest`: the component that asks for the system's themed look of
// the common controls. This platform draws one look for every control, so
// placing it changes nothing; it exists so that forms that carry it load.

#include "platform/classes/component.h"

class TXPManifest : public TComponent {
  VELTO_CLASS(TXPManifest, TComponent)
 public:
  using TComponent::TComponent;
};
