/*
 * Parses animated-cursor files into owned frames, plays them by timer, and writes them back or
 * converts them to a cursor, bitmap strip or icon list. Frames are stored once, while playback
 * runs over steps: GetStep maps a step through Sequence to a frame and pairs it with that step's
 * rate. Drawing, measuring, ticking and cursor creation all go through GetStep, which refills one
 * shared view, so a returned step holds good only until the next call. Loading checks the
 * signature, clears, collects chunks and validates them together at the end; a failure after
 * clearing leaves the object empty.
 */
#include "controls/widgets/jv_ani.h"

#include <algorithm>
#include <cstring>

#include "controls/base/util/unit_versioning.h"
#include "platform/classes/class_registry.h"
#include "platform/os/resources.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/little_endian.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/bitmap.h"

namespace {

// Damage found while parsing is reported through this one exception type, which LoadFromStream
// catches to clear a half-filled object before passing it on.
[[noreturn]] void ReadFail() { throw EReadError("Stream read error"); }

// Appends the low byte first, as RIFF requires, whatever the byte order of the machine: 36 becomes
// 24 00 00 00 in hex.
void Put32(std::string& S, uint32_t V) {
  for (int i = 0; i < 4; ++i) S += static_cast<char>(V >> (8 * i));
}
void Set32(std::string& S, std::size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) S[At + i] = static_cast<char>(V >> (8 * i));
}

// A chunk in the file: its identifier and data, bounded by its parent.
struct TChunk {
  std::string Id;
  const uint8_t* Data;
  std::size_t Size;
};

// The chunks of [Data, Data + Size): stops when no complete header is
// left; a size past the end is a damaged file.
template <class F>
void ForEachChunk(const uint8_t* Data, std::size_t Size, F Visit) {
  std::size_t pos = 0;
  // The subtraction is unsigned, so pos must never exceed Size here; the break at the end of the
  // loop keeps that true.
  while (Size - pos >= 8) {
    TChunk c{std::string(reinterpret_cast<const char*>(Data + pos), 4), Data + pos + 8, GetLE32(Data + pos + 4)};
    // Compares with what is left rather than adding to pos, so a huge declared size cannot wrap
    // round and pass.
    if (c.Size > Size - pos - 8) ReadFail();
    Visit(c);
    // Chunks start on even offsets, but the size field leaves out the pad byte: a chunk of 5 data
    // bytes advances pos by 8 + 5 + 1 = 14.
    pos += 8 + c.Size + (c.Size & 1);
    if (pos > Size) break;  // a pad byte missing at the very end
  }
}

// Opens a chunk with Id and its size to be filled in by Close.
std::size_t Open(std::string& S, const char* Id) {
  // The returned offset is where the data begin, just past the size field. Close needs exactly
  // this value, and nested chunks must be closed innermost first so that the outer size covers
  // them.
  S.append(Id, 4);
  Put32(S, 0);
  return S.size();
}
void Close(std::string& S, std::size_t Start) {
  const std::size_t size = S.size() - Start;
  // The size is stored before padding, so it counts this chunk's data alone; the pad byte then
  // falls inside the parent's size.
  Set32(S, Start - 4, static_cast<uint32_t>(size));
  if (size & 1) S += '\0';
}


}  // namespace

// ------------------------------------------------------------- TJvIconFrame

TJvIconFrame::TJvIconFrame(TJvAni* AOwner) : FOwner(AOwner) {}
TJvIconFrame::~TJvIconFrame() = default;

// Copies the icon into this frame's own TIcon, so the two frames share no object. FOwner stays as
// it was, since a frame belongs to the animation that made it.
void TJvIconFrame::Assign(TPersistent* Source) {
  auto* f = dynamic_cast<TJvIconFrame*>(Source);
  if (!f) {
    TPersistent::Assign(Source);
    return;
  }
  if (f->FIcon) {
    if (!FIcon) FIcon = std::make_unique<TIcon>();
    FIcon->Assign(f->FIcon.get());
  } else {
    FIcon.reset();
  }
  IsIcon = f->IsIcon;
  HotSpot = f->HotSpot;
  Rate = f->Rate;
}

