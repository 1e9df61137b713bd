// Handing the pages of freed buffers back to the system.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrova {

// glibc raises its mmap threshold each time a large mapped block is freed,
// so the next buffers of that size come from an arena, whose freed pages
// stay resident until the arena is trimmed. Called where the route has just
// dropped planes of tens or hundreds of megabytes and is about to call the
// core, which needs as much again. Other C libraries unmap large blocks on
// free.
inline void return_freed_pages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace kestrova
