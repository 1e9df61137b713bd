/*
 * Takes zeroed memory straight from the system, starting on a 2 MiB boundary. qz_map_fresh trims
 * an oversized mapping to the page-rounded length, and qz_unmap_fresh repeats that rounding to
 * release exactly what was kept.
 */
#include "libqz/context/fresh_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace qz {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

std::size_t whole_pages(std::size_t bytes) {
  const std::size_t page = 4096;
  return (bytes + page - 1) & ~(page - 1);
}

}  // namespace

void* qz_map_fresh(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  const std::size_t len = whole_pages(bytes);
  // Map a huge page more than asked and give back what lies outside the
  // aligned part.
  if (len > std::numeric_limits<std::size_t>::max() - kHugePage) return nullptr;
  void* mapping = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
  // A mapping at 5 MiB gets its start at 6 MiB: the first 1 MiB is given back, and so is the 1 MiB
  // left after start + len.
  const std::uintptr_t start = (begin + kHugePage - 1) & ~(kHugePage - 1);
  if (start > begin) munmap(mapping, start - begin);
  const std::uintptr_t end = begin + len + kHugePage;
  if (end > start + len) munmap(reinterpret_cast<void*>(start + len), end - (start + len));
#ifdef MADV_HUGEPAGE
  // Only a hint: its result is ignored because the mapping works without huge pages.
  madvise(reinterpret_cast<void*>(start), len, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void qz_unmap_fresh(void* start, std::size_t bytes) {
  if (start) munmap(start, whole_pages(bytes));
}

}  // namespace qz
