// The stream tool's --entropy-only run: every slice segment's CTU syntax
// decoded by the picture decoder's slice tasks into its per-CTU storage,
// without reconstruction, on this thread. One JSON line per picture says
// what was decoded; notices are printed as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The stream's NAL units in order. 0 when the stream went through (damaged
// slices are reported, not fatal), 2 when a picture could not be started.
int decodeEntropyOnly(const std::vector<std::pair<const uint8_t*, size_t>>& units);
