// seq_parameter_set_rbsp() (H.265 7.3.2.2).
#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/syntax_codes.h"

namespace wqkhevc {
namespace {

// The largest poc lsb length the syntax allows; longer ones cannot be read.
constexpr int kMaxLog2PocLsb = 16;

// Indexed by chroma_format_idc: how many luma samples one chroma sample spans across and down.
// 4:2:0 (1) gives 2 and 2, 4:2:2 (2) gives 2 and 1; monochrome and 4:4:4 give 1 and 1.
constexpr int kSubWidthC[4] = {1, 2, 2, 1};
constexpr int kSubHeightC[4] = {1, 2, 1, 1};

// Sizes beyond 16 bits cannot be held; 0 is refused by validation as well.
uint16_t pictureSide(uint32_t samples) { return samples > UINT16_MAX ? 0 : static_cast<uint16_t>(samples); }

// The window is coded in chroma units and kept in luma samples: an offset of 4 rows in 4:2:0
// becomes 8. The product is formed in 64 bits because a large code times 2 would wrap in 32 bits
// and could look like a small, valid offset.
int32_t windowOffset(BitstreamReader& r, int unit) { return saturate<int32_t>(uint64_t{r.readUe()} * unit); }

}  // namespace

// Reads the fields strictly in bitstream order, since the position of each one depends on all
// those before it. Most values are only saturated here and left for validation; the ones refused
// on the spot index a table, bound a loop or set the width of a later read. A negative code or an
// exception leaves before takeSps(), so such a set is not handed over.
hevc_error_t HeaderParser::parseSps(tz7_Sps& sps, StRefPicSet (&sets)[kMaxShortTermRps], ScalingListData& lists) {
  BitstreamReader& r = reader_;
  // The zeros matter later: lt_used and range_flags are built up with OR, and fields whose syntax
  // is absent are not written at all.
  sps = tz7_Sps{};
  uint32_t flags = 0;
  sps.vps_id = static_cast<uint8_t>(r.readBits(4));
  sps.max_sub_layers = static_cast<uint8_t>(r.readBits(3) + 1);
  if (r.readFlag()) flags |= TZ7_SPS_TEMPORAL_ID_NESTING;
  parseProfileTierLevel(sps.ptl, sps.max_sub_layers);
  sps.id = saturate<uint8_t>(r.readUe());
  const uint32_t chromaFormat = r.readUe();
  // Refused at once because the value indexes the four-entry unit tables below.
  if (chromaFormat > 3) return code::chromaFormat;
  sps.chroma_format_idc = static_cast<uint8_t>(chromaFormat);
  // The plane flag is coded for 4:4:4 only; the short circuit leaves the bit unread for other
  // formats, where it belongs to the width.
  if (chromaFormat == 3 && r.readFlag()) flags |= TZ7_SPS_SEPARATE_COLOUR_PLANE;
  sps.width = pictureSide(r.readUe());
  sps.height = pictureSide(r.readUe());
  if (r.readFlag()) {
    flags |= TZ7_SPS_CONFORMANCE_WINDOW;
    sps.conf_win_left = windowOffset(r, kSubWidthC[chromaFormat]);
    sps.conf_win_right = windowOffset(r, kSubWidthC[chromaFormat]);
    sps.conf_win_top = windowOffset(r, kSubHeightC[chromaFormat]);
    sps.conf_win_bottom = windowOffset(r, kSubHeightC[chromaFormat]);
  }
  // Adding in 64 bits keeps a code of 0xFFFFFFFF from wrapping to a depth of 7; it saturates to
  // 255 instead.
  sps.bit_depth_luma = saturate<uint8_t>(uint64_t{r.readUe()} + 8);
  sps.bit_depth_chroma = saturate<uint8_t>(uint64_t{r.readUe()} + 8);
  sps.log2_max_poc_lsb = saturate<uint8_t>(uint64_t{r.readUe()} + 4);

  const bool orderingInfo = r.readFlag();
  if (orderingInfo) flags |= TZ7_SPS_SUB_LAYER_ORDERING_INFO;
  // Without per-sub-layer information only the highest sub-layer is coded: with three sub-layers
  // the loop runs once, for index 2, and entries 0 and 1 stay zero.
  for (int i = orderingInfo ? 0 : sps.max_sub_layers - 1; i < sps.max_sub_layers; ++i) {
    sps.max_dec_pic_buffering[i] = saturate<uint8_t>(uint64_t{r.readUe()} + 1);
    sps.max_num_reorder_pics[i] = saturate<uint8_t>(r.readUe());
    sps.max_latency_increase_plus1[i] = r.readUe();
  }

  sps.log2_min_cb = saturate<uint8_t>(uint64_t{r.readUe()} + 3);
  // Coded as a difference from the minimum: log2_min_cb 3 plus 3 gives 6, a CTB of 64 samples.
  sps.log2_ctb = saturate<uint8_t>(uint64_t{sps.log2_min_cb} + r.readUe());
  sps.log2_min_tb = saturate<uint8_t>(uint64_t{r.readUe()} + 2);
  sps.log2_max_tb = saturate<uint8_t>(uint64_t{sps.log2_min_tb} + r.readUe());
  sps.max_th_depth_inter = saturate<uint8_t>(r.readUe());
  sps.max_th_depth_intra = saturate<uint8_t>(r.readUe());

  if (r.readFlag()) {
    flags |= TZ7_SPS_SCALING_LIST;
    // Enabled lists without data leave `lists` untouched; the separate DATA flag records which
    // case it was.
    if (r.readFlag()) {
      flags |= TZ7_SPS_SCALING_LIST_DATA;
      parseScalingListData(lists);
    }
  }
  if (r.readFlag()) flags |= TZ7_SPS_AMP;
  if (r.readFlag()) flags |= TZ7_SPS_SAO;
  if (r.readFlag()) {
    flags |= TZ7_SPS_PCM;
    sps.pcm_bit_depth_luma = static_cast<uint8_t>(r.readBits(4) + 1);
    sps.pcm_bit_depth_chroma = static_cast<uint8_t>(r.readBits(4) + 1);
    sps.log2_min_pcm = saturate<uint8_t>(uint64_t{r.readUe()} + 3);
    sps.log2_max_pcm = saturate<uint8_t>(uint64_t{sps.log2_min_pcm} + r.readUe());
    if (r.readFlag()) flags |= TZ7_SPS_PCM_LOOP_FILTER_DISABLED;
  }

  const uint32_t shortTermSets = r.readUe();
  // Must precede both the narrowing cast and the loop, which writes one element of `sets` per
  // coded set.
  if (shortTermSets > kMaxShortTermRps) throw CorruptedBitstreamRpsParamsException();
  sps.num_short_term_rps = static_cast<uint8_t>(shortTermSets);
  numShortTermRps_ = sps.num_short_term_rps;
  // In index order, because a set may be predicted from one before it.
  for (int i = 0; i < sps.num_short_term_rps; ++i) parseStRefPicSet(i, sets[i]);

  if (r.readFlag()) {
    flags |= TZ7_SPS_LONG_TERM_REF_PICS;
    const uint32_t longTermPics = r.readUe();
    if (longTermPics > kMaxLongTermRefPicsSps) return code::longTermRpsCount;
    // log2_max_poc_lsb can be as high as 255 after saturation and is the bit count of the reads
    // below. It stops parsing only when there is an entry to read.
    if (longTermPics > 0 && sps.log2_max_poc_lsb > kMaxLog2PocLsb) throw CorruptedBitstreamExpt();
    sps.num_long_term_sps = static_cast<uint8_t>(longTermPics);
    for (uint32_t i = 0; i < longTermPics; ++i) {
      sps.lt_poc_lsb[i] = r.readBits(sps.log2_max_poc_lsb);
      if (r.readFlag()) sps.lt_used |= static_cast<uint16_t>(1 << i);
    }
  }
  if (r.readFlag()) flags |= TZ7_SPS_TEMPORAL_MVP;
  if (r.readFlag()) flags |= TZ7_SPS_STRONG_INTRA_SMOOTHING;
  if (r.readFlag()) {
    flags |= TZ7_SPS_VUI;
    parseVui(sps.vui, sps.max_sub_layers);
  }
  if (r.readFlag()) {
    flags |= TZ7_SPS_EXTENSION_PRESENT;
    if (r.readFlag()) flags |= TZ7_SPS_RANGE_EXTENSION;
    sps.extension_bits = static_cast<uint8_t>(r.readBits(7));
    if (flags & TZ7_SPS_RANGE_EXTENSION) {
      // The nine tools in syntax order, first flag in bit 0.
      for (int bit = 0; bit < 9; ++bit) sps.range_flags = static_cast<uint16_t>(sps.range_flags | r.readBit() << bit);
    }
  }
  // Stored once at the end, so after an early return sps.flags is still zero.
  sps.flags = static_cast<uint16_t>(flags);

  // With other extensions their data follows, which this decoder skips.
  const hevc_error_t result = sps.extension_bits == 0 ? stopBit(code::spsStopBit) : HEVC_OK;
  r.byteAlign();
  // Also reached when the stop bit is wrong: that result is a warning, and the set is still taken.
  takeSps(sps, nullptr);
  return result;
}

}  // namespace wqkhevc
