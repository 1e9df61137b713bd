// Parameter sets made by the test writer parse to the values written, and
// the counts that the records cannot hold are refused where they are read.
#include <gtest/gtest.h>

#include <vector>

#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/syntax_values.h"
#include "hevc/tests/syntax_harness.h"
#include "hevc/tests/syntax_writer.h"

namespace hevc_test {
namespace {

using wqkhevc::CorruptedBitstreamExpt;
using wqkhevc::CorruptedBitstreamRpsParamsException;
using wqkhevc::profileIdc;

// A 4:2:2 10-bit SPS with every optional part: two sub-layers, a
// conformance window, scaling lists, PCM, short- and long-term sets, VUI
// with HRD, and range-extension flags.
SpsSyntax richSps() {
  // Fields not set here keep the defaults of SpsSyntax, and the test below relies on some of them:
  // SAO, temporal MVP and strong intra smoothing are expected in the flags although nothing here
  // turns them on. A change of those defaults changes what the test must expect.
  SpsSyntax s;
  s.sps_max_sub_layers_minus1 = 1;
  s.sps_temporal_id_nesting_flag = false;
  s.ptl.general_profile_idc = 4;
  s.ptl.general_profile_compatibility_flags = 1u << 4;
  s.ptl.general_tier_flag = true;
  // Nine flags with the most significant first: 12-bit, 10-bit, 8-bit, 4:2:2, 4:2:0, monochrome,
  // intra, one picture only, lower bit rate. A new flag has to be put in at its place in that
  // order.
  s.ptl.range_constraint_flags = 0b100110001;  // max_12bit, max_422, max_420, lower_bit_rate
  s.ptl.general_level_idc = 120;
  // One entry for two sub-layers, because the highest sub-layer is described by the general
  // profile and level.
  s.ptl.sub_layer_profile_idc = {2};
  s.ptl.sub_layer_level_idc = {90};
  s.sps_seq_parameter_set_id = 3;
  s.chroma_format_idc = 2;
  s.pic_width_in_luma_samples = 1920;
  s.pic_height_in_luma_samples = 1088;
  s.conformance_window_flag = true;
  // The offsets count chroma units, which in 4:2:2 are two luma samples wide and one high. Left 1
  // and right 2 thus cut 2 + 4 luma columns and bottom 8 cuts 8 rows, leaving 1914x1080.
  s.conf_win_left_offset = 1;
  s.conf_win_right_offset = 2;
  s.conf_win_bottom_offset = 8;
  s.bit_depth_luma_minus8 = 2;
  s.bit_depth_chroma_minus8 = 2;
  s.log2_max_pic_order_cnt_lsb_minus4 = 5;
  // One value per sub-layer in this and the next two lists, so their length must follow
  // sps_max_sub_layers_minus1.
  s.sps_max_dec_pic_buffering_minus1 = {3, 5};
  s.sps_max_num_reorder_pics = {1, 2};
  s.sps_max_latency_increase_plus1 = {0, 7};
  s.log2_diff_max_min_luma_coding_block_size = 2;
  s.log2_diff_max_min_luma_transform_block_size = 3;
  s.max_transform_hierarchy_depth_inter = 2;
  s.max_transform_hierarchy_depth_intra = 3;
  s.scaling_list_enabled_flag = true;
  s.scaling_list_data = defaultScalingLists();
  s.amp_enabled_flag = true;
  // In order: luma and chroma bit depth minus 1, log2 of the smallest PCM block minus 3, the log2
  // step up to the largest, and the loop filter switch. This gives 8 and 7 bits and blocks from
  // 8x8 to 16x16.
  s.pcm = PcmSyntax{7, 6, 0, 1, true};
  // The second argument of explicitRps names the deltas that are in the set but not used by the
  // current picture, here +2.
  s.short_term_ref_pic_sets = {explicitRps({-1, -3, 2}, {2}), explicitRps({-2})};
  s.long_term_ref_pics_present_flag = true;
  // The POC value 300 needs 9 bits, which is what log2_max_pic_order_cnt_lsb_minus4 = 5 provides;
  // with a smaller value there it would not fit its field.
  s.long_term_ref_pics = {{300, true}, {17, false}};
  VuiSyntax vui;
  // 255 is the extended aspect ratio, the value for which the sample aspect width and height are
  // coded at all.
  vui.aspect_ratio_idc = 255;
  vui.sar_width = 4;
  vui.sar_height = 3;
  vui.overscan_appropriate_flag = true;
  vui.video_format = 5;
  vui.video_full_range_flag = true;
  vui.colour_description = std::vector<uint32_t>{9, 16, 9};
  vui.chroma_sample_loc_types = std::pair<uint64_t, uint64_t>{2, 3};
  vui.default_display_window = std::vector<uint64_t>{4, 5, 6, 7};
  vui.timing = std::pair<uint32_t, uint32_t>{1001, 60000};
  vui.num_ticks_poc_diff_one_minus1 = 1;
  HrdSyntax hrd;
  hrd.vcl_hrd_parameters_present_flag = true;
  hrd.sub_pic_hrd_params_present_flag = true;
  hrd.tick_divisor_minus2 = 8;
  hrd.bit_rate_scale = 3;
  HrdLayerSyntax first;
  // A fixed general rate implies a fixed rate within the sequence, so the elemental duration is
  // coded and the low-delay flag is not. The CPB count is therefore read for this layer.
  first.fixed_pic_rate_general_flag = true;
  first.elemental_duration_in_tc_minus1 = 1;
  first.cpb_cnt_minus1 = 1;
  // Each entry gives bit rate, CPB size, CPB size per decoding unit and bit rate per decoding
  // unit, all minus 1, then the CBR flag. The two decoding-unit values are coded only because the
  // sub-picture parameters are on.
  first.nal = {{999, 1999, 2999, 3999, true}, {4, 5, 6, 7, false}};
  first.vcl = first.nal;
  HrdLayerSyntax second;
  second.low_delay_hrd_flag = true;  // one CPB, its count not coded
  second.nal = {{11, 12, 13, 14, false}};
  second.vcl = second.nal;
  hrd.sub_layers = {first, second};
  vui.hrd = hrd;
  vui.bitstream_restriction_flag = true;
  vui.motion_vectors_over_pic_boundaries_flag = true;
  vui.min_spatial_segmentation_idc = 200;
  vui.log2_max_mv_length_horizontal = 15;
  s.vui = vui;
  s.sps_extension_present_flag = true;
  s.sps_range_extension_flag = true;
  s.range_extension_flags = TZ7_SPS_HIGH_PRECISION_OFFSETS | TZ7_SPS_TRANSFORM_SKIP_CONTEXT;
  return s;
}

TEST(ParameterSets, AnSpsWithEveryPartReadsAsWritten) {
  SyntaxHarness h;
  // A failed parse ends the test here, since the checks below would then look at a record that was
  // not filled.
  ASSERT_EQ(h.put(writeSps(richSps())), HEVC_OK);
  const tz7_Sps& s = h.sps;
  EXPECT_EQ(s.id, 3);
  EXPECT_EQ(s.max_sub_layers, 2);
  // The general profile sits in the highest sub-layer's entry.
  EXPECT_EQ(profileIdc(s.ptl[1]), 4);
  EXPECT_EQ(s.ptl[1].level, 120);
  EXPECT_EQ(s.ptl[1].compatibility, 1u << 4);
  EXPECT_TRUE(s.ptl[1].flags & TZ7_PTL_TIER);
  EXPECT_TRUE(s.ptl[1].flags & TZ7_PTL_MAX_12BIT);
  EXPECT_FALSE(s.ptl[1].flags & TZ7_PTL_MAX_10BIT);
  // The same coded run of flags lands in two fields: the 12-bit limit is kept in flags, while the
  // chroma and bit rate limits are kept in constraints.
  EXPECT_EQ(s.ptl[1].constraints, TZ7_PTL_MAX_422CHROMA | TZ7_PTL_MAX_420CHROMA | TZ7_PTL_LOWER_BIT_RATE);
  EXPECT_EQ(profileIdc(s.ptl[0]), 2);
  EXPECT_EQ(s.ptl[0].level, 90);
  // The setup names only profile 2 for this sub-layer; its matching compatibility bit is expected
  // along with it.
  EXPECT_EQ(s.ptl[0].compatibility, 1u << 2);
  EXPECT_TRUE(s.ptl[0].flags & TZ7_PTL_SUB_LAYER_PROFILE_PRESENT);
  EXPECT_TRUE(s.ptl[0].flags & TZ7_PTL_SUB_LAYER_LEVEL_PRESENT);

  EXPECT_EQ(s.chroma_format_idc, 2);
  EXPECT_EQ(s.width, 1920);
  EXPECT_EQ(s.height, 1088);
  // In luma samples: 4:2:2 halves the width only.
  EXPECT_EQ(s.conf_win_left, 2);
  EXPECT_EQ(s.conf_win_right, 4);
  EXPECT_EQ(s.conf_win_top, 0);
  EXPECT_EQ(s.conf_win_bottom, 8);
  EXPECT_EQ(s.bit_depth_luma, 10);
  EXPECT_EQ(s.bit_depth_chroma, 10);
  EXPECT_EQ(s.log2_max_poc_lsb, 9);
  // Stored as the real count, one more than the coded value: 3 becomes 4 and 5 becomes 6. The
  // latency value further down keeps its plus1 form.
  EXPECT_EQ(s.max_dec_pic_buffering[0], 4);
  EXPECT_EQ(s.max_dec_pic_buffering[1], 6);
  EXPECT_EQ(s.max_num_reorder_pics[1], 2);
  EXPECT_EQ(s.max_latency_increase_plus1[1], 7u);
  EXPECT_EQ(s.log2_min_cb, 3);
  // Block sizes are kept as absolute log2 values, while the stream codes a minimum and a
  // difference: 3 + 2 gives a 32x32 CTB, and for transforms 2 + 3 gives 32x32 as well.
  EXPECT_EQ(s.log2_ctb, 5);
  EXPECT_EQ(s.log2_min_tb, 2);
  EXPECT_EQ(s.log2_max_tb, 5);
  EXPECT_EQ(s.max_th_depth_inter, 2);
  EXPECT_EQ(s.max_th_depth_intra, 3);
  EXPECT_EQ(s.pcm_bit_depth_luma, 8);
  EXPECT_EQ(s.pcm_bit_depth_chroma, 7);
  EXPECT_EQ(s.log2_min_pcm, 3);
  EXPECT_EQ(s.log2_max_pcm, 4);
  EXPECT_EQ(s.num_short_term_rps, 2);
  EXPECT_EQ(s.num_long_term_sps, 2);
  EXPECT_EQ(s.lt_poc_lsb[0], 300u);
  EXPECT_EQ(s.lt_poc_lsb[1], 17u);
  // One bit per long-term candidate: entry 0 is used, entry 1 is not, so the mask is 0b01.
  EXPECT_EQ(s.lt_used, 1);
  // The whole word is compared, so a flag that is set without having been coded fails the test
  // just like a missing one.
  EXPECT_EQ(s.flags, TZ7_SPS_SAO | TZ7_SPS_AMP | TZ7_SPS_PCM | TZ7_SPS_SCALING_LIST | TZ7_SPS_CONFORMANCE_WINDOW |
                         TZ7_SPS_LONG_TERM_REF_PICS | TZ7_SPS_TEMPORAL_MVP | TZ7_SPS_SCALING_LIST_DATA |
                         TZ7_SPS_EXTENSION_PRESENT | TZ7_SPS_VUI | TZ7_SPS_PCM_LOOP_FILTER_DISABLED |
                         TZ7_SPS_STRONG_INTRA_SMOOTHING | TZ7_SPS_SUB_LAYER_ORDERING_INFO |
                         TZ7_SPS_RANGE_EXTENSION);
  EXPECT_EQ(s.range_flags, TZ7_SPS_HIGH_PRECISION_OFFSETS | TZ7_SPS_TRANSFORM_SKIP_CONTEXT);
  // The range extension has its own flag and does not show up in the remaining extension bits.
  EXPECT_EQ(s.extension_bits, 0);

  const VuiParameters& v = s.vui;
  EXPECT_EQ(v.aspect_ratio_idc, 255);
  EXPECT_EQ(v.sar_width, 4);
  EXPECT_EQ(v.sar_height, 3);
  EXPECT_EQ(v.video_format, 5);
  EXPECT_EQ(v.colour_primaries, 9);
  EXPECT_EQ(v.transfer_characteristics, 16);
  EXPECT_EQ(v.matrix_coeffs, 9);
  EXPECT_EQ(v.chroma_sample_loc_type_top_field, 2);
  EXPECT_EQ(v.chroma_sample_loc_type_bottom_field, 3);
  EXPECT_EQ(v.def_disp_win_left, 4);
  // The window was written as 4, 5, 6, 7 for left, right, top and bottom; checking the first and
  // the last would reveal a shifted or swapped read.
  EXPECT_EQ(v.def_disp_win_bottom, 7);
  EXPECT_EQ(v.num_units_in_tick, 1001u);
  EXPECT_EQ(v.time_scale, 60000u);
  EXPECT_EQ(v.num_ticks_poc_diff_one, 2u);
  EXPECT_EQ(v.min_spatial_segmentation_idc, 200);
  EXPECT_EQ(v.log2_max_mv_length_horizontal, 15);
  EXPECT_EQ(v.flags, TZ7_VUI_ASPECT_RATIO_INFO | TZ7_VUI_OVERSCAN_INFO | TZ7_VUI_OVERSCAN_APPROPRIATE |
                         TZ7_VUI_VIDEO_SIGNAL_TYPE | TZ7_VUI_VIDEO_FULL_RANGE | TZ7_VUI_COLOUR_DESCRIPTION |
                         TZ7_VUI_CHROMA_LOC_INFO | TZ7_VUI_DEFAULT_DISPLAY_WINDOW | TZ7_VUI_TIMING_INFO |
                         TZ7_VUI_POC_PROPORTIONAL_TO_TIMING | TZ7_VUI_HRD_PARAMETERS |
                         TZ7_VUI_BITSTREAM_RESTRICTION);
  EXPECT_EQ(v.restriction_flags, TZ7_VUI_MVS_OVER_PIC_BOUNDARIES);

  const HrdParameters& hrd = v.hrd;
  EXPECT_EQ(hrd.flags, TZ7_HRD_NAL_PARAMETERS | TZ7_HRD_VCL_PARAMETERS | TZ7_HRD_SUB_PIC_PARAMETERS);
  EXPECT_EQ(hrd.tick_divisor, 10);
  EXPECT_EQ(hrd.bit_rate_scale, 3);
  EXPECT_EQ(hrd.initial_cpb_removal_delay_length, 24);
  // This field and the next two are masks with one bit per sub-layer. The first layer has the
  // fixed rate, giving 0b01; the second has low delay, giving 0b10.
  EXPECT_EQ(hrd.fixed_pic_rate_general, 1);
  EXPECT_EQ(hrd.fixed_pic_rate_within_cvs, 1);  // implied by the general flag
  EXPECT_EQ(hrd.low_delay_hrd, 2);
  EXPECT_EQ(hrd.elemental_duration_in_tc[0], 2);
  EXPECT_EQ(hrd.cpb_cnt[0], 2);
  EXPECT_EQ(hrd.cpb_cnt[1], 1);
  // The first index is the CPB, the second selects the picture-level value (0) or the
  // decoding-unit value (1). CPB 0 was written as 999, 1999, 2999, 3999, so 2000 and 3000 are its
  // two sizes and 1000 and 4000 its two rates.
  EXPECT_EQ(hrd.nal[0].bit_rate[0][0], 1000u);
  EXPECT_EQ(hrd.nal[0].cpb_size[0][0], 2000u);
  EXPECT_EQ(hrd.nal[0].cpb_size[0][1], 3000u);
  EXPECT_EQ(hrd.nal[0].bit_rate[0][1], 4000u);
  EXPECT_EQ(hrd.nal[0].cbr_flags, 1u);
  EXPECT_EQ(hrd.vcl[0].bit_rate[1][0], 5u);
  EXPECT_EQ(hrd.nal[1].bit_rate[0][0], 12u);
  EXPECT_EQ(hrd.vcl[1].bit_rate[1][0], 0u);  // the low-delay layer has one CPB
}

// A set predicted from another (H.265 7.4.8): set 0 is {-1, -3, +2 unused};
// set 1 shifts it by -1, drops -3 and keeps the added 0 + (-1) as unused.
TEST(ParameterSets, PredictedReferencePictureSetsFollowTheirReference) {
  SpsSyntax s;
  RpsSyntax predicted;
  predicted.inter_ref_pic_set_prediction_flag = true;
  // Sign and magnitude combine to a shift of -(0 + 1) = -1.
  predicted.delta_rps_sign = true;
  predicted.abs_delta_rps_minus1 = 0;
  // Each pair is "used by the current picture" and "keep the delta". There is one pair per entry
  // of set 0 in its stored order, plus a last one for the reference picture itself, whose delta is
  // 0.
  predicted.entry_flags = {{true, true}, {false, false}, {true, true}, {false, true}};
  s.short_term_ref_pic_sets = {explicitRps({-1, -3, 2}, {2}), predicted};
  SyntaxHarness h;
  ASSERT_EQ(h.put(writeSps(s)), HEVC_OK);

  // A set stores its negative deltas first and then the positive ones, each group from near to
  // far. Bit i of used belongs to delta_poc[i], so 0b011 marks -1 and -3 as used and +2 as unused.
  const StRefPicSet& base = h.sets[0];
  EXPECT_EQ(base.num_negative, 2);
  EXPECT_EQ(base.num_positive, 1);
  EXPECT_EQ(base.delta_poc[0], -1);
  EXPECT_EQ(base.delta_poc[1], -3);
  EXPECT_EQ(base.delta_poc[2], 2);
  EXPECT_EQ(base.used, 0b011);

  const StRefPicSet& p = h.sets[1];
  EXPECT_EQ(p.flags, TZ7_RPS_INTER_PREDICTED);
  EXPECT_EQ(p.delta_rps, -1);
  // In an SPS the reference is the set just before this one; the distance is implied there and not
  // coded.
  EXPECT_EQ(p.delta_idx, 1);
  EXPECT_EQ(p.num_ref_flags, 4);
  // A pair becomes one of three states: used, kept for its delta only, or dropped, which is stored
  // as 0.
  EXPECT_EQ(p.ref_flags[0], TZ7_RPS_REF_USED);
  EXPECT_EQ(p.ref_flags[1], 0);
  EXPECT_EQ(p.ref_flags[3], TZ7_RPS_REF_DELTA_ONLY);
  EXPECT_EQ(p.num_negative, 2);
  EXPECT_EQ(p.num_positive, 1);
  // The shifted deltas are -1 - 1 = -2, 2 - 1 = 1 and 0 - 1 = -1. Sorting puts -1, which came from
  // the last flag, in front of -2.
  EXPECT_EQ(p.delta_poc[0], -1);
  EXPECT_EQ(p.delta_poc[1], -2);
  EXPECT_EQ(p.delta_poc[2], 1);
  // Bit 0 is clear because -1 was only kept; -2 and 1 are used.
  EXPECT_EQ(p.used, 0b110);
}

// Every count and delta of a reference picture set is bounded before it is
// stored in 8 or 16 bits or used as an index.
TEST(ParameterSets, ReferencePictureSetsBeyondTheRecordAreRefused) {
  // The counts are left to follow from the lists, unless a case sets a count field itself to claim
  // something else.
  const auto withSets = [](std::vector<RpsSyntax> sets) {
    SpsSyntax s;
    s.short_term_ref_pic_sets = std::move(sets);
    return s;
  };
  RpsSyntax wrapping;  // 2^32 - 1 + 1 negatives and positives: 0 in 32 bits
  wrapping.num_negative_pics = 0xffffffff;
  wrapping.num_positive_pics = 1;
  // One entry more than an explicitly coded set may have.
  RpsSyntax sixteen = explicitRps({-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16});
  RpsSyntax farDelta;
  farDelta.s0 = {{32768, true}};
  RpsSyntax beyond16Bits;
  // Each step passes the limit for a single delta; only the running sum leaves the 16-bit range,
  // so the sum needs its own check.
  beyond16Bits.s0 = {{32767, true}, {32767, true}};
  RpsSyntax farPrediction;
  farPrediction.inter_ref_pic_set_prediction_flag = true;
  // The magnitude is coded minus 1, so this is a shift of 32769, just past the limit of 2^15.
  farPrediction.abs_delta_rps_minus1 = 32768;
  farPrediction.entry_flags = {{true, true}, {true, true}};
  // A set with 16 entries (15 explicit, one added by prediction) cannot be
  // the reference of another.
  RpsSyntax fifteen = explicitRps({-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15});
  // Shifting the 15 deltas of the reference by -1 gives -2 to -16, and the reference picture
  // itself adds -1. That makes 16 entries from 16 flag pairs.
  RpsSyntax allSixteen;
  allSixteen.inter_ref_pic_set_prediction_flag = true;
  allSixteen.delta_rps_sign = true;
  allSixteen.entry_flags = std::vector<std::pair<bool, bool>>(16, {true, true});
  RpsSyntax fromSixteen = allSixteen;
  fromSixteen.entry_flags.push_back({true, true});

  const struct {
    const char* name;
    SpsSyntax sps;
  } cases[] = {
      {"65 sets", [&] {
         // Only 64 sets are supplied while the count says 65, so the count itself has to be
         // refused before a 65th set is read.
         SpsSyntax s = withSets(std::vector<RpsSyntax>(64));
         s.num_short_term_ref_pic_sets = 65;
         return s;
       }()},
      {"a count that wraps in 32 bits", withSets({wrapping})},
      {"16 entries", withSets({sixteen})},
      {"a delta beyond 2^15", withSets({farDelta})},
      {"deltas that add up beyond 16 bits", withSets({beyond16Bits})},
      {"a predicted delta beyond 2^15", withSets({RpsSyntax{}, farPrediction})},
      {"a reference with 16 entries", withSets({fifteen, allSixteen, fromSixteen})},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> nal = writeSps(c.sps);
    // The parser is driven directly here because the harness reports an error code, while this
    // test checks the exception type. The NAL header must be read before the SPS body.
    wqkhevc::EntropyBsReader reader(nal.data(), nal.size(), true, true);
    wqkhevc::HeaderParser parser(reader);
    reader.readNalHeader();
    tz7_Sps sps;
    StRefPicSet sets[64];
    wqkhevc::ScalingListData lists;
    EXPECT_THROW(parser.parseSps(sps, sets, lists), CorruptedBitstreamRpsParamsException) << c.name;
  }

  // The limits themselves are fine: 64 sets, 15 entries, a predicted set of 16.
  SyntaxHarness h;
  EXPECT_EQ(h.put(writeSps(withSets(std::vector<RpsSyntax>(64)))), HEVC_OK);
  EXPECT_EQ(h.put(writeSps(withSets({fifteen, allSixteen}))), HEVC_OK);
  // All 16 entries of the predicted set lie in the past and run without a gap from -1 to -16.
  EXPECT_EQ(h.sets[1].num_negative, 16);
  EXPECT_EQ(h.sets[1].delta_poc[0], -1);
  EXPECT_EQ(h.sets[1].delta_poc[15], -16);
}

TEST(ParameterSets, ScalingListsKeepTheirCodedValues) {
  // The first index is the size, from 4x4 (0) to 32x32 (3), and the second is the matrix. Matrices
  // that are not replaced below keep their default coding.
  ScalingListSyntax lists = defaultScalingLists();
  ScalingMatrixSyntax coded4x4;
  coded4x4.scaling_list_pred_mode_flag = true;
  // Coefficients are coded as differences and start from 8, so ones give 9, 10, 11 and so on.
  coded4x4.scaling_list_delta_coef = std::vector<int64_t>(16, 1);
  coded4x4.scaling_list_delta_coef[3] = -300;  // nextCoef wraps modulo 256
  lists[0][1] = coded4x4;
  ScalingMatrixSyntax coded16x16;
  coded16x16.scaling_list_pred_mode_flag = true;
  coded16x16.scaling_list_dc_coef_minus8 = 12;
  // All differences are zero, so the whole list repeats its starting value, which is the DC value
  // 12 + 8 = 20.
  coded16x16.scaling_list_delta_coef = std::vector<int64_t>(64, 0);
  lists[2][4] = coded16x16;
  lists[3][1].scaling_list_pred_matrix_id_delta = 1;
  SpsSyntax s;
  s.scaling_list_enabled_flag = true;
  s.scaling_list_data = lists;
  SyntaxHarness h;
  ASSERT_EQ(h.put(writeSps(s)), HEVC_OK);
  const wqkhevc::ScalingListData& d = h.lists;
  // One bit per matrix, set where coefficients were coded: matrix 1 of the 4x4 size here, matrix 4
  // of the 16x16 size below.
  EXPECT_EQ(d.predModeBits[0], 0b10);
  EXPECT_EQ(d.predModeBits[2], 0b10000);
  EXPECT_EQ(d.predMatrixIdDelta[3][1], 1);
  // Only 16x16 and 32x32 matrices have a DC value, so the first index of dc is the size index
  // minus 2.
  EXPECT_EQ(d.dc[0][4], 20);
  // The coded lists are packed one after the other in the order they are read: 16 values for the
  // 4x4 matrix, then 64 for the 16x16 one from index 16. Predicted matrices take no room.
  EXPECT_EQ(d.coded[0], 9);
  EXPECT_EQ(d.coded[2], 11);
  // 11 - 300 = -289, and adding 512 before the modulo keeps the operand positive: the value is
  // 223.
  EXPECT_EQ(d.coded[3], (11 - 300 + 512) % 256);
  EXPECT_EQ(d.coded[16], 20);  // the 16x16 list starts from its DC value
  EXPECT_EQ(d.coded[16 + 63], 20);

  // A prediction from before the first matrix, and a DC value that a byte
  // cannot hold, are refused.
  ScalingListSyntax farPrediction = defaultScalingLists();
  // Matrix 2 minus 3 would point at matrix -1.
  farPrediction[1][2].scaling_list_pred_matrix_id_delta = 3;
  ScalingListSyntax wildDc = defaultScalingLists();
  wildDc[3][0] = coded16x16;
  // 248 + 8 = 256 is the smallest DC value that needs a ninth bit.
  wildDc[3][0].scaling_list_dc_coef_minus8 = 248;
  for (const ScalingListSyntax& bad : {farPrediction, wildDc}) {
    s.scaling_list_data = bad;
    EXPECT_EQ(h.put(writeSps(s)), -897);
  }
}

TEST(ParameterSets, HrdCarriesUpTo32CpbSpecificationsPerSubLayer) {
  const auto spsWithCpbs = [](uint64_t cpbCountMinus1) {
    HrdLayerSyntax layer;
    layer.cpb_cnt_minus1 = cpbCountMinus1;
    layer.nal = std::vector<SubLayerHrdSyntax>(cpbCountMinus1 + 1);
    // Only the last CPB gets a recognisable rate, so finding it at index 31 shows that all entries
    // before it were read at the right length.
    layer.nal.back().bit_rate_value_minus1 = 77;
    HrdSyntax hrd;
    hrd.sub_layers = {layer};
    VuiSyntax vui;
    // HRD parameters in the VUI are coded inside the timing information, so without timing they
    // could not be written.
    vui.timing = std::pair<uint32_t, uint32_t>{1, 25};
    vui.hrd = hrd;
    SpsSyntax s;
    s.vui = vui;
    return writeSps(s);
  };
  SyntaxHarness h;
  ASSERT_EQ(h.put(spsWithCpbs(31)), HEVC_OK);
  EXPECT_EQ(h.sps.vui.hrd.cpb_cnt[0], 32);
  EXPECT_EQ(h.sps.vui.hrd.nal[0].bit_rate[31][0], 78u);
  // 32 here means 33 specifications, one more than a record holds.
  EXPECT_EQ(h.put(spsWithCpbs(32)), -897);
}

TEST(ParameterSets, AVpsReadsPastItsHrdParameters) {
  VpsSyntax v;
  v.vps_video_parameter_set_id = 5;
  v.vps_max_sub_layers_minus1 = 2;
  v.vps_temporal_id_nesting_flag = false;
  // Levels of the two lower sub-layers; the highest takes the general level, which is left at its
  // default and read back as 93.
  v.ptl.sub_layer_level_idc = {30, 60};
  // With this flag off only the values of the highest sub-layer are in the stream, so the zeros in
  // the two lists below are not written.
  v.vps_sub_layer_ordering_info_present_flag = false;
  v.vps_max_dec_pic_buffering_minus1 = {0, 0, 6};
  v.vps_max_num_reorder_pics = {0, 0, 3};
  v.vps_max_layer_id = 2;
  v.vps_num_layer_sets_minus1 = 2;
  v.vps_timing_info_present_flag = true;
  v.vps_num_ticks_poc_diff_one_minus1 = 4;
  v.vps_num_hrd_parameters = 2;
  hevc_error_t result = 1;
  const tz7_Vps vps = parseVps(writeVps(v), &result);
  EXPECT_EQ(result, HEVC_OK);  // the stop bit was found after the HRD structures
  EXPECT_EQ(vps.id, 5);
  EXPECT_EQ(vps.max_sub_layers, 3);
  EXPECT_EQ(vps.max_layers, 1);
  EXPECT_EQ(vps.ptl[2].level, 93);
  EXPECT_EQ(vps.ptl[0].level, 30);
  EXPECT_EQ(vps.ptl[1].level, 60);
  EXPECT_EQ(vps.max_dec_pic_buffering[2], 7);
  EXPECT_EQ(vps.max_dec_pic_buffering[0], 0);  // only the highest entry is coded
  EXPECT_EQ(vps.max_num_reorder_pics[2], 3);
  EXPECT_EQ(vps.max_layer_id, 2);
  EXPECT_EQ(vps.num_layer_sets, 3);
  EXPECT_EQ(vps.num_units_in_tick, 1001u);
  EXPECT_EQ(vps.time_scale, 60000u);
  EXPECT_EQ(vps.ticks_poc_diff_one, 5u);
  EXPECT_EQ(vps.num_hrd_parameters, 2);
  EXPECT_EQ(vps.flags, TZ7_VPS_TIMING_INFO | TZ7_VPS_POC_PROPORTIONAL_TO_TIMING);
}

TEST(ParameterSets, AMissingStopBitIsAWarningUnlessExtensionDataFollows) {
  VpsSyntax vps;
  vps.stop_bit = false;
  SpsSyntax sps;
  sps.stop_bit = false;
  PpsSyntax pps;
  pps.stop_bit = false;
  SyntaxHarness h;
  // The three results are warnings, one code for each kind of parameter set, and parsing still
  // completes.
  EXPECT_EQ(h.put(writeVps(vps)), 9);
  EXPECT_EQ(h.put(writeSps(sps)), 10);
  EXPECT_EQ(h.put(writePps(pps)), 11);
  EXPECT_NE(h.store().ppsAt(0), nullptr);  // kept all the same

  // The stop bits are still missing in these two sets. Once extension bits announce data that the
  // parser does not interpret, it no longer looks for the stop bit, so the result is HEVC_OK.
  sps.sps_extension_present_flag = true;
  // The highest of the seven bits here and the lowest in the PPS cover both ends of the field.
  sps.sps_extension_7bits = 0x40;
  pps.pps_extension_present_flag = true;
  pps.pps_extension_7bits = 1;
  EXPECT_EQ(h.put(writeSps(sps)), HEVC_OK);
  EXPECT_EQ(h.put(writePps(pps)), HEVC_OK);
  EXPECT_EQ(h.sps.extension_bits, 0x40);
  EXPECT_EQ(h.pps.extension_bits, 1);
}

// What a record cannot hold is refused while parsing, with the code of the
// element; such a set is not stored.
TEST(ParameterSets, CountsBeyondTheRecordsAreRefusedWhileParsing) {
  SpsSyntax fourFourFourPlus;
  fourFourFourPlus.chroma_format_idc = 4;
  SpsSyntax longTerm17;
  longTerm17.long_term_ref_pics_present_flag = true;
  longTerm17.long_term_ref_pics = std::vector<std::pair<uint32_t, bool>>(17, {1, true});
  PpsSyntax columns22;
  columns22.tiles_enabled_flag = true;
  columns22.num_tile_columns_minus1 = 21;
  PpsSyntax rows25;
  rows25.tiles_enabled_flag = true;
  rows25.num_tile_rows_minus1 = 24;
  PpsSyntax list7;
  list7.pps_extension_present_flag = true;
  list7.pps_range_extension_flag = true;
  list7.chroma_qp_offset_list_enabled_flag = true;
  list7.chroma_qp_offset_list_len_minus1 = 6;
  list7.chroma_qp_offset_list = std::vector<std::pair<int64_t, int64_t>>(7, {1, 1});
  // Copied from list7 before that is changed below. Its length is valid and -2 is in range, so
  // only the 13, one past the limit of 12, can cause the error.
  PpsSyntax offset13 = list7;
  offset13.chroma_qp_offset_list_len_minus1 = 1;
  offset13.chroma_qp_offset_list = {{1, 1}, {-2, 13}};

  const struct {
    const char* name;
    std::vector<uint8_t> nal;
    hevc_error_t code;
  } cases[] = {
      {"chroma_format_idc 4", writeSps(fourFourFourPlus), -958},
      {"17 long-term candidates", writeSps(longTerm17), -945},
      {"22 tile columns", writePps(columns22), -929},
      {"25 tile rows", writePps(rows25), -928},
      {"7 chroma QP offsets", writePps(list7), -923},
      {"a chroma QP offset of 13", writePps(offset13), -922},
  };
  for (const auto& c : cases) {
    // A fresh harness for each case, so that a set stored by an earlier case cannot hide that this
    // one was dropped.
    SyntaxHarness h;
    EXPECT_EQ(h.put(c.nal), c.code) << c.name;
    EXPECT_EQ(h.store().spsAt(0), nullptr) << c.name;
    EXPECT_EQ(h.store().ppsAt(0), nullptr) << c.name;
  }

  // The largest counts the records hold.
  longTerm17.long_term_ref_pics.pop_back();
  columns22.num_tile_columns_minus1 = 20;
  rows25.num_tile_rows_minus1 = 23;
  list7.chroma_qp_offset_list_len_minus1 = 5;
  // Six pairs, the most that fit, with the last pair at both ends of the range of -12 to 12.
  list7.chroma_qp_offset_list = {{1, -1}, {2, -2}, {3, -3}, {4, -4}, {5, -5}, {-12, 12}};
  SyntaxHarness h;
  EXPECT_EQ(h.put(writeSps(longTerm17)), HEVC_OK);
  EXPECT_EQ(h.sps.num_long_term_sps, 16);
  EXPECT_EQ(h.put(writePps(columns22)), HEVC_OK);
  EXPECT_EQ(h.pps.num_tile_columns, 21);
  EXPECT_EQ(h.put(writePps(rows25)), HEVC_OK);
  EXPECT_EQ(h.pps.num_tile_rows, 24);
  EXPECT_EQ(h.put(writePps(list7)), HEVC_OK);
  EXPECT_EQ(h.pps.range.chroma_qp_offset_list_len_minus1, 5);
  EXPECT_EQ(h.pps.range.cb_qp_offset_list[5], -12);
  EXPECT_EQ(h.pps.range.cr_qp_offset_list[5], 12);
  EXPECT_EQ(h.pps.range.cr_qp_offset_list[0], -1);
}

// Sizes and offsets too large for their fields are saturated, never
// wrapped into valid-looking values.
TEST(ParameterSets, ValuesBeyondTheirFieldsSaturate) {
  SpsSyntax s;
  // The width is not saturated: 65536 reads back as 0, a width that no valid picture has.
  s.pic_width_in_luma_samples = 65536;
  s.conformance_window_flag = true;
  s.conf_win_left_offset = 0xfffffffe;
  // Adding 8 in 32 bits would wrap to 6, which looks like a plausible depth; the expected result
  // is 255.
  s.bit_depth_luma_minus8 = 0xfffffffe;
  // 253 + 3 = 256 would become 0 in a byte. The CTB size is built on this value and has to stay
  // saturated as well.
  s.log2_min_luma_coding_block_size_minus3 = 253;
  s.sps_max_dec_pic_buffering_minus1 = {255};
  const tz7_Sps sps = parseSps(writeSps(s));
  EXPECT_EQ(sps.width, 0);
  EXPECT_EQ(sps.conf_win_left, INT32_MAX);
  EXPECT_EQ(sps.bit_depth_luma, 255);
  EXPECT_EQ(sps.log2_min_cb, 255);
  EXPECT_EQ(sps.log2_ctb, 255);
  EXPECT_EQ(sps.max_dec_pic_buffering[0], 255);

  PpsSyntax p;
  // Adding 1 gives 0xffffffff, which would be -1 as a signed 32-bit number.
  p.num_ref_idx_l0_default_active_minus1 = 0xfffffffe;
  // 26 - 1000 = -974 is clamped to the lowest value of a signed byte.
  p.init_qp_minus26 = -1000;
  p.pps_cb_qp_offset = 200;
  p.tiles_enabled_flag = true;
  p.num_tile_columns_minus1 = 1;
  p.uniform_spacing_flag = false;
  // Explicit widths are coded only with uniform spacing off, and the last column is left out, so
  // two columns need one entry. 70001 would wrap to 4465 in 16 bits, a believable width.
  p.column_width_minus1 = {70000};
  const tz7_Pps pps = parsePps(writePps(p));
  EXPECT_EQ(pps.num_ref_idx_l0_default, INT32_MAX);
  EXPECT_EQ(pps.init_qp, -128);
  EXPECT_EQ(pps.cb_qp_offset, 127);
  EXPECT_EQ(pps.column_width[0], 65535);
}

}  // namespace
}  // namespace hevc_test
