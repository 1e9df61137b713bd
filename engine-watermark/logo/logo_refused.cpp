/*
 * Builds the two logo errors, both scoped to the file: refusals get a fixed prefix and detail,
 * while encoding failures keep the message they are given.
 */
#include "engine-watermark/logo/logo_refused.h"

#include <string>

namespace kestrova {

EngineError logo_refused(std::string_view reason) {
  EngineError e = engine_error(ErrorKind::unsupported, "watermark logo refused: " + std::string(reason), "logoRefused");
  e.scope = ErrorScope::file;
  return e;
}

EngineError logo_encode_failed(std::string message) {
  EngineError e = engine_error(ErrorKind::encode_failed, std::move(message));
  e.scope = ErrorScope::file;
  return e;
}

}  // namespace kestrova
