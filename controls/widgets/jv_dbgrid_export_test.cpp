/*
 * Checks that a data grid is exported to one exact HTML page, and that the helpers behind the
 * export convert font sizes, colours, text and table-format names. The fixture builds a form that
 * owns the dataset, the grid and the exporter, and gives the exporter a file of its own. Page
 * tests add records, run ExportGrid and compare the bytes read back with kHead, the expected rows
 * and kTail. The helper tests at the end use neither the fixture nor a file.
 */
#include "controls/widgets/jv_dbgrid_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/classes/form_reader.h"
#include "platform/db/vector_dataset.h"
#include "platform/os/registry.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"

namespace {

void SetFont(TFont* F, const char* Name, Integer Size, TFontStyles Style, TColor Color) {
  F->SetName(Name);
  F->SetSize(Size);
  F->SetStyle(Style);
  F->SetColor(Color);
}

// A grid of four columns over (id, name): id; name hidden; name; a column
// without a field. Fonts and colours are set so that the page is literal.
class HtmlExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    RegistryStandIn::Clear();
    // The columns below ask for Helv while kHead expects MS Sans Serif, so the substitution must
    // be in place before the export runs.
    RegistryStandIn::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                               "Helv", "MS Sans Serif");
    // The objects below take the form as their owner, so TearDown has only the form to delete.
    form = new TForm(nullptr, 0);
    ds = new TVectorDataSet(form);
    ds->GetFieldDefs()->Add("id", ftInteger);
    ds->GetFieldDefs()->Add("name", ftString, 20);
    ds->Open();
    src = new TDataSource(form);
    src->SetDataSet(ds);
    grid = new TDBGrid(form);
    grid->SetDataSource(src);
    TDBGridColumns* cols = grid->GetColumns();
    TColumn* c0 = cols->Add();
    c0->SetFieldName("id");
    SetFont(c0->GetFont(), "Arial", 10, TFontStyles{fsBold}, clRed);
    c0->SetColor(clWhite);
    c0->SetAlignment(taRightJustify);
    c0->GetTitle()->SetCaption("Id");
    SetFont(c0->GetTitle()->GetFont(), "Arial", 12, TFontStyles{fsBold, fsItalic}, clBlue);
    c0->GetTitle()->SetColor(clYellow);
    TColumn* c1 = cols->Add();
    c1->SetFieldName("name");
    // A hidden column gives no cell but keeps its index: the next column is styled as Column2, and
    // no Column1 appears in the page.
    c1->SetVisible(false);
    TColumn* c2 = cols->Add();
    c2->SetFieldName("name");
    // Two decorations at once must end up in a single TEXT-DECORATION entry, "underline
    // line-through".
    SetFont(c2->GetFont(), "Helv", 8, TFontStyles{fsUnderline, fsStrikeOut}, clBlack);
    c2->SetColor(clSilver);
    c2->SetAlignment(taCenter);
    // The angle brackets must reach the page as &lt; and &gt;.
    c2->GetTitle()->SetCaption("Name <x>");
    SetFont(c2->GetTitle()->GetFont(), "Helv", 9, TFontStyles{}, clBlack);
    c2->GetTitle()->SetColor(clSilver);
    // Without a field there is no value to show, so each cell of this column is expected as
    // &nbsp;.
    TColumn* c3 = cols->Add();
    SetFont(c3->GetFont(), "Arial", 10, TFontStyles{}, clBlack);
    c3->SetColor(clWhite);
    c3->SetAlignment(taLeftJustify);
    c3->GetTitle()->SetCaption("Empty");
    SetFont(c3->GetTitle()->GetFont(), "Arial", 10, TFontStyles{}, clBlack);
    c3->GetTitle()->SetColor(clWhite);
    exp = new TJvDBGridHTMLExport(form);
    exp->SetGrid(grid);
    exp->SetDocTitle("Grid & Co");
    // One file per test and process: ctest runs the tests side by side.
    path = ::testing::TempDir() + "jv_html_export_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(::getpid()) + ".html";
    exp->SetFileName(path);
  }
  void TearDown() override {
    // Deleting the form also frees the exporter, so nothing of the fixture still refers to the
    // file when it is removed.
    delete form;
    std::remove(path.c_str());
    RegistryStandIn::Clear();
  }
  std::string FileText() {
    // Binary mode keeps the \r\n pairs as written, since the expected texts spell them out.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // The page up to the first data row. Each style line ends with its own line break and the header
  // template adds another after them, hence the empty line before </style>. The titles set no
  // alignment and are expected with that of their column. Title sizes are HTML steps, so 12 points
  // become 3 and 9 points become 2.
  const std::string kHead =
      "<html><head><title>Grid &amp; Co</title>\r\n"
      "<style type=text/css>\r\n"
      ".Column0 {FONT-FAMILY: Arial; FONT-SIZE: 10pt; FONT-WEIGHT: bold;  TEXT-ALIGN: right; COLOR: #ff0000; "
      "BACKGROUND: #ffffff;}\r\n"
      ".Column2 {FONT-FAMILY: MS Sans Serif; FONT-SIZE: 8pt; TEXT-DECORATION: underline line-through;  TEXT-ALIGN: "
      "center; COLOR: #000000; BACKGROUND: #c0c0c0;}\r\n"
      ".Column3 {FONT-FAMILY: Arial; FONT-SIZE: 10pt;  TEXT-ALIGN: left; COLOR: #000000; BACKGROUND: #ffffff;}\r\n"
      "\r\n"
      "</style>\r\n"
      "</head><body>\r\n"
      "<table width=\"90%\" border=\"1\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
      "<tr><th bgcolor=\"#ffff00\" align=\"right\"><font face=\"Arial\" color=\"#0000ff\" size=\"3\"><i><b>Id</b></i>"
      "</font></th><th bgcolor=\"#c0c0c0\" align=\"center\"><font face=\"MS Sans Serif\" color=\"#000000\" "
      "size=\"2\">Name &lt;x&gt;</font></th><th bgcolor=\"#ffffff\" align=\"left\"><font face=\"Arial\" "
      "color=\"#000000\" size=\"2\">Empty</font></th></tr>\r\n";
  const std::string kTail = "</table>\r\n</body></html>\r\n";

  TForm* form = nullptr;
  TVectorDataSet* ds = nullptr;
  TDataSource* src = nullptr;
  TDBGrid* grid = nullptr;
  TJvDBGridHTMLExport* exp = nullptr;
  std::string path;
};

