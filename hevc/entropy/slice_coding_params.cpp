/*
 * Flattens a sequence parameter set, a picture parameter set, a slice header and one tile into a
 * single value that the CTU syntax decoder can read without going back to them. On/off tools are
 * repacked from the source flag words into three bit masks, one per source, so the bit positions
 * here are independent of those in the inputs. The tile's CTB bounds become a size in luma
 * samples, and the raster address becomes an index in the tile's own scan.
 */
#include "hevc/entropy/slice_coding_params.h"

#include <algorithm>

#include "hevc/syntax/syntax_values.h"

namespace wqkhevc {

SliceCodingParams SliceCodingParams::fill(const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header,
                                          const TileBounds& tile, uint32_t address) {
  // Zeroed first because the chroma QP offset fields are assigned only under a condition; they
  // stay 0 when the list is absent.
  SliceCodingParams p{};
  p.log2_ctb = sps.log2_ctb;
  p.log2_min_cb = sps.log2_min_cb;
  p.log2_max_tb = sps.log2_max_tb;
  p.log2_min_tb = sps.log2_min_tb;
  p.max_th_depth_intra = sps.max_th_depth_intra;
  p.max_th_depth_inter = sps.max_th_depth_inter;
  p.log2_max_pcm = sps.log2_max_pcm;
  p.log2_min_pcm = sps.log2_min_pcm;
  p.bit_depth_luma = sps.bit_depth_luma;
  p.bit_depth_chroma = sps.bit_depth_chroma;
  p.pcm_bit_depth_luma = sps.pcm_bit_depth_luma;
  p.pcm_bit_depth_chroma = sps.pcm_bit_depth_chroma;

  const bool separatePlanes = sps.flags & TZ7_SPS_SEPARATE_COLOUR_PLANE;
  // Separate colour planes are each decoded like monochrome, so the type is forced to 0 whatever
  // the chroma format. The type sits in bits 4 to 6: 4:2:0 has type 1 and adds 1 << 4 = 16, which
  // chromaArrayType() shifts back down.
  const int chromaArrayType = separatePlanes ? 0 : sps.chroma_format_idc;
  uint16_t spsTools = static_cast<uint16_t>(chromaArrayType << kSpsChromaArrayTypeShift);
  if (sps.flags & TZ7_SPS_SAO) spsTools |= kSpsToolSao;
  if (sps.flags & TZ7_SPS_AMP) spsTools |= kSpsToolAmp;
  if (sps.flags & TZ7_SPS_PCM) spsTools |= kSpsToolPcm;
  if (sps.flags & TZ7_SPS_TEMPORAL_MVP) spsTools |= kSpsToolTemporalMvp;
  if (sps.flags & TZ7_SPS_RANGE_EXTENSION) {
    const uint16_t range = sps.range_flags;
    if (range & TZ7_SPS_EXPLICIT_RDPCM) spsTools |= kSpsToolExplicitRdpcm;
    if (range & TZ7_SPS_IMPLICIT_RDPCM) spsTools |= kSpsToolImplicitRdpcm;
    if (range & TZ7_SPS_PERSISTENT_RICE_ADAPTATION) spsTools |= kSpsToolPersistentRice;
    if (range & TZ7_SPS_EXTENDED_PRECISION) spsTools |= kSpsToolExtendedPrecision;
    if (range & TZ7_SPS_CABAC_BYPASS_ALIGNMENT) spsTools |= kSpsToolBypassAlignment;
    if (range & TZ7_SPS_TRANSFORM_SKIP_CONTEXT) spsTools |= kSpsToolTransformSkipContexts;
  }
  p.sps_tools = spsTools;

  p.init_qp = pps.init_qp;
  p.diff_cu_qp_delta_depth = pps.diff_cu_qp_delta_depth;
  const bool rangeExtension = pps.flags & TZ7_PPS_RANGE_EXTENSION;
  if (rangeExtension && (pps.range.flags & TZ7_PPS_CHROMA_QP_OFFSET_LIST)) {
    p.diff_cu_chroma_qp_offset_depth = static_cast<uint8_t>(pps.range.diff_cu_chroma_qp_offset_depth);
    p.chroma_qp_offset_list_len_minus1 = pps.range.chroma_qp_offset_list_len_minus1;
  }
  // Without the range extension the sum is 0 + 2, which limits transform skip to 4x4 blocks.
  p.log2_max_ts_size = static_cast<uint8_t>((rangeExtension ? pps.range.log2_max_transform_skip_block_size_minus2 : 0) + 2);
  uint16_t ppsTools = 0;
  if (pps.flags & TZ7_PPS_DEBLOCKING_CONTROL) ppsTools |= kPpsToolDeblockingControl;
  if (pps.flags & TZ7_PPS_SLICE_HEADER_EXTENSION) ppsTools |= kPpsToolSliceHeaderExtension;
  if (pps.flags & TZ7_PPS_TRANSQUANT_BYPASS) ppsTools |= kPpsToolTransquantBypass;
  if (pps.flags & TZ7_PPS_ENTROPY_CODING_SYNC) ppsTools |= kPpsToolEntropyCodingSync;
  if (pps.flags & TZ7_PPS_TILES) ppsTools |= kPpsToolTiles;
  if (pps.flags & TZ7_PPS_TRANSFORM_SKIP) ppsTools |= kPpsToolTransformSkip;
  if (pps.flags & TZ7_PPS_SIGN_DATA_HIDING) ppsTools |= kPpsToolSignDataHiding;
  if (pps.flags & TZ7_PPS_CU_QP_DELTA) ppsTools |= kPpsToolCuQpDelta;
  if (rangeExtension && (pps.range.flags & TZ7_PPS_CROSS_COMPONENT_PREDICTION)) ppsTools |= kPpsToolCrossComponent;
  p.pps_tools = ppsTools;

  p.num_ref_idx_l0_active = header.num_ref_idx_l0_active;
  p.num_ref_idx_l1_active = header.num_ref_idx_l1_active;
  p.slice_type = static_cast<uint8_t>(header.slice_type);
  // Keeps the candidate count at 1 or more even if the header holds 0.
  p.max_num_merge_cand = static_cast<uint8_t>(std::max<int>(header.max_num_merge_cand, 1));
  uint8_t sliceTools = 0;
  if (header.flags & TZ7_SLICE_MVD_L1_ZERO) sliceTools |= kSliceToolMvdL1Zero;
  if (header.flags & TZ7_SLICE_SAO_LUMA) sliceTools |= kSliceToolSaoLuma;
  if (header.flags & TZ7_SLICE_SAO_CHROMA) sliceTools |= kSliceToolSaoChroma;
  // The header bit counts only when the PPS says that it is present.
  if ((pps.flags & TZ7_PPS_CABAC_INIT_PRESENT) && (header.flags & TZ7_SLICE_CABAC_INIT)) {
    sliceTools |= kSliceToolCabacInit;
  }
  if (header.flags & TZ7_SLICE_CU_CHROMA_QP_OFFSET) sliceTools |= kSliceToolChromaQpOffset;
  p.slice_tools = sliceTools;

  const uint32_t ctb = uint32_t{1} << sps.log2_ctb;
  // The last tile column or row may reach past the picture, so its end is clipped. With 64-sample
  // CTBs, an endRow of 17 gives 1088, cut to 1080 in a picture of that height.
  const uint32_t right = std::min<uint32_t>(uint32_t{tile.endColumn} * ctb, sps.width);
  const uint32_t bottom = std::min<uint32_t>(uint32_t{tile.endRow} * ctb, sps.height);
  p.tile_width = static_cast<uint16_t>(right - tile.firstColumn * ctb);
  p.tile_height = static_cast<uint16_t>(bottom - tile.firstRow * ctb);
  const uint32_t widthInCtbs = ctbGeometry(sps).widthInCtbs;
  const uint32_t column = address % widthInCtbs;
  const uint32_t row = address / widthInCtbs;
  const uint32_t tileWidthInCtbs = tile.endColumn - tile.firstColumn;
  // The address must lie inside the tile, since these differences are unsigned and would wrap. In
  // a picture 10 CTBs wide, address 35 is column 5, row 3; for a tile with columns 4 to 7 that
  // starts at row 2, the index is (3 - 2) * 4 + 5 - 4 = 5.
  p.start_index = static_cast<int32_t>((row - tile.firstRow) * tileWidthInCtbs + column - tile.firstColumn);
  p.slice_qp = header.slice_qp;
  return p;
}

}  // namespace wqkhevc
