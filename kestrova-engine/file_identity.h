// Which file sits at a path: used to tell whether a delivered output is still
// the file that was checked.
#pragma once

#include <optional>
#include <string>

#include "engine-protocol/json.h"

namespace kestrova {

struct FileIdentity {
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  unsigned long long size = 0;
  long long mtime_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at path, not following a symbolic link;
// nothing for anything else.
std::optional<FileIdentity> file_identity(const std::string& path);

// {"dev":"..","ino":"..","mtimeNs":"..","size":N}
Json file_identity_json(const FileIdentity& id);

}  // namespace kestrova
