// Puts the bytes of a finished result into the file created for it and
// closes it, so that success means the system took every byte.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine-protocol/engine_error.h"

namespace kestrova {

// The system calls used on the file. Tests replace them to make fail the
// ones that practically never fail on a local disk.
struct FileCalls {
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
};

inline constexpr FileCalls kSystemFileCalls{::write, ::fsync, ::close};

// Writes all of `bytes`, forces them to storage and closes `file`, which the
// call owns and closes on every path. A failure of any step is a
// "write failed: ..." error.
std::optional<EngineError> write_and_close(int file, std::span<const std::uint8_t> bytes,
                                           const FileCalls& calls = kSystemFileCalls);

}  // namespace kestrova
