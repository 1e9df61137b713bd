// Linux hands out a file system's UUID through an ioctl on an open
// descriptor (kernels from 6.5; older ones and file systems without a UUID
// answer an error, which means no UUID).
#include "addons/fileaux/volume_uuid.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "addons/fileaux/unique_fd.h"

namespace kestrova::fileaux {
namespace {

// The kernel's FS_IOC_GETFSUUID record and request number, which the C
// library's headers may predate.
struct FsUuid {
  std::uint8_t length;
  std::uint8_t bytes[16];
};
constexpr unsigned long kGetFsUuid = _IOR(0x15, 0, FsUuid);

// A descriptor on something of the path's file system, opened without side
// effects: a folder or a regular file itself, and for anything else (a final
// symbolic link, a device, a FIFO) the folder that holds it.
UniqueFd open_on_volume(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return UniqueFd();
  if (S_ISDIR(status.st_mode)) return UniqueFd(::open(path.c_str(), kFlags | O_DIRECTORY));
  if (S_ISREG(status.st_mode)) return UniqueFd(::open(path.c_str(), kFlags));
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return UniqueFd(::open(folder.c_str(), kFlags | O_DIRECTORY));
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

std::optional<std::string> volume_uuid(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const UniqueFd fd = open_on_volume(std::string(path));
  if (fd.get() < 0) return std::nullopt;
  FsUuid uuid{};
  uuid.length = sizeof uuid.bytes;
  if (::ioctl(fd.get(), kGetFsUuid, &uuid) != 0 || uuid.length != sizeof uuid.bytes) return std::nullopt;
  std::array<unsigned char, 16> bytes;
  std::copy(std::begin(uuid.bytes), std::end(uuid.bytes), bytes.begin());
  return format_volume_uuid(bytes);
}

}  // namespace kestrova::fileaux
