/*
 * Sets up a list view as a tab stop in the window colour, 250 by 150 with a sunken client edge,
 * and names the link class that connects it to actions.
 */
#include "platform/ui/list_view.h"

#include "platform/ui/actions.h"

TCustomListView::TCustomListView(TComponent* AOwner) : TCustomControl(AOwner) {
  FParentColor = false;
  FColor = clWindow;
  FTabStop = true;
  SetBounds(0, 0, 250, 150);
}

void TCustomListView::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.ExStyle |= WS_EX_CLIENTEDGE;
}

TActionLinkClass TCustomListView::GetActionLinkClass() const { return ActionLinkClassOf<TListViewActionLink>(); }
