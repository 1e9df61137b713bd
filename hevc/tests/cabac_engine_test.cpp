// The arithmetic decoder against the test-side coder, and the context
// initialisation against the rules of H.265 9.3.2.2.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hevc/entropy/sbac.h"
#include "hevc/tests/bit_writer.h"
#include "hevc/tests/cabac_writer.h"

namespace hevc_test {
namespace {

using namespace wqkhevc;

// A restart is a terminating 1, byte alignment and a fresh codeword. encode() and the decoding
// loop must treat each kind alike, or the two sides fall out of step.
enum class Op { bin, bypass, bypassBins, terminate0, restart };

// value holds the bin for bin and bypass, or the packed bins for bypassBins. terminate0 and
// restart leave it 0, since the kind itself implies their bin.
struct Step {
  Op op;
  int context;  // bin
  uint32_t value;
  int count;  // bypassBins
};

// The payload of a NAL unit for `rbsp`: emulation prevention applied.
std::vector<uint8_t> payload(const std::vector<uint8_t>& rbsp) {
  // The first two bytes of the NAL unit are its header, which the entropy reader must not see, so
  // they are cut off.
  const std::vector<uint8_t> nal = nalFromRbsp(1, rbsp);
  return {nal.begin() + 2, nal.end()};
}

// Random steps: a few contexts with skewed bins (so states climb and LPS
// renormalise by large shifts), bypass runs of every length, terminating
// zeros, and codewords ended and restarted as PCM samples do.
std::vector<Step> randomSteps(uint32_t seed, int count) {
  // Raw generator output with a modulo, not a library distribution, gives the same steps for a
  // seed on every platform, so a failing step number can be reproduced.
  std::mt19937 random(seed);
  std::vector<Step> steps;
  const int contexts[] = {kCtxSplitCu, kCtxSigCoeff + 5, kCtxGreater1 + 1, kCtxLastX + 3, kCtxCbfLuma};
  for (int i = 0; i < count; ++i) {
    const int kind = static_cast<int>(random() % 100);
    Step step{};
    if (kind < 70) {
      step.op = Op::bin;
      step.context = contexts[random() % 5];
      // Each context has its own odds of a 1, from 1 in 6 to 5 in 6.
      step.value = (random() % 6) < static_cast<uint32_t>(step.context % 5 + 1) ? 1 : 0;
    } else if (kind < 85) {
      step.op = Op::bypass;
      step.value = random() & 1;
    } else if (kind < 95) {
      step.op = Op::bypassBins;
      step.count = static_cast<int>(random() % 32) + 1;
      // Shifting a 32-bit one by 32 is undefined, so a full-length run takes its mask as a
      // constant; a count of 5 gives 0x1f.
      step.value = static_cast<uint32_t>(random()) & (step.count == 32 ? 0xffffffffu : (1u << step.count) - 1);
    } else if (kind < 99) {
      step.op = Op::terminate0;
    } else {
      step.op = Op::restart;
    }
    steps.push_back(step);
  }
  return steps;
}

// Contexts are set once, from the row and QP the decoder will use. A restart begins a new codeword
// but keeps the adapted states, so the decoder must carry its contexts across as well.
std::vector<uint8_t> encode(const std::vector<Step>& steps, int qp, int row) {
  CabacWriter w;
  std::vector<TestContext> contexts(kContextCount);
  for (int i = 0; i < kContextCount; ++i) contexts[i] = initTestContext(contextInitValues(row)[i], qp);
  for (const Step& s : steps) {
    switch (s.op) {
      case Op::bin:
        w.bin(contexts[s.context], static_cast<int>(s.value));
        break;
      case Op::bypass:
        w.bypass(static_cast<int>(s.value));
        break;
      case Op::bypassBins:
        w.bypassBins(s.value, s.count);
        break;
      case Op::terminate0:
        w.terminate(0);
        break;
      case Op::restart:
        // The order matters: the 1 flushes the pending bits and writes the stop bit, alignment
        // pads to a byte, and only then may start() clear the registers.
        w.terminate(1);
        w.bits().alignZero();
        w.start();
        break;
    }
  }
  w.terminate(1);
  w.bits().alignZero();
  return w.bytes();
}

// A decoder on contexts of init row `row` at `qp`, reading `bytes`.
struct TestDecoder {
  // The reader points into this object's own copy of the bytes, so data must stay declared before
  // reader, and a copied TestDecoder would still read the first one's buffer. The engine starts
  // last because it reads from the attached reader.
  TestDecoder(const std::vector<uint8_t>& bytes, int qp, int row) : data(bytes), reader(data.data(), data.size(), true, true) {
    sbac.init(qp, row);
    sbac.attachReader(&reader);
    sbac.startEngine();
  }
  std::vector<uint8_t> data;
  EntropyBsReader reader;
  SbacDecoder sbac;
};

TEST(CabacEngine, DecodesWhatTheCoderWrote) {
  struct Case {
    uint32_t seed;
    int qp;
    int row;
  };
  // Together the cases cover the three init rows and both ends of the QP range, 0 and 51.
  const Case cases[] = {{1, 26, 2}, {2, 0, 0}, {3, 51, 1}, {4, 37, 2}, {5, 12, 1}, {6, 22, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const std::vector<Step> steps = randomSteps(c.seed, 20000);
    const std::vector<uint8_t> bytes = payload(encode(steps, c.qp, c.row));
    TestDecoder d(bytes, c.qp, c.row);
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      switch (s.op) {
        case Op::bin:
          // A wrong bin puts all later decoding out of step, so the assertion stops at the first
          // mismatch.
          ASSERT_EQ(d.sbac.decodeBin(s.context), s.value) << "step " << i;
          break;
        case Op::bypass:
          ASSERT_EQ(d.sbac.decodeBypass(), s.value) << "step " << i;
          break;
        case Op::bypassBins:
          ASSERT_EQ(d.sbac.decodeBypassBins(s.count), s.value) << "step " << i << " of " << s.count << " bins";
          break;
        case Op::terminate0:
          ASSERT_EQ(d.sbac.decodeTerminate(), 0u) << "step " << i;
          break;
        case Op::restart:
          ASSERT_EQ(d.sbac.decodeTerminate(), 1u) << "step " << i;
          // finishTerminated() leaves the reader on the byte after the codeword, where
          // startEngine() then picks up the next one.
          d.sbac.finishTerminated();
          d.sbac.startEngine();
          break;
      }
    }
    ASSERT_EQ(d.sbac.decodeTerminate(), 1u);
    d.sbac.finishTerminated();
    // The codeword ends exactly at the end of the data.
    EXPECT_EQ(d.reader.position(), d.data.data() + d.data.size());
  }
}

TEST(CabacEngine, AStopBitThatIsNotFollowedByZerosIsCorrupt) {
  CabacWriter w;
  // Value 154 gives state 0 with MPS 1. The decoder reads these bins with kCtxCuQpDelta in row 2,
  // so that context has to start from the same value.
  TestContext context = initTestContext(154, 26);
  for (int i = 0; i < 40; ++i) w.bin(context, i % 3 == 0);
  w.terminate(1);
  w.bits().alignZero();
  std::vector<uint8_t> bytes = w.bytes();
  const auto decodeAll = [](const std::vector<uint8_t>& data) {
    TestDecoder d(payload(data), 26, 2);
    for (int i = 0; i < 40; ++i) d.sbac.decodeBin(kCtxCuQpDelta);
    if (d.sbac.decodeTerminate() != 1) return false;
    d.sbac.finishTerminated();
    return true;
  };
  // The untouched bytes must decode first, so that the later exception can be put down to the
  // changed bit.
  EXPECT_TRUE(decodeAll(bytes));
  // A one among the zero bits after the stop bit (there are some unless the
  // stop bit ends its byte).
  std::vector<uint8_t> bad = bytes;
  ASSERT_NE(bad.back(), 0);
  if (bad.back() != 0x01) {
    bad.back() |= 0x01;
    EXPECT_THROW(decodeAll(bad), CorruptedBitstreamExpt);
  }
}

TEST(CabacEngine, RunningOutOfDataIsAnEmptyBitstream) {
  // Starting the engine takes two bytes, so one is too few. No contexts are set up, as no bin is
  // reached.
  const std::vector<uint8_t> bytes = {0x5a};
  EntropyBsReader reader(bytes.data(), bytes.size(), true, true);
  SbacDecoder sbac;
  sbac.attachReader(&reader);
  EXPECT_THROW(sbac.startEngine(), EmptyBitStreamException);
}

TEST(CabacContexts, InitialisationClipsTheQpAndKeepsEquiprobableValues) {
  for (int value = 0; value < 256; ++value) {
    EXPECT_EQ(Sbac::initContext(static_cast<uint8_t>(value), 60), Sbac::initContext(static_cast<uint8_t>(value), 51));
    EXPECT_EQ(Sbac::initContext(static_cast<uint8_t>(value), -5), Sbac::initContext(static_cast<uint8_t>(value), 0));
    for (const int qp : {0, 17, 35, 51}) {
      const TestContext expected = initTestContext(value, qp);
      // The decoder packs a context into one byte, state above and MPS in bit 0: state 5 with MPS
      // 1 is 11.
      EXPECT_EQ(Sbac::initContext(static_cast<uint8_t>(value), qp), expected.state << 1 | expected.mps);
    }
  }
  // For 154 the slope is 9 * 5 - 45 = 0 and the offset 10 * 8 - 16 = 64, so the QP drops out and
  // the result is state 0, MPS 1.
  for (int qp = 0; qp <= 51; ++qp) EXPECT_EQ(Sbac::initContext(154, qp), 1) << "pStateIdx 0, valMps 1";
}

// Everything but the slice type and the init flag is fixed, so contexts that differ between two
// calls differ because of those two.
SliceCodingParams paramsFor(int sliceType, bool cabacInit) {
  SliceCodingParams p{};
  p.log2_ctb = 4;
  p.log2_min_cb = 3;
  p.bit_depth_luma = 8;
  p.bit_depth_chroma = 8;
  p.slice_type = static_cast<uint8_t>(sliceType);
  p.slice_tools = cabacInit ? kSliceToolCabacInit : 0;
  p.tile_width = 64;
  p.tile_height = 64;
  p.slice_qp = 30;
  return p;
}

TEST(CabacContexts, CabacInitFlagSwapsThePAndBTables) {
  const auto contextsOf = [](int sliceType, bool cabacInit) {
    SbacDecoder sbac;
    // Only the contexts are compared and no bin is decoded, so the slice gets no reader.
    sbac.startSlice(paramsFor(sliceType, cabacInit), nullptr);
    return std::vector<uint8_t>(sbac.contexts(), sbac.contexts() + kContextCount);
  };
  EXPECT_EQ(contextsOf(TZ7_SLICE_P, true), contextsOf(TZ7_SLICE_B, false));
  EXPECT_EQ(contextsOf(TZ7_SLICE_B, true), contextsOf(TZ7_SLICE_P, false));
  // Were the P and B contexts equal, the two swap checks above would pass even if the flag were
  // ignored.
  EXPECT_NE(contextsOf(TZ7_SLICE_P, false), contextsOf(TZ7_SLICE_B, false));
  EXPECT_NE(contextsOf(TZ7_SLICE_I, false), contextsOf(TZ7_SLICE_P, false));
}

TEST(CabacContexts, CopyingContextsRestartsTheEngineAtTheReader) {
  // Two codewords back to back; after the first, contexts copied into the
  // decoder make it start afresh on the bytes that follow.
  CabacWriter w;
  TestContext context = initTestContext(contextInitValues(2)[kCtxSplitCu], 30);
  w.bin(context, 1);
  w.terminate(1);
  w.bits().alignZero();
  // This offset is taken before payload() inserts emulation prevention, so it fits the payload
  // only while the first codeword needs no such byte.
  const size_t second = w.bytes().size();
  w.start();
  // The second codeword is coded from an unadapted context, because the decoder will have its
  // contexts replaced by those of source, which has decoded nothing.
  TestContext fresh = initTestContext(contextInitValues(2)[kCtxSplitCu], 30);
  w.bin(fresh, 0);
  w.bin(fresh, 0);
  w.terminate(1);
  w.bits().alignZero();
  const std::vector<uint8_t> bytes = payload(w.bytes());

  SbacDecoder source;
  source.startSlice(paramsFor(TZ7_SLICE_I, false), nullptr);
  EntropyBsReader reader(bytes.data(), bytes.size(), true, true);
  SbacDecoder sbac;
  sbac.startSlice(paramsFor(TZ7_SLICE_I, false), &reader);
  sbac.startIfPending();
  EXPECT_EQ(sbac.decodeBin(kCtxSplitCu), 1u);
  ASSERT_EQ(sbac.decodeTerminate(), 1u);
  sbac.finishTerminated();
  EXPECT_EQ(reader.position(), bytes.data() + second);
  // The first bin has adapted this decoder's split context; without the copy the two zeros would
  // be decoded from a state they were not coded with.
  sbac.copyFrom(source);
  sbac.startIfPending();
  EXPECT_EQ(reader.position(), bytes.data() + second + 2) << "the restart reads two bytes";
  EXPECT_EQ(sbac.decodeBin(kCtxSplitCu), 0u);
  EXPECT_EQ(sbac.decodeBin(kCtxSplitCu), 0u);
  EXPECT_EQ(sbac.decodeTerminate(), 1u);
}

}  // namespace
}  // namespace hevc_test
