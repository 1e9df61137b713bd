// Sample adaptive offset over whole pictures against the standard's
// per-sample rule: random slices (with and without filtering across their
// borders, with and without SAO per component), tiles, merged parameters,
// offset scaling, and coding units SAO must leave alone (a record of a size
// no coding unit has ends them), over pictures whose size is no multiple of
// the CTB size. The CTUs are filtered in raster order, in a wavefront order
// where rows overlap, and with a thread per row held back only by the
// wavefront's rule (the thread sanitizer run checks it).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "hevc/filters/sao.h"
#include "hevc/tests/loop_filter_reference.h"

namespace wqkhevc {
namespace {

struct SaoConfig {
  int log2Ctb;
  int width;
  int height;
  int chromaFormat;
  int bitDepth;
};

struct Scene {
  LoopFilterPicture picture;
  SliceTable slices;
  std::vector<LoopFilterSlice> sliceList;
  std::vector<CtuSyntax> syntax;
  std::vector<CtuOwner> owners;
  std::vector<reference::Plane> deblocked;
};

Scene randomScene(std::mt19937& rng, const SaoConfig& c) {
  Scene s;
  LoopFilterPicture& p = s.picture;
  p.width = c.width;
  p.height = c.height;
  p.log2CtbSize = c.log2Ctb;
  p.ctbColumns = (c.width + p.ctbSize() - 1) >> c.log2Ctb;
  p.ctbRows = (c.height + p.ctbSize() - 1) >> c.log2Ctb;
  p.chromaFormat = c.chromaFormat;
  p.bitDepthLuma = p.bitDepthChroma = c.bitDepth;
  p.acrossTiles = rng() % 2 == 0;
  p.transquantBypassEnabled = rng() % 2 == 0;
  p.pcmLoopFilterDisabled = rng() % 2 == 0;
  if (c.bitDepth > 10) {
    p.saoOffsetScaleLuma = static_cast<int>(rng() % (c.bitDepth - 9));
    p.saoOffsetScaleChroma = static_cast<int>(rng() % (c.bitDepth - 9));
  }
  // Slices start at random CTUs in raster order; two tile columns when wide.
  const int n = p.ctbCount();
  s.syntax.resize(n);
  s.owners.resize(n);
  int sliceId = -1;
  uint32_t address = 0;
  for (int i = 0; i < n; ++i) {
    if (i == 0 || rng() % 4 == 0) {
      LoopFilterSlice slice;
      slice.valid = true;
      // Now and then a dependent segment: a new id within the same slice.
      if (i == 0 || rng() % 3 != 0) address = static_cast<uint32_t>(i);
      slice.sliceAddress = address;
      slice.acrossSlices = rng() % 2 == 0;
      slice.saoLuma = rng() % 5 != 0;
      slice.saoChroma = rng() % 5 != 0;
      if (sliceId >= 0 && s.sliceList.back().sliceAddress == address) slice = s.sliceList.back();
      s.sliceList.push_back(slice);
      s.slices.set(++sliceId, slice);
    }
    const int column = i % p.ctbColumns;
    s.owners[i] = CtuOwner{static_cast<int16_t>(sliceId),
                           static_cast<int16_t>(p.ctbColumns > 2 && column >= p.ctbColumns / 2 ? 1 : 0), 1, 0, 0};
  }
  const int range = (1 << (std::min(c.bitDepth, 10) - 5)) - 1;
  for (int i = 0; i < n; ++i) {
    CtuSyntax& syntax = s.syntax[i];
    SaoParams& sao = syntax.sao;
    sao = SaoParams{};
    const int x = i % p.ctbColumns;
    const bool leftSame = x > 0 && s.owners[i - 1].sliceId == s.owners[i].sliceId &&
                          s.owners[i - 1].tileId == s.owners[i].tileId;
    const bool upSame = i >= p.ctbColumns && s.owners[i - p.ctbColumns].sliceId == s.owners[i].sliceId &&
                        s.owners[i - p.ctbColumns].tileId == s.owners[i].tileId;
    if (leftSame && rng() % 4 == 0) {
      sao.merge = kSaoMergeLeft;
    } else if (upSame && rng() % 4 == 0) {
      sao.merge = kSaoMergeUp;
    }
    sao.typeLuma = static_cast<uint8_t>(rng() % 3);
    sao.typeChroma = static_cast<uint8_t>(rng() % 3);
    sao.eoClassLuma = static_cast<uint8_t>(rng() % 4);
    sao.eoClassChroma = static_cast<uint8_t>(rng() % 4);
    for (int comp = 0; comp < 3; ++comp) {
      sao.bandPosition[comp] = static_cast<uint8_t>(rng() % 32);
      const bool band = (comp == 0 ? sao.typeLuma : sao.typeChroma) == kSaoBand;
      for (int k = 0; k < 4; ++k) {
        const int magnitude = static_cast<int>(rng() % (range + 1));
        const int signed_ = band ? (rng() % 2 ? magnitude : -magnitude) : (k < 2 ? magnitude : -magnitude);
        sao.offset[comp][k] = static_cast<int8_t>(signed_);
      }
    }
    // Four coding units, some of them bypassed or PCM.
    const int half = p.log2CtbSize - 1;
    syntax.cuCount = 4;
    syntax.puCount = 4;
    for (int k = 0; k < 4; ++k) {
      CuRecord& cu = syntax.cu[k];
      cu = CuRecord{};
      cu.position = static_cast<uint32_t>((k & 1) << half) << 16 | static_cast<uint32_t>((k >> 1) << half);
      cu.log2Size = static_cast<uint8_t>(half);
      cu.predMode = kPredIntra;
      cu.flags = rng() % 6 == 0 ? kCuTransquantBypass : 0;
      syntax.pu[k] = PuRecord{};
      syntax.pu[k].flags = rng() % 6 == 0 ? kPuPcm : 0;
    }
  }
  // Smooth planes with noise, so that edge categories vary, and extremes to clip.
  const int maxValue = (1 << c.bitDepth) - 1;
  for (int comp = 0; comp < p.planes(); ++comp) {
    const int w = comp == 0 ? c.width : c.width >> p.chromaShiftX();
    const int h = comp == 0 ? c.height : c.height >> p.chromaShiftY();
    reference::Plane plane{w, h, std::vector<int>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y) {
      for (int xx = 0; xx < w; ++xx) {
        const int base = (xx * 7 + y * 3) % (maxValue + 1);
        plane.at(xx, y) = rng() % 50 == 0 ? (rng() % 2 ? maxValue : 0)
                                          : std::clamp(base + static_cast<int>(rng() % 5) - 2, 0, maxValue);
      }
    }
    s.deblocked.push_back(std::move(plane));
  }
  return s;
}

// The parameters as the syntax semantics give them.
std::vector<std::array<SaoCtuParams, 3>> expectedParams(const Scene& s) {
  const LoopFilterPicture& p = s.picture;
  std::vector<std::array<SaoCtuParams, 3>> out(p.ctbCount());
  for (int i = 0; i < p.ctbCount(); ++i) {
    const SaoParams& sao = s.syntax[i].sao;
    const LoopFilterSlice& slice = *s.slices.find(s.owners[i].sliceId);
    for (int comp = 0; comp < 3; ++comp) {
      SaoCtuParams q;
      if (sao.merge & kSaoMergeLeft) {
        q = out[i - 1][comp];
      } else if (sao.merge & kSaoMergeUp) {
        q = out[i - p.ctbColumns][comp];
      } else {
        const int type = comp == 0 ? sao.typeLuma : sao.typeChroma;
        const int scale = comp == 0 ? p.saoOffsetScaleLuma : p.saoOffsetScaleChroma;
        if (type != kSaoOff) {
          q.kind = static_cast<int8_t>(type == kSaoEdge ? (comp == 0 ? sao.eoClassLuma : sao.eoClassChroma)
                                                        : 4 + sao.bandPosition[comp]);
          for (int k = 0; k < 4; ++k) q.offset[k] = static_cast<int16_t>(sao.offset[comp][k] << scale);
        }
      }
      if (!(comp == 0 ? slice.saoLuma : slice.saoChroma)) q = SaoCtuParams{};
      out[i][comp] = q;
    }
  }
  return out;
}

// H.265 8.7.3 sample by sample.
reference::Plane referenceSao(const Scene& s, int comp, const std::vector<std::array<SaoCtuParams, 3>>& params) {
  const LoopFilterPicture& p = s.picture;
  const reference::Plane& in = s.deblocked[comp];
  reference::Plane out = in;
  const int sx = comp == 0 ? 0 : p.chromaShiftX(), sy = comp == 0 ? 0 : p.chromaShiftY();
  const int ctbW = p.ctbSize() >> sx, ctbH = p.ctbSize() >> sy;
  const int bitDepth = comp == 0 ? p.bitDepthLuma : p.bitDepthChroma;
  const auto ctuAt = [&](int x, int y) { return (y / ctbH) * p.ctbColumns + x / ctbW; };
  const auto keep = [&](int x, int y) {
    const int i = ctuAt(x, y);
    const int lx = (x % ctbW) << sx, ly = (y % ctbH) << sy;
    const int k = (lx >= p.ctbSize() / 2 ? 1 : 0) + (ly >= p.ctbSize() / 2 ? 2 : 0);
    return ((s.syntax[i].cu[k].flags & kCuTransquantBypass) && p.transquantBypassEnabled) ||
           ((s.syntax[i].pu[k].flags & kPuPcm) && p.pcmLoopFilterDisabled);
  };
  static constexpr int kH[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
  static constexpr int kV[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const int i = ctuAt(x, y);
      const SaoCtuParams& q = params[i][comp];
      if (q.kind == SaoCtuParams::kOff || keep(x, y)) continue;
      const std::array<int, 4> offsets = {q.offset[0], q.offset[1], q.offset[2], q.offset[3]};
      if (q.kind >= 4) {
        out.at(x, y) = reference::saoBandSample(in.at(x, y), q.kind - 4, offsets, bitDepth);
        continue;
      }
      bool skip = false;
      for (int k = 0; k < 2; ++k) {
        const int nx = x + kH[q.kind][k], ny = y + kV[q.kind][k];
        if (nx < 0 || ny < 0 || nx >= in.width || ny >= in.height) {
          skip = true;
          continue;
        }
        const int j = ctuAt(nx, ny);
        const LoopFilterSlice& mine = *s.slices.find(s.owners[i].sliceId);
        const LoopFilterSlice& theirs = *s.slices.find(s.owners[j].sliceId);
        if (mine.sliceAddress != theirs.sliceAddress) {
          // The slice later in decoding order decides.
          if (j < i && !mine.acrossSlices) skip = true;
          if (i < j && !theirs.acrossSlices) skip = true;
        }
        if (!p.acrossTiles && s.owners[i].tileId != s.owners[j].tileId) skip = true;
      }
      if (!skip) out.at(x, y) = reference::saoEdgeSample(in, x, y, q.kind, offsets, bitDepth);
    }
  }
  return out;
}

template <typename Sample>
void checkScene(const SaoConfig& c, int seed) {
  SCOPED_TRACE(testing::Message() << "CTB " << (1 << c.log2Ctb) << ", " << c.width << "x" << c.height << ", format "
                                  << c.chromaFormat << ", " << c.bitDepth << " bits, seed " << seed);
  std::mt19937 rng(seed);
  const Scene s = randomScene(rng, c);
  const LoopFilterPicture& p = s.picture;
  const auto params = expectedParams(s);
  enum Order { kRaster, kWavefront, kThreads };
  for (const Order order : {kRaster, kWavefront, kThreads}) {
    std::vector<std::vector<Sample>> samples;
    PicturePlanes planes;
    planes.eightBit = sizeof(Sample) == 1;
    for (size_t i = 0; i < s.deblocked.size(); ++i) {
      samples.emplace_back(s.deblocked[i].samples.begin(), s.deblocked[i].samples.end());
      planes.samples[i] = samples[i].data();
      planes.stride[i] = s.deblocked[i].width;
    }
    std::vector<SaoCtuParams[3]> derived(p.ctbCount());
    const SaoPictureRecords records{s.syntax.data(), s.owners.data(), derived.data()};
    if (order == kRaster) {
      saoPicture(p, s.slices, planes, records);
    } else if (order == kThreads) {
      // A thread per row, each CTU (x, y) waiting for (x + 1, y - 1).
      for (int comp = 0; comp < p.planes(); ++comp) {
        SaoPlane plane(p, s.slices, comp);
        std::vector<std::atomic<int>> done(p.ctbRows);
        const auto row = [&](int y) {
          SaoLine line;
          for (int x = 0; x < p.ctbColumns; ++x) {
            const int needed = std::min(x + 2, p.ctbColumns);
            while (y > 0 && done[y - 1].load(std::memory_order_acquire) < needed) std::this_thread::yield();
            plane.filterCtu(planes, records, line, x, y);
            done[y].store(x + 1, std::memory_order_release);
          }
        };
        std::vector<std::thread> threads;
        for (int y = 0; y < p.ctbRows; ++y) threads.emplace_back(row, y);
        for (std::thread& t : threads) t.join();
      }
    } else {
      // Row y at column t - 2y: (x, y) after (x + 1, y - 1), rows overlapping.
      for (int comp = 0; comp < p.planes(); ++comp) {
        SaoPlane plane(p, s.slices, comp);
        std::vector<SaoLine> lines(p.ctbRows);
        for (int t = 0; t < p.ctbColumns + 2 * p.ctbRows; ++t) {
          for (int y = 0; y < p.ctbRows; ++y) {
            const int x = t - 2 * y;
            if (x >= 0 && x < p.ctbColumns) plane.filterCtu(planes, records, lines[y], x, y);
          }
        }
      }
    }
    for (int comp = 0; comp < p.planes(); ++comp) {
      const reference::Plane want = referenceSao(s, comp, params);
      for (size_t n = 0; n < want.samples.size(); ++n) {
        ASSERT_EQ(samples[comp][n], want.samples[n])
            << "plane " << comp << " at " << n % want.width << ", " << n / want.width
            << (order == kRaster ? ", raster" : order == kWavefront ? ", wavefront" : ", threads");
      }
    }
  }
}

TEST(Sao, PicturesMatchThePerSampleRule) {
  const SaoConfig configs[] = {
      {4, 64, 48, 1, 8},  {5, 72, 40, 1, 8},   {6, 136, 72, 1, 8},  {4, 48, 40, 2, 10}, {5, 96, 64, 2, 10},
      {6, 128, 128, 1, 12}, {5, 88, 56, 1, 12}, {4, 40, 24, 0, 8},  {4, 24, 8, 1, 8},   {6, 72, 72, 2, 12},
  };
  int seed = 1;
  for (const SaoConfig& c : configs) {
    for (int round = 0; round < 6; ++round, ++seed) {
      if (c.bitDepth == 8) {
        checkScene<uint8_t>(c, seed);
      } else {
        checkScene<uint16_t>(c, seed);
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Sao, DiagonalCornersFollowTheirOwnNeighbours) {
  // 3x3 CTUs of 16: slice 0 is CTU 0, slice 1 CTUs 1 .. 6, slice 2 CTUs 7
  // and 8; slices 1 and 2 do not filter across their borders. Only the
  // middle CTU (16, 16) applies an edge offset; two of its corners are dips
  // that category 1 lifts by 5.
  // - class 135: the top-left corner looks at CTU 0 (unavailable) although
  //   the CTUs above and to the left are available: it stays.
  // - class 45: the bottom-left corner looks at CTU 6 (available) although
  //   the CTU below is not: it is lifted while the rest of the row stays.
  struct Case {
    int eoClass;
    int topLeft;
    int bottomLeft;
  };
  for (const Case c : {Case{2, 50, 50}, Case{3, 55, 55}}) {
    SCOPED_TRACE(testing::Message() << "class " << c.eoClass);
    Scene s;
    LoopFilterPicture& p = s.picture;
    p.width = p.height = 48;
    p.log2CtbSize = 4;
    p.ctbColumns = p.ctbRows = 3;
    p.chromaFormat = 0;
    for (int id = 0; id < 3; ++id) {
      LoopFilterSlice slice;
      slice.valid = true;
      slice.sliceAddress = static_cast<uint32_t>(id == 0 ? 0 : id == 1 ? 1 : 7);
      slice.acrossSlices = false;
      slice.saoLuma = true;
      s.slices.set(id, slice);
    }
    s.syntax.resize(9);
    s.owners.resize(9);
    for (int i = 0; i < 9; ++i) {
      s.owners[i] = CtuOwner{static_cast<int16_t>(i == 0 ? 0 : i < 7 ? 1 : 2), 0, 1, 0, 0};
      s.syntax[i].sao = SaoParams{};
    }
    SaoParams& sao = s.syntax[4].sao;
    sao.typeLuma = kSaoEdge;
    sao.eoClassLuma = static_cast<uint8_t>(c.eoClass);
    sao.offset[0][0] = 5;
    std::vector<uint8_t> samples(48 * 48, 100);
    samples[16 * 48 + 16] = 50;
    samples[31 * 48 + 16] = 50;
    samples[31 * 48 + 20] = 50;  // inside the bottom row: stays, the CTU below is unavailable
    PicturePlanes planes;
    planes.samples[0] = samples.data();
    planes.stride[0] = 48;
    std::vector<SaoCtuParams[3]> derived(9);
    saoPicture(p, s.slices, planes, SaoPictureRecords{s.syntax.data(), s.owners.data(), derived.data()});
    EXPECT_EQ(samples[16 * 48 + 16], c.topLeft);
    EXPECT_EQ(samples[31 * 48 + 16], c.bottomLeft);
    EXPECT_EQ(samples[31 * 48 + 20], 50);
  }
}

TEST(Sao, RecordOfNoCodingUnitSizeEndsTheUnitsSaoKeeps) {
  // One 16x16 CTU, all samples in band 12, which the CTU raises by 5. Three
  // transquant-bypassed units: the first (0, 0) is a real 8x8 one and keeps
  // its samples; the second (8, 0) has a size no coding unit has, so it and
  // the 8x8 unit after it (0, 8) are not units SAO leaves alone.
  for (const int log2Size : {35, 0, 2, 7, 255}) {
    SCOPED_TRACE(testing::Message() << "log2 size " << log2Size);
    LoopFilterPicture p;
    p.width = p.height = 16;
    p.log2CtbSize = 4;
    p.ctbColumns = p.ctbRows = 1;
    p.chromaFormat = 0;
    p.transquantBypassEnabled = true;
    SliceTable slices;
    LoopFilterSlice slice;
    slice.valid = true;
    slice.saoLuma = true;
    slices.set(0, slice);
    std::vector<CtuOwner> owners = {CtuOwner{0, 0, 1, 0, 0}};
    std::vector<CtuSyntax> syntax(1);
    CtuSyntax& s = syntax[0];
    s.sao = SaoParams{};
    s.sao.typeLuma = kSaoBand;
    s.sao.bandPosition[0] = 12;
    s.sao.offset[0][0] = 5;
    const int sizes[3] = {3, log2Size, 3};
    const uint32_t positions[3] = {0, 8u << 16, 8};
    s.cuCount = s.puCount = 3;
    for (int k = 0; k < 3; ++k) {
      s.cu[k] = CuRecord{};
      s.cu[k].position = positions[k];
      s.cu[k].log2Size = static_cast<uint8_t>(sizes[k]);
      s.cu[k].predMode = kPredIntra;
      s.cu[k].flags = kCuTransquantBypass;
      s.pu[k] = PuRecord{};
    }
    std::vector<uint8_t> samples(16 * 16, 100);
    PicturePlanes planes;
    planes.samples[0] = samples.data();
    planes.stride[0] = 16;
    std::vector<SaoCtuParams[3]> derived(1);
    saoPicture(p, slices, planes, SaoPictureRecords{syntax.data(), owners.data(), derived.data()});
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(samples[y * 16 + x], x < 8 && y < 8 ? 100 : 105) << "at " << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace wqkhevc
