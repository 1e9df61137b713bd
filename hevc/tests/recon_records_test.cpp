// The CTU reconstructor on records no conforming stream holds: it fails the
// CTU, says so through the picture, and leaves the coefficient storage zero
// for the next CTU. Also the tables a stream only reaches in corners: chroma
// QP mapping, scaling matrices predicted from other matrices, and which
// neighbours slices, tiles and z-order leave a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "hevc/recon/lcu_decoder.h"

namespace hevc_test {
namespace {

using namespace wqkhevc;

struct Fixture {
  tz7_Sps sps{};
  tz7_Pps pps{};
  SliceHeader header{};
  std::vector<uint8_t> planes[3];
  std::vector<uint8_t> cells;
  ReconPicture picture;
  std::vector<int16_t> levels = std::vector<int16_t>(3 * 4096, 7);
  CtuCoefficients coefficients{levels.data(), levels.data() + 4096, levels.data() + 2 * 4096};

  explicit Fixture(int chromaFormat = 1) {
    sps.width = 64;
    sps.height = 64;
    sps.bit_depth_luma = sps.bit_depth_chroma = 8;
    sps.log2_ctb = 5;
    sps.log2_min_cb = 3;
    sps.chroma_format_idc = static_cast<uint8_t>(chromaFormat);
    pps.num_tile_columns = pps.num_tile_rows = 1;
    pps.flags = TZ7_PPS_UNIFORM_SPACING;
    header.slice_type = TZ7_SLICE_I;
    for (auto& plane : planes) plane.assign(64 * 64, 0);
    for (int c = 0; c < 3; ++c) {
      picture.planes[c] = planes[c].data();
      picture.strides[c] = c == 0 ? 64 : 32;
    }
    cells.assign(8 * 8, 0);
    picture.cells = cells.data();
    picture.cellStride = 8;
  }
  bool levelsZero() const {
    return std::all_of(levels.begin(), levels.begin() + 1024, [](int16_t v) { return v == 0; }) &&
           std::all_of(levels.begin() + 4096, levels.begin() + 4096 + 256, [](int16_t v) { return v == 0; }) &&
           std::all_of(levels.begin() + 8192, levels.begin() + 8192 + 256, [](int16_t v) { return v == 0; });
  }
};

// One 32x32 intra CU with one transform unit, as a fresh CTU record.
CtuSyntax oneCu() {
  CtuSyntax s{};
  s.cuCount = s.puCount = s.tuCount = 1;
  s.cu[0].log2Size = 5;
  s.cu[0].predMode = kPredIntra;
  s.cu[0].qpY = 30;
  s.pu[0].intraModeY = 26;
  s.pu[0].intraModeC = kChromaModeSameAsLuma;
  s.tu[0].cbfLuma = 1;
  return s;
}

TEST(CtuRecords, BrokenRecordsFailTheCtuAndClearItsCoefficients) {
  struct Case {
    const char* name;
    void (*breakIt)(CtuSyntax&);
  };
  const Case cases[] = {
      // Depth 4 below a 32x32 CU would ask for 2x2 transforms.
      {"transform tree below 4x4", [](CtuSyntax& s) { s.tu[0].trafoDepth = 4; }},
      {"transform records run out", [](CtuSyntax& s) { s.tu[0].trafoDepth = 1; }},
      {"CU beyond the CTU", [](CtuSyntax& s) { s.cu[0].position = 16u << 16; }},
      {"CU larger than the CTB", [](CtuSyntax& s) { s.cu[0].log2Size = 6; }},
      {"intra mode out of range", [](CtuSyntax& s) { s.pu[0].intraModeY = 40; }},
      {"CU count past the record", [](CtuSyntax& s) { s.cuCount = kMaxCusPerCtu + 1; }},
      {"inter CU", [](CtuSyntax& s) { s.cu[0].predMode = kPredInter; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    LcuDecoder<uint8_t> decoder;
    decoder.startPicture(&f.picture);
    ASSERT_TRUE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr));
    CtuSyntax good = oneCu();
    EXPECT_TRUE(decoder.decodeCtu(0, 0, good, f.coefficients));
    EXPECT_FALSE(f.picture.failed());
    std::fill(f.levels.begin(), f.levels.end(), int16_t{5});
    CtuSyntax broken = oneCu();
    c.breakIt(broken);
    EXPECT_FALSE(decoder.decodeCtu(1, 0, broken, f.coefficients));
    EXPECT_EQ(f.picture.failedCtus.load(), 1u);
    EXPECT_TRUE(f.levelsZero());
  }
}

TEST(CtuRecords, SuccessLeavesTheConsumedCoefficientsZero) {
  Fixture f;
  std::fill(f.levels.begin(), f.levels.end(), int16_t{0});
  std::fill_n(f.levels.begin(), 1024, int16_t{3});
  LcuDecoder<uint8_t> decoder;
  decoder.startPicture(&f.picture);
  ASSERT_TRUE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr));
  CtuSyntax s = oneCu();
  EXPECT_TRUE(decoder.decodeCtu(0, 0, s, f.coefficients));
  EXPECT_TRUE(f.levelsZero());
}

