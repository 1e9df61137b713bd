// The preview operation's choice of road for JPEG inputs: the file itself,
// the engine's thumbnailer, the core's resize, or a refusal.
#include "engine-libqz/preview.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "engine-core/tests/thumb_test_codec.h"
#include "qzx.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using thumb_test::EncodeSettings;

// Each channel climbs at its own slope, so swapped or dropped channels change the picture. At x =
// 10, y = 5 the four channels hold 25, 30, 35 and 55; sums past 255 wrap. Samples are interleaved,
// row by row from the top.
thumb_test::Image gradient_image(std::uint32_t width, std::uint32_t height, unsigned channels) {
  thumb_test::Image image{{}, width, height, channels};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (unsigned c = 0; c < channels; ++c)
        image.pixels.push_back(static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c % 3)) % 256));
  return image;
}

// The channel count overrides whatever colour space the settings name; any count but 1 and 4 is
// encoded as RGB. Each photo is 320 x 240, from which the sizes expected below follow.
Bytes photo(unsigned channels, EncodeSettings settings) {
  settings.input = channels == 4 ? JCS_CMYK : channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  return thumb_test::encode(gradient_image(320, 240, channels), settings);
}

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qzx_start(), QZX_SUCCESS);
    // mkdtemp writes the unique name over the X's in place, so it needs a mutable string, and dir_
    // can only be taken from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "preview-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    job_.scratch = dir_.string();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    qzx_stop();
  }

  // The preview of `jpeg`, and the bytes it delivered (none on an error).
  std::pair<Expected<PreviewResult>, Bytes> preview(const Bytes& jpeg, std::uint32_t max_edge) {
    // The counter gives each call its own input and output names, so a refused case cannot pick up
    // bytes that an earlier case delivered.
    const fs::path input = dir_ / ("in" + std::to_string(++count_) + ".jpg");
    // The stream is a temporary: it closes at the end of this statement, so the whole input is on
    // disk before preview_file opens it.
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    const fs::path output = dir_ / (".p" + std::to_string(count_) + ".kestrova-0a0b0c0d.tmp");
    Expected<PreviewResult> result = preview_file(core_, input.string(), max_edge, output.string(), job_);
    Bytes delivered;
    // If no output was left behind the stream fails to open and the bytes stay empty, which the
    // refusal cases check.
    if (std::ifstream in{output, std::ios::binary}) delivered.assign(std::istreambuf_iterator<char>(in), {});
    return {std::move(result), std::move(delivered)};
  }

  fs::path dir_;
  CoreCalls core_;
  JobContext job_;
  int count_ = 0;
};

TEST_F(Preview, AKindOfJpegTheThumbnailerCannotDecodeIsRefusedUnlessItIsItsOwnPreview) {
  const Bytes cmyk_progressive = photo(4, {.progressive = true});
  const Bytes cmyk_progressive_arithmetic = photo(4, {.progressive = true, .arithmetic = true});
  const Bytes arithmetic = photo(3, {.arithmetic = true});
  Bytes twelve_bit = photo(3, {});
  // The precision byte of the frame header, right after its length.
  const Bytes baseline_frame{0xFF, 0xC0};
  const auto sof = std::search(twelve_bit.begin(), twelve_bit.end(), baseline_frame.begin(), baseline_frame.end());
  ASSERT_NE(sof, twelve_bit.end());
  // The marker takes two bytes and the frame length two more, so precision sits at offset 4. Only
  // the header now says 12; the coded data is still that of the 8-bit encode.
  sof[4] = 12;
  // A second picture after the end of the first, as multi-picture files
  // carry their previews: the thumbnailer declines the file, the core's
  // resize reads the first picture.
  const Bytes multi_picture = [&] {
    Bytes b = photo(3, {});
    const Bytes second = photo(1, {});
    b.insert(b.end(), second.begin(), second.end());
    return b;
  }();

  const EngineError refused = [] {
    EngineError e = engine_error(ErrorKind::unsupported, "no preview for this kind of JPEG");
    e.scope = ErrorScope::file;
    return e;
  }();
  // The jpeg member is a reference, so the encoded files above must outlive the table.
  struct Case {
    const char* name;
    const Bytes& jpeg;
    std::uint32_t max_edge;
    // The preview's size, or the refusal.
    std::variant<std::pair<std::uint32_t, std::uint32_t>, EngineError> expected;
    bool the_file_itself = false;
  };
  // A 320 x 240 photo held to 64 shrinks by 5 to 64 x 48, and held to 160 it halves to 160 x 120.
  // At 320 it already fits.
  const Case cases[] = {
      {"CMYK progressive, which the thumbnailer decodes", cmyk_progressive, 64, std::pair{64u, 48u}},
      {"CMYK progressive with arithmetic coding", cmyk_progressive_arithmetic, 64, refused},
      {"arithmetic coding", arithmetic, 64, refused},
      {"12-bit samples", twelve_bit, 64, refused},
      {"CMYK progressive with arithmetic coding, within maxEdge", cmyk_progressive_arithmetic, 320,
       std::pair{320u, 240u}, true},
      {"a multi-picture file, left to the core", multi_picture, 160, std::pair{160u, 120u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [result, delivered] = preview(c.jpeg, c.max_edge);
    if (const auto* error = std::get_if<EngineError>(&c.expected)) {
      ASSERT_FALSE(result) << "a preview of " << result->width << "x" << result->height;
      EXPECT_TRUE(result.error() == *error) << result.error().message;
      EXPECT_TRUE(delivered.empty());
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    const auto [width, height] = std::get<std::pair<std::uint32_t, std::uint32_t>>(c.expected);
    EXPECT_EQ(result->width, width);
    EXPECT_EQ(result->height, height);
    EXPECT_EQ(result->bytes, delivered.size());
    // This checks both ways: a file within the limit must come back byte for byte, and a shrunk
    // one must differ from its input.
    EXPECT_EQ(delivered == c.jpeg, c.the_file_itself);
  }
}

}  // namespace
}  // namespace kestrova
