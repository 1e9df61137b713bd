// The two checks every file operation makes before it touches a file: the
// path opens as a regular file without following a final symbolic link, and
// a destination is the very file that the shell's main process wrote.
#pragma once

#include <cstdint>
#include <string_view>

#include "addons/fileaux/io_failure.h"
#include "addons/fileaux/unique_fd.h"

namespace kestrova::fileaux {

// The identity the shell recorded when it wrote a file.
struct WrittenFile {
  std::uint64_t ino = 0;
  std::uint64_t dev = 0;
};

// A read-only descriptor on the regular file at path. A zero byte in the
// path, or anything but a regular file, is refused as "InvalidInput" without
// that file ever being opened; a final symbolic link fails with ELOOP.
IoResult<UniqueFd> open_regular(std::string_view path);

// Passes only when the descriptor's file has exactly one link and the
// recorded device and inode: a second link would let the shell's change
// reach a file that it did not write.
IoResult<Done> check_written_file(int fd, WrittenFile expected);

}  // namespace kestrova::fileaux
