/*
 * Fills a caller's settings record with defaults and checks its values before a decoder is built
 * from it. The defaults come from one constant table of rows giving a field's offset, width and
 * value, which settingsDescriptors also hands out for reading. Both C entry points refuse a record
 * whose size field is not already HEVC_DEC_SETTINGS_SIZE, so a caller sets that field first.
 * hevc_dec_open runs the check before MyHevcDecoder::init, which reads the thread count filled in
 * there.
 */
#include "hevc/interface/settings.h"

#include <algorithm>
#include <cstring>

#include "hevc/runtime/wkl_sync.h"
#include "hevc_dec.h"

// The record is shared with callers compiled elsewhere: its layout is fixed.
static_assert(sizeof(HevcDecSettings) == HEVC_DEC_SETTINGS_SIZE);
static_assert(offsetof(HevcDecSettings, flags) == 4);
static_assert(offsetof(HevcDecSettings, output_delay) == 8);
static_assert(offsetof(HevcDecSettings, stride_minus_width) == 12);
static_assert(offsetof(HevcDecSettings, force_output) == 14);
static_assert(offsetof(HevcDecSettings, mt.disable) == 16);
static_assert(offsetof(HevcDecSettings, mt.num_groups) == 17);
static_assert(offsetof(HevcDecSettings, mt.num_frames) == 19);
static_assert(offsetof(HevcDecSettings, mt.max_frames) == 20);
static_assert(offsetof(HevcDecSettings, mt.num_wf_lines) == 21);
static_assert(offsetof(HevcDecSettings, mt.num_input_units) == 24);
static_assert(offsetof(HevcDecSettings, mt.flags) == 28);
static_assert(offsetof(HevcDecSettings, mt.group) == 32 && sizeof(HevcDecThreadGroup) == 48);
static_assert(offsetof(HevcDecThreadGroup, aff_masks) == 8);
// Four groups of 48 bytes from offset 32 end exactly here: 32 + 4 * 48 = 224.
static_assert(offsetof(HevcDecSettings, disable_cpu_extensions) == 224);

namespace wqkhevc {
namespace {

// Offset and width are taken from the member itself, so a row cannot disagree with the struct
// about where its field lies or how wide it is.
#define FIELD(name, member, format, value) \
  SettingsDescriptor { name, offsetof(HevcDecSettings, member), sizeof(HevcDecSettings::member), format, value }
#define GROUP_THREADS(g) FIELD("mt.group[" #g "].num_threads", mt.group[g].num_threads, "%lld", 0)
#define GROUP_MASK(g, w) FIELD("mt.group[" #g "].aff_masks[" #w "]", mt.group[g].aff_masks[w], "0x%016llX", 0)
#define GROUP_MASKS(g) GROUP_MASK(g, 0), GROUP_MASK(g, 1), GROUP_MASK(g, 2), GROUP_MASK(g, 3)

// A field without a row, such as force_output, gets its zero from the memset in
// hevc_dec_settings_default.
constexpr SettingsDescriptor kDescriptors[] = {
    FIELD("size", size, "%lld", HEVC_DEC_SETTINGS_SIZE),
    FIELD("flags", flags, "%lld", 0),
    FIELD("output_delay", output_delay, "%lld", 16),
    FIELD("stride_minus_width", stride_minus_width, "%lld", 0),
    FIELD("mt.disable", mt.disable, "%lld", 0),
    FIELD("mt.num_groups", mt.num_groups, "%lld", 1),
    GROUP_THREADS(0),
    GROUP_THREADS(1),
    GROUP_THREADS(2),
    GROUP_THREADS(3),
    FIELD("mt.flags", mt.flags, "0x%x", 3),
    FIELD("mt.num_wf_lines", mt.num_wf_lines, "%lld", 4),
    FIELD("mt.num_input_units", mt.num_input_units, "%lld", 4),
    FIELD("mt.num_frames", mt.num_frames, "%lld", 3),
    FIELD("mt.max_frames", mt.max_frames, "%lld", 8),
    GROUP_MASKS(0),
    GROUP_MASKS(1),
    GROUP_MASKS(2),
    GROUP_MASKS(3),
    FIELD("disable_cpu_extensions", disable_cpu_extensions, "%lld", -1),
};

#undef GROUP_MASKS
#undef GROUP_MASK
#undef GROUP_THREADS
#undef FIELD

template <class T>
void store(unsigned char* at, int64_t value) {
  // A default of -1 keeps all bits set at whichever width it is narrowed to.
  const T narrowed = static_cast<T>(value);
  std::memcpy(at, &narrowed, sizeof narrowed);
}

void writeDefault(HevcDecSettings& s, const SettingsDescriptor& d) {
  unsigned char* at = reinterpret_cast<unsigned char*>(&s) + d.offset;
  // A width other than these four writes nothing, and the field stays zero.
  switch (d.size) {
    case 1: store<uint8_t>(at, d.defaultValue); break;
    case 2: store<int16_t>(at, d.defaultValue); break;
    case 4: store<int32_t>(at, d.defaultValue); break;
    case 8: store<int64_t>(at, d.defaultValue); break;
  }
}

bool within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

}  // namespace

std::span<const SettingsDescriptor> settingsDescriptors() { return kDescriptors; }

}  // namespace wqkhevc

using namespace wqkhevc;

extern "C" hevc_error_t hevc_dec_settings_default(HevcDecSettings* s) {
  if (s == nullptr || s->size != HEVC_DEC_SETTINGS_SIZE) return HEVC_ERR_ARGUMENT;
  // This wipes size too; the table's first row puts it back.
  std::memset(s, 0, sizeof *s);
  for (const SettingsDescriptor& d : kDescriptors) writeDefault(*s, d);
  return HEVC_OK;
}

// Fills in the thread counts left at 0 (one thread per processor), so the
// record says what will run.
extern "C" hevc_error_t hevc_dec_settings_check(HevcDecSettings* s) {
  if (s == nullptr || s->size != HEVC_DEC_SETTINGS_SIZE) return HEVC_ERR_ARGUMENT;
  HevcDecMtSettings& mt = s->mt;
  // Comes before the loop because num_groups bounds its index into the group array, which has four
  // entries.
  if (!within(mt.num_groups, 1, 4)) return HEVC_ERR_MT_PARAMS;
  if (!mt.disable) {
    // Capped before the cast: 256 processors would otherwise wrap to 0 in eight bits.
    const auto processors = static_cast<uint8_t>(std::min(wkl_cpu_count(), 255));
    for (int g = 0; g < mt.num_groups; ++g) {
      if (mt.group[g].num_threads == 0) mt.group[g].num_threads = processors;
    }
  }
  // A refused record may already have had its thread counts filled in above.
  if (!within(mt.num_frames, 1, 16) || !within(mt.max_frames, 1, 96) || mt.num_wf_lines == 0 ||
      !within(mt.num_input_units, 1, 255)) {
    return HEVC_ERR_MT_PARAMS;
  }
  return HEVC_OK;
}
