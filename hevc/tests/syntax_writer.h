// Parameter sets and slice segment headers written from the syntax tables
// of H.265 (7.3.2, 7.3.3, 7.3.4, 7.3.6, 7.3.7, E.2), element by element.
// Each description holds the syntax elements themselves, named as the
// standard names them, with defaults that make a small valid 4:2:0 stream;
// a test changes the elements it is about, to any value the syntax can
// carry, valid or not.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hevc_test {

struct PtlSyntax {
  uint32_t general_profile_space = 0;
  bool general_tier_flag = false;
  uint32_t general_profile_idc = 1;
  uint32_t general_profile_compatibility_flags = 0x6;  // bit j: flag j; here 1 and 2
  bool progressive_source_flag = true;
  bool interlaced_source_flag = false;
  bool non_packed_constraint_flag = false;
  bool frame_only_constraint_flag = true;
  // The nine constraint flags of the range-extension profiles, first in
  // bit 8 (max_12bit) down to bit 0 (lower_bit_rate).
  uint32_t range_constraint_flags = 0;
  uint32_t general_level_idc = 93;
  // Per lower sub-layer: its profile (when set) and level (when set).
  std::vector<std::optional<uint32_t>> sub_layer_profile_idc;
  std::vector<std::optional<uint32_t>> sub_layer_level_idc;
};

struct VpsSyntax {
  uint32_t vps_video_parameter_set_id = 0;
  uint32_t vps_max_layers_minus1 = 0;
  uint32_t vps_max_sub_layers_minus1 = 0;
  bool vps_temporal_id_nesting_flag = true;
  PtlSyntax ptl;
  bool vps_sub_layer_ordering_info_present_flag = true;
  std::vector<uint64_t> vps_max_dec_pic_buffering_minus1 = {4};
  std::vector<uint64_t> vps_max_num_reorder_pics = {2};
  std::vector<uint64_t> vps_max_latency_increase_plus1 = {0};
  uint32_t vps_max_layer_id = 0;
  uint64_t vps_num_layer_sets_minus1 = 0;
  bool vps_timing_info_present_flag = false;
  uint32_t vps_num_units_in_tick = 1001;
  uint32_t vps_time_scale = 60000;
  std::optional<uint64_t> vps_num_ticks_poc_diff_one_minus1;
  uint64_t vps_num_hrd_parameters = 0;
  bool vps_extension_flag = false;
  bool stop_bit = true;
};

struct SubLayerHrdSyntax {
  uint64_t bit_rate_value_minus1 = 0;
  uint64_t cpb_size_value_minus1 = 0;
  uint64_t cpb_size_du_value_minus1 = 0;
  uint64_t bit_rate_du_value_minus1 = 0;
  bool cbr_flag = false;
};

struct HrdLayerSyntax {
  bool fixed_pic_rate_general_flag = false;
  bool fixed_pic_rate_within_cvs_flag = false;
  uint64_t elemental_duration_in_tc_minus1 = 0;
  bool low_delay_hrd_flag = false;
  uint64_t cpb_cnt_minus1 = 0;
  // cpb_cnt_minus1 + 1 entries, or one when low delay.
  std::vector<SubLayerHrdSyntax> nal = {SubLayerHrdSyntax{}};
  std::vector<SubLayerHrdSyntax> vcl = {SubLayerHrdSyntax{}};
};

struct HrdSyntax {
  bool nal_hrd_parameters_present_flag = true;
  bool vcl_hrd_parameters_present_flag = false;
  bool sub_pic_hrd_params_present_flag = false;
  uint32_t tick_divisor_minus2 = 0;
  uint32_t du_cpb_removal_delay_increment_length_minus1 = 0;
  bool sub_pic_cpb_params_in_pic_timing_sei_flag = false;
  uint32_t dpb_output_delay_du_length_minus1 = 0;
  uint32_t bit_rate_scale = 0;
  uint32_t cpb_size_scale = 0;
  uint32_t cpb_size_du_scale = 0;
  uint32_t initial_cpb_removal_delay_length_minus1 = 23;
  uint32_t au_cpb_removal_delay_length_minus1 = 23;
  uint32_t dpb_output_delay_length_minus1 = 23;
  std::vector<HrdLayerSyntax> sub_layers = {HrdLayerSyntax{}};
};

