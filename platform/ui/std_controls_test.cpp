#include "platform/ui/std_controls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/edit_keys_test_util.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/group_boxes.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/wide_window_api.h"

namespace {

class EditFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    form = new TForm(nullptr, 0);
    form->SetBounds(0, 0, 300, 200);
    edit = new TEdit(form);
    edit->SetParent(form);
    memo = new TMemo(form);
    memo->SetParent(form);
    memo->SetTop(40);
    form->Show();
    edit->SetFocus();
    ui::ProcessPendingMessages();
  }
  void TearDown() override { delete form; }
  void Type(const char* s) {
    for (; *s; ++s) ui::TypeChar(*s);
  }
  TForm* form = nullptr;
  TEdit* edit = nullptr;
  TMemo* memo = nullptr;
};

TEST_F(EditFixture, TypingSelectionKeysAndTheClipboard) {
  int changes = 0;
  edit->OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  Type("hello");
  EXPECT_EQ(edit->GetText(), "hello");
  EXPECT_EQ(changes, 5);
  ui_test::ExpectCutPasteAndUndoKeys(*edit);
  edit->SetMaxLength(6);
  Type("abc");
  EXPECT_EQ(edit->GetText().size(), 6u);
  edit->SetReadOnly(true);
  Type("q");
  EXPECT_EQ(edit->GetText().size(), 6u);
  // The messages the library controls send.
  edit->Perform(EM_SETSEL, 1, 3);
  EXPECT_EQ(edit->GetSelStart(), 1);
  EXPECT_EQ(edit->GetSelLength(), 2);
}

TEST_F(EditFixture, MemoLinesReturnsAndLineMessages) {
  memo->SetFocus();
  Type("one");
  ui::PressKey(VK_RETURN, {}, '\r');
  Type("two");
  EXPECT_EQ(memo->GetText(), "one\r\ntwo");
  ASSERT_EQ(memo->GetLines()->GetCount(), 2);
  EXPECT_EQ(memo->GetLines()->Get(1), "two");
  ui::PressKey(VK_UP);
  EXPECT_EQ(memo->GetCaretPos(), (TPoint{3, 0}));
  EXPECT_EQ(memo->Perform(EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(memo->Perform(EM_LINEINDEX, 1, 0), 5);
  EXPECT_EQ(memo->Perform(EM_LINEFROMCHAR, 6, 0), 1);
  memo->GetLines()->Insert(0, "zero");
  EXPECT_EQ(memo->GetText(), "zero\r\none\r\ntwo");
  memo->SetSelLength(0);
  memo->SetSelStart(0);
  EXPECT_EQ(memo->GetSelStart(), 0);
}

TEST(Label, DrawsItsCaptionWithTheAlignmentFlags) {
  ui::UseHeadlessBackend();
  TForm f(nullptr, 0);
  f.SetBounds(0, 0, 200, 100);
  auto* l = new TLabel(&f);
  l->SetParent(&f);
  l->SetAutoSize(false);
  l->SetBounds(10, 10, 150, 20);
  l->Alignment = taCenter;
  l->SetCaption("&Jm\xE9no");
  f.Show();
  ui::TRecordingDC rec;
  ui::RecordWindowPaint(f.GetHandle(), &rec);
  f.Invalidate();
  ui::UpdateAllWindows();
  ui::StopRecording(f.GetHandle());
  auto calls = rec.CallsOf("DrawText");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().Text, "&Jm\xC3\xA9no");
  EXPECT_EQ(calls.back().Flags & (DT_CENTER | DT_NOPREFIX), DT_CENTER);
  ASSERT_EQ(calls.back().Lines.size(), 1u);
  EXPECT_EQ(calls.back().Lines[0].Prefix, 0);  // the J is underlined
}

// Texts the code page cannot hold: each control keeps the UTF-16 text
// beside its best-fit Text, draws and measures it, and a form's window
// carries it as its title.
TEST(WideText, ControlsShowAndMeasureTheirUtf16Text) {
  ui::UseHeadlessBackend();
  TForm f(nullptr, 0);
  f.SetBounds(0, 0, 400, 200);
  auto* label = new TLabel(&f);
  label->SetParent(&f);
  label->SetBounds(10, 10, 10, 10);
  label->SetAutoSize(true);
  auto* button = new TButton(&f);
  button->SetParent(&f);
  button->SetBounds(10, 40, 120, 25);
  auto* box = new TGroupBox(&f);
  box->SetParent(&f);
  box->SetBounds(10, 80, 200, 60);
  const WideString russian = u"Загрузка файлов", chinese = u"确定(&O)", title = u"Мастер обновления";
  label->SetWideText(russian);
  button->SetWideText(chinese);
  box->SetWideText(u" " + russian + u" ");
  f.SetWideText(title);
  // Text keeps the best-fit form: '?' where the code page has nothing.
  EXPECT_EQ(label->GetCaption(), "???????? ??????");
  EXPECT_EQ(button->GetCaption(), "??(&O)");
  EXPECT_TRUE(label->HasWideText());
  EXPECT_EQ(label->GetWideText(), russian);
  f.Show();
  char16_t shown[64] = {};
  DefWindowProcW(f.GetHandle(), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(shown));
  EXPECT_EQ(WideString(shown), title);  // the window, made after the text was set, has it too

  ui::TRecordingDC rec;
  ui::RecordWindowPaint(f.GetHandle(), &rec);
  RedrawWindow(f.GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  ui::UpdateAllWindows();
  ui::StopRecording(f.GetHandle());
  std::vector<std::string> drawn;
  for (const ui::TDrawCall& c : rec.CallsOf("DrawTextW"))
    if (c.Lines.size() == 1) drawn.push_back(c.Lines[0].Text);
  for (const char* t : {"Загрузка файлов", "确定(O)", " Загрузка файлов "})
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), t), drawn.end()) << t << "\n" << rec.Dump();
  // The label's size is its UTF-16 text's: the same as the text measured.
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, label->GetFont()->GetHandle());
  TRect measured{0, 0, 0, 0};
  DrawTextW(dc, russian.c_str(), -1, &measured, DT_CALCRECT | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  EXPECT_EQ(label->GetWidth(), measured.Width());

  // Code page text drops the wide one; a wide text the code page holds is
  // plain Text; a best-fit letter stands for one it lacks.
  label->SetCaption("Jm\xE9no");
  EXPECT_FALSE(label->HasWideText());
  EXPECT_EQ(label->GetWideText(), u"Jméno");
  label->SetWideText(u"Čeština");
  EXPECT_FALSE(label->HasWideText());
  EXPECT_EQ(label->GetCaption(), "\xC8" "e\x9Atina");
  label->SetWideText(u"Ābols");
  EXPECT_EQ(label->GetCaption(), "Abols");
  EXPECT_EQ(label->GetWideText(), u"Ābols");
  // A new wide text with the same best-fit form still changes what shows.
  label->SetWideText(u"Жbols");
  label->SetWideText(u"Шbols");
  EXPECT_EQ(label->GetCaption(), "?bols");
  EXPECT_EQ(label->GetWideText(), u"Шbols");
  f.SetWideText(u"Jiný titulek");
  DefWindowProcW(f.GetHandle(), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(shown));
  EXPECT_EQ(WideString(shown), u"Jiný titulek");
}

