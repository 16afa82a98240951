#pragma once
// Test support: a page manager over a map of stored pages.

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"

namespace btree_test {

// Pages with 40-byte disk headers in a map; 110 data bytes hold fifteen
// leaf entries of a page-number index.
class TMapPageManager : public TABSPageManager {
 public:
  explicit TMapPageManager(Word DataSize = 110) {
    PageSize = static_cast<Word>(DataSize + 40);
    PageHeaderSize = 40;
    PageDataSize = DataSize;
    MaxCachedPages = 8;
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
    Used.erase(PageNo);
    Stored.erase(PageNo);
    --PageCount;
  }
  bool InternalRead(TABSPage* Page) override {
    auto it = Stored.find(Page->PageNo);
    if (it == Stored.end()) return false;
    std::memcpy(Page->PageBuffer, it->second.data(), PageSize);
    return true;
  }
  void InternalWrite(TABSPage* Page) override {
    Stored[Page->PageNo].assign(Page->PageBuffer, Page->PageBuffer + PageSize);
  }
  std::map<Integer, std::vector<Byte>> Stored;
  std::set<Integer> Used;
};

}  // namespace btree_test
