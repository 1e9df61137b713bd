// Writing a finished result (an optimized photo, a converted file, a preview,
// a logo) to the path a request named. The engine never replaces, renames or
// truncates an existing file: it only creates new files with hidden
// temporary names, exclusively, in the folder the path really names.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine-core/output_writer.h"
#include "engine-protocol/expected.h"

namespace kestrova {

// Which file a delivery created, so that it can later be removed without
// hitting a file that has since taken its name.
struct CreatedFile {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const CreatedFile&) const = default;
};

// Creates the file at `path` (which must end in a hidden temporary name, see
// output_name.h) and writes `bytes` to it. Refusals are "output refused: ..."
// errors; system failures are "write failed: ...". A file that was created
// but could not be written, synced or closed is removed again.
Expected<CreatedFile> deliver_output(std::string_view path, std::span<const std::uint8_t> bytes,
                                     const FileCalls& calls = kSystemFileCalls);

// Removes `name` inside the open `folder` when it is still the file
// `created`. Errors are ignored: the caller is already reporting a failure.
void remove_created_output(int folder, const std::string& name, const CreatedFile& created);

// Takes back a file that deliver_output created at `path`, walking to its
// folder the same way, when it is still that file. Errors are ignored.
void remove_delivered_output(std::string_view path, const CreatedFile& created);

}  // namespace kestrova
