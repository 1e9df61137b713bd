#include "addons/fileaux/path_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace kestrova::fileaux {
namespace {

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

IoResult<UniqueFd> open_path_only(std::string_view path) {
  // open() would stop at the zero byte and name another file.
  if (path.find('\0') != std::string_view::npos) return IoFailure::invalid_input();
  const std::string name(path);
  UniqueFd fd(open_retrying(name.c_str(), O_PATH | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return IoFailure::from_errno(errno);
  return fd;
}

IoResult<UniqueFd> reopen_for_reading(int path_fd) {
  struct stat before {};
  if (::fstat(path_fd, &before) != 0) return IoFailure::from_errno(errno);
  const bool folder = S_ISDIR(before.st_mode);
  if (!folder && !S_ISREG(before.st_mode)) return IoFailure::invalid_input();
  // The descriptor's entry in /proc reaches the file it was opened on,
  // whatever its path names now.
  const std::string link = "/proc/self/fd/" + std::to_string(path_fd);
  UniqueFd fd(open_retrying(link.c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
  if (fd.get() < 0) return IoFailure::from_errno(errno);
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) return IoFailure::from_errno(errno);
  const bool same = after.st_dev == before.st_dev && after.st_ino == before.st_ino &&
                    (after.st_mode & S_IFMT) == (before.st_mode & S_IFMT);
  if (!same) return IoFailure::invalid_input();
  return fd;
}

}  // namespace kestrova::fileaux
