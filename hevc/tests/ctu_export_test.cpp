// The CTU-data export through the public decoder: x265 streams made here,
// decoded with the export on, against what the entropy walker reads from
// the same stream (CU, PU and TU records per CTU) and, for the residuals,
// against the decoded pictures themselves (the prediction under a coded
// residual must be a sample value) and against the coded levels of
// lossless streams (their residual is the levels, placed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hevc/decoder/ctu_export.h"
#include "hevc/entropy/ctu_records.h"
#include "hevc/slice/ctu_storage.h"
#include "hevc/tests/bit_writer.h"
#include "hevc/tests/callback_log.h"
#include "hevc/tests/decoder_feed.h"
#include "hevc/tests/entropy_walk.h"
#include "hevc/tests/x265_recon.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

using wqkhevc::CtuSyntax;

// What the walker read of one CTU: its records and its nonzero levels per
// plane, sorted.
struct WalkedCtu {
  // Filled whole from the walker's visit. expectSameRecords compares selected fields of it, not
  // its raw bytes.
  CtuSyntax record;
  bool saoCoded;  // its slice codes SAO parameters for both luma and chroma
  // Luma, Cb, Cr. A plane the stream does not have stays empty.
  std::vector<int16_t> levels[3];
};

// Per picture in decode order, per CTB raster index.
using WalkedPictures = std::vector<std::map<int, WalkedCtu>>;

