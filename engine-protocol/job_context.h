// What every image operation receives with its job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine-protocol/cancel_token.h"

namespace kestrova {

// Whether the input of an optimize was HEIC when the request was admitted.
enum class SniffedAtDispatch : std::uint8_t { not_heic = 0, heic = 1, not_sniffed = 2 };

struct JobContext {
  std::string scratch;  // folder for HEIC conversions
  std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
  std::uint32_t threads = 1;
  SniffedAtDispatch sniffed = SniffedAtDispatch::not_sniffed;
};

}  // namespace kestrova
