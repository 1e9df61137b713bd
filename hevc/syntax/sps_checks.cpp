// Validation of a VPS and an SPS when a slice first uses them.
#include "hevc/syntax/parameter_set_checks.h"
#include "hevc/syntax/syntax_codes.h"
#include "hevc/syntax/syntax_values.h"

namespace wqkhevc {
namespace {

constexpr int kMaxSubLayers = 6;
constexpr int kMainStillPicture = 3;

// Range-extension tools that reconstruction does not implement: a stream
// that uses them would decode to wrong pictures.
constexpr uint16_t kUnreconstructedTools = TZ7_SPS_TRANSFORM_SKIP_ROTATION | TZ7_SPS_IMPLICIT_RDPCM |
                                           TZ7_SPS_EXPLICIT_RDPCM | TZ7_SPS_EXTENDED_PRECISION |
                                           TZ7_SPS_INTRA_SMOOTHING_DISABLED | TZ7_SPS_PERSISTENT_RICE_ADAPTATION |
                                           TZ7_SPS_CABAC_BYPASS_ALIGNMENT;

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

// CTBs of 16 to 64, coding blocks from 8, transform blocks of 4 to 32 below
// the coding block size and within the CTB (H.265 7.4.3.2).
bool blockSizesValid(const tz7_Sps& sps) {
  return inRange(sps.log2_ctb, 4, 6) && inRange(sps.log2_min_cb, 3, sps.log2_ctb) && sps.log2_min_tb >= 2 &&
         sps.log2_min_tb < sps.log2_min_cb && sps.log2_min_tb <= sps.log2_max_tb && sps.log2_max_tb <= 5 &&
         sps.log2_max_tb <= sps.log2_ctb;
}

hevc_error_t checkPcm(const tz7_Sps& sps) {
  if (!(sps.flags & TZ7_SPS_PCM)) return HEVC_OK;
  if (!inRange(sps.log2_min_pcm, 3, sps.log2_min_cb < 5 ? sps.log2_min_cb : 5)) return code::pcmMinSize;
  if (sps.log2_max_pcm > 5 || sps.log2_max_pcm > sps.log2_ctb) return code::pcmMaxSize;
  if (sps.pcm_bit_depth_luma > sps.bit_depth_luma || sps.pcm_bit_depth_chroma > sps.bit_depth_chroma) {
    return code::spsSyntax;
  }
  return HEVC_OK;
}

bool dpbSizesExceeded(const tz7_Sps& sps) {
  const int limit = maxDpbSize(sps.ptl[0].level, uint64_t{sps.width} * sps.height);
  if (sps.max_dec_pic_buffering[0] > limit) return true;
  for (int i = 1; i < sps.max_sub_layers; ++i) {
    if (sps.max_dec_pic_buffering[i] > limit || sps.max_dec_pic_buffering[i] < sps.max_dec_pic_buffering[i - 1]) {
      return true;
    }
  }
  return false;
}

}  // namespace

int maxDpbSize(int levelIdc, uint64_t pictureSamples) {
  // MaxLumaPs of H.265 Table A.8; an unknown level takes level 6.2's.
  uint64_t maxLumaPs;
  switch (levelIdc) {
    case 30: maxLumaPs = 36864; break;
    case 60: maxLumaPs = 122880; break;
    case 63: maxLumaPs = 245760; break;
    case 90: maxLumaPs = 552960; break;
    case 93: maxLumaPs = 983040; break;
    case 120:
    case 123: maxLumaPs = 2228224; break;
    case 150:
    case 153:
    case 156: maxLumaPs = 8912896; break;
    default: maxLumaPs = 35651584; break;
  }
  if (pictureSamples * 4 <= maxLumaPs) return 16;
  if (pictureSamples * 2 <= maxLumaPs) return 12;
  if (pictureSamples * 3 <= maxLumaPs * 2) return 9;
  if (pictureSamples * 4 <= maxLumaPs * 3) return 8;
  return 6;
}

hevc_error_t validateVps(const tz7_Vps& vps) {
  if (vps.id > 15) return code::vpsId;
  if (vps.max_sub_layers > kMaxSubLayers) return code::vpsMaxSubLayers;
  for (int i = 0; i < vps.max_sub_layers; ++i) {
    if (vps.max_num_reorder_pics[i] > vps.max_dec_pic_buffering[i]) return code::vpsReorderPics;
  }
  if (vps.num_hrd_parameters > 1023) return code::vpsHrdCount;
  return HEVC_OK;
}

hevc_error_t validateSps(const tz7_Sps& sps, const StRefPicSet* sets) {
  if (sps.vps_id > 15) return code::spsVpsId;
  if (sps.max_sub_layers > kMaxSubLayers) return code::spsMaxSubLayers;
  if (sps.id > 31) return code::spsId;
  if (sps.chroma_format_idc > 3) return code::chromaFormat;
  if (sps.chroma_format_idc == 3) return code::unsupported;
  if (!blockSizesValid(sps)) return code::spsSyntax;

  const uint32_t minCb = uint32_t{1} << sps.log2_min_cb;
  if (sps.width == 0 || sps.width % minCb != 0) return code::picWidth;
  if (sps.height == 0 || sps.height % minCb != 0) return code::picHeight;
  if (sps.flags & TZ7_SPS_CONFORMANCE_WINDOW) {
    if (int64_t{sps.conf_win_left} + sps.conf_win_right >= sps.width ||
        int64_t{sps.conf_win_top} + sps.conf_win_bottom >= sps.height) {
      return code::conformanceWindow;
    }
  }
  if (!inRange(sps.bit_depth_luma, 8, 14)) return code::bitDepthLuma;
  if (!inRange(sps.bit_depth_chroma, 8, 14)) return code::bitDepthChroma;
  if (!inRange(sps.log2_max_poc_lsb, 4, 16)) return code::pocLsbBits;
  // More pictures held back for reordering than the buffer keeps: the
  // output stage could never honour it.
  for (int i = 0; i < sps.max_sub_layers && i < kMaxSubLayers; ++i) {
    if (sps.max_num_reorder_pics[i] > sps.max_dec_pic_buffering[i]) return code::spsReorderPics;
  }
  // Samples are bytes at 8 bits and words above, one size per picture.
  if (sps.chroma_format_idc != 0 && (sps.bit_depth_luma > 8) != (sps.bit_depth_chroma > 8)) return code::unsupported;
  if ((sps.flags & TZ7_SPS_RANGE_EXTENSION) && (sps.range_flags & kUnreconstructedTools)) return code::unsupported;

  const bool dpbWarning = dpbSizesExceeded(sps);
  if (const hevc_error_t pcm = checkPcm(sps); pcm != HEVC_OK) return pcm;
  const int maxDepth = sps.log2_ctb - sps.log2_min_tb;
  const bool intraDepthOut = sps.max_th_depth_intra > maxDepth;
  const bool interDepthOut = sps.max_th_depth_inter > maxDepth;
  if (sps.num_short_term_rps > 64) return code::shortTermRpsCount;
  if (sps.num_long_term_sps > 16) return code::longTermRpsCount;

  if (profileIdc(sps.ptl[0]) != kMainStillPicture) {
    const int maxPictures = sps.max_dec_pic_buffering[sps.max_sub_layers - 1];
    for (int i = 0; i < sps.num_short_term_rps; ++i) {
      if (sets[i].num_negative > maxPictures) return code::rpsNegativePics;
      if (sets[i].num_positive > maxPictures - sets[i].num_negative) return code::rpsPositivePics;
    }
  }
  if (intraDepthOut) return code::intraHierarchyDepth;
  if (interDepthOut) return code::interHierarchyDepth;
  return dpbWarning ? code::maxDecPicBuffering : HEVC_OK;
}

}  // namespace wqkhevc
