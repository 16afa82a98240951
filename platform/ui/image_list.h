#pragma once
// Image lists: the ImageList_* calls over list handles, and the components
// `TCustomImageList` / `TImageList` that own one.
//
// A list holds images of one size, each with a mask (ILC_MASK) or opaque;
// images are kept as 32-bit colour plus transparency. Drawing styles:
// ILD_NORMAL (masked pixels show the list's background colour, or the
// destination when it is CLR_NONE), ILD_TRANSPARENT, ILD_MASK (the mask
// alone), ILD_IMAGE (colours without the mask), ILD_BLEND25 / ILD_BLEND50
// (mixed with the foreground colour, the highlight colour by default) and
// an overlay (INDEXTOOVERLAYMASK) drawn over the image.
//
// The "IL" stream (ImageList_Write/Read; there is no published layout, this
// one is ours): "IL", version $0101, image count, capacity, grow, width,
// height (16-bit each), background COLORREF, flags (16-bit), four overlay
// indexes (16-bit, -1 for none), then one 32-bit BMP file with alpha that
// holds the images four to a row, left to right, top to bottom.
//
// Handles and components belong to the UI thread.

#include <vector>

#include "platform/classes/component.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/icon.h"

using HIMAGELIST = uintptr_t;

constexpr UINT ILC_MASK = 0x0001, ILC_COLOR = 0x0000, ILC_COLORDDB = 0x00FE, ILC_COLOR4 = 0x0004,
               ILC_COLOR8 = 0x0008, ILC_COLOR16 = 0x0010, ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001, ILD_BLEND25 = 0x0002, ILD_FOCUS = 0x0002,
               ILD_BLEND50 = 0x0004, ILD_SELECTED = 0x0004, ILD_BLEND = 0x0004, ILD_MASK = 0x0010,
               ILD_IMAGE = 0x0020, ILD_OVERLAYMASK = 0x0F00;
constexpr UINT INDEXTOOVERLAYMASK(UINT i) { return i << 8; }
constexpr COLORREF CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000;
constexpr UINT ILCF_MOVE = 0, ILCF_SWAP = 1;
constexpr DWORD ILP_NORMAL = 0, ILP_DOWNLEVEL = 1;

HIMAGELIST ImageList_Create(int cx, int cy, UINT Flags, int Initial, int Grow);
BOOL ImageList_Destroy(HIMAGELIST List);
int ImageList_GetImageCount(HIMAGELIST List);
BOOL ImageList_SetImageCount(HIMAGELIST List, UINT NewCount);
// Answers the new image's index, -1 on failure. A bitmap wider than the
// list adds one image per image width.
int ImageList_Add(HIMAGELIST List, HBITMAP Image, HBITMAP Mask);
int ImageList_AddMasked(HIMAGELIST List, HBITMAP Image, COLORREF MaskColor);
int ImageList_ReplaceIcon(HIMAGELIST List, int Index, HICON Icon);  // Index -1 adds
inline int ImageList_AddIcon(HIMAGELIST List, HICON Icon) { return ImageList_ReplaceIcon(List, -1, Icon); }
BOOL ImageList_Replace(HIMAGELIST List, int Index, HBITMAP Image, HBITMAP Mask);
BOOL ImageList_Remove(HIMAGELIST List, int Index);  // -1 removes all
inline BOOL ImageList_RemoveAll(HIMAGELIST List) { return ImageList_Remove(List, -1); }
BOOL ImageList_Copy(HIMAGELIST Dst, int iDst, HIMAGELIST Src, int iSrc, UINT Flags);
BOOL ImageList_GetIconSize(HIMAGELIST List, int* cx, int* cy);
// Changes the size and removes every image.
BOOL ImageList_SetIconSize(HIMAGELIST List, int cx, int cy);
COLORREF ImageList_SetBkColor(HIMAGELIST List, COLORREF Bk);
COLORREF ImageList_GetBkColor(HIMAGELIST List);
BOOL ImageList_SetOverlayImage(HIMAGELIST List, int Image, int Overlay);  // Overlay 1..4
BOOL ImageList_Draw(HIMAGELIST List, int Index, HDC Dest, int X, int Y, UINT Style);
BOOL ImageList_DrawEx(HIMAGELIST List, int Index, HDC Dest, int X, int Y, int dx, int dy, COLORREF Bk,
                      COLORREF Fg, UINT Style);
HICON ImageList_GetIcon(HIMAGELIST List, int Index, UINT Flags);
HIMAGELIST ImageList_Duplicate(HIMAGELIST List);
UINT ImageList_GetFlags(HIMAGELIST List);
BOOL ImageList_Write(HIMAGELIST List, TStream& Stream);
// Flags ILP_NORMAL or ILP_DOWNLEVEL; both write the same layout here.
BOOL ImageList_WriteEx(HIMAGELIST List, DWORD Flags, TStream& Stream);
// A new list from the stream, 0 when the data is not an "IL" stream.
HIMAGELIST ImageList_Read(TStream& Stream);

namespace ui {
// The number of live image lists (leak checks).
int ImageListCount();
}  // namespace ui

VELTO_ENUM(TDrawingStyle, uint8_t, dsFocus, dsNormal, dsSelected, dsTransparent)
VELTO_ENUM(TImageType, uint8_t, itImage, itMask)
using TImageIndex = Integer;

class TCustomImageList;

