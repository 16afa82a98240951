/*
 * Implements the behaviour graphics share, the picture that holds one, and the process-wide
 * registry that leads from extensions, clipboard formats, signatures and class names to graphic
 * classes. Loading into a picture follows one path: look up the class, create an empty instance,
 * let it read the data, then pass it to Replace, which connects its events and notifies. Since the
 * new graphic is complete before Replace runs, a load that throws leaves the old one in place. The
 * registry's lock is not recursive, so code holding it must not call another function that takes
 * it.
 */
#include "platform/ui/graphic.h"

#include <algorithm>
#include <mutex>

#include "platform/rtl/collation.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/icon.h"
#include "platform/ui/jpeg_image.h"

namespace {

struct TFileFormat {
  AnsiString Extension;
  AnsiString Description;
  TGraphicClass Class;
};
// One way to recognise a class: every part, an offset with the bytes expected there, has to match.
// A class with alternative signatures has several entries, as TIcon does.
struct TSignature {
  TGraphicClass Class;
  std::vector<std::pair<Integer, std::string>> Parts;
};
struct TRegistry {
  std::mutex Lock;
  std::vector<TFileFormat> Files;
  std::vector<std::pair<Word, TGraphicClass>> Clipboard;
  std::vector<TSignature> Signatures;
};

// Built on first use, so classes can register during static initialisation in whatever order, and
// never freed, so it outlives static objects that unregister late.
TRegistry& Reg() {
  static TRegistry* r = [] {
    auto* x = new TRegistry;
    // The platform's own classes.
    x->Files.push_back({"bmp", "Bitmaps", TBitmap::StaticClass()});
    x->Files.push_back({"ico", "Icons", TIcon::StaticClass()});
    x->Files.push_back({"jpeg", "JPEG Image File", TJPEGImage::StaticClass()});
    x->Files.push_back({"jpg", "JPEG Image File", TJPEGImage::StaticClass()});
    x->Signatures.push_back({TJPEGImage::StaticClass(), {{0, "\xFF\xD8\xFF"}}});
    x->Clipboard.emplace_back(CF_BITMAP, TBitmap::StaticClass());
    x->Clipboard.emplace_back(CF_DIB, TBitmap::StaticClass());
    x->Signatures.push_back({TBitmap::StaticClass(), {{0, "BM"}}});
    // The explicit length is needed because the bytes include zeros; a plain literal would end at
    // the first one.
    x->Signatures.push_back({TIcon::StaticClass(), {{0, std::string("\0\0\1\0", 4)}}});
    x->Signatures.push_back({TIcon::StaticClass(), {{0, std::string("\0\0\2\0", 4)}}});
    return x;
  }();
  return *r;
}


}  // namespace

// ------------------------------------------------------------------ TGraphic

void TGraphic::LoadFromFile(const AnsiString& FileName) {
  // Others may read the file while it is being loaded, but not write to it.
  TFileStream s(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(s);
}

void TGraphic::SaveToFile(const AnsiString& FileName) {
  TFileStream s(FileName, fmCreate);
  SaveToStream(s);
}

void TGraphic::LoadFromClipboardFormat(Word, const std::vector<uint8_t>&, HPALETTE) {
  throw EInvalidGraphicOperation("Clipboard does not support this graphic");
}

void TGraphic::SaveToClipboardFormat(Word&, std::vector<uint8_t>&, HPALETTE&) {
  throw EInvalidGraphicOperation("Clipboard does not support this graphic");
}

void TGraphic::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  Changed(this);
}

void TGraphic::SetModified(bool Value) {
  // Setting the flag goes through Changed and so notifies OnChange; clearing it is silent.
  if (Value) Changed(this);
  else FModified = false;
}

bool TGraphic::Equals(TGraphic* Graphic) {
  if (!Graphic || Graphic->ClassType() != ClassType()) return false;
  // Two empty graphics of the same class are equal, and an empty one never equals a filled one.
  // Settling this first means WriteData runs on filled graphics only.
  if (GetEmpty() || Graphic->GetEmpty()) return GetEmpty() && Graphic->GetEmpty();
  TMemoryStream a, b;
  WriteData(a);
  Graphic->WriteData(b);
  // The sizes are compared first because std::equal takes its length from a alone and would
  // otherwise read past the end of a shorter b.
  return a.GetSize() == b.GetSize() &&
         std::equal(static_cast<const uint8_t*>(a.Memory()), static_cast<const uint8_t*>(a.Memory()) + a.GetSize(),
                    static_cast<const uint8_t*>(b.Memory()));
}

