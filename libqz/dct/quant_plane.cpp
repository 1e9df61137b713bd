/*
 * Turns a component's dequantised coefficients back into quantised ones, writing into the
 * component's own coefs array and taking quotients from the shared lookup tables. After checking
 * its input, do_quant_plane picks one of two paths: a block-for-block pass, or a merge that
 * averages the quotients of neighbouring blocks and then shrinks the component's recorded size.
 * Nothing is allocated, so coefs must already have room for 64 values per resulting block.
 */
#include "libqz/dct/quant_plane.h"

#include <cstddef>
#include <cstdint>

#include "libqz/dct/quant_lut.h"

namespace qz {
namespace {

constexpr int kBlockArea = 64;

// Rounds up so that an odd last block still gets an output: 5 blocks at factor 2 give 3, while
// factor 1 leaves n unchanged.
int halved_up(int n, int factor) { return (n + factor - 1) / factor; }

void quantise_blocks(const int* table, dctcomp& c) {
  const QuantLut& lut = quant_lut();
  const std::size_t count = static_cast<std::size_t>(c.width_in_blocks) * static_cast<std::size_t>(c.height_in_blocks);
  for (std::size_t block = 0; block < count; ++block) {
    const std::int16_t* in = c.dequantized + block * kBlockArea;
    std::int16_t* out = c.coefs + block * kBlockArea;
    for (int k = 0; k < kBlockArea; ++k) out[k] = static_cast<std::int16_t>(lut.quantise(in[k], table[k]));
  }
}

// Each merged block is read whole before it is written, and it is written
// at an index no later than its first source, so coefs may even alias
// dequantized.
void quantise_merged_blocks(const int* table, dctcomp& c, int factor_h, int factor_v) {
  const QuantLut& lut = quant_lut();
  const int merged_w = halved_up(c.width_in_blocks, factor_h);
  const int merged_h = halved_up(c.height_in_blocks, factor_v);
  for (int row = 0; row < merged_h; ++row) {
    for (int col = 0; col < merged_w; ++col) {
      int sum[kBlockArea] = {};
      int sources = 0;
      for (int dy = 0; dy < factor_v; ++dy) {
        const int source_row = row * factor_v + dy;
        if (source_row >= c.height_in_blocks) break;
        for (int dx = 0; dx < factor_h; ++dx) {
          const int source_col = col * factor_h + dx;
          if (source_col >= c.width_in_blocks) break;
          const std::int16_t* in =
              c.dequantized + (static_cast<std::size_t>(source_row) * c.width_in_blocks + source_col) * kBlockArea;
          // Quotients are rounded before they are averaged: with step 10, values 5 and 4 become 1
          // and 0, whose mean 0.5 rounds to 1, although their raw mean 4.5 would round to 0.
          for (int k = 0; k < kBlockArea; ++k) sum[k] += lut.quantise(in[k], table[k]);
          // Counts the blocks really read, at least one per merged block, so the mean's divisor is
          // never zero and edge blocks are not diluted.
          ++sources;
        }
      }
      std::int16_t* out = c.coefs + (static_cast<std::size_t>(row) * merged_w + col) * kBlockArea;
      for (int k = 0; k < kBlockArea; ++k) out[k] = static_cast<std::int16_t>(rounded_quotient(sum[k], sources));
    }
  }
  // The sizes change only after the loops, which still need the old width as the source stride.
  c.width_in_blocks = merged_w;
  c.height_in_blocks = merged_h;
  c.width = halved_up(c.width, factor_h);
  c.height = halved_up(c.height, factor_v);
}

}  // namespace

int do_quant_plane(const int (*tables)[64], int table_count, dctcomp& component, int merge_h, int merge_v) {
  if (!tables || !component.dequantized || !component.coefs) return -1;
  if (component.width_in_blocks < 0 || component.height_in_blocks < 0) return -1;
  if (component.quant_tbl_no < 0 || component.quant_tbl_no >= table_count) return -1;
  const int* table = tables[component.quant_tbl_no];
  if (merge_h || merge_v) {
    quantise_merged_blocks(table, component, merge_h ? 2 : 1, merge_v ? 2 : 1);
  } else {
    quantise_blocks(table, component);
  }
  return 0;
}

}  // namespace qz
