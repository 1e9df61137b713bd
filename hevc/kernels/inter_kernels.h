// The portable inter prediction kernels: interpolation stages, the
// intermediate format, averaging and explicit weighting, and the block copies
// that replicate the picture edge. Argument lists are those of
// dsp_kernel_table.h; callers reach them through the table only.
#pragma once

#include <cstdint>

namespace wqkhevc::kernels {

// Interpolation. Horizontal kernels take the source 3 (luma) or 1 (chroma)
// samples left of the output position, vertical ones as many rows above.
template <int Taps, bool Vertical>
void interpToSamples16(uint16_t* dst, int dstStride, const uint16_t* src, int srcStride, int width, int height,
                       const int16_t* taps, int maxValue);
// The magnitudes are unsigned; the kernel applies the sign that belongs to each tap position.
template <int Taps, bool Vertical>
void interpToSamples8(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int height,
                      const uint8_t* tapMagnitudes);
// `shift` brings the filter sum down to 14 bits and is bitDepth - 8, for example 2 for 10-bit
// samples. The output has kInterOffset subtracted.
template <int Taps, bool Vertical>
void interpToInter16(int16_t* dst, int dstStride, const uint16_t* src, int srcStride, int width, int height,
                     const int16_t* taps, int shift);
template <int Taps, bool Vertical>
void interpToInter8(int16_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int height,
                    const uint8_t* tapMagnitudes);
// Second pass of a two-directional filter. The source must hold height + Taps - 1 rows, starting
// Taps / 2 - 1 rows above the block.
template <int Taps>
void interToInter(int16_t* dst, int dstStride, const int16_t* src, int srcStride, int width, int height,
                  const int16_t* taps);
// `shift` covers both the tap gain and the step from 14 bits to the output depth: 20 - bitDepth,
// so 10 for 10-bit output.
template <int Taps>
void interToSamples16(uint16_t* dst, int dstStride, const int16_t* src, int srcStride, int width, int height,
                      const int16_t* taps, int maxValue, int shift);
template <int Taps>
void interToSamples8(uint8_t* dst, int dstStride, const int16_t* src, int srcStride, int width, int height,
                     const int16_t* taps);

// Integer positions and copies beyond the picture edge.
void fullSampleToInter16(const uint16_t* src, int srcStride, int16_t* dst, int dstStride, int width, int height,
                         int bitDepth);
void fullSampleToInter8(const uint8_t* src, int srcStride, int16_t* dst, int dstStride, int width, int height);
// A negative xOver or yOver counts the columns or rows beyond the left or upper edge, a positive
// one those beyond the right or lower edge. At least one row and one column must lie inside,
// otherwise nothing is written.
void fullSampleToInterPadded16(const uint16_t* src, int srcStride, int16_t* dst, int dstStride, int width,
                               int height, int bitDepth, int xOver, int yOver);
void fullSampleToInterPadded8(const uint8_t* src, int srcStride, int16_t* dst, int dstStride, int width, int height,
                              int xOver, int yOver);
// Takes the overshoot with the same signs as the padded conversions above, but leaves the samples
// as they are.
template <typename Sample>
void copyBlockPadded(const Sample* src, int srcStride, Sample* dst, int dstStride, int width, int height, int xOver,
                     int yOver);

// Averaging and weighting.
void averageBi16(uint16_t* dst, int dstStride, const int16_t* pred0, const int16_t* pred1, int width, int height,
                 int maxValue, int addend, int shift);
// The averaging kernels have no stride for the predictions: both blocks must be packed, with rows
// exactly `width` apart. The weighting kernels below take a stride instead.
void averageBi8(uint8_t* dst, int dstStride, const int16_t* pred0, const int16_t* pred1, int width, int height);
// offsetSum is the sum of both offsets, and the extra 1 in the denominator's logarithm halves the
// weighted sum.
void weightBi16(const int16_t* pred0, const int16_t* pred1, int predStride, uint16_t* dst, int dstStride, int width,
                int height, int weight0, int weight1, int offsetSum, int log2DenominatorPlus1, int bitDepth);
void weightBi8(const int16_t* pred0, const int16_t* pred1, int predStride, uint8_t* dst, int dstStride, int width,
               int height, int weight0, int weight1, int offsetSum, int log2DenominatorPlus1);
// The source is an intermediate block. A weight of 1 << log2Denominator with offset 0 amounts to
// plain rounding to the sample depth.
void weightUni16(const int16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height, int weight,
                 int offset, int log2Denominator, int bitDepth);
void weightUni8(const int16_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, int weight,
                int offset, int log2Denominator);
// Takes samples directly, with the same result as converting them to the intermediate format and
// calling weightUni16.
void weightUniFullSample16(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height,
                           int weight, int offset, int log2Denominator, int bitDepth);
void weightUniFullSample8(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                          int weight, int offset, int log2Denominator);

// Filter and weight a uni-predicted block in one call; the source points at
// the block's own position.
template <int Taps, bool Vertical>
void weightUniDirection16(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height,
                          int fraction, int bitDepth, int weight, int offset, int log2Denominator);
// The fraction is in quarters of a sample for 8 taps and in eighths for 4. Empty blocks and blocks
// above 64 in either dimension are left unwritten.
template <int Taps, bool Vertical>
void weightUniDirection8(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                         int fraction, int weight, int offset, int log2Denominator);
// Reads beyond the block on all four sides: for 8 taps 3 samples to the left and above and 4 to
// the right and below, for 4 taps 1 and 2. These must be readable, so blocks near the picture edge
// need padding first.
template <int Taps>
void weightUniBoth16(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height,
                     int xFraction, int yFraction, int bitDepth, int weight, int offset, int log2Denominator);
template <int Taps>
void weightUniBoth8(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                    int xFraction, int yFraction, int weight, int offset, int log2Denominator);

}  // namespace wqkhevc::kernels
