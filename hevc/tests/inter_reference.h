// Inter prediction the way the standard states it, sample by sample and in
// wide integers, as the expected values of the kernel and motion-compensation
// tests: fractional interpolation from a reference plane whose coordinates
// are clamped to the picture, then default or explicit weighting.
#pragma once

#include <cstdint>
#include <vector>

namespace wqkhevc::reference {

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<int> samples;  // row-major, width per row

  // Reference samples outside the picture take the nearest edge sample.
  int at(int x, int y) const;
};

// The 14-bit prediction (predSamples before weighting) of a w x h block whose
// top-left lies at integer (xInt, yInt) with the given fractions: quarter
// samples and the 8-tap filter for luma, eighth samples and the 4-tap filter
// for chroma.
std::vector<int64_t> interpolate(const Plane& ref, int xInt, int yInt, int xFrac, int yFrac, int width, int height,
                                 bool luma, int bitDepth);

int defaultUni(int64_t p, int bitDepth);
int defaultBi(int64_t p0, int64_t p1, int bitDepth);
// Explicit weighting with the stream's own denominator: weights on
// 1 << log2Denominator, offsets at the sample bit depth.
int explicitUni(int64_t p, int weight, int offset, int log2Denominator, int bitDepth);
int explicitBi(int64_t p0, int64_t p1, int weight0, int weight1, int offset0, int offset1, int log2Denominator,
               int bitDepth);

}  // namespace wqkhevc::reference
