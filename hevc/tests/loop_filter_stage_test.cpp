// The loop filter stage's own choices: a stage that nothing asks for queues
// no task, and pictures whose slices mix the filters' switches come out of
// the line tasks as they come out of the filters run in CTU order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hevc/filters/loop_filter_stage.h"
#include "hevc/memory/default_callbacks.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/tests/filter_walk.h"
#include "hevc/tests/loop_filter_stage_run.h"
#include "hevc/tests/task_support.h"
#include "hevc/tests/x265_recon.h"

namespace hevc_test {
namespace {

using wqkhevc::LoopFilterSlice;

class NeverCalled final : public wqkhevc::WklWorkerCallback {
 public:
  wqkhevc::WklWorker* onWorkerDone(wqkhevc::WklWorker*) override {
    ADD_FAILURE() << "a stage with nothing to do completed";
    return nullptr;
  }
};

TEST(LoopFilterStage, QueuesNothingWhenNoSliceAsksForAFilter) {
  wqkhevc::DecoderMemoryAllocator memory(nullptr, {&wqkhevc::defaultMemAlloc, &wqkhevc::defaultMemFree});
  RecordingCommunicator communicator;
  tz7::Tz7MT tasks;
  tasks.init(&communicator, &memory, 0, 0);
  wqkhevc::LoopFilterStage stage(tasks, 2);
  wqkhevc::LoopFilterPicture picture;
  picture.width = 64;
  picture.height = 48;
  picture.ctbColumns = 4;
  picture.ctbRows = 3;
  stage.startPicture(picture);
  LoopFilterSlice off;
  off.valid = true;
  off.deblockingDisabled = true;
  stage.addSlice(0, off);
  stage.addSlice(1, off);
  NeverCalled done;
  EXPECT_FALSE(stage.submitDeblocking({}, {}, done));
  EXPECT_FALSE(stage.submitSao({}, {}, done));
  EXPECT_EQ(tasks.queuedTasks(), 0);
}

size_t planeBytes(const FilterInputs& in, int plane, int sampleBytes) {
  const wqkhevc::LoopFilterPicture& p = in.picture;
  const int w = plane == 0 ? p.width : p.width >> p.chromaShiftX();
  const int h = plane == 0 ? p.height : p.height >> p.chromaShiftY();
  return static_cast<size_t>(w) * h * sampleBytes;
}

// Each slice of a real stream given other switches: deblocking off in one
// (its borders with its neighbours then belong to them), luma or chroma SAO
// off in others, filtering across slice borders in some.
TEST(LoopFilterStage, MixedSliceSwitchesFilterAsInCtuOrder) {
  const Encoded encoded =
      encode({"mixed-switches", 208, 160, "i420", 10, "--ctu 16 --qp 37 --wpp --slices 5", "--deblock 0:0 --sao"});
  struct Switches {
    bool deblockingDisabled, saoLuma, saoChroma, acrossSlices;
  };
  const Switches table[] = {
      {false, true, true, false}, {true, true, false, true}, {false, false, true, true},
      {true, false, false, false}, {false, true, true, true},
  };
  int pictures = 0;
  FilterWalker walker([&](FilterInputs& in) {
    ++pictures;
    for (size_t i = 0; i < in.sliceEntries.size(); ++i) {
      LoopFilterSlice& e = in.sliceEntries[i];
      const Switches& s = table[i % std::size(table)];
      e.deblockingDisabled = s.deblockingDisabled;
      e.saoLuma = s.saoLuma;
      e.saoChroma = s.saoChroma;
      e.acrossSlices = s.acrossSlices;
      in.slices.set(in.sliceIds[i], e);
    }
    const int bytes = in.planes.eightBit ? 1 : 2;
    std::vector<uint8_t> copies[3];
    FilterInputs inOrder = in;
    for (int c = 0; c < in.picture.planes(); ++c) {
      copies[c].assign(static_cast<uint8_t*>(in.planes.samples[c]),
                       static_cast<uint8_t*>(in.planes.samples[c]) + planeBytes(in, c, bytes));
      inOrder.planes.samples[c] = copies[c].data();
    }
    filterInOrder(inOrder);
    runLoopFilterStage(in, 3, 2);
    for (int c = 0; c < in.picture.planes(); ++c) {
      EXPECT_EQ(std::memcmp(in.planes.samples[c], copies[c].data(), copies[c].size()), 0) << "plane " << c;
    }
  });
  walker.putStream(encoded.stream);
  EXPECT_EQ(pictures, kFrames);
}

}  // namespace
}  // namespace hevc_test
