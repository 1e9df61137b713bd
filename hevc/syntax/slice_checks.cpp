// The checks of a slice segment header against its validated SPS and PPS.
#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/parameter_set_checks.h"
#include "hevc/syntax/syntax_codes.h"
#include "hevc/syntax/tile_layout.h"

namespace wqkhevc {
namespace {

bool inRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// The slice's set must fit the pictures the DPB keeps. A predicted set of
// the SPS is taken as it is: the parser bounded its counts and deltas.
hevc_error_t checkRps(const StRefPicSet& rps, bool fromSps, const tz7_Sps& sps) {
  if (fromSps && (rps.flags & TZ7_RPS_INTER_PREDICTED)) return HEVC_OK;
  const int maxPictures = sps.max_dec_pic_buffering[sps.max_sub_layers - 1];
  if (rps.num_negative > maxPictures - 1 || rps.num_positive > maxPictures - 1 - rps.num_negative) {
    return code::rpsRange;
  }
  // A negative entry reaches back at most 32766 pictures (DeltaPoc - 1 no
  // lower than -32767); a positive one, held in 16 bits, cannot go too far.
  for (int i = 0; i < rps.num_negative; ++i) {
    if (rps.delta_poc[i] - 1 < -32767) return code::rpsRange;
  }
  return HEVC_OK;
}

hevc_error_t checkReferences(const SliceHeader& h, const tz7_Sps& sps) {
  if (!inRange(h.num_ref_idx_l0_active - 1, 0, 15)) return code::refIdxL0Active;
  const bool b = h.slice_type == TZ7_SLICE_B;
  if (b && !inRange(h.num_ref_idx_l1_active - 1, 0, 15)) return code::refIdxL1Active;
  const int entries = h.rps.num_negative + h.rps.num_positive + h.num_long_term_sps + h.num_long_term_pics;
  if (entries == 0 || HeaderParser::numPicTotalCurr(h) == 0) return code::sliceRps;
  if (entries >= sps.max_dec_pic_buffering[sps.max_sub_layers - 1]) return code::sliceRps;
  if (!inRange(h.max_num_merge_cand, 1, 5)) return code::mergeCandidates;
  if ((sps.flags & TZ7_SPS_TEMPORAL_MVP) && (h.flags & TZ7_SLICE_TEMPORAL_MVP)) {
    // An index into the list, which may be longer than the set (its entries
    // then repeat), so only the list's length bounds it.
    const int collocatedCount =
        (h.flags & TZ7_SLICE_COLLOCATED_FROM_L0) ? h.num_ref_idx_l0_active : h.num_ref_idx_l1_active;
    if (h.collocated_ref_idx >= static_cast<uint32_t>(collocatedCount)) return code::sliceRps;
  }
  return HEVC_OK;
}

// Entry points start substreams: one per CTB row with wavefronts (in each
// tile column), one per tile from the slice's first tile on otherwise.
hevc_error_t checkEntryPoints(const SliceHeader& h, const tz7_Sps& sps, const tz7_Pps& pps) {
  const CtbGeometry ctbs = ctbGeometry(sps);
  uint64_t limit = ctbs.heightInCtbs;
  if (pps.flags & TZ7_PPS_TILES) {
    const TileLayout layout = TileLayout::of(pps, sps);
    if (pps.flags & TZ7_PPS_ENTROPY_CODING_SYNC) {
      limit = uint64_t{ctbs.heightInCtbs} * pps.num_tile_columns;
    } else {
      limit = layout.tiles() - layout.tileIndexAt(h.segment_address);
    }
  }
  return h.num_entry_points >= limit ? code::sliceSyntax : HEVC_OK;
}

}  // namespace

hevc_error_t checkSliceHeader(SliceHeader& h, uint8_t nalType, const tz7_Sps& sps, const StRefPicSet* spsSets,
                              const tz7_Pps& pps) {
  if (h.segment_address >= ctbGeometry(sps).sizeInCtbs()) return code::sliceAddress;
  // A dependent segment continues the header of the segment before it.
  if (h.flags & TZ7_SLICE_DEPENDENT) return HEVC_OK;
  if (h.flags & TZ7_SLICE_SHORT_TERM_RPS_SPS) {
    if (h.short_term_rps_idx >= sps.num_short_term_rps) return code::spsId;
    h.rps = spsSets[h.short_term_rps_idx];
  }
  const bool rpsFromSps = h.flags & TZ7_SLICE_SHORT_TERM_RPS_SPS;
  if (const hevc_error_t rps = checkRps(h.rps, rpsFromSps, sps); rps != HEVC_OK) return rps;
  if ((nalType == 19 || nalType == 20) && h.slice_type != TZ7_SLICE_I) return code::sliceTypeForNal;
  if (h.slice_type > TZ7_SLICE_I) return code::sliceType;
  if (h.slice_type != TZ7_SLICE_I) {
    if (const hevc_error_t refs = checkReferences(h, sps); refs != HEVC_OK) return refs;
  }
  if (!inRange(h.slice_qp, -6 * (sps.bit_depth_luma - 8), 51)) return code::sliceQp;
  if (!inRange(h.cb_qp_offset, -12, 12)) return code::sliceCbQpOffset;
  if (!inRange(h.cr_qp_offset, -12, 12)) return code::sliceCrQpOffset;
  const bool ownOffsets = (pps.flags & TZ7_PPS_DEBLOCKING_CONTROL) && (h.flags & TZ7_SLICE_DEBLOCKING_OVERRIDE) &&
                          !(h.flags & TZ7_SLICE_DEBLOCKING_DISABLED);
  if (ownOffsets) {
    if (!inRange(h.beta_offset_div2, -6, 6)) return code::sliceBetaOffset;
    if (!inRange(h.tc_offset_div2, -6, 6)) return code::sliceTcOffset;
  }
  return checkEntryPoints(h, sps, pps);
}

}  // namespace wqkhevc
