/*
 * Builds small HEVC test streams in which each 16x16 CTB is one PCM coding unit preceded by its
 * SAO syntax. The caller fills a config, with one SAO unit per CTB from mixedSaoUnits or its own
 * plan, and saoStream turns it into parameter sets and a slice. A single arithmetic coder and one
 * set of contexts run through all CTUs in raster order, broken off for each CTU's raw samples.
 * Those samples depend only on the config, plane and position, so saoPcmSample gives a caller the
 * same picture again.
 */
#include "hevc/tests/sao_stream.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "hevc/tests/cabac_writer.h"
#include "hevc/tests/syntax_writer.h"

namespace hevc_test {
namespace {

constexpr int kCtb = 16;
// The contexts start from this QP, so it must equal the slice QP a decoder derives from the
// headers, or the bins decode wrongly.
constexpr int kSliceQp = 26;
// Initialisation values of the context-coded bins of these CTUs in I
// slices: split_cu_flag, sao_merge_left/up_flag, sao_type_idx_luma/chroma.
constexpr int kSplitCuInit = 139;
constexpr int kSaoMergeInit = 153;
constexpr int kSaoTypeInit = 200;

// Each step is invertible, so different inputs give different results; 0 maps to 0.
uint32_t mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// Adaptive state that lasts for the whole slice: restarting the arithmetic coder after PCM samples
// must not reset it.
struct Contexts {
  TestContext split = initTestContext(kSplitCuInit, kSliceQp);
  TestContext merge = initTestContext(kSaoMergeInit, kSliceQp);
  TestContext type = initTestContext(kSaoTypeInit, kSliceQp);
};

// sao_offset_abs: truncated unary in bypass bins.
void writeOffsetAbs(CabacWriter& w, int value, int cMax) {
  for (int i = 0; i < value; ++i) w.bypass(1);
  // The largest value needs no terminator: with cMax 7, 2 is written as 1 1 0 and 7 as seven ones.
  if (value < cMax) w.bypass(0);
}

void writeSao(CabacWriter& w, Contexts& ctx, const SaoStreamConfig& c, const SaoUnit& u, int rx, int ry) {
  // One slice and one tile: the neighbours are there unless the picture ends.
  if (rx > 0) w.bin(ctx.merge, u.merge == SaoUnit::kMergeLeft ? 1 : 0);
  if (ry > 0 && u.merge != SaoUnit::kMergeLeft) w.bin(ctx.merge, u.merge == SaoUnit::kMergeUp ? 1 : 0);
  if ((u.merge == SaoUnit::kMergeLeft && rx == 0) || (u.merge == SaoUnit::kMergeUp && ry == 0)) {
    throw std::logic_error("a SAO merge with no CTU to merge with");
  }
  // A merged CTU sends nothing more, so the types and offsets in its unit are ignored.
  if (u.merge != SaoUnit::kNoMerge) return;
  for (int cIdx = 0; cIdx < (c.chromaFormat != 0 ? 3 : 1); ++cIdx) {
    if (!(cIdx == 0 ? c.saoLuma : c.saoChroma)) continue;
    // Cb and Cr share the type and edge class at index 1, but each has its own offsets and band
    // position.
    const int k = cIdx == 0 ? 0 : 1;
    const SaoUnit::Type type = u.type[k];
    if (cIdx < 2) {
      w.bin(ctx.type, type != SaoUnit::kOff ? 1 : 0);
      if (type != SaoUnit::kOff) w.bypass(type == SaoUnit::kEdge ? 1 : 0);
    }
    if (type == SaoUnit::kOff) continue;
    const int cMax = saoOffsetMax(cIdx == 0 ? c.bitDepthLuma : c.bitDepthChroma);
    // All four magnitudes come before the first sign. Larger ones are clamped to cMax, and the
    // sign of an edge offset is lost here.
    for (int i = 0; i < 4; ++i) writeOffsetAbs(w, std::min(std::abs(u.offset[cIdx][i]), cMax), cMax);
    if (type == SaoUnit::kBand) {
      for (int i = 0; i < 4; ++i) {
        if (u.offset[cIdx][i] != 0) w.bypass(u.offset[cIdx][i] < 0 ? 1 : 0);
      }
      w.bypassBins(static_cast<uint32_t>(u.bandPosition[cIdx]), 5);
    } else if (cIdx < 2) {
      w.bypassBins(static_cast<uint32_t>(u.eoClass[k]), 2);
    }
  }
}

void writePcmSamples(BitWriter& bits, const SaoStreamConfig& c, int x0, int y0) {
  for (int y = 0; y < kCtb; ++y) {
    for (int x = 0; x < kCtb; ++x) {
      bits.bits(static_cast<uint64_t>(saoPcmSample(c, 0, x0 + x, y0 + y)), c.pcmBitDepthLuma);
    }
  }
  if (c.chromaFormat == 0) return;
  // Format 2 halves only the width, giving 8x16 chroma blocks; format 1 gives 8x8.
  const int subWidth = c.chromaFormat == 3 ? 1 : 2;
  const int subHeight = c.chromaFormat == 1 ? 2 : 1;
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < kCtb / subHeight; ++y) {
      for (int x = 0; x < kCtb / subWidth; ++x) {
        const int sample = saoPcmSample(c, plane, x0 / subWidth + x, y0 / subHeight + y);
        bits.bits(static_cast<uint64_t>(sample), c.pcmBitDepthChroma);
      }
    }
  }
}

}  // namespace

