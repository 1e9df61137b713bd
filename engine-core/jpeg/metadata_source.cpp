#include "engine-core/jpeg/metadata_source.h"

#include <algorithm>
#include <span>
#include <string>

#include "engine-core/admit.h"

namespace kestrova {
namespace {

// How much more is read at a time once the file turns out longer than it was
// when admitted.
constexpr std::size_t kGrowthStep = 64 * 1024;

EngineError refused(std::string message) {
  EngineError e;
  e.message = std::move(message);
  e.scope = ErrorScope::file;
  e.direction = Direction::read;
  e.kind = ErrorKind::io;
  return e;
}

}  // namespace

Expected<std::vector<std::uint8_t>> read_metadata_source(std::string_view path) {
  // The descriptor closes with `input` on every return.
  Expected<AdmittedInput> input = admit_input(path, kInputSizeLimit);
  if (!input) return std::move(input).error();
  if (input->size > kMetadataSourceLimit) return refused("metadata source too large");

  constexpr std::size_t kLimit = kMetadataSourceLimit;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(input->size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // A file that grew since admission is read on, but only up to the cap.
      if (filled == kLimit) break;
      bytes.resize(std::min(kLimit, filled + kGrowthStep));
    }
    const std::span<std::uint8_t> rest(bytes.data() + filled, bytes.size() - filled);
    Expected<std::size_t> got = read_up_to(input->fd.get(), rest);
    if (!got) return std::move(got).error();
    filled += *got;
    if (*got < rest.size()) break;  // end of file
  }
  bytes.resize(filled);

  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return refused("metadata source is not a JPEG header");
  return bytes;
}

}  // namespace kestrova