// Silent is on by default, which the failure test relies on. <#TITLE> and #STYLE are the places
// that the export fills, as kHead shows.
TEST_F(HtmlExportTest, DefaultsOfTheExporter) {
  TJvDBGridHTMLExport e(nullptr);
  EXPECT_EQ(e.GetCaption(), "Exporting to HTML...");
  EXPECT_EQ(e.GetDocTitle(), "Grid to HTML Export");
  EXPECT_TRUE(e.GetIncludeColumnHeader());
  EXPECT_TRUE(e.GetSilent());
  EXPECT_EQ(e.GetHeader()->GetTextStr(),
            "<html><head><title><#TITLE></title>\r\n<style type=text/css>\r\n#STYLE\r\n</style>\r\n"
            "</head><body>\r\n");
  EXPECT_EQ(e.GetFooter()->GetTextStr(), "</body></html>\r\n");
}

TEST_F(HtmlExportTest, EmptyDatasetGivesHeaderTitleRowAndFooter) {
  ASSERT_TRUE(exp->ExportGrid()) << exp->GetLastExceptionMessage();
  EXPECT_EQ(FileText(), kHead + kTail);
}

TEST_F(HtmlExportTest, RowsWithNullsEmptyTextsAndColumnGapsAreWrittenExactly) {
  ds->AppendRecord({Variant(1), Variant("x&y")});
  ds->AppendRecord({Variant(2), Variant()});
  ds->AppendRecord({Variant(3), Variant("")});
  // Moves to the second record, so that the check at the end can tell a restored position from one
  // left at either end.
  ds->First();
  ds->Next();
  ASSERT_TRUE(exp->ExportGrid()) << exp->GetLastExceptionMessage();
  const std::string rows =
      "<tr><td class=\"column0\">1</td><td class=\"column2\">x&amp;y</td><td class=\"column3\">&nbsp;</td></tr>\r\n"
      "<tr><td class=\"column0\">2</td><td class=\"column2\">&nbsp;</td><td class=\"column3\">&nbsp;</td></tr>\r\n"
      "<tr><td class=\"column0\">3</td><td class=\"column2\">&nbsp;</td><td class=\"column3\">&nbsp;</td></tr>\r\n";
  EXPECT_EQ(FileText(), kHead + rows + kTail);
  EXPECT_EQ(ds->FieldByName("id")->GetAsInteger(), 2) << "the dataset returns to its record";
}

