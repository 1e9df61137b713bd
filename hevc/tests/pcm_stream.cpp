/*
 * Builds small intra pictures in which each 16x16 CTB is a single PCM block, so that the expected
 * samples are known from a formula without any prediction or transform. pcmStream writes the three
 * parameter sets and then one slice NAL unit per configured segment. It walks the CTBs in tile
 * scan and carries the one CABAC context it needs across CTBs, rows and segments by the rules for
 * tiles, wavefronts and dependent segments. deblockingSwitchPictures lists configurations that
 * vary where the deblocking filter applies.
 */
#include "hevc/tests/pcm_stream.h"

#include <algorithm>
#include <utility>

#include "hevc/tests/cabac_writer.h"
#include "hevc/tests/syntax_writer.h"

namespace hevc_test {
namespace {

constexpr int kCtb = 16;
// split_cu_flag, the one context bin of these CTUs, in I slices at QP 26.
constexpr int kSplitCuInit = 139;
// Has to agree with the QP that the written PPS and slice header yield, as a decoder derives the
// start state of the context from it.
constexpr int kSliceQp = 26;

struct Ctb {
  int address;  // raster
  int tile;
  int column;  // in the tile
  int row;
  int tileWidth;
  bool lastInTile;
};

// The CTBs in tile scan (H.265 6.5.1) with uniform tile spacing.
std::vector<Ctb> tileScan(const PcmStreamConfig& c) {
  const int width = c.width / kCtb;
  const int height = c.height / kCtb;
  std::vector<Ctb> order;
  for (int tr = 0; tr < c.tileRows; ++tr) {
    for (int tc = 0; tc < c.tileColumns; ++tc) {
      // Integer division spreads the remainder as the standard does: 5 CTBs in 2 columns give
      // borders 0, 2, 5 and so widths 2 and 3.
      const int x0 = tc * width / c.tileColumns;
      const int x1 = (tc + 1) * width / c.tileColumns;
      const int y0 = tr * height / c.tileRows;
      const int y1 = (tr + 1) * height / c.tileRows;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          order.push_back({y * width + x, tr * c.tileColumns + tc, x - x0, y - y0, x1 - x0, x == x1 - 1 && y == y1 - 1});
        }
      }
    }
  }
  return order;
}

}  // namespace

// Each segment is the raster address of its first CTB and whether it is dependent. Filter settings
// keep their defaults and are changed on the result.
PcmStreamConfig pcmConfig(int width, int height, int chromaFormat, int tileColumns, int tileRows, bool wavefronts,
                          std::vector<std::pair<int, bool>> segments) {
  PcmStreamConfig c;
  c.width = width;
  c.height = height;
  c.chromaFormat = chromaFormat;
  c.tileColumns = tileColumns;
  c.tileRows = tileRows;
  c.wavefronts = wavefronts;
  c.segments = std::move(segments);
  return c;
}

// Values run from 1 to 250, so they fit 8 bits and are never 0. For plane 1, x 3, y 2 and seed 0
// the sum is 21 + 26 + 41 = 88, giving 89.
int pcmSample(int plane, int x, int y, int seed) {
  return 1 + (x * (7 + 3 * seed) + y * (13 + 5 * seed) + plane * 41 + seed * 37) % 250;
}

// Writes raw samples, all of luma and then each chroma plane, so the writer must already be
// byte-aligned. The position is given in luma samples and scaled for chroma: in 4:2:0 a block at x
// 16 starts at chroma x 8.
void writePcmBlock(BitWriter& bits, int chromaFormat, int x0, int y0, int size, int seed) {
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) bits.bits(static_cast<uint64_t>(pcmSample(0, x0 + x, y0 + y, seed)), 8);
  }
  if (chromaFormat == 0) return;
  const int subWidth = chromaFormat == 3 ? 1 : 2;
  const int subHeight = chromaFormat == 1 ? 2 : 1;
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < size / subHeight; ++y) {
      for (int x = 0; x < size / subWidth; ++x) {
        bits.bits(static_cast<uint64_t>(pcmSample(plane, x0 / subWidth + x, y0 / subHeight + y, seed)), 8);
      }
    }
  }
}

