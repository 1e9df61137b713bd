// Where the slice handling meets the picture decoder: what a picture in
// flight needs done to it between its first slice and its output. The slice
// handling starts a picture, adds its slices, ends it and dispatches it once
// the pictures it references are decoded; the picture stages then ask for
// the work after the slices. ReconPictureDecoding (hevc/decoder), the
// decoder's own, implements this; ImmediatePictureDecoding stands in for it
// in tests where only the picture lifecycle matters.
#pragma once

#include <cstdint>
#include <memory>

#include "hevc/picture/dpb.h"
#include "hevc/picture/reference_picture.h"
#include "hevc/syntax/bitstream_reader.h"
#include "hevc/syntax/scaling_list.h"
#include "hevc_dec.h"

namespace wqkhevc {

class PictureDecContext;

// One slice segment as it is handed over. Pointers are valid during the
// call only; the parameter sets are the picture's own copies.
struct SliceContext {
  const tz7_Vps* vps = nullptr;
  const tz7_Sps* sps = nullptr;
  const tz7_Pps* pps = nullptr;
  const ScalingListData* scalingList = nullptr;  // when the SPS enables scaling lists
  const SliceHeader* header = nullptr;
  uint8_t nalType = 0;
  int32_t sliceNumber = 0;  // within its picture, from 0
  // The slice's lists (P and B slices; empty lists for I slices).
  const ReferenceLists* lists = nullptr;
  // At the first bit of the slice data; the entry points of its substreams.
  const BitstreamReader* reader = nullptr;
  const uint64_t* entryPoints = nullptr;
  // Keeps the NAL unit alive while the slice is decoded.
  std::shared_ptr<tz7_MediaSample const> sample;
};

class PictureDecoding {
 public:
  virtual ~PictureDecoding() = default;

  // A new picture in `slot` (slot.picture() is set), with its first slice
  // segment, before addSlice of that segment.
  virtual void startPicture(PictureDecContext& slot, const SliceContext& slice) = 0;
  // Every slice segment of the picture in decode order. Its entropy
  // decoding may start at once; reconstruction waits for dispatchSlices,
  // or starts at once after it: the slice handling then gives only slices
  // whose references are decoded.
  virtual void addSlice(PictureDecContext& slot, const SliceContext& slice) = 0;
  // No slice will be added any more.
  virtual void endPicture(PictureDecContext& slot) = 0;
  // The pictures this one references are decoded: reconstruction may run.
  // Called under the decoder lock, possibly before endPicture. Once the
  // picture has ended and all its slices are decoded, the implementation
  // calls slot.onWorkerDone (on any thread, without holding its own locks).
  virtual void dispatchSlices(PictureDecContext& slot) = 0;

  // The stages after the slices, each called once per picture in this
  // order. finishSlices exports the CTU data and conceals missing CTUs; it
  // answers true when a CTU is still missing. submitDeblocking and
  // submitSao answer true when they queued work that calls
  // slot.onWorkerDone when it is finished, false when there was nothing
  // to do.
  virtual bool finishSlices(PictureDecContext& slot) = 0;
  virtual bool submitDeblocking(PictureDecContext& slot) = 0;
  virtual bool submitSao(PictureDecContext& slot) = 0;
  // Pictures started from now on carry a CTU-data export (without the
  // residuals when compact). Stand-ins that reconstruct nothing export
  // nothing.
  virtual void enableCtuExport(bool /*compact*/) {}

  // The picture's QP, the area-weighted mean of its reconstructed CTUs; NaN
  // when there is none.
  virtual float averageQp(PictureDecContext& slot) = 0;
};

}  // namespace wqkhevc
