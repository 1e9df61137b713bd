// Streams of Debian's x265 and parameter sets of heif-enc's HEIC images
// (streams/make-streams): every parameter set and slice segment header
// parses and activates, the SPS agrees with what x265 and libheif reported,
// and every field that libde265's dec265 dumped for these headers reads the
// same here.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hevc/syntax/syntax_values.h"
#include "hevc/tests/bit_writer.h"
#include "hevc/tests/syntax_harness.h"

namespace hevc_test {
namespace {

using wqkhevc::profileIdc;

// The build must define this macro as a string literal. Callers append "/" and a file name
// themselves, so it needs no trailing slash.
const std::string kStreams = HEVC_STREAMS_DIR;

// A file that can't be opened fails the running test without stopping it, and the caller goes on
// with an empty vector. Binary mode keeps the bytes of the stream as they are on every platform.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  return {std::istreambuf_iterator<char>(f), {}};
}

// Lines of a manifest without its comments, split into words.
std::vector<std::vector<std::string>> manifest(const std::string& name) {
  // Opening isn't checked here: a missing manifest gives no rows, which both tests catch by
  // asserting on the row count before they loop.
  std::ifstream f(kStreams + "/" + name);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    // Columns are told apart by whitespace and read by position in the tests, so a stream's name
    // can't contain a space and each row must hold the leading columns its test indexes.
    rows.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  return rows;
}

// One header section of a dec265 dump: its fields by name, entries of
// per-sub-layer lists named "name[i]".
struct Section {
  // The text after "== " in the section's heading, such as "SPS" or "SLICE"; readStream matches it
  // against the type of the unit it has just read.
  std::string kind;
  // Values stay as text, because some are numbers and others are names, lists or patterns. A key
  // that comes twice in a section keeps its last value.
  std::map<std::string, std::string> fields;
};

// Strips spaces only, not tabs or carriage returns. With "  a b " begin is 2 and end is 4, so
// three characters, "a b", are kept. A string that is empty or all spaces has no begin and gives
// "".
std::string trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(' ');
  const size_t end = s.find_last_not_of(' ');
  return begin == std::string::npos ? "" : s.substr(begin, end - begin + 1);
}

// Reads the dump line by line, with the latest section as the target for every field. Lines that
// are neither a heading, a layer marker nor a field are dropped. A file that can't be opened gives
// no sections, which the test asserts against.
std::vector<Section> readDump(const std::string& path) {
  std::ifstream f(path);
  std::vector<Section> sections;
  // The sub-layer that indexed fields belong to. It outlives the line that sets it, so fields on
  // the following lines take the same index, and a new section heading doesn't reset it.
  int layer = 0;
  for (std::string line; std::getline(f, line);) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind("== ", 0) == 0) {
      // The VUI belongs to the SPS before it.
      if (line != "== VUI") sections.push_back({line.substr(3), {}});
      // After a VUI heading nothing was pushed, so the fields that follow land in the SPS section,
      // where compareSps looks for them.
      continue;
    }
    // Text before the first heading has no section to go to, and back() on an empty vector would
    // be undefined.
    if (sections.empty()) continue;
    line = trim(line);
    if (line.rfind("layer ", 0) == 0 || line.rfind("Layer ", 0) == 0) {
      // Both prefixes are six characters long, and stoi stops at the first character that isn't a
      // digit. "Layer 1: a = 4" sets the layer to 1 and leaves "a = 4" to be read as a field,
      // stored as "a[1]"; a marker without a colon only sets the layer.
      layer = std::stoi(line.substr(6));
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      line = trim(line.substr(colon + 1));
    }
    std::string key;
    std::string value;
    // The " = " form is tried before the colon, and its key always takes the layer index.
    if (const size_t equals = line.find(" = "); equals != std::string::npos) {
      key = trim(line.substr(0, equals)) + "[" + std::to_string(layer) + "]";
      value = trim(line.substr(equals + 3));
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
      // The split is at the first colon, so a value may hold colons of its own, as the "w:h" of
      // the sample aspect ratio does.
      key = trim(line.substr(0, colon));
      value = trim(line.substr(colon + 1));
      // Keys with this prefix take the current layer as index although they use the colon form;
      // other colon fields keep their plain name.
      if (key.rfind("sps_max_", 0) == 0) key += "[" + std::to_string(layer) + "]";
    } else {
      continue;
    }
    sections.back().fields[key] = value;
  }
  return sections;
}

using Field = std::optional<long long>;
using Fields = std::map<std::string, std::function<Field()>>;

// dec265 names the profiles it knows.
long long profileNumber(const std::string& name) {
  static const std::map<std::string, long long> names = {
      {"Main", 1}, {"Main10", 2}, {"MainStillPicture", 3}, {"FormatRangeExtensions", 4}};
  const auto it = names.find(name);
  // Any other name is taken to be the number itself, so "7" gives 7. Text that is neither known
  // nor a number makes stoll throw, which fails the test.
  return it != names.end() ? it->second : std::stoll(name);
}

