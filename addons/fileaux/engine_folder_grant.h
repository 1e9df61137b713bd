// grantEngineFolder's argument checks. Granting a folder to an app container
// only means something on Windows; here the checks decide between the two
// answers the shell expects: "badArgs" or "unsupported".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::fileaux {

// Generic read and execute access, the only mask the grant takes.
constexpr std::uint32_t kEngineFolderMask = 0x1200A9;
// Inheritance by objects and containers.
constexpr std::uint32_t kEngineFolderInherit = 3;

struct EngineFolderGrant {
  std::string_view folder;
  std::string_view sid;
  std::uint32_t mask = 0;
  std::uint32_t inherit = 0;
  std::span<const std::string> names;
};

// "badArgs" at the first check that fails, else "unsupported".
const char* grant_engine_folder_answer(const EngineFolderGrant& grant);

}  // namespace kestrova::fileaux
