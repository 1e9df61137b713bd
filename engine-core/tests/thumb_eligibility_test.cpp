/*
 * Checks which JPEGs the system preview may be given, and when a decode has to hold all
 * coefficients, using tiny files joined from marker segments. For the first question each file is
 * judged twice: can_system_preview sees the bytes and the frame, system_preview_decodes the frame
 * alone. Comparing the two answers shows whether the frame or the structure around it caused a
 * refusal. For the second, the first scan's components are set against those of the frame.
 */
#include "engine-core/thumb_eligibility.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

// after_scan replaces everything behind the scan header, so a caller that passes its own must
// supply the scan data and any ending too.
Bytes with_frame(const Bytes& frame, const Bytes& after_scan = coded_tail()) {
  return kSoi + dqt() + frame + dht() + sos() + after_scan;
}

// A frame segment starts with FF, the marker code and two length bytes, which puts the precision
// at index 4.
Bytes sof_with_precision(std::uint8_t precision) {
  Bytes s = sof(0xC0, 64, 48, {{1, 1, 1}});
  s[4] = precision;
  return s;
}

// The two flags give three kinds of row: accepted by both checks, refused by both because of the
// frame, and refused for the structure while the frame alone passes.
struct Case {
  std::string name;
  Bytes jpeg;
  bool expected;
  // Refused for its frame alone (system_preview_decodes), not for the
  // file's structure.
  bool refused_for_its_frame = false;
};

TEST(CanSystemPreview, FollowsTheFrameAndMarkerRules) {
  const Bytes colour = sof(0xC0, 64, 48, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}});
  // Structure is checked past the first scan as well. The DNL row repeats the frame's own height,
  // 0x0030 = 48, and is still refused, so the marker's presence decides and not its value. The
  // last row ends right after FF C2, with no length to read, and must be refused all the same.
  const std::vector<Case> cases = {
      {"baseline 4:2:0", with_frame(colour), true},
      {"extended sequential", with_frame(sof(0xC1, 64, 48, {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}})), true},
      {"progressive", with_frame(sof(0xC2, 64, 48, {{1, 2, 1}, {2, 1, 1}, {3, 1, 1}})), true},
      {"grey", with_frame(sof(0xC0, 64, 48, {{1, 1, 1}})), true},
      {"four components", with_frame(sof(0xC0, 64, 48, {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}})), true},
      {"sampling 4x4", with_frame(sof(0xC0, 64, 48, {{1, 4, 4}, {2, 1, 1}, {3, 1, 1}})), true},
      {"a DHT after the first scan", with_frame(colour, Bytes{0x12} + dht() + sos() + coded_tail()), true},
      {"walk ends at the end marker", kSoi + dqt() + colour + kEoi, true},

      {"lossless", with_frame(sof(0xC3, 64, 48, {{1, 1, 1}})), false, true},
      {"arithmetic coding", with_frame(sof(0xC9, 64, 48, {{1, 1, 1}})), false, true},
      {"differential", with_frame(sof(0xC5, 64, 48, {{1, 1, 1}})), false, true},
      {"12-bit", with_frame(sof_with_precision(12)), false, true},
      {"zero width", with_frame(sof(0xC0, 0, 48, {{1, 1, 1}})), false, true},
      {"zero height", with_frame(sof(0xC0, 64, 0, {{1, 1, 1}})), false, true},
      {"two components", with_frame(sof(0xC0, 64, 48, {{1, 1, 1}, {2, 1, 1}})), false, true},
      {"five components", with_frame(sof(0xC0, 64, 48, {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}})),
       false, true},
      {"sampling factor 0", with_frame(sof(0xC0, 64, 48, {{1, 1, 0}, {2, 1, 1}, {3, 1, 1}})), false, true},
      {"sampling factor 5", with_frame(sof(0xC0, 64, 48, {{1, 5, 1}, {2, 1, 1}, {3, 1, 1}})), false, true},
      {"data ends before any scan", kSoi + dqt() + colour + dht(), false},
      {"marker walk fails", kSoi + dqt() + colour + Bytes{0x00, 0x01} + sos() + coded_tail(), false},
      {"two frames before the scan", with_frame(colour + colour), false},
      {"a DNL before the scan", with_frame(colour + segment(0xDC, {0, 48})), false},
      {"a DHP before the scan", with_frame(segment(0xDE, Bytes(6, 1)) + colour), false},
      {"a second frame after the scan", with_frame(colour, coded_tail() + kSoi + colour + sos() + coded_tail()),
       false},
      {"a DNL after the scan", with_frame(colour, Bytes{0x12, 0x34, 0xFF, 0xDC, 0x00, 0x04, 0x00, 0x30} + kEoi),
       false},
      {"an EXP after the scan", with_frame(colour, Bytes{0x12, 0xFF, 0xDF, 0x00, 0x03, 0x11} + kEoi), false},
      {"a frame code as the very last bytes", with_frame(colour, Bytes{0x12, 0xFF, 0xC2}), false},
  };
  // Stands in where frame_info finds no frame. As it passes system_preview_decodes, a refusal of
  // such a file can only come from its structure.
  const FrameInfo good_frame = *frame_info(with_frame(colour));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file whose walk fails has no frame of its own; the walk must still refuse it.
    const FrameInfo frame = frame_info(c.jpeg).value_or(good_frame);
    EXPECT_EQ(can_system_preview(c.jpeg, frame), c.expected);
    EXPECT_EQ(system_preview_decodes(frame), !c.refused_for_its_frame);
  }
}

TEST(DecodeHoldsAllCoefficients, WhenScansMustBeCombined) {
  const Bytes colour = sof(0xC0, 64, 48, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}});
  // The payload is the component count, an id and table selector for each component, then the
  // coefficient range 0 to 63 and a zero approximation byte.
  const Bytes one_component_scan = segment(0xDA, {1, 1, 0x00, 0, 63, 0});
  const Bytes three_component_scan = segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  // A baseline file needs no store when its first scan carries every component of the frame: 3 of
  // 3, or 1 of 1 for grey. With 1 of 3 the rest comes in later scans, so the answer is true.
  // Progressive is true even at 1 of 1, and so is a file with no scan to judge by.
  const std::vector<Case> cases = {
      {"interleaved baseline", kSoi + colour + three_component_scan + coded_tail(), false},
      {"grey baseline", kSoi + sof(0xC0, 64, 48, {{1, 1, 1}}) + one_component_scan + coded_tail(), false},
      {"one component per scan", kSoi + colour + one_component_scan + coded_tail(), true},
      {"progressive", kSoi + sof(0xC2, 64, 48, {{1, 1, 1}}) + one_component_scan + coded_tail(), true},
      {"no scan to tell", kSoi + colour + kEoi, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<FrameInfo> frame = frame_info(c.jpeg);
    ASSERT_TRUE(frame);
    EXPECT_EQ(decode_holds_all_coefficients(c.jpeg, *frame), c.expected);
  }
}

}  // namespace
}  // namespace kestrova
