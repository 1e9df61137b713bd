// Motion-vector prediction against hand-built neighbourhoods, each case's
// expectation worked out from the standard's merge, AMVP and temporal
// derivations: candidate order and pruning pairs, the parallel merge level,
// the combined bi-predictive order, AMVP scaling with clipped POC distances
// and long-term pictures, the collocated bottom-right and centre blocks, and
// the motion field each PU writes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hevc/inter/mv_predictor.h"

namespace wqkhevc {
namespace {

// PUs laid out by hand on a 4x4 grid around the current CTU.
class Layout : public PuNeighbourSource {
 public:
  bool belowLeft = true, aboveRight = true;

  void place(int x, int y, int w, int h, const NeighbourPu& pu) {
    for (int uy = y; uy < y + h; uy += 4)
      for (int ux = x; ux < x + w; ux += 4) pus_[key(ux, uy)] = pu;
  }
  const NeighbourPu* puAt(int x, int y) const override {
    auto it = pus_.find(key(x, y));
    return it == pus_.end() ? nullptr : &it->second;
  }
  bool belowLeftAvailable(uint32_t, int, int) const override { return belowLeft; }
  bool aboveRightAvailable(uint32_t, int, int) const override { return aboveRight; }

 private:
  static std::pair<int, int> key(int x, int y) { return {(x + 256) >> 2, (y + 256) >> 2}; }
  std::map<std::pair<int, int>, NeighbourPu> pus_;
};

NeighbourPu uni(int refIdx, int mvx, int mvy = 0) {
  NeighbourPu pu;
  pu.mv[0] = packMv(mvx, mvy);
  pu.refIdx[0] = refIdx;
  return pu;
}
NeighbourPu bi(int ref0, int mv0, int ref1, int mv1) {
  NeighbourPu pu = uni(ref0, mv0);
  pu.mv[1] = packMv(mv1, 0);
  pu.refIdx[1] = ref1;
  return pu;
}
NeighbourPu l1Only(int refIdx, int mvx) {
  NeighbourPu pu;
  pu.mv[1] = packMv(mvx, 0);
  pu.refIdx[1] = refIdx;
  return pu;
}

// The five neighbour positions of a PU.
struct Rect {
  int x, y, w, h;
};
enum Spot { A0, A1, B2, B1, B0 };
std::pair<int, int> spot(const Rect& pu, Spot s) {
  switch (s) {
    case A0: return {pu.x - 1, pu.y + pu.h};
    case A1: return {pu.x - 1, pu.y + pu.h - 1};
    case B2: return {pu.x - 1, pu.y - 1};
    case B1: return {pu.x + pu.w - 1, pu.y - 1};
    case B0: return {pu.x + pu.w, pu.y - 1};
  }
  return {0, 0};
}
void placeAt(Layout& layout, const Rect& pu, Spot s, const NeighbourPu& motion) {
  const auto [x, y] = spot(pu, s);
  layout.place(x & ~3, y & ~3, 4, 4, motion);
}

MvPredictor::ReferenceTable references(std::vector<int> pocs0, std::vector<int> pocs1 = {},
                                       std::vector<bool> longTerm0 = {}) {
  MvPredictor::ReferenceTable t;
  t.count[0] = static_cast<int>(pocs0.size());
  t.count[1] = static_cast<int>(pocs1.size());
  for (size_t i = 0; i < pocs0.size(); ++i) t.poc[0][i] = pocs0[i];
  for (size_t i = 0; i < pocs1.size(); ++i) t.poc[1][i] = pocs1[i];
  for (size_t i = 0; i < longTerm0.size(); ++i) t.longTerm[0][i] = longTerm0[i];
  return t;
}

// A merge candidate written as "L0 ref:mvx L1 ref:mvx" with "-" for a list
// not used.
std::string describe(const MvPredictor& p, int index) {
  std::string s;
  for (int list = 0; list < 2; ++list) {
    const auto& c = p.candidate(true, index, list);
    s += list ? " " : "";
    s += c.refIdx < 0 ? "-" : std::to_string(c.refIdx) + ":" + std::to_string(mvX(c.mv));
  }
  return s;
}

std::vector<std::string> mergeList(MvPredictor& p, int length) {
  std::vector<std::string> out;
  p.buildMergeList(length - 1);
  for (int i = 0; i < length; ++i) out.push_back(describe(p, i));
  return out;
}

TEST(MvScaling, FollowsTheDistanceRatioWithClipping) {
  struct Case {
    int tb, td, mvx, mvy, wantX, wantY;
  };
  const Case cases[] = {
      {1, 2, 8, -8, 4, -4},           // tx 8192, factor 128
      {4, 8, 40, -40, 20, -20},       // factor 128
      {2, 0, 100, 0, 200, 0},         // td 0 counts as 1: factor 512
      {-1, 1, 7, 0, -7, 0},           // factor -256
      {127, 1, 32767, -32768, 32767, -32768},  // factor clipped to 4095, results to int16
      {300, 400, 1000, 3, 1000, 3},   // both clipped to 127: factor 256
      {1, 3, 3, 1, 1, 0},             // tx 5461, factor 85: (255 + 127) >> 8 = 1; (85 + 127) >> 8 = 0
  };
  for (const Case& c : cases) {
    const uint32_t got = scaleMv(c.tb, c.td, packMv(c.mvx, c.mvy));
    EXPECT_EQ(mvX(got), c.wantX) << c.tb << "/" << c.td;
    EXPECT_EQ(mvY(got), c.wantY) << c.tb << "/" << c.td;
  }
}

// Spatial merge candidates of a 16x16 PU at (16, 16) of a P slice with two
// references, without temporal candidates: order A1, B1, B0, A0, B2, the
// pruning pairs, and zero candidates after them.
TEST(MergeCandidates, SpatialOrderPruningAndZeroFill) {
  struct Case {
    const char* what;
    std::map<Spot, NeighbourPu> neighbours;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"all distinct: B2 left out after four",
       {{A0, uni(0, 1)}, {A1, uni(0, 2)}, {B2, uni(0, 3)}, {B1, uni(0, 4)}, {B0, uni(0, 5)}},
       {"0:2 -", "0:4 -", "0:5 -", "0:1 -", "0:0 -"}},
      {"B1 equal to A1 is pruned",
       {{A1, uni(0, 2)}, {B1, uni(0, 2)}, {B0, uni(0, 5)}},
       {"0:2 -", "0:5 -", "0:0 -", "1:0 -", "0:0 -"}},
      {"B0 is compared with B1 only",
       {{A1, uni(0, 2)}, {B1, uni(0, 4)}, {B0, uni(0, 2)}},
       {"0:2 -", "0:4 -", "0:2 -", "0:0 -", "1:0 -"}},
      {"B0 equal to B1 is pruned",
       {{A1, uni(0, 2)}, {B1, uni(0, 4)}, {B0, uni(0, 4)}},
       {"0:2 -", "0:4 -", "0:0 -", "1:0 -", "0:0 -"}},
      {"A0 equal to A1 is pruned, B2 then taken",
       {{A1, uni(0, 2)}, {A0, uni(0, 2)}, {B2, uni(1, 9)}},
       {"0:2 -", "1:9 -", "0:0 -", "1:0 -", "0:0 -"}},
      {"B2 equal to B1 is pruned, equal to A0 is not",
       {{B1, uni(0, 4)}, {A0, uni(1, 6)}, {B2, uni(0, 4)}},
       {"0:4 -", "1:6 -", "0:0 -", "1:0 -", "0:0 -"}},
      {"B2 equal to A0 only is kept",
       {{B1, uni(0, 4)}, {A0, uni(1, 6)}, {B2, uni(1, 6)}},
       {"0:4 -", "1:6 -", "1:6 -", "0:0 -", "1:0 -"}},
      {"same vector, other reference: not identical",
       {{A1, uni(0, 2)}, {B1, uni(1, 2)}},
       {"0:2 -", "1:2 -", "0:0 -", "1:0 -", "0:0 -"}},
      {"intra neighbours are not candidates", {{A1, [] { NeighbourPu p; p.intra = true; return p; }()}},
       {"0:0 -", "1:0 -", "0:0 -", "0:0 -", "0:0 -"}},
  };
  const Rect pu{16, 16, 16, 16};
  for (const Case& c : cases) {
    Layout layout;
    for (const auto& [s, motion] : c.neighbours) placeAt(layout, pu, s, motion);
    MvPredictor p;
    p.setReferences(nullptr, false, 8, references({4, 0}), 2);
    p.preparePu(0, packPosition(pu.x, pu.y), packSize(pu.w, pu.h), 16, layout, packPosition(64, 0), MvPredictor::kP,
                0, 0);
    EXPECT_EQ(mergeList(p, 5), c.want) << c.what;
  }
}

TEST(MergeCandidates, SecondPusOfSplitCusSkipTheFirstAndNeighboursNeedTheirZScanTest) {
  // Nx2N: the second PU (8x16 at 8, 0) never takes A1, the first PU.
  Layout layout;
  const Rect second{8, 0, 8, 16};
  placeAt(layout, second, A1, uni(0, 2));
  placeAt(layout, second, B1, uni(0, 4));
  MvPredictor p;
  p.setReferences(nullptr, false, 8, references({4}), 2);
  p.preparePu(1, packPosition(8, 0), packSize(8, 16), 16, layout, packPosition(0, 64), MvPredictor::kP, 0, 0);
  EXPECT_EQ(mergeList(p, 2), (std::vector<std::string>{"0:4 -", "0:0 -"}));
  // 2NxN: the second PU (16x8 at 0, 8) never takes B1; B0 equal to it stays.
  Layout upper;
  const Rect lower{0, 8, 16, 8};
  placeAt(upper, lower, B1, uni(0, 4));
  placeAt(upper, lower, B0, uni(0, 4));
  upper.aboveRight = true;
  p.preparePu(1, packPosition(0, 8), packSize(16, 8), 16, upper, packPosition(0, 64), MvPredictor::kP, 0, 0);
  EXPECT_EQ(mergeList(p, 2), (std::vector<std::string>{"0:4 -", "0:0 -"}));
  // A0 and B0 count only when the z-scan test passes.
  Layout corners;
  const Rect pu{16, 16, 16, 16};
  placeAt(corners, pu, A0, uni(0, 1));
  placeAt(corners, pu, B0, uni(0, 5));
  corners.belowLeft = corners.aboveRight = false;
  p.preparePu(0, packPosition(16, 16), packSize(16, 16), 32, corners, packPosition(0, 64), MvPredictor::kP, 0, 0);
  EXPECT_EQ(mergeList(p, 1), (std::vector<std::string>{"0:0 -"}));
}

TEST(MergeCandidates, NeighboursInsideTheParallelMergeRegionAreSkipped) {
  // Log2ParMrgLevel 4: an 8x8 PU at (8, 8) shares its 16x16 region with A1,
  // B1 and B2; A0 (below) and B0 (right) lie in other regions.
  Layout layout;
  const Rect pu{8, 8, 8, 8};
  placeAt(layout, pu, A0, uni(0, 1));
  placeAt(layout, pu, A1, uni(0, 2));
  placeAt(layout, pu, B2, uni(0, 3));
  placeAt(layout, pu, B1, uni(0, 4));
  placeAt(layout, pu, B0, uni(0, 5));
  MvPredictor p;
  p.setReferences(nullptr, false, 8, references({4}), 4);
  p.preparePu(0, packPosition(8, 8), packSize(8, 8), 8, layout, packPosition(0, 0), MvPredictor::kP, 0, 0);
  EXPECT_EQ(mergeList(p, 3), (std::vector<std::string>{"0:5 -", "0:1 -", "0:0 -"}));
  // Level 2 takes them all again.
  p.setReferences(nullptr, false, 8, references({4}), 2);
  p.preparePu(0, packPosition(8, 8), packSize(8, 8), 8, layout, packPosition(0, 0), MvPredictor::kP, 0, 0);
  EXPECT_EQ(mergeList(p, 4), (std::vector<std::string>{"0:2 -", "0:4 -", "0:5 -", "0:1 -"}));
}

// B slices: combined candidates pair list 0 of one original with list 1 of
// another in the standard's order, skipping pairs that name the same picture
// with the same vector; zero candidates then count up the references.
TEST(MergeCandidates, CombinedBiPredictiveOrderAndZeroCandidates) {
  const Rect pu{16, 16, 16, 16};
  struct Case {
    const char* what;
    std::map<Spot, NeighbourPu> neighbours;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"three originals: pairs (0,1), (1,0)",
       {{A1, bi(0, 10, 0, 20)}, {B1, bi(1, 30, 1, 40)}, {B0, uni(0, 50)}},
       {"0:10 0:20", "1:30 1:40", "0:50 -", "0:10 1:40", "1:30 0:20"}},
      {"pairs without the lists they need are skipped",
       {{A1, uni(0, 10)}, {B1, l1Only(1, 40)}},
       {"0:10 -", "- 1:40", "0:10 1:40", "0:0 0:0", "1:0 1:0"}},
      {"same picture and vector is no new candidate",
       // List 0 entry 1 and list 1 entry 0 are both POC 12.
       {{A1, uni(1, 7)}, {B1, l1Only(0, 7)}},
       {"1:7 -", "- 0:7", "0:0 0:0", "1:0 1:0", "0:0 0:0"}},
  };
  for (const Case& c : cases) {
    Layout layout;
    for (const auto& [s, motion] : c.neighbours) placeAt(layout, pu, s, motion);
    MvPredictor p;
    p.setReferences(nullptr, true, 8, references({4, 12}, {12, 16, 20}), 2);
    p.preparePu(0, packPosition(pu.x, pu.y), packSize(pu.w, pu.h), 16, layout, packPosition(0, 0), MvPredictor::kB,
                0, 0);
    EXPECT_EQ(mergeList(p, 5), c.want) << c.what;
  }
}

