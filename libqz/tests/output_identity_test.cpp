// The core's output stays byte for byte what it was when the reference was
// recorded: every sample photo and every camera-like photo (all samplings,
// baseline and progressive, qualities 90 to 100) recompressed as the engine
// does it, at full size and shrunk along the two resize roads (an exact
// octave and a pixel-domain finish), has the recorded SHA-256. Speed work on
// the core may change how it computes, never what.
//
// The reference is fixtures/output-sha256.txt, one line per photo and
// operation: folder/photo, operation, SHA-256 of the photo, status, SHA-256
// of the output ("-" for none). tools/record-output-hashes writes it anew
// (it runs this test with KESTROVA_RECORD_OUTPUT_HASHES set to the file).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "libqz/jpeg/error_manager.h"
#include "qzx.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

std::string sha256_hex(const std::uint8_t* data, std::size_t len) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (EVP_Digest(data, len, digest, &digest_len, EVP_sha256(), nullptr) != 1) return "error";
  static const char* const hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < digest_len; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The operations every photo goes through: the engine's full-size optimize;
// resizes to half its sides (a DCT-domain octave) and to 37 % (an octave
// step finished by a pixel-domain resize); the decoded planes of the planar
// route, and those planes encoded again as the planar route does.
enum class Kind { full, resize, planes, raw };
struct Operation {
  const char* name;
  Kind kind;
  int percent = 0;
};
constexpr Operation kOperations[] = {
    {"full", Kind::full}, {"half", Kind::resize, 50}, {"p37", Kind::resize, 37},
    {"planes", Kind::planes}, {"raw", Kind::raw},
};
// The JPEG quality the engine encodes planes at.
constexpr int kPlaneQuality = 92;

struct Outcome {
  int status = 0;
  std::string output_hash = "-";
};

// The chroma code the planar encoder takes for the photo's sampling (luma
// 2x2, 2x1 or 1x1 over 1x1 chroma); 0 for grey and every other layout.
// Sizes alone cannot tell: 4:1:1 planes are as long as 4:2:0 ones.
int frame_chroma(const Bytes& jpeg) {
  qz::qz_error_mgr err;
  qz::qz_init_error_mgr(err);
  jpeg_decompress_struct cinfo;
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  int chroma = 0;
  const jpeg_component_info* c = cinfo.comp_info;
  if (cinfo.num_components == 3 && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 &&
      c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1) {
    if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2) chroma = QZX_CHROMA_420;
    if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1) chroma = QZX_CHROMA_422;
    if (c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1) chroma = QZX_CHROMA_444;
  }
  jpeg_destroy_decompress(&cinfo);
  return chroma;
}

// The chroma code of packed planes: the photo's, when the plane sizes are
// the ones that code needs and the width is even; else 0.
int chroma_of(int chroma, const qzx_info& info, const qzx_plane_sizes& sizes) {
  const std::size_t w = info.width, h = info.height;
  if (w % 2 != 0 || sizes.cb_len == 0 || sizes.cb_len != sizes.cr_len || sizes.y_len != w * h) return 0;
  if (chroma == QZX_CHROMA_444 && sizes.cb_len == w * h) return chroma;
  if (chroma == QZX_CHROMA_422 && sizes.cb_len == (w / 2) * h) return chroma;
  if (chroma == QZX_CHROMA_420 && sizes.cb_len == (w / 2) * ((h + 1) / 2)) return chroma;
  return 0;
}

Outcome run(const Bytes& input, const Operation& op) {
  std::uint8_t* out = nullptr;
  std::size_t out_len = 0;
  qzx_info info{};
  Outcome outcome;
  switch (op.kind) {
    case Kind::full:
      outcome.status = qzx_recompress_full(input.data(), input.size(), 1, 0, 0, &out, &out_len, &info);
      break;
    case Kind::resize: {
      outcome.status = qzx_info_of(input.data(), input.size(), &info);
      if (outcome.status != QZX_SUCCESS) break;
      const long width = std::max(1L, static_cast<long>(info.width) * op.percent / 100);
      const long height = std::max(1L, static_cast<long>(info.height) * op.percent / 100);
      outcome.status = qzx_recompress_ex(input.data(), input.size(), width, height, 0, 1, 0, 0, &out, &out_len, &info);
      break;
    }
    case Kind::planes:
    case Kind::raw: {
      qzx_plane_sizes sizes{};
      outcome.status = qzx_yuv_of(input.data(), input.size(), &info, &sizes, &out, &out_len);
      if (op.kind == Kind::planes || outcome.status != QZX_SUCCESS) break;
      const int chroma = chroma_of(frame_chroma(input), info, sizes);
      std::uint8_t* planes = out;
      out = nullptr;
      out_len = 0;
      if (chroma == 0) {
        outcome.status = -1;  // nothing the planar encoder takes
      } else {
        const std::uint8_t* cb = planes + sizes.y_len;
        outcome.status = qzx_recompress_yuv(planes, sizes.y_len, cb, sizes.cb_len, cb + sizes.cb_len, sizes.cr_len,
                                            info.width, info.width, info.height, chroma, kPlaneQuality, 0, 0, 0, &out,
                                            &out_len);
      }
      qzx_free(planes);
      break;
    }
  }
  if (out) outcome.output_hash = sha256_hex(out, out_len);
  qzx_free(out);
  return outcome;
}

