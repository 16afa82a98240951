#include "platform/classes/recycled_memory.h"

#include <new>

namespace classes {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRecycle = false;
#else
constexpr bool kRecycle = true;
#endif
#else
constexpr bool kRecycle = true;
#endif

// A few sizes (the field classes in use), a bounded number of blocks each:
// enough for the fields of a wide result, not a cache of everything.
constexpr std::size_t kShelves = 8;
constexpr unsigned kKeep = 48;

struct TShelf {
  std::size_t Size = 0;  // 0: not yet given to a size
  void* Head = nullptr;  // kept blocks, each holding the next in its first word
  unsigned Count = 0;
};

struct TShelves {
  TShelf Shelf[kShelves];
  ~TShelves();
};

// Set once this thread's shelves are gone: blocks freed later (by other
// objects going at thread end) go to the heap.
thread_local bool tShelvesGone = false;
thread_local TShelves tShelves;

TShelves::~TShelves() {
  tShelvesGone = true;
  for (TShelf& s : Shelf) {
    while (s.Head) {
      void* next = *static_cast<void**>(s.Head);
      ::operator delete(s.Head);
      s.Head = next;
    }
    s.Count = 0;
  }
}

}  // namespace

void* RecycledAlloc(std::size_t Size) {
  if (kRecycle && !tShelvesGone) {
    for (TShelf& s : tShelves.Shelf) {
      if (s.Size != Size) continue;
      if (void* block = s.Head) {
        s.Head = *static_cast<void**>(block);
        --s.Count;
        return block;
      }
      break;
    }
  }
  return ::operator new(Size);
}

void RecycledFree(void* Block, std::size_t Size) noexcept {
  if (!Block) return;
  if (kRecycle && !tShelvesGone && Size >= sizeof(void*)) {
    for (TShelf& s : tShelves.Shelf) {
      if (s.Size == 0) s.Size = Size;
      if (s.Size != Size) continue;
      if (s.Count < kKeep) {
        *static_cast<void**>(Block) = s.Head;
        s.Head = Block;
        ++s.Count;
        return;
      }
      break;
    }
  }
  ::operator delete(Block);
}

}  // namespace classes