// ------------------------------------------------------------------- TJvAni

TJvAni::TJvAni() : FTimer(std::make_unique<TTimer>(nullptr)), FStepView(this) {
  // The timer stays off until SetAnimated starts it. The 100 ms apply only to the first wait; each
  // tick then sets the interval from the rate of the step it shows.
  FTimer->SetEnabled(false);
  FTimer->SetInterval(100);
  FTimer->SetOnTimer(TNotifyEvent(this, &TJvAni::TimerTick));
}

// Stops ticks before the members go, as TimerTick uses the frames and the step view.
TJvAni::~TJvAni() { FTimer->SetEnabled(false); }

// Does not notify; callers that refill the object call Changed themselves. A running timer needs
// no handling here, because its next tick finds no step and leaves itself off.
void TJvAni::Clear() {
  FFrames.clear();
  Rates.clear();
  Sequence.clear();
  Header = TJvAniHeader{};
  Title.clear();
  Author.clear();
  FStepCount = 0;
  FFrameIndex = -1;
  FMaxColors = 0;
}

TJvIconFrame* TJvAni::GetFrame(Integer Index) const {
  return Index >= 0 && Index < FrameCount() ? FFrames[static_cast<std::size_t>(Index)].get() : nullptr;
}

TIcon* TJvAni::GetFrameIcon(Integer Index) const {
  TJvIconFrame* f = GetFrame(Index);
  return f ? f->GetIcon() : nullptr;
}

TJvIconFrame* TJvAni::GetStep(Integer Index) {
  if (Index < 0 || Index >= FStepCount) return nullptr;
  const std::size_t i = static_cast<std::size_t>(Index);
  // Without a sequence, step and frame numbers are the same. With Sequence {0, 1, 0} and Rates
  // {10, 20, 30}, step 2 shows frame 0 for 30 units. GetFrame checks the range again, since
  // Sequence is public and can be changed after loading.
  TJvIconFrame* f = GetFrame(Sequence.empty() ? Index : static_cast<Integer>(Sequence[i]));
  if (!f) return nullptr;
  FStepView.Assign(f);
  // Rates are indexed by step, not by frame, so a frame that is shown twice can have two
  // durations. Steps beyond the list use the header's common rate.
  FStepView.Rate = i < Rates.size() ? Rates[i] : Header.JifRate;
  return &FStepView;
}

void TJvAni::SetFrameIndex(Integer Value) {
  // An unchanged index returns early, so an animation of a single step does not call Changed on
  // each tick.
  if (Value < 0 || Value >= FStepCount || Value == FFrameIndex) return;
  FFrameIndex = Value;
  Changed(this);
}

void TJvAni::SetAnimated(bool Value) {
  if (Value == GetAnimated()) return;
  // With no steps the request to animate is ignored, and GetAnimated keeps returning false.
  FTimer->SetEnabled(Value && FStepCount > 0);
}

void TJvAni::TimerTick(TObject*) {
  // Switched off first so that the early return below leaves the animation stopped, and so that
  // the new interval is set while the timer is idle.
  FTimer->SetEnabled(false);
  // Wraps after the last step: with 3 steps, index 2 goes to 0. An index of -1 also becomes 0.
  if (FStepCount > 0) SetFrameIndex((FFrameIndex + 1) % FStepCount);
  TJvIconFrame* step = GetStep(FFrameIndex);
  if (!step) return;  // no current step: the animation stops
  FTimer->SetInterval(ui::CursorRateToMs(step->Rate));
  FTimer->SetEnabled(true);
}

