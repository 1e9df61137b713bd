/*
 * Opens the named file through the same admission as other inputs, rejects it by size, then reads
 * it whole and returns the bytes only if they begin like a JPEG.
 */
#include "engine-core/jpeg/metadata_source.h"

#include <algorithm>
#include <span>
#include <string>

#include "engine-core/admit.h"

namespace kestrova {
namespace {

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

  Expected<std::vector<std::uint8_t>> read = read_admitted(*input, kMetadataSourceLimit);
  if (!read) return std::move(read).error();
  std::vector<std::uint8_t>& bytes = *read;

  // The size test must come first so that the indexing stays in bounds. FF D8 FF D9 passes, while
  // a three-byte FF D8 FF is refused.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return refused("metadata source is not a JPEG header");
  return read;
}

}  // namespace kestrova
