// The checks a slice makes when it activates its parameter sets and on its
// own header: one valid stream, changed one element at a time.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hevc/syntax/parameter_set_checks.h"
#include "hevc/tests/syntax_harness.h"
#include "hevc/tests/syntax_writer.h"

namespace hevc_test {
namespace {

// One row of a test table. The tests below take a fresh valid stream, apply the change, read the
// slice and compare the code it yields, so a row states only what differs from a stream that
// passes.
struct Case {
  // Printed when an expectation fails. Several rows share a code, so the name is what tells which
  // row went wrong.
  const char* name;
  // Edits the syntax elements before they are written to bits. A value therefore takes effect only
  // if the flags that make its element present are set too, which is why many rows switch on a
  // flag first.
  std::function<void(TestStream&)> change;
  // The expected result of the slice: negative for a refusal, 0 for a pass, positive for a warning
  // that does not stop the slice.
  hevc_error_t code;
};

// Turns on SPS range extension tools. Both presence flags are needed, since the tool bits are
// coded only inside the range extension, which itself sits behind the general extension flag. The
// assignment replaces earlier tool bits, so a row that wants two tools passes them joined with |.
void rangeTool(TestStream& s, uint32_t tool) {
  s.sps.sps_extension_present_flag = true;
  s.sps.sps_range_extension_flag = true;
  s.sps.range_extension_flags = tool;
}

// Makes the PPS range extension present and leaves its elements to the caller. Without both flags
// the chroma QP offset list, the transform-skip size and the SAO scales would not be written, and
// the rows that set them would read as the unchanged stream.
void ppsRangeExtension(TestStream& s) {
  s.pps.pps_extension_present_flag = true;
  s.pps.pps_range_extension_flag = true;
}

// Predicted from {-1, -2, -3, -4} one picture further back, every entry
// kept: -1 to -5.
RpsSyntax fiveNegativesPredicted() {
  // With a delta of -1, the four source entries become -2 to -5 and the delta itself adds -1,
  // which makes five negatives. That is why there are five flag pairs: one for each source entry
  // and one for the delta.
  RpsSyntax rps;
  rps.inter_ref_pic_set_prediction_flag = true;
  rps.delta_rps_sign = true;
  rps.entry_flags = std::vector<std::pair<bool, bool>>(5, {true, true});
  return rps;
}

// Makes the slice segment start at a later CTB. The first-segment flag has to be cleared because
// the address is coded only when it is false. Addresses count CTBs in raster order, so in a
// picture of 4x4 CTBs the last valid one is 15.
void notFirst(TestStream& s, uint64_t address) {
  s.slice.first_slice_segment_in_pic_flag = false;
  s.slice.slice_segment_address = address;
}

// Each row breaks one rule of the stream from pSliceStream(). The numbers are chosen against its
// geometry: a 64x64 picture in 16x16 CTBs, so 4 by 4 of them, with coding blocks down to 8x8,
// transform blocks down to 4x4 and a DPB of 5 pictures. If that base changes, the values at or
// just past a limit have to move with it.
const Case kRefused[] = {
    // Video parameter set.
    {"7 VPS sub-layers", [](TestStream& s) { s.vps.vps_max_sub_layers_minus1 = 6; }, -967},
    {"more VPS reorder pictures than DPB pictures", [](TestStream& s) { s.vps.vps_max_num_reorder_pics = {9}; }, -965},
    {"1024 VPS HRD structures",
     [](TestStream& s) {
       // The number of HRD structures is coded only when timing info is present, so without this
       // flag the count would never reach the reader.
       s.vps.vps_timing_info_present_flag = true;
       s.vps.vps_num_hrd_parameters = 1024;
     },
     -963},
    // Sequence parameter set.
    {"an SPS naming a missing VPS", [](TestStream& s) { s.sps.sps_video_parameter_set_id = 1; }, -961},
    {"7 SPS sub-layers", [](TestStream& s) { s.sps.sps_max_sub_layers_minus1 = 6; }, -960},
    {"4:4:4", [](TestStream& s) { s.sps.chroma_format_idc = 3; }, -957},
    {"CTBs of 8", [](TestStream& s) { s.sps.log2_diff_max_min_luma_coding_block_size = 0; }, -919},
    {"CTBs of 128", [](TestStream& s) { s.sps.log2_diff_max_min_luma_coding_block_size = 4; }, -919},
    {"transform blocks as large as coding blocks",
     [](TestStream& s) {
       // The smallest transform block becomes 8x8, the size of the smallest coding block, where it
       // has to be smaller. The difference of 1 puts the largest at 16x16, which still fits the
       // CTB, so only the lower size is at odds.
       s.sps.log2_min_luma_transform_block_size_minus2 = 1;
       s.sps.log2_diff_max_min_luma_transform_block_size = 1;
     },
     -919},
    {"32x32 transforms in 16x16 CTBs", [](TestStream& s) { s.sps.log2_diff_max_min_luma_transform_block_size = 3; },
     -919},
    {"64x64 transforms in 64x64 CTBs",
     [](TestStream& s) {
       // CTBs grow to 64x64 first, so the 64x64 transform fits its CTB and is refused for
       // exceeding 32x32, not for being larger than the CTB as in the row before.
       s.sps.log2_diff_max_min_luma_coding_block_size = 3;
       s.sps.log2_diff_max_min_luma_transform_block_size = 4;
     },
     -919},
    {"width 0", [](TestStream& s) { s.sps.pic_width_in_luma_samples = 0; }, -941},
    {"width beyond 16 bits", [](TestStream& s) { s.sps.pic_width_in_luma_samples = 65536; }, -941},
    {"width not a multiple of MinCbSizeY", [](TestStream& s) { s.sps.pic_width_in_luma_samples = 68; }, -941},
    {"height not a multiple of MinCbSizeY", [](TestStream& s) { s.sps.pic_height_in_luma_samples = 60; }, -940},
    {"a conformance window as wide as the picture",
     [](TestStream& s) {
       s.sps.conformance_window_flag = true;
       // Offsets count chroma samples, which are two luma samples wide in 4:2:0. 16 + 16 = 32
       // units are 64 luma samples, the whole width, so nothing would be left to show.
       s.sps.conf_win_left_offset = 16;
       s.sps.conf_win_right_offset = 16;
     },
     -956},
    {"conformance offsets beyond 32 bits",
     [](TestStream& s) {
       s.sps.conformance_window_flag = true;
       // Doubled to luma samples, this is 8589934588, which no longer fits 32 bits. In 32-bit
       // signed arithmetic it would wrap to -4 and look like a small window, so the row needs the
       // comparison to be made in a wider type.
       s.sps.conf_win_left_offset = 0xfffffffe;
     },
     -956},
    {"a conformance window as high as the picture",
     [](TestStream& s) {
       // One offset alone can use up the picture: 32 units are 64 luma rows.
       s.sps.conformance_window_flag = true;
       s.sps.conf_win_top_offset = 32;
     },
     -956},
    {"15-bit luma", [](TestStream& s) { s.sps.bit_depth_luma_minus8 = 7; }, -954},
    {"15-bit chroma", [](TestStream& s) { s.sps.bit_depth_chroma_minus8 = 7; }, -953},
    {"POC LSBs of 17 bits", [](TestStream& s) { s.sps.log2_max_pic_order_cnt_lsb_minus4 = 13; }, -952},
    {"more SPS reorder pictures than DPB pictures", [](TestStream& s) { s.sps.sps_max_num_reorder_pics = {6}; }, -951},
    {"8-bit luma with 10-bit chroma", [](TestStream& s) { s.sps.bit_depth_chroma_minus8 = 2; }, -957},
    {"10-bit luma with 8-bit chroma", [](TestStream& s) { s.sps.bit_depth_luma_minus8 = 2; }, -957},
    {"transform-skip rotation", [](TestStream& s) { rangeTool(s, TZ7_SPS_TRANSFORM_SKIP_ROTATION); }, -957},
    {"implicit RDPCM", [](TestStream& s) { rangeTool(s, TZ7_SPS_IMPLICIT_RDPCM); }, -957},
    {"explicit RDPCM", [](TestStream& s) { rangeTool(s, TZ7_SPS_EXPLICIT_RDPCM); }, -957},
    {"extended precision", [](TestStream& s) { rangeTool(s, TZ7_SPS_EXTENDED_PRECISION); }, -957},
    {"intra smoothing disabled", [](TestStream& s) { rangeTool(s, TZ7_SPS_INTRA_SMOOTHING_DISABLED); }, -957},
    {"persistent Rice adaptation", [](TestStream& s) { rangeTool(s, TZ7_SPS_PERSISTENT_RICE_ADAPTATION); }, -957},
    {"CABAC bypass alignment", [](TestStream& s) { rangeTool(s, TZ7_SPS_CABAC_BYPASS_ALIGNMENT); }, -957},
    {"PCM blocks from 16 in 8x8 coding blocks",
     [](TestStream& s) { s.sps.pcm = PcmSyntax{7, 7, 1, 0, false}; }, -949},
    {"PCM blocks up to 32 in 16x16 CTBs", [](TestStream& s) { s.sps.pcm = PcmSyntax{7, 7, 0, 2, false}; }, -948},
    {"9-bit PCM samples in an 8-bit picture", [](TestStream& s) { s.sps.pcm = PcmSyntax{8, 7, 0, 1, false}; }, -919},
    {"an SPS set with more negatives than the DPB holds",
     [](TestStream& s) { s.sps.short_term_ref_pic_sets = {explicitRps({-1, -2, -3, -4, -5, -6})}; }, -944},
    {"an SPS set with more positives than the DPB has room for",
     [](TestStream& s) { s.sps.short_term_ref_pic_sets = {explicitRps({-1, -2, -3, 1, 2, 3})}; }, -943},
    // Picture parameter set.
    {"17 default list 0 entries", [](TestStream& s) { s.pps.num_ref_idx_l0_default_active_minus1 = 16; }, -937},
    {"17 default list 1 entries", [](TestStream& s) { s.pps.num_ref_idx_l1_default_active_minus1 = 16; }, -936},
    {"init_qp below 0", [](TestStream& s) { s.pps.init_qp_minus26 = -27; }, -935},
    {"init_qp above 51", [](TestStream& s) { s.pps.init_qp_minus26 = 26; }, -935},
    {"cu_qp_delta depth below the smallest coding block",
     [](TestStream& s) {
       // Quantization groups halve once per depth step: 16 >> 2 = 4, below the 8x8 smallest coding
       // block. The depth is coded only when cu_qp_delta is enabled.
       s.pps.cu_qp_delta_enabled_flag = true;
       s.pps.diff_cu_qp_delta_depth = 2;
     },
     -934},
    {"pps_cb_qp_offset 13", [](TestStream& s) { s.pps.pps_cb_qp_offset = 13; }, -933},
    {"pps_cr_qp_offset -13", [](TestStream& s) { s.pps.pps_cr_qp_offset = -13; }, -932},
    {"5 tile columns over 4 CTBs",
     [](TestStream& s) {
       s.pps.tiles_enabled_flag = true;
       s.pps.num_tile_columns_minus1 = 4;
     },
     -929},
    {"5 tile rows over 4 CTBs",
     [](TestStream& s) {
       s.pps.tiles_enabled_flag = true;
       s.pps.num_tile_rows_minus1 = 4;
     },
     -928},
    {"explicit columns that leave none for the last",
     [](TestStream& s) {
       // The width of the last column is not coded; it gets what the others leave. A first column
       // of 3 + 1 = 4 CTBs takes the whole picture width, so the second would be empty.
       s.pps.tiles_enabled_flag = true;
       s.pps.num_tile_columns_minus1 = 1;
       s.pps.uniform_spacing_flag = false;
       s.pps.column_width_minus1 = {3};
     },
     -929},
    {"explicit rows beyond the picture",
     [](TestStream& s) {
       // Here the coded row alone is too high: 4 + 1 = 5 CTBs in a picture of 4. The remainder for
       // the last row would be negative, not just zero as in the column case.
       s.pps.tiles_enabled_flag = true;
       s.pps.num_tile_rows_minus1 = 1;
       s.pps.uniform_spacing_flag = false;
       s.pps.row_height_minus1 = {4};
     },
     -928},
    {"pps_beta_offset_div2 7",
     [](TestStream& s) {
       // The offsets are written only when the deblocking control block is present, so the flag
       // comes with the value. The accepted range is -6 to 6.
       s.pps.deblocking_filter_control_present_flag = true;
       s.pps.pps_beta_offset_div2 = 7;
     },
     -927},
    {"pps_tc_offset_div2 -7",
     [](TestStream& s) {
       s.pps.deblocking_filter_control_present_flag = true;
       s.pps.pps_tc_offset_div2 = -7;
     },
     -926},
    {"PPS scaling lists without the SPS's", [](TestStream& s) { s.pps.scaling_list_data = defaultScalingLists(); },
     -925},
    {"a parallel merge level beyond the CTB", [](TestStream& s) { s.pps.log2_parallel_merge_level_minus2 = 3; },
     -924},
    {"a chroma QP offset depth below the smallest coding block",
     [](TestStream& s) {
       // The same depth rule as for cu_qp_delta, 16 >> 2 = 4 against coding blocks of 8, but for
       // the chroma QP offset groups and with its own code. One list entry of zero offsets keeps
       // the list itself valid.
       ppsRangeExtension(s);
       s.pps.chroma_qp_offset_list_enabled_flag = true;
       s.pps.diff_cu_chroma_qp_offset_depth = 2;
       s.pps.chroma_qp_offset_list = {{0, 0}};
     },
     -918},
    {"transform skip above 4x4",
     [](TestStream& s) {
       // The size is coded only when transform skip is enabled. 1 + 2 = 3 means blocks of 8x8. The
       // code is -957, the one that the refused SPS range tools and chroma formats get.
       ppsRangeExtension(s);
       s.pps.transform_skip_enabled_flag = true;
       s.pps.log2_max_transform_skip_block_size_minus2 = 1;
     },
     -957},
    {"SAO offsets scaled beyond what 8 bits allow",
     [](TestStream& s) {
       // The largest shift is the bit depth minus 10, and never below 0. At 8 bits that leaves 0,
       // so a shift of 1 is already too much.
       ppsRangeExtension(s);
       s.pps.log2_sao_offset_scale_chroma = 1;
     },
     -957},
    // Slice segment header.
    {"an address past the last CTB",
     [](TestStream& s) {
       // The narrower picture is needed to express the bad value. With 16 CTBs the 4-bit address
       // ends at 15, which is valid; with 3 x 4 = 12 CTBs the same 4 bits can also carry 12.
       s.sps.pic_width_in_luma_samples = 48;  // 12 CTBs, addresses of 4 bits
       notFirst(s, 12);
     },
     -915},
    {"an SPS set beyond the SPS's sets",
     [](TestStream& s) {
       // Three sets make the index two bits wide, so 3 can be written although only 0 to 2 exist.
       // With two or four sets every value that fits the field would name a set.
       s.sps.short_term_ref_pic_sets = {explicitRps({-1}), explicitRps({-2}), explicitRps({-3})};
       s.slice.short_term_ref_pic_set_sps_flag = true;
       s.slice.short_term_ref_pic_set_idx = 3;
     },
     -959},
    {"a slice set with as many negatives as the DPB",
     [](TestStream& s) { s.slice.st_ref_pic_set = explicitRps({-1, -2, -3, -4, -5}); }, -921},
    {"a slice's own predicted set with as many negatives as the DPB",
     [](TestStream& s) {
       // The slice's own set is predicted from the one SPS set and comes out as -1 to -5. The
       // limit has to be applied to the derived set, since the coded elements hold no list of five
       // pictures.
       s.sps.short_term_ref_pic_sets = {explicitRps({-1, -2, -3, -4})};
       s.slice.st_ref_pic_set = fiveNegativesPredicted();
     },
     -921},
    {"a negative delta of 32767", [](TestStream& s) { s.slice.st_ref_pic_set = explicitRps({-32767}); }, -921},
    {"a P slice in an IDR picture", [](TestStream& s) { s.slice.nal_unit_type = 19; }, -896},
    {"slice_type 3", [](TestStream& s) { s.slice.slice_type = 3; }, -914},
    {"17 list 0 entries",
     [](TestStream& s) {
       // The override flag makes the slice carry its own entry count. Without it the PPS default
       // would apply and the 16 would not be written.
       s.slice.num_ref_idx_active_override_flag = true;
       s.slice.num_ref_idx_l0_active_minus1 = 16;
     },
     -909},
    {"17 list 1 entries",
     [](TestStream& s) {
       // Type 0 is a B slice. The list 1 count is coded only there, so the P slice of the base
       // stream could not carry it.
       s.slice.slice_type = 0;
       s.slice.num_ref_idx_active_override_flag = true;
       s.slice.num_ref_idx_l1_active_minus1 = 16;
     },
     -908},
    {"a P slice whose set uses no picture", [](TestStream& s) { s.slice.st_ref_pic_set = explicitRps({-1}, {-1}); },
     -942},
    {"more references than the DPB holds",
     [](TestStream& s) {
       // Four short-term pictures and one long-term picture are 5 references. The DPB of 5 also
       // has to hold the current picture, which leaves room for 4. Each kind alone stays within
       // that, so the check has to add them up.
       s.sps.long_term_ref_pics_present_flag = true;
       s.slice.st_ref_pic_set = explicitRps({-1, -2, -3, -4});
       s.slice.long_term = {LongTermEntrySyntax{0, 200, true, std::nullopt}};
     },
     -942},
    {"no merge candidate", [](TestStream& s) { s.slice.five_minus_max_num_merge_cand = 5; }, -907},
    {"a collocated picture beyond the active entries",
     [](TestStream& s) {
       // The slice has two active entries, with indices 0 and 1, so a collocated index of 2 points
       // past the list. Temporal motion prediction has to be on for the index to be coded.
       s.slice.st_ref_pic_set = explicitRps({-1, -2});
       s.slice.slice_temporal_mvp_enabled_flag = true;
       s.slice.num_ref_idx_active_override_flag = true;
       s.slice.num_ref_idx_l0_active_minus1 = 1;
       s.slice.collocated_ref_idx = 2;
     },
     -942},
    {"slice QP 52", [](TestStream& s) { s.slice.slice_qp_delta = 26; }, -906},
    {"slice QP -1 at 8 bits", [](TestStream& s) { s.slice.slice_qp_delta = -27; }, -906},
    {"slice_cb_qp_offset 13",
     [](TestStream& s) {
       s.pps.pps_slice_chroma_qp_offsets_present_flag = true;
       s.slice.slice_cb_qp_offset = 13;
     },
     -905},
    {"slice_cr_qp_offset -13",
     [](TestStream& s) {
       s.pps.pps_slice_chroma_qp_offsets_present_flag = true;
       s.slice.slice_cr_qp_offset = -13;
     },
     -904},
    {"slice_beta_offset_div2 7",
     [](TestStream& s) {
       // A slice may bring its own deblocking offsets only if the PPS has the control block and
       // allows overrides, and the slice then asks for one. With any of the three flags off, the
       // slice's value would not be written.
       s.pps.deblocking_filter_control_present_flag = true;
       s.pps.deblocking_filter_override_enabled_flag = true;
       s.slice.deblocking_filter_override_flag = true;
       s.slice.slice_beta_offset_div2 = 7;
     },
     -903},
    {"slice_tc_offset_div2 7",
     [](TestStream& s) {
       s.pps.deblocking_filter_control_present_flag = true;
       s.pps.deblocking_filter_override_enabled_flag = true;
       s.slice.deblocking_filter_override_flag = true;
       s.slice.slice_tc_offset_div2 = 7;
     },
     -902},
    {"an entry point for every one of 4 CTB rows",
     [](TestStream& s) {
       // With one substream per CTB row, the first starts with the slice data and only the other
       // three need an entry point. Four is one too many.
       s.pps.entropy_coding_sync_enabled_flag = true;
       s.slice.entry_point_offset_minus1 = {9, 9, 9, 9};
     },
     -917},
    {"an entry point into a tile before the slice",
     [](TestStream& s) {
       s.pps.tiles_enabled_flag = true;
       s.pps.num_tile_columns_minus1 = 1;
       // Two tiles allow one entry point in a slice that starts in the first tile. This slice
       // starts in the second and last, so no tile follows it. The limit therefore depends on
       // where the slice begins, not only on the tile count.
       notFirst(s, 2);  // the first CTB of the second tile
       s.slice.entry_point_offset_minus1 = {9};
     },
     -917},
    {"more entry points than the record holds",
     [](TestStream& s) {
       s.pps.entropy_coding_sync_enabled_flag = true;
       // 256 entries also exceed the four CTB rows, and the expected code is the same as for a
       // single entry too many.
       s.slice.entry_point_offset_minus1 = std::vector<uint64_t>(256, 1);
     },
     -917},
    {"entry points of 33 bits",
     [](TestStream& s) {
       s.pps.entropy_coding_sync_enabled_flag = true;
       // The length is coded minus 1, so 32 asks for 33-bit offsets, one more than the 32 allowed.
       // The single offset is a valid count here, which leaves the length as the only thing to
       // refuse.
       s.slice.offset_len_minus1 = 32;
       s.slice.entry_point_offset_minus1 = {1};
     },
     -897},
    {"a long-term index beyond the SPS's candidates",
     [](TestStream& s) {
       s.sps.long_term_ref_pics_present_flag = true;
       // Three candidates give a two-bit index, which can hold 3 although the last candidate is 2.
       s.sps.long_term_ref_pics = {{1, true}, {2, true}, {3, true}};
       s.slice.num_long_term_sps = 1;
       s.slice.long_term = {LongTermEntrySyntax{3, 0, false, std::nullopt}};
     },
     -897},
    {"17 long-term pictures",
     [](TestStream& s) {
       s.sps.long_term_ref_pics_present_flag = true;
       s.slice.long_term = std::vector<LongTermEntrySyntax>(17);
     },
     -897},
    {"a list entry beyond the pictures in use",
     [](TestStream& s) {
       // List entries are coded only with this flag and when more than one picture is in use.
       // Three pictures give two-bit entries, so the value 3 can be written but names no picture.
       s.pps.lists_modification_present_flag = true;
       s.slice.st_ref_pic_set = explicitRps({-1, -2, -3});
       s.slice.list_entry_l0 = std::vector<uint32_t>{3};
     },
     -897},
    {"a luma weight denominator of 8",
     [](TestStream& s) {
       s.pps.weighted_pred_flag = true;
       s.slice.pred_weight_table.luma_log2_weight_denom = 8;
     },
     -897},
    {"a chroma weight denominator of 8",
     [](TestStream& s) {
       s.pps.weighted_pred_flag = true;
       // The chroma denominator is coded as a difference from luma. Each element is valid by
       // itself; their sum, 7 + 1 = 8, passes the limit of 7.
       s.slice.pred_weight_table.luma_log2_weight_denom = 7;
       s.slice.pred_weight_table.delta_chroma_log2_weight_denom = 1;
     },
     -897},
    {"a luma weight delta of 128",
     [](TestStream& s) {
       s.pps.weighted_pred_flag = true;
       // The weight delta is an 8-bit signed value, so 127 is the largest. The pair holds the luma
       // weight delta and offset; the entry carries no chroma weights.
       s.slice.pred_weight_table.l0 = {WeightSyntax{std::pair<int64_t, int64_t>{128, 0}, std::nullopt}};
     },
     -897},
};

// The baseline for the tables: if this fails, the stream they start from is at fault and their
// results mean little.
TEST(ParameterChecks, TheUnchangedStreamPasses) {
  const SliceResult r = readSlice(pSliceStream());
  EXPECT_FALSE(r.missingSets);
  EXPECT_EQ(r.code, HEVC_OK);
}

// Every row starts again from the valid stream, so changes do not add up. missingSets has to stay
// false as well, even where the SPS names a VPS that was not sent: that row is told apart by its
// code alone.
TEST(ParameterChecks, EachFaultGetsItsCode) {
  for (const Case& c : kRefused) {
    TestStream s = pSliceStream();
    c.change(s);
    const SliceResult r = readSlice(s);
    EXPECT_FALSE(r.missingSets) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name;
  }
}

// The limits themselves are valid: each check refuses only beyond them.
TEST(ParameterChecks, TheLimitsThemselvesPass) {
  // Mostly the counterparts of kRefused, with values on the last accepted step. A check that is
  // off by one shows up here, where the refused rows alone would still pass.
  const Case limits[] = {
      {"6 sub-layers",
       [](TestStream& s) {
         s.vps.vps_max_sub_layers_minus1 = 5;
         s.vps.vps_temporal_id_nesting_flag = false;
         s.sps.sps_max_sub_layers_minus1 = 5;
         // One entry for each of the six sub-layers. The DPB size is the same in all of them,
         // since one that shrinks for a higher sub-layer would bring warning 4 in place of 0.
         s.sps.sps_max_dec_pic_buffering_minus1 = std::vector<uint64_t>(6, 4);
         s.sps.sps_max_num_reorder_pics = std::vector<uint64_t>(6, 0);
         s.sps.sps_max_latency_increase_plus1 = std::vector<uint64_t>(6, 0);
       },
       0},
      {"64x64 CTBs with 32x32 transforms",
       [](TestStream& s) {
         s.sps.log2_diff_max_min_luma_coding_block_size = 3;
         s.sps.log2_diff_max_min_luma_transform_block_size = 3;
       },
       0},
      {"a conformance window one sample short of the picture",
       [](TestStream& s) {
         s.sps.conformance_window_flag = true;
         // 31 units are 62 luma samples of 64. One chroma sample remains in each direction, the
         // smallest window 4:2:0 can express.
         s.sps.conf_win_left_offset = 31;
         s.sps.conf_win_bottom_offset = 31;
       },
       0},
      {"SAO offsets scaled by 4 at 14 bits and by 2 at 12",
       [](TestStream& s) {
         // The depths become 14 and 12 bits, so the shifts may reach 14 - 10 = 4 and 12 - 10 = 2.
         // Luma and chroma get different limits, which shows that each is held to its own depth.
         s.sps.bit_depth_luma_minus8 = 6;
         s.sps.bit_depth_chroma_minus8 = 4;
         ppsRangeExtension(s);
         s.pps.log2_sao_offset_scale_luma = 4;
         s.pps.log2_sao_offset_scale_chroma = 2;
       },
       0},
      {"14-bit luma and chroma",
       [](TestStream& s) {
         s.sps.bit_depth_luma_minus8 = 6;
         s.sps.bit_depth_chroma_minus8 = 6;
       },
       0},
      {"16-bit POC LSBs", [](TestStream& s) { s.sps.log2_max_pic_order_cnt_lsb_minus4 = 12; }, 0},
      {"PCM from 8x8 up to the CTB", [](TestStream& s) { s.sps.pcm = PcmSyntax{7, 7, 0, 1, true}; }, 0},
      {"the tools reconstruction implements",
       [](TestStream& s) { rangeTool(s, TZ7_SPS_TRANSFORM_SKIP_CONTEXT | TZ7_SPS_HIGH_PRECISION_OFFSETS); }, 0},
      {"16 default references and 16 active ones",
       [](TestStream& s) {
         s.sps.sps_max_dec_pic_buffering_minus1 = {16};
         s.pps.num_ref_idx_l0_default_active_minus1 = 15;
         s.pps.num_ref_idx_l1_default_active_minus1 = 15;
         s.slice.num_ref_idx_active_override_flag = true;
         s.slice.num_ref_idx_l0_active_minus1 = 15;
       },
       4},  // 17 DPB pictures exceed the level's 16: a warning only
      {"QP and offsets at their limits",
       [](TestStream& s) {
         // 26 + 25 = 51 is the highest initial QP, and the slice delta of -51 brings it to 0, so
         // both ends are reached in one stream. The PPS and slice chroma offsets have opposite
         // signs because their sum is limited to -12 to 12 as well: here it is 0.
         s.pps.init_qp_minus26 = 25;
         s.pps.pps_cb_qp_offset = -12;
         s.pps.pps_cr_qp_offset = 12;
         s.pps.pps_slice_chroma_qp_offsets_present_flag = true;
         s.slice.slice_qp_delta = -51;
         s.slice.slice_cb_qp_offset = 12;
         s.slice.slice_cr_qp_offset = -12;
       },
       0},
      {"deblocking offsets at their limits",
       [](TestStream& s) {
         s.pps.deblocking_filter_control_present_flag = true;
         s.pps.deblocking_filter_override_enabled_flag = true;
         // PPS and slice take opposite ends of the range, so both limits of both offsets are
         // covered in one stream.
         s.pps.pps_beta_offset_div2 = -6;
         s.pps.pps_tc_offset_div2 = 6;
         s.slice.deblocking_filter_override_flag = true;
         s.slice.slice_beta_offset_div2 = 6;
         s.slice.slice_tc_offset_div2 = -6;
       },
       0},
      {"a cu_qp_delta depth down to the smallest coding block",
       [](TestStream& s) {
         s.pps.cu_qp_delta_enabled_flag = true;
         // 16 >> 1 = 8, exactly the smallest coding block.
         s.pps.diff_cu_qp_delta_depth = 1;
       },
       0},
      {"a parallel merge level of the CTB size", [](TestStream& s) { s.pps.log2_parallel_merge_level_minus2 = 2; }, 0},
      {"one tile per CTB, uniform",
       [](TestStream& s) {
         s.pps.tiles_enabled_flag = true;
         s.pps.num_tile_columns_minus1 = 3;
         s.pps.num_tile_rows_minus1 = 3;
         // 4 x 4 = 16 tiles need 15 entry points, the first tile starting with the slice data.
         // Offsets are coded minus 1, so each 0 stands for a substream of one byte.
         s.slice.entry_point_offset_minus1 = std::vector<uint64_t>(15, 0);
       },
       0},
      {"explicit tiles leaving one CTB to the last",
       [](TestStream& s) {
         s.pps.tiles_enabled_flag = true;
         s.pps.num_tile_columns_minus1 = 1;
         s.pps.num_tile_rows_minus1 = 1;
         s.pps.uniform_spacing_flag = false;
         // 2 + 1 = 3 CTBs are coded for the first column and the first row, which leaves one of
         // the four to the last.
         s.pps.column_width_minus1 = {2};
         s.pps.row_height_minus1 = {2};
       },
       0},
      {"a negative delta of 32766", [](TestStream& s) { s.slice.st_ref_pic_set = explicitRps({-32766}); }, 0},
      // The SPS's own predicted sets are taken as they are (in an I slice:
      // a P slice cannot refer to more pictures than the DPB holds).
      {"an SPS set predicted with as many negatives as the DPB",
       [](TestStream& s) {
         s.slice.slice_type = 2;
         // The second set is predicted from the first and holds -1 to -5. As a slice's own set the
         // same five negatives are refused with -921.
         s.sps.short_term_ref_pic_sets = {explicitRps({-1, -2, -3, -4}), fiveNegativesPredicted()};
         s.slice.short_term_ref_pic_set_sps_flag = true;
         s.slice.short_term_ref_pic_set_idx = 1;
       },
       0},
      {"five merge candidates", [](TestStream& s) { s.slice.five_minus_max_num_merge_cand = 0; }, 0},
      // collocated_ref_idx indexes the list, which repeats the set's
      // pictures when it is longer than the set.
      {"a collocated entry past the set's pictures in a longer list",
       [](TestStream& s) {
         s.slice.st_ref_pic_set = explicitRps({-1, -2});
         s.slice.slice_temporal_mvp_enabled_flag = true;
         s.slice.num_ref_idx_active_override_flag = true;
         // Four active entries over two pictures give the list -1, -2, -1, -2. Index 3 is valid
         // and names the picture at -2, although the set has only two pictures.
         s.slice.num_ref_idx_l0_active_minus1 = 3;
         s.slice.collocated_ref_idx = 3;
       },
       0},
      {"the last CTB as slice address", [](TestStream& s) { notFirst(s, 15); }, 0},
  };
  for (const Case& c : limits) {
    TestStream s = pSliceStream();
    c.change(s);
    EXPECT_EQ(readSlice(s).code, c.code) << c.name;
  }
}

// Warnings are positive codes that replace HEVC_OK in the slice's result. Code that treats any
// nonzero result as a failure would drop slices that can be decoded.
TEST(ParameterChecks, WarningsLetTheSliceThrough) {
  const Case warnings[] = {
      {"a DPB larger than the level allows", [](TestStream& s) { s.sps.sps_max_dec_pic_buffering_minus1 = {16}; }, 4},
      {"a DPB that shrinks for a higher sub-layer",
       [](TestStream& s) {
         s.sps.sps_max_sub_layers_minus1 = 1;
         // A DPB of 5 pictures for the lowest sub-layer and 4 for the next. The other two lists
         // need a second entry as well, one for each sub-layer.
         s.sps.sps_max_dec_pic_buffering_minus1 = {4, 3};
         s.sps.sps_max_num_reorder_pics = {0, 0};
         s.sps.sps_max_latency_increase_plus1 = {0, 0};
       },
       4},
      {"an inter transform depth beyond the CTB",
       [](TestStream& s) { s.sps.max_transform_hierarchy_depth_inter = 3; }, 12},
      {"an intra transform depth beyond the CTB",
       [](TestStream& s) { s.sps.max_transform_hierarchy_depth_intra = 3; }, 13},
      {"both depths: the intra warning",
       [](TestStream& s) {
         // From 16x16 CTBs down to 4x4 transform blocks there are 4 - 2 = 2 splits, so a depth of
         // 3 goes beyond them. Both depths do here, but the slice returns one code, and the inter
         // warning 12 is not the one seen.
         s.sps.max_transform_hierarchy_depth_inter = 3;
         s.sps.max_transform_hierarchy_depth_intra = 3;
       },
       13},
      // Main Still Picture skips the check of the SPS's sets.
      {"a still picture SPS with a large set",
       [](TestStream& s) {
         // Profile 3 is Main Still Picture. The same six negatives are refused with -944 under the
         // base stream's profile.
         s.sps.ptl.general_profile_idc = 3;
         s.sps.short_term_ref_pic_sets = {explicitRps({-1, -2, -3, -4, -5, -6})};
       },
       0},
  };
  for (const Case& c : warnings) {
    TestStream s = pSliceStream();
    c.change(s);
    EXPECT_EQ(readSlice(s).code, c.code) << c.name;
  }
}

// A set is validated again after it is stored again, and so is every PPS
// naming an SPS that was replaced: a PPS valid for the old picture size may
// not fit the new one.
TEST(ParameterChecks, StoringASetAgainValidatesItAgain) {
  // Works on one harness throughout, since the point is what the store remembers from one slice to
  // the next.
  TestStream s = pSliceStream();
  s.pps.tiles_enabled_flag = true;
  s.pps.num_tile_columns_minus1 = 3;  // 4 columns: one per CTB column of 64 samples
  // Written once and replayed against each version of the SPS, so a different code can only come
  // from the stored sets.
  const std::vector<uint8_t> slice = writeSlice(s.slice, s.sps, s.pps);
  SyntaxHarness h;
  ASSERT_EQ(h.putAll({writeVps(s.vps), writeSps(s.sps), writePps(s.pps)}), HEVC_OK);
  EXPECT_EQ(h.slice(slice).code, HEVC_OK);

  SpsSyntax narrow = s.sps;
  // 48 samples are three CTB columns, too few for the four tile columns of the PPS. Only the SPS
  // is sent again, yet the expected code is the tile column one from the PPS checks.
  narrow.pic_width_in_luma_samples = 48;
  ASSERT_EQ(h.put(writeSps(narrow)), HEVC_OK);
  EXPECT_EQ(h.slice(slice).code, -929);
  EXPECT_EQ(h.slice(slice).code, -929);  // refused sets are checked for every slice

  // A warning is reported for every slice until the set is replaced.
  SpsSyntax deep = s.sps;
  // Copied from the original SPS, so the width is 64 again and the PPS fits. What remains is the
  // warning for the intra depth.
  deep.max_transform_hierarchy_depth_intra = 3;
  ASSERT_EQ(h.put(writeSps(deep)), HEVC_OK);
  EXPECT_EQ(h.slice(slice).code, 13);
  EXPECT_EQ(h.slice(slice).code, 13);
  ASSERT_EQ(h.put(writeSps(s.sps)), HEVC_OK);
  EXPECT_EQ(h.slice(slice).code, HEVC_OK);
}

// Activation follows the names from slice to PPS to SPS to VPS and stops at the first that is
// missing. The test stores one more set at each step, so the code moves from -916 to -959 to -961.
TEST(ParameterChecks, ActivationNeedsEverySetTheSliceNames) {
  TestStream s = pSliceStream();
  SyntaxHarness h;
  SliceHeader header{};
  // PPS ids run from 0 to 63, so 64 has no slot. It must be refused before it is used as an index,
  // and it gives the same code as an empty slot.
  header.pps_id = 64;
  EXPECT_EQ(h.store().activate(header, 1), -916);
  header.pps_id = 0;
  EXPECT_EQ(h.store().activate(header, 1), -916);  // an empty slot
  // The PPS is now found, but it names SPS 2, which has not been stored.
  s.pps.pps_seq_parameter_set_id = 2;
  ASSERT_EQ(h.put(writePps(s.pps)), HEVC_OK);
  EXPECT_EQ(h.store().activate(header, 1), -959);
  // The SPS arrives under the id the PPS names. The VPS it refers to was never stored, so that is
  // the next thing to be missed.
  s.sps.sps_seq_parameter_set_id = 2;
  ASSERT_EQ(h.put(writeSps(s.sps)), HEVC_OK);
  EXPECT_EQ(h.store().activate(header, 1), -961);
  // Ids beyond the slots are not stored.
  s.sps.sps_seq_parameter_set_id = 16;
  // 15 is the last SPS id. The refusal comes from storing the set, not from a later slice.
  EXPECT_EQ(h.put(writeSps(s.sps)), -959);
  s.pps.pps_pic_parameter_set_id = 64;
  EXPECT_EQ(h.put(writePps(s.pps)), -938);
}

TEST(ParameterChecks, ScalingListsComeFromThePpsThenTheSpsThenTheDefault) {
  ScalingListSyntax spsLists = defaultScalingLists();
  // The flag selects explicit coefficients. [3][0] is the first of the 32x32 lists. The DC value
  // is 1 + 8 = 9, and since the other coefficients start from it with deltas of 0, the whole list
  // is 9.
  spsLists[3][0].scaling_list_pred_mode_flag = true;
  spsLists[3][0].scaling_list_dc_coef_minus8 = 1;
  spsLists[3][0].scaling_list_delta_coef = std::vector<int64_t>(64, 0);
  ScalingListSyntax ppsLists = spsLists;
  // The PPS lists differ from the SPS ones in this list, with a DC of 2 + 8 = 10. The three
  // sources thus give 16, 9 and 10, and the DC value read back tells which one was used.
  ppsLists[3][0].scaling_list_dc_coef_minus8 = 2;

  SpsSyntax sps;
  // Scaling is on but the SPS sends no lists yet, which selects the default ones for a PPS without
  // its own.
  sps.scaling_list_enabled_flag = true;
  PpsSyntax plain;
  PpsSyntax own;
  own.pps_pic_parameter_set_id = 1;
  own.scaling_list_data = ppsLists;
  SyntaxHarness h;
  ASSERT_EQ(h.putAll({writeSps(sps), writePps(plain), writePps(own)}), HEVC_OK);
  // The first index of dc starts at the 16x16 lists, the smallest size with a separate DC value,
  // so 1 stands for 32x32.
  EXPECT_EQ(h.store().scalingListFor(0).dc[1][0], 16);  // the default lists
  EXPECT_EQ(h.store().scalingListFor(1).dc[1][0], 10);
  sps.scaling_list_data = spsLists;
  // Neither PPS is sent again. PPS 0 has to pick up the new SPS lists all the same, so its choice
  // cannot be fixed when the PPS is stored; PPS 1 keeps its own.
  ASSERT_EQ(h.put(writeSps(sps)), HEVC_OK);
  EXPECT_EQ(h.store().scalingListFor(0).dc[1][0], 9);
  EXPECT_EQ(h.store().scalingListFor(1).dc[1][0], 10);
}

// The base size is 6 pictures, and more fit when the picture is small against the largest the
// level allows. The cases cover several of these steps, and the result is capped at 16.
TEST(ParameterChecks, MaxDpbSizeFollowsTheLevelTable) {
  EXPECT_EQ(wqkhevc::maxDpbSize(93, 1920 * 1080), 6);  // 2073600 > 3 * 983040 / 4
  // Level 4 allows 2228224 luma samples. 1280 x 720 = 921600 is more than a quarter of that
  // (557056) but not more than half (1114112), so the base of 6 doubles to 12.
  EXPECT_EQ(wqkhevc::maxDpbSize(120, 1280 * 720), 12);
  EXPECT_EQ(wqkhevc::maxDpbSize(123, 1024 * 1024), 12);
  // A quarter of level 5's 8912896 samples is 2228224, and 2073600 fits within it. Four times 6
  // would be 24, which the cap brings down to 16.
  EXPECT_EQ(wqkhevc::maxDpbSize(150, 1920 * 1080), 16);
  // 24576 samples are exactly two thirds of level 1's 36864, and the step includes its limit: 6 x
  // 3 / 2 = 9. One sample more falls to the three-quarter step, 6 x 4 / 3 = 8.
  EXPECT_EQ(wqkhevc::maxDpbSize(30, 36864 * 2 / 3), 9);
  EXPECT_EQ(wqkhevc::maxDpbSize(30, 36864 * 2 / 3 + 1), 8);
  EXPECT_EQ(wqkhevc::maxDpbSize(0, 2048 * 1080), 16);  // an unknown level counts as 6.2
}

}  // namespace
}  // namespace hevc_test
