#include "libqz/dct/scaled_idct.h"

#include "libqz/core_log.h"
#include "libqz/dct/fixed_point.h"
#include "libqz/dct/idct_kernels.h"
#include "libqz/dct/sample_range.h"

namespace qz {
namespace {

using idct_kernel::Column;

// Kept between the passes, as in libjpeg: two fraction bits beyond the
// integer result.
constexpr int kPass1Shift = fixed::kConstBits - fixed::kPass1Bits;
constexpr int kPass2Shift = fixed::kConstBits + fixed::kPass1Bits + 3;

// Pass 1 runs the vertical kernel down every coefficient column that the
// horizontal kernel reads; pass 2 runs the horizontal kernel along each
// resulting row. The first-pass values are held as int, like libjpeg's work
// array, so that even corrupt coefficients give libjpeg's bytes.
template <class Vertical, class Horizontal, bool kDequantise, class Sample>
inline void two_pass_idct(const int* multipliers, const std::int16_t* coefs, Sample* out, std::ptrdiff_t stride) {
  int work[kDctSize][kDctSize];
  for (int u = 0; u < kDctSize; ++u) {
    if (!(Horizontal::kInputs >> u & 1u)) continue;
    Column in{};
    bool only_dc = true;
    for (int v = 0; v < kDctSize; ++v) {
      if (!(Vertical::kInputs >> v & 1u)) continue;
      const int index = v * kDctSize + u;
      in[v] = kDequantise ? std::int64_t{coefs[index]} * multipliers[index] : std::int64_t{coefs[index]};
      if (v != 0 && in[v] != 0) only_dc = false;
    }
    if (only_dc) {
      // A flat column: every kernel weights the DC by exactly 2^(13 + extra
      // bits), so the rounded result is 4 * DC without running the kernel.
      const int value = static_cast<int>(in[0] * (1 << fixed::kPass1Bits));
      for (int y = 0; y < Vertical::kOutputs; ++y) work[y][u] = value;
      continue;
    }
    Column column;
    Vertical::run(in, column);
    for (int y = 0; y < Vertical::kOutputs; ++y) {
      work[y][u] = static_cast<int>(fixed::descale(column[y], kPass1Shift + Vertical::kExtraBits));
    }
  }

  for (int y = 0; y < Vertical::kOutputs; ++y) {
    Column in{};
    bool only_dc = true;
    for (int u = 0; u < kDctSize; ++u) {
      if (!(Horizontal::kInputs >> u & 1u)) continue;
      in[u] = work[y][u];
      if (u != 0 && in[u] != 0) only_dc = false;
    }
    Sample* row = out + y * stride;
    if (only_dc) {
      const Sample flat = range_limit_sample(fixed::descale(in[0], fixed::kPass1Bits + 3));
      for (int x = 0; x < Horizontal::kOutputs; ++x) row[x] = flat;
      continue;
    }
    Column samples;
    Horizontal::run(in, samples);
    for (int x = 0; x < Horizontal::kOutputs; ++x) {
      row[x] = range_limit_sample(fixed::descale(samples[x], kPass2Shift + Horizontal::kExtraBits));
    }
  }
}

template <class Vertical, class Horizontal>
void scaled_idct(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride) {
  if (multipliers == kUnitMultipliers) {
    two_pass_idct<Vertical, Horizontal, false>(multipliers, coefs, out, stride);
  } else {
    two_pass_idct<Vertical, Horizontal, true>(multipliers, coefs, out, stride);
  }
}

}  // namespace

namespace k = idct_kernel;

const int kUnitMultipliers[kDctBlockArea] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

// Square sizes: 1x1, 3x3, 5x5..8x8 are the IJG N-point kernels in both
// directions; 2x2 and 4x4 are the pair-sum kernels libjpeg-turbo exports.
void jreco_idct_1x1(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point1, k::Point1>(m, c, o, s);
}
void jreco_idct_2x2(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::PairSum2, k::PairSum2>(m, c, o, s);
}
void jreco_idct_3x3(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point3, k::Point3>(m, c, o, s);
}
void jreco_idct_4x4(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::PairSum4, k::PairSum4>(m, c, o, s);
}
void jreco_idct_5x5(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point5, k::Point5>(m, c, o, s);
}
void jreco_idct_6x6(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point6, k::Point6>(m, c, o, s);
}
void jreco_idct_7x7(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point7, k::Point7>(m, c, o, s);
}
void jreco_idct_8x8(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point8, k::Point8>(m, c, o, s);
}

// Non-square sizes: the N-point kernel across, the M-point kernel down.
void jreco_idct_8x4(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point4, k::Point8>(m, c, o, s);
}
void jreco_idct_6x3(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point3, k::Point6>(m, c, o, s);
}
void jreco_idct_4x2(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point2, k::Point4>(m, c, o, s);
}
void jreco_idct_2x1(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point1, k::Point2>(m, c, o, s);
}
void jreco_idct_4x8(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point8, k::Point4>(m, c, o, s);
}
void jreco_idct_3x6(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point6, k::Point3>(m, c, o, s);
}
void jreco_idct_2x4(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point4, k::Point2>(m, c, o, s);
}
void jreco_idct_1x2(const int* m, const std::int16_t* c, std::uint8_t* o, std::ptrdiff_t s) {
  scaled_idct<k::Point2, k::Point1>(m, c, o, s);
}

const jreco_idct_fn method_ptr_2[kDctSize][kDctSize] = {
    // out_w = 1
    {jreco_idct_1x1, jreco_idct_1x2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    // out_w = 2
    {jreco_idct_2x1, jreco_idct_2x2, nullptr, jreco_idct_2x4, nullptr, nullptr, nullptr, nullptr},
    // out_w = 3
    {nullptr, nullptr, jreco_idct_3x3, nullptr, nullptr, jreco_idct_3x6, nullptr, nullptr},
    // out_w = 4
    {nullptr, jreco_idct_4x2, nullptr, jreco_idct_4x4, nullptr, nullptr, nullptr, jreco_idct_4x8},
    // out_w = 5
    {nullptr, nullptr, nullptr, nullptr, jreco_idct_5x5, nullptr, nullptr, nullptr},
    // out_w = 6
    {nullptr, nullptr, jreco_idct_6x3, nullptr, nullptr, jreco_idct_6x6, nullptr, nullptr},
    // out_w = 7
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, jreco_idct_7x7, nullptr},
    // out_w = 8
    {nullptr, nullptr, nullptr, jreco_idct_8x4, nullptr, nullptr, nullptr, jreco_idct_8x8},
};

jreco_idct_fn jreco_idct_for(int out_w, int out_h) {
  if (out_w < 1 || out_w > kDctSize || out_h < 1 || out_h > kDctSize) return nullptr;
  return method_ptr_2[out_w - 1][out_h - 1];
}

int jreco_idct_scale_IJG(std::int16_t* pixels, const std::int16_t* coefs, int out_w, int out_h) {
  const jreco_idct_fn transform = jreco_idct_for(out_w, out_h);
  if (!transform) {
    qzlib_log_msg(kLogError, "jreco_idct_scale_IJG() Error!!! Illegal downscale [M_h,M_v]=[%ld,%ld]",
                  static_cast<long>(out_w), static_cast<long>(out_h));
    return -1;
  }
  std::uint8_t samples[kDctBlockArea];
  transform(kUnitMultipliers, coefs, samples, kDctSize);
  for (int y = 0; y < out_h; ++y) {
    for (int x = 0; x < out_w; ++x) pixels[y * kDctSize + x] = samples[y * kDctSize + x];
  }
  return 0;
}

void jreco_idct_IJG(std::int16_t* pixels, const std::int16_t* coefs) {
  // Straight into int16: this one runs for every block of every candidate
  // tile, so it skips the byte block and the multipliers.
  two_pass_idct<k::Point8, k::Point8, false>(kUnitMultipliers, coefs, pixels, kDctSize);
}

}  // namespace qz
