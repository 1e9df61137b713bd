// What the engine knows of a HEIC file before decoding it: the primary
// image's displayed size, its crop and mirror, and the largest number of
// pixels any image in the file would make the decoder touch, so that the
// megapixel limit guards against thumbnails and auxiliary images too.
#pragma once

#include <cstdint>
#include <optional>

#include "engine-libqz/heif_box/heif_meta.h"

namespace kestrova {

struct HeicPlan {
  std::uint64_t pixels = 0;  // the largest decode cost in the file; never 0
  bool cropped = false;      // a clean aperture whose size differs from the image's
  std::uint32_t crop_width = 0;
  std::uint32_t crop_height = 0;
  std::uint32_t width = 0;  // the crop size when cropped, else the primary image's size
  std::uint32_t height = 0;
  bool mirror = false;  // an imir on the primary image or any of its tiles

  bool operator==(const HeicPlan&) const = default;
};

struct ItemSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ItemSize&) const = default;
};

struct GridDescriptor {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::uint32_t width = 0;  // output size
  std::uint32_t height = 0;
  bool operator==(const GridDescriptor&) const = default;
};

// Plans the primary image: a single "hvc1" image or a "grid" of them.
HeifResult<HeicPlan> plan_heic(ByteView file, bool lenient);

// The grid item's descriptor, read from at most its first 64 bytes.
HeifResult<GridDescriptor> read_grid_descriptor(const HeifMeta& meta, std::uint32_t item);

// The item's size from its single ispe property.
HeifResult<ItemSize> read_item_size(const HeifMeta& meta, std::uint32_t item);

// The primary image's clean aperture size, centred; nothing without one.
// Refuses with crop for an aperture on a tile, several apertures, or one
// that does not divide into whole pixels.
HeifResult<std::optional<ItemSize>> read_crop(const HeifMeta& meta);

bool has_mirror(const HeifMeta& meta);

}  // namespace kestrova