TEST(WideText, MessageBoxWCarriesBothForms) {
  ui::UseHeadlessBackend();
  ui::TDialogRequest seen;
  ui::TDialogResponder old = ui::SetDialogResponder([&](const ui::TDialogRequest& r) {
    seen = r;
    return IDNO;
  });
  EXPECT_EQ(MessageBoxW(0, u"Обновление не завершено.\nПрервать?", u"Ошибка", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(seen.WideText, u"Обновление не завершено.\nПрервать?");
  EXPECT_EQ(seen.WideCaption, u"Ошибка");
  EXPECT_EQ(seen.Caption, "??????");
  EXPECT_EQ(seen.Buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(seen.Type, mtConfirmation);
  ui::SetDialogResponder(old);
}

// A push button shows the focus while it has it: the one that loses it to
// another button is drawn again without its focus rectangle and frame.
TEST(Button, LosingTheFocusRepaintsItWithoutTheFocusLook) {
  ui::UseHeadlessBackend();
  TForm f(nullptr, 0);
  f.SetBounds(0, 0, 300, 100);
  auto* first = new TButton(&f);
  first->SetParent(&f);
  first->SetBounds(10, 10, 75, 25);
  auto* second = new TButton(&f);
  second->SetParent(&f);
  second->SetBounds(100, 10, 75, 25);
  f.Show();
  ui::Click(first, 30, 12);
  ui::UpdateAllWindows();
  ASSERT_TRUE(first->Focused());
  for (auto [from, to] : {std::pair{first, second}, std::pair{second, first}}) {
    ui::TRecordingDC rec;
    ui::RecordWindowPaint(from->GetHandle(), &rec);
    ui::Click(to, 30, 12);
    ui::UpdateAllWindows();
    ui::StopRecording(from->GetHandle());
    ASSERT_TRUE(to->Focused());
    EXPECT_FALSE(rec.CallsOf("FillRect").empty()) << "the button that lost the focus is drawn again";
    EXPECT_TRUE(rec.CallsOf("DrawFocusRect").empty()) << rec.Dump();
    EXPECT_TRUE(rec.CallsOf("FrameRect").empty()) << rec.Dump();
  }
}

TEST(Image, APictureInAFormResourceLoadsAndAutoSizes) {
  ui::UseHeadlessBackend();
  RegisterUiClasses();
  TBitmap b;
  b.SetSize(7, 5);
  TForm src(nullptr, 0);
  src.SetName("ImgForm");
  auto* img = new TImage(&src);
  img->SetName("Image1");
  img->SetParent(&src);
  img->SetAutoSize(true);
  img->GetPicture()->SetGraphic(&b);
  EXPECT_EQ(img->GetWidth(), 7);
  std::string text = TWriter::WriteComponentRes(&src);
  ASSERT_NE(text.find("Picture.Data = {"), std::string::npos) << text;
  TForm back(nullptr, 0);
  TReader::ReadRootComponent(&back, text);
  auto* img2 = dynamic_cast<TImage*>(back.FindComponent("Image1"));
  ASSERT_NE(img2, nullptr);
  EXPECT_TRUE(dynamic_cast<TBitmap*>(img2->GetPicture()->GetGraphic()));
  EXPECT_EQ(img2->GetWidth(), 7);
  EXPECT_EQ(img2->GetHeight(), 5);
}

}  // namespace
