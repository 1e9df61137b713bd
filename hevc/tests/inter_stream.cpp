/*
 * Codes described pictures into HEVC NAL units, using CABAC contexts that move on with each coded
 * bin just as a decoder's would. writeInterStream emits the parameter sets and then has
 * writeInterPicture walk each picture's segments. That function starts a new SliceDataWriter at an
 * independent segment and keeps it for the dependent ones after it, so segments must be coded in
 * ascending address order. Within a segment, control goes from CTB to coding unit to motion
 * syntax, and each unit leaves its depth and skip flag for the context choices of later
 * neighbours.
 */
#include "hevc/tests/inter_stream.h"

#include <cstdlib>
#include <optional>

#include "hevc/tests/cabac_writer.h"
#include "hevc/tests/pcm_stream.h"

namespace hevc_test {
namespace {

constexpr int kCtbLog2 = 4;
constexpr int kCtb = 1 << kCtbLog2;

// Initialisation values by initType (I, P, B as the standard counts them)
// of the contexts these units use.
struct InitValues {
  int splitCu[3];
  int cuSkip[3];
  int mergeFlag;
  int mergeIdx;
  int predMode;
  int partMode;
  int interPredIdc[5];
  int refIdx[2];
  int mvdGreater0;
  int mvdGreater1;
  int mvpFlag;
  int rqtRootCbf;
};

constexpr InitValues kInit[3] = {
    {{139, 141, 157}, {}, 0, 0, 0, 184, {}, {}, 0, 0, 0, 0},
    {{107, 139, 126}, {197, 185, 201}, 110, 122, 149, 154, {95, 79, 63, 31, 31}, {153, 153}, 140, 198, 168, 79},
    {{107, 139, 126}, {197, 185, 201}, 154, 137, 134, 154, {95, 79, 63, 31, 31}, {153, 153}, 169, 198, 168, 79},
};

struct Contexts {
  TestContext splitCu[3], cuSkip[3], mergeFlag, mergeIdx, predMode, partMode, interPredIdc[5], refIdx[2], mvdGreater0,
      mvdGreater1, mvpFlag, rqtRootCbf;

  Contexts(int initType, int qp) {
    const InitValues& v = kInit[initType];
    for (int i = 0; i < 3; ++i) {
      splitCu[i] = initTestContext(v.splitCu[i], qp);
      cuSkip[i] = initTestContext(v.cuSkip[i], qp);
    }
    mergeFlag = initTestContext(v.mergeFlag, qp);
    mergeIdx = initTestContext(v.mergeIdx, qp);
    predMode = initTestContext(v.predMode, qp);
    partMode = initTestContext(v.partMode, qp);
    for (int i = 0; i < 5; ++i) interPredIdc[i] = initTestContext(v.interPredIdc[i], qp);
    for (int i = 0; i < 2; ++i) refIdx[i] = initTestContext(v.refIdx[i], qp);
    mvdGreater0 = initTestContext(v.mvdGreater0, qp);
    mvdGreater1 = initTestContext(v.mvdGreater1, qp);
    mvpFlag = initTestContext(v.mvpFlag, qp);
    rqtRootCbf = initTestContext(v.rqtRootCbf, qp);
  }
};

// The data of one slice, segment by segment: its contexts, and the depths
// and skip flags its units leave for their neighbours, go on from one
// segment to the next.
class SliceDataWriter {
 public:
  // A slice from CTB `begin` (raster address).
  SliceDataWriter(const InterStream& stream, const InterPicture& picture, const SliceSyntax& slice, int begin)
      : sps_(stream.sps),
        picture_(picture),
        slice_(slice),
        begin_(begin),
        width_(static_cast<int>(stream.sps.pic_width_in_luma_samples)),
        height_(static_cast<int>(stream.sps.pic_height_in_luma_samples)),
        units_(width_ / 8),
        depth_(static_cast<size_t>(width_ / 8 * (height_ / 8))),
        skipped_(depth_.size()),
        contexts_(initType(slice), 26 + static_cast<int>(stream.pps.init_qp_minus26 + slice.slice_qp_delta)) {
    const PpsSyntax& pps = stream.pps;
    const bool override = slice.num_ref_idx_active_override_flag;
    // The slice's own counts replace the PPS defaults when the override flag is set. writeMotion
    // derives from them whether ref_idx is coded and how long it can get.
    active_[0] =
        1 + static_cast<int>(override ? slice.num_ref_idx_l0_active_minus1 : pps.num_ref_idx_l0_default_active_minus1);
    active_[1] =
        1 + static_cast<int>(override ? slice.num_ref_idx_l1_active_minus1 : pps.num_ref_idx_l1_default_active_minus1);
  }