// Sorting throws positions away, so two arrays compare equal when they hold the same nonzero
// values in any arrangement. {0, 3, -1, 0, 3} gives {-1, 3, 3}. This lets levels in the walker's
// order be compared with residuals laid out in rows of fixed stride.
std::vector<int16_t> sortedNonzero(const int16_t* values, size_t count) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < count; ++i) {
    if (values[i] != 0) out.push_back(values[i]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

WalkedPictures walk(const std::vector<uint8_t>& stream) {
  WalkedPictures pictures;
  EntropyWalker walker;
  // Each picture opens a new entry, and onCtu writes into the last one, so this must run before
  // the picture's first CTU arrives.
  walker.onPicture = [&](const tz7_Sps&, const tz7_Pps&, const SliceHeader&) { pictures.emplace_back(); };
  walker.onCtu = [&](const CtuVisit& v) {
    const size_t area = size_t{1} << (2 * v.sps.log2_ctb);
    // Separately coded colour planes count as monochrome here, so no chroma levels are read for
    // them.
    const int format = (v.sps.flags & TZ7_SPS_SEPARATE_COLOUR_PLANE) ? 0 : v.sps.chroma_format_idc;
    // Chroma entries per plane. For a 64x64 CTB the area is 4096, which gives 1024 in 4:2:0, 2048
    // in 4:2:2 and 4096 in 4:4:4.
    const size_t chroma = format == 0 ? 0 : format == 1 ? area / 4 : format == 2 ? area / 2 : area;
    // Rounded up, so a partial CTB at the right edge has its own column: width 176 with 32x32 CTBs
    // gives (176 + 31) >> 5 = 6. The export's CTU index is built on the same count.
    const int columns = (v.sps.width + (1 << v.sps.log2_ctb) - 1) >> v.sps.log2_ctb;
    WalkedCtu& ctu = pictures.back()[v.ctbY * columns + v.ctbX];
    ctu.record = v.record;
    // The comparison looks at luma and chroma together, so a slice with SAO on for one of them
    // alone is left out of it.
    ctu.saoCoded = (v.slice.flags & TZ7_SLICE_SAO_LUMA) && (v.slice.flags & TZ7_SLICE_SAO_CHROMA);
    int16_t* planes[3] = {v.levels.luma, v.levels.cb, v.levels.cr};
    for (int c = 0; c < 3; ++c) {
      const size_t n = c == 0 ? area : chroma;
      if (planes[c] == nullptr || n == 0) continue;
      ctu.levels[c] = sortedNonzero(planes[c], n);
      // The levels are cleared once copied, so a buffer used again for a later CTU brings nothing
      // over from this one.
      std::fill_n(planes[c], n, int16_t{0});
    }
  };
  walker.putStream(stream);
  walker.finish();
  // front() is evaluated only when the expectation fails, and then the list has an entry.
  EXPECT_TRUE(walker.failures.empty()) << walker.failures.front();
  return pictures;
}

// One output picture with a copy of its export, taken while it was held.
struct Exported {
  // Its ctu_export pointer outlives the picture's release, so later checks must read `bytes` and
  // `header` instead.
  tz7_RecPictureInfo info;
  bool hadExport = false;
  // Stays all zero, with `bytes` empty, when the picture had no export.
  tz7_CtuExportHeader header{};
  std::vector<uint8_t> bytes;
  int width = 0;
  int height = 0;
  int chromaFormat = 0;
  int sampleBytes = 1;
  // Packed without stride: the sample at (x, y) is entry y * width + x of its plane. The signed
  // 32-bit type leaves room to subtract a residual.
  std::vector<int32_t> planes[3];  // samples, width by height (chroma by its size)
};

// Runs the whole stream through one decoder and returns the pictures in the log's output order.
// Everything is copied while the pictures are held, since the release and close at the end give
// the decoder's memory back. A failed open yields an empty result, which the callers' size
// assertions then catch.
std::vector<Exported> decodeWithExport(const std::vector<uint8_t>& stream, uint32_t flags, int threads = 0) {
  std::vector<Exported> out;
  CallbackLog log;
  HevcDecSettings s = settingsWithThreads(threads);
  s.flags = flags;
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  EXPECT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  if (decoder == nullptr) return out;
  feedAndDrain(decoder, log, splitAnnexB(stream), true);
  const std::vector<const tz7_Picture*> pictures = log.outputPictures();
  const std::vector<tz7_RecPictureInfo> infos = log.outputInfo();
  EXPECT_EQ(pictures.size(), infos.size());
  // Bounded by both lists, so a size mismatch reported just above does not turn into a read past
  // the shorter one.
  for (size_t i = 0; i < pictures.size() && i < infos.size(); ++i) {
    const tz7_Picture& p = *pictures[i];
    Exported e;
    e.info = infos[i];
    e.width = p.width;
    e.height = p.height;
    e.chromaFormat = p.chroma_format;
    e.sampleBytes = p.luma_bytes;
    for (int plane = 0; plane < (p.chroma_format == 0 ? 1 : 3); ++plane) {
      // Half width fits both 4:2:0 and 4:2:2, the chroma formats encoded here. They differ in
      // height: a 144x112 picture has 72x56 chroma in 4:2:0 and 72x112 in 4:2:2.
      const int w = plane == 0 ? p.width : p.width / 2;
      const int h = plane == 0 || p.chroma_format == 2 ? p.height : p.height / 2;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // The stride counts samples, so the whole offset is multiplied by the bytes per sample.
          // Chroma uses the luma sample size too.
          const uint8_t* at = p.plane[plane] + (static_cast<size_t>(y) * p.stride[plane] + x) * p.luma_bytes;
          // Two-byte samples are stored low byte first.
          e.planes[plane].push_back(p.luma_bytes == 1 ? at[0] : at[0] | at[1] << 8);
        }
      }
    }
    if (infos[i].ctu_export != nullptr) {
      e.hadExport = true;
      // The header is copied first because its size field says how many bytes the whole export
      // takes.
      std::memcpy(&e.header, infos[i].ctu_export, sizeof e.header);
      const auto* bytes = static_cast<const uint8_t*>(infos[i].ctu_export);
      e.bytes.assign(bytes, bytes + e.header.size);
    }
    out.push_back(std::move(e));
  }
  // All samples and pictures the log holds go back before the close. The block count after it then
  // shows whether anything stayed allocated.
  for (const auto& sent : log.sentSamples()) hevc_dec_release_sample(decoder, sent.first);
  for (const tz7_Picture* p : pictures) hevc_dec_release_picture(decoder, p);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
  return out;
}

