// The qzx_ entry points: the only way into the compression core. Each one
// makes its image handle, runs one job and frees the handle on every path;
// internal codes become statuses through the tables below.
#include "qzx.h"

#include <cstdlib>
#include <cstring>

#include "libqz/context/image_layer.h"
#include "libqz/jpeg/raw_to_jpeg.h"
#include "libqz/marker/image_info.h"

namespace {

using namespace qz;

// The library context. Process-wide by design: the core is started once and
// every call after that is serialised by the caller.
vnlib_context* g_context = nullptr;

// The engine has its own log; the core's diagnostics are not wanted there.
void qzx_discard_log(int, const char*, std::va_list) {}

// Names the kind of call a code came from, so that status_of can read the same code differently
// for each.
enum class Table { job, raw, plane };

// Only QZ_OK depends on the table: for planes it means that success was reported without a usable
// plane. Codes not listed become QZX_FAILED.
int status_of(int code, Table table) {
  switch (code) {
    case QZ_ERR_CORRUPT: return QZX_CORRUPT;
    case QZ_ERR_HIGHLY_COMPRESSED: return QZX_HIGHLY_COMPRESSED;
    case QZ_ERR_HANDLE_USED: return QZX_INVALID_CALL;
    case QZ_ERR_NO_MEMORY: return QZX_OUT_OF_MEMORY;
    case QZ_ERR_INVALID_ARG: return QZX_INVALID_CALL;
    case QZ_ERR_GENERAL: return QZX_FAILED;
    case QZ_OK: return table == Table::plane ? QZX_CORRUPT : QZX_SUCCESS;
    default: return QZX_FAILED;
  }
}

// Used for the creation of an image handle only. Unlike status_of, it reads QZ_ERR_GENERAL as
// corrupt input. QZ_OK has no case of its own, so the caller has to filter it out first.
int new_image_status(int code) {
  switch (code) {
    case QZ_ERR_CORRUPT: case QZ_ERR_GENERAL: return QZX_CORRUPT;
    case QZ_ERR_HIGHLY_COMPRESSED: return QZX_HIGHLY_COMPRESSED;
    case QZ_ERR_HANDLE_USED: case QZ_ERR_INVALID_ARG: return QZX_INVALID_CALL;
    case QZ_ERR_NO_MEMORY: return QZX_OUT_OF_MEMORY;
    default: return QZX_FAILED;
  }
}

// The image handle freed when the call ends, on every path.
struct Handle {
  // Stays null until open_image has created the image, so the destructor passes null on when a
  // call ends before that.
  qz_image* image = nullptr;
  ~Handle() { qz_image_free(image); }
};

// The same ownership for an image made from planes; wrap_planes fills it.
struct RawHandle {
  qz_image_raw* image = nullptr;
  ~RawHandle() { qz_image_free_raw(image); }
};

void fill_info(const qz_img_info_rec& rec, qzx_info* info) {
  info->width = static_cast<std::uint32_t>(rec.width < 0 ? 0 : rec.width);
  info->height = static_cast<std::uint32_t>(rec.height < 0 ? 0 : rec.height);
  info->orientation = rec.orientation;
  info->already_marked = rec.marker;
  // Computed again from the clamped sizes, so a negative width or height gives 0 here too. 4000 x
  // 3000 gives 4.0 * 3000 / 1000 = 12.
  info->megapixels = static_cast<float>(static_cast<double>(static_cast<float>(info->width)) / 1000.0 *
                                        static_cast<float>(info->height) / 1000.0);
}

// The common first step of every entry point that takes a JPEG.
int open_image(const std::uint8_t* data, std::size_t len, qzx_info* info, Handle& handle) {
  if (!g_context) return QZX_NOT_STARTED;
  const int created = qz_image_new(g_context, data, len, &handle.image);
  if (created != QZ_OK) return new_image_status(created);
  qz_img_info_rec rec;
  if (qz_img_info(handle.image, &rec) != QZ_OK) return QZX_CORRUPT;
  // The caller's record is written only once everything has succeeded; on an error it keeps its
  // old contents.
  if (info) fill_info(rec, info);
  return QZX_SUCCESS;
}

// Takes over result and releases it on every path. The bytes go into a malloc'd block because
// qzx_free releases with std::free. out and out_len are set only on success, and a null or empty
// result counts as QZX_FAILED.
int copy_result(qz_img_buf* result, std::uint8_t** out, std::size_t* out_len) {
  int status = QZX_FAILED;
  if (result && result->data && result->size > 0) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(result->size));
    if (!copy) {
      status = QZX_OUT_OF_MEMORY;
    } else {
      std::memcpy(copy, result->data, result->size);
      *out = copy;
      *out_len = result->size;
      status = QZX_SUCCESS;
    }
  }
  qz_free_img_buf(result);
  return status;
}

