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

UniqueFd open_path_only(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return UniqueFd();
  const std::string name(path);
  return UniqueFd(open_retrying(name.c_str(), O_PATH | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
}

UniqueFd reopen_for_reading(int path_fd) {
  struct stat before {};
  if (::fstat(path_fd, &before) != 0) return UniqueFd();
  const bool folder = S_ISDIR(before.st_mode);
  if (!folder && !S_ISREG(before.st_mode)) return UniqueFd();
  // The descriptor's entry in /proc reaches the file it was opened on,
  // whatever its path names now.
  const std::string link = "/proc/self/fd/" + std::to_string(path_fd);
  UniqueFd fd(open_retrying(link.c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
  struct stat after {};
  if (fd.get() < 0 || ::fstat(fd.get(), &after) != 0) return UniqueFd();
  const bool same = after.st_dev == before.st_dev && after.st_ino == before.st_ino &&
                    (after.st_mode & S_IFMT) == (before.st_mode & S_IFMT);
  return same ? std::move(fd) : UniqueFd();
}

}  // namespace kestrova::fileaux
