/*
 * Builds small H.265 test streams whose decoded samples can be worked out without a decoder. One
 * set of helpers fills the SPS and PPS both for the parameter set NAL units and for the slice
 * headers, so the two agree. The picture writer walks the segments in order, codes each CTB as PCM
 * or skipped, and then puts a header in front of the coded data. Context states and the map of
 * skipped CTBs outlive a segment, so segments must be listed by ascending address, with dependent
 * ones after the slice they continue.
 */
#include "hevc/tests/inter_pcm_stream.h"

#include <algorithm>

#include "hevc/tests/cabac_writer.h"
#include "hevc/tests/syntax_writer.h"

namespace hevc_test {
namespace {

constexpr int kCtb = 16;
// Context initialisation depends on the slice QP, so this has to equal the QP a decoder derives
// from the headers.
constexpr int kSliceQp = 26;
// Initialisation values of the three context-coded bins these CTBs use
// (H.265 9.3.2.2): split_cu_flag in I and in P slices, cu_skip_flag by
// ctxInc, pred_mode_flag, P slices with cabac_init_flag 0.
constexpr int kSplitCuIntra = 139;
constexpr int kSplitCuP = 107;
constexpr int kCuSkipP[3] = {197, 185, 201};
constexpr int kPredModeP = 149;

SpsSyntax spsOf(const InterPcmFormat& f) {
  SpsSyntax sps;
  sps.sps_seq_parameter_set_id = f.spsId;
  sps.pic_width_in_luma_samples = static_cast<uint64_t>(f.width);
  sps.pic_height_in_luma_samples = static_cast<uint64_t>(f.height);
  sps.sample_adaptive_offset_enabled_flag = false;
  // Without temporal candidates, merging draws on spatial neighbours and zero fill alone, which
  // keeps skipped CUs at a zero vector.
  sps.sps_temporal_mvp_enabled_flag = false;
  sps.pcm = PcmSyntax{};
  sps.pcm->pcm_loop_filter_disabled_flag = true;
  return sps;
}

PpsSyntax ppsOf(const InterPcmFormat& f) {
  PpsSyntax pps;
  pps.pps_pic_parameter_set_id = f.ppsId;
  pps.pps_seq_parameter_set_id = f.spsId;
  pps.dependent_slice_segments_enabled_flag = true;
  // Skipped CUs beside PCM ones would be deblocked.
  pps.deblocking_filter_control_present_flag = true;
  pps.pps_deblocking_filter_disabled_flag = true;
  return pps;
}

// Writes one CTB in PCM order: 256 luma samples, then 64 for each 4:2:0 chroma plane. Positions
// are picture-wide, so the CTB at luma (16, 32) starts at (8, 16) in chroma.
void writeSamples(BitWriter& bits, int content, int x0, int y0) {
  for (int y = 0; y < kCtb; ++y) {
    for (int x = 0; x < kCtb; ++x) bits.bits(static_cast<uint64_t>(interPcmSample(content, 0, x0 + x, y0 + y)), 8);
  }
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < kCtb / 2; ++y) {
      for (int x = 0; x < kCtb / 2; ++x) {
        bits.bits(static_cast<uint64_t>(interPcmSample(content, plane, x0 / 2 + x, y0 / 2 + y)), 8);
      }
    }
  }
}

// The contexts of one slice, carried on through its dependent segments.
struct SliceContexts {
  TestContext split;
  TestContext skip[3];
  TestContext predMode;
};

SliceContexts contextsFor(bool intra) {
  SliceContexts c;
  c.split = initTestContext(intra ? kSplitCuIntra : kSplitCuP, kSliceQp);
  for (int i = 0; i < 3; ++i) c.skip[i] = initTestContext(kCuSkipP[i], kSliceQp);
  c.predMode = initTestContext(kPredModeP, kSliceQp);
  return c;
}

}  // namespace

int interPcmSample(int content, int plane, int x, int y) {
  // Stays within 1 to 250, so it fits 8 bits and is never zero. Content 1, plane 2, x 3, y 4 gives
  // 1 + 214 % 250 = 215.
  return 1 + (x * 7 + y * 13 + plane * 41 + content * 59) % 250;
}