// The last step of the jobs that yield a qz_img_buf. It owns result from here on, so callers must
// not free it, even when the job failed.
int finish_job(int code, Table table, qz_img_buf* result, std::uint8_t** out, std::size_t* out_len) {
  if (code != QZ_OK) {
    qz_free_img_buf(result);
    return status_of(code, table);
  }
  return copy_result(result, out, out_len);
}

// The rows of a plane the encoder reads: whole blocks of 8 luma samples and
// the chroma samples that go with them.
std::size_t luma_reach(std::size_t height, std::size_t stride, std::size_t width) {
  // The last row needs only its whole blocks, not a full stride: width 100, stride 112 and height
  // 10 give 9 * 112 + 104 = 1112. The height must be at least 1, or the subtraction wraps.
  const std::size_t w8 = (width + 7) & ~std::size_t{7};
  return (height - 1) * stride + w8;
}

std::size_t chroma_reach(int chroma, std::size_t height, std::size_t stride, std::size_t width) {
  // Each started 16 luma columns need 8 chroma samples: width 16 gives 8, width 17 gives 16 and
  // width 100 gives 56.
  const std::size_t c = ((width + 15) / 2) & ~std::size_t{7};
  switch (chroma) {
    // Clearing the low bit finds the last chroma row. For height 10 and stride 112, 8 * 112 / 4 =
    // 224 is the start of row 4 at 56 bytes a row; height 9 gives the same row.
    case QZX_CHROMA_420: return ((height - 1) & ~std::size_t{1}) * stride / 4 + c;
    case QZX_CHROMA_422: return (height - 1) * stride / 2 + c;
    default: return luma_reach(height, stride, width);
  }
}

// The full size of a chroma plane, padding of the last row included. In 4:2:0 an odd height rounds
// up, so height 5 with stride 112 needs 56 * 3 = 168 bytes.
std::size_t chroma_plane_size(int chroma, std::size_t height, std::size_t stride) {
  switch (chroma) {
    case QZX_CHROMA_420: return (stride / 2) * ((height + 1) / 2);
    case QZX_CHROMA_422: return (stride / 2) * height;
    default: return stride * height;
  }
}

// A view of the caller's planes; it owns nothing. The lengths are used only by planes_valid, since
// wrap_planes passes bare pointers on, so the check has to come first.
struct Planes {
  const std::uint8_t* y;
  std::size_t y_len;
  const std::uint8_t* cb;
  std::size_t cb_len;
  const std::uint8_t* cr;
  std::size_t cr_len;
  std::uint32_t stride, width, height;
  int chroma;
};

// The zero checks must precede the reach functions, which subtract 1 from the height. HEIC planes
// may have an odd width or stride but only the first two chroma layouts; the others need even
// values and complete planes.
bool planes_valid(const Planes& p, long target_width, long target_height, bool heic) {
  const bool chroma_ok = heic ? (p.chroma == 1 || p.chroma == 2) : (p.chroma >= 1 && p.chroma <= 3);
  if (!chroma_ok) return false;
  if (p.stride < p.width || !p.y || !p.cb || !p.cr || p.width == 0 || p.height == 0) return false;
  if (!heic) {
    if (p.width % 2 != 0 || p.stride % 2 != 0) return false;
    const std::size_t chroma_size = chroma_plane_size(p.chroma, p.height, p.stride);
    // Widening the height first makes the product a std::size_t, not a 32-bit value that could
    // wrap.
    if (p.y_len < std::size_t{p.height} * p.stride || p.cb_len < chroma_size || p.cr_len < chroma_size) return false;
  }
  if (target_width < 0 || target_height < 0) return false;
  const std::size_t chroma = chroma_reach(p.chroma, p.height, p.stride, p.width);
  // Needed besides the plane size check, because blocks can reach past the last row: width and
  // stride 100 with height 10 make a plane of 1000 bytes, but the reach is 9 * 100 + 104 = 1004.
  return p.y_len >= luma_reach(p.height, p.stride, p.width) && p.cb_len >= chroma && p.cr_len >= chroma;
}

