// The intra kernels against the standard's equations: reference gathering
// with substitution for every availability mask and picture-edge count, the
// reference filter with and without strong smoothing, and planar, DC and
// every angular mode at every size, at 8, 10 and 12 bits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/kernels/intra_angles.h"
#include "hevc/tests/kernel_reference.h"

namespace wqkhevc {
namespace {

// Each test feeds random or hand-made neighbours to a kernel from the dispatch table and compares
// the result with the plain integer model in the reference namespace. KernelRefs carries the data
// between the two: the kernels work on int16_t arrays whose index -1 is the corner, the model on
// reference::Neighbours with the same indexing. Values that no kernel should overwrite surround
// the outputs, so a write past the end shows up as a mismatch. 8-bit runs use uint8_t samples and
// the deeper ones uint16_t, with member() choosing the matching kernel. The random generators have
// fixed seeds, so a failing case named by the trace comes back on the next run.
constexpr int kIntraBitDepths[] = {8, 10, 12};
// Negative, so it cannot equal a sample, which lies between 0 and 4095 at 12 bits.
constexpr int16_t kUntouched = -7777;

const DspKernelTable& intraTable() { return dspKernels(); }

// The 8-bit or the 16-bit member of a kernel family.
template <typename Sample, typename Eight, typename Sixteen>
auto member(Eight eight, Sixteen sixteen) {
  // The two kernel pointers have different types, so a plain if would give the auto return type
  // two conflicting deductions. The branch not taken is discarded at compile time.
  if constexpr (sizeof(Sample) == 1) {
    return eight;
  } else {
    return sixteen;
  }
}

// The kernels' reference arrays: index -1 the corner, with room before it.
struct KernelRefs {
  // Valid indices run from -32 to 64. The largest block, 32x32, fills -1 to 63, which leaves index
  // 64 as the guard that expectRefsEqual reads.
  static constexpr int kRoom = 32;
  std::vector<int16_t> leftStore = std::vector<int16_t>(kRoom + 65, kUntouched);
  std::vector<int16_t> topStore = std::vector<int16_t>(kRoom + 65, kUntouched);
  // Members are initialised in declaration order, so the stores have to stay above the pointers
  // into them.
  int16_t* left = leftStore.data() + kRoom;
  int16_t* top = topStore.data() + kRoom;

  KernelRefs() = default;
  // A copied object's pointers would still aim into the source's vectors.
  KernelRefs(const KernelRefs&) = delete;
  // Fills the corner and the 2 * size samples of each side. Entries outside that range keep
  // kUntouched from the member initialisers.
  explicit KernelRefs(const reference::Neighbours& p) {
    for (int i = -1; i < 2 * p.size; ++i) {
      left[i] = static_cast<int16_t>(p.atLeft(i));
      top[i] = static_cast<int16_t>(p.atTop(i));
    }
  }
};

// The corner is compared in both arrays, so a kernel has to write left[-1] as well as top[-1]. A
// failed ASSERT leaves just this helper; callers that loop must ask HasFatalFailure themselves.
void expectRefsEqual(const KernelRefs& got, const reference::Neighbours& want) {
  for (int i = -1; i < 2 * want.size; ++i) {
    ASSERT_EQ(got.left[i], want.atLeft(i)) << "left " << i;
    ASSERT_EQ(got.top[i], want.atTop(i)) << "top " << i;
  }
  // The guards next to the written range: for size 8 the kernel may fill -1 to 15, and index 16
  // must still hold the marker.
  EXPECT_EQ(got.top[-2], kUntouched);
  EXPECT_EQ(got.top[2 * want.size], kUntouched);
  EXPECT_EQ(got.left[2 * want.size], kUntouched);
}

reference::Neighbours randomNeighbours(std::mt19937& rng, int size, int bitDepth) {
  std::uniform_int_distribution<int> sample(0, (1 << bitDepth) - 1);
  reference::Neighbours p;
  p.size = size;
  p.left.resize(2 * size + 1);
  p.top.resize(2 * size + 1);
  for (int& v : p.left) v = sample(rng);
  for (int& v : p.top) v = sample(rng);
  // The corner is stored at the front of both vectors, and the two copies must agree because the
  // model and the kernels may read either.
  p.top[0] = p.left[0];
  return p;
}

// A picture that ends exactly `topCount` samples right of the block's left
// edge and `leftCount` rows below its top, so reads past either edge are
// caught; availability of the neighbour parts comes from the mask.
template <typename Sample>
void checkGather(std::mt19937& rng, int bitDepth, int size, int mask, int topCount, int leftCount) {
  SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << ", size " << size << ", mask " << mask
                                  << ", top count " << topCount << ", left count " << leftCount);
  // One column and one row are enough for the neighbours, so the block itself starts at (1, 1).
  const int x0 = 1, y0 = 1;
  const int width = x0 + topCount, height = y0 + leftCount;
  std::vector<Sample> picture(width * height);
  std::uniform_int_distribution<int> sample(0, (1 << bitDepth) - 1);
  for (Sample& s : picture) s = static_cast<Sample>(sample(rng));
  // Positions outside the picture give -1, which is no valid sample. If the expected side ever
  // used one, the comparison would fail instead of passing by chance.
  auto at = [&](int x, int y) { return x < width && y < height ? int{picture[y * width + x]} : -1; };

