#pragma once
// `TJvImageList`: an image list whose images come from one picture strip
// (imPicture), from the program's bitmap resources (imResourceIds) or from
// a collection of items (imItemList); imClassic keeps whatever was added.
//
// The list's handle is made with the colour depth of PixelFormat, so that
// images keep the depth they are meant to have. Every change of what the
// images come from rebuilds them inside one update, which ends in a single
// change notification. While a form resource is read the rebuilds wait for
// Loaded, when every property (the image size among them) is known.
//
// UI thread only.

#include <memory>

#include "platform/classes/collection.h"
#include "platform/rtl/strings.h"
#include "platform/ui/image_list.h"

VELTO_DECLARE_EXCEPTION(EJvImageListError, Exception)

VELTO_ENUM(TJvImageListMode, uint8_t, imClassic, imPicture, imResourceIds, imItemList)
// Scoped: the bitmap's own transparent modes already use tmAuto.
enum class TJvImageListTransparentMode : uint8_t { tmNone, tmAuto, tmColor };
VELTO_REFLECT_ENUM(TJvImageListTransparentMode, tmNone, tmAuto, tmColor)
VELTO_ENUM(TJvImageListItemKind, uint8_t, ikResourceBitmap, ikMappedResourceBitmap, ikInlineBitmap)

class TJvImageList;

class TJvImageListItem : public TCollectionItem {
  VELTO_CLASS(TJvImageListItem, TCollectionItem)
 public:
  explicit TJvImageListItem(TCollection* Collection);
  ~TJvImageListItem() override;

  TJvImageListItemKind GetKind() const { return FKind; }
  // ikMappedResourceBitmap raises EJvImageListError.
  void SetKind(TJvImageListItemKind Value);
  TColor GetTransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(TColor Value);
  TBitmap* GetBitmap() const { return FBitmap.get(); }
  void SetBitmap(TBitmap* Value);
  const AnsiString& GetResourceName() const { return FResourceName; }
  void SetResourceName(const AnsiString& Value);

  // "Resource %s", "Mapped Resource %s" or "Bitmap %s" (pixel format name).
  std::string GetDisplayName() const override;
  void Assign(TPersistent* Source) override;
  // Loads the item's picture into Dest (empty when there is none).
  void LoadBitmap(TBitmap* Dest) const;

  static void DescribeClass(TClassBuilder<TJvImageListItem>& c);

 private:
  void BitmapChanged(TObject*);
  TJvImageListItemKind FKind = ikResourceBitmap;
  TColor FTransparentColor = 0xFF00FF;
  std::unique_ptr<TBitmap> FBitmap;
  AnsiString FResourceName;
};

class TJvImageListItems : public TOwnedCollection {
  VELTO_CLASS(TJvImageListItems, TOwnedCollection)
 public:
  explicit TJvImageListItems(TJvImageList* AOwner);
  TJvImageListItem* Add() { return static_cast<TJvImageListItem*>(TCollection::Add()); }
  TJvImageListItem* GetItem(Integer Index) const { return static_cast<TJvImageListItem*>(TCollection::GetItem(Index)); }

 protected:
  void Update(TCollectionItem* Item) override;
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

 private:
  friend class TJvImageListItem;
  // The collection hears of a new item while the item is still being
  // built; its image is made once the item is complete.
  void ItemConstructed();
  TJvImageList* FList;
  bool FAdding = false;
};

class TJvImageList : public TImageList {
  VELTO_CLASS(TJvImageList, TImageList)
 public:
  explicit TJvImageList(TComponent* AOwner);
  ~TJvImageList() override;

  TJvImageListMode GetMode() const { return FMode; }
  void SetMode(TJvImageListMode Value);
  TPixelFormat GetPixelFormat() const { return FPixelFormat; }
  // pf1bit and pfCustom are ignored; another value recreates the handle
  // with the images copied over.
  void SetPixelFormat(TPixelFormat Value);
  TJvImageListTransparentMode GetTransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TJvImageListTransparentMode Value);
  TColor GetTransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(TColor Value);
  const AnsiString& GetFileName() const { return FFileName; }
  void SetFileName(const AnsiString& Value);
  TPicture* GetPicture() const { return FPicture.get(); }
  void SetPicture(TPicture* Value) { FPicture->Assign(Value); }
  TStrings* GetResourceIds() const { return FResourceIds.get(); }
  void SetResourceIds(TStrings* Value) { FResourceIds->Assign(*Value); }
  TJvImageListItems* GetItems() const { return FItems.get(); }
  void SetItems(TJvImageListItems* Value) { FItems->Assign(Value); }

  // Rebuilds the images from the mode's source inside one update.
  void UpdateImageList();
  void Assign(TPersistent* Source) override;
  void Loaded() override;

  static void DescribeClass(TClassBuilder<TJvImageList>& c);

 protected:
  void CreateHandle() override;
  void WriteData(TStream& Stream) override;

 private:
  friend class TJvImageListItems;
  HIMAGELIST NewHandle();
  void SourceChanged(TObject*);
  void AddWithMask(TBitmap* Image);
  void BuildFromPicture();
  void BuildFromResources();
  void BuildFromItems();

  TJvImageListMode FMode = imPicture;
  TPixelFormat FPixelFormat = pfDevice;
  TJvImageListTransparentMode FTransparentMode = TJvImageListTransparentMode::tmColor;
  TColor FTransparentColor = 0xFF00FF;
  AnsiString FFileName;
  std::unique_ptr<TPicture> FPicture;
  std::unique_ptr<TStringList> FResourceIds;
  std::unique_ptr<TJvImageListItems> FItems;
  bool FRebuildWhenLoaded = false;
  bool FBuilding = false;
};

// Registers the image list's classes for form resources.
void RegisterJvImageListClasses();
