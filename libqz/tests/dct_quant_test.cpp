// Requantisation tables and the requantisation of a dequantised component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "libqz/dct/quant_lut.h"
#include "libqz/dct/quant_plane.h"

namespace qz {
namespace {

// round(v / q) as defined: the whole part of |x| + 0.5, with the sign of x.
long defined_round(double x) { return static_cast<long>(std::trunc(std::fabs(x) + 0.5)) * (x < 0 ? -1 : 1); }

// Q_LUT_QUANT gives the rounded quotient and Q_LUT that quotient times the step. For -5 and step
// 10, -0.5 rounds to -1 and requantises to -10, while 49 over 100 stays below the half and gives
// 0.
TEST(QuantLut, RoundsHalvesAwayFromZero) {
  struct Case {
    int v;
    int q;
    int quotient;
    int requantised;
  };
  const Case cases[] = {
      {-3, 2, -2, -4},
      {3, 2, 2, 4},
      {-1, 2, -1, -2},
      {1, 3, 0, 0},
      {0, 7, 0, 0},
      {-5, 10, -1, -10},
      {1023, 100, 10, 1000},
      {-1024, 1, -1024, -1024},
      {-1024, 100, -10, -1000},
      {50, 100, 1, 100},
      {-50, 100, -1, -100},
      {49, 100, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Q_LUT_QUANT(c.v, c.q), c.quotient) << c.v << " / " << c.q;
    EXPECT_EQ(Q_LUT(c.v, c.q), c.requantised) << c.v << " / " << c.q;
  }
}

TEST(QuantLut, EveryEntryFollowsTheDefinition) {
  const QuantLut& lut = quant_lut();
  for (int v = kQLutMinValue; v <= kQLutMaxValue; ++v) {
    for (int q = 1; q <= kQLutMaxStep; ++q) {
      const long quotient = defined_round(static_cast<double>(v) / q);
      // Steps begin at 1 and values at kQLutMinValue, hence the two offsets. Both tables share the
      // same indexing.
      ASSERT_EQ(lut.quotient[v - kQLutMinValue][q - 1], quotient) << v << " / " << q;
      ASSERT_EQ(lut.requantised[v - kQLutMinValue][q - 1], quotient * q) << v << " / " << q;
    }
  }
}

// Values and steps outside the tables are computed, never looked up.
TEST(QuantLut, ValuesAndStepsBeyondTheTablesAreComputed) {
  struct Case {
    int v;
    int q;
    int quotient;
  };
  // A step below 1 counts as 1, so 7 with step 0 stays 7. For -32768 and step 3 the quotient is
  // -10923 and the requantised value -32769, which no longer fits 16 bits.
  const Case cases[] = {
      {1024, 2, 512},  {-1025, 2, -513}, {32767, 1, 32767}, {-32768, 1, -32768}, {32767, 100, 328}, {-32768, 3, -10923},
      {2000, 101, 20}, {-150, 300, -1},  {149, 300, 0},     {7, 0, 7},           {-7, -4, -7},      {100000, 7, 14286},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Q_LUT_QUANT(c.v, c.q), c.quotient) << c.v << " / " << c.q;
    EXPECT_EQ(Q_LUT(c.v, c.q), c.quotient * (c.q < 1 ? 1 : c.q)) << c.v << " / " << c.q;
  }
}

// Owns the planes that its record points into. A copied Component would still point at the planes
// of the first one, so build a new one instead.
struct Component {
  std::vector<std::int16_t> dequantized;
  std::vector<std::int16_t> coefs;
  dctcomp record;

