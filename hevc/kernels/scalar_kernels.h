// The portable kernels behind every slot of the table. Argument lists are
// those of dsp_kernel_table.h; callers reach them through the table only.
#pragma once

#include <cstdint>

namespace wqkhevc::kernels {

// Declares the plain C++ kernels that rebuild a block: dequantisation, inverse transform or
// transform skip, intra reference preparation and prediction, residual addition, then deblocking
// and SAO. Templates are declared without bodies, so a sample type or size can be used only where
// a source file instantiates it. Strides count elements, not bytes. Coefficients and residuals are
// int16 and packed row by row, which lets an inverse transform's output go straight into the
// residual addition.
template <typename Element>
void copyBlock(Element* dst, int dstStride, const Element* src, int srcStride, int width, int height);
// At bit depth 8 the shift is 12, so a coefficient of 64 becomes (8192 + 2048) >> 12 = 2.
void transformSkip4x4(int16_t* dst, int dstStride, const int16_t* coefficients, int bitDepth);
// Each sample is read before its own position is written, so dst may be the prediction block
// itself if the strides agree.
template <int Size>
void addResidual16(uint16_t* dst, int dstStride, const uint16_t* prediction, int predictionStride,
                   const int16_t* residual, int maxValue);
template <int Size>
void addResidual8(uint8_t* dst, int dstStride, const uint8_t* prediction, int predictionStride,
                  const int16_t* residual);

// The three variants share their parameter types, so one array can hold them, but the fifth
// argument differs: per, addend or bound. A mismatch compiles silently.
void dequantFlat(int16_t* dst, int16_t* levels, int count, const uint16_t* levelScale, int per, int shift);
void dequantScaled(int16_t* dst, int16_t* levels, int count, const uint16_t* factors, int addend, int shift);
void dequantScaledLeft(int16_t* dst, int16_t* levels, int count, const uint16_t* factors, int bound, int shift);

// Source columns become destination rows, so src and dst must not overlap: later columns are still
// unread when the first row is written. The shift must be at least 1 for the rounding term.
void inverseDstPass4(const int16_t* src, int16_t* dst, int shift, int dstStride);
template <int Size>
void inverseDctPass(const int16_t* src, int16_t* dst, int shift, int dstStride);
// Goes through an intermediate block with shifts of 7 and then 12 - bitDepthMinus8.
void inverseDst4x4(int16_t* dst, const int16_t* coefficients, int bitDepthMinus8);
template <int Size>
void inverseDct(int16_t* dst, const int16_t* coefficients, int bitDepthMinus8);

// The inputs need a writable entry at index -2, which the [1 2 1] path overwrites. The outputs
// must be separate arrays, since each step reads the unfiltered sample before it.
void filterIntraRefs(int16_t* left, int16_t* top, int16_t* leftOut, int16_t* topOut, int log2Size, int bitDepth,
                     bool strongAllowed);
void fillIntraRefs(int16_t* left, int16_t* top, int size, int bitDepth);
// Reads the corner unconditionally, so the block needs neighbours above and to the left. With size
// 8 and topCount 12, top[12] to top[15] repeat top[11].
template <typename Sample>
void gatherIntraRefs(const Sample* block, int16_t* left, int16_t* top, int size, int pictureStride, int topCount,
                     int leftCount);
// Both counts start at the block's corner, not at the far part. With only the above bit set,
// below-left, left and corner take top[0] and above-right takes top[size - 1]. An empty mask
// writes nothing, leaving the arrays to fillIntraRefs.
template <typename Sample>
void gatherIntraRefsMasked(const Sample* block, int16_t* left, int16_t* top, int size, int pictureStride,
                           int topCount, int leftCount, int mask);

template <typename Sample>
void predictPlanar(const int16_t* left, const int16_t* top, Sample* dst, int dstStride, int log2Size);
template <typename Sample>
void predictDc(const int16_t* left, const int16_t* top, Sample* dst, int dstStride, int log2Size, bool edgeFilter);
template <typename Sample>
void predictAngular(Sample* dst, int dstStride, const int16_t* mainRef, int angle, int size, bool horizontal,
                    const int16_t* sideRef, bool edgeFilter, int maxValue);

void deblockLumaVertical16(uint16_t* q0, int stride, int tc, int flags, int beta, int maxValue);
void deblockLumaHorizontal16(uint16_t* q0, int stride, int tc, int flags, int beta, int maxValue);
void deblockLumaVertical8(uint8_t* q0, int stride, int tc, int flags, int beta);
void deblockLumaHorizontal8(uint8_t* q0, int stride, int tc, int flags, int beta);
void deblockLumaVerticalFour16(uint16_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                               const int32_t* beta, int maxValue);
void deblockLumaHorizontalFour16(uint16_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                                 const int32_t* beta, int maxValue);
void deblockLumaVerticalFour8(uint8_t* q0, int stride, const int32_t* tc, const uint8_t* flags, const int32_t* beta);
void deblockLumaHorizontalFour8(uint8_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                                const int32_t* beta);
// Here flags come before the tc values, while the luma kernels take tc first; both are plain ints,
// so a swap compiles.
void deblockChromaVertical16(uint16_t* cbQ0, uint16_t* crQ0, int stride, int flags, int tcCb, int tcCr,
                             int maxValue);
void deblockChromaHorizontal16(uint16_t* cbQ0, uint16_t* crQ0, int stride, int flags, int tcCb, int tcCr,
                               int maxValue);
void deblockChromaVertical8(uint8_t* cbQ0, uint8_t* crQ0, int stride, int flags, int tcCb, int tcCr);
void deblockChromaHorizontal8(uint8_t* cbQ0, uint8_t* crQ0, int stride, int flags, int tcCb, int tcCr);

// Offsets are indexed 0 to 4 by two comparisons: a sample below both neighbours uses entry 0, one
// above both uses entry 4. lastColumn receives height unfiltered samples.
template <typename Sample>
void saoEdgeHorizontal(Sample* block, const int32_t* offsets, int maxValue, const Sample* leftColumn, int height,
                       int width, int stride, Sample* lastColumn);
// Takes width before height, the reverse of the other edge kernels.
template <typename Sample>
void saoEdgeVertical(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove, int width,
                     int height, int stride, Sample* lastColumn);
template <typename Sample>
void saoEdge135(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove,
                const Sample* leftColumn, int height, int width, int stride, Sample* lastColumn);
template <typename Sample>
void saoEdge45(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove, const Sample* leftColumn,
               int height, int width, int stride, Sample* lastColumn);
// bandTable needs 32 entries; an 8-bit sample of 200 uses entry 200 >> 3 = 25.
template <typename Sample>
void saoBand(Sample* block, const int32_t* bandTable, int bitDepth, int maxValue, int width, int height, int stride,
             Sample* lastColumn);

}  // namespace wqkhevc::kernels
