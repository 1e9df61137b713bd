#include "heif/colour_matrix.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace xh {
namespace {

struct LumaWeights {
  double red;
  double blue;
};

// Kr and Kb of each matrix that is a weighted sum of R', G' and B'.
bool luma_weights(std::uint16_t matrix, LumaWeights& out) {
  switch (matrix) {
    case 1: out = {0.2126, 0.0722}; return true;   // BT.709
    case 4: out = {0.30, 0.11}; return true;       // FCC
    case 5:
    case 6: out = {0.299, 0.114}; return true;     // BT.601
    case 7: out = {0.212, 0.087}; return true;     // SMPTE 240M
    case 9: out = {0.2627, 0.0593}; return true;   // BT.2020 non-constant luminance
    default: return false;
  }
}

// How full-range BT.601 luma and chroma follow from the source's chroma,
// the source's luma passing through unchanged (all three give the same
// grey for a grey pixel): y601 = y + luma_cb cb + luma_cr cr, and so on.
struct Conversion {
  double luma_cb, luma_cr;
  double cb_cb, cb_cr;
  double cr_cb, cr_cr;
};

Conversion conversion_from(LumaWeights source) {
  const double kr = source.red, kb = source.blue, kg = 1.0 - kr - kb;
  // R', G', B' per unit of source Cb and of source Cr.
  const double r_cb = 0.0, r_cr = 2.0 * (1.0 - kr);
  const double b_cb = 2.0 * (1.0 - kb), b_cr = 0.0;
  const double g_cb = -kb * b_cb / kg, g_cr = -kr * r_cr / kg;
  constexpr double kr601 = 0.299, kb601 = 0.114, kg601 = 1.0 - kr601 - kb601;
  Conversion c{};
  c.luma_cb = kr601 * r_cb + kg601 * g_cb + kb601 * b_cb;
  c.luma_cr = kr601 * r_cr + kg601 * g_cr + kb601 * b_cr;
  c.cb_cb = (b_cb - c.luma_cb) / (2.0 * (1.0 - kb601));
  c.cb_cr = (b_cr - c.luma_cr) / (2.0 * (1.0 - kb601));
  c.cr_cb = (r_cb - c.luma_cb) / (2.0 * (1.0 - kr601));
  c.cr_cr = (r_cr - c.luma_cr) / (2.0 * (1.0 - kr601));
  return c;
}

using Table = std::array<float, 256>;

// Every term of the conversion for every 8-bit code, in output codes, the
// range expansion folded in.
struct Tables {
  Table luma;               // the source luma's share of output luma
  Table luma_cb, luma_cr;   // each source chroma's share of output luma
  Table cb_cb, cb_cr;       // of output Cb, 128 left out
  Table cr_cb, cr_cr;       // of output Cr, 128 left out

  Tables(const Conversion& c, bool full_range) {
    const double luma_scale = full_range ? 1.0 : 255.0 / 219.0;
    const double luma_offset = full_range ? 0.0 : 16.0;
    const double chroma_scale = full_range ? 1.0 : 255.0 / 224.0;
    for (int v = 0; v < 256; ++v) {
      const auto i = static_cast<std::size_t>(v);
      const double chroma = (v - 128) * chroma_scale;
      luma[i] = static_cast<float>((v - luma_offset) * luma_scale);
      luma_cb[i] = static_cast<float>(c.luma_cb * chroma);
      luma_cr[i] = static_cast<float>(c.luma_cr * chroma);
      cb_cb[i] = static_cast<float>(c.cb_cb * chroma);
      cb_cr[i] = static_cast<float>(c.cb_cr * chroma);
      cr_cb[i] = static_cast<float>(c.cr_cb * chroma);
      cr_cr[i] = static_cast<float>(c.cr_cr * chroma);
    }
  }
};

// Rounded half up and clamped; truncation rounds every value that is not
// clamped to 0 the same way as floor would.
std::uint8_t to_code(float v) {
  const int rounded = static_cast<int>(v + 0.5f);
  return static_cast<std::uint8_t>(std::clamp(rounded, 0, 255));
}

// The neighbour a JPEG reader blends in with weight 1/4: the next sample
// on the side of the full-resolution position, held at the edges.
std::int32_t blend_partner(std::int32_t full_index, std::int32_t count) {
  const std::int32_t nearest = full_index >> 1;
  const std::int32_t partner = (full_index & 1) != 0 ? nearest + 1 : nearest - 1;
  return std::clamp(partner, std::int32_t{0}, count - 1);
}

}  // namespace

