// getTimes and setTimes: a file's modification and birth times in
// milliseconds from 1970-01-01T00:00:00 UTC. Linux cannot set a birth time:
// setTimes checks the one it is given and reports the one the file has.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>

#include "addons/fileaux/io_failure.h"

namespace kestrova::fileaux {

struct FileTimes {
  double modified_ms = 0;
  std::optional<double> created_ms;
};

// The latest date setTimes takes: 3000-01-01T00:00:00 UTC.
constexpr double kLatestSettableMs = 32503680000000.0;

// A time in milliseconds, or nothing when its nanoseconds cannot be made to
// lie in 0 to 999,999,999. Times before the epoch are measured as a distance
// from it, so 0.1 s before the epoch is exactly -100.
std::optional<double> time_to_ms(std::int64_t seconds, std::int64_t nanoseconds);

IoResult<FileTimes> read_file_times(int fd);

// Within 0 to kLatestSettableMs, -0 included; never NaN or infinite.
bool is_settable_date(double ms);

// Whole microseconds, halves rounded away from zero.
timespec ms_to_timespec(double ms);

// Sets the modification time and leaves the access time alone.
IoResult<Done> set_modified_time(int fd, double ms);

}  // namespace kestrova::fileaux