// AMVP of list 0 in a P slice at POC 8 with references POC 4, 0 (short-term)
// and 2 (long-term).
TEST(AmvpCandidates, SpatialSearchScalingAndLongTermPictures) {
  struct Case {
    const char* what;
    std::map<Spot, NeighbourPu> neighbours;
    int refIdx;
    int want0x, want0y, want1x;
  };
  const Case cases[] = {
      {"A0 and B1 name the target", {{A0, uni(0, 5, 1)}, {B1, uni(0, 9, 2)}}, 0, 5, 1, 9},
      {"A1 scaled from POC 0 to POC 4: half", {{A1, uni(1, 40, -40)}, {B0, uni(0, 9)}}, 0, 20, -20, 9},
      {"equal A and B: the second is dropped", {{A1, uni(0, 6)}, {B2, uni(0, 6)}}, 0, 6, 0, 0},
      {"long-term neighbour for a short-term target: not taken", {{A0, uni(2, 7)}}, 0, 0, 0, 0},
      {"long-term for long-term: taken unscaled", {{A0, uni(2, 7, 3)}}, 2, 7, 3, 0},
      {"short-term neighbour for a long-term target: not taken", {{A0, uni(1, 7)}, {B1, uni(1, 8)}}, 2, 0, 0, 0},
      {"no left neighbour: B takes its place, then B scaled", {{B1, uni(0, 9)}, {B0, uni(1, 40)}}, 0, 9, 0, 20},
      {"no left neighbour, B only scaled", {{B0, uni(1, 40)}}, 0, 20, 0, 0},
      {"a left neighbour stops the scaled B search", {{A1, uni(2, 1)}, {B0, uni(1, 40)}}, 0, 0, 0, 0},
  };
  const Rect pu{16, 16, 16, 16};
  for (const Case& c : cases) {
    Layout layout;
    for (const auto& [s, motion] : c.neighbours) placeAt(layout, pu, s, motion);
    MvPredictor p;
    p.setReferences(nullptr, false, 8, references({4, 0, 2}, {}, {false, false, true}), 2);
    p.preparePu(0, packPosition(pu.x, pu.y), packSize(pu.w, pu.h), 16, layout, packPosition(0, 0), MvPredictor::kP,
                c.refIdx, 0);
    p.buildAmvpList(c.refIdx, 0);
    EXPECT_EQ(mvX(p.candidate(false, 0, 0).mv), c.want0x) << c.what;
    EXPECT_EQ(mvY(p.candidate(false, 0, 0).mv), c.want0y) << c.what;
    EXPECT_EQ(mvX(p.candidate(false, 1, 0).mv), c.want1x) << c.what;
  }
}

