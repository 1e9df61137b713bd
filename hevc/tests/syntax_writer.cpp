/*
 * Serialises plain syntax structs into VPS, SPS, PPS and slice NAL units, field by field in
 * bitstream order. Each public writer fills a BitWriter through the helpers above it and wraps the
 * bytes with nalFromRbsp. Values are written as given, without range checks, so a test can also
 * produce streams that a parser must refuse. Whether a field is present follows from the flags and
 * optionals in the structs, and for slices also from the SPS and PPS passed in, which must
 * therefore be the ones the slice refers to.
 */
#include "hevc/tests/syntax_writer.h"

#include "hevc/tests/bit_writer.h"

namespace hevc_test {
namespace {

// The width of a fixed-length field that must tell this many values apart: 5 gives 3, 4 gives 2,
// and both 1 and 0 give 0, meaning that no bits are needed.
int ceilLog2(uint64_t value) {
  int bits = 0;
  while ((uint64_t{1} << bits) < value) ++bits;
  return bits;
}

// An index past the end yields a default value, so a struct may list fewer entries than the syntax
// calls for.
template <class T>
T at(const std::vector<T>& values, size_t i) {
  return i < values.size() ? values[i] : T{};
}

void writeProfile(BitWriter& w, uint32_t space, bool tier, uint32_t idc, uint32_t compatibility, const PtlSyntax& p) {
  w.bits(space, 2);
  w.flag(tier);
  w.bits(idc, 5);
  // Compatibility flag j is bit j of the mask, written from bit 0 upwards; this is the reverse of
  // writing the mask as one 32-bit number.
  for (int j = 0; j < 32; ++j) w.flag((compatibility >> j) & 1);
  w.flag(p.progressive_source_flag);
  w.flag(p.interlaced_source_flag);
  w.flag(p.non_packed_constraint_flag);
  w.flag(p.frame_only_constraint_flag);
  // Profiles 4 to 7, or any of compatibility flags 4 to 7 (mask 0xf0), give meaning to the first
  // nine of the next bits. Both branches write 43 bits, as 9 + 34 = 43, so what follows stays at
  // the same position.
  const bool rangeExtensions = (idc >= 4 && idc <= 7) || (compatibility & 0xf0) != 0;
  if (rangeExtensions) {
    w.bits(p.range_constraint_flags, 9);
    w.bits(0, 34);
  } else {
    w.bits(0, 43);
  }
  w.bits(0, 1);
}

void writePtl(BitWriter& w, const PtlSyntax& p, uint32_t maxSubLayersMinus1) {
  writeProfile(w, p.general_profile_space, p.general_tier_flag, p.general_profile_idc,
               p.general_profile_compatibility_flags, p);
  w.bits(p.general_level_idc, 8);
  // The presence flags of all sub-layers come before the first sub-layer's data, hence two loops
  // over the same range.
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    w.flag(at(p.sub_layer_profile_idc, i).has_value());
    w.flag(at(p.sub_layer_level_idc, i).has_value());
  }
  if (maxSubLayersMinus1 > 0) {
    // Pads the flag pairs to eight once there is a sub-layer. With maxSubLayersMinus1 = 2, two
    // pairs are real and i = 2 to 7 adds six zero pairs, 16 bits in all.
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) w.bits(0, 2);
  }
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    // A sub-layer profile gets space 0, the low tier and only its own compatibility bit. The
    // source and constraint flags come from the general profile.
    if (const auto idc = at(p.sub_layer_profile_idc, i)) writeProfile(w, 0, false, *idc, 1u << *idc, p);
    if (const auto level = at(p.sub_layer_level_idc, i)) w.bits(*level, 8);
  }
}

// rbsp_trailing_bits(), or in their place a zero bit and then a byte that
// must not be taken for the stop bit.
void endRbsp(BitWriter& w, bool stopBit) {
  if (stopBit) {
    w.trailingBits();
    return;
  }
  w.flag(false);
  w.alignZero();
  w.bits(0x80, 8);
}

// Writes as many entries as the vector holds, not cpb_cnt_minus1 + 1, so for a well-formed stream
// the caller has to keep the two equal.
void writeSubLayerHrd(BitWriter& w, const std::vector<SubLayerHrdSyntax>& cpbs, bool subPic) {
  for (const SubLayerHrdSyntax& c : cpbs) {
    w.ue(c.bit_rate_value_minus1);
    w.ue(c.cpb_size_value_minus1);
    if (subPic) {
      w.ue(c.cpb_size_du_value_minus1);
      w.ue(c.bit_rate_du_value_minus1);
    }
    w.flag(c.cbr_flag);
  }
}

