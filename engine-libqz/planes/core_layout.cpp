/*
 * Turns decoded planes into a CoreLayout that the compression core can encode. A caller first
 * makes the width even with pad_even_width, then moves the planes through to_core_layout,
 * lengthens and checks the buffers with prepare_for_core, and takes raw() last. The order matters:
 * to_core_layout halves the width for grey chroma, while prepare_for_core refuses odd widths and
 * may move the buffers raw() points into. Nothing is kept outside the Planes and CoreLayout passed
 * along.
 */
#include "engine-libqz/planes/core_layout.h"

#include <algorithm>

namespace kestrova {
namespace {

constexpr std::uint8_t kChroma420 = 1;
constexpr std::uint8_t kChroma422 = 2;
constexpr std::uint8_t kChroma444 = 3;
// In 8-bit YCbCr, 128 means no colour difference, so chroma filled with it shows as grey.
constexpr std::uint8_t kNeutralChroma = 128;

// Division rounded up, used for heights too: 5 pixels at factor 2 need 3 samples.
std::uint32_t chroma_width(std::uint32_t width, std::uint32_t factor) { return (width + factor - 1) / factor; }

// Builds a new buffer because rows shift: row r now starts at r * (row_length + 1). row_length
// must be at least 1, which an odd width ensures.
void repeat_last_column(std::vector<std::uint8_t>& plane, std::uint32_t row_length, std::uint32_t rows) {
  std::vector<std::uint8_t> wider(std::size_t{row_length + 1} * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* from = plane.data() + std::size_t{r} * row_length;
    std::uint8_t* to = wider.data() + std::size_t{r} * (row_length + 1);
    std::copy_n(from, row_length, to);
    to[row_length] = from[row_length - 1];
  }
  plane = std::move(wider);
}

// Each luma pixel takes the chroma sample that covers it.
std::vector<std::uint8_t> expand_chroma(const std::vector<std::uint8_t>& plane, const Planes& p) {
  const std::uint32_t row_length = chroma_width(p.width, p.chroma_x);
  std::vector<std::uint8_t> full(std::size_t{p.width} * p.height);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* from = plane.data() + std::size_t{y / p.chroma_y} * row_length;
    std::uint8_t* to = full.data() + std::size_t{y} * p.width;
    for (std::uint32_t x = 0; x < p.width; ++x) to[x] = from[x / p.chroma_x];
  }
  return full;
}

EngineError planes_error(const char* message) {
  EngineError e = engine_error(ErrorKind::encode_failed, message);
  e.scope = ErrorScope::file;
  return e;
}

std::uint64_t round_up8(std::uint64_t v) { return (v + 7) / 8 * 8; }

// Where the last chroma row starts, and how far past it the core reads.
std::uint64_t last_chroma_row(const CoreLayout& l) {
  // Needs a height of at least 1, or h - 1 wraps. For 4:2:0 with height 5 and stride 10, the last
  // chroma row is 4 / 2 = 2 and starts at byte 2 * 5 = 10.
  const std::uint64_t h = l.height, s = l.stride;
  switch (l.chroma) {
    case kChroma420: return (h - 1) / 2 * (s / 2);
    case kChroma422: return (h - 1) * (s / 2);
    default: return (h - 1) * s;
  }
}
// Half-width chroma takes 8 bytes for every 16 luma columns begun: width 10 gives 8, width 18
// gives 16.
std::uint64_t chroma_row_reach(const CoreLayout& l) {
  return l.chroma == kChroma444 ? round_up8(l.width) : 8 * ((std::uint64_t{l.width} + 15) / 16);
}
std::uint64_t chroma_plane_bytes(const CoreLayout& l) {
  const std::uint64_t h = l.height, s = l.stride;
  switch (l.chroma) {
    case kChroma420: return s / 2 * ((h + 1) / 2);
    case kChroma422: return s / 2 * h;
    default: return s * h;
  }
}

// A plane shorter than the core's reach, but reaching past the start of its
// last row, is lengthened by repeating that row's bytes cyclically.
bool extend(std::vector<std::uint8_t>& plane, std::uint64_t last_row, std::uint64_t required) {
  if (plane.size() >= required) return true;
  // Without a byte of the last row there is nothing to repeat, and period below would be zero or
  // wrap.
  if (plane.size() <= last_row) return false;
  const std::size_t old_end = plane.size(), period = old_end - last_row;
  plane.resize(required);
  // With last_row 10, 15 bytes present and 18 required, period is 5 and bytes 15 to 17 copy bytes
  // 10 to 12.
  for (std::size_t i = old_end; i < required; ++i) plane[i] = plane[last_row + (i - last_row) % period];
  return true;
}

}  // namespace

