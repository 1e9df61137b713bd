/*
 * Supplies the slope and inverse slope of each angular mode and builds the extended main
 * reference, in which negative-angle lines can be read from one array even past the corner.
 */
#include "hevc/kernels/intra_angles.h"

#include <algorithm>

namespace wqkhevc {
namespace {

// Modes 2 .. 34.
constexpr int8_t kAngles[33] = {32,  26,  21,  17,  13,  9,   5,   2,   0,   -2,  -5,  -9, -13, -17, -21, -26, -32,
                                -26, -21, -17, -13, -9,  -5,  -2,  0,   2,   5,   9,  13,  17,  21,  26,  32};
// Modes 11 .. 25.
constexpr int16_t kInverseAngles[15] = {-4096, -1638, -910, -630, -482, -390, -315, -256,
                                        -315,  -390,  -482, -630, -910, -1638, -4096};

}  // namespace

int intraPredAngle(int mode) { return kAngles[mode - 2]; }

int intraInverseAngle(int mode) { return kInverseAngles[mode - 11]; }

void extendAngularReference(const int16_t* mainRef, const int16_t* sideRef, int angle, int inverseAngle, int size,
                            int16_t* extended) {
  std::copy(mainRef - 1, mainRef + size, extended - 1);
  // The lowest line reaches (size * angle) >> 5 samples past the corner.
  const int reach = (size * angle) >> 5;
  // At -1 the corner already copied is enough: size 4 with angle -2 gives -8 >> 5 = -1.
  if (reach >= -1) return;
  // For x = -1 and inverse angle -315, (315 + 128) >> 8 = 1, so extended[-2] takes sideRef[0].
  for (int x = reach; x <= -1; ++x) extended[x - 1] = sideRef[((x * inverseAngle + 128) >> 8) - 1];
}

}  // namespace wqkhevc
