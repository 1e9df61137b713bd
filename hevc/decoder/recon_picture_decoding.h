// The picture decoder the decoder runs by default: every picture slot has
// a PictureDecoder whose slice data decoders parse the slices and whose
// reconstruction rows (LcuReconstructorFactory) write the slot's picture.
// Once a picture's slices are done its missing or failed CTUs are
// concealed and reported; the loop-filter stages hook in at
// submitDeblocking and submitSao.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/memory/base_communicator.h"
#include "hevc/memory/object_memory.h"
#include "hevc/picture/picture_decoding.h"
#include "hevc/runtime/task_manager.h"

namespace wqkhevc {

class ReconPictureDecoding final : public PictureDecoding {
 public:
  // `slots` slice data decoders of `lines` reconstruction rows per picture;
  // `contexts` picture slots (the decoder's ring).
  ReconPictureDecoding(tz7::BaseCommunicator& communicator, tz7::Tz7MT& tasks, BaseMemoryAllocator& memory,
                       int contexts, int slots, int lines);
  ~ReconPictureDecoding() override;

  void startPicture(PictureDecContext& slot, const SliceContext& slice) override;
  void addSlice(PictureDecContext& slot, const SliceContext& slice) override;
  void endPicture(PictureDecContext& slot) override;
  void dispatchSlices(PictureDecContext& slot) override;
  bool finishSlices(PictureDecContext& slot) override;
  bool submitDeblocking(PictureDecContext& slot) override;
  bool submitSao(PictureDecContext& slot) override;
  float averageQp(PictureDecContext& slot) override;

  void enableCtuExport(bool compact) override;

 private:
  class Slot;
  Slot& slotOf(PictureDecContext& context);

  tz7::BaseCommunicator& communicator_;
  tz7::Tz7MT& tasks_;
  BaseMemoryAllocator& memory_;
  int slices_;
  int lines_;
  bool export_ = false;
  bool compactExport_ = false;
  // One per ring slot, made when the slot first starts a picture; the
  // array itself never grows, so task threads may read it.
  std::vector<OwnedBy<Slot>, CallbackAllocator<OwnedBy<Slot>>> slots_;
};

}  // namespace wqkhevc
