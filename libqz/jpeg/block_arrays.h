// Coefficient arrays for libjpeg objects, held in fresh anonymous memory.
//
// libjpeg keeps a whole image's coefficients in "virtual" block arrays that
// it allocates from the heap and zero-fills row by row as they are first
// reached. For a camera photo that is tens of megabytes touched twice, and
// the first touch of every 4 KiB page is a page fault: profiles of the core
// put a quarter of its time there. These arrays can come from mmap instead,
// which gives zeroed pages without a pass over them, asked for as huge pages
// where the system offers them, so a photo takes a few dozen faults instead
// of thousands. The arrays hold the same values either way.
//
// Arrays pass between objects: a recompression writes the decompressor's
// arrays through the compressor, so both must run these methods. Only the
// decompressor's arrays, the first large memory of a job, take fresh pages;
// the compressor's own (only resizes have them) come after the search has
// freed its buffers, whose memory the heap still holds, so they are taken
// from libjpeg's pools as libjpeg would: fresh pages there raised a resize's
// peak by a fifth.
#pragma once

#include "libqz/jpeg/libjpeg.h"

namespace qz {

enum class BlockMemory { fresh_pages, heap };

// Takes over the block arrays of one compressor or decompressor: call it
// right after jpeg_create_compress or jpeg_create_decompress. The arrays are
// released with the image pool (jpeg_finish_*, jpeg_abort_*) or by
// jpeg_destroy_*, as libjpeg's own are; access keeps libjpeg's checks and
// its errors.
void qz_take_over_block_arrays(j_common_ptr cinfo, BlockMemory memory);

}  // namespace qz
