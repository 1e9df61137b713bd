// volumeUuid: the UUID of the file system that holds a path, as 36
// upper-case hexadecimal characters, or nothing when it has none to give.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::fileaux {

// Nothing for an all-zero UUID, which names no volume.
std::optional<std::string> format_volume_uuid(const std::array<unsigned char, 16>& bytes);

struct VolumeUuidSources {
  // The kernel's FS_IOC_GETFSUUID (Linux 6.9 and later). Off only in tests,
  // which must reach the device lookup that older kernels depend on.
  bool ask_kernel = true;
};

// Never fails: every failure is nothing. Only a file system on a block
// device has a UUID here, the one blkid reports for that device: the kernel
// makes up UUIDs for tmpfs, sysfs and the like, which name no volume.
std::optional<std::string> volume_uuid(std::string_view path, VolumeUuidSources sources = {});

}  // namespace kestrova::fileaux
