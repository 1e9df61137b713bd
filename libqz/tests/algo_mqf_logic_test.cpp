/*
 * Checks the search that picks one MQF value per tile and the tile map built from the results. A
 * search starts at the constructor's value, takes its bounds from setMinMax and then loops: newMQF
 * gives the candidate, visited tells whether it was scored before, and update takes the score and
 * either moves on or ends. Tiles already searched shape the next start and step through
 * initByNeighbours and calcStepSize. The finished map has its gaps filled, is smoothed, is spread
 * over blocks and keys the cached luma tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "libqz/algo/mqf_logic.h"

namespace Algo {
namespace {

// Constructor arguments with defaults, so that a case names only what differs. Designated
// initialisers must follow the order of declaration, so reordering these fields breaks the cases
// below. A -1 in absMin or smqf means that none was asked for.
struct Search {
  int op_quality = 0;
  bool laqspl = false;
  double absMin = -1;
  int secant = 1;
  int neighbourStep = 0;
  double smqf = -1;
  std::int16_t minIQSymbol = 1;

  MqfLogic make() const {
    return MqfLogic(op_quality, laqspl, absMin, secant, neighbourStep, smqf, minIQSymbol, 15);
  }
};

TEST(AlgoMqfLogic, StartAndRangeFollowTheTypeOrTheSourceCoarseness) {
  struct Case {
    std::string name;
    Search search;
    double start;
    double lower;
    double upper;
  };
  // Type 0 starts at 65 and ranges 30 either way, 35 to 95. With laqspl set, a start asked for
  // moves the range too: 90 gives 60 and 120, cut to 95. Without it, a start of 80 leaves 35 to 95
  // alone. absMin replaces the lower bound only.
  const std::vector<Case> cases = {
      {"type 0", {}, 65, 35, 95},
      {"type 1", {.op_quality = 1}, 45, 15, 75},
      {"type 7", {.op_quality = 7}, 40, 10, 70},
      {"absolute minimum", {.absMin = 50}, 65, 50, 95},
      {"start asked", {.smqf = 80}, 80, 35, 95},
      {"type out of range reads as type 0", {.op_quality = 12}, 65, 35, 95},
      {"coarseness 3", {.laqspl = true, .minIQSymbol = 3}, 50, 20, 80},
      {"coarseness 12 uses the last column", {.laqspl = true, .minIQSymbol = 12}, 20, 15, 50},
      {"no coefficient uses the first column", {.laqspl = true, .minIQSymbol = 0}, 65, 35, 95},
      {"row B", {.op_quality = 6, .laqspl = true, .minIQSymbol = 5}, 30, 10, 60},
      {"row C", {.op_quality = 2, .laqspl = true, .minIQSymbol = 7}, 15, 10, 35},
      {"coarseness with a start asked", {.laqspl = true, .smqf = 90, .minIQSymbol = 3}, 90, 60, 95},
      {"coarseness with an absolute minimum", {.laqspl = true, .absMin = 5, .minIQSymbol = 3}, 50, 5, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MqfLogic logic = c.search.make();
    EXPECT_DOUBLE_EQ(logic.newMQF(), c.start);
    logic.setMinMax();
    EXPECT_DOUBLE_EQ(logic.lowerBound(), c.lower);
    EXPECT_DOUBLE_EQ(logic.upperBound(), c.upper);
    EXPECT_DOUBLE_EQ(logic.minMQFstatic(), c.lower);
    EXPECT_DOUBLE_EQ(logic.maxMQFstatic(), c.upper);
  }
}

// Runs one tile the way the search does: the candidate is the current value,
// a candidate already tried is handed the last score again.
struct TileRun {
  std::vector<double> evaluated;
  // What the last update left in mqf, which need not be a scored value: a search that never passes
  // scores 95 last and ends on 100.
  double chosen = -1;
  bool finished = false;
};

TileRun runTile(MqfLogic& logic, const std::function<double(double)>& score, double target, double tolerance,
                int maxIterations = 15) {
  TileRun run;
  // Lives outside the loop because a repeated candidate hands update the previous score. The first
  // pass asks visited about 0 entries, so this 0 is replaced before use.
  double lastScore = 0;
  for (int i = 0; i < maxIterations && !run.finished; ++i) {
    double mqf = logic.newMQF();
    // Each earlier pass filed one history entry, so i entries cover the earlier candidates and not
    // the present one.
    if (!logic.visited(mqf, i)) {
      lastScore = score(mqf);
      run.evaluated.push_back(mqf);
    }
    int finished = 0;
    // update takes mqf by reference and may replace it, so chosen has to be read afterwards.
    logic.update(lastScore, target, tolerance, i, mqf, finished);
    run.finished = finished != 0;
    run.chosen = mqf;
  }
  return run;
}

TEST(AlgoMqfLogic, SecantFirstStepGoesTheFirstStepSizeTowardsTheTarget) {
  for (const auto& [score, next] : std::vector<std::pair<double, double>>{{0.30, 73}, {0.60, 57}}) {
    MqfLogic logic = Search{}.make();
    logic.setMinMax();
    double mqf = logic.newMQF();
    // Starts at -1 so that the check for 0 proves that update wrote it.
    int finished = -1;
    logic.update(score, 0.45, 0.05, 0, mqf, finished);
    EXPECT_EQ(finished, 0);
    EXPECT_DOUBLE_EQ(logic.newMQF(), next) << score;
  }
}

TEST(AlgoMqfLogic, BisectionHalvesTheRangeInStepsOfAtMostEight) {
  struct Case {
    double score;
    double next;
    double lower;
    double upper;
  };
  // A score of 0.30 is short, so 65 becomes the lower bound; the middle of 65 and 95 is 80, and
  // the move of 15 is cut to 8, giving 73. A score of 0.60 makes 65 the upper bound, and the
  // middle of 50 is cut to 57 likewise.
  for (const Case& c : std::vector<Case>{{0.30, 73, 65, 95}, {0.60, 57, 35, 65}}) {
    MqfLogic logic = Search{.secant = 0}.make();
    logic.setMinMax();
    double mqf = 65;
    int finished = -1;
    logic.update(c.score, 0.45, 0.05, 0, mqf, finished);
    EXPECT_EQ(finished, 0);
    EXPECT_DOUBLE_EQ(logic.newMQF(), c.next);
    EXPECT_DOUBLE_EQ(logic.lowerBound(), c.lower);
    EXPECT_DOUBLE_EQ(logic.upperBound(), c.upper);
  }
}

TEST(AlgoMqfLogic, SearchesSettleOnAnMqfThatMeetsTheTarget) {
  // Score rises with the MQF and meets 0.45 +- 0.05 between 40 and 50.
  const auto score = [](double mqf) { return mqf / 100; };
  for (int secant : {0, 1})
    for (int neighbourStep : {0, 1}) {
      SCOPED_TRACE("secant " + std::to_string(secant) + ", neighbourStep " + std::to_string(neighbourStep));
      MqfLogic logic = Search{.secant = secant, .neighbourStep = neighbourStep}.make();
      logic.setMinMax();
      const TileRun run = runTile(logic, score, 0.45, 0.05);
      EXPECT_TRUE(run.finished);
      EXPECT_GT(run.chosen, 40);
      EXPECT_LT(run.chosen, 50);
      EXPECT_LE(run.evaluated.size(), 6u);
    }
}

// A constant score never brackets the target, so the search walks to one end of its range and
// scores eight values. All short ends on 100, outside the range; all over ends on 35, the lowest
// value tried.
TEST(AlgoMqfLogic, FifteenEvaluationsWithoutAHitEndOnTheCoarsestPass) {
  struct Case {
    std::string name;
    double score;
    double chosen;
    std::vector<double> evaluated;
  };
  const std::vector<Case> cases = {
      // Up by 8, then by 4 to the top of the range; 95 is not tried twice.
      // Nothing passed, so the tile keeps the source table.
      {"every score short", 0.1, 100, {65, 73, 77, 81, 85, 89, 93, 95}},
      {"every score over", 0.9, 35, {65, 57, 53, 49, 45, 41, 37, 35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MqfLogic logic = Search{}.make();
    logic.setMinMax();
    const TileRun run = runTile(logic, [&c](double) { return c.score; }, 0.45, 0.05);
    EXPECT_TRUE(run.finished);
    EXPECT_DOUBLE_EQ(run.chosen, c.chosen);
    EXPECT_DOUBLE_EQ(logic.newMQF(), c.chosen);
    EXPECT_EQ(run.evaluated, c.evaluated);
  }
}

TEST(AlgoMqfLogic, AClosedBracketTakesTheCoarsestPassingValue) {
  // A cliff at 80 with a tolerance too narrow to hit: the secant narrows the
  // bracket around 80 and picks the smallest value that passed.
  MqfLogic logic = Search{}.make();
  logic.setMinMax();
  // The band is 0.44 to 0.46 and the scores are 0.1 or 0.9, so no candidate can land in it and the
  // search has to end by closing the bracket.
  const TileRun run = runTile(logic, [](double mqf) { return mqf > 80 ? 0.9 : 0.1; }, 0.45, 0.01);
  EXPECT_TRUE(run.finished);
  EXPECT_LT(run.evaluated.size(), 15u);
  double smallestPass = 100;
  for (double mqf : run.evaluated)
    if (mqf > 80) smallestPass = std::min(smallestPass, mqf);
  EXPECT_DOUBLE_EQ(run.chosen, smallestPass);
  EXPECT_LT(run.chosen, 80.1);
}

TEST(AlgoMqfLogic, VisitedMeansWithinAHundredthAmongTheFirstEntries) {
  struct Case {
    std::string name;
    double probe;
    int entries;
    bool visited;
  };
  MqfLogic logic = Search{}.make();
  logic.setMinMax();
  // History: 60.0, 70.0, 80.0, 90.0.
  for (int i = 0; i < 4; ++i) {
    // update files the value under its pass number, giving entries 0 to 3. mqf is a fresh local
    // each time because update may change it.
    double mqf = 60.0 + 10 * i;
    int finished = 0;
    logic.update(0.0, 0.45, 0.05, i, mqf, finished);
  }
  const std::vector<Case> cases = {
      {"half a hundredth away", 60.005, 3, true},
      {"exact", 80.0, 3, true},
      {"two hundredths away", 60.02, 3, false},
      {"just under a hundredth", 69.991, 3, true},
      {"beyond the first entries", 90.0, 3, false},
      {"no entries", 60.0, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(logic.visited(c.probe, c.entries), c.visited) << c.name;
}

TEST(AlgoMqfLogic, NeighboursGiveTheStartValue) {
  struct Case {
    std::string name;
    int neighbourStep;
    std::vector<std::vector<double>> map;
    int m;
    int n;
    double start;
    double step;
  };
  // The start is the rounded mean of the upper and left tiles. 61 and -1 give 30, and with
  // neighbourStep 0 the step stays 8. With neighbourStep 1, tiles of 40 and 60 widen the step to
  // (60 - 40) / 2 = 10.
  const std::vector<Case> cases = {
      {"upper 60 and left 61", 0, {{0, 60}, {61, -1}}, 1, 1, 61, 8},
      {"neighbour step widened by their disagreement", 1, {{0, 40}, {60, -1}}, 1, 1, 50, 10},
      {"an unsearched neighbour counts as -1", 0, {{0, 61}, {-1, -1}}, 1, 1, 30, 8},
      {"first column takes the upper value", 0, {{70, 0}, {-1, -1}}, 0, 1, 70, 8},
      {"first row takes the left value", 0, {{70, -1}, {-1, -1}}, 1, 0, 70, 8},
      {"first tile keeps the start", 0, {{-1, -1}, {-1, -1}}, 0, 0, 65, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MqfLogic logic = Search{.neighbourStep = c.neighbourStep}.make();
    ASSERT_TRUE(logic.init(16, 16, 2, 2));
    for (int n = 0; n < 2; ++n)
      for (int m = 0; m < 2; ++m) logic.setTileMqf(n, m, c.map[n][m]);
    // Takes the column first, while setTileMqf takes the row first; mixing them up swaps the upper
    // and left neighbours.
    logic.initByNeighbours(c.m, c.n);
    EXPECT_DOUBLE_EQ(logic.newMQF(), c.start);
    EXPECT_DOUBLE_EQ(logic.firstStepSize(), c.step);
  }
}

TEST(AlgoMqfLogic, NeighbourMeansRoundHalvesAwayFromZero) {
  struct Case {
    double upper;
    double left;
    double start;
  };
  // 60 and 61 average 60.5 and give 61 in either order; -1 and 0 average -0.5 and give -1, not 0.
  for (const Case& c : std::vector<Case>{{60, 61, 61}, {61, 60, 61}, {-1, 0, -1}, {-1, -1, -1}, {40.2, 40.2, 40}}) {
    MqfLogic logic = Search{.neighbourStep = 1}.make();
    ASSERT_TRUE(logic.init(16, 16, 2, 2));
    logic.setTileMqf(0, 1, c.upper);
    logic.setTileMqf(1, 0, c.left);
    logic.initByNeighbours(1, 1);
    EXPECT_DOUBLE_EQ(logic.newMQF(), c.start) << c.upper << " and " << c.left;
    EXPECT_DOUBLE_EQ(logic.firstStepSize(), std::max(8.0, std::abs(c.upper - c.left) / 2));
  }
  // A small first step grows to the neighbours' half difference of 0.5.
  MqfLogic logic = Search{.laqspl = true, .neighbourStep = 1, .minIQSymbol = 3}.make();
  ASSERT_TRUE(logic.init(16, 16, 2, 2));
  // The first tile halves its step however far it moved: 8, 4, 2, 1, 0.5, 0.25. Left at 8, the
  // step would hide the half difference.
  for (int i = 0; i < 5; ++i) logic.calcStepSize(0, 0, 5, 1000);  // halves the step to 0.25
  logic.setTileMqf(0, 1, 60);
  logic.setTileMqf(1, 0, 61);
  logic.initByNeighbours(1, 1);
  EXPECT_DOUBLE_EQ(logic.firstStepSize(), 0.5);
}

TEST(AlgoMqfLogic, StepAdaptsToHowFarTheTileMoved) {
  struct Case {
    std::string name;
    int m;
    int n;
    int evaluations;
    double chosen;  // the tile started at 50 with step 8 and confidence 0.5
    double step;
    double confidence;
  };
  // Staying at 50 keeps the step and adds 0.1 to the confidence; a move takes 0.1 off. After 3
  // evaluations, a move of up to one step halves the step and a move of 12 doubles it. Two
  // evaluations leave it alone. 58.000001 still halves, so the comparison has a little slack.
  const std::vector<Case> cases = {
      {"stayed at the start", 1, 0, 4, 50, 8, 0.6},
      {"first tile", 0, 0, 4, 60, 4, 0.4},
      {"few evaluations", 1, 0, 2, 60, 8, 0.4},
      {"moved within a step", 1, 0, 3, 58, 4, 0.4},
      {"moved a step and a little", 1, 0, 3, 58.000001, 4, 0.4},
      {"moved further", 1, 0, 3, 62, 16, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MqfLogic logic = Search{.laqspl = true, .minIQSymbol = 3}.make();
    logic.setMinMax();
    logic.calcStepSize(c.m, c.n, c.evaluations, c.chosen);
    EXPECT_DOUBLE_EQ(logic.firstStepSize(), c.step);
    EXPECT_NEAR(logic.LAQconfidence(), c.confidence, 1e-12);
  }
  // Confidence stays within 0.1 and 0.9.
  MqfLogic logic = Search{.laqspl = true, .minIQSymbol = 3}.make();
  logic.setMinMax();
  // Ten raises would take 0.5 to 1.5 and ten cuts would then go below 0, so both limits are
  // reached.
  for (int i = 0; i < 10; ++i) logic.calcStepSize(1, 0, 1, 50);
  EXPECT_NEAR(logic.LAQconfidence(), 0.9, 1e-12);
  for (int i = 0; i < 10; ++i) logic.calcStepSize(1, 0, 1, 60);
  EXPECT_NEAR(logic.LAQconfidence(), 0.1, 1e-12);
}

using Map = std::vector<std::vector<double>>;

// The map needs at least one row, since the width is read from map[0], and its rows must be
// equally long.
MqfLogic withTiles(const Map& map) {
  MqfLogic logic = Search{}.make();
  const int down = static_cast<int>(map.size());
  const int across = static_cast<int>(map[0].size());
  // ASSERT_TRUE would not compile here, as it returns no value from a function that must return
  // one.
  EXPECT_TRUE(logic.init(across * 16, down * 16, across, down));
  for (int n = 0; n < down; ++n)
    for (int m = 0; m < across; ++m) logic.setTileMqf(n, m, map[n][m]);
  return logic;
}

Map tilesOf(const MqfLogic& logic, const std::vector<double>& values) {
  Map map(logic.tilesDown(), std::vector<double>(logic.tilesAcross()));
  for (int n = 0; n < logic.tilesDown(); ++n)
    for (int m = 0; m < logic.tilesAcross(); ++m) map[n][m] = values[n * logic.tilesAcross() + m];
  return map;
}

TEST(AlgoMqfLogic, UnsearchedLastRowAndColumnAreFilled) {
  struct Case {
    std::string name;
    Map before;
    Map after;
  };
  // A searched tile keeps its value, as the 45 does. The corner takes its left tile if that was
  // searched, otherwise the one above: below 70 it becomes 70, not the 50 filled in beside it. A
  // lone tile has no neighbour and stays -1.
  const std::vector<Case> cases = {
      {"corner from its left", {{50, 70}, {60, -1}}, {{50, 70}, {60, 60}}},
      {"corner from above", {{50, 70}, {-1, -1}}, {{50, 70}, {50, 70}}},
      {"last column from the left", {{50, -1}, {60, -1}, {55, 45}}, {{50, 50}, {60, 60}, {55, 45}}},
      {"last row from above", {{50, 52, 54}, {-1, -1, -1}}, {{50, 52, 54}, {50, 52, 54}}},
      {"one row", {{50, -1}}, {{50, 50}}},
      {"one tile", {{-1}}, {{-1}}},
  };
  for (const Case& c : cases) {
    MqfLogic logic = withTiles(c.before);
    logic.setLastTileRowCol();
    EXPECT_EQ(tilesOf(logic, logic.tiles()), c.after) << c.name;
  }
}

TEST(AlgoMqfLogic, SmoothingLiftsTilesTowardsTheirNeighboursAndTheMaximum) {
  struct Case {
    std::string name;
    Map tiles;
    double maxMqf;
    Map smoothed;
  };
  // Beside a 70, the 40 rises to 66, 4 below its neighbour. Tiles far under the maximum of 80 rise
  // to 68, 12 below it.
  const std::vector<Case> cases = {
      {"one row", {{40, 70}}, 70, {{66, 70}}},
      {"far below the maximum", {{40, 41}, {42, 43}}, 80, {{68, 68}, {68, 68}}},
      {"a single tile stays", {{55}}, 55, {{55}}},
      {"column", {{30}, {60}, {30}}, 60, {{56}, {60}, {56}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MqfLogic logic = withTiles(c.tiles);
    logic.smoothTiles(c.maxMqf);
    EXPECT_EQ(tilesOf(logic, logic.smoothedTiles()), c.smoothed);
    EXPECT_EQ(tilesOf(logic, logic.tiles()), c.tiles);
  }
  MqfLogic logic = withTiles({{40, 70}});
  logic.copySmoothedTiles();
  EXPECT_EQ(tilesOf(logic, logic.smoothedTiles()), (Map{{40, 70}}));
}

TEST(AlgoMqfLogic, BlocksTakeTheirTilesValue) {
  MqfLogic logic = withTiles({{50, 60}, {70, 80}});  // 16-pixel tiles: 2 x 2 blocks each
  logic.copySmoothedTiles();
  // Blocks past the tiles the image was cut into take the nearest tile.
  logic.smoothedToBlocks(5, 5, 16);
  // The image is 32 pixels wide, four blocks of 8, yet the map has five. Block 4 would belong to
  // tile 4 / 2 = 2, which does not exist, so it takes tile 1.
  ASSERT_EQ(logic.blockRows(), 5);
  ASSERT_EQ(logic.blockColumns(), 5);
  const Map expected = {
      {50, 50, 60, 60, 60}, {50, 50, 60, 60, 60}, {70, 70, 80, 80, 80}, {70, 70, 80, 80, 80}, {70, 70, 80, 80, 80}};
  for (int by = 0; by < 5; ++by)
    for (int bx = 0; bx < 5; ++bx) EXPECT_EQ(logic.blockMqf(by, bx), expected[by][bx]) << by << "," << bx;
  // Asked for more blocks than the map holds: only the map is written.
  logic.smoothedToBlocks(100, 100, 16);
  EXPECT_EQ(logic.blockMqf(4, 4), 80);
}

TEST(AlgoMqfLogic, CachesOneLumaTablePerDistinctMqf) {
  MqfLogic logic = withTiles({{40, 70}, {70, 70}});
  logic.smoothTiles(70);
  // Tables are keyed by the smoothed values, so the 40 that was lifted to 66 has none, and the
  // three tiles at 70 share one.
  ASSERT_EQ(logic.matrixCache().size(), 2u);  // 66 and 70
  ASSERT_NE(logic.lumaTableFor(66), nullptr);
  EXPECT_EQ(*logic.lumaTableFor(66), MqfLogic::QuantTable{});
  EXPECT_EQ(logic.lumaTableFor(40), nullptr);

  std::vector<double> asked;
  logic.fillMatrixCache([&asked](double mqf, MqfLogic::QuantTable& table) {
    asked.push_back(mqf);
    table.fill(static_cast<int>(mqf));
  });
  EXPECT_EQ(asked, (std::vector<double>{66, 70}));
  EXPECT_EQ((*logic.lumaTableFor(70))[63], 70);
}

}  // namespace
}  // namespace Algo