TEST(AmvpCandidates, ClippedDistancesAndTheOtherList) {
  // POC 200 with list 0 = {0}, list 1 = {-100}: tb clips to 127 and td
  // (300) too, so the list 1 neighbour's vector comes out unchanged.
  Layout layout;
  const Rect pu{16, 16, 16, 16};
  placeAt(layout, pu, A1, l1Only(0, 333));
  MvPredictor p;
  p.setReferences(nullptr, true, 200, references({0}, {-100}), 2);
  p.preparePu(0, packPosition(16, 16), packSize(16, 16), 16, layout, packPosition(0, 0), MvPredictor::kB, 0, 0);
  p.buildAmvpList(0, 0);
  EXPECT_EQ(mvX(p.candidate(false, 0, 0).mv), 333);
  // Via the other list unscaled when it names the same picture.
  MvPredictor q;
  q.setReferences(nullptr, true, 8, references({4}, {4}), 2);
  q.preparePu(0, packPosition(16, 16), packSize(16, 16), 16, layout, packPosition(0, 0), MvPredictor::kB, 0, 0);
  q.buildAmvpList(0, 0);
  EXPECT_EQ(mvX(q.candidate(false, 0, 0).mv), 333);
}

// Collocated motion: a 128x128 picture of 64x64 CTBs whose collocated field
// holds a distinct vector in every 16x16 block.
class TemporalCandidates : public testing::Test {
 protected:
  static constexpr int kSize = 128;
  std::vector<MotionRecord> records = std::vector<MotionRecord>(64);
  MotionField field{records.data(), kSize, kSize};

