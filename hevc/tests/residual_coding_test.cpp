// residual_coding of 4x4 luma blocks written bin by bin: sign data hiding
// takes the sign of the first significant level from the parity of the
// sum once the first and last significant positions are more than 3 scan
// positions apart, and never when the block rules hiding out.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hevc/entropy/residual_decoder.h"
#include "hevc/tests/bit_writer.h"
#include "hevc/tests/cabac_writer.h"

namespace hevc_test {
namespace {

using namespace wqkhevc;

// The up-right diagonal scan of a 4x4 block (H.265 6.5.3): x, y.
constexpr int kDiagonal[16][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}, {0, 3}, {1, 2},
                                  {2, 1}, {3, 0}, {1, 3}, {2, 2}, {3, 1}, {2, 3}, {3, 2}, {3, 3}};
// sigCtx by raster position (9.3.4.2.5) and the I-slice initialisation
// values of the contexts used here.
constexpr int kSigCtx[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};
constexpr int kSigInit[9] = {111, 111, 125, 110, 110, 94, 124, 108, 124};
constexpr int kLastInit[3] = {110, 110, 124};
constexpr int kGreater1Init[4] = {140, 92, 137, 138};
constexpr int kQp = 26;

struct Level {
  int scanPos;
  int sign;  // -1 or +1; the levels are all of magnitude 1
};

// Levels in decreasing scan position; the last one's sign is left out
// when `hidden`.
std::vector<uint8_t> writeBlock(const std::vector<Level>& levels, bool hidden) {
  CabacWriter w;
  TestContext lastX[3], lastY[3], sig[9], greater1[4];
  for (int i = 0; i < 3; ++i) lastX[i] = lastY[i] = initTestContext(kLastInit[i], kQp);
  for (int i = 0; i < 9; ++i) sig[i] = initTestContext(kSigInit[i], kQp);
  for (int i = 0; i < 4; ++i) greater1[i] = initTestContext(kGreater1Init[i], kQp);
  const int last = levels.front().scanPos;
  const auto prefix = [&w](TestContext* contexts, int value) {
    for (int bin = 0; bin < 3; ++bin) {
      w.bin(contexts[bin], bin < value ? 1 : 0);
      if (bin >= value) break;
    }
  };
  prefix(lastX, kDiagonal[last][0]);
  prefix(lastY, kDiagonal[last][1]);
  size_t next = 1;
  for (int n = last - 1; n >= 0; --n) {
    const bool significant = next < levels.size() && levels[next].scanPos == n;
    w.bin(sig[kSigCtx[kDiagonal[n][1] * 4 + kDiagonal[n][0]]], significant ? 1 : 0);
    if (significant) ++next;
  }
  int context = 1;
  for (size_t k = 0; k < levels.size() && k < 8; ++k) {
    w.bin(greater1[std::min(3, context)], 0);
    ++context;
  }
  for (size_t k = 0; k < levels.size(); ++k) {
    if (hidden && k + 1 == levels.size()) break;
    w.bypass(levels[k].sign < 0 ? 1 : 0);
  }
  w.terminate(1);
  w.bits().alignZero();
  const std::vector<uint8_t> nal = nalFromRbsp(1, w.bytes());
  return {nal.begin() + 2, nal.end()};
}

TEST(ResidualCoding, SignDataHidingNeedsFourScanPositionsAndPermission) {
  struct Case {
    const char* name;
    std::vector<Level> written;
    bool allowed;
    bool hidden;               // what the writer leaves out
    std::vector<int> decoded;  // signs in the order written
  };
  const Case cases[] = {
      {"3 apart codes every sign", {{5, -1}, {2, -1}}, true, false, {-1, -1}},
      {"4 apart hides the first sign: an even sum is positive", {{6, -1}, {2, +1}}, true, true, {-1, +1}},
      {"an odd sum is negative", {{9, +1}, {4, -1}, {1, -1}}, true, true, {+1, -1, -1}},
      {"not allowed, every sign is coded", {{6, -1}, {2, -1}}, false, false, {-1, -1}},
      {"a lone level is never hidden", {{15, -1}}, true, false, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = writeBlock(c.written, c.hidden);
    EntropyBsReader reader(bytes.data(), bytes.size(), true, true);
    SbacDecoder sbac;
    sbac.init(kQp, 2);
    sbac.attachReader(&reader);
    sbac.startEngine();
    ResidualDecoder decoder;
    decoder.prepare(SliceCodingParams{});
    int16_t levels[16] = {};
    ResidualBlock block{};
    block.levels = levels;
    block.log2Size = 2;
    block.signHidingAllowed = c.allowed;
    decoder.decode(sbac, block);
    ASSERT_EQ(sbac.decodeTerminate(), 1u) << "every bin read";
    int16_t expected[16] = {};
    for (size_t k = 0; k < c.written.size(); ++k) {
      const int pos = c.written[k].scanPos;
      expected[kDiagonal[pos][1] * 4 + kDiagonal[pos][0]] = static_cast<int16_t>(c.decoded[k]);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(levels[i], expected[i]) << "at " << i;
  }
}

}  // namespace
}  // namespace hevc_test
