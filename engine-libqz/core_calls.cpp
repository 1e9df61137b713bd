/*
 * Turns each core operation into one C call made inside locked(), so a poisoned lock comes back as
 * an error before the core is touched. Output blocks go through take_core_buffer into vectors,
 * except the JPEG of planes_to_jpeg, which stays in the core's block and can be handed on to
 * recompress_intermediate. The wrappers report the core's result code as a CoreStatus beside the
 * bytes and do not judge it. status_to_error later sorts such a status into success, skip or
 * error.
 */
#include "engine-libqz/core_calls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qzx.h"

namespace kestrova {
namespace {

constexpr int kQualityTypeBest = 0;
// Target sides are clamped to this before they reach the core: 70000 becomes 65535, while 0 passes
// through unchanged.
constexpr long kMaxTargetSide = 65535;

// Keeps the core's own code as text beside the engine's kind, so results that share one message
// can still be told apart.
EngineError core_error(const CoreStatus& status, std::string message, ErrorKind kind, ErrorScope scope) {
  EngineError e;
  e.message = std::move(message);
  e.kind = kind;
  e.scope = scope;
  e.core_code = core_code_text(status);
  return e;
}

}  // namespace

// The copy must come before qzx_free, since the block is gone afterwards. The free runs even when
// nothing is copied, so a block handed out with length 0 is released too. A null block or a zero
// length gives an empty vector.
Bytes take_core_buffer(std::uint8_t* out, std::size_t len) {
  Bytes copy;
  if (out && len > 0) copy.assign(out, out + len);
  qzx_free(out);
  return copy;
}

EngineError CoreCalls::poisoned_error() { return engine_error(ErrorKind::init, "core state poisoned"); }

// Two failures end as nullopt here: a poisoned lock and a file the core could not describe. A
// caller that must tell them apart cannot use this method.
std::optional<CoreInfo> CoreCalls::info_of(const Bytes& jpeg) {
  // The return type is spelled out because the lambda returns both nullopt and a CoreInfo, from
  // which no single type can be deduced.
  Expected<std::optional<CoreInfo>> info = locked([&]() -> std::optional<CoreInfo> {
    qzx_info record{};
    if (qzx_info_of(jpeg.data(), jpeg.size(), &record) != 0) return std::nullopt;
    return CoreInfo{record.width, record.height, record.already_marked == 1};
  });
  return info ? *info : std::nullopt;
}

// The outer Expected fails only for a poisoned lock; a JPEG that does not decode is an ordinary
// value holding a status other than success.
Expected<CoreStatus> CoreCalls::decodes(const Bytes& jpeg) {
  return locked([&] { return CoreStatus::from_raw(qzx_decodes(jpeg.data(), jpeg.size())); });
}

Expected<CoreResult> CoreCalls::resize(const Bytes& jpeg, float scale) {
  return locked([&] {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    const int rc = qzx_resize(jpeg.data(), jpeg.size(), &out, &out_len, scale);
    // The block is taken whatever rc says, so output that comes with a failure is freed as well.
    // Callers must look at status before using bytes.
    return CoreResult{CoreStatus::from_raw(rc), take_core_buffer(out, out_len)};
  });
}

Expected<CoreResult> CoreCalls::recompress_jpeg(const Bytes& jpeg, std::uint32_t target_width,
                                                std::uint32_t target_height, bool check_highly_compressed,
                                                bool skip_if_marked) {
  return locked([&] {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    qzx_info info{};
    int rc;
    // One nonzero side is enough to choose the call with a target: 800 by 0 goes out as 800 and 0,
    // and only 0 by 0 takes qzx_recompress_full. The literal 0 after the sides is keep_app1, so
    // APP1 is not kept on this path.
    if (target_width != 0 || target_height != 0) {
      rc = qzx_recompress_ex(jpeg.data(), jpeg.size(), std::min<long>(target_width, kMaxTargetSide),
                             std::min<long>(target_height, kMaxTargetSide), 0, check_highly_compressed ? 1 : 0,
                             skip_if_marked ? 1 : 0, kQualityTypeBest, &out, &out_len, &info);
    } else {
      rc = qzx_recompress_full(jpeg.data(), jpeg.size(), check_highly_compressed ? 1 : 0, skip_if_marked ? 1 : 0,
                               kQualityTypeBest, &out, &out_len, &info);
    }
    return CoreResult{CoreStatus::from_raw(rc), take_core_buffer(out, out_len)};
  });
}

Expected<CorePlanes> CoreCalls::yuv_of(const Bytes& jpeg) {
  return locked([&] {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    qzx_plane_sizes sizes{};
    qzx_info info{};
    const int rc = qzx_yuv_of(jpeg.data(), jpeg.size(), &info, &sizes, &out, &out_len);
    // The three lengths tell where Y, Cb and Cr lie in the one packed buffer. They start at zero
    // and are passed on as the core left them, so they mean something only once status is success.
    return CorePlanes{CoreStatus::from_raw(rc), take_core_buffer(out, out_len), sizes.y_len, sizes.cb_len, sizes.cr_len};
  });
}

// The planes are borrowed pointers and must stay valid until this returns. Encoding and
// recompressing happen in one core call, so they stay in memory throughout; planes_to_jpeg
// followed by recompress_intermediate avoids that.
Expected<CoreResult> CoreCalls::recompress_yuv(const RawPlanes& p, long target_width, long target_height) {
  return locked([&] {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    constexpr int kPlaneQuality = 92;
    const int rc = qzx_recompress_yuv(p.y, p.y_len, p.cb, p.cb_len, p.cr, p.cr_len, p.stride, p.width, p.height,
                                      p.chroma, kPlaneQuality, target_width, target_height, kQualityTypeBest, &out,
                                      &out_len);
    return CoreResult{CoreStatus::from_raw(rc), take_core_buffer(out, out_len)};
  });
}

void CoreJpeg::Release::operator()(std::uint8_t* bytes) const { qzx_free(bytes); }

Expected<CoreJpeg> CoreCalls::planes_to_jpeg(const RawPlanes& p, int quality) {
  return locked([&] {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    const int rc = qzx_planes_to_jpeg(p.y, p.y_len, p.cb, p.cb_len, p.cr, p.cr_len, p.stride, p.width, p.height,
                                      p.chroma, quality, &out, &out_len);
    // The block gets its owner at once, so it is freed on every path out of here.
    CoreJpeg jpeg{CoreStatus::from_raw(rc), std::unique_ptr<std::uint8_t, CoreJpeg::Release>(out), out_len};
    // Output that came with a failure is dropped, so a non-null pointer implies success and a
    // caller may test either.
    if (rc != 0) {
      jpeg.bytes.reset();
      jpeg.length = 0;
    }
    return jpeg;
  });
}

// Takes a pointer and a length rather than Bytes, so the block held by a CoreJpeg can be passed
// without a copy. The caller keeps ownership and must hold the block until this returns.
Expected<CoreResult> CoreCalls::recompress_intermediate(const std::uint8_t* jpeg, std::size_t length) {
  return locked([&] {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    qzx_info info{};
    constexpr long kOwnSize = 0;
    const int rc = qzx_recompress_ex(jpeg, length, kOwnSize, kOwnSize, /*keep_app1=*/0, /*check_highly_compressed=*/0,
                                     /*skip_if_marked=*/0, kQualityTypeBest, &out, &out_len, &info);
    return CoreResult{CoreStatus::from_raw(rc), take_core_buffer(out, out_len)};
  });
}

// The scope separates trouble with one file from trouble with the engine: running out of memory or
// a core that is not started is engine-wide, the other errors concern the file alone. The default
// takes invalid_call, failed and unknown, which share a message and differ only in core_code.
StatusOutcome status_to_error(const CoreStatus& status) {
  switch (status.code) {
    case CoreStatusCode::success: return CoreSuccess{};
    case CoreStatusCode::already_processed: return SkipReason::already_optimized;
    case CoreStatusCode::highly_compressed: return SkipReason::already_compressed;
    case CoreStatusCode::corrupt:
      return core_error(status, "the core could not read the image", ErrorKind::corrupt, ErrorScope::file);
    case CoreStatusCode::out_of_memory:
      return core_error(status, "the core ran out of memory", ErrorKind::out_of_memory, ErrorScope::engine);
    case CoreStatusCode::not_started:
      return core_error(status, "the core is not started", ErrorKind::init, ErrorScope::engine);
    case CoreStatusCode::heic_unsupported:
      return core_error(status, "HEIC: the decoder does not take this kind of HEIC", ErrorKind::heic_decode,
                        ErrorScope::file);
    case CoreStatusCode::over_cap:
      return core_error(status, "HEIC: over the megapixel limit", ErrorKind::too_large, ErrorScope::file);
    default:
      return core_error(status, "the core failed to recompress", ErrorKind::encode_failed, ErrorScope::file);
  }
}

EngineError corrupt_file_error() {
  const CoreStatus corrupt = CoreStatus::from_raw(static_cast<std::int32_t>(CoreStatusCode::corrupt));
  // std::get throws if the variant holds anything else, so the corrupt case above must go on
  // returning an EngineError.
  return std::get<EngineError>(status_to_error(corrupt));
}

bool status_result(const CoreStatus& status) { return status.code == CoreStatusCode::success; }

}  // namespace kestrova