// The chroma layout counts from 1 in the public interface and from 0 in the core, hence the
// subtraction.
int wrap_planes(const Planes& p, RawHandle& raw) {
  const int code = qz_image_new_raw_with_width_stride(g_context, p.y, p.cb, p.cr, static_cast<int>(p.stride),
                                                      static_cast<int>(p.width), static_cast<int>(p.height),
                                                      p.chroma - 1, &raw.image);
  if (code != QZ_OK) return status_of(code, Table::raw);
  return raw.image ? QZX_SUCCESS : QZX_FAILED;
}

}  // namespace

extern "C" int qzx_start(void) {
  if (g_context) return QZX_SUCCESS;
  const qz_log_callback discard{qzx_discard_log, nullptr};
  vnlib_context* context = nullptr;
  if (qz_trans_init(&context, &discard) != QZ_OK) return QZX_FAILED;
  // Set only after a successful start, so a failed one leaves the library stopped and qzx_start
  // can be called again.
  g_context = context;
  return QZX_SUCCESS;
}

extern "C" void qzx_stop(void) {
  qz_trans_fini(g_context);
  // From here on the entry points that need the context answer QZX_NOT_STARTED until qzx_start
  // runs again.
  g_context = nullptr;
}

extern "C" const char* qzx_version(void) {
  const char* version = qz_get_version();
  return version ? version : "";
}

extern "C" int qzx_info_of(const std::uint8_t* data, std::size_t len, qzx_info* info) {
  Handle handle;
  return open_image(data, len, info, handle);
}

extern "C" int qzx_recompress_full(const std::uint8_t* data, std::size_t len, int check_highly_compressed,
                                   int skip_if_marked, int quality_type, std::uint8_t** out, std::size_t* out_len,
                                   qzx_info* info) {
  // A missing context is reported ahead of a bad argument, as in the other entry points.
  if (!out || !out_len) return g_context ? QZX_INVALID_CALL : QZX_NOT_STARTED;
  qzx_info own{};
  // The marker test below needs a record even when the caller wants none. A caller's own record is
  // already filled when the answer is QZX_ALREADY_PROCESSED.
  qzx_info* record = info ? info : &own;
  Handle handle;
  if (int status = open_image(data, len, record, handle); status != QZX_SUCCESS) return status;
  if (skip_if_marked && record->already_marked == 1) return QZX_ALREADY_PROCESSED;
  qz_img_buf* result = nullptr;
  const int code = qz_image_recompress(handle.image, 1, check_highly_compressed ? 1 : 0, quality_type, &result, 1.0f);
  return finish_job(code, Table::job, result, out, out_len);
}

extern "C" int qzx_recompress_ex(const std::uint8_t* data, std::size_t len, long target_width, long target_height,
                                 int keep_app1, int check_highly_compressed, int skip_if_marked, int quality_type,
                                 std::uint8_t** out, std::size_t* out_len, qzx_info* info) {
  if (!out || !out_len) return g_context ? QZX_INVALID_CALL : QZX_NOT_STARTED;
  qzx_info own{};
  qzx_info* record = info ? info : &own;
  Handle handle;
  if (int status = open_image(data, len, record, handle); status != QZX_SUCCESS) return status;
  // Zero for both sides keeps the size. Otherwise both must be at least 1 and no larger than the
  // source, so 800 x 0 is refused. The source size is known only after open_image, and a bad
  // target is reported even for a marked file.
  const bool keep_size = target_width == 0 && target_height == 0;
  const bool fits = target_width >= 1 && target_height >= 1 && target_width <= static_cast<long>(record->width) &&
                    target_height <= static_cast<long>(record->height);
  if (!keep_size && !fits) return QZX_INVALID_CALL;
  if (skip_if_marked && record->already_marked == 1) return QZX_ALREADY_PROCESSED;
  qz_img_buf* result = nullptr;
  // The core's flag has the opposite sense: it is 1 when keep_app1 is 0.
  const int code = qz_image_recompress_dim(handle.image, target_width, target_height, keep_app1 == 0 ? 1 : 0,
                                           check_highly_compressed ? 1 : 0, quality_type, &result);
  return finish_job(code, Table::job, result, out, out_len);
}

