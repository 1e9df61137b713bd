/*
 * Converts between the kernel's seconds and nanoseconds and JavaScript's milliseconds, and reads
 * and sets times through an open descriptor. set_modified_time does not check its date, so callers
 * pass it through is_settable_date first.
 */
#include "addons/fileaux/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace kestrova::fileaux {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

std::optional<double> time_to_ms(std::int64_t seconds, std::int64_t nanoseconds) {
  // Borrows a second to bring negative nanoseconds into range: (0, -100000000) becomes (-1,
  // 900000000). The test against the minimum keeps the subtraction from overflowing.
  if (seconds <= 0 && seconds > std::numeric_limits<std::int64_t>::min() && nanoseconds < 0 &&
      nanoseconds > -kNanosPerSecond) {
    seconds -= 1;
    nanoseconds += kNanosPerSecond;
  }
  if (nanoseconds < 0 || nanoseconds >= kNanosPerSecond) return std::nullopt;
  if (seconds >= 0) return (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9) * 1000.0;
  // Before the epoch: whole seconds and nanoseconds of the distance back to
  // it, counted without overflow even for the smallest time.
  std::uint64_t whole = static_cast<std::uint64_t>(-(seconds + 1));
  // For (-1, 900000000), whole is 0 and rest is 100000000, which gives -100 ms.
  std::int64_t rest = kNanosPerSecond - nanoseconds;
  // Zero nanoseconds leave a full second here: (-2, 0) gives whole 1 and rest 1000000000, carried
  // over to 2 and 0.
  if (rest == kNanosPerSecond) {
    whole += 1;
    rest = 0;
  }
  return -(static_cast<double>(whole) + static_cast<double>(rest) / 1e9) * 1000.0;
}

IoResult<FileTimes> read_file_times(int fd) {
  struct statx status {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &status) != 0) return IoFailure::from_errno(errno);
  const std::optional<double> modified = time_to_ms(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
  if (!modified) return IoFailure::invalid_data();
  FileTimes times;
  times.modified_ms = *modified;
  // Not every file system keeps a birth time.
  if ((status.stx_mask & STATX_BTIME) != 0)
    times.created_ms = time_to_ms(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
  return times;
}

bool is_settable_date(double ms) { return !std::isnan(ms) && ms >= 0 && ms <= kLatestSettableMs; }

timespec ms_to_timespec(double ms) {
  // Up to kLatestSettableMs the product stays near 3.25e16, well inside 64 bits. 1.5 ms becomes
  // 1500 microseconds, then 0 s and 1500000 ns.
  const auto micros = static_cast<std::int64_t>(std::round(ms * 1000.0));
  timespec t{};
  t.tv_sec = static_cast<time_t>(micros / 1'000'000);
  t.tv_nsec = static_cast<long>(micros % 1'000'000 * 1000);
  return t;
}

IoResult<Done> set_modified_time(int fd, double ms) {
  const timespec times[2] = {{0, UTIME_OMIT}, ms_to_timespec(ms)};
  if (::futimens(fd, times) != 0) return IoFailure::from_errno(errno);
  return Done{};
}

}  // namespace kestrova::fileaux
