/* The compression core's C interface: plain functions over plain records and
 * byte buffers. Every entry point returns a qzx_status; nothing is thrown and
 * no non-local jump crosses it. The core keeps process-wide state and is not
 * safe for concurrent calls: callers serialise every call.
 *
 * Buffers the core hands out (out, out_len) are owned by the caller and are
 * released with qzx_free. Input buffers are only read, never kept. */
#ifndef KESTROVA_LIBQZ_QZX_H
#define KESTROVA_LIBQZ_QZX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum qzx_status {
  QZX_SUCCESS = 0,
  QZX_ALREADY_PROCESSED = 1,
  QZX_HIGHLY_COMPRESSED = 2,
  QZX_CORRUPT = 3,
  QZX_OUT_OF_MEMORY = 4,
  QZX_INVALID_CALL = 8,
  QZX_FAILED = 9,
  QZX_NOT_STARTED = 10,
  QZX_HEIC_UNSUPPORTED = 11,
  QZX_OVER_CAP = 12
};

/* Chroma codes of the plane entries. */
enum qzx_chroma { QZX_CHROMA_420 = 1, QZX_CHROMA_422 = 2, QZX_CHROMA_444 = 3 };

typedef struct qzx_info {
  uint32_t width;          /* frame size from the last frame header before the first scan */
  uint32_t height;
  int32_t orientation;     /* Exif orientation, 0 when the file has none */
  int32_t already_marked;  /* 1 when the product comment marker is recognised */
  float megapixels;
} qzx_info;

typedef struct qzx_plane_sizes {
  size_t y_len;
  size_t cb_len;  /* 0 for a greyscale image */
  size_t cr_len;
} qzx_plane_sizes;

/* Creates the library context; 0 when started (or already started), 9 when
 * the context cannot be made. */
int qzx_start(void);

/* Frees the library context; a later qzx_start starts afresh. */
void qzx_stop(void);

/* The core's version text, never null. It lives in a static buffer that each
 * call rewrites: copy it, never free it. */
const char* qzx_version(void);

/* Size, orientation and marker of a JPEG; decodes nothing. */
int qzx_info_of(const uint8_t* data, size_t len, qzx_info* info);

/* Recompresses at full size. With skip_if_marked, a file that carries the
 * product marker answers 1. The source's APP1 segments are not copied. When
 * the result would be larger than the input, the input itself comes back
 * with status 0: compare the bytes to tell the two apart. */
int qzx_recompress_full(const uint8_t* data, size_t len, int check_highly_compressed, int skip_if_marked,
                        int quality_type, uint8_t** out, size_t* out_len, qzx_info* info);

/* The same with a target size (0 and 0 keep the size; otherwise both at least
 * 1 and at most the source's sides) and the choice to keep APP1. */
int qzx_recompress_ex(const uint8_t* data, size_t len, long target_width, long target_height, int keep_app1,
                      int check_highly_compressed, int skip_if_marked, int quality_type, uint8_t** out,
                      size_t* out_len, qzx_info* info);

/* Shrinks by a factor, 0 < scale < 1. */
int qzx_resize(const uint8_t* data, size_t len, uint8_t** out, size_t* out_len, float scale);

/* Decodes to component planes, packed Y, Cb, Cr in one buffer. */
int qzx_yuv_of(const uint8_t* data, size_t len, qzx_info* info, qzx_plane_sizes* sizes, uint8_t** out,
               size_t* out_len);

/* 0 when the image decodes to a luma plane, 3 when it does not. */
int qzx_decodes(const uint8_t* data, size_t len);

/* Encodes raw planes at jpeg_quality and recompresses the result, resized to
 * the target when one is given. */
int qzx_recompress_yuv(const uint8_t* y, size_t y_len, const uint8_t* cb, size_t cb_len, const uint8_t* cr,
                       size_t cr_len, uint32_t stride, uint32_t width, uint32_t height, int chroma, int jpeg_quality,
                       long target_width, long target_height, int quality_type, uint8_t** out, size_t* out_len);

/* Only the first half of qzx_recompress_yuv: the planes encoded as a
 * baseline JPEG at jpeg_quality, no search. For callers that want to release
 * the planes before the search starts. Answers 4 when libjpeg runs out of
 * memory and 9 for any other failure of the encoder. */
int qzx_planes_to_jpeg(const uint8_t* y, size_t y_len, const uint8_t* cb, size_t cb_len, const uint8_t* cr,
                       size_t cr_len, uint32_t stride, uint32_t width, uint32_t height, int chroma, int jpeg_quality,
                       uint8_t** out, size_t* out_len);

/* The same for decoded HEIC planes (4:2:0 or 4:2:2), writing the given
 * orientation, Exif, ICC and XMP into the output. */
int qzx_recompress_heic(const uint8_t* y, size_t y_len, const uint8_t* cb, size_t cb_len, const uint8_t* cr,
                        size_t cr_len, uint32_t stride, uint32_t width, uint32_t height, int chroma,
                        int jpeg_quality, long target_width, long target_height, int quality_type, int orientation,
                        const uint8_t* exif, size_t exif_len, const uint8_t* icc, size_t icc_len, const uint8_t* xmp,
                        size_t xmp_len, uint8_t** out, size_t* out_len);

/* Releases a buffer returned by any qzx_ function; null is allowed. */
void qzx_free(void* buffer);

#ifdef __cplusplus
}
#endif

#endif
