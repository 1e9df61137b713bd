// The memory estimate the engine's probe reports for a JPEG, for the
// benchmarks to hold measured peaks against.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrova::bench {

// The probe's memoryEstimateBytes; nothing when the frame header is unreadable.
std::optional<double> memory_estimate_bytes(const std::vector<std::uint8_t>& jpeg);

}  // namespace kestrova::bench
