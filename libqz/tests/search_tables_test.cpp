// Candidate tables, the blend weight, the MQF of each final table and the
// highly-compressed rule: the arithmetic of the search, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "libqz/search/final_tables.h"
#include "libqz/search/highly_compressed.h"
#include "libqz/search/quant_matrix.h"

namespace qz::search {
namespace {

// One entry of calcQuantMat: every source entry `src`, entry 0 checked (S is
// 16 for luma, 17 for chroma there).
TEST(SearchQuantMatrix, BlendsTheScaledStandardTableWithTheSource) {
  struct Case {
    std::string name;
    int src;
    double mqf;
    bool luma;
    double weight;
    int nqm;
    int maxStep;
    int expected;
  };
  // Each expectation can be worked by hand from entry 0. At mqf 50 the standard table is unscaled,
  // so source 2 at weight 0.5 gives (2 + 16) / 2 = 9. Source 10 gives 13, which is not above 20,
  // and falls back to 10 / 0.9 = 11. At mqf 25 the table doubles, so (2 + 32) / 2 = 17, and
  // quality 1 gives (2 + 800) / 2 = 401, cut to 255 when maxStep is 255.
  const std::vector<Case> cases = {
      {"mqf 100 gives the source", 7, 100, true, 0.3, 1, 255, 7},
      {"mqf 50, src 2: more than twice the source is kept", 2, 50, true, 0.5, 1, 255, 9},
      {"mqf 50, src 10: a step just above the source is pulled to 1.11 times it", 10, 50, true, 0.5, 1, 255, 11},
      {"chroma standard table, halves round up", 2, 50, false, 0.5, 1, 255, 10},
      {"nqm 0 ignores the weight", 2, 50, true, 0.9, 0, 255, 9},
      {"weight 1 is the source itself", 4, 30, true, 1.0, 1, 255, 4},
      {"never finer than the source", 5, 95, true, 0.0, 1, 255, 5},
      {"IJG scaling below 50", 2, 25, true, 0.5, 1, 255, 17},
      {"mqf 0 scales as quality 1", 2, 0, true, 0.5, 1, 65535, 401},
      {"a baseline table stays baseline", 2, 0, true, 0.5, 1, 255, 255},
      {"a tiny mqf cannot overflow", 2, 1e-300, true, 0.5, 1, 65535, 65535},
      {"mqf below 0 copies the source", 3, -1, true, 0.5, 1, 255, 3},
      {"mqf above 100 copies the source", 3, 100.5, true, 0.5, 1, 255, 3},
      {"a zero step becomes 1", 0, 100, true, 0.5, 1, 255, 1},
      {"a zero step copied becomes 1", 0, -1, true, 0.5, 1, 255, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int src[kTableSize];
    std::fill(std::begin(src), std::end(src), c.src);
    int out[kTableSize];
    calcQuantMat(out, src, c.mqf, c.luma, c.weight, c.nqm, c.maxStep);
    EXPECT_EQ(out[0], c.expected);
    // These bounds hold for the whole table, not only entry 0: no step is finer than the source,
    // below 1 or above maxStep.
    for (int k = 0; k < kTableSize; ++k) {
      EXPECT_GE(out[k], std::max(std::min(c.src, c.maxStep), 1)) << k;
      EXPECT_LE(out[k], c.maxStep) << k;
    }
  }
}

// Blending must not land where a step is slightly coarser than the source. With source 12, for
// example, results up to 13 or from 25 up pass, while 14 to 24 fail; with source 1 the value 2 is
// ruled out. The largest source here is 12, so its double is well under the baseline cap.
TEST(SearchQuantMatrix, StepsAreEitherNearTheSourceOrMoreThanTwiceIt) {
  const int quality95[kTableSize] = {2, 1, 1, 2, 2, 4, 5, 6, 1, 1, 1, 2, 3, 6, 6, 6, 1, 1, 2, 2, 4, 6, 7, 6,
                                     1, 2, 2, 3, 5, 9, 8, 6, 2, 2, 4, 6, 7, 11, 10, 8, 2, 4, 6, 6, 8, 10, 11, 9,
                                     5, 6, 8, 9, 10, 12, 12, 10, 7, 9, 10, 10, 11, 10, 10, 10};
  // A step of 2.5 is exact in binary, so the loop really reaches 100 and covers both ends of the
  // scale.
  for (double mqf = 0; mqf <= 100; mqf += 2.5) {
    for (double weight : {0.0, 0.3, 0.5, 0.8}) {
      int out[kTableSize];
      calcQuantMat(out, quality95, mqf, true, weight, 1, kMaxBaselineStep);
      for (int k = 0; k < kTableSize; ++k) {
        const int src = quality95[k];
        EXPECT_TRUE(out[k] <= static_cast<int>(src / 0.9) || out[k] > 2 * src)
            << "mqf " << mqf << " weight " << weight << " entry " << k << ": " << out[k] << " from " << src;
      }
    }
  }
}

TEST(SearchQuantMatrix, WeightFollowsTheCurveInsideTheRange) {
  struct Case {
    std::string name;
    double mqf;
    double lo;
    double hi;
    int nqm;
    double weight;
  };
  // In the range 35 to 95, mqf 50 lies at one quarter and 80 at three quarters. Their weights add
  // up to 1 and differ by only 0.09375, so the curve is flat around the middle and steep at the
  // ends. Outside the range, or with nqm 0, an even 0.5 is expected.
  const std::vector<Case> cases = {
      {"bottom of the range", 35, 35, 95, 1, 0.0},
      {"middle", 65, 35, 95, 1, 0.5},
      {"top", 95, 35, 95, 1, 1.0},
      {"first quarter", 50, 35, 95, 1, 0.453125},
      {"third quarter", 80, 35, 95, 1, 0.546875},
      {"below the range", 30, 35, 95, 1, 0.5},
      {"above the range", 100, 35, 95, 1, 0.5},
      {"empty range", 50, 60, 60, 1, 0.5},
      {"nqm off", 35, 35, 95, 0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(calcQmatWeight(c.mqf, c.lo, c.hi, c.nqm), c.weight, 1e-12);
  }
  // Starting at -1 lets the first weight, 0 at mqf 35, pass the strict comparison. A stretch of
  // equal weights would fail, even in the slow middle.
  double previous = -1;
  for (double mqf = 35; mqf <= 95; mqf += 0.5) {
    const double w = calcQmatWeight(mqf, 35, 95, 1);
    EXPECT_GT(w, previous) << mqf;
    previous = w;
  }
}

TEST(SearchQuantMatrix, SixteenBitTablesAreRecognised) {
  int tables[2][kTableSize] = {};
  EXPECT_FALSE(hasExtendedSteps(tables, 2));
  // The last entry of the last table is used so that a scan ending early would be noticed; 255 is
  // the largest step that fits in 8 bits.
  tables[1][63] = 255;
  EXPECT_FALSE(hasExtendedSteps(tables, 2));
  tables[1][63] = 256;
  EXPECT_TRUE(hasExtendedSteps(tables, 2));
  // Table 1 still holds 256, but a count of 1 must keep it out of the scan.
  EXPECT_FALSE(hasExtendedSteps(tables, 1));
}

TEST(SearchFinalTables, ChromaTablesAreMadeFinerForSaturatedPictures) {
  struct Case {
    std::string name;
    int numTables;
    std::vector<int> componentTables;
    double satM;
    double M;
    int lmc;
    double maxStatic;
    std::vector<double> mqfs;  // per new table
  };
  // A raise closes part of the gap between M and maxStatic. With satM 0.4 and lmc 2 the part is
  // 0.2, so 60 + 0.2 * (80 - 60) = 64; with lmc 3 it is 0.4, giving 68. The third table repeats
  // the step from 64: 64 + 0.2 * 16 = 67.2. With M at 100, already above maxStatic 95, the value
  // stays.
  const std::vector<Case> cases = {
      {"lmc 2 raises by half the saturation", 2, {0, 1, 1}, 0.4, 60, 2, 80, {60, 64}},
      {"below 0.15 nothing is raised", 2, {0, 1, 1}, 0.1, 60, 2, 80, {60, 60}},
      {"lmc 3 raises by the whole saturation", 2, {0, 1, 1}, 0.4, 60, 3, 80, {60, 68}},
      {"lmc 0 never raises", 2, {0, 1, 1}, 0.9, 60, 0, 80, {60, 60}},
      {"a third table starts from the second's raise", 3, {0, 1, 2}, 0.4, 60, 2, 80, {60, 64, 67.2}},
      {"grey", 1, {0}, 0.8, 70, 2, 95, {70}},
      {"a raise never lowers the source's MQF", 2, {0, 1, 1}, 0.6, 100, 2, 95, {100, 100}},
      {"a table without a component is its own slot", 2, {0}, 0.4, 60, 2, 80, {60, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinalTable plan[4];
    // No case expects -5, so an entry the planner failed to fill shows up in the comparisons
    // below.
    double mqf[4] = {-5, -5, -5, -5};
    planFinalTables(c.numTables, c.componentTables.data(), static_cast<int>(c.componentTables.size()), c.satM, c.M,
                    c.lmc, c.maxStatic, plan, mqf);
    for (int i = 0; i < c.numTables; ++i) {
      EXPECT_EQ(plan[i].source, i);
      EXPECT_EQ(plan[i].luma, i == 0);
      EXPECT_NEAR(plan[i].mqf, c.mqfs[static_cast<std::size_t>(i)], 1e-9) << "table " << i;
      EXPECT_NEAR(mqf[i], c.mqfs[static_cast<std::size_t>(i)], 1e-9) << "table " << i;
    }
  }
  FinalTable plan[4];
  double mqf[4] = {-5, -5, -5, -5};
  // With no tables the null component list must not be needed, and the caller's mqf stays
  // untouched.
  planFinalTables(0, nullptr, 0, 0.5, 60, 2, 80, plan, mqf);
  EXPECT_EQ(mqf[0], -5);
}

TEST(SearchHighlyCompressed, CoarseLumaOrCoarseChromaIsHighlyCompressed) {
  struct Case {
    std::string name;
    std::array<std::int16_t, 3> minIQSymbol;
    int resizeAsked;
    int isIQ;
    int highly;
    int copySource;
    int skip;
  };
  // Neighbouring rows pin the limits: luma 7 is enough and 6 is not, while chroma needs both
  // values at 11, since 11 with 10 fails. The last three rows share the same luma and vary only
  // the two request flags; copying gives way to skipping just when both are set.
  const std::vector<Case> cases = {
      {"luma 7", {7, 2, 2}, 0, 0, 1, 1, 0},
      {"luma 6", {6, 2, 2}, 0, 0, 0, 0, 0},
      {"chroma 11 and 11", {6, 11, 11}, 0, 0, 1, 1, 0},
      {"chroma 11 and 10", {6, 11, 10}, 0, 0, 0, 0, 0},
      {"grey 10", {10, 0, 0}, 0, 0, 1, 1, 0},
      {"all zero", {0, 0, 0}, 0, 0, 0, 0, 0},
      {"resized dequantised source is skipped", {7, 0, 0}, 1, 1, 1, 0, 1},
      {"a resize alone still copies", {7, 0, 0}, 1, 0, 1, 1, 0},
      {"dequantised without resize copies", {7, 0, 0}, 0, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int copySource = 0, skip = 0;
    EXPECT_EQ(Algo::HighlyCompressedClassifier::classify(c.minIQSymbol, c.resizeAsked, c.isIQ, copySource, skip),
              c.highly);
    EXPECT_EQ(copySource, c.copySource);
    EXPECT_EQ(skip, c.skip);
  }
}

}  // namespace
}  // namespace qz::search