TEST(CtuRecords, SlicesOfToolsNotReconstructedAreRefused) {
  struct Case {
    const char* name;
    void (*change)(Fixture&);
    bool eightBitDecoder;
  };
  const Case cases[] = {
      {"4:4:4", [](Fixture& f) { f.sps.chroma_format_idc = 3; }, true},
      {"implicit RDPCM", [](Fixture& f) { f.sps.range_flags = TZ7_SPS_IMPLICIT_RDPCM; }, true},
      {"extended precision", [](Fixture& f) { f.sps.range_flags = TZ7_SPS_EXTENDED_PRECISION; }, true},
      {"cross-component prediction", [](Fixture& f) { f.pps.range.flags = TZ7_PPS_CROSS_COMPONENT_PREDICTION; },
       true},
      {"10-bit slice on 8-bit planes", [](Fixture& f) { f.sps.bit_depth_luma = 10; }, true},
      {"8-bit slice on 16-bit planes", [](Fixture&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.change(f);
    CtuSyntax s = oneCu();
    if (c.eightBitDecoder) {
      LcuDecoder<uint8_t> decoder;
      decoder.startPicture(&f.picture);
      EXPECT_FALSE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr));
      EXPECT_FALSE(decoder.decodeCtu(0, 0, s, f.coefficients));
    } else {
      LcuDecoder<uint16_t> decoder;
      decoder.startPicture(&f.picture);
      EXPECT_FALSE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr));
      EXPECT_FALSE(decoder.decodeCtu(0, 0, s, f.coefficients));
    }
    EXPECT_TRUE(f.picture.failed());
  }
}

// A P slice over the fixture's picture whose one reference is a flat
// picture: luma 100, chroma 50.
struct InterFixture : Fixture {
  std::vector<uint8_t> reference[3];
  std::vector<NeighbourPu> grid = std::vector<NeighbourPu>(ReconPicture::motionGridCells(64, 64));
  std::vector<MotionRecord> field = std::vector<MotionRecord>(16);
  std::vector<MotionRecord> referenceField = std::vector<MotionRecord>(16);
  ReconReferences references;
  std::vector<uint32_t> motionBlock = std::vector<uint32_t>(2 * kMaxPusPerCtu, 0xDEADBEEF);

  InterFixture() {
    header.slice_type = TZ7_SLICE_P;
    header.num_ref_idx_l0_active = 1;
    sps.flags = TZ7_SPS_TEMPORAL_MVP;
    for (int c = 0; c < 3; ++c) {
      reference[c].assign(64 * 64, c == 0 ? 100 : 50);
      references.list[0][0].planes[c] = reference[c].data();
      references.list[0][0].strides[c] = c == 0 ? 64 : 32;
    }
    references.list[0][0].poc = 0;
    references.list[0][0].motion = {referenceField.data(), 64, 64};
    references.count[0] = 1;
    references.currentPoc = 1;
    picture.motionGrid = grid.data();
    picture.motion = {field.data(), 64, 64};
  }
};

// One 32x32 inter CU; skipped (merge candidate 0) unless changed.
CtuSyntax oneInterCu() {
  CtuSyntax s{};
  s.cuCount = s.puCount = s.tuCount = 1;
  s.cu[0].log2Size = 5;
  s.cu[0].predMode = kPredSkip;
  s.cu[0].qpY = 30;
  s.pu[0].flags = kPuMerge;
  return s;
}

