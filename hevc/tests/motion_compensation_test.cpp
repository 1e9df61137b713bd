// Motion-compensated prediction of whole PUs against the standard's
// equations over reference planes with clamped coordinates: uni and bi,
// default and explicit weights, 4:0:0, 4:2:0 and 4:2:2 at 8, 10 and 12 bits,
// with vectors inside, across the edge and far outside small and tiny
// pictures. The reference planes sit in a margin of sentinel samples with
// no rows above or below them, so that a read outside the picture either
// changes the result or trips the sanitizer.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "hevc/inter/motion_compensation.h"
#include "hevc/tests/inter_reference.h"

namespace wqkhevc {
namespace {

// chromaFormat is 0 for luma only, 1 for chroma halved both ways and 2 for chroma halved across
// only. The helpers below halve the chroma width for every nonzero value, so a full-width chroma
// format would need changes in each of them.
struct Format {
  int chromaFormat;
  int bitDepthY;
  int bitDepthC;
};

// Holds each reference plane twice: as padded samples for the code under test and as a plain list
// of ints for the reference equations. fill() writes both from the same draw, so they agree sample
// for sample.
template <typename Sample>
struct McPlane {
  static constexpr int kMargin = 5;
  int width = 0, height = 0, stride = 0;
  std::unique_ptr<Sample[]> store;
  reference::Plane model;

  void fill(std::mt19937& rng, int w, int h, int bitDepth) {
    width = w;
    height = h;
    stride = w + 2 * kMargin;
    // The sentinel is the largest sample value, and real samples are drawn from 0 to one below it.
    // At 8 bits the margin holds 255 and the picture 0 to 254, so no picture sample can pass for
    // margin.
    const int sentinel = (1 << bitDepth) - 1;
    store = std::make_unique<Sample[]>(static_cast<size_t>(stride) * h);
    std::fill(store.get(), store.get() + static_cast<size_t>(stride) * h, static_cast<Sample>(sentinel));
    model = {w, h, {}};
    std::uniform_int_distribution<int> sample(0, sentinel - 1);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Samples are appended in raster order, which makes model.samples a w-wide array without
        // margins, while the stored copy steps by stride.
        const int v = sample(rng);
        model.samples.push_back(v);
        origin()[y * stride + x] = static_cast<Sample>(v);
      }
    }
  }
  Sample* origin() const { return store.get() + kMargin; }
};

template <typename Sample>
struct McPicture {
  Format format;
  McPlane<Sample> planes[3];

  McPicture(std::mt19937& rng, const Format& f, int w, int h) : format(f) {
    planes[0].fill(rng, w, h, f.bitDepthY);
    if (f.chromaFormat != 0) {
      // Only format 1 halves the height: a 96x72 picture has 48x36 chroma in 4:2:0 and 48x72 in
      // 4:2:2.
      const int cw = w >> 1, ch = f.chromaFormat == 1 ? h >> 1 : h;
      planes[1].fill(rng, cw, ch, f.bitDepthC);
      planes[2].fill(rng, cw, ch, f.bitDepthC);
    }
  }
  PlaneSet<Sample> set() const {
    return {planes[0].origin(), format.chromaFormat ? planes[1].origin() : nullptr,
            format.chromaFormat ? planes[2].origin() : nullptr, static_cast<uint16_t>(planes[0].stride),
            static_cast<uint16_t>(planes[1].stride), format.chromaFormat};
  }
};

// The target: a picture-sized buffer with its own strides.
template <typename Sample>
struct Target {
  int lumaStride, chromaStride;
  std::vector<Sample> y, cb, cr;
  // The chroma planes get the full luma height, which 4:2:2 needs and 4:2:0 only half uses. All
  // samples start at zero, so a block that was never written can be told from a predicted one.
  Target(int w, int h) : lumaStride(w + 9), chromaStride(w / 2 + 3) {
    y.assign(static_cast<size_t>(lumaStride) * h, 0);
    cb.assign(static_cast<size_t>(chromaStride) * h, 0);
    cr.assign(static_cast<size_t>(chromaStride) * h, 0);
  }
};

// The defaults stand for a factor of one, 128 / 128, with no offset. They stay in place for a list
// the PU does not use.
struct ListWeight {
  int weight = 128, offset = 0;  // weight on 128, offset at the bit depth
};

