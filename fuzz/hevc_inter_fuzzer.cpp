// Motion-compensated prediction of PUs whose geometry, vectors, reference
// indices, weights and reference samples all come from the input: tiny and
// odd-sized pictures, vectors anywhere in the int16 range. Every prediction
// must equal the standard's equations over references with clamped
// coordinates, and no read may leave a reference plane (the sanitizers
// watch planes allocated to their exact size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hevc/inter/motion_compensation.h"
#include "hevc/tests/inter_reference.h"

namespace {

using namespace wqkhevc;

// Reads the input front to back and gives zeros once it is used up, so a short input still yields
// a complete set of parameters.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int word() { return static_cast<int16_t>(byte() | byte() << 8); }
  bool done() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Holds the same samples twice: in the decoder's sample type for the code under test, and as ints
// for the reference model.
template <typename Sample>
struct Plane {
  std::unique_ptr<Sample[]> samples;
  reference::Plane model;
  void fill(Input& in, int w, int h, int bitDepth) {
    samples = std::make_unique<Sample[]>(static_cast<size_t>(w) * h);
    model = {w, h, std::vector<int>(static_cast<size_t>(w) * h)};
    uint32_t state = static_cast<uint32_t>(in.byte()) * 2654435761u + 1;
    for (int i = 0; i < w * h; ++i) {
      state = state * 1664525u + 1013904223u;
      // One input byte seeds the whole plane. The lowest 8 bits of the state are dropped because
      // they repeat with short periods in such a generator. Seed byte 0 at 8 bits gives 89 as the
      // first sample.
      model.samples[i] = static_cast<int>(state >> 8) & ((1 << bitDepth) - 1);
      samples[i] = static_cast<Sample>(model.samples[i]);
    }
  }
};

constexpr int kSizes[] = {4, 8, 12, 16, 24, 32, 48, 64};

template <typename Sample>
void run(Input& in, int chromaFormat, int bitDepth) {
  const int width = 1 + in.byte() % 96, height = 1 + in.byte() % 96;
  const int sx = chromaFormat ? 1 : 0, sy = chromaFormat == 1 ? 1 : 0;
  // A picture one sample wide or high can have no chroma samples after halving: 1 >> 1 is 0.
  if ((width >> sx) == 0 || (height >> sy) == 0) return;
  const int planes = chromaFormat ? 3 : 1;
  Plane<Sample> refs[2][3];
  PlaneSet<Sample> sets[2];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < planes; ++c) refs[r][c].fill(in, c ? width >> sx : width, c ? height >> sy : height, bitDepth);
    sets[r] = {refs[r][0].samples.get(), chromaFormat ? refs[r][1].samples.get() : nullptr,
               chromaFormat ? refs[r][2].samples.get() : nullptr, static_cast<uint16_t>(width),
               static_cast<uint16_t>(width >> sx), chromaFormat};
  }
  PredWeightTable weights{};
  const bool weighted = in.byte() & 1;
  for (int list = 0; list < 2; ++list) {
    for (int r = 0; r < 2; ++r) {
      PredWeight& e = weights.list[list][r];
      const int d = in.byte() % 8;
      // Builds the weight from a denominator of 2^d and a signed delta, then scales it to a
      // denominator of 128. With d = 5 and delta 3, (32 + 3) << 2 = 140, where 128 is neutral. The
      // extremes, -16256 and 16384, fit in int16.
      auto weight = [&] { return static_cast<int16_t>(((1 << d) + static_cast<int8_t>(in.byte())) << (7 - d)); };
      // Offsets are in 8-bit units and grow with the depth: -3 becomes -12 at 10 bits.
      auto offset = [&] { return static_cast<int16_t>(static_cast<int8_t>(in.byte()) * (1 << (bitDepth - 8))); };
      e.luma_weight = weight();
      e.luma_offset = offset();
      e.cb_weight = weight();
      e.cb_offset = offset();
      e.cr_weight = weight();
      e.cr_offset = offset();
    }
  }
  WqkRefData<Sample> mc;
  mc.setGeometry(width, height, bitDepth, bitDepth, chromaFormat);
  // The table is filled even when unused, so the flag does not change how later input bytes are
  // read.
  mc.startSlice(weighted ? &weights : nullptr);
  // List 1 holds the two pictures in reverse order. Equal indices in both lists therefore name
  // different pictures, and unequal ones the same picture. The check below relies on this order.
  mc.addReference(0, sets[0]);
  mc.addReference(0, sets[1]);
  mc.addReference(1, sets[1]);
  mc.addReference(1, sets[0]);

  for (int pu = 0; pu < 8 && !in.done(); ++pu) {
    const int w = kSizes[in.byte() % 8], h = kSizes[in.byte() % 8];
    const int x = (in.byte() % 96) & ~3, y = (in.byte() % 96) & ~3;
    PuMotion motion;
    for (int list = 0; list < 2; ++list) {
      motion.mv[list] = packMv(in.word(), in.word());
      // Gives -1, 0 or 1, where -1 leaves the list unused. A PU that uses neither list has no
      // prediction to compare and is skipped.
      motion.refIdx[list] = in.byte() % 3 - 1;
    }
    if (motion.refIdx[0] < 0 && motion.refIdx[1] < 0) continue;
    // The luma target ends exactly at the PU's last column and row. The chroma targets get the
    // same size, which is more than they need.
    const int tw = x + w, th = y + h;
    std::vector<Sample> target[3];
    for (int c = 0; c < planes; ++c) target[c].assign(static_cast<size_t>(tw) * th, 0);
    // Points at the PU's top left sample in each plane. For x = 8, y = 4, w = 16 in 4:2:0, luma
    // starts at 4 * 24 + 8 = 104 and chroma at 2 * 12 + 4 = 28.
    const PlaneSet<Sample> at{target[0].data() + y * tw + x,
                              chromaFormat ? target[1].data() + (y >> sy) * (tw >> sx) + (x >> sx) : nullptr,
                              chromaFormat ? target[2].data() + (y >> sy) * (tw >> sx) + (x >> sx) : nullptr,
                              static_cast<uint16_t>(tw), static_cast<uint16_t>(tw >> sx), chromaFormat};
    mc.predictPu(motion, packPositionAndSize(x, y, w, h), at);

    for (int c = 0; c < planes; ++c) {
      const int csx = c ? sx : 0, csy = c ? sy : 0, pw = w >> csx, ph = h >> csy;
      std::vector<int64_t> p[2];
      int used = 0;
      int weight[2] = {128, 128}, offset[2] = {0, 0};
      for (int list = 0; list < 2; ++list) {
        const int r = motion.refIdx[list];
        if (r < 0) continue;
        const int picture = list == 0 ? r : 1 - r;
        // Positions are in quarter luma samples. With x = 8 and a vector of -3, xQ is 29: luma
        // sample 7 and 1/4, or halved chroma sample 3 and 5/8. For negative positions the shift
        // rounds down and the mask keeps the fraction positive.
        const int xQ = 4 * x + mvX(motion.mv[list]), yQ = 4 * y + mvY(motion.mv[list]);
        int xFrac = xQ & ((4 << csx) - 1), yFrac = yQ & ((4 << csy) - 1);
        if (c) {
          // Chroma fractions count in eighths. A halved direction already has three fraction bits,
          // while a full-size one, such as 4:2:2 vertically, has two and is doubled.
          xFrac <<= 1 - csx;
          yFrac <<= 1 - csy;
        }
        p[list] = reference::interpolate(refs[picture][c].model, xQ >> (2 + csx), yQ >> (2 + csy), xFrac, yFrac, pw,
                                         ph, c == 0, bitDepth);
        const PredWeight& e = weights.list[list][r];
        weight[list] = c == 0 ? e.luma_weight : c == 1 ? e.cb_weight : e.cr_weight;
        offset[list] = c == 0 ? e.luma_offset : c == 1 ? e.cb_offset : e.cr_offset;
        ++used;
      }
      const int stride = c ? tw >> sx : tw;
      const Sample* got = c == 0 ? at.y : c == 1 ? at.cb : at.cr;
      for (int yy = 0; yy < ph; ++yy) {
        for (int xx = 0; xx < pw; ++xx) {
          const size_t i = static_cast<size_t>(yy) * pw + xx;
          int want;
          if (used == 2) {
            // The 7 is the log2 of the denominator to which all weights were scaled above.
            want = weighted ? reference::explicitBi(p[0][i], p[1][i], weight[0], weight[1], offset[0], offset[1], 7,
                                                    bitDepth)
                            : reference::defaultBi(p[0][i], p[1][i], bitDepth);
          } else {
            // With one list in use, only that list's samples, weight and offset were filled in.
            const int l = motion.refIdx[0] >= 0 ? 0 : 1;
            want = weighted ? reference::explicitUni(p[l][i], weight[l], offset[l], 7, bitDepth)
                            : reference::defaultUni(p[l][i], bitDepth);
          }
          if (got[yy * stride + xx] != want) std::abort();
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int chromaFormat = in.byte() % 3;
  static constexpr int kDepths[] = {8, 9, 10, 11, 12};
  const int bitDepth = kDepths[in.byte() % 5];
  // Samples of 8 bits are stored in bytes, and deeper ones in 16-bit words.
  if (bitDepth == 8) {
    run<uint8_t>(in, chromaFormat, bitDepth);
  } else {
    run<uint16_t>(in, chromaFormat, bitDepth);
  }
  return 0;
}
