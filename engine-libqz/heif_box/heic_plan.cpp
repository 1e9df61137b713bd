/*
 * Computes the plan of a HEIC file from its boxes and parameter sets before any pixel is decoded.
 * The coded images are costed first into a map by item id, and the grids then look their tiles up
 * in that map, so the two passes cannot be swapped. The displayed size, crop and mirror are taken
 * from the primary item afterwards. The first refusal met ends the planning and is handed to the
 * caller.
 */
#include "engine-libqz/heif_box/heic_plan.h"

#include <algorithm>
#include <map>
#include <vector>

#include "engine-libqz/heif_box/hevc_config.h"

namespace kestrova {
namespace {

// Caps what is copied from the extents, however long they claim to be; the fields read below need
// at most 12 bytes.
constexpr std::size_t kGridDescriptorLimit = 64;

const std::vector<std::uint32_t>& tiles_of(const HeifMeta& meta, std::uint32_t item) {
  // The result is a reference, so the empty list has to outlive the call.
  static const std::vector<std::uint32_t> kNone;
  const auto found = meta.references.find(item);
  return found == meta.references.end() ? kNone : found->second;
}

std::uint32_t be32(ByteView bytes, std::size_t at) {
  // The caller must have checked that four bytes exist at `at`. Each of the high bytes is widened
  // before its shift, as a shift by 24 in a signed int could reach the sign bit.
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// One side is widened first, or 65,536 by 65,536 would wrap to 0 in 32 bits. The product of two
// 32-bit numbers always fits in 64.
std::uint64_t area(std::uint32_t width, std::uint32_t height) { return std::uint64_t{width} * height; }

// The decode cost of one coded image: its ispe size or the largest picture
// any of its parameter sets describes.
HeifResult<std::uint64_t> coded_image_cost(HeifMeta& meta, std::uint32_t item) {
  const HeifResult<ItemSize> size = read_item_size(meta, item);
  if (!size) return size.error();
  const std::vector<ByteView> configs = item_properties(meta, item, fourcc("hvcC"));
  if (configs.size() != 1 || configs[0].size() < kHvccFixedBytes || configs[0][kHvccFixedBytes - 1] < 1)
    return HeifRefusal::damaged;
  const std::optional<std::vector<HvccUnit>> units = hvcc_units(configs[0]);
  if (!units) return HeifRefusal::damaged;

  // The stated size is just the starting value: an ispe of 100 by 100 with a parameter set of 4000
  // by 3000 costs 12,000,000, not 10,000.
  std::uint64_t cost = area(size->width, size->height);
  bool any_sps = false;
  for (const HvccUnit& unit : *units) {
    if (unit.nal_type != kNalSps) continue;
    const HevcSpsInfo sps = parse_hevc_sps(unit.bytes);
    // Planning needs a picture size, not a picture the decoder takes, so only a failed read
    // refuses here.
    if (sps.read_status == SpsReadStatus::failed) return HeifRefusal::damaged;
    any_sps = true;
    cost = std::max(cost, area(sps.width, sps.height));
  }
  if (!any_sps) return HeifRefusal::damaged;
  const HeifResult<std::vector<HevcSpsInfo>> in_band = scan_item_sps(meta, item, configs[0]);
  if (!in_band) return in_band.error();
  // Sets inside the item's data can describe a larger picture than those in the record, so they
  // raise the cost too.
  for (const HevcSpsInfo& sps : *in_band) cost = std::max(cost, area(sps.width, sps.height));
  return cost;
}

std::optional<std::uint64_t> multiply(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// The cost is the largest of three figures: the output area, the layout's cells and the listed
// tiles, the last two counted at the size of the most expensive tile. `costs` must already hold
// the coded images.
HeifResult<std::uint64_t> grid_cost(const HeifMeta& meta, std::uint32_t grid,
                                    const std::map<std::uint32_t, std::uint64_t>& costs) {
  const std::vector<std::uint32_t>& tiles = tiles_of(meta, grid);
  if (tiles.empty()) return HeifRefusal::damaged;
  std::uint64_t largest_tile = 0;
  for (const std::uint32_t tile : tiles) {
    const auto item = meta.items.find(tile);
    if (item == meta.items.end()) return HeifRefusal::damaged;
    // A tile that exists but is no coded image, such as another grid, is refused as an unsupported
    // kind, not as damage.
    if (item->second != fourcc("hvc1")) return HeifRefusal::kind;
    const auto cost = costs.find(tile);
    if (cost == costs.end()) return HeifRefusal::damaged;
    largest_tile = std::max(largest_tile, cost->second);
  }
  const HeifResult<GridDescriptor> grid_size = read_grid_descriptor(meta, grid);
  if (!grid_size) return grid_size.error();
  // A grid may lack an ispe, but one that is present has to agree with the descriptor.
  if (!item_properties(meta, grid, fourcc("ispe")).empty()) {
    const HeifResult<ItemSize> ispe = read_item_size(meta, grid);
    if (!ispe || ispe->width != grid_size->width || ispe->height != grid_size->height) return HeifRefusal::damaged;
  }
  // The layout and the tile list may disagree, so both are counted. With tiles of 262,144 pixels,
  // 2 rows by 3 columns give 1,572,864, but eight listed tiles give 2,097,152, and the larger
  // figure counts.
  const std::optional<std::uint64_t> by_layout =
      multiply(area(grid_size->rows, grid_size->columns), largest_tile);
  const std::optional<std::uint64_t> by_tiles = multiply(tiles.size(), largest_tile);
  if (!by_layout || !by_tiles) return HeifRefusal::over_limit;
  return std::max({area(grid_size->width, grid_size->height), *by_layout, *by_tiles});
}

}  // namespace

HeifResult<ItemSize> read_item_size(const HeifMeta& meta, std::uint32_t item) {
  const std::vector<ByteView> ispe = item_properties(meta, item, fourcc("ispe"));
  if (ispe.size() != 1 || ispe[0].size() < 12) return HeifRefusal::damaged;
  // The first four bytes are the version and flags, so the width starts at 4 and the height at 8,
  // which is why 12 bytes are required.
  const ItemSize size{be32(ispe[0], 4), be32(ispe[0], 8)};
  if (size.width == 0 || size.height == 0) return HeifRefusal::damaged;
  return size;
}

HeifResult<GridDescriptor> read_grid_descriptor(const HeifMeta& meta, std::uint32_t item) {
  const auto located = meta.locations.find(item);
  if (located == meta.locations.end() || located->second.extents.empty()) return HeifRefusal::damaged;
  const HeifLocation& location = located->second;
  if (location.construction_method > 1 || (location.construction_method == 1 && !meta.idat))
    return HeifRefusal::damaged;
  const ByteView data = location.construction_method == 1 ? *meta.idat : meta.file;

  // The extents are joined before parsing, as a descriptor may be split between them.
  std::vector<std::uint8_t> bytes;
  for (const HeifExtent& extent : location.extents) {
    if (bytes.size() == kGridDescriptorLimit) break;
    std::optional<ByteView> part = extent_bytes(data, location, extent);
    if (!part) return HeifRefusal::damaged;
    // Cutting the part to the room left keeps the buffer at or below the limit, so this
    // subtraction cannot wrap on the next round.
    part = part->first(std::min(part->size(), kGridDescriptorLimit - bytes.size()));
    bytes.insert(bytes.end(), part->begin(), part->end());
  }
  if (bytes.size() < 4) return HeifRefusal::damaged;
  // Bit 0 of the flags selects 32-bit output sizes instead of 16-bit ones.
  const bool wide = (bytes[1] & 1) != 0;
  BoxReader reader(ByteView(bytes).subspan(4));
  const std::optional<std::uint64_t> width = reader.number(wide ? 4 : 2);
  const std::optional<std::uint64_t> height = reader.number(wide ? 4 : 2);
  if (!width || !height || *width == 0 || *height == 0) return HeifRefusal::damaged;
  // Rows and columns are stored as one less than their count: a byte of 1 means 2, and the range
  // is 1 to 256.
  return GridDescriptor{bytes[2] + 1u, bytes[3] + 1u, static_cast<std::uint32_t>(*width),
                        static_cast<std::uint32_t>(*height)};
}

HeifResult<std::optional<ItemSize>> read_crop(const HeifMeta& meta) {
  for (const std::uint32_t tile : tiles_of(meta, meta.primary_item))
    if (!item_properties(meta, tile, fourcc("clap")).empty()) return HeifRefusal::crop;
  const std::vector<ByteView> claps = item_properties(meta, meta.primary_item, fourcc("clap"));
  if (claps.empty()) return std::optional<ItemSize>{};
  if (claps.size() > 1 || claps[0].size() < 32) return HeifRefusal::crop;
  const ByteView clap = claps[0];
  // Numerators and denominators alternate, four bytes apiece: the width at 0 and 4, the height at
  // 8 and 12. The denominators at 20 and 28 belong to the offsets.
  const std::uint32_t width_n = be32(clap, 0), width_d = be32(clap, 4);
  const std::uint32_t height_n = be32(clap, 8), height_d = be32(clap, 12);
  if (width_d == 0 || height_d == 0 || be32(clap, 20) == 0 || be32(clap, 28) == 0) return HeifRefusal::crop;
  // The zero check above has to come before these divisions. 8064/2 gives 4032 and passes, while
  // 4033/2 leaves a remainder and is refused.
  if (width_n % width_d != 0 || height_n % height_d != 0) return HeifRefusal::crop;
  const ItemSize size{width_n / width_d, height_n / height_d};
  // A numerator of 0 leaves no remainder, so it is caught here.
  if (size.width < 1 || size.height < 1) return HeifRefusal::crop;
  return std::optional<ItemSize>{size};
}

bool has_mirror(const HeifMeta& meta) {
  if (!item_properties(meta, meta.primary_item, fourcc("imir")).empty()) return true;
  for (const std::uint32_t tile : tiles_of(meta, meta.primary_item))
    if (!item_properties(meta, tile, fourcc("imir")).empty()) return true;
  return false;
}

HeifResult<HeicPlan> plan_heic(ByteView file, bool lenient) {
  HeifResult<HeifMeta> parsed = parse_heif_meta(file, lenient);
  if (!parsed) return parsed.error();
  HeifMeta& meta = *parsed;
  const auto primary = meta.items.find(meta.primary_item);
  if (primary == meta.items.end()) return HeifRefusal::damaged;
  const bool grid = primary->second == fourcc("grid");
  // An unsupported primary item is refused before the costlier scans start.
  if (!grid && primary->second != fourcc("hvc1")) return HeifRefusal::kind;

  // Every coded image first, thumbnails and auxiliary images included, then
  // every grid over them.
  std::map<std::uint32_t, std::uint64_t> costs;
  std::uint64_t pixels = 0;
  for (const auto& [item, type] : meta.items) {
    if (type != fourcc("hvc1")) continue;
    const HeifResult<std::uint64_t> cost = coded_image_cost(meta, item);
    if (!cost) return cost.error();
    costs.emplace(item, *cost);
    pixels = std::max(pixels, *cost);
  }
  // This needs its own loop because the map runs in id order, and a grid may have a lower id than
  // its tiles.
  for (const auto& [item, type] : meta.items) {
    if (type != fourcc("grid")) continue;
    const HeifResult<std::uint64_t> cost = grid_cost(meta, item, costs);
    if (!cost) return cost.error();
    pixels = std::max(pixels, *cost);
  }
  if (pixels == 0) return HeifRefusal::damaged;

  ItemSize size;
  if (grid) {
    const HeifResult<GridDescriptor> descriptor = read_grid_descriptor(meta, meta.primary_item);
    if (!descriptor) return descriptor.error();
    size = {descriptor->width, descriptor->height};
  } else {
    const HeifResult<ItemSize> ispe = read_item_size(meta, meta.primary_item);
    if (!ispe) return ispe.error();
    size = *ispe;
  }
  const HeifResult<std::optional<ItemSize>> crop = read_crop(meta);
  if (!crop) return crop.error();

  HeicPlan plan;
  plan.pixels = pixels;
  if (*crop) {
    plan.crop_width = (*crop)->width;
    plan.crop_height = (*crop)->height;
    // An aperture as large as the image, such as 4032 by 3024 on an image of that size, sets the
    // crop fields but does not count as a crop.
    plan.cropped = **crop != size;
  }
  plan.mirror = has_mirror(meta);
  plan.width = plan.cropped ? plan.crop_width : size.width;
  plan.height = plan.cropped ? plan.crop_height : size.height;
  return plan;
}

}  // namespace kestrova
