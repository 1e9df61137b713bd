// What the in-loop filters need to know of a picture and of each of its
// slices, taken from the parameter sets and slice headers once, so that the
// per-CTU work reads plain fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hevc_syntax.h"

namespace wqkhevc {

struct LoopFilterPicture {
  int width = 0;  // luma samples
  int height = 0;
  int log2CtbSize = 4;
  int ctbColumns = 0;
  int ctbRows = 0;
  int chromaFormat = 1;  // 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  bool pcmLoopFilterDisabled = false;  // pcm_enabled_flag and pcm_loop_filter_disabled_flag
  bool transquantBypassEnabled = false;
  int cbQpOffset = 0;  // pps_cb_qp_offset
  int crQpOffset = 0;
  bool acrossTiles = true;  // no tiles, or loop_filter_across_tiles_enabled_flag
  int saoOffsetScaleLuma = 0;  // log2_sao_offset_scale_luma
  int saoOffsetScaleChroma = 0;

  static LoopFilterPicture of(const tz7_Sps& sps, const tz7_Pps& pps);

  int ctbSize() const { return 1 << log2CtbSize; }
  int ctbCount() const { return ctbColumns * ctbRows; }
  // Chroma subsampling: 1 or 2 in each direction (1 in 4:4:4 and 4:0:0).
  int chromaShiftX() const { return chromaFormat == 1 || chromaFormat == 2 ? 1 : 0; }
  int chromaShiftY() const { return chromaFormat == 1 ? 1 : 0; }
  int planes() const { return chromaFormat == 0 ? 1 : 3; }
};

// One slice's entry, indexed by the slice id of the CTU owner records.
// Dependent slice segments carry the entry of the slice they continue.
struct LoopFilterSlice {
  bool valid = false;
  uint32_t sliceAddress = 0;  // of the slice's independent segment: equal addresses, one slice
  int sliceType = TZ7_SLICE_I;
  bool acrossSlices = false;  // slice_loop_filter_across_slices_enabled_flag
  bool deblockingDisabled = false;
  int betaOffset = 0;  // slice_beta_offset_div2 * 2
  int tcOffset = 0;
  bool saoLuma = false;
  bool saoChroma = false;
  int referenceCount[2] = {};
  int32_t referencePoc[2][16] = {};

  // `pocs` are the picture order counts of RefPicList0 and RefPicList1.
  static LoopFilterSlice of(const SliceHeader& header, const tz7_Pps& pps, uint32_t independentAddress,
                            const int32_t* pocL0, const int32_t* pocL1);
};

class SliceTable {
 public:
  void clear() { entries_.clear(); }
  // A dependent segment passes the entry of the segment it continues.
  void set(int sliceId, const LoopFilterSlice& entry);
  // Null for an id below 0 or never set.
  const LoopFilterSlice* find(int sliceId) const;

 private:
  std::vector<LoopFilterSlice> entries_;
};

}  // namespace wqkhevc
