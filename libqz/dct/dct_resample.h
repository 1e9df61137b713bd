// Whole-plane resampling in the DCT domain, block by block: each 8x8 block
// of an 8-bit plane (stride = width) is forward-transformed and decoded again,
// smaller or low-passed. Edge blocks repeat the last column or row.
#pragma once

#include <cstdint>
#include <span>

namespace qz {

// Rescales a plane by M_h/8 across and M_v/8 down: the block at block
// position (i, j) becomes an M_h x M_v block at (j * M_h, i * M_v) of dst,
// samples beyond dst_w x dst_h left out (and dst samples no block reaches
// left untouched). Answers 0, or -1 with dst untouched when no transform
// makes M_h x M_v or an argument is unusable.
int fdct_idct_scale(const std::uint8_t* src, std::uint8_t* dst, int src_w, int src_h, int dst_w, int dst_h, int M_h,
                    int M_v);

// Low-pass filters a plane in place: each block keeps its top-left
// rows x cols coefficients (all of them when truncate is 0) and is decoded
// back. Answers 0, or -1 for unusable arguments.
int fdct_lpf_idct_component(std::uint8_t* plane, int width, int height, int truncate, int cols, int rows);

// Halves a plane in stages. stage_widths[0] x stage_heights[0] is its size
// now; entry s of either list is the size after s halvings in that direction.
// Stage s halves each direction that still has an entry s (a 4-sample inverse
// DCT per block there, 8 elsewhere), until both lists are used up. The
// result ends in the plane, packed at its final size. Answers 0, or -1 with
// the plane untouched when a list is empty, a size is below 1, a halving
// does not shrink to at most half (rounded up), or the work buffer cannot be
// had.
int multi_stage_fdct_idct(std::uint8_t* plane, std::span<const int> stage_widths, std::span<const int> stage_heights);

}  // namespace qz
