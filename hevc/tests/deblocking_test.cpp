// The deblocking filter over whole pictures against the standard's process
// written out plainly: every vertical edge of the picture, then every
// horizontal one, with beta, tC and the chroma QP looked up from the
// equations. The records are random: strengths, no-filter bits, QPs down to
// the lowest a bit depth allows, slice offsets, and CTUs whose slice does not
// deblock, over pictures whose size is no multiple of the CTB size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "hevc/filters/deblocking.h"
#include "hevc/tests/kernel_reference.h"
#include "hevc/tests/loop_filter_reference.h"

namespace wqkhevc {
namespace {

// One picture shape for checkPicture. The test fills the fields in this order, so {5, 72, 40, 1,
// 8, 3, -5} is a 72x40 picture in 4:2:0 at 8 bits with 32x32 CTBs, Cb offset 3 and Cr offset -5.
struct Config {
  int log2Ctb;
  int width;
  int height;
  int chromaFormat;
  int bitDepth;
  int cbQpOffset;
  int crQpOffset;
};

LoopFilterPicture pictureOf(const Config& c) {
  LoopFilterPicture p;
  p.width = c.width;
  p.height = c.height;
  p.log2CtbSize = c.log2Ctb;
  // Rounded up so that a partial CTB at the right or bottom counts: width 72 with 32x32 CTBs gives
  // (72 + 31) >> 5 = 3 columns.
  p.ctbColumns = (c.width + (1 << c.log2Ctb) - 1) >> c.log2Ctb;
  p.ctbRows = (c.height + (1 << c.log2Ctb) - 1) >> c.log2Ctb;
  p.chromaFormat = c.chromaFormat;
  p.bitDepthLuma = c.bitDepth;
  p.bitDepthChroma = c.bitDepth;
  p.cbQpOffset = c.cbQpOffset;
  p.crQpOffset = c.crQpOffset;
  return p;
}

std::vector<DeblockRecord> randomRecords(std::mt19937& rng, const LoopFilterPicture& p) {
  const int units = p.ctbSize() / 4, grid = units / 2;
  // QPs go below zero above 8 bits: 12 bits give -6 * 4 = -24.
  const int lowestQp = -6 * (p.bitDepthLuma - 8);
  std::vector<DeblockRecord> records(p.ctbCount());
  for (int y = 0; y < p.ctbRows; ++y) {
    for (int x = 0; x < p.ctbColumns; ++x) {
      DeblockRecord& r = records[y * p.ctbColumns + x];
      r = DeblockRecord{};
      r.notDeblocked = rng() % 7 == 0;
      // An even offset from -12 to 12, stored with a bias because the field is unsigned. The cast
      // to int comes before the subtraction, which would otherwise wrap in the generator's
      // unsigned type.
      r.betaOffset = static_cast<uint8_t>(kDeblockOffsetBias + 2 * (static_cast<int>(rng() % 13) - 6));
      r.tcOffset = static_cast<uint8_t>(kDeblockOffsetBias + 2 * (static_cast<int>(rng() % 13) - 6));
      // Makes one edge byte: bS in bits 0 and 1, bit 2 to keep the P side unchanged, bit 3 for the
      // Q side. Edges on the picture's left or top border have no P side and get 0, as do those
      // beyond its size. Strength 2 is drawn three times in five, which leaves plenty of edges for
      // chroma, filtered at no other strength.
      const auto entry = [&](int lumaX, int lumaY, bool border) -> uint8_t {
        if (lumaX >= p.width || lumaY >= p.height || border) return 0;
        const int bS = std::array<int, 5>{0, 1, 2, 2, 2}[rng() % 5];
        if (bS == 0) return 0;
        const int keep = rng() % 8 == 0 ? static_cast<int>(rng() % 3 + 1) << 2 : 0;
        return static_cast<uint8_t>(bS | keep);
      };
      const int x0 = x << p.log2CtbSize, y0 = y << p.log2CtbSize;
      // Both arrays are in raster order but with different row lengths: grid for vertical edges,
      // units for horizontal ones. In a 64x64 CTB, k = 13 is the vertical edge at x 40, y 4 (13 %
      // 8 = 5, 13 / 8 = 1) and the horizontal edge at x 52, y 0.
      for (int k = 0; k < units * grid; ++k) {
        const int vr = k / grid, vc = k % grid;
        r.vertical[k] = entry(x0 + 8 * vc, y0 + 4 * vr, x0 + 8 * vc == 0);
        const int hr = k / units, hc = k % units;
        r.horizontal[k] = entry(x0 + 4 * hc, y0 + 8 * hr, y0 + 8 * hr == 0);
      }
      // The first 128 entries serve the vertical edges and the last 128 the horizontal ones.
      // Values run from lowestQp to 51.
      for (int k = 0; k < 256; ++k) r.qp[k] = static_cast<int8_t>(lowestQp + static_cast<int>(rng() % (52 - lowestQp)));
    }
  }
  return records;
}

// Blocks of 8x8 around a base with a little noise: most edges are steps the
// filters act on.
reference::Plane blockyPlane(std::mt19937& rng, int width, int height, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  const int scale = 1 << (bitDepth - 8);
  reference::Plane plane{width, height, std::vector<int>(static_cast<size_t>(width) * height)};
  std::vector<int> bases(static_cast<size_t>((width + 7) / 8) * ((height + 7) / 8));
  const int start = static_cast<int>(rng() % (maxValue + 1));
  // Bases lie within 20 steps of a common start, so two neighbours differ by at most 40 steps; a
  // step is 4 at 10 bits. The clamp matters when start falls near 0 or maxValue.
  for (int& b : bases) b = std::clamp(start + static_cast<int>(rng() % 41) * scale - 20 * scale, 0, maxValue);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int noise = static_cast<int>(rng() % 3) - 1;
      plane.at(x, y) = std::clamp(bases[(y / 8) * ((width + 7) / 8) + x / 8] + noise * scale, 0, maxValue);
    }
  }
  return plane;
}

