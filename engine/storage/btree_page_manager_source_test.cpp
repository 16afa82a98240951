// A B-tree over the page manager: its changes are a session's transaction.
#include "engine/storage/btree_page_manager_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/byte_order.h"
#include "engine/storage/btree.h"
#include "engine/storage/btree_test_support.h"
#include "engine/storage/page.h"

namespace {

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

std::vector<Integer> Keys(TABSBTree& Tree) {
  std::vector<Integer> keys;
  TABSKeyPath path;
  Byte key[4];
  for (bool ok = Tree.First(path); ok; ok = Tree.Next(path)) {
    Tree.GetEntry(path, key, nullptr);
    keys.push_back(LoadLE<int32_t>(key));
  }
  return keys;
}

TEST(BTreeOnPageManager, CommitKeepsAndRollbackUndoesTheTreesChanges) {
  btree_test::TMapPageManager manager;
  TABSPageKeyRef keyRef;
  const Cardinal session = 1;
  TABSBTreePageManagerSource pages(manager, session);
  Integer root = TABSBTree::CreateRoot(keyRef, pages);
  TABSBTree tree(keyRef, pages, root);
  Byte key[4], used[2] = {1, 0};
  std::vector<Integer> committed;
  for (Integer v = 0; v < 60; v += 2) {
    StoreLE<int32_t>(key, v);
    tree.Insert(key, used);
    committed.push_back(v);
  }
  manager.Commit(session);
  tree.CheckIntegrity();
  Integer pagesAfterCommit = manager.PageCount;
  EXPECT_GE(pagesAfterCommit, 4);  // a root over several leaves

  // A transaction that adds, deletes and splits, then is rolled back.
  for (Integer v = 1; v < 60; v += 2) {
    StoreLE<int32_t>(key, v);
    tree.Insert(key, used);
  }
  for (Integer v = 0; v < 40; v += 4) {
    StoreLE<int32_t>(key, v);
    ASSERT_TRUE(tree.Delete(key, nullptr));
  }
  tree.CheckIntegrity();
  manager.Rollback(session);
  EXPECT_EQ(Keys(tree), committed);
  tree.CheckIntegrity();
  EXPECT_EQ(manager.PageCount, pagesAfterCommit);

  // Deleting everything and committing gives back every page but the root.
  for (Integer v : committed) {
    StoreLE<int32_t>(key, v);
    ASSERT_TRUE(tree.Delete(key, nullptr));
  }
  manager.Commit(session);
  EXPECT_EQ(manager.PageCount, 1);
  EXPECT_EQ(tree.GetRootPageNo(), root);
  // The root is stored as an index page.
  EXPECT_EQ(LoadLE<uint16_t>(manager.Stored[root].data() + PageHeaderPageTypeOffset), IndexPageType);
}

}  // namespace