// Builds the entries that a VPS and an SPS share, for the caller to add its own to. The lambdas
// hold a reference to `p`, so the structure must outlive the map; the callers pass an element of
// the parameter set they are comparing.
Fields ptlFields(const ProfileTierLevel& p) {
  return {
      {"general_profile_space", [&p] { return Field(p.flags & TZ7_PTL_PROFILE_SPACE_MASK); }},
      {"general_tier_flag", [&p] { return Field((p.flags & TZ7_PTL_TIER) != 0); }},
      {"general_level_idc", [&p] { return Field(p.level); }},
      {"general_progressive_source_flag", [&p] { return Field((p.flags & TZ7_PTL_PROGRESSIVE_SOURCE) != 0); }},
      {"general_interlaced_source_flag", [&p] { return Field((p.flags & TZ7_PTL_INTERLACED_SOURCE) != 0); }},
      {"general_non_packed_constraint_flag", [&p] { return Field((p.flags & TZ7_PTL_NON_PACKED_CONSTRAINT) != 0); }},
      {"general_frame_only_constraint_flag", [&p] { return Field((p.flags & TZ7_PTL_FRAME_ONLY_CONSTRAINT) != 0); }},
  };
}

// Compares every field of `dumped` that `ours` knows; the special fields
// (names, lists, patterns) are compared by the caller.
void compare(const Section& dumped, const Fields& ours, const std::string& where) {
  // The loop runs over the dump, so an entry of `ours` that dec265 didn't print costs nothing and
  // is never evaluated.
  for (const auto& [key, value] : dumped.fields) {
    const auto field = ours.find(key);
    // A key that `ours` lacks passes unchecked. An entry therefore compares something only if its
    // name matches dec265's spelling exactly, including any index in brackets.
    if (field == ours.end()) continue;
    const Field expected = field->second();
    // An empty Field means that the header didn't carry the value, so whatever the dump shows for
    // it isn't held against ours.
    if (!expected) continue;
    // Only the first word counts, so remarks after the number are ignored. The match is on text:
    // "1" equals "1", but not "01".
    std::istringstream words(value);
    std::string first;
    words >> first;
    EXPECT_EQ(std::to_string(*expected), first) << where << " " << dumped.kind << " " << key;
  }
}

// Writes the flags as dec265 prints them, bit 0 first, with 32 entries and no trailing comma. For
// bits = 6, bits 1 and 2 are set and the list starts "0,1,1,0".
std::string compatibilityList(uint32_t bits) {
  std::string list;
  for (int j = 0; j < 32; ++j) list += std::string(j ? "," : "") + ((bits >> j) & 1 ? "1" : "0");
  return list;
}

// Fills a table of getters, lets compare check the plain numbers, then checks the profile and the
// compatibility flags itself because their dump text isn't a single number.
void compareVps(const Section& d, const tz7_Vps& v, const std::string& where) {
  // The general values are read from the entry of the highest sub-layer, so max_sub_layers must be
  // at least 1. The same holds in compareSps.
  const ProfileTierLevel& general = v.ptl[v.max_sub_layers - 1];
  Fields f = ptlFields(general);
  // These lambdas refer to `v` and run only inside the compare call below, while it is still
  // alive.
  f["video_parameter_set_id"] = [&] { return Field(v.id); };
  f["vps_max_layers"] = [&] { return Field(v.max_layers); };
  f["vps_max_sub_layers"] = [&] { return Field(v.max_sub_layers); };
  f["vps_temporal_id_nesting_flag"] = [&] { return Field((v.flags & TZ7_VPS_TEMPORAL_ID_NESTING) != 0); };
  f["vps_sub_layer_ordering_info_present_flag"] = [&] {
    return Field((v.flags & TZ7_VPS_SUB_LAYER_ORDERING_INFO) != 0);
  };
  for (int i = 0; i < v.max_sub_layers; ++i) {
    const std::string at = "[" + std::to_string(i) + "]";
    // dec265 shows the VPS's coded vps_max_dec_pic_buffering_minus1.
    f["vps_max_dec_pic_buffering" + at] = [&v, i] { return Field(v.max_dec_pic_buffering[i] - 1); };
    f["vps_max_num_reorder_pics" + at] = [&v, i] { return Field(v.max_num_reorder_pics[i]); };
    // The dump's name lacks the "plus1", but the number it is compared with is the stored plus1
    // value.
    f["vps_max_latency_increase" + at] = [&v, i] { return Field(v.max_latency_increase_plus1[i]); };
  }
  f["vps_max_layer_id"] = [&] { return Field(v.max_layer_id); };
  f["vps_num_layer_sets"] = [&] { return Field(v.num_layer_sets); };
  f["vps_timing_info_present_flag"] = [&] { return Field((v.flags & TZ7_VPS_TIMING_INFO) != 0); };
  f["vps_extension_flag"] = [&] { return Field((v.flags & TZ7_VPS_EXTENSION) != 0); };
  compare(d, f, where);
  // Here at() is used on purpose as a requirement: a dump without the field throws and fails the
  // test instead of skipping the check.
  EXPECT_EQ(profileNumber(d.fields.at("general_profile_idc")), profileIdc(general)) << where;
  EXPECT_EQ(d.fields.at("general_profile_compatibility_flags"), compatibilityList(general.compatibility)) << where;
}

// Luma samples per chroma sample across and down, indexed by chroma_format_idc: 4:0:0, 4:2:0,
// 4:2:2, 4:4:4.
constexpr int kSubWidthC[4] = {1, 2, 2, 1};
constexpr int kSubHeightC[4] = {1, 2, 1, 1};

