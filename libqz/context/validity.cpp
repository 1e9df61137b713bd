/*
 * Holds the range checks on quality type and scale, and the conversion from scale to percent that
 * the jobs share.
 */
#include "libqz/context/validity.h"

#include <algorithm>

namespace qz {

bool vnlib_is_valid_quality(int type) { return type >= 0 && type <= 8; }

bool vnlib_is_valid_resizing(float scale) { return scale > 0.0f && scale <= 1.0f; }

// True for -1 as well, so callers must reject an invalid scale first.
bool vnlib_is_scaled(int percent) { return percent < 100; }

int vnlib_float_to_resize_percent(float scale) {
  if (!vnlib_is_valid_resizing(scale)) return -1;
  // Single precision on purpose: 0.53 gives 52, as it always has.
  const float product = scale * 100.0f;
  return std::clamp(static_cast<int>(product), 0, 100);
}

bool vnlib_is_valid_ops(const vnlib_ops& ops) {
  return ops.percent >= 1 && ops.percent <= 100 && vnlib_is_valid_quality(ops.quality_type);
}

}  // namespace qz
