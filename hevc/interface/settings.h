// The settings record's descriptor table: one row per named field, with
// where the field lies, its width, how it prints and its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace wqkhevc {

struct SettingsDescriptor {
  const char* name;
  size_t offset;
  size_t size;
  const char* format;
  int64_t defaultValue;
};

std::span<const SettingsDescriptor> settingsDescriptors();

}  // namespace wqkhevc