// The expected prediction of one plane of a PU.
std::vector<int> expectedPlane(const reference::Plane* refs[2], const uint32_t mv[2], const ListWeight weights[2],
                               bool weighted, int x, int y, int w, int h, int sx, int sy, bool luma, int bitDepth) {
  // Each used list yields one unrounded intermediate per sample; the weighting step further down
  // rounds and clips them. A null entry in refs marks an unused list, and its vector in p stays
  // empty.
  std::vector<int64_t> p[2];
  int used = 0;
  for (int list = 0; list < 2; ++list) {
    if (!refs[list]) continue;
    // (x, y) is the PU's luma position.
    const int xQ = 4 * x + mvX(mv[list]), yQ = 4 * y + mvY(mv[list]);
    // Vectors count quarter luma samples, so a halved axis has eighth-sample steps. With x = 8, a
    // vector of 5 and sx = 1, xQ is 37, giving chroma column 37 >> 3 = 4 and fraction 37 & 7 = 5.
    // The shift rounds down for negative positions too: xQ = -1 in luma is column -1 with fraction
    // 3.
    const int xInt = xQ >> (2 + sx), yInt = yQ >> (2 + sy);
    int xFrac = xQ & ((4 << sx) - 1), yFrac = yQ & ((4 << sy) - 1);
    if (!luma) {
      // The chroma fraction is expressed in eighths on both axes. An axis that is not halved, as
      // the vertical one in 4:2:2, has a quarter fraction of 0 to 3, which is doubled here; a
      // halved axis is left as it is.
      xFrac <<= 1 - sx;
      yFrac <<= 1 - sy;
    }
    p[list] = reference::interpolate(*refs[list], xInt, yInt, xFrac, yFrac, w, h, luma, bitDepth);
    ++used;
  }
  std::vector<int> out(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out.size(); ++i) {
    if (used == 2) {
      out[i] = weighted ? reference::explicitBi(p[0][i], p[1][i], weights[0].weight, weights[1].weight,
                                                weights[0].offset, weights[1].offset, 7, bitDepth)
                        : reference::defaultBi(p[0][i], p[1][i], bitDepth);
    } else {
      // At least one list must be in use, since with both null this would select list 1 and index
      // an empty vector. checkRandomPus makes sure of that before it calls.
      const int list = refs[0] ? 0 : 1;
      out[i] = weighted ? reference::explicitUni(p[list][i], weights[list].weight, weights[list].offset, 7, bitDepth)
                        : reference::defaultUni(p[list][i], bitDepth);
    }
  }
  return out;
}

constexpr int kSizes[] = {4, 8, 12, 16, 24, 32, 48, 64};

