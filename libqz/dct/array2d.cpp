/*
 * Builds two-dimensional arrays as a row-pointer array over one contiguous zeroed block, with one
 * template pair behind the three typed entry points. Each array must be released by the matching
 * free call.
 */
#include "libqz/dct/array2d.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qz {
namespace {

template <class T>
long allocate_rows(T*** rows, int cols, int count) {
  if (!rows) return -1;
  *rows = nullptr;
  if (cols < 1 || count < 1) return -1;
  const std::size_t elements = static_cast<std::size_t>(cols) * static_cast<std::size_t>(count);
  // No object may be larger than PTRDIFF_MAX bytes; such a size is refused
  // before any allocator sees it.
  if (elements > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) return -1;
  T** row_array = static_cast<T**>(std::malloc(static_cast<std::size_t>(count) * sizeof(T*)));
  T* block = static_cast<T*>(std::calloc(elements, sizeof(T)));
  // One allocation may have succeeded without the other; free accepts null, so both are released.
  if (!row_array || !block) {
    std::free(row_array);
    std::free(block);
    return -1;
  }
  // With cols 4, row 2 starts at element 8.
  for (int i = 0; i < count; ++i) row_array[i] = block + static_cast<std::size_t>(i) * cols;
  *rows = row_array;
  return static_cast<long>(elements);
}

template <class T>
void free_rows(T** rows) {
  if (!rows) return;
  // Row 0 points at the start of the block, so it must be read before the row array goes. Callers
  // must not reorder rows[0].
  std::free(rows[0]);
  std::free(rows);
}

}  // namespace

long get2DmemC(unsigned char*** rows, int cols, int count) { return allocate_rows(rows, cols, count); }
long get2DmemF(float*** rows, int cols, int count) { return allocate_rows(rows, cols, count); }
long get2DmemI(int*** rows, int cols, int count) { return allocate_rows(rows, cols, count); }

void free2DmemC(unsigned char** rows) { free_rows(rows); }
void free2DmemF(float** rows) { free_rows(rows); }
void free2DmemI(int** rows) { free_rows(rows); }

}  // namespace qz
