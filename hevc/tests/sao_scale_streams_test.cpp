// SAO's offset scale from the PPS range extension, which x265 never writes:
// PCM pictures with SAO coded per CTU at 10, 12 and 14 bits, through the
// public decoder with worker threads off and on, against dec265 and against
// SAO derived here from its equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "hevc/tests/callback_log.h"
#include "hevc/tests/dec265_oracle.h"
#include "hevc/tests/decoder_feed.h"
#include "hevc/tests/sao_stream.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

// A picture's planes one after the other, as a YUV file holds them.
struct Yuv {
  std::vector<uint8_t> bytes;
  size_t lumaBytes = 0;  // where the chroma planes start
};

Yuv splitPlanes(std::vector<uint8_t> bytes, const SaoStreamConfig& c) {
  Yuv yuv;
  yuv.lumaBytes = static_cast<size_t>(c.width * c.height * (c.bitDepthLuma > 8 ? 2 : 1));
  yuv.bytes = std::move(bytes);
  return yuv;
}

Yuv decodeWithDec265(const Units& units, const SaoStreamConfig& c) {
  return splitPlanes(dec265Decode(units), c);
}

struct OurPictures {
  std::vector<Yuv> pictures;  // in output order
  std::vector<int> statuses;
};

// `late`: the queued work runs only when the ring is full and after the
// flush, so that pictures decode side by side on the worker threads.
OurPictures decodeWithOurs(const Units& units, const SaoStreamConfig& c, int threads, bool late = false) {
  OurPictures out;
  decodeAndInspect(units, settingsWithThreads(threads), late, [&](CallbackLog& log) {
    const std::vector<const tz7_Picture*> pictures = log.outputPictures();
    const std::vector<tz7_RecPictureInfo> infos = log.outputInfo();
    EXPECT_EQ(pictures.size(), infos.size());
    for (size_t i = 0; i < pictures.size() && i < infos.size(); ++i) {
      const tz7_Picture& p = *pictures[i];
      std::vector<uint8_t> bytes;
      for (int plane = 0; plane < (p.chroma_format == 0 ? 1 : 3); ++plane) {
        const int sampleBytes = plane == 0 ? p.luma_bytes : p.chroma_bytes;
        const int width = plane == 0 || c.chromaFormat == 3 ? p.width : p.width / 2;
        const int height = plane == 0 || c.chromaFormat != 1 ? p.height : p.height / 2;
        for (int y = 0; y < height; ++y) {
          const uint8_t* row = p.plane[plane] + static_cast<size_t>(y) * p.stride[plane] * sampleBytes;
          bytes.insert(bytes.end(), row, row + static_cast<size_t>(width) * sampleBytes);
        }
      }
      out.pictures.push_back(splitPlanes(std::move(bytes), c));
      out.statuses.push_back(infos[i].status);
    }
    for (const Notice& n : log.notices()) EXPECT_GE(n.code, 0) << n.text;
  });
  return out;
}

// The first sample where two decodings differ, plane and position named.
void expectSamePicture(const Yuv& actual, const Yuv& expected, const SaoStreamConfig& c) {
  ASSERT_EQ(actual.bytes.size(), expected.bytes.size()) << "bytes of the picture";
  for (size_t i = 0; i < actual.bytes.size(); ++i) {
    if (actual.bytes[i] == expected.bytes[i]) continue;
    const bool luma = i < actual.lumaBytes;
    const int sampleBytes = (luma ? c.bitDepthLuma : c.bitDepthChroma) > 8 ? 2 : 1;
    const size_t sample = (luma ? i : i - actual.lumaBytes) / static_cast<size_t>(sampleBytes);
    const auto value = [&](const Yuv& y) {
      const size_t at = i - i % static_cast<size_t>(sampleBytes);
      return sampleBytes == 2 ? y.bytes[at] | y.bytes[at + 1] << 8 : int{y.bytes[at]};
    };
    ADD_FAILURE() << (luma ? "luma" : "chroma") << " sample " << sample << " (byte " << i << "): " << value(actual)
                  << " instead of " << value(expected);
    return;
  }
}

