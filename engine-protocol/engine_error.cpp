/*
 * Turns failures into EngineError records and error kinds into the words a reply carries.
 * engine_error leaves scope and direction at their defaults, so errors built through it belong to
 * the engine, while io_error_to_engine_error and output_refused fill the fields themselves to mark
 * a file and the direction of the access. The functions return new records and keep no state
 * between calls.
 */
#include "engine-protocol/engine_error.h"

#include <cerrno>

#include "engine-protocol/cancel_token.h"
#include "engine-protocol/errno_names.h"

namespace kestrova {

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::corrupt: return "corrupt";
    case ErrorKind::unsupported: return "unsupported";
    case ErrorKind::too_large: return "tooLarge";
    case ErrorKind::permission: return "permission";
    case ErrorKind::io: return "io";
    case ErrorKind::encode_failed: return "encodeFailed";
    case ErrorKind::heic_decode: return "heicDecode";
    case ErrorKind::out_of_memory: return "outOfMemory";
    case ErrorKind::init: return "init";
    case ErrorKind::cancelled: return "cancelled";
  }
  // Every enumerator returns above, so this line serves only a value cast from an integer outside
  // the list.
  return "init";
}

EngineError engine_error(ErrorKind kind, std::string message, std::optional<std::string> detail) {
  EngineError e;
  e.message = std::move(message);
  e.detail = std::move(detail);
  e.kind = kind;
  return e;
}

EngineError io_error_to_engine_error(const IoFailure& failure, Direction direction) {
  EngineError e;
  std::string_view class_name = failure.class_name;
  // A nonzero code overrides the caller's class name; a zero code leaves errno_name unset, so the
  // reply carries no errno.
  if (failure.os_code != 0) {
    e.errno_name = errno_name(failure.os_code);
    class_name = errno_class_name(failure.os_code);
  }
  // A failure with neither code nor name still gets a word, as in "write failed: Uncategorized".
  if (class_name.empty()) class_name = "Uncategorized";
  e.message = direction == Direction::write ? "write" : "read";
  e.message += " failed: ";
  e.message += class_name;
  const bool denied = failure.os_code == EPERM || failure.os_code == EACCES;
  e.kind = denied ? ErrorKind::permission : ErrorKind::io;
  e.scope = ErrorScope::file;
  e.direction = direction;
  return e;
}

EngineError cancelled_error() { return engine_error(ErrorKind::cancelled, "cancelled"); }

std::optional<EngineError> check_cancelled(const CancelToken& token) {
  if (!token.is_set()) return std::nullopt;
  return cancelled_error();
}

EngineError output_refused(std::string_view reason) {
  EngineError e;
  e.message = "output refused: ";
  e.message += reason;
  e.detail = "outputRefused";
  e.kind = ErrorKind::permission;
  e.scope = ErrorScope::file;
  e.direction = Direction::write;
  return e;
}

EngineError with_detail(EngineError error, std::string detail) {
  error.detail = std::move(detail);
  return error;
}

}  // namespace kestrova
