#pragma once
// `TABSPage`: one cached page of a database (disk, temporary or in-memory),
// and `TABSPageController`, the base of the objects that interpret a page.
//
// A page lives in exactly one place at a time: the page manager's shared
// cache, one session's dirty list, or nowhere (then it is either freed or,
// briefly, a superseded copy still in use, see TABSPageManager). Its Holder
// names that place. Not thread-safe: pages belong to one page manager, whose
// callers serialise access.
//
// Disk pages begin with a 40-byte header (see docs/file-format.md); the
// accessors for its fields below are meaningful only when the manager's
// PageHeaderSize is 40.

#include "platform/rtl/types.h"

class TABSPageManager;
class TABSSortedPageList;

// Offsets of the fields of the 40-byte disk page header.
constexpr Integer PageHeaderSignatureOffset = 0;     // "ABSP"
constexpr Integer PageHeaderWriteCounterOffset = 4;  // u32
constexpr Integer PageHeaderPageTypeOffset = 8;      // u16
constexpr Integer PageHeaderNextPageOffset = 10;     // i32, -1 = none
constexpr Integer PageHeaderDataCRCOffset = 14;      // u32
constexpr Integer PageHeaderCipherIdOffset = 20;     // u8
constexpr Integer PageHeaderOwnerIdOffset = 22;      // i32, -1 = none
constexpr Integer PageHeaderReservedOffset = 26;     // i32 -1, u16 0, 8 bytes 0
constexpr Integer DiskPageHeaderSize = 40;

// The write counter stored into a freed page, and set in memory on a page
// whose read failed.
constexpr Cardinal FreedPageWriteCounter = 0x7FFFFFFF;
// Counters wrap to 0 on reaching this value.
constexpr Cardinal WriteCounterWrap = 0x7FFFFFFD;

class TABSPage {
 public:
  explicit TABSPage(TABSPageManager* PageManager);
  ~TABSPage();
  TABSPage(const TABSPage&) = delete;
  TABSPage& operator=(const TABSPage&) = delete;

  // A zero-filled buffer of PageSize bytes from the engine memory manager,
  // then InitHeader.
  void AllocBuffer();
  // The empty disk page header; nothing when the manager's pages have none.
  void InitHeader();
  void FreeBuffer();
  // Makes the buffer NewSize bytes long, keeping the first PageSize bytes
  // (20038 on a nil buffer, 20039 when NewSize is below PageSize).
  void Resize(Integer NewSize);
  // Re-reads the page when another process wrote it since it was read
  // (only for managers that revalidate, i.e. multi-user disk databases).
  void Refresh();

  Byte* GetPageData() const;
  Integer GetPageDataSize() const;

  // Disk page header fields.
  Cardinal GetWriteCounter() const;
  void SetWriteCounter(Cardinal Value);
  Word GetPageType() const;
  void SetPageType(Word Value);
  Integer GetNextPageNo() const;
  void SetNextPageNo(Integer Value);
  Cardinal GetDataCRC() const;
  void SetDataCRC(Cardinal Value);
  Byte GetCipherId() const;
  void SetCipherId(Byte Value);
  Integer GetOwnerId() const;
  void SetOwnerId(Integer Value);

  TABSPageManager* PageManager;
  Integer PageNo = -1;
  Byte* PageBuffer = nullptr;
  // False when the buffer is storage of an in-memory page manager that the
  // page only points into.
  bool OwnsBuffer = true;
  bool IsDirty = false;
  // Outstanding GetPage/AddPage results not yet given back by PutPage.
  Integer UseCount = 0;
  TABSSortedPageList* Holder = nullptr;
  // Kept by TABSSortedPageList: the list holding the page and its
  // neighbours in that list's order of use.
  const TABSSortedPageList* List = nullptr;
  TABSPage* ListPrev = nullptr;
  TABSPage* ListNext = nullptr;
  // A page only its manager takes for itself (a disk file's free-space
  // maps); known once the page exists, so that finding it again in the
  // cache needs no arithmetic on its number.
  bool Reserved = false;
  Cardinal SessionID = 0;
  // Read into the cache and given back since by walks over a whole table
  // only (see TABSPageManager::PutScannedPage).
  bool Cold = false;
  // Read from storage by the take not yet given back.
  bool Fresh = false;
  // Put at the cold end for want of use (see TABSPageManager::PutScannedPage)
  // and not taken since.
  bool Stale = false;
  // The manager's walk clock when the page was last given back.
  Int64 LastUse = 0;
  // Set by the disk manager once the page was read from the file.
  bool IsRead = false;
  // The pins among the uses counted in UseCount (see TABSPagePin).
  Integer PinCount = 0;
  // Given to its session by AddPage in the transaction under way: nothing
  // stored refers to it before that transaction commits.
  bool IsNew = false;
};

// Base of the page interpreters (B-tree, record and BLOB pages). It does not
// own its page.
class TABSPageController {
 public:
  explicit TABSPageController(TABSPage* Page = nullptr) : FPage(Page) {}
  virtual ~TABSPageController() = default;

  TABSPage* GetPage() const { return FPage; }
  void SetPage(TABSPage* Page) { FPage = Page; }

  Integer GetPageNo() const;
  void SetPageNo(Integer Value);
  Integer GetPageSize() const;
  void SetDirty(bool Value);
  Byte* GetPageData() const;
  Integer GetPageDataSize() const;
  void Resize(Integer NewSize);

 protected:
  TABSPage* FPage;
};
