// Carries the source's APPn and COM segments into the output under the
// core's rules, and adds the caller's Exif, ICC and XMP blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libqz/jpeg/libjpeg.h"

namespace qz {

enum MarkerCopyMode {
  kCopyNone = 0,
  kCopyComments = 1,
  kCopyAll = 2,            // every saved marker, subject to the skip rules
  kCopyAllButApp1 = 3,     // the same, dropping the source's APP1 segments
};

// Metadata the caller hands to a job, written after the copied markers.
struct qz_caller_meta {
  const unsigned char* exif = nullptr;  // APP1 payload starting "Exif\0\0"
  std::size_t exif_len = 0;
  const unsigned char* icc = nullptr;
  std::size_t icc_len = 0;
  const unsigned char* xmp = nullptr;  // APP1 payload
  std::size_t xmp_len = 0;
  int orientation = 0;  // Exif orientation to write; 0 leaves it
};

// Tells the decompressor which markers to keep for the copy.
void jcopy_markers_setup(j_decompress_ptr srcinfo, int option);

// Writes the saved markers of the source and then the caller's metadata.
// Call after jpeg_write_coefficients and before any other marker.
void jcopy_markers_execute(j_decompress_ptr srcinfo, j_compress_ptr dstinfo, int option,
                           const qz_caller_meta* meta);

// Puts the new pixel size (and, when non-zero, the orientation) into an
// Exif block in place, in the block's own byte order. A block that does not
// parse is left unchanged.
int update_exif_dimensions(unsigned char* payload, std::size_t length, std::uint32_t width,
                           std::uint32_t height, int orientation);

}  // namespace qz