// The standard's process over the whole picture, one direction at a time.
void referenceDeblock(const LoopFilterPicture& p, const std::vector<DeblockRecord>& records,
                      std::vector<reference::Plane>& planes) {
  const int units = p.ctbSize() / 4, grid = units / 2;
  // The planes are filtered in place, so the horizontal pass reads samples that the vertical pass
  // has already changed.
  for (const bool vertical : {true, false}) {
    for (int yE = 0; yE < p.height; yE += vertical ? 4 : 8) {
      for (int xE = 0; xE < p.width; xE += vertical ? 8 : 4) {
        const int cx = xE >> p.log2CtbSize, cy = yE >> p.log2CtbSize;
        const DeblockRecord& r = records[cy * p.ctbColumns + cx];
        const int ix = (xE & (p.ctbSize() - 1)), iy = (yE & (p.ctbSize() - 1));
        // Index of this edge unit within its CTB, laid out as in randomRecords, with 128 added for
        // horizontal edges to reach their half of qp. With 64x64 CTBs, the vertical edge at (72,
        // 20) has ix 8, iy 20 and k = 5 * 8 + 1 = 41; the horizontal edge at (20, 72) has k = 128
        // + 1 * 16 + 5 = 149.
        const int k = vertical ? (iy / 4) * grid + ix / 8 : 128 + (iy / 8) * units + ix / 4;
        const uint8_t e = vertical ? r.vertical[k] : r.horizontal[k - 128];
        const int bS = e & 3;
        if (r.notDeblocked || bS == 0) continue;
        const bool noP = e & 4, noQ = e & 8;
        const int qpL = r.qp[k];
        // Takes the stored bias of 24 off again.
        const int tcOffset = r.tcOffset - 24, betaOffset = r.betaOffset - 24;
        // Luma.
        {
          const int shift = p.bitDepthLuma - 8;
          const int beta = reference::betaPrime(reference::clip3(0, 51, qpL + betaOffset)) * (1 << shift);
          // Strength 2 raises the index by 2. QP 51 with bS 2 and offset 12 gives 65, clipped to
          // 53, the last entry.
          const int tc = reference::tcPrime(reference::clip3(0, 53, qpL + 2 * (bS - 1) + tcOffset)) * (1 << shift);
          reference::Plane& plane = planes[0];
          // Line i across the edge, counted along it. Index 0 on either side is the sample next to
          // the edge, and higher indices lead away from it.
          const auto lineAt = [&](int i) {
            reference::EdgeLine l{};
            for (int j = 0; j < 4; ++j) {
              l.p[j] = vertical ? plane.at(xE - 1 - j, yE + i) : plane.at(xE + i, yE - 1 - j);
              l.q[j] = vertical ? plane.at(xE + j, yE + i) : plane.at(xE + i, yE + j);
            }
            return l;
          };
          const reference::LumaDecision d = reference::decideLuma(lineAt(0), lineAt(3), beta, tc);
          reference::EdgeLine out[4];
          for (int i = 0; i < 4; ++i) out[i] = reference::filterLuma(lineAt(i), d, tc, noP, noQ, p.bitDepthLuma);
          for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
              (vertical ? plane.at(xE - 1 - j, yE + i) : plane.at(xE + i, yE - 1 - j)) = out[i].p[j];
              (vertical ? plane.at(xE + j, yE + i) : plane.at(xE + i, yE + j)) = out[i].q[j];
            }
          }
        }
        // Luma is finished here, so continue skips only the chroma part of this edge.
        if (p.chromaFormat == 0 || bS != 2) continue;
        const int sx = p.chromaShiftX(), sy = p.chromaShiftY();
        const int xC = xE >> sx, yC = yE >> sy;
        // Chroma edges lie on a grid of 8 chroma samples. In 4:2:0 the luma edge at x 8 falls on
        // chroma x 4 and is skipped, while x 16 falls on 8 and is filtered.
        if ((vertical ? xC : yC) % 8 != 0) continue;
        // The four luma lines of the unit cover two chroma lines where that direction is
        // subsampled, otherwise four.
        const int count = 4 >> (vertical ? sy : sx);
        for (int c = 1; c <= 2; ++c) {
          const int qPi = qpL + (c == 1 ? p.cbQpOffset : p.crQpOffset);
          const int qpC = p.chromaFormat == 1 ? reference::chromaQpFor420(qPi) : std::min(qPi, 51);
          // The fixed 2 is 2 * (bS - 1), as bS is 2 for every edge that gets here.
          const int tc =
              reference::tcPrime(reference::clip3(0, 53, qpC + 2 + tcOffset)) * (1 << (p.bitDepthChroma - 8));
          reference::Plane& plane = planes[c];
          for (int i = 0; i < count; ++i) {
            reference::EdgeLine l{};
            for (int j = 0; j < 2; ++j) {
              l.p[j] = vertical ? plane.at(xC - 1 - j, yC + i) : plane.at(xC + i, yC - 1 - j);
              l.q[j] = vertical ? plane.at(xC + j, yC + i) : plane.at(xC + i, yC + j);
            }
            // The chroma filter reads two samples on each side but changes only the nearest one,
            // so only p[0] and q[0] are written back.
            const reference::EdgeLine f = reference::filterChroma(l, tc, noP, noQ, p.bitDepthChroma);
            (vertical ? plane.at(xC - 1, yC + i) : plane.at(xC + i, yC - 1)) = f.p[0];
            (vertical ? plane.at(xC, yC + i) : plane.at(xC + i, yC)) = f.q[0];
          }
        }
      }
    }
  }
}

