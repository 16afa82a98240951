#pragma once
// `TABSIndexPositionCache`: a cursor's last index position, so that a step
// from the record it last read needs no search from the root. The index
// decides what the two entries mean (for the record index: the table's
// change counter, the record id and the cursor token it was valid for);
// the first value of each entry is -1 while it holds nothing.

#include "engine/foundation/key_path.h"

struct TABSIndexPositionCache {
  TABSKeyPath KeyPath;
  Integer Entries[2][3] = {{-1, 0, 0}, {-1, 0, 0}};
  // A walk from one end of the index that the cursor's steps are on: 1
  // forward from the first entry, -1 backward from the last, 0 none; and
  // the entries it has given so far.
  Integer WalkDirection = 0;
  Int64 WalkLength = 0;

  void Clear() {
    KeyPath.Clear();
    WalkDirection = 0;
    WalkLength = 0;
    for (auto& e : Entries) {
      e[0] = -1;
      e[1] = e[2] = 0;
    }
  }
};
