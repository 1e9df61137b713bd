// video_parameter_set_rbsp() (H.265 7.3.2.1).
#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/syntax_codes.h"

namespace wqkhevc {
namespace {

// The standard's bound on vps_num_hrd_parameters; a VPS with more is refused
// by validation, so its HRD structures are not read.
constexpr uint32_t kMaxVpsHrdParameters = 1023;

uint32_t readTwoHalves(BitstreamReader& r) {
  const uint32_t high = r.readBits(16);
  return high << 16 | r.readBits(16);
}

}  // namespace

hevc_error_t HeaderParser::stopBit(hevc_error_t warning) { return reader_.readBit() == 1 ? HEVC_OK : warning; }

hevc_error_t HeaderParser::parseVps(tz7_Vps& vps) {
  vps = tz7_Vps{};
  vps.id = static_cast<uint8_t>(reader_.readBits(4));
  reader_.readBits(2);
  vps.max_layers = static_cast<uint8_t>(reader_.readBits(6) + 1);
  vps.max_sub_layers = static_cast<uint8_t>(reader_.readBits(3) + 1);
  if (reader_.readFlag()) vps.flags |= TZ7_VPS_TEMPORAL_ID_NESTING;
  reader_.readBits(16);
  parseProfileTierLevel(vps.ptl, vps.max_sub_layers);

  const bool orderingInfo = reader_.readFlag();
  if (orderingInfo) vps.flags |= TZ7_VPS_SUB_LAYER_ORDERING_INFO;
  for (int i = orderingInfo ? 0 : vps.max_sub_layers - 1; i < vps.max_sub_layers; ++i) {
    vps.max_dec_pic_buffering[i] = saturate<uint8_t>(uint64_t{reader_.readUe()} + 1);
    vps.max_num_reorder_pics[i] = saturate<uint8_t>(reader_.readUe());
    vps.max_latency_increase_plus1[i] = reader_.readUe();
  }

  vps.max_layer_id = static_cast<uint8_t>(reader_.readBits(6));
  const uint32_t extraLayerSets = reader_.readUe();
  vps.num_layer_sets = saturate<uint16_t>(uint64_t{extraLayerSets} + 1);
  // layer_id_included_flag of every layer set after the first: each read
  // takes a bit, so a wild count ends at the end of the unit.
  for (uint64_t set = 0; set < extraLayerSets; ++set) {
    for (int layer = 0; layer <= vps.max_layer_id; ++layer) reader_.readBit();
  }

  if (reader_.readFlag()) {
    vps.flags |= TZ7_VPS_TIMING_INFO;
    vps.num_units_in_tick = readTwoHalves(reader_);
    vps.time_scale = readTwoHalves(reader_);
    if (reader_.readFlag()) {
      vps.flags |= TZ7_VPS_POC_PROPORTIONAL_TO_TIMING;
      vps.ticks_poc_diff_one = saturate<uint32_t>(uint64_t{reader_.readUe()} + 1);
    }
    const uint32_t hrdCount = reader_.readUe();
    vps.num_hrd_parameters = saturate<uint16_t>(hrdCount);
    if (hrdCount > kMaxVpsHrdParameters) return HEVC_OK;
    // Nothing in the decoder uses the VPS's HRD parameters; they are read
    // only to reach the fields after them.
    HrdParameters hrd{};
    for (uint32_t i = 0; i < hrdCount; ++i) {
      reader_.readUe();  // hrd_layer_set_idx
      const bool commonInfo = i == 0 || reader_.readFlag();
      parseHrd(hrd, commonInfo, vps.max_sub_layers);
    }
  }

  hevc_error_t result = HEVC_OK;
  if (reader_.readFlag()) {
    vps.flags |= TZ7_VPS_EXTENSION;
  } else {
    result = stopBit(code::vpsStopBit);
  }
  reader_.byteAlign();
  return result;
}

}  // namespace wqkhevc