  // The segment of the CTBs from `first` up to `end`.
  std::vector<uint8_t> segment(int first, int end) {
    // Only the arithmetic coder starts afresh here. contexts_, depth_ and skipped_ are left alone,
    // which is what lets a dependent segment continue the one before it.
    w_ = CabacWriter();
    const int columns = width_ / kCtb;
    for (int address = first; address < end; ++address) {
      // With a 64-sample width there are 4 columns, so address 6 lies at x0 = 32, y0 = 16.
      const int x0 = address % columns * kCtb;
      const int y0 = address / columns * kCtb;
      const std::vector<InterCu>& cus = picture_.ctbs[static_cast<size_t>(address) % picture_.ctbs.size()];
      const bool split = cus.size() == 4;
      // The context of split_cu_flag is the number of left and upper neighbours deeper than this
      // depth of 0: none, one or both.
      const int deeper =
          (available(x0 - 1, y0) && depthAt(x0 - 1, y0) > 0) + (available(x0, y0 - 1) && depthAt(x0, y0 - 1) > 0);
      w_.bin(contexts_.splitCu[deeper], split ? 1 : 0);
      if (split) {
        // Bit 0 of k moves right and bit 1 moves down, so k = 2 is the lower left 8x8 unit.
        for (int k = 0; k < 4; ++k) writeCu(cus[static_cast<size_t>(k)], x0 + (k & 1) * 8, y0 + (k >> 1) * 8, 3, 1);
      } else {
        writeCu(cus[0], x0, y0, kCtbLog2, 0);
      }
      w_.terminate(address == end - 1 ? 1 : 0);  // end_of_slice_segment_flag
    }
    w_.bits().alignZero();
    return w_.bytes();
  }

 private:
  static int initType(const SliceSyntax& s) {
    if (s.slice_type == 2) return 0;
    const bool p = s.slice_type == 1;
    // P takes type 1 and B type 2, and cabac_init_flag swaps them: P with the flag set gives 2, B
    // with it gives 1.
    return p != s.cabac_init_flag ? 1 : 2;
  }

  size_t unit(int x, int y) const { return static_cast<size_t>(y / 8 * units_ + x / 8); }
  // Inside the picture and the slice (which holds every CTB before the
  // current one from its first on).
  bool available(int x, int y) const { return x >= 0 && y >= 0 && (y / kCtb) * (width_ / kCtb) + x / kCtb >= begin_; }
  // Call available() first: x = -1 divides to column 0 and would quietly read a wrong unit instead
  // of failing.
  int depthAt(int x, int y) const { return depth_[unit(x, y)]; }

  void writeCu(const InterCu& cu, int x0, int y0, int log2Size, int depth) {
    const bool intraSlice = slice_.slice_type == 2;
    const bool skip = cu.kind == InterCu::kSkip;
    if (!intraSlice) {
      const int skippedNeighbours =
          (available(x0 - 1, y0) && skipped_[unit(x0 - 1, y0)]) + (available(x0, y0 - 1) && skipped_[unit(x0, y0 - 1)]);
      w_.bin(contexts_.cuSkip[skippedNeighbours], skip ? 1 : 0);
    }
    if (skip) {
      writeMergeIdx(cu.mergeIdx);
    } else {
      const bool pcm = cu.kind == InterCu::kPcm;
      if (!intraSlice) w_.bin(contexts_.predMode, pcm ? 1 : 0);
      // part_mode 2Nx2N: a bin for inter units, for intra ones only at the
      // smallest size.
      if (!pcm || log2Size == 3) w_.bin(contexts_.partMode, 1);
      if (pcm) {
        w_.terminate(1);  // pcm_flag
        // PCM samples are raw bits on a byte boundary, outside the arithmetic code. The coder
        // therefore has to be restarted after them, while the contexts keep their state.
        w_.bits().alignZero();
        writePcmBlock(w_.bits(), static_cast<int>(sps_.chroma_format_idc), x0, y0, 1 << log2Size, picture_.seed);
        w_.start();
      } else {
        writeMotion(cu, depth);
        // rqt_root_cbf of 0 means no residual follows, so the unit shows its bare prediction.
        w_.bin(contexts_.rqtRootCbf, 0);
      }
    }
    // Skipped and coded units alike must be recorded. A 16x16 unit fills four 8x8 entries, since a
    // later neighbour may look up any of them.
    for (int y = y0; y < y0 + (1 << log2Size); y += 8) {
      for (int x = x0; x < x0 + (1 << log2Size); x += 8) {
        depth_[unit(x, y)] = static_cast<uint8_t>(depth);
        skipped_[unit(x, y)] = skip ? 1 : 0;
      }
    }
  }

