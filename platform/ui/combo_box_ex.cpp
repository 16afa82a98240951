#include "platform/ui/combo_box_ex.h"

#include "platform/ui/actions.h"
#include "platform/ui/gdi.h"

TCustomComboBoxEx::TCustomComboBoxEx(TComponent* AOwner) : TCustomControl(AOwner) {
  FParentColor = false;
  FColor = clWindow;
  FTabStop = true;
  SetBounds(0, 0, 145, 22);
}

void TCustomComboBoxEx::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomComboBoxEx::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  const int button = GetSystemMetrics(SM_CXVSCROLL);
  TRect field{r.Left, r.Top, r.Right - button, r.Bottom};
  c->GetBrush()->SetColor(FColor);
  c->FillRect(field);
  c->GetFont()->Assign(GetFont());
  TRect text = field;
  InflateRect(&text, -2, 0);
  DrawText(c->GetHandle(), FText.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The drop-down button: a raised face with a small arrow.
  TRect b{r.Right - button, r.Top, r.Right, r.Bottom};
  c->GetBrush()->SetColor(clBtnFace);
  c->FillRect(b);
  DrawEdge(c->GetHandle(), &b, EDGE_RAISED, BF_RECT);
  const LONG cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2;
  const TPoint arrow[3] = {{cx - 3, cy - 1}, {cx + 4, cy - 1}, {cx, cy + 3}};
  c->GetBrush()->SetColor(clBtnText);
  c->GetPen()->SetColor(clBtnText);
  Polygon(c->GetHandle(), arrow, 3);
}

TActionLinkClass TCustomComboBoxEx::GetActionLinkClass() const { return ActionLinkClassOf<TComboBoxExActionLink>(); }

void TCustomComboBoxEx::CMTextChanged(TMessage& M) {
  InheritedDispatch(TCustomComboBoxEx::StaticClass(), M);
  Invalidate();
}
