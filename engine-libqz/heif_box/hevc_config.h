// The HEVC decoder configuration of a coded image item (its `hvcC`
// property) and the parameter sets it carries, in its arrays or in-band in
// the item's own coded data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine-libqz/heif_box/heif_meta.h"
#include "engine-libqz/heif_box/hevc_sps.h"

namespace kestrova {

inline constexpr std::uint8_t kNalSps = 33;
// Bytes of an hvcC before its first array, the count of arrays included.
inline constexpr std::size_t kHvccFixedBytes = 23;

struct HvccUnit {
  std::uint8_t nal_type = 0;  // of the array that holds the unit
  ByteView bytes;
};

// The units of the hvcC's arrays in order; nothing when the payload is
// shorter than its fixed part or a unit runs past its end.
std::optional<std::vector<HvccUnit>> hvcc_units(ByteView hvcc);

// The parameter sets stored in-band in `item`'s coded data. An item without
// a location or extents has none. Refuses with kind for more than one extent
// or a construction method past 1, damaged for a set that does not read, an
// extent outside the data or a unit cut short (in lenient mode these two end
// the scan instead), and damaged when the parse's nal_budget runs out.
HeifResult<std::vector<HevcSpsInfo>> scan_item_sps(HeifMeta& meta, std::uint32_t item, ByteView hvcc);

// Whether the parse's nal_budget is too low for the scan to read one more
// parameter set: a damaged refusal then may be the budget's, not the data's.
bool nal_budget_spent(const HeifMeta& meta);

}  // namespace kestrova