int saoPcmSample(const SaoStreamConfig& c, int plane, int x, int y) {
  const int depth = plane == 0 ? c.pcmBitDepthLuma : c.pcmBitDepthChroma;
  const int max = (1 << depth) - 1;
  const uint32_t h = mix(static_cast<uint32_t>(x) * 0x9E3779B1U ^ static_cast<uint32_t>(y) * 0x85EBCA77U ^
                         static_cast<uint32_t>(plane) * 0xC2B2AE3DU);
  // The three textures alternate in 4x4 blocks along diagonals, shifted by one block from plane to
  // plane.
  switch ((x / 4 + y / 4 + plane) % 3) {
    case 0:
      return static_cast<int>(h % static_cast<uint32_t>(max + 1));
    case 1:
      return static_cast<int>(h % 4) * max / 3;  // 0 and the largest sample among four levels
    default:
      // At 8 bits the ramp climbs 20 per column and 12 per row, plus 0 to 2 of noise, and wraps at
      // the top of the range.
      return ((x * 5 + y * 3) * (max + 1) / 64 + static_cast<int>(h % 3)) % (max + 1);
  }
}

// 8 bits give 7, 9 give 15, and 10 or more give 31.
int saoOffsetMax(int bitDepth) { return (1 << (std::min(bitDepth, 10) - 5)) - 1; }

std::vector<SaoUnit> mixedSaoUnits(const SaoStreamConfig& c, unsigned seed) {
  const int columns = c.width / kCtb;
  const int rows = c.height / kCtb;
  const int cMax[2] = {saoOffsetMax(c.bitDepthLuma), saoOffsetMax(c.bitDepthChroma)};
  uint32_t state = seed * 2654435761U + 1;
  // Returns 0 to n - 1, for n above zero. Every draw advances the shared state, so adding or
  // moving one changes all later units.
  const auto next = [&state](uint32_t n) {
    state = mix(state + 0x6D2B79F5U);
    return static_cast<int>(state % n);
  };
  // Kinds by component: band, then edge classes 0 to 3, then off.
  constexpr SaoUnit::Type kTypes[6] = {SaoUnit::kBand, SaoUnit::kEdge, SaoUnit::kEdge,
                                       SaoUnit::kEdge, SaoUnit::kEdge, SaoUnit::kOff};
  std::vector<SaoUnit> units;
  for (int i = 0; i < columns * rows; ++i) {
    const int rx = i % columns;
    const int ry = i / columns;
    SaoUnit u;
    // A unit in the first column or row that cannot merge this way keeps its own parameters.
    if (i % 5 == 3 && rx > 0) {
      u.merge = SaoUnit::kMergeLeft;
    } else if (i % 5 == 4 && ry > 0) {
      u.merge = SaoUnit::kMergeUp;
    }
    for (int k = 0; k < 2; ++k) {
      // Luma kinds step forwards and chroma kinds backwards, as 5 is -1 modulo 6. With seed 1, CTU
      // 2 gets luma kind 3 (edge class 2) and chroma kind 2 (edge class 1).
      const int kind = static_cast<int>((static_cast<unsigned>(i) * (k == 0 ? 1 : 5) + seed + 3 * k) % 6);
      u.type[k] = kTypes[kind];
      u.eoClass[k] = kind >= 1 && kind <= 4 ? kind - 1 : next(4);
    }
    for (int cIdx = 0; cIdx < 3; ++cIdx) {
      const int m = cMax[cIdx == 0 ? 0 : 1];
      // Positions 29 to 31 take bands past 31 round to band 0.
      u.bandPosition[cIdx] = i % 4 == 0 ? 29 + next(3) : next(32);
      for (int j = 0; j < 4; ++j) {
        const int magnitude = next(3) == 0 ? m : next(static_cast<uint32_t>(m + 1));
        // The draw stands first so that it happens for edge units too, keeping the sequence
        // independent of the type.
        const bool positive = next(2) == 0 || u.type[cIdx == 0 ? 0 : 1] == SaoUnit::kEdge;
        u.offset[cIdx][j] = positive ? magnitude : -magnitude;
      }
    }
    units.push_back(u);
  }
  return units;
}