void writeHrd(BitWriter& w, const HrdSyntax& h) {
  w.flag(h.nal_hrd_parameters_present_flag);
  w.flag(h.vcl_hrd_parameters_present_flag);
  // With neither NAL nor VCL parameters the common part shrinks to the two flags above, and the
  // sub-layers follow at once.
  if (h.nal_hrd_parameters_present_flag || h.vcl_hrd_parameters_present_flag) {
    w.flag(h.sub_pic_hrd_params_present_flag);
    if (h.sub_pic_hrd_params_present_flag) {
      w.bits(h.tick_divisor_minus2, 8);
      w.bits(h.du_cpb_removal_delay_increment_length_minus1, 5);
      w.flag(h.sub_pic_cpb_params_in_pic_timing_sei_flag);
      w.bits(h.dpb_output_delay_du_length_minus1, 5);
    }
    w.bits(h.bit_rate_scale, 4);
    w.bits(h.cpb_size_scale, 4);
    if (h.sub_pic_hrd_params_present_flag) w.bits(h.cpb_size_du_scale, 4);
    w.bits(h.initial_cpb_removal_delay_length_minus1, 5);
    w.bits(h.au_cpb_removal_delay_length_minus1, 5);
    w.bits(h.dpb_output_delay_length_minus1, 5);
  }
  for (const HrdLayerSyntax& l : h.sub_layers) {
    w.flag(l.fixed_pic_rate_general_flag);
    // A rate fixed in general is fixed within the sequence too, so the second flag is written only
    // when the first is 0, and the next test accepts either.
    if (!l.fixed_pic_rate_general_flag) w.flag(l.fixed_pic_rate_within_cvs_flag);
    if (l.fixed_pic_rate_general_flag || l.fixed_pic_rate_within_cvs_flag) {
      w.ue(l.elemental_duration_in_tc_minus1);
    } else {
      w.flag(l.low_delay_hrd_flag);
    }
    // With a fixed rate low_delay_hrd_flag is not written, yet it still decides here whether the
    // count follows. It has to be false in that case for the stream to parse.
    if (!l.low_delay_hrd_flag) w.ue(l.cpb_cnt_minus1);
    if (h.nal_hrd_parameters_present_flag) writeSubLayerHrd(w, l.nal, h.sub_pic_hrd_params_present_flag);
    if (h.vcl_hrd_parameters_present_flag) writeSubLayerHrd(w, l.vcl, h.sub_pic_hrd_params_present_flag);
  }
}

// Each optional supplies its own presence flag: the flag says whether a value is set, and the
// value follows only then.
void writeVui(BitWriter& w, const VuiSyntax& v) {
  w.flag(v.aspect_ratio_idc.has_value());
  if (v.aspect_ratio_idc) {
    w.bits(*v.aspect_ratio_idc, 8);
    // 255 is the code for an explicit aspect ratio, the only one followed by a width and height.
    if (*v.aspect_ratio_idc == 255) {
      w.bits(v.sar_width, 16);
      w.bits(v.sar_height, 16);
    }
  }
  w.flag(v.overscan_appropriate_flag.has_value());
  if (v.overscan_appropriate_flag) w.flag(*v.overscan_appropriate_flag);
  w.flag(v.video_format.has_value());
  if (v.video_format) {
    w.bits(*v.video_format, 3);
    w.flag(v.video_full_range_flag);
    w.flag(v.colour_description.has_value());
    if (v.colour_description) {
      for (const uint32_t value : *v.colour_description) w.bits(value, 8);
    }
  }
  w.flag(v.chroma_sample_loc_types.has_value());
  if (v.chroma_sample_loc_types) {
    w.ue(v.chroma_sample_loc_types->first);
    w.ue(v.chroma_sample_loc_types->second);
  }
  w.flag(v.neutral_chroma_indication_flag);
  w.flag(v.field_seq_flag);
  w.flag(v.frame_field_info_present_flag);
  w.flag(v.default_display_window.has_value());
  if (v.default_display_window) {
    for (const uint64_t offset : *v.default_display_window) w.ue(offset);
  }
  w.flag(v.timing.has_value());
  if (v.timing) {
    w.bits(v.timing->first, 32);
    w.bits(v.timing->second, 32);
    w.flag(v.num_ticks_poc_diff_one_minus1.has_value());
    if (v.num_ticks_poc_diff_one_minus1) w.ue(*v.num_ticks_poc_diff_one_minus1);
    // HRD parameters are nested in the timing information, so an hrd set without timing is not
    // written.
    w.flag(v.hrd.has_value());
    if (v.hrd) writeHrd(w, *v.hrd);
  }
  w.flag(v.bitstream_restriction_flag);
  if (v.bitstream_restriction_flag) {
    w.flag(v.tiles_fixed_structure_flag);
    w.flag(v.motion_vectors_over_pic_boundaries_flag);
    w.flag(v.restricted_ref_pic_lists_flag);
    w.ue(v.min_spatial_segmentation_idc);
    w.ue(v.max_bytes_per_pic_denom);
    w.ue(v.max_bits_per_min_cu_denom);
    w.ue(v.log2_max_mv_length_horizontal);
    w.ue(v.log2_max_mv_length_vertical);
  }
}

