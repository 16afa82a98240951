/*
 * Builds a form from resource text and checks that the registered library classes are created with
 * the properties given there. The test registers the library classes, the form class and the
 * resource, creates the form, and then inspects the controls through the form's fields or by name.
 */
#include "controls/base/jv_controls_base.h"

#include <gtest/gtest.h>

#include "controls/base/jv_form_auto_size.h"
#include "controls/base/jv_page_control.h"
#include "controls/base/jv_scroll_text.h"
#include "platform/classes/form_reader.h"
#include "platform/ui/application.h"

namespace {

// The splash window's scrolling text and the main window's page control
// and auto-size component, as their form resources set them.
class TResSplash : public TForm {
  VELTO_CLASS(TResSplash, TForm)
 public:
  using TForm::TForm;
  // These start as null and are filled by the form reader under the names registered in
  // DescribeClass.
  TJvScrollText* JvScrollText1 = nullptr;
  TJvPageControl* JvPageControl1 = nullptr;
  TTabSheet* TabSheet2 = nullptr;
  static void DescribeClass(TClassBuilder<TResSplash>& c) {
    c.Field("JvScrollText1", &TResSplash::JvScrollText1);
    c.Field("JvPageControl1", &TResSplash::JvPageControl1);
    c.Field("TabSheet2", &TResSplash::TabSheet2);
  }
};

// Characters outside ASCII are written as codes: #225 and #237 are the bytes E1 and ED expected in
// the caption below.
const char* kResource = R"(object ResSplash: TResSplash
  Left = 0
  Top = 0
  ClientHeight = 425
  ClientWidth = 539
  object JvScrollText1: TJvScrollText
    Left = 8
    Top = 8
    Width = 300
    Height = 120
    Alignment = taCenter
    Items.Strings = (
      'V E L T O si'
      ''
      'program pro pomoc'
      'se s'#225'zen'#237'm')
    Active = True
    BackgroundColor = clWhite
    Font.Color = clWindowText
    Font.Height = -13
    Font.Name = 'MS Sans Serif'
    Font.Style = []
  end
  object JvPageControl1: TJvPageControl
    Left = 8
    Top = 140
    Width = 400
    Height = 250
    ActivePage = TabSheet2
    object TabSheet1: TTabSheet
      Caption = 'V'#253'sledky NBA'
    end
    object TabSheet2: TTabSheet
      Caption = 'Tabulka fotbalu'
    end
  end
  object JvFormAutoSize1: TJvFormAutoSize
  end
end
)";

TEST(ControlsBase, FormResourcesCreateTheLibraryControls) {
  // The three registrations must come before Create, which looks up both the classes and the
  // resource.
  RegisterControlsBaseClasses();
  RegisterClass(TResSplash::StaticClass());
  RegisterFormResource("TResSplash", kResource);
  auto* form = TCustomForm::Create<TResSplash>(nullptr);
  ASSERT_NE(form->JvScrollText1, nullptr);
  TJvScrollText* s = form->JvScrollText1;
  EXPECT_TRUE(s->GetActive());
  EXPECT_EQ(s->GetItems()->Count(), 4);
  // The items are joined with CR LF and the empty second item survives as a blank line.
  EXPECT_EQ(s->GetInnerText()->GetCaption(), "V E L T O si\r\n\r\nprogram pro pomoc\r\nse s\xE1zen\xEDm");
  EXPECT_EQ(s->GetInnerText()->GetAlignment(), taCenter);
  EXPECT_EQ(s->GetInnerText()->GetColor(), clWhite);
  EXPECT_EQ(s->GetInnerText()->GetFont()->GetHeight(), -13);
  // Delay and direction are absent from the resource, so these are the control's defaults.
  EXPECT_EQ(s->GetDelay(), 50u);
  EXPECT_EQ(s->GetScrollDirection(), drFromBottom);
  ASSERT_NE(form->JvPageControl1, nullptr);
  EXPECT_EQ(form->JvPageControl1->GetPageCount(), 2);
  EXPECT_EQ(form->JvPageControl1->GetActivePage(), form->TabSheet2);
  auto* sizer = dynamic_cast<TJvFormAutoSize*>(form->FindComponent("JvFormAutoSize1"));
  ASSERT_NE(sizer, nullptr);
  EXPECT_EQ(sizer->GetForm(), form);
  EXPECT_FALSE(sizer->Active);
  // The form was created without an owner, so the test has to free it.
  delete form;
}

}  // namespace