namespace {

SpsSyntax pcmSps(const PcmStreamConfig& c) {
  SpsSyntax sps;
  sps.chroma_format_idc = static_cast<uint64_t>(c.chromaFormat);
  sps.pic_width_in_luma_samples = static_cast<uint64_t>(c.width);
  sps.pic_height_in_luma_samples = static_cast<uint64_t>(c.height);
  // With SAO on, each CTU would begin with SAO syntax, which pcmStream does not write.
  sps.sample_adaptive_offset_enabled_flag = false;
  sps.pcm = PcmSyntax{};
  sps.pcm->pcm_loop_filter_disabled_flag = c.pcmLoopFilterDisabled;
  // The other chroma formats need the range extensions profile.
  if (c.chromaFormat != 1) sps.ptl.general_profile_idc = 4;
  return sps;
}

}  // namespace

std::vector<uint8_t> pcmSpsUnit(const PcmStreamConfig& config) { return writeSps(pcmSps(config)); }

// Segments must be listed in tile scan order, since each one runs up to the start of the next and
// the last to the end of the picture.
std::vector<std::vector<uint8_t>> pcmStream(const PcmStreamConfig& c) {
  VpsSyntax vps;
  const SpsSyntax sps = pcmSps(c);
  PpsSyntax pps;
  pps.tiles_enabled_flag = c.tileColumns > 1 || c.tileRows > 1;
  pps.num_tile_columns_minus1 = static_cast<uint64_t>(c.tileColumns - 1);
  pps.num_tile_rows_minus1 = static_cast<uint64_t>(c.tileRows - 1);
  pps.entropy_coding_sync_enabled_flag = c.wavefronts;
  for (const auto& segment : c.segments) pps.dependent_slice_segments_enabled_flag |= segment.second;
  pps.loop_filter_across_tiles_enabled_flag = c.acrossTiles;
  pps.pps_loop_filter_across_slices_enabled_flag = c.acrossSlices;
  pps.deblocking_filter_control_present_flag = !c.sliceFilters.empty();
  pps.deblocking_filter_override_enabled_flag = !c.sliceFilters.empty();
  std::vector<std::vector<uint8_t>> nals = {writeVps(vps), writeSps(sps), writePps(pps)};

  const std::vector<Ctb> order = tileScan(c);
  std::vector<int> segmentStart;  // in tile scan
  for (const auto& segment : c.segments) {
    // Turns the raster address into a tile scan position. With 6x4 CTBs in 3x2 tiles, address 2
    // starts the second tile and becomes position 4.
    segmentStart.push_back(static_cast<int>(
        std::find_if(order.begin(), order.end(), [&](const Ctb& b) { return b.address == segment.first; }) -
        order.begin()));
  }

  // Both contexts live outside the segment loop, because a dependent segment goes on with the
  // state its predecessor left.
  TestContext split;
  TestContext store;
  int sliceStart = 0;
  size_t slices = 0;
  for (size_t s = 0; s < c.segments.size(); ++s) {
    const int begin = segmentStart[s];
    const int end = s + 1 < c.segments.size() ? segmentStart[s + 1] : static_cast<int>(order.size());
    const bool dependent = c.segments[s].second;
    // Dependent segments belong to the slice before them, so the start used for the availability
    // check stays put.
    if (!dependent) sliceStart = begin;
    std::vector<std::vector<uint8_t>> substreams;
    CabacWriter w;
    for (int ts = begin; ts < end; ++ts) {
      const Ctb& b = order[static_cast<size_t>(ts)];
      const bool tileStart = b.column == 0 && b.row == 0;
      if (tileStart || (ts == begin && !dependent)) {
        split = initTestContext(kSplitCuInit, kSliceQp);
      } else if (c.wavefronts && b.column == 0) {
        // The CTB above and to the right, when the slice holds it.
        const bool aboveRight = b.tileWidth > 1 && ts - b.tileWidth + 1 >= sliceStart;
        split = aboveRight ? store : initTestContext(kSplitCuInit, kSliceQp);
      }
      // No neighbour is ever split, so the same context serves each CTU.
      w.bin(split, 0);  // split_cu_flag: one 16x16 CU
      w.terminate(1);   // pcm_flag
      w.bits().alignZero();
      writePcmBlock(w.bits(), c.chromaFormat, b.address % (c.width / kCtb) * kCtb, b.address / (c.width / kCtb) * kCtb,
                    kCtb, 0);
      // The arithmetic coder restarts after the raw samples, while the context state in split is
      // kept.
      w.start();
      const bool last = ts == end - 1;
      w.terminate(last ? 1 : 0);  // end_of_slice_segment_flag
      // Saved after the second CTB of a row, for the start of the next row.
      if (c.wavefronts && b.column == 1) store = split;
      const bool rowEnd = c.wavefronts && b.column == b.tileWidth - 1;
      const bool tileEnd = (c.tileColumns > 1 || c.tileRows > 1) && b.lastInTile;
      if (last || rowEnd || tileEnd) {
        // A substream ends before the segment does, at a row end with wavefronts or at a tile end.
        // It is closed and aligned, and a new writer starts the next one.
        if (!last) w.terminate(1);  // end_of_subset_one_bit
        w.bits().alignZero();
        substreams.push_back(w.bytes());
        w = CabacWriter();
      }
    }
    SliceSyntax slice;
    slice.nal_unit_type = 19;
    slice.first_slice_segment_in_pic_flag = s == 0;
    slice.dependent_slice_segment_flag = dependent;
    slice.slice_segment_address = static_cast<uint64_t>(c.segments[s].first);
    // Offsets get 32 bits, so substream sizes need no check against the field.
    slice.offset_len_minus1 = 31;
    // Filter settings go to independent slices in order. Dependent segments have no such fields of
    // their own, and slices past the end of the list keep the defaults.
    if (!dependent && slices < c.sliceFilters.size()) {
      const PcmStreamConfig::SliceFilter& f = c.sliceFilters[slices];
      slice.deblocking_filter_override_flag = true;
      slice.slice_deblocking_filter_disabled_flag = f.deblockingDisabled;
      slice.slice_beta_offset_div2 = f.betaOffsetDiv2;
      slice.slice_tc_offset_div2 = f.tcOffsetDiv2;
      slice.slice_loop_filter_across_slices_enabled_flag = f.acrossSlices;
    }
    if (!dependent) ++slices;
    slice.data.clear();
    for (size_t k = 0; k < substreams.size(); ++k) {
      // The last substream needs no entry point, as it ends with the data. Offsets count emulation
      // prevention bytes too, hence nalSizeOf instead of the plain size.
      if (k + 1 < substreams.size()) slice.entry_point_offset_minus1.push_back(nalSizeOf(substreams[k]) - 1);
      slice.data.insert(slice.data.end(), substreams[k].begin(), substreams[k].end());
    }
    nals.push_back(writeSlice(slice, sps, pps));
  }
  return nals;
}