// Works like compareVps on a larger table that also covers the VUI, since readDump merges the
// fields of both into one section. VUI entries are harmless for an SPS without one, because
// compare looks only at keys that were dumped.
void compareSps(const Section& d, const tz7_Sps& s, const std::string& where) {
  const ProfileTierLevel& general = s.ptl[s.max_sub_layers - 1];
  const VuiParameters& vui = s.vui;
  const auto flag = [](uint32_t flags, uint32_t bit) { return Field((flags & bit) != 0); };
  // For values that are coded only when a presence flag is set: without the flag the Field is
  // empty and compare skips the key.
  const auto whenVui = [&](uint32_t bit, long long value) { return (vui.flags & bit) ? Field(value) : Field(); };
  Fields f = ptlFields(general);
  f["video_parameter_set_id"] = [&] { return Field(s.vps_id); };
  f["sps_max_sub_layers"] = [&] { return Field(s.max_sub_layers); };
  f["sps_temporal_id_nesting_flag"] = [&] { return flag(s.flags, TZ7_SPS_TEMPORAL_ID_NESTING); };
  f["seq_parameter_set_id"] = [&] { return Field(s.id); };
  f["chroma_format_idc"] = [&] { return Field(s.chroma_format_idc); };
  f["pic_width_in_luma_samples"] = [&] { return Field(s.width); };
  f["pic_height_in_luma_samples"] = [&] { return Field(s.height); };
  f["conformance_window_flag"] = [&] { return flag(s.flags, TZ7_SPS_CONFORMANCE_WINDOW); };
  // Our window is in luma samples, while the stream codes it in chroma units. For 4:2:0, a stored
  // right offset of 8 must read 4 in the dump; for 4:4:4 the two are equal.
  f["conf_win_left_offset"] = [&] { return Field(s.conf_win_left / kSubWidthC[s.chroma_format_idc]); };
  f["conf_win_right_offset"] = [&] { return Field(s.conf_win_right / kSubWidthC[s.chroma_format_idc]); };
  f["conf_win_top_offset"] = [&] { return Field(s.conf_win_top / kSubHeightC[s.chroma_format_idc]); };
  f["conf_win_bottom_offset"] = [&] { return Field(s.conf_win_bottom / kSubHeightC[s.chroma_format_idc]); };
  f["bit_depth_luma"] = [&] { return Field(s.bit_depth_luma); };
  f["bit_depth_chroma"] = [&] { return Field(s.bit_depth_chroma); };
  f["log2_max_pic_order_cnt_lsb"] = [&] { return Field(s.log2_max_poc_lsb); };
  f["sps_sub_layer_ordering_info_present_flag"] = [&] { return flag(s.flags, TZ7_SPS_SUB_LAYER_ORDERING_INFO); };
  for (int i = 0; i < s.max_sub_layers; ++i) {
    const std::string at = "[" + std::to_string(i) + "]";
    // Compared as stored, without the subtraction the VPS needs, because dec265 shows the size
    // itself here.
    f["sps_max_dec_pic_buffering" + at] = [&s, i] { return Field(s.max_dec_pic_buffering[i]); };
    f["sps_max_num_reorder_pics" + at] = [&s, i] { return Field(s.max_num_reorder_pics[i]); };
    f["sps_max_latency_increase_plus1" + at] = [&s, i] { return Field(s.max_latency_increase_plus1[i]); };
  }
  f["log2_min_luma_coding_block_size"] = [&] { return Field(s.log2_min_cb); };
  // We keep the absolute sizes, so the coded differences are worked out again: a log2_ctb of 6
  // with a log2_min_cb of 3 gives 3.
  f["log2_diff_max_min_luma_coding_block_size"] = [&] { return Field(s.log2_ctb - s.log2_min_cb); };
  f["log2_min_transform_block_size"] = [&] { return Field(s.log2_min_tb); };
  f["log2_diff_max_min_transform_block_size"] = [&] { return Field(s.log2_max_tb - s.log2_min_tb); };
  f["max_transform_hierarchy_depth_inter"] = [&] { return Field(s.max_th_depth_inter); };
  f["max_transform_hierarchy_depth_intra"] = [&] { return Field(s.max_th_depth_intra); };
  f["scaling_list_enable_flag"] = [&] { return flag(s.flags, TZ7_SPS_SCALING_LIST); };
  f["sps_scaling_list_data_present_flag"] = [&] { return flag(s.flags, TZ7_SPS_SCALING_LIST_DATA); };
  f["amp_enabled_flag"] = [&] { return flag(s.flags, TZ7_SPS_AMP); };
  f["sample_adaptive_offset_enabled_flag"] = [&] { return flag(s.flags, TZ7_SPS_SAO); };
  f["pcm_enabled_flag"] = [&] { return flag(s.flags, TZ7_SPS_PCM); };
  f["num_short_term_ref_pic_sets"] = [&] { return Field(s.num_short_term_rps); };
  f["long_term_ref_pics_present_flag"] = [&] { return flag(s.flags, TZ7_SPS_LONG_TERM_REF_PICS); };
  f["sps_temporal_mvp_enabled_flag"] = [&] { return flag(s.flags, TZ7_SPS_TEMPORAL_MVP); };
  f["strong_intra_smoothing_enable_flag"] = [&] { return flag(s.flags, TZ7_SPS_STRONG_INTRA_SMOOTHING); };
  f["vui_parameters_present_flag"] = [&] { return flag(s.flags, TZ7_SPS_VUI); };
  f["sps_extension_present_flag"] = [&] { return flag(s.flags, TZ7_SPS_EXTENSION_PRESENT); };
  f["sps_range_extension_flag"] = [&] { return flag(s.flags, TZ7_SPS_RANGE_EXTENSION); };
  // Sizes that dec265 derives from the coded fields, so these entries also check our derived
  // geometry. A log2_ctb of 6 gives a CTB size of 64.
  f["CtbSizeY"] = [&] { return Field(1 << s.log2_ctb); };
  f["MinCbSizeY"] = [&] { return Field(1 << s.log2_min_cb); };
  f["MinTBSizeY"] = [&] { return Field(1 << s.log2_min_tb); };
  f["MaxTBSizeY"] = [&] { return Field(1 << s.log2_max_tb); };
  f["PicWidthInCtbsY"] = [&] { return Field(wqkhevc::ctbGeometry(s).widthInCtbs); };
  f["PicHeightInCtbsY"] = [&] { return Field(wqkhevc::ctbGeometry(s).heightInCtbs); };
  // The VUI.
  f["overscan_info_present_flag"] = [&] { return flag(vui.flags, TZ7_VUI_OVERSCAN_INFO); };
  f["overscan_appropriate_flag"] = [&] { return flag(vui.flags, TZ7_VUI_OVERSCAN_APPROPRIATE); };
  f["video_signal_type_present_flag"] = [&] { return flag(vui.flags, TZ7_VUI_VIDEO_SIGNAL_TYPE); };
  f["video_full_range_flag"] = [&] { return flag(vui.flags, TZ7_VUI_VIDEO_FULL_RANGE); };
  f["colour_description_present_flag"] = [&] { return flag(vui.flags, TZ7_VUI_COLOUR_DESCRIPTION); };
  f["colour_primaries"] = [&] { return whenVui(TZ7_VUI_COLOUR_DESCRIPTION, vui.colour_primaries); };
  f["transfer_characteristics"] = [&] { return whenVui(TZ7_VUI_COLOUR_DESCRIPTION, vui.transfer_characteristics); };
  f["matrix_coeffs"] = [&] { return whenVui(TZ7_VUI_COLOUR_DESCRIPTION, vui.matrix_coeffs); };
  f["chroma_loc_info_present_flag"] = [&] { return flag(vui.flags, TZ7_VUI_CHROMA_LOC_INFO); };
  f["chroma_sample_loc_type_top_field"] = [&] {
    return whenVui(TZ7_VUI_CHROMA_LOC_INFO, vui.chroma_sample_loc_type_top_field);
  };
  f["chroma_sample_loc_type_bottom_field"] = [&] {
    return whenVui(TZ7_VUI_CHROMA_LOC_INFO, vui.chroma_sample_loc_type_bottom_field);
  };
  f["neutral_chroma_indication_flag"] = [&] { return flag(vui.flags, TZ7_VUI_NEUTRAL_CHROMA); };
  f["field_seq_flag"] = [&] { return flag(vui.flags, TZ7_VUI_FIELD_SEQ); };
  f["frame_field_info_present_flag"] = [&] { return flag(vui.flags, TZ7_VUI_FRAME_FIELD_INFO); };
  f["default_display_window_flag"] = [&] { return flag(vui.flags, TZ7_VUI_DEFAULT_DISPLAY_WINDOW); };
  // Unlike the conformance window, these offsets are compared as stored, without dividing by the
  // chroma factors.
  f["def_disp_win_left_offset"] = [&] { return Field(vui.def_disp_win_left); };
  f["def_disp_win_right_offset"] = [&] { return Field(vui.def_disp_win_right); };
  f["def_disp_win_top_offset"] = [&] { return Field(vui.def_disp_win_top); };
  f["def_disp_win_bottom_offset"] = [&] { return Field(vui.def_disp_win_bottom); };
  f["vui_timing_info_present_flag"] = [&] { return flag(vui.flags, TZ7_VUI_TIMING_INFO); };
  f["vui_num_units_in_tick"] = [&] { return whenVui(TZ7_VUI_TIMING_INFO, vui.num_units_in_tick); };
  f["vui_time_scale"] = [&] { return whenVui(TZ7_VUI_TIMING_INFO, vui.time_scale); };
  f["vui_poc_proportional_to_timing_flag"] = [&] { return flag(vui.flags, TZ7_VUI_POC_PROPORTIONAL_TO_TIMING); };
  f["vui_num_ticks_poc_diff_one"] = [&] {
    // This count depends on the flag for POC proportional to timing, not on the timing info flag
    // that governs the two values above.
    return whenVui(TZ7_VUI_POC_PROPORTIONAL_TO_TIMING, vui.num_ticks_poc_diff_one);
  };
  f["vui_hrd_parameters_present_flag"] = [&] { return flag(vui.flags, TZ7_VUI_HRD_PARAMETERS); };
  f["bitstream_restriction_flag"] = [&] { return flag(vui.flags, TZ7_VUI_BITSTREAM_RESTRICTION); };
  compare(d, f, where);
  EXPECT_EQ(profileNumber(d.fields.at("general_profile_idc")), profileIdc(general)) << where;
  EXPECT_EQ(d.fields.at("general_profile_compatibility_flags"), compatibilityList(general.compatibility)) << where;
  // The value 255 is the code for an explicit ratio, the one case where width and height are sent
  // in the stream. For any other code the dumped ratio isn't compared.
  if (const auto sar = d.fields.find("sample aspect ratio"); sar != d.fields.end() && vui.aspect_ratio_idc == 255) {
    EXPECT_EQ(sar->second, std::to_string(vui.sar_width) + ":" + std::to_string(vui.sar_height)) << where;
  }
}

