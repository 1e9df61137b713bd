// What the CTU syntax decoder needs of a slice: the values of its SPS, PPS
// and header that the syntax depends on, and the tile it starts in. Built
// for each independent slice segment and for each tile a slice reaches.
#pragma once

#include <cstdint>

#include "hevc/syntax/tile_layout.h"
#include "hevc_syntax.h"

namespace wqkhevc {

// SliceCodingParams::sps_tools
enum : uint16_t {
  kSpsToolSao = 1 << 0,
  kSpsToolAmp = 1 << 1,
  kSpsToolPcm = 1 << 2,
  kSpsToolTemporalMvp = 1 << 3,
  kSpsChromaArrayTypeShift = 4,  // 3 bits; 0 with separate colour planes
  kSpsToolExplicitRdpcm = 1 << 7,
  kSpsToolPersistentRice = 1 << 8,
  kSpsToolExtendedPrecision = 1 << 9,
  kSpsToolBypassAlignment = 1 << 10,
  kSpsToolTransformSkipContexts = 1 << 11,
  kSpsToolImplicitRdpcm = 1 << 12,
};

// SliceCodingParams::pps_tools
enum : uint16_t {
  kPpsToolDeblockingControl = 1 << 0,
  kPpsToolSliceHeaderExtension = 1 << 1,
  kPpsToolTransquantBypass = 1 << 2,
  kPpsToolEntropyCodingSync = 1 << 3,
  kPpsToolTiles = 1 << 4,
  kPpsToolTransformSkip = 1 << 5,
  kPpsToolSignDataHiding = 1 << 6,
  kPpsToolCuQpDelta = 1 << 7,
  kPpsToolCrossComponent = 1 << 8,
};

// SliceCodingParams::slice_tools
enum : uint8_t {
  kSliceToolMvdL1Zero = 1 << 0,
  kSliceToolSaoLuma = 1 << 1,
  kSliceToolSaoChroma = 1 << 2,
  kSliceToolCabacInit = 1 << 3,
  kSliceToolChromaQpOffset = 1 << 4,
};

struct SliceCodingParams {
  uint8_t log2_ctb, log2_min_cb, log2_max_tb, log2_min_tb;
  uint8_t max_th_depth_intra, max_th_depth_inter;
  uint8_t log2_max_pcm, log2_min_pcm;
  uint8_t bit_depth_luma, bit_depth_chroma, pcm_bit_depth_luma, pcm_bit_depth_chroma;
  uint16_t sps_tools;
  int8_t init_qp;
  uint8_t diff_cu_qp_delta_depth;
  uint8_t diff_cu_chroma_qp_offset_depth, chroma_qp_offset_list_len_minus1;
  uint8_t log2_max_ts_size;
  uint16_t pps_tools;
  uint8_t num_ref_idx_l0_active, num_ref_idx_l1_active, slice_type, max_num_merge_cand;
  uint8_t slice_tools;
  // The tile in luma samples, clipped to the picture.
  uint16_t tile_width, tile_height;
  // The segment's first CTB in tile scan inside its tile; 0 at the tile's
  // start.
  int32_t start_index;
  int32_t slice_qp;

  // From parameter sets and a header that have passed validation, and the
  // tile that holds the CTB at `address` (raster), where decoding starts.
  static SliceCodingParams fill(const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header,
                                const TileBounds& tile, uint32_t address);

  int chromaArrayType() const { return (sps_tools >> kSpsChromaArrayTypeShift) & 7; }
};

}  // namespace wqkhevc