std::vector<NamedPcmConfig> deblockingSwitchPictures() {
  using Filter = PcmStreamConfig::SliceFilter;
  std::vector<NamedPcmConfig> cases;
  // 96x64: six CTBs a row; slices start mid-row so that slice borders run
  // both across and down the picture.
  const std::vector<std::pair<int, bool>> threeSlices = {{0, false}, {9, false}, {15, false}};
  PcmStreamConfig leftOff = pcmConfig(96, 64, 1, 1, 1, false, threeSlices);
  leftOff.acrossSlices = true;
  leftOff.sliceFilters = {Filter{true, true}, Filter{false, true}, Filter{false, true, 3, -2}};
  cases.push_back({"first slice off, borders crossed", leftOff});
  PcmStreamConfig middleOff = leftOff;
  middleOff.sliceFilters = {Filter{false, true, -2, 4}, Filter{true, true}, Filter{false, false}};
  cases.push_back({"middle slice off, last keeps its borders", middleOff});
  PcmStreamConfig notAcross = pcmConfig(96, 64, 2, 1, 1, false, threeSlices);
  notAcross.sliceFilters = {Filter{false, false, 6, 6}, Filter{false, false, -3, 2}, Filter{false, false, 6, 6}};
  cases.push_back({"4:2:2, no slice crosses", notAcross});
  // Four segments but only two independent slices, at 0 and 10, hence two filter entries.
  PcmStreamConfig dependent = pcmConfig(96, 64, 1, 1, 1, false, {{0, false}, {4, true}, {10, false}, {17, true}});
  dependent.acrossSlices = true;
  dependent.sliceFilters = {Filter{true, true}, Filter{false, true, 2, 2}};
  cases.push_back({"dependent segments", dependent});
  // One slice over six tiles of 2x2 CTBs, so that tile borders alone decide between this case and
  // the next.
  PcmStreamConfig tiles = pcmConfig(96, 64, 1, 3, 2, false, {{0, false}});
  tiles.acrossTiles = false;
  cases.push_back({"tiles kept apart", tiles});
  PcmStreamConfig tilesAcross = tiles;
  tilesAcross.acrossTiles = true;
  cases.push_back({"tiles filtered across", tilesAcross});
  PcmStreamConfig kept = pcmConfig(80, 48, 1, 1, 1, false, {{0, false}});
  kept.pcmLoopFilterDisabled = true;
  cases.push_back({"PCM kept out", kept});
  return cases;
}

}  // namespace hevc_test
