/*
 * Fills an image list from a picture strip, a list of resource names or a collection of items,
 * chosen by FMode. Changes to the list's own sources go through SourceChanged, which waits for the
 * end of form loading, while items reach UpdateImageList through their collection. UpdateImageList
 * empties the list and runs the builder for the mode; in imClassic it leaves the images alone.
 * FBuilding keeps rebuilds from nesting and also holds them back while Assign copies several
 * sources.
 */
#include "controls/widgets/jv_image_list.h"

#include "controls/base/jv_bitmap_helpers.h"
#include "platform/classes/class_registry.h"
#include "platform/os/resources.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"

namespace {

TColor BottomLeftColour(TBitmap* B) { return B->GetCanvas()->GetPixel(0, B->GetHeight() - 1); }

}  // namespace

// --------------------------------------------------------- TJvImageListItem

TJvImageListItem::TJvImageListItem(TCollection* Collection)
    : TCollectionItem(Collection), FBitmap(std::make_unique<TBitmap>()) {
  FBitmap->OnChange = TNotifyEvent(this, &TJvImageListItem::BitmapChanged);
  // Must come last: it lets the collection rebuild, which reads this item and therefore needs
  // FBitmap to exist.
  if (auto* items = dynamic_cast<TJvImageListItems*>(Collection)) items->ItemConstructed();
}

TJvImageListItem::~TJvImageListItem() { FBitmap->OnChange = {}; }

void TJvImageListItem::DescribeClass(TClassBuilder<TJvImageListItem>& c) {
  c.Property("Kind", &TJvImageListItem::GetKind, &TJvImageListItem::SetKind).Default(ikResourceBitmap);
  c.Property("TransparentColor", &TJvImageListItem::GetTransparentColor, &TJvImageListItem::SetTransparentColor)
      .Type(TypeInfoTColor())
      .Default(0xFF00FF);
  c.Property("Bitmap", &TJvImageListItem::GetBitmap, &TJvImageListItem::SetBitmap);
  c.Property("ResourceName", &TJvImageListItem::GetResourceName, &TJvImageListItem::SetResourceName);
}

void TJvImageListItem::SetKind(TJvImageListItemKind Value) {
  // Refused before the comparison and the assignment, so a failed call leaves the item unchanged.
  if (Value == ikMappedResourceBitmap)
    throw EJvImageListError(Format("The item kind %s is not supported so far.",
                                   {GetEnumName(TypeInfo<TJvImageListItemKind>(), Value)}));
  if (Value == FKind) return;
  FKind = Value;
  Changed(false);
}

void TJvImageListItem::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  FTransparentColor = Value;
  Changed(false);
}

// No Changed call here: the bitmap's own OnChange reaches BitmapChanged, which also covers edits
// made directly to the bitmap.
void TJvImageListItem::SetBitmap(TBitmap* Value) { FBitmap->Assign(Value); }

void TJvImageListItem::BitmapChanged(TObject*) { Changed(false); }

void TJvImageListItem::SetResourceName(const AnsiString& Value) {
  if (Value == FResourceName) return;
  FResourceName = Value;
  Changed(false);
}

std::string TJvImageListItem::GetDisplayName() const {
  switch (FKind) {
    case ikResourceBitmap: return Format("Resource %s", {FResourceName});
    case ikMappedResourceBitmap: return Format("Mapped Resource %s", {FResourceName});
    default: return Format("Bitmap %s", {GetEnumName(TypeInfo<TPixelFormat>(), FBitmap->GetPixelFormat())});
  }
}

void TJvImageListItem::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TJvImageListItem*>(Source);
  if (!src) {
    TCollectionItem::Assign(Source);
    return;
  }
  // The plain fields are copied before the bitmap, whose change can start a rebuild that already
  // has to see them. The closing Changed covers the fields themselves.
  FKind = src->FKind;
  FTransparentColor = src->FTransparentColor;
  FResourceName = src->FResourceName;
  FBitmap->Assign(src->FBitmap.get());
  Changed(false);
}

