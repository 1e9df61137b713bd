/*
 * Pins down how raw core statuses become outcomes and what CoreCalls does after an exception
 * inside a locked call. The first test runs a table of failing statuses through both
 * status_to_error and status_result, then checks the skips and success apart. The second breaks
 * one CoreCalls object on purpose and expects its later calls to be refused.
 */
#include "engine-libqz/core_calls.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrova {
namespace {

TEST(CoreStatusOutcome, MapsEveryStatusToASkipOrAnError) {
  struct Case {
    int raw;
    std::string message;
    ErrorKind kind;
    ErrorScope scope;
    std::string core_code;
  };
  // Statuses 8 and 9 share a message but keep named codes; 5, 7, 13 and -1 have no name, so their
  // number goes into the code, as in core.13 and core.-1. Only 4 and 10 have engine scope; the
  // other rows blame the file.
  const std::vector<Case> errors = {
      {3, "the core could not read the image", ErrorKind::corrupt, ErrorScope::file, "core.Corrupt"},
      {4, "the core ran out of memory", ErrorKind::out_of_memory, ErrorScope::engine, "core.OutOfMemory"},
      {10, "the core is not started", ErrorKind::init, ErrorScope::engine, "core.NotStarted"},
      {11, "HEIC: the decoder does not take this kind of HEIC", ErrorKind::heic_decode, ErrorScope::file,
       "core.HeicUnsupported"},
      {12, "HEIC: over the megapixel limit", ErrorKind::too_large, ErrorScope::file, "core.OverCap"},
      {8, "the core failed to recompress", ErrorKind::encode_failed, ErrorScope::file, "core.InvalidCall"},
      {9, "the core failed to recompress", ErrorKind::encode_failed, ErrorScope::file, "core.Failed"},
      {5, "the core failed to recompress", ErrorKind::encode_failed, ErrorScope::file, "core.5"},
      {7, "the core failed to recompress", ErrorKind::encode_failed, ErrorScope::file, "core.7"},
      {13, "the core failed to recompress", ErrorKind::encode_failed, ErrorScope::file, "core.13"},
      {-1, "the core failed to recompress", ErrorKind::encode_failed, ErrorScope::file, "core.-1"},
  };
  for (const Case& c : errors) {
    // Adds the raw status to a failure message, as the rows share the same assertions.
    SCOPED_TRACE(c.raw);
    const StatusOutcome outcome = status_to_error(CoreStatus::from_raw(c.raw));
    // An assertion that ends the test, because std::get below would throw on another alternative.
    ASSERT_TRUE(std::holds_alternative<EngineError>(outcome));
    const EngineError& e = std::get<EngineError>(outcome);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.scope, c.scope);
    EXPECT_EQ(e.core_code, c.core_code);
    EXPECT_EQ(e.direction, Direction::none);
    EXPECT_FALSE(e.detail);
    EXPECT_FALSE(status_result(CoreStatus::from_raw(c.raw)));
  }
  EXPECT_EQ(std::get<SkipReason>(status_to_error(CoreStatus::from_raw(1))), SkipReason::already_optimized);
  EXPECT_EQ(std::get<SkipReason>(status_to_error(CoreStatus::from_raw(2))), SkipReason::already_compressed);
  EXPECT_TRUE(std::holds_alternative<CoreSuccess>(status_to_error(CoreStatus::from_raw(0))));
  EXPECT_FALSE(status_result(CoreStatus::from_raw(1)));  // a skip is no success, and no error either
  EXPECT_TRUE(status_result(CoreStatus::from_raw(0)));
}

TEST(CoreCalls, AFatalErrorInsideACoreCallPoisonsTheCoreForGood) {
  CoreCalls core;
  // A call that works first shows that the refusals below come from the exception, not from a core
  // that never worked.
  EXPECT_EQ(core.locked([] { return 7; }).value(), 7);
  EXPECT_THROW(core.locked([]() -> int { throw std::runtime_error("died inside the core"); }), std::runtime_error);

  // Just the JPEG start and end markers. The expected error names the poisoned state, so the
  // refusal is not about this content.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  const Expected<CoreStatus> refused = core.decodes(jpeg);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), engine_error(ErrorKind::init, "core state poisoned"));
  // The refusal must hold for the other entry points too; info_of can only show it by returning
  // nothing.
  EXPECT_FALSE(core.recompress_jpeg(jpeg, 0, 0, true, true));
  EXPECT_FALSE(core.info_of(jpeg));
}

}  // namespace
}  // namespace kestrova