  // Truncated unary, where only the first bin has a context. With five candidates cMax is 4: index
  // 2 gives 1 1 0, and index 4 gives 1 1 1 1 without a closing 0. With one candidate nothing is
  // written.
  void writeMergeIdx(int index) {
    const int cMax = 4 - static_cast<int>(slice_.five_minus_max_num_merge_cand);
    for (int i = 0; i < cMax; ++i) {
      const int bin = i < index ? 1 : 0;
      if (i == 0) {
        w_.bin(contexts_.mergeIdx, bin);
      } else {
        w_.bypass(bin);
      }
      if (bin == 0) break;
    }
  }

  void writeMotion(const InterCu& cu, int depth) {
    w_.bin(contexts_.mergeFlag, 0);
    const bool b = slice_.slice_type == 0;
    if (b) {
      // The units are square, never 8x4 or 4x8: bi-prediction is allowed.
      w_.bin(contexts_.interPredIdc[depth], cu.predIdc == 2 ? 1 : 0);
      // The second bin names the single list, so predIdc 0 or 1 is written as it is.
      if (cu.predIdc != 2) w_.bin(contexts_.interPredIdc[4], cu.predIdc);
    }
    for (int list = 0; list < 2; ++list) {
      // A P slice codes list 0 whatever predIdc says.
      const bool uses = b ? cu.predIdc == 2 || cu.predIdc == list : list == 0;
      if (!uses) continue;
      if (active_[list] > 1) {
        // Truncated unary again, with contexts for the first two bins and bypass for the rest.
        // Four active references and refIdx 3 give 1 1 1, the last one bypassed.
        const int cMax = active_[list] - 1;
        for (int i = 0; i < cMax; ++i) {
          const int bin = i < cu.refIdx[list] ? 1 : 0;
          if (i < 2) {
            w_.bin(contexts_.refIdx[i], bin);
          } else {
            w_.bypass(bin);
          }
          if (bin == 0) break;
        }
      }
      // With mvd_l1_zero_flag a bi-predicted unit's list 1 difference is inferred as zero, so
      // cu.mvd[1] is ignored; its predictor flag is still coded.
      if (!(list == 1 && slice_.mvd_l1_zero_flag && cu.predIdc == 2)) writeMvd(cu.mvd[list]);
      w_.bin(contexts_.mvpFlag, cu.mvpFlag[list]);
    }
  }

  void writeMvd(const int (&mvd)[2]) {
    // The flags of both components come before either remainder. For (-5, 1) the bins are greater0
    // 1 1, greater1 1 0, then remainder 3 with sign 1, then sign 0 alone.
    for (int c = 0; c < 2; ++c) w_.bin(contexts_.mvdGreater0, mvd[c] != 0);
    for (int c = 0; c < 2; ++c) {
      if (mvd[c] != 0) w_.bin(contexts_.mvdGreater1, std::abs(mvd[c]) > 1);
    }
    for (int c = 0; c < 2; ++c) {
      if (mvd[c] == 0) continue;
      if (std::abs(mvd[c]) > 1) writeExpGolomb1(static_cast<uint32_t>(std::abs(mvd[c]) - 2));
      w_.bypass(mvd[c] < 0);
    }
  }

  // First-order Exp-Golomb in bypass bins.
  void writeExpGolomb1(uint32_t value) {
    // Each 1 takes 2^k off the value and widens the suffix by a bit. Value 3 gives 1, leaving 1
    // with k = 2, then 0 and the suffix 01.
    int k = 1;
    while (value >= (1u << k)) {
      w_.bypass(1);
      value -= 1u << k;
      ++k;
    }
    w_.bypass(0);
    w_.bypassBins(value, k);
  }

