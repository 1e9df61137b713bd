// Large buffers in fresh pages that the system may back with huge pages.
//
// A buffer of tens of megabytes from the heap is touched page by page, and
// every first touch of a 4 KiB page is a page fault; on virtual machines
// those faults cost more than the work done on the data. A mapping that
// starts on a 2 MiB boundary and is marked for huge pages takes a fault per
// 2 MiB where the system has transparent huge pages on request, and
// behaves like any mapping where it has not. Fresh pages read as zero.
#pragma once

#include <cstddef>

namespace qz {

// Below this a buffer comes from the heap as usual.
inline constexpr std::size_t kFreshPagesFrom = std::size_t{2} << 20;

// bytes of zeroed memory, or null when none is left. Release with
// qz_unmap_fresh and the same byte count.
void* qz_map_fresh(std::size_t bytes);
void qz_unmap_fresh(void* start, std::size_t bytes);

}  // namespace qz
