// Whether a JPEG runs all the way to its end-of-image marker. A file cut
// short by a failed copy or download still has an intact header, so only a
// pass over the coded data can tell it from a whole one.
#pragma once

#include <cstdint>
#include <span>

namespace kestrova {

// Walks every segment and scan (progressive files have many) to FF D9.
// Anything the marker walk would stop or fail on gives false; bytes after the
// end marker are not looked at.
bool is_complete_jpeg(std::span<const std::uint8_t> jpeg);

}  // namespace kestrova