  // These three are references, so the stream, picture and slice must outlive the writer.
  const SpsSyntax& sps_;
  const InterPicture& picture_;
  const SliceSyntax& slice_;
  int begin_;
  int width_;
  int height_;
  int units_;
  // Must stay declared after units_ and before skipped_, because the constructor sizes skipped_
  // from this vector and members are initialised in declaration order.
  std::vector<uint8_t> depth_;
  std::vector<uint8_t> skipped_;
  int active_[2] = {1, 1};
  Contexts contexts_;
  CabacWriter w_;
};

}  // namespace

InterCu pcmCu() { return InterCu{}; }

InterSlice dependentSegment(int address) {
  InterSlice s;
  s.address = address;
  s.dependent = true;
  return s;
}

InterCu skipCu(int mergeIdx) {
  InterCu cu;
  cu.kind = InterCu::kSkip;
  cu.mergeIdx = mergeIdx;
  return cu;
}

InterCu amvpCu(int list, int refIdx, int mvdX, int mvdY, int mvpFlag) {
  InterCu cu;
  cu.kind = InterCu::kAmvp;
  cu.predIdc = list;
  // list is also an array index here, so it must be 0 or 1; use biCu for both lists.
  cu.refIdx[list] = refIdx;
  cu.mvd[list][0] = mvdX;
  cu.mvd[list][1] = mvdY;
  cu.mvpFlag[list] = mvpFlag;
  return cu;
}

InterCu biCu(int refIdx0, int mvdX0, int mvdY0, int refIdx1, int mvdX1, int mvdY1, int mvpFlags) {
  InterCu cu = amvpCu(0, refIdx0, mvdX0, mvdY0, mvpFlags & 1);
  cu.predIdc = 2;
  cu.refIdx[1] = refIdx1;
  cu.mvd[1][0] = mvdX1;
  cu.mvd[1][1] = mvdY1;
  // Bit 0 of mvpFlags belongs to list 0 and bit 1 to list 1, so 2 sets only the list 1 flag.
  cu.mvpFlag[1] = mvpFlags >> 1 & 1;
  return cu;
}

InterStream interStreamBase(int width, int height, int dpbSize, int reorder) {
  InterStream s;
  s.vps.vps_max_dec_pic_buffering_minus1 = {static_cast<uint64_t>(dpbSize - 1)};
  s.vps.vps_max_num_reorder_pics = {static_cast<uint64_t>(reorder)};
  s.sps.pic_width_in_luma_samples = static_cast<uint64_t>(width);
  s.sps.pic_height_in_luma_samples = static_cast<uint64_t>(height);
  s.sps.log2_max_pic_order_cnt_lsb_minus4 = 0;
  s.sps.sps_max_dec_pic_buffering_minus1 = s.vps.vps_max_dec_pic_buffering_minus1;
  s.sps.sps_max_num_reorder_pics = s.vps.vps_max_num_reorder_pics;
  // segment() writes no SAO syntax before a CTB, so a slice with SAO switched on would be parsed
  // out of step.
  s.sps.sample_adaptive_offset_enabled_flag = false;
  // writeCu codes pcm_flag for every PCM unit, which a decoder reads only when the SPS enables
  // PCM.
  s.sps.pcm = PcmSyntax{};
  s.sps.long_term_ref_pics_present_flag = true;
  s.sps.sps_temporal_mvp_enabled_flag = true;
  return s;
}

std::vector<std::vector<uint8_t>> writeInterPicture(const InterStream& stream, const InterPicture& picture) {
  const int ctbs =
      static_cast<int>(stream.sps.pic_width_in_luma_samples / kCtb * (stream.sps.pic_height_in_luma_samples / kCtb));
  std::vector<InterSlice> segments = {{0, picture.slice}};
  segments.insert(segments.end(), picture.laterSlices.begin(), picture.laterSlices.end());
  std::vector<std::vector<uint8_t>> nals;
  std::optional<SliceDataWriter> data;
  // Points into segments, which must not grow once the loop has begun.
  const SliceSyntax* slice = nullptr;  // of the last independent segment
  for (size_t i = 0; i < segments.size(); ++i) {
    const InterSlice& segment = segments[i];
    // A new writer resets the contexts and moves the slice start, so neighbours before this
    // address no longer count as available.
    if (!segment.dependent || slice == nullptr) {
      slice = &segment.slice;
      data.emplace(stream, picture, *slice, segment.address);
    }
    // A dependent segment starts from the header of the slice it continues; only the position
    // fields and the data are its own.
    SliceSyntax header = *slice;
    header.first_slice_segment_in_pic_flag = i == 0;
    header.dependent_slice_segment_flag = segment.dependent && i > 0;
    header.slice_segment_address = static_cast<uint64_t>(segment.address);
    // A segment runs up to the next one's address: in a picture of 12 CTBs, segments at 0 and 5
    // cover 0 to 4 and 5 to 11.
    const int end = i + 1 < segments.size() ? segments[i + 1].address : ctbs;
    // Runs for a cut segment too, because coding it advances the state the next dependent segment
    // starts from.
    header.data = data->segment(segment.address, end);
    if (segment.cut) header.data.clear();
    nals.push_back(writeSlice(header, stream.sps, stream.pps));
  }
  return nals;
}

std::vector<std::vector<uint8_t>> writeInterStream(const InterStream& stream) {
  std::vector<std::vector<uint8_t>> nals = {writeVps(stream.vps), writeSps(stream.sps), writePps(stream.pps)};
  for (const InterPicture& picture : stream.pictures) {
    const std::vector<std::vector<uint8_t>> slices = writeInterPicture(stream, picture);
    nals.insert(nals.end(), slices.begin(), slices.end());
  }
  return nals;
}

}  // namespace hevc_test
