// Recognises a source that is already quantised so coarsely that
// requantising it again would save little and show a lot.
#pragma once

#include <array>
#include <cstdint>

namespace Algo {

class HighlyCompressedClassifier {
 public:
  // The smallest luma step a highly compressed source shows, and the
  // smallest step both chroma planes must show.
  static constexpr int kLumaStep = 7;
  static constexpr int kChromaStep = 11;

  // minIQSymbol: per plane the smallest non-zero dequantised coefficient (0
  // when the plane has none or is absent). Returns 1 for a highly
  // compressed source and then sets the flag that tells the caller what to
  // do with it: skip the transcoding when dequantised coefficients are
  // waiting to be resized, else hand the source on unchanged.
  static int classify(const std::array<std::int16_t, 3>& minIQSymbol, int resizeAsked, int gfDCTSourceIsIQ,
                      int& gfCopySrcToDst, int& gfSkipTranscoding);
};

}  // namespace Algo
