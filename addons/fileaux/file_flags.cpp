/*
 * Reads a path's attributes with one statx call and gives each of four of them its own bit in the
 * answer. A path with a zero byte is refused first, because c_str() would end there and statx
 * would look at a shorter path.
 */
#include "addons/fileaux/file_flags.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace kestrova::fileaux {

IoResult<std::uint32_t> file_flags(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return IoFailure::invalid_input();
  const std::string name(path);
  struct statx status {};
  if (::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &status) != 0)
    return IoFailure::from_errno(errno);
  // Only attributes the file system says it knows count.
  const std::uint64_t known = status.stx_attributes & status.stx_attributes_mask;
  std::uint32_t flags = 0;
  if (known & STATX_ATTR_NODUMP) flags |= kFlagNoDump;
  if (known & STATX_ATTR_IMMUTABLE) flags |= kFlagImmutable;
  if (known & STATX_ATTR_APPEND) flags |= kFlagAppend;
  if (known & STATX_ATTR_COMPRESSED) flags |= kFlagCompressed;
  return flags;
}

}  // namespace kestrova::fileaux
