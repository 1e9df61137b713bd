// Picture order counts and the skipping of leading pictures that cannot be
// decoded, over sequences of NAL unit types and POC LSBs.
#include <gtest/gtest.h>

#include <vector>

#include "hevc/picture/picture_order.h"

namespace wqkhevc {
namespace {

enum : uint8_t {
  TRAIL_N = 0, TRAIL_R = 1, RADL_R = 7, RASL_N = 8, RASL_R = 9, BLA_W_LP = 16, IDR_W_RADL = 19, CRA = 21,
  EOS = 36  // not a picture: ends the sequence
};

// One entry of a case's NAL sequence; temporalId defaults to 0, so a case spells it out only for a
// picture in a higher sub-layer.
struct Unit {
  uint8_t type;
  uint32_t lsb;
  uint8_t temporalId = 0;
};

struct OrderCase {
  const char* name;
  // Sets the wrap distance: 4 gives LSBs 0 to 15, so after POC 14 an LSB of 2 is 12 behind, more
  // than half of 16, and becomes 18.
  int log2MaxLsb;
  std::vector<Unit> units;
  std::vector<int32_t> pocs;  // per picture; INT32_MIN where skipped
};

constexpr int32_t kSkipped = INT32_MIN;

TEST(PictureOrder, DerivesPocsAndSkipsUndecodableLeadingPictures) {
  const OrderCase cases[] = {
      {"LSB wrapping forward", 4, {{IDR_W_RADL, 0}, {TRAIL_R, 8}, {TRAIL_R, 14}, {TRAIL_R, 2}, {TRAIL_R, 9}},
       {0, 8, 14, 18, 25}},
      {"wrapping backward below an IRAP", 4, {{CRA, 2}, {TRAIL_R, 6}, {RASL_R, 15}}, {2, 6, kSkipped}},
      {"non-reference and higher sub-layer pictures do not anchor the MSB", 4,
       {{IDR_W_RADL, 0}, {TRAIL_R, 6}, {TRAIL_N, 13}, {TRAIL_R, 1, 1}, {TRAIL_R, 12}, {TRAIL_R, 3}},
       {0, 6, 13, 1, 12, 19}},
      {"RASL of the first CRA skipped, of a later CRA decoded", 8,
       {{CRA, 8}, {RASL_N, 5}, {TRAIL_R, 9}, {CRA, 16}, {RASL_R, 12}, {RADL_R, 14}},
       {8, kSkipped, 9, 16, 12, 14}},
      {"RASL after a BLA skipped even after decoded RASL pictures", 8,
       {{IDR_W_RADL, 0}, {CRA, 8}, {RASL_N, 5}, {BLA_W_LP, 20}, {RASL_N, 18}, {TRAIL_R, 21}},
       {0, 8, 5, 20, kSkipped, 21}},
      {"an IDR restarts at 0", 8, {{IDR_W_RADL, 0}, {TRAIL_R, 5}, {IDR_W_RADL, 0}, {TRAIL_R, 1}}, {0, 5, 0, 1}},
      {"a CRA after an end of sequence starts at its LSB and skips its RASL", 8,
       {{IDR_W_RADL, 0}, {TRAIL_R, 100}, {EOS, 0}, {CRA, 240}, {RASL_N, 238}, {TRAIL_R, 241}},
       {0, 100, 240, kSkipped, 241}},
      {"a first CRA with a large LSB keeps it", 8, {{CRA, 200}, {TRAIL_R, 201}}, {200, 201}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object per case, so that the first picture has no earlier anchor.
    PictureOrder order;
    std::vector<int32_t> pocs;
    for (const Unit& u : c.units) {
      if (u.type == EOS) {
        // Adds no entry to pocs. Without this call the CRA with LSB 240 after POC 100 would come
        // out as -16 and its RASL would be decoded.
        order.endOfSequence();
        continue;
      }
      // In the sub-layer case LSB 1 stays 1 because the anchor is still 6; anchored at the
      // TRAIL_N's 13 it would become 17.
      const int32_t poc = order.derive(u.type, u.temporalId, u.lsb, c.log2MaxLsb);
      // A skipped picture still takes a slot, which keeps later POCs aligned with the expected
      // list.
      pocs.push_back(order.skipLeading(u.type, poc) ? kSkipped : poc);
    }
    EXPECT_EQ(pocs, c.pocs);
  }
}

}  // namespace
}  // namespace wqkhevc