void TJvImageListItem::LoadBitmap(TBitmap* Dest) const {
  if (FKind == ikInlineBitmap) {
    Dest->Assign(FBitmap.get());
    return;
  }
  try {
    Dest->LoadFromResourceName(HInstance, FResourceName);
  } catch (const EResNotFound&) {
    // A missing resource yields a bitmap of size 0, which BuildFromItems turns into a placeholder.
    // Other errors pass through to the caller.
    Dest->SetSize(0, 0);
  }
}

// -------------------------------------------------------- TJvImageListItems

TJvImageListItems::TJvImageListItems(TJvImageList* AOwner)
    : TOwnedCollection(AOwner, TJvImageListItem::StaticClass()), FList(AOwner) {
  PropName = "Items";
}

void TJvImageListItems::Notify(TCollectionItem*, TCollectionNotification Action) {
  // An item is announced while its base class is being constructed, before its own members exist.
  // FAdding blocks rebuilds from then until ItemConstructed.
  if (Action == cnAdded) FAdding = true;
}

void TJvImageListItems::ItemConstructed() {
  FAdding = false;
  Update(nullptr);
}

void TJvImageListItems::Update(TCollectionItem*) {
  // Items are ignored in the other modes, so editing them there costs no rebuild.
  if (!FAdding && FList->GetMode() == imItemList) FList->UpdateImageList();
}

// ------------------------------------------------------------- TJvImageList

TJvImageList::TJvImageList(TComponent* AOwner)
    : TImageList(AOwner),
      FPicture(std::make_unique<TPicture>()),
      FResourceIds(std::make_unique<TStringList>()),
      FItems(std::make_unique<TJvImageListItems>(this)) {
  FPicture->OnChange = TNotifyEvent(this, &TJvImageList::SourceChanged);
  FResourceIds->OnChange = [this](TStrings*) { SourceChanged(nullptr); };
}

TJvImageList::~TJvImageList() {
  // The handlers go first so that nothing the members do while being destroyed starts a rebuild.
  // The items are then released while this object still exists, because their collection asks it
  // for the mode.
  FPicture->OnChange = {};
  FResourceIds->OnChange = nullptr;
  FMode = imClassic;  // the items' destruction rebuilds nothing
  FItems.reset();
}

void TJvImageList::DescribeClass(TClassBuilder<TJvImageList>& c) {
  c.Property("Mode", &TJvImageList::GetMode, &TJvImageList::SetMode).Default(imPicture);
  c.Property("PixelFormat", &TJvImageList::GetPixelFormat, &TJvImageList::SetPixelFormat).Default(pfDevice);
  c.Property("TransparentMode", &TJvImageList::GetTransparentMode, &TJvImageList::SetTransparentMode)
      .Default(TJvImageListTransparentMode::tmColor);
  c.Property("TransparentColor", &TJvImageList::GetTransparentColor, &TJvImageList::SetTransparentColor)
      .Type(TypeInfoTColor())
      .Default(0xFF00FF);
  c.Property("FileName", &TJvImageList::GetFileName, &TJvImageList::SetFileName);
  c.Property("Picture", &TJvImageList::GetPicture, &TJvImageList::SetPicture);
  c.Property("ResourceIds", &TJvImageList::GetResourceIds, &TJvImageList::SetResourceIds);
  c.Property("Items", &TJvImageList::GetItems, &TJvImageList::SetItems);
}

// Makes an empty image list from the current size, format, mask and background settings. The
// caller takes over the handle; both callers pass it to SetHandle.
HIMAGELIST TJvImageList::NewHandle() {
  // pfDevice follows the screen's format at the moment of the call, so a handle made earlier does
  // not follow a later change of display mode.
  TPixelFormat pf = FPixelFormat == pfDevice ? ScreenPixelFormat() : FPixelFormat;
  UINT flags;
  switch (pf) {
    case pf4bit: flags = ILC_COLOR4; break;
    case pf8bit: flags = ILC_COLOR8; break;
    case pf15bit:
    case pf16bit: flags = ILC_COLOR16; break;
    case pf24bit: flags = ILC_COLOR24; break;
    case pf32bit: flags = ILC_COLOR32; break;
    default: flags = ILC_COLORDDB; break;
  }
  if (GetMasked()) flags |= ILC_MASK;
  HIMAGELIST h = ImageList_Create(GetWidth(), GetHeight(), flags, AllocBy, AllocBy);
  if (!h) throw EInvalidOperation("Invalid ImageList");
  if (GetBkColor() != clNone) ImageList_SetBkColor(h, ColorToRGB(GetBkColor()));
  return h;
}

