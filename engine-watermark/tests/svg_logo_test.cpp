/*
 * Checks how SVG bytes become a logo with sanitised text and a size, and how that logo becomes
 * pixels. Loading settles the document size and refuses bad input with a fixed error shape;
 * rendering then stretches the document to the pixel size asked for. The tests build small
 * documents from root attributes and a body, load them, and compare single pixels exactly, so the
 * shapes have edges that fall on pixel borders.
 */
#include "engine-watermark/logo/svg_logo.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kestrova {
namespace {

// The span views the string without copying it, so the string must outlive each use of the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string svg(const std::string& attributes, const std::string& body = "<rect width=\"100%\" height=\"100%\"/>") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">" + body + "</svg>";
}

// A refusal is recorded as a test failure and an empty logo is returned, so the caller can run on
// without reading a value that is not there.
SvgLogo load(const std::string& text) {
  Expected<SvgLogo> logo = load_svg_logo(bytes_of(text));
  EXPECT_TRUE(logo) << logo.error().message;
  return logo ? std::move(logo).value() : SvgLogo{};
}

// There is no range check, so x and y must lie inside the image. In an image 4 wide, x 1 and y 2
// give byte (2 * 4 + 1) * 4 = 36. Widening y first keeps the product out of 32 bits.
std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<std::uint8_t, 4> kRed{255, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kClear{0, 0, 0, 0};

// With one side given, the other follows the viewBox ratio: width 80 over 40 x 20 gives height 40.
// A percentage takes the whole viewBox side, so 50% of 20 still gives 20. Units count 96 to the
// inch, which makes 72pt and 2.54cm both 96, and 2em and 2ex come out as 24 and 12.
TEST(SvgLogo, SizeFromWidthHeightAndViewBox) {
  const struct {
    const char* attributes;
    float width;
    float height;
  } cases[] = {
      {"", 100, 100},
      {"width=\"10\" height=\"5\"", 10, 5},
      {"viewBox=\"0 0 40 20\"", 40, 20},
      {"width=\"80\" viewBox=\"0 0 40 20\"", 80, 40},
      {"height=\"10\" viewBox=\"0 0 40 20\"", 20, 10},
      {"width=\"100%\" height=\"50%\" viewBox=\"0 0 30 20\"", 30, 20},
      {"width=\"1in\" height=\"25.4mm\"", 96, 96},
      {"width=\"2em\" height=\"2ex\"", 24, 12},
      {"width=\"72pt\" height=\"2.54cm\"", 96, 96},
      {"width=\"800\" height=\"100\"", 800, 100},
      {"width=\"0.4\" height=\"0.2\"", 0.4f, 0.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    const SvgLogo logo = load(svg(c.attributes));
    EXPECT_FLOAT_EQ(logo.width, c.width);
    EXPECT_FLOAT_EQ(logo.height, c.height);
  }
}

TEST(SvgLogo, Refusals) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {svg("width=\"900\" height=\"100\""), "watermark logo refused: SVG size"},
      {svg("width=\"100\" height=\"900\""), "watermark logo refused: SVG size"},
      {svg("width=\"0\" height=\"10\""), "watermark logo refused: SVG size"},
      {svg("", "<script/>"), "watermark logo refused: element"},
      {"\x89PNG\r\n\x1A\n", "watermark logo refused: not UTF-8"},
  };
  // The PNG signature starts with 0x89, which cannot begin a UTF-8 character, so it fails before
  // any XML is read. Message varies by case, while detail and kind stay the same.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Expected<SvgLogo> logo = load_svg_logo(bytes_of(c.text));
    ASSERT_FALSE(logo);
    EXPECT_EQ(logo.error().message, c.message);
    EXPECT_EQ(logo.error().detail, "logoRefused");
    EXPECT_EQ(logo.error().kind, ErrorKind::unsupported);
  }
}

TEST(SvgLogo, KeepsTheSanitisedText) {
  const SvgLogo logo = load(svg("width=\"10\" height=\"5\"", "<title>T</title><rect fill=\"red\"/>"));
  EXPECT_EQ(logo.text,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" "
            "height=\"5\"><rect fill=\"red\"></rect></svg>");
}

TEST(SvgLogo, RenderStretchesTheDocumentOverThePixels) {
  // A red square in the left half of a 100 x 50 document.
  const SvgLogo logo = load(svg("width=\"100\" height=\"50\"", "<rect width=\"50\" height=\"50\" fill=\"red\"/>"));
  // Both sides double, so the red half ends at column 99 and column 100 is the first clear one.
  const Expected<RgbaImage> doubled = render_svg_logo(logo, 200, 100);
  ASSERT_TRUE(doubled);
  EXPECT_EQ(pixel(*doubled, 0, 0), kRed);
  EXPECT_EQ(pixel(*doubled, 99, 99), kRed);
  EXPECT_EQ(pixel(*doubled, 100, 0), kClear);
  EXPECT_EQ(pixel(*doubled, 199, 99), kClear);

  // Here the width stays and the height doubles. Red in row 99 shows that the aspect ratio is not
  // kept.
  const Expected<RgbaImage> square = render_svg_logo(logo, 100, 100);
  ASSERT_TRUE(square);
  EXPECT_EQ(pixel(*square, 49, 99), kRed);
  EXPECT_EQ(pixel(*square, 50, 0), kClear);
}

// An opacity of 0.50196 times 255 rounds to 128. Premultiplied output would hold 128 in the red
// byte too, where 255 is expected.
TEST(SvgLogo, RenderGivesStraightAlpha) {
  const SvgLogo logo = load(svg("width=\"4\" height=\"4\"", "<rect width=\"4\" height=\"4\" fill=\"red\" "
                                                           "fill-opacity=\"0.50196\"/>"));
  const Expected<RgbaImage> image = render_svg_logo(logo, 4, 4);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 2, 2), (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
}

TEST(SvgLogo, RendersPastTheRasterisersSurfaceLimit) {
  // Drawn in tiles: every row and column of a filled document is filled.
  const SvgLogo logo = load(svg("width=\"8\" height=\"1\"", "<rect width=\"8\" height=\"1\" fill=\"red\"/>"));
  const Expected<RgbaImage> wide = render_svg_logo(logo, 40'000, 2);
  ASSERT_TRUE(wide);
  EXPECT_EQ(pixel(*wide, 0, 0), kRed);
  EXPECT_EQ(pixel(*wide, 32'767, 1), kRed);
  EXPECT_EQ(pixel(*wide, 39'999, 1), kRed);

  // Red covers 4 of 8 units, thus rows 0 to 19,999 of 40,000. A tile drawn from a wrong offset
  // would move that edge.
  const SvgLogo tall = load(svg("width=\"1\" height=\"8\"", "<rect width=\"1\" height=\"4\" fill=\"red\"/>"));
  const Expected<RgbaImage> image = render_svg_logo(tall, 2, 40'000);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 1, 19'999), kRed);
  EXPECT_EQ(pixel(*image, 1, 20'000), kClear);
  EXPECT_EQ(pixel(*image, 1, 39'999), kClear);
}

// At four bytes a pixel this row would take 2,147,483,648 bytes, one more than a signed 32-bit
// integer holds.
TEST(SvgLogo, RenderWidthLimit) {
  const SvgLogo logo = load(svg("width=\"8\" height=\"1\""));
  const Expected<RgbaImage> image = render_svg_logo(logo, 536'870'912, 1);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message, "watermark logo refused: SVG render size");
}

}  // namespace
}  // namespace kestrova