void writeScalingLists(BitWriter& w, const ScalingListSyntax& lists) {
  for (size_t sizeId = 0; sizeId < lists.size(); ++sizeId) {
    for (const ScalingMatrixSyntax& m : lists[sizeId]) {
      w.flag(m.scaling_list_pred_mode_flag);
      // A list that is not coded explicitly is only a reference to another matrix, so no
      // coefficients follow.
      if (!m.scaling_list_pred_mode_flag) {
        w.ue(m.scaling_list_pred_matrix_id_delta);
        continue;
      }
      // Only the 16x16 and 32x32 sizes (sizeId 2 and 3) carry a separate DC value. The number of
      // deltas comes from the vector and must match the size for a valid list.
      if (sizeId > 1) w.se(m.scaling_list_dc_coef_minus8);
      for (const int64_t delta : m.scaling_list_delta_coef) w.se(delta);
    }
  }
}

// Index is the set's place in the SPS; a slice's own set passes index == numSets. The first set
// has nothing to predict from, so at index 0 the prediction flag is left out and the set is
// written explicitly.
void writeRps(BitWriter& w, const RpsSyntax& r, size_t index, size_t numSets) {
  if (index != 0) w.flag(r.inter_ref_pic_set_prediction_flag);
  if (index != 0 && r.inter_ref_pic_set_prediction_flag) {
    // Only a slice's own set may choose which set it predicts from. With two sets in the SPS, a
    // slice passes index 2 and writes the distance, while set 1 in the SPS predicts from set 0
    // without it.
    if (index == numSets) w.ue(r.delta_idx_minus1);
    w.flag(r.delta_rps_sign);
    w.ue(r.abs_delta_rps_minus1);
    for (const auto& [used, useDelta] : r.entry_flags) {
      w.flag(used);
      // The second flag is written only for an entry that the current picture does not use; a used
      // entry is kept by definition.
      if (!used) w.flag(useDelta);
    }
    return;
  }
  // The counts normally come from the vectors. An explicit count overrides them and may differ
  // from the number of entries that follow.
  w.ue(r.num_negative_pics.value_or(r.s0.size()));
  w.ue(r.num_positive_pics.value_or(r.s1.size()));
  for (const auto& [delta, used] : r.s0) {
    w.ue(delta);
    w.flag(used);
  }
  for (const auto& [delta, used] : r.s1) {
    w.ue(delta);
    w.flag(used);
  }
}

// The short-term entries a set marks as used by the current picture.
int usedShortTerm(const RpsSyntax& r) {
  int used = 0;
  // A predicted set is counted by its entry flags, an explicit one by its two lists. writeSlice
  // relies on this count to decide on list modification and the width of its entries.
  if (r.inter_ref_pic_set_prediction_flag) {
    for (const auto& flags : r.entry_flags) used += flags.first;
  } else {
    for (const auto& entry : r.s0) used += entry.second;
    for (const auto& entry : r.s1) used += entry.second;
  }
  return used;
}

void writeWeights(BitWriter& w, const std::vector<WeightSyntax>& list, size_t entries, bool chroma) {
  // The luma flags of all entries come first, then all chroma flags, then the values entry by
  // entry. Mixing flags and values in one loop would break the order. Entries beyond the list's
  // end get flags of 0.
  for (size_t i = 0; i < entries; ++i) w.flag(at(list, i).luma.has_value());
  if (chroma) {
    for (size_t i = 0; i < entries; ++i) w.flag(at(list, i).chroma.has_value());
  }
  for (size_t i = 0; i < entries; ++i) {
    const WeightSyntax weight = at(list, i);
    if (weight.luma) {
      w.se(weight.luma->first);
      w.se(weight.luma->second);
    }
    if (chroma && weight.chroma) {
      for (const auto& [delta, offset] : *weight.chroma) {
        w.se(delta);
        w.se(offset);
      }
    }
  }
}

}  // namespace

ScalingListSyntax defaultScalingLists() {
  // The 32x32 size has only two matrices, one intra and one inter, where the smaller sizes have
  // six.
  return {std::vector<ScalingMatrixSyntax>(6), std::vector<ScalingMatrixSyntax>(6),
          std::vector<ScalingMatrixSyntax>(6), std::vector<ScalingMatrixSyntax>(2)};
}

