// Files of any bytes through the engine's own preview thumbnailer: the
// eligibility check, the scaled libjpeg decode, the resample and the encode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine-core/jpeg/frame.h"
#include "engine-core/thumb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> jpeg(data, size);
  const std::optional<kestrova::FrameInfo> frame = kestrova::frame_info(jpeg);
  if (!frame) return 0;
  (void)kestrova::system_preview(jpeg, *frame, 160);
  return 0;
}
