/*
 * Binds the table's fields to the portable kernels, so a call made through a field lands in an
 * ordinary function or a template instance chosen here. Sample width is mostly picked by the
 * template argument, uint8_t or uint16_t, and interpolation kernels by tap count (8 luma, 4
 * chroma) and a vertical flag. Initialisers must follow the struct's declaration order, and a
 * field left out would still compile but hold a null pointer. A wrong signature fails to compile,
 * yet two kernels of one type can be swapped unnoticed. Array order matters to computed indices:
 * inverseTransform[0] is the DST, so the 32-point DCT is index 4, slot 5 + 4 = 9.
 */
#include "hevc/kernels/dsp_kernel_table.h"

#include "hevc/kernels/inter_kernels.h"

#include "hevc/kernels/kernel_slots.h"
#include "hevc/kernels/scalar_kernels.h"

namespace wqkhevc {
namespace {

using namespace kernels;

// Constant-initialised: the table is complete before any code runs and lives
// until the process ends.
constinit const DspKernelTable kPortableKernels = {
    .copyCoefficients = copyBlock<int16_t>,
    .transformSkip4x4 = transformSkip4x4,
    .dequantise = {dequantFlat, dequantScaled, dequantScaledLeft},
    .inverseTransform = {inverseDst4x4, inverseDct<4>, inverseDct<8>, inverseDct<16>, inverseDct<32>},
    .transformPass = {inverseDstPass4, inverseDctPass<4>, inverseDctPass<8>, inverseDctPass<16>,
                      inverseDctPass<32>},
    .filterIntraRefs = filterIntraRefs,
    .fillIntraRefs = fillIntraRefs,
    .interpLumaVInterToInter = interToInter<8>,
    .interpChromaVInterToInter = interToInter<4>,
    .copyBlock16 = copyBlock<uint16_t>,
    .predictPlanar16 = predictPlanar<uint16_t>,
    .predictAngular16 = predictAngular<uint16_t>,
    .predictDc16 = predictDc<uint16_t>,
    .gatherIntraRefs16 = gatherIntraRefs<uint16_t>,
    .gatherIntraRefsMasked16 = gatherIntraRefsMasked<uint16_t>,
    .copyBlockPadded16 = copyBlockPadded<uint16_t>,
    .addResidual16 = {addResidual16<4>, addResidual16<8>, addResidual16<16>, addResidual16<32>},
    .saoEdgeHorizontal16 = saoEdgeHorizontal<uint16_t>,
    .saoEdgeVertical16 = saoEdgeVertical<uint16_t>,
    .saoEdge135_16 = saoEdge135<uint16_t>,
    .saoEdge45_16 = saoEdge45<uint16_t>,
    .saoBand16 = saoBand<uint16_t>,
    .deblockLumaVertical4_16 = deblockLumaVertical16,
    .deblockLumaHorizontal4_16 = deblockLumaHorizontal16,
    .deblockLumaVertical16_16 = deblockLumaVerticalFour16,
    .deblockLumaHorizontal16_16 = deblockLumaHorizontalFour16,
    .deblockChromaVertical16 = deblockChromaVertical16,
    .deblockChromaHorizontal16 = deblockChromaHorizontal16,
    // Inter prediction, 16-bit samples. One luma horizontal kernel serves all
    // three bit-depth classes of each family.
    .averageBi16 = averageBi16,
    .fullSampleToInter16 = fullSampleToInter16,
    .interpLumaHToSamples16 = {interpToSamples16<8, false>, interpToSamples16<8, false>,
                               interpToSamples16<8, false>},
    .interpLumaHToInter16 = {interpToInter16<8, false>, interpToInter16<8, false>, interpToInter16<8, false>},
    .interpLumaVToSamples16 = interpToSamples16<8, true>,
    .interpLumaVInterToSamples16 = interToSamples16<8>,
    .interpLumaVToInter16 = interpToInter16<8, true>,
    .interpChromaHToSamples16 = interpToSamples16<4, false>,
    .interpChromaVToSamples16 = interpToSamples16<4, true>,
    .interpChromaHToInter16 = interpToInter16<4, false>,
    .interpChromaVInterToSamples16 = interToSamples16<4>,
    .interpChromaVToInter16 = interpToInter16<4, true>,
    .fullSampleToInterPadded16 = fullSampleToInterPadded16,
    .weightUniLumaH16 = weightUniDirection16<8, false>,
    .weightUniLumaV16 = weightUniDirection16<8, true>,
    .weightUniLumaHV16 = weightUniBoth16<8>,
    .weightUniChromaH16 = weightUniDirection16<4, false>,
    .weightUniChromaV16 = weightUniDirection16<4, true>,
    .weightUniChromaHV16 = weightUniBoth16<4>,
    .weightBi16 = weightBi16,
    .weightUni16 = weightUni16,
    .weightUniFullSample16 = weightUniFullSample16,
    .copyBlock8 = copyBlock<uint8_t>,
    .predictPlanar8 = predictPlanar<uint8_t>,
    .predictAngular8 = predictAngular<uint8_t>,
    .predictDc8 = predictDc<uint8_t>,
    .gatherIntraRefs8 = gatherIntraRefs<uint8_t>,
    .gatherIntraRefsMasked8 = gatherIntraRefsMasked<uint8_t>,
    .copyBlockPadded8 = copyBlockPadded<uint8_t>,
    .addResidual8 = {addResidual8<4>, addResidual8<8>, addResidual8<16>, addResidual8<32>},
    .saoEdgeHorizontal8 = saoEdgeHorizontal<uint8_t>,
    .saoEdgeVertical8 = saoEdgeVertical<uint8_t>,
    .saoEdge135_8 = saoEdge135<uint8_t>,
    .saoEdge45_8 = saoEdge45<uint8_t>,
    .saoBand8 = saoBand<uint8_t>,
    .deblockLumaVertical4_8 = deblockLumaVertical8,
    .deblockLumaHorizontal4_8 = deblockLumaHorizontal8,
    .deblockLumaVertical16_8 = deblockLumaVerticalFour8,
    .deblockLumaHorizontal16_8 = deblockLumaHorizontalFour8,
    .deblockChromaVertical8 = deblockChromaVertical8,
    .deblockChromaHorizontal8 = deblockChromaHorizontal8,
    // Inter prediction, 8-bit samples.
    .averageBi8 = averageBi8,
    .fullSampleToInter8 = fullSampleToInter8,
    .interpLumaHToSamples8 = interpToSamples8<8, false>,
    .interpLumaVToSamples8 = interpToSamples8<8, true>,
    .interpLumaHToInter8 = interpToInter8<8, false>,
    .interpLumaVToInter8 = interpToInter8<8, true>,
    .interpLumaVInterToSamples8 = interToSamples8<8>,
    .interpChromaHToSamples8 = interpToSamples8<4, false>,
    .interpChromaVToSamples8 = interpToSamples8<4, true>,
    .interpChromaHToInter8 = interpToInter8<4, false>,
    .interpChromaVToInter8 = interpToInter8<4, true>,
    .interpChromaVInterToSamples8 = interToSamples8<4>,
    .fullSampleToInterPadded8 = fullSampleToInterPadded8,
    .weightUniLumaH8 = weightUniDirection8<8, false>,
    .weightUniLumaV8 = weightUniDirection8<8, true>,
    .weightUniLumaHV8 = weightUniBoth8<8>,
    .weightUniChromaH8 = weightUniDirection8<4, false>,
    .weightUniChromaV8 = weightUniDirection8<4, true>,
    .weightUniChromaHV8 = weightUniBoth8<4>,
    .weightBi8 = weightBi8,
    .weightUni8 = weightUni8,
    .weightUniFullSample8 = weightUniFullSample8,
};

}  // namespace

// Hands out a reference to the one table, which has internal linkage, so other source files reach
// it through this call. The reference may be kept for the life of the process, and nothing has to
// be set up first, even in a static constructor. The caller must match the array index to the
// arguments, since the types cannot tell variants apart: dequantise[0] shifts the scale by its
// fifth argument and reads a single scale value, [1] adds that argument before shifting right, and
// [2] clamps to it, so a bound of 4 turns level 9 into 3. Both [1] and [2] read count factors.
const DspKernelTable& dspKernels() { return kPortableKernels; }

}  // namespace wqkhevc