bool planesDiffer(const Yuv& a, const Yuv& b, bool luma) {
  if (a.bytes.size() != b.bytes.size()) return true;
  const auto begin = luma ? 0 : static_cast<std::ptrdiff_t>(a.lumaBytes);
  const auto end = luma ? static_cast<std::ptrdiff_t>(a.lumaBytes) : static_cast<std::ptrdiff_t>(a.bytes.size());
  return !std::equal(a.bytes.begin() + begin, a.bytes.begin() + end, b.bytes.begin() + begin);
}

// The picture SAO makes of the PCM samples when nothing deblocks them,
// derived sample by sample from H.265's SAO equations: SaoOffsetVal is the
// coded offset shifted left by the component's log2_sao_offset_scale; band
// k + 1 of the four is band (k + sao_band_position) & 31, a band being
// 1 << (BitDepth - 5) sample values wide; an edge sample takes the offset of
// its category (local minimum, concave corner, convex corner, local
// maximum) unless a neighbour lies outside the picture.
Yuv expectedPicture(const SaoStreamConfig& c) {
  const int columns = c.width / 16;
  // Each CTB's own unit, merges followed.
  std::vector<SaoUnit> units = c.units;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].merge == SaoUnit::kMergeLeft) units[i] = units[i - 1];
    if (units[i].merge == SaoUnit::kMergeUp) units[i] = units[i - static_cast<size_t>(columns)];
  }
  Yuv yuv;
  for (int plane = 0; plane < (c.chromaFormat == 0 ? 1 : 3); ++plane) {
    const int sx = plane > 0 && c.chromaFormat != 3 ? 1 : 0;
    const int sy = plane > 0 && c.chromaFormat == 1 ? 1 : 0;
    const int width = c.width >> sx, height = c.height >> sy;
    const int ctbWidth = 16 >> sx, ctbHeight = 16 >> sy;
    const int bitDepth = plane == 0 ? c.bitDepthLuma : c.bitDepthChroma;
    const int pcmShift = bitDepth - (plane == 0 ? c.pcmBitDepthLuma : c.pcmBitDepthChroma);
    const int scale = plane == 0 ? c.log2SaoOffsetScaleLuma : c.log2SaoOffsetScaleChroma;
    const bool enabled = plane == 0 ? c.saoLuma : c.saoChroma;
    const auto rec = [&](int x, int y) { return saoPcmSample(c, plane, x, y) << pcmShift; };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const SaoUnit& u = units[static_cast<size_t>(y / ctbHeight * columns + x / ctbWidth)];
        const SaoUnit::Type type = enabled ? u.type[plane == 0 ? 0 : 1] : SaoUnit::kOff;
        int value = rec(x, y);
        int offsetVal[5] = {0, 0, 0, 0, 0};
        int category = 0;
        if (type == SaoUnit::kBand) {
          for (int k = 0; k < 4; ++k) offsetVal[k + 1] = u.offset[plane][k] * (1 << scale);
          const int band = value >> (bitDepth - 5);
          for (int k = 0; k < 4; ++k) {
            if (((k + u.bandPosition[plane]) & 31) == band) category = k + 1;
          }
        } else if (type == SaoUnit::kEdge) {
          for (int k = 0; k < 4; ++k) offsetVal[k + 1] = (k < 2 ? 1 : -1) * std::abs(u.offset[plane][k]) * (1 << scale);
          static constexpr int kHPos[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
          static constexpr int kVPos[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
          const int eoClass = u.eoClass[plane == 0 ? 0 : 1];
          const int ax = x + kHPos[eoClass][0], ay = y + kVPos[eoClass][0];
          const int bx = x + kHPos[eoClass][1], by = y + kVPos[eoClass][1];
          if (ax >= 0 && ay >= 0 && bx >= 0 && by >= 0 && ax < width && bx < width && ay < height && by < height) {
            const int edgeIdx = 2 + sign(value - rec(ax, ay)) + sign(value - rec(bx, by));
            category = edgeIdx <= 2 ? (edgeIdx == 2 ? 0 : edgeIdx + 1) : edgeIdx;
          }
        }
        value = std::clamp(value + offsetVal[category], 0, (1 << bitDepth) - 1);
        if (bitDepth > 8) {
          yuv.bytes.push_back(static_cast<uint8_t>(value & 0xff));
          yuv.bytes.push_back(static_cast<uint8_t>(value >> 8));
        } else {
          yuv.bytes.push_back(static_cast<uint8_t>(value));
        }
      }
    }
    if (plane == 0) yuv.lumaBytes = yuv.bytes.size();
  }
  return yuv;
}