extern "C" int qzx_resize(const std::uint8_t* data, std::size_t len, std::uint8_t** out, std::size_t* out_len,
                          float scale) {
  if (!g_context) return QZX_NOT_STARTED;
  // Written as a negated range so that NaN, which fails both comparisons, is refused. The
  // conversion to int then sees only values between 0 and 1; a scale of 0.005 comes to 0 percent
  // and is refused as well.
  if (!out || !out_len || !(scale > 0.0f && scale < 1.0f) || static_cast<int>(scale * 100.0f) < 1)
    return QZX_INVALID_CALL;
  Handle handle;
  if (int status = open_image(data, len, nullptr, handle); status != QZX_SUCCESS) return status;
  qz_img_buf* result = nullptr;
  const int code = qz_image_resize(handle.image, &result, scale);
  return finish_job(code, Table::job, result, out, out_len);
}

extern "C" int qzx_yuv_of(const std::uint8_t* data, std::size_t len, qzx_info* info, qzx_plane_sizes* sizes,
                          std::uint8_t** out, std::size_t* out_len) {
  if (!g_context) return QZX_NOT_STARTED;
  if (!sizes || !out || !out_len) return QZX_INVALID_CALL;
  Handle handle;
  if (int status = open_image(data, len, info, handle); status != QZX_SUCCESS) return status;
  qz_planes planes;
  const int code = qz_image_get_original_yuv(handle.image, &planes);
  if (code != QZ_OK) return status_of(code, Table::plane);
  // Requiring a luma plane also keeps total above 0 for the allocation below.
  if (!planes.planes[0] || planes.sizes[0] <= 0) return QZX_CORRUPT;
  // The packed copy is made after the coefficients are gone, so that the
  // decode never holds coefficients, planes and their copy at once.
  qz_image_release_decoder(handle.image);
  std::size_t lens[3];
  std::size_t total = 0;
  for (int i = 0; i < 3; ++i) {
    // A plane that is absent or empty takes no room and is reported with size 0.
    lens[i] = planes.planes[i] && planes.sizes[i] > 0 ? static_cast<std::size_t>(planes.sizes[i]) : 0;
    total += lens[i];
  }
  auto* packed = static_cast<std::uint8_t*>(std::malloc(total));
  if (!packed) return QZX_OUT_OF_MEMORY;
  std::size_t at = 0;
  // The planes lie back to back in the order of the sizes: 6400, 1600 and 1600 bytes put the
  // second at 6400 and the third at 8000, 9600 in all.
  for (int i = 0; i < 3; ++i) {
    if (lens[i]) std::memcpy(packed + at, planes.planes[i], lens[i]);
    at += lens[i];
  }
  *sizes = qzx_plane_sizes{lens[0], lens[1], lens[2]};
  *out = packed;
  *out_len = total;
  return QZX_SUCCESS;
}

extern "C" int qzx_decodes(const std::uint8_t* data, std::size_t len) {
  if (!g_context) return QZX_NOT_STARTED;
  Handle handle;
  if (int status = open_image(data, len, nullptr, handle); status != QZX_SUCCESS) return status;
  qz_planes planes;
  const int code = qz_image_get_original_yuv(handle.image, &planes);
  // Must come before status_of, which would turn this code into QZX_FAILED; here a general decode
  // failure means the file does not decode.
  if (code == QZ_ERR_GENERAL) return QZX_CORRUPT;
  if (code != QZ_OK) return status_of(code, Table::plane);
  return planes.planes[0] && planes.sizes[0] > 0 ? QZX_SUCCESS : QZX_CORRUPT;
}

extern "C" int qzx_recompress_yuv(const std::uint8_t* y, std::size_t y_len, const std::uint8_t* cb, std::size_t cb_len,
                                  const std::uint8_t* cr, std::size_t cr_len, std::uint32_t stride, std::uint32_t width,
                                  std::uint32_t height, int chroma, int jpeg_quality, long target_width,
                                  long target_height, int quality_type, std::uint8_t** out, std::size_t* out_len) {
  if (!g_context) return QZX_NOT_STARTED;
  const Planes p{y, y_len, cb, cb_len, cr, cr_len, stride, width, height, chroma};
  if (!out || !out_len || !planes_valid(p, target_width, target_height, false)) return QZX_INVALID_CALL;
  RawHandle raw;
  if (int status = wrap_planes(p, raw); status != QZX_SUCCESS) return status;
  qz_img_buf* result = nullptr;
  const int code =
      qz_image_recompress_dim_raw(raw.image, jpeg_quality, target_width, target_height, 1, 0, quality_type, &result);
  return finish_job(code, Table::raw, result, out, out_len);
}