// `ctb` is a raster index. The reference points into e.bytes, so it is valid while `e` lives and
// is unchanged. Works for compact and full exports, as both carry the records.
const CtuSyntax& exportedRecord(const Exported& e, int ctb) {
  return *reinterpret_cast<const CtuSyntax*>(e.bytes.data() + e.header.syntax_offset +
                                             static_cast<size_t>(ctb) * e.header.ctu_record_bytes);
}

// For full exports only: a compact one has residual_offset 0, and the result would point at the
// header. The offset is in bytes, while the step per CTU is in int16 entries, hence the cast
// before the addition.
const int16_t* exportedResidual(const Exported& e, int ctb) {
  return reinterpret_cast<const int16_t*>(e.bytes.data() + e.header.residual_offset) +
         static_cast<size_t>(ctb) * wqkhevc::kExportResidualEntries;
}

// The records reconstruction and the filters read: CUs whole, TU flags,
// intra PU modes (inter PUs get their merge candidates' indices written
// back, so only their coded fields are compared).
void expectSameRecords(const CtuSyntax& got, const WalkedCtu& walked, const std::string& where) {
  const CtuSyntax& want = walked.record;
  // The counts must agree before the loops below index both records with one counter. A failed
  // ASSERT leaves only this function, and the calling test goes on with its next check.
  ASSERT_EQ(got.cuCount, want.cuCount) << where;
  ASSERT_EQ(got.puCount, want.puCount) << where;
  ASSERT_EQ(got.tuCount, want.tuCount) << where;
  // SAO fields a CTU does not code (all of a merged CTU but its merge
  // flags, those of a component whose type is off) are left from older
  // pictures: only the coded ones are compared.
  if (walked.saoCoded) {
    EXPECT_EQ(got.sao.merge, want.sao.merge) << where;
    // A merged CTU codes no parameters of its own, so the merge flags checked above are all there
    // is to compare.
    if (want.sao.merge == 0) {
      const auto& a = got.sao;
      const auto& b = want.sao;
      EXPECT_TRUE(a.typeLuma == b.typeLuma && a.typeChroma == b.typeChroma) << where << " SAO types";
      // Compares one component `c`, with the type taken from the walked record. An edge offset is
      // described by its class and a band offset by its band position. The one that does not apply
      // is not coded and may differ.
      const auto same = [&](int c, uint8_t type, uint8_t classA, uint8_t classB) {
        if (type == wqkhevc::kSaoOff) return true;
        const bool detail =
            type == wqkhevc::kSaoEdge ? classA == classB : a.bandPosition[c] == b.bandPosition[c];
        return detail && std::memcmp(a.offset[c], b.offset[c], 4) == 0;
      };
      // Luma has its own type and class. Cb and Cr share both, but each has its own band position
      // and offsets, so they are checked one by one.
      EXPECT_TRUE(same(0, b.typeLuma, a.eoClassLuma, b.eoClassLuma)) << where << " SAO luma";
      EXPECT_TRUE(same(1, b.typeChroma, a.eoClassChroma, b.eoClassChroma) &&
                  same(2, b.typeChroma, a.eoClassChroma, b.eoClassChroma))
          << where << " SAO chroma";
    }
  }
  // Records are compared index by index, so their order within the CTU must match as well as their
  // content.
  for (int i = 0; i < got.cuCount; ++i) {
    const auto& a = got.cu[i];
    const auto& b = want.cu[i];
    EXPECT_TRUE(a.position == b.position && a.log2Size == b.log2Size && a.partMode == b.partMode &&
                a.predMode == b.predMode && a.flags == b.flags && a.qpY == b.qpY &&
                a.chromaQpOffset == b.chromaQpOffset)
        << where << " CU " << i;
  }
  for (int i = 0; i < got.puCount; ++i) {
    const auto& a = got.pu[i];
    const auto& b = want.pu[i];
    EXPECT_TRUE(a.intraModeY == b.intraModeY && a.intraModeC == b.intraModeC && a.flags == b.flags &&
                a.mergeIdx == b.mergeIdx && std::memcmp(a.mvd, b.mvd, sizeof a.mvd) == 0)
        << where << " PU " << i;
  }
  for (int i = 0; i < got.tuCount; ++i) {
    const auto& a = got.tu[i];
    const auto& b = want.tu[i];
    EXPECT_TRUE(a.cbfLuma == b.cbfLuma && a.cbfCb == b.cbfCb && a.cbfCr == b.cbfCr && a.trafoDepth == b.trafoDepth &&
                a.transformSkip == b.transformSkip && a.cbfCbLower == b.cbfCbLower && a.cbfCrLower == b.cbfCrLower)
        << where << " TU " << i;
  }
}

