// What an input file is, told from its first bytes and never from its name.
// Every operation uses this one table, so the request loop and the operation
// that later reads the file cannot disagree about a file's kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine-protocol/expected.h"

namespace kestrova {

enum class FormatKind { jpeg, heic, other, not_recognised };

struct SniffedFormat {
  FormatKind kind = FormatKind::not_recognised;
  // For FormatKind::other: "png", "gif", "tiff", "webp", "bmp", "pdf" or
  // "avif"; empty otherwise.
  std::string_view type_name;

  bool operator==(const SniffedFormat&) const = default;
};

// How many leading bytes sniff_input looks at.
inline constexpr std::size_t kSniffWindow = 64;

// Never fails: data too short or unknown is not_recognised.
SniffedFormat sniff_format(std::span<const std::uint8_t> head);

// Whether the file at `path` is HEIC. Fails only when the file cannot be
// admitted or read; a file of any other kind is simply not HEIC.
Expected<bool> sniff_input(std::string_view path);

}  // namespace kestrova
