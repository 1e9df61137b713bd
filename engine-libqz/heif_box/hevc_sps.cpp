#include "engine-libqz/heif_box/hevc_sps.h"

#include <optional>
#include <vector>

namespace kestrova {
namespace {

constexpr std::size_t kGeneralProfileTierLevelBytes = 12;
constexpr unsigned kMaxLeadingZeros = 32;

// The RBSP: the payload after the NAL header without the emulation
// prevention bytes (a 0x03 after two or more zero bytes).
std::vector<std::uint8_t> unescape(ByteView payload) {
  std::vector<std::uint8_t> rbsp;
  rbsp.reserve(payload.size());
  unsigned zeros = 0;
  for (const std::uint8_t byte : payload) {
    if (byte == 0x03 && zeros >= 2) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    rbsp.push_back(byte);
  }
  return rbsp;
}

// One Exp-Golomb read: a value, the end of the data, or a code with more
// than 32 leading zero bits, which no valid set holds.
struct Golomb {
  enum class State { value, ended, invalid } state = State::ended;
  std::uint32_t value = 0;
};

class BitReader {
 public:
  BitReader(const std::vector<std::uint8_t>& data, std::size_t byte_position)
      : data_(data), bit_(byte_position * 8) {}

  std::optional<unsigned> bit() {
    if (bit_ >= data_.size() * 8) return std::nullopt;
    const unsigned value = (data_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
    ++bit_;
    return value;
  }

  // Unsigned Exp-Golomb, clamped to 32 bits.
  Golomb ue() {
    unsigned zeros = 0;
    for (;;) {
      const std::optional<unsigned> b = bit();
      if (!b) return {};
      if (*b) break;
      if (++zeros > kMaxLeadingZeros) return {Golomb::State::invalid};
    }
    std::uint64_t suffix = 0;
    for (unsigned i = 0; i < zeros; ++i) {
      const std::optional<unsigned> b = bit();
      if (!b) return {};
      suffix = (suffix << 1) | *b;
    }
    const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + suffix;
    return {Golomb::State::value, value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value)};
  }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t bit_;
};

// Where the fields after profile_tier_level begin, in bytes; nothing when
// the data is too short for the structure.
std::optional<std::size_t> after_profile_tier_level(const std::vector<std::uint8_t>& rbsp) {
  const unsigned sub_layers = (rbsp[0] >> 1) & 0x07;  // sps_max_sub_layers_minus1
  std::size_t at = 1 + kGeneralProfileTierLevelBytes;
  if (sub_layers == 0) return at;
  // Two bytes of presence flags (profile, level) for eight sub-layer slots;
  // the slots past the stream's sub-layers are reserved bits.
  if (rbsp.size() < at + 2) return std::nullopt;
  const unsigned flags = (unsigned{rbsp[at]} << 8) | rbsp[at + 1];
  at += 2;
  for (unsigned i = 0; i < sub_layers; ++i) {
    const bool profile_present = (flags >> (15 - 2 * i)) & 1;
    const bool level_present = (flags >> (14 - 2 * i)) & 1;
    at += (profile_present ? 11 : 0) + (level_present ? 1 : 0);
  }
  if (at > rbsp.size()) return std::nullopt;
  return at;
}

}  // namespace

HevcSpsInfo parse_hevc_sps(ByteView nal) {
  HevcSpsInfo info;
  if (nal.size() < 3) return info;
  const std::vector<std::uint8_t> rbsp = unescape(nal.subspan(2));
  if (rbsp.size() <= kGeneralProfileTierLevelBytes) return info;
  const std::optional<std::size_t> start = after_profile_tier_level(rbsp);
  if (!start) return info;

  BitReader bits(rbsp, *start);
  // Up to the size, any code that does not read fails the set.
  std::uint32_t fields[4] = {};  // sps_seq_parameter_set_id, chroma_format_idc, width, height
  for (int i = 0; i < 4; ++i) {
    const Golomb code = bits.ue();
    if (code.state != Golomb::State::value) return info;
    fields[i] = code.value;
    if (i == 1 && code.value == 3 && !bits.bit()) return info;  // separate_colour_plane_flag
  }
  if (fields[2] == 0 || fields[3] == 0) return info;
  info.chroma_format_idc = fields[1];
  info.width = fields[2];
  info.height = fields[3];

  // From here on data that simply ends leaves the size known.
  info.read_status = SpsReadStatus::size_only;
  const std::optional<unsigned> window = bits.bit();
  if (!window) return info;
  // The four window offsets when present, then the two depths.
  std::uint32_t values[6] = {};
  for (int i = *window ? 0 : 4; i < 6; ++i) {
    const Golomb code = bits.ue();
    if (code.state == Golomb::State::ended) return info;
    if (code.state == Golomb::State::invalid) return HevcSpsInfo{};
    values[i] = code.value;
  }
  info.window_left = values[0];
  info.window_right = values[1];
  info.window_top = values[2];
  info.window_bottom = values[3];
  info.bit_depth_luma_minus8 = values[4];
  info.bit_depth_chroma_minus8 = values[5];
  info.read_status = SpsReadStatus::complete;
  return info;
}

std::optional<PictureSize> cropped_size(const HevcSpsInfo& sps) {
  if (sps.read_status != SpsReadStatus::complete) return std::nullopt;
  // H.265 Table 6-1: the window counts chroma samples, two luma samples
  // apart across in 4:2:0 and 4:2:2, and down in 4:2:0.
  const std::uint64_t sub_width = sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2 ? 2 : 1;
  const std::uint64_t sub_height = sps.chroma_format_idc == 1 ? 2 : 1;
  const std::uint64_t cut_across = sub_width * (std::uint64_t{sps.window_left} + sps.window_right);
  const std::uint64_t cut_down = sub_height * (std::uint64_t{sps.window_top} + sps.window_bottom);
  if (cut_across >= sps.width || cut_down >= sps.height) return std::nullopt;
  return PictureSize{static_cast<std::uint32_t>(sps.width - cut_across),
                     static_cast<std::uint32_t>(sps.height - cut_down)};
}

}  // namespace kestrova