  // The model wants one scan of 4 * size + 1 samples: up the left side from the lowest below-left
  // sample, then the corner, then rightwards along the top.
  const int count = 4 * size + 1;
  std::vector<bool> available(count);
  std::vector<int> samples(count);
  for (int s = 0; s < count; ++s) {
    if (s < 2 * size) {
      const int y = 2 * size - 1 - s;
      // Bit 1 is the below-left part, 2 the left, 4 the corner, 8 the top and 16 the above-right.
      // A far part that is present still ends at the picture edge: with size 8 and leftCount 11,
      // rows 8 to 10 are available and 11 to 15 get substituted.
      available[s] = y < size ? (mask & 2) != 0 : (mask & 1) && y < leftCount;
      samples[s] = at(x0 - 1, y0 + y);
    } else if (s == 2 * size) {
      available[s] = (mask & 4) != 0;
      samples[s] = at(x0 - 1, y0 - 1);
    } else {
      // The first sample after the corner, s == 2 * size + 1, is x == 0.
      const int x = s - 2 * size - 1;
      available[s] = x < size ? (mask & 8) != 0 : (mask & 16) && x < topCount;
      samples[s] = at(x0 + x, y0 - 1);
    }
  }
  const reference::Neighbours want = reference::substitute(size, available, samples, bitDepth);

