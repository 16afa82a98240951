#include "platform/ui/printers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/test_support.h"

namespace {

std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int Count(const std::string& S, const std::string& What) {
  int n = 0;
  for (size_t p = S.find(What); p != std::string::npos; p = S.find(What, p + 1)) ++n;
  return n;
}

TEST(Printer, PagesGoIntoAPdfFileOfA4Paper) {
  const os_test::TScratchDir dir("velto_printer");
  const std::string path = dir / "test.pdf";
  TPrinter* p = Printer();
  p->FileName = path;
  p->Title = "Tabulka fotbalu";
  p->SetResolution(150);
  EXPECT_EQ(p->GetPageWidth(), 1240);  // 210 mm at 150 dpi
  EXPECT_EQ(p->GetPageHeight(), 1754);
  EXPECT_EQ(GetDeviceCaps(p->GetHandle(), LOGPIXELSY), 150);
  EXPECT_EQ(GetDeviceCaps(p->GetHandle(), TECHNOLOGY), DT_RASPRINTER);
  p->BeginDoc();
  EXPECT_THROW(p->BeginDoc(), EPrinter);
  TCanvas* c = p->GetCanvas();
  // 10 points are 21 pixels at 150 dpi.
  EXPECT_EQ(c->GetFont()->GetHeight(), -21);
  c->TextOut(100, 100, "Po\xF8" "ad\xED 1. Sparta");
  c->Rectangle(100, 200, 600, 400);
  p->NewPage();
  EXPECT_EQ(p->GetPageNumber(), 2);
  c->TextOut(100, 100, "Strana 2");
  p->EndDoc();
  EXPECT_FALSE(p->GetPrinting());
  const std::string pdf = ReadFile(path);
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_EQ(Count(pdf, "/Type /Page\n") + Count(pdf, "/Type /Page "), 2) << "two pages";
  // Drawn as shapes and text, not as a picture of the page.
  EXPECT_EQ(pdf.find("/Subtype /Image"), std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 595.2"), std::string::npos);
  std::filesystem::remove(path);
  // Landscape swaps the paper; an abort leaves no file.
  p->SetOrientation(poLandscape);
  EXPECT_EQ(p->GetPageWidth(), 1754);
  p->BeginDoc();
  p->Abort();
  EXPECT_TRUE(p->GetAborted());
  EXPECT_FALSE(std::filesystem::exists(path));
  p->SetOrientation(poPortrait);
  // A file that cannot be written is an error, not a silent success.
  p->FileName = "/nonexistent-folder/x.pdf";
  EXPECT_THROW(p->BeginDoc(), EFCreateError);
  EXPECT_FALSE(p->GetPrinting());
  p->FileName.clear();
  p->SetResolution(96);
}

}  // namespace
