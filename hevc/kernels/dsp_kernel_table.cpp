#include "hevc/kernels/dsp_kernel_table.h"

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
    .copyBlock16 = copyBlock<uint16_t>,
    .predictPlanar16 = predictPlanar<uint16_t>,
    .predictAngular16 = predictAngular<uint16_t>,
    .predictDc16 = predictDc<uint16_t>,
    .gatherIntraRefs16 = gatherIntraRefs<uint16_t>,
    .gatherIntraRefsMasked16 = gatherIntraRefsMasked<uint16_t>,
    .addResidual16 = {addResidual16<4>, addResidual16<8>, addResidual16<16>, addResidual16<32>},
    .copyBlock8 = copyBlock<uint8_t>,
    .predictPlanar8 = predictPlanar<uint8_t>,
    .predictAngular8 = predictAngular<uint8_t>,
    .predictDc8 = predictDc<uint8_t>,
    .gatherIntraRefs8 = gatherIntraRefs<uint8_t>,
    .gatherIntraRefsMasked8 = gatherIntraRefsMasked<uint8_t>,
    .addResidual8 = {addResidual8<4>, addResidual8<8>, addResidual8<16>, addResidual8<32>},
};

}  // namespace

const DspKernelTable& dspKernels() { return kPortableKernels; }

}  // namespace wqkhevc
