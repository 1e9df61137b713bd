/*
 * Turns the payloads of single SEI messages into plain records. Most parsers draw fields from a
 * BitstreamReader in stream order, so their reads cannot be rearranged; the picture hash is taken
 * from the bytes directly. Fields the payload does not carry keep what the caller put there, so
 * records should come in cleared. Where a parser returns bool, false means that a marker or the
 * length did not fit, and the record may be partly filled by then.
 */
#include "hevc/sei/sei_payloads.h"

#include <algorithm>
#include <cstring>

namespace wqkhevc {
namespace {

// ATSC A/53 captions: flags 1 1 0, the count, a 255 byte, each caption behind
// its five marker bits, and a closing 255.
bool parseCaptions(BitstreamReader& r, tz7_SeiUserDataRegistered& out) {
  if (r.readBits(3) != 0b110) return false;
  // Five bits allow up to 31 captions, so the array needs room for that many.
  out.cc_count = static_cast<uint8_t>(r.readBits(5));
  if (r.readBits(8) != 0xFF) return false;
  for (int i = 0; i < out.cc_count; ++i) {
    if (r.readBits(5) != 0x1F) return false;
    tz7_SeiCaption& c = out.captions[i];
    c.cc_valid = static_cast<uint8_t>(r.readBits(1));
    c.cc_type = static_cast<uint8_t>(r.readBits(2));
    c.cc_data_1 = static_cast<uint8_t>(r.readBits(8));
    c.cc_data_2 = static_cast<uint8_t>(r.readBits(8));
  }
  return r.readBits(8) == 0xFF;
}

// ATSC A/53 bar data: four presence flags, marker 1111, each present value
// behind the marker 11, and a closing 255.
bool parseBarData(BitstreamReader& r, tz7_SeiUserDataRegistered& out) {
  for (uint8_t& flag : out.bar_flags) flag = static_cast<uint8_t>(r.readBits(1));
  if (r.readBits(4) != 0xF) return false;
  for (int i = 0; i < 4; ++i) {
    // An absent value takes no bits. Flags 1 0 1 0 are followed by two 16-bit groups, stored at
    // indexes 0 and 2.
    if (!out.bar_flags[i]) continue;
    if (r.readBits(2) != 0x3) return false;
    out.bar_values[i] = static_cast<uint16_t>(r.readBits(14));
  }
  return r.readBits(8) == 0xFF;
}

// The active format description: a zero bit, the flag, the marker 000001,
// and with the flag the marker 1111 and the format.
bool parseActiveFormat(BitstreamReader& r, tz7_SeiUserDataRegistered& out) {
  if (r.readBits(1) != 0) return false;
  out.active_format_flag = static_cast<uint8_t>(r.readBits(1));
  // For example, the bytes 0x41 0xF8 hold the zero bit, a set flag and this marker, then 1111 and
  // the format 8.
  if (r.readBits(6) != 1) return false;
  if (out.active_format_flag) {
    if (r.readBits(4) != 0xF) return false;
    out.active_format = static_cast<uint8_t>(r.readBits(4));
  }
  return true;
}

}  // namespace

void parseFillerPayload(BitstreamReader& r, size_t size, tz7_SeiFillerPayload& out) {
  // Reads through the whole payload and keeps its last byte; with size 0 the field is not written.
  for (size_t i = 0; i < size; ++i) out.last_byte = static_cast<uint8_t>(r.readBits(8));
}

bool parseUserDataRegistered(BitstreamReader& r, tz7_SeiUserDataRegistered& out) {
  out.country_code = static_cast<uint8_t>(r.readBits(8));
  // The extension byte is in the stream only after the country code 0xFF, so reading it at other
  // times would shift the fields behind it.
  if (out.country_code == 0xFF) out.country_code_extension = static_cast<uint8_t>(r.readBits(8));
  out.provider_code = static_cast<uint16_t>(r.readBits(16));
  out.user_identifier = r.readBits(32);
  // The identifier decides the layout of what follows. Other identifiers, and type codes other
  // than 3 and 6 here, are accepted with the leading fields filled in and the rest left unread.
  if (out.user_identifier == TZ7_SEI_USER_ID_GA94) {
    out.user_data_type_code = static_cast<uint8_t>(r.readBits(8));
    if (out.user_data_type_code == 3) return parseCaptions(r, out);
    if (out.user_data_type_code == 6) return parseBarData(r, out);
    return true;
  }
  if (out.user_identifier == TZ7_SEI_USER_ID_DTG1) return parseActiveFormat(r, out);
  return true;
}

void parseRecoveryPoint(BitstreamReader& r, tz7_SeiRecoveryPoint& out) {
  // Signed, because the recovery point may come before the current picture in output order.
  out.recovery_poc_cnt = r.readSe();
  // The flags are added to those already in the record, so out.flags must start at 0.
  if (r.readFlag()) out.flags |= TZ7_SEI_RECOVERY_EXACT_MATCH;
  if (r.readFlag()) out.flags |= TZ7_SEI_RECOVERY_BROKEN_LINK;
}

void parseDisplayOrientation(BitstreamReader& r, tz7_SeiDisplayOrientation& out) {
  out.display_orientation_cancel_flag = static_cast<uint8_t>(r.readBits(1));
  // A cancel message ends here: the orientation fields are not in the stream.
  if (out.display_orientation_cancel_flag) return;
  out.hor_flip = static_cast<uint8_t>(r.readBits(1));
  out.ver_flip = static_cast<uint8_t>(r.readBits(1));
  // A full turn is 65536 steps, so 0x4000 is 90 degrees.
  out.anticlockwise_rotation = static_cast<uint16_t>(r.readBits(16));
  out.display_orientation_persistence_flag = static_cast<uint8_t>(r.readBits(1));
}

void parseMasteringDisplay(BitstreamReader& r, tz7_SeiMasteringDisplay& out) {
  for (int c = 0; c < 3; ++c) {
    // x and y alternate in the stream, so they cannot be read as two separate arrays.
    out.display_primaries_x[c] = static_cast<uint16_t>(r.readBits(16));
    out.display_primaries_y[c] = static_cast<uint16_t>(r.readBits(16));
  }
  out.white_point_x = static_cast<uint16_t>(r.readBits(16));
  out.white_point_y = static_cast<uint16_t>(r.readBits(16));
  // Both luminances count in steps of 0.0001 candela per square metre; 10000000 is 1000.
  out.max_display_mastering_luminance = r.readBits(32);
  out.min_display_mastering_luminance = r.readBits(32);
}

void parseContentLightLevel(BitstreamReader& r, tz7_SeiContentLightLevel& out) {
  out.max_content_light_level = static_cast<uint16_t>(r.readBits(16));
  out.max_pic_average_light_level = static_cast<uint16_t>(r.readBits(16));
}

void parseAlternativeTransfer(BitstreamReader& r, tz7_SeiAlternativeTransfer& out) {
  // Uses the same codes as the transfer characteristics in the sequence's VUI, such as 18 for HLG.
  out.preferred_transfer_characteristics = static_cast<uint8_t>(r.readBits(8));
}

bool parseDecodedPictureHash(const uint8_t* payload, size_t size, tz7_SeiDecodedPictureHash& out) {
  // Without this check the type byte would be read past the end, and size - 1 below would wrap
  // around.
  if (size == 0) return false;
  out.hash_type = payload[0];
  size_t length = 0;
  switch (out.hash_type) {
    case TZ7_HASH_MD5: length = 16; break;
    case TZ7_HASH_CRC: length = 2; break;
    case TZ7_HASH_CHECKSUM: length = 4; break;
    default: return true;  // a type of its own: nothing to copy, nothing to compare
  }
  // Counts the whole digests behind the type byte, at most three. An MD5 payload of 49 bytes gives
  // 48 / 16 = 3, one of 17 bytes gives 1, and a cut-off digest at the end is ignored.
  const size_t components = std::min<size_t>(3, (size - 1) / length);
  for (size_t c = 0; c < components; ++c) std::memcpy(out.hash[c], payload + 1 + c * length, length);
  // A known type without one complete digest is refused.
  return components > 0;
}

}  // namespace wqkhevc
