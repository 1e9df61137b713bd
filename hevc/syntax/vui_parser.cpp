// vui_parameters(), hrd_parameters() and sub_layer_hrd_parameters()
// (H.265 E.2.1 to E.2.3).
#include "hevc/syntax/header_parser.h"

namespace wqkhevc {
namespace {

// The most CPB specifications a sub-layer can carry.
constexpr uint32_t kMaxCpbCount = 32;

}  // namespace

// Most groups of fields follow a presence flag of their own. An absent group keeps the zeros of
// the reset, so callers need the bits in vui.flags to tell "not sent" from a coded zero. Oversized
// codes are saturated, not refused; only the HRD part can throw from here for a value out of
// range.
void HeaderParser::parseVui(VuiParameters& vui, int maxSubLayers) {
  BitstreamReader& r = reader_;
  vui = VuiParameters{};
  uint32_t flags = 0;
  if (r.readFlag()) {
    flags |= TZ7_VUI_ASPECT_RATIO_INFO;
    vui.aspect_ratio_idc = static_cast<uint8_t>(r.readBits(8));
    // 255 is the standard's extended aspect ratio, the one value followed by an explicit width and
    // height. Reading them for any other value would shift everything after.
    if (vui.aspect_ratio_idc == 255) {
      vui.sar_width = static_cast<uint16_t>(r.readBits(16));
      vui.sar_height = static_cast<uint16_t>(r.readBits(16));
    }
  }
  if (r.readFlag()) {
    flags |= TZ7_VUI_OVERSCAN_INFO;
    if (r.readFlag()) flags |= TZ7_VUI_OVERSCAN_APPROPRIATE;
  }
  if (r.readFlag()) {
    flags |= TZ7_VUI_VIDEO_SIGNAL_TYPE;
    vui.video_format = static_cast<uint8_t>(r.readBits(3));
    if (r.readFlag()) flags |= TZ7_VUI_VIDEO_FULL_RANGE;
    if (r.readFlag()) {
      flags |= TZ7_VUI_COLOUR_DESCRIPTION;
      vui.colour_primaries = static_cast<uint8_t>(r.readBits(8));
      vui.transfer_characteristics = static_cast<uint8_t>(r.readBits(8));
      vui.matrix_coeffs = static_cast<uint8_t>(r.readBits(8));
    }
  }
  if (r.readFlag()) {
    flags |= TZ7_VUI_CHROMA_LOC_INFO;
    vui.chroma_sample_loc_type_top_field = saturate<uint8_t>(r.readUe());
    vui.chroma_sample_loc_type_bottom_field = saturate<uint8_t>(r.readUe());
  }
  if (r.readFlag()) flags |= TZ7_VUI_NEUTRAL_CHROMA;
  if (r.readFlag()) flags |= TZ7_VUI_FIELD_SEQ;
  if (r.readFlag()) flags |= TZ7_VUI_FRAME_FIELD_INFO;
  if (r.readFlag()) {
    flags |= TZ7_VUI_DEFAULT_DISPLAY_WINDOW;
    // Kept in the units of the bitstream, unlike the SPS conformance window, which is scaled to
    // luma samples while it is parsed.
    vui.def_disp_win_left = saturate<uint16_t>(r.readUe());
    vui.def_disp_win_right = saturate<uint16_t>(r.readUe());
    vui.def_disp_win_top = saturate<uint16_t>(r.readUe());
    vui.def_disp_win_bottom = saturate<uint16_t>(r.readUe());
  }
  if (r.readFlag()) {
    flags |= TZ7_VUI_TIMING_INFO;
    vui.num_units_in_tick = r.readBits(32);
    vui.time_scale = r.readBits(32);
    if (r.readFlag()) {
      flags |= TZ7_VUI_POC_PROPORTIONAL_TO_TIMING;
      // Widened before the addition so that the largest code stays at the maximum instead of
      // wrapping to 0 ticks.
      vui.num_ticks_poc_diff_one = saturate<uint32_t>(uint64_t{r.readUe()} + 1);
    }
    if (r.readFlag()) {
      flags |= TZ7_VUI_HRD_PARAMETERS;
      // A VUI carries a single HRD with no earlier one to inherit from, so its common fields are
      // always read.
      parseHrd(vui.hrd, true, maxSubLayers);
    }
  }
  if (r.readFlag()) {
    flags |= TZ7_VUI_BITSTREAM_RESTRICTION;
    if (r.readFlag()) flags |= TZ7_VUI_TILES_FIXED_STRUCTURE;
    // This and the next flag go to restriction_flags, not to the `flags` word that the other
    // presence bits share.
    if (r.readFlag()) vui.restriction_flags |= TZ7_VUI_MVS_OVER_PIC_BOUNDARIES;
    if (r.readFlag()) vui.restriction_flags |= TZ7_VUI_RESTRICTED_REF_PIC_LISTS;
    vui.min_spatial_segmentation_idc = saturate<uint16_t>(r.readUe());
    vui.max_bytes_per_pic_denom = saturate<uint8_t>(r.readUe());
    vui.max_bits_per_min_cu_denom = saturate<uint8_t>(r.readUe());
    vui.log2_max_mv_length_horizontal = saturate<uint8_t>(r.readUe());
    vui.log2_max_mv_length_vertical = saturate<uint8_t>(r.readUe());
  }
  vui.flags = static_cast<uint16_t>(flags);
}

// Without the common information (a later HRD of a VPS) the common fields
// stay as the previous hrd_parameters() left them in `hrd`.
void HeaderParser::parseHrd(HrdParameters& hrd, bool commonInfoPresent, int maxSubLayers) {
  BitstreamReader& r = reader_;
  if (commonInfoPresent) {
    // Cleared only when common information follows. Otherwise the NAL, VCL and sub-picture bits of
    // the previous call must survive, as they decide below which sub-layer data is read.
    hrd.flags = 0;
    if (r.readFlag()) hrd.flags |= TZ7_HRD_NAL_PARAMETERS;
    if (r.readFlag()) hrd.flags |= TZ7_HRD_VCL_PARAMETERS;
    if (hrd.flags & (TZ7_HRD_NAL_PARAMETERS | TZ7_HRD_VCL_PARAMETERS)) {
      if (r.readFlag()) {
        hrd.flags |= TZ7_HRD_SUB_PIC_PARAMETERS;
        // Eight bits plus 2 gives 2 to 257, which is why this field needs 16 bits while the 5-bit
        // lengths, 1 to 32, fit in 8.
        hrd.tick_divisor = static_cast<uint16_t>(r.readBits(8) + 2);
        hrd.du_cpb_removal_delay_increment_length = static_cast<uint8_t>(r.readBits(5) + 1);
        if (r.readFlag()) hrd.flags |= TZ7_HRD_SUB_PIC_CPB_IN_PIC_TIMING_SEI;
        hrd.dpb_output_delay_du_length = static_cast<uint8_t>(r.readBits(5) + 1);
      }
      hrd.bit_rate_scale = static_cast<uint8_t>(r.readBits(4));
      hrd.cpb_size_scale = static_cast<uint8_t>(r.readBits(4));
      // Present only with sub-picture parameters, and placed after the two general scales, so the
      // flag set above has to be tested again here.
      if (hrd.flags & TZ7_HRD_SUB_PIC_PARAMETERS) hrd.cpb_size_du_scale = static_cast<uint8_t>(r.readBits(4));
      hrd.initial_cpb_removal_delay_length = static_cast<uint8_t>(r.readBits(5) + 1);
      hrd.au_cpb_removal_delay_length = static_cast<uint8_t>(r.readBits(5) + 1);
      hrd.dpb_output_delay_length = static_cast<uint8_t>(r.readBits(5) + 1);
    }
  }
  const bool subPic = hrd.flags & TZ7_HRD_SUB_PIC_PARAMETERS;
  for (int i = 0; i < maxSubLayers; ++i) {
    const uint16_t bit = static_cast<uint16_t>(1 << i);
    const bool general = r.readFlag();
    // A generally fixed picture rate implies a fixed rate within the sequence, so the second flag
    // is not coded then; the short circuit leaves that bit for the duration that follows.
    const bool withinCvs = general || r.readFlag();
    bool lowDelay = false;
    if (general) hrd.fixed_pic_rate_general |= bit;
    if (withinCvs) {
      hrd.fixed_pic_rate_within_cvs |= bit;
      hrd.elemental_duration_in_tc[i] = saturate<uint16_t>(uint64_t{r.readUe()} + 1);
    } else {
      // The low-delay flag is coded only when the rate is not fixed; the fixed case carries the
      // picture duration in its place.
      lowDelay = r.readFlag();
      if (lowDelay) hrd.low_delay_hrd |= bit;
    }
    // With low delay the count is not coded and is taken as 0, meaning one CPB specification.
    const uint32_t cpbCountMinus1 = lowDelay ? 0 : r.readUe();
    // The record holds 32 CPB specifications per sub-layer, the most the
    // syntax allows.
    if (cpbCountMinus1 >= kMaxCpbCount) throw CorruptedBitstreamExpt();
    // After the check above this is 1 to 32, which also keeps the shift by `j` in
    // parseSubLayerHrd() below 32.
    hrd.cpb_cnt[i] = static_cast<uint8_t>(cpbCountMinus1 + 1);
    // NAL parameters come before VCL ones in the bitstream, and both use the same count.
    if (hrd.flags & TZ7_HRD_NAL_PARAMETERS) parseSubLayerHrd(hrd.nal[i], hrd.cpb_cnt[i], subPic);
    if (hrd.flags & TZ7_HRD_VCL_PARAMETERS) parseSubLayerHrd(hrd.vcl[i], hrd.cpb_cnt[i], subPic);
  }
}

void HeaderParser::parseSubLayerHrd(SubLayerHrd& hrd, int cpbCount, bool subPicParameters) {
  // The reset matters for cbr_flags, where the loop only sets bits, and for the sub-picture
  // entries, which stay zero when not coded.
  hrd = SubLayerHrd{};
  for (int j = 0; j < cpbCount; ++j) {
    hrd.bit_rate[j][0] = saturate<uint32_t>(uint64_t{reader_.readUe()} + 1);
    hrd.cpb_size[j][0] = saturate<uint32_t>(uint64_t{reader_.readUe()} + 1);
    if (subPicParameters) {
      // Index 1 holds the sub-picture values. Their order is size then rate, the reverse of the
      // pair above, so these two reads must not be swapped to match it.
      hrd.cpb_size[j][1] = saturate<uint32_t>(uint64_t{reader_.readUe()} + 1);
      hrd.bit_rate[j][1] = saturate<uint32_t>(uint64_t{reader_.readUe()} + 1);
    }
    if (reader_.readFlag()) hrd.cbr_flags |= uint32_t{1} << j;
  }
}

}  // namespace wqkhevc
