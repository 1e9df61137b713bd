// The identity a shell records for a file it wrote, read from the file by
// path: what the tests hand to the operations as the file they may touch.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "addons/fileaux/open_regular.h"

namespace kestrova::fileaux {

inline WrittenFile identity_of(const std::string& path) {
  struct stat s {};
  ::stat(path.c_str(), &s);
  return {static_cast<std::uint64_t>(s.st_ino), static_cast<std::uint64_t>(s.st_dev)};
}

}  // namespace kestrova::fileaux