HCURSOR TJvAni::CreateCursorHandle() {
  std::vector<HICON> images;
  std::vector<uint32_t> rates;
  for (Integer i = 0; i < FStepCount; ++i) {
    TJvIconFrame* step = GetStep(i);
    HICON icon = step && step->GetIcon() ? step->GetIcon()->GetHandle() : 0;
    // A step without an icon is skipped before either push, which keeps images and rates the same
    // length and in step with each other.
    if (!icon) continue;
    // The icon reader took the frame as an icon: the cursor gets the hot
    // spot that the frame's directory gave.
    const TSize size = ui::IconSize(icon);
    images.push_back(ui::CreateIconFromPixels(size.cx, size.cy, ui::IconPixels(icon), false, step->HotSpot));
    rates.push_back(step->Rate);
  }
  HCURSOR cursor = ui::CreateAnimatedCursor(images, rates);
  // The icons made in the loop are temporary and belong to this method, so they are freed whether
  // or not a cursor was created.
  for (HICON h : images) DestroyIcon(h);
  return cursor;
}

Integer TJvAni::GetWidth() const {
  // The const_cast is needed because GetStep refills FStepView. The condition is evaluated first,
  // so the icon read afterwards is the current step's.
  TIcon* i = const_cast<TJvAni*>(this)->GetStep(FFrameIndex) ? FStepView.GetIcon() : nullptr;
  return i ? i->GetWidth() : 0;
}

Integer TJvAni::GetHeight() const {
  TIcon* i = const_cast<TJvAni*>(this)->GetStep(FFrameIndex) ? FStepView.GetIcon() : nullptr;
  return i ? i->GetHeight() : 0;
}