TEST_F(HtmlExportTest, ProgressCanStopTheExportAndTheHeaderRowCanBeLeftOut) {
  for (int i = 1; i <= 5; ++i) ds->AppendRecord({Variant(i), Variant("n")});
  std::vector<Integer> positions;
  // Max is the number of records. Positions 0 and 1 let the export go on and 2 stops it after two
  // rows; the closing call still reports 5, and a stopped export counts as a success.
  exp->OnProgress = [&](TObject*, Integer Min, Integer Max, Integer Position, const AnsiString& Text, bool& Go) {
    EXPECT_EQ(Min, 0);
    EXPECT_EQ(Max, 5);
    EXPECT_EQ(Text, "Exporting to HTML...");
    positions.push_back(Position);
    Go = Position < 2;
  };
  exp->SetIncludeColumnHeader(false);
  ASSERT_TRUE(exp->ExportGrid());
  EXPECT_EQ(positions, (std::vector<Integer>{0, 1, 2, 5}));
  const std::string text = FileText();
  EXPECT_EQ(text.find("<th"), std::string::npos);
  size_t n = 0;
  // With the title row left out, each <tr> found is a data row.
  for (size_t p = text.find("<tr>"); p != std::string::npos; p = text.find("<tr>", p + 1)) ++n;
  EXPECT_EQ(n, 2u);
}

TEST_F(HtmlExportTest, FailuresAreReportedSilentlyOrRaised) {
  int told = 0;
  exp->OnException = [&](TObject*) { ++told; };
  // Without a grid the export cannot start. While silent it returns false, calls OnException once
  // and keeps the message.
  exp->SetGrid(nullptr);
  EXPECT_FALSE(exp->ExportGrid());
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(exp->GetLastExceptionMessage().empty());
  // When not silent, the same failure leaves ExportGrid as an exception.
  exp->SetSilent(false);
  EXPECT_THROW(exp->ExportGrid(), Exception);
}

TEST(HtmlExportHelpers, FontSizesColoursAndEscapes) {
  // The pairs sit on both sides of each step, such as 17 giving 4 and 18 giving 5. A negative size
  // counts by its magnitude, so -12 gives the same as 12.
  const std::pair<Integer, Integer> sizes[] = {{1, 1},  {8, 1},  {9, 2},  {10, 2}, {11, 3}, {12, 3}, {-12, 3},
                                               {13, 4}, {17, 4}, {18, 5}, {23, 5}, {24, 6}, {35, 6}, {36, 7}};
  for (auto [pt, html] : sizes) EXPECT_EQ(widgets::HtmlFontSize(pt), html) << pt;
  EXPECT_EQ(widgets::HtmlColor(clRed), "ff0000");
  // TColor holds red in its lowest byte, so 0x123456 has red 56, green 34 and blue 12, and HTML
  // wants red first.
  EXPECT_EQ(widgets::HtmlColor(TColor(0x123456)), "563412");
  // The single quote is expected to pass unchanged.
  EXPECT_EQ(widgets::HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
}

// A component with a property of the table-format type, as a form names it.
class TTableFormatHolder : public TComponent {
  VELTO_CLASS(TTableFormatHolder, TComponent)
 public:
  using TComponent::TComponent;
  Integer Format = 16;
  static void DescribeClass(TClassBuilder<TTableFormatHolder>& c) {
    // The type information ties the plain Integer to the identifiers, so that the reader can
    // accept a name for it.
    c.Property("Format", &TTableFormatHolder::Format).Type(TypeInfoTJvTableFormat()).Default(16);
  }
};

TEST(HtmlExportHelpers, TableFormatIdentifiersStandFor16To23) {
  const TIdentToInt toInt = FindIdentToInt(TypeInfoTJvTableFormat());
  const TIntToIdent toIdent = FindIntToIdent(TypeInfoTJvTableFormat());
  ASSERT_TRUE(toInt);
  ASSERT_TRUE(toIdent);
  for (Integer n = 1; n <= 8; ++n) {
    const std::string name = "wdTableFormatGrid" + std::to_string(n);
    Integer v = 0;
    EXPECT_TRUE(toInt(name, v)) << name;
    // The names are numbered from 1 and the values from 16, so wdTableFormatGrid3 is 18.
    EXPECT_EQ(v, 15 + n);
    std::string back;
    EXPECT_TRUE(toIdent(15 + n, back));
    EXPECT_EQ(back, name);
  }
  Integer v = 0;
  std::string name;
  EXPECT_TRUE(toInt("WDTABLEFORMATGRID3", v));  // identifiers ignore case
  EXPECT_EQ(v, 18);
  // One step past either end must be refused: name 9, and the values 15 and 24.
  EXPECT_FALSE(toInt("wdTableFormatGrid9", v));
  EXPECT_FALSE(toIdent(15, name));
  EXPECT_FALSE(toIdent(24, name));
  // A form resource names the value by its identifier.
  TTableFormatHolder holder(nullptr);
  // The expected 22 is 15 + 7 and differs from the initial 16, so it can only come from the text.
  TReader::ReadRootComponent(&holder, "object Holder: TTableFormatHolder\n  Format = wdTableFormatGrid7\nend\n");
  EXPECT_EQ(holder.Format, 22);
}

}  // namespace
