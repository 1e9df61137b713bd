// The core's image interface: handles over JPEG bytes or raw planes, and
// the jobs that run one transcoder pass over them. Every call returns 0 or
// one of the QZ_ERR_ codes.
#pragma once

#include <cstddef>

#include "libqz/context/image.h"

namespace qz {

// A job's result: bytes and size, both owned.
struct qz_img_buf {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  int copied_source = 0;  // the pass gave the input back unchanged
};

// A metadata request of the HEIC route.
struct qz_meta_request {
  int has_meta = 0;
  int orientation_index = 0;  // 0, 1, 2, 3 -> Exif 1, 8, 3, 6; anything else leaves it
  const unsigned char* exif = nullptr;
  std::size_t exif_len = 0;
  const unsigned char* icc = nullptr;
  std::size_t icc_len = 0;
  const unsigned char* xmp = nullptr;
  std::size_t xmp_len = 0;
};

// The planes record of a plane decode: sizes, then Y, Cb and Cr.
struct qz_planes {
  int sizes[3] = {};
  unsigned char* planes[3] = {};
};

inline constexpr std::size_t kMaxCallerExif = 64000;

int qz_image_new(vnlib_context* context, const unsigned char* data, std::size_t len, qz_image** out);
int qz_img_info(qz_image* handle, struct qz_img_info_rec* info);
void qz_image_free(qz_image* handle);
int qz_image_new_raw_with_width_stride(vnlib_context* context, const unsigned char* y, const unsigned char* cb,
                                       const unsigned char* cr, int stride, int width, int height, int chroma,
                                       qz_image_raw** out);
void qz_image_free_raw(qz_image_raw* handle);
int qz_set_meta(qz_image_raw* handle, const qz_meta_request* request);
void qz_free_img_buf(qz_img_buf* buf);

int qz_image_recompress(qz_image* handle, int strip_app1, int check_hc, int quality_type, qz_img_buf** out,
                        float scale);
int qz_image_recompress_dim(qz_image* handle, long target_width, long target_height, int strip_app1, int check_hc,
                            int quality_type, qz_img_buf** out);
int qz_image_recompress_raw(qz_image_raw* handle, int jpeg_quality, int strip_app1, int check_hc, int quality_type,
                            qz_img_buf** out, float scale);
int qz_image_recompress_dim_raw(qz_image_raw* handle, int jpeg_quality, long target_width, long target_height,
                                int strip_app1, int check_hc, int quality_type, qz_img_buf** out);
int qz_image_resize(qz_image* handle, qz_img_buf** out, float scale);
int qz_image_get_original_yuv(qz_image* handle, qz_planes* planes);

// After qz_image_get_original_yuv: releases the decoder, its coefficients
// and the pass's intermediate files, keeping only the planes it filled in.
void qz_image_release_decoder(qz_image* handle);

// The job runner: one pass over the handle's bytes with the job's options.
int vnlib_image_process(qz_image* handle, qzopts* opts, qz_img_buf** out);
int vnlib_get_original_yuv(qz_image* handle, qzopts* opts, qz_planes* planes);

// The internal code for a failed pass's error number.
int vnlib_error_to_code(int error);

}  // namespace qz