// Predicts puCount random PUs and compares every plane with expectedPlane. All randomness comes
// from one generator, so adding, removing or moving a draw changes every later PU of the same
// seed.
template <typename Sample>
void checkRandomPus(const Format& f, int width, int height, bool weighted, int puCount, uint32_t seed) {
  std::mt19937 rng(seed);
  const McPicture<Sample> refs[2] = {McPicture<Sample>(rng, f, width, height),
                                     McPicture<Sample>(rng, f, width, height)};
  WqkRefData<Sample> mc;
  mc.setGeometry(width, height, f.bitDepthY, f.bitDepthC, f.chromaFormat);
  PredWeightTable table{};
  std::uniform_int_distribution<int> delta(-128, 127), pickSize(0, 7), pick(0, 5);
  for (int list = 0; list < 2; ++list) {
    for (PredWeight& e : table.list[list]) {
      // Denominators 0 to 7 scaled to 128, offsets at the bit depth.
      const int d = pick(rng);
      // A weight with denominator 1 << d is brought to the common denominator 128. With d = 5 and
      // a delta of -10 it is (32 - 10) << 2 = 88, and 88 / 128 equals 22 / 32. The largest result,
      // at d = 0, is (1 + 127) << 7 = 16384, which still fits int16_t.
      e.luma_weight = static_cast<int16_t>(((1 << d) + delta(rng)) << (7 - d));
      e.cb_weight = static_cast<int16_t>(((1 << d) + delta(rng)) << (7 - d));
      e.cr_weight = static_cast<int16_t>(((1 << d) + delta(rng)) << (7 - d));
      e.luma_offset = static_cast<int16_t>(delta(rng) << (f.bitDepthY - 8));
      e.cb_offset = static_cast<int16_t>(delta(rng) << (f.bitDepthC - 8));
      e.cr_offset = static_cast<int16_t>(delta(rng) << (f.bitDepthC - 8));
    }
  }
  mc.startSlice(weighted ? &table : nullptr);
  // Two entries per list; entry 1 of list 1 is entry 0's picture, so that
  // equal blocks from both lists occur.
  mc.addReference(0, refs[0].set());
  mc.addReference(0, refs[1].set());
  mc.addReference(1, refs[1].set());
  mc.addReference(1, refs[0].set());

  for (int n = 0; n < puCount; ++n) {
    const int w = kSizes[pickSize(rng)], h = kSizes[pickSize(rng)];
    if ((f.chromaFormat != 0 && (w < 4 || h < 4)) || w > width + 64 || h > height + 64) continue;
    // PUs lie on a 4-sample grid.
    const int x = std::uniform_int_distribution<int>(0, std::max(0, width - w))(rng) & ~3;
    const int y = std::uniform_int_distribution<int>(0, std::max(0, height - h))(rng) & ~3;
    PuMotion motion;
    for (int list = 0; list < 2; ++list) {
      // One draw sets the reach of both components: 0 takes the whole 16-bit range, 1 up to 80
      // samples more than the picture size either way, and the other four values at most 16
      // samples.
      const int kind = pick(rng);
      auto component = [&](int extent) {
        if (kind == 0) return std::uniform_int_distribution<int>(-32768, 32767)(rng);  // anywhere
        if (kind == 1) return std::uniform_int_distribution<int>(-4 * (extent + 80), 4 * (extent + 80))(rng);
        return std::uniform_int_distribution<int>(-64, 64)(rng);
      };
      motion.mv[list] = packMv(component(width), component(height));
      motion.refIdx[list] = std::uniform_int_distribution<int>(-1, 1)(rng);
    }
    if (n % 7 == 0) {  // both lists the same block
      // Entry 0 of list 0 and entry 1 of list 1 are both refs[0], so with equal vectors the two
      // blocks are identical. In weighted runs their table entries are still drawn separately.
      motion.mv[1] = motion.mv[0];
      motion.refIdx[0] = 0;
      motion.refIdx[1] = 1;
    }
    // A PU without any list has no expected value, so one list is switched on: list 0 for even n,
    // list 1 for odd n.
    if (motion.refIdx[0] < 0 && motion.refIdx[1] < 0) motion.refIdx[n & 1] = 0;

    // The extra 64 samples each way hold PUs that overhang a small picture: a 64x64 PU at (0, 0)
    // of an 8x8 picture needs 64 columns and gets 72.
    Target<Sample> target(width + 64, height + 64);
    // The pointers already stand at the PU's top-left sample, while the packed position passed to
    // predictPu says where the PU lies in the reference. The chroma row is halved for 4:2:0 only.
    const PlaneSet<Sample> at{target.y.data() + y * target.lumaStride + x,
                              target.cb.data() + (y >> (f.chromaFormat == 1)) * target.chromaStride + (x >> 1),
                              target.cr.data() + (y >> (f.chromaFormat == 1)) * target.chromaStride + (x >> 1),
                              static_cast<uint16_t>(target.lumaStride), static_cast<uint16_t>(target.chromaStride),
                              f.chromaFormat};
    mc.predictPu(motion, packPositionAndSize(x, y, w, h), at);

    const int planes = f.chromaFormat == 0 ? 1 : 3;
    for (int c = 0; c < planes; ++c) {
      const int sx = c == 0 ? 0 : 1, sy = c == 0 ? 0 : f.chromaFormat == 1;
      const reference::Plane* models[2] = {nullptr, nullptr};
      ListWeight weights[2];
      for (int list = 0; list < 2; ++list) {
        const int r = motion.refIdx[list];
        if (r < 0) continue;
        // List 1 was filled in reverse order, so its entry r is refs[1 - r]. This must follow the
        // addReference calls above, or the expectation would come from the wrong picture.
        const int picture = list == 0 ? r : 1 - r;
        models[list] = &refs[picture].planes[c].model;
        const PredWeight& e = table.list[list][r];
        weights[list] = c == 0 ? ListWeight{e.luma_weight, e.luma_offset}
                               : c == 1 ? ListWeight{e.cb_weight, e.cb_offset} : ListWeight{e.cr_weight, e.cr_offset};
      }
      const int bd = c == 0 ? f.bitDepthY : f.bitDepthC;
      const int pw = w >> sx, ph = h >> sy;
      const auto want = expectedPlane(models, motion.mv, weights, weighted, x, y, pw, ph, sx, sy, c == 0,
                                      bd);
      const Sample* got = c == 0 ? at.y : c == 1 ? at.cb : at.cr;
      const int stride = c == 0 ? at.lumaStride : at.chromaStride;
      for (int yy = 0; yy < ph; ++yy) {
        for (int xx = 0; xx < pw; ++xx) {
          ASSERT_EQ(got[yy * stride + xx], want[yy * pw + xx])
              << "plane " << c << " sample " << xx << "," << yy << " of PU " << n << " at " << x << "," << y << " "
              << w << "x" << h << " mv0 " << mvX(motion.mv[0]) << "," << mvY(motion.mv[0]) << " ref "
              << motion.refIdx[0] << " mv1 " << mvX(motion.mv[1]) << "," << mvY(motion.mv[1]) << " ref "
              << motion.refIdx[1];
        }
      }
    }
  }
}

