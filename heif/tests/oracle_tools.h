// Runs the independent tools the tests compare against (heif-info, dec265,
// exiftool) on files in a scratch folder.
#pragma once

#include <filesystem>
#include <string>

#include "heif/tests/heif_builder.h"

namespace heif_test {

class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Writes `bytes` to a file of that name in the folder; returns its path.
  std::string write(const std::string& name, const Bytes& bytes) const;
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// Runs a shell command; its standard output, or throws when it fails.
std::string run(const std::string& command);

// dec265's decode of a start-coded stream, or of one whose NAL units carry
// 4-byte lengths (`length_prefixed`): the YUV it writes.
Bytes dec265(const Scratch& scratch, const Bytes& stream, bool length_prefixed);

}  // namespace heif_test