TEST(InterRecords, SlicesWithoutUsableReferencesAreRefused) {
  struct Case {
    const char* name;
    void (*change)(InterFixture&);
    bool accepted;
  };
  const Case cases[] = {
      {"complete", [](InterFixture&) {}, true},
      {"no references", [](InterFixture& f) { f.references.count[0] = 0; }, false},
      {"an entry without planes", [](InterFixture& f) { f.references.list[0][0].planes[2] = nullptr; }, false},
      {"a luma stride narrower than the picture", [](InterFixture& f) { f.references.list[0][0].strides[0] = 48; },
       false},
      {"a chroma stride narrower than the picture", [](InterFixture& f) { f.references.list[0][0].strides[1] = 16; },
       false},
      {"more active entries than references", [](InterFixture& f) { f.header.num_ref_idx_l0_active = 2; }, false},
      {"collocated entry beyond the list",
       [](InterFixture& f) {
         f.header.flags |= TZ7_SLICE_TEMPORAL_MVP;
         f.header.collocated_ref_idx = 1;
       },
       false},
      {"picture without a motion grid", [](InterFixture& f) { f.picture.motionGrid = nullptr; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterFixture f;
    c.change(f);
    LcuDecoder<uint8_t> decoder;
    decoder.startPicture(&f.picture);
    EXPECT_EQ(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr, &f.references), c.accepted);
  }
  InterFixture f;
  LcuDecoder<uint8_t> decoder;
  decoder.startPicture(&f.picture);
  EXPECT_FALSE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr));  // P slice, no references given
}

// A skipped CU takes its merge candidate's motion (here the zero vector to
// reference 0), writes the reference indices back, the vectors into the
// motion block and the picture's motion field, and copies the reference.
TEST(InterRecords, SkippedCuCopiesItsReferenceAndRecordsItsMotion) {
  InterFixture f;
  LcuDecoder<uint8_t> decoder;
  decoder.startPicture(&f.picture);
  ASSERT_TRUE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr, &f.references));
  CtuSyntax s = oneInterCu();
  s.pu[0].refIdx[0] = s.pu[0].refIdx[1] = 7;
  EXPECT_TRUE(decoder.decodeCtu(0, 0, s, f.coefficients, f.motionBlock.data()));
  EXPECT_EQ(s.pu[0].refIdx[0], 0);
  EXPECT_EQ(s.pu[0].refIdx[1], 0xFF);
  EXPECT_EQ(f.motionBlock[0], 0u);
  EXPECT_EQ(f.motionBlock[1], 0u);
  EXPECT_EQ(f.planes[0][31 * 64 + 31], 100);
  EXPECT_EQ(f.planes[0][32], 0);  // the CTU's second CU column is not touched
  EXPECT_EQ(f.planes[1][15 * 32 + 15], 50);
  EXPECT_EQ(f.cells[0] & kCellIntra, 0);
  EXPECT_EQ(f.field[0].list[0].flags, MotionListEntry::kUsed);
  EXPECT_EQ(f.field[0].list[0].pocDistance, 1);
  EXPECT_EQ(f.field[0].list[1].flags, 0);
}

// An 8x8 CU split into two 4x8 merge PUs beside an 8x8 CU moved by (4, 0):
// the second PU may not take its left neighbour (the first PU), and finds
// no other, unless a parallel merge level of 8 gives both PUs the CU's
// one merge list, whose left neighbour is the moved CU.
TEST(InterRecords, ParallelMergeLevelSharesTheCuMergeList) {
  for (const int level : {2, 3}) {
    SCOPED_TRACE(level);
    InterFixture f;
    f.pps.log2_parallel_merge_level = level;
    LcuDecoder<uint8_t> decoder;
    decoder.startPicture(&f.picture);
    ASSERT_TRUE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr, &f.references));
    CtuSyntax s{};
    s.cuCount = 2;
    s.puCount = 3;
    s.tuCount = 2;
    for (int i = 0; i < 2; ++i) {
      s.cu[i].log2Size = 3;
      s.cu[i].predMode = kPredInter;
      s.cu[i].qpY = 30;
    }
    s.cu[1].position = 8u << 16;
    s.cu[1].partMode = kPartNx2N;
    s.pu[0].mvd[0][0] = 4;  // AMVP, zero predictor: the vector is the difference
    s.pu[1].flags = s.pu[2].flags = kPuMerge;
    EXPECT_TRUE(decoder.decodeCtu(0, 0, s, f.coefficients, f.motionBlock.data()));
    EXPECT_EQ(f.motionBlock[0], packMv(4, 0));
    EXPECT_EQ(f.motionBlock[2], packMv(4, 0));
    EXPECT_EQ(f.motionBlock[4], level == 3 ? packMv(4, 0) : 0u);
  }
}