bool matrix_is_bt601(std::uint16_t matrix) { return matrix == 2 || matrix == 5 || matrix == 6; }

bool matrix_convertible(std::uint16_t matrix) {
  LumaWeights unused{};
  return luma_weights(matrix, unused);
}

void convert_to_full_range_bt601(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::int32_t width,
                                 std::int32_t height, std::int32_t luma_stride, std::int32_t chroma_stride, int format,
                                 std::uint16_t matrix, bool full_range) {
  LumaWeights weights{};
  if (!luma_weights(matrix, weights) || width < 2 || height < 2) return;
  const Tables t(conversion_from(weights), full_range);
  const std::int32_t chroma_width = width / 2;
  const std::int32_t chroma_rows = format == 2 ? height : height / 2;
  const auto chroma_row = [&](std::uint8_t* plane, std::int32_t row) {
    return plane + static_cast<std::ptrdiff_t>(row) * chroma_stride;
  };

  // Luma first, while the chroma planes still hold the source's values.
  std::vector<float> shares(static_cast<std::size_t>(chroma_width));
  for (std::int32_t row = 0; row < height; ++row) {
    const std::int32_t near_row = format == 2 ? row : row >> 1;
    const std::int32_t far_row = format == 2 ? row : blend_partner(row, chroma_rows);
    const std::uint8_t* near_cb = chroma_row(cb, near_row);
    const std::uint8_t* near_cr = chroma_row(cr, near_row);
    const std::uint8_t* far_cb = chroma_row(cb, far_row);
    const std::uint8_t* far_cr = chroma_row(cr, far_row);
    for (std::int32_t i = 0; i < chroma_width; ++i) {
      const float near = t.luma_cb[near_cb[i]] + t.luma_cr[near_cr[i]];
      const float far = t.luma_cb[far_cb[i]] + t.luma_cr[far_cr[i]];
      shares[static_cast<std::size_t>(i)] = format == 2 ? near : 0.75f * near + 0.25f * far;
    }
    // Luma samples 2i and 2i + 1 share chroma sample i and blend in its
    // left and its right neighbour.
    std::uint8_t* luma = y + static_cast<std::ptrdiff_t>(row) * luma_stride;
    const float* s = shares.data();
    for (std::int32_t i = 0; i < chroma_width; ++i) {
      const float left = s[i > 0 ? i - 1 : 0];
      const float right = s[i + 1 < chroma_width ? i + 1 : i];
      std::uint8_t* pair = luma + 2 * static_cast<std::ptrdiff_t>(i);
      pair[0] = to_code(t.luma[pair[0]] + 0.75f * s[i] + 0.25f * left);
      pair[1] = to_code(t.luma[pair[1]] + 0.75f * s[i] + 0.25f * right);
    }
  }

  for (std::int32_t row = 0; row < chroma_rows; ++row) {
    std::uint8_t* b = chroma_row(cb, row);
    std::uint8_t* r = chroma_row(cr, row);
    for (std::int32_t i = 0; i < chroma_width; ++i) {
      const std::uint8_t source_b = b[i], source_r = r[i];
      b[i] = to_code(128.0f + t.cb_cb[source_b] + t.cb_cr[source_r]);
      r[i] = to_code(128.0f + t.cr_cb[source_b] + t.cr_cr[source_r]);
    }
  }
}

}  // namespace xh