struct Case {
  std::string name;
  SaoStreamConfig config;
  unsigned seed;
};

SaoStreamConfig config(int width, int height, int chromaFormat, int bitDepth, int scaleLuma, int scaleChroma) {
  SaoStreamConfig c;
  c.width = width;
  c.height = height;
  c.chromaFormat = chromaFormat;
  c.bitDepthLuma = c.bitDepthChroma = bitDepth;
  c.pcmBitDepthLuma = c.pcmBitDepthChroma = bitDepth;
  c.log2SaoOffsetScaleLuma = scaleLuma;
  c.log2SaoOffsetScaleChroma = scaleChroma;
  return c;
}

std::vector<Case> scaleCases() {
  std::vector<Case> cases = {
      {"12-bit 4:2:0, luma scale 2, chroma scale 1", config(64, 48, 1, 12, 2, 1), 1},
      {"12-bit 4:2:0, luma scale 0, chroma scale 2", config(64, 48, 1, 12, 0, 2), 2},
      {"12-bit 4:2:2, luma scale 1, chroma scale 2", config(48, 48, 2, 12, 1, 2), 3},
      {"12-bit 4:0:0, luma scale 2", config(64, 32, 0, 12, 2, 0), 4},
      {"12-bit, scale 0 in the range extension", config(64, 48, 1, 12, 0, 0), 5},
      {"10-bit, scale 0 as the bit depth bounds it", config(64, 48, 1, 10, 0, 0), 6},
      // Offsets scaled past a byte.
      {"14-bit 4:2:0, luma scale 4, chroma scale 3", config(64, 48, 1, 14, 4, 3), 12},
      {"14-bit 4:2:2, luma scale 3, chroma scale 4", config(48, 32, 2, 14, 3, 4), 13},
  };
  Case deblocked{"12-bit 4:2:0, scales 2 and 2 after deblocking", config(64, 48, 1, 12, 2, 2), 7};
  deblocked.config.deblocking = true;
  cases.push_back(deblocked);
  Case lumaOnly{"12-bit, SAO on luma only, scale 2", config(48, 48, 1, 12, 2, 2), 8};
  lumaOnly.config.saoChroma = false;
  cases.push_back(lumaOnly);
  Case chromaOnly{"12-bit 4:2:2, SAO on chroma only, scale 2", config(48, 32, 2, 12, 2, 2), 9};
  chromaOnly.config.saoLuma = false;
  cases.push_back(chromaOnly);
  // Each component's bit depth sets its own band width and bound of scale.
  Case mixedDepth{"luma 12 bits scale 2, chroma 10 bits scale 0", config(64, 48, 1, 12, 2, 0), 10};
  mixedDepth.config.bitDepthChroma = mixedDepth.config.pcmBitDepthChroma = 10;
  cases.push_back(mixedDepth);
  Case shallowPcm{"12-bit with 8- and 9-bit PCM samples, scales 2 and 1", config(64, 48, 1, 12, 2, 1), 11};
  shallowPcm.config.pcmBitDepthLuma = 8;
  shallowPcm.config.pcmBitDepthChroma = 9;
  cases.push_back(shallowPcm);
  for (Case& c : cases) c.config.units = mixedSaoUnits(c.config, c.seed);
  return cases;
}

