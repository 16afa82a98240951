#pragma once
// Memory for objects that are made and freed by the dozen over and over (a
// dataset's default fields, made at every open and freed at every close):
// a freed object's block is kept, per thread and per exact size, for the
// next object of that size instead of going back to the heap. Only the
// memory is reused: the next object is built whole by its constructor.
//
// A block may be freed on another thread than the one that took it; blocks
// come from and go back to the global operator new/delete, so a block from
// either side may be released through the other. In a build that checks
// memory (address sanitizer) every block goes straight to the heap, so that
// a use after free is still caught.

#include <cstddef>

namespace classes {

// A block of Size bytes (a kept one when there is one).
void* RecycledAlloc(std::size_t Size);
// Takes back a block of Size bytes from RecycledAlloc or operator new.
void RecycledFree(void* Block, std::size_t Size) noexcept;

}  // namespace classes
