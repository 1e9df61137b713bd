// One-dimensional inverse DCT kernels of the IJG integer family. Each takes up
// to eight coefficients (dequantised, or the first pass's results) and makes
// kOutputs values scaled by 2^(13 + kExtraBits), before any rounding; the
// two-pass driver in scaled_idct.cpp does the rounding. The flow graphs and
// their constants are the published ones, so rounding happens at the same
// points as in libjpeg and the results agree with it bit for bit.
//
// Kernel k makes N samples from the coefficients 0..N-1 of an 8-point block:
// sample x = c0 + sum over k of c_k * sqrt(2) * cos((2x + 1) k pi / 2N).
// The two "pair sum" kernels are the older reduced-size transforms that
// libjpeg-turbo still exports for its 4x4 and 2x2 outputs: they evaluate the
// full 8-point transform and add neighbouring samples.
#pragma once

#include <cstdint>

#include "libqz/dct/fixed_point.h"

namespace qz::idct_kernel {

using fixed::fix;
using Column = std::int64_t[8];
inline constexpr std::int64_t kOne = std::int64_t{1} << fixed::kConstBits;

struct Point1 {
  static constexpr int kOutputs = 1;
  static constexpr int kExtraBits = 0;
  static constexpr unsigned kInputs = 0x01;
  static void run(const Column& in, Column& out) { out[0] = in[0] * kOne; }
};

struct Point2 {
  static constexpr int kOutputs = 2;
  static constexpr int kExtraBits = 0;
  static constexpr unsigned kInputs = 0x03;
  static void run(const Column& in, Column& out) {
    out[0] = (in[0] + in[1]) * kOne;
    out[1] = (in[0] - in[1]) * kOne;
  }
};

struct Point3 {
  static constexpr int kOutputs = 3;
  static constexpr int kExtraBits = 0;
  static constexpr unsigned kInputs = 0x07;
  static void run(const Column& in, Column& out) {
    const std::int64_t dc = in[0] * kOne;
    const std::int64_t c2 = in[2] * fix(0.707106781);
    const std::int64_t outer = dc + c2;
    const std::int64_t c1 = in[1] * fix(1.224744871);
    out[0] = outer + c1;
    out[1] = dc - c2 - c2;
    out[2] = outer - c1;
  }
};

struct Point4 {
  static constexpr int kOutputs = 4;
  static constexpr int kExtraBits = 0;
  static constexpr unsigned kInputs = 0x0F;
  static void run(const Column& in, Column& out) {
    const std::int64_t sum = (in[0] + in[2]) * kOne;
    const std::int64_t difference = (in[0] - in[2]) * kOne;
    const std::int64_t rotation = (in[1] + in[3]) * fix(0.541196100);
    const std::int64_t odd_outer = rotation + in[1] * fix(0.765366865);
    const std::int64_t odd_inner = rotation - in[3] * fix(1.847759065);
    out[0] = sum + odd_outer;
    out[3] = sum - odd_outer;
    out[1] = difference + odd_inner;
    out[2] = difference - odd_inner;
  }
};

struct Point5 {
  static constexpr int kOutputs = 5;
  static constexpr int kExtraBits = 0;
  static constexpr unsigned kInputs = 0x1F;
  static void run(const Column& in, Column& out) {
    const std::int64_t dc = in[0] * kOne;
    const std::int64_t half_sum = (in[2] + in[4]) * fix(0.790569415);
    const std::int64_t half_difference = (in[2] - in[4]) * fix(0.353553391);
    const std::int64_t shifted = dc + half_difference;
    const std::int64_t even0 = shifted + half_sum;
    const std::int64_t even1 = shifted - half_sum;
    const std::int64_t even2 = dc - half_difference * 4;
    const std::int64_t rotation = (in[1] + in[3]) * fix(0.831253876);
    const std::int64_t odd0 = rotation + in[1] * fix(0.513743148);
    const std::int64_t odd1 = rotation - in[3] * fix(2.176250899);
    out[0] = even0 + odd0;
    out[4] = even0 - odd0;
    out[1] = even1 + odd1;
    out[3] = even1 - odd1;
    out[2] = even2;
  }
};

struct Point6 {
  static constexpr int kOutputs = 6;
  static constexpr int kExtraBits = 0;
  static constexpr unsigned kInputs = 0x3F;
  static void run(const Column& in, Column& out) {
    const std::int64_t dc = in[0] * kOne;
    const std::int64_t c4 = in[4] * fix(0.707106781);
    const std::int64_t outer = dc + c4;
    const std::int64_t even1 = dc - c4 - c4;
    const std::int64_t c2 = in[2] * fix(1.224744871);
    const std::int64_t even0 = outer + c2;
    const std::int64_t even2 = outer - c2;
    const std::int64_t c5 = (in[1] + in[5]) * fix(0.366025404);
    const std::int64_t odd0 = c5 + (in[1] + in[3]) * kOne;
    const std::int64_t odd2 = c5 + (in[5] - in[3]) * kOne;
    const std::int64_t odd1 = (in[1] - in[3] - in[5]) * kOne;
    out[0] = even0 + odd0;
    out[5] = even0 - odd0;
    out[1] = even1 + odd1;
    out[4] = even1 - odd1;
    out[2] = even2 + odd2;
    out[3] = even2 - odd2;
  }
};

struct Point7 {
  static constexpr int kOutputs = 7;
  static constexpr int kExtraBits = 0;
  static constexpr unsigned kInputs = 0x7F;
  static void run(const Column& in, Column& out) {
    const std::int64_t dc = in[0] * kOne;
    const std::int64_t c4_part = (in[4] - in[6]) * fix(0.881747734);
    const std::int64_t c6_part = (in[2] - in[4]) * fix(0.314692123);
    const std::int64_t even1 = c4_part + c6_part + dc - in[4] * fix(1.841218003);
    const std::int64_t c2_part = (in[2] + in[6]) * fix(1.274162392) + dc;
    const std::int64_t even0 = c4_part + c2_part - in[6] * fix(0.077722536);
    const std::int64_t even2 = c6_part + c2_part - in[2] * fix(2.470602249);
    const std::int64_t even3 = dc + (in[4] - in[2] - in[6]) * fix(1.414213562);

    const std::int64_t sum13 = (in[1] + in[3]) * fix(0.935414347);
    const std::int64_t difference13 = (in[1] - in[3]) * fix(0.170262339);
    const std::int64_t c1_part = (in[3] + in[5]) * -fix(1.378756276);
    const std::int64_t c5_part = (in[1] + in[5]) * fix(0.613604268);
    const std::int64_t odd0 = sum13 - difference13 + c5_part;
    const std::int64_t odd1 = sum13 + difference13 + c1_part;
    const std::int64_t odd2 = c1_part + c5_part + in[5] * fix(1.870828693);
    out[0] = even0 + odd0;
    out[6] = even0 - odd0;
    out[1] = even1 + odd1;
    out[5] = even1 - odd1;
    out[2] = even2 + odd2;
    out[4] = even2 - odd2;
    out[3] = even3;
  }
};

// The 8-point flow of Loeffler, Ligtenberg and Moschytz with the IJG
// constants.
struct Point8 {
  static constexpr int kOutputs = 8;
  static constexpr int kExtraBits = 0;
  static constexpr unsigned kInputs = 0xFF;
  static void run(const Column& in, Column& out) {
    const std::int64_t sum04 = (in[0] + in[4]) * kOne;
    const std::int64_t difference04 = (in[0] - in[4]) * kOne;
    const std::int64_t rotation26 = (in[2] + in[6]) * fix(0.541196100);
    const std::int64_t rotated6 = rotation26 - in[6] * fix(1.847759065);
    const std::int64_t rotated2 = rotation26 + in[2] * fix(0.765366865);
    const std::int64_t even0 = sum04 + rotated2;
    const std::int64_t even3 = sum04 - rotated2;
    const std::int64_t even1 = difference04 + rotated6;
    const std::int64_t even2 = difference04 - rotated6;

    const std::int64_t c7 = in[7], c5 = in[5], c3 = in[3], c1 = in[1];
    const std::int64_t common = (c7 + c3 + c5 + c1) * fix(1.175875602);
    const std::int64_t pair71 = (c7 + c1) * -fix(0.899976223);
    const std::int64_t pair53 = (c5 + c3) * -fix(2.562915447);
    const std::int64_t pair73 = (c7 + c3) * -fix(1.961570560) + common;
    const std::int64_t pair51 = (c5 + c1) * -fix(0.390180644) + common;
    const std::int64_t odd3 = c7 * fix(0.298631336) + pair71 + pair73;
    const std::int64_t odd2 = c5 * fix(2.053119869) + pair53 + pair51;
    const std::int64_t odd1 = c3 * fix(3.072711026) + pair53 + pair73;
    const std::int64_t odd0 = c1 * fix(1.501321110) + pair71 + pair51;
    out[0] = even0 + odd0;
    out[7] = even0 - odd0;
    out[1] = even1 + odd1;
    out[6] = even1 - odd1;
    out[2] = even2 + odd2;
    out[5] = even2 - odd2;
    out[3] = even3 + odd3;
    out[4] = even3 - odd3;
  }
};

// Four samples, each the sum of two neighbouring samples of the 8-point
// transform (coefficient 4 adds nothing to such sums).
struct PairSum4 {
  static constexpr int kOutputs = 4;
  static constexpr int kExtraBits = 1;
  static constexpr unsigned kInputs = 0xEF;
  static void run(const Column& in, Column& out) {
    const std::int64_t dc = in[0] * (kOne << 1);
    const std::int64_t even = in[2] * fix(1.847759065) - in[6] * fix(0.765366865);
    const std::int64_t odd_inner =
        -in[7] * fix(0.211164243) + in[5] * fix(1.451774981) - in[3] * fix(2.172734803) + in[1] * fix(1.061594337);
    const std::int64_t odd_outer =
        -in[7] * fix(0.509795579) - in[5] * fix(0.601344887) + in[3] * fix(0.899976223) + in[1] * fix(2.562915447);
    out[0] = dc + even + odd_outer;
    out[3] = dc + even - odd_outer;
    out[1] = dc - even + odd_inner;
    out[2] = dc - even - odd_inner;
  }
};

// Two samples, each the sum of four neighbouring samples of the 8-point
// transform (the even coefficients other than 0 add nothing to such sums).
struct PairSum2 {
  static constexpr int kOutputs = 2;
  static constexpr int kExtraBits = 2;
  static constexpr unsigned kInputs = 0xAB;
  static void run(const Column& in, Column& out) {
    const std::int64_t dc = in[0] * (kOne << 2);
    const std::int64_t odd =
        -in[7] * fix(0.720959822) + in[5] * fix(0.850430095) - in[3] * fix(1.272758580) + in[1] * fix(3.624509785);
    out[0] = dc + odd;
    out[1] = dc - odd;
  }
};

}  // namespace qz::idct_kernel
