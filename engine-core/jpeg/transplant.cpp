#include "engine-core/jpeg/transplant.h"

#include <cstring>
#include <deque>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/exif_size_patch.h"
#include "engine-core/jpeg/exif_thumbnail.h"
#include "engine-core/jpeg/jfif_thumbnail.h"
#include "engine-core/jpeg/product_marker.h"
#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A stretch of one of the two inputs that goes into the output as it is,
// except that a copied APP1 may get the new size.
struct Piece {
  Bytes bytes;
  bool patch_size = false;
};

bool is_multi_picture(std::uint8_t marker, Bytes payload) {
  static constexpr std::uint8_t kSignature[] = {'M', 'P', 'F', 0};
  return marker == jpeg_marker::kApp2 && payload.size() >= sizeof kSignature &&
         std::memcmp(payload.data(), kSignature, sizeof kSignature) == 0;
}

bool is_product_comment(Bytes jpeg, const JpegSegment& segment) {
  return segment.marker == jpeg_marker::kCom && mentions_product(segment_payload(jpeg, segment));
}

// Segments whose thumbnail was replaced or taken out; a deque, so that the
// pieces' views of earlier ones stay valid as more are added.
using EditedSegments = std::deque<std::vector<std::uint8_t>>;

// False when the token stopped it.
bool take_source_metadata(Bytes source, const SegmentScan& scan, const TransplantOptions& options,
                          std::vector<Piece>& pieces, EditedSegments& edited) {
  const bool drop_marks = options.drop_source_marks || options.keep_encoder_marks;
  for (const JpegSegment& segment : scan.segments) {
    if (options.cancel != nullptr && options.cancel->is_set()) return false;
    if (!is_metadata_marker(segment.marker)) continue;
    if (is_multi_picture(segment.marker, segment_payload(source, segment))) continue;
    if (drop_marks && is_product_comment(source, segment)) continue;
    Bytes bytes = segment_bytes(source, segment);
    const bool app1 = segment.marker == jpeg_marker::kApp1;
    if (options.replace_thumbnail && (segment.marker == jpeg_marker::kApp0 || (app1 && is_exif_segment(bytes)))) {
      ThumbnailEdit edit = app1 ? replace_exif_thumbnail(bytes, options.thumbnail)
                                : replace_jfif_thumbnail(bytes, options.thumbnail);
      if (edit.kind == ThumbnailEditKind::unreadable || edit.kind == ThumbnailEditKind::dropped) continue;
      if (edit.kind != ThumbnailEditKind::unchanged) bytes = edited.emplace_back(std::move(edit.segment));
    }
    pieces.push_back({bytes, options.patch_size && app1});
  }
  return true;
}

}  // namespace

OrErrorText<std::vector<std::uint8_t>> transplant_metadata(Bytes source, Bytes encoded,
                                                           const TransplantOptions& options) {
  const OrErrorText<SegmentScan> source_scan = scan_segments(source);
  if (!source_scan) return ErrorText{source_scan.error()};
  const OrErrorText<SegmentScan> encoded_scan = scan_segments(encoded);
  if (!encoded_scan) return ErrorText{encoded_scan.error()};
  const std::vector<JpegSegment>& encoded_segments = encoded_scan->segments;
  if (!encoded_scan->complete || encoded_segments.empty() || encoded_segments.back().marker != jpeg_marker::kSos)
    return ErrorText{"encoded JPEG header incomplete"};

  std::vector<Piece> pieces;
  EditedSegments edited;
  if (!take_source_metadata(source, *source_scan, options, pieces, edited)) return ErrorText{kCancelledTransplant};
  if (options.keep_encoder_marks) {
    for (const JpegSegment& segment : encoded_segments)
      if (is_product_comment(encoded, segment)) pieces.push_back({segment_bytes(encoded, segment)});
  }
  for (const JpegSegment& segment : encoded_segments)
    if (!is_metadata_marker(segment.marker)) pieces.push_back({segment_bytes(encoded, segment)});
  pieces.push_back({encoded.subspan(encoded_segments.back().end)});

  // Every piece lies inside one of the two inputs or is an edited segment of
  // at most 65,537 bytes, so the sum cannot wrap.
  std::size_t total = 2;
  for (const Piece& piece : pieces) total += piece.bytes.size();
  std::vector<std::uint8_t> output;
  output.reserve(total);
  output.push_back(0xFF);
  output.push_back(jpeg_marker::kSoi);
  for (const Piece& piece : pieces) {
    const std::size_t at = output.size();
    output.insert(output.end(), piece.bytes.begin(), piece.bytes.end());
    // The patch sees only this segment's copy, never its neighbours.
    if (piece.patch_size)
      patch_exif_size(std::span(output).subspan(at, piece.bytes.size()), options.width, options.height);
  }
  return output;
}

}  // namespace kestrova