// Every PPS field in the table is a number or a flag, so compare does all the work and nothing is
// checked after it.
void comparePps(const Section& d, const tz7_Pps& p, const std::string& where) {
  const auto flag = [&p](uint32_t bit) { return Field((p.flags & bit) != 0); };
  // The two offsets are coded only when the PPS has deblocking control and doesn't disable the
  // filter. Otherwise their entries give an empty Field and are skipped.
  const bool offsets = (p.flags & TZ7_PPS_DEBLOCKING_CONTROL) && !(p.flags & TZ7_PPS_DEBLOCKING_DISABLED);
  Fields f = {
      {"pic_parameter_set_id", [&] { return Field(p.id); }},
      {"seq_parameter_set_id", [&] { return Field(p.sps_id); }},
      {"dependent_slice_segments_enabled_flag", [&] { return flag(TZ7_PPS_DEPENDENT_SLICE_SEGMENTS); }},
      {"sign_data_hiding_flag", [&] { return flag(TZ7_PPS_SIGN_DATA_HIDING); }},
      {"cabac_init_present_flag", [&] { return flag(TZ7_PPS_CABAC_INIT_PRESENT); }},
      {"num_ref_idx_l0_default_active", [&] { return Field(p.num_ref_idx_l0_default); }},
      {"num_ref_idx_l1_default_active", [&] { return Field(p.num_ref_idx_l1_default); }},
      {"pic_init_qp", [&] { return Field(p.init_qp); }},
      {"constrained_intra_pred_flag", [&] { return flag(TZ7_PPS_CONSTRAINED_INTRA_PRED); }},
      {"transform_skip_enabled_flag", [&] { return flag(TZ7_PPS_TRANSFORM_SKIP); }},
      {"cu_qp_delta_enabled_flag", [&] { return flag(TZ7_PPS_CU_QP_DELTA); }},
      {"diff_cu_qp_delta_depth", [&] { return Field(p.diff_cu_qp_delta_depth); }},
      {"pic_cb_qp_offset", [&] { return Field(p.cb_qp_offset); }},
      {"pic_cr_qp_offset", [&] { return Field(p.cr_qp_offset); }},
      {"pps_slice_chroma_qp_offsets_present_flag", [&] { return flag(TZ7_PPS_SLICE_CHROMA_QP_OFFSETS); }},
      {"weighted_pred_flag", [&] { return flag(TZ7_PPS_WEIGHTED_PRED); }},
      {"weighted_bipred_flag", [&] { return flag(TZ7_PPS_WEIGHTED_BIPRED); }},
      {"output_flag_present_flag", [&] { return flag(TZ7_PPS_OUTPUT_FLAG_PRESENT); }},
      {"transquant_bypass_enable_flag", [&] { return flag(TZ7_PPS_TRANSQUANT_BYPASS); }},
      {"tiles_enabled_flag", [&] { return flag(TZ7_PPS_TILES); }},
      {"entropy_coding_sync_enabled_flag", [&] { return flag(TZ7_PPS_ENTROPY_CODING_SYNC); }},
      {"pps_loop_filter_across_slices_enabled_flag", [&] { return flag(TZ7_PPS_LOOP_FILTER_ACROSS_SLICES); }},
      {"deblocking_filter_control_present_flag", [&] { return flag(TZ7_PPS_DEBLOCKING_CONTROL); }},
      {"deblocking_filter_override_enabled_flag", [&] { return flag(TZ7_PPS_DEBLOCKING_OVERRIDE_ENABLED); }},
      {"pic_disable_deblocking_filter_flag", [&] { return flag(TZ7_PPS_DEBLOCKING_DISABLED); }},
      // dec265 shows the offsets themselves, twice the coded halves.
      {"beta_offset", [&] { return offsets ? Field(2 * p.beta_offset_div2) : Field(); }},
      {"tc_offset", [&] { return offsets ? Field(2 * p.tc_offset_div2) : Field(); }},
      {"pic_scaling_list_data_present_flag", [&] { return flag(TZ7_PPS_SCALING_LIST_DATA); }},
      {"lists_modification_present_flag", [&] { return flag(TZ7_PPS_LISTS_MODIFICATION); }},
      {"log2_parallel_merge_level", [&] { return Field(p.log2_parallel_merge_level); }},
      {"num_extra_slice_header_bits", [&] { return Field(p.num_extra_slice_header_bits); }},
      {"slice_segment_header_extension_present_flag", [&] { return flag(TZ7_PPS_SLICE_HEADER_EXTENSION); }},
      {"pps_extension_flag", [&] { return flag(TZ7_PPS_EXTENSION_PRESENT); }},
      {"pps_range_extension_flag", [&] { return flag(TZ7_PPS_RANGE_EXTENSION); }},
  };
  // The lambdas refer to `flag` and `offsets` as well as to `p`, so the table must be used before
  // this function returns.
  compare(d, f, where);
}