// Turns POC deltas into the coded distances. Each sign must be listed nearest first and 0 is not
// allowed, since each step is coded minus 1. For {-1, -3, 2} the negatives give 0 - (-1) - 1 = 0
// and -1 - (-3) - 1 = 1, and the positive gives 2 - 0 - 1 = 1.
RpsSyntax explicitRps(const std::vector<int>& deltas, const std::vector<int>& unused) {
  RpsSyntax r;
  const auto isUsed = [&](int delta) {
    for (const int u : unused) {
      if (u == delta) return false;
    }
    return true;
  };
  int previousNegative = 0;
  int previousPositive = 0;
  for (const int delta : deltas) {
    if (delta < 0) {
      r.s0.emplace_back(previousNegative - delta - 1, isUsed(delta));
      previousNegative = delta;
    } else {
      r.s1.emplace_back(delta - previousPositive - 1, isUsed(delta));
      previousPositive = delta;
    }
  }
  return r;
}

std::vector<uint8_t> writeVps(const VpsSyntax& v) {
  BitWriter w;
  w.bits(v.vps_video_parameter_set_id, 4);
  w.bits(3, 2);
  w.bits(v.vps_max_layers_minus1, 6);
  w.bits(v.vps_max_sub_layers_minus1, 3);
  w.flag(v.vps_temporal_id_nesting_flag);
  w.bits(0xffff, 16);
  writePtl(w, v.ptl, v.vps_max_sub_layers_minus1);
  w.flag(v.vps_sub_layer_ordering_info_present_flag);
  // Without the flag only the highest sub-layer's values are written: with
  // vps_max_sub_layers_minus1 = 2, the loop runs for i = 2 alone instead of 0 to 2.
  for (uint32_t i = v.vps_sub_layer_ordering_info_present_flag ? 0 : v.vps_max_sub_layers_minus1;
       i <= v.vps_max_sub_layers_minus1; ++i) {
    w.ue(at(v.vps_max_dec_pic_buffering_minus1, i));
    w.ue(at(v.vps_max_num_reorder_pics, i));
    w.ue(at(v.vps_max_latency_increase_plus1, i));
  }
  w.bits(v.vps_max_layer_id, 6);
  w.ue(v.vps_num_layer_sets_minus1);
  // Layer set 0 is implied and not coded, so the loop starts at 1. Each further set includes every
  // layer up to vps_max_layer_id.
  for (uint64_t i = 1; i <= v.vps_num_layer_sets_minus1; ++i) {
    for (uint32_t j = 0; j <= v.vps_max_layer_id; ++j) w.flag(true);
  }
  w.flag(v.vps_timing_info_present_flag);
  if (v.vps_timing_info_present_flag) {
    w.bits(v.vps_num_units_in_tick, 32);
    w.bits(v.vps_time_scale, 32);
    w.flag(v.vps_num_ticks_poc_diff_one_minus1.has_value());
    if (v.vps_num_ticks_poc_diff_one_minus1) w.ue(*v.vps_num_ticks_poc_diff_one_minus1);
    w.ue(v.vps_num_hrd_parameters);
    for (uint64_t i = 0; i < v.vps_num_hrd_parameters; ++i) {
      w.ue(0);                 // hrd_layer_set_idx
      // The first HRD structure always carries the common part, so its flag is implied; later ones
      // state it.
      if (i > 0) w.flag(true);  // cprms_present_flag
      HrdSyntax hrd;
      // writeHrd takes the number of sub-layers from this vector, so it needs one entry for each
      // sub-layer of the VPS.
      hrd.sub_layers.resize(v.vps_max_sub_layers_minus1 + 1);
      writeHrd(w, hrd);
    }
  }
  w.flag(v.vps_extension_flag);
  endRbsp(w, v.stop_bit);
  return nalFromRbsp(32, w.bytes());
}

