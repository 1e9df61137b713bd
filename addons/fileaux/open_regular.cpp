#include "addons/fileaux/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "addons/fileaux/path_descriptor.h"

namespace kestrova::fileaux {

IoResult<UniqueFd> open_regular(std::string_view path) {
  // The path is named before anything is opened: opening a device node or a
  // FIFO runs its driver's open and close (a tape rewinds, a FIFO wakes its
  // writer), so only a file seen to be regular is opened for reading.
  IoResult<UniqueFd> named = open_path_only(path);
  if (!named.ok()) return named.failure();
  struct stat status {};
  if (::fstat(named.value().get(), &status) != 0) return IoFailure::from_errno(errno);
  // Named without following it, a final symbolic link is the link itself;
  // an open for reading with O_NOFOLLOW would have failed with ELOOP.
  if (S_ISLNK(status.st_mode)) return IoFailure::from_errno(ELOOP);
  if (!S_ISREG(status.st_mode)) return IoFailure::invalid_input();
  return reopen_for_reading(named.value().get());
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
