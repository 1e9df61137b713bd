/*
 * Runs write_and_close against scripted system calls, so failures such as a full disk can be
 * produced at will. A Script holds the answers and records what was done; the fakes reach it
 * through the global pointer, which must be set before the call. The table then checks the bytes,
 * the number of sync and close calls, and the error reported.
 */
#include "engine-core/output_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// What the fake system calls answer, one entry per call: a write takes that
// many bytes (kRest: all it is given) or fails with -errno; fsync and close
// fail with the errno given, or succeed with 0. Calls past the end succeed.
constexpr long kRest = LONG_MAX;

// Filled by position in the tests, answers first and records after, so the order of the fields
// matters.
struct Script {
  std::deque<long> writes;
  std::deque<int> fsyncs;
  int close_errno = 0;
  std::string written;
  int fsync_calls = 0;
  int close_calls = 0;
};

// The fakes have the plain signatures of the system calls, with no room for a context argument, so
// they find their script here.
Script* script = nullptr;

ssize_t fake_write(int, const void* data, std::size_t size) {
  long answer = kRest;
  if (!script->writes.empty()) {
    answer = script->writes.front();
    script->writes.pop_front();
  }
  if (answer < 0) {
    errno = static_cast<int>(-answer);
    return -1;
  }
  // kRest is larger than any buffer used here, so the minimum is the full size; a smaller answer
  // gives a partial write.
  const std::size_t taken = std::min(size, static_cast<std::size_t>(answer));
  script->written.append(static_cast<const char*>(data), taken);
  return static_cast<ssize_t>(taken);
}

int fake_fsync(int) {
  ++script->fsync_calls;
  int answer = 0;
  if (!script->fsyncs.empty()) {
    answer = script->fsyncs.front();
    script->fsyncs.pop_front();
  }
  errno = answer;
  return answer == 0 ? 0 : -1;
}

int fake_close(int) {
  ++script->close_calls;
  errno = script->close_errno;
  return script->close_errno == 0 ? 0 : -1;
}

constexpr FileCalls kFakeCalls{fake_write, fake_fsync, fake_close};

TEST(WriteAndClose, WritesEverythingOrReportsTheFirstFailure) {
  struct Case {
    std::string label;
    std::deque<long> writes;
    std::deque<int> fsyncs;
    int close_errno;
    std::optional<std::string> message;  // none: success
    std::optional<std::string> errno_name;
    int fsync_calls;
  };
  // Partial writes of 3, 1 and 4 leave 12 of the 20 bytes for the last call. Two interrupted syncs
  // and the one that succeeds make 3 calls. A write that takes 0 bytes ends with WriteZero instead
  // of looping, and has no errno name because no call failed. A failed write skips the sync but
  // still closes.
  const std::vector<Case> cases = {
      {"one write", {}, {}, 0, std::nullopt, std::nullopt, 1},
      {"partial writes go on", {3, 1, 4, kRest}, {}, 0, std::nullopt, std::nullopt, 1},
      {"interrupted writes are retried", {-EINTR, 5, -EINTR, kRest}, {}, 0, std::nullopt, std::nullopt, 1},
      {"interrupted sync is retried", {}, {EINTR, EINTR}, 0, std::nullopt, std::nullopt, 3},
      {"write fails", {5, -EFBIG}, {}, 0, "write failed: FileTooLarge", "EFBIG", 0},
      {"disk full", {-ENOSPC}, {}, 0, "write failed: StorageFull", "ENOSPC", 0},
      {"write makes no progress", {5, 0}, {}, 0, "write failed: WriteZero", std::nullopt, 0},
      {"sync fails", {}, {EIO}, 0, "write failed: InputOutputError", "EIO", 1},
      {"close fails", {}, {}, EIO, "write failed: InputOutputError", "EIO", 1},
      {"close fails after a failed write", {-ENOSPC}, {}, EIO, "write failed: StorageFull", "ENOSPC", 0},
  };
  const std::vector<std::uint8_t> bytes(20, 0x5a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Script s{c.writes, c.fsyncs, c.close_errno, {}, 0, 0};
    script = &s;
    const std::optional<EngineError> failure = write_and_close(7, bytes, kFakeCalls);
    script = nullptr;

    EXPECT_EQ(s.close_calls, 1) << "the file must be closed exactly once";
    EXPECT_EQ(s.fsync_calls, c.fsync_calls);
    if (!c.message) {
      EXPECT_FALSE(failure) << failure->message;
      EXPECT_EQ(s.written, std::string(bytes.begin(), bytes.end()));
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, *c.message);
    EXPECT_EQ(failure->errno_name, c.errno_name);
    EXPECT_EQ(failure->kind, ErrorKind::io);
    EXPECT_EQ(failure->direction, Direction::write);
    EXPECT_EQ(failure->scope, ErrorScope::file);
  }
}

TEST(WriteAndClose, AnEmptyResultIsSyncedAndClosedWithoutWriting) {
  // The -EIO is a trap: a write call would take it from the queue and fail.
  Script s{{-EIO}, {}, 0, {}, 0, 0};
  script = &s;
  const std::optional<EngineError> failure = write_and_close(7, {}, kFakeCalls);
  script = nullptr;
  EXPECT_FALSE(failure);
  EXPECT_EQ(s.writes.size(), 1u) << "nothing to write, so no write call";
  EXPECT_EQ(s.fsync_calls, 1);
  EXPECT_EQ(s.close_calls, 1);
}

}  // namespace
}  // namespace kestrova