RawPlanes CoreLayout::raw() const {
  return RawPlanes{y.data(), y.size(), cb.data(), cb.size(), cr.data(), cr.size(), stride, width, height, chroma};
}

bool pad_even_width(Planes& p) {
  if (p.width % 2 == 0) return false;
  repeat_last_column(p.y, p.width, p.height);
  if (!p.grey) {
    const std::uint32_t before = chroma_width(p.width, p.chroma_x);
    // An odd width of 5 takes chroma from 5 to 6 columns at factor 1, but leaves it at 3 at factor
    // 2.
    if (chroma_width(p.width + 1, p.chroma_x) != before) {
      const std::uint32_t rows = chroma_width(p.height, p.chroma_y);
      repeat_last_column(p.cb, before, rows);
      repeat_last_column(p.cr, before, rows);
    }
  }
  ++p.width;
  return true;
}

CoreLayout to_core_layout(Planes&& p) {
  CoreLayout l;
  l.stride = l.width = p.width;
  l.height = p.height;
  if (p.grey) {
    const std::size_t chroma_bytes = std::size_t{p.width / 2} * ((p.height + 1) / 2);
    l.cb.assign(chroma_bytes, kNeutralChroma);
    l.cr.assign(chroma_bytes, kNeutralChroma);
    l.chroma = kChroma420;
  } else if (p.chroma_x == 2 && (p.chroma_y == 2 || p.chroma_y == 1)) {
    l.chroma = p.chroma_y == 2 ? kChroma420 : kChroma422;
    l.cb = std::move(p.cb);
    l.cr = std::move(p.cr);
  } else if (p.chroma_x == 1 && p.chroma_y == 1) {
    l.chroma = kChroma444;
    l.cb = std::move(p.cb);
    l.cr = std::move(p.cr);
  } else {
    l.chroma = kChroma444;
    l.cb = expand_chroma(p.cb, p);
    l.cr = expand_chroma(p.cr, p);
  }
  l.y = std::move(p.y);
  return l;
}

std::optional<EngineError> prepare_for_core(CoreLayout& l) {
  // Zero sizes must be refused before height - 1 is computed below.
  if (l.width == 0 || l.height == 0 || l.stride < l.width || l.width % 2 != 0 || l.stride % 2 != 0)
    return planes_error("planes: width");
  const std::uint64_t luma_last_row = std::uint64_t{l.height - 1} * l.stride;
  const std::uint64_t chroma_last_row = last_chroma_row(l);
  if (!extend(l.y, luma_last_row, luma_last_row + round_up8(l.width)) ||
      !extend(l.cb, chroma_last_row, chroma_last_row + chroma_row_reach(l)) ||
      !extend(l.cr, chroma_last_row, chroma_last_row + chroma_row_reach(l)))
    return planes_error("planes: lengths");
  const std::uint64_t chroma_bytes = chroma_plane_bytes(l);
  // Still needed when the stride exceeds the rounded width: at width 8 and stride 32, extend
  // accepts a last row of 8 bytes, but this asks for all 32.
  if (l.y.size() < std::uint64_t{l.height} * l.stride || l.cb.size() < chroma_bytes || l.cr.size() < chroma_bytes)
    return planes_error("planes: lengths");
  return std::nullopt;
}

}  // namespace kestrova