struct VuiSyntax {
  std::optional<uint32_t> aspect_ratio_idc;
  uint32_t sar_width = 0;
  uint32_t sar_height = 0;
  std::optional<bool> overscan_appropriate_flag;
  std::optional<uint32_t> video_format;
  bool video_full_range_flag = false;
  std::optional<std::vector<uint32_t>> colour_description;  // primaries, transfer, matrix
  std::optional<std::pair<uint64_t, uint64_t>> chroma_sample_loc_types;
  bool neutral_chroma_indication_flag = false;
  bool field_seq_flag = false;
  bool frame_field_info_present_flag = false;
  std::optional<std::vector<uint64_t>> default_display_window;  // left, right, top, bottom
  std::optional<std::pair<uint32_t, uint32_t>> timing;           // num_units_in_tick, time_scale
  std::optional<uint64_t> num_ticks_poc_diff_one_minus1;
  std::optional<HrdSyntax> hrd;
  bool bitstream_restriction_flag = false;
  bool tiles_fixed_structure_flag = false;
  bool motion_vectors_over_pic_boundaries_flag = false;
  bool restricted_ref_pic_lists_flag = false;
  uint64_t min_spatial_segmentation_idc = 0;
  uint64_t max_bytes_per_pic_denom = 0;
  uint64_t max_bits_per_min_cu_denom = 0;
  uint64_t log2_max_mv_length_horizontal = 0;
  uint64_t log2_max_mv_length_vertical = 0;
};

// One coded matrix of scaling_list_data(), or a prediction from another.
struct ScalingMatrixSyntax {
  bool scaling_list_pred_mode_flag = false;
  uint64_t scaling_list_pred_matrix_id_delta = 0;
  int64_t scaling_list_dc_coef_minus8 = 8;
  std::vector<int64_t> scaling_list_delta_coef;  // 16 or 64 of them
};

// Matrices by sizeId: 6, 6, 6 and 2.
using ScalingListSyntax = std::vector<std::vector<ScalingMatrixSyntax>>;
// Every matrix predicted from its default (delta 0).
ScalingListSyntax defaultScalingLists();

struct RpsSyntax {
  bool inter_ref_pic_set_prediction_flag = false;
  uint64_t delta_idx_minus1 = 0;
  bool delta_rps_sign = false;
  uint64_t abs_delta_rps_minus1 = 0;
  // Predicted: (used_by_curr_pic_flag, use_delta_flag) per reference entry.
  std::vector<std::pair<bool, bool>> entry_flags;
  // Explicit: (delta_poc_sX_minus1, used_by_curr_pic_sX_flag) pairs.
  std::vector<std::pair<uint64_t, bool>> s0;
  std::vector<std::pair<uint64_t, bool>> s1;
  // Counts written instead of the sizes of s0 and s1.
  std::optional<uint64_t> num_negative_pics;
  std::optional<uint64_t> num_positive_pics;
};

// An explicit set from its delta POCs (negative ones nearest first), each
// used by the current picture unless listed in `unused`.
RpsSyntax explicitRps(const std::vector<int>& deltas, const std::vector<int>& unused = {});

struct PcmSyntax {
  uint32_t pcm_sample_bit_depth_luma_minus1 = 7;
  uint32_t pcm_sample_bit_depth_chroma_minus1 = 7;
  uint64_t log2_min_pcm_luma_coding_block_size_minus3 = 0;
  uint64_t log2_diff_max_min_pcm_luma_coding_block_size = 1;
  bool pcm_loop_filter_disabled_flag = false;
};

