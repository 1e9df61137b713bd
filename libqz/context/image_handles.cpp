// Image handles: over a caller's JPEG bytes, over raw planes, and the
// metadata a raw image carries into its job.
#include <cstdlib>
#include <cstring>
#include <new>

#include "libqz/context/image_layer.h"
#include "libqz/marker/image_info.h"
#include "libqz/trans/transcoder.h"

namespace qz {
namespace {

// Also works on a half-filled record, since free accepts null; qz_set_meta relies on this when a
// copy fails.
void free_meta(qz_meta* meta) {
  if (!meta) return;
  std::free(meta->exif);
  std::free(meta->icc);
  std::free(meta->xmp);
  delete meta;
}

// A copy of a block, or nothing when pointer or length is missing. False
// when memory ran out.
bool copy_block(const unsigned char* data, std::size_t len, unsigned char** out, std::size_t* out_len) {
  *out = nullptr;
  *out_len = 0;
  // A missing block is a success that leaves null and 0, so false can only mean that memory ran
  // out.
  if (!data || len == 0) return true;
  *out = static_cast<unsigned char*>(std::malloc(len));
  if (!*out) return false;
  std::memcpy(*out, data, len);
  *out_len = len;
  return true;
}

}  // namespace

// The handle keeps the pointer and copies nothing, so the caller's bytes must outlive it.
int qz_image_new(vnlib_context* context, const unsigned char* data, std::size_t len, qz_image** out) {
  if (!context || !data || len == 0 || !out) return QZ_ERR_INVALID_ARG;
  *out = nullptr;
  auto* handle = new (std::nothrow) qz_image;
  if (!handle) return QZ_ERR_NO_MEMORY;
  handle->context = context;
  handle->data = data;
  handle->len = len;
  *out = handle;
  return QZ_OK;
}

int qz_img_info(qz_image* handle, qz_img_info_rec* info) {
  if (!handle) return QZ_ERR_INVALID_ARG;
  // Gives the parser somewhere to write when the caller only wants to know whether the data
  // parses.
  qz_img_info_rec local;
  if (qz_img_info_from_buffer(handle->data, handle->len, info ? *info : local) != 0) return QZ_ERR_GENERAL;
  return QZ_OK;
}

void qz_image_free(qz_image* handle) {
  if (!handle) return;
  free_meta(handle->meta);
  // The reader and writer are reached through the transcoder, so they go before it. The options go
  // after it, because the transcoder reads them.
  if (handle->kept) {
    qz_destroy_fio(handle->kept->reader);
    qz_destroy_fio(handle->kept->writer);
    qztrans_del(handle->kept);
  }
  delete handle->kept_opts;
  delete handle;
}

int qz_image_new_raw_with_width_stride(vnlib_context* context, const unsigned char* y, const unsigned char* cb,
                                       const unsigned char* cr, int stride, int width, int height, int chroma,
                                       qz_image_raw** out) {
  if (!out) return QZ_ERR_INVALID_ARG;
  *out = nullptr;
  // The stride must be even and cover the width, so a width of 101 needs at least 102.
  if (!context || !y || width <= 0 || height <= 0 || chroma < 0 || chroma > 2 || stride % 2 != 0 || stride < width)
    return QZ_ERR_INVALID_ARG;
  auto* handle = new (std::nothrow) qz_image_raw;
  if (!handle) return QZ_ERR_GENERAL;
  *handle = qz_image_raw{context, y, cb, cr, stride, width, height, chroma, nullptr};
  *out = handle;
  return QZ_OK;
}

void qz_image_free_raw(qz_image_raw* handle) {
  if (!handle) return;
  free_meta(handle->meta);
  delete handle;
}

int qz_set_meta(qz_image_raw* handle, const qz_meta_request* request) {
  if (!handle || !request) return QZ_ERR_INVALID_ARG;
  // Checked before any allocation; a refused request leaves the handle's present metadata alone.
  if (request->exif && request->exif_len > kMaxCallerExif) return QZ_ERR_INVALID_ARG;
  auto* meta = new (std::nothrow) qz_meta;
  if (!meta) return QZ_ERR_NO_MEMORY;
  static constexpr int kOrientationOfIndex[] = {1, 8, 3, 6};
  const int index = request->orientation_index;
  // Index 1 gives Exif value 8 and index 3 gives 6; an index outside 0 to 3 gives 0, which leaves
  // the orientation as it is.
  meta->orientation = index >= 0 && index <= 3 ? kOrientationOfIndex[index] : 0;
  // The chain stops at the first failed copy. Blocks not yet reached are still null from the
  // defaults of qz_meta, so free_meta can clean up.
  if (!copy_block(request->exif, request->exif_len, &meta->exif, &meta->exif_len) ||
      !copy_block(request->icc, request->icc_len, &meta->icc, &meta->icc_len) ||
      !copy_block(request->xmp, request->xmp_len, &meta->xmp, &meta->xmp_len)) {
    free_meta(meta);
    return QZ_ERR_NO_MEMORY;
  }
  // The old metadata goes only once every copy has succeeded. The new record replaces it whole: a
  // second request without an ICC block drops the earlier one.
  free_meta(handle->meta);
  handle->meta = meta;
  return QZ_OK;
}

// The data must come from malloc and the record from new, to match the two releases here.
void qz_free_img_buf(qz_img_buf* buf) {
  if (!buf) return;
  std::free(buf->data);
  delete buf;
}

}  // namespace qz
