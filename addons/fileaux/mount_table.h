// The process's view of its mounts, from /proc/self/mountinfo: which mount a
// file lies on, the device number of that mount's file system and where the
// file system came from.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::fileaux {

struct MountEntry {
  int mount_id = -1;
  dev_t device = 0;         // major:minor as the kernel reports it; major 0 is an anonymous device
  std::string mount_point;  // as seen from this process's root
  std::string fs_type;
  std::string source;  // the mount source: a device path, or a word such as "tmpfs"
};

// One line of mountinfo, with its octal escapes (\040 for a space) undone;
// nothing for a line that does not have the kernel's shape.
std::optional<MountEntry> parse_mount_line(std::string_view line);

// The entry of /proc/self/mountinfo with that mount id, else the first with
// that device number (for kernels without mount ids in statx).
std::optional<MountEntry> find_mount(std::optional<int> mount_id, dev_t device);

}  // namespace kestrova::fileaux
