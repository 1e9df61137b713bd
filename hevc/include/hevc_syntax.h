/*
 * The parsed HEVC parameter sets and slice segment header, as the decoder
 * keeps them and hands them to the user with every NAL unit it reports.
 *
 * Syntax elements coded as "minus1" or "minus8" are kept as the value they
 * stand for (the element plus one, plus eight); flags live in bit sets whose
 * bits are named below. A count whose element cannot fit its field is never
 * wrapped: the parser refuses it, or keeps a value that validation refuses.
 */
#ifndef KESTROVA_HEVC_SYNTAX_H
#define KESTROVA_HEVC_SYNTAX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ProfileTierLevel.flags */
enum {
  TZ7_PTL_PROFILE_SPACE_MASK = 0x3,
  TZ7_PTL_TIER = 1 << 2,
  TZ7_PTL_PROFILE_IDC_SHIFT = 3, /* 5 bits */
  TZ7_PTL_SUB_LAYER_PROFILE_PRESENT = 1 << 8,
  TZ7_PTL_SUB_LAYER_LEVEL_PRESENT = 1 << 9,
  TZ7_PTL_PROGRESSIVE_SOURCE = 1 << 10,
  TZ7_PTL_INTERLACED_SOURCE = 1 << 11,
  TZ7_PTL_NON_PACKED_CONSTRAINT = 1 << 12,
  TZ7_PTL_FRAME_ONLY_CONSTRAINT = 1 << 13,
  TZ7_PTL_MAX_12BIT = 1 << 14,
  TZ7_PTL_MAX_10BIT = 1 << 15
};

/* ProfileTierLevel.constraints */
enum {
  TZ7_PTL_MAX_8BIT = 1 << 0,
  TZ7_PTL_MAX_422CHROMA = 1 << 1,
  TZ7_PTL_MAX_420CHROMA = 1 << 2,
  TZ7_PTL_MAX_MONOCHROME = 1 << 3,
  TZ7_PTL_INTRA = 1 << 4,
  TZ7_PTL_ONE_PICTURE_ONLY = 1 << 5,
  TZ7_PTL_LOWER_BIT_RATE = 1 << 6
};

/* One sub-layer's profile, tier and level. A VPS or SPS holds eight: the
 * general one in entry max_sub_layers - 1, sub-layer i in entry i. */
typedef struct ProfileTierLevel {
  uint32_t compatibility; /* bit j: profile_compatibility_flag[j] */
  uint8_t level;          /* level_idc */
  uint16_t flags;
  uint8_t constraints;
} ProfileTierLevel;

/* tz7_Vps.flags */
enum {
  TZ7_VPS_TEMPORAL_ID_NESTING = 1 << 0,
  TZ7_VPS_SUB_LAYER_ORDERING_INFO = 1 << 1,
  TZ7_VPS_TIMING_INFO = 1 << 2,
  TZ7_VPS_EXTENSION = 1 << 3,
  TZ7_VPS_POC_PROPORTIONAL_TO_TIMING = 1 << 4
};

typedef struct tz7_Vps {
  uint32_t num_units_in_tick;
  uint32_t time_scale;
  uint32_t ticks_poc_diff_one;
  uint16_t num_hrd_parameters;
  uint16_t num_layer_sets;
  uint8_t max_layer_id;
  ProfileTierLevel ptl[8];
  uint8_t max_layers;
  uint8_t max_sub_layers;
  uint8_t id; /* 16: an empty store slot */
  uint8_t max_dec_pic_buffering[8];
  uint8_t max_num_reorder_pics[8];
  uint32_t max_latency_increase_plus1[8];
  uint8_t flags;
} tz7_Vps;

/* The CPB specifications of one sub-layer, all values as minus1 + 1. */
typedef struct SubLayerHrd {
  uint32_t bit_rate[32][2]; /* bit_rate_value, bit_rate_du_value */
  uint32_t cpb_size[32][2]; /* cpb_size_value, cpb_size_du_value */
  uint32_t cbr_flags;       /* bit j: cbr_flag[j] */
} SubLayerHrd;

