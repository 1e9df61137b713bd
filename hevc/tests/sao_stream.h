// Intra pictures of 16x16 CTBs, each one PCM coding unit with textured
// content at any bit depth, and SAO coded per CTU: band and edge offsets,
// merges, and the offset scale of the PPS range extension that x265 never
// writes. Written bin by bin with the test-side arithmetic coder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hevc_test {

// One CTU's sao() syntax.
struct SaoUnit {
  enum Merge { kNoMerge, kMergeLeft, kMergeUp };
  enum Type { kOff = 0, kBand = 1, kEdge = 2 };
  Merge merge = kNoMerge;
  Type type[2] = {kOff, kOff};  // luma, chroma
  int eoClass[2] = {0, 0};
  int bandPosition[3] = {0, 0, 0};
  // Band offsets carry their sign; edge offsets are magnitudes, since the
  // edge category fixes the sign (+, +, -, -).
  int offset[3][4] = {};
};

struct SaoStreamConfig {
  int width = 64;  // multiples of 16
  int height = 48;
  int chromaFormat = 1;
  int bitDepthLuma = 12;
  int bitDepthChroma = 12;
  int pcmBitDepthLuma = 12;  // up to the bit depth; PCM samples are shifted up
  int pcmBitDepthChroma = 12;
  bool rangeExtension = true;  // the PPS carries pps_range_extension()
  int log2SaoOffsetScaleLuma = 0;
  int log2SaoOffsetScaleChroma = 0;
  bool saoLuma = true;  // slice_sao_luma_flag, slice_sao_chroma_flag
  bool saoChroma = true;
  bool deblocking = false;
  std::vector<SaoUnit> units;  // one per CTB in raster order
};

// The PCM sample each plane holds at (x, y) of that plane, at its PCM bit
// depth: noise with local extremes, runs of equal samples at both ends of
// the range, and ramps.
int saoPcmSample(const SaoStreamConfig& config, int plane, int x, int y);

// Largest sao_offset_abs at a bit depth.
int saoOffsetMax(int bitDepth);

// A plan that visits every kind of unit across the picture: band offsets
// (with band positions that wrap past band 31), each edge class, merges
// left and up, units that leave one component off, and offsets up to the
// largest magnitude. `seed` varies the offsets and the order of kinds.
std::vector<SaoUnit> mixedSaoUnits(const SaoStreamConfig& config, unsigned seed);

// VPS, SPS, PPS and the picture's one slice segment, as NAL units.
std::vector<std::vector<uint8_t>> saoStream(const SaoStreamConfig& config);

}  // namespace hevc_test
