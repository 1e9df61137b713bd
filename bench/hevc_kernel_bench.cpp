// Speed of the HEVC decoder's portable kernels, one block size at a time:
//   build/release/bench/hevc-kernel-bench [MILLISECONDS_PER_KERNEL]
// Prints nanoseconds per block and million samples per second, the figures
// later kernel variants are compared with.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/kernels/intra_angles.h"
#include "hevc/kernels/kernel_slots.h"

namespace {

using wqkhevc::DspKernelTable;

double millisecondsPerKernel = 200;

// Runs `body` in rounds until the time budget is spent; reports per call.
void measure(const std::string& name, int samplesPerCall, const std::function<void()>& body) {
  using Clock = std::chrono::steady_clock;
  long calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < millisecondsPerKernel * 1e6) {
    // The clock is read once per 256 calls, so that reading it adds little to kernels of a few
    // nanoseconds; a run can overshoot the budget by up to one batch.
    for (int i = 0; i < 256; ++i) body();
    calls += 256;
    elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  }
  const double nsPerCall = elapsed / calls;
  // Samples per nanosecond times 1000 is million samples per second: 16 samples in 8 ns give 2000
  // MS/s.
  std::printf("%-34s %10.1f ns/block %10.1f MS/s\n", name.c_str(), nsPerCall, samplesPerCall * 1e3 / nsPerCall);
}

