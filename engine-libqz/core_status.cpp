/*
 * Maps the core's raw integers to the engine's enum and back to text for error reports. The raw
 * number is kept beside the enum, so an unlisted code survives to the message.
 */
#include "engine-libqz/core_status.h"

namespace kestrova {

CoreStatus CoreStatus::from_raw(std::int32_t raw) {
  switch (raw) {
    // The cast is made only for listed values, so a new enumerator must be added here too. A raw 5
    // becomes unknown with raw 5.
    case 0: case 1: case 2: case 3: case 4: case 8: case 9: case 10: case 11: case 12:
      return {static_cast<CoreStatusCode>(raw), raw};
    default:
      return {CoreStatusCode::unknown, raw};
  }
}

std::string_view core_status_name(CoreStatusCode code) {
  switch (code) {
    case CoreStatusCode::success: return "Success";
    case CoreStatusCode::already_processed: return "AlreadyProcessed";
    case CoreStatusCode::highly_compressed: return "HighlyCompressed";
    case CoreStatusCode::corrupt: return "Corrupt";
    case CoreStatusCode::out_of_memory: return "OutOfMemory";
    case CoreStatusCode::invalid_call: return "InvalidCall";
    case CoreStatusCode::failed: return "Failed";
    case CoreStatusCode::not_started: return "NotStarted";
    case CoreStatusCode::heic_unsupported: return "HeicUnsupported";
    case CoreStatusCode::over_cap: return "OverCap";
    case CoreStatusCode::unknown: return "Unknown";
  }
  return "Unknown";
}

std::string core_code_text(const CoreStatus& status) {
  // The name alone would lose the number: raw 7 gives "core.7", while raw 3 gives "core.Corrupt".
  if (status.code == CoreStatusCode::unknown) return "core." + std::to_string(status.raw);
  return "core." + std::string(core_status_name(status.code));
}

}  // namespace kestrova
