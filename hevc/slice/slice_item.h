// One slice segment's part inside one tile, as the picture decoder queues
// it for a slice data decoder: what its CTUs are decoded with, and where
// its substreams lie in the NAL unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hevc/entropy/slice_coding_params.h"
#include "hevc/syntax/tile_layout.h"
#include "hevc_syntax.h"

namespace wqkhevc {

// Bytes [begin, end) of the NAL unit, emulation-prevention bytes included.
struct Substream {
  size_t begin;
  size_t end;
};

enum SlicePhase : int32_t { kPhaseEntropy = 1, kPhaseReconstruction = 2, kPhaseBoth = 3 };

struct SliceItem {
  int32_t phases = kPhaseBoth;
  // The independent segment's header with this item's first CTB as its
  // segment address, and the parameter sets it was checked against.
  SliceHeader header{};
  std::shared_ptr<const tz7_Sps> sps;
  std::shared_ptr<const tz7_Pps> pps;
  // A dependent segment that does not start a tile: its CTUs continue the
  // arithmetic decoder, qPY_PREV and neighbours of the item before it.
  bool continues = false;
  // The slice's last item: its data must end with end_of_slice_segment_flag.
  bool lastOfSegment = true;
  int16_t sliceId = 0;
  uint32_t sliceAddress = 0;  // the independent segment's first CTB
  int16_t tileIndex = 0;
  TileBounds tile{};
  SliceCodingParams params{};  // unused when `continues`
  // The whole NAL unit, kept alive by `keepAlive`.
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::shared_ptr<const void> keepAlive;
  // One per tile without wavefronts, one per CTU row of the tile with them.
  std::vector<Substream> substreams;

  // Left by the entropy phase for a later reconstruction-only phase: the
  // last CTU it completed (column << 16 | row) and whether its first CTU
  // already failed.
  uint32_t endPosition = 0;
  bool failedAtFirstCtu = false;

  uint32_t firstColumn(uint32_t widthInCtbs) const { return header.segment_address % widthInCtbs; }
  uint32_t firstRow(uint32_t widthInCtbs) const { return header.segment_address / widthInCtbs; }
};

}  // namespace wqkhevc
