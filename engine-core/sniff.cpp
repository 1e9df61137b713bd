/*
 * Tells image formats apart by their leading bytes, without looking at the file's name. Fixed
 * signatures are tried first; a file with an "ftyp" box is then judged by its major brand, and by
 * its compatible brands only when the major one is structural. The file entry point admits the
 * path, reads one window from the start and reduces the answer to whether it is HEIC.
 */
#include "engine-core/sniff.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine-core/admit.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::string_view, 8> kHevcBrands = {"heic", "heix", "hevc", "hevx",
                                                         "heim", "heis", "hevm", "hevs"};
constexpr std::array<std::string_view, 2> kAvifBrands = {"avif", "avis"};
constexpr std::array<std::string_view, 2> kStructuralBrands = {"mif1", "msf1"};

// Whether `head` holds `magic` at `offset`; false when it is too short.
bool has_at(Bytes head, std::size_t offset, std::string_view magic) {
  // The first test keeps the subtraction from wrapping when the offset lies past the end.
  if (head.size() < offset || head.size() - offset < magic.size()) return false;
  return std::memcmp(head.data() + offset, magic.data(), magic.size()) == 0;
}

// Does no bounds check: the caller must know that four bytes exist at the offset. The view points
// into `head`.
std::string_view brand_at(Bytes head, std::size_t offset) {
  return {reinterpret_cast<const char*>(head.data() + offset), 4};
}

template <std::size_t N>
bool is_one_of(std::string_view brand, const std::array<std::string_view, N>& brands) {
  return std::find(brands.begin(), brands.end(), brand) != brands.end();
}

SniffedFormat other(std::string_view type_name) { return {FormatKind::other, type_name}; }

// A structural major brand says only "image file"; the compatible brands say
// which codec. AVIF wins over HEVC because a file listing both decodes as AVIF.
SniffedFormat from_compatible_brands(Bytes head) {
  // The box size is big-endian: 00 00 00 18 is 24, which leaves brands at offsets 16 and 20. The
  // caller has checked for 12 bytes, so these four exist.
  const std::uint32_t box_size = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                                 (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
  // A size below the header or past the data is not trusted; scan what is there.
  const std::size_t limit = box_size >= 16 && box_size <= head.size() ? box_size : head.size();
  // Compatible brands start at 16, after size, type, major brand and minor version; below 20 not
  // even one fits.
  if (limit < 20) return {};
  bool hevc = false;
  for (std::size_t offset = 16; offset + 4 <= limit; offset += 4) {
    const std::string_view brand = brand_at(head, offset);
    if (is_one_of(brand, kAvifBrands)) return other("avif");
    // Remembered rather than returned, as a later entry may still be AVIF: "heic" then "avif"
    // answers avif.
    hevc = hevc || is_one_of(brand, kHevcBrands);
  }
  return hevc ? SniffedFormat{FormatKind::heic, {}} : SniffedFormat{};
}

}  // namespace

SniffedFormat sniff_format(Bytes head) {
  if (head.size() < 2) return {};
  if (has_at(head, 0, "\xFF\xD8\xFF")) return {FormatKind::jpeg, {}};
  if (has_at(head, 0, "\x89PNG\r\n\x1A\n")) return other("png");
  if (has_at(head, 0, "GIF87a") || has_at(head, 0, "GIF89a")) return other("gif");
  // The explicit length keeps the zero byte in the signature; a plain literal would end there,
  // leaving "MM" to match on its own.
  if (has_at(head, 0, std::string_view("MM\0*", 4)) || has_at(head, 0, std::string_view("II*\0", 4)))
    return other("tiff");
  if (has_at(head, 0, "RIFF") && has_at(head, 8, "WEBP")) return other("webp");
  if (has_at(head, 0, "BM")) return other("bmp");
  if (has_at(head, 0, "%PDF-")) return other("pdf");
  if (head.size() >= 12 && has_at(head, 4, "ftyp")) {
    const std::string_view major = brand_at(head, 8);
    if (is_one_of(major, kHevcBrands)) return {FormatKind::heic, {}};
    if (is_one_of(major, kAvifBrands)) return other("avif");
    if (is_one_of(major, kStructuralBrands)) return from_compatible_brands(head);
  }
  return {};
}

Expected<bool> sniff_input(std::string_view path) {
  Expected<AdmittedInput> input = admit_input(path, kInputSizeLimit);
  if (!input) return std::move(input).error();
  std::array<std::uint8_t, kSniffWindow> head{};
  Expected<std::size_t> got = read_up_to(input->fd.get(), head);
  if (!got) return std::move(got).error();
  // Only the bytes actually read are judged, not the zero fill behind them. Other formats and very
  // short files give false, not an error.
  return sniff_format(Bytes(head.data(), *got)).kind == FormatKind::heic;
}

}  // namespace kestrova