void TGraphic::AssignTo(TPersistent* Dest) {
  auto* b = dynamic_cast<TBitmap*>(Dest);
  if (!b) {
    TPersistent::AssignTo(Dest);
    return;
  }
  b->SetSize(0, 0);
  b->SetSize(GetWidth(), GetHeight());
  if (b->GetEmpty()) return;
  TCanvas* c = b->GetCanvas();
  // Draw may leave transparent parts untouched, so the white laid down here is what shows through
  // them.
  c->GetBrush()->SetColor(clWhite);
  c->FillRect(TRect{0, 0, GetWidth(), GetHeight()});
  c->Draw(0, 0, this);
}

void TGraphic::Changed(TObject*) {
  // Set before the event, so that a handler already sees the graphic as modified.
  FModified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, Byte PercentDone, bool RedrawNow, const TRect& R,
                        const AnsiString& Msg) {
  if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TGraphic::DefineProperties(TFiler* Filer) {
  Filer->DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !GetEmpty());
}

void TGraphic::ReadData(TStream& Stream) { LoadFromStream(Stream); }
void TGraphic::WriteData(TStream& Stream) { SaveToStream(Stream); }

// ----------------------------------------------------------- TCanvas calls

void TCanvas::Draw(Integer X, Integer Y, TGraphic* Graphic) {
  // Leaving before Changing means that a missing or empty graphic raises no change events on the
  // canvas.
  if (!Graphic || Graphic->GetEmpty()) return;
  Changing();
  RequiredState(TCanvasState{csHandleValid});
  // The graphic keeps its own size: one of 3 by 2 drawn at (10, 20) fills {10, 20, 13, 22}.
  Graphic->Draw(this, TRect{X, Y, X + Graphic->GetWidth(), Y + Graphic->GetHeight()});
  Changed();
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  if (!Graphic || Graphic->GetEmpty()) return;
  Changing();
  RequiredState(TCanvasState{csHandleValid});
  Graphic->Draw(this, Rect);
  Changed();
}

// ------------------------------------------------------------------ TPicture

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

std::unique_ptr<TGraphic> TPicture::CreateGraphic(TGraphicClass GraphicClass) {
  // The ancestry check is what makes the static_cast below valid, and a class without a
  // CreateObject function cannot be instantiated from its class reference.
  if (!GraphicClass || !GraphicClass->InheritsFrom(TGraphic::StaticClass()) || !GraphicClass->CreateObject)
    throw EInvalidGraphic("Invalid graphic class");
  TObject* o = GraphicClass->CreateObject();
  return std::unique_ptr<TGraphic>(static_cast<TGraphic*>(o));
}