void TJvAni::SetWidth(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TJvAni::SetHeight(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TJvAni::LoadFromClipboardFormat(Word, const std::vector<uint8_t>&, HPALETTE) {
  throw EInvalidGraphicOperation("Clipboard does not support Icons");
}
void TJvAni::SaveToClipboardFormat(Word&, std::vector<uint8_t>&, HPALETTE&) {
  throw EInvalidGraphicOperation("Clipboard does not support Icons");
}

void TJvAni::Draw(TCanvas* ACanvas, const TRect& Rect) {
  TJvIconFrame* step = GetStep(FFrameIndex);
  if (step && step->GetIcon() && !step->GetIcon()->GetEmpty()) ACanvas->StretchDraw(Rect, step->GetIcon());
}

void TJvAni::AddFrame(TIcon* Icon, bool IsIcon, TPoint HotSpot) {
  auto f = std::make_unique<TJvIconFrame>(this);
  f->FIcon = std::make_unique<TIcon>();
  if (Icon) f->FIcon->Assign(Icon);
  f->IsIcon = IsIcon;
  f->HotSpot = HotSpot;
  FFrames.push_back(std::move(f));
  // Steps follow the frames only while there is no sequence. With one, the new frame is not shown
  // until Sequence names it.
  if (Sequence.empty()) FStepCount = FrameCount();
  if (FFrameIndex < 0) FFrameIndex = 0;
  Header.cFrames = static_cast<uint32_t>(FrameCount());
  Header.Flags |= AF_ICON;
}

void TJvAni::ReadIconChunk(const uint8_t* Data, std::size_t Size) {
  if (Size < 6) ReadFail();
  // Works on a copy because the type field is patched below, while the caller's data are const.
  std::vector<uint8_t> copy(Data, Data + Size);
  const uint32_t type = GetLE16(copy.data() + 2);
  const uint32_t count = GetLE16(copy.data() + 4);
  // The directory is 6 bytes plus 16 per image, so two images need at least 38 bytes. Checking
  // this here lets the loop read each entry without further tests.
  if ((type != 1 && type != 2) || count == 0 || 6 + std::size_t{count} * 16 > Size) ReadFail();
  auto f = std::make_unique<TJvIconFrame>(this);
  f->IsIcon = type == 1;
  copy[2] = 1;  // the icon class reads cursors as icons
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = copy.data() + 6 + i * 16;
    const uint32_t bytes = GetLE32(e + 8), offset = GetLE32(e + 12);
    // The offset is tested first so that Size - offset cannot wrap. At least 16 bytes are needed
    // because the bit count occupies bytes 14 and 15 of the image. An entry that fails is just
    // left out of the colour count.
    if (offset <= Size && bytes <= Size - offset && bytes >= 16) {
      const uint32_t bits = GetLE16(copy.data() + offset + 14);
      const Integer colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
      FMaxColors = std::max(FMaxColors, colours);
    }
    // In a cursor directory these two fields hold the hot spot, where an icon has planes and bit
    // count. Only the first image's hot spot is kept.
    if (i == 0 && !f->IsIcon) f->HotSpot = TPoint{static_cast<Integer>(GetLE16(e + 4)), static_cast<Integer>(GetLE16(e + 6))};
  }
  f->FIcon = std::make_unique<TIcon>();
  TMemoryStream m;
  m.WriteBuffer(copy.data(), static_cast<Integer>(copy.size()));
  m.SetPosition(0);
  try {
    f->FIcon->LoadFromStream(m);
  } catch (const EInvalidGraphic&) {
    // Translated so that LoadFromStream's handler, which catches only EReadError, also clears the
    // object when an icon is bad.
    ReadFail();
  }
  // Icons carry no hot spot, so the centre is used: 16, 16 for a 32 by 32 icon.
  if (f->IsIcon) f->HotSpot = TPoint{f->FIcon->GetWidth() / 2, f->FIcon->GetHeight() / 2};
  FFrames.push_back(std::move(f));
}

void TJvAni::LoadFromStream(TStream& Stream) {
  std::vector<uint8_t> data(static_cast<std::size_t>(std::max<int64_t>(0, Stream.GetSize() - Stream.GetPosition())));
  if (!data.empty()) Stream.ReadBuffer(data.data(), static_cast<Integer>(data.size()));
  // Checked before Clear, so a stream of another kind leaves the present animation untouched. The
  // RIFF size in bytes 4 to 7 is not used; chunks are bounded by the data actually read.
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "ACON", 4) != 0)
    ReadFail();
  Clear();
  bool header = false, sequence = false;
  try {
    ForEachChunk(data.data() + 12, data.size() - 12, [&](const TChunk& c) {
      if (c.Id == "anih") {
        if (c.Size < 36) ReadFail();
        uint32_t* fields[] = {&Header.cbSizeof, &Header.cFrames, &Header.cSteps,  &Header.cx,   &Header.cy,
                              &Header.cBitCount, &Header.cPlanes, &Header.JifRate, &Header.Flags};
        for (int i = 0; i < 9; ++i) *fields[i] = GetLE32(c.Data + 4 * i);
        // Frames must be in icon or cursor format; files with raw bitmap frames are refused. The
        // frame count is only tested for zero here, as FrameCount comes from the icon chunks
        // found.
        if (!(Header.Flags & AF_ICON) || Header.cFrames == 0) ReadFail();
        header = true;
      } else if (c.Id == "rate") {
        Rates.clear();
        for (std::size_t i = 0; i + 4 <= c.Size; i += 4) Rates.push_back(GetLE32(c.Data + i));
      } else if (c.Id == "seq ") {
        Sequence.clear();
        for (std::size_t i = 0; i + 4 <= c.Size; i += 4) Sequence.push_back(GetLE32(c.Data + i));
        sequence = true;
      } else if (c.Id == "LIST" && c.Size >= 4) {
        const std::string type(reinterpret_cast<const char*>(c.Data), 4);
        if (type == "fram") {
          ForEachChunk(c.Data + 4, c.Size - 4, [&](const TChunk& s) {
            if (s.Id == "icon") ReadIconChunk(s.Data, s.Size);
          });
        } else if (type == "INFO") {
          ForEachChunk(c.Data + 4, c.Size - 4, [&](const TChunk& s) {
            if (s.Id != "INAM" && s.Id != "IART") return;
            const std::size_t n = std::min<std::size_t>(255, s.Size);
            AnsiString text(reinterpret_cast<const char*>(s.Data), n);
            // Cuts the text at its first zero byte. When there is none, find returns npos and the
            // minimum keeps the full length.
            text.resize(std::min(text.size(), text.find('\0')));
            (s.Id == "INAM" ? Title : Author) = text;
          });
        }
      }
    });
  } catch (const EReadError&) {
    Clear();
    throw;
  }
  // Must be set before the rates are checked against it. Two frames with the sequence {0, 1, 0}
  // give three steps, so a rate list needs at least three entries.
  FStepCount = sequence ? static_cast<Integer>(Sequence.size()) : FrameCount();
  // Every step must name a frame and, with rates, have one.
  bool valid = header && !FFrames.empty();
  for (uint32_t s : Sequence) valid = valid && s < static_cast<uint32_t>(FrameCount());
  if (!Rates.empty() && Rates.size() < static_cast<std::size_t>(FStepCount)) valid = false;
  if (!valid) {
    Clear();
    ReadFail();
  }
  FFrameIndex = 0;
  Changed(this);
}

