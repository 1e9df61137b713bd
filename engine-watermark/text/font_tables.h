// The table directory of an OpenType or TrueType face, inside a single font
// file or a collection. Only what the fallback checks need: which faces a
// file holds and where each table of a face lies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrova {

// A collection ("ttcf") answers min(its face count, 64); any other file
// holds one face. A collection too short for its header holds none.
std::uint32_t font_face_count(std::span<const std::uint8_t> file);

class TableDirectory {
 public:
  // The face's directory, or nothing when the face's header or table
  // records do not lie inside the file.
  static std::optional<TableDirectory> parse(std::span<const std::uint8_t> file, std::uint32_t face_index);

  // The first table with this tag, or nothing when there is none or it
  // does not lie inside the file.
  std::optional<std::span<const std::uint8_t>> table(std::string_view tag) const;

 private:
  struct Record {
    std::uint32_t tag;
    std::uint32_t offset;
    std::uint32_t length;
  };
  std::span<const std::uint8_t> file_;
  std::vector<Record> records_;
};

}  // namespace kestrova
