// The loop filters on the CTU records of real streams, as the entropy
// decoder writes them: the coding, prediction and transform units of every
// CTU tile it the way the filters place them, the strengths of intra
// pictures lie on the coding and transform unit borders, and the whole
// filter chain runs over them without leaving its planes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hevc/filters/ctu_layout.h"
#include "hevc/filters/deblocking.h"
#include "hevc/filters/sao.h"
#include "hevc/tests/entropy_walk.h"

namespace wqkhevc {
namespace {

const std::string kStreams = HEVC_STREAMS_DIR;

struct Walked {
  LoopFilterPicture picture;
  std::vector<CtuSyntax> records;
};

Walked walk(const std::string& name) {
  std::ifstream f(kStreams + "/" + name + ".hevc", std::ios::binary);
  const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  hevc_test::EntropyWalker walker(true);
  walker.putStream(stream);
  walker.finish();
  EXPECT_TRUE(walker.failures.empty()) << name;
  Walked w;
  tz7_Pps pps{};
  w.picture = LoopFilterPicture::of(walker.sps, pps);
  w.records = walker.records;
  return w;
}

// Which CU, PU and TU cover each 4x4 unit of a CTU; -1 where none does.
struct UnitMaps {
  int units;
  std::vector<int> cu, pu, tu;
  int& at(std::vector<int>& map, int x, int y) { return map[y * units + x]; }
};

const char* const kStreamNames[] = {"main-420-8-intra", "main-420-8",       "main-420-8-tools",
                                    "main-420-8-lossless", "main10-422-wpp-slices", "main12-420-slices",
                                    "heic-tile-420-q50", "heic-tile-422-q90"};

TEST(FilterRecords, UnitsTileEveryCtuOfRealStreams) {
  for (const char* name : kStreamNames) {
    SCOPED_TRACE(name);
    const Walked w = walk(name);
    ASSERT_FALSE(w.records.empty());
    const LoopFilterPicture& p = w.picture;
    const int units = p.ctbSize() / 4;
    for (int i = 0; i < p.ctbCount(); ++i) {
      SCOPED_TRACE(testing::Message() << "CTU " << i);
      const CtuSyntax& s = w.records[i];
      const int visibleX = std::min(units, (p.width - (i % p.ctbColumns) * p.ctbSize()) / 4);
      const int visibleY = std::min(units, (p.height - (i / p.ctbColumns) * p.ctbSize()) / 4);
      UnitMaps m{units, std::vector<int>(units * units, -1), std::vector<int>(units * units, -1),
                 std::vector<int>(units * units, -1)};
      const auto mark = [&](std::vector<int>& map, const UnitBox& b, int id) {
        for (int y = b.y / 4; y < (b.y + b.height) / 4; ++y) {
          for (int x = b.x / 4; x < (b.x + b.width) / 4; ++x) {
            ASSERT_LT(x, units);
            ASSERT_LT(y, units);
            ASSERT_EQ(m.at(map, x, y), -1) << "two units on " << x << ", " << y;
            m.at(map, x, y) = id;
          }
        }
      };
      int pu = 0, tu = 0;
      for (int c = 0; c < s.cuCount; ++c) {
        const CuRecord& cu = s.cu[c];
        mark(m.cu, {cuX(cu), cuY(cu), 1 << cu.log2Size, 1 << cu.log2Size}, c);
        const bool pcm = isPcm(s, cu, pu);
        // 4x4 prediction blocks of intra NxN CUs lie inside one 4x4 unit.
        if (cu.log2Size > 3 || cu.partMode != kPartNxN) {
          for (int k = 0; k < predictionUnitCount(cu); ++k) mark(m.pu, predictionUnitBox(cu, k), pu + k);
        }
        pu += predictionUnitCount(cu);
        if (!pcm) tu = placeTransformUnits(s, cu, tu, [&](int index, const UnitBox& b) { mark(m.tu, b, index); });
        if (HasFatalFailure()) return;
      }
      EXPECT_EQ(pu, s.puCount);
      EXPECT_EQ(tu, s.tuCount);
      for (int y = 0; y < units; ++y) {
        for (int x = 0; x < units; ++x) {
          const bool visible = x < visibleX && y < visibleY;
          ASSERT_EQ(m.at(m.cu, x, y) >= 0, visible) << "CU at " << x << ", " << y;
        }
      }
    }
  }
}

TEST(FilterRecords, IntraStrengthsLieOnUnitBordersAndTheChainStaysOnItsPlanes) {
  for (const char* name : kStreamNames) {
    SCOPED_TRACE(name);
    const Walked w = walk(name);
    const LoopFilterPicture& p = w.picture;
    const int n = p.ctbCount();
    SliceTable slices;
    LoopFilterSlice slice;
    slice.valid = true;
    slice.saoLuma = slice.saoChroma = true;
    slices.set(0, slice);
    std::vector<CtuOwner> owners(n, CtuOwner{0, 0, 1, 0, 0});
    std::vector<PuMotionVectors> motion(kMaxPusPerCtu);
    std::vector<StrengthInputs> ctus(n);
    for (int i = 0; i < n; ++i) ctus[i] = StrengthInputs{&w.records[i], motion.data(), owners.data()};

    // Planes exactly the picture's size, so that any step off them is caught.
    std::vector<std::vector<uint16_t>> samples;
    PicturePlanes planes;
    planes.eightBit = false;
    for (int c = 0; c < p.planes(); ++c) {
      const int width = c == 0 ? p.width : p.width >> p.chromaShiftX();
      const int height = c == 0 ? p.height : p.height >> p.chromaShiftY();
      samples.emplace_back(static_cast<size_t>(width) * height);
      for (size_t k = 0; k < samples[c].size(); ++k) samples[c][k] = static_cast<uint16_t>((k * 37) % 61 + 400);
      planes.samples[c] = samples[c].data();
      planes.stride[c] = width;
    }
    LoopFilterPicture tenBits = p;
    tenBits.bitDepthLuma = tenBits.bitDepthChroma = std::max(10, p.bitDepthLuma);
    std::vector<DeblockRecord> records(n);
    deblockPicture(tenBits, slices, planes, ctus.data(), records.data());
    std::vector<SaoCtuParams[3]> params(n);
    saoPicture(tenBits, slices, planes, SaoPictureRecords{w.records.data(), owners.data(), params.data()});

    // In an intra picture the strength is 2 exactly where the units on
    // either side of a grid segment differ in transform unit or coding unit.
    bool intraOnly = true;
    for (const CtuSyntax& s : w.records) {
      for (int c = 0; c < s.cuCount; ++c) intraOnly &= s.cu[c].predMode == kPredIntra;
    }
    if (!intraOnly) continue;
    const int units = p.ctbSize() / 4, grid = units / 2;
    for (int i = 0; i < n; ++i) {
      const DeblockRecord& r = records[i];
      for (int k = 0; k < units * grid; ++k) {
        const uint8_t v = r.vertical[k] & 3, h = r.horizontal[k] & 3;
        ASSERT_TRUE(v == 0 || v == 2) << "CTU " << i << " vertical entry " << k;
        ASSERT_TRUE(h == 0 || h == 2) << "CTU " << i << " horizontal entry " << k;
      }
      // Every inner CU border on the grid carries strength 2.
      const CtuSyntax& s = w.records[i];
      for (int c = 0; c < s.cuCount; ++c) {
        const CuRecord& cu = s.cu[c];
        const int size = 1 << cu.log2Size;
        if (cuX(cu) > 0 && cuX(cu) % 8 == 0) {
          for (int y = cuY(cu); y < cuY(cu) + size && y < p.height - (i / p.ctbColumns) * p.ctbSize(); y += 4) {
            ASSERT_EQ(r.vertical[(y / 4) * grid + cuX(cu) / 8] & 3, 2) << "CTU " << i << " CU " << c;
          }
        }
        if (cuY(cu) > 0 && cuY(cu) % 8 == 0) {
          for (int x = cuX(cu); x < cuX(cu) + size && x < p.width - (i % p.ctbColumns) * p.ctbSize(); x += 4) {
            ASSERT_EQ(r.horizontal[(cuY(cu) / 8) * units + x / 4] & 3, 2) << "CTU " << i << " CU " << c;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace wqkhevc
