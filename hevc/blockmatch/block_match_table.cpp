// Creation and release of the block-matching table, and the dispatchers its
// entries call each other through.
#include "hevc/blockmatch/block_match_table.h"

#include <cstdlib>

#include "hevc/blockmatch/block_match_kernels.h"

namespace wqkhevc {
namespace {

using namespace blockmatch;

constinit const BlockMatchKernelTable kTemplate = {
    meanVariance,  sad16x16,      satd16x16By2, satd16x16By4,     satd16x16By8, downscale4, activity16x16,
    gradient8,     gradientRegion8, gradient16x16, angular16x16, levelMap8,     sad8,       ssd8,
    nothing,       gradient16,    gradientRegion16, levelMap16,   sad16,        ssd16,
};

BlockMatchKernelTable* table = nullptr;

void release() {
  delete table;
  table = nullptr;
}

// Built before main runs, in every program that links the decoder.
const bool kCreated = [] {
  table = new BlockMatchKernelTable(kTemplate);
  std::atexit(release);
  return true;
}();

}  // namespace

const BlockMatchKernelTable* blockMatchKernels() { return table; }

GradientStats gradientStats8(const uint8_t* block, int stride, int width, int height) {
  return table ? table->gradient8(block, stride, width, height) : GradientStats{};
}

GradientStats gradientStats16(const uint16_t* block, int stride, int width, int height) {
  return table ? table->gradient16(block, stride, width, height) : GradientStats{};
}

}  // namespace wqkhevc
