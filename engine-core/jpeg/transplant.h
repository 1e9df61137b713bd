// Putting a source's metadata back into a JPEG the compression core wrote.
// The core keeps none of it, so the image operations splice the source's
// APPn and comment segments in front of the encoder's own tables and scans.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine-protocol/cancel_token.h"
#include "engine-protocol/or_error_text.h"

namespace kestrova {

struct TransplantOptions {
  // Write width and height into the Exif size tags of the source's APP1
  // segments (for outputs that were resized or watermarked).
  bool patch_size = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Leave out the source's comments that mention the product.
  bool drop_source_marks = false;
  // Carry the encoder's comments that mention the product; implies leaving
  // out the source's, so that a file never names the product twice.
  bool keep_encoder_marks = false;
  // Set when the output's pixels are not the source's (a watermark was
  // drawn into them): the source's embedded thumbnails would show the
  // picture as it was. Each Exif segment's thumbnail and each JFIF
  // extension thumbnail is then replaced with `thumbnail`, or taken out when
  // `thumbnail` is empty or does not fit; a JFIF segment's own thumbnail is
  // taken out, and an Exif segment too damaged to edit is left out whole.
  bool replace_thumbnail = false;
  std::span<const std::uint8_t> thumbnail = {};
  // The job's token, when the transplant may be stopped: it is looked at
  // before each source segment, and a set token ends the transplant with
  // kCancelledTransplant.
  const CancelToken* cancel = nullptr;
};

// The error text of a transplant stopped by its token.
inline constexpr const char* kCancelledTransplant = "cancelled";

// The output is SOI; the source's APPn segments (APP14 and multi-picture
// APP2 excepted) and comments in source order; with keep_encoder_marks the
// encoder's product comments; then every segment of the encoded header that
// is neither APPn nor comment (tables, frame, APP14, the first scan header)
// and the encoded JPEG from the end of that header on.
//
// Multi-picture (MPF) segments are left out: they locate further images by
// offsets from themselves, and those images are not carried, so the offsets
// would point past the end of the new file.
//
// Fails with the marker walk's text for either input, with "encoded JPEG
// header incomplete" when the encoded walk does not end at a scan header, or
// with kCancelledTransplant.
OrErrorText<std::vector<std::uint8_t>> transplant_metadata(std::span<const std::uint8_t> source,
                                                           std::span<const std::uint8_t> encoded,
                                                           const TransplantOptions& options);

}  // namespace kestrova
