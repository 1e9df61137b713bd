/*
 * Finds an APP1 segment in a JPEG held in memory and reads the orientation from an Exif payload,
 * without changing either. The first function reports where the payload starts as an offset into
 * the data; the second takes a payload pointer, works out the byte order from the TIFF header and
 * scans the first IFD.
 */
#include "libqz/marker/exif_orientation.h"

#include <cstring>

namespace qz {
namespace {

constexpr std::uint16_t kOrientationTag = 274;

struct ByteOrder {
  bool little;
  std::uint32_t u16(const unsigned char* p) const {
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
  }
  std::uint32_t u32(const unsigned char* p) const {
    return little ? p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24)
                  : (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
};

}  // namespace

int get_exif_from_jpeg(const unsigned char* data, std::size_t len, std::size_t& offset, std::uint16_t& length) {
  if (!data || len < 4 || data[0] != 0xFF || data[1] != 0xD8) return PARSE_EXIF_ERROR_NO_JPEG;
  std::size_t eoi = 0;
  // Searching backwards picks the last end marker, not one belonging to an embedded thumbnail.
  // Stopping at 3 keeps p from wrapping and leaves 0 free to mean that none was found.
  for (std::size_t p = len - 2; p >= 3; --p) {
    if (data[p] == 0xFF && data[p + 1] == 0xD9) {
      eoi = p;
      break;
    }
  }
  if (eoi == 0) return PARSE_EXIF_ERROR_NO_JPEG;
  std::size_t app1 = 0;
  bool found = false;
  for (std::size_t p = 0; p + 1 < eoi; ++p) {
    if (data[p] == 0xFF && data[p + 1] == 0xE1) {
      app1 = p;
      found = true;
      break;
    }
  }
  if (!found) return PARSE_EXIF_ERROR_NO_EXIF;
  if (app1 + 4 > eoi) return PARSE_EXIF_ERROR_CORRUPT;
  const std::uint16_t segment = static_cast<std::uint16_t>((data[app1 + 2] << 8) | data[app1 + 3]);
  // 16 is the two length bytes, the six-byte Exif identifier and the eight-byte TIFF header.
  if (segment < 16 || app1 + 2 + segment > eoi) return PARSE_EXIF_ERROR_CORRUPT;
  offset = app1 + 4;
  length = segment;
  return PARSE_EXIF_SUCCESS;
}

// Success does not mean the tag was present: orientation is written only when an entry matches, so
// the caller must preset it. If the tag is repeated, the last entry wins.
int get_exif_orientation(const unsigned char* payload, std::size_t length, int& orientation) {
  if (!payload || length <= 5 || std::memcmp(payload, "Exif\0\0", 6) != 0) return PARSE_EXIF_ERROR_NO_EXIF;
  if (length <= 13) return PARSE_EXIF_ERROR_CORRUPT;
  const unsigned char* tiff = payload + 6;
  ByteOrder order{};
  if (tiff[0] == 'I' && tiff[1] == 'I') order.little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M') order.little = false;
  else return PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN;
  if (order.u16(tiff + 2) != 42) return PARSE_EXIF_ERROR_CORRUPT;

  // All offsets count from the TIFF header; checked in 64 bits so a huge
  // offset cannot wrap around.
  const std::uint64_t ifd = order.u32(tiff + 4);
  if (ifd + 8 > length) return PARSE_EXIF_ERROR_CORRUPT;
  const std::uint64_t entries = order.u16(tiff + ifd);
  // The 12 covers the identifier (6), the entry count (2) and the next-IFD link (4), since length
  // counts from the payload; an IFD at 8 with one entry needs 32 bytes.
  if (ifd + 12 + 12 * entries > length) return PARSE_EXIF_ERROR_CORRUPT;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const unsigned char* entry = tiff + ifd + 2 + 12 * i;
    if (order.u16(entry) == kOrientationTag) orientation = static_cast<int>(order.u16(entry + 8));
  }
  return PARSE_EXIF_SUCCESS;
}

}  // namespace qz
