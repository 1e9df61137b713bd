/*
 * Creates a new file for a finished result and fills it, or undoes the creation when a later step
 * fails. The path is split, its folder opened, and the name created relative to that folder's
 * descriptor, so the cleanup within one delivery acts in the same folder. Device and inode, taken
 * right after creation, identify the file from then on, and both removal functions depend on that
 * identity rather than on the name alone.
 */
#include "engine-core/deliver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine-core/output_folder.h"
#include "engine-core/output_path.h"
#include "engine-core/unique_fd.h"

namespace kestrova {
namespace {

EngineError create_error(int os_code) {
  // O_EXCL reports whatever is already there, a dangling link included.
  if (os_code == EEXIST || os_code == ELOOP) {
    EngineError refused = output_refused(os_code == EEXIST ? "exists" : "symlink");
    refused.errno_name = os_code == EEXIST ? "EEXIST" : "ELOOP";
    return refused;
  }
  return io_error_to_engine_error(IoFailure::from_errno(os_code), Direction::write);
}

}  // namespace

void remove_created_output(int folder, const std::string& name, const CreatedFile& created) {
  struct stat entry {};
  // AT_SYMLINK_NOFOLLOW looks at the entry itself, so a link now holding this name, even one
  // leading to the created file, fails the S_ISREG test and stays.
  if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(entry.st_mode) || entry.st_dev != created.dev || entry.st_ino != created.ino) return;
  ::unlinkat(folder, name.c_str(), 0);
}

void remove_delivered_output(std::string_view path, const CreatedFile& created) {
  Expected<OutputPath> target = split_output_path(path);
  if (!target) return;
  Expected<UniqueFd> folder = open_output_folder(target->folders);
  if (!folder) return;
  remove_created_output(folder->get(), target->name, created);
}

Expected<CreatedFile> deliver_output(std::string_view path, std::span<const std::uint8_t> bytes,
                                     const FileCalls& calls) {
  Expected<OutputPath> target = split_output_path(path);
  if (!target) return std::move(target).error();
  Expected<UniqueFd> folder = open_output_folder(target->folders);
  if (!folder) return std::move(folder).error();
  const std::string& name = target->name;
  // c_str() is read only up to the first NUL, so a name of "a", NUL, "b" would otherwise create
  // "a".
  if (name.find('\0') != std::string::npos) return output_refused("NUL");

  const int file = ::openat(folder->get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) return create_error(errno);

  struct stat status {};
  if (::fstat(file, &status) != 0) {
    // Cannot fail for a descriptor just opened; should it, the name was
    // created a moment ago by this call and must not stay behind.
    const EngineError failure = io_error_to_engine_error(IoFailure::from_errno(errno), Direction::write);
    ::close(file);
    ::unlinkat(folder->get(), name.c_str(), 0);
    return failure;
  }
  const CreatedFile created{status.st_dev, status.st_ino};

  // The descriptor is handed over here and not used again on either path; the cleanup goes by
  // folder, name and identity.
  if (std::optional<EngineError> failure = write_and_close(file, bytes, calls)) {
    remove_created_output(folder->get(), name, created);
    return std::move(*failure);
  }
  return created;
}

}  // namespace kestrova
