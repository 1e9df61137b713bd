// The compression core's result codes as the engine keeps them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

enum class CoreStatusCode : std::int32_t {
  success = 0,
  already_processed = 1,
  highly_compressed = 2,
  corrupt = 3,
  out_of_memory = 4,
  invalid_call = 8,
  failed = 9,
  not_started = 10,
  heic_unsupported = 11,
  over_cap = 12,
  unknown = -1,  // any other code; the raw value travels beside it
};

struct CoreStatus {
  CoreStatusCode code = CoreStatusCode::unknown;
  std::int32_t raw = 0;

  static CoreStatus from_raw(std::int32_t raw);
  bool operator==(const CoreStatus&) const = default;
};

// "Success", "Corrupt"... and "Unknown" for codes outside the table.
std::string_view core_status_name(CoreStatusCode code);

// "core.Corrupt", or "core.<raw>" for an unknown code.
std::string core_code_text(const CoreStatus& status);

}  // namespace kestrova