std::vector<uint8_t> writeSps(const SpsSyntax& s) {
  BitWriter w;
  w.bits(s.sps_video_parameter_set_id, 4);
  w.bits(s.sps_max_sub_layers_minus1, 3);
  w.flag(s.sps_temporal_id_nesting_flag);
  writePtl(w, s.ptl, s.sps_max_sub_layers_minus1);
  w.ue(s.sps_seq_parameter_set_id);
  w.ue(s.chroma_format_idc);
  // Separate colour planes exist only in 4:4:4, chroma_format_idc 3.
  if (s.chroma_format_idc == 3) w.flag(s.separate_colour_plane_flag);
  w.ue(s.pic_width_in_luma_samples);
  w.ue(s.pic_height_in_luma_samples);
  w.flag(s.conformance_window_flag);
  if (s.conformance_window_flag) {
    w.ue(s.conf_win_left_offset);
    w.ue(s.conf_win_right_offset);
    w.ue(s.conf_win_top_offset);
    w.ue(s.conf_win_bottom_offset);
  }
  w.ue(s.bit_depth_luma_minus8);
  w.ue(s.bit_depth_chroma_minus8);
  w.ue(s.log2_max_pic_order_cnt_lsb_minus4);
  w.flag(s.sps_sub_layer_ordering_info_present_flag);
  for (uint32_t i = s.sps_sub_layer_ordering_info_present_flag ? 0 : s.sps_max_sub_layers_minus1;
       i <= s.sps_max_sub_layers_minus1; ++i) {
    w.ue(at(s.sps_max_dec_pic_buffering_minus1, i));
    w.ue(at(s.sps_max_num_reorder_pics, i));
    w.ue(at(s.sps_max_latency_increase_plus1, i));
  }
  w.ue(s.log2_min_luma_coding_block_size_minus3);
  w.ue(s.log2_diff_max_min_luma_coding_block_size);
  w.ue(s.log2_min_luma_transform_block_size_minus2);
  w.ue(s.log2_diff_max_min_luma_transform_block_size);
  w.ue(s.max_transform_hierarchy_depth_inter);
  w.ue(s.max_transform_hierarchy_depth_intra);
  w.flag(s.scaling_list_enabled_flag);
  if (s.scaling_list_enabled_flag) {
    // Scaling enabled without data is a valid combination: it selects the default lists.
    w.flag(s.scaling_list_data.has_value());
    if (s.scaling_list_data) writeScalingLists(w, *s.scaling_list_data);
  }
  w.flag(s.amp_enabled_flag);
  w.flag(s.sample_adaptive_offset_enabled_flag);
  w.flag(s.pcm.has_value());
  if (s.pcm) {
    w.bits(s.pcm->pcm_sample_bit_depth_luma_minus1, 4);
    w.bits(s.pcm->pcm_sample_bit_depth_chroma_minus1, 4);
    w.ue(s.pcm->log2_min_pcm_luma_coding_block_size_minus3);
    w.ue(s.pcm->log2_diff_max_min_pcm_luma_coding_block_size);
    w.flag(s.pcm->pcm_loop_filter_disabled_flag);
  }
  const size_t sets = s.short_term_ref_pic_sets.size();
  w.ue(s.num_short_term_ref_pic_sets.value_or(sets));
  // The index stays below the number of sets here, so writeRps leaves out the reference distance.
  for (size_t i = 0; i < sets; ++i) writeRps(w, s.short_term_ref_pic_sets[i], i, sets);
  w.flag(s.long_term_ref_pics_present_flag);
  if (s.long_term_ref_pics_present_flag) {
    w.ue(s.num_long_term_ref_pics_sps.value_or(s.long_term_ref_pics.size()));
    for (const auto& [lsb, used] : s.long_term_ref_pics) {
      // The LSB field is as wide as the slice header's POC field:
      // log2_max_pic_order_cnt_lsb_minus4 = 0 gives 4 bits.
      w.bits(lsb, static_cast<int>(s.log2_max_pic_order_cnt_lsb_minus4 + 4));
      w.flag(used);
    }
  }
  w.flag(s.sps_temporal_mvp_enabled_flag);
  w.flag(s.strong_intra_smoothing_enabled_flag);
  w.flag(s.vui.has_value());
  if (s.vui) writeVui(w, *s.vui);
  w.flag(s.sps_extension_present_flag);
  if (s.sps_extension_present_flag) {
    w.flag(s.sps_range_extension_flag);
    w.bits(s.sps_extension_7bits, 7);
    if (s.sps_range_extension_flag) {
      // Bit 0 of the mask is the first flag of the extension, bit 8 the last.
      for (int bit = 0; bit < 9; ++bit) w.flag((s.range_extension_flags >> bit) & 1);
    }
  }
  endRbsp(w, s.stop_bit);
  return nalFromRbsp(33, w.bytes());
}

