/*
 * Condenses parameter sets and slice headers into the plain fields the loop filters read, and
 * keeps the slice entries in a table indexed by slice id. Fields that a flag makes irrelevant keep
 * their defaults instead of being read from the syntax structures. Lookups in the table return
 * null for ids without a valid entry, so callers have to test the result.
 */
#include "hevc/filters/loop_filter_params.h"

namespace wqkhevc {

LoopFilterPicture LoopFilterPicture::of(const tz7_Sps& sps, const tz7_Pps& pps) {
  LoopFilterPicture p;
  p.width = sps.width;
  p.height = sps.height;
  p.log2CtbSize = sps.log2_ctb;
  // Rounds up so that a partial CTB counts: height 1080 with 64-sample CTBs gives 17 rows.
  p.ctbColumns = (p.width + p.ctbSize() - 1) >> p.log2CtbSize;
  p.ctbRows = (p.height + p.ctbSize() - 1) >> p.log2CtbSize;
  // Separate colour planes are coded as three monochrome pictures.
  p.chromaFormat = (sps.flags & TZ7_SPS_SEPARATE_COLOUR_PLANE) ? 0 : sps.chroma_format_idc;
  p.bitDepthLuma = sps.bit_depth_luma;
  p.bitDepthChroma = sps.bit_depth_chroma;
  p.pcmLoopFilterDisabled = (sps.flags & TZ7_SPS_PCM) && (sps.flags & TZ7_SPS_PCM_LOOP_FILTER_DISABLED);
  p.transquantBypassEnabled = pps.flags & TZ7_PPS_TRANSQUANT_BYPASS;
  p.cbQpOffset = pps.cb_qp_offset;
  p.crQpOffset = pps.cr_qp_offset;
  p.acrossTiles = !(pps.flags & TZ7_PPS_TILES) || (pps.flags & TZ7_PPS_LOOP_FILTER_ACROSS_TILES);
  if (pps.flags & TZ7_PPS_RANGE_EXTENSION) {
    p.saoOffsetScaleLuma = pps.range.log2_sao_offset_scale_luma;
    p.saoOffsetScaleChroma = pps.range.log2_sao_offset_scale_chroma;
  }
  return p;
}

LoopFilterSlice LoopFilterSlice::of(const SliceHeader& header, const tz7_Pps& pps, uint32_t independentAddress,
                                    const int32_t* pocL0, const int32_t* pocL1) {
  LoopFilterSlice s;
  s.valid = true;
  s.sliceAddress = independentAddress;
  s.sliceType = static_cast<int>(header.slice_type);
  s.acrossSlices = header.flags & TZ7_SLICE_LOOP_FILTER_ACROSS_SLICES;
  // Without deblocking control in the PPS the slice header carries nothing
  // and the offsets are 0.
  if (pps.flags & TZ7_PPS_DEBLOCKING_CONTROL) {
    s.deblockingDisabled = header.flags & TZ7_SLICE_DEBLOCKING_DISABLED;
    s.betaOffset = 2 * header.beta_offset_div2;
    s.tcOffset = 2 * header.tc_offset_div2;
  }
  s.saoLuma = header.flags & TZ7_SLICE_SAO_LUMA;
  s.saoChroma = header.flags & TZ7_SLICE_SAO_CHROMA;
  if (s.sliceType != TZ7_SLICE_I) {
    s.referenceCount[0] = header.num_ref_idx_l0_active;
    for (int i = 0; i < s.referenceCount[0] && i < 16; ++i) s.referencePoc[0][i] = pocL0[i];
  }
  if (s.sliceType == TZ7_SLICE_B) {
    s.referenceCount[1] = header.num_ref_idx_l1_active;
    for (int i = 0; i < s.referenceCount[1] && i < 16; ++i) s.referencePoc[1][i] = pocL1[i];
  }
  return s;
}

void SliceTable::set(int sliceId, const LoopFilterSlice& entry) {
  if (sliceId < 0) return;
  // Growing the table leaves default entries in the gap, whose `valid` is false: setting id 3
  // first makes ids 0 to 2 exist, yet find() still returns null for them.
  if (static_cast<size_t>(sliceId) >= entries_.size()) entries_.resize(static_cast<size_t>(sliceId) + 1);
  entries_[sliceId] = entry;
}

const LoopFilterSlice* SliceTable::find(int sliceId) const {
  if (sliceId < 0 || static_cast<size_t>(sliceId) >= entries_.size() || !entries_[sliceId].valid) return nullptr;
  // The pointer leads into the vector, so it lasts only until set() grows the table or clear()
  // empties it.
  return &entries_[sliceId];
}

}  // namespace wqkhevc
