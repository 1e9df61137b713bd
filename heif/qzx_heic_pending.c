/* The HEIC C interface until the engine's own HEIF/HEVC decoder lands: the
 * argument checks are the real ones, and every well-formed call answers
 * "failed" (9), so the image operations send every HEIC file to the system
 * converter. The decoder replaces this file. */
#include <string.h>

#include "qzx_heic.h"

enum { kInvalidCall = 8, kFailed = 9 };

int qzx_heic_open(const uint8_t* data, uint64_t length, qzx_heic_image** handle_out, int* width_out,
                  int* height_out) {
  (void)width_out;
  (void)height_out;
  if (data == NULL || length == 0 || handle_out == NULL) return kInvalidCall;
  *handle_out = NULL;
  return kFailed;
}

int qzx_heic_planes(qzx_heic_image* handle, uint64_t max_pixels, qzx_heic_planes_t* planes_out) {
  if (max_pixels == 0 || handle == NULL || planes_out == NULL) return kInvalidCall;
  memset(planes_out, 0, sizeof *planes_out);
  return kFailed;
}

void qzx_heic_close(qzx_heic_image* handle) {
  /* qzx_heic_open never hands out a handle yet, so there is nothing to free. */
  (void)handle;
}