// A subscriber to an image list's changes (controls showing its images).
class TChangeLink {
 public:
  TChangeLink() = default;
  ~TChangeLink();
  TChangeLink(const TChangeLink&) = delete;
  TChangeLink& operator=(const TChangeLink&) = delete;
  TCustomImageList* Sender = nullptr;
  TNotifyEvent OnChange;
  virtual void Change();
};

class TCustomImageList : public TComponent {
  VELTO_CLASS(TCustomImageList, TComponent)
 public:
  explicit TCustomImageList(TComponent* AOwner);
  TCustomImageList(TComponent* AOwner, Integer AWidth, Integer AHeight);
  ~TCustomImageList() override;

  // Each returns the index of the first image added. A bitmap wider than
  // the list adds an image per image width.
  Integer Add(TBitmap* Image, TBitmap* Mask);
  Integer AddMasked(TBitmap* Image, TColor MaskColor);
  Integer AddIcon(TIcon* Image);
  void AddImages(TCustomImageList* Value);
  void Insert(Integer Index, TBitmap* Image, TBitmap* Mask);
  void InsertMasked(Integer Index, TBitmap* Image, TColor MaskColor);
  void InsertIcon(Integer Index, TIcon* Image);
  void Replace(Integer Index, TBitmap* Image, TBitmap* Mask);
  void ReplaceMasked(Integer Index, TBitmap* NewImage, TColor MaskColor);
  void ReplaceIcon(Integer Index, TIcon* Image);
  void Delete(Integer Index);
  void Move(Integer CurIndex, Integer NewIndex);
  void Clear();
  // Enabled False draws the image embossed in the shadow colours.
  void Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled = true);
  void Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, TDrawingStyle ADrawingStyle,
            TImageType AImageType, bool Enabled = true);
  void DrawOverlay(TCanvas* Canvas, Integer X, Integer Y, Integer ImageIndex, Integer Overlay, bool Enabled = true);
  // Makes image ImageIndex overlay number Overlay (0..3).
  bool Overlay(Integer ImageIndex, Integer Overlay);
  bool GetBitmap(Integer Index, TBitmap* Image);
  void GetIcon(Integer Index, TIcon* Image);
  bool HandleAllocated() const { return FHandle != 0; }
  HIMAGELIST GetHandle();
  // Takes the list (its size and images); with ShareImages the handle stays
  // the caller's.
  void SetHandle(HIMAGELIST Value);
  Integer GetCount();
  void RegisterChanges(TChangeLink* Value);
  void UnRegisterChanges(TChangeLink* Value);
  void BeginUpdate();
  void EndUpdate();

  Integer GetWidth() const { return FWidth; }
  void SetWidth(Integer Value);
  Integer GetHeight() const { return FHeight; }
  void SetHeight(Integer Value);
  Integer AllocBy = 4;
  TColor GetBkColor() const { return FBkColor; }
  void SetBkColor(TColor Value);
  TColor BlendColor = clNone;
  TDrawingStyle DrawingStyle = dsNormal;
  TImageType ImageType = itImage;
  bool GetMasked() const { return FMasked; }
  void SetMasked(bool Value);
  bool ShareImages = false;
  TNotifyEvent OnChange;

  void Assign(TPersistent* Source) override;
  void DefineProperties(TFiler* Filer) override;

  static void DescribeClass(TClassBuilder<TCustomImageList>& c) {
    c.Property("AllocBy", &TCustomImageList::AllocBy).Default(4);
    c.Property("BlendColor", &TCustomImageList::BlendColor).Type(TypeInfoTColor()).Default(clNone);
    c.Property("BkColor", &TCustomImageList::GetBkColor, &TCustomImageList::SetBkColor)
        .Type(TypeInfoTColor())
        .Default(clNone);
    c.Property("DrawingStyle", &TCustomImageList::DrawingStyle).Default(dsNormal);
    c.Property("Height", &TCustomImageList::GetHeight, &TCustomImageList::SetHeight).Default(16);
    c.Property("ImageType", &TCustomImageList::ImageType).Default(itImage);
    c.Property("Masked", &TCustomImageList::GetMasked, &TCustomImageList::SetMasked).Default(true);
    c.Property("OnChange", &TCustomImageList::OnChange);
    c.Property("ShareImages", &TCustomImageList::ShareImages).Default(false);
    c.Property("Width", &TCustomImageList::GetWidth, &TCustomImageList::SetWidth).Default(16);
  }

 protected:
  // Makes the list's handle: ImageList_Create with ILC_COLORDDB (and
  // ILC_MASK when Masked); raises EInvalidOperation "Invalid ImageList"
  // when it fails, then applies BkColor unless it is clNone. Descendants
  // that choose other flags override it and call SetHandle.
  virtual void CreateHandle();
  virtual void Change();
  // The "Bitmap" value of form resources: the list's "IL" stream.
  virtual void ReadData(TStream& Stream);
  virtual void WriteData(TStream& Stream);
  void FreeHandle();

 private:
  void CheckIndex(Integer Index) const;
  HBITMAP MaskFrom(TBitmap* Mask);
  HIMAGELIST FHandle = 0;
  Integer FWidth = 16, FHeight = 16;
  TColor FBkColor = clNone;
  bool FMasked = true;
  std::vector<TChangeLink*> FLinks;
  Integer FUpdateCount = 0;
  bool FChanged = false;
};

class TImageList : public TCustomImageList {
  VELTO_CLASS(TImageList, TCustomImageList)
 public:
  using TCustomImageList::TCustomImageList;
};
