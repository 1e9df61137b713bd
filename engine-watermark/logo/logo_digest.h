// The fingerprint of a normalised logo: what the shell later hands back in
// a watermark's options, so that a changed file is noticed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kestrova {

std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> bytes);

// Two lowercase hexadecimal digits per byte, in order.
std::string hex_digest(std::span<const std::uint8_t> digest);

}  // namespace kestrova
