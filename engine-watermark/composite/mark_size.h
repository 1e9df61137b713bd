// How large a mark is drawn on an image of a given displayed size.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrova {

struct MarkSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const MarkSize&) const = default;
};

// The mark's width is `size_percent` of the displayed width W (at most
// `width_cap`), its height `ratio` times that; then, in this order, at least
// 12 pixels high, at most 94 % of W wide, at most 15 % of H high and at most
// 16 million pixels. A later limit can undo an earlier one. Each side is
// rounded and at least 1.
MarkSize mark_size(double W, double H, double size_percent, double ratio, std::optional<double> width_cap);

}  // namespace kestrova
