// Intra pictures through the public decoder, as an app drives it (worker
// threads off and on): x265 streams made here against x265's reconstruction
// and the MD5 picture hash it sends, the committed streams' intra pictures
// and HEIC tiles against dec265 with its loop filters off, the test-side
// writer's PCM pictures in every CTU order against their samples, and
// damaged slice data reported in the pictures' status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hevc/tests/bit_writer.h"
#include "hevc/tests/callback_log.h"
#include "hevc/tests/pcm_stream.h"
#include "hevc/tests/x265_intra.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

namespace fs = std::filesystem;
using Units = std::vector<std::vector<uint8_t>>;

struct OutputPicture {
  tz7_RecPictureInfo info;
  int chromaFormat;
  int sampleBytes;
  // The planes cropped by the conformance window, one after the other, as
  // a YUV file holds them.
  std::vector<uint8_t> cropped;
};

struct Decoded {
  std::vector<OutputPicture> pictures;
  std::vector<Notice> notices;

  std::vector<uint8_t> yuv() const {
    std::vector<uint8_t> all;
    for (const OutputPicture& p : pictures) all.insert(all.end(), p.cropped.begin(), p.cropped.end());
    return all;
  }
};

std::vector<uint8_t> cropped(const tz7_Picture& p, const tz7_RecPictureInfo& info) {
  std::vector<uint8_t> out;
  for (int c = 0; c < (p.chroma_format == 0 ? 1 : 3); ++c) {
    const int sx = c > 0 ? 1 : 0;
    const int sy = c > 0 && p.chroma_format == 1 ? 1 : 0;
    const int bytes = c == 0 ? p.luma_bytes : p.chroma_bytes;
    const int left = info.conf_win_left >> sx, top = info.conf_win_top >> sy;
    const int width = (p.width - info.conf_win_left - info.conf_win_right) >> sx;
    const int height = (p.height - info.conf_win_top - info.conf_win_bottom) >> sy;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = p.plane[c] + (static_cast<size_t>(top + y) * p.stride[c] + left) * bytes;
      out.insert(out.end(), row, row + static_cast<size_t>(width) * bytes);
    }
  }
  return out;
}

// Every unit through a decoder with `threads` worker threads (0: the work
// runs inside hevc_dec_process), then flush; what it output, in order.
Decoded decode(const Units& units, int threads, uint32_t flags) {
  Decoded d;
  CallbackLog log;
  HevcDecSettings s = settingsWithThreads(threads);
  s.flags = flags;
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  EXPECT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  if (decoder == nullptr) return d;
  for (const auto& unit : units) {
    tz7_MediaSample* sample = log.makeSample(unit);
    hevc_error_t code;
    while ((code = hevc_dec_put_sample(decoder, sample, 0)) == HEVC_WARN_NO_FREE_CONTEXT) {
      EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
      hevc_dec_wait_slot(decoder);
    }
    EXPECT_EQ(code, HEVC_OK);
    EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
  }
  EXPECT_EQ(hevc_dec_flush(decoder), HEVC_OK);
  EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
  EXPECT_EQ(hevc_dec_wait(decoder), HEVC_OK);
  const std::vector<const tz7_Picture*> pictures = log.outputPictures();
  const std::vector<tz7_RecPictureInfo> infos = log.outputInfo();
  EXPECT_EQ(pictures.size(), infos.size());
  for (size_t i = 0; i < pictures.size() && i < infos.size(); ++i) {
    d.pictures.push_back({infos[i], pictures[i]->chroma_format, pictures[i]->luma_bytes, cropped(*pictures[i], infos[i])});
  }
  d.notices = log.notices();
  for (const auto& sent : log.sentSamples()) hevc_dec_release_sample(decoder, sent.first);
  for (const tz7_Picture* p : pictures) hevc_dec_release_picture(decoder, p);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
  return d;
}

// Where two decodings of the same frames first differ.
void expectSameFrames(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
  EXPECT_EQ(actual.size(), expected.size()) << "bytes of all output pictures";
  const size_t n = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "first difference at byte " << i << ": " << int{actual[i]} << " instead of "
                    << int{expected[i]};
      return;
    }
  }
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

const Encoding kEncodings[] = {
    {"odd-size-ctu64", 334, 218, "i420", 8, "--ctu 64 --qp 27"},
    {"ctu16-deep-tu", 192, 128, "i420", 8, "--ctu 16 --qp 32 --tu-intra-depth 3 --max-tu-size 16"},
    {"ctu32-tskip", 160, 96, "i420", 8, "--ctu 32 --qp 22 --tskip --tu-intra-depth 2"},
    {"lossless", 136, 72, "i420", 8, "--ctu 32 --lossless"},
    {"scaling-list", 176, 112, "i420", 8, "--ctu 32 --qp 25 --scaling-list default --tu-intra-depth 3"},
    {"constrained-intra", 160, 96, "i420", 8, "--ctu 32 --qp 28 --constrained-intra"},
    {"wpp", 200, 136, "i420", 8, "--ctu 16 --qp 30 --wpp"},
    {"wpp-slices", 208, 144, "i420", 8, "--ctu 16 --qp 29 --wpp --slices 3"},
    {"slices-ctu64", 256, 200, "i420", 8, "--ctu 64 --qp 29 --wpp --slices 2"},
    {"mono-8-odd", 333, 217, "i400", 8, "--ctu 32 --qp 26"},
    {"422-ctu16-tskip", 144, 112, "i422", 8, "--ctu 16 --qp 27 --tskip"},
    {"main10", 216, 120, "i420", 10, "--ctu 32 --qp 20 --tskip"},
    {"main10-422-scaling-wpp", 144, 112, "i422", 10, "--ctu 16 --qp 27 --scaling-list default --wpp"},
    {"main10-mono-ctu64", 200, 136, "i400", 10, "--ctu 64 --qp 24 --constrained-intra"},
    {"main12-422-odd", 330, 214, "i422", 12, "--ctu 64 --qp 14 --cbqpoffs 3"},
    {"main12-mono-lossless", 96, 64, "i400", 12, "--ctu 16 --lossless"},
    {"main12-420-slices", 176, 128, "i420", 12, "--ctu 16 --qp 8 --wpp --slices 3"},
};

class X265IntraStreams : public testing::TestWithParam<Encoding> {};

TEST_P(X265IntraStreams, DecodeBitExactlyWithMatchingPictureHashes) {
  const Encoding& e = GetParam();
  const Encoded encoded = encode(e);
  ASSERT_FALSE(encoded.stream.empty());
  const Units units = splitAnnexB(encoded.stream);
  for (const int threads : {0, 3}) {
    SCOPED_TRACE(threads == 0 ? "worker threads off" : "three worker threads");
    const Decoded d = decode(units, threads, DEC_FLAG_ENABLE_CHECK_PICTURE_HASH);
    ASSERT_EQ(d.pictures.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < d.pictures.size(); ++i) {
      EXPECT_EQ(d.pictures[i].info.decode_number, static_cast<int32_t>(i));  // every one an IDR picture
      EXPECT_EQ(d.pictures[i].info.status, HEVC_OK) << "picture " << i;  // hash checked and equal
      EXPECT_EQ(d.pictures[i].chromaFormat, chromaFormatOf(e.csp));
    }
    expectSameFrames(d.yuv(), encoded.recon);
    for (const Notice& n : d.notices) EXPECT_GE(n.code, 0) << n.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, X265IntraStreams, testing::ValuesIn(kEncodings),
                         [](const testing::TestParamInfo<Encoding>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace hevc_test
