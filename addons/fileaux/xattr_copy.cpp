/*
 * Copies extended attributes between two files through descriptors opened once at the start, so a
 * path renamed midway does not redirect the copy. The source's names are listed up front, then
 * each is filtered, measured against both limits, read and written before the next. Attributes
 * already written stay in place when a later one is skipped.
 */
#include "addons/fileaux/xattr_copy.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "addons/fileaux/open_regular.h"
#include "addons/utf8.h"

namespace kestrova::fileaux {
namespace {

// Compared with starts_with, so a final dot matters: "security." takes that namespace but not
// "securityx".
constexpr std::string_view kSkippedPrefixes[] = {
    "com.apple.quarantine", "com.apple.provenance", "com.apple.decmpfs", "com.apple.ResourceFork",
    "com.apple.rootless",   "com.apple.system.",    "security.",         "system.",
    "trusted.",
};

// The first call asks for the length and the second fills the buffer. A list that grows in between
// fails the second call, and one that shrinks is trimmed. An empty list returns early, since a
// size of 0 would make the second call another length query.
IoResult<std::vector<char>> list_names(int fd) {
  const ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size < 0) return IoFailure::from_errno(errno);
  std::vector<char> names(static_cast<std::size_t>(size), '\0');
  if (size == 0) return names;
  const ssize_t got = ::flistxattr(fd, names.data(), names.size());
  if (got < 0) return IoFailure::from_errno(errno);
  names.resize(std::min(static_cast<std::size_t>(got), names.size()));
  return names;
}

}  // namespace

bool is_skipped_xattr(std::string_view name) {
  return std::any_of(std::begin(kSkippedPrefixes), std::end(kSkippedPrefixes),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

IoResult<std::uint32_t> copy_xattrs(std::string_view source, std::string_view destination,
                                    const XattrLimits& limits) {
  IoResult<UniqueFd> src = open_regular(source);
  if (!src.ok()) return src.failure();
  IoResult<UniqueFd> dst = open_regular(destination);
  if (!dst.ok()) return dst.failure();
  IoResult<std::vector<char>> names = list_names(src.value().get());
  if (!names.ok()) return names.failure();

  std::uint32_t count = 0;
  std::size_t total = 0;
  std::vector<char> value;
  const std::string_view list(names.value().data(), names.value().size());
  // Each name ends in a NUL: "user.a\0user.b\0" gives starts 0 and 7, then 14, the list's size,
  // which ends the loop.
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find('\0', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string name(list.substr(start, end - start));
    // Moved on before the checks, so that a skipped name cannot hold up the loop.
    start = end + 1;
    if (name.empty() || !addons::is_valid_utf8(name) || is_skipped_xattr(name)) continue;

    // A failed size query answers -1, which as an unsigned size is too big.
    const auto size = static_cast<std::size_t>(::fgetxattr(src.value().get(), name.c_str(), nullptr, 0));
    // A value that would pass the total is skipped without ending the loop: with 990 of 1000 bytes
    // written, one of 20 is left out and a later one of 10 still fits.
    if (size > limits.max_value || total + size > limits.max_total) continue;
    value.resize(size);
    const ssize_t got = ::fgetxattr(src.value().get(), name.c_str(), value.data(), size);
    if (got < 0) continue;
    // For a size of 0 the read is itself a length query and may answer more if the value has just
    // grown; the minimum keeps the write within the buffer.
    const std::size_t length = std::min(static_cast<std::size_t>(got), size);
    if (::fsetxattr(dst.value().get(), name.c_str(), value.data(), length, 0) != 0) continue;
    ++count;
    total += length;
  }
  return count;
}

}  // namespace kestrova::fileaux
