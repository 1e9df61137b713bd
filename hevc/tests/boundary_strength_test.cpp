// Boundary strengths from hand-built CTU records: intra and transform edges
// on the 8x8 grid, the motion comparison between prediction units, the
// no-filter bits, the average QP, and the borders that slices, tiles and
// slices without deblocking close or leave open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc/filters/boundary_strength.h"

namespace wqkhevc {
namespace {

constexpr int kPocOfL0[2] = {8, 4};

// A picture of CTUs side by side with its records, slices and owners.
struct Picture {
  LoopFilterPicture params;
  SliceTable slices;
  std::vector<CtuSyntax> syntax;
  std::vector<std::vector<PuMotionVectors>> motion;
  std::vector<CtuOwner> owners;
  std::vector<DeblockRecord> records;

  Picture(int log2Ctb, int columns, int rows) {
    params.log2CtbSize = log2Ctb;
    params.width = columns << log2Ctb;
    params.height = rows << log2Ctb;
    params.ctbColumns = columns;
    params.ctbRows = rows;
    const size_t n = static_cast<size_t>(columns) * rows;
    syntax.resize(n);
    motion.assign(n, std::vector<PuMotionVectors>(kMaxPusPerCtu));
    owners.assign(n, CtuOwner{0, 0, 1, 0, 0});
    records.resize(n);
    LoopFilterSlice slice;
    slice.valid = true;
    slice.sliceType = TZ7_SLICE_P;
    slice.referenceCount[0] = 2;
    slice.referencePoc[0][0] = kPocOfL0[0];
    slice.referencePoc[0][1] = kPocOfL0[1];
    slices.set(0, slice);
  }

  // Coding units are added in coding order.
  CuRecord& cu(int ctu, int x, int y, int log2Size, int predMode, int partMode = kPart2Nx2N, int qp = 30) {
    CtuSyntax& s = syntax[ctu];
    CuRecord& c = s.cu[s.cuCount++];
    c = CuRecord{};
    c.position = static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y);
    c.log2Size = static_cast<uint8_t>(log2Size);
    c.predMode = static_cast<uint8_t>(predMode);
    c.partMode = static_cast<uint8_t>(partMode);
    c.qpY = static_cast<int8_t>(qp);
    return c;
  }
  PuRecord& intraPu(int ctu, uint8_t flags = 0) {
    CtuSyntax& s = syntax[ctu];
    PuRecord& p = s.pu[s.puCount++];
    p = PuRecord{};
    p.flags = flags;
    return p;
  }
  // An AMVP PU of list 0 with its derived vector.
  PuRecord& interPu(int ctu, int refIdx, int mvx, int mvy) {
    CtuSyntax& s = syntax[ctu];
    const int index = s.puCount++;
    PuRecord& p = s.pu[index];
    p = PuRecord{};
    p.interPredIdc = kPredL0;
    p.refIdx[0] = static_cast<uint8_t>(refIdx);
    motion[ctu][index].mv[0] = static_cast<uint32_t>(static_cast<uint16_t>(mvx)) |
                               static_cast<uint32_t>(static_cast<uint16_t>(mvy)) << 16;
    return p;
  }
  void tu(int ctu, int depth, bool coded) {
    CtuSyntax& s = syntax[ctu];
    TuRecord& t = s.tu[s.tuCount++];
    t = TuRecord{};
    t.trafoDepth = static_cast<uint8_t>(depth);
    t.cbfLuma = coded ? static_cast<uint8_t>(1 << depth) : 0;
  }

  void compute() {
    StrengthRowBuffer rows;
    rows.resize(params);
    for (int y = 0; y < params.ctbRows; ++y) {
      BoundaryStrength strengths(params, slices, rows);
      for (int x = 0; x < params.ctbColumns; ++x) {
        const int i = y * params.ctbColumns + x;
        strengths.compute(StrengthInputs{&syntax[i], motion[i].data(), owners.data()}, x, y, records[i]);
      }
    }
  }

