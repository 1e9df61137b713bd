// A hint that a large block be backed by huge pages.
#pragma once

#include <cstddef>

namespace wqkhevc {

// Asks for huge pages under the whole 2 MB pages inside a block. The
// decoder's largest blocks (a picture's planes and per-CTU store) are first
// touched piece by piece while CTUs decode, and on some machines a 4 KB
// page fault each time costs more than the decoding does. Only a hint:
// where the system refuses it, or has no such thing, nothing changes.
void adviseHugePages(void* block, size_t bytes);

}  // namespace wqkhevc
