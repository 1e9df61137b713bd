// The one error record of the engine: every failure of the service, the image
// operations and the watermark travels as an EngineError until it becomes an
// error reply. Also the builders for the errors many places make.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class CancelToken;

// The reply's "code". Order matters only for readers of this file.
enum class ErrorKind {
  corrupt,
  unsupported,
  too_large,
  permission,
  io,
  encode_failed,
  heic_decode,
  out_of_memory,
  init,
  cancelled,
};

std::string_view error_kind_name(ErrorKind kind);

enum class ErrorScope { file, engine };

// Which way the failed file access went; none for everything else.
enum class Direction { none, read, write };

struct EngineError {
  std::string message;
  std::optional<std::string> errno_name;
  std::optional<std::string> core_code;
  std::optional<std::string> detail;
  ErrorScope scope = ErrorScope::engine;
  Direction direction = Direction::none;
  ErrorKind kind = ErrorKind::init;

  bool operator==(const EngineError&) const = default;
};

// The common shape: scope engine, no file access, no errno or core code.
EngineError engine_error(ErrorKind kind, std::string message,
                         std::optional<std::string> detail = std::nullopt);

// An operating-system I/O failure: either an errno value, or (for failures that
// carry none, such as a write that took no byte) just a class name.
struct IoFailure {
  int os_code = 0;
  std::string_view class_name;

  static IoFailure from_errno(int code) { return {code, {}}; }
  static IoFailure without_os_code(std::string_view name) { return {0, name}; }
};

// "read failed: NotFound" with errno "ENOENT"; kind permission for EPERM and
// EACCES, io otherwise; scope file.
EngineError io_error_to_engine_error(const IoFailure& failure, Direction direction);

// The error of a job stopped by cancel or shutdown.
EngineError cancelled_error();

// The "cancelled" error once the token is set, nothing while it is clear.
std::optional<EngineError> check_cancelled(const CancelToken& token);

// "output refused: <reason>", detail "outputRefused", kind permission.
EngineError output_refused(std::string_view reason);

EngineError with_detail(EngineError error, std::string detail);

}  // namespace kestrova
