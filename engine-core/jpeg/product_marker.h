// Recognising a JPEG this product has already written: the compression core
// puts a comment naming the product into every file it makes, and a file that
// carries one gains nothing from another pass.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrova {

// In lower case; comments match it whatever the case of their letters.
inline constexpr std::string_view kProductText = "optimized by kestrova";

// Whether the bytes contain the product text anywhere, with the letters A to
// Z compared without regard to case and every other byte exactly.
bool mentions_product(std::span<const std::uint8_t> bytes);

// Whether a comment segment before the first scan mentions the product. A
// comment after the image data is not seen; a damaged marker structure
// means no marker.
bool has_product_marker(std::span<const std::uint8_t> jpeg);

}  // namespace kestrova
