#pragma once
// The list view as far as this program needs it: a windowed control that
// actions link to (`TListViewActionLink`). It keeps no items or columns,
// since no window of the program shows one; it paints its client area in
// the window colour within a sunken edge.
// UI thread only.

#include "platform/ui/controls.h"

class TCustomListView : public TCustomControl {
  VELTO_CLASS(TCustomListView, TCustomControl)
 public:
  explicit TCustomListView(TComponent* AOwner);

 protected:
  void CreateParams(TCreateParams& Params) override;
  TActionLinkClass GetActionLinkClass() const override;
};

class TListView : public TCustomListView {
  VELTO_CLASS(TListView, TCustomListView)
 public:
  using TCustomListView::TCustomListView;
};
