// The file is named by an O_PATH descriptor, so a file that the caller may
// not read, in a folder it may only search, still has a volume. The answer
// comes from the kernel where it knows the UUID (FS_IOC_GETFSUUID, Linux
// 6.9 and later, on a readable file or the mount's root folder), else from
// the block device under the file system through libblkid. Btrfs and
// device-mapper volumes show an anonymous device number or one of their
// own; the mount's source in /proc/self/mountinfo names the real device.
#include "addons/fileaux/volume_uuid.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>

#include "addons/fileaux/block_device_uuid.h"
#include "addons/fileaux/mount_table.h"
#include "addons/fileaux/path_descriptor.h"

namespace kestrova::fileaux {
namespace {

// The kernel's FS_IOC_GETFSUUID record and request number, which the C
// library's headers may predate.
struct FsUuid {
  std::uint8_t length;
  std::uint8_t bytes[16];
};
constexpr unsigned long kGetFsUuid = _IOR(0x15, 0, FsUuid);

struct Identity {
  dev_t device = 0;
  std::optional<int> mount_id;
};

std::optional<Identity> identify(int fd) {
  struct statx status {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &status) != 0)
    return std::nullopt;
  Identity identity;
  identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  if ((status.stx_mask & STATX_MNT_ID) != 0) identity.mount_id = static_cast<int>(status.stx_mnt_id);
  return identity;
}

// The block device that holds the file system, if it has one.
std::optional<dev_t> backing_device(const std::optional<MountEntry>& mount, dev_t device) {
  if (!mount) {
    if (major(device) != 0) return device;
    return std::nullopt;
  }
  if (major(mount->device) != 0) return mount->device;
  struct stat source {};
  if (mount->source.starts_with('/') && ::stat(mount->source.c_str(), &source) == 0 && S_ISBLK(source.st_mode))
    return source.st_rdev;
  return std::nullopt;
}

std::optional<std::array<unsigned char, 16>> ask_kernel(int fd) {
  FsUuid uuid{};
  uuid.length = sizeof uuid.bytes;
  if (::ioctl(fd, kGetFsUuid, &uuid) != 0 || uuid.length != sizeof uuid.bytes) return std::nullopt;
  std::array<unsigned char, 16> bytes;
  std::copy(std::begin(uuid.bytes), std::end(uuid.bytes), bytes.begin());
  return bytes;
}

// The mount's root folder, checked to be that mount once open: another
// mount may cover it.
UniqueFd open_mount_root(const MountEntry& mount, const Identity& file) {
  UniqueFd fd(::open(mount.mount_point.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fd;
  const std::optional<Identity> root = identify(fd.get());
  const bool same = root && (root->mount_id && file.mount_id ? *root->mount_id == *file.mount_id
                                                             : root->device == file.device);
  return same ? std::move(fd) : UniqueFd();
}

std::optional<std::array<unsigned char, 16>> kernel_uuid(int path_fd, const std::optional<MountEntry>& mount,
                                                         const Identity& file) {
  if (IoResult<UniqueFd> fd = reopen_for_reading(path_fd); fd.ok()) {
    if (auto bytes = ask_kernel(fd.value().get())) return bytes;
  }
  if (!mount) return std::nullopt;
  if (const UniqueFd root = open_mount_root(*mount, file); root.get() >= 0) return ask_kernel(root.get());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> format_volume_uuid(const std::array<unsigned char, 16>& bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; })) return std::nullopt;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::optional<std::string> volume_uuid(std::string_view path, VolumeUuidSources sources) {
  const IoResult<UniqueFd> named = open_path_only(path);
  if (!named.ok()) return std::nullopt;
  const UniqueFd& file = named.value();
  const std::optional<Identity> identity = identify(file.get());
  if (!identity) return std::nullopt;
  const std::optional<MountEntry> mount = find_mount(identity->mount_id, identity->device);
  const std::optional<dev_t> device = backing_device(mount, identity->device);
  if (!device) return std::nullopt;

  if (sources.ask_kernel) {
    // An all-zero answer may only mean the kernel keeps no UUID for this
    // file system: the device may still hold one.
    if (auto bytes = kernel_uuid(file.get(), mount, *identity)) {
      if (std::optional<std::string> text = format_volume_uuid(*bytes)) return text;
    }
  }
  const std::optional<std::string> text = block_device_uuid(*device);
  if (!text) return std::nullopt;
  const auto bytes = parse_uuid_text(*text);
  return bytes ? format_volume_uuid(*bytes) : std::nullopt;
}

}  // namespace kestrova::fileaux
