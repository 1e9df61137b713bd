#include "engine-core/output_path.h"

#include "engine-core/output_name.h"
#include "engine-protocol/utf8.h"

namespace kestrova {
namespace {

std::vector<std::string_view> split_at_slashes(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

Expected<OutputPath> split_output_path(std::string_view path) {
  const std::vector<std::string_view> parts = split_at_slashes(path);
  // A trailing "/" or "/." names a folder, not the file to create in it.
  const std::string_view name = parts.back();
  if (name.empty() || name == "." || name == ".." || !utf8_decode(name)) return output_refused("no file name");
  if (!parse_hidden_temp_name(name)) return output_refused("name");
  for (std::string_view part : parts)
    if (part == "..") return output_refused("dot-dot");
  if (parts.size() == 1) return output_refused("no parent");
  // The walk starts at the root, so a relative path would land somewhere
  // other than where it says.
  if (!parts.front().empty()) return output_refused("path form");

  OutputPath out;
  out.name = std::string(name);
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    const std::string_view part = parts[i];
    // Repeated slashes and "." leave the folder as it is, as the request
    // checks accept them.
    if (part.empty() || part == ".") continue;
    if (part.find('\0') != std::string_view::npos) return output_refused("NUL");
    out.folders.emplace_back(part);
  }
  return out;
}

}  // namespace kestrova
