// Which colour description the decoded picture has: as HEIF readers do, an
// nclx colour property of the primary image wins over the VUI of the coded
// stream; a grid without one of its own takes its first tile's.
#include <cstdint>

#include "heif/heif_extract.h"
#include "heif/heif_log.h"

namespace xh {

const ColourDescription* CHeifExtract::item_nclx(std::uint32_t id) const {
  const Json::Value& properties = tree_["meta_box"]["iprp_item_data"]["ipco_data"];
  for (const Json::Value& association : tree_["meta_box"]["iprp_item_data"]["ipma_data"][id]) {
    const std::uint32_t index = association["index"].asUInt();
    if (properties[index]["type"].asString() != "colr") continue;
    if (const auto found = nclx_colours_.find(index); found != nclx_colours_.end()) return &found->second;
  }
  return nullptr;
}

ColourDescription CHeifExtract::choose_colour(const ColourDescription& first_tile_vui) const {
  const ColourDescription* nclx = nullptr;
  if (primary_item_id_ >= 0 && primary_item_id_ <= UINT32_MAX)
    nclx = item_nclx(static_cast<std::uint32_t>(primary_item_id_));
  if (nclx == nullptr && !tile_items_.empty()) nclx = item_nclx(tile_items_.front());
  const ColourDescription chosen = nclx != nullptr ? *nclx : first_tile_vui;
  log_->log(kLogDetail, "colour from %s: primaries %u, transfer %u, matrix %u, full range %d\n",
            chosen.source == ColourSource::nclx ? "nclx" : chosen.source == ColourSource::vui ? "VUI" : "nowhere",
            chosen.primaries, chosen.transfer, chosen.matrix, chosen.full_range ? 1 : 0);
  return chosen;
}

}  // namespace xh
