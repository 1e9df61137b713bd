// A JPEG's frame header, read before the image reaches the compression core,
// and the names the probe gives to its sampling and colour space.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrova {

struct FrameComponent {
  std::uint8_t id = 0;
  std::uint8_t h = 0;  // horizontal sampling factor
  std::uint8_t v = 0;  // vertical sampling factor

  bool operator==(const FrameComponent&) const = default;
};

struct FrameInfo {
  std::vector<FrameComponent> components;  // 1 to 255, in header order
  // A size of 0 is reported as found; callers refuse it.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool adobe_transform_present = false;
  std::uint8_t adobe_transform = 0;  // only meaningful when present
  std::uint8_t sof_marker = 0;       // 0xC0 to 0xCF
  std::uint8_t precision = 0;        // bits per sample

  bool operator==(const FrameInfo&) const = default;
};

// Nothing when the marker walk fails, when no start-of-frame segment comes
// before the first scan, or when the first one is too short or lists no
// component.
std::optional<FrameInfo> frame_info(std::span<const std::uint8_t> jpeg);

bool is_progressive(const FrameInfo& frame);

// The protocol tells the shell only whether chroma is kept whole or reduced:
// "4:4:4" when every component is sampled 1x1, else "4:2:0" (so 4:2:2 and
// 4:4:0 read "4:2:0" too); "4:4:4:4" and "4:2:0:4" for four or more components.
std::string_view subsampling_name(std::span<const FrameComponent> components);

// "b-w" for one component, "cmyk" for four, "srgb" otherwise.
std::string_view color_space_name(const FrameInfo& frame);

}  // namespace kestrova
