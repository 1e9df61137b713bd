#include "hevc/tests/x265_recon.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "hevc/hash/picture_hash.h"
#include "hevc/tests/dec265_oracle.h"

namespace hevc_test {

namespace fs = std::filesystem;

namespace {

// A picture with what intra coding must cope with: smooth ramps, straight
// edges at many angles, fine texture and flat areas, moving by frame (by
// whole and by fractional samples), fading by `fade` a frame.
int syntheticSample(int plane, int x, int y, int frame, int maxValue, double fade) {
  const double u = x + 3.0 * frame;
  const double v = y + (plane == 0 ? 0.0 : 17.0 * plane) + 0.75 * frame;
  double value = 0.5 + 0.25 * std::sin(u / 23.0 + plane) * std::cos(v / 31.0);
  if (static_cast<int>(u * 0.7 + v * 0.3) / 24 % 2 == 0) value += 0.15;  // stripes at a slant
  if (static_cast<int>(u - 2 * v) / 40 % 3 == 0) value -= 0.12;
  if (x > 40 && x < 90 && y > 30 && y < 70) value = 0.2 + 0.1 * plane;  // flat block
  const uint32_t hash = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u ^ (frame + plane) * 83492791u);
  if ((x / 16 + y / 16) % 5 == 0) value += ((hash >> 7) % 64) / 400.0;  // texture
  const double gain = 1.0 - fade * frame;
  value = plane == 0 ? value * gain : 0.5 + (value - 0.5) * gain;
  return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * maxValue));
}

}  // namespace

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

int chromaFormatOf(const std::string& csp) { return csp == "i400" ? 0 : csp == "i420" ? 1 : 2; }

Encoded encode(const Encoding& e) {
  const fs::path dir = fs::temp_directory_path() / ("kestrova-x265-" + std::to_string(getpid()) + "-" + e.name);
  fs::create_directories(dir);
  const int format = chromaFormatOf(e.csp);
  const int bytes = e.depth > 8 ? 2 : 1;
  {
    std::ofstream yuv(dir / "in.yuv", std::ios::binary);
    for (int frame = 0; frame < e.frames; ++frame) {
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? e.width : (e.width + 1) / 2;
        const int h = plane == 0 || format == 2 ? e.height : (e.height + 1) / 2;
        // x265 reads chroma planes even for 4:0:0 input only when it has them.
        if (plane > 0 && format == 0) continue;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const int s = syntheticSample(plane, x, y, frame, (1 << e.depth) - 1, e.fade);
            yuv.put(static_cast<char>(s & 0xFF));
            if (bytes == 2) yuv.put(static_cast<char>(s >> 8));
          }
        }
      }
    }
  }
  const std::string command =
      "timeout 300 x265 --log-level error --input " + (dir / "in.yuv").string() + " --input-res " + std::to_string(e.width) + "x" +
      std::to_string(e.height) + " --fps 25 --frames " + std::to_string(e.frames) + " --input-csp " + e.csp +
      " --input-depth " + std::to_string(e.depth) + " --output-depth " + std::to_string(e.depth) + " --recon-depth " + std::to_string(e.depth) + " --no-progress" +
      (e.intraOnly ? " --keyint 1 " : " ") + e.loopFilters + " --frame-threads 1 --no-wpp --hash 1 --recon " +
      (dir / "recon.yuv").string() + " " + e.options + " -o " + (dir / "out.hevc").string() + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  // x265's command line writes the reconstruction of deeper pictures as if
  // their samples were bytes, whatever --recon-depth asks: dec265 decodes
  // those streams instead, with the hash check on.
  Encoded out{readFile(dir / "out.hevc"), e.depth > 8 ? dec265DecodeFile(dir / "out.hevc", "-c")
                                                      : readFile(dir / "recon.yuv")};
  fs::remove_all(dir);
  return out;
}

std::string testName(const testing::TestParamInfo<Encoding>& info) {
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

void expectWholePicturesWithMatchingHashes(ReconWalker& recon, size_t frames) {
  for (const auto& failure : recon.walker.failures) ADD_FAILURE() << failure;
  ASSERT_EQ(recon.pictures.size(), frames);
  for (auto& picture : recon.pictures) {
    SCOPED_TRACE("POC " + std::to_string(picture.poc));
    EXPECT_EQ(picture.failedCtus, 0u);
    ASSERT_TRUE(picture.hasHash);
    const tz7_Picture view = picture.view();
    EXPECT_EQ(wqkhevc::comparePictureHash(view, &picture.hash), 0);
  }
}

}  // namespace hevc_test