  // The kernels get the block's own top-left sample and reach the neighbours at negative offsets
  // from it.
  const Sample* block = picture.data() + y0 * width + x0;
  // With no neighbour present there is nothing to read from the picture, so the fill kernel takes
  // over and the masked kernel is not called with an empty mask.
  if (mask == 0) {
    KernelRefs refs;
    intraTable().fillIntraRefs(refs.left, refs.top, size, bitDepth);
    expectRefsEqual(refs, want);
    return;
  }
  // With all five parts present, two kernels apply. The unmasked one is checked here, then control
  // falls through so that the masked one must give the same answer from fresh arrays.
  if (mask == 31) {
    KernelRefs refs;
    const auto gather = member<Sample>(intraTable().gatherIntraRefs8, intraTable().gatherIntraRefs16);
    gather(block, refs.left, refs.top, size, width, topCount, leftCount);
    expectRefsEqual(refs, want);
  }
  KernelRefs refs;
  const auto masked = member<Sample>(intraTable().gatherIntraRefsMasked8, intraTable().gatherIntraRefsMasked16);
  masked(block, refs.left, refs.top, size, width, topCount, leftCount, mask);
  expectRefsEqual(refs, want);
}

TEST(IntraReferenceKernels, GatherAndSubstituteForEveryMaskAndPictureEdge) {
  std::mt19937 rng(17);
  for (int bitDepth : kIntraBitDepths) {
    for (int size = 4; size <= 32; size *= 2) {
      for (int mask = 0; mask < 32; ++mask) {
        // Counts up to the picture edge: a present far part has at least one
        // sample inside the picture.
        for (int topCount : {size, size + 1, size + size / 2, 2 * size, 2 * size + 5}) {
          // For size 8 the counts are 8, 11, 15 and 18. The last is more than the 16 samples a
          // side can hold, so the kernel has to stop at 2 * size and not at the count.
          for (int leftCount : {size, size + 3, 2 * size - 1, 2 * size + 2}) {
            if (((mask & 16) && topCount == size) || ((mask & 1) && leftCount == size)) continue;
            if (bitDepth == 8) {
              checkGather<uint8_t>(rng, bitDepth, size, mask, topCount, leftCount);
            } else {
              checkGather<uint16_t>(rng, bitDepth, size, mask, topCount, leftCount);
            }
            // The ASSERT fires inside a helper and does not end the test; without this return the
            // remaining combinations would go on reporting.
            if (testing::Test::HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

TEST(IntraReferenceKernels, FilterMatchesTheStandardForRandomNeighbours) {
  std::mt19937 rng(29);
  for (int bitDepth : kIntraBitDepths) {
    for (int log2Size = 2; log2Size <= 5; ++log2Size) {
      for (bool strong : {false, true}) {
        for (int trial = 0; trial < 30; ++trial) {
          SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << ", size " << (1 << log2Size)
                                          << (strong ? ", strong allowed" : "") << ", trial " << trial);
          reference::Neighbours p = randomNeighbours(rng, 1 << log2Size, bitDepth);
          // The output starts out as markers, so the far end samples, which the filter passes
          // through unchanged, must still be written. The strong flag must make no difference
          // below 32x32.
          KernelRefs in(p), out;
          intraTable().filterIntraRefs(in.left, in.top, out.left, out.top, log2Size, bitDepth, strong);
          const reference::Neighbours want = reference::filter(p, bitDepth, strong);
          expectRefsEqual(out, want);
        }
      }
    }
  }
}

// Smooth neighbours (straight lines from the corner) with one far sample
// pushed off the line by `bump`: strong smoothing holds while the bump stays
// below 1 << (BitDepth - 5).
TEST(IntraReferenceKernels, StrongSmoothingStopsAtTheFlatnessThreshold) {
  struct Case {
    int bitDepth;
    int bump;
    bool onLeft;
    bool strong;
  };
  // Each depth is tried one step inside the threshold and exactly on it: 8 at 8 bits, 32 at 10 and
  // 128 at 12. The comparison is strict, so the exact value already turns strong smoothing off.
  const Case cases[] = {
      {8, 7, true, true},     {8, 8, true, false},     {8, -7, false, true},   {8, -8, false, false},
      {10, 31, true, true},   {10, 32, false, false},  {12, 127, false, true}, {12, 128, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bit depth " << c.bitDepth << ", bump " << c.bump);
    reference::Neighbours p;
    p.size = 32;
    p.left.resize(65);
    p.top.resize(65);
    const int corner = 1 << (c.bitDepth - 1);
    for (int i = -1; i < 64; ++i) {
      // On a straight line, corner + far - 2 * middle is zero: at 8 bits the left side gives 128 +
      // 192 - 2 * 160. After the bump that sum is the bump itself.
      p.atLeft(i) = corner + (i + 1) * (1 << (c.bitDepth - 8));
      p.atTop(i) = corner - (i + 1) * (1 << (c.bitDepth - 8));
    }
    (c.onLeft ? p.atLeft(63) : p.atTop(63)) += c.bump;
    KernelRefs in(p), out;
    intraTable().filterIntraRefs(in.left, in.top, out.left, out.top, 5, c.bitDepth, true);
    const reference::Neighbours strongWant = reference::filter(p, c.bitDepth, true);
    const reference::Neighbours plainWant = reference::filter(p, c.bitDepth, false);
    expectRefsEqual(out, strongWant);
    // Checks that the model took the intended branch. On unbumped lines both filters return the
    // line unchanged and could not be told apart; the bump makes their results differ.
    EXPECT_EQ(c.strong, strongWant.left != plainWant.left || strongWant.top != plainWant.top);
  }
}

// Calls the predictor the way a decoder does: planar, DC with the edge
// filter for luma, angular with the main and side references, the projected
// extension for negative angles and the edge filter for luma below 32x32.
template <typename Sample>
void predictWithKernels(int mode, KernelRefs& refs, int log2Size, int cIdx, int bitDepth, Sample* dst, int stride) {
  const int size = 1 << log2Size;
  if (mode == 0) {
    const auto planar = member<Sample>(intraTable().predictPlanar8, intraTable().predictPlanar16);
    planar(refs.left, refs.top, dst, stride, log2Size);
    return;
  }
  if (mode == 1) {
    const auto dc = member<Sample>(intraTable().predictDc8, intraTable().predictDc16);
    // The flag says luma and nothing about size, so the kernel itself has to leave out the edge
    // filter at 32x32. The angular call below puts the size into its flag instead.
    dc(refs.left, refs.top, dst, stride, log2Size, cIdx == 0);
    return;
  }
  const bool horizontal = mode < 18;
  const int16_t* mainRef = horizontal ? refs.left : refs.top;
  const int16_t* side = horizontal ? refs.top : refs.left;
  const int angle = intraPredAngle(mode);
  // Declared outside the branch because mainRef may point into it until the angular kernel
  // returns.
  std::vector<int16_t> extendedStore(kAngularReferenceRoom + 2 * size, kUntouched);
  // Negative angles read the main reference before its corner. Those entries are projected from
  // the side reference into a separate buffer, which keeps the caller's arrays unchanged.
  if (angle < 0) {
    int16_t* extended = extendedStore.data() + kAngularReferenceRoom;
    extendAngularReference(mainRef, side, angle, intraInverseAngle(mode), size, extended);
    mainRef = extended;
  }
  const auto angular = member<Sample>(intraTable().predictAngular8, intraTable().predictAngular16);
  angular(dst, stride, mainRef, angle, size, horizontal, side, cIdx == 0 && size < 32, (1 << bitDepth) - 1);
}

template <typename Sample>
void checkPrediction(int mode, const reference::Neighbours& p, int log2Size, int cIdx, int bitDepth) {
  const int size = 1 << log2Size;
  // Three spare columns per row hold 77, and the comparison below expects them to be still 77
  // after the kernel has run.
  const int stride = size + 3;
  std::vector<Sample> dst(size * stride, static_cast<Sample>(77));
  KernelRefs refs(p);
  predictWithKernels(mode, refs, log2Size, cIdx, bitDepth, dst.data(), stride);
  const std::vector<int> want = reference::predict(mode, p, cIdx, bitDepth);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < stride; ++x) {
      ASSERT_EQ(int{dst[y * stride + x]}, x < size ? want[y * size + x] : 77) << "x " << x << ", y " << y;
    }
  }
}

TEST(IntraPredictionKernels, EveryModeAndSizeMatchesTheStandard) {
  std::mt19937 rng(31);
  for (int bitDepth : kIntraBitDepths) {
    for (int log2Size = 2; log2Size <= 5; ++log2Size) {
      for (int cIdx : {0, 1}) {
        for (int mode = 0; mode <= 34; ++mode) {
          for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << ", size " << (1 << log2Size)
                                            << ", cIdx " << cIdx << ", mode " << mode << ", trial " << trial);
            reference::Neighbours p = randomNeighbours(rng, 1 << log2Size, bitDepth);
            if (trial == 0) {
              // Extremes: the edge filters clip at both ends of the range.
              for (int i = 0; i < 2 * p.size; ++i) p.atLeft(i) = (i & 1) ? (1 << bitDepth) - 1 : 0;
              for (int i = 0; i < 2 * p.size; ++i) p.atTop(i) = (i & 2) ? (1 << bitDepth) - 1 : 0;
              p.atTop(-1) = p.atLeft(-1) = trial;
            }
            if (bitDepth == 8) {
              checkPrediction<uint8_t>(mode, p, log2Size, cIdx, bitDepth);
            } else {
              checkPrediction<uint16_t>(mode, p, log2Size, cIdx, bitDepth);
            }
            if (testing::Test::HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// A check that does not need the model. Mode 34 moves one whole sample per row with no fraction,
// so row 2, column 3 is top[6], which is 21. The largest stored value, 117, fits in 8 bits.
TEST(IntraPredictionKernels, DiagonalModeCopiesTheRowAboveShiftedByOnePerRow) {
  std::vector<int16_t> leftStore(40, 0), topStore(40);
  for (int i = 0; i < 40; ++i) topStore[i] = static_cast<int16_t>(i * 3);
  const int16_t* top = topStore.data() + 1;
  uint8_t dst[64];
  intraTable().predictAngular8(dst, 8, top, intraPredAngle(34), 8, false, leftStore.data() + 1, false, 255);
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(dst[j * 8 + i], top[j + 1 + i]);
  }
}

TEST(IntraAngles, ExtensionStaysInItsRoomAndKeepsTheCorner) {
  // The steepest negative angle on a 32x32 block projects 32 side samples;
  // the standard also sets one more below them. The store holds exactly the
  // room, so the sanitizer catches a write before it.
  for (int mode = 11; mode <= 25; ++mode) {
    for (int size = 4; size <= 32; size *= 2) {
      std::vector<int16_t> mainStore(2 * size + 1), sideStore(2 * size + 1);
      for (int i = 0; i <= 2 * size; ++i) {
        // Main samples start at 1000 and side samples at 2000, so a value in the result tells
        // which array it came from.
        mainStore[i] = static_cast<int16_t>(1000 + i);
        sideStore[i] = static_cast<int16_t>(2000 + i);
      }
      sideStore[0] = mainStore[0];
      std::vector<int16_t> extendedStore(kAngularReferenceRoom + size, kUntouched);
      int16_t* extended = extendedStore.data() + kAngularReferenceRoom;
      extendAngularReference(mainStore.data() + 1, sideStore.data() + 1, intraPredAngle(mode),
                             intraInverseAngle(mode), size, extended);
      EXPECT_EQ(extended[-1], mainStore[0]) << mode << " " << size;
      // For size 8 and angle -13 this is -104 >> 5 = -4, and entries -5 to -2 must come from the
      // side. For size 4 and angle -2 it is -1, so nothing is projected and all entries before the
      // corner stay untouched.
      const int reach = (size * intraPredAngle(mode)) >> 5;
      for (int k = -kAngularReferenceRoom; k < -1; ++k) {
        if (reach < -1 && k >= reach - 1) {
          EXPECT_GE(extended[k], 2000) << mode << " " << size << " " << k;
        } else {
          EXPECT_EQ(extended[k], kUntouched) << mode << " " << size << " " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace wqkhevc
