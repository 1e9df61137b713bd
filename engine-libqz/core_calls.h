// The engine's only way into the compression core after start-up. The core
// keeps process-wide state and takes one call at a time, so every call runs
// under one mutex; each wrapper makes exactly one C call and copies the
// core's output into an engine-owned buffer before releasing it (the plane
// encoder's JPEG alone is kept in the core's block, see CoreJpeg).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine-libqz/core_status.h"
#include "engine-libqz/image_results.h"
#include "engine-protocol/engine_error.h"
#include "engine-protocol/expected.h"
#include "engine-protocol/poison_mutex.h"

namespace kestrova {

using Bytes = std::vector<std::uint8_t>;

// What a recompressing call gave back.
struct CoreResult {
  CoreStatus status;
  Bytes bytes;  // empty when the core handed out none
};

struct CoreInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool already_marked = false;
};

// The packed planes of a decode.
struct CorePlanes {
  CoreStatus status;
  Bytes bytes;
  std::size_t y_len = 0;
  std::size_t cb_len = 0;
  std::size_t cr_len = 0;
};

struct RawPlanes {
  const std::uint8_t* y;
  std::size_t y_len;
  const std::uint8_t* cb;
  std::size_t cb_len;
  const std::uint8_t* cr;
  std::size_t cr_len;
  std::uint32_t stride;
  std::uint32_t width;
  std::uint32_t height;
  int chroma;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
};

// A JPEG the core encoded, kept in the core's own block rather than copied
// (a copy would be one more allocation that could fail); released with
// qzx_free.
struct CoreJpeg {
  struct Release {
    void operator()(std::uint8_t* bytes) const;
  };
  CoreStatus status;
  std::unique_ptr<std::uint8_t, Release> bytes;  // null unless status is Success
  std::size_t length = 0;
};

class CoreCalls {
 public:
  // "core state poisoned" once a fatal error unwound through a core call.
  static EngineError poisoned_error();

  std::optional<CoreInfo> info_of(const Bytes& jpeg);
  Expected<CoreStatus> decodes(const Bytes& jpeg);
  Expected<CoreResult> resize(const Bytes& jpeg, float scale);
  // qzx_recompress_ex with a target, else qzx_recompress_full; quality type 0.
  Expected<CoreResult> recompress_jpeg(const Bytes& jpeg, std::uint32_t target_width, std::uint32_t target_height,
                                       bool check_highly_compressed, bool skip_if_marked);
  Expected<CorePlanes> yuv_of(const Bytes& jpeg);
  Expected<CoreResult> recompress_yuv(const RawPlanes& planes, long target_width, long target_height);
  // qzx_recompress_yuv in two calls, so that the caller can let the planes go
  // between them: qzx_planes_to_jpeg at `quality`, then qzx_recompress_ex at
  // the JPEG's own size, APP1 dropped, no highly-compressed or marker skip,
  // quality type 0.
  Expected<CoreJpeg> planes_to_jpeg(const RawPlanes& planes, int quality);
  Expected<CoreResult> recompress_intermediate(const std::uint8_t* jpeg, std::size_t length);

  // Runs one core call while holding the core. A fatal error that unwinds
  // out of it poisons the lock for good: every later call is refused.
  template <typename Call>
  auto locked(Call&& call) -> Expected<std::invoke_result_t<Call>> {
    PoisonGuard lock(core_mutex_);
    if (lock.poisoned()) return poisoned_error();
    return std::forward<Call>(call)();
  }

 private:
  PoisonMutex core_mutex_;
};

// Takes a buffer the core handed out: copies it and frees it. Running out
// of memory for the copy ends the process, as any allocation failure of the
// engine.
Bytes take_core_buffer(std::uint8_t* out, std::size_t len);

// A core status as the outcome of an operation: success, a skip, or an error.
struct CoreSuccess {};
using StatusOutcome = std::variant<CoreSuccess, SkipReason, EngineError>;
StatusOutcome status_to_error(const CoreStatus& status);

// status_to_error's error for Corrupt: the answer for a file whose picture
// cannot be shown as it was made, whichever decoder finds that out.
EngineError corrupt_file_error();

// True only for Success; skips and errors alike are false.
bool status_result(const CoreStatus& status);

}  // namespace kestrova
