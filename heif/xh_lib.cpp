/*
 * Turns an encoded file held in memory into planes or facts for C callers, with exceptions
 * converted to return codes at the boundary. An image handle starts unparsed; do_xh_extract_image
 * builds a parser, has it extract and check the tiles, and stores it in the handle only after
 * success. The info and colour queries go through that same function without decoding, so they
 * reuse a stored parse or create one. Canvas and metadata pointers given to the caller point into
 * parser memory, so a decoding call ends the life of those from the call before.
 */
#include "heif/xh_lib.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "heif/errors.h"
#include "heif/heif_extract.h"
#include "heif/range_expansion.h"

using xh::CHeifExtract;

int xh_init_lib(ST_XH_LIB** lib_out, int level_index, xh_log_callback callback) {
  try {
    // The unique_ptr holds the log until the handle takes it over. Each parser is later given this
    // same pointer, so the log must outlive the images made from the handle.
    auto log = std::make_unique<xh::CLogLib>(callback, xh::level_of_index(level_index));
    *lib_out = new ST_XH_LIB{log.release()};
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

int xh_init_image(ST_XH_IMAGE** image_out, ST_XH_LIB* lib, const std::uint8_t* data, std::uint64_t length) {
  if (lib == nullptr) return 1;
  *image_out = new (std::nothrow) ST_XH_IMAGE{lib, nullptr, data, length};
  return 0;
}

int do_xh_extract_image(ST_XH_IMAGE* image, ST_XH_YUV* yuv, ST_XH_META* meta, bool decode, std::uint64_t max_pixels,
                        qzx_heic_cancel_poll poll, void* poll_context) {
  if (image->parser != nullptr && !decode) {
    // Answered from the handle's parse: the canvas size and what it found.
    const CHeifExtract& parser = *image->parser;
    // The parse replaced the grid size with the even canvas size: a 5x3 image reads 6x4 here,
    // though the call that parsed it reported 5x3. Fields not set on this path, such as the ICC
    // and XMP blobs, keep what the caller put in them.
    yuv->width = parser.grid_width();
    yuv->height = parser.grid_height();
    meta->rotation = parser.rotation();
    meta->exif = parser.exif().empty() ? nullptr : parser.exif().data();
    meta->exif_length = static_cast<std::int64_t>(parser.exif().size());
    return 0;
  }
  // A new parse throws the previous one away, and with it every buffer an
  // earlier decode handed out.
  delete image->parser;
  // Cleared at once because the returns below can leave before a new parser is stored, and
  // xh_release_image would then delete the old one twice.
  image->parser = nullptr;
  // The parser counts bytes in 32 bits: a longer file is refused before
  // anything is read from it.
  if (image->length >= kXhMaxFileBytes) return 1;
  CHeifExtract* parser = nullptr;
  try {
    parser = new CHeifExtract(image->data, static_cast<std::int32_t>(image->length), image->lib->log);
    parser->extract_tiles();
    const xh::TilePlan plan = parser->decode_tiles_to_yuv_mem(decode, max_pixels, xh::CancelPoll{poll, poll_context});
    if (plan.canvas != nullptr) {
      // The planes handed out are always full-range BT.601, as JPEG readers
      // decode them. Sizes are even.
      const std::int64_t luma = std::int64_t{plan.canvas_width} * plan.canvas_height;
      // The planes are contiguous. For a 6x4 canvas luma takes 24 bytes, so Cb starts at 24 and Cr
      // at 30 in 4:2:0 (6 chroma bytes) or 36 in 4:2:2 (12).
      std::uint8_t* cb = plan.canvas + luma;
      std::uint8_t* cr = cb + (plan.format == ENM_XH_YUV_420 ? luma / 4 : luma / 2);
      const std::uint16_t matrix = plan.colour.matrix;
      // Another matrix is converted whatever its range, which the converter is told; a BT.601
      // picture needs work only when its range is restricted.
      if (!xh::matrix_is_bt601(matrix)) {
        if (!xh::matrix_convertible(matrix)) xh::raise_zr_error(xh::kColourMatrix, "colour matrix not convertible");
        xh::convert_to_full_range_bt601(plan.canvas, cb, cr, plan.canvas_width, plan.canvas_height, plan.canvas_width,
                                        plan.canvas_width / 2, plan.format, matrix, plan.full_range);
      } else if (!plan.full_range) {
        xh::RestrictedRange2fullRangeYUV420(plan.canvas, cb, cr, plan.canvas_width, plan.canvas_height,
                                            plan.canvas_width, plan.canvas_width / 2, plan.format);
      }
    }
    // The records are filled after decoding and conversion, so a failure there leaves them
    // untouched.
    yuv->format = plan.format;
    yuv->width = parser->image_width();
    yuv->height = parser->image_height();
    yuv->luma_bytes = plan.luma_bytes;
    yuv->chroma_bytes = plan.chroma_bytes;
    yuv->canvas = plan.canvas;
    yuv->canvas_size = static_cast<std::int64_t>(plan.canvas_size);
    yuv->canvas_width = plan.canvas_width;
    yuv->canvas_height = plan.canvas_height;
    const auto blob = [](const auto& bytes, const std::uint8_t*& data, std::int64_t& length) {
      data = bytes.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(bytes.data());
      length = static_cast<std::int64_t>(bytes.size());
    };
    meta->rotation = parser->rotation();
    blob(parser->icc_profile(), meta->icc, meta->icc_length);
    blob(parser->exif(), meta->exif, meta->exif_length);
    blob(parser->xmp(), meta->xmp, meta->xmp_length);
    image->lib->log->log(xh::kLogDetail, "canvas size %llu\n", static_cast<unsigned long long>(plan.canvas_size));
    // Only a parse that succeeded is kept: a later question must not be
    // answered from a half-built one.
    image->parser = parser;
    return 0;
  } catch (const xh::decode_cancelled&) {
    // Half a canvas is never handed out.
    delete parser;
    return xh::kDecodeCancelled;
  } catch (const xh::zr_error& e) {
    // The handle does not own this parser yet, so it is freed here and the handle stays unparsed.
    delete parser;
    return e.code();
  } catch (...) {
    delete parser;
    return 1;
  }
}

int xh_extract_image(ST_XH_IMAGE* image, ST_XH_YUV* yuv, ST_XH_META* meta, std::uint64_t max_pixels,
                     qzx_heic_cancel_poll poll, void* poll_context) {
  return do_xh_extract_image(image, yuv, meta, true, max_pixels, poll, poll_context);
}

int xh_get_colour(ST_XH_IMAGE* image, ST_XH_COLOUR* colour) {
  if (colour == nullptr) return 1;
  if (image->parser == nullptr) {
    // The size is discarded; the call is made for the parser it stores, which is set whenever it
    // returns 0.
    ST_XH_INFO info{};
    if (const int parsed = xh_get_info(image, &info); parsed != 0) return parsed;
  }
  const xh::ColourDescription& c = image->parser->colour();
  colour->source = static_cast<std::int32_t>(c.source);
  colour->primaries = c.primaries;
  colour->transfer = c.transfer;
  colour->matrix = c.matrix;
  colour->full_range = c.full_range ? 1 : 0;
  colour->matrix_taken = xh::matrix_is_bt601(c.matrix) || xh::matrix_convertible(c.matrix) ? 1 : 0;
  return 0;
}

int xh_get_info(ST_XH_IMAGE* image, ST_XH_INFO* info) {
  if (info == nullptr) return 1;
  ST_XH_YUV yuv{};
  ST_XH_META meta{};
  // The pixel limit of 0 has no effect, since it is only consulted when tiles are decoded.
  const int result = do_xh_extract_image(image, &yuv, &meta, false, 0);
  if (result == 0) {
    info->width = yuv.width;
    info->height = yuv.height;
    info->rotation = meta.rotation;
  }
  return result;
}

void xh_release_image(ST_XH_IMAGE* image) {
  if (image == nullptr) return;
  delete image->parser;
  delete image;
}
