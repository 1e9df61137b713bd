// The UUID of the file system on a block device, as blkid reports it. The
// device itself is read when this process may read it; a desktop user
// usually may not, and then the answers that udev and blkid left behind
// (udev's database, blkid's cache) stand in for it.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::fileaux {

// The UUID text blkid gives for the device (its own spelling), or nothing.
std::optional<std::string> block_device_uuid(dev_t device);

// The ID_FS_UUID value of a udev database record.
std::optional<std::string> udev_fs_uuid(std::string_view record);

// The 16 bytes of a UUID written as 8-4-4-4-12 hexadecimal digits in either
// case; nothing for any other text, such as a FAT volume's serial number.
std::optional<std::array<unsigned char, 16>> parse_uuid_text(std::string_view text);

}  // namespace kestrova::fileaux