/* HrdParameters.flags */
enum {
  TZ7_HRD_NAL_PARAMETERS = 1 << 0,
  TZ7_HRD_VCL_PARAMETERS = 1 << 1,
  TZ7_HRD_SUB_PIC_PARAMETERS = 1 << 2,
  TZ7_HRD_SUB_PIC_CPB_IN_PIC_TIMING_SEI = 1 << 3
};

typedef struct HrdParameters {
  uint16_t tick_divisor;
  uint8_t du_cpb_removal_delay_increment_length;
  uint8_t dpb_output_delay_du_length;
  uint8_t bit_rate_scale;
  uint8_t cpb_size_scale;
  uint8_t cpb_size_du_scale;
  uint8_t initial_cpb_removal_delay_length;
  uint8_t au_cpb_removal_delay_length;
  uint8_t dpb_output_delay_length;
  uint16_t fixed_pic_rate_general;    /* bit i: sub-layer i */
  uint16_t fixed_pic_rate_within_cvs; /* bit i: sub-layer i */
  uint16_t low_delay_hrd;             /* bit i: sub-layer i */
  uint16_t elemental_duration_in_tc[8];
  uint8_t cpb_cnt[8];
  SubLayerHrd nal[8];
  SubLayerHrd vcl[8];
  uint8_t flags;
} HrdParameters;

/* VuiParameters.flags */
enum {
  TZ7_VUI_ASPECT_RATIO_INFO = 1 << 0,
  TZ7_VUI_OVERSCAN_INFO = 1 << 1,
  TZ7_VUI_OVERSCAN_APPROPRIATE = 1 << 2,
  TZ7_VUI_VIDEO_SIGNAL_TYPE = 1 << 3,
  TZ7_VUI_VIDEO_FULL_RANGE = 1 << 4,
  TZ7_VUI_COLOUR_DESCRIPTION = 1 << 5,
  TZ7_VUI_CHROMA_LOC_INFO = 1 << 6,
  TZ7_VUI_NEUTRAL_CHROMA = 1 << 7,
  TZ7_VUI_FIELD_SEQ = 1 << 8,
  TZ7_VUI_FRAME_FIELD_INFO = 1 << 9,
  TZ7_VUI_DEFAULT_DISPLAY_WINDOW = 1 << 10,
  TZ7_VUI_TIMING_INFO = 1 << 11,
  TZ7_VUI_POC_PROPORTIONAL_TO_TIMING = 1 << 12,
  TZ7_VUI_HRD_PARAMETERS = 1 << 13,
  TZ7_VUI_BITSTREAM_RESTRICTION = 1 << 14,
  TZ7_VUI_TILES_FIXED_STRUCTURE = 1 << 15
};

/* VuiParameters.restriction_flags */
enum { TZ7_VUI_MVS_OVER_PIC_BOUNDARIES = 1 << 0, TZ7_VUI_RESTRICTED_REF_PIC_LISTS = 1 << 1 };

typedef struct VuiParameters {
  HrdParameters hrd;
  uint32_t num_ticks_poc_diff_one;
  uint32_t num_units_in_tick;
  uint32_t time_scale;
  uint16_t sar_width;
  uint16_t sar_height;
  uint16_t def_disp_win_left;
  uint16_t def_disp_win_right;
  uint16_t def_disp_win_top;
  uint16_t def_disp_win_bottom;
  uint16_t min_spatial_segmentation_idc;
  uint8_t video_format;
  uint8_t aspect_ratio_idc;
  uint8_t colour_primaries;
  uint8_t transfer_characteristics;
  uint8_t matrix_coeffs;
  uint8_t chroma_sample_loc_type_top_field;
  uint8_t chroma_sample_loc_type_bottom_field;
  uint8_t max_bytes_per_pic_denom;
  uint8_t max_bits_per_min_cu_denom;
  uint8_t log2_max_mv_length_horizontal;
  uint8_t log2_max_mv_length_vertical;
  uint16_t flags;
  uint8_t restriction_flags;
} VuiParameters;

