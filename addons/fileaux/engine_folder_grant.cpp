/*
 * Answers a folder grant request from its arguments alone: no folder is opened and no permission
 * is changed. The mask and inheritance must equal the two fixed values, the SID must have the form
 * of a single app container's, the folder must not be empty, and the names must be few and plain.
 */
#include "addons/fileaux/engine_folder_grant.h"

#include <algorithm>

namespace kestrova::fileaux {
namespace {

constexpr std::string_view kContainerPrefix = "S-1-15-2-";
constexpr std::size_t kMaxNames = 32;
constexpr std::size_t kMaxNameBytes = 64;
// Ten digits is the width of 4294967295, the largest 32-bit number.
constexpr std::size_t kMaxSidPieceBytes = 10;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What follows the prefix: pieces of 1 to 10 digits between single dashes.
bool is_sid_tail(std::string_view tail) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = tail.find('-', start);
    const std::string_view piece = tail.substr(start, dash == std::string_view::npos ? dash : dash - start);
    // A leading, doubled or trailing dash shows up as an empty piece: "1-2-" splits into "1", "2"
    // and "", and is refused.
    if (piece.empty() || piece.size() > kMaxSidPieceBytes || !std::all_of(piece.begin(), piece.end(), is_ascii_digit))
      return false;
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
  }
}

bool is_container_sid(std::string_view sid) {
  if (sid.size() <= kContainerPrefix.size() || !sid.starts_with(kContainerPrefix)) return false;
  // The groups of all application packages and of all restricted ones.
  if (sid == "S-1-15-2-1" || sid == "S-1-15-2-2") return false;
  return is_sid_tail(sid.substr(kContainerPrefix.size()));
}

bool is_plain_name(const std::string& name) {
  // Refusing a leading dot rules out "." and "..". A slash is not among the characters below, so a
  // name cannot carry a path.
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

const char* grant_engine_folder_answer(const EngineFolderGrant& grant) {
  const std::span<const std::string> names = grant.names;
  // An empty list of names passes, since all_of is true for no elements.
  const bool good = grant.mask == kEngineFolderMask && grant.inherit == kEngineFolderInherit &&
                    is_container_sid(grant.sid) && !grant.folder.empty() && names.size() <= kMaxNames &&
                    std::all_of(names.begin(), names.end(), is_plain_name);
  return good ? "unsupported" : "badArgs";
}

}  // namespace kestrova::fileaux