// The single place where the held graphic changes. The old one is destroyed here, so pointers
// obtained earlier from GetGraphic, GetBitmap or GetIcon become invalid. The picture takes over
// the new graphic's two events, and OnChange fires even when G is null.
void TPicture::Replace(std::unique_ptr<TGraphic> G) {
  FGraphic = std::move(G);
  if (FGraphic) {
    FGraphic->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
    FGraphic->OnProgress = TProgressEvent(this, &TPicture::GraphicProgress);
  }
  Changed(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
  // Also covers assigning a picture to itself and clearing one that is already empty; neither
  // notifies.
  if (Value == FGraphic.get()) return;
  if (!Value) {
    Replace(nullptr);
    return;
  }
  auto g = CreateGraphic(Value->ClassType());
  g->Assign(Value);
  Replace(std::move(g));
}

TBitmap* TPicture::GetBitmap() {
  // This getter can discard data: any other graphic is replaced by an empty bitmap, without
  // conversion, and OnChange fires. GetIcon works the same way.
  if (!dynamic_cast<TBitmap*>(FGraphic.get())) Replace(std::make_unique<TBitmap>());
  return static_cast<TBitmap*>(FGraphic.get());
}

void TPicture::SetBitmap(TBitmap* Value) { SetGraphic(Value); }

TIcon* TPicture::GetIcon() {
  if (!dynamic_cast<TIcon*>(FGraphic.get())) Replace(std::make_unique<TIcon>());
  return static_cast<TIcon*>(FGraphic.get());
}

void TPicture::SetIcon(TIcon* Value) { SetGraphic(Value); }

Integer TPicture::GetWidth() const { return FGraphic ? FGraphic->GetWidth() : 0; }
Integer TPicture::GetHeight() const { return FGraphic ? FGraphic->GetHeight() : 0; }

void TPicture::LoadFromFile(const AnsiString& FileName) {
  AnsiString ext = ExtractFileExt(FileName);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // The lookup comes before the file is opened, so an unknown extension is reported even for a
  // file that does not exist.
  TGraphicClass cls = FindExtension(ext);
  if (!cls) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", {ext}));
  auto g = CreateGraphic(cls);
  // Connected before loading so that progress reaches the picture's listeners; Replace would do it
  // too late.
  g->OnProgress = TProgressEvent(this, &TPicture::GraphicProgress);
  g->LoadFromFile(FileName);
  Replace(std::move(g));
}

void TPicture::SaveToFile(const AnsiString& FileName) {
  // The data is written in the held graphic's own format, whatever extension FileName has. Without
  // a graphic no file is created.
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromStream(TStream& Stream) {
  Int64 start = Stream.GetPosition();
  uint8_t head[64] = {};
  Integer n = Stream.Read(head, sizeof head);
  // Rewinds to where the caller's data began, not to zero, so a picture embedded in a longer
  // stream works. The stream must therefore support seeking.
  Stream.SetPosition(start);
  // A signature part that reaches beyond the 64 bytes read here can never match.
  TGraphicClass cls = FindSignature(head, static_cast<std::size_t>(std::max(n, 0)));
  if (!cls) throw EInvalidGraphic("Unknown picture format");
  auto g = CreateGraphic(cls);
  g->LoadFromStream(Stream);
  Replace(std::move(g));
}

void TPicture::SaveToStream(TStream& Stream) {
  if (FGraphic) FGraphic->SaveToStream(Stream);
}

void TPicture::LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE APalette) {
  TGraphicClass cls = nullptr;
  {
    // The block ends the lock before the graphic is created and loaded, so that code does not run
    // while holding it.
    TRegistry& r = Reg();
    std::lock_guard<std::mutex> g(r.Lock);
    for (auto it = r.Clipboard.rbegin(); it != r.Clipboard.rend(); ++it)
      if (it->first == AFormat) {
        cls = it->second;
        break;
      }
  }
  if (!cls) throw EInvalidGraphic("Unsupported clipboard format");
  auto g = CreateGraphic(cls);
  g->LoadFromClipboardFormat(AFormat, AData, APalette);
  Replace(std::move(g));
}

void TPicture::SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
  if (FGraphic) FGraphic->SaveToClipboardFormat(AFormat, AData, APalette);
}

void TPicture::Assign(TPersistent* Source) {
  if (!Source) {
    SetGraphic(nullptr);
  } else if (auto* p = dynamic_cast<TPicture*>(Source)) {
    SetGraphic(p->GetGraphic());
  } else if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(g);
  } else {
    TPersistent::Assign(Source);
  }
}

void TPicture::DefineProperties(TFiler* Filer) {
  Filer->DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, FGraphic != nullptr);
}

void TPicture::ReadData(TStream& Stream) {
  // Mirrors WriteData: one length byte, the class name, then the graphic's own data. A class is
  // found by name only if it is registered for a file extension or a clipboard format; a signature
  // alone is not enough.
  uint8_t len = 0;
  Stream.ReadBuffer(&len, 1);
  std::string name(len, '\0');
  if (len) Stream.ReadBuffer(name.data(), len);
  TGraphicClass cls = nullptr;
  {
    TRegistry& r = Reg();
    std::lock_guard<std::mutex> g(r.Lock);
    for (const auto& f : r.Files)
      if (f.Class->Name == name) cls = f.Class;
    for (const auto& c : r.Clipboard)
      if (!cls && c.second->Name == name) cls = c.second;
  }
  if (!cls) throw EInvalidGraphic(Format("Unknown picture class %s", {name}));
  auto g = CreateGraphic(cls);
  g->ReadData(Stream);
  Replace(std::move(g));
}