/* tz7_Sps.range_flags: the tools of sps_range_extension() */
enum {
  TZ7_SPS_TRANSFORM_SKIP_ROTATION = 1 << 0,
  TZ7_SPS_TRANSFORM_SKIP_CONTEXT = 1 << 1,
  TZ7_SPS_IMPLICIT_RDPCM = 1 << 2,
  TZ7_SPS_EXPLICIT_RDPCM = 1 << 3,
  TZ7_SPS_EXTENDED_PRECISION = 1 << 4,
  TZ7_SPS_INTRA_SMOOTHING_DISABLED = 1 << 5,
  TZ7_SPS_HIGH_PRECISION_OFFSETS = 1 << 6,
  TZ7_SPS_PERSISTENT_RICE_ADAPTATION = 1 << 7,
  TZ7_SPS_CABAC_BYPASS_ALIGNMENT = 1 << 8
};

/* tz7_Sps.flags */
enum {
  TZ7_SPS_SAO = 1 << 0,
  TZ7_SPS_AMP = 1 << 1,
  TZ7_SPS_PCM = 1 << 2,
  TZ7_SPS_SCALING_LIST = 1 << 3,
  TZ7_SPS_CONFORMANCE_WINDOW = 1 << 4,
  TZ7_SPS_LONG_TERM_REF_PICS = 1 << 5,
  TZ7_SPS_TEMPORAL_MVP = 1 << 6,
  TZ7_SPS_SCALING_LIST_DATA = 1 << 7,
  TZ7_SPS_EXTENSION_PRESENT = 1 << 8,
  TZ7_SPS_SEPARATE_COLOUR_PLANE = 1 << 9,
  TZ7_SPS_VUI = 1 << 10,
  TZ7_SPS_TEMPORAL_ID_NESTING = 1 << 11,
  TZ7_SPS_PCM_LOOP_FILTER_DISABLED = 1 << 12,
  TZ7_SPS_STRONG_INTRA_SMOOTHING = 1 << 13,
  TZ7_SPS_SUB_LAYER_ORDERING_INFO = 1 << 14,
  TZ7_SPS_RANGE_EXTENSION = 1 << 15
};

typedef struct tz7_Sps {
  uint8_t id; /* 16: an empty store slot */
  uint16_t width;
  uint16_t height;
  uint8_t bit_depth_luma;
  uint8_t bit_depth_chroma;
  uint8_t pcm_bit_depth_luma;
  uint8_t pcm_bit_depth_chroma;
  uint8_t log2_max_poc_lsb;
  uint8_t log2_min_cb; /* MinCbLog2SizeY */
  uint8_t log2_ctb;    /* CtbLog2SizeY */
  uint8_t log2_min_tb;
  uint8_t log2_max_tb;
  uint8_t log2_min_pcm;
  uint8_t log2_max_pcm;
  uint8_t max_th_depth_inter;
  uint8_t max_th_depth_intra;
  uint8_t chroma_format_idc;
  uint8_t vps_id;
  /* Conformance window offsets in luma samples. */
  int32_t conf_win_left;
  int32_t conf_win_right;
  int32_t conf_win_top;
  int32_t conf_win_bottom;
  /* Per sub-layer; without sub_layer_ordering_info only the highest entry. */
  uint8_t max_num_reorder_pics[8];
  uint8_t max_dec_pic_buffering[8];
  uint32_t max_latency_increase_plus1[8];
  uint8_t num_short_term_rps;
  uint8_t max_sub_layers;
  uint8_t num_long_term_sps; /* num_long_term_ref_pics_sps, at most 16 */
  uint32_t lt_poc_lsb[16];
  uint16_t lt_used;          /* bit i: used_by_curr_pic_lt_sps_flag[i] */
  uint8_t extension_bits;    /* the seven flags after sps_range_extension_flag */
  ProfileTierLevel ptl[8];
  VuiParameters vui;
  uint16_t range_flags;
  uint16_t flags;
} tz7_Sps;

/* StRefPicSet.flags */
enum { TZ7_RPS_INTER_PREDICTED = 1 << 0 };