// Filters the same random picture with referenceDeblock and with DeblockingFilter and compares
// every sample. One generator supplies records and planes, so the seed and the config reproduce a
// failure.
template <typename Sample>
void checkPicture(const Config& c, int seed) {
  SCOPED_TRACE(testing::Message() << "CTB " << (1 << c.log2Ctb) << ", " << c.width << "x" << c.height
                                  << ", format " << c.chromaFormat << ", " << c.bitDepth << " bits, seed " << seed);
  std::mt19937 rng(seed);
  const LoopFilterPicture p = pictureOf(c);
  const std::vector<DeblockRecord> records = randomRecords(rng, p);
  std::vector<reference::Plane> want;
  want.push_back(blockyPlane(rng, c.width, c.height, c.bitDepth));
  if (c.chromaFormat != 0) {
    for (int i = 0; i < 2; ++i) {
      want.push_back(blockyPlane(rng, c.width >> p.chromaShiftX(), c.height >> p.chromaShiftY(), c.bitDepth));
    }
  }
  // Copied before referenceDeblock overwrites want, because each order below must start from
  // unfiltered samples.
  const std::vector<reference::Plane> original = want;
  referenceDeblock(p, records, want);

  // Rows in order, rows backwards, and every row on its own thread at once:
  // a row's turns need only the records, and no two rows touch the same
  // samples (the thread sanitizer run checks that claim).
  enum Order { kInOrder, kBackwards, kThreads };
  for (const Order order : {kInOrder, kBackwards, kThreads}) {
    const bool backwards = order == kBackwards;
    std::vector<std::vector<Sample>> samples;
    PicturePlanes planes;
    planes.eightBit = sizeof(Sample) == 1;
    for (size_t i = 0; i < original.size(); ++i) {
      samples.emplace_back(original[i].samples.begin(), original[i].samples.end());
      // The pointer stays valid when samples grows: moving the inner vectors keeps their buffers.
      planes.samples[i] = samples[i].data();
      planes.stride[i] = original[i].width;
    }
    const DeblockingFilter filter(p);
    const auto row = [&](int y) {
      for (int x = 0; x < p.ctbColumns; ++x) filter.filterCtu(planes, records.data(), x, y);
    };
    if (order == kThreads) {
      std::vector<std::thread> threads;
      for (int y = 0; y < p.ctbRows; ++y) threads.emplace_back(row, y);
      // The threads use filter, planes and samples by reference, so all must end before the
      // comparison and before those go out of scope.
      for (std::thread& t : threads) t.join();
    } else {
      for (int n = 0; n < p.ctbRows; ++n) row(backwards ? p.ctbRows - 1 - n : n);
    }
    for (size_t i = 0; i < want.size(); ++i) {
      for (size_t n = 0; n < want[i].samples.size(); ++n) {
        // A mismatch leaves only checkPicture; the calling test has to look for it with
        // HasFatalFailure.
        ASSERT_EQ(samples[i][n], want[i].samples[n])
            << "plane " << i << " at " << n % want[i].width << ", " << n / want[i].width
            << (order == kInOrder ? "" : order == kBackwards ? ", rows backwards" : ", rows on threads");
      }
    }
  }
}

