// The few fields of an HEVC sequence parameter set that decide whether the
// engine's decoder takes a stream and how large its pictures are: read from
// the start of the set, up to the bit depths, and nothing beyond.
#pragma once

#include <cstdint>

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

  bool operator==(const HevcSpsInfo&) const = default;
};

// `nal` is one SPS NAL unit with its 2-byte header and emulation prevention
// bytes still in it. A width or height of 0 fails.
HevcSpsInfo parse_hevc_sps(ByteView nal);

}  // namespace kestrova