void TJvImageList::CreateHandle() {
  const bool share = ShareImages;
  // Sharing is off just while the handle is installed; the saved value then goes back, so the
  // setting survives the swap.
  ShareImages = false;
  SetHandle(NewHandle());
  ShareImages = share;
}

void TJvImageList::SetPixelFormat(TPixelFormat Value) {
  if (Value == pf1bit || Value == pfCustom || Value == FPixelFormat) return;
  // Stored before NewHandle, which reads it. Without a handle there is nothing to convert, and the
  // format takes effect when one is created.
  FPixelFormat = Value;
  if (!HandleAllocated()) return;
  HIMAGELIST old = GetHandle();
  HIMAGELIST h = NewHandle();
  for (int i = 0, n = ImageList_GetImageCount(old); i < n; ++i) {
    // An icon carries both image and mask, so each picture moves to the new format with its
    // transparency. Index -1 appends, which keeps the order, and the icon belongs to this code and
    // has to be destroyed each round.
    HICON icon = ImageList_GetIcon(old, i, ILD_NORMAL);
    ImageList_ReplaceIcon(h, -1, icon);
    DestroyIcon(icon);
  }
  const bool share = ShareImages;
  ShareImages = false;
  // The old list is replaced only after the loop, since the loop still reads from it.
  SetHandle(h);
  ShareImages = share;
}

void TJvImageList::SetMode(TJvImageListMode Value) {
  if (Value == FMode) return;
  FMode = Value;
  SourceChanged(nullptr);
}

void TJvImageList::SetTransparentMode(TJvImageListTransparentMode Value) {
  if (Value == FTransparentMode) return;
  FTransparentMode = Value;
  SourceChanged(nullptr);
}

void TJvImageList::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  FTransparentColor = Value;
  if (FTransparentMode == TJvImageListTransparentMode::tmColor) SourceChanged(nullptr);
}

void TJvImageList::SetFileName(const AnsiString& Value) {
  if (Value == FFileName) return;
  FFileName = Value;
  // A form resource already holds the picture the name was loaded into.
  if (InState(csLoading) && !InState(csDesigning)) return;
  // An empty name leaves the picture as it is.
  if (!FFileName.empty()) FPicture->LoadFromFile(FFileName);
}

void TJvImageList::SourceChanged(TObject*) {
  if (InState(csLoading)) {
    // However many properties change during loading, the flag leads to a single rebuild in Loaded.
    FRebuildWhenLoaded = true;
    return;
  }
  UpdateImageList();
}

void TJvImageList::Loaded() {
  // The inherited call has to come first: UpdateImageList does nothing while csLoading is set.
  TImageList::Loaded();
  if (FRebuildWhenLoaded) {
    FRebuildWhenLoaded = false;
    UpdateImageList();
  }
}

void TJvImageList::UpdateImageList() {
  // FBuilding stops a change raised by the build itself from starting another one.
  if (FMode == imClassic || FBuilding || InState(csLoading) || InState(csDestroying)) return;
  FBuilding = true;
  BeginUpdate();
  try {
    Clear();
    switch (FMode) {
      case imPicture: BuildFromPicture(); break;
      case imResourceIds: BuildFromResources(); break;
      case imItemList: BuildFromItems(); break;
      default: break;
    }
  } catch (...) {
    // Both the flag and the update count are restored before the error goes on; a flag left set
    // would block later rebuilds. Images added before the error stay in the list.
    FBuilding = false;
    EndUpdate();
    throw;
  }
  FBuilding = false;
  EndUpdate();
}

void TJvImageList::AddWithMask(TBitmap* Image) {
  switch (FTransparentMode) {
    case TJvImageListTransparentMode::tmNone: Add(Image, nullptr); break;
    // The colour comes from the bitmap passed in, so in a strip each piece uses its own bottom
    // left pixel.
    case TJvImageListTransparentMode::tmAuto: AddMasked(Image, BottomLeftColour(Image)); break;
    default: AddMasked(Image, FTransparentColor); break;
  }
}

