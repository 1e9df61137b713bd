/*
 * Opens a HEIC file, asks for its colour description and decodes its planes, each through the
 * decoder's function table and under the core lock. open_heic must succeed first, since the other
 * two work on the handle inside the HeicImage it returns.
 */
#include "engine-libqz/heic_core/heic_image.h"

namespace kestrova {

Expected<OpenedHeic> open_heic(CoreCalls& core, Bytes input, const HeicDecoderCalls& decoder) {
  qzx_heic_image* handle = nullptr;
  int width = 0;
  int height = 0;
  Expected<int> rc = core.locked([&] { return decoder.open(input.data(), input.size(), &handle, &width, &height); });
  if (!rc) return std::move(rc).error();
  // Moving the vector keeps its heap block in place, so the handle still points at valid bytes
  // once the image owns them.
  if (*rc == 0 && handle != nullptr && width > 0 && height > 0)
    return OpenedHeic{std::make_unique<HeicImage>(std::move(input), handle, width, height, decoder)};
  // A handle that came with a failure is the decoder's to free; closing
  // needs no lock.
  if (handle != nullptr) decoder.close(handle);
  return OpenedHeic{*rc == 0 ? CoreStatus::from_raw(3) : CoreStatus::from_raw(*rc)};
}

Expected<qzx_heic_colour_t> heic_colour(CoreCalls& core, const HeicImage& image) {
  constexpr qzx_heic_colour_t kUnspecified{0, 2, 2, 2, 0, 1};
  if (image.decoder().colour == nullptr) return kUnspecified;
  return core.locked([&] {
    qzx_heic_colour_t colour{};
    // A record from a failed call is discarded whole, even if partly filled.
    return image.decoder().colour(image.handle(), &colour) == 0 ? colour : kUnspecified;
  });
}

Expected<std::optional<CoreStatus>> heic_planes(CoreCalls& core, HeicImage& image, const CancelToken& cancel) {
  // A lambda without captures converts to the C callback type, so the token has to travel through
  // the void pointer.
  const qzx_heic_cancel_poll asked = [](void* token) {
    return static_cast<const CancelToken*>(token)->is_set() ? 1 : 0;
  };
  void* token = const_cast<CancelToken*>(&cancel);  // only read
  Expected<int> rc = core.locked(
      [&] { return image.decoder().planes(image.handle(), kHeicPixelCap, asked, token, &image.planes()); });
  if (!rc) return std::move(rc).error();
  // Tested before from_raw, so that a cancelled decode cannot pass for a decoder status.
  if (*rc == QZX_HEIC_CANCELLED) return cancelled_error();
  if (*rc == 0) return std::optional<CoreStatus>{};
  return std::optional<CoreStatus>{CoreStatus::from_raw(*rc)};
}

}  // namespace kestrova
