// Fuzz target: BLOB pages and record pages as a damaged file may hold them.
// The input is cut into pages of a small page size; every page is then read
// as a shared BLOB page, as a chain and as a legacy (id 255) reference, and
// freed in a transaction that is rolled back. Errors are fine; reads
// outside a page, endless walks and huge allocations are not.

#include <cstdint>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/btree_test_support.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/record_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const Word dataSize = static_cast<Word>(64 + Data[0] % 200);
  const Word pageSize = static_cast<Word>(dataSize + 40);
  const Word blobId = static_cast<Word>(Data[1] | Data[2] << 8);
  Data += 3;
  Size -= 3;
  btree_test::TMapPageManager pages(dataSize);
  Integer count = 0;
  for (size_t at = 0; at < Size && count < 64; at += pageSize, ++count) {
    std::vector<Byte> page(pageSize, 0);
    std::memcpy(page.data(), Data + at, std::min<size_t>(pageSize, Size - at));
    pages.Stored[count] = page;
    pages.Used.insert(count);
  }
  pages.PageCount = count;
  TABSFieldDefs defs;
  TABSDiskBlobManager manager(pages, defs, nullptr);
  for (Integer p = 0; p < count; ++p) {
    for (Word id : {blobId, ChainBlobID, AmbiguousBlobID}) {
      try {
        TABSBlobCacheEntry entry;
        manager.ReadBlob(1, entry, TABSBlobRef{p, id});
      } catch (const EABSException&) {
      }
      try {
        TABSBlobRef ref{p, id};
        manager.FreeBlob(2, ref);
      } catch (const EABSException&) {
      }
      pages.Rollback(2);
    }
    try {
      TABSPage* page = pages.GetPage(1, p, AnyPageType);
      try {
        const Integer recordSize = 1 + Data[0] % 50;
        TABSSmallRecordPage rp(page, recordSize, RecordsPerPageFor(dataSize, recordSize));
        TABSRecordID id{p, 0};
        while (rp.Next(id)) {
        }
        rp.RecordCountOnPage();
      } catch (const EABSException&) {
      }
      pages.PutPage(page);
    } catch (const EABSException&) {
    }
  }
  return 0;
}