void TPicture::WriteData(TStream& Stream) {
  std::string name = FGraphic ? FGraphic->ClassName() : std::string();
  // The length has to fit in one byte, so at most 255 characters of the name are written.
  uint8_t len = static_cast<uint8_t>(std::min<std::size_t>(name.size(), 255));
  Stream.WriteBuffer(&len, 1);
  if (len) Stream.WriteBuffer(name.data(), len);
  if (FGraphic) FGraphic->WriteData(Stream);
}

void TPicture::Changed(TObject*) {
  if (OnChange) OnChange(this);
}

void TPicture::GraphicChanged(TObject* Sender) { Changed(Sender); }

void TPicture::GraphicProgress(TObject* Sender, TProgressStage Stage, Byte PercentDone, bool RedrawNow,
                               const TRect& R, const AnsiString& Msg) {
  if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TPicture::RegisterFileFormat(const AnsiString& Extension, const AnsiString& Description,
                                  TGraphicClass GraphicClass) {
  TRegistry& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Files.push_back({Extension, Description, GraphicClass});
}

void TPicture::RegisterClipboardFormat(Word AFormat, TGraphicClass GraphicClass) {
  TRegistry& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Clipboard.emplace_back(AFormat, GraphicClass);
}

void TPicture::RegisterSignature(TGraphicClass GraphicClass, std::vector<std::pair<Integer, std::string>> Parts) {
  TRegistry& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Signatures.push_back({GraphicClass, std::move(Parts)});
}

void TPicture::UnregisterGraphicClass(TGraphicClass AClass) {
  TRegistry& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  // Descendants of AClass go as well. Pictures that already hold such a graphic keep it.
  auto gone = [AClass](TGraphicClass c) { return c && c->InheritsFrom(AClass); };
  std::erase_if(r.Files, [&](const TFileFormat& f) { return gone(f.Class); });
  std::erase_if(r.Clipboard, [&](const auto& c) { return gone(c.second); });
  std::erase_if(r.Signatures, [&](const TSignature& s) { return gone(s.Class); });
}

bool TPicture::SupportsClipboardFormat(Word AFormat) {
  TRegistry& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  return std::any_of(r.Clipboard.begin(), r.Clipboard.end(), [&](const auto& c) { return c.first == AFormat; });
}

TGraphicClass TPicture::FindExtension(const AnsiString& Extension) {
  TRegistry& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  // Searched from the newest entry back, which is how a later registration overrides an earlier
  // one, built-in ones included.
  for (auto it = r.Files.rbegin(); it != r.Files.rend(); ++it)
    if (SameText(it->Extension, Extension)) return it->Class;
  return nullptr;
}

TGraphicClass TPicture::FindSignature(const uint8_t* Data, std::size_t Size) {
  TRegistry& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  for (auto it = r.Signatures.rbegin(); it != r.Signatures.rend(); ++it) {
    bool all = true;
    for (const auto& [off, bytes] : it->Parts) {
      // The size test comes first so that memcmp stays within Data. For the two bytes "BM", the
      // JPEG entry fails because 0 + 3 > 2, while the bitmap entry fits exactly and matches.
      if (off < 0 || static_cast<std::size_t>(off) + bytes.size() > Size ||
          std::memcmp(Data + off, bytes.data(), bytes.size()) != 0) {
        all = false;
        break;
      }
    }
    if (all) return it->Class;
  }
  return nullptr;
}

AnsiString TPicture::GraphicFilter(TGraphicClass GraphicClass) {
  TRegistry& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  AnsiString all, each;
  for (const auto& f : r.Files) {
    // A null GraphicClass lets every format through. The built-in ones alone begin "All
    // (*.bmp;*.ico;*.jpeg;*.jpg)|*.bmp;*.ico;*.jpeg;*.jpg|Bitmaps (*.bmp)|*.bmp".
    if (GraphicClass && !f.Class->InheritsFrom(GraphicClass)) continue;
    if (!all.empty()) all += ";";
    all += "*." + f.Extension;
    each += "|" + f.Description + " (*." + f.Extension + ")|*." + f.Extension;
  }
  return "All (" + all + ")|" + all + each;
}