  void SetUp() override {
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        MotionRecord& r = records[row * 8 + column];
        r.list[0] = {packMv(100 * row + column, 0), 4, MotionListEntry::kUsed};
      }
    }
  }
  // Merge candidate 0 of a PU with no spatial neighbours: the temporal one.
  MvPredictor::Candidate temporalMerge(const Rect& pu, int width = kSize, int currentPoc = 8,
                                       std::vector<bool> longTerm = {false}, int list = 0) {
    Layout none;
    MvPredictor p;
    p.setGeometry(6, width, kSize);
    const bool b = list == 1;
    auto refs = references({4}, b ? std::vector<int>{4} : std::vector<int>{}, longTerm);
    p.setReferences(&field, b, currentPoc, refs, 2);
    p.preparePu(0, packPosition(pu.x & 63, pu.y & 63), packSize(pu.w, pu.h), 16, none,
                packPosition(pu.x & ~63, pu.y & ~63), b ? MvPredictor::kB : MvPredictor::kP, 0, 0);
    p.buildMergeList(0);
    return p.candidate(true, 0, list);
  }
};

TEST_F(TemporalCandidates, BottomRightThenCentre) {
  struct Case {
    const char* what;
    Rect pu;
    int width;
    int wantX;
  };
  const Case cases[] = {
      {"bottom-right inside the CTB row", {0, 0, 16, 16}, kSize, 101},
      {"bottom-right in the CTB row below: centre", {0, 48, 16, 16}, kSize, 300},
      {"bottom-right on the right picture edge: centre", {16, 0, 16, 16}, 32, 1},
      {"bottom-right at the bottom picture edge: centre", {0, 112, 16, 16}, kSize, 700},
      {"8x8 PU: bottom-right block (1,1)", {8, 8, 8, 8}, kSize, 101},
  };
  for (const Case& c : cases) {
    const auto got = temporalMerge(c.pu, c.width);
    EXPECT_EQ(got.refIdx, 0) << c.what;
    EXPECT_EQ(mvX(got.mv), c.wantX) << c.what;
  }
  // An intra bottom-right block falls back to the centre; a centre block
  // without motion leaves no temporal candidate (merge 0 is the zero one).
  records[0].list[0].mv = packMv(999, 0);
  records[1 * 8 + 1] = MotionRecord{};
  EXPECT_EQ(mvX(temporalMerge({0, 0, 16, 16}).mv), 999);
  records[0] = MotionRecord{};
  const auto none = temporalMerge({0, 0, 16, 16});
  EXPECT_EQ(none.mv, 0u);
  EXPECT_EQ(none.refIdx, 0);  // the zero candidate
}