std::vector<uint8_t> writePps(const PpsSyntax& p) {
  BitWriter w;
  w.ue(p.pps_pic_parameter_set_id);
  w.ue(p.pps_seq_parameter_set_id);
  w.flag(p.dependent_slice_segments_enabled_flag);
  w.flag(p.output_flag_present_flag);
  w.bits(p.num_extra_slice_header_bits, 3);
  w.flag(p.sign_data_hiding_enabled_flag);
  w.flag(p.cabac_init_present_flag);
  w.ue(p.num_ref_idx_l0_default_active_minus1);
  w.ue(p.num_ref_idx_l1_default_active_minus1);
  w.se(p.init_qp_minus26);
  w.flag(p.constrained_intra_pred_flag);
  w.flag(p.transform_skip_enabled_flag);
  w.flag(p.cu_qp_delta_enabled_flag);
  if (p.cu_qp_delta_enabled_flag) w.ue(p.diff_cu_qp_delta_depth);
  w.se(p.pps_cb_qp_offset);
  w.se(p.pps_cr_qp_offset);
  w.flag(p.pps_slice_chroma_qp_offsets_present_flag);
  w.flag(p.weighted_pred_flag);
  w.flag(p.weighted_bipred_flag);
  w.flag(p.transquant_bypass_enabled_flag);
  w.flag(p.tiles_enabled_flag);
  w.flag(p.entropy_coding_sync_enabled_flag);
  if (p.tiles_enabled_flag) {
    w.ue(p.num_tile_columns_minus1);
    w.ue(p.num_tile_rows_minus1);
    w.flag(p.uniform_spacing_flag);
    // Explicit sizes are listed for all but the last column and row, which take what remains of
    // the picture. The vectors must hold num_tile_columns_minus1 and num_tile_rows_minus1 entries
    // to match the counts above.
    if (!p.uniform_spacing_flag) {
      for (const uint64_t width : p.column_width_minus1) w.ue(width);
      for (const uint64_t height : p.row_height_minus1) w.ue(height);
    }
    if (p.num_tile_columns_minus1 > 0 || p.num_tile_rows_minus1 > 0) w.flag(p.loop_filter_across_tiles_enabled_flag);
  }
  w.flag(p.pps_loop_filter_across_slices_enabled_flag);
  w.flag(p.deblocking_filter_control_present_flag);
  if (p.deblocking_filter_control_present_flag) {
    w.flag(p.deblocking_filter_override_enabled_flag);
    w.flag(p.pps_deblocking_filter_disabled_flag);
    if (!p.pps_deblocking_filter_disabled_flag) {
      w.se(p.pps_beta_offset_div2);
      w.se(p.pps_tc_offset_div2);
    }
  }
  // Lists given here are announced by their own flag, whether or not the SPS enables scaling.
  w.flag(p.scaling_list_data.has_value());
  if (p.scaling_list_data) writeScalingLists(w, *p.scaling_list_data);
  w.flag(p.lists_modification_present_flag);
  w.ue(p.log2_parallel_merge_level_minus2);
  w.flag(p.slice_segment_header_extension_present_flag);
  w.flag(p.pps_extension_present_flag);
  if (p.pps_extension_present_flag) {
    w.flag(p.pps_range_extension_flag);
    w.bits(p.pps_extension_7bits, 7);
  }
  if (p.pps_range_extension_flag) {
    // The block size limit depends on transform_skip_enabled_flag, written much earlier in the
    // same PPS.
    if (p.transform_skip_enabled_flag) w.ue(p.log2_max_transform_skip_block_size_minus2);
    w.flag(p.cross_component_prediction_enabled_flag);
    w.flag(p.chroma_qp_offset_list_enabled_flag);
    if (p.chroma_qp_offset_list_enabled_flag) {
      w.ue(p.diff_cu_chroma_qp_offset_depth);
      w.ue(p.chroma_qp_offset_list_len_minus1);
      // Must hold chroma_qp_offset_list_len_minus1 + 1 pairs for the count just written to be
      // true.
      for (const auto& [cb, cr] : p.chroma_qp_offset_list) {
        w.se(cb);
        w.se(cr);
      }
    }
    w.ue(p.log2_sao_offset_scale_luma);
    w.ue(p.log2_sao_offset_scale_chroma);
  }
  endRbsp(w, p.stop_bit);
  return nalFromRbsp(34, w.bytes());
}

