/*
 * Creates and frees the library context together with the log callback and tables it relies on.
 * Each successful qz_trans_init installs its callback and fills the default options that jobs
 * copy; qz_trans_fini releases those options before the context that holds them, then removes the
 * callback.
 */
#include "libqz/context/context.h"

#include <cstdio>
#include <new>

#include "libqz/dct/quant_lut.h"

namespace qz {
namespace {

// Process-wide tables the search and the downscaler read; built when a
// context is made.
void qzlib_init(const qz_log_callback* callback) {
  // A callback record without a function counts as no callback.
  qzlib_set_log_callback(callback && callback->fn ? callback : nullptr);
  init_QLUT();
  qzlib_log_msg(kLogDebug, "qzlib_init()");
}

void qzlib_fini() { qzlib_set_log_callback(nullptr); }

}  // namespace

int qz_trans_init(vnlib_context** out, const qz_log_callback* callback) {
  if (!out) return QZ_ERR_INVALID_ARG;
  *out = nullptr;
  auto* context = new (std::nothrow) vnlib_context;
  if (!context) return QZ_ERR_GENERAL;
  qzlib_init(callback);
  qzopts_set_defaults(&context->opts);
  context->opts.checkHc = 1;
  *out = context;
  return QZ_OK;
}

void qz_trans_fini(vnlib_context* context) {
  // A null context returns before qzlib_fini, so the log callback stays installed.
  if (!context) return;
  qzopts_fini(&context->opts);
  delete context;
  qzlib_fini();
}

const char* qz_get_version() {
  static char text[256];
  std::snprintf(text, sizeof text, "%ld.%ld.%ld.%ld-%s", 3L, 18L, 32L, 253404998L, "YEV");
  return text;
}

}  // namespace qz