TEST(InterRecords, BrokenRecordsFailTheCtu) {
  struct Case {
    const char* name;
    void (*breakIt)(CtuSyntax&);
  };
  const Case cases[] = {
      {"reference index beyond the list",
       [](CtuSyntax& s) {
         s.cu[0].predMode = kPredInter;
         s.pu[0].flags = 0;
         s.pu[0].refIdx[0] = 1;
       }},
      {"part mode out of range", [](CtuSyntax& s) { s.cu[0].partMode = 8; }},
      {"prediction records run out", [](CtuSyntax& s) { s.cu[0].partMode = kPart2NxN; }},
      {"residual in a 64x64 transform", [](CtuSyntax& s) { s.tu[0].cbfLuma = 1, s.cu[0].log2Size = 6; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterFixture f;
    f.sps.log2_ctb = 6;
    LcuDecoder<uint8_t> decoder;
    decoder.startPicture(&f.picture);
    ASSERT_TRUE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr, &f.references));
    CtuSyntax broken = oneInterCu();
    c.breakIt(broken);
    EXPECT_FALSE(decoder.decodeCtu(0, 0, broken, f.coefficients, nullptr));
    EXPECT_EQ(f.picture.failedCtus.load(), 1u);
    EXPECT_TRUE(f.levelsZero());
  }
  // The read-only form reconstructs no inter CU.
  InterFixture f;
  LcuDecoder<uint8_t> decoder;
  decoder.startPicture(&f.picture);
  ASSERT_TRUE(decoder.startSlice(f.sps, f.pps, f.header, 0, nullptr, &f.references));
  const CtuSyntax readOnly = oneInterCu();
  EXPECT_FALSE(decoder.decodeCtu(0, 0, readOnly, f.coefficients));
}

TEST(ChromaQp, MappingDependsOnTheChromaFormat) {
  struct Case {
    int chromaArrayType;
    int qPi;
    int qpC;
  };
  const Case cases[] = {{1, 29, 29}, {1, 34, 33}, {1, 42, 37}, {1, 43, 37}, {1, 57, 51}, {1, -12, -12},
                        {2, 34, 34}, {2, 57, 51}, {2, -24, -24}};
  for (const Case& c : cases) {
    EXPECT_EQ(QuantState::chromaQp(c.chromaArrayType, c.qPi), c.qpC) << c.chromaArrayType << " " << c.qPi;
  }
}

TEST(ScalingMatrixBuild, PredictedMatricesShareListAndDcOfTheirReference) {
  ScalingListData lists{};
  // 16x16 intra Y coded with DC 40 and a ramp; Cr predicted from it (delta
  // 2), Cb default. 32x32 inter predicted from 32x32 intra (delta 1), which
  // is coded with DC 9.
  lists.predModeBits[2] = 1 << 0;
  lists.predModeBits[3] = 1 << 0;
  lists.dc[0][0] = 40;
  lists.dc[1][0] = 9;
  lists.predMatrixIdDelta[2][2] = 2;
  lists.predMatrixIdDelta[3][1] = 1;
  uint8_t* coded16 = lists.coded;  // no 4x4 or 8x8 lists are coded
  for (int i = 0; i < 64; ++i) coded16[i] = static_cast<uint8_t>(10 + i);
  for (int i = 0; i < 64; ++i) coded16[64 + i] = static_cast<uint8_t>(100 - i);
  auto matrix = std::make_unique<ScalingMatrix>();
  matrix->build(lists);
  for (int rem = 0; rem < 6; ++rem) {
    const uint16_t* y16 = matrix->factors(2, rem, 0);
    const uint16_t* cr16 = matrix->factors(2, rem, 2);
    EXPECT_TRUE(std::equal(y16, y16 + 256, cr16));
    EXPECT_EQ(y16[0], 40 * kLevelScale[rem]);
    // Diagonal order: the second coded entry sits at (0, 1), upsampled by 2.
    EXPECT_EQ(y16[2 * 16 + 0], 11 * kLevelScale[rem]);
    EXPECT_EQ(y16[2 * 16 + 1], 11 * kLevelScale[rem]);
    EXPECT_EQ(matrix->factors(2, rem, 1)[0], 16 * kLevelScale[rem]);  // default DC
    const uint16_t* intra32 = matrix->factors(3, rem, 0);
    const uint16_t* inter32 = matrix->factors(3, rem, 3);
    EXPECT_TRUE(std::equal(intra32, intra32 + 1024, inter32));
    EXPECT_EQ(inter32[0], 9 * kLevelScale[rem]);
    EXPECT_EQ(matrix->factors(3, rem, 2), intra32);  // 32x32 chroma shares luma
  }
}

