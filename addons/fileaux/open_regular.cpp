#include "addons/fileaux/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace kestrova::fileaux {

IoResult<UniqueFd> open_regular(std::string_view path) {
  // open() would stop at the zero byte and open another file.
  if (path.find('\0') != std::string_view::npos) return IoFailure::invalid_input();
  const std::string name(path);
  int fd;
  // O_NONBLOCK keeps a FIFO without a writer from hanging the open until
  // fstat can refuse it; O_NOCTTY keeps a terminal from becoming the shell's
  // controlling terminal on the way.
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return IoFailure::from_errno(errno);
  UniqueFd owned(fd);

  struct stat status {};
  if (::fstat(fd, &status) != 0) return IoFailure::from_errno(errno);
  if ((status.st_mode & S_IFMT) != S_IFREG) return IoFailure::invalid_input();
  return owned;
}

IoResult<Done> check_written_file(int fd, WrittenFile expected) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return IoFailure::from_errno(errno);
  // Linux's st_dev is an unsigned 64-bit number, the value Node's fs.stat
  // reports as a BigInt, so it is compared as it stands.
  const bool same = status.st_nlink == 1 && static_cast<std::uint64_t>(status.st_dev) == expected.dev &&
                    static_cast<std::uint64_t>(status.st_ino) == expected.ino;
  if (!same) return IoFailure::invalid_input();
  return Done{};
}

}  // namespace kestrova::fileaux
