// The library layer under the HEIC C interface: one library handle for the
// process (its log) and one image handle per opened file, each image handle
// owning the parser of its latest parse. Plain functions that return 0, 1
// or a zr_error code and never throw.
#pragma once

#include <cstdint>

#include "heif/heif_log.h"
#include "qzx_heic.h"

namespace xh {
class CHeifExtract;
class CLogLib;
}  // namespace xh

// The decoded image's chroma format, with the values of chroma_format_idc.
enum ENM_XH_YUV_FORMAT : std::int32_t {
  ENM_XH_YUV_400 = 0,
  ENM_XH_YUV_420 = 1,
  ENM_XH_YUV_422 = 2,
  ENM_XH_YUV_444 = 3,
};

struct ST_XH_LIB {
  xh::CLogLib* log;
};

// The image handle is the interface's qzx_heic_image. It reads the caller's
// buffer, which stays valid until it is released; every parse copies it.
struct qzx_heic_image {
  ST_XH_LIB* lib;
  xh::CHeifExtract* parser;  // the latest successful parse, or null
  const std::uint8_t* data;
  std::uint64_t length;
};
using ST_XH_IMAGE = qzx_heic_image;

// The decoded picture as the library layer describes it.
struct ST_XH_YUV {
  std::int32_t format;  // ENM_XH_YUV_FORMAT
  std::int32_t width;   // the primary image's size
  std::int32_t height;
  std::int32_t luma_bytes;  // per sample
  std::int32_t chroma_bytes;
  std::uint8_t* canvas;  // null when tiles were not decoded
  std::int64_t canvas_size;
  std::int32_t canvas_width;  // the image size rounded up to even
  std::int32_t canvas_height;
};

// The picture's colour description (H.273 code points) and where it came
// from: 0 nowhere, 1 an nclx colour property, 2 the stream's VUI.
struct ST_XH_COLOUR {
  std::int32_t source;
  std::int32_t primaries;
  std::int32_t transfer;
  std::int32_t matrix;
  std::int32_t full_range;
  std::int32_t matrix_taken;  // 1 when decoding hands out full-range BT.601 planes for it
};

// The image's metadata; a missing blob is null with length 0.
struct ST_XH_META {
  std::int32_t rotation;  // quarter turns counter-clockwise, -1 without a rotation property
  const std::uint8_t* icc;
  std::int64_t icc_length;
  const std::uint8_t* exif;
  std::int64_t exif_length;
  const std::uint8_t* xmp;
  std::int64_t xmp_length;
};

struct ST_XH_INFO {
  std::int32_t width;
  std::int32_t height;
  std::int32_t rotation;
};

// The parser takes files shorter than this.
inline constexpr std::uint64_t kXhMaxFileBytes = std::uint64_t{1} << 29;

extern "C" {

// A library handle whose log passes on messages up to the level that the
// level index (0 to 4, 0 for none) picks to `callback`. 0, or 1 on failure.
int xh_init_lib(ST_XH_LIB** lib_out, int level_index, xh_log_callback callback);
// An image handle over data[0, length), not parsed yet. 1 when lib is null.
int xh_init_image(ST_XH_IMAGE** image_out, ST_XH_LIB* lib, const std::uint8_t* data, std::uint64_t length);
// Parses the file anew (throwing the handle's previous parse away) and
// plans the canvas; with `decode`, also decodes every tile into a canvas of
// at most max_pixels pixels, converted to full-range BT.601 (kColourMatrix
// for a matrix that cannot be). Fills yuv and meta,
// whose buffers belong to the handle until its next parse. Without
// `decode` on a handle that was parsed already, answers from that parse:
// the canvas size, rotation and Exif only. `poll`, when given, is asked
// between tiles whether to go on. 0, 1 for a file of 2^29 bytes or more or
// an unexpected failure, kDecodeCancelled when the poll stopped the decode
// (the parse is then dropped, as after a failure), or the zr_error code.
int do_xh_extract_image(ST_XH_IMAGE* image, ST_XH_YUV* yuv, ST_XH_META* meta, bool decode, std::uint64_t max_pixels,
                        qzx_heic_cancel_poll poll = nullptr, void* poll_context = nullptr);
// do_xh_extract_image with decoding.
int xh_extract_image(ST_XH_IMAGE* image, ST_XH_YUV* yuv, ST_XH_META* meta, std::uint64_t max_pixels,
                     qzx_heic_cancel_poll poll = nullptr, void* poll_context = nullptr);
// Width, height and rotation. The first call parses; later ones answer from
// that parse, with the size rounded up to even as the canvas has it.
int xh_get_info(ST_XH_IMAGE* image, ST_XH_INFO* info);
// The colour description of the latest parse, parsing first when there is
// none. 0, 1 for a null record, or the parse's failure.
int xh_get_colour(ST_XH_IMAGE* image, ST_XH_COLOUR* colour);
// Destroys the image's parser and frees the handle; null does nothing.
void xh_release_image(ST_XH_IMAGE* image);
}
