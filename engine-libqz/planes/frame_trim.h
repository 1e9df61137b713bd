// Taking back the column pad_even_width added: the encoded frame is one
// column wider than the image, and its header is patched so that decoders
// drop the copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// Writes `true_width` into the first start-of-frame header of `jpeg`, whose
// frame must be `padded_width` wide and lose no whole block column. Nothing
// on success; otherwise the reason ("trim: no frame", "trim: not the width
// encoded", "trim: no sampling", "trim: would drop a whole block column",
// "trim: header", "trim: width", "trim: short frame"), and `jpeg` unchanged.
std::optional<std::string> trim_frame_width(std::vector<std::uint8_t>& jpeg, std::uint32_t padded_width,
                                            std::uint32_t true_width);

}  // namespace kestrova
