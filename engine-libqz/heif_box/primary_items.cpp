#include "engine-libqz/heif_box/primary_items.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine-libqz/heif_box/heic_plan.h"
#include "engine-libqz/heif_box/hevc_config.h"

namespace kestrova {
namespace {

// What a coded image says of its own size: its ispe, and every parameter
// set it carries, in its hvcC and in-band in its data.
struct CodedImageSizes {
  ItemSize ispe;
  std::vector<HevcSpsInfo> sets;
};

// Nothing when the image cannot be judged: another type than "hvc1", no
// single usable ispe or hvcC, or a parameter set that does not read whole.
std::optional<CodedImageSizes> coded_image_sizes(HeifMeta& meta, std::uint32_t item) {
  const auto found = meta.items.find(item);
  if (found == meta.items.end() || found->second != fourcc("hvc1")) return std::nullopt;
  const HeifResult<ItemSize> ispe = read_item_size(meta, item);
  const std::vector<ByteView> configs = item_properties(meta, item, fourcc("hvcC"));
  if (!ispe || configs.size() != 1) return std::nullopt;
  const std::optional<std::vector<HvccUnit>> units = hvcc_units(configs[0]);
  const HeifResult<std::vector<HevcSpsInfo>> in_band = scan_item_sps(meta, item, configs[0]);
  if (!units || !in_band) return std::nullopt;

  CodedImageSizes sizes{*ispe, {}};
  for (const HvccUnit& unit : *units)
    if (unit.nal_type == kNalSps) sizes.sets.push_back(parse_hevc_sps(unit.bytes));
  sizes.sets.insert(sizes.sets.end(), in_band->begin(), in_band->end());
  if (sizes.sets.empty()) return std::nullopt;
  for (const HevcSpsInfo& set : sizes.sets)
    if (!cropped_size(set)) return std::nullopt;
  return sizes;
}

// Whether `size` can be the size of the set's pictures: no smaller than
// what the conformance window leaves, no larger than what is coded.
bool is_coded_size(const HevcSpsInfo& set, ItemSize size) {
  const PictureSize cropped = *cropped_size(set);
  return cropped.width <= size.width && size.width <= set.width && cropped.height <= size.height &&
         size.height <= set.height;
}

bool is_coded_size(const CodedImageSizes& image, ItemSize size) {
  return std::all_of(image.sets.begin(), image.sets.end(),
                     [&](const HevcSpsInfo& set) { return is_coded_size(set, size); });
}

// Whether cells of `tile` make the grid's output size: the last column and
// row reach over its edge, and no further column or row is needed or left.
bool lays_out(const GridDescriptor& grid, ItemSize tile) {
  const auto fits = [](std::uint64_t cells, std::uint64_t cell, std::uint64_t length) {
    return (cells - 1) * cell < length && length <= cells * cell;
  };
  return fits(grid.columns, tile.width, grid.width) && fits(grid.rows, tile.height, grid.height);
}

PrimaryItems check_grid(HeifMeta& meta, const std::vector<std::uint32_t>& tiles) {
  const HeifResult<GridDescriptor> grid = read_grid_descriptor(meta, meta.primary_item);
  if (tiles.empty() || !grid) return PrimaryItems::agree;
  if (tiles.size() != std::uint64_t{grid->rows} * grid->columns) return PrimaryItems::tile_count;

  std::vector<std::uint32_t> items = tiles;
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  std::vector<CodedImageSizes> images;
  for (const std::uint32_t item : items) {
    std::optional<CodedImageSizes> sizes = coded_image_sizes(meta, item);
    if (!sizes) return PrimaryItems::agree;
    images.push_back(std::move(*sizes));
  }
  const PictureSize coded = *cropped_size(images.front().sets.front());
  const ItemSize ispe = images.front().ispe;
  for (const CodedImageSizes& image : images) {
    if (image.ispe != ispe) return PrimaryItems::tile_sizes;
    for (const HevcSpsInfo& set : image.sets)
      if (*cropped_size(set) != coded) return PrimaryItems::tile_sizes;
  }
  const bool ispe_is_coded_size = std::all_of(images.begin(), images.end(), [&](const CodedImageSizes& image) {
    return is_coded_size(image, ispe);
  });
  if (ispe_is_coded_size) return lays_out(*grid, ispe) ? PrimaryItems::agree : PrimaryItems::layout;
  return lays_out(*grid, {coded.width, coded.height}) ? PrimaryItems::tile_ispe : PrimaryItems::layout;
}

}  // namespace

PrimaryItems check_primary_items(ByteView file) {
  HeifResult<HeifMeta> parsed = parse_heif_meta(file, false);
  if (!parsed) return PrimaryItems::agree;
  HeifMeta& meta = *parsed;
  const auto primary = meta.items.find(meta.primary_item);
  if (primary == meta.items.end()) return PrimaryItems::agree;
  if (primary->second == fourcc("grid")) {
    const auto tiles = meta.references.find(meta.primary_item);
    return check_grid(meta, tiles == meta.references.end() ? std::vector<std::uint32_t>{} : tiles->second);
  }
  const std::optional<CodedImageSizes> image = coded_image_sizes(meta, meta.primary_item);
  if (!image || is_coded_size(*image, image->ispe)) return PrimaryItems::agree;
  return PrimaryItems::image_ispe;
}

}  // namespace kestrova
