/*
 * Rewrites the pixel width, height and orientation inside an Exif block, in place and without
 * changing its length. One pass over IFD0 finds the Exif sub-IFD, the extent of both directories
 * is checked, and later loops overwrite only value fields. Tiff carries the block's byte order
 * through these reads and writes but checks no bounds itself, so each access relies on a check
 * made before it.
 */
#include <cstring>

#include "libqz/jpeg/marker_copy.h"
#include "libqz/marker/exif_orientation.h"

namespace qz {
namespace {

constexpr std::uint16_t kTagOrientation = 274;
constexpr std::uint16_t kTagExifIfd = 34665;
constexpr std::uint16_t kTagPixelX = 40962;
constexpr std::uint16_t kTagPixelY = 40963;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;

struct Tiff {
  unsigned char* base;
  bool little;

  std::uint32_t u16(std::uint64_t at) const {
    const unsigned char* p = base + at;
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
  }
  std::uint32_t u32(std::uint64_t at) const {
    const unsigned char* p = base + at;
    // p[3] is widened before the shift because a byte of 0x80 or more moved up 24 bits would not
    // fit a signed int.
    return little ? p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24)
                  : (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
  void put16(std::uint64_t at, std::uint32_t v) const {
    unsigned char* p = base + at;
    if (little) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
    else { p[0] = (v >> 8) & 0xFF; p[1] = v & 0xFF; }
  }
  // 4000 is 0x00000FA0, stored as A0 0F 00 00 in little-endian order and as 00 00 0F A0 in
  // big-endian order.
  void put32(std::uint64_t at, std::uint32_t v) const {
    if (little) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); }
    else { put16(at, v >> 16); put16(at + 2, v & 0xFFFF); }
  }
};

}  // namespace

int update_exif_dimensions(unsigned char* payload, std::size_t length, std::uint32_t width,
                           std::uint32_t height, int orientation) {
  if (!payload || length <= 5 || std::memcmp(payload, "Exif\0\0", 6) != 0) return PARSE_EXIF_ERROR_NO_EXIF;
  // The six identifier bytes and the eight-byte TIFF header must be present, or the header reads
  // below would run past the block.
  if (length <= 13) return PARSE_EXIF_ERROR_CORRUPT;
  Tiff tiff{payload + 6, false};
  if (tiff.base[0] == 'I' && tiff.base[1] == 'I') tiff.little = true;
  else if (tiff.base[0] != 'M' || tiff.base[1] != 'M') return PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN;
  if (tiff.u16(2) != 42) return PARSE_EXIF_ERROR_CORRUPT;

  // Offsets count from the TIFF header, six bytes into the payload; every
  // bound is checked in 64 bits against the bytes that really follow it.
  const std::uint64_t size = length - 6;
  const std::uint64_t ifd0 = tiff.u32(4);
  if (ifd0 + 2 > size) return PARSE_EXIF_ERROR_CORRUPT;
  const std::uint64_t n = tiff.u16(ifd0);
  if (ifd0 + 6 + 12 * n > size) return PARSE_EXIF_ERROR_CORRUPT;  // entries and the next-IFD link

  // Everything is checked before anything is written, so a block that turns
  // out malformed leaves the copy unchanged.
  std::uint64_t sub_ifd = 0;
  bool has_sub_ifd = false;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t entry = ifd0 + 2 + 12 * i;
    if (tiff.u16(entry) == kTagExifIfd) {
      sub_ifd = tiff.u32(entry + 8);
      has_sub_ifd = true;
    }
  }
  // A missing sub-IFD, or one whose entry count lies outside the block, is no error: m becomes 0,
  // the size loop does nothing and the orientation is still written.
  const bool patch_size = has_sub_ifd && sub_ifd + 2 <= size;
  const std::uint64_t m = patch_size ? tiff.u16(sub_ifd) : 0;
  if (patch_size && sub_ifd + 2 + 12 * m > size) return PARSE_EXIF_ERROR_CORRUPT;

  for (std::uint64_t i = 0; i < n && orientation != 0; ++i) {
    const std::uint64_t entry = ifd0 + 2 + 12 * i;
    if (tiff.u16(entry) == kTagOrientation && tiff.u16(entry + 2) == kTypeShort)
      tiff.put16(entry + 8, static_cast<std::uint32_t>(orientation));
  }
  for (std::uint64_t i = 0; i < m; ++i) {
    const std::uint64_t entry = sub_ifd + 2 + 12 * i;
    const std::uint32_t tag = tiff.u16(entry);
    if (tag != kTagPixelX && tag != kTagPixelY) continue;
    const std::uint32_t value = tag == kTagPixelX ? width : height;
    const std::uint32_t type = tiff.u16(entry + 2);
    // A SHORT occupies the first two of the four value bytes in either byte order, so both writes
    // start at entry + 8.
    if (type == kTypeLong) tiff.put32(entry + 8, value);
    else if (type == kTypeShort) tiff.put16(entry + 8, value);
  }
  return PARSE_EXIF_SUCCESS;
}

}  // namespace qz
