#include "system-image-tool/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace kestrova {
namespace {

using tone_map::Matrix3;

// Nearest 8-bit code of each value: v * 255 / max, halves cannot occur
// because max is odd and 510 * v even.
RgbImage round_to_8_bits(const RgbSamples& samples) {
  const std::uint32_t max = (1u << samples.bit_depth) - 1;
  RgbImage image{samples.width, samples.height, std::vector<std::uint8_t>(samples.values.size())};
  for (std::size_t i = 0; i < samples.values.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>((std::uint32_t{samples.values[i]} * 510 + max) / (2 * max));
  return image;
}

// A smooth function on 0 to 1 sampled densely near 0, where light changes
// fastest to the eye, and read back with linear interpolation.
class CurveTable {
 public:
  explicit CurveTable(const std::function<double(double)>& f) : values_(kSteps + 2) {
    for (int i = 0; i <= kSteps; ++i) {
      const double t = double(i) / kSteps;
      values_[i] = static_cast<float>(f(t * t));
    }
    values_[kSteps + 1] = values_[kSteps];
  }
  float operator()(float x) const {
    const float position = std::sqrt(std::clamp(x, 0.0f, 1.0f)) * kSteps;
    const int i = static_cast<int>(position);
    const float fraction = position - float(i);
    return values_[i] + fraction * (values_[i + 1] - values_[i]);
  }

 private:
  static constexpr int kSteps = 4096;
  std::vector<float> values_;
};

// sRGB codes of linear light by a table fine enough that its step stays
// well under half a code even on the steep dark end.
class SrgbEncoder {
 public:
  SrgbEncoder() : codes_(kSteps + 1) {
    for (int i = 0; i <= kSteps; ++i)
      codes_[i] = static_cast<std::uint8_t>(std::lround(255.0 * tone_map::srgb_encode(double(i) / kSteps)));
  }
  std::uint8_t operator()(float linear) const {
    return codes_[static_cast<std::size_t>(std::clamp(linear, 0.0f, 1.0f) * kSteps + 0.5f)];
  }

 private:
  static constexpr int kSteps = 1 << 16;
  std::vector<std::uint8_t> codes_;
};

// Linear light per code value: nits for PQ, scene light (0 to 1) for HLG.
std::vector<float> light_of_codes(const RgbSamples& samples, Transfer transfer) {
  const std::uint32_t max = (1u << samples.bit_depth) - 1;
  std::vector<float> light(max + 1);
  for (std::uint32_t code = 0; code <= max; ++code) {
    const double signal = double(code) / max;
    light[code] = static_cast<float>(transfer == Transfer::pq ? tone_map::pq_to_nits(signal)
                                                              : tone_map::hlg_to_scene_light(signal));
  }
  return light;
}

// Display light relative to SDR white goes to BT.709 primaries, is pulled
// into the gamut and encoded.
struct Output {
  Matrix3 to_bt709;
  SrgbEncoder encode;

  void write(const float light[3], std::uint8_t* out) const {
    double rgb[3];
    for (int r = 0; r < 3; ++r)
      rgb[r] = to_bt709[r * 3] * light[0] + to_bt709[r * 3 + 1] * light[1] + to_bt709[r * 3 + 2] * light[2];
    tone_map::soft_clip(rgb);
    for (int c = 0; c < 3; ++c) out[c] = encode(static_cast<float>(rgb[c]));
  }
};

// The roll-off goes by each pixel's largest channel and scales all three
// alike, so hue and saturation survive the highlights' compression.
RgbImage tone_map_pq(const RgbSamples& samples, const ColourSignal& signal, const Output& output) {
  const std::vector<float> nits = light_of_codes(samples, Transfer::pq);
  const tone_map::Bt2390Eetf eetf(signal.peak_nits, kSdrWhiteNits);
  std::vector<float> gain(nits.size());
  for (std::size_t code = 0; code < nits.size(); ++code)
    gain[code] = nits[code] > 0 ? static_cast<float>(eetf.map_nits(nits[code]) / nits[code] / kSdrWhiteNits)
                                : static_cast<float>(1.0 / kSdrWhiteNits);
  RgbImage image{samples.width, samples.height, std::vector<std::uint8_t>(samples.values.size())};
  for (std::size_t i = 0; i < samples.values.size(); i += 3) {
    const std::uint16_t* code = &samples.values[i];
    const float g = gain[std::max({code[0], code[1], code[2]})];
    const float light[3] = {nits[code[0]] * g, nits[code[1]] * g, nits[code[2]] * g};
    output.write(light, &image.pixels[i]);
  }
  return image;
}

// BT.2100's OOTF shows the scene on the reference display: every channel is
// scaled by the scene luminance to the power of the system gamma minus one;
// the display light then takes the same roll-off as PQ.
RgbImage tone_map_hlg(const RgbSamples& samples, const ColourSignal& signal, const Output& output) {
  const std::vector<float> scene = light_of_codes(samples, Transfer::hlg);
  const std::array<double, 3> weights = tone_map::luminance_weights(signal.primaries);
  const double gamma = tone_map::hlg_system_gamma(kHlgDisplayPeakNits);
  const CurveTable ootf_gain([&](double y) { return y > 0 ? std::pow(y, gamma - 1.0) : 0.0; });
  const tone_map::Bt2390Eetf eetf(kHlgDisplayPeakNits, kSdrWhiteNits);
  // Of display light relative to the display's peak.
  const CurveTable rolloff_gain([&](double relative) {
    const double nits = std::max(relative, 1e-9) * kHlgDisplayPeakNits;
    return eetf.map_nits(nits) / nits * kHlgDisplayPeakNits / kSdrWhiteNits;
  });
  RgbImage image{samples.width, samples.height, std::vector<std::uint8_t>(samples.values.size())};
  for (std::size_t i = 0; i < samples.values.size(); i += 3) {
    const float e[3] = {scene[samples.values[i]], scene[samples.values[i + 1]], scene[samples.values[i + 2]]};
    const float luminance = static_cast<float>(weights[0] * e[0] + weights[1] * e[1] + weights[2] * e[2]);
    const float display = ootf_gain(luminance);  // relative to the peak
    const float g = display * rolloff_gain(display * std::max({e[0], e[1], e[2]}));
    const float light[3] = {e[0] * g, e[1] * g, e[2] * g};
    output.write(light, &image.pixels[i]);
  }
  return image;
}

}  // namespace

RgbImage to_8bit_rgb(const RgbSamples& samples, const ColourSignal& signal) {
  if (samples.bit_depth < 8 || samples.bit_depth > 16 ||
      samples.values.size() != std::size_t{samples.width} * samples.height * 3)
    throw std::invalid_argument("RGB samples of an unexpected layout");
  const std::uint16_t max = static_cast<std::uint16_t>((1u << samples.bit_depth) - 1);
  if (std::any_of(samples.values.begin(), samples.values.end(), [&](std::uint16_t v) { return v > max; })) {
    RgbSamples within = samples;
    for (std::uint16_t& v : within.values) v = std::min(v, max);
    return to_8bit_rgb(within, signal);
  }
  if (signal.transfer == Transfer::sdr) return round_to_8_bits(samples);
  const Output output{tone_map::rgb_to_rgb(signal.primaries, tone_map::kBt709), {}};
  return signal.transfer == Transfer::pq ? tone_map_pq(samples, signal, output)
                                         : tone_map_hlg(samples, signal, output);
}

}  // namespace kestrova
