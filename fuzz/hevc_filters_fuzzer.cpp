// The loop filters and concealment over records that no decoder checked:
// any counts, positions, sizes, modes, depths, slice ids and SAO parameters,
// on pictures of every CTB size, chroma format and bit depth the decoder
// takes. The filters must stay on their planes whatever the records say,
// and the loop filter stage's line tasks must filter exactly as the filters
// run CTU by CTU do; concealment must keep the samples within the bit
// depths whatever reference it is given.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hevc/filters/concealment.h"
#include "hevc/filters/deblocking.h"
#include "hevc/filters/loop_filter_stage.h"
#include "hevc/filters/sao.h"
#include "hevc/memory/default_callbacks.h"
#include "hevc/runtime/task_manager.h"

namespace {

using namespace wqkhevc;

// Takes the place of a communicator for a run where no other thread has to be told that work was
// queued.
class Silent final : public tz7::BaseCommunicator {
 public:
  void tasksQueued(int32_t, int32_t) override {}
  void notify(hevc_error_t, const char*) override {}
};

// Counts the reports of finished work, so that runStage can tell a stage that ended exactly once
// from one that never ended or ended twice.
class Completion final : public WklWorkerCallback {
 public:
  WklWorker* onWorkerDone(WklWorker*) override {
    ++calls;
    return nullptr;
  }
  int calls = 0;
};

// Deblocking and SAO through the stage's line tasks, run on this thread.
void runStage(const LoopFilterPicture& p, const SliceTable& slices, int sliceCount, const PicturePlanes& planes,
              const LoopFilterCtus& ctus, int lines) {
  DecoderMemoryAllocator memory(nullptr, MemAllocatorCBs{&defaultMemAlloc, &defaultMemFree});
  Silent communicator;
  tz7::Tz7MT tasks;
  tasks.init(&communicator, &memory, 0, 0);
  LoopFilterStage stage(tasks, lines);
  stage.startPicture(p);
  // The result of find is dereferenced unchecked, so every id below sliceCount must have been set
  // in the table. The caller sets 0 to 3 and passes 4.
  for (int id = 0; id < sliceCount; ++id) stage.addSlice(id, *slices.find(id));
  Completion deblocked, offset;
  const bool deblocking = stage.submitDeblocking(planes, ctus, deblocked);
  // A submit that returns false must make no report, and one that returns true exactly one. SAO is
  // submitted only after these tasks have run, because it works on deblocked samples.
  if (tasks.runTasks() != HEVC_OK || deblocked.calls != (deblocking ? 1 : 0)) abort();
  const bool sao = stage.submitSao(planes, ctus, offset);
  if (tasks.runTasks() != HEVC_OK || offset.calls != (sao ? 1 : 0)) abort();
}

// Overwrites up to count records with raw input bytes, so Record must be trivially copyable and
// the array must hold count of them. ConsumeBytes returns fewer bytes when the input runs short.
// Only those are copied, and the rest of that record and the records after it keep what they held.
template <typename Record>
void fillRecords(FuzzedDataProvider& in, Record* records, int count) {
  for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(sizeof(Record));
    std::memcpy(&records[i], bytes.data(), bytes.size());
  }
}

