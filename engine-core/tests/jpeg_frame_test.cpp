/*
 * Runs the frame header reader over JPEGs assembled byte by byte from the fixture builders, and
 * the helpers that classify its result over values filled in by hand. The frame_info tests cover a
 * good header, inputs that must give an empty optional, a zero size and the choice of Adobe
 * segment. The remaining tests set only the fields they need, so they pass or fail independently
 * of parsing.
 */
#include "engine-core/jpeg/frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

TEST(FrameInfo, ReadsTheFirstFrameHeader) {
  // Width and height differ because sof() writes height first; a reader that swapped the two would
  // report 3024 by 4032 and fail.
  const Bytes jpeg = kSoi + dqt() + dht() + sof(0xC2, 4032, 3024, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}) + sos() +
                     coded_tail();
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 4032u);
  EXPECT_EQ(frame->height, 3024u);
  EXPECT_EQ(frame->precision, 8);
  EXPECT_EQ(frame->sof_marker, 0xC2);
  EXPECT_TRUE(is_progressive(*frame));
  EXPECT_EQ(frame->components, (std::vector<FrameComponent>{{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}));
  EXPECT_FALSE(frame->adobe_transform_present);
}

TEST(FrameInfo, GivesNothingForAMissingOrDamagedFrame) {
  const Bytes no_components = segment(0xC0, Bytes{8} + u16be(16) + u16be(16) + Bytes{0});
  // The count says 3, but only six bytes follow, enough for two components of three bytes each.
  // segment() still writes a true length, so the fault lies in the count alone.
  const Bytes short_components = segment(0xC0, Bytes{8} + u16be(16) + u16be(16) + Bytes{3, 1, 0x22, 0, 2, 0x11, 0});
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"tables only, then the scan", kSoi + dqt() + dht() + sos() + coded_tail()},
      {"JPG and DAC are no frames", kSoi + segment(0xC8, Bytes(12, 1)) + segment(0xCC, Bytes(12, 1)) + sos()},
      {"component count 0", kSoi + no_components + sos()},
      {"fewer component bytes than the count says", kSoi + short_components + sos()},
      {"payload under 6 bytes", kSoi + segment(0xC0, {8, 0, 16, 0, 16}) + sos()},
      {"a damaged frame is not passed over for a later good one",
       kSoi + no_components + sof0(16, 16) + sos()},
      {"a frame after the first scan is never seen", kSoi + sos() + sof0(16, 16)},
      {"marker walk fails", kSoi + Bytes{0x00} + sof0(16, 16)},
      {"not a JPEG", sof0(16, 16)},
  };
  for (const auto& [name, jpeg] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(frame_info(jpeg));
  }
}

TEST(FrameInfo, ReportsSizeZeroAsFound) {
  // An engaged result therefore does not promise a usable size; code that divides by width or
  // height has to check for zero itself.
  const std::optional<FrameInfo> frame = frame_info(kSoi + sof0(0, 0) + sos());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 0u);
  EXPECT_EQ(frame->height, 0u);
}

TEST(FrameInfo, TakesTheTransformOfTheFirstAdobeSegmentOnly) {
  // At 13 payload bytes this is longer than the 12 that adobe() writes, so only its name can rule
  // it out.
  const Bytes not_adobe = segment(0xEE, bytes("Other") + Bytes(8, 9));
  const Bytes short_adobe = segment(0xEE, bytes("Adobe") + Bytes(6, 0));  // 11 payload bytes
  struct Case {
    std::string name;
    Bytes metadata;
    bool present;
    std::uint8_t transform;
  };
  const std::vector<Case> cases = {
      {"none", {}, false, 0},
      {"transform 2", adobe(2), true, 2},
      {"other APP14 segments are passed over", not_adobe + adobe(1), true, 1},
      {"a short first Adobe segment hides a later full one", short_adobe + adobe(2), false, 0},
      {"later Adobe segments are not looked at", adobe(0) + adobe(2), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<FrameInfo> frame = frame_info(tiny_jpeg(c.metadata));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->adobe_transform_present, c.present);
    // With no transform present, the value of adobe_transform is left open.
    if (c.present) {
      EXPECT_EQ(frame->adobe_transform, c.transform);
    }
  }
}

TEST(FrameInfo, IsProgressiveForTheFourProgressiveFrameMarkers) {
  // The range also takes in 0xC4, 0xC8 and 0xCC, which are not frame headers and must give false
  // too.
  for (int marker = 0xC0; marker <= 0xCF; ++marker) {
    FrameInfo frame;
    frame.sof_marker = static_cast<std::uint8_t>(marker);
    const bool expected = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    EXPECT_EQ(is_progressive(frame), expected) << std::hex << marker;
  }
}

TEST(SubsamplingName, TellsWholeChromaFromReducedChroma) {
  // Any reduction, horizontal or vertical, is named 4:2:0, even for a lone 2x2 component. A fourth
  // component appends ":4", and a fifth changes nothing.
  const std::vector<std::pair<std::vector<FrameComponent>, std::string>> cases = {
      {{{1, 1, 1}}, "4:4:4"},
      {{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}}, "4:4:4"},
      {{{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}, "4:2:0"},
      {{{1, 2, 1}, {2, 1, 1}, {3, 1, 1}}, "4:2:0"},  // 4:2:2
      {{{1, 1, 2}, {2, 1, 1}, {3, 1, 1}}, "4:2:0"},  // 4:4:0
      {{{1, 2, 2}}, "4:2:0"},
      {{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}}, "4:4:4:4"},
      {{{1, 2, 2}, {2, 1, 1}, {3, 1, 1}, {4, 2, 2}}, "4:2:0:4"},
      {{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}}, "4:4:4:4"},
  };
  for (const auto& [components, name] : cases) EXPECT_EQ(subsampling_name(components), name);
}

TEST(ColorSpaceName, FollowsTheComponentCountOnly) {
  // Counts other than 1 and 4 give "srgb", including the unusual 2 and 5.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {1, "b-w"}, {2, "srgb"}, {3, "srgb"}, {4, "cmyk"}, {5, "srgb"}};
  for (const auto& [count, name] : cases) {
    FrameInfo frame;
    // Every component gets the same id and sampling, so only their number can affect the name.
    frame.components.assign(count, FrameComponent{1, 1, 1});
    frame.adobe_transform_present = true;  // YCCK or not, still "cmyk"
    frame.adobe_transform = 2;
    EXPECT_EQ(color_space_name(frame), name) << count << " components";
  }
}

}  // namespace
}  // namespace kestrova
