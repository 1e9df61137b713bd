#include "libqz/jpeg/marker_copy.h"

#include <cstring>

#include "libqz/marker/product_marker.h"

namespace qz {
namespace {

bool begins_with(const jpeg_saved_marker_ptr m, const char* text, std::size_t n) {
  return m->data_length >= n && std::memcmp(m->data, text, n) == 0;
}

bool is_jfif(const jpeg_saved_marker_ptr m) {
  return m->marker == JPEG_APP0 && m->data_length >= 5 && begins_with(m, "JFIF\0", 5);
}

bool is_adobe(const jpeg_saved_marker_ptr m) {
  return m->marker == JPEG_APP0 + 14 && m->data_length >= 5 && begins_with(m, "Adobe", 5);
}

bool skip_marker(const jpeg_saved_marker_ptr m, j_compress_ptr dst, int option, const qz_caller_meta* meta) {
  const bool app1 = m->marker == JPEG_APP0 + 1;
  const bool app2 = m->marker == JPEG_APP0 + 2;
  if (dst->write_JFIF_header && is_jfif(m)) return true;
  if (dst->write_Adobe_marker && is_adobe(m)) return true;
  if (option == kCopyAllButApp1 && app1) return true;
  if (begins_with(m, KESTROVA_LONG_MARKER_TEXT, std::strlen(KESTROVA_LONG_MARKER_TEXT))) return true;
  if (meta) {
    if (app1 && (meta->exif_len > 0 || meta->xmp_len > 0)) return true;
    if (app2 && meta->icc_len > 0) return true;
  }
  return false;
}

// A copy of the bytes in the compressor's image pool: libjpeg frees it with
// the compressor, so a fatal error that jumps out of here leaks nothing.
unsigned char* pool_copy(j_compress_ptr dst, const unsigned char* bytes, std::size_t n) {
  auto* copy = static_cast<unsigned char*>((*dst->mem->alloc_large)(reinterpret_cast<j_common_ptr>(dst), JPOOL_IMAGE, n));
  std::memcpy(copy, bytes, n);
  return copy;
}

// The most a marker segment can carry after its two length bytes.
constexpr std::size_t kMaxSegmentPayload = 65533;

}  // namespace

void jcopy_markers_setup(j_decompress_ptr srcinfo, int option) {
  if (option == kCopyNone) return;
  jpeg_save_markers(srcinfo, JPEG_COM, 0xFFFF);
  if (option >= kCopyAll)
    for (int k = 0; k < 16; ++k) jpeg_save_markers(srcinfo, JPEG_APP0 + k, 0xFFFF);
}

void jcopy_markers_execute(j_decompress_ptr srcinfo, j_compress_ptr dstinfo, int option,
                           const qz_caller_meta* meta) {
  const bool resized =
      srcinfo->image_width != dstinfo->image_width || srcinfo->image_height != dstinfo->image_height;
  for (jpeg_saved_marker_ptr m = srcinfo->marker_list; m; m = m->next) {
    if (skip_marker(m, dstinfo, option, meta)) continue;
    if (m->marker == JPEG_APP0 + 1 && resized && m->data_length > 0) {
      // The saved bytes belong to the decompressor; patch a copy.
      unsigned char* patched = pool_copy(dstinfo, m->data, m->data_length);
      update_exif_dimensions(patched, m->data_length, dstinfo->image_width, dstinfo->image_height, 0);
      jpeg_write_marker(dstinfo, m->marker, patched, m->data_length);
      continue;
    }
    jpeg_write_marker(dstinfo, m->marker, m->data, m->data_length);
  }
  if (!meta) return;
  // A block too big for one segment would make libjpeg fail the whole image;
  // it is left out and the rest is written.
  if (meta->exif && meta->exif_len > 0 && meta->exif_len <= kMaxSegmentPayload) {
    unsigned char* exif = pool_copy(dstinfo, meta->exif, meta->exif_len);
    update_exif_dimensions(exif, meta->exif_len, dstinfo->image_width, dstinfo->image_height, meta->orientation);
    jpeg_write_marker(dstinfo, JPEG_APP0 + 1, exif, static_cast<unsigned>(meta->exif_len));
  }
  if (meta->icc && meta->icc_len > 0)
    jpeg_write_icc_profile(dstinfo, meta->icc, static_cast<unsigned>(meta->icc_len));
  if (meta->xmp && meta->xmp_len > 0 && meta->xmp_len <= kMaxSegmentPayload)
    jpeg_write_marker(dstinfo, JPEG_APP0 + 1, meta->xmp, static_cast<unsigned>(meta->xmp_len));
}

}  // namespace qz