struct SpsSyntax {
  uint32_t sps_video_parameter_set_id = 0;
  uint32_t sps_max_sub_layers_minus1 = 0;
  bool sps_temporal_id_nesting_flag = true;
  PtlSyntax ptl;
  uint64_t sps_seq_parameter_set_id = 0;
  uint64_t chroma_format_idc = 1;
  bool separate_colour_plane_flag = false;
  uint64_t pic_width_in_luma_samples = 64;
  uint64_t pic_height_in_luma_samples = 64;
  bool conformance_window_flag = false;
  uint64_t conf_win_left_offset = 0;
  uint64_t conf_win_right_offset = 0;
  uint64_t conf_win_top_offset = 0;
  uint64_t conf_win_bottom_offset = 0;
  uint64_t bit_depth_luma_minus8 = 0;
  uint64_t bit_depth_chroma_minus8 = 0;
  uint64_t log2_max_pic_order_cnt_lsb_minus4 = 4;
  bool sps_sub_layer_ordering_info_present_flag = true;
  std::vector<uint64_t> sps_max_dec_pic_buffering_minus1 = {4};
  std::vector<uint64_t> sps_max_num_reorder_pics = {2};
  std::vector<uint64_t> sps_max_latency_increase_plus1 = {0};
  uint64_t log2_min_luma_coding_block_size_minus3 = 0;
  uint64_t log2_diff_max_min_luma_coding_block_size = 1;
  uint64_t log2_min_luma_transform_block_size_minus2 = 0;
  uint64_t log2_diff_max_min_luma_transform_block_size = 2;
  uint64_t max_transform_hierarchy_depth_inter = 1;
  uint64_t max_transform_hierarchy_depth_intra = 1;
  bool scaling_list_enabled_flag = false;
  std::optional<ScalingListSyntax> scaling_list_data;  // sps_scaling_list_data_present_flag
  bool amp_enabled_flag = false;
  bool sample_adaptive_offset_enabled_flag = true;
  std::optional<PcmSyntax> pcm;
  std::vector<RpsSyntax> short_term_ref_pic_sets;
  std::optional<uint64_t> num_short_term_ref_pic_sets;  // instead of the list's size
  bool long_term_ref_pics_present_flag = false;
  std::vector<std::pair<uint32_t, bool>> long_term_ref_pics;  // (lt_ref_pic_poc_lsb_sps, used_by_curr_pic_lt_sps_flag)
  std::optional<uint64_t> num_long_term_ref_pics_sps;        // instead of the list's size
  bool sps_temporal_mvp_enabled_flag = true;
  bool strong_intra_smoothing_enabled_flag = true;
  std::optional<VuiSyntax> vui;
  bool sps_extension_present_flag = false;
  bool sps_range_extension_flag = false;
  uint32_t sps_extension_7bits = 0;
  // The nine flags of sps_range_extension(), the first in bit 0.
  uint32_t range_extension_flags = 0;
  bool stop_bit = true;
};

struct PpsSyntax {
  uint64_t pps_pic_parameter_set_id = 0;
  uint64_t pps_seq_parameter_set_id = 0;
  bool dependent_slice_segments_enabled_flag = false;
  bool output_flag_present_flag = false;
  uint32_t num_extra_slice_header_bits = 0;
  bool sign_data_hiding_enabled_flag = false;
  bool cabac_init_present_flag = false;
  uint64_t num_ref_idx_l0_default_active_minus1 = 0;
  uint64_t num_ref_idx_l1_default_active_minus1 = 0;
  int64_t init_qp_minus26 = 0;
  bool constrained_intra_pred_flag = false;
  bool transform_skip_enabled_flag = false;
  bool cu_qp_delta_enabled_flag = false;
  uint64_t diff_cu_qp_delta_depth = 0;
  int64_t pps_cb_qp_offset = 0;
  int64_t pps_cr_qp_offset = 0;
  bool pps_slice_chroma_qp_offsets_present_flag = false;
  bool weighted_pred_flag = false;
  bool weighted_bipred_flag = false;
  bool transquant_bypass_enabled_flag = false;
  bool tiles_enabled_flag = false;
  bool entropy_coding_sync_enabled_flag = false;
  uint64_t num_tile_columns_minus1 = 0;
  uint64_t num_tile_rows_minus1 = 0;
  bool uniform_spacing_flag = true;
  std::vector<uint64_t> column_width_minus1;
  std::vector<uint64_t> row_height_minus1;
  bool loop_filter_across_tiles_enabled_flag = true;
  bool pps_loop_filter_across_slices_enabled_flag = false;
  bool deblocking_filter_control_present_flag = false;
  bool deblocking_filter_override_enabled_flag = false;
  bool pps_deblocking_filter_disabled_flag = false;
  int64_t pps_beta_offset_div2 = 0;
  int64_t pps_tc_offset_div2 = 0;
  std::optional<ScalingListSyntax> scaling_list_data;  // pps_scaling_list_data_present_flag
  bool lists_modification_present_flag = false;
  uint64_t log2_parallel_merge_level_minus2 = 0;
  bool slice_segment_header_extension_present_flag = false;
  bool pps_extension_present_flag = false;
  bool pps_range_extension_flag = false;
  uint32_t pps_extension_7bits = 0;
  uint64_t log2_max_transform_skip_block_size_minus2 = 0;
  bool cross_component_prediction_enabled_flag = false;
  bool chroma_qp_offset_list_enabled_flag = false;
  uint64_t diff_cu_chroma_qp_offset_depth = 0;
  uint64_t chroma_qp_offset_list_len_minus1 = 0;
  std::vector<std::pair<int64_t, int64_t>> chroma_qp_offset_list;  // (cb, cr)
  uint64_t log2_sao_offset_scale_luma = 0;
  uint64_t log2_sao_offset_scale_chroma = 0;
  bool stop_bit = true;
};

