// The checks the image layer applies to every request.
#pragma once

namespace qz {

struct vnlib_ops {
  int percent = 100;
  int flag = 1;
  int quality_type = 0;
};

bool vnlib_is_valid_quality(int type);
bool vnlib_is_valid_resizing(float scale);  // 0 < scale <= 1
bool vnlib_is_scaled(int percent);          // below 100
// The integer part of scale x 100 in single precision, 0..100; -1 outside (0, 1].
int vnlib_float_to_resize_percent(float scale);
bool vnlib_is_valid_ops(const vnlib_ops& ops);

}  // namespace qz
