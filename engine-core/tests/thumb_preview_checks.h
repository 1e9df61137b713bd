// What every preview test checks of a result: the preview decodes, is the
// size it says and is baseline; or the error has the exact shape callers see.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "engine-core/thumb.h"
#include "engine-core/tests/thumb_test_codec.h"

namespace kestrova::thumb_test {

inline Expected<SystemPreview> preview_of(const Bytes& jpeg, std::uint32_t max_edge) {
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  if (!frame) {
    ADD_FAILURE() << "the test input has no frame header";
    return EngineError{};
  }
  return system_preview(jpeg, *frame, max_edge);
}

// The preview's bytes, after checking they decode to the size reported.
inline std::optional<Image> made_preview(const Expected<SystemPreview>& result) {
  if (!result) {
    ADD_FAILURE() << "error: " << result.error().message;
    return std::nullopt;
  }
  const auto* made = std::get_if<SystemPreviewJpeg>(&*result);
  if (made == nullptr) {
    ADD_FAILURE() << "declined";
    return std::nullopt;
  }
  std::optional<Image> image = decode(made->bytes);
  if (!image) {
    ADD_FAILURE() << "the preview does not decode cleanly";
    return std::nullopt;
  }
  EXPECT_EQ(image->width, made->width);
  EXPECT_EQ(image->height, made->height);
  const std::optional<FrameInfo> frame = frame_info(made->bytes);
  EXPECT_TRUE(frame && frame->sof_marker == 0xC0) << "not baseline";
  return image;
}

inline void expect_error(const Expected<SystemPreview>& result, ErrorKind kind, const std::string& message) {
  ASSERT_FALSE(result) << "no error";
  EXPECT_EQ(result.error().message, message);
  EXPECT_EQ(result.error().kind, kind);
  EXPECT_EQ(result.error().scope, ErrorScope::file);
  EXPECT_EQ(result.error().direction, Direction::none);
  EXPECT_FALSE(result.error().errno_name || result.error().core_code || result.error().detail);
}

}  // namespace kestrova::thumb_test
