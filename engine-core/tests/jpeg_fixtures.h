// Byte-level building blocks for the JPEG reader tests: each fixture is a few
// dozen bytes written out by hand, so a failing case shows its fault plainly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::jpeg_fixtures {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes u16be(std::uint32_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }

inline Bytes u16(std::uint32_t v, bool little_endian) {
  return little_endian ? Bytes{std::uint8_t(v), std::uint8_t(v >> 8)} : u16be(v);
}

inline Bytes u32(std::uint32_t v, bool little_endian) {
  const Bytes be{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  return little_endian ? Bytes(be.rbegin(), be.rend()) : be;
}

inline const Bytes kSoi{0xFF, 0xD8};
inline const Bytes kEoi{0xFF, 0xD9};

// FF, marker, the big-endian length (payload + 2), the payload.
inline Bytes segment(std::uint8_t marker, const Bytes& payload) {
  return Bytes{0xFF, marker} + u16be(static_cast<std::uint32_t>(payload.size() + 2)) + payload;
}

inline Bytes com(std::string_view text) { return segment(0xFE, bytes(text)); }

struct Sampling {
  std::uint8_t id, h, v;
};

inline Bytes sof(std::uint8_t marker, std::uint32_t width, std::uint32_t height,
                 std::initializer_list<Sampling> components) {
  Bytes payload = Bytes{8} + u16be(height) + u16be(width) + Bytes{std::uint8_t(components.size())};
  for (const Sampling& c : components) payload = payload + Bytes{c.id, std::uint8_t(c.h << 4 | c.v), 0};
  return segment(marker, payload);
}

inline Bytes sof0(std::uint32_t width, std::uint32_t height) {
  return sof(0xC0, width, height, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}});
}

// Stand-ins with the right markers: the readers under test never decode tables.
inline Bytes dqt() { return segment(0xDB, Bytes(65, 0x01)); }
inline Bytes dht() { return segment(0xC4, Bytes(20, 0x00)); }
inline Bytes sos() { return segment(0xDA, {1, 1, 0x00, 0, 63, 0}); }

inline Bytes adobe(std::uint8_t transform) {
  return segment(0xEE, bytes("Adobe") + Bytes{0, 100, 0, 0, 0, 0, transform});
}

inline Bytes icc_chunk(std::uint8_t sequence, std::uint8_t count, const Bytes& data) {
  return segment(0xE2, bytes(std::string_view("ICC_PROFILE\0", 12)) + Bytes{sequence, count} + data);
}

// A multi-picture APP2: "MPF", a zero byte and a small big-endian TIFF index.
// The engine looks only at the signature.
inline Bytes mpf_segment() {
  return segment(0xE2, bytes(std::string_view("MPF\0", 4)) + bytes("MM") + Bytes{0x00, 0x2A} +
                           u32(8, false) + u16be(1) + u16be(0xB001) + u16be(4) + u32(1, false) +
                           u32(2, false) + u32(0, false));
}

// The TIFF field types the fixtures' entries use.
inline constexpr std::uint16_t kAscii = 2;
inline constexpr std::uint16_t kShort = 3;
inline constexpr std::uint16_t kLong = 4;

struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // a SHORT of count 1 goes into the first two bytes
};

inline Bytes tiff_entry(const TiffEntry& e, bool le) {
  const Bytes value = e.type == 3 && e.count == 1 ? u16(e.value, le) + Bytes{0, 0} : u32(e.value, le);
  return u16(e.tag, le) + u16(e.type, le) + u32(e.count, le) + value;
}

// `next` is the offset of the directory that follows (IFD1 after IFD0).
inline Bytes tiff_directory(const std::vector<TiffEntry>& entries, bool le, std::uint32_t next = 0) {
  Bytes d = u16(static_cast<std::uint32_t>(entries.size()), le);
  for (const TiffEntry& e : entries) d = d + tiff_entry(e, le);
  return d + u32(next, le);
}

// The payload of an Exif APP1: "Exif\0\0", a TIFF header whose IFD0 sits at
// offset 8, IFD0, and when `exif` is given the Exif sub-directory right after
// IFD0 with a 0x8769 entry appended to IFD0 to point at it.
inline Bytes exif_payload(bool le, std::vector<TiffEntry> ifd0,
                          const std::optional<std::vector<TiffEntry>>& exif = std::nullopt) {
  Bytes tiff = bytes(le ? "II" : "MM") + u16(42, le) + u32(8, le);
  if (exif) ifd0.push_back({0x8769, 4, 1, static_cast<std::uint32_t>(8 + 2 + 12 * (ifd0.size() + 1) + 4)});
  tiff = tiff + tiff_directory(ifd0, le);
  if (exif) tiff = tiff + tiff_directory(*exif, le);
  return bytes(std::string_view("Exif\0\0", 6)) + tiff;
}

inline Bytes exif_app1(bool le, std::vector<TiffEntry> ifd0,
                       const std::optional<std::vector<TiffEntry>>& exif = std::nullopt) {
  return segment(0xE1, exif_payload(le, std::move(ifd0), exif));
}

// A header through the first scan, some coded data with a stuffed zero and a
// restart marker, and the end marker.
inline Bytes coded_tail() { return Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56} + kEoi; }

inline Bytes tiny_jpeg(const Bytes& metadata = {}, std::uint32_t width = 64, std::uint32_t height = 48) {
  return kSoi + metadata + dqt() + sof0(width, height) + dht() + sos() + coded_tail();
}

inline std::span<const std::uint8_t> view(const Bytes& b) { return b; }

}  // namespace kestrova::jpeg_fixtures