void TJvAni::SaveToStream(TStream& Stream) {
  if (FFrames.empty()) throw EInvalidGraphicOperation("Invalid image");
  // The whole file is built in memory because chunk sizes are filled in afterwards; the stream
  // gets a single write at the end.
  std::string s;
  const std::size_t riff = Open(s, "RIFF");
  s += "ACON";
  if (!Title.empty() || !Author.empty()) {
    const std::size_t list = Open(s, "LIST");
    s += "INFO";
    if (!Title.empty()) {
      const std::size_t c = Open(s, "INAM");
      // The terminating zero is written and counted: "Cats" gives a size of 5, and Close adds one
      // pad byte.
      s.append(Title.c_str(), Title.size() + 1);
      Close(s, c);
    }
    if (!Author.empty()) {
      const std::size_t c = Open(s, "IART");
      s.append(Author.c_str(), Author.size() + 1);
      Close(s, c);
    }
    Close(s, list);
  }
  Header.cFrames = static_cast<uint32_t>(FrameCount());
  const std::size_t anih = Open(s, "anih");
  // The order must match the field table in LoadFromStream, which reads the nine values by
  // position.
  for (uint32_t v : {Header.cbSizeof, Header.cFrames, Header.cSteps, Header.cx, Header.cy, Header.cBitCount,
                     Header.cPlanes, Header.JifRate, Header.Flags})
    Put32(s, v);
  Close(s, anih);
  if (!Rates.empty()) {
    const std::size_t c = Open(s, "rate");
    for (uint32_t v : Rates) Put32(s, v);
    Close(s, c);
  }
  if (!Sequence.empty()) {
    const std::size_t c = Open(s, "seq ");
    for (uint32_t v : Sequence) Put32(s, v);
    Close(s, c);
  }
  const std::size_t list = Open(s, "LIST");
  s += "fram";
  for (const auto& f : FFrames) {
    const std::size_t c = Open(s, "icon");
    TMemoryStream m;
    f->FIcon->SaveToStream(m);
    std::string icon(static_cast<const char*>(m.Memory()), static_cast<std::size_t>(m.GetSize()));
    // 22 bytes are the directory header plus one entry, the least that holds the hot spot fields.
    // This undoes the type change made by ReadIconChunk.
    if (!f->IsIcon && icon.size() >= 22) {
      // A cursor: type 2, its hot spot in the first entry's planes and bit count.
      icon[2] = 2;
      icon[10] = static_cast<char>(f->HotSpot.X);
      icon[11] = static_cast<char>(f->HotSpot.X >> 8);
      icon[12] = static_cast<char>(f->HotSpot.Y);
      icon[13] = static_cast<char>(f->HotSpot.Y >> 8);
    }
    s += icon;
    Close(s, c);
  }
  Close(s, list);
  Close(s, riff);
  Stream.WriteBuffer(s.data(), static_cast<Integer>(s.size()));
}

