// A picture decoder that decodes nothing: once a picture is dispatched and
// has ended, a task fills it mid-grey and reports its slices done; the
// stages after the slices have nothing to do. It lets the picture
// lifecycle (references, scheduling, output) run on real streams before the
// slice data is reconstructed.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/memory/object_memory.h"
#include "hevc/picture/picture_decoding.h"
#include "hevc/runtime/task_manager.h"

namespace wqkhevc {

class ImmediatePictureDecoding final : public PictureDecoding {
 public:
  ImmediatePictureDecoding(tz7::Tz7MT& tasks, BaseMemoryAllocator& memory);
  ~ImmediatePictureDecoding() override;

  void startPicture(PictureDecContext& slot, const SliceContext& slice) override;
  void addSlice(PictureDecContext&, const SliceContext&) override {}
  void endPicture(PictureDecContext& slot) override;
  void dispatchSlices(PictureDecContext& slot) override;
  bool finishSlices(PictureDecContext&) override { return false; }
  bool submitDeblocking(PictureDecContext&) override { return false; }
  bool submitSao(PictureDecContext&) override { return false; }
  float averageQp(PictureDecContext& slot) override;

 private:
  class Fill;
  struct SlotState {
    OwnedBy<Fill> task;
    bool ended = false;
    bool dispatched = false;
  };
  SlotState& stateOf(PictureDecContext& slot);
  void completeWhenReady(SlotState& state);

  tz7::Tz7MT& tasks_;
  BaseMemoryAllocator& memory_;
  std::vector<SlotState, CallbackAllocator<SlotState>> slots_;
};

}  // namespace wqkhevc