// dec265 draws a reference picture set as 16 slots of negative deltas (-16
// to -1) and 16 of positive ones (1 to 16): X used, o kept but unused.
std::string rpsPattern(const StRefPicSet& rps) {
  std::string negative(16, '.');
  std::string positive(16, '.');
  // Bit i of `used` belongs to entry i of delta_poc; the sign of the delta, not its place in the
  // list, picks the half.
  for (int i = 0; i < rps.num_negative + rps.num_positive; ++i) {
    const int delta = rps.delta_poc[i];
    const char mark = (rps.used >> i) & 1 ? 'X' : 'o';
    // Slots run from far to near before the bar and from near to far after it: -1 goes to slot 15,
    // -16 to slot 0, +1 to slot 0. Deltas -1 (used), -3 (unused) and +2 (used) give a pattern with
    // "o.X|.X" around the bar. A delta beyond 16 has no slot and is left out.
    if (delta < 0 && delta >= -16) negative[16 + delta] = mark;
    if (delta > 0 && delta <= 16) positive[delta - 1] = mark;
  }
  return negative + "|" + positive;
}

// The sets must be the ones this slice refers to: the slice QP is turned back into a delta with
// the PPS's initial QP, and the weighted prediction offsets are scaled with the SPS's bit depths.
void compareSlice(const Section& d, const SliceResult& r, const tz7_Sps& sps, const tz7_Pps& pps,
                  const std::string& where) {
  const SliceHeader& h = r.header;
  const auto flag = [&h](uint32_t bit) { return Field((h.flags & bit) != 0); };
  Fields f = {
      {"first_slice_segment_in_pic_flag", [&] { return Field(r.first); }},
      {"no_output_of_prior_pics_flag", [&] { return flag(TZ7_SLICE_NO_OUTPUT_OF_PRIOR_PICS); }},
      {"slice_pic_parameter_set_id", [&] { return Field(h.pps_id); }},
      {"dependent_slice_segment_flag", [&] { return flag(TZ7_SLICE_DEPENDENT); }},
      {"slice_segment_address", [&] { return Field(h.segment_address); }},
      {"slice_pic_order_cnt_lsb", [&] { return Field(h.poc_lsb); }},
      {"short_term_ref_pic_set_sps_flag", [&] { return flag(TZ7_SLICE_SHORT_TERM_RPS_SPS); }},
      {"slice_temporal_mvp_enabled_flag", [&] { return flag(TZ7_SLICE_TEMPORAL_MVP); }},
      {"slice_sao_luma_flag", [&] { return flag(TZ7_SLICE_SAO_LUMA); }},
      {"slice_sao_chroma_flag", [&] { return flag(TZ7_SLICE_SAO_CHROMA); }},
      {"num_ref_idx_active_override_flag", [&] { return flag(TZ7_SLICE_NUM_REF_IDX_OVERRIDE); }},
      {"num_ref_idx_l0_active", [&] { return Field(h.num_ref_idx_l0_active); }},
      {"num_ref_idx_l1_active", [&] { return Field(h.num_ref_idx_l1_active); }},
      {"mvd_l1_zero_flag", [&] { return flag(TZ7_SLICE_MVD_L1_ZERO); }},
      {"cabac_init_flag", [&] { return flag(TZ7_SLICE_CABAC_INIT); }},
      {"collocated_from_l0_flag", [&] { return flag(TZ7_SLICE_COLLOCATED_FROM_L0); }},
      {"collocated_ref_idx", [&] { return Field(h.collocated_ref_idx); }},
      {"five_minus_max_num_merge_cand", [&] { return Field(5 - h.max_num_merge_cand); }},
      {"slice_qp_delta", [&] { return Field(h.slice_qp - pps.init_qp); }},
      {"slice_cb_qp_offset", [&] { return Field(h.cb_qp_offset); }},
      {"slice_cr_qp_offset", [&] { return Field(h.cr_qp_offset); }},
      {"slice_deblocking_filter_disabled_flag", [&] { return flag(TZ7_SLICE_DEBLOCKING_DISABLED); }},
      {"slice_loop_filter_across_slices_enabled_flag", [&] { return flag(TZ7_SLICE_LOOP_FILTER_ACROSS_SLICES); }},
      {"num_entry_point_offsets", [&] { return Field(h.num_entry_points); }},
  };
  // dec265 shows where each substream starts: the sums of the offsets.
  long long start = 0;
  // Offsets of 100 and 50 must read 100 and 150 in the dump. Each lambda copies `start`, because a
  // reference would leave all of them with the final sum.
  for (int i = 0; i < h.num_entry_points; ++i) {
    start += static_cast<long long>(r.entryPoints[i]);
    f["entry point [" + std::to_string(i) + "]"] = [start] { return Field(start); };
  }
  // Weights as coded: ours are kept on a denominator of 128 and offsets at
  // the bit depth.
  const PredWeightTable& t = h.pred_weight;
  // A 10-bit stream gives a shift of 2, so a stored offset of 12 was coded as 3. At 8 bits the
  // shift is 0 and the offsets are compared as they are.
  const int lumaShift = sps.bit_depth_luma - 8;
  const int chromaShift = sps.bit_depth_chroma - 8;
  f["luma_log2_weight_denom"] = [&] { return Field(t.luma_log2_weight_denom); };
  f["ChromaLog2WeightDenom"] = [&] { return Field(t.chroma_log2_weight_denom); };
  for (int list = 0; list < 2; ++list) {
    // All 16 entries of both lists are registered without regard to the active count, since only
    // those that dec265 printed are looked up.
    for (int i = 0; i < 16; ++i) {
      // `w` is a reference into the slice header, so the lambdas that capture it stay valid after
      // this iteration ends.
      const PredWeight& w = t.list[list][i];
      const std::string l = std::to_string(list);
      const std::string at = "[" + std::to_string(i) + "]";
      // With a log2 denominator of 6, a weight of 64 means 1.0 and is stored as 128; shifting
      // right by 7 - 6 = 1 gives 64 again.
      f["LumaWeight_L" + l + at] = [&w, &t] { return Field(w.luma_weight >> (7 - t.luma_log2_weight_denom)); };
      f["luma_offset_l" + l + at] = [&w, lumaShift] { return Field(w.luma_offset >> lumaShift); };
      // In the dump's last index 0 stands for Cb and 1 for Cr.
      f["ChromaWeight_L" + l + at + "[0]"] = [&w, &t] { return Field(w.cb_weight >> (7 - t.chroma_log2_weight_denom)); };
      f["ChromaWeight_L" + l + at + "[1]"] = [&w, &t] { return Field(w.cr_weight >> (7 - t.chroma_log2_weight_denom)); };
      f["ChromaOffset_L" + l + at + "[0]"] = [&w, chromaShift] { return Field(w.cb_offset >> chromaShift); };
      f["ChromaOffset_L" + l + at + "[1]"] = [&w, chromaShift] { return Field(w.cr_offset >> chromaShift); };
    }
  }
  compare(d, f, where);
  // HEVC numbers the types B = 0, P = 1 and I = 2, which is the order of the letters below. A
  // larger value has no letter and isn't compared.
  if (const auto type = d.fields.find("slice_type"); type != d.fields.end() && h.slice_type <= 2) {
    EXPECT_EQ(type->second, std::string(1, "BPI"[h.slice_type])) << where;
  }
  // The spaces inside the brackets are part of dec265's key. The whole pattern is compared here,
  // and only for slices whose dump has one.
  if (const auto rps = d.fields.find("ref_pic_set[ 0 ]"); rps != d.fields.end()) {
    EXPECT_EQ(rps->second, rpsPattern(h.rps)) << where;
  }
}

