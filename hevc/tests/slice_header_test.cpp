// Slice segment headers made by the test writer with what x265 never
// writes (tiles, long-term pictures, list modification, dependent segments,
// weights, entry points) read back as written.
#include <gtest/gtest.h>

#include <vector>

#include "hevc/syntax/tile_layout.h"
#include "hevc/tests/syntax_harness.h"
#include "hevc/tests/syntax_writer.h"

namespace hevc_test {
namespace {

using wqkhevc::TileLayout;

// Both extension flags must be set for the PPS range extension to be written at all. The one-entry
// list is what makes cu_chroma_qp_offset_enabled_flag part of the slice header, so a test that
// sets that slice flag needs this PPS.
void ppsRangeExtensionWithChromaList(PpsSyntax& p) {
  p.pps_extension_present_flag = true;
  p.pps_range_extension_flag = true;
  p.chroma_qp_offset_list_enabled_flag = true;
  p.chroma_qp_offset_list = {{1, -1}};
}

// One stream checks three stages in turn: the entry points of the slice, the tile sizes kept in
// the PPS, and the layout computed from PPS and SPS. The later steps change the same stream, so
// their order matters.
TEST(SliceHeader, TilesCarryEntryPointsAndTheirLayout) {
  TestStream s = pSliceStream();
  s.sps.pic_width_in_luma_samples = 256;  // 16 x 8 CTBs
  s.sps.pic_height_in_luma_samples = 128;
  s.pps.tiles_enabled_flag = true;
  s.pps.num_tile_columns_minus1 = 2;
  s.pps.num_tile_rows_minus1 = 1;
  s.pps.uniform_spacing_flag = false;
  // Sizes are coded minus one and the last column and row are left out. Columns are 3, 5 and the
  // remaining 16 - 8 = 8 CTBs wide, starting at 0, 3 and 8; rows are 3 and 8 - 3 = 5 high,
  // starting at 0 and 3.
  s.pps.column_width_minus1 = {2, 4};
  s.pps.row_height_minus1 = {2};
  s.pps.loop_filter_across_tiles_enabled_flag = false;
  // Offsets take 10 bits each, so 1023 is the largest that can be written. Read back plus one it
  // is 1024, which no longer fits in those 10 bits.
  s.slice.offset_len_minus1 = 9;
  s.slice.entry_point_offset_minus1 = {100, 200, 300, 400, 1023};
  // The harness is kept in the test, rather than using readSlice, because the parsed PPS and SPS
  // are looked up in its store further down.
  SyntaxHarness h;
  ASSERT_EQ(h.putAll({writeVps(s.vps), writeSps(s.sps), writePps(s.pps)}), HEVC_OK);
  const SliceResult r = h.slice(writeSlice(s.slice, s.sps, s.pps));
  ASSERT_EQ(r.code, HEVC_OK);
  EXPECT_EQ(r.header.num_entry_points, 5);
  EXPECT_EQ(r.entryPoints, (std::vector<uint64_t>{101, 201, 301, 401, 1024}));

  const tz7_Pps& pps = *h.store().ppsAt(0);
  EXPECT_EQ(pps.num_tile_columns, 3);
  EXPECT_EQ(pps.num_tile_rows, 2);
  EXPECT_EQ(pps.column_width[0], 3);
  EXPECT_EQ(pps.column_width[1], 5);
  EXPECT_EQ(pps.row_height[0], 3);
  EXPECT_FALSE(pps.flags & TZ7_PPS_UNIFORM_SPACING);
  EXPECT_FALSE(pps.flags & TZ7_PPS_LOOP_FILTER_ACROSS_TILES);

  // Tiles count row by row: 0 to 2 on top, 3 to 5 below. Tile 5 is therefore the third column of
  // the second row, and its first CTB is 3 * 16 + 8 = 56 in picture raster order.
  const TileLayout layout = TileLayout::of(pps, *h.store().spsAt(0));
  EXPECT_EQ(layout.tiles(), 6);
  const wqkhevc::TileBounds last = layout.tileBounds(5);
  EXPECT_EQ(last.firstColumn, 8);
  EXPECT_EQ(last.endColumn, 16);
  EXPECT_EQ(last.firstRow, 3);
  EXPECT_EQ(last.endRow, 8);
  EXPECT_EQ(last.firstCtb, 3 * 16 + 8);
  // Column 7 is the last one of the middle tile column (3 to 7) and row 2 the last one of the
  // upper tile row, so an end bound that is off by one would give another tile.
  EXPECT_EQ(layout.tileIndexAt(2 * 16 + 7), 1);  // row 2, column 7
  EXPECT_EQ(layout.tileIndexAt(7 * 16 + 2), 3);
  // CTB 51 is row 3, column 3, the corner of tile 4; its right neighbour lies in the same tile but
  // does not start it.
  EXPECT_TRUE(layout.isTileStart(3 * 16 + 3));
  EXPECT_FALSE(layout.isTileStart(3 * 16 + 4));
  // tileBoundsAt takes a CTB address where tileBounds takes a tile index. CTB 17 is row 1, column
  // 1, inside tile 0; taken as a tile index, 17 would be out of range.
  EXPECT_EQ(layout.tileBoundsAt(17).firstCtb, 0);

  // Six tiles leave room for five entry points after the first tile, and
  // with wavefronts as well for one per CTB row of each tile column.
  s.slice.entry_point_offset_minus1.push_back(1);
  EXPECT_EQ(readSlice(s).code, -917);
  s.pps.entropy_coding_sync_enabled_flag = true;
  // Eight CTB rows in each of three tile columns make 24 substreams. The first needs no entry
  // point, so 23 are accepted and the 24th, pushed next, is refused.
  s.slice.entry_point_offset_minus1 = std::vector<uint64_t>(8 * 3 - 1, 5);
  EXPECT_EQ(readSlice(s).code, HEVC_OK);
  s.slice.entry_point_offset_minus1.push_back(5);
  EXPECT_EQ(readSlice(s).code, -917);
}

// The layout is set up directly from CTB counts, without parameter sets, which lets the test reach
// sizes and indexes that must throw.
TEST(SliceHeader, UniformTilesSplitThePictureEvenly) {
  TileLayout layout;
  // Each boundary is the tile number times the size, divided and rounded down: 10 / 3 = 3, 20 / 3
  // = 6, 30 / 3 = 10. The widths are 3, 3 and 4, and the five rows split into 2 and 3.
  layout.initUniform(3, 2, 10, 5);
  EXPECT_EQ(layout.tileBounds(0).endColumn, 3);
  EXPECT_EQ(layout.tileBounds(1).endColumn, 6);
  EXPECT_EQ(layout.tileBounds(2).endColumn, 10);
  EXPECT_EQ(layout.tileBounds(3).endRow, 5);
  EXPECT_EQ(layout.tileBounds(0).endRow, 2);
  EXPECT_EQ(layout.tileIndexAt(2 * 10 + 9), 5);
  // Six tiles have indexes 0 to 5, so 6 is the first one out of range.
  EXPECT_THROW(layout.tileBounds(6), wqkhevc::CorruptedBitstreamExpt);
  // Eleven columns over ten CTBs would leave at least one column empty.
  EXPECT_THROW(layout.initUniform(11, 1, 10, 5), wqkhevc::CorruptedBitstreamExpt);
  // Only two of the three widths are given, the last being what remains. 4 + 6 already uses all
  // ten CTBs, so nothing is left for the third column. A single tile row needs no heights, hence
  // the null pointer.
  const uint16_t widths[] = {4, 6};
  EXPECT_THROW(layout.initExplicit(3, 1, 10, 5, widths, nullptr), wqkhevc::CorruptedBitstreamExpt);
}

// Long-term pictures named by an SPS index come first in the header's arrays, followed by those
// the slice spells out. The masks and arrays share that one numbering: entries 0 and 1 are from
// the SPS, 2 and 3 from the slice.
TEST(SliceHeader, LongTermPicturesFromTheSpsAndTheSlice) {
  TestStream s = pSliceStream();
  // Nine bits hold values up to 511, which the LSBs of 300 used below need; eight bits would stop
  // at 255.
  s.sps.log2_max_pic_order_cnt_lsb_minus4 = 5;  // 9-bit POC LSBs
  s.sps.sps_max_dec_pic_buffering_minus1 = {6};
  s.sps.long_term_ref_pics_present_flag = true;
  s.sps.long_term_ref_pics = {{100, true}, {200, false}, {300, true}};
  s.slice.num_long_term_sps = 2;
  // Fields are the SPS candidate index, the POC LSBs, the used flag and the optional MSB cycle.
  // The first two entries count only by index and cycle, since LSBs and used flag come from the
  // candidate: index 2 is in use, index 1 is not.
  s.slice.long_term = {
      {2, 0, false, std::nullopt},
      {1, 0, false, 7},
      {0, 300, true, 3},
      {0, 45, false, std::nullopt},
  };
  const SliceResult r = readSlice(s);
  ASSERT_EQ(r.code, HEVC_OK);
  const SliceHeader& h = r.header;
  EXPECT_EQ(h.num_long_term_sps, 2);
  EXPECT_EQ(h.num_long_term_pics, 2);
  EXPECT_EQ(h.lt_idx_sps[0], 2);
  EXPECT_EQ(h.lt_idx_sps[1], 1);
  EXPECT_EQ(h.poc_lsb_lt[2], 300);
  EXPECT_EQ(h.poc_lsb_lt[3], 45);
  // SPS candidates bring their own used flags.
  EXPECT_EQ(h.lt_used, 0b0101);
  // Bit i belongs to entry i, so the cycles given for entries 1 and 2 set the two middle bits.
  EXPECT_EQ(h.lt_msb_present, 0b0110);
  EXPECT_EQ(h.delta_poc_msb_cycle_lt[1], 7);
  // Entry 2 is the first one coded in the slice, and its cycle stays 3: the 7 of the SPS entry
  // before it is not added.
  EXPECT_EQ(h.delta_poc_msb_cycle_lt[2], 3);
  // Long-term entries 0 and 2 are in use, and the short-term set that pSliceStream provides adds
  // one more.
  EXPECT_EQ(wqkhevc::HeaderParser::numPicTotalCurr(h), 3);
}

TEST(SliceHeader, ReferenceListModificationIndexesThePicturesInUse) {
  TestStream s = pSliceStream();
  s.sps.sps_max_dec_pic_buffering_minus1 = {6};
  s.sps.long_term_ref_pics_present_flag = true;
  s.pps.lists_modification_present_flag = true;
  s.slice.slice_type = 0;
  // Three short-term pictures and one long-term picture make four in use, so list entries may run
  // from 0 to 3 and take two bits each. Entry 3 in both lists tests the upper end.
  s.slice.st_ref_pic_set = explicitRps({-1, -2, 1});
  s.slice.long_term = {{0, 7, true, std::nullopt}};
  s.slice.num_ref_idx_active_override_flag = true;
  s.slice.num_ref_idx_l0_active_minus1 = 2;
  s.slice.num_ref_idx_l1_active_minus1 = 1;
  s.slice.list_entry_l0 = std::vector<uint32_t>{3, 0, 2};
  s.slice.list_entry_l1 = std::vector<uint32_t>{1, 3};
  const SliceResult r = readSlice(s);
  ASSERT_EQ(r.code, HEVC_OK);
  const SliceHeader& h = r.header;
  EXPECT_EQ(h.num_ref_idx_l0_active, 3);
  EXPECT_EQ(h.num_ref_idx_l1_active, 2);
  EXPECT_TRUE(h.flags & TZ7_SLICE_LIST_MODIFICATION_L0);
  EXPECT_TRUE(h.flags & TZ7_SLICE_LIST_MODIFICATION_L1);
  EXPECT_EQ(h.list_entry_l0[0], 3);
  EXPECT_EQ(h.list_entry_l0[1], 0);
  EXPECT_EQ(h.list_entry_l0[2], 2);
  EXPECT_EQ(h.list_entry_l1[0], 1);
  EXPECT_EQ(h.list_entry_l1[1], 3);

  // One picture in use: no modification is coded.
  s.slice.st_ref_pic_set = explicitRps({-1});
  // With the long-term picture gone only the picture at -1 remains. An index into a single picture
  // carries no information, so the PPS flag alone does not put the modification syntax into the
  // header.
  s.slice.long_term.clear();
  s.slice.list_entry_l0.reset();
  s.slice.list_entry_l1.reset();
  s.slice.num_ref_idx_l0_active_minus1 = 0;
  s.slice.num_ref_idx_l1_active_minus1 = 0;
  const SliceResult single = readSlice(s);
  ASSERT_EQ(single.code, HEVC_OK);
  EXPECT_FALSE(single.header.flags & (TZ7_SLICE_LIST_MODIFICATION_L0 | TZ7_SLICE_LIST_MODIFICATION_L1));
}

// A dependent segment reads its address and entry points only; the rest of
// its header stays 0 and comes from the segment before it.
TEST(SliceHeader, ADependentSegmentReadsOnlyItsAddressAndEntryPoints) {
  // The stream still holds a full set of independent fields. They have no effect while the
  // dependent flag is set and show up once it is cleared below.
  TestStream s = pSliceStream();
  s.pps.dependent_slice_segments_enabled_flag = true;
  s.pps.entropy_coding_sync_enabled_flag = true;
  // The extension bytes follow the entry points and have to be skipped by their coded length for
  // the header to end in the right place.
  s.pps.slice_segment_header_extension_present_flag = true;
  s.slice.first_slice_segment_in_pic_flag = false;
  s.slice.dependent_slice_segment_flag = true;
  s.slice.slice_segment_address = 6;
  s.slice.entry_point_offset_minus1 = {40, 50};
  s.slice.slice_segment_header_extension_data = {1, 2, 3};
  const SliceResult r = readSlice(s);
  ASSERT_EQ(r.code, HEVC_OK);
  const SliceHeader& h = r.header;
  // Comparing the whole word, not one bit, shows that no default or inferred flag is set for a
  // dependent segment.
  EXPECT_EQ(h.flags, TZ7_SLICE_DEPENDENT);
  EXPECT_EQ(h.segment_address, 6u);
  EXPECT_EQ(h.slice_type, 0u);
  EXPECT_EQ(h.slice_qp, 0);
  EXPECT_EQ(h.rps.num_negative, 0);
  EXPECT_EQ(r.entryPoints, (std::vector<uint64_t>{41, 51}));

  // The independent segment before it, with the same PPS.
  s.slice.dependent_slice_segment_flag = false;
  const SliceResult independent = readSlice(s);
  ASSERT_EQ(independent.code, HEVC_OK);
  EXPECT_EQ(independent.header.slice_type, 1u);
  EXPECT_EQ(independent.header.slice_qp, 26);
}

// Weights for two list 0 references: the first has luma, Cb and Cr pairs of weight delta and
// offset, the second has none. The chroma denominator is coded relative to luma, 6 - 1 = 5. A
// slice using this table must have two active list 0 entries.
PredWeightSyntax threeWeights() {
  PredWeightSyntax t;
  t.luma_log2_weight_denom = 6;
  t.delta_chroma_log2_weight_denom = -1;
  t.l0 = {WeightSyntax{std::pair<int64_t, int64_t>{3, -20},
                       std::vector<std::pair<int64_t, int64_t>>{{-2, 10}, {4, -7}}},
          WeightSyntax{}};
  return t;
}

// Luma weight is 2^6 + 3 = 67 on 64, kept as 134 on 128; Cr is 36 on 32, kept as 144. At 10 bits
// an ordinary offset is multiplied by 4, so -20 becomes -80. With high precision it is already in
// sample units and stays -20, while Cb becomes 512 + 10 - (512 * 30 >> 5) = 42.
TEST(SliceHeader, WeightsAreKeptOnADenominatorOf128AndOffsetsAtTheBitDepth) {
  const struct {
    const char* name;
    uint64_t bitDepthMinus8;
    bool highPrecision;
    PredWeight first;
  } cases[] = {
      // ChromaWeight 2^5 - 2 = 30 on 32, offset 128 + 10 - (128 * 30 >> 5).
      {"8 bits", 0, false, {134, -20, 120, 18, 144, -23}},
      {"10 bits", 2, false, {134, -80, 120, 72, 144, -92}},
      // With high precision offsets the half range grows instead.
      {"10 bits, high precision", 2, true, {134, -20, 120, 42, 144, -71}},
  };
  for (const auto& c : cases) {
    TestStream s = pSliceStream();
    s.sps.bit_depth_luma_minus8 = c.bitDepthMinus8;
    s.sps.bit_depth_chroma_minus8 = c.bitDepthMinus8;
    if (c.highPrecision) {
      s.sps.sps_extension_present_flag = true;
      s.sps.sps_range_extension_flag = true;
      s.sps.range_extension_flags = TZ7_SPS_HIGH_PRECISION_OFFSETS;
    }
    s.pps.weighted_pred_flag = true;
    s.slice.num_ref_idx_active_override_flag = true;
    s.slice.num_ref_idx_l0_active_minus1 = 1;
    s.slice.st_ref_pic_set = explicitRps({-1, -2});
    s.slice.pred_weight_table = threeWeights();
    const SliceResult r = readSlice(s);
    ASSERT_EQ(r.code, HEVC_OK) << c.name;
    const PredWeightTable& t = r.header.pred_weight;
    EXPECT_EQ(t.luma_log2_weight_denom, 6) << c.name;
    EXPECT_EQ(t.chroma_log2_weight_denom, 5) << c.name;
    const PredWeight& w = t.list[0][0];
    EXPECT_EQ(w.luma_weight, c.first.luma_weight) << c.name;
    EXPECT_EQ(w.luma_offset, c.first.luma_offset) << c.name;
    EXPECT_EQ(w.cb_weight, c.first.cb_weight) << c.name;
    EXPECT_EQ(w.cb_offset, c.first.cb_offset) << c.name;
    EXPECT_EQ(w.cr_weight, c.first.cr_weight) << c.name;
    EXPECT_EQ(w.cr_offset, c.first.cr_offset) << c.name;
    // Entries without weights, in both lists, are identity weights.
    for (const PredWeight& none : {t.list[0][1], t.list[0][15], t.list[1][0]}) {
      // The three entries lack weights for different reasons: one is active but coded without any,
      // one lies past the two active references, and one is in list 1, which a P slice does not
      // have. Prediction can thus read a table entry without first asking whether it was coded.
      EXPECT_EQ(none.luma_weight, 128) << c.name;
      EXPECT_EQ(none.cr_weight, 128) << c.name;
      EXPECT_EQ(none.cb_offset, 0) << c.name;
    }
  }
}

// B slices take their table from weighted_bipred_flag, P slices from weighted_pred_flag. With a
// denominator of 7 the weights are already on 128, so a delta of -1 gives 127 unscaled, and a
// delta of 0 still carries its offset.
TEST(SliceHeader, BSlicesWeighBothLists) {
  TestStream s = pSliceStream();
  s.pps.weighted_bipred_flag = true;
  s.slice.slice_type = 0;
  s.slice.st_ref_pic_set = explicitRps({-1, 1});
  s.slice.pred_weight_table.luma_log2_weight_denom = 7;
  s.slice.pred_weight_table.l0 = {WeightSyntax{std::pair<int64_t, int64_t>{0, 5}, std::nullopt}};
  s.slice.pred_weight_table.l1 = {WeightSyntax{std::pair<int64_t, int64_t>{-1, 0}, std::nullopt}};
  const SliceResult r = readSlice(s);
  ASSERT_EQ(r.code, HEVC_OK);
  EXPECT_EQ(r.header.pred_weight.list[0][0].luma_weight, 128);
  EXPECT_EQ(r.header.pred_weight.list[0][0].luma_offset, 5);
  EXPECT_EQ(r.header.pred_weight.list[1][0].luma_weight, 127);
}

// Nearly every optional field is switched on at once with a distinctive value. Header fields have
// no markers between them, so one field skipped or read at the wrong width shifts those after it
// and shows up in later checks.
TEST(SliceHeader, EveryIndependentFieldReadsAsWritten) {
  TestStream s = pSliceStream();
  s.sps.short_term_ref_pic_sets = {explicitRps({-1}), explicitRps({-2, 2})};
  s.pps.output_flag_present_flag = true;
  s.pps.num_extra_slice_header_bits = 2;
  s.pps.cabac_init_present_flag = true;
  s.pps.pps_slice_chroma_qp_offsets_present_flag = true;
  s.pps.deblocking_filter_control_present_flag = true;
  s.pps.deblocking_filter_override_enabled_flag = true;
  s.pps.pps_beta_offset_div2 = 2;
  s.pps.pps_tc_offset_div2 = -1;
  ppsRangeExtensionWithChromaList(s.pps);
  // A B slice is needed for mvd_l1_zero_flag and collocated_from_l0_flag, which a P slice does not
  // code.
  s.slice.slice_type = 0;
  s.slice.pic_output_flag = false;
  s.slice.slice_pic_order_cnt_lsb = 200;
  s.slice.short_term_ref_pic_set_sps_flag = true;
  s.slice.short_term_ref_pic_set_idx = 1;
  s.slice.slice_temporal_mvp_enabled_flag = true;
  s.slice.slice_sao_luma_flag = true;
  s.slice.mvd_l1_zero_flag = true;
  s.slice.cabac_init_flag = true;
  s.slice.collocated_from_l0_flag = false;
  s.slice.five_minus_max_num_merge_cand = 4;
  s.slice.slice_qp_delta = -4;
  s.slice.slice_cb_qp_offset = -3;
  s.slice.slice_cr_qp_offset = 12;
  s.slice.cu_chroma_qp_offset_enabled_flag = true;
  s.slice.deblocking_filter_override_flag = true;
  // -6 and 6 are the ends of the range for the deblocking offsets, as 12 is for the chroma QP
  // offset above.
  s.slice.slice_beta_offset_div2 = -6;
  s.slice.slice_tc_offset_div2 = 6;
  const SliceResult r = readSlice(s);
  ASSERT_EQ(r.code, HEVC_OK);
  const SliceHeader& h = r.header;
  EXPECT_EQ(h.slice_type, 0u);
  EXPECT_EQ(h.poc_lsb, 200u);
  EXPECT_EQ(h.short_term_rps_idx, 1);
  EXPECT_EQ(h.rps.num_negative, 1);  // the SPS's set 1
  // Positive deltas are stored right after the negative ones, so index 1 is the first picture that
  // follows in output order.
  EXPECT_EQ(h.rps.delta_poc[1], 2);
  EXPECT_EQ(h.num_ref_idx_l0_active, 1);  // the PPS defaults
  EXPECT_EQ(h.num_ref_idx_l1_active, 1);
  EXPECT_EQ(h.max_num_merge_cand, 1);
  EXPECT_EQ(h.slice_qp, 22);
  EXPECT_EQ(h.cb_qp_offset, -3);
  EXPECT_EQ(h.cr_qp_offset, 12);
  EXPECT_EQ(h.beta_offset_div2, -6);
  EXPECT_EQ(h.tc_offset_div2, 6);
  // The exact comparison also covers what was written as false: collocated_from_l0_flag leaves no
  // bit here.
  EXPECT_EQ(h.flags, TZ7_SLICE_SHORT_TERM_RPS_SPS | TZ7_SLICE_TEMPORAL_MVP | TZ7_SLICE_SAO_LUMA |
                         TZ7_SLICE_MVD_L1_ZERO | TZ7_SLICE_CABAC_INIT | TZ7_SLICE_CU_CHROMA_QP_OFFSET |
                         TZ7_SLICE_DEBLOCKING_OVERRIDE);

  // Without an override the PPS's deblocking holds; a P slice's collocated
  // picture is in list 0.
  s.slice.slice_type = 1;
  // The slice's own offsets of -6 and 6 and its false collocated flag are still set in the stream
  // but no longer coded, so the values read must come from the PPS and from the default for P
  // slices.
  s.slice.deblocking_filter_override_flag = false;
  const SliceResult p = readSlice(s);
  ASSERT_EQ(p.code, HEVC_OK);
  EXPECT_EQ(p.header.beta_offset_div2, 2);
  EXPECT_EQ(p.header.tc_offset_div2, -1);
  EXPECT_TRUE(p.header.flags & TZ7_SLICE_COLLOCATED_FROM_L0);
}

// slice_loop_filter_across_slices_enabled_flag is coded only when the slice
// filters at all; otherwise it takes the PPS's flag (H.265 7.4.7.1).
TEST(SliceHeader, LoopFilteringAcrossSlicesDefaultsToThePps) {
  const struct {
    bool ppsFlag;
    bool sliceDisablesDeblocking;
    bool sao;
    bool coded;
    bool expected;
  } cases[] = {
      {true, true, false, false, true},  // absent: the PPS's value
      {false, true, false, false, false},
      {true, false, false, false, false},  // coded as 0
      {true, true, true, true, true},     // coded as 1 because SAO filters
      {true, false, false, true, true},
  };
  for (const auto& c : cases) {
    TestStream s = pSliceStream();
    s.pps.pps_loop_filter_across_slices_enabled_flag = c.ppsFlag;
    s.pps.deblocking_filter_control_present_flag = true;
    // The slice carries no override, so it inherits the disabled state from the PPS. The coded
    // column matters only where the PPS flag is on and either deblocking or SAO runs; the first
    // row has it false and still expects true.
    s.pps.pps_deblocking_filter_disabled_flag = c.sliceDisablesDeblocking;
    s.slice.slice_sao_luma_flag = c.sao;
    s.slice.slice_loop_filter_across_slices_enabled_flag = c.coded;
    const SliceResult r = readSlice(s);
    ASSERT_EQ(r.code, HEVC_OK);
    EXPECT_EQ((r.header.flags & TZ7_SLICE_LOOP_FILTER_ACROSS_SLICES) != 0, c.expected)
        << c.ppsFlag << c.sliceDisablesDeblocking << c.sao << c.coded;
  }
}

TEST(SliceHeader, TheStandardsSmallCases) {
  // An IDR slice has POC 0 and no set; no_output_of_prior_pics_flag is read.
  TestStream idr = pSliceStream();
  // NAL type 19 is an IDR picture, whose slices must be intra (type 2). The same header turned
  // into a B slice is refused with -896, unlike the -897 given further down.
  idr.slice.nal_unit_type = 19;
  idr.slice.slice_type = 2;
  idr.slice.no_output_of_prior_pics_flag = true;
  SliceResult r = readSlice(idr);
  ASSERT_EQ(r.code, HEVC_OK);
  EXPECT_EQ(r.header.poc_lsb, 0u);
  EXPECT_EQ(r.header.rps.num_negative + r.header.rps.num_positive, 0);
  EXPECT_TRUE(r.header.flags & TZ7_SLICE_NO_OUTPUT_OF_PRIOR_PICS);
  idr.slice.slice_type = 0;
  EXPECT_EQ(readSlice(idr).code, -896);

  // With one SPS set no index is coded and set 0 is used.
  TestStream one = pSliceStream();
  // An index among one set takes zero bits; a reader that expected even one would misread
  // everything after it.
  one.sps.short_term_ref_pic_sets = {explicitRps({-3})};
  one.slice.short_term_ref_pic_set_sps_flag = true;
  r = readSlice(one);
  ASSERT_EQ(r.code, HEVC_OK);
  EXPECT_EQ(r.header.rps.delta_poc[0], -3);

  // The slice's own set predicted from an SPS set it names.
  TestStream predicted = pSliceStream();
  predicted.sps.short_term_ref_pic_sets = {explicitRps({-1}), explicitRps({-2, -4})};
  predicted.slice.st_ref_pic_set.inter_ref_pic_set_prediction_flag = true;
  // The slice's own set counts as number 2, after the SPS's 0 and 1, so a delta index of 2 leads
  // back to set 0. Its picture at -1 moved by -1 gives -2, and the delta itself gives -1; the
  // nearer one is stored first. Two entry flags are needed, one for the picture in set 0 and one
  // for the delta.
  predicted.slice.st_ref_pic_set.delta_idx_minus1 = 1;  // set 0
  predicted.slice.st_ref_pic_set.delta_rps_sign = true;
  predicted.slice.st_ref_pic_set.entry_flags = {{true, true}, {true, true}};
  r = readSlice(predicted);
  ASSERT_EQ(r.code, HEVC_OK);
  EXPECT_EQ(r.header.rps.delta_idx, 2);
  EXPECT_EQ(r.header.rps.delta_poc[0], -1);
  EXPECT_EQ(r.header.rps.delta_poc[1], -2);
  // A delta index of 3 would name set -1.
  predicted.slice.st_ref_pic_set.delta_idx_minus1 = 2;  // before set 0
  EXPECT_EQ(readSlice(predicted).code, -897);

  // five_minus_max_num_merge_cand 4: one merge candidate.
  TestStream merge = pSliceStream();
  merge.slice.five_minus_max_num_merge_cand = 4;
  r = readSlice(merge);
  ASSERT_EQ(r.code, HEVC_OK);
  EXPECT_EQ(r.header.max_num_merge_cand, 1);

  // Wavefronts over 10 CTB rows: 9 entry points, not 10.
  TestStream wpp = pSliceStream();
  wpp.sps.pic_height_in_luma_samples = 160;
  wpp.pps.entropy_coding_sync_enabled_flag = true;
  wpp.slice.entry_point_offset_minus1 = std::vector<uint64_t>(9, 3);
  EXPECT_EQ(readSlice(wpp).code, HEVC_OK);
  wpp.slice.entry_point_offset_minus1.push_back(3);
  EXPECT_EQ(readSlice(wpp).code, -917);

  // byte_alignment() starts with a one bit.
  TestStream misaligned = pSliceStream();
  misaligned.slice.alignment_bit = false;
  EXPECT_EQ(readSlice(misaligned).code, -897);
}

}  // namespace
}  // namespace hevc_test
