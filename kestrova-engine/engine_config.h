// The engine's configuration: made once at start-up, shared read-only.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

inline constexpr const char* kEngineVersion = "0.1.0";
inline constexpr const char* kBuildDate = "2026-11-15";

struct EngineConfig {
  std::string scratch;  // the process's private scratch folder
  std::string build_date = kBuildDate;
  std::string version = kEngineVersion;
  std::uint32_t threads = 1;  // threads per image, carried into every job
};

}  // namespace kestrova