void TJvImageList::BuildFromPicture() {
  TGraphic* g = FPicture->GetGraphic();
  // The width test also guards the division below. The list has been cleared by now, so without a
  // picture it stays empty.
  if (!g || g->GetWidth() <= 0 || GetWidth() <= 0) return;
  TBitmap strip;
  if (auto* b = dynamic_cast<TBitmap*>(g)) {
    strip.Assign(b);
  } else {
    strip.SetSize(g->GetWidth(), g->GetHeight());
    // Other graphics are drawn over the transparent colour, so in tmColor mode the areas they
    // leave uncovered become transparent.
    strip.GetCanvas()->GetBrush()->SetColor(FTransparentColor);
    strip.GetCanvas()->FillRect(TRect{0, 0, g->GetWidth(), g->GetHeight()});
    strip.GetCanvas()->Draw(0, 0, g);
  }
  // A strip 100 wide with images 16 wide gives 6 images, and the last 4 columns are dropped. A
  // strip narrower than one image still gives one.
  const Integer count = std::max(1, strip.GetWidth() / GetWidth());
  for (Integer i = 0; i < count; ++i) {
    TBitmap piece;
    piece.SetSize(GetWidth(), GetHeight());
    const TRect dst{0, 0, GetWidth(), GetHeight()};
    // Image i takes the columns from i * width on, so image 2 of width 16 covers 32 to 47. Rows
    // below the image height are not used.
    piece.GetCanvas()->CopyRect(dst, strip.GetCanvas(), TRect{i * GetWidth(), 0, (i + 1) * GetWidth(), GetHeight()});
    AddWithMask(&piece);
  }
}

void TJvImageList::BuildFromResources() {
  for (Integer i = 0; i < FResourceIds->GetCount(); ++i) {
    const AnsiString name = Trim(FResourceIds->Get(i));
    // Skipped names take no slot, so later images move up: with the lines A, blank and C, C
    // becomes image 1.
    if (name.empty()) continue;
    TBitmap b;
    try {
      b.LoadFromResourceName(HInstance, name);
    } catch (const EResNotFound&) {
      continue;  // a name without a bitmap leaves its image out
    }
    if (!b.GetEmpty()) AddWithMask(&b);
  }
}

void TJvImageList::BuildFromItems() {
  // One image per item, so that item i always draws image i.
  for (Integer i = 0; i < FItems->GetCount(); ++i) {
    TJvImageListItem* item = FItems->GetItem(i);
    TBitmap b;
    item->LoadBitmap(&b);
    if (b.GetEmpty()) {
      // An item without a usable bitmap still gets a blank image, because leaving it out would
      // shift the index of every item after it.
      TBitmap blank;
      blank.SetSize(GetWidth(), GetHeight());
      AddMasked(&blank, clWhite);
    } else {
      // The item's own colour is used; the list's TransparentMode plays no part here.
      AddMasked(&b, item->GetTransparentColor());
    }
  }
}

void TJvImageList::WriteData(TStream& Stream) {
  const BOOL ok = FPixelFormat != pf32bit ? ImageList_WriteEx(GetHandle(), ILP_DOWNLEVEL, Stream)
                                          : ImageList_Write(GetHandle(), Stream);
  if (!ok) throw EWriteError("Failed to write ImageList data to stream");
}

void TJvImageList::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TJvImageList*>(Source);
  if (!src) {
    TImageList::Assign(Source);
    return;
  }
  BeginUpdate();
  try {
    TImageList::Assign(Source);
    // From here the copied sources report changes that would each start a rebuild from a
    // half-copied state. FBuilding holds them back until everything is in place.
    FBuilding = true;
    FPicture->Assign(src->FPicture.get());
    FResourceIds->Assign(*src->FResourceIds);
    FTransparentMode = src->FTransparentMode;
    FTransparentColor = src->FTransparentColor;
    SetPixelFormat(src->FPixelFormat);
    FMode = src->FMode;
    FBuilding = false;
    // One rebuild from the finished state. In imClassic it returns at once, and the images copied
    // by the inherited Assign remain.
    UpdateImageList();
  } catch (...) {
    FBuilding = false;
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void RegisterJvImageListClasses() {
  RegisterClasses({TJvImageList::StaticClass(), TJvImageListItem::StaticClass()});
}
