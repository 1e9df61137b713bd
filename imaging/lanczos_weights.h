// The Lanczos3 filter and the per-axis weight tables built from it. A resize
// computes each table once, so the pixel loops only multiply and add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova {

// Weights are fixed-point with this many fraction bits. The weights of every
// output sample add up to exactly 1 << kWeightBits, so a flat input stays
// flat to the last bit.
inline constexpr int kWeightBits = 14;

// sinc(x) * sinc(x / 3) for |x| < 3, else 0.
double lanczos3(double x);

struct AxisWeights {
  std::vector<std::uint32_t> first;   // per output sample: its first source sample
  std::vector<std::uint32_t> count;   // per output sample: how many source samples, at least 1
  std::vector<std::int16_t> weights;  // `stride` slots per output sample; unused slots hold 0
  std::uint32_t stride = 0;           // the largest count

  const std::int16_t* of(std::size_t out) const { return weights.data() + out * stride; }
  std::uint32_t last(std::size_t out) const { return first[out] + count[out] - 1; }
};

// Weights that take `src_len` samples to `dst_len` (both at least 1). When
// shrinking, the filter is stretched by the ratio so that every source sample
// contributes and fine detail averages out instead of aliasing; when growing
// it spans 3 source samples each side. Samples are centred ((i + 0.5) / scale),
// and taps that would fall outside the source are left out and the rest
// renormalised, so edges neither darken nor repeat. Equal lengths give the
// identity: one tap of weight 1 per sample.
AxisWeights lanczos3_axis_weights(std::uint32_t src_len, std::uint32_t dst_len);

}  // namespace kestrova
