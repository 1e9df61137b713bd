/*
 * Numbers come from one atomic counter, so concurrent callers get different ones.
 */
#include "libqz/algo/context.h"

#include <atomic>

namespace Algo {

int UniqueIndex::next() {
  static std::atomic<int> ms_indices{0};
  return ms_indices.fetch_add(1);
}

}  // namespace Algo
