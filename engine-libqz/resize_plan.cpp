#include "engine-libqz/resize_plan.h"

#include <algorithm>

namespace kestrova {
namespace {

ResizePlan keep(bool watermark) {
  ResizePlan plan;
  plan.check_highly_compressed = !watermark;
  plan.skip_if_marked = !watermark;
  plan.planar = watermark;
  return plan;
}

ResizePlan shrink_to(std::uint32_t width, std::uint32_t height, bool watermark) {
  ResizePlan plan;
  plan.resize = true;
  plan.width = width;
  plan.height = height;
  plan.planar = watermark;
  return plan;
}

// Orientations 5 to 8 turn the image a quarter, swapping its displayed sides.
bool is_turned(std::optional<std::uint32_t> orientation) {
  return orientation && *orientation >= 5 && *orientation <= 8;
}

// side × target / source rounded half up, at least 1. The caller guarantees
// target < source, so the product fits 64 bits and the result fits `side`.
std::uint32_t scaled(std::uint32_t side, std::uint32_t target, std::uint32_t source) {
  const std::uint64_t product = std::uint64_t{side} * target;
  const std::uint64_t quotient = product / source;
  const std::uint64_t remainder = product % source;
  const std::uint64_t rounded = quotient + (2 * remainder >= source ? 1 : 0);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(rounded, 1));
}

struct Sides {
  std::uint32_t target = 0;
  std::uint32_t source = 0;
};

Sides chosen_sides(const ResizeOptions& options, std::uint32_t long_side, std::uint32_t short_side,
                   std::uint32_t displayed_width, std::uint32_t displayed_height) {
  switch (options.fit) {
    case ResizeFit::long_side: return {options.px, long_side};
    case ResizeFit::short_side: return {options.px, short_side};
    case ResizeFit::width: return {options.px, displayed_width};
    case ResizeFit::height: return {options.px, displayed_height};
    case ResizeFit::both: {
      const std::uint32_t box_long = std::max(options.a, options.b);
      const std::uint32_t box_short = std::min(options.a, options.b);
      if (box_short == 0) return {};
      // An image squarer than the box meets it first with its short side.
      const bool squarer = std::uint64_t{short_side} * box_long > std::uint64_t{long_side} * box_short;
      return squarer ? Sides{box_short, short_side} : Sides{box_long, long_side};
    }
  }
  return {};
}

}  // namespace

ResizePlan resize_target(std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> orientation,
                         const OptimizeRequest& request) {
  const bool watermark = request.watermark.has_value();
  if (!request.resize || width == 0 || height == 0) return keep(watermark);

  const bool turned = is_turned(orientation);
  const std::uint32_t displayed_width = turned ? height : width;
  const std::uint32_t displayed_height = turned ? width : height;
  const Sides sides = chosen_sides(*request.resize, std::max(width, height), std::min(width, height),
                                   displayed_width, displayed_height);
  if (sides.target == 0 || sides.target >= sides.source) return keep(watermark);

  const std::uint32_t new_displayed_width = scaled(displayed_width, sides.target, sides.source);
  const std::uint32_t new_displayed_height = scaled(displayed_height, sides.target, sides.source);
  const std::uint32_t new_width = turned ? new_displayed_height : new_displayed_width;
  const std::uint32_t new_height = turned ? new_displayed_width : new_displayed_height;
  if (!watermark) return shrink_to(new_width, new_height, watermark);

  // Without a resize the planar route already drops an odd last column; a
  // shrink that does not go strictly below that width and below the height
  // would resample the pixels for nothing.
  const std::uint32_t even_width = width & ~std::uint32_t{1};
  if (new_height < height && new_width < even_width) return shrink_to(new_width, new_height, watermark);
  return keep(watermark);
}

}  // namespace kestrova
