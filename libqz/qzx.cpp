// The qzx_ entry points: the only way into the compression core.
#include "qzx.h"

#include <cstdlib>

#include "libqz/context/context.h"

namespace {

// The library context. Process-wide by design: the core is started once and
// every call after that is serialised by the caller.
qz::vnlib_context* g_context = nullptr;

// The engine has its own log; the core's diagnostics are not wanted there.
void qzx_discard_log(int, const char*, std::va_list) {}

}  // namespace

extern "C" int qzx_start(void) {
  if (g_context) return QZX_SUCCESS;
  const qz::qz_log_callback discard{qzx_discard_log, nullptr};
  qz::vnlib_context* context = nullptr;
  if (qz::qz_trans_init(&context, &discard) != qz::QZ_OK) return QZX_FAILED;
  g_context = context;
  return QZX_SUCCESS;
}

extern "C" void qzx_stop(void) {
  qz::qz_trans_fini(g_context);
  g_context = nullptr;
}

extern "C" const char* qzx_version(void) {
  const char* version = qz::qz_get_version();
  return version ? version : "";
}

extern "C" void qzx_free(void* buffer) { std::free(buffer); }
