/* The HEIC C interface: the only way into the HEIF container and HEVC
 * decoder. The image operations hand it a whole HEIF file held in memory and
 * get back the primary image as 8-bit full-range BT.601 YCbCr planes in
 * 4:2:0 or 4:2:2, with its rotation and its ICC profile, Exif block and XMP
 * packet.
 *
 * Results use the numbering of qzx_status (qzx.h): 0 success, 3 corrupt,
 * 8 invalid call, 9 failed, 11 a decoded layout the caller cannot take,
 * 12 over the pixel cap, and 13 (QZX_HEIC_CANCELLED) for a decode its
 * caller stopped. Nothing is thrown across this interface.
 *
 * Calls are not safe concurrently: callers serialise them. Decoding runs on
 * the calling thread. */
#ifndef KESTROVA_HEIF_QZX_HEIC_H
#define KESTROVA_HEIF_QZX_HEIC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A decode stopped by its caller's cancel poll: no failure, and nothing
 * decoded is handed out. */
#define QZX_HEIC_CANCELLED 13

/* Asked between tiles whether the caller still wants the image; a non-zero
 * answer stops the decode. Called on the decoding thread. */
typedef int (*qzx_heic_cancel_poll)(void* context);

/* An opened HEIC image; valid from qzx_heic_open to qzx_heic_close. */
typedef struct qzx_heic_image qzx_heic_image;

/* The decoded primary image. Every pointer belongs to the image handle and
 * stays valid until the next qzx_heic_planes or qzx_heic_close on it. */
typedef struct qzx_heic_planes_t {
  int32_t width;
  int32_t height;
  int32_t chroma;        /* 1 = 4:2:0, 2 = 4:2:2, 0 for any other format */
  int32_t bits;          /* 8 for one byte per sample, otherwise 16 */
  int32_t rotation;      /* counter-clockwise quarter turns 0 to 3; -1 without a rotation property */
  int32_t luma_stride;   /* bytes per luma row */
  int32_t chroma_stride; /* luma_stride / 2 */
  const uint8_t* y;
  const uint8_t* cb;
  const uint8_t* cr;
  uint64_t y_len;  /* luma_stride x canvas rows */
  uint64_t cb_len; /* from cb to the end of the canvas */
  uint64_t cr_len; /* from cr to the end of the canvas */
  const uint8_t* icc;
  uint64_t icc_len;
  const uint8_t* exif; /* "Exif", two zero bytes, then the TIFF data */
  uint64_t exif_len;
  const uint8_t* xmp; /* the XMP namespace identifier and a zero byte, then the packet */
  uint64_t xmp_len;
} qzx_heic_planes_t;

/* The primary image's colour description, as ITU-T H.273 numbers it: from
 * its nclx colour property (source 1), else from its coded stream's VUI
 * (source 2), else unspecified (source 0, every code 2). */
typedef struct qzx_heic_colour_t {
  int32_t source;
  int32_t primaries;
  int32_t transfer;
  int32_t matrix;
  int32_t full_range;
  /* 1 when the planes can be handed out as full-range BT.601 (the matrix
   * is BT.601, unspecified, or a weighting of R', G' and B' such as
   * BT.709); 0 when qzx_heic_planes would answer 11 for the matrix. */
  int32_t matrix_taken;
} qzx_heic_colour_t;

/* Opens the HEIF file in data[0, length). The buffer is not copied: the
 * caller keeps it alive and unchanged until qzx_heic_close. *handle_out is
 * set to null first and receives the handle on success; width_out and
 * height_out may be null. A null data pointer, a zero length or a null
 * handle_out answer 8. */
int qzx_heic_open(const uint8_t* data, uint64_t length, qzx_heic_image** handle_out, int* width_out,
                  int* height_out);

/* Decodes the whole primary image into *planes_out, which is cleared first.
 * An image of more than max_pixels pixels answers 12 before anything is
 * decoded; one whose colour matrix cannot be converted answers 11. A null
 * handle, a null record or a cap of 0 answer 8. A tile whose coded data is
 * damaged (part of its picture concealed or lost, or no picture in it)
 * answers 3; a tile this decoder does not take, or any other decoding
 * failure, answers 9. */
int qzx_heic_planes(qzx_heic_image* handle, uint64_t max_pixels, qzx_heic_planes_t* planes_out);

/* qzx_heic_planes that asks poll(poll_context) before every tile and once
 * after the last: a grid of thousands of tiles takes long, and its caller
 * may give up on it. When the poll answers non-zero the decode stops there
 * and the result is QZX_HEIC_CANCELLED with *planes_out left cleared; the
 * handle stays usable. A null poll never cancels. */
int qzx_heic_planes_cancellable(qzx_heic_image* handle, uint64_t max_pixels, qzx_heic_cancel_poll poll,
                                void* poll_context, qzx_heic_planes_t* planes_out);

/* Fills *colour_out from the open's parse. A null handle or record
 * answers 8. */
int qzx_heic_colour(qzx_heic_image* handle, qzx_heic_colour_t* colour_out);

/* Releases the image and everything qzx_heic_planes handed out; null is
 * allowed and does nothing. */
void qzx_heic_close(qzx_heic_image* handle);

#ifdef __cplusplus
}
#endif

#endif
