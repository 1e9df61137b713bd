/*
 * Reads a path's lstat data into a comparable snapshot and renders it as JSON.
 */
#include "kestrova-engine/file_identity.h"

#include <sys/stat.h>

namespace kestrova {

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.dev = static_cast<unsigned long long>(st.st_dev);
  id.ino = static_cast<unsigned long long>(st.st_ino);
  id.size = static_cast<unsigned long long>(st.st_size);
  // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
  id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
  return id;
}

Json file_identity_json(const FileIdentity& id) {
  JsonObject o;
  // Strings keep every digit even in readers that hold JSON numbers as doubles, exact only up to
  // 2^53.
  o.put("dev", std::to_string(id.dev))
      .put("ino", std::to_string(id.ino))
      .put("size", static_cast<std::uint64_t>(id.size))
      .put("mtimeNs", std::to_string(id.mtime_ns));
  return std::move(o).json();
}

}  // namespace kestrova