// Sparse levels as intra blocks tend to have: the low frequencies only.
std::vector<int16_t> typicalLevels(std::mt19937& rng, int size) {
  std::vector<int16_t> levels(size * size, 0);
  std::uniform_int_distribution<int> level(-40, 40);
  for (int y = 0; y < size / 2; ++y) {
    // Levels fill the triangle x + y < size / 2, at most 10 of the 64 for size 8. The division
    // binds before the shift, so at x + y = 3 the range is halved to -20..20.
    for (int x = 0; x + y < size / 2; ++x) levels[y * size + x] = static_cast<int16_t>(level(rng) >> (x + y) / 2);
  }
  return levels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) millisecondsPerKernel = std::atof(argv[1]);
  const DspKernelTable& t = wqkhevc::dspKernels();
  std::mt19937 rng(1);
  constexpr uint16_t kLevelScale = 51;

  for (int log2Size = 2; log2Size <= 5; ++log2Size) {
    const int n = 1 << log2Size;
    const std::string size = std::to_string(n) + "x" + std::to_string(n);
    const std::vector<int16_t> levels = typicalLevels(rng, n);
    std::vector<int16_t> work(levels), dequantised(n * n), residual(n * n);
    std::vector<uint8_t> picture8(n * 64, 128);
    std::vector<uint16_t> picture16(n * 64, 512);

    measure("dequantise flat " + size, n * n, [&] {
      // work is refilled so that each call starts from the same levels; the copy is part of the
      // measured time. The dequantised output feeds the transforms below, and their residual feeds
      // the add-residual kernels, so these measurements must stay in this order.
      work = levels;
      t.dequantise[0](dequantised.data(), work.data(), n * n, &kLevelScale, 4, log2Size - 1);
    });
    if (log2Size == 2) {
      measure("inverse DST " + size, n * n, [&] { t.inverseTransform[0](residual.data(), dequantised.data(), 0); });
      measure("transform skip " + size, n * n,
              [&] { t.transformSkip4x4(residual.data(), 4, dequantised.data(), 8); });
    }
    measure("inverse DCT " + size, n * n, [&] {
      wqkhevc::inverseTransformKernel(t, log2Size, wqkhevc::kNotIntraLuma)(residual.data(), dequantised.data(), 0);
    });
    measure("add residual 8-bit " + size, n * n, [&] {
      wqkhevc::addResidual8Kernel(t, log2Size)(picture8.data(), 64, picture8.data(), 64, residual.data());
    });
    measure("add residual 16-bit " + size, n * n, [&] {
      wqkhevc::addResidual16Kernel(t, log2Size)(picture16.data(), 64, picture16.data(), 64, residual.data(), 1023);
    });

    std::vector<uint8_t> neighbourhood(96 * 96);
    for (auto& s : neighbourhood) s = static_cast<uint8_t>(rng());
    // The block starts at row 1, column 1, so that the corner, the row above and the column to the
    // left exist. With n = 32 the 64 references each way end at index 64, inside the 96x96 area.
    const uint8_t* block = neighbourhood.data() + 1 * 96 + 1;
    // Four arrays of 128 entries share one store, each pointer set 40 in: small negative indices
    // stay in bounds, and 88 entries remain from index 0 for up to 64 references.
    std::vector<int16_t> store(4 * 128, 0);
    int16_t* left = store.data() + 40;
    int16_t* top = store.data() + 40 + 128;
    int16_t* leftOut = store.data() + 40 + 256;
    int16_t* topOut = store.data() + 40 + 384;
    t.gatherIntraRefs8(block, left, top, n, 96, 2 * n, 2 * n);
    measure("gather references 8-bit " + size, n * n, [&] { t.gatherIntraRefs8(block, left, top, n, 96, 2 * n, 2 * n); });
    measure("gather with mask 8-bit " + size, n * n,
            [&] { t.gatherIntraRefsMasked8(block, left, top, n, 96, 2 * n, 2 * n, 0b01110); });
    measure("filter references " + size, n * n,
            [&] { t.filterIntraRefs(left, top, leftOut, topOut, log2Size, 8, true); });
    std::vector<uint8_t> prediction(n * n);
    measure("planar 8-bit " + size, n * n, [&] { t.predictPlanar8(left, top, prediction.data(), n, log2Size); });
    measure("DC 8-bit " + size, n * n, [&] { t.predictDc8(left, top, prediction.data(), n, log2Size, true); });
    std::vector<int16_t> extendedStore(wqkhevc::kAngularReferenceRoom + 2 * n);
    int16_t* extended = extendedStore.data() + wqkhevc::kAngularReferenceRoom;
    // In HEVC these modes have the angles 32, 0, -32, -9 and 13, so positive, zero and negative
    // ones are all timed; 18 and 23 take the extension branch.
    for (int mode : {2, 10, 18, 23, 30}) {
      const int angle = wqkhevc::intraPredAngle(mode);
      const bool horizontal = mode < 18;
      measure("angular mode " + std::to_string(mode) + " 8-bit " + size, n * n, [&] {
        const int16_t* mainRef = horizontal ? left : top;
        const int16_t* side = horizontal ? top : left;
        // A negative angle reaches before the start of the main reference, so those entries are
        // projected from the side reference into extended; that work counts in the figure.
        if (angle < 0) {
          wqkhevc::extendAngularReference(mainRef, side, angle, wqkhevc::intraInverseAngle(mode), n, extended);
          mainRef = extended;
        }
        // HEVC leaves out the edge smoothing for 32x32 blocks, hence n < 32.
        t.predictAngular8(prediction.data(), n, mainRef, angle, n, horizontal, side, n < 32, 255);
      });
    }
  }

  // Loop filters: a 4-line luma segment and a 2-line chroma piece across a
  // mild step that the normal filter changes, and SAO over a 64x64 block of
  // a noisy ramp (the kernels read one sample around the block).
  {
    constexpr int kStride = 80;
    std::vector<uint8_t> plane8(kStride * kStride);
    std::vector<uint16_t> plane16(kStride * kStride);
    for (int y = 0; y < kStride; ++y) {
      for (int x = 0; x < kStride; ++x) {
        // Values run from 100 to 114: two steps of 6 plus noise of 0 to 2. The 16-bit plane holds
        // them times 4, 400 to 456, as 10-bit samples.
        const int v = 100 + (x >= 8 ? 6 : 0) + (y >= 8 ? 6 : 0) + static_cast<int>(rng() % 3);
        plane8[y * kStride + x] = static_cast<uint8_t>(v);
        plane16[y * kStride + x] = static_cast<uint16_t>(v * 4);
      }
    }
    uint8_t* q8 = plane8.data() + 8 * kStride + 8;
    uint16_t* q16 = plane16.data() + 8 * kStride + 8;
    measure("deblock luma vertical 8-bit", 4, [&] { t.deblockLumaVertical4_8(q8, kStride, 4, 1, 40); });
    measure("deblock luma horizontal 8-bit", 4, [&] { t.deblockLumaHorizontal4_8(q8, kStride, 4, 1, 40); });
    // The 16-bit thresholds follow the plane's scale: 4 and 40 become 16 and 160.
    measure("deblock luma vertical 16-bit", 4,
            [&] { t.deblockLumaVertical4_16(q16, kStride, 16, 1, 160, 1023); });
    measure("deblock luma horizontal 16-bit", 4,
            [&] { t.deblockLumaHorizontal4_16(q16, kStride, 16, 1, 160, 1023); });
    measure("deblock chroma vertical 8-bit", 4, [&] { t.deblockChromaVertical8(q8, q8 + 32, kStride, 2, 4, 4); });
    measure("deblock chroma vertical 16-bit", 4,
            [&] { t.deblockChromaVertical16(q16, q16 + 32, kStride, 2, 16, 16, 1023); });

    const int32_t edges[5] = {2, 1, 0, -1, -2};
    int32_t bands[32] = {};
    // Bands 12 to 15 get the offsets -2 to 1. SAO bands are 8 values wide at 8 bits and 32 at 10,
    // so the plane's initial 100 to 114 and 400 to 456 both fall in bands 12 to 14.
    for (int k = 0; k < 4; ++k) bands[(12 + k) % 32] = k - 2;
    // With 66 entries, above + 1 can be read from index -1 to 64, which covers the corners the
    // diagonal classes need beside a 64-wide row.
    uint8_t above8[66], left8[65], last8[64];
    uint16_t above16[66], left16[65], last16[64];
    for (int i = 0; i < 66; ++i) {
      above8[i] = static_cast<uint8_t>(100 + i % 3);
      above16[i] = static_cast<uint16_t>(400 + i % 3);
    }
    for (int i = 0; i < 65; ++i) {
      left8[i] = static_cast<uint8_t>(101 + i % 2);
      left16[i] = static_cast<uint16_t>(404 + i % 2);
    }
    // Starting at row and column 1, the 64x64 block ends at 64, so it has neighbours on every side
    // within the 80x80 plane.
    uint8_t* b8 = plane8.data() + kStride + 1;
    uint16_t* b16 = plane16.data() + kStride + 1;
    measure("SAO edge class 0, 64x64 8-bit", 4096,
            [&] { t.saoEdgeHorizontal8(b8, edges, 255, left8, 64, 64, kStride, last8); });
    measure("SAO edge class 1, 64x64 8-bit", 4096,
            [&] { t.saoEdgeVertical8(b8, edges, 255, above8 + 1, 64, 64, kStride, last8); });
    measure("SAO edge class 2, 64x64 8-bit", 4096,
            [&] { t.saoEdge135_8(b8, edges, 255, above8 + 1, left8, 64, 64, kStride, last8); });
    measure("SAO edge class 3, 64x64 8-bit", 4096,
            [&] { t.saoEdge45_8(b8, edges, 255, above8 + 1, left8, 64, 64, kStride, last8); });
    measure("SAO band, 64x64 8-bit", 4096, [&] { t.saoBand8(b8, bands, 8, 255, 64, 64, kStride, last8); });
    measure("SAO edge class 2, 64x64 16-bit", 4096,
            [&] { t.saoEdge135_16(b16, edges, 1023, above16 + 1, left16, 64, 64, kStride, last16); });
    measure("SAO band, 64x64 16-bit", 4096, [&] { t.saoBand16(b16, bands, 10, 1023, 64, 64, kStride, last16); });
  }
  return 0;
}