struct Case {
  Format format;
  int width, height;
};

// One sample type holds all planes of a picture and is chosen by the luma depth, so a case with
// 8-bit luma needs 8-bit chroma as well. The 10/12 entry covers differing depths within uint16_t.
const Case kCases[] = {
    {{1, 8, 8}, 96, 72},  {{1, 10, 10}, 96, 72}, {{1, 12, 12}, 96, 72}, {{2, 8, 8}, 96, 72},
    {{2, 10, 12}, 96, 72}, {{0, 8, 8}, 96, 72},  {{0, 12, 12}, 96, 72},
    // Pictures smaller than a block with its filter reach: windows overhang
    // both ends.
    {{1, 8, 8}, 8, 8},    {{2, 10, 10}, 16, 8},  {{1, 12, 12}, 24, 16},
};

TEST(MotionCompensation, MatchesTheStandardWithClampedReferencesEverywhere) {
  uint32_t seed = 1;
  for (const Case& c : kCases) {
    for (bool weighted : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << c.format.chromaFormat << " bits " << c.format.bitDepthY << "/"
                                      << c.format.bitDepthC << " picture " << c.width << "x" << c.height
                                      << (weighted ? " weighted" : ""));
      if (c.format.bitDepthY == 8) {
        checkRandomPus<uint8_t>(c.format, c.width, c.height, weighted, 150, seed++);
      } else {
        checkRandomPus<uint16_t>(c.format, c.width, c.height, weighted, 150, seed++);
      }
      // A failed ASSERT_EQ only leaves checkRandomPus, so the test has to stop itself here or it
      // would go on to the remaining cases.
      if (HasFatalFailure()) return;
    }
  }
}

