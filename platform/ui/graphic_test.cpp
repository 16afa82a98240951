/*
 * Tests how a picture finds the class for its data, how classes join and leave the registry, and
 * who owns a graphic that is assigned. A minimal graphic that merely keeps its raw bytes stands
 * for a class from outside the platform. The registry is shared by the whole process, so the test
 * that registers this class also removes it again.
 */
#include "platform/ui/graphic.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/rtl/memory_stream.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/icon.h"
#include "platform/ui/jpeg_image.h"

namespace {

// A graphic class of a later library: registered by extension and
// signature, as the GIF and animated-cursor classes do.
class TTestGraphic : public TGraphic {
  VELTO_CLASS(TTestGraphic, TGraphic)
 public:
  std::string Bytes;
  void LoadFromStream(TStream& S) override {
    // Takes the rest of the stream from the current position, so the signature bytes are kept too;
    // TPicture rewinds after looking at them.
    Bytes.resize(static_cast<std::size_t>(S.GetSize() - S.GetPosition()));
    S.ReadBuffer(Bytes.data(), static_cast<Integer>(Bytes.size()));
  }
  void SaveToStream(TStream& S) override { S.WriteBuffer(Bytes.data(), static_cast<Integer>(Bytes.size())); }
  bool GetEmpty() const override { return Bytes.empty(); }
  Integer GetWidth() const override { return 1; }
  Integer GetHeight() const override { return 1; }
  void SetWidth(Integer) override {}
  void SetHeight(Integer) override {}
  void Draw(TCanvas*, const TRect&) override {}
  // TPicture::SetGraphic copies by creating an empty graphic and calling Assign on it, so a class
  // needs this to be copied with its data.
  void Assign(TPersistent* Source) override {
    if (auto* t = dynamic_cast<TTestGraphic*>(Source)) Bytes = t->Bytes;
    else TGraphic::Assign(Source);
  }
};

void Fill(TMemoryStream& s, const std::string& bytes) {
  s.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // Writing leaves the position at the end, where a load would find nothing to read.
  s.SetPosition(0);
}

TEST(Picture, StreamsFindTheirClassBySignature) {
  TBitmap b;
  b.SetSize(3, 2);
  TMemoryStream bmp;
  b.SaveToStream(bmp);
  bmp.SetPosition(0);
  TPicture p;
  p.LoadFromStream(bmp);
  EXPECT_TRUE(dynamic_cast<TBitmap*>(p.GetGraphic()));
  EXPECT_EQ(p.GetWidth(), 3);

  TJPEGImage j;
  j.Assign(&b);
  TMemoryStream jpg;
  j.SaveToStream(jpg);
  jpg.SetPosition(0);
  p.LoadFromStream(jpg);
  EXPECT_TRUE(dynamic_cast<TJPEGImage*>(p.GetGraphic()));

  TMemoryStream junk;
  Fill(junk, "nothing we know");
  EXPECT_THROW(p.LoadFromStream(junk), EInvalidGraphic);
}

TEST(Picture, LaterClassesRegisterAndUnregister) {
  TPicture::RegisterFileFormat("tst", "Test pictures", TTestGraphic::StaticClass());
  TPicture::RegisterSignature(TTestGraphic::StaticClass(), {{0, "TST1"}});
  Word fmt = RegisterClipboardFormat("Test Picture");
  // Clipboard format names ignore case, so the second call returns the number already given out.
  EXPECT_EQ(RegisterClipboardFormat("test picture"), fmt);
  TPicture::RegisterClipboardFormat(fmt, TTestGraphic::StaticClass());
  EXPECT_EQ(TPicture::FindExtension("TST"), TTestGraphic::StaticClass());
  EXPECT_NE(TPicture::GraphicFilter(nullptr).find("Test pictures (*.tst)|*.tst"), std::string::npos);
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(fmt));

  TMemoryStream s;
  Fill(s, "TST1 payload");
  TPicture p;
  int changes = 0;
  p.OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  p.LoadFromStream(s);
  auto* g = dynamic_cast<TTestGraphic*>(p.GetGraphic());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Bytes, "TST1 payload");
  // The graphic's OnChange is connected only after it has loaded, so one load means one
  // notification, from Replace.
  EXPECT_EQ(changes, 1);

  std::string path = ::testing::TempDir() + "picture_test.tst";
  p.SaveToFile(path);
  TPicture q;
  // This load goes by the file's extension, not by the signature as the stream load above did.
  q.LoadFromFile(path);
  EXPECT_EQ(dynamic_cast<TTestGraphic*>(q.GetGraphic())->Bytes, "TST1 payload");
  std::remove(path.c_str());

  TPicture::UnregisterGraphicClass(TTestGraphic::StaticClass());
  EXPECT_EQ(TPicture::FindExtension("tst"), nullptr);
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(fmt));
  try {
    // No such file is needed, since the extension is rejected before anything is opened.
    q.LoadFromFile("x.tst");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Unknown picture file extension (.tst)");
  }
}

TEST(Picture, HoldsCopiesAndConvertsOnRequest) {
  TBitmap b;
  b.SetSize(4, 4);
  TPicture p;
  p.SetGraphic(&b);
  EXPECT_NE(p.GetGraphic(), &b);
  // Resizing the original to 9 by 9 must leave the picture's copy at 4.
  b.SetSize(9, 9);
  EXPECT_EQ(p.GetWidth(), 4);
  TIcon* icon = p.GetIcon();  // a bitmap is replaced by an empty icon
  EXPECT_TRUE(icon->GetEmpty());
  TPicture other;
  // The copy is an icon even though the source icon is empty, because the class is taken from the
  // graphic and not from its data.
  other.Assign(&p);
  EXPECT_TRUE(dynamic_cast<TIcon*>(other.GetGraphic()));
  other.Assign(nullptr);
  EXPECT_EQ(other.GetGraphic(), nullptr);
}

}  // namespace
