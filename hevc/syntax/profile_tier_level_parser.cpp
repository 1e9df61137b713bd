// profile_tier_level() (H.265 7.3.3).
#include "hevc/syntax/header_parser.h"

namespace wqkhevc {
namespace {

// The 88 bits of a general or sub-layer profile, into `entry` beside the
// present flags it may already hold.
void readProfile(BitstreamReader& r, ProfileTierLevel& entry) {
  uint32_t flags = r.readBits(2);
  if (r.readFlag()) flags |= TZ7_PTL_TIER;
  const uint32_t idc = r.readBits(5);
  flags |= idc << TZ7_PTL_PROFILE_IDC_SHIFT;
  uint32_t compatibility = 0;
  for (int j = 0; j < 32; ++j) compatibility |= r.readBit() << j;
  entry.compatibility = compatibility;
  if (r.readFlag()) flags |= TZ7_PTL_PROGRESSIVE_SOURCE;
  if (r.readFlag()) flags |= TZ7_PTL_INTERLACED_SOURCE;
  if (r.readFlag()) flags |= TZ7_PTL_NON_PACKED_CONSTRAINT;
  if (r.readFlag()) flags |= TZ7_PTL_FRAME_ONLY_CONSTRAINT;
  // The range-extension profiles (4 to 7) carry nine constraint flags in
  // the 44 bits that follow; for the others they are reserved.
  const bool rangeExtensions = (idc >= 4 && idc <= 7) || (entry.compatibility & 0xf0) != 0;
  if (rangeExtensions) {
    if (r.readFlag()) flags |= TZ7_PTL_MAX_12BIT;
    if (r.readFlag()) flags |= TZ7_PTL_MAX_10BIT;
    uint8_t constraints = 0;
    for (int bit = 0; bit < 7; ++bit) constraints |= static_cast<uint8_t>(r.readBit() << bit);
    entry.constraints = constraints;
    r.readBits(32);
    r.readBits(3);
  } else {
    r.readBits(32);
    r.readBits(12);
  }
  entry.flags = static_cast<uint16_t>(entry.flags | flags);
}

}  // namespace

void HeaderParser::parseProfileTierLevel(ProfileTierLevel (&entries)[8], int maxSubLayers) {
  ProfileTierLevel& general = entries[maxSubLayers - 1];
  readProfile(reader_, general);
  general.level = static_cast<uint8_t>(reader_.readBits(8));

  for (int i = 0; i < maxSubLayers - 1; ++i) {
    if (reader_.readFlag()) entries[i].flags |= TZ7_PTL_SUB_LAYER_PROFILE_PRESENT;
    if (reader_.readFlag()) entries[i].flags |= TZ7_PTL_SUB_LAYER_LEVEL_PRESENT;
  }
  if (maxSubLayers > 1) reader_.readBits(2 * (9 - maxSubLayers));
  for (int i = 0; i < maxSubLayers - 1; ++i) {
    if (entries[i].flags & TZ7_PTL_SUB_LAYER_PROFILE_PRESENT) readProfile(reader_, entries[i]);
    if (entries[i].flags & TZ7_PTL_SUB_LAYER_LEVEL_PRESENT) entries[i].level = static_cast<uint8_t>(reader_.readBits(8));
  }
}

}  // namespace wqkhevc
