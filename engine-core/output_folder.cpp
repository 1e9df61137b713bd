#include "engine-core/output_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

namespace kestrova {
namespace {

// Passing through a folder needs only search permission, as in any path
// lookup; a folder the user may enter but not list must not stop the walk.
#if defined(O_PATH)
constexpr int kFolderAccess = O_PATH;
#elif defined(O_SEARCH)
constexpr int kFolderAccess = O_SEARCH;
#else
constexpr int kFolderAccess = O_RDONLY;
#endif
constexpr int kFolderFlags = kFolderAccess | O_DIRECTORY | O_CLOEXEC;
// As many links as the kernel itself follows in one lookup, so that a loop
// of trusted links ends.
constexpr int kMaxLinks = 40;

EngineError walk_error(int os_code) {
  return io_error_to_engine_error(IoFailure::from_errno(os_code), Direction::write);
}

Expected<UniqueFd> open_root() {
  UniqueFd root(::open("/", kFolderFlags));
  if (!root.valid()) return walk_error(errno);
  return root;
}

// `name` inside `folder` could not be opened as a folder without following
// it (`open_error`). Only a link that nobody but the superuser can have
// made or changed may be followed: anyone else could point it elsewhere.
std::optional<EngineError> check_followable(int folder, const std::string& name, int open_error) {
  struct stat entry {};
  if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return walk_error(errno);
  if (!S_ISLNK(entry.st_mode)) return walk_error(open_error);
  struct stat holder {};
  if (::fstat(folder, &holder) != 0) return walk_error(errno);
  const bool others_may_write = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (entry.st_uid != 0 || holder.st_uid != 0 || others_may_write) {
    EngineError refused = output_refused("symlinked folder");
    refused.errno_name = "ELOOP";
    return refused;
  }
  return std::nullopt;
}

Expected<std::string> read_link(int folder, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (length < 0) return walk_error(errno);
  if (length == 0) return walk_error(ENOENT);
  if (static_cast<std::size_t>(length) == target.size()) return walk_error(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// Queues the components of a link's target so that its first is walked next.
void queue_target(std::vector<std::string>& pending, std::string_view target) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view part = target.substr(start, end - start);
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = end + 1;
  }
  pending.insert(pending.end(), components.rbegin(), components.rend());
}

}  // namespace

Expected<UniqueFd> open_output_folder(const std::vector<std::string>& folders) {
  Expected<UniqueFd> root = open_root();
  if (!root) return std::move(root).error();
  UniqueFd folder = std::move(*root);

  // Taken from the back. A followed link's target is walked by the same
  // rules rather than by the kernel, which would follow any link it meets.
  std::vector<std::string> pending(folders.rbegin(), folders.rend());
  int links_followed = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();

    // ".." can only come from a trusted link's target; it is never a link.
    UniqueFd next(::openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (next.valid()) {
      folder = std::move(next);
      continue;
    }
    const int open_error = errno;
    if (open_error != ENOTDIR && open_error != ELOOP) return walk_error(open_error);
    if (std::optional<EngineError> refused = check_followable(folder.get(), name, open_error)) return *refused;
    if (++links_followed > kMaxLinks) return walk_error(ELOOP);

    Expected<std::string> target = read_link(folder.get(), name);
    if (!target) return std::move(target).error();
    if (target->front() == '/') {
      Expected<UniqueFd> restart = open_root();
      if (!restart) return std::move(restart).error();
      folder = std::move(*restart);
    }
    queue_target(pending, *target);
  }
  return folder;
}

}  // namespace kestrova