enum Residuals {
  kNoResiduals,     // compact
  // Output samples less the residual give the prediction only if no loop filter changed the
  // samples afterwards.
  kPredictionRange, // lossy intra, no loop filters
  kLevels,          // lossless: the residual is the coded levels
  kBoundsOnly,      // inter or filtered: only that it stays in its arrays
};

// A compact case goes with kNoResiduals, because the test leaves a compact export before it
// reaches the residual checks.
struct ExportCase {
  Encoding encoding;
  bool compact;
  Residuals residuals;
};

// Loop filters are off by default, as kPredictionRange needs. A case that wants them passes its
// own options and must then use a weaker check.
Encoding intra(const char* name, int width, int height, const char* csp, int depth, const std::string& options,
               std::string loopFilters = "--no-deblock --no-sao") {
  return {name, width, height, csp, depth, options, std::move(loopFilters)};
}

// A key picture interval of 60 with scene cuts off keeps a short stream from starting over with
// intra pictures. Deblocking and SAO are on, so these cases cannot use kPredictionRange.
Encoding interStream(const char* name, int width, int height, const std::string& options) {
  return {name, width, height, "i420", 8, "--keyint 60 --min-keyint 60 --no-scenecut " + options,
          "--deblock 0:0 --sao", 6, false};
}

// Several sizes are not multiples of the CTB: 334x218 with 64x64 CTBs gives 6 columns and 4 rows,
// the last of each reaching past the picture. The 4:2:2 cases stay with kBoundsOnly because the
// range check halves chroma in both directions. Names must remain distinct after caseName.
const ExportCase kCases[] = {
    {intra("odd-ctu64", 334, 218, "i420", 8, "--ctu 64 --qp 27"), false, kPredictionRange},
    {intra("ctu16-tskip", 144, 112, "i420", 8, "--ctu 16 --qp 24 --tskip --tu-intra-depth 3"), false,
     kPredictionRange},
    {intra("ctu32-scaling", 176, 112, "i420", 8, "--ctu 32 --qp 25 --scaling-list default"), false, kPredictionRange},
    {intra("main10-odd", 216, 120, "i420", 10, "--ctu 32 --qp 20"), false, kPredictionRange},
    {intra("mono-odd", 333, 217, "i400", 8, "--ctu 32 --qp 26"), false, kPredictionRange},
    {intra("lossless-ctu32", 136, 72, "i420", 8, "--ctu 32 --lossless"), false, kLevels},
    {intra("lossless-ctu64-odd", 200, 136, "i420", 8, "--ctu 64 --lossless"), false, kLevels},
    {intra("lossless-mono-12", 96, 64, "i400", 12, "--ctu 16 --lossless"), false, kLevels},
    {intra("422-ctu16", 144, 112, "i422", 8, "--ctu 16 --qp 27 --tskip"), false, kBoundsOnly},
    {intra("422-ctu64-odd-12", 330, 214, "i422", 12, "--ctu 64 --qp 14"), false, kBoundsOnly},
    {intra("filtered-slices", 208, 144, "i420", 8, "--ctu 16 --qp 35 --wpp --slices 4", "--deblock 0:0 --sao"), false,
     kBoundsOnly},
    {intra("compact-ctu16", 208, 144, "i420", 8, "--ctu 16 --qp 30 --wpp"), true, kNoResiduals},
    {interStream("inter-b3", 176, 112, "--ctu 32 --qp 30 --bframes 3 --ref 3"), false, kBoundsOnly},
    {interStream("inter-compact", 160, 96, "--ctu 16 --qp 32 --bframes 2 --ref 2 --amp"), true, kNoResiduals},
};

