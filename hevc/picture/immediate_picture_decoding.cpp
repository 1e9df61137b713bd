/*
 * Produces grey pictures through the same start, end and dispatch calls a real decoder gets. Each
 * slot index has its own state with a reusable fill task, which is submitted once the picture has
 * both ended and been dispatched.
 */
#include "hevc/picture/immediate_picture_decoding.h"

#include "hevc/decoder/picture_context.h"

namespace wqkhevc {

class ImmediatePictureDecoding::Fill final : public tz7::WqkWorker {
 public:
  // The slot is passed on as the task's callback, which is how the end of the fill reaches the
  // picture's later stages.
  explicit Fill(PictureDecContext& slot) : tz7::WqkWorker(3, "pic_dec", false, &slot), slot_(slot) {}
  int32_t run() override {
    fillMidGrey(*slot_.picture()->picture());
    return 0;
  }

 private:
  PictureDecContext& slot_;
};

ImmediatePictureDecoding::ImmediatePictureDecoding(tz7::Tz7MT& tasks, BaseMemoryAllocator& memory)
    : tasks_(tasks), memory_(memory), slots_(CallbackAllocator<SlotState>(memory)) {}

ImmediatePictureDecoding::~ImmediatePictureDecoding() = default;

ImmediatePictureDecoding::SlotState& ImmediatePictureDecoding::stateOf(PictureDecContext& slot) {
  const auto index = static_cast<size_t>(slot.index());
  // Growing the vector moves the states, so a SlotState reference holds only until the next
  // stateOf call; the task itself is held by pointer and stays where it is.
  if (slots_.size() <= index) slots_.resize(index + 1);
  SlotState& state = slots_[index];
  if (!state.task) state.task = makeOwned<Fill>(memory_, slot);
  return state;
}

void ImmediatePictureDecoding::startPicture(PictureDecContext& slot, const SliceContext&) {
  SlotState& state = stateOf(slot);
  state.ended = false;
  state.dispatched = false;
}

void ImmediatePictureDecoding::endPicture(PictureDecContext& slot) {
  SlotState& state = stateOf(slot);
  state.ended = true;
  completeWhenReady(state);
}

void ImmediatePictureDecoding::dispatchSlices(PictureDecContext& slot) {
  SlotState& state = stateOf(slot);
  state.dispatched = true;
  completeWhenReady(state);
}

void ImmediatePictureDecoding::completeWhenReady(SlotState& state) {
  // The two calls may come in either order, and whichever is second submits. Clearing both flags
  // first keeps a repeated call from submitting the same picture twice.
  if (state.ended && state.dispatched) {
    state.ended = state.dispatched = false;
    tasks_.submit(state.task.get());
  }
}

// Nothing was reconstructed: the mean of the slices' QPs stands.
float ImmediatePictureDecoding::averageQp(PictureDecContext& slot) { return slot.picture()->info().qp; }

}  // namespace wqkhevc
