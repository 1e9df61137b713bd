/*
 * Turns raw SEI payloads into fixed-size records and keeps track of the SPS that gives the timing
 * messages their field widths. A caller first asks parse for the record size, then passes a buffer
 * of that size; parse zeroes it and parseRecord picks the parser by type. The result depends on
 * message order, because buffering-period and active-parameter-sets messages replace active_,
 * which later picture-timing and decoding-unit messages read. Running out of bytes surfaces as an
 * exception that parse turns into a 0 result.
 */
#include "hevc/sei/sei_state.h"

#include <cstring>

#include "hevc/sei/sei_payloads.h"
#include "hevc_sei.h"

namespace wqkhevc {
namespace {

// Syntax lengths the HRD parameters did not give keep their inferred 24 bits.
int lengthOf(uint8_t length) { return length != 0 ? length : 24; }

// The result points into the SPS, so it lives no longer than that SPS. Both flags must be set,
// otherwise the HRD fields are not consulted at all.
const HrdParameters* hrdOf(const tz7_Sps& sps) {
  const bool present = (sps.flags & TZ7_SPS_VUI) && (sps.vui.flags & TZ7_VUI_HRD_PARAMETERS);
  return present ? &sps.vui.hrd : nullptr;
}

// With several bits in flag, one of them being set is enough.
bool hasHrd(const HrdParameters* hrd, uint8_t flag) { return hrd != nullptr && (hrd->flags & flag) != 0; }

// Delay and offset alternate within each entry, and the alternative pair follows in the same
// entry, so a wrong alternative value shifts every later field. With a length of 0 and two
// entries, 2 x 2 x 24 = 96 bits are read, or 192 with alternatives.
void parseCpbRemoval(BitstreamReader& r, const HrdParameters& hrd, bool alternative, tz7_SeiCpbRemoval& out) {
  const int length = lengthOf(hrd.initial_cpb_removal_delay_length);
  const int count = hrd.cpb_cnt[0] < 32 ? hrd.cpb_cnt[0] : 32;
  for (int i = 0; i < count; ++i) {
    out.initial_cpb_removal_delay[i] = r.readBits(length);
    out.initial_cpb_removal_offset[i] = r.readBits(length);
    if (!alternative) continue;
    out.initial_alt_cpb_removal_delay[i] = r.readBits(length);
    out.initial_alt_cpb_removal_offset[i] = r.readBits(length);
  }
}

// After bp_seq_parameter_set_id, with the SPS it names.
void parseBufferingPeriod(BitstreamReader& r, const tz7_Sps& sps, tz7_SeiBufferingPeriod& out) {
  const HrdParameters* hrd = hrdOf(sps);
  const HrdParameters none{};
  const HrdParameters& h = hrd != nullptr ? *hrd : none;
  const bool subPic = hasHrd(hrd, TZ7_HRD_SUB_PIC_PARAMETERS);
  bool irapCpbParams = false;
  // The flag is in the payload only when sub-picture parameters are absent; reading it otherwise
  // would shift all that follows.
  if (!subPic) irapCpbParams = r.readFlag();
  if (irapCpbParams) {
    out.flags |= TZ7_SEI_BP_IRAP_CPB_PARAMS;
    out.cpb_delay_offset = r.readBits(lengthOf(h.au_cpb_removal_delay_length));
    out.dpb_delay_offset = r.readBits(lengthOf(h.dpb_output_delay_length));
  }
  if (r.readFlag()) out.flags |= TZ7_SEI_BP_CONCATENATION;
  // The payload codes this value minus one: coded 0 is stored as 1.
  out.au_cpb_removal_delay_delta = r.readBits(lengthOf(h.au_cpb_removal_delay_length)) + 1;
  const bool alternative = subPic || irapCpbParams;
  if (hasHrd(hrd, TZ7_HRD_NAL_PARAMETERS)) parseCpbRemoval(r, h, alternative, out.nal);
  if (hasHrd(hrd, TZ7_HRD_VCL_PARAMETERS)) parseCpbRemoval(r, h, alternative, out.vcl);
}

// Each early return leaves the remaining fields at the zeros parse wrote, which is how a reader
// sees that a part was absent.
void parsePictureTiming(BitstreamReader& r, const tz7_Sps& sps, tz7_SeiPictureTiming& out) {
  if ((sps.flags & TZ7_SPS_VUI) && (sps.vui.flags & TZ7_VUI_FRAME_FIELD_INFO)) {
    out.pic_struct = static_cast<uint8_t>(r.readBits(4));
    out.source_scan_type = static_cast<uint8_t>(r.readBits(2));
    out.duplicate_flag = static_cast<uint8_t>(r.readBits(1));
  }
  const HrdParameters* hrd = hrdOf(sps);
  // Past this check hrd is known to be non-null, so it is dereferenced freely below.
  if (!hasHrd(hrd, TZ7_HRD_NAL_PARAMETERS | TZ7_HRD_VCL_PARAMETERS)) return;
  out.au_cpb_removal_delay = r.readBits(lengthOf(hrd->au_cpb_removal_delay_length)) + 1;
  out.pic_dpb_output_delay = r.readBits(lengthOf(hrd->dpb_output_delay_length));
  if (!hasHrd(hrd, TZ7_HRD_SUB_PIC_PARAMETERS)) return;
  out.pic_dpb_output_du_delay = r.readBits(lengthOf(hrd->dpb_output_delay_du_length));
  if (!hasHrd(hrd, TZ7_HRD_SUB_PIC_CPB_IN_PIC_TIMING_SEI)) return;
  const uint32_t unitsMinus1 = r.readUe();
  // The stored count saturates instead of wrapping to 0: coded 65534 and 65535 both give 65535.
  // The loop below runs on the coded value, not on this one.
  out.num_decoding_units = static_cast<uint16_t>(unitsMinus1 < UINT16_MAX ? unitsMinus1 + 1 : UINT16_MAX);
  out.du_common_cpb_removal_delay_flag = static_cast<uint8_t>(r.readBits(1));
  const int incrementLength = lengthOf(hrd->du_cpb_removal_delay_increment_length);
  if (out.du_common_cpb_removal_delay_flag) {
    out.du_common_cpb_removal_delay_increment = r.readBits(incrementLength) + 1;
  }
  // Every unit is read (a broken count runs out of bytes); the first 16 are kept.
  for (uint64_t i = 0; i <= unitsMinus1; ++i) {
    // The loop index is 64 bits wide because a 32-bit one could never exceed a coded count of
    // 0xffffffff.
    const uint32_t nalus = r.readUe() + 1;
    uint32_t increment = 0;
    // The last unit has no increment in the payload and keeps 0. With three units, unitsMinus1 is
    // 2 and increments are read for units 0 and 1 only.
    if (!out.du_common_cpb_removal_delay_flag && i < unitsMinus1) increment = r.readBits(incrementLength) + 1;
    if (i < 16) {
      out.num_nalus_in_du[i] = static_cast<uint16_t>(nalus);
      out.du_cpb_removal_delay_increment[i] = increment;
    }
  }
}

void parseDecodingUnitInfo(BitstreamReader& r, const tz7_Sps& sps, tz7_SeiDecodingUnitInfo& out) {
  const HrdParameters* hrd = hrdOf(sps);
  const HrdParameters none{};
  const HrdParameters& h = hrd != nullptr ? *hrd : none;
  out.decoding_unit_idx = r.readUe();
  // The increment is carried here unless the HRD says it travels in picture timing; with no HRD at
  // all it is read too, as 24 bits.
  if (!hasHrd(hrd, TZ7_HRD_SUB_PIC_CPB_IN_PIC_TIMING_SEI)) {
    out.du_spt_cpb_removal_delay_increment = r.readBits(lengthOf(h.du_cpb_removal_delay_increment_length));
  }
  out.dpb_output_du_delay_present_flag = static_cast<uint8_t>(r.readBits(1));
  if (out.dpb_output_du_delay_present_flag) {
    out.pic_spt_dpb_output_du_delay = r.readBits(lengthOf(h.dpb_output_delay_du_length));
  }
}

void parseActiveParameterSets(BitstreamReader& r, tz7_SeiActiveParameterSets& out) {
  out.active_video_parameter_set_id = static_cast<uint8_t>(r.readBits(4));
  out.self_contained_cvs_flag = static_cast<uint8_t>(r.readBits(1));
  out.no_parameter_set_update_flag = static_cast<uint8_t>(r.readBits(1));
  const uint32_t idsMinus1 = r.readUe();
  // At least one id is kept, so entry 0 is filled whenever parsing succeeds. A coded 20 gives 16;
  // ids past the sixteenth stay unread, as nothing after them is parsed.
  const uint32_t kept = idsMinus1 < 16 ? idsMinus1 + 1 : 16;
  out.num_sps_ids = static_cast<uint8_t>(kept);
  for (uint32_t i = 0; i < kept; ++i) {
    const uint32_t id = r.readUe();
    // Clamped so that a large id cannot wrap onto a small one: 300 becomes 255, not 44.
    out.active_seq_parameter_set_id[i] = static_cast<uint8_t>(id < 255 ? id : 255);
  }
}

// Must list the same types as parseRecord, with the same record structs, since this size bounds
// both the zeroing and what the caller provides.
size_t recordSize(uint32_t type) {
  switch (type) {
    case TZ7_SEI_BUFFERING_PERIOD: return sizeof(tz7_SeiBufferingPeriod);
    case TZ7_SEI_PICTURE_TIMING: return sizeof(tz7_SeiPictureTiming);
    case TZ7_SEI_FILLER_PAYLOAD: return sizeof(tz7_SeiFillerPayload);
    case TZ7_SEI_USER_DATA_REGISTERED: return sizeof(tz7_SeiUserDataRegistered);
    case TZ7_SEI_RECOVERY_POINT: return sizeof(tz7_SeiRecoveryPoint);
    case TZ7_SEI_DISPLAY_ORIENTATION: return sizeof(tz7_SeiDisplayOrientation);
    case TZ7_SEI_ACTIVE_PARAMETER_SETS: return sizeof(tz7_SeiActiveParameterSets);
    case TZ7_SEI_DECODING_UNIT_INFO: return sizeof(tz7_SeiDecodingUnitInfo);
    case TZ7_SEI_DECODED_PICTURE_HASH: return sizeof(tz7_SeiDecodedPictureHash);
    case TZ7_SEI_MASTERING_DISPLAY: return sizeof(tz7_SeiMasteringDisplay);
    case TZ7_SEI_CONTENT_LIGHT_LEVEL: return sizeof(tz7_SeiContentLightLevel);
    case TZ7_SEI_ALTERNATIVE_TRANSFER: return sizeof(tz7_SeiAlternativeTransfer);
    default: return 0;
  }
}

}  // namespace

// Not a pure query: a buffering period whose id can be read replaces active_, even with null when
// that SPS is not stored, and later timing messages then wait too. If the id cannot be read,
// active_ stays as it was.
bool SeiState::needsHolding(uint32_t type, const uint8_t* payload, size_t size) {
  if (size == 0) return true;
  switch (type) {
    case TZ7_SEI_BUFFERING_PERIOD: {
      SeiBsReader reader(payload, size);
      try {
        active_ = store_.spsAt(reader.readUe());
      } catch (const WqkHevcException&) {
        return true;
      }
      return active_ == nullptr;
    }
    case TZ7_SEI_PICTURE_TIMING:
    case TZ7_SEI_DECODING_UNIT_INFO:
      return active_ == nullptr;
    default:
      return false;
  }
}

size_t SeiState::parse(uint32_t type, const uint8_t* payload, size_t size, void* record) {
  const size_t bytes = recordSize(type);
  if (record == nullptr || bytes == 0) return bytes;
  // Parsers skip absent fields and OR bits into flags, so both rely on starting from zero.
  std::memset(record, 0, bytes);
  try {
    // On a 0 result the record may be partly filled and must not be used.
    return parseRecord(type, payload, size, record) ? bytes : 0;
  } catch (const WqkHevcException&) {
    return 0;  // the payload ended early: kept raw
  }
}

bool SeiState::parseRecord(uint32_t type, const uint8_t* payload, size_t size, void* record) {
  SeiBsReader r(payload, size);
  switch (type) {
    case TZ7_SEI_BUFFERING_PERIOD: {
      auto& bp = *static_cast<tz7_SeiBufferingPeriod*>(record);
      bp.bp_seq_parameter_set_id = r.readUe();
      // Set before the rest is parsed, so the change of active SPS stands even if the payload then
      // ends early.
      active_ = store_.spsAt(bp.bp_seq_parameter_set_id);
      if (active_ == nullptr) return false;
      parseBufferingPeriod(r, *active_, bp);
      return true;
    }
    case TZ7_SEI_PICTURE_TIMING:
      if (active_ == nullptr) return false;
      parsePictureTiming(r, *active_, *static_cast<tz7_SeiPictureTiming*>(record));
      return true;
    case TZ7_SEI_DECODING_UNIT_INFO:
      if (active_ == nullptr) return false;
      parseDecodingUnitInfo(r, *active_, *static_cast<tz7_SeiDecodingUnitInfo*>(record));
      return true;
    case TZ7_SEI_ACTIVE_PARAMETER_SETS: {
      auto& aps = *static_cast<tz7_SeiActiveParameterSets*>(record);
      parseActiveParameterSets(r, aps);
      // Only the first listed id counts. An id that is not stored leaves no active SPS, yet the
      // message itself is still accepted.
      active_ = store_.spsAt(aps.active_seq_parameter_set_id[0]);
      return true;
    }
    case TZ7_SEI_FILLER_PAYLOAD:
      parseFillerPayload(r, size, *static_cast<tz7_SeiFillerPayload*>(record));
      return true;
    case TZ7_SEI_USER_DATA_REGISTERED:
      return parseUserDataRegistered(r, *static_cast<tz7_SeiUserDataRegistered*>(record));
    case TZ7_SEI_RECOVERY_POINT:
      parseRecoveryPoint(r, *static_cast<tz7_SeiRecoveryPoint*>(record));
      return true;
    case TZ7_SEI_DISPLAY_ORIENTATION:
      parseDisplayOrientation(r, *static_cast<tz7_SeiDisplayOrientation*>(record));
      return true;
    case TZ7_SEI_DECODED_PICTURE_HASH:
      // The hash parser works on the bytes directly and leaves the bit reader untouched.
      return parseDecodedPictureHash(payload, size, *static_cast<tz7_SeiDecodedPictureHash*>(record));
    case TZ7_SEI_MASTERING_DISPLAY:
      parseMasteringDisplay(r, *static_cast<tz7_SeiMasteringDisplay*>(record));
      return true;
    case TZ7_SEI_CONTENT_LIGHT_LEVEL:
      parseContentLightLevel(r, *static_cast<tz7_SeiContentLightLevel*>(record));
      return true;
    case TZ7_SEI_ALTERNATIVE_TRANSFER:
      parseAlternativeTransfer(r, *static_cast<tz7_SeiAlternativeTransfer*>(record));
      return true;
    default:
      return false;
  }
}

}  // namespace wqkhevc