TEST_F(TemporalCandidates, ScalingAndLongTermPictures) {
  // Stored distance 4, target distance 2 (POC 6 to 4): half the vector.
  records[1 * 8 + 1].list[0].mv = packMv(40, -40);
  auto half = temporalMerge({0, 0, 16, 16}, kSize, 6);
  EXPECT_EQ(mvX(half.mv), 20);
  EXPECT_EQ(mvY(half.mv), -20);
  // Equal distances: unchanged.
  EXPECT_EQ(mvX(temporalMerge({0, 0, 16, 16}, kSize, 8).mv), 40);
  // A long-term collocated reference for a short-term target: rejected here
  // and at the centre, so no temporal candidate.
  for (MotionRecord& r : records) r.list[0].flags |= MotionListEntry::kLongTerm;
  EXPECT_EQ(temporalMerge({0, 0, 16, 16}, kSize, 6).mv, 0u);
  // Long-term for long-term: taken unscaled despite the distances.
  EXPECT_EQ(mvX(temporalMerge({0, 0, 16, 16}, kSize, 6, {true}).mv), 40);
}

TEST_F(TemporalCandidates, BiPredictedCollocatedBlocksPreferByDirection) {
  MotionRecord& r = records[1 * 8 + 1];
  r.list[1] = {packMv(555, 0), 4, MotionListEntry::kUsed};
  // All references precede POC 8: list 1's candidate takes the block's list 1.
  EXPECT_EQ(mvX(temporalMerge({0, 0, 16, 16}, kSize, 8, {false}, 1).mv), 555);
  EXPECT_EQ(mvX(temporalMerge({0, 0, 16, 16}, kSize, 8, {false}, 0).mv), 101);
  // A later reference (POC 4 after POC 2): both take list N, which is 1 for
  // collocated_from_l0_flag 1. Distances 2 - 4 = -2 against 4: tx 4096,
  // factor (-8192 + 32) >> 6 = -128, (128 * 555 + 127) >> 8 = 277.
  EXPECT_EQ(mvX(temporalMerge({0, 0, 16, 16}, kSize, 2, {false}, 0).mv), -277);
  // Only one list used: that one, whatever is preferred.
  r.list[1] = MotionListEntry{};
  EXPECT_EQ(mvX(temporalMerge({0, 0, 16, 16}, kSize, 8, {false}, 1).mv), 101);
}