// dec265 up to 12 bits. Above them this dec265 leaves samples in a band
// offset's bands as they are, at every scale, and takes edge offsets scaled
// past 127 as if they wrapped in a byte, so there the equations alone decide;
// below, both oracles must agree first.
Yuv reference(const SaoStreamConfig& c) {
  if (c.bitDepthLuma > 12 || c.bitDepthChroma > 12) return expectedPicture(c);
  const Yuv decoded = decodeWithDec265(saoStream(c), c);
  if (!c.deblocking) {
    SCOPED_TRACE("dec265 against the equations");
    expectSamePicture(decoded, expectedPicture(c), c);
  }
  return decoded;
}

TEST(SaoOffsetScale, PicturesMatchDec265AndTheEquations) {
  for (const Case& c : scaleCases()) {
    SCOPED_TRACE(c.name);
    const Yuv expected = reference(c.config);
    ASSERT_FALSE(expected.bytes.empty());
    // The comparison proves something only where the scale changes the
    // reference: the same picture unscaled differs in each scaled plane.
    SaoStreamConfig unscaled = c.config;
    unscaled.log2SaoOffsetScaleLuma = unscaled.log2SaoOffsetScaleChroma = 0;
    const Yuv plain = reference(unscaled);
    EXPECT_EQ(planesDiffer(expected, plain, true), c.config.log2SaoOffsetScaleLuma > 0 && c.config.saoLuma);
    if (c.config.chromaFormat != 0) {
      EXPECT_EQ(planesDiffer(expected, plain, false), c.config.log2SaoOffsetScaleChroma > 0 && c.config.saoChroma);
    }
    const Units units = saoStream(c.config);
    for (const int threads : {0, 3}) {
      SCOPED_TRACE("worker threads " + std::to_string(threads));
      const OurPictures ours = decodeWithOurs(units, c.config, threads);
      ASSERT_EQ(ours.pictures.size(), 1u);
      EXPECT_EQ(ours.statuses[0], HEVC_PICTURE_HASH_OFF);
      expectSamePicture(ours.pictures[0], expected, c.config);
    }
  }
}

// The same PPS sent again with other scales between pictures: each picture
// keeps the scales it was decoded with, also while the next ones are parsed
// and filtered beside it.
TEST(SaoOffsetScale, EachPictureKeepsTheScalesOfItsPps) {
  const int scales[][2] = {{2, 1}, {0, 2}, {1, 0}, {2, 2}};
  std::vector<SaoStreamConfig> configs;
  std::vector<Yuv> expected;
  Units units;
  for (unsigned k = 0; k < std::size(scales); ++k) {
    SaoStreamConfig c = config(64, 48, 1, 12, scales[k][0], scales[k][1]);
    c.units = mixedSaoUnits(c, 30 + k);
    const Units picture = saoStream(c);
    units.insert(units.end(), picture.begin(), picture.end());
    configs.push_back(c);
    expected.push_back(reference(c));
  }
  for (const bool late : {false, true}) {
    for (const int threads : {0, 3}) {
      SCOPED_TRACE(std::string(late ? "late" : "eager") + " work, worker threads " + std::to_string(threads));
      const OurPictures ours = decodeWithOurs(units, configs[0], threads, late);
      ASSERT_EQ(ours.pictures.size(), configs.size());
      for (size_t k = 0; k < configs.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_EQ(ours.statuses[k], HEVC_PICTURE_HASH_OFF);
        expectSamePicture(ours.pictures[k], expected[k], configs[k]);
      }
    }
  }
}

}  // namespace
}  // namespace hevc_test
