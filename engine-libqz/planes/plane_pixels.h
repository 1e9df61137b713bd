// Between decoded planes and the RGB or grey pixels a watermark draws into:
// full-range BT.601, each pixel taking the chroma sample that covers it.
#pragma once

#include "engine-libqz/planes/planes.h"
#include "engine-watermark/pixel_buffer.h"
#include "engine-watermark/stored_rect.h"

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

// A rectangle of the planes grown outward to whole chroma blocks and
// clipped to the image, so that it can be converted and written back on
// its own.
StoredRect chroma_block_rect(const Planes& planes, StoredRect rect);

// The same conversions for one rectangle of whole chroma blocks (see
// chroma_block_rect): the pixels hold only that rectangle, and writing them
// back changes nothing outside it. Each block comes out as the whole
// image's conversion would make it.
PixelBuffer planes_to_pixels(const Planes& planes, const StoredRect& rect);
void pixels_to_planes(const PixelBuffer& pixels, const StoredRect& rect, Planes& planes);

}  // namespace kestrova