/* StRefPicSet.ref_flags entries */
enum { TZ7_RPS_REF_USED = 1, TZ7_RPS_REF_DELTA_ONLY = 2 };

/* A short-term reference picture set. */
typedef struct StRefPicSet {
  int16_t delta_rps;
  uint8_t num_negative;
  uint8_t num_positive;
  uint8_t num_ref_flags; /* predicted sets: entries of the reference set + 1 */
  uint8_t ref_flags[16];
  uint16_t delta_idx;
  /* The negative deltas nearest first, then the positive ones ascending. */
  int16_t delta_poc[16];
  uint8_t flags;
  uint16_t used; /* bit i: delta_poc[i] is used by the current picture */
} StRefPicSet;

/* tz7_Pps.flags */
enum {
  TZ7_PPS_CONSTRAINED_INTRA_PRED = 1 << 0,
  TZ7_PPS_CU_QP_DELTA = 1 << 2,
  TZ7_PPS_WEIGHTED_PRED = 1 << 3,
  TZ7_PPS_WEIGHTED_BIPRED = 1 << 4,
  TZ7_PPS_UNIFORM_SPACING = 1 << 6,
  TZ7_PPS_OUTPUT_FLAG_PRESENT = 1 << 7,
  TZ7_PPS_TRANSQUANT_BYPASS = 1 << 8,
  TZ7_PPS_DEPENDENT_SLICE_SEGMENTS = 1 << 9,
  TZ7_PPS_LOOP_FILTER_ACROSS_TILES = 1 << 11,
  TZ7_PPS_SIGN_DATA_HIDING = 1 << 12,
  TZ7_PPS_CABAC_INIT_PRESENT = 1 << 13,
  TZ7_PPS_SLICE_HEADER_EXTENSION = 1 << 14,
  TZ7_PPS_DEBLOCKING_CONTROL = 1 << 15,
  TZ7_PPS_DEBLOCKING_OVERRIDE_ENABLED = 1 << 16,
  TZ7_PPS_DEBLOCKING_DISABLED = 1 << 17,
  TZ7_PPS_SCALING_LIST_DATA = 1 << 18,
  TZ7_PPS_EXTENSION_PRESENT = 1 << 19,
  TZ7_PPS_ENTROPY_CODING_SYNC = 1 << 20,
  TZ7_PPS_TRANSFORM_SKIP = 1 << 21,
  TZ7_PPS_SLICE_CHROMA_QP_OFFSETS = 1 << 22,
  TZ7_PPS_TILES = 1 << 23,
  TZ7_PPS_LOOP_FILTER_ACROSS_SLICES = 1 << 25,
  TZ7_PPS_LISTS_MODIFICATION = 1 << 26,
  TZ7_PPS_RANGE_EXTENSION = 1 << 28
};

/* PpsRangeExtension.flags */
enum { TZ7_PPS_CROSS_COMPONENT_PREDICTION = 1 << 0, TZ7_PPS_CHROMA_QP_OFFSET_LIST = 1 << 1 };

typedef struct PpsRangeExtension {
  uint8_t log2_max_transform_skip_block_size_minus2;
  int32_t diff_cu_chroma_qp_offset_depth;
  uint8_t chroma_qp_offset_list_len_minus1;
  int8_t cb_qp_offset_list[6];
  int8_t cr_qp_offset_list[6];
  uint8_t log2_sao_offset_scale_luma;
  uint8_t log2_sao_offset_scale_chroma;
  uint8_t flags;
} PpsRangeExtension;

/* The most tile columns and rows a PPS can hold. */
enum { TZ7_MAX_TILE_COLUMNS = 21, TZ7_MAX_TILE_ROWS = 24 };

