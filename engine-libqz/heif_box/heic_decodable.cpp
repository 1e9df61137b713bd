/*
 * Answers two questions about a HEIC file's primary image without decoding it. Both public
 * functions parse the boxes strictly, list the coded images behind the primary item and check them
 * one by one through their hvcC record and a scan of their own data. The parsed meta is passed on
 * as mutable because the scans draw on one shared work allowance.
 */
#include "engine-libqz/heif_box/heic_decodable.h"

#include <algorithm>
#include <vector>

#include "engine-libqz/heif_box/hevc_config.h"

namespace kestrova {
namespace {

bool decoder_takes(const HevcSpsInfo& sps) {
  // A set that was not read to the end is turned down even if its fields look right.
  return sps.read_status == SpsReadStatus::complete && (sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2) &&
         sps.bit_depth_luma_minus8 == 0 && sps.bit_depth_chroma_minus8 == 0;
}

bool image_decodable(HeifMeta& meta, std::uint32_t item) {
  const auto found = meta.items.find(item);
  if (found == meta.items.end() || found->second != fourcc("hvc1")) return false;
  const std::vector<ByteView> configs = item_properties(meta, item, fourcc("hvcC"));
  if (configs.size() != 1) return false;
  const ByteView hvcc = configs[0];
  // chroma_format_idc and both bit depths as the record states them.
  if (hvcc.size() < kHvccFixedBytes || hvcc[kHvccFixedBytes - 1] < 1) return false;
  // The low two bits hold the chroma format and the low three bits of the next two bytes the depth
  // minus 8: 0xF8 gives 0, so 8 bits, while 0xFA gives 2, so 10 bits, and is refused.
  const unsigned chroma = hvcc[16] & 3;
  if ((chroma != 1 && chroma != 2) || (hvcc[17] & 7) != 0 || (hvcc[18] & 7) != 0) return false;

  const std::optional<std::vector<HvccUnit>> units = hvcc_units(hvcc);
  if (!units) return false;
  bool any_sps = false;
  for (const HvccUnit& unit : *units) {
    if (unit.nal_type != kNalSps) continue;
    if (!decoder_takes(parse_hevc_sps(unit.bytes))) return false;
    any_sps = true;
  }
  // A record without a parameter set is refused before the item's data is scanned.
  if (!any_sps) return false;
  const HeifResult<std::vector<HevcSpsInfo>> in_band = scan_item_sps(meta, item, hvcc);
  if (!in_band) return false;
  for (const HevcSpsInfo& sps : *in_band)
    if (!decoder_takes(sps)) return false;
  return true;
}

// The coded images the primary image is made of: itself, or its grid's
// tiles in grid order; nothing for any other kind.
std::vector<std::uint32_t> primary_images(const HeifMeta& meta) {
  const auto primary = meta.items.find(meta.primary_item);
  if (primary == meta.items.end()) return {};
  if (primary->second == fourcc("hvc1")) return {meta.primary_item};
  if (primary->second != fourcc("grid")) return {};
  const auto tiles = meta.references.find(meta.primary_item);
  return tiles == meta.references.end() ? std::vector<std::uint32_t>{} : tiles->second;
}

}  // namespace

bool heic_decodable(ByteView file) {
  HeifResult<HeifMeta> parsed = parse_heif_meta(file, false);
  if (!parsed) return false;
  HeifMeta& meta = *parsed;
  const std::vector<std::uint32_t> images = primary_images(meta);
  // Without this check an unsupported primary item would pass, as the loop below would have
  // nothing to refuse.
  if (images.empty()) return false;
  for (const std::uint32_t image : images)
    if (!image_decodable(meta, image)) return false;
  return true;
}

bool primary_coded_data_damaged(ByteView file) {
  HeifResult<HeifMeta> parsed = parse_heif_meta(file, false);
  if (!parsed) return false;
  HeifMeta& meta = *parsed;
  std::vector<std::uint32_t> images = primary_images(meta);
  // A tile the grid names again has the same data.
  std::sort(images.begin(), images.end());
  // Erasing needs the sort first, since unique drops only neighbours: 5, 3, 5 becomes 3, 5, 5 and
  // then 3, 5.
  images.erase(std::unique(images.begin(), images.end()), images.end());
  for (const std::uint32_t image : images) {
    const std::vector<ByteView> configs = item_properties(meta, image, fourcc("hvcC"));
    // A missing or repeated record is not damage to the coded data.
    if (configs.size() != 1) continue;
    const HeifResult<std::vector<HevcSpsInfo>> in_band = scan_item_sps(meta, image, configs[0]);
    // A scan that ran out of its work allowance found no damage.
    if (!in_band && in_band.error() == HeifRefusal::damaged && !nal_budget_spent(meta)) return true;
  }
  return false;
}

}  // namespace kestrova