// GoogleTest accepts only letters, digits and underscores in these names, so "odd-ctu64" becomes
// "odd_ctu64".
std::string caseName(const testing::TestParamInfo<ExportCase>& info) {
  std::string name = info.param.encoding.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class CtuExportTest : public testing::TestWithParam<ExportCase> {};

// Every sample under a coded residual, less the residual, is a sample value
// the prediction could have made.
void expectPredictionInRange(const Exported& e, int ctb, int log2Ctb, int bitDepth, const std::string& where) {
  // From raster index to luma position: with 6 columns of 32x32 CTBs, CTB 8 starts at x = (8 % 6)
  // << 5 = 64 and y = (8 / 6) << 5 = 32.
  const int columns = static_cast<int>(e.header.ctb_columns);
  const int x0 = (ctb % columns) << log2Ctb;
  const int y0 = (ctb / columns) << log2Ctb;
  const int size = 1 << log2Ctb;
  const int16_t* residual = exportedResidual(e, ctb);
  const int maxValue = (1 << bitDepth) - 1;
  // Counted and checked once at the end, so a broken CTU gives one message instead of thousands.
  int outside = 0;
  for (int plane = 0; plane < (e.chromaFormat == 0 ? 1 : 3); ++plane) {
    const bool chroma = plane > 0;
    const int pw = chroma ? e.width / 2 : e.width;
    // Halved in height too, so this function is for 4:2:0 and 4:0:0 pictures.
    const int ph = chroma ? e.height / 2 : e.height;
    // Each CTU has 64x64 luma entries, then 32x32 for Cb from 4096 and 32x32 for Cr from 5120,
    // 6144 in all.
    const int16_t* area = residual + (plane == 0 ? 0 : plane == 1 ? 4096 : 5120);
    // The strides are those of a 64x64 CTB whatever the real size: with 16x16 CTBs the second luma
    // row still starts at entry 64.
    const int stride = chroma ? 32 : 64;
    const int n = chroma ? size / 2 : size;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const int px = (chroma ? x0 / 2 : x0) + x;
        const int py = (chroma ? y0 / 2 : y0) + y;
        const int r = area[y * stride + x];
        // Edge CTBs reach past the picture, where there is no sample to compare. The residual must
        // be zero there, and skipping on keeps the read below inside the plane.
        if (px >= pw || py >= ph) {
          EXPECT_EQ(r, 0) << where << " outside the picture";
          continue;
        }
        // A bound, not an exact test. In 8 bits, sample 250 with residual -10 would need a
        // prediction of 260 and is counted. A clipped sample hides the true value: prediction 250
        // plus 20 is stored as 255, and 255 - 20 = 235 passes.
        const int prediction = e.planes[plane][static_cast<size_t>(py) * pw + px] - r;
        if (prediction < 0 || prediction > maxValue) ++outside;
      }
    }
  }
  EXPECT_EQ(outside, 0) << where << ": samples whose prediction would be out of range";
}

