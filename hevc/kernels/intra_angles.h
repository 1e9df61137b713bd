// Per-mode constants of angular intra prediction and the projection that
// extends the main reference for negative angles.
#pragma once

#include <cstdint>

namespace wqkhevc {

// Elements an extended main reference needs before index 0: the corner at
// -1 and up to 32 projected side samples below it.
inline constexpr int kAngularReferenceRoom = 33;

// intraPredAngle of modes 2 to 34: the slope in 32nds of a sample per line.
int intraPredAngle(int mode);
// 256 * 32 / intraPredAngle, rounded, for the negative-angle modes 11 to 25.
int intraInverseAngle(int mode);

// Copies mainRef[-1 .. size-1] into extended[-1 .. size-1] and, when the
// lines reach below the corner, sets extended[-2] and down to the side
// samples they project onto. `extended` must have kAngularReferenceRoom
// elements before index 0.
void extendAngularReference(const int16_t* mainRef, const int16_t* sideRef, int angle, int inverseAngle, int size,
                            int16_t* extended);

}  // namespace wqkhevc
