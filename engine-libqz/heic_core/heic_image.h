// A HEIC file opened by the engine's own decoder through the HEIC C
// interface. The handle reads the caller's buffer in place, so the image
// owns the file's bytes and releases them only after the handle is closed;
// the planes and metadata blobs the decoder hands out belong to the handle.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "engine-libqz/core_calls.h"
#include "engine-protocol/cancel_token.h"
#include "qzx_heic.h"

namespace kestrova {

// The calls of the HEIC C interface the road makes; tests put a decoder of
// their own in their place.
struct HeicDecoderCalls {
  int (*open)(const std::uint8_t* data, std::uint64_t length, qzx_heic_image** handle, int* width, int* height);
  int (*planes)(qzx_heic_image* handle, std::uint64_t max_pixels, qzx_heic_cancel_poll poll, void* poll_context,
                qzx_heic_planes_t* planes);
  void (*close)(qzx_heic_image* handle);
  // Null for a decoder that hands out BT.601 planes of every file.
  int (*colour)(qzx_heic_image* handle, qzx_heic_colour_t* colour) = nullptr;
};

inline constexpr HeicDecoderCalls kHeicDecoder{qzx_heic_open, qzx_heic_planes_cancellable, qzx_heic_close,
                                               qzx_heic_colour};

// The most pixels the engine lets the decoder produce.
inline constexpr std::uint64_t kHeicPixelCap = 512'000'000;

class HeicImage {
 public:
  HeicImage(Bytes input, qzx_heic_image* handle, std::int32_t width, std::int32_t height,
            const HeicDecoderCalls& decoder)
      : input_(std::move(input)), handle_(handle), width_(width), height_(height), decoder_(decoder) {}
  ~HeicImage() { decoder_.close(handle_); }  // before input_ goes
  HeicImage(const HeicImage&) = delete;
  HeicImage& operator=(const HeicImage&) = delete;

  const Bytes& input() const { return input_; }
  qzx_heic_image* handle() const { return handle_; }
  const qzx_heic_planes_t& planes() const { return planes_; }
  qzx_heic_planes_t& planes() { return planes_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  const HeicDecoderCalls& decoder() const { return decoder_; }

 private:
  Bytes input_;
  qzx_heic_image* handle_;
  qzx_heic_planes_t planes_{};
  std::int32_t width_;
  std::int32_t height_;
  HeicDecoderCalls decoder_;
};

using OpenedHeic = std::variant<std::unique_ptr<HeicImage>, CoreStatus>;

// Opens the file under the core lock. On failure the bytes are released and
// the status says why: the decoder's result for 1 to 12, Corrupt for a
// "success" without a handle or a positive size, Unknown otherwise.
Expected<OpenedHeic> open_heic(CoreCalls& core, Bytes input, const HeicDecoderCalls& decoder = kHeicDecoder);

// The decoder's colour description of the open image, asked under the core
// lock; unspecified, with every matrix taken, when the decoder gives none.
Expected<qzx_heic_colour_t> heic_colour(CoreCalls& core, const HeicImage& image);

// Decodes the whole image under the core lock, with the engine's pixel cap:
// nothing on success (the image's planes record is filled), or the status.
// The decoder asks `cancel` between tiles; a decode it stopped is the
// "cancelled" error, never a status, so no other road is tried for it.
Expected<std::optional<CoreStatus>> heic_planes(CoreCalls& core, HeicImage& image, const CancelToken& cancel);

}  // namespace kestrova
