// Times as the file system reports them, turned into milliseconds: negative
// nanoseconds are normalised, times before the epoch are measured back from
// it, and nanoseconds that no normalisation brings into range give nothing.
#include "addons/fileaux/file_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrova::fileaux {
namespace {

TEST(TimeToMs, SecondsAndNanosecondsBecomeMilliseconds) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::optional<double> ms;
  };
  const Case cases[] = {
      {0, 0, 0.0},
      {0, 1000, 0.001},
      {1700000000, 500000000, 1700000000500.0},
      {-1, 900000000, -100.0},          // 0.1 s before the epoch, exactly
      {0, -100000000, -100.0},          // the same instant with negative nanoseconds
      {-1, 0, -1000.0},
      {-2, -500000000, -2500.0},
      {1, -1, std::nullopt},            // only times at or before the epoch are normalised
      {0, -1000000000, std::nullopt},
      {0, 1000000000, std::nullopt},
      {kMin, -1, std::nullopt},         // normalising would pass the smallest time
      {kMin, 0, static_cast<double>(kMin) * 1000.0},
  };
  for (const Case& c : cases) {
    const std::optional<double> ms = time_to_ms(c.seconds, c.nanoseconds);
    EXPECT_EQ(ms, c.ms) << c.seconds << " s " << c.nanoseconds << " ns";
  }
}

}  // namespace
}  // namespace kestrova::fileaux
