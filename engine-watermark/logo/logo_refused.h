// The one error through which every problem with a logo's content reaches
// the shell: "watermark logo refused: " and a short reason, detail
// "logoRefused", code "unsupported".
#pragma once

#include <string_view>

#include "engine-protocol/engine_error.h"

namespace kestrova {

EngineError logo_refused(std::string_view reason);

// Failures of resizing and encoding a logo: kind encodeFailed, scope file.
EngineError logo_encode_failed(std::string message);

}  // namespace kestrova
