/*
 * Gives extended combo boxes their own kind of action link.
 */
#include "platform/ui/combo_box_ex.h"

#include "platform/ui/actions.h"

TActionLinkClass TCustomComboBoxEx::GetActionLinkClass() const { return ActionLinkClassOf<TComboBoxExActionLink>(); }
