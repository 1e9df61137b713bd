// The planar route with libjpeg made to run out of memory at every step in
// turn: wherever it runs out, from the encoding of the marked planes to the
// end of the core's search, the optimize must answer as the core answers
// running out of memory (the engine's scope, so the shell tries again
// later), never as a fault of the file.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "engine-libqz/planes/planar_route.h"
#include "jpeg_faults.h"
#include "qzx.h"

namespace kestrova {
namespace {

Planes gradient_planes(std::uint32_t width, std::uint32_t height, bool grey) {
  Planes p;
  p.width = width;
  p.height = height;
  p.grey = grey;
  p.chroma_x = grey ? 1 : 2;
  p.chroma_y = grey ? 1 : 2;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) p.y.push_back(static_cast<std::uint8_t>((x * 3 + y * 5 + x * y) % 251));
  if (!grey) {
    const std::size_t chroma = std::size_t{(width + 1) / 2} * ((height + 1) / 2);
    for (std::size_t i = 0; i < chroma; ++i) {
      p.cb.push_back(static_cast<std::uint8_t>(90 + i % 41));
      p.cr.push_back(static_cast<std::uint8_t>(170 - i % 37));
    }
  }
  return p;
}

// What the optimize makes of the route's answer: success, or its error.
std::optional<EngineError> outcome_error(Expected<PlanarResult> result) {
  if (!result) return std::move(result).error();
  const StatusOutcome outcome = status_to_error(result->result.status);
  if (const auto* error = std::get_if<EngineError>(&outcome)) return *error;
  if (std::holds_alternative<SkipReason>(outcome)) return engine_error(ErrorKind::encode_failed, "skipped");
  return std::nullopt;
}

TEST(PlanarRouteUnderLibjpegFailures, RunningOutOfMemoryIsTheCoresOutOfMemory) {
  ASSERT_EQ(qzx_start(), QZX_SUCCESS);
  CoreCalls core;
  MarkCache marks;
  CancelToken cancel;
  OptimizeRequest request;
  request.watermark = WatermarkOptions{TextMark{"Hi", WatermarkColor::white}, 30, 80, Spots{8, 8, 8}};

  struct Case {
    std::string name;
    Planes planes;
    ResizePlan plan;
  };
  ResizePlan keep;
  keep.planar = true;
  ResizePlan to_odd_width = keep;  // padded for the encoder, trimmed after
  to_odd_width.resize = true;
  to_odd_width.width = 77;
  to_odd_width.height = 51;
  const std::vector<Case> cases = {
      {"4:2:0 at its own size", gradient_planes(96, 64, false), keep},
      {"grey resized to an odd width", gradient_planes(120, 80, true), to_odd_width},
  };
  const EngineError out_of_memory =
      std::get<EngineError>(status_to_error(CoreStatus::from_raw(static_cast<int>(CoreStatusCode::out_of_memory))));
  ASSERT_EQ(out_of_memory.kind, ErrorKind::out_of_memory);
  ASSERT_EQ(out_of_memory.scope, ErrorScope::engine);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jpeg_faults::fail_at(0);
    ASSERT_EQ(outcome_error(recompress_planes({core, marks}, c.planes, {}, c.plan, request, std::nullopt, cancel)),
              std::nullopt);
    long failure_points = 0;
    for (long n = 1;; ++n) {
      jpeg_faults::fail_at(n);
      std::optional<EngineError> error =
          outcome_error(recompress_planes({core, marks}, c.planes, {}, c.plan, request, std::nullopt, cancel));
      if (!jpeg_faults::fired()) {
        EXPECT_EQ(error, std::nullopt);
        break;
      }
      ++failure_points;
      EXPECT_TRUE(error == out_of_memory) << "libjpeg failing at step " << n << ": "
                                          << (error ? error->message : std::string("success"));
      if (::testing::Test::HasFailure()) break;
    }
    jpeg_faults::fail_at(0);
    EXPECT_GT(failure_points, 20);
  }
  qzx_stop();
}

}  // namespace
}  // namespace kestrova