// Encodes one stream, reads it with the walker and decodes it with the export on. Each output
// picture is then paired with a walked one by decode number, since output order can differ from
// decode order, and each CTU by its raster index.
TEST_P(CtuExportTest, RecordsAndResidualsMatchTheStream) {
  const ExportCase& c = GetParam();
  const Encoded encoded = encode(c.encoding);
  ASSERT_FALSE(encoded.stream.empty());
  const WalkedPictures walked = walk(encoded.stream);
  // The compact flag modifies the export flag and has to be given with it.
  const uint32_t flags = DEC_FLAG_EXPORT_CTU_DATA | (c.compact ? DEC_FLAG_COMPACT_CTU_EXPORT : 0);
  const std::vector<Exported> pictures = decodeWithExport(encoded.stream, flags);
  ASSERT_EQ(pictures.size(), static_cast<size_t>(c.encoding.frames));
  ASSERT_EQ(walked.size(), pictures.size());

  // Summed over the whole stream, so that an export of nothing but zeros cannot pass the checks
  // that zeros would satisfy.
  int nonzeroResiduals = 0;
  for (const Exported& e : pictures) {
    // Without an export the header is zero and `bytes` empty, so nothing below could be read.
    ASSERT_TRUE(e.hadExport);
    const tz7_CtuExportHeader& h = e.header;
    const std::string where = std::string(c.encoding.name) + " POC " + std::to_string(e.info.poc);
    EXPECT_EQ(h.poc, e.info.poc);
    EXPECT_EQ(h.decode_number, e.info.decode_number);
    EXPECT_EQ(h.idr, e.info.idr ? 1 : 0);
    EXPECT_EQ(h.compact, c.compact ? 1 : 0);
    EXPECT_EQ(h.chroma_format, e.chromaFormat);
    const int ctb = 1 << h.log2_ctb_size;
    EXPECT_EQ(h.ctb_columns, (e.width + ctb - 1) / ctb);
    EXPECT_EQ(h.ctb_rows, (e.height + ctb - 1) / ctb);
    EXPECT_EQ(h.sps.width, static_cast<uint32_t>(e.width));
    // exportedRecord steps by this size and casts to CtuSyntax, so the two must agree.
    EXPECT_EQ(h.ctu_record_bytes, sizeof(CtuSyntax));
    const uint64_t n = uint64_t{h.ctb_columns} * h.ctb_rows;
    // 6144 entries of two bytes are 12288 bytes per CTU; a 96x64 picture of 16x16 CTBs has 24 CTUs
    // and so 294912 bytes.
    const uint64_t residualBytes = n * wqkhevc::kExportResidualEntries * 2;
    EXPECT_EQ(h.size, c.compact ? h.motion_offset + n * h.motion_block_bytes : h.residual_offset + residualBytes);
    EXPECT_EQ(h.residual_offset == 0, c.compact);

    // decode_number counts from 0 in decode order, as the walker's pictures.
    ASSERT_GE(e.info.decode_number, 0);
    ASSERT_LT(static_cast<size_t>(e.info.decode_number), walked.size());
    const auto& ctus = walked[static_cast<size_t>(e.info.decode_number)];
    // The map has one entry per raster index, so n entries mean that the walker reached every CTB
    // of the picture.
    ASSERT_EQ(ctus.size(), n) << where;
    for (const auto& [index, want] : ctus) {
      const std::string at = where + " CTU " + std::to_string(index);
      expectSameRecords(exportedRecord(e, index), want, at);
      // There is no residual area to point into, so this must come before exportedResidual.
      if (c.compact) continue;
      const int16_t* residual = exportedResidual(e, index);
      for (int k = 0; k < 6144; ++k) nonzeroResiduals += residual[k] != 0;
      switch (c.residuals) {
        case kPredictionRange:
          // The luma bit depth serves all planes, as each case is encoded with one depth.
          expectPredictionInRange(e, index, h.log2_ctb_size, h.sps.bit_depth_luma, at);
          break;
        case kLevels:
          // All 4096 entries are taken even for smaller CTBs, so a stray value outside the CTB's
          // own part shows up as an extra level. Chroma is 32x32 per plane at most, as the
          // lossless cases are 4:2:0 or 4:0:0.
          EXPECT_EQ(sortedNonzero(residual, 4096), want.levels[0]) << at << " luma";
          if (e.chromaFormat != 0) {
            EXPECT_EQ(sortedNonzero(residual + 4096, 1024), want.levels[1]) << at << " Cb";
            EXPECT_EQ(sortedNonzero(residual + 5120, 1024), want.levels[2]) << at << " Cr";
          }
          break;
        default:
          break;
      }
      // Monochrome pictures still have the chroma part of the area, entries 4096 to 6143, and it
      // must be zero.
      if (e.chromaFormat == 0) {
        EXPECT_EQ(sortedNonzero(residual + 4096, 2048), std::vector<int16_t>{}) << at << " chroma of 4:0:0";
      }
    }
  }
  if (!c.compact) {
    EXPECT_GT(nonzeroResiduals, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(X265, CtuExportTest, testing::ValuesIn(kCases), caseName);

// Without the flag no picture carries an export, and the compact flag alone
// asks for nothing.
TEST(CtuExportOff, NoExportWithoutTheFlag) {
  const Encoded encoded = encode(intra("off", 96, 64, "i420", 8, "--ctu 16 --qp 30"));
  for (const uint32_t flags : {0u, static_cast<uint32_t>(DEC_FLAG_COMPACT_CTU_EXPORT)}) {
    const std::vector<Exported> pictures = decodeWithExport(encoded.stream, flags);
    // Without this, an empty result would pass the loop below unnoticed.
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
    for (const Exported& e : pictures) {
      EXPECT_FALSE(e.hadExport) << "flags " << flags;
    }
  }
}

// Reconstruction rows on worker threads write their CTUs' residuals into
// one buffer: the same residuals as without threads.
TEST(CtuExportThreads, SameResidualsWithWorkerThreads) {
  const Encoding encodings[] = {
      intra("wpp-slices", 208, 144, "i420", 8, "--ctu 16 --qp 29 --wpp --slices 3"),
      interStream("inter-wpp", 176, 112, "--ctu 16 --qp 30 --wpp --bframes 3 --ref 3"),
  };
  for (const Encoding& encoding : encodings) {
    const Encoded encoded = encode(encoding);
    // The run without worker threads is the reference for the one with three.
    const std::vector<Exported> alone = decodeWithExport(encoded.stream, DEC_FLAG_EXPORT_CTU_DATA, 0);
    const std::vector<Exported> threaded = decodeWithExport(encoded.stream, DEC_FLAG_EXPORT_CTU_DATA, 3);
    ASSERT_EQ(alone.size(), static_cast<size_t>(encoding.frames));
    ASSERT_EQ(threaded.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
      const Exported& a = alone[i];
      const Exported& b = threaded[i];
      ASSERT_TRUE(a.hadExport && b.hadExport);
      // std::equal takes its length from the first range, so equal sizes keep it inside the
      // second.
      ASSERT_EQ(a.header.size, b.header.size);
      // Comparison starts at the residuals. The records before them can hold uncoded SAO fields
      // left from older pictures, which need not match between runs.
      const size_t from = a.header.residual_offset;
      EXPECT_TRUE(std::equal(a.bytes.begin() + from, a.bytes.end(), b.bytes.begin() + from))
          << encoding.name << " POC " << a.info.poc;
    }
  }
}

// The residual area holds 6144 int16 per CTU behind the records and motion
// blocks, which the compact form ends with.
TEST(CtuExportLayout, SizesFollowTheCtbCount) {
  using wqkhevc::CtuExportLayout;
  // 100x40 with 32x32 CTBs rounds up to (100 + 31) / 32 = 4 columns and (40 + 31) / 32 = 2 rows,
  // so 8 CTBs and 8 * 12288 = 98304 bytes of residuals.
  const CtuExportLayout full = CtuExportLayout::of(100, 40, 5, false);
  const CtuExportLayout compact = CtuExportLayout::of(100, 40, 5, true);
  EXPECT_EQ(full.columns, 4u);
  EXPECT_EQ(full.rows, 2u);
  // Offset 0 stands for no residual area, as in the exported header.
  EXPECT_EQ(compact.residualOffset, 0u);
  EXPECT_EQ(full.size - full.residualOffset, 8u * 6144 * 2);
  EXPECT_EQ(compact.size, compact.motionOffset + 8 * wqkhevc::kMotionBlockBytes);
  // At least, not equal: the residuals may start after a gap, but must not overlap the motion
  // blocks.
  EXPECT_GE(full.residualOffset, compact.size);
}

}  // namespace
}  // namespace hevc_test