// What the tests check after a stream has been read: the result codes in stream order, kept apart
// for parameter sets and slices because a stream may have valid sets and still be refused at its
// slices.
struct StreamRun {
  std::vector<hevc_error_t> setResults;
  std::vector<hevc_error_t> sliceResults;
  // Zeroed at the start, because a width of 0 is how readStream knows that no SPS has been kept
  // yet.
  tz7_Sps firstSps{};
  int slices = 0;
};

// Reads every unit of the stream, comparing each header with dec265's
// section for it when a dump is given.
StreamRun readStream(const std::string& name, const std::vector<Section>* dump) {
  StreamRun run;
  // One harness serves the whole stream, so the parameter sets it has stored are there when later
  // slices refer to them.
  SyntaxHarness h;
  size_t section = 0;
  // Hands out the dump's sections in order, one for each header read. It returns null without a
  // dump, after the last section, or when the kind differs. A mismatch still uses up its section,
  // so the caller must ask exactly once per header to stay in step.
  const auto nextSection = [&](const char* kind) -> const Section* {
    if (dump == nullptr) return nullptr;
    if (section >= dump->size()) {
      ADD_FAILURE() << name << ": dec265 dumped fewer headers";
      return nullptr;
    }
    const Section& s = (*dump)[section++];
    EXPECT_EQ(s.kind, kind) << name << " section " << section;
    return s.kind == kind ? &s : nullptr;
  };
  for (const auto& nal : splitAnnexB(readFile(kStreams + "/" + name + ".hevc"))) {
    // The type is the six bits after the top bit of the first header byte: 0x42 shifted right by
    // one is 33, an SPS.
    const int type = (nal[0] >> 1) & 63;
    // Counts the parameter sets and slices read so far. Other units, such as SEI messages, aren't
    // counted, so this isn't the position in the file.
    const std::string where = name + " unit " + std::to_string(run.setResults.size() + run.slices);
    if (type >= 32 && type <= 34) {
      // The unit is parsed before its section is fetched, because the comparison reads the set
      // that the harness has just filled in.
      run.setResults.push_back(h.put(nal));
      if (type == 32) {
        if (const Section* s = nextSection("VPS")) compareVps(*s, h.vps, where);
      } else if (type == 33) {
        if (run.firstSps.width == 0) run.firstSps = h.sps;
        if (const Section* s = nextSection("SPS")) compareSps(*s, h.sps, where);
      } else if (type == 34) {
        if (const Section* s = nextSection("PPS")) comparePps(*s, h.pps, where);
      }
    } else if (type <= 21) {
      const SliceResult r = h.slice(nal);
      ++run.slices;
      run.sliceResults.push_back(r.code);
      // The sets are found by the ids that the slice and its PPS carry, and either lookup may give
      // null.
      const tz7_Pps* pps = h.store().ppsAt(r.header.pps_id);
      const tz7_Sps* sps = pps != nullptr ? h.store().spsAt(pps->sps_id) : nullptr;
      EXPECT_FALSE(r.missingSets) << where;
      // The section is fetched before `sps` is tested, so the dump stays in step even when the
      // slice can't be compared for lack of its sets. A non-null `sps` implies a non-null `pps`.
      if (const Section* s = nextSection("SLICE"); s != nullptr && sps != nullptr) {
        compareSlice(*s, r, *sps, *pps, where);
      }
    }
  }
  if (dump != nullptr) {
    // Sections left over mean that dec265 saw headers which this loop didn't, something the checks
    // on each unit can't notice.
    EXPECT_EQ(section, dump->size()) << name << ": dec265 dumped more headers";
  }
  return run;
}