// Motion storage: each 16x16 block holds the PU covering its top-left
// sample; every record is written to its own place and nothing beyond the
// field. The picture is 72x40 (5 x 3 blocks, the last column and row partial).
TEST(MotionStorage, EachBlockGetsTheRecordOfThePuAtItsTopLeft) {
  constexpr int kColumns = 5, kRows = 3, kGuard = 4;
  std::vector<MotionRecord> store(kColumns * kRows + kGuard);
  MotionRecord guard;
  guard.list[1] = {0xDEADBEEF, 77, 0xFF};
  for (MotionRecord& r : store) r = guard;
  const MotionField field{store.data(), 72, 40};
  MvPredictor p;
  p.setReferences(nullptr, true, 300, references({0, 296}, {304}, {false, true}), 2);
  // PUs tiling the picture (x, y, w, h), the vector naming the PU.
  const Rect pus[] = {{0, 0, 16, 16},  {16, 0, 8, 16},  {24, 0, 24, 16}, {48, 0, 24, 8}, {48, 8, 24, 8},
                      {0, 16, 32, 8},  {0, 24, 32, 16}, {32, 16, 40, 24}};
  int id = 1;
  for (const Rect& r : pus) {
    PuMotion m;
    m.mv[0] = packMv(id, 0);
    m.refIdx[0] = id % 2;
    m.mv[1] = packMv(-id, 0);
    m.refIdx[1] = id % 3 == 0 ? 0 : -1;
    p.storePuMotion(field, packPosition(0, 0), packPosition(r.x, r.y), packSize(r.w, r.h), m);
    ++id;
  }
  // The PU holding each block's top-left sample, by the table above.
  const int owner[kRows][kColumns] = {{1, 2, 3, 4, 4}, {6, 6, 8, 8, 8}, {7, 7, 8, 8, 8}};
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const MotionRecord r = field.motionAt(column, row);
      const int want = owner[row][column];
      SCOPED_TRACE(testing::Message() << "block " << column << "," << row);
      EXPECT_EQ(mvX(r.list[0].mv), want);
      // POC 300 to 0 clips to 127; to 296 (long-term) is 4.
      EXPECT_EQ(r.list[0].pocDistance, want % 2 ? 4 : 127);
      EXPECT_EQ(r.list[0].flags, MotionListEntry::kUsed | (want % 2 ? MotionListEntry::kLongTerm : 0));
      EXPECT_EQ(r.list[1].used(), want % 3 == 0);
      if (want % 3 == 0) {
        EXPECT_EQ(r.list[1].pocDistance, -4);
      }
    }
  }
  for (int g = 0; g < kGuard; ++g) EXPECT_EQ(store[kColumns * kRows + g].list[1].mv, 0xDEADBEEF) << "guard " << g;
  // No block starts inside an 8x8 PU at x = 8; a 24-wide one at 8 writes x = 16.
  MotionField again{store.data(), 72, 40};
  PuMotion m;
  m.refIdx[0] = 0;
  m.mv[0] = packMv(900, 0);
  p.storePuMotion(again, packPosition(0, 0), packPosition(8, 0), packSize(8, 8), m);
  EXPECT_EQ(mvX(again.motionAt(0, 0).list[0].mv), 1);
  p.storePuMotion(again, packPosition(0, 0), packPosition(8, 0), packSize(24, 8), m);
  EXPECT_EQ(mvX(again.motionAt(1, 0).list[0].mv), 900);
  EXPECT_EQ(mvX(again.motionAt(0, 0).list[0].mv), 1);
  // An intra CU clears the blocks that start inside it.
  MvPredictor::storeIntraMotion(again, packPosition(64, 0), -32, 16, 32);
  EXPECT_FALSE(again.motionAt(2, 1).list[0].used());
  EXPECT_FALSE(again.motionAt(3, 2).list[0].used());
  EXPECT_TRUE(again.motionAt(4, 1).list[0].used());
}

}  // namespace
}  // namespace wqkhevc
