#include "engine-core/output_writer.h"

#include <cerrno>

namespace kestrova {
namespace {

EngineError write_error(int os_code) {
  return io_error_to_engine_error(IoFailure::from_errno(os_code), Direction::write);
}

std::optional<EngineError> write_all(int file, std::span<const std::uint8_t> bytes, const FileCalls& calls) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = calls.write(file, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return write_error(errno);
    }
    // No progress and no error: looping would never end.
    if (n == 0) return io_error_to_engine_error(IoFailure::without_os_code("WriteZero"), Direction::write);
    written += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// A delivered file may go on to replace the user's photo, and bytes still
// only in the page cache would then be lost in a crash. Some write failures
// (a device error, a full network volume) also only show up here.
std::optional<EngineError> sync(int file, const FileCalls& calls) {
  while (calls.fsync(file) != 0) {
    if (errno != EINTR) return write_error(errno);
  }
  return std::nullopt;
}

}  // namespace

std::optional<EngineError> write_and_close(int file, std::span<const std::uint8_t> bytes, const FileCalls& calls) {
  std::optional<EngineError> failure = write_all(file, bytes, calls);
  if (!failure) failure = sync(file, calls);
  // Not retried even after EINTR: the descriptor is gone either way. A file
  // system may report a lost write first here.
  if (calls.close(file) != 0 && !failure) failure = write_error(errno);
  return failure;
}

}  // namespace kestrova
