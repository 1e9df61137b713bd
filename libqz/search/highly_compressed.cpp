/*
 * Holds the smallest dequantised symbols against fixed limits, where coarse luma alone or two
 * coarse chroma planes are enough for a verdict.
 */
#include "libqz/search/highly_compressed.h"

#include "libqz/core_log.h"

namespace Algo {

int HighlyCompressedClassifier::classify(const std::array<std::int16_t, 3>& minIQSymbol, int resizeAsked,
                                         int gfDCTSourceIsIQ, int& gfCopySrcToDst, int& gfSkipTranscoding) {
  const bool coarseLuma = minIQSymbol[0] >= kLumaStep;
  // An absent chroma plane reports 0, so a grey picture is judged by luma only.
  const bool coarseChroma = minIQSymbol[1] >= kChromaStep && minIQSymbol[2] >= kChromaStep;
  if (!coarseLuma && !coarseChroma) return 0;
  qz::qzlib_log_msg(qz::kLogInfo, "Highly compressed source: minIQSymbol %d, %d, %d\n", minIQSymbol[0], minIQSymbol[1],
                    minIQSymbol[2]);
  // One flag is set, the other stays as the caller left it.
  if (resizeAsked && gfDCTSourceIsIQ)
    gfSkipTranscoding = 1;
  else
    gfCopySrcToDst = 1;
  return 1;
}

}  // namespace Algo
