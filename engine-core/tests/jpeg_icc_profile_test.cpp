/*
 * Builds small JPEGs from fixture segments and hands them to collect_icc_profile, to check both
 * how profile data spread over APP2 segments is joined into one profile and which files must give
 * an empty optional instead.
 */
#include "engine-core/jpeg/icc_profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

TEST(CollectIccProfile, JoinsChunksBySequenceNumber) {
  const Bytes a = bytes("AAA");
  const Bytes b = bytes("BB");
  const Bytes c = bytes("C");
  struct Case {
    std::string name;
    Bytes metadata;
    Bytes profile;
  };
  // Chunks are ordered by their first number, and equal numbers keep file order: BB stored as 2
  // before AAA stored as 1 gives AAABB, but BB and AAA both stored as 1 give BBAAA. The second
  // number, the chunk count, has no effect on the result.
  const std::vector<Case> cases = {
      {"one chunk", icc_chunk(1, 1, a), a},
      {"stored 2 then 1", icc_chunk(2, 2, b) + icc_chunk(1, 2, a), a + b},
      {"equal numbers keep file order", icc_chunk(1, 2, b) + icc_chunk(1, 2, a), b + a},
      {"numbers need not start at 1 or be contiguous", icc_chunk(9, 3, c) + icc_chunk(4, 3, a), a + c},
      {"stored counts are not compared", icc_chunk(1, 7, a) + icc_chunk(2, 0, b), a + b},
      {"other segments between chunks", icc_chunk(2, 2, b) + com("x") + segment(0xE2, bytes("FPXR")) +
                                            icc_chunk(1, 2, a), a + b},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::optional<Bytes> profile = collect_icc_profile(tiny_jpeg(test.metadata));
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, test.profile);
  }
}

TEST(CollectIccProfile, GivesNothingWithoutAUsableChunk) {
  // The explicit length 12 keeps the closing zero byte. Signature and two number bytes make a
  // 14-byte chunk header, so a payload needs a 15th byte before there is any profile data.
  const Bytes signature = bytes(std::string_view("ICC_PROFILE\0", 12));
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"no APP2 at all", tiny_jpeg()},
      {"exactly 14 payload bytes: no profile data", tiny_jpeg(segment(0xE2, signature + Bytes{1, 1}))},
      {"signature without its zero byte", tiny_jpeg(segment(0xE2, bytes("ICC_PROFILEX") + Bytes{1, 1, 7}))},
      {"profile in an APP1", tiny_jpeg(segment(0xE1, signature + Bytes{1, 1, 7}))},
      {"chunk after the first scan", kSoi + sos() + icc_chunk(1, 1, {7}) + kEoi},
      {"marker walk fails", kSoi + Bytes{0x00} + icc_chunk(1, 1, {7})},
  };
  for (const auto& [name, jpeg] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(collect_icc_profile(jpeg));
  }
}

}  // namespace
}  // namespace kestrova