std::vector<uint8_t> writeSlice(const SliceSyntax& h, const SpsSyntax& sps, const PpsSyntax& pps) {
  BitWriter w;
  const uint64_t log2Ctb =
      sps.log2_min_luma_coding_block_size_minus3 + 3 + sps.log2_diff_max_min_luma_coding_block_size;
  const uint64_t ctb = uint64_t{1} << log2Ctb;
  // Rounds up, so a partial CTB at the edge counts. A 64x64 picture with 16x16 CTBs has 4 * 4 = 16
  // of them and a 4-bit slice address; a width of 65 makes it 5 * 4 = 20 and 5 bits.
  const uint64_t ctbs = ((sps.pic_width_in_luma_samples + ctb - 1) / ctb) *
                        ((sps.pic_height_in_luma_samples + ctb - 1) / ctb);
  const int pocBits = static_cast<int>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
  const size_t spsSets = sps.short_term_ref_pic_sets.size();
  const size_t ltCandidates = sps.long_term_ref_pics.size();
  const bool idr = h.nal_unit_type == 19 || h.nal_unit_type == 20;

  w.flag(h.first_slice_segment_in_pic_flag);
  // Types 16 to 23 are the random access range, the only ones with this flag.
  if (h.nal_unit_type >= 16 && h.nal_unit_type <= 23) w.flag(h.no_output_of_prior_pics_flag);
  w.ue(h.slice_pic_parameter_set_id);
  // The first segment starts at address 0, so neither the address nor the dependent flag is
  // written for it.
  if (!h.first_slice_segment_in_pic_flag) {
    if (pps.dependent_slice_segments_enabled_flag) w.flag(h.dependent_slice_segment_flag);
    w.bits(h.slice_segment_address, ceilLog2(ctbs));
  }
  // A dependent segment inherits all of this from the slice before it and goes straight to the
  // entry points. The flag is tested even where it was not written, so it may be set only on a
  // later segment under a PPS that allows it.
  if (!h.dependent_slice_segment_flag) {
    w.bits(0, static_cast<int>(pps.num_extra_slice_header_bits));
    w.ue(h.slice_type);
    if (pps.output_flag_present_flag) w.flag(h.pic_output_flag);
    // Counts the reference pictures that the current picture uses, over short-term and long-term
    // entries. The list modification syntax below depends on it, so each branch that writes
    // references has to add to it.
    int usedPictures = 0;
    if (!idr) {
      w.bits(h.slice_pic_order_cnt_lsb, pocBits);
      w.flag(h.short_term_ref_pic_set_sps_flag);
      if (!h.short_term_ref_pic_set_sps_flag) {
        writeRps(w, h.st_ref_pic_set, spsSets, spsSets);
        usedPictures += usedShortTerm(h.st_ref_pic_set);
      } else {
        // With a single set in the SPS the index needs no bits and is left out; with 3 sets it
        // takes 2 bits.
        if (spsSets > 1) w.bits(h.short_term_ref_pic_set_idx, ceilLog2(spsSets));
        // An index beyond the sets is still written but adds no used pictures.
        if (h.short_term_ref_pic_set_idx < spsSets) {
          usedPictures += usedShortTerm(sps.short_term_ref_pic_sets[h.short_term_ref_pic_set_idx]);
        }
      }
      if (sps.long_term_ref_pics_present_flag) {
        if (ltCandidates > 0) w.ue(h.num_long_term_sps);
        // The entries taken from the SPS come first in long_term, then those coded here.
        // num_long_term_sps must not exceed the vector's size, or this unsigned difference wraps
        // around.
        w.ue(h.long_term.size() - h.num_long_term_sps);
        for (size_t i = 0; i < h.long_term.size(); ++i) {
          const LongTermEntrySyntax& lt = h.long_term[i];
          if (i < h.num_long_term_sps) {
            if (ltCandidates > 1) w.bits(lt.lt_idx_sps, ceilLog2(ltCandidates));
            // For an entry from the SPS the used flag is stored with the candidate, not in the
            // slice header.
            if (lt.lt_idx_sps < ltCandidates) usedPictures += sps.long_term_ref_pics[lt.lt_idx_sps].second;
          } else {
            w.bits(lt.poc_lsb_lt, pocBits);
            w.flag(lt.used_by_curr_pic_lt_flag);
            usedPictures += lt.used_by_curr_pic_lt_flag;
          }
          w.flag(lt.delta_poc_msb_cycle_lt.has_value());
          if (lt.delta_poc_msb_cycle_lt) w.ue(*lt.delta_poc_msb_cycle_lt);
        }
      }
      if (sps.sps_temporal_mvp_enabled_flag) w.flag(h.slice_temporal_mvp_enabled_flag);
    }
    if (sps.sample_adaptive_offset_enabled_flag) {
      w.flag(h.slice_sao_luma_flag);
      if (sps.chroma_format_idc != 0) w.flag(h.slice_sao_chroma_flag);
    }
    const bool p = h.slice_type == 1;
    const bool b = h.slice_type == 0;
    if (p || b) {
      w.flag(h.num_ref_idx_active_override_flag);
      // The list lengths start from the PPS defaults and follow the override if there is one. The
      // collocated index and the weight tables below need the final values.
      uint64_t l0 = pps.num_ref_idx_l0_default_active_minus1 + 1;
      uint64_t l1 = pps.num_ref_idx_l1_default_active_minus1 + 1;
      if (h.num_ref_idx_active_override_flag) {
        w.ue(h.num_ref_idx_l0_active_minus1);
        l0 = h.num_ref_idx_l0_active_minus1 + 1;
        if (b) {
          w.ue(h.num_ref_idx_l1_active_minus1);
          l1 = h.num_ref_idx_l1_active_minus1 + 1;
        }
      }
      // With fewer than two used pictures there is nothing to reorder, so the syntax is absent.
      // Three used pictures give entries of 2 bits each.
      if (pps.lists_modification_present_flag && usedPictures > 1) {
        const int bits = ceilLog2(static_cast<uint64_t>(usedPictures));
        w.flag(h.list_entry_l0.has_value());
        if (h.list_entry_l0) {
          for (const uint32_t entry : *h.list_entry_l0) w.bits(entry, bits);
        }
        if (b) {
          w.flag(h.list_entry_l1.has_value());
          if (h.list_entry_l1) {
            for (const uint32_t entry : *h.list_entry_l1) w.bits(entry, bits);
          }
        }
      }
      if (b) w.flag(h.mvd_l1_zero_flag);
      if (pps.cabac_init_present_flag) w.flag(h.cabac_init_flag);
      if (h.slice_temporal_mvp_enabled_flag) {
        if (b) w.flag(h.collocated_from_l0_flag);
        // The index is written only if the list it points into has more than one entry. A P slice
        // does not write collocated_from_l0_flag, but it still picks the list here, so it must be
        // true for P.
        if ((h.collocated_from_l0_flag && l0 > 1) || (!h.collocated_from_l0_flag && l1 > 1)) {
          w.ue(h.collocated_ref_idx);
        }
      }
      if ((pps.weighted_pred_flag && p) || (pps.weighted_bipred_flag && b)) {
        const PredWeightSyntax& t = h.pred_weight_table;
        const bool chroma = sps.chroma_format_idc != 0;
        w.ue(t.luma_log2_weight_denom);
        if (chroma) w.se(t.delta_chroma_log2_weight_denom);
        writeWeights(w, t.l0, l0, chroma);
        if (b) writeWeights(w, t.l1, l1, chroma);
      }
      w.ue(h.five_minus_max_num_merge_cand);
    }
    w.se(h.slice_qp_delta);
    if (pps.pps_slice_chroma_qp_offsets_present_flag) {
      w.se(h.slice_cb_qp_offset);
      w.se(h.slice_cr_qp_offset);
    }
    if (pps.pps_range_extension_flag && pps.chroma_qp_offset_list_enabled_flag) {
      w.flag(h.cu_chroma_qp_offset_enabled_flag);
    }
    // Follows the deblocking state that applies to this slice: the PPS value, unless the slice
    // overrides it. The test for the loop filter flag below needs the result.
    bool disabled = pps.pps_deblocking_filter_disabled_flag;
    if (pps.deblocking_filter_override_enabled_flag) w.flag(h.deblocking_filter_override_flag);
    if (h.deblocking_filter_override_flag) {
      w.flag(h.slice_deblocking_filter_disabled_flag);
      disabled = h.slice_deblocking_filter_disabled_flag;
      if (!disabled) {
        w.se(h.slice_beta_offset_div2);
        w.se(h.slice_tc_offset_div2);
      }
    }
    // The flag is present only if some filter could cross the slice edge. With both SAO flags off
    // and deblocking disabled it is left out.
    if (pps.pps_loop_filter_across_slices_enabled_flag &&
        (h.slice_sao_luma_flag || h.slice_sao_chroma_flag || !disabled)) {
      w.flag(h.slice_loop_filter_across_slices_enabled_flag);
    }
  }
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) {
    // An explicit count replaces the vector's size in the stream, but the offsets written are
    // still those in the vector.
    const uint64_t count = h.num_entry_point_offsets.value_or(h.entry_point_offset_minus1.size());
    w.ue(count);
    if (count > 0) {
      w.ue(h.offset_len_minus1);
      // Each offset takes offset_len_minus1 + 1 bits, so offset_len_minus1 = 7 means 8 bits for
      // each of them.
      for (const uint64_t offset : h.entry_point_offset_minus1) w.bits(offset, static_cast<int>(h.offset_len_minus1 + 1));
    }
  }
  if (pps.slice_segment_header_extension_present_flag) {
    w.ue(h.slice_segment_header_extension_data.size());
    for (const uint8_t byte : h.slice_segment_header_extension_data) w.bits(byte, 8);
  }
  // The header ends with a 1 bit and zeros up to the next byte; alignment_bit lets a test write 0
  // there instead.
  w.flag(h.alignment_bit);
  w.alignZero();
  std::vector<uint8_t> rbsp = w.bytes();
  // The slice data starts on a byte boundary and is appended as given. No trailing bits are added,
  // so the data has to bring its own.
  rbsp.insert(rbsp.end(), h.data.begin(), h.data.end());
  return nalFromRbsp(h.nal_unit_type, rbsp);
}

}  // namespace hevc_test