TEST(Deblocking, PicturesMatchTheStandardsOrderOfEdges) {
  const Config configs[] = {
      {4, 64, 48, 1, 8, 0, 0},     {5, 72, 40, 1, 8, 3, -5},   {6, 136, 72, 1, 8, 12, -12},
      {4, 48, 40, 2, 10, 2, 0},    {5, 96, 64, 2, 10, -4, 6},  {6, 128, 128, 1, 12, -12, 12},
      {5, 88, 56, 1, 12, 0, 7},    {4, 40, 24, 0, 8, 0, 0},    {5, 64, 64, 0, 14, 0, 0},
      {6, 72, 72, 2, 12, 5, -3},
  };
  // Runs on across configs and rounds, so no two pictures share a seed.
  int seed = 1;
  for (const Config& c : configs) {
    for (int round = 0; round < 3; ++round, ++seed) {
      if (c.bitDepth == 8) {
        checkPicture<uint8_t>(c, seed);
      } else {
        checkPicture<uint16_t>(c, seed);
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Deblocking, BetaAndTcClampTheirTableIndex) {
  struct Case {
    const char* what;
    int value;
    int expected;
  };
  // Expected values are the table entry times 1 << (bitDepth - 8). For chroma 4:2:2 above 51, 51 +
  // 12 is cut to 51, then 51 + 2 + 12 = 65 is clipped to 53, giving 24 * 4 at 10 bits.
  const Case cases[] = {
      // qPL -24 at 12 bits with the lowest offset: index -36 reads Q 0.
      {"beta, lowest qPL and offset", deblockingBeta(-24, -12, 12), 0},
      {"beta, 51 plus offset", deblockingBeta(51, 12, 8), 64},
      {"beta, 10 bits", deblockingBeta(40, 0, 10), 42 * 4},
      {"tC, top QP, bS 2, top offset", deblockingTc(51, 2, 12, 8), 24},
      {"tC, 14 bits", deblockingTc(51, 2, 12, 14), 24 * 64},
      {"tC, lowest", deblockingTc(-36, 1, -12, 14), 0},
      // 4:2:0 maps qPi 35 to 33, so Q = 33 + 2 = 35: tC' 4.
      {"chroma 4:2:0", deblockingChromaTc(30, 5, 0, 1, 8), 4},
      // 4:2:2 takes min(qPi, 51): Q 37 + 2 = 39, tC' 5.
      {"chroma 4:2:2", deblockingChromaTc(30, 7, 0, 2, 8), 5},
      {"chroma 4:2:2 above 51", deblockingChromaTc(51, 12, 12, 2, 10), 24 * 4},
      {"chroma at the lowest 12-bit QP", deblockingChromaTc(-24, -12, -12, 1, 12), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
}

}  // namespace
}  // namespace wqkhevc