  // The strengths of a CTU's grid lines as text: one string per 4-sample
  // group, one character per grid line (vertical) or per group along the
  // line (horizontal), with the keep bits as letters: 'p', 'q', 'b' for bS 2.
  std::vector<std::string> lines(int ctu, bool vertical) const {
    const int units = params.ctbSize() / 4, grid = units / 2;
    std::vector<std::string> out;
    const DeblockRecord& r = records[ctu];
    for (int a = 0; a < (vertical ? units : grid); ++a) {
      std::string line;
      for (int b = 0; b < (vertical ? grid : units); ++b) {
        const uint8_t e = vertical ? r.vertical[a * grid + b] : r.horizontal[a * units + b];
        const int keep = e >> 2;
        line += keep == 0 ? static_cast<char>('0' + (e & 3)) : "?pqb"[keep];
      }
      out.push_back(line);
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST(BoundaryStrength, IntraEdgesOnTheGridGetTwo) {
  // Two 32x32 CTUs. The first: one intra CU whose transform tree splits
  // once, and the top-left 16x16 unit again into 8x8 units (edges at 8 on the
  // grid) and one 8x8 into 4x4 units (edges at 4, off the grid). The second:
  // four 16x16 intra CUs.
  Picture pic(5, 2, 1);
  pic.cu(0, 0, 0, 5, kPredIntra);
  pic.intraPu(0);
  for (int k = 0; k < 3; ++k) pic.tu(0, 2, false);  // 8x8 units 0..2 of the first 16x16
  for (int k = 0; k < 4; ++k) pic.tu(0, 3, false);  // the fourth 8x8 split into 4x4 units
  for (int k = 0; k < 3; ++k) pic.tu(0, 1, false);
  for (int k = 0; k < 4; ++k) {
    pic.cu(1, (k & 1) * 16, (k >> 1) * 16, 4, kPredIntra);
    pic.intraPu(1);
    pic.tu(1, 0, false);
  }
  pic.compute();
  // Left border of the picture and top border stay 0.
  EXPECT_EQ(pic.lines(0, true), (Lines{"0220", "0220", "0220", "0220", "0020", "0020", "0020", "0020"}));
  EXPECT_EQ(pic.lines(0, false), (Lines{"00000000", "22220000", "22222222", "00000000"}));
  EXPECT_EQ(pic.lines(1, true), (Lines(8, "2020")));
  EXPECT_EQ(pic.lines(1, false), (Lines{"00000000", "00000000", "22222222", "00000000"}));
  EXPECT_EQ(pic.records[0].notDeblocked, 0);
}

TEST(BoundaryStrength, InterEdgesCompareMotionAndCoefficients) {
  struct Case {
    const char* what;
    int refB;
    int mvx;
    int mvy;
    bool codedB;
    char expected;
  };
  const Case cases[] = {
      {"same picture, close vectors", 0, 3, -3, false, '0'},
      {"same picture, 4 apart horizontally", 0, 4, 0, false, '1'},
      {"same picture, 4 apart vertically", 0, 0, -4, false, '1'},
      {"another picture", 1, 0, 0, false, '1'},
      // The PU edge is no transform edge: coefficients do not count there.
      {"coefficients across a PU edge only", 0, 0, 0, true, '0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One 16x16 CTU: an Nx2N inter CU with one transform unit.
    Picture pic(4, 1, 1);
    pic.cu(0, 0, 0, 4, kPredInter, kPartNx2N);
    pic.interPu(0, 0, 0, 0);
    pic.interPu(0, c.refB, c.mvx, c.mvy);
    pic.tu(0, 0, c.codedB);
    pic.compute();
    EXPECT_EQ(pic.lines(0, true), (Lines(4, std::string("0") + c.expected)));
  }
}

TEST(BoundaryStrength, TransformEdgesWithCoefficientsGetOne) {
  // A 2Nx2N inter CU of 16x16, its transform tree split into four 8x8 units;
  // only the top-right one has luma coefficients.
  Picture pic(4, 1, 1);
  pic.cu(0, 0, 0, 4, kPredInter);
  pic.interPu(0, 0, 0, 0);
  for (int k = 0; k < 4; ++k) pic.tu(0, 1, k == 1);
  pic.compute();
  EXPECT_EQ(pic.lines(0, true), (Lines{"01", "01", "00", "00"}));
  EXPECT_EQ(pic.lines(0, false), (Lines{"0000", "0011"}));
}

TEST(BoundaryStrength, BiPredictionTriesBothPairings) {
  // Both sides refer twice to the same picture: crossed vectors still match.
  struct Case {
    int q0x, q1x;
    char expected;
  };
  for (const Case c : {Case{8, 0, '0'}, Case{0, 8, '0'}, Case{8, 8, '1'}}) {
    SCOPED_TRACE(testing::Message() << "Q vectors " << c.q0x << ", " << c.q1x);
    Picture pic(4, 1, 1);
    LoopFilterSlice b = *pic.slices.find(0);
    b.sliceType = TZ7_SLICE_B;
    b.referenceCount[1] = 1;
    b.referencePoc[1][0] = kPocOfL0[0];
    pic.slices.set(0, b);
    pic.cu(0, 0, 0, 4, kPredInter, kPart2NxN);
    for (int k = 0; k < 2; ++k) {
      PuRecord& pu = pic.interPu(0, 0, 0, 0);
      pu.interPredIdc = kPredBi;
      const int x1 = k == 0 ? 8 : c.q1x;
      const int x0 = k == 0 ? 0 : c.q0x;
      pic.motion[0][k].mv[0] = static_cast<uint32_t>(x0);
      pic.motion[0][k].mv[1] = static_cast<uint32_t>(x1);
    }
    pic.tu(0, 0, false);
    pic.compute();
    EXPECT_EQ(pic.lines(0, false)[1], std::string(4, c.expected));
  }
}

TEST(BoundaryStrength, MergedUnitsUseTheListsTheirCandidateGave) {
  // A B slice: the P side merged a list-0-only candidate (list 1 index
  // 0xFF), the Q side is an AMVP list 0 PU with the same vector: bS 0. When
  // the merge candidate was bi-predicted, the count differs: bS 1.
  for (const int refIdxL1 : {0xFF, 0}) {
    Picture pic(4, 1, 1);
    LoopFilterSlice b = *pic.slices.find(0);
    b.sliceType = TZ7_SLICE_B;
    b.referenceCount[1] = 1;
    b.referencePoc[1][0] = 16;
    pic.slices.set(0, b);
    pic.cu(0, 0, 0, 4, kPredInter, kPartNx2N);
    PuRecord& merged = pic.interPu(0, 0, 0, 0);
    merged.flags = kPuMerge;
    merged.refIdx[1] = static_cast<uint8_t>(refIdxL1);
    merged.interPredIdc = kPredBi;  // not read for merged units
    pic.interPu(0, 0, 0, 0);
    pic.tu(0, 0, false);
    pic.compute();
    EXPECT_EQ(pic.lines(0, true)[0], refIdxL1 == 0xFF ? "00" : "01");
  }
}

TEST(BoundaryStrength, AverageQpAndNoFilterBits) {
  Picture pic(4, 2, 1);
  pic.params.transquantBypassEnabled = true;
  pic.params.pcmLoopFilterDisabled = true;
  pic.cu(0, 0, 0, 4, kPredIntra, kPart2Nx2N, 30).flags = kCuTransquantBypass;
  pic.intraPu(0);
  pic.tu(0, 0, false);
  pic.cu(1, 0, 0, 4, kPredIntra, kPart2Nx2N, 33);
  pic.intraPu(1, kPuPcm);  // PCM: no transform unit record
  pic.compute();
  EXPECT_EQ(pic.lines(1, true), (Lines(4, "b0")));
  EXPECT_EQ(pic.records[1].qp[0], 32);
  // Without the PPS switch the CU flag means nothing to the filter.
  pic.params.transquantBypassEnabled = false;
  pic.compute();
  EXPECT_EQ(pic.lines(1, true), (Lines(4, "q0")));
}

TEST(BoundaryStrength, BordersBetweenSlicesAndTiles) {
  struct Case {
    const char* what;
    uint32_t rightAddress;  // the right CTU's slice address (0: the left one's slice)
    bool acrossSlices;
    bool otherTile;
    bool acrossTiles;
    bool leftDisabled;
    char expected;
  };
  const Case cases[] = {
      {"one slice", 0, false, false, true, false, '2'},
      {"new slice filtering across", 1, true, false, true, false, '2'},
      {"new slice closed to the left", 1, false, false, true, false, '0'},
      {"dependent segment of the same slice", 0, false, false, true, false, '2'},
      {"tile border, filtered across", 0, true, true, true, false, '2'},
      {"tile border, closed", 0, true, true, false, false, '0'},
      // The border belongs to the right CTU, whose slice deblocks.
      {"left slice without deblocking", 1, true, false, true, true, '2'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture pic(4, 2, 1);
    pic.params.acrossTiles = c.acrossTiles;
    LoopFilterSlice left = *pic.slices.find(0);
    left.deblockingDisabled = c.leftDisabled;
    pic.slices.set(0, left);
    LoopFilterSlice right = left;
    right.deblockingDisabled = false;
    right.sliceAddress = c.rightAddress;
    right.acrossSlices = c.acrossSlices;
    pic.slices.set(1, right);
    pic.owners[1].sliceId = 1;
    if (c.otherTile) pic.owners[1].tileId = 1;
    for (int ctu = 0; ctu < 2; ++ctu) {
      pic.cu(ctu, 0, 0, 4, kPredIntra);
      pic.intraPu(ctu);
      pic.tu(ctu, 0, false);
    }
    pic.compute();
    EXPECT_EQ(pic.lines(1, true), (Lines(4, std::string(1, c.expected) + "0")));
    EXPECT_EQ(pic.records[0].notDeblocked, c.leftDisabled ? 1 : 0);
  }
}

TEST(BoundaryStrength, TopBorderFollowsTheLowerCtusSlice) {
  // A slice closed to its top above an intra CTU: the top border stays 0.
  Picture pic(4, 1, 2);
  LoopFilterSlice lower = *pic.slices.find(0);
  lower.sliceAddress = 1;
  lower.acrossSlices = false;
  pic.slices.set(1, lower);
  pic.owners[1].sliceId = 1;
  for (int ctu = 0; ctu < 2; ++ctu) {
    pic.cu(ctu, 0, 0, 4, kPredIntra);
    pic.intraPu(ctu);
    pic.tu(ctu, 0, false);
  }
  pic.compute();
  EXPECT_EQ(pic.lines(1, false), (Lines{"0000", "0000"}));
  lower.acrossSlices = true;
  pic.slices.set(1, lower);
  pic.compute();
  EXPECT_EQ(pic.lines(1, false), (Lines{"2222", "0000"}));
}

TEST(BoundaryStrength, PSideOfAnotherSliceComparesPictures) {
  // Both sides use reference index 0 with the same vector, but the left
  // slice's RefPicList0[0] is another picture than the right one's.
  for (const bool samePicture : {true, false}) {
    Picture pic(4, 2, 1);
    LoopFilterSlice right = *pic.slices.find(0);
    right.sliceAddress = 1;
    right.acrossSlices = true;
    if (!samePicture) right.referencePoc[0][0] = 12;
    pic.slices.set(1, right);
    pic.owners[1].sliceId = 1;
    for (int ctu = 0; ctu < 2; ++ctu) {
      pic.cu(ctu, 0, 0, 4, kPredInter);
      pic.interPu(ctu, 0, 0, 0);
      pic.tu(ctu, 0, false);
    }
    pic.compute();
    EXPECT_EQ(pic.lines(1, true)[0], samePicture ? "00" : "10");
  }
}

TEST(BoundaryStrength, CtuWithoutAKnownSliceIsNotDeblocked) {
  Picture pic(4, 2, 1);
  pic.owners[1].sliceId = -1;
  for (int ctu = 0; ctu < 2; ++ctu) {
    pic.cu(ctu, 0, 0, 4, kPredIntra);
    pic.intraPu(ctu);
    pic.tu(ctu, 0, false);
  }
  pic.compute();
  EXPECT_EQ(pic.records[1].notDeblocked, 1);
  EXPECT_EQ(pic.lines(1, true), (Lines(4, "00")));
}

TEST(BoundaryStrength, SixtyFourSampleCtusFillBothAreas) {
  // Sixty-four 8x8 intra CUs: every grid line inside and the inner borders.
  Picture pic(6, 2, 2);
  for (int ctu = 0; ctu < 4; ++ctu) {
    for (int k = 0; k < 64; ++k) {
      // z-order of 8x8 blocks in a 64x64 CTU
      int x = 0, y = 0;
      for (int bit = 0; bit < 3; ++bit) {
        x |= ((k >> (2 * bit)) & 1) << bit;
        y |= ((k >> (2 * bit + 1)) & 1) << bit;
      }
      pic.cu(ctu, 8 * x, 8 * y, 3, kPredIntra);
      pic.intraPu(ctu);
      pic.tu(ctu, 0, false);
    }
  }
  pic.compute();
  EXPECT_EQ(pic.lines(3, true), (Lines(16, "22222222")));
  EXPECT_EQ(pic.lines(3, false), (Lines(8, "2222222222222222")));
  EXPECT_EQ(pic.lines(0, true), (Lines(16, "02222222")));
}

}  // namespace
}  // namespace wqkhevc
