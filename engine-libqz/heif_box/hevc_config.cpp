/*
 * Walks two length-prefixed lists of NAL units: the arrays of an hvcC payload and the coded data
 * of an item. hvcc_units splits the payload into views without parsing them, while scan_item_sps
 * parses each SPS it meets and skips other units. The scan draws on meta.nal_budget, which belongs
 * to the parsed file and not to one call, so scans of several items share one allowance.
 */
#include "engine-libqz/heif_box/hevc_config.h"

#include <algorithm>

namespace kestrova {
namespace {

constexpr std::size_t kSpsReadLimit = 1024;
constexpr std::uint64_t kBudgetPerUnit = 1;
constexpr std::uint64_t kBudgetPerSps = 65;

}  // namespace

std::optional<std::vector<HvccUnit>> hvcc_units(ByteView hvcc) {
  if (hvcc.size() < kHvccFixedBytes) return std::nullopt;
  BoxReader reader(hvcc.subspan(kHvccFixedBytes));
  std::vector<HvccUnit> units;
  // The last fixed byte holds the number of arrays; the size check above makes this read valid.
  for (std::uint8_t array = 0; array < hvcc[kHvccFixedBytes - 1]; ++array) {
    const std::optional<std::uint8_t> type = reader.u8();
    const std::optional<std::uint16_t> count = reader.u16();
    if (!type || !count) return std::nullopt;
    for (std::uint16_t i = 0; i < *count; ++i) {
      const std::optional<std::uint16_t> length = reader.u16();
      const std::optional<ByteView> bytes = length ? reader.bytes(*length) : std::nullopt;
      if (!bytes) return std::nullopt;
      units.push_back({static_cast<std::uint8_t>(*type & 0x3F), *bytes});
    }
  }
  return units;
}

HeifResult<std::vector<HevcSpsInfo>> scan_item_sps(HeifMeta& meta, std::uint32_t item, ByteView hvcc) {
  std::vector<HevcSpsInfo> found;
  const auto located = meta.locations.find(item);
  if (located == meta.locations.end() || located->second.extents.empty()) return found;
  const HeifLocation& location = located->second;
  ByteView data = meta.file;
  if (location.construction_method == 1) {
    if (!meta.idat) return HeifRefusal::damaged;
    data = *meta.idat;
  } else if (location.construction_method != 0) {
    return HeifRefusal::kind;
  }
  if (location.extents.size() > 1) return HeifRefusal::kind;
  const std::optional<ByteView> coded = extent_bytes(data, location, location.extents[0]);
  if (!coded) {
    if (meta.lenient) return found;
    return HeifRefusal::damaged;
  }

  // The low two bits of byte 21 hold the length field's size less one: 0x0F gives 3 + 1 = 4 bytes.
  // An hvcC too short for that byte also counts as 4.
  const std::size_t length_size = (hvcc.size() > 21 ? (hvcc[21] & 3) : 3) + 1;
  BoxReader reader(*coded);
  while (reader.remaining() > 0) {
    // Paid before the length is read, so empty units and units of other types use up the budget
    // too.
    if (meta.nal_budget < kBudgetPerUnit) return HeifRefusal::damaged;
    meta.nal_budget -= kBudgetPerUnit;
    const std::optional<std::uint64_t> length = reader.number(length_size);
    const std::optional<ByteView> unit = length ? reader.bytes(static_cast<std::size_t>(*length)) : std::nullopt;
    if (!unit) {
      if (meta.lenient) return found;
      return HeifRefusal::damaged;
    }
    if (unit->empty() || ((unit->front() >> 1) & 0x3F) != kNalSps) continue;
    // The unit has already paid 1, so a set pays 64 more. With 65 left it passes and leaves 0;
    // with 64 left it is refused, which is the bound nal_budget_spent tests.
    if (meta.nal_budget < kBudgetPerSps - kBudgetPerUnit) return HeifRefusal::damaged;
    meta.nal_budget -= kBudgetPerSps - kBudgetPerUnit;
    const HevcSpsInfo sps = parse_hevc_sps(unit->first(std::min(unit->size(), kSpsReadLimit)));
    if (sps.read_status == SpsReadStatus::failed) return HeifRefusal::damaged;
    found.push_back(sps);
  }
  return found;
}

bool nal_budget_spent(const HeifMeta& meta) { return meta.nal_budget < kBudgetPerSps; }

}  // namespace kestrova