// Which CTBs around a CTU its blocks may read, by slice start and tiles.
TEST(NeighbourAvailability, FollowsSliceStartsTilesAndZOrder) {
  tz7_Sps sps{};
  sps.width = 6 * 16;
  sps.height = 4 * 16;
  sps.log2_ctb = 4;
  tz7_Pps pps{};
  pps.num_tile_columns = pps.num_tile_rows = 1;
  pps.flags = TZ7_PPS_UNIFORM_SPACING;
  NeighbourMap map;
  // From the top-left sample of CTB (x, y): the sample next to it in the
  // CTB at (dx, dy) from it.
  const auto sees = [&](int x, int y, int dx, int dy) {
    map.startCtu(x, y);
    return map.available(x * 16, y * 16, x * 16 + (dx < 0 ? -1 : dx * 16), y * 16 + (dy < 0 ? -1 : 0));
  };

  // One tile; the slice starts at CTB (3, 1).
  map.setGeometry(sps, pps);
  map.setSliceStart(1 * 6 + 3);
  EXPECT_FALSE(sees(3, 1, -1, 0));  // left: the slice before
  EXPECT_FALSE(sees(3, 1, 0, -1));  // above
  EXPECT_FALSE(sees(3, 1, 1, -1));  // above-right
  EXPECT_TRUE(sees(4, 1, -1, 0));   // left: the slice's first CTB
  EXPECT_TRUE(sees(3, 2, 0, -1));   // below the slice start: above usable
  EXPECT_TRUE(sees(3, 2, 1, -1));   // and above-right
  EXPECT_FALSE(sees(3, 2, -1, -1)); // but not above-left
  EXPECT_FALSE(sees(2, 2, 0, -1));  // one to the left: no above
  EXPECT_TRUE(sees(2, 2, 1, -1));   // its above-right is the slice's first
  EXPECT_FALSE(sees(5, 2, 1, -1));  // the picture's right edge

  // Two tile columns of three CTBs and two rows of two; one slice.
  pps.flags = TZ7_PPS_UNIFORM_SPACING | TZ7_PPS_TILES;
  pps.num_tile_columns = 2;
  pps.num_tile_rows = 2;
  map.setGeometry(sps, pps);
  map.setSliceStart(0);
  EXPECT_FALSE(sees(3, 1, -1, 0));  // left is the other tile column
  EXPECT_TRUE(sees(4, 1, -1, 0));
  EXPECT_FALSE(sees(2, 1, 1, -1));  // above-right is the other tile
  EXPECT_TRUE(sees(1, 1, 1, -1));
  EXPECT_FALSE(sees(1, 2, 0, -1));  // above is the tile row before
  EXPECT_TRUE(sees(1, 3, 0, -1));

  // Inside a CTB z-order decides; below it and to its right nothing is
  // decoded yet.
  map.startCtu(1, 1);
  EXPECT_TRUE(map.available(24, 16, 23, 20));   // a 4x4 at the second 8x8: below-left in the first
  EXPECT_FALSE(map.available(24, 16, 23, 24));  // the second 8x8: below-left is the third
  EXPECT_FALSE(map.available(24, 24, 23, 32));  // the fourth 8x8: below-left is the CTB below
  EXPECT_TRUE(map.available(16, 24, 24, 23));   // the third's above-right: the second
  EXPECT_FALSE(map.available(24, 24, 32, 23));  // the fourth's above-right: the CTB to the right
  EXPECT_FALSE(map.available(20, 20, 24, 19));  // a fourth 4x4's above-right comes later
}

}  // namespace
}  // namespace hevc_test
