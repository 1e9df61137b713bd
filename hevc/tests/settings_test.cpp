/*
 * Checks the public settings calls against the 232-byte record they share. The descriptor table is
 * compared with the expected names, sizes, offsets and formats, and the defaults are read back
 * from a record first filled with junk. Each range case starts from a defaulted record, changes
 * one thread setting and expects the same verdict from the check and from opening a decoder. The
 * callback log shows whether a refused open allocated anything and whether blocks remain after a
 * close.
 */
#include "hevc/interface/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hevc/runtime/wkl_sync.h"
#include "hevc/tests/callback_log.h"
#include "hevc_dec.h"

namespace wqkhevc {
namespace {

// size is set first because the default call refuses a record of another size. EXPECT is used
// since ASSERT cannot stand in a function that returns a value.
HevcDecSettings defaults() {
  HevcDecSettings s{};
  s.size = HEVC_DEC_SETTINGS_SIZE;
  EXPECT_EQ(hevc_dec_settings_default(&s), HEVC_OK);
  return s;
}

TEST(SettingsDescriptors, NameEveryFieldOnceInTheirOrder) {
  const auto rows = settingsDescriptors();
  ASSERT_EQ(rows.size(), 32u);
  const char* firstNames[] = {"size",
                              "flags",
                              "output_delay",
                              "stride_minus_width",
                              "mt.disable",
                              "mt.num_groups",
                              "mt.group[0].num_threads",
                              "mt.group[1].num_threads",
                              "mt.group[2].num_threads",
                              "mt.group[3].num_threads",
                              "mt.flags",
                              "mt.num_wf_lines",
                              "mt.num_input_units",
                              "mt.num_frames",
                              "mt.max_frames",
                              "mt.group[0].aff_masks[0]"};
  const size_t sizes[] = {4, 4, 4, 2, 1, 1, 1, 1, 1, 1, 4, 1, 4, 1, 1};
  for (size_t i = 0; i < std::size(firstNames); ++i) EXPECT_STREQ(rows[i].name, firstNames[i]);
  for (size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(rows[i].size, sizes[i]) << rows[i].name;
  EXPECT_STREQ(rows[30].name, "mt.group[3].aff_masks[3]");
  EXPECT_STREQ(rows[31].name, "disable_cpu_extensions");
  EXPECT_EQ(rows[31].size, 4u);
  for (size_t i = 15; i < 31; ++i) {
    EXPECT_EQ(rows[i].size, 8u);
    EXPECT_STREQ(rows[i].format, "0x%016llX");
    // Masks start at byte 40, eight bytes apart, with 48 bytes from one group to the next. Row 20
    // is group 1, mask 1: 40 + 48 + 8 = 96; row 30 is group 3, mask 3: 40 + 144 + 24 = 208.
    EXPECT_EQ(rows[i].offset, 40 + 48 * ((i - 15) / 4) + 8 * ((i - 15) % 4)) << rows[i].name;
  }
  for (const SettingsDescriptor& row : rows) {
    EXPECT_LE(row.offset + row.size, sizeof(HevcDecSettings)) << row.name;
    if (std::string(row.name) == "mt.flags") {
      EXPECT_STREQ(row.format, "0x%x");
    } else if (row.size != 8) {
      // %lld takes a long long, so code that prints with this format has to widen the one-, two-
      // and four-byte values first.
      EXPECT_STREQ(row.format, "%lld") << row.name;
    }
  }
}

TEST(SettingsDefault, FillsEveryFieldThroughTheTable) {
  HevcDecSettings s{};
  // The junk exposes a field that the call leaves alone. It also overwrites size, which must be
  // put back or the call would refuse the record.
  std::memset(&s, 0x5A, sizeof s);
  s.size = HEVC_DEC_SETTINGS_SIZE;
  ASSERT_EQ(hevc_dec_settings_default(&s), HEVC_OK);
  EXPECT_EQ(s.size, 232);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.output_delay, 16);
  EXPECT_EQ(s.stride_minus_width, 0);
  // force_output has no row in the descriptor table, nor has reserved1 below, so their zeros
  // cannot come from a row.
  EXPECT_EQ(s.force_output, 0);
  EXPECT_EQ(s.mt.disable, 0);
  EXPECT_EQ(s.mt.num_groups, 1);
  EXPECT_EQ(s.mt.num_frames, 3);
  EXPECT_EQ(s.mt.max_frames, 8);
  EXPECT_EQ(s.mt.num_wf_lines, 4);
  EXPECT_EQ(s.mt.num_input_units, 4);
  EXPECT_EQ(s.mt.flags, 3u);
  for (const HevcDecThreadGroup& g : s.mt.group) {
    EXPECT_EQ(g.num_threads, 0);
    for (uint64_t word : g.aff_masks) EXPECT_EQ(word, 0u);
  }
  EXPECT_EQ(s.disable_cpu_extensions, -1);
  EXPECT_EQ(s.reserved1[0], 0);  // cleared, not left as it was
}

TEST(SettingsCalls, RefuseARecordWhoseSizeIsNot232) {
  for (int32_t size : {0, 231, 233, -232}) {
    HevcDecSettings s{};
    s.size = size;
    EXPECT_EQ(hevc_dec_settings_default(&s), HEVC_ERR_ARGUMENT) << size;
    EXPECT_EQ(hevc_dec_settings_check(&s), HEVC_ERR_ARGUMENT) << size;

    hevc_test::CallbackLog log;
    HevcDecCallbacks c = log.callbacks();
    // A pointer that is not null goes in, so the null found afterwards must have been written by
    // the failed open.
    MyHevcDecoder* decoder = reinterpret_cast<MyHevcDecoder*>(&log);
    EXPECT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_ERR_ARGUMENT) << size;
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(log.allocations(), 0);  // nothing was made
  }
  EXPECT_EQ(hevc_dec_settings_default(nullptr), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(hevc_dec_settings_check(nullptr), HEVC_ERR_ARGUMENT);
}

TEST(SettingsCheck, KeepsEachThreadSettingInItsRange) {
  const struct {
    const char* field;
    void (*set)(HevcDecSettings&, int);
    int value;
    hevc_error_t expected;
  } cases[] = {
      {"num_groups", [](HevcDecSettings& s, int v) { s.mt.num_groups = v; }, 0, HEVC_ERR_MT_PARAMS},
      {"num_groups", [](HevcDecSettings& s, int v) { s.mt.num_groups = v; }, 1, HEVC_OK},
      {"num_groups", [](HevcDecSettings& s, int v) { s.mt.num_groups = v; }, 4, HEVC_OK},
      {"num_groups", [](HevcDecSettings& s, int v) { s.mt.num_groups = v; }, 5, HEVC_ERR_MT_PARAMS},
      {"num_frames", [](HevcDecSettings& s, int v) { s.mt.num_frames = v; }, 0, HEVC_ERR_MT_PARAMS},
      {"num_frames", [](HevcDecSettings& s, int v) { s.mt.num_frames = v; }, 1, HEVC_OK},
      {"num_frames", [](HevcDecSettings& s, int v) { s.mt.num_frames = v; }, 16, HEVC_OK},
      {"num_frames", [](HevcDecSettings& s, int v) { s.mt.num_frames = v; }, 17, HEVC_ERR_MT_PARAMS},
      {"max_frames", [](HevcDecSettings& s, int v) { s.mt.max_frames = v; }, 0, HEVC_ERR_MT_PARAMS},
      {"max_frames", [](HevcDecSettings& s, int v) { s.mt.max_frames = v; }, 1, HEVC_OK},
      {"max_frames", [](HevcDecSettings& s, int v) { s.mt.max_frames = v; }, 96, HEVC_OK},
      {"max_frames", [](HevcDecSettings& s, int v) { s.mt.max_frames = v; }, 97, HEVC_ERR_MT_PARAMS},
      {"num_wf_lines", [](HevcDecSettings& s, int v) { s.mt.num_wf_lines = v; }, 0, HEVC_ERR_MT_PARAMS},
      {"num_wf_lines", [](HevcDecSettings& s, int v) { s.mt.num_wf_lines = v; }, 255, HEVC_OK},
      {"num_input_units", [](HevcDecSettings& s, int v) { s.mt.num_input_units = v; }, 0, HEVC_ERR_MT_PARAMS},
      {"num_input_units", [](HevcDecSettings& s, int v) { s.mt.num_input_units = v; }, 1, HEVC_OK},
      {"num_input_units", [](HevcDecSettings& s, int v) { s.mt.num_input_units = v; }, 255, HEVC_OK},
      {"num_input_units", [](HevcDecSettings& s, int v) { s.mt.num_input_units = v; }, 256, HEVC_ERR_MT_PARAMS},
      {"num_input_units", [](HevcDecSettings& s, int v) { s.mt.num_input_units = v; }, -1, HEVC_ERR_MT_PARAMS},
  };
  for (const auto& c : cases) {
    // A fresh record per case leaves one field off its default. num_frames of 16 passes beside the
    // default max_frames of 8, so the two are not checked against each other. num_wf_lines ends at
    // 255 because the field is one byte, where 256 would be stored as 0; num_input_units has four
    // bytes and can hold 256 and -1.
    HevcDecSettings s = defaults();
    c.set(s, c.value);
    EXPECT_EQ(hevc_dec_settings_check(&s), c.expected) << c.field << " " << c.value;

    // The open refuses what the check refuses, before making anything.
    hevc_test::CallbackLog log;
    HevcDecCallbacks callbacks = log.callbacks();
    // Set after the check, so the range is tested once with threads on and once with them off; the
    // expected result is the same.
    s.mt.disable = 1;
    MyHevcDecoder* decoder = nullptr;
    const hevc_error_t opened = hevc_dec_open(&decoder, &s, &callbacks);
    EXPECT_EQ(opened, c.expected) << c.field << " " << c.value;
    if (decoder != nullptr) hevc_dec_close(decoder);
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

TEST(SettingsCheck, GivesEachUsedGroupOneThreadPerProcessorUnlessThreadsAreOff) {
  HevcDecSettings s = defaults();
  s.mt.num_groups = 2;
  s.mt.group[1].num_threads = 3;
  ASSERT_EQ(hevc_dec_settings_check(&s), HEVC_OK);
  // A zero count in a used group is filled in by the check, which writes into the caller's record.
  // The cap fits the one-byte field: 300 processors would give 255.
  EXPECT_EQ(s.mt.group[0].num_threads, std::min(wkl_cpu_count(), 255));
  EXPECT_EQ(s.mt.group[1].num_threads, 3);
  EXPECT_EQ(s.mt.group[2].num_threads, 0);

  HevcDecSettings off = defaults();
  off.mt.disable = 1;
  ASSERT_EQ(hevc_dec_settings_check(&off), HEVC_OK);
  EXPECT_EQ(off.mt.group[0].num_threads, 0);
}

}  // namespace
}  // namespace wqkhevc