std::vector<std::vector<uint8_t>> interPcmParameterSets(const InterPcmFormat& format) {
  VpsSyntax vps;
  return {writeVps(vps), writeSps(spsOf(format)), writePps(ppsOf(format))};
}

std::vector<std::vector<uint8_t>> interPcmPicture(const InterPcmFormat& format, const InterPcmPicture& picture) {
  const SpsSyntax sps = spsOf(format);
  const PpsSyntax pps = ppsOf(format);
  const int columns = format.width / kCtb;
  const int ctbs = columns * (format.height / kCtb);
  std::vector<bool> skippedCtb(static_cast<size_t>(ctbs), false);
  std::vector<std::vector<uint8_t>> nals;
  SliceContexts contexts;
  const InterPcmSegment* slice = nullptr;  // the independent segment
  for (size_t s = 0; s < picture.segments.size(); ++s) {
    const InterPcmSegment& segment = picture.segments[s];
    // A new slice resets the contexts; a dependent segment keeps them as the previous one left
    // them. A leading dependent segment also initialises them, as there is nothing to inherit.
    if (!segment.dependent || slice == nullptr) {
      slice = &segment;
      contexts = contextsFor(segment.intra);
    }
    const int begin = segment.address;
    const int end = s + 1 < picture.segments.size() ? picture.segments[s + 1].address : ctbs;
    // The arithmetic coder restarts for each segment even where the contexts carry on.
    CabacWriter w;
    for (int ctb = begin; ctb < end; ++ctb) {
      const int column = ctb % columns;
      const int row = ctb / columns;
      w.bin(contexts.split, 0);  // one 16x16 CU
      bool skip = false;
      if (!slice->intra) {
        // Neighbours count while they belong to this slice.
        const bool left = column > 0 && ctb - 1 >= slice->address && skippedCtb[static_cast<size_t>(ctb - 1)];
        // With 4 columns and a slice starting at CTB 5, CTB 6 counts its left neighbour 5 but not
        // CTB 2 above, which lies before the slice.
        const bool above = row > 0 && ctb - columns >= slice->address && skippedCtb[static_cast<size_t>(ctb - columns)];
        skip = std::find(picture.skipped.begin(), picture.skipped.end(), ctb) != picture.skipped.end();
        w.bin(contexts.skip[int{left} + int{above}], skip ? 1 : 0);
        skippedCtb[static_cast<size_t>(ctb)] = skip;
        if (!skip) w.bin(contexts.predMode, 1);  // intra
      }
      if (!skip) {
        // A terminating bin of 1 flushes the arithmetic coder, so the raw samples can follow from
        // a byte boundary. Coding then restarts after them with the contexts untouched.
        w.terminate(1);  // pcm_flag
        w.bits().alignZero();
        writeSamples(w.bits(), picture.content, column * kCtb, row * kCtb);
        w.start();
      }
      w.terminate(ctb == end - 1 ? 1 : 0);  // end_of_slice_segment_flag
    }
    w.bits().alignZero();

    SliceSyntax h;
    h.nal_unit_type = picture.nalType;
    h.slice_pic_parameter_set_id = format.ppsId;
    h.first_slice_segment_in_pic_flag = begin == 0;
    h.dependent_slice_segment_flag = segment.dependent;
    h.slice_segment_address = static_cast<uint64_t>(begin);
    h.slice_type = segment.intra ? 2 : 1;
    h.slice_pic_order_cnt_lsb = picture.pocLsb;
    h.st_ref_pic_set = explicitRps(segment.deltas, segment.unused);
    h.num_ref_idx_active_override_flag = segment.activeRefs != 1;
    // The clamp keeps a count of 0 from wrapping to a huge unsigned value.
    h.num_ref_idx_l0_active_minus1 = static_cast<uint64_t>(std::max(segment.activeRefs, 1) - 1);
    h.five_minus_max_num_merge_cand = 4;  // one candidate: no merge_idx
    // A cut segment's CTBs were still coded above, so contexts and skip flags advance although the
    // bytes are dropped.
    h.data = segment.cut ? std::vector<uint8_t>{} : w.bytes();
    nals.push_back(writeSlice(h, sps, pps));
  }
  return nals;
}

}  // namespace hevc_test
