// Files of any bytes through every reader of JPEG structure, the metadata
// transplant, the orientation and metadata segment writers and the core's
// header scan.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include "engine-core/jpeg/completeness.h"
#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/exif_thumbnail.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/jpeg/jfif_thumbnail.h"
#include "engine-core/jpeg/metadata_segments.h"
#include "engine-core/jpeg/orientation_writer.h"
#include "engine-core/jpeg/product_marker.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/jpeg/transplant.h"
#include "engine-core/sniff.h"
#include "engine-core/thumb_eligibility.h"
#include "libqz/marker/image_info.h"
using namespace kestrova;
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> b(data, size);
  (void)scan_segments(b);
  auto frame = frame_info(b);
  (void)is_complete_jpeg(b);
  (void)collect_icc_profile(b);
  (void)exif_orientation(b);
  (void)has_product_marker(b);
  (void)sniff_format(b);
  if (frame) { (void)can_system_preview(b, *frame); (void)subsampling_name(frame->components); }
  // A minimal encoded file for the transplant to splice into.
  static const std::vector<uint8_t> encoded = {0xFF,0xD8,0xFF,0xDB,0x00,0x43,0x00, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 0xFF,0xDA,0x00,0x08,0x01,0x01,0x00,0x00,0x3F,0x00,0x12,0xFF,0xD9};
  (void)transplant_metadata(b, encoded, TransplantOptions{true, 100, 100, true, true});
  // A watermarked output's transplant, which rewrites every Exif and JFIF
  // thumbnail.
  (void)find_exif_thumbnail_in_jpeg(b);
  (void)find_jfxx_thumbnail_in_jpeg(b);
  TransplantOptions marked{true, 100, 100, true, true};
  marked.replace_thumbnail = true;
  (void)transplant_metadata(b, encoded, marked);
  marked.thumbnail = std::span<const uint8_t>(encoded);
  (void)transplant_metadata(b, encoded, marked);
  (void)set_exif_orientation(b, 6);
  (void)set_exif_orientation(b, 1);
  (void)build_metadata_segments(b, b, b);
  (void)replace_metadata_segments(std::vector<uint8_t>(b.begin(), b.end()), b.first(size / 2));
  qz::qz_img_info_rec info;
  (void)qz::qz_img_info_from_buffer(data, size, info);
  return 0;
}