TEST(X265Streams, EveryHeaderParsesAsX265AndDec265SeeIt) {
  const auto streams = manifest("streams.txt");
  // Guards against a missing or cut manifest, with which the loop would check little or nothing
  // and still pass.
  ASSERT_GE(streams.size(), 10u);
  for (const auto& row : streams) {
    // The columns are name, cropped width, cropped height, chroma_format_idc, bit depth, CTB size
    // and, optionally, the result code expected of the slices.
    const std::string& name = row[0];
    SCOPED_TRACE(name);
    const std::vector<Section> dump = readDump(kStreams + "/" + name + ".headers");
    // An assertion here ends the whole test, so the remaining streams aren't read.
    ASSERT_FALSE(dump.empty());
    const StreamRun run = readStream(name, &dump);
    // Parameter sets must parse in every stream, including those whose slices are expected to be
    // refused.
    for (const hevc_error_t result : run.setResults) EXPECT_EQ(result, HEVC_OK);
    // 4:4:4 parses but is refused when a slice activates it.
    const hevc_error_t expected = row.size() > 6 ? std::stoi(row[6]) : HEVC_OK;
    // Without a slice the loop below would pass with nothing checked.
    EXPECT_GT(run.slices, 0);
    for (const hevc_error_t result : run.sliceResults) EXPECT_EQ(result, expected);

    const tz7_Sps& sps = run.firstSps;
    // The manifest gives the visible size, so the conformance window, held in luma samples, comes
    // off first: a coded height of 1088 with 8 cropped at the bottom is 1080.
    EXPECT_EQ(sps.width - sps.conf_win_left - sps.conf_win_right, std::stoi(row[1]));
    EXPECT_EQ(sps.height - sps.conf_win_top - sps.conf_win_bottom, std::stoi(row[2]));
    EXPECT_EQ(sps.chroma_format_idc, std::stoi(row[3]));
    EXPECT_EQ(sps.bit_depth_luma, std::stoi(row[4]));
    // Luma and chroma share one column, so streams listed here must have the same depth for both.
    EXPECT_EQ(sps.bit_depth_chroma, std::stoi(row[4]));
    EXPECT_EQ(1 << sps.log2_ctb, std::stoi(row[5]));
  }
}

