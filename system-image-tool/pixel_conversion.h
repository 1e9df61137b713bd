// The decoder's RGB samples, at whatever bit depth the file was coded, to
// the 8-bit RGB the JPEG encoder takes. SDR pictures keep their primaries and
// transfer and lose only precision, rounded; PQ and HLG pictures are
// tone-mapped to an SDR sRGB picture, since a JPEG viewer would show their
// codes as if they were SDR ones: dark, flat and washed out.
#pragma once

#include <cstdint>
#include <vector>

#include "system-image-tool/heic_source.h"
#include "system-image-tool/tone_map.h"

namespace kestrova {

struct RgbSamples {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 8;                  // 8 to 16; every value below 2^bit_depth
  std::vector<std::uint16_t> values;  // R, G, B per pixel, rows packed
};

enum class Transfer { sdr, pq, hlg };

struct ColourSignal {
  Transfer transfer = Transfer::sdr;
  tone_map::Chromaticities primaries = tone_map::kBt2020;
  // The brightest light of a PQ picture (the mastering display's peak, or
  // the brightest pixel its maker measured); the roll-off starts below it.
  double peak_nits = 1000.0;
};

// BT.2408's reference white: HDR diffuse white, which becomes SDR white.
inline constexpr double kSdrWhiteNits = 203.0;
// The reference display HLG is shown on before it is brought to SDR.
inline constexpr double kHlgDisplayPeakNits = 1000.0;

RgbImage to_8bit_rgb(const RgbSamples& samples, const ColourSignal& signal);

}  // namespace kestrova
