// Any bytes as an HEVC byte stream whose slice data is walked CTU by CTU and
// reconstructed: parameter sets are stored, each slice segment header read,
// the CTU syntax decoded into its records up to the segment's end, across
// tiles, wavefront rows and dependent segments, and each CTU reconstructed
// into the picture's planes as soon as its records stand, P and B slices
// from the pictures before them through the reference buffer's lists. The
// same stream then goes through the picture decoder's slice queue and its
// tasks, with a ring of row contexts, two slots and a reconstruction phase
// that does nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hevc/memory/default_callbacks.h"
#include "hevc/slice/picture_decoder.h"
#include "hevc/tests/bit_writer.h"
#include "hevc/tests/entropy_walk.h"
#include "hevc/tests/recon_walk.h"
#include "hevc/tests/syntax_harness.h"

namespace {

using namespace wqkhevc;

class Quiet final : public tz7::BaseCommunicator, public WklWorkerCallback, public CtuReconstructorFactory {
 public:
  void tasksQueued(int32_t, int32_t) override {}
  void notify(hevc_error_t, const char*) override {}
  WklWorker* onWorkerDone(WklWorker*) override { return nullptr; }

  class Nothing final : public CtuReconstructor {
    void startSlice(const ReconSlice&) override {}
    void decodeCtu(const CtuCursor&) override {}
  };
  std::unique_ptr<CtuReconstructor> create(int) override { return std::make_unique<Nothing>(); }
};

void decodeInTasks(const std::vector<uint8_t>& stream) {
  Quiet quiet;
  DecoderMemoryAllocator memory(nullptr, MemAllocatorCBs{&defaultMemAlloc, &defaultMemFree});
  tz7::Tz7MT tasks;
  tasks.init(&quiet, &memory, 3, 0);
  PictureDecoder decoder(quiet, tasks, memory, 2, 3, &quiet, &quiet);
  hevc_test::SyntaxHarness harness;
  bool open = false;
  for (const auto& nal : hevc_test::splitAnnexB(stream)) {
    if (nal.size() < 3) continue;
    const int type = (nal[0] >> 1) & 63;
    if (type >= 32 && type <= 34) {
      harness.put(nal);
      continue;
    }
    if (type > 21 || (type > 9 && type < 16)) continue;
    const hevc_test::SliceResult r = harness.slice(nal);
    if (r.missingSets || r.code < 0) continue;
    const tz7_Pps& pps = *harness.store().ppsAt(r.header.pps_id);
    const tz7_Sps& sps = *harness.store().spsAt(pps.sps_id);
    if (r.first) {
      if (open) decoder.endPicture();
      tasks.runTasks();
      open = decoder.startPicture(sps, pps, false) == HEVC_OK;
    }
    if (!open) continue;
    auto bytes = std::make_shared<const std::vector<uint8_t>>(nal);
    decoder.addSlice(r.header, sps, pps, r.entryPoints.data(), bytes->data(), bytes->size(), r.dataOffset, bytes);
    tasks.runTasks();
  }
  if (open) decoder.endPicture();
  tasks.runTasks();
  tasks.releaseQueue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stream(data, data + size);
  hevc_test::ReconWalker recon;
  recon.putStream(stream);
  decodeInTasks(stream);
  return 0;
}
