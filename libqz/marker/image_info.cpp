/*
 * Fills the info record in two separate passes over the same bytes: the Exif lookup, whose failure
 * only leaves the orientation at 0, and the header scan, whose failure ends the call.
 */
#include "libqz/marker/image_info.h"

#include <cstdio>
#include <vector>

#include "libqz/marker/exif_orientation.h"
#include "libqz/marker/header_scan.h"
#include "libqz/marker/product_marker.h"

namespace qz {

int qz_img_info_from_buffer(const unsigned char* data, std::size_t len, qz_img_info_rec& info) {
  info = {};
  std::size_t offset = 0;
  std::uint16_t length = 0;
  if (get_exif_from_jpeg(data, len, offset, length) == PARSE_EXIF_SUCCESS) {
    int orientation = 0;
    if (get_exif_orientation(data + offset, length, orientation) == PARSE_EXIF_SUCCESS) {
      info.orientation = orientation;
    } else {
      std::puts("exif - no orientation was found");
    }
  }

  std::vector<char> comment(kCommentBufferBytes);
  long width = 0;
  long height = 0;
  unsigned long crc = 0;
  const int rc = qz_read_JPG_header(data, len, comment.data(), comment.size(), width, height, crc);
  if (rc < 0) return rc;
  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  info.megapixels = static_cast<float>(static_cast<double>(static_cast<float>(width)) / 1000.0 *
                                       static_cast<float>(height) / 1000.0);
  // The check upper-cases the comment in place, which touches only this local buffer. With 1024 as
  // the limit, the checksum's "0x" may start at offset 1014 at the latest.
  info.marker = qz_is_QZ_marker(comment.data(), 1024, crc);
  return 0;
}

}  // namespace qz