void TJvAni::Assign(TPersistent* Source) {
  auto* a = dynamic_cast<TJvAni*>(Source);
  if (!a) {
    TGraphic::Assign(Source);
    return;
  }
  // Without this test, Clear would destroy the frames about to be copied.
  if (a == this) return;
  Clear();
  Header = a->Header;
  Title = a->Title;
  Author = a->Author;
  FMaxColors = a->FMaxColors;
  FStepCount = a->FStepCount;
  Rates = a->Rates;
  Sequence = a->Sequence;
  for (const auto& f : a->FFrames) {
    // Each frame is created anew so that its owner is this animation and not the source.
    FFrames.push_back(std::make_unique<TJvIconFrame>(this));
    FFrames.back()->Assign(f.get());
  }
  FFrameIndex = FStepCount > 0 ? 0 : -1;
  Changed(this);
}

void TJvAni::AssignTo(TPersistent* Dest) {
  if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
    if (FFrames.empty()) {
      b->SetSize(0, 0);
      return;
    }
    TIcon* first = GetFrameIcon(0);
    const Integer w = first->GetWidth(), h = first->GetHeight();
    TBitmap strip;
    // One cell per step, side by side, each as wide as the first frame: three steps of 32 by 32
    // give a strip of 96 by 32. A frame used by several steps is drawn several times.
    strip.SetSize(w * FStepCount, h);
    strip.GetCanvas()->GetBrush()->SetColor(b->GetCanvas()->GetBrush()->GetColor());
    strip.GetCanvas()->FillRect(TRect{0, 0, strip.GetWidth(), h});
    // The index is written directly and then restored, so converting sends no change notification
    // and leaves the current step as it was.
    const Integer saved = FFrameIndex;
    for (Integer i = 0; i < FStepCount; ++i) {
      FFrameIndex = i;
      if (TJvIconFrame* step = GetStep(i); step && step->GetIcon()) strip.GetCanvas()->Draw(i * w, 0, step->GetIcon());
    }
    FFrameIndex = saved;
    const Integer colours = std::max(FMaxColors, 16);
    // A colour count of 2 is raised to 16 and gives 4 bits per pixel; 256 gives 8 bits.
    strip.SetPixelFormat(colours <= 16 ? pf4bit : pf8bit);
    b->Assign(&strip);
    return;
  }
  if (auto* list = dynamic_cast<TJvIconList*>(Dest)) {
    list->BeginUpdate();
    try {
      list->Clear();
      // The list receives the stored frames once each, not the steps, so sequence and rates are
      // not reflected in it.
      for (const auto& f : FFrames) list->Add(f->GetIcon());
    } catch (...) {
      // Balances BeginUpdate on the failure path too; otherwise the list would stay in its
      // updating state.
      list->EndUpdate();
      throw;
    }
    list->EndUpdate();
    return;
  }
  TGraphic::AssignTo(Dest);
}

namespace {

struct TAniModule {
  // Registration happens during static initialisation, so the format is available without an
  // explicit call, and is withdrawn at program exit.
  TAniModule() { RegisterJvAni(); }
  ~TAniModule() { UnregisterJvAni(); }
} gAniModule;

}  // namespace

void RegisterJvAni() {
  static bool done = false;
  // Makes repeated calls harmless, whether from this unit's start-up or another's. The flag is not
  // reset by UnregisterJvAni, so a later call does not register the format again.
  if (done) return;
  done = true;
  // No registered name is given for this unit: it goes under its own file.
  // Kept here, not at namespace scope, since another unit's start-up may
  // call this first.
  static const TUnitVersionInfo unit = util::OwnUnitVersion("jv_ani.cpp");
  // The registry keeps the record's address, which is why the record is static.
  RegisterUnitVersion(HInstance, unit);
  RegisterClasses({TJvAni::StaticClass(), TJvIconFrame::StaticClass()});
  TPicture::RegisterFileFormat("ani", "ANI Image", TJvAni::StaticClass());
  // Both marks are needed: "RIFF" alone also begins WAV and AVI files, and the form type at offset
  // 8 tells them apart. LoadFromStream tests the same two places.
  TPicture::RegisterSignature(TJvAni::StaticClass(), {{0, "RIFF"}, {8, "ACON"}});
}

// Withdraws only the picture format; the class registration and the unit's version record stay in
// place.
void UnregisterJvAni() { TPicture::UnregisterGraphicClass(TJvAni::StaticClass()); }
