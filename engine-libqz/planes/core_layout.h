// Planes brought into the layout the compression core encodes: an even
// width, chroma as 4:2:0, 4:2:2 or 4:4:4, and buffers long enough for the
// whole blocks the core reads on the last row.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine-libqz/core_calls.h"
#include "engine-libqz/planes/planes.h"
#include "engine-protocol/engine_error.h"

namespace kestrova {

struct CoreLayout {
  std::vector<std::uint8_t> y;
  std::vector<std::uint8_t> cb;
  std::vector<std::uint8_t> cr;
  std::uint32_t stride = 0;  // bytes per luma row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t chroma = 1;  // 1 4:2:0, 2 4:2:2, 3 4:4:4

  // The planes as the core's call takes them.
  RawPlanes raw() const;
};

// The encoder takes only even widths: an odd width gets a copy of its last
// column (and chroma column, when the chroma width grows with it). Returns
// whether it padded; the frame is trimmed back after encoding.
bool pad_even_width(Planes& planes);

// Moves even-width planes into the core's layout: grey gets flat 4:2:0
// chroma, 4:2:0, 4:2:2 and 4:4:4 keep their planes, and any other sampling
// (4:4:0, 4:1:1...) is expanded to 4:4:4.
CoreLayout to_core_layout(Planes&& planes);

// Lengthens each plane to the last block the core reads, repeating the
// plane's last row, then checks the sizes the core is promised. Errors
// "planes: width" and "planes: lengths".
std::optional<EngineError> prepare_for_core(CoreLayout& layout);

}  // namespace kestrova