struct Reference {
  std::string input_hash;
  int status = 0;
  std::string output_hash;
};

// Keyed by "folder/photo operation".
std::map<std::string, Reference> load_reference(const fs::path& path) {
  std::map<std::string, Reference> reference;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string photo, op;
    Reference r;
    fields >> photo >> op >> r.input_hash >> r.status >> r.output_hash;
    reference[photo + " " + op] = r;
  }
  return reference;
}

std::vector<fs::path> photos_in(const fs::path& folder) {
  std::vector<fs::path> photos;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
  std::sort(photos.begin(), photos.end());
  return photos;
}

class OutputIdentity : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qzx_start(), QZX_SUCCESS); }
};

TEST_F(OutputIdentity, EveryPhotoGivesTheRecordedBytes) {
  const char* samples = std::getenv("KESTROVA_SAMPLE_PHOTOS");
  ASSERT_NE(samples, nullptr) << "KESTROVA_SAMPLE_PHOTOS is not set (run through ctest)";
  // tools/make-camera-photos puts the camera-like set beside the sample photos.
  const fs::path sample_folder(samples);
  const fs::path camera_folder = sample_folder.parent_path() / "camera-photos";
  const char* record = std::getenv("KESTROVA_RECORD_OUTPUT_HASHES");

  std::vector<std::pair<std::string, fs::path>> photos;
  for (const fs::path& p : photos_in(sample_folder)) photos.emplace_back("sample-photos/" + p.filename().string(), p);
  for (const fs::path& p : photos_in(camera_folder)) photos.emplace_back("camera-photos/" + p.filename().string(), p);

  if (record) {
    std::ofstream out(record, std::ios::trunc);
    out << "# photo operation photo-sha256 status output-sha256\n";
    for (const auto& [name, path] : photos) {
      const Bytes input = read_file(path);
      const std::string input_hash = sha256_hex(input.data(), input.size());
      for (const Operation& op : kOperations) {
        const Outcome outcome = run(input, op);
        out << name << ' ' << op.name << ' ' << input_hash << ' ' << outcome.status << ' ' << outcome.output_hash
            << '\n';
      }
    }
    ASSERT_TRUE(out.flush()) << "cannot write " << record;
    GTEST_SKIP() << "recorded " << photos.size() << " photos into " << record;
  }

  const std::map<std::string, Reference> reference = load_reference(KESTROVA_OUTPUT_HASHES);
  ASSERT_FALSE(reference.empty()) << "no reference in " << KESTROVA_OUTPUT_HASHES;
  std::size_t compared = 0;
  for (const auto& [name, path] : photos) {
#ifdef KESTROVA_IDENTITY_SMALL_PHOTOS_ONLY
    // The sanitizer build checks the photos that run in seconds there; the
    // plain build checks them all.
    if (fs::file_size(path) > 2 * 1024 * 1024) continue;
#endif
    const Bytes input = read_file(path);
    const std::string input_hash = sha256_hex(input.data(), input.size());
    for (const Operation& op : kOperations) {
      const std::string key = name + " " + op.name;
      const auto it = reference.find(key);
      if (it == reference.end()) {
        ADD_FAILURE() << key << ": not in the reference; record it with tools/record-output-hashes";
        continue;
      }
      if (it->second.input_hash != input_hash) {
        ADD_FAILURE() << key << ": the photo is not the one recorded (its SHA-256 differs); make the photo set "
                      << "with the tools of the recording, or record anew from a build known to be right";
        continue;
      }
      const Outcome outcome = run(input, op);
      EXPECT_EQ(outcome.status, it->second.status) << key;
      EXPECT_EQ(outcome.output_hash, it->second.output_hash) << key << ": the output bytes changed";
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u) << "no photo to compare: run tools/fetch-sample-photos and tools/make-camera-photos";
}

}  // namespace
