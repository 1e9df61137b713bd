// fileFlags: a path's file flags in the BSD bit layout the shell reads,
// from the attributes Linux reports for the path itself (a final symbolic
// link is not followed).
#pragma once

#include <cstdint>
#include <string_view>

#include "addons/fileaux/io_failure.h"

namespace kestrova::fileaux {

constexpr std::uint32_t kFlagNoDump = 0x1;
constexpr std::uint32_t kFlagImmutable = 0x2;
constexpr std::uint32_t kFlagAppend = 0x4;
constexpr std::uint32_t kFlagCompressed = 0x20;

IoResult<std::uint32_t> file_flags(std::string_view path);

}  // namespace kestrova::fileaux