struct LongTermEntrySyntax {
  uint64_t lt_idx_sps = 0;  // for the first num_long_term_sps entries
  uint32_t poc_lsb_lt = 0;  // for the others
  bool used_by_curr_pic_lt_flag = false;
  std::optional<uint64_t> delta_poc_msb_cycle_lt;  // delta_poc_msb_present_flag
};

// Weights of one reference: absent members are not coded.
struct WeightSyntax {
  std::optional<std::pair<int64_t, int64_t>> luma;                     // delta_luma_weight, luma_offset
  std::optional<std::vector<std::pair<int64_t, int64_t>>> chroma;      // (delta_chroma_weight, delta_chroma_offset) for Cb, Cr
};

struct PredWeightSyntax {
  uint64_t luma_log2_weight_denom = 6;
  int64_t delta_chroma_log2_weight_denom = 0;
  std::vector<WeightSyntax> l0;
  std::vector<WeightSyntax> l1;
};

struct SliceSyntax {
  uint8_t nal_unit_type = 1;
  bool first_slice_segment_in_pic_flag = true;
  bool no_output_of_prior_pics_flag = false;
  uint64_t slice_pic_parameter_set_id = 0;
  bool dependent_slice_segment_flag = false;
  uint64_t slice_segment_address = 0;
  uint64_t slice_type = 2;
  bool pic_output_flag = true;
  uint32_t slice_pic_order_cnt_lsb = 0;
  bool short_term_ref_pic_set_sps_flag = false;
  RpsSyntax st_ref_pic_set;
  uint64_t short_term_ref_pic_set_idx = 0;
  uint64_t num_long_term_sps = 0;
  std::vector<LongTermEntrySyntax> long_term;  // num_long_term_sps + num_long_term_pics entries
  bool slice_temporal_mvp_enabled_flag = false;
  bool slice_sao_luma_flag = false;
  bool slice_sao_chroma_flag = false;
  bool num_ref_idx_active_override_flag = false;
  uint64_t num_ref_idx_l0_active_minus1 = 0;
  uint64_t num_ref_idx_l1_active_minus1 = 0;
  std::optional<std::vector<uint32_t>> list_entry_l0;  // ref_pic_list_modification_flag_l0
  std::optional<std::vector<uint32_t>> list_entry_l1;
  bool mvd_l1_zero_flag = false;
  bool cabac_init_flag = false;
  bool collocated_from_l0_flag = true;
  uint64_t collocated_ref_idx = 0;
  PredWeightSyntax pred_weight_table;
  uint64_t five_minus_max_num_merge_cand = 0;
  int64_t slice_qp_delta = 0;
  int64_t slice_cb_qp_offset = 0;
  int64_t slice_cr_qp_offset = 0;
  bool cu_chroma_qp_offset_enabled_flag = false;
  bool deblocking_filter_override_flag = false;
  bool slice_deblocking_filter_disabled_flag = false;
  int64_t slice_beta_offset_div2 = 0;
  int64_t slice_tc_offset_div2 = 0;
  bool slice_loop_filter_across_slices_enabled_flag = false;
  std::vector<uint64_t> entry_point_offset_minus1;
  uint64_t offset_len_minus1 = 15;
  std::optional<uint64_t> num_entry_point_offsets;  // instead of the list's size
  std::vector<uint8_t> slice_segment_header_extension_data;
  bool alignment_bit = true;
  // Slice data after the header.
  std::vector<uint8_t> data = {0xAA, 0x55};
};

// NAL units, header included.
std::vector<uint8_t> writeVps(const VpsSyntax& vps);
std::vector<uint8_t> writeSps(const SpsSyntax& sps);
std::vector<uint8_t> writePps(const PpsSyntax& pps);
// The slice's syntax depends on the SPS and PPS it names.
std::vector<uint8_t> writeSlice(const SliceSyntax& slice, const SpsSyntax& sps, const PpsSyntax& pps);

}  // namespace hevc_test
