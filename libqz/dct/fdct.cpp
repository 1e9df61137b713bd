/*
 * Computes the 8x8 forward DCT in integers by running one pass over the rows and then another over
 * the columns of the same array. The passes are not interchangeable: the first leaves extra
 * fraction bits in its results and the second expects and removes them. The block form reduces its
 * input to bytes, runs that transform, divides out the factor of 8 and, if asked, clears the
 * higher frequencies. No state is kept between calls.
 */
#include "libqz/dct/fdct.h"

#include <algorithm>

#include "libqz/dct/fixed_point.h"
#include "libqz/dct/scaled_idct.h"

namespace qz {
namespace {

using fixed::descale;
using fixed::fix;

// One pass of the Loeffler-Ligtenberg-Moschytz forward flow over eight
// values `step` apart. The first pass keeps kPass1Bits extra bits; the second
// removes them again.
template <bool kFirstPass>
inline void fdct_pass(int* data, int step) {
  // Products with fix() constants carry 13 fraction bits. The first pass drops 11 and so leaves 2,
  // and the second drops 15, which removes the 13 new ones and those 2.
  constexpr int kOddShift = kFirstPass ? fixed::kConstBits - fixed::kPass1Bits : fixed::kConstBits + fixed::kPass1Bits;
  auto at = [&](int i) -> int& { return data[i * step]; };

  // All eight inputs are read into these sums and differences before anything is stored, which is
  // what lets the pass overwrite its own input. Sums feed the even coefficients, differences the
  // odd ones.
  const std::int64_t sum07 = at(0) + at(7), difference07 = at(0) - at(7);
  const std::int64_t sum16 = at(1) + at(6), difference16 = at(1) - at(6);
  const std::int64_t sum25 = at(2) + at(5), difference25 = at(2) - at(5);
  const std::int64_t sum34 = at(3) + at(4), difference34 = at(3) - at(4);

  const std::int64_t outer = sum07 + sum34, outer_difference = sum07 - sum34;
  const std::int64_t inner = sum16 + sum25, inner_difference = sum16 - sum25;
  if constexpr (kFirstPass) {
    at(0) = static_cast<int>((outer + inner) * (1 << fixed::kPass1Bits));
    at(4) = static_cast<int>((outer - inner) * (1 << fixed::kPass1Bits));
  } else {
    at(0) = static_cast<int>(descale(outer + inner, fixed::kPass1Bits));
    at(4) = static_cast<int>(descale(outer - inner, fixed::kPass1Bits));
  }
  // One shared product serves both outputs: coefficient 2 weighs outer_difference by 0.541 + 0.765
  // = 1.307, and coefficient 6 weighs inner_difference by 0.541 - 1.848 = -1.307.
  const std::int64_t rotation = (inner_difference + outer_difference) * fix(0.541196100);
  at(2) = static_cast<int>(descale(rotation + outer_difference * fix(0.765366865), kOddShift));
  at(6) = static_cast<int>(descale(rotation - inner_difference * fix(1.847759065), kOddShift));

  const std::int64_t common = (difference34 + difference16 + difference25 + difference07) * fix(1.175875602);
  const std::int64_t pair3_0 = (difference34 + difference07) * -fix(0.899976223);
  const std::int64_t pair2_1 = (difference25 + difference16) * -fix(2.562915447);
  const std::int64_t pair3_1 = (difference34 + difference16) * -fix(1.961570560) + common;
  const std::int64_t pair2_0 = (difference25 + difference07) * -fix(0.390180644) + common;
  at(7) = static_cast<int>(descale(difference34 * fix(0.298631336) + pair3_0 + pair3_1, kOddShift));
  at(5) = static_cast<int>(descale(difference25 * fix(2.053119869) + pair2_1 + pair2_0, kOddShift));
  at(3) = static_cast<int>(descale(difference16 * fix(3.072711026) + pair2_1 + pair3_1, kOddShift));
  at(1) = static_cast<int>(descale(difference07 * fix(1.501321110) + pair3_0 + pair2_0, kOddShift));
}

}  // namespace

void fdct_islow_8x8(const std::uint8_t* samples, std::ptrdiff_t stride, int coefs[64]) {
  for (int y = 0; y < kDctSize; ++y) {
    for (int x = 0; x < kDctSize; ++x) coefs[y * kDctSize + x] = samples[y * stride + x] - 128;
  }
  // For a block of 255s, each shifted sample is 127. The row pass makes 127 * 8 * 4 = 4064 in
  // column 0, and the column pass makes (8 * 4064 + 2) >> 2 = 8128, which is 8 times the true
  // 1016.
  for (int y = 0; y < kDctSize; ++y) fdct_pass<true>(coefs + y * kDctSize, 1);
  for (int x = 0; x < kDctSize; ++x) fdct_pass<false>(coefs + x, kDctSize);
}

void jreco_fdct_IJG(std::int16_t* coefs, const std::int16_t* pixels, int truncate, int cols, int rows) {
  std::uint8_t samples[kDctBlockArea];
  // Values outside a byte wrap rather than saturate: 256 becomes 0 and -1 becomes 255.
  for (int i = 0; i < kDctBlockArea; ++i) samples[i] = static_cast<std::uint8_t>(pixels[i] & 0xFF);
  int scaled[kDctBlockArea];
  fdct_islow_8x8(samples, kDctSize, scaled);
  // Coefficients of 8-bit samples stay within +-8192 before descaling, so
  // they always fit int16.
  for (int i = 0; i < kDctBlockArea; ++i) coefs[i] = static_cast<std::int16_t>(scaled[i] >> 3);
  if (truncate) LPF_dct(coefs, cols, rows);
}

void LPF_dct(std::int16_t* block, int cols, int rows) {
  cols = std::clamp(cols, 0, kDctSize);
  rows = std::clamp(rows, 0, kDctSize);
  for (int y = 0; y < kDctSize; ++y) {
    // With cols 4 and rows 2, rows 0 and 1 lose columns 4..7 and rows 2..7 are cleared whole; keep
    // = 8 makes the fill range empty.
    const int keep = y < rows ? cols : 0;
    std::fill(block + y * kDctSize + keep, block + (y + 1) * kDctSize, std::int16_t{0});
  }
}

}  // namespace qz