template <typename Sample>
void run(FuzzedDataProvider& in, LoopFilterPicture& p) {
  const int n = p.ctbCount();
  SliceTable slices;
  for (int id = 0; id < 4; ++id) {
    LoopFilterSlice s;
    s.valid = true;
    // Addresses are drawn separately for each id, so different slices may share one.
    s.sliceAddress = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    s.sliceType = in.ConsumeIntegralInRange<int>(0, 2);
    s.acrossSlices = in.ConsumeBool();
    s.deblockingDisabled = in.ConsumeBool();
    // The slice header codes these offsets halved, in -6 to 6, so the filters see even values from
    // -12 to 12.
    s.betaOffset = 2 * in.ConsumeIntegralInRange<int>(-6, 6);
    s.tcOffset = 2 * in.ConsumeIntegralInRange<int>(-6, 6);
    s.saoLuma = in.ConsumeBool();
    s.saoChroma = in.ConsumeBool();
    for (int l = 0; l < 2; ++l) {
      s.referenceCount[l] = in.ConsumeIntegralInRange<int>(0, 16);
      // All 16 entries are filled, even those past referenceCount. With nine possible values for
      // 32 entries, some order counts must repeat, within a list or across the two.
      for (int r = 0; r < 16; ++r) s.referencePoc[l][r] = in.ConsumeIntegralInRange<int32_t>(-4, 4);
    }
    slices.set(id, s);
  }
  std::vector<CtuSyntax> syntax(n);
  std::vector<CtuOwner> owners(n);
  // One flat array serves the whole picture: the vectors of CTU i start at i * kMaxPusPerCtu.
  std::vector<PuMotionVectors> motion(static_cast<size_t>(n) * kMaxPusPerCtu);
  for (int i = 0; i < n; ++i) {
    CtuSyntax& s = syntax[i];
    std::memset(&s, 0, sizeof(s));
    // The table holds ids 0 to 3, so a first value of -1 or 4 names a slice that was never set.
    owners[i] = CtuOwner{in.ConsumeIntegralInRange<int16_t>(-1, 4), in.ConsumeIntegralInRange<int16_t>(0, 1),
                         static_cast<int16_t>(in.ConsumeBool()), 0, 0};
    // The counts are drawn apart from the records. A CTU may claim 300 units while at most 8 or 16
    // were filled from the input, and the unfilled ones are still zero.
    s.cuCount = in.ConsumeIntegralInRange<uint16_t>(0, 300);
    s.puCount = in.ConsumeIntegralInRange<uint16_t>(0, 300);
    s.tuCount = in.ConsumeIntegralInRange<uint16_t>(0, 300);
    fillRecords(in, &s.sao, 1);
    fillRecords(in, s.cu, in.ConsumeIntegralInRange<int>(0, 8));
    fillRecords(in, s.pu, in.ConsumeIntegralInRange<int>(0, 16));
    fillRecords(in, s.tu, in.ConsumeIntegralInRange<int>(0, 16));
    fillRecords(in, motion.data() + static_cast<size_t>(i) * kMaxPusPerCtu, in.ConsumeIntegralInRange<int>(0, 8));
  }

  std::vector<std::vector<Sample>> samples(3);
  PicturePlanes planes;
  planes.eightBit = sizeof(Sample) == 1;
  const uint32_t seed = in.ConsumeIntegral<uint32_t>();
  for (int c = 0; c < p.planes(); ++c) {
    const int w = c == 0 ? p.width : p.width >> p.chromaShiftX();
    const int h = c == 0 ? p.height : p.height >> p.chromaShiftY();
    const int maxValue = (1 << (c == 0 ? p.bitDepthLuma : p.bitDepthChroma)) - 1;
    samples[c].resize(static_cast<size_t>(w) * h);
    for (size_t k = 0; k < samples[c].size(); ++k) {
      // The modulus is a power of two, so this keeps the low bits and stays within the depth. At 8
      // bits with seed 0, the first samples are 0, 177 and 98.
      samples[c][k] = static_cast<Sample>(((k * 2654435761u) ^ seed) % (maxValue + 1u));
    }
    planes.samples[c] = samples[c].data();
    planes.stride[c] = w;
  }

  // The copy must be taken before anything is filtered, so that both ways start from equal
  // samples. The copied plane pointers still aim at the first set and are redirected to the
  // second.
  std::vector<std::vector<Sample>> staged = samples;
  PicturePlanes stagePlanes = planes;
  for (int c = 0; c < p.planes(); ++c) stagePlanes.samples[c] = staged[c].data();
  // The vectors are passed as bytes, with the distance in bytes from one CTU's vectors to the
  // next.
  const LoopFilterCtus stageCtus{syntax.data(), owners.data(), reinterpret_cast<const uint8_t*>(motion.data()),
                                 sizeof(PuMotionVectors) * kMaxPusPerCtu};
  runStage(p, slices, 4, stagePlanes, stageCtus, in.ConsumeIntegralInRange<int>(1, 4));

  std::vector<StrengthInputs> ctus(n);
  for (int i = 0; i < n; ++i) {
    // The first two pointers are the CTU's own, but the owners are the whole picture's array for
    // every CTU.
    ctus[i] = StrengthInputs{&syntax[i], motion.data() + static_cast<size_t>(i) * kMaxPusPerCtu, owners.data()};
  }
  std::vector<DeblockRecord> records(n);
  // Deblocking covers the whole picture before SAO starts, the same order as in runStage.
  deblockPicture(p, slices, planes, ctus.data(), records.data());
  std::vector<SaoCtuParams[3]> params(n);
  saoPicture(p, slices, planes, SaoPictureRecords{syntax.data(), owners.data(), params.data()});
  if (staged != samples) abort();
  // A reference picture of any size, chroma format and bit depths (often
  // the picture's own), its planes laid out as that format has them and its
  // samples within its own bit depths.
  ConcealmentSource source;
  // Either side may be zero, which gives empty planes.
  source.width = in.ConsumeIntegralInRange<int>(0, p.width);
  source.height = in.ConsumeIntegralInRange<int>(0, p.height);
  source.chromaFormat = in.ConsumeIntegralInRange<int>(0, 2);
  source.bitDepthLuma = in.ConsumeBool() ? p.bitDepthLuma : in.ConsumeIntegralInRange<int>(8, 14);
  source.bitDepthChroma = in.ConsumeBool() ? p.bitDepthChroma : in.ConsumeIntegralInRange<int>(8, 14);
  source.planes.eightBit = planes.eightBit;
  std::vector<std::vector<Sample>> reference(3);
  for (int c = 0; c < (source.chromaFormat == 0 ? 1 : 3); ++c) {
    const int w = c == 0 ? source.width : source.width >> 1;
    const int h = c == 0 || source.chromaFormat == 2 ? source.height : source.height >> 1;
    const int depth = c == 0 ? source.bitDepthLuma : source.bitDepthChroma;
    // Each plane holds one constant value. The extra element keeps data() pointing at storage when
    // the plane is empty. In an 8-bit run the source may still claim up to 14 bits, and the cast
    // then keeps the low 8.
    reference[c].assign(static_cast<size_t>(w) * h + 1, static_cast<Sample>((seed + c) & ((1u << depth) - 1)));
    source.planes.samples[c] = reference[c].data();
    source.planes.stride[c] = w;
  }
  concealMissingCtus(p, planes, owners.data(), in.ConsumeBool() ? &source : nullptr);
  // Whatever the reference, the picture's samples stay within its bit depths.
  for (int c = 0; c < p.planes(); ++c) {
    const int maxValue = (1 << (c == 0 ? p.bitDepthLuma : p.bitDepthChroma)) - 1;
    for (const Sample v : samples[c]) {
      // This can fire only for 16-bit storage, since an 8-bit sample cannot exceed 255.
      if (v > maxValue) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  LoopFilterPicture p;
  p.log2CtbSize = in.ConsumeIntegralInRange<int>(4, 6);
  p.chromaFormat = in.ConsumeIntegralInRange<int>(0, 2);
  p.bitDepthLuma = in.ConsumeIntegralInRange<int>(8, 14);
  // One sample type stores all planes, so 8-bit luma forces 8-bit chroma and deeper luma keeps
  // chroma at 9 bits or more.
  p.bitDepthChroma = p.bitDepthLuma == 8 ? 8 : in.ConsumeIntegralInRange<int>(9, 14);
  // HEVC picture sides are multiples of the smallest coding block, which is at least 8, so sides
  // run from 8 to 192.
  p.width = 8 * in.ConsumeIntegralInRange<int>(1, 24);
  p.height = 8 * in.ConsumeIntegralInRange<int>(1, 24);
  // Rounds up so that a partial CTB at the edge counts: a width of 72 with 64-sample CTBs gives
  // (72 + 63) >> 6 = 2 columns.
  p.ctbColumns = (p.width + p.ctbSize() - 1) >> p.log2CtbSize;
  p.ctbRows = (p.height + p.ctbSize() - 1) >> p.log2CtbSize;
  p.pcmLoopFilterDisabled = in.ConsumeBool();
  p.transquantBypassEnabled = in.ConsumeBool();
  p.cbQpOffset = in.ConsumeIntegralInRange<int>(-12, 12);
  p.crQpOffset = in.ConsumeIntegralInRange<int>(-12, 12);
  p.acrossTiles = in.ConsumeBool();
  // The standard's limit for this shift is the depth less 10, but not below 0: 0 for 8 bits, 2 for
  // 12.
  p.saoOffsetScaleLuma = in.ConsumeIntegralInRange<int>(0, std::max(0, p.bitDepthLuma - 10));
  p.saoOffsetScaleChroma = in.ConsumeIntegralInRange<int>(0, std::max(0, p.bitDepthChroma - 10));
  if (p.bitDepthLuma == 8) {
    run<uint8_t>(in, p);
  } else {
    run<uint16_t>(in, p);
  }
  return 0;
}