extern "C" int qzx_planes_to_jpeg(const std::uint8_t* y, std::size_t y_len, const std::uint8_t* cb, std::size_t cb_len,
                                  const std::uint8_t* cr, std::size_t cr_len, std::uint32_t stride, std::uint32_t width,
                                  std::uint32_t height, int chroma, int jpeg_quality, std::uint8_t** out,
                                  std::size_t* out_len) {
  if (!g_context) return QZX_NOT_STARTED;
  const Planes p{y, y_len, cb, cb_len, cr, cr_len, stride, width, height, chroma};
  if (!out || !out_len || !planes_valid(p, 0, 0, false)) return QZX_INVALID_CALL;
  RawHandle raw;
  if (int status = wrap_planes(p, raw); status != QZX_SUCCESS) return status;
  qz_image encoded;
  vnlib_image_init(&encoded);
  // The encoder has its own result codes, so status_of does not apply.
  switch (vnlib_image_raw_to_jpeg(raw.image, jpeg_quality, &encoded)) {
    case 0: break;
    case -2: return QZX_OUT_OF_MEMORY;
    default: return QZX_FAILED;
  }
  if (!encoded.data || encoded.len == 0) {
    // No destructor looks after encoded, so a block that is not handed over has to be released
    // here.
    vnlib_free_img_from_raw(&encoded);
    return QZX_FAILED;
  }
  // The encoder's block is malloc'd and is handed over as it is: a copy
  // would be one more allocation that could fail.
  *out = const_cast<std::uint8_t*>(encoded.data);
  *out_len = encoded.len;
  return QZX_SUCCESS;
}

extern "C" int qzx_recompress_heic(const std::uint8_t* y, std::size_t y_len, const std::uint8_t* cb,
                                   std::size_t cb_len, const std::uint8_t* cr, std::size_t cr_len, std::uint32_t stride,
                                   std::uint32_t width, std::uint32_t height, int chroma, int jpeg_quality,
                                   long target_width, long target_height, int quality_type, int orientation,
                                   const std::uint8_t* exif, std::size_t exif_len, const std::uint8_t* icc,
                                   std::size_t icc_len, const std::uint8_t* xmp, std::size_t xmp_len,
                                   std::uint8_t** out, std::size_t* out_len) {
  if (!g_context) return QZX_NOT_STARTED;
  const Planes p{y, y_len, cb, cb_len, cr, cr_len, stride, width, height, chroma};
  if (!out || !out_len || !planes_valid(p, target_width, target_height, true)) return QZX_INVALID_CALL;
  // A null block with length 0 means that it is absent; a null pointer with a length is a caller's
  // mistake.
  if ((!exif && exif_len) || (!icc && icc_len) || (!xmp && xmp_len)) return QZX_INVALID_CALL;
  if (exif && exif_len > kMaxCallerExif) return QZX_INVALID_CALL;
  RawHandle raw;
  if (int status = wrap_planes(p, raw); status != QZX_SUCCESS) return status;

  // Orientations 1, 3, 6 and 8 are written; mirrored ones never are.
  int index = -1;
  // Any other value, mirrored orientations included, keeps the index at -1.
  switch (orientation) {
    case 1: index = 0; break;
    case 3: index = 2; break;
    case 6: index = 3; break;
    case 8: index = 1; break;
    default: break;
  }
  qz_meta_request meta{1, index, exif, exif_len, icc, icc_len, xmp, xmp_len};
  // The metadata is attached to the raw image, so this has to happen before the job that writes
  // the output.
  if (int code = qz_set_meta(raw.image, &meta); code != QZ_OK) return status_of(code, Table::raw);

  qz_img_buf* result = nullptr;
  // One non-zero side is enough to choose the path with target dimensions; only 0 x 0 keeps the
  // size.
  const bool resize = target_width != 0 || target_height != 0;
  const int code = resize ? qz_image_recompress_dim_raw(raw.image, jpeg_quality, target_width, target_height, 0, 0,
                                                        quality_type, &result)
                          : qz_image_recompress_raw(raw.image, jpeg_quality, 0, 0, quality_type, &result, 1.0f);
  return finish_job(code, Table::raw, result, out, out_len);
}

// Fits every buffer the entry points hand out, as both the copies and the encoder's own block come
// from malloc.
extern "C" void qzx_free(void* buffer) { std::free(buffer); }