  Component(int width_in_blocks, int height_in_blocks, int table) {
    const std::size_t count = static_cast<std::size_t>(width_in_blocks * height_in_blocks) * 64;
    dequantized.assign(count, 0);
    // A filler that shows which coefficients were never written; the refusal test relies on it.
    coefs.assign(count, -99);
    record.width_in_blocks = width_in_blocks;
    record.height_in_blocks = height_in_blocks;
    // Picture sizes that end inside the last block: 3 x 2 blocks stand for 21 x 15 samples.
    record.width = width_in_blocks * 8 - 3;
    record.height = height_in_blocks * 8 - 1;
    record.quant_tbl_no = table;
    record.dequantized = dequantized.data();
    record.coefs = coefs.data();
  }
  // Blocks lie row by row with 64 values each. The block width is read from the record, which
  // do_quant_plane changes when it merges, so source positions must be taken before that call.
  std::int16_t& at(std::vector<std::int16_t>& plane, int row, int col, int k) {
    return plane[static_cast<std::size_t>((row * record.width_in_blocks + col) * 64 + k)];
  }
};

int tables[kMaxQuantTables][64];

void fill_tables() {
  for (int t = 0; t < kMaxQuantTables; ++t) {
    // Neighbouring entries differ, so a wrong table or index changes the divisor. Entry 5 is 6 in
    // table 0 and 16 in table 1.
    for (int k = 0; k < 64; ++k) tables[t][k] = 1 + t * 10 + k;
  }
}

TEST(QuantPlane, DividesEachCoefficientByItsTableEntry) {
  fill_tables();
  Component c(3, 2, 1);
  const std::int16_t values[] = {0, 11, -11, 5, -6, 32767, -32768, 1500, -2000, 22, 16, -17};
  // Twelve values do not divide 64 evenly, so the pattern moves by four places from one block to
  // the next and the values meet different steps. At index 5, 32767 over 16 gives 2048.
  for (std::size_t i = 0; i < c.dequantized.size(); ++i) c.dequantized[i] = values[i % std::size(values)];
  ASSERT_EQ(do_quant_plane(tables, kMaxQuantTables, c.record, 0, 0), 0);
  for (std::size_t i = 0; i < c.coefs.size(); ++i) {
    const int q = tables[1][i % 64];
    ASSERT_EQ(c.coefs[i], defined_round(static_cast<double>(c.dequantized[i]) / q)) << i;
  }
  EXPECT_EQ(c.record.width_in_blocks, 3);
  EXPECT_EQ(c.record.height_in_blocks, 2);
}

TEST(QuantPlane, MergesNeighbouringBlocks) {
  fill_tables();
  struct Case {
    int merge_h;
    int merge_v;
    int width;
    int height;
  };
  // 3 x 3 blocks: the last column and row have no partner and stand alone.
  const Case cases[] = {{1, 0, 2, 3}, {0, 1, 3, 2}, {1, 1, 2, 2}};
  for (const Case& m : cases) {
    Component c(3, 3, 0);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        // Coefficient 0 (step 1) holds a value per block; coefficient 5
        // (step 6) is 9 everywhere, quotient 2 (1.5 rounds up).
        c.at(c.dequantized, row, col, 0) = static_cast<std::int16_t>(10 * row + col);
        c.at(c.dequantized, row, col, 5) = 9;
      }
    }
    const int source_width = c.record.width;
    ASSERT_EQ(do_quant_plane(tables, kMaxQuantTables, c.record, m.merge_h, m.merge_v), 0);
    ASSERT_EQ(c.record.width_in_blocks, m.width);
    ASSERT_EQ(c.record.height_in_blocks, m.height);
    // The sample width is halved upwards, from 21 to 11, which still needs the two blocks expected
    // above.
    EXPECT_EQ(c.record.width, m.merge_h ? (source_width + 1) / 2 : source_width);
    const int fh = m.merge_h ? 2 : 1, fv = m.merge_v ? 2 : 1;
    for (int row = 0; row < m.height; ++row) {
      for (int col = 0; col < m.width; ++col) {
        double sum = 0;
        int count = 0;
        // Merging averages the same coefficient over the blocks that exist, cut off at the
        // source's edge. With both directions merged, the first block averages 0, 1, 10 and 11 to
        // 5.5, which rounds to 6; the last one has only its own 22.
        for (int r = row * fv; r < std::min(row * fv + fv, 3); ++r) {
          for (int k = col * fh; k < std::min(col * fh + fh, 3); ++k) {
            sum += 10 * r + k;
            ++count;
          }
        }
        // The merged blocks are packed with the new width, not at their places in the source.
        const std::int16_t* block = &c.coefs[static_cast<std::size_t>((row * m.width + col) * 64)];
        EXPECT_EQ(block[0], defined_round(sum / count)) << m.merge_h << m.merge_v << " block " << row << "," << col;
        EXPECT_EQ(block[5], 2);
        EXPECT_EQ(block[6], 0);
      }
    }
  }
}

TEST(QuantPlane, RefusesWhatItCannotRead) {
  fill_tables();
  Component c(2, 2, 0);
  // The altered records are copies that still point at the planes of c, so the final check covers
  // them all.
  dctcomp bad_table = c.record;
  bad_table.quant_tbl_no = 4;
  EXPECT_EQ(do_quant_plane(tables, kMaxQuantTables, bad_table, 0, 0), -1);
  bad_table.quant_tbl_no = -1;
  EXPECT_EQ(do_quant_plane(tables, kMaxQuantTables, bad_table, 0, 0), -1);
  dctcomp no_coefs = c.record;
  no_coefs.coefs = nullptr;
  EXPECT_EQ(do_quant_plane(tables, kMaxQuantTables, no_coefs, 0, 0), -1);
  dctcomp negative = c.record;
  // Halving -2 as (w + 1) / 2 would give 0, which looks like an empty plane, so the sign has to be
  // tested on the width as given.
  negative.width_in_blocks = -2;
  EXPECT_EQ(do_quant_plane(tables, kMaxQuantTables, negative, 1, 0), -1);
  EXPECT_EQ(do_quant_plane(nullptr, 0, c.record, 0, 0), -1);
  // A refused call must return before it writes anything.
  EXPECT_TRUE(std::all_of(c.coefs.begin(), c.coefs.end(), [](std::int16_t v) { return v == -99; }));
}

}  // namespace
}  // namespace qz
