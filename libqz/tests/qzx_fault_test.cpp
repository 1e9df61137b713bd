// libjpeg failing inside the core: every entry point that drives libjpeg is
// run once per failure point, with libjpeg made to run out of memory at that
// point, and must answer a status, hand back nothing and free everything it
// made (the sanitizer build checks the last part).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jpeg_faults.h"
#include "libqz/tests/qzx_test_support.h"
#include "libqz/tests/search_jpeg_harness.h"
#include "qzx.h"

namespace qz {
namespace {

using namespace qzx_test;

Bytes fixture(const std::string& name) { return search_test::read_file(std::string(KESTROVA_FIXTURES) + "/" + name); }

Bytes photo(bool progressive = false, int components = 3) {
  search_test::Synthetic recipe{64, 48, components, 92, 2, 2, search_test::textured};
  recipe.progressive = progressive;
  return search_test::encode(recipe);
}

// Planes of a 64 x 48 4:2:0 picture with a 16-aligned stride.
struct Planes {
  static constexpr std::uint32_t kWidth = 64, kHeight = 48, kStride = 64;
  std::vector<std::uint8_t> y, cb, cr;
  Planes() : y(kStride * kHeight), cb(kStride / 2 * kHeight / 2), cr(cb.size()) {
    for (std::uint32_t r = 0; r < kHeight; ++r)
      for (std::uint32_t c = 0; c < kWidth; ++c)
        y[r * kStride + c] = static_cast<std::uint8_t>(search_test::textured(0, static_cast<int>(c), static_cast<int>(r)));
    for (std::size_t i = 0; i < cb.size(); ++i) {
      cb[i] = static_cast<std::uint8_t>(100 + i % 37);
      cr[i] = static_cast<std::uint8_t>(150 - i % 29);
    }
  }
};

struct Case {
  const char* name;
  std::function<int(Output&)> call;
  int status_without_faults;
  // What libjpeg running out of memory answers: the plane decode reports
  // any failure of its pass as Failed, and qzx_decodes as Corrupt.
  int status_on_failure = QZX_OUT_OF_MEMORY;
  bool output_grows = false;  // the output outgrows its first buffer
};

// Runs the call with libjpeg failing at step 1, 2, ... until a run takes
// every step without the fault firing.
void sweep(const Case& c) {
  SCOPED_TRACE(c.name);
  jpeg_faults::fail_at(0);
  {
    Output out;
    ASSERT_EQ(c.call(out), c.status_without_faults);
    EXPECT_GT(jpeg_faults::steps(), 0);
    if (c.output_grows) {
      EXPECT_GT(jpeg_faults::growths(), 0);
    }
  }
  long failure_points = 0;
  for (long n = 1;; ++n) {
    jpeg_faults::fail_at(n);
    Output out;
    const int status = c.call(out);
    if (!jpeg_faults::fired()) {
      EXPECT_EQ(status, c.status_without_faults);
      break;
    }
    ++failure_points;
    EXPECT_EQ(status, c.status_on_failure) << "libjpeg failing at step " << n;
    EXPECT_EQ(out.data, nullptr) << "libjpeg failing at step " << n;
    if (::testing::Test::HasFailure()) break;
  }
  jpeg_faults::fail_at(0);
  EXPECT_GT(failure_points, 10);
}

TEST(CoreUnderLibjpegFailures, EveryJpegEntryPointUnwindsCleanly) {
  Core core;
  const Bytes baseline = photo();
  const Bytes progressive = photo(true);
  const Bytes grey = photo(false, 1);
  const std::vector<Case> cases = {
      {"full, baseline",
       [&](Output& o) { return qzx_recompress_full(baseline.data(), baseline.size(), 0, 1, 0, &o.data, &o.len, nullptr); },
       QZX_SUCCESS},
      {"full, progressive",
       [&](Output& o) {
         return qzx_recompress_full(progressive.data(), progressive.size(), 0, 1, 0, &o.data, &o.len, nullptr);
       },
       QZX_SUCCESS},
      {"full, grey",
       [&](Output& o) { return qzx_recompress_full(grey.data(), grey.size(), 0, 1, 0, &o.data, &o.len, nullptr); },
       QZX_SUCCESS},
      {"ex, halved in the DCT domain",
       [&](Output& o) {
         return qzx_recompress_ex(baseline.data(), baseline.size(), 32, 24, 0, 0, 0, 0, &o.data, &o.len, nullptr);
       },
       QZX_SUCCESS},
      {"ex, an uneven resize",
       [&](Output& o) {
         return qzx_recompress_ex(progressive.data(), progressive.size(), 45, 34, 1, 0, 0, 0, &o.data, &o.len, nullptr);
       },
       QZX_SUCCESS},
      {"planes",
       [&](Output& o) {
         qzx_plane_sizes sizes{};
         return qzx_yuv_of(baseline.data(), baseline.size(), nullptr, &sizes, &o.data, &o.len);
       },
       QZX_SUCCESS, QZX_FAILED},
      {"decodes", [&](Output&) { return qzx_decodes(progressive.data(), progressive.size()); }, QZX_SUCCESS,
       QZX_CORRUPT},
  };
  for (const Case& c : cases) sweep(c);
}

TEST(CoreUnderLibjpegFailures, RawPlanesUnwindCleanlyInEveryEncoder) {
  Core core;
  const Planes p;
  // A profile larger than the intermediate JPEG makes the output outgrow
  // the buffer sized for it, so the sweep also fails the growth itself.
  const std::vector<std::uint8_t> icc(70000, 0x5a);
  const std::vector<Case> cases = {
      {"yuv",
       [&](Output& o) {
         return qzx_recompress_yuv(p.y.data(), p.y.size(), p.cb.data(), p.cb.size(), p.cr.data(), p.cr.size(),
                                   Planes::kStride, Planes::kWidth, Planes::kHeight, QZX_CHROMA_420, 92, 40, 30, 0,
                                   &o.data, &o.len);
       },
       QZX_SUCCESS},
      {"planes to JPEG",
       [&](Output& o) {
         return qzx_planes_to_jpeg(p.y.data(), p.y.size(), p.cb.data(), p.cb.size(), p.cr.data(), p.cr.size(),
                                   Planes::kStride, Planes::kWidth, Planes::kHeight, QZX_CHROMA_420, 92, &o.data,
                                   &o.len);
       },
       QZX_SUCCESS},
      {"heic with a large profile",
       [&](Output& o) {
         return qzx_recompress_heic(p.y.data(), p.y.size(), p.cb.data(), p.cb.size(), p.cr.data(), p.cr.size(),
                                    Planes::kStride, Planes::kWidth, Planes::kHeight, QZX_CHROMA_420, 90, 0, 0, 0, 6,
                                    nullptr, 0, icc.data(), icc.size(), nullptr, 0, &o.data, &o.len);
       },
       QZX_SUCCESS, QZX_OUT_OF_MEMORY, true},
  };
  for (const Case& c : cases) sweep(c);
}

// A damaged camera file that libjpeg reads but cannot re-encode: the output
// it had written so far must be dropped once, not freed twice.
TEST(CoreUnderLibjpegFailures, ADamagedPhotoFailsWithoutOutput) {
  Core core;
  const Bytes damaged = fixture("encode-failure-after-4k.jpg");
  ASSERT_FALSE(damaged.empty());
  Output out;
  qzx_info info{};
  EXPECT_EQ(qzx_recompress_full(damaged.data(), damaged.size(), 1, 1, 0, &out.data, &out.len, &info), QZX_FAILED);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(qzx_decodes(damaged.data(), damaged.size()), QZX_SUCCESS);
  // The core is still sound: the next file goes through.
  const Bytes good = photo();
  Output next;
  EXPECT_EQ(qzx_recompress_full(good.data(), good.size(), 0, 1, 0, &next.data, &next.len, nullptr), QZX_SUCCESS);
}

}  // namespace
}  // namespace qz