std::vector<std::vector<uint8_t>> saoStream(const SaoStreamConfig& c) {
  VpsSyntax vps;
  vps.ptl.general_profile_idc = 4;
  vps.ptl.general_profile_compatibility_flags = 1u << 4;
  SpsSyntax sps;
  sps.ptl = vps.ptl;
  sps.chroma_format_idc = static_cast<uint64_t>(c.chromaFormat);
  sps.pic_width_in_luma_samples = static_cast<uint64_t>(c.width);
  sps.pic_height_in_luma_samples = static_cast<uint64_t>(c.height);
  sps.bit_depth_luma_minus8 = static_cast<uint64_t>(c.bitDepthLuma - 8);
  sps.bit_depth_chroma_minus8 = static_cast<uint64_t>(c.bitDepthChroma - 8);
  sps.sample_adaptive_offset_enabled_flag = true;
  sps.pcm = PcmSyntax{};
  sps.pcm->pcm_sample_bit_depth_luma_minus1 = static_cast<uint32_t>(c.pcmBitDepthLuma - 1);
  sps.pcm->pcm_sample_bit_depth_chroma_minus1 = static_cast<uint32_t>(c.pcmBitDepthChroma - 1);
  PpsSyntax pps;
  pps.deblocking_filter_control_present_flag = !c.deblocking;
  pps.pps_deblocking_filter_disabled_flag = !c.deblocking;
  pps.pps_extension_present_flag = c.rangeExtension;
  pps.pps_range_extension_flag = c.rangeExtension;
  // The syntax has room for the scales only in the range extension, so a nonzero scale needs
  // rangeExtension set.
  pps.log2_sao_offset_scale_luma = static_cast<uint64_t>(c.log2SaoOffsetScaleLuma);
  pps.log2_sao_offset_scale_chroma = static_cast<uint64_t>(c.log2SaoOffsetScaleChroma);
  std::vector<std::vector<uint8_t>> nals = {writeVps(vps), writeSps(sps), writePps(pps)};

  const int columns = c.width / kCtb;
  const int count = columns * (c.height / kCtb);
  if (c.units.size() != static_cast<size_t>(count)) throw std::logic_error("one SAO unit per CTB");
  Contexts ctx;
  CabacWriter w;
  for (int i = 0; i < count; ++i) {
    const int rx = i % columns;
    const int ry = i / columns;
    if (c.saoLuma || c.saoChroma) writeSao(w, ctx, c, c.units[static_cast<size_t>(i)], rx, ry);
    // No CTU is ever split, so the neighbours' depth never selects another context and one is
    // enough.
    w.bin(ctx.split, 0);  // split_cu_flag: one 16x16 CU
    // This terminating bin ends the arithmetic codeword, which lets the raw samples follow from
    // the next byte boundary.
    w.terminate(1);       // pcm_flag
    w.bits().alignZero();
    writePcmSamples(w.bits(), c, rx * kCtb, ry * kCtb);
    // The coder begins a new codeword after the raw samples, while ctx carries on unchanged.
    w.start();
    w.terminate(i == count - 1 ? 1 : 0);  // end_of_slice_segment_flag
  }
  w.bits().alignZero();

  SliceSyntax slice;
  // Type 19 is an IDR picture, which decodes without any earlier one.
  slice.nal_unit_type = 19;
  slice.slice_sao_luma_flag = c.saoLuma;
  slice.slice_sao_chroma_flag = c.saoChroma;
  slice.data = w.bytes();
  nals.push_back(writeSlice(slice, sps, pps));
  return nals;
}

}  // namespace hevc_test