typedef struct tz7_Pps {
  uint8_t id; /* 64: an empty store slot */
  uint8_t sps_id;
  int8_t init_qp;
  uint8_t diff_cu_qp_delta_depth;
  uint8_t num_tile_columns; /* 1 without tiles */
  uint8_t num_tile_rows;
  int8_t cb_qp_offset;
  int8_t cr_qp_offset;
  uint8_t num_extra_slice_header_bits;
  int32_t num_ref_idx_l0_default;
  int32_t num_ref_idx_l1_default;
  int32_t beta_offset_div2;
  int32_t tc_offset_div2;
  int32_t log2_parallel_merge_level;
  uint8_t extension_bits; /* the seven flags after pps_range_extension_flag */
  /* Explicit spacing: every column and row but the last, in CTBs. */
  uint16_t column_width[TZ7_MAX_TILE_COLUMNS - 1];
  uint16_t row_height[TZ7_MAX_TILE_ROWS - 1];
  PpsRangeExtension range;
  uint32_t flags;
} tz7_Pps;

/* One reference entry's explicit weights: weights on a log2 denominator of 7
 * (128 means 1), offsets already scaled to the sample bit depth. */
typedef struct PredWeight {
  int16_t luma_weight;
  int16_t luma_offset;
  int16_t cb_weight;
  int16_t cb_offset;
  int16_t cr_weight;
  int16_t cr_offset;
} PredWeight;

typedef struct PredWeightTable {
  PredWeight list[2][16];
  uint8_t luma_log2_weight_denom;
  uint8_t chroma_log2_weight_denom;
} PredWeightTable;

/* SliceHeader.flags */
enum {
  TZ7_SLICE_SHORT_TERM_RPS_SPS = 1 << 0,
  TZ7_SLICE_NUM_REF_IDX_OVERRIDE = 1 << 2,
  TZ7_SLICE_COLLOCATED_FROM_L0 = 1 << 3,
  TZ7_SLICE_DEBLOCKING_DISABLED = 1 << 5,
  TZ7_SLICE_NO_OUTPUT_OF_PRIOR_PICS = 1 << 6,
  TZ7_SLICE_LIST_MODIFICATION_L0 = 1 << 7,
  TZ7_SLICE_LIST_MODIFICATION_L1 = 1 << 8,
  TZ7_SLICE_PIC_OUTPUT = 1 << 10,
  TZ7_SLICE_DEBLOCKING_OVERRIDE = 1 << 11,
  TZ7_SLICE_MVD_L1_ZERO = 1 << 12,
  TZ7_SLICE_LOOP_FILTER_ACROSS_SLICES = 1 << 13,
  TZ7_SLICE_TEMPORAL_MVP = 1 << 14,
  TZ7_SLICE_CABAC_INIT = 1 << 15,
  TZ7_SLICE_DEPENDENT = 1 << 16,
  TZ7_SLICE_SAO_LUMA = 1 << 17,
  TZ7_SLICE_SAO_CHROMA = 1 << 18,
  TZ7_SLICE_CU_CHROMA_QP_OFFSET = 1 << 19
};

/* slice_type */
enum { TZ7_SLICE_B = 0, TZ7_SLICE_P = 1, TZ7_SLICE_I = 2 };

typedef struct SliceHeader {
  uint8_t pps_id;
  uint32_t segment_address;
  uint32_t slice_type;
  uint32_t poc_lsb;
  uint8_t num_ref_idx_l0_active;
  uint8_t num_ref_idx_l1_active;
  uint8_t short_term_rps_idx;
  int32_t num_long_term_pics;
  int32_t beta_offset_div2;
  int32_t tc_offset_div2;
  int32_t slice_qp;
  uint32_t collocated_ref_idx;
  StRefPicSet rps;
  PredWeightTable pred_weight;
  uint8_t colour_plane_id;
  uint8_t num_long_term_sps;
  uint8_t lt_idx_sps[16];
  uint16_t poc_lsb_lt[16];
  uint8_t list_entry_l0[16];
  uint8_t list_entry_l1[16];
  uint16_t lt_used;       /* bit i: long-term entry i is used by the current picture */
  uint16_t lt_msb_present; /* bit i: delta_poc_msb_present_flag[i] */
  int16_t delta_poc_msb_cycle_lt[16];
  int8_t max_num_merge_cand;
  int8_t cb_qp_offset;
  int8_t cr_qp_offset;
  uint8_t num_entry_points;
  uint32_t flags;
} SliceHeader;

#ifdef __cplusplus
}
#endif

#endif
