// Validation of a PPS, against its SPS, when a slice first uses them.
#include <algorithm>

#include "hevc/syntax/parameter_set_checks.h"
#include "hevc/syntax/syntax_codes.h"
#include "hevc/syntax/syntax_values.h"

namespace wqkhevc {
namespace {

bool inRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// Explicit sizes must leave the last column or row at least one CTB.
bool leavesRoom(const uint16_t* sizes, int count, uint32_t total) {
  uint32_t sum = 0;
  for (int i = 0; i < count - 1; ++i) sum += sizes[i];
  return sum < total;
}

}  // namespace

hevc_error_t validatePps(const tz7_Pps& pps, const tz7_Sps& sps) {
  if (pps.id > 63) return code::ppsId;
  if (pps.sps_id > 15) return code::ppsSpsId;
  if (!inRange(pps.num_ref_idx_l0_default - 1, 0, 15)) return code::refIdxL0Default;
  if (!inRange(pps.num_ref_idx_l1_default - 1, 0, 15)) return code::refIdxL1Default;
  const int qpBdOffset = 6 * (sps.bit_depth_luma - 8);
  if (!inRange(pps.init_qp - 26, -(26 + qpBdOffset), 25)) return code::initQp;
  const int cbDepthRange = sps.log2_ctb - sps.log2_min_cb;
  if (pps.diff_cu_qp_delta_depth > cbDepthRange) return code::cuQpDeltaDepth;
  if (!inRange(pps.cb_qp_offset, -12, 12)) return code::ppsCbQpOffset;
  if (!inRange(pps.cr_qp_offset, -12, 12)) return code::ppsCrQpOffset;
  if (pps.flags & TZ7_PPS_TILES) {
    const CtbGeometry ctbs = ctbGeometry(sps);
    const bool explicitSizes = !(pps.flags & TZ7_PPS_UNIFORM_SPACING);
    if (pps.num_tile_columns > ctbs.widthInCtbs ||
        (explicitSizes && !leavesRoom(pps.column_width, pps.num_tile_columns, ctbs.widthInCtbs))) {
      return code::tileColumns;
    }
    if (pps.num_tile_rows > ctbs.heightInCtbs ||
        (explicitSizes && !leavesRoom(pps.row_height, pps.num_tile_rows, ctbs.heightInCtbs))) {
      return code::tileRows;
    }
  }
  // Deblocking takes twice the offsets: both are bounded, not only beta's.
  if ((pps.flags & TZ7_PPS_DEBLOCKING_CONTROL) && !(pps.flags & TZ7_PPS_DEBLOCKING_DISABLED)) {
    if (!inRange(pps.beta_offset_div2, -6, 6)) return code::ppsBetaOffset;
    if (!inRange(pps.tc_offset_div2, -6, 6)) return code::ppsTcOffset;
  }
  if ((pps.flags & TZ7_PPS_SCALING_LIST_DATA) && !(sps.flags & TZ7_SPS_SCALING_LIST)) {
    return code::scalingListNotEnabled;
  }
  if (!inRange(pps.log2_parallel_merge_level - 2, 0, sps.log2_ctb - 2)) return code::parallelMergeLevel;
  if (pps.flags & TZ7_PPS_RANGE_EXTENSION) {
    const PpsRangeExtension& range = pps.range;
    if ((range.flags & TZ7_PPS_CHROMA_QP_OFFSET_LIST) && !inRange(range.diff_cu_chroma_qp_offset_depth, 0, cbDepthRange)) {
      return code::ppsSyntax;
    }
    // Transform skip above 4x4 is not reconstructed. SAO offsets scale up to
    // the bit depth's bound, Max(0, BitDepth - 10); beyond it nothing is taken.
    const int saoScaleLuma = std::max(0, sps.bit_depth_luma - 10);
    const int saoScaleChroma = std::max(0, sps.bit_depth_chroma - 10);
    if (range.log2_max_transform_skip_block_size_minus2 > 0 || range.log2_sao_offset_scale_luma > saoScaleLuma ||
        range.log2_sao_offset_scale_chroma > saoScaleChroma) {
      return code::unsupported;
    }
  }
  return HEVC_OK;
}

}  // namespace wqkhevc