TEST(X265Streams, HeicTilesOfHeifEncParseAsLibheifDescribesThem) {
  const auto images = manifest("heic.txt");
  ASSERT_FALSE(images.empty());
  for (const auto& row : images) {
    const std::string& name = row[0];
    SCOPED_TRACE(name);
    // Without a dump no field is compared on the way; the checks rest on the result codes and the
    // first SPS.
    const StreamRun run = readStream(name, nullptr);
    // Exactly three parameter sets and one slice are required. These are assertions because the
    // checks below would otherwise read an SPS that may still be all zeros.
    ASSERT_EQ(run.setResults, (std::vector<hevc_error_t>{HEVC_OK, HEVC_OK, HEVC_OK}));
    ASSERT_EQ(run.sliceResults, std::vector<hevc_error_t>{HEVC_OK});
    const tz7_Sps& sps = run.firstSps;
    EXPECT_EQ(sps.width - sps.conf_win_left - sps.conf_win_right, std::stoi(row[1]));
    EXPECT_EQ(sps.height - sps.conf_win_top - sps.conf_win_bottom, std::stoi(row[2]));
    EXPECT_EQ(sps.chroma_format_idc, std::stoi(row[3]));
    EXPECT_EQ(sps.bit_depth_luma, std::stoi(row[4]));
    // compareSps reads the entry at max_sub_layers - 1, which is this same entry when the stream
    // has a single sub-layer.
    EXPECT_EQ(profileIdc(sps.ptl[0]), std::stoi(row[5]));
    // The level is compared in its coded form, thirty times the level number, so level 3.1 is 93
    // in the manifest.
    EXPECT_EQ(sps.ptl[0].level, std::stoi(row[6]));
  }
}

}  // namespace
}  // namespace hevc_test
