// PGM dumps of the downscaler's intermediate planes, written only when the
// debug-dump switch is on, for looking at each step of a resize.
#pragma once

#include <cstdint>

namespace qz {

// Writes "<base>_<index>.pgm": a binary PGM of width x height samples taken
// `stride` bytes apart. A file that cannot be opened is skipped.
void downscale_save_pgm(const std::uint8_t* plane, const char* base, long index, long stride, long width, long height);

}  // namespace qz
