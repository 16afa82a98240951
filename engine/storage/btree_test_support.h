#pragma once
// Test support: a page manager over a map of stored pages.

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"

namespace btree_test {

// Pages with 40-byte disk headers in a map, noting what reached storage;
// 110 data bytes hold fifteen leaf entries of a page-number index. At most
// MaxCached pages stay cached (the manager's own limit when negative).
class TMapPageManager : public TABSPageManager {
 public:
  explicit TMapPageManager(Word DataSize = 110, Integer MaxCached = 8) {
    PageSize = static_cast<Word>(DataSize + 40);
    PageHeaderSize = 40;
    PageDataSize = DataSize;
    if (MaxCached >= 0) MaxCachedPages = MaxCached;
  }
  void InternalAddPage(TABSPage* Page) override {
    Integer no = 0;
    while (Used.count(no)) ++no;
    Used.insert(no);
    Page->PageNo = no;
    Page->AllocBuffer();
    ++PageCount;
  }
  void InternalRemovePage(Integer PageNo) override {
    Removed.push_back(PageNo);
    Used.erase(PageNo);
    Stored.erase(PageNo);
    --PageCount;
  }
  bool InternalRead(TABSPage* Page) override {
    ++Reads;
    auto it = Stored.find(Page->PageNo);
    if (it == Stored.end()) return false;
    std::memcpy(Page->PageBuffer, it->second.data(), PageSize);
    return true;
  }
  void InternalWrite(TABSPage* Page) override {
    Written.push_back(Page->PageNo);
    Stored[Page->PageNo].assign(Page->PageBuffer, Page->PageBuffer + PageSize);
  }
  std::map<Integer, std::vector<Byte>> Stored;
  std::set<Integer> Used;
  std::vector<Integer> Written, Removed;
  Integer Reads = 0;
};

}  // namespace btree_test
