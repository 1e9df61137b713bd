// The jobs of the image layer: each copies the context's options, adjusts
// them for the request and runs one transcoder pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libqz/context/image_layer.h"
#include "libqz/context/validity.h"
#include "libqz/core_log.h"
#include "libqz/jpeg/raw_to_jpeg.h"
#include "libqz/marker/image_info.h"
#include "libqz/trans/transcoder.h"

namespace qz {
namespace {

// The job's own options; the context's defaults stay as they are.
struct JobOptions {
  qzopts opts;
  bool ok = false;
  // A failed copy of the name string leaves ok false, so callers test ok before touching opts.
  explicit JobOptions(const vnlib_context* context) { ok = qzopts_copy(&opts, &context->opts) == 0; }
};

// A scale of 0.5 arrives as 50 and becomes {1, 0, 0, 1, 50}: enabled, no fixed size, by
// percentage.
qzopts_resize by_percent(int percent) {
  return qzopts_resize{1, 0, 0, 1, static_cast<std::uint16_t>(percent)};
}

// The casts keep 16 bits a side. The caller has already held the target to the source's size, and
// a JPEG frame header stores its sides in 16 bits.
qzopts_resize to_size(long width, long height) {
  return qzopts_resize{1, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0, 1};
}

bool source_size(qz_image* handle, long& width, long& height) {
  qz_img_info_rec info;
  if (qz_img_info_from_buffer(handle->data, handle->len, info) != 0) return false;
  width = info.width;
  height = info.height;
  return true;
}

// A debugging aid of the core: the intermediate JPEG of a raw job, written
// where QZ_RAW_DUMP_INTERMEDIATE_JPG says. The engine never sets it.
void dump_intermediate(const qz_image& jpeg) {
  const char* path = std::getenv("QZ_RAW_DUMP_INTERMEDIATE_JPG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "wb")) {
    std::fwrite(jpeg.data, 1, jpeg.len, f);
    std::fclose(f);
  }
}

// Encodes the raw planes to an intermediate JPEG handle.
int raw_to_handle(qz_image_raw* raw, int jpeg_quality, qz_image& jpeg) {
  vnlib_image_init(&jpeg);
  const int rc = vnlib_image_raw_to_jpeg(raw, jpeg_quality, &jpeg);
  // Only -2 is reported as lack of memory; other non-zero results become the general error.
  if (rc == -2) return QZ_ERR_NO_MEMORY;
  if (rc != 0) return QZ_ERR_GENERAL;
  dump_intermediate(jpeg);
  return QZ_OK;
}

}  // namespace

// Takes the number the pass left in handle->error. 2 and 3 are also what vnlib_image_process
// stores itself for a failed allocation and a bad argument, so both sources map alike.
int vnlib_error_to_code(int error) {
  switch (error) {
    case 2: case 16: case 19: case 25: case 26: case 29: case 30: case 32: case 33: case 34: case 35: case 42:
      return QZ_ERR_NO_MEMORY;
    case 3:
      return QZ_ERR_INVALID_ARG;
    case 32807:
      return QZ_ERR_HIGHLY_COMPRESSED;
    default:
      return QZ_ERR_GENERAL;
  }
}

// Runs the pass on a fresh transcoder, or on the one a plane decode left in the handle, then moves
// the writer's buffer into the result. *out stays null unless the whole job succeeds.
int vnlib_image_process(qz_image* handle, qzopts* opts, qz_img_buf** out) {
  if (out) *out = nullptr;
  if (!handle) {
    std::puts("Error -> QZ_ERR_INVALID_ARG");
    return QZ_ERR_INVALID_ARG;
  }
  if (!handle->context || !handle->data || handle->len == 0 || !out) {
    handle->error = 3;
    return QZ_ERR_INVALID_ARG;
  }
  // The kept transcoder serves only jobs without a resize; a job with resize_set gets a new one
  // even when the handle holds a kept one.
  const bool reuse = handle->kept && !opts->resize_set;
  qztrans* t = reuse ? handle->kept : qztrans_new();
  if (!t) {
    handle->error = 2;
    return QZ_ERR_NO_MEMORY;
  }
  // The kept transcoder was initialised on kept_opts, so the new options are written into that
  // same record, and its reader and writer are used again.
  if (reuse) {
    *handle->kept_opts = *opts;
  } else {
    // Reader and writer do not exist yet, so only the transcoder has to go.
    if (qztrans_init(t, opts) != 0) {
      qztrans_del(t);
      return QZ_ERR_GENERAL;
    }
    t->reader = qz_new_mem_reader_fio(handle->data, handle->len, 0);
    t->writer = qz_new_mem_fio(kFioBinary);
  }
  // A reused transcoder and its streams belong to the handle and must survive the job, even a
  // failed one.
  auto cleanup = [&](bool failed) {
    if (reuse) return;
    if (failed && t->writer) destroy_fio(t->writer);
    qz_destroy_fio(t->reader);
    qz_destroy_fio(t->writer);
    qztrans_del(t);
  };
  // Also catches a kept transcoder whose streams could not be made during the plane decode.
  if (!t->reader || !t->writer) {
    cleanup(true);
    return QZ_ERR_GENERAL;
  }
  auto* result = new (std::nothrow) qz_img_buf;
  if (!result) {
    handle->error = 2;
    cleanup(true);
    return QZ_ERR_NO_MEMORY;
  }
  if (const qz_meta* meta = handle->meta) {
    t->has_meta = 1;
    t->meta = qz_caller_meta{meta->exif, meta->exif_len, meta->icc, meta->icc_len, meta->xmp, meta->xmp_len,
                             meta->orientation};
  }
  const int rc = qztrans_do(t);
  // The error number is taken before qztrans_fini winds the transcoder down; vnlib_error_to_code
  // needs it further on.
  handle->error = t->error;
  qztrans_fini(t);
  // The pass decided to return the input. The writer gets a new buffer of exactly the reader's
  // size, and the reader is rewound so that the copy starts at byte 0.
  if (rc == 0 && t->gfCopySrcToDst) {
    auto* copy = static_cast<unsigned char*>(std::malloc(t->reader->size));
    if (!copy) {
      delete result;
      cleanup(true);
      return QZ_ERR_GENERAL;
    }
    qz_fio_set_mem_buf(t->writer, copy, t->reader->size, 1, kFioBinary);
    t->reader->set_pos(0);
    if (fio_copy(t->writer, t->reader) != 0) {
      delete result;
      cleanup(true);
      return QZ_ERR_GENERAL;
    }
    result->copied_source = 1;
  }
  if (rc != 0) {
    delete result;
    cleanup(true);
    // From here a pass has run, so even a failed one marks the handle and vnlib_get_original_yuv
    // will refuse it. The earlier returns leave the mark alone.
    handle->used = 1;
    return vnlib_error_to_code(handle->error);
  }
  result->data = t->writer->start;
  // The size is the writer's position after the last write, not the capacity of its buffer.
  result->size = t->writer->get_pos();
  t->writer->owner = 0;  // the result owns the bytes now
  *out = result;
  cleanup(false);
  handle->used = 1;
  return QZ_OK;
}

// Must come before any vnlib_image_process on the handle. It leaves used unset and the transcoder
// in kept, so a later job without a resize can carry on from it.
int vnlib_get_original_yuv(qz_image* handle, qzopts* opts, qz_planes* planes) {
  if (handle->used) return QZ_ERR_HANDLE_USED;
  if (!handle->context || !handle->data || handle->len == 0) return QZ_ERR_INVALID_ARG;
  // On the heap because the transcoder outlives this call, while opts is a local of the caller.
  auto* kept_opts = new (std::nothrow) qzopts;
  qztrans* t = kept_opts ? qztrans_new() : nullptr;
  if (!t) {
    delete kept_opts;
    return QZ_ERR_NO_MEMORY;
  }
  *kept_opts = *opts;
  kept_opts->checkHc = 0;
  if (qztrans_init(t, kept_opts) != 0) {
    qztrans_del(t);
    delete kept_opts;
    return QZ_ERR_GENERAL;
  }
  t->reader = qz_new_mem_reader_fio(handle->data, handle->len, 0);
  t->writer = qz_new_mem_fio(kFioBinary);
  // The handle takes both over before the checks below, so those error returns must not delete
  // them.
  handle->kept = t;
  handle->kept_opts = kept_opts;
  if (!t->reader || !t->writer) return QZ_ERR_NO_MEMORY;
  if (qztrans_original_yuv(t, planes->planes, planes->sizes) < 0) return QZ_ERR_GENERAL;
  return QZ_OK;
}

int qz_image_recompress(qz_image* handle, int strip_app1, int check_hc, int quality_type, qz_img_buf** out,
                        float scale) {
  const int percent = vnlib_float_to_resize_percent(scale);
  // A scale of 0.005 passes the range check but gives percent 0, which vnlib_is_valid_ops refuses.
  if (!handle || !vnlib_is_valid_resizing(scale) || !vnlib_is_valid_quality(quality_type) ||
      !vnlib_is_valid_ops({percent, 1, quality_type}))
    return QZ_ERR_INVALID_ARG;
  JobOptions job(handle->context);
  if (!job.ok) return QZ_ERR_NO_MEMORY;
  job.opts.strip_app1 = strip_app1;
  job.opts.checkHc = check_hc;
  job.opts.op_quality = quality_type;
  // Scale 1 gives 100 and sets no resize, which also lets the job use a kept transcoder; 0.995
  // gives 99 and does resize.
  if (vnlib_is_scaled(percent)) qzopts_set_resize(&job.opts, by_percent(percent));
  // Reads op_quality, so it has to follow the assignment above.
  qzopts_apply_quality_settings(&job.opts);
  return vnlib_image_process(handle, &job.opts, out);
}

int qz_image_recompress_dim(qz_image* handle, long target_width, long target_height, int strip_app1, int check_hc,
                            int quality_type, qz_img_buf** out) {
  // Two zeros mean "keep the size"; a single zero is refused, as no side is derived from the
  // other.
  if (!handle || !vnlib_is_valid_quality(quality_type) || target_width < 0 || target_height < 0 ||
      (target_width == 0) != (target_height == 0))
    return QZ_ERR_INVALID_ARG;
  long width = 0, height = 0;
  if (!source_size(handle, width, height)) return QZ_ERR_GENERAL;
  // Enlarging is refused on either side, even if the other one shrinks.
  if (target_width > width || target_height > height) return QZ_ERR_INVALID_ARG;
  JobOptions job(handle->context);
  if (!job.ok) return QZ_ERR_NO_MEMORY;
  job.opts.strip_app1 = strip_app1;
  job.opts.checkHc = check_hc;
  job.opts.op_quality = quality_type;
  // A target equal to the source sets no resize. For a 4000 x 3000 source, 4000 x 1500 does, since
  // one smaller side is enough.
  if (target_width != 0 && (target_width < width || target_height < height))
    qzopts_set_resize(&job.opts, to_size(target_width, target_height));
  return vnlib_image_process(handle, &job.opts, out);
}

int qz_image_resize(qz_image* handle, qz_img_buf** out, float scale) {
  const int percent = vnlib_float_to_resize_percent(scale);
  // Written as a negated range so that NaN fails too. Scale 1 is refused here, unlike in
  // qz_image_recompress, and 0.009 fails because its percent is 0.
  if (!handle || !(scale > 0.0f && scale < 1.0f) || percent < 1) return QZ_ERR_INVALID_ARG;
  JobOptions job(handle->context);
  if (!job.ok) return QZ_ERR_NO_MEMORY;
  qzopts_set_resize(&job.opts, by_percent(percent));
  return vnlib_image_process(handle, &job.opts, out);
}

int qz_image_recompress_raw(qz_image_raw* handle, int jpeg_quality, int strip_app1, int check_hc, int quality_type,
                            qz_img_buf** out, float scale) {
  // Only a scale above 1 is caught before the encode; zero and negative ones are refused by
  // qz_image_recompress afterwards.
  if (!handle || scale > 1.0f) return QZ_ERR_INVALID_ARG;
  qz_image jpeg;
  if (int rc = raw_to_handle(handle, jpeg_quality, jpeg); rc != QZ_OK) return rc;
  const int rc = qz_image_recompress(&jpeg, strip_app1, check_hc, quality_type, out, scale);
  // Freed whether or not the job succeeded; the result holds its own buffer, not the
  // intermediate's bytes.
  vnlib_free_img_from_raw(&jpeg);
  return rc;
}

int qz_image_recompress_dim_raw(qz_image_raw* handle, int jpeg_quality, long target_width, long target_height,
                                int strip_app1, int check_hc, int quality_type, qz_img_buf** out) {
  // Stricter than the JPEG route: on a 640 wide source a target of 640 is refused and 639
  // accepted. Zeros pass through to qz_image_recompress_dim, which checks that they come in pairs.
  if (!handle || (target_width != 0 && target_width >= handle->width) ||
      (target_height != 0 && target_height >= handle->height))
    return QZ_ERR_INVALID_ARG;
  qz_image jpeg;
  if (int rc = raw_to_handle(handle, jpeg_quality, jpeg); rc != QZ_OK) return rc;
  const int rc = qz_image_recompress_dim(&jpeg, target_width, target_height, strip_app1, check_hc, quality_type, out);
  vnlib_free_img_from_raw(&jpeg);
  return rc;
}

int qz_image_get_original_yuv(qz_image* handle, qz_planes* planes) {
  if (!handle || !planes) return QZ_ERR_INVALID_ARG;
  JobOptions job(handle->context);
  if (!job.ok) return QZ_ERR_GENERAL;
  job.opts.checkHc = 0;
  return vnlib_get_original_yuv(handle, &job.opts, planes);
}

// The flag must be cleared before qztrans_fini runs, or the decompressor would be kept. The
// transcoder itself is not deleted and handle->kept stays set.
void qz_image_release_decoder(qz_image* handle) {
  if (!handle || !handle->kept) return;
  // The planes belong to the controller, which stays; the coefficients the
  // controller decoded them from are as large again and no longer read.
  handle->kept->keep_decompressor = 0;
  qztrans_fini(handle->kept);
}

}  // namespace qz
