#include "engine-core/admit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kestrova {
namespace {

// Growth step once a file turns out longer than its admitted size.
constexpr std::size_t kGrowthStep = 64 * 1024;

EngineError refused(std::string_view reason, ErrorKind kind) {
  EngineError e;
  e.message = "input refused: ";
  e.message += reason;
  e.detail = "inputRefused";
  e.scope = ErrorScope::file;
  e.direction = Direction::read;
  e.kind = kind;
  return e;
}

EngineError read_error(int os_code) {
  return io_error_to_engine_error(IoFailure::from_errno(os_code), Direction::read);
}

}  // namespace

EngineError input_open_error(int os_code) {
  if (os_code == ELOOP) {
    EngineError e = refused("symlink", ErrorKind::permission);
    e.errno_name = "ELOOP";
    return e;
  }
  EngineError e = read_error(os_code);
  if (os_code == EISDIR) e.kind = ErrorKind::unsupported;
  return e;
}

Expected<AdmittedInput> admit_input(std::string_view path, std::uint64_t limit) {
  // open() would silently stop at an embedded NUL and open another file.
  if (path.find('\0') != std::string_view::npos) return input_open_error(EINVAL);

  // O_NOFOLLOW refuses a link only at the last component; O_NONBLOCK keeps a
  // FIFO without a writer from hanging the open until fstat can refuse it.
  const std::string name(path);
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return input_open_error(errno);

  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return read_error(errno);
  if (!S_ISREG(status.st_mode)) return refused("not a regular file", ErrorKind::unsupported);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > limit) return refused("too big", ErrorKind::too_large);
  return AdmittedInput{std::move(fd), size};
}

Expected<std::size_t> read_up_to(int fd, std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_error(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

Expected<std::vector<std::uint8_t>> read_admitted(const AdmittedInput& input, std::uint64_t cap) {
  const auto limit = static_cast<std::size_t>(cap);
  const auto admitted = static_cast<std::size_t>(std::min(input.size, cap));
  std::vector<std::uint8_t> bytes;
  // The slack lets the end-of-file probe after the admitted size go without
  // moving a buffer that may be gigabytes long.
  bytes.reserve(std::min(limit, admitted + kGrowthStep));
  bytes.resize(admitted);

  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled == limit) break;
      const std::size_t next = bytes.capacity() > filled ? bytes.capacity()
                                                         : filled + std::max(kGrowthStep, filled / 2);
      bytes.resize(std::min(limit, next));
    }
    const std::span<std::uint8_t> rest(bytes.data() + filled, bytes.size() - filled);
    Expected<std::size_t> got = read_up_to(input.fd.get(), rest);
    if (!got) return std::move(got).error();
    filled += *got;
    if (*got < rest.size()) break;  // end of file
  }
  bytes.resize(filled);
  return bytes;
}

Expected<std::vector<std::uint8_t>> read_input(std::string_view path) {
  Expected<AdmittedInput> input = admit_input(path, kInputSizeLimit);
  if (!input) return std::move(input).error();
  return read_admitted(*input, kInputSizeLimit);
}

}  // namespace kestrova