// A picture padded explicitly with its edge samples predicts the same as the
// unpadded one does through clamping; a vector 1000 samples out gives the
// same as one just outside.
TEST(MotionCompensation, ClampingEqualsAnExplicitlyPaddedPicture) {
  constexpr int kPad = 80, w = 40, h = 24;
  std::mt19937 rng(99);
  const Format f{1, 8, 8};
  const McPicture<uint8_t> small(rng, f, w, h);
  // The padded copy: every plane grown by kPad (kPad / 2 for chroma) on each
  // side, filled at the clamped coordinates.
  McPicture<uint8_t> padded(rng, f, w + 2 * kPad, h + 2 * kPad);
  for (int c = 0; c < 3; ++c) {
    const int s = c == 0 ? 0 : 1, pad = kPad >> s;
    McPlane<uint8_t>& p = padded.planes[c];
    // Only the stored samples are overwritten; padded's model keeps its random values and does not
    // describe this picture. The comparison below therefore sets one prediction against the other
    // and never consults that model.
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.origin()[y * p.stride + x] =
          static_cast<uint8_t>(small.planes[c].model.at(x - pad, y - pad));
  }
  WqkRefData<uint8_t> mcSmall, mcPadded;
  mcSmall.setGeometry(w, h, 8, 8, 1);
  mcPadded.setGeometry(w + 2 * kPad, h + 2 * kPad, 8, 8, 1);
  mcSmall.startSlice(nullptr);
  mcPadded.startSlice(nullptr);
  mcSmall.addReference(0, small.set());
  mcPadded.addReference(0, padded.set());
  // Vectors reach 70 samples, which with the 8-tap filter's 3 samples before and 4 after stays
  // within the 80 of padding. Chroma moves 35 samples at most, against 40. So the padded picture
  // is never read past its edge and its result does not depend on clamping.
  std::uniform_int_distribution<int> mv(-4 * 70, 4 * 70);
  for (int n = 0; n < 200; ++n) {
    // The first five sizes are combined in all 25 ways, and 24 is the tallest that fits h.
    // Positions are rounded down to even so that chroma starts on a whole sample: n = 7 gives a
    // 12x8 PU with x = 56 % 29 = 27, made 26.
    const int bw = kSizes[n % 5], bh = kSizes[(n / 5) % 5];
    const int x = (n * 8) % (w - bw + 1) / 2 * 2, y = (n * 4) % (h - bh + 1) / 2 * 2;
    PuMotion motion;
    motion.refIdx[0] = 0;
    motion.mv[0] = packMv(mv(rng), mv(rng));
    Target<uint8_t> a(w, h), b(w, h);
    // Both results go to the start of their buffers whatever the PU's position, so whole buffers
    // can be compared although the positions differ by kPad. That also exposes a stray write
    // outside the block made by only one of the two.
    auto at = [&](Target<uint8_t>& t) {
      return PlaneSet<uint8_t>{t.y.data(), t.cb.data(), t.cr.data(), static_cast<uint16_t>(t.lumaStride),
                               static_cast<uint16_t>(t.chromaStride), 1};
    };
    mcSmall.predictPu(motion, packPositionAndSize(x, y, bw, bh), at(a));
    mcPadded.predictPu(motion, packPositionAndSize(x + kPad, y + kPad, bw, bh), at(b));
    ASSERT_EQ(a.y, b.y) << "PU " << n;
    ASSERT_EQ(a.cb, b.cb) << "PU " << n;
    ASSERT_EQ(a.cr, b.cr) << "PU " << n;
  }
  // 1000 samples left and above equals just outside the corner.
  PuMotion far, near;
  far.refIdx[0] = near.refIdx[0] = 0;
  far.mv[0] = packMv(-4000 + 1, -4000 + 2);
  // With the PU at (8, 8) the luma block starts at 32 - 79 = -47 quarter samples, column -12 with
  // fraction 1. Its last column is -5, and the filter reaches 4 further to -1, still left of the
  // picture; the rows work out alike. Both vectors have the same fractions, so just the distance
  // differs.
  near.mv[0] = packMv(-4 * 20 + 1, -4 * 20 + 2);
  Target<uint8_t> a(w, h), b(w, h);
  PlaneSet<uint8_t> ta{a.y.data(), a.cb.data(), a.cr.data(), static_cast<uint16_t>(a.lumaStride),
                       static_cast<uint16_t>(a.chromaStride), 1};
  PlaneSet<uint8_t> tb{b.y.data(), b.cb.data(), b.cr.data(), static_cast<uint16_t>(b.lumaStride),
                       static_cast<uint16_t>(b.chromaStride), 1};
  mcSmall.predictPu(far, packPositionAndSize(8, 8, 8, 8), ta);
  mcSmall.predictPu(near, packPositionAndSize(8, 8, 8, 8), tb);
  EXPECT_EQ(a.y, b.y);
  // Every sample read clamps to the corner, and the interpolation filter has unit gain, so a
  // constant area comes out as the corner sample itself.
  EXPECT_EQ(a.y[0], small.planes[0].model.at(0, 0));
}

TEST(MotionCompensation, UnusableListsPredictNothing) {
  std::mt19937 rng(5);
  const Format f{1, 8, 8};
  const McPicture<uint8_t> ref(rng, f, 32, 32);
  WqkRefData<uint8_t> mc;
  mc.setGeometry(32, 32, 8, 8, 1);
  mc.startSlice(nullptr);
  mc.addReference(0, ref.set());
  Target<uint8_t> t(32, 32);
  const PlaneSet<uint8_t> at{t.y.data(), t.cb.data(), t.cr.data(), static_cast<uint16_t>(t.lumaStride),
                             static_cast<uint16_t>(t.chromaStride), 1};
  PuMotion motion;
  motion.refIdx[0] = 1;  // beyond the one reference added
  // List 0 holds entry 0 only, so index 1 names no picture and the target must keep its zeros.
  mc.predictPu(motion, packPositionAndSize(0, 0, 8, 8), at);
  motion.refIdx[0] = 0;
  mc.predictPu(motion, packPositionAndSize(0, 0, 128, 8), at);  // larger than any PU
  // One check after both calls covers them together, because either one writing luma would replace
  // zeros with random reference samples.
  EXPECT_EQ(t.y, std::vector<uint8_t>(t.y.size(), 0));
}

}  // namespace
}  // namespace wqkhevc
