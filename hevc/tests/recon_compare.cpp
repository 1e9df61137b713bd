/*
 * Walks the recon bytes with one running offset through pictures, planes, rows and samples, so one
 * extra or missing picture shifts every later comparison. Differing samples are counted per plane
 * and the walk goes on.
 */
#include "hevc/tests/recon_compare.h"

#include <gtest/gtest.h>

namespace hevc_test {

void expectMatchesRecon(const std::vector<DecodedPicture>& pictures, const std::vector<uint8_t>& recon) {
  size_t at = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const DecodedPicture& p = pictures[i];
    for (int c = 0; c < p.planes_count(); ++c) {
      const int sx = c > 0 ? 1 : 0;
      const int sy = c > 0 && p.chromaFormat == 1 ? 1 : 0;
      const int left = p.cropLeft >> sx;
      const int top = p.cropTop >> sy;
      const int w = (p.width - p.cropLeft - p.cropRight) >> sx;
      const int h = (p.height - p.cropTop - p.cropBottom) >> sy;
      int mismatches = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Checked before the read; on failure ASSERT_LE returns from the function, so the
          // remaining planes and the final size check are skipped.
          ASSERT_LE(at + p.sampleBytes, recon.size()) << "recon file too short";
          const int expected = p.sampleBytes == 1 ? recon[at] : recon[at] | recon[at + 1] << 8;
          at += p.sampleBytes;
          const int actual = p.sample(c, left + x, top + y);
          // The counter rises only on a difference: three samples are printed, the rest just
          // counted.
          if (actual != expected && mismatches++ < 3) {
            ADD_FAILURE() << "picture " << i << " plane " << c << " at (" << left + x << ", " << top + y << "): "
                          << actual << " instead of " << expected;
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << "picture " << i << " plane " << c;
    }
  }
  EXPECT_EQ(at, recon.size()) << "frames left in the recon file";
}

}  // namespace hevc_test
