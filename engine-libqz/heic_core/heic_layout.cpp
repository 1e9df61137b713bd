/*
 * Checks the planes a decoder left in a HeicImage and describes them as spans, without copying
 * pixels. The spans point into memory held by the image, which must therefore outlive the layout.
 * From a layout, heic_planes_to_layout makes tightly packed planes and recompress_heic passes the
 * padded ones to the core. The length rules rest on two shared helpers, the offset of the last
 * chroma row and the bytes needed from there on.
 */
#include "engine-libqz/heic_core/heic_layout.h"

#include <algorithm>

#include "qzx.h"

namespace kestrova {
namespace {

constexpr int kHeicJpegQuality = 90;
constexpr int kQualityTypeBest = 0;
constexpr long kMaxTargetSide = 65535;

// 13 becomes 16, and 16 stays 16.
std::uint64_t round_up_8(std::uint64_t value) { return (value + 7) / 8 * 8; }

// A blob the decoder handed out: absent, or no longer than the input and,
// when it starts inside the input buffer, ending inside it too.
bool blob_fits(const std::uint8_t* data, std::uint64_t length, const Bytes& input) {
  if (data == nullptr || length == 0) return true;
  // This limit holds for every blob, including one the decoder keeps in memory of its own; the
  // range test below applies only to a blob that starts inside the input.
  if (length > input.size()) return false;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(input.data());
  const std::uintptr_t end = begin + input.size();
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
  if (at < begin || at >= end) return true;
  // Compares with the room left instead of adding length to the address, which could wrap around.
  return length <= end - at;
}

std::span<const std::uint8_t> blob(const std::uint8_t* data, std::uint64_t length) {
  if (data == nullptr || length == 0) return {};
  return {data, static_cast<std::size_t>(length)};
}

EngineError layout_error(const char* message) {
  EngineError e = engine_error(ErrorKind::encode_failed, message);
  // Set explicitly so that a bad layout counts against this file only.
  e.scope = ErrorScope::file;
  return e;
}

// A plane lengthened to `required` by repeating, cyclically, the bytes from
// its last row's start to its old end.
Bytes lengthened(std::span<const std::uint8_t> plane, std::uint64_t last_row, std::uint64_t required) {
  Bytes out(plane.begin(), plane.end());
  // The plane must reach past last_row, or the period would be 0 and the modulo below would divide
  // by zero; recompress_heic checks this first. With 100 bytes, last_row 90 and 104 required, the
  // period is 10 and bytes 90 to 93 are appended.
  const std::size_t period = plane.size() - static_cast<std::size_t>(last_row);
  for (std::size_t i = 0; out.size() < required; ++i) out.push_back(plane[last_row + i % period]);
  return out;
}

}  // namespace

std::uint64_t last_chroma_row_offset(std::uint32_t height, std::uint32_t luma_stride, std::uint32_t chroma) {
  const std::uint64_t row = std::uint64_t{luma_stride} / 2;
  // A height of 0 is caught here because subtracting 1 from it would wrap around.
  const std::uint64_t last = height == 0 ? 0 : height - 1;
  // For height 5 and luma stride 16 a chroma row is 8 bytes. With 4:2:0 the last row is 4 / 2 = 2,
  // at offset 16; with 4:2:2 it is row 4, at offset 32.
  return (chroma == 1 ? last / 2 : last) * row;
}

// Eight chroma bytes for each started group of 16 luma pixels: width 16 needs 8, width 17 needs
// 16.
std::uint64_t chroma_row_allowance(std::uint32_t width) { return 8 * ((std::uint64_t{width} + 15) / 16); }

std::variant<HeicLayout, CoreStatus> check_heic_layout(const HeicImage& image) {
  const qzx_heic_planes_t& p = image.planes();
  const CoreStatus corrupt = CoreStatus::from_raw(3);
  const CoreStatus unsupported = CoreStatus::from_raw(11);
  // Must come before the casts to unsigned below, which would turn a negative size into a huge
  // one, and before height - 1.
  if (p.width <= 0 || p.height <= 0 || !p.y || !p.cb || !p.cr) return corrupt;
  if (p.chroma != 1 && p.chroma != 2) return unsupported;
  if (!blob_fits(p.icc, p.icc_len, image.input()) || !blob_fits(p.exif, p.exif_len, image.input()) ||
      !blob_fits(p.xmp, p.xmp_len, image.input()))
    return corrupt;
  if (p.luma_stride < p.width) return unsupported;

  HeicLayout layout;
  layout.width = static_cast<std::uint32_t>(p.width);
  layout.height = static_cast<std::uint32_t>(p.height);
  layout.luma_stride = static_cast<std::uint32_t>(p.luma_stride);
  layout.chroma_stride = p.chroma_stride > 0 ? static_cast<std::uint32_t>(p.chroma_stride) : 0;
  layout.chroma = static_cast<std::uint32_t>(p.chroma);
  // The last row needs only its width rounded up to 8, not a full stride. For width 13, height 5
  // and stride 16 that is 4 * 16 + 16 = 80 bytes, and with 4:2:0 the chroma needs 8 + 16 = 24.
  const std::uint64_t luma_needed = (std::uint64_t{layout.height} - 1) * layout.luma_stride + round_up_8(layout.width);
  const std::uint64_t last_row = last_chroma_row_offset(layout.height, layout.luma_stride, layout.chroma);
  const std::uint64_t chroma_needed = chroma_row_allowance(layout.width) + last_row;
  // Cr is held to a weaker rule than Cb: it only has to reach into its last row. In the example
  // above a Cr of 20 bytes passes, and recompress_heic supplies the other 4.
  if (p.y_len < luma_needed || p.cb_len < chroma_needed || p.cr_len <= last_row) return unsupported;

  layout.y = {p.y, static_cast<std::size_t>(luma_needed)};
  layout.cb = {p.cb, static_cast<std::size_t>(chroma_needed)};
  layout.cr = {p.cr, static_cast<std::size_t>(std::min(chroma_needed, p.cr_len))};
  layout.icc = blob(p.icc, p.icc_len);
  layout.exif = blob(p.exif, p.exif_len);
  layout.xmp = blob(p.xmp, p.xmp_len);
  // Quarter turns become EXIF orientation values: 1 gives 8, a quarter turn counter-clockwise, and
  // 3 gives 6, its clockwise counterpart. Other values set no orientation, and recompress_heic
  // then sends 0.
  switch (p.rotation) {
    case 0: layout.orientation = 1; break;
    case 1: layout.orientation = 8; break;
    case 2: layout.orientation = 3; break;
    case 3: layout.orientation = 6; break;
    default: break;
  }
  return layout;
}

Planes heic_planes_to_layout(const HeicLayout& layout) {
  Planes planes;
  planes.width = layout.width;
  planes.height = layout.height;
  planes.chroma_x = 2;
  planes.chroma_y = layout.chroma == 1 ? 2 : 1;
  // Rounds up so that an odd last column keeps its chroma sample: width 5 gives 3. Rows are halved
  // the same way, but only for 4:2:0.
  const std::size_t chroma_width = (std::size_t{layout.width} + 1) / 2;
  const std::size_t chroma_rows = layout.chroma == 1 ? (std::size_t{layout.height} + 1) / 2 : layout.height;
  planes.y.reserve(std::size_t{layout.width} * layout.height);
  for (std::size_t row = 0; row < layout.height; ++row) {
    const auto from = layout.y.begin() + static_cast<std::ptrdiff_t>(row * layout.luma_stride);
    // Copies width bytes and steps by the stride, which leaves the row padding behind.
    planes.y.insert(planes.y.end(), from, from + layout.width);
  }
  for (auto [source, target] : {std::pair{layout.cb, &planes.cb}, std::pair{layout.cr, &planes.cr}}) {
    target->reserve(chroma_width * chroma_rows);
    for (std::size_t row = 0; row < chroma_rows; ++row) {
      const auto from = source.begin() + static_cast<std::ptrdiff_t>(row * layout.chroma_stride);
      target->insert(target->end(), from, from + static_cast<std::ptrdiff_t>(chroma_width));
    }
  }
  return planes;
}

Expected<CoreResult> recompress_heic(CoreCalls& core, const HeicLayout& layout, std::uint32_t target_width,
                                     std::uint32_t target_height) {
  // The layout is checked again because the core gets raw pointers and lengths. Failures here are
  // errors rather than a CoreStatus, as the core was never asked.
  if (layout.chroma != 1 && layout.chroma != 2) return layout_error("heic: layout");
  if (layout.luma_stride < layout.width || layout.width == 0 || layout.height == 0) return layout_error("heic: size");
  const std::uint64_t last_row = last_chroma_row_offset(layout.height, layout.luma_stride, layout.chroma);
  const std::uint64_t chroma_needed = chroma_row_allowance(layout.width) + last_row;
  const std::uint64_t luma_needed = round_up_8(layout.width) + (std::uint64_t{layout.height} - 1) * layout.luma_stride;
  if (layout.y.size() < luma_needed || layout.cb.size() < chroma_needed || layout.cr.size() <= last_row)
    return layout_error("heic: lengths");

  // EXIF over the core's limit is left out and the picture is still recompressed.
  const std::span<const std::uint8_t> exif = layout.exif.size() <= kMaxCoreExif ? layout.exif
                                                                                  : std::span<const std::uint8_t>{};
  // Declared outside the branch because cr may point into it until the core call returns. The
  // lengthening itself is done before the lock is taken.
  Bytes long_cr;
  std::span<const std::uint8_t> cr = layout.cr;
  if (cr.size() < chroma_needed) {
    long_cr = lengthened(cr, last_row, chroma_needed);
    cr = long_cr;
  }
  return core.locked([&] {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    const int rc = qzx_recompress_heic(
        layout.y.data(), layout.y.size(), layout.cb.data(), layout.cb.size(), cr.data(), cr.size(),
        layout.luma_stride, layout.width, layout.height, static_cast<int>(layout.chroma), kHeicJpegQuality,
        std::min<long>(target_width, kMaxTargetSide), std::min<long>(target_height, kMaxTargetSide), kQualityTypeBest,
        static_cast<int>(layout.orientation.value_or(0)), exif.data(), exif.size(), layout.icc.data(),
        layout.icc.size(), layout.xmp.data(), layout.xmp.size(), &out, &out_len);
    return CoreResult{CoreStatus::from_raw(rc), take_core_buffer(out, out_len)};
  });
}

}  // namespace kestrova
