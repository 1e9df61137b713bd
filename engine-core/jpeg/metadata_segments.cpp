/*
 * Writes Exif, XMP and ICC data as JPEG marker segments. All of them go through write_segment,
 * which refuses a payload too long for the length field; build_metadata_segments strings them
 * between a start and an end marker, giving a JPEG without a picture, and records each kind it had
 * to leave out.
 */
#include "engine-core/jpeg/metadata_segments.h"

#include <cstring>
#include <string_view>

#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view kIccSignature{"ICC_PROFILE\0", 12};
// With the 12-byte signature and the two number bytes this makes a payload of 65,533, and the
// length field's own 2 bytes bring it to 65,535, the most 16 bits can hold.
constexpr std::size_t kIccChunkData = 65'519;
// The chunk number and the chunk count are stored in one byte each, and numbering starts at 1.
constexpr std::size_t kIccMaxChunks = 255;
// The namespace identifier XMP prescribes for JPEG APP1 segments, with its NUL.
constexpr std::string_view kXmpNamespace{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kExifHeader{"Exif\0\0", 6};

Bytes as_bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

bool starts_with(Bytes data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

bool is_tiff_header(Bytes data) {
  return starts_with(data, std::string_view("II\x2A\0", 4)) || starts_with(data, std::string_view("MM\0\x2A", 4));
}

// The TIFF data inside "Exif\0\0" + TIFF, or inside bare TIFF.
std::optional<Bytes> tiff_in(Bytes blob) {
  if (is_tiff_header(blob)) return blob;
  if (blob.size() >= 10 && starts_with(blob, kExifHeader) && is_tiff_header(blob.subspan(6))) return blob.subspan(6);
  return std::nullopt;
}

// Tries the blob as it stands first, and only then reads its first four bytes as an offset. With
// an offset of 6 over "Exif\0\0", skip is 10 and lands on the TIFF header.
std::optional<Bytes> find_tiff(Bytes exif) {
  if (std::optional<Bytes> direct = tiff_in(exif)) return direct;
  // A HEIF Exif item: a big-endian offset k, then k bytes to skip.
  if (exif.size() < 4) return std::nullopt;
  // Summed in 64 bits, so an offset near the 32-bit limit cannot wrap to a small skip and pass the
  // check below.
  const std::uint64_t skip =
      4 + ((std::uint64_t{exif[0]} << 24) | (std::uint64_t{exif[1]} << 16) | (std::uint64_t{exif[2]} << 8) | exif[3]);
  if (skip > exif.size()) return std::nullopt;
  return tiff_in(exif.subspan(static_cast<std::size_t>(skip)));
}

}  // namespace

bool write_segment(std::vector<std::uint8_t>& out, std::uint8_t marker, std::initializer_list<Bytes> parts) {
  std::size_t length = 0;
  for (const Bytes part : parts) length += part.size();
  // Tested before the first push_back, so a refusal leaves `out` as it was and the caller can go
  // on appending other segments.
  if (length > kMaxSegmentPayload) return false;
  out.push_back(0xFF);
  out.push_back(marker);
  // The stored length counts its own two bytes: a 14-byte payload is written as 0x00 0x10.
  out.push_back(static_cast<std::uint8_t>((length + 2) >> 8));
  out.push_back(static_cast<std::uint8_t>(length + 2));
  for (const Bytes part : parts) out.insert(out.end(), part.begin(), part.end());
  return true;
}

std::optional<std::vector<std::uint8_t>> build_app1(Bytes payload) {
  std::vector<std::uint8_t> segment;
  if (!write_segment(segment, jpeg_marker::kApp1, {payload})) return std::nullopt;
  return segment;
}

MetadataSegments build_metadata_segments(Bytes exif, Bytes xmp, Bytes icc) {
  MetadataSegments result;
  std::vector<std::uint8_t>& out = result.bytes;
  out = {0xFF, jpeg_marker::kSoi};
  if (!exif.empty()) {
    const std::optional<Bytes> tiff = find_tiff(exif);
    result.exif_left_out = !tiff || !write_segment(out, jpeg_marker::kApp1, {as_bytes(kExifHeader), *tiff});
  }
  if (!xmp.empty()) {
    // Data that already brings the namespace identifier gets an empty part here, so the identifier
    // is not written twice.
    const Bytes header = starts_with(xmp, kXmpNamespace) ? Bytes{} : as_bytes(kXmpNamespace);
    result.xmp_left_out = !write_segment(out, jpeg_marker::kApp1, {header, xmp});
  }
  if (!icc.empty()) {
    // Rounds up: 65,520 bytes make two chunks, one of 65,519 and one of 1.
    const std::size_t chunks = (icc.size() + kIccChunkData - 1) / kIccChunkData;
    result.icc_left_out = chunks > kIccMaxChunks;
    for (std::size_t i = 0; i < chunks && !result.icc_left_out; ++i) {
      const std::uint8_t numbers[2] = {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(chunks)};
      const Bytes data = icc.subspan(i * kIccChunkData, std::min(kIccChunkData, icc.size() - i * kIccChunkData));
      write_segment(out, jpeg_marker::kApp2, {as_bytes(kIccSignature), numbers, data});
    }
  }
  out.push_back(0xFF);
  out.push_back(jpeg_marker::kEoi);
  return result;
}

// Returns `source` unchanged when there is no profile to add or when the scan meets a metadata
// marker; otherwise, also after a failed scan, the result is built from the profile alone.
std::vector<std::uint8_t> replace_metadata_segments(std::vector<std::uint8_t> source, Bytes icc) {
  if (icc.empty()) return source;
  const OrErrorText<SegmentScan> scan = scan_segments(source);
  if (scan) {
    for (const JpegSegment& segment : scan->segments)
      if (is_metadata_marker(segment.marker)) return source;
  }
  return build_metadata_segments({}, {}, icc).bytes;
}

}  // namespace kestrova
