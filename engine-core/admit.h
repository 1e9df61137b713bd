// The one gate through which the engine opens any file it reads for a
// request: the last path component must not be a symbolic link, the file must
// be a regular file, and it must fit the caller's size limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine-core/unique_fd.h"
#include "engine-protocol/expected.h"

namespace kestrova {

// Image inputs, metadata sources and converted files.
inline constexpr std::uint64_t kInputSizeLimit = 2'147'483'648;
// Watermark logos.
inline constexpr std::uint64_t kLogoSizeLimit = 5'242'880;

struct AdmittedInput {
  UniqueFd fd;  // read-only
  // As the file's status reported it at admission; the file may change later.
  std::uint64_t size = 0;
};

// Refusals carry the detail "inputRefused"; a file of exactly `limit` bytes
// is admitted.
Expected<AdmittedInput> admit_input(std::string_view path, std::uint64_t limit);

// The whole file, admitted with kInputSizeLimit. A file that grows after
// admission is read up to that limit; one that shrinks gives what is there.
Expected<std::vector<std::uint8_t>> read_input(std::string_view path);

// The rest of an admitted file, read to its end but never past `cap`
// bytes: a file that grew after admission is read on up to the cap, one that
// shrank gives the bytes that are there.
Expected<std::vector<std::uint8_t>> read_admitted(const AdmittedInput& input, std::uint64_t cap);

// Reads from the descriptor's current offset until `buffer` is full or the
// file ends, and gives the number of bytes read. Interrupted reads are retried.
Expected<std::size_t> read_up_to(int fd, std::span<std::uint8_t> buffer);

// The error for an open of an input that failed with `os_code`.
EngineError input_open_error(int os_code);

}  // namespace kestrova
