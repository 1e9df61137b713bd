// The few fields of an HEVC sequence parameter set that decide whether the
// engine's decoder takes a stream and how large its pictures are: read from
// the start of the set, up to the bit depths, and nothing beyond.
#pragma once

#include <cstdint>
#include <optional>

#include "engine-libqz/heif_box/box_reader.h"

namespace kestrova {

enum class SpsReadStatus : std::uint8_t {
  size_only = 0,  // the data ended after the size, before the bit depths
  complete = 1,
  failed = 2,
};

struct HevcSpsInfo {
  SpsReadStatus read_status = SpsReadStatus::failed;
  std::uint32_t chroma_format_idc = 0;
  std::uint32_t bit_depth_luma_minus8 = 0;
  std::uint32_t bit_depth_chroma_minus8 = 0;
  std::uint32_t width = 0;  // pic_width_in_luma_samples
  std::uint32_t height = 0;
  // The conformance window's offsets as coded, in chroma samples; 0 without
  // a window. Known only when the set was read whole.
  std::uint32_t window_left = 0;
  std::uint32_t window_right = 0;
  std::uint32_t window_top = 0;
  std::uint32_t window_bottom = 0;

  bool operator==(const HevcSpsInfo&) const = default;
};

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// `nal` is one SPS NAL unit with its 2-byte header and emulation prevention
// bytes still in it. A width or height of 0 fails.
HevcSpsInfo parse_hevc_sps(ByteView nal);

// The size of the pictures the set describes as a decoder outputs them: the
// coded size less the conformance window. Nothing for a set not read whole,
// or one whose window leaves no picture.
std::optional<PictureSize> cropped_size(const HevcSpsInfo& sps);

}  // namespace kestrova
