// Between decoded planes and the RGB or grey pixels a watermark draws into:
// full-range BT.601, each pixel taking the chroma sample that covers it.
#pragma once

#include "engine-libqz/planes/planes.h"
#include "engine-watermark/pixel_buffer.h"

namespace kestrova {

// One channel for grey planes (their luma moves into the buffer), else
// three. Chroma is not interpolated.
PixelBuffer planes_to_pixels(Planes& planes);

// Writes the pixels back. Grey: the luma moves back. Colour: only the
// chroma blocks in which some pixel differs from the planes' own
// conversion; there every luma sample is recomputed and the block's chroma
// sample becomes the mean over its pixels. Untouched blocks keep their
// bytes exactly, so the round trip through RGB costs nothing where the
// watermark drew nothing.
void pixels_to_planes(PixelBuffer&& pixels, Planes& planes);

}  // namespace kestrova
