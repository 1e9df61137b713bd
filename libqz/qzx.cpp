// The qzx_ entry points: the only way into the compression core.
#include "libqz/qzx.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// The library context. Process-wide by design: the core is started once and
// every call after that is serialised by the caller.
struct qz_context {
  bool started = false;
};

qz_context* g_context = nullptr;

constexpr long kVersionMajor = 3;
constexpr long kVersionMinor = 18;
constexpr long kVersionPatch = 32;
constexpr long kVersionBuild = 253404998;
constexpr const char* kBuildSuffix = "YEV";

}  // namespace

extern "C" int qzx_start(void) {
  if (g_context) return QZX_SUCCESS;
  g_context = new (std::nothrow) qz_context{true};
  return g_context ? QZX_SUCCESS : QZX_FAILED;
}

extern "C" void qzx_stop(void) {
  delete g_context;
  g_context = nullptr;
}

extern "C" const char* qzx_version(void) {
  static char text[64];
  std::snprintf(text, sizeof text, "%ld.%ld.%ld.%ld-%s", kVersionMajor, kVersionMinor, kVersionPatch,
                kVersionBuild, kBuildSuffix);
  return text;
}

extern "C" void qzx_free(void* buffer) { std::free(buffer); }
