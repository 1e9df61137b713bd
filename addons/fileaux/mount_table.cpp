/*
 * Finds a mount by scanning /proc/self/mountinfo from the top, one line at a time, and stopping at
 * the first match. Each line is split at spaces, its numbers are checked and its text fields are
 * unescaped. The table is read anew on each call, so a change of mounts is seen by the next one.
 */
#include "addons/fileaux/mount_table.h"

#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <vector>

namespace kestrova::fileaux {
namespace {

std::vector<std::string_view> split_spaces(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

template <typename Number>
bool parse_number(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars reports success even when it stops early, so the end is compared too: "12x" would
  // otherwise pass as 12.
  return error == std::errc() && end == text.data() + text.size();
}

// The kernel writes space, tab, newline and backslash in paths as \ooo.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The first digit stops at 3 so that the value fits in a byte: \377 is 255. A backslash that
    // starts no such group is copied as it stands.
    const bool octal = text[i] == '\\' && text.size() - i >= 4 && text[i + 1] >= '0' && text[i + 1] <= '3' &&
                       text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7';
    if (octal) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Fields: mount id, parent id, major:minor, root, mount point, options,
// optional fields up to a lone "-", then type, source and super options.
std::optional<MountEntry> parse_mount_line(std::string_view line) {
  const std::vector<std::string_view> fields = split_spaces(line);
  // Six fixed fields come first, so the dash is at index 6 when there are no optional fields.
  std::size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // Covers a short line and a missing dash as well, which keeps every index used below in range.
  if (separator + 2 >= fields.size()) return std::nullopt;

  MountEntry entry;
  const std::string_view numbers = fields[2];
  const std::size_t colon = numbers.find(':');
  unsigned major_number = 0;
  unsigned minor_number = 0;
  if (!parse_number(fields[0], entry.mount_id) || colon == std::string_view::npos ||
      !parse_number(numbers.substr(0, colon), major_number) || !parse_number(numbers.substr(colon + 1), minor_number))
    return std::nullopt;
  entry.device = makedev(major_number, minor_number);
  // Unescaped only after the split, or a space inside a path would have cut the field in two.
  entry.mount_point = unescape(fields[4]);
  entry.fs_type = unescape(fields[separator + 1]);
  entry.source = unescape(fields[separator + 2]);
  return entry;
}

std::optional<MountEntry> find_mount(std::optional<int> mount_id, dev_t device) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::optional<MountEntry> entry = parse_mount_line(line);
    if (!entry) continue;
    // A given mount id decides alone: when no entry has it, the device number is not tried
    // instead.
    if (mount_id) {
      if (entry->mount_id == *mount_id) return entry;
    } else if (entry->device == device) {
      return entry;
    }
  }
  return std::nullopt;
}

}  // namespace kestrova::fileaux
