// The fixed English text of every result code the decoder produces; the
// decoder passes it to the notify callback and callers print it.
#include <cstddef>

#include "hevc_dec.h"

namespace {

// Pairs one result code with the text shown for it. The texts are string literals, which live as
// long as the program, so hevc_error_text can hand the pointer straight to a C caller, who must
// neither free it nor write through it.
struct CodeText {
  // The braces in kTexts convert plain integers to this type, and a value the type cannot hold
  // fails to compile instead of being cut. The sign matters outside this table: severityOf takes 0
  // as success, a positive code as a warning and a negative one as an error, so 7 counts as a
  // warning although its text says "undefined error".
  hevc_error_t code;
  // Must not be null, because a match is returned without a check. Some texts begin with one or
  // two spaces; these belong to the string and reach whoever prints it.
  const char* text;
};

// Each code has one row, but the rows are not sorted: -868 is followed by -968, so a binary search
// would miss entries. Texts do repeat: 5, 7 and -868 share one, -968 and -961 another, so a text
// cannot be turned back into its code. Being constexpr, the table is ready before any dynamic
// initialiser runs, so a lookup works even before main.
constexpr CodeText kTexts[] = {
    {0, "Everything is OK"},
    {4, "sps_max_dec_pic_buffering"},
    {5, "undefined error"},
    {7, "undefined error"},
    {8, "Calculation of picture hash disabled. Flag DEC_FLAG_ENABLE_CHECK_PICTURE_HASH doesn't set."},
    {9, "Warning: invalid stream. rbsp_stop_one_bit in VPS is not equal to 1. Possibly VPS is corrupted"},
    {10, "Warning: invalid stream. rbsp_stop_one_bit in SPS is not equal to 1. Possibly SPS is corrupted"},
    {11, "Warning: invalid stream. rbsp_stop_one_bit in PPS is not equal to 1. Possibly PPS is corrupted"},
    {12, "sps_max_transform_heirarhy_depth_inter is out of borders [0, log2CtuSize - log2MinTrafoSize]"},
    {13, "sps_max_transform_heirarhy_depth_intra is out of borders [0, log2CtuSize - log2MinTrafoSize]"},
    {14, "unknown error"},
    {15, "No decoded picture hash for this picture: nothing compared."},
    {-1000, "Error: general fault"},
    {-999, "Error: not correct function argument"},
    {-997, "Error: not enough memory"},
    {-994, "Error: invalid encoder settings specified"},
    {-899, "mt params error"},
    {-898, "Not all reference pictures mentioned in RPS are present in DPB"},
    {-897, "Error in entropy decoder"},
    {-896, "Slice type doesn't match to NAL type"},
    {-879, "Picture HASH check failed."},
    {-868, "undefined error"},
    {-968, "video_parameter_set_id must be in range [0,15]"},
    {-967, "vps_max_sub_layers must be in range [0,6]"},
    {-966, "vps_max_dec_pic_buffering"},
    {-965, "vps_max_num_reorder_pics"},
    {-964, "vps_max_latency_increase"},
    {-963, "vps_num_hrd_parameters must be in range [0,1023]"},
    {-962, "When vps_max_sub_layers_minus1 is equal to 0, vps_temporal_id_nesting_flag shall be equal to 1"},
    {-961, "video_parameter_set_id must be in range [0,15]"},
    {-960, "sps_max_sub_layers must be in range [0,6]"},
    {-959, "seq_parameter_set_id must be in range [0,31]"},
    {-958, "chroma_format_idc must be in range [0,2]"},
    {-957, "colorspace YUV444 (chroma_format_idc == 3) is not supported."},
    {-956, "pic_crop_left_offset must be in range [0, (pic_width_in_luma_samples / CropUnitX - (pic_crop_right_offset + 1)]"},
    {-955, "pic_crop_top_offset must be in range [0, (pic_height_in_luma_samples / CropUnitY - (pic_crop_bottom_offset + 1)]"},
    {-954, "bit_depth_luma_minus8 must be in range [0,6]"},
    {-953, "bit_depth_chroma_minus8 must be in range [0,6]"},
    {-952, "log2_max_pic_order_cnt_lsb_minus4 must be in range [0,12]"},
    {-951, "sps_max_num_reorder_pics"},
    {-950, "sps_max_latency_increase"},
    {-949, "sps_min_pcm_coding_block_size"},
    {-948, "sps_max_pcm_coding_block_size"},
    {-947, "sps_temporal_id_nesting_flag"},
    {-946, "sps_num_short_term_ref_pic_sets"},
    {-945, "sps_num_long_term_ref_pic_sets"},
    {-944, "sps_rps_num_negative_pics"},
    {-943, "sps_rps_num_positive_pics"},
    {-942, "Slice header error : invalid RPS data"},
    {-941, "pic_width_in_luma_samples shall not be equal to 0 and shall be an integer multiple of MinCbSizeY"},
    {-940, "pic_height_in_luma_samples shall not be equal to 0 and shall be an integer multiple of MinCbSizeY"},
    {-939, " pic_parameter_set_id must be in range [0,15]"},
    {-938, " seq_parameter_set_id must be in range [0,31]"},
    {-937, " num_ref_idx_l0_default_active_minus1 must be in range [0,15]"},
    {-936, " num_ref_idx_l1_default_active_minus1 must be in range [0,15]"},
    {-935, " pic_init_qp_minus26 must be in range [-(26 + QpBdOffsetY ),+25]"},
    {-934, " diff_cu_qp_delta_depth must be in range [0,log2_diff_max_min_luma_coding_block_size]"},
    {-933, " pic_cb_qp_offset must be in range [-12,12]"},
    {-932, " pic_cr_qp_offset must be in range [-12,12]"},
    {-931, " When entropy_slice_enabled_flag is equal to 1, the value of dependent_slice_enabled_flag shall be equal to 1"},
    {-930, " When dependent_slice_enabled_flag is equal to 0, the value of entropy_slice_enabled_flag shall be equal to 0"},
    {-929, " num_tile_columns_minus1 must be in range [0, PicWidthInCtbsY-1]"},
    {-928, " num_tile_rows_minus1 must be in range [0, PicHeightInCtbsY-1]"},
    {-927, " beta_offset_div2 must be in range [-6,6]"},
    {-926, " tc_offset_div2 must be in range [-6,6]"},
    {-925, " When scaling_list_enable_flag is equal to 0, the value of pic_scaling_list_data_present_flag shall be equal to 0"},
    {-924, " log2_parallel_merge_level_minus2  must be in range [0, log2_min_luma_coding_block_size_minus3 + 1 + log2_diff_max_min_luma_coding_block_size]"},
    {-923, "  rext_chroma_qp_offset_list_len_min1 should be in range[0,5]"},
    {-922, "  rext_chroma_qp_offset_list_val must be in range [-12, 12]"},
    {-921, "unknown error"},
    {-920, " error in VPS entropy coding"},
    {-919, " error in SPS entropy coding"},
    {-918, " error in PPS entropy coding"},
    {-917, " error in slice header entropy coding"},
    {-916, " pic_parameter_set_id must be in range [0,255]"},
    {-915, " slice_address shall be in the range of 1 to PicSizeInCtbsY - 1"},
    {-914, " slice_type shall be in the range of 0 to 2"},
    {-913, " colour_plane_id shall be in the range of 0 to 2"},
    {-912, " pic_order_cnt_lsb shall be in the range of 0 to MaxPicOrderCntLsb - 1"},
    {-911, " num_long_term_sps shall be in the range of 0 to Min( num_long_term_ref_pics_sps, sps_max_dec_pic_buffering[ sps_max_temporal_layers_minus1 ] - NumNegativePics[ StRpsIdx ] - NumPositivePics[ StRpsIdx ] )"},
    {-910, " num_long_term_pics shall be in the range of 0 to sps_max_dec_pic_buffering[ sps_max_temporal_layers_minus1 ] - NumNegativePics[ StRpsIdx ] - NumPositivePics[ StRpsIdx ] - num_long_term_sps"},
    {-909, " num_ref_idx_l0_active_minus1 shall be in the range of 0 to 15"},
    {-908, " num_ref_idx_l1_active_minus1 shall be in the range of 0 to 15"},
    {-907, " five_minus_max_num_merge_cand shall be limited such that MaxNumMergeCand is in the range of 1 to 5"},
    {-906, "slice_qp_delta"},
    {-905, " slice_cb_qp_offset shall be in the range of -12 to +12"},
    {-904, " slice_cr_qp_offset shall be in the range of -12 to +12"},
    {-903, " beta_offset_div2 must be in range [-6,6]"},
    {-902, " tc_offset_div2 must be in range [-6,6]"},
};

}  // namespace

// Looks the text up by code alone, so detail held by an exception is lost here: the three classes
// in exceptions.h that carry -897 have different messages, yet that code always gives "Error in
// entropy decoder". It changes no state and throws nothing, so threads may call it at the same
// time, and the result is never null.
extern "C" const char* hevc_error_text(hevc_error_t code) {
  // A linear scan needs no order among the rows, so a new code can be added at any place in the
  // table.
  for (const CodeText& entry : kTexts) {
    // The first match wins, so a second row for the same code would never be reached.
    if (entry.code == code) return entry.text;
  }
  // Codes without a row, such as 1, 2, 3 or 6, end here. Rows 14 and -921 hold the same words, so
  // this text does not prove that a code is absent from the table.
  return "unknown error";
}
