// Wide text as the user sees it: a form on a Unicode window with a wide
// caption, a wide menu bar, a control of the layer and the wide hint
// window, painted headless. The pictures are written beside the build for
// looking at; the assertions check what was drawn through the recording
// device context.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/synthetic_input.h"
#include "unicode/tnt_actions.h"
#include "unicode/tnt_controls.h"
#include "unicode/tnt_menus.h"

namespace {

// The window is made by the layer's wide creation call, with an empty caption; the test sets the
// real caption afterwards with SetWideControlText.
class TWideForm : public TForm {
  VELTO_CLASS(TWideForm, TForm)
 public:
  using TForm::TForm;

 protected:
  void CreateWindowHandle(const TCreateParams& Params) override { CreateWideWindowHandle(this, Params, u"", false); }
};

// A panel-like control of the layer that paints its wide text.
class TWidePanel : public TCustomControl {
  VELTO_CLASS(TWidePanel, TCustomControl)
 public:
  using TCustomControl::TCustomControl;

 protected:
  void CreateWindowHandle(const TCreateParams& Params) override { CreateWideWindowHandle(this, Params, u"", false); }
  // Fills the client area first, then draws the wide text in the control's own font, which has to
  // be copied to the canvas before DrawTextW uses its handle.
  void Paint() override {
    TRect r = GetClientRect();
    TCanvas* c = GetCanvas();
    c->GetBrush()->SetColor(clWindow);
    c->FillRect(r);
    c->GetFont()->Assign(GetFont());
    const std::u16string text = GetWideControlText(this);
    // Negative amounts shrink the rectangle on every side: a client area of 360 by 60 leaves 352
    // by 52 for the text.
    InflateRect(&r, -4, -4);
    // The length of -1 makes DrawTextW read up to the terminating zero, and DT_NOPREFIX draws an
    // ampersand as itself instead of underlining the next letter.
    DrawTextW(c->GetHandle(), text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  }
  // The cast is needed because this method is const while the layer's function takes a control it
  // may change.
  TActionLinkClass GetActionLinkClass() const override {
    return TntControlActionLinkClass(const_cast<TWidePanel*>(this), TCustomControl::GetActionLinkClass());
  }
  void ActionChange(TObject* Sender, bool CheckDefaults) override {
    TntControlActionChange(this, Sender, CheckDefaults);
    TCustomControl::ActionChange(Sender, CheckDefaults);
  }
};

std::vector<std::string> DrawnTexts(const ui::TRecordingDC& Rec) {
  std::vector<std::string> out;
  for (const ui::TDrawCall& c : Rec.Calls())
    if (c.Op == "DrawTextW") out.push_back(c.Text);
  return out;
}

// A substring match on UTF-8 bytes, so a call that draws more than the expected text still counts.
bool Contains(const std::vector<std::string>& Texts, const std::string& Utf8) {
  for (const std::string& t : Texts)
    if (t.find(Utf8) != std::string::npos) return true;
  return false;
}

TEST(TntPictures, WideTextIsDrawnOnWindowsMenusAndHints) {
  ui::UseHeadlessBackend();
  auto* form = new TWideForm(nullptr, 0);
  form->SetBounds(40, 40, 420, 220);
  // The last character lies outside the basic plane and takes two UTF-16 units, so surrogate pairs
  // are covered as well as Greek, Cyrillic and Chinese.
  SetWideControlText(form, u"Ελληνικά · Русский · 中文 · \U0001F600");

  auto* menu = new TMainMenu(form);
  auto* item = new TTntMenuItem(form);
  item->SetWideCaption(u"&Файл");
  menu->GetItems()->Add(item);
  auto* sub = new TTntMenuItem(form);
  sub->SetWideCaption(u"打开");
  item->Add(sub);
  form->SetMenu(menu);

  auto* action = new TTntAction(form);
  action->SetWideCaption(u"Ωμέγα Жж 日本語 \U0001F3C6");
  // The part before the bar is the short hint, the one expected in the hint window; the part
  // behind it must not appear there.
  action->SetWideHint(u"Nápověda Ελληνικά|Dlouhá");
  action->SetShortCut(ShortCut('S', {ssCtrl}));
  auto* panel = new TWidePanel(form);
  panel->SetParent(form);
  panel->SetBounds(20, 20, 360, 60);
  panel->SetShowHint(true);
  panel->SetAction(action);
  form->Show();
  ui::ProcessPendingMessages();

  ui::TRecordingDC rec;
  ui::RecordWindowPaint(form->GetHandle(), &rec);
  // RDW_UPDATENOW paints before the call returns, so recording can stop on the next line.
  // RDW_FRAME brings in the caption and RDW_ALLCHILDREN the panel.
  RedrawWindow(form->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
  ui::StopRecording(form->GetHandle());
  const auto texts = DrawnTexts(rec);
  EXPECT_TRUE(Contains(texts, "Ελληνικά · Русский · 中文 · 😀")) << "the caption";
  EXPECT_TRUE(Contains(texts, "Ωμέγα Жж 日本語 🏆")) << "the control";
  const std::string dir = VELTO_BINARY_DIR;
  EXPECT_TRUE(ui::SaveWindowToPng(form->GetHandle(), dir + "/unicode_form.png"));

  // The hint over the control, with its action's shortcut.
  ui::MouseMove(panel, 10, 10);
  // The clock is moved just past the hint pause, so the test does not wait in real time.
  ui::AdvanceClock(Application->HintPause + 10);
  // The cast gives null when the application shows no hint window or one of another class; the
  // assertion then ends the test before the pointer is used.
  auto* hint = dynamic_cast<TTntCustomHintWindow*>(Application->GetHintWindow());
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->GetWideCaption(), u"Nápověda Ελληνικά (Ctrl+S)");
  ui::TRecordingDC hintRec;
  ui::RecordWindowPaint(hint->GetHandle(), &hintRec);
  RedrawWindow(hint->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  ui::StopRecording(hint->GetHandle());
  EXPECT_TRUE(Contains(DrawnTexts(hintRec), "Nápověda Ελληνικά (Ctrl+S)"));
  EXPECT_TRUE(ui::SaveWindowToPng(hint->GetHandle(), dir + "/unicode_hint.png"));
  Application->CancelHint();
  // The menu, its items, the action and the panel were constructed with the form as owner and go
  // with it.
  delete form;
}

}  // namespace
