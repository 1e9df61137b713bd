/*
 * Tests the PNG reader and writer for logos. Decoding runs a table of small files, built by the
 * fixtures, through the reader and compares the RGBA result byte for byte; refusals take a good
 * file and cut or alter it, or assemble chunks by hand, and compare the reason given. Encoding is
 * checked by decoding the result again and by the external `pngcheck` program, which must be
 * installed for that test to pass.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine-watermark/logo/png_logo.h"
#include "engine-watermark/tests/png_fixtures.h"

namespace kestrova {
namespace {

using namespace png_fixtures;

struct DecodeCase {
  const char* name;
  PngFixture png;
  Bytes rgba;  // what the logo reader must give, pixel for pixel
};

// `samples` are the rows as PNG stores them: below 8 bits several pixels share a byte, and at 16
// bits each sample is two bytes, high byte first.
PngFixture fixture(std::uint32_t w, std::uint32_t h, int type, int depth, Bytes samples) {
  PngFixture s;
  s.width = w;
  s.height = h;
  s.color_type = type;
  s.bit_depth = depth;
  s.samples = std::move(samples);
  return s;
}

// Index i has red i × 40, so the red value in a decoded pixel tells which entry was used: 200 is
// index 5.
std::vector<png_color> six_colours() {
  std::vector<png_color> palette;
  for (std::uint8_t i = 0; i < 6; ++i) palette.push_back({static_cast<std::uint8_t>(i * 40), 1, 2});
  return palette;
}

std::vector<DecodeCase> decode_cases() {
  std::vector<DecodeCase> cases;
  cases.push_back({"RGBA", fixture(2, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 0}), {1, 2, 3, 4, 5, 6, 7, 0}});
  cases.push_back({"grey and alpha", fixture(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 100, 200, 0}),
                   {9, 9, 9, 100, 200, 200, 200, 0}});
  cases.push_back({"grey", fixture(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 77}), {0, 0, 0, 255, 77, 77, 77, 255}});
  cases.push_back({"RGB", fixture(1, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30}), {10, 20, 30, 255}});
  // The first sample is 0x12FF and must give 0x12: the low byte is dropped, without rounding up to
  // 0x13.
  cases.push_back({"16-bit RGB keeps the high byte", fixture(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0xFF, 0x34, 0x01, 0xAB, 0x80}),
                   {0x12, 0x34, 0xAB, 255}});
  cases.push_back({"16-bit RGBA", fixture(1, 1, PNG_COLOR_TYPE_RGBA, 16, {1, 2, 3, 4, 5, 6, 7, 8}), {1, 3, 5, 7}});
  // The byte holds the four values 0, 1, 2 and 3, which are multiplied by 85 to fill the range 0
  // to 255.
  cases.push_back({"2-bit grey is scaled", fixture(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0b00011011}),
                   {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}});
  // Only the top two bits are pixels, 0 and 1; the other six pad the row to a full byte.
  cases.push_back({"1-bit grey", fixture(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0b01000000}),
                   {0, 0, 0, 255, 255, 255, 255, 255}});

  DecodeCase palette{"palette with tRNS 0 for index 5", fixture(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {5, 0, 4}),
                     {200, 1, 2, 0, 0, 1, 2, 255, 160, 1, 2, 255}};
  palette.png.palette = six_colours();
  palette.png.palette_alpha = {255, 255, 255, 255, 255, 0};
  cases.push_back(palette);

  // 0x12 holds the indices 1 and 2. The alpha list has just two entries, so index 1 gets 128 and
  // index 2, beyond the list, is opaque.
  DecodeCase partial{"palette entries keep their own alpha", fixture(2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x12}),
                     {40, 1, 2, 128, 80, 1, 2, 255}};
  partial.png.palette = six_colours();
  partial.png.palette_alpha = {0, 128};
  cases.push_back(partial);

  DecodeCase grey_key{"grey tRNS colour", fixture(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 8}), {7, 7, 7, 0, 8, 8, 8, 255}};
  // The grey level is the last field of `png_color_16`. A pixel equal to it becomes transparent
  // but keeps its colour, so 7 gives 7, 7, 7, 0.
  grey_key.png.trns = png_color_16{0, 0, 0, 0, 7};
  cases.push_back(grey_key);

  DecodeCase rgb_key{"RGB tRNS colour", fixture(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 1, 2, 4}),
                     {1, 2, 3, 0, 1, 2, 4, 255}};
  rgb_key.png.trns = png_color_16{0, 1, 2, 3, 0};
  cases.push_back(rgb_key);

  // At 5 × 5 all seven Adam7 passes contain pixels: the second needs a fifth column and the third
  // a fifth row. Random content makes a misplaced pixel show, and the fixed seed keeps the run
  // repeatable.
  Bytes noise(5 * 5 * 4);
  std::mt19937 random(7);
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
  DecodeCase interlaced{"Adam7", fixture(5, 5, PNG_COLOR_TYPE_RGBA, 8, noise), noise};
  interlaced.png.interlaced = true;
  cases.push_back(interlaced);

  DecodeCase text{"ancillary chunks are ignored", fixture(1, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4}), {1, 2, 3, 4}};
  text.png.with_text_chunk = true;
  cases.push_back(text);
  return cases;
}

TEST(PngLogo, DecodesEveryColourTypeToRgba) {
  for (const DecodeCase& c : decode_cases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = write_png(c.png);
    const Expected<RgbaImage> image = load_png_logo(file, kLogoCheckPngSide);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, c.png.width);
    EXPECT_EQ(image->height, c.png.height);
    EXPECT_EQ(image->pixels, c.rgba);
  }
}

Bytes small_rgba_png() { return write_png(fixture(2, 2, PNG_COLOR_TYPE_RGBA, 8, Bytes(16, 200))); }

// The offset of the first chunk of this type.
std::size_t chunk_at(const Bytes& png, const std::string& type) {
  // Chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data and 4
  // of checksum, so the next one is 12 bytes plus the length further on. The offset returned is
  // that of the length field, not of the type.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == type) return at;
    at += 12 + (std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3]);
  }
  throw std::runtime_error("no " + type);
}

Bytes cut(const Bytes& b, std::size_t size) { return Bytes(b.begin(), b.begin() + static_cast<long>(size)); }

// Takes its own copy, so the good file can be reused for the next case.
Bytes flipped(Bytes b, std::size_t at) {
  b[at] ^= 0x40;
  return b;
}

TEST(PngLogo, RefusalsSayWhatIsWrong) {
  const Bytes good = small_rgba_png();
  // The data of the chunk begins 8 bytes after this offset. Cutting at +10 therefore leaves two
  // data bytes, and +9 alters the second byte of the compressed stream.
  const std::size_t idat = chunk_at(good, "IDAT");
  const Bytes iend = chunk("IEND", {});
  // Each case has its own side limit, because the logo check and watermarking use different ones.
  // In the IHDR case, byte 20 is the top byte of the height: the altered height is huge, yet the
  // header is named as the reason because its checksum no longer matches.
  const struct {
    const char* name;
    Bytes file;
    std::uint32_t side;
    const char* reason;
  } cases[] = {
      {"7 bytes", cut(good, 7), 8000, "not a PNG"},
      {"a JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, 8000, "not a PNG"},
      {"width 0", concat({kSignature, ihdr(0, 5), iend}), 8000, "PNG size"},
      {"height 0", concat({kSignature, ihdr(5, 0), iend}), 8000, "PNG size"},
      {"width 8001 at the check", write_png(fixture(8001, 1, PNG_COLOR_TYPE_GRAY, 1, Bytes(1001))), 8000, "PNG size"},
      {"height 4097 at watermark time", write_png(fixture(1, 4097, PNG_COLOR_TYPE_GRAY, 1, Bytes(4097))), 4096,
       "PNG size"},
      {"over libpng's own default limit", concat({kSignature, ihdr(2'000'000, 1), chunk("IDAT", {}), iend}), 8000, "PNG size"},
      {"cut inside IDAT", cut(good, idat + 10), 8000, "PNG data"},
      {"cut before IDAT", cut(good, idat - 2), 8000, "PNG header"},
      {"corrupt compressed data", flipped(good, idat + 9), 8000, "PNG data"},
      {"IHDR checksum", flipped(good, 20), 8000, "PNG header"},
      {"bit depth 3", concat({kSignature, ihdr(1, 1, 3, 0), iend}), 8000, "PNG header"},
      {"no image data", concat({kSignature, ihdr(1, 1), iend}), 8000, "PNG header"},
      {"unknown critical chunk", concat({kSignature, ihdr(1, 1), chunk("ABCD", {1}), iend}), 8000, "PNG header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<RgbaImage> image = load_png_logo(c.file, c.side);
    ASSERT_FALSE(image);
    // Only the reason after the colon varies; detail, kind, scope and direction are the same for
    // all refusals.
    EXPECT_EQ(image.error().message, std::string("watermark logo refused: ") + c.reason);
    EXPECT_EQ(image.error().detail, "logoRefused");
    EXPECT_EQ(image.error().kind, ErrorKind::unsupported);
    EXPECT_EQ(image.error().scope, ErrorScope::file);
    EXPECT_EQ(image.error().direction, Direction::none);
  }
}

TEST(PngLogo, SideLimitsAreInclusive) {
  // At one bit per pixel a row of 8000 takes 1000 bytes, while in the tall image each row of one
  // pixel still takes a whole byte.
  EXPECT_TRUE(load_png_logo(write_png(fixture(8000, 1, PNG_COLOR_TYPE_GRAY, 1, Bytes(1000))), 8000));
  EXPECT_TRUE(load_png_logo(write_png(fixture(1, 4096, PNG_COLOR_TYPE_GRAY, 1, Bytes(4096))), 4096));
}

TEST(PngLogo, MemoryCapRefusesBeforeAndDuringTheImage) {
  // The pixels need 64 × 64 × 4 = 16,384 bytes. The 16 KiB cap below is exactly that much, so
  // nothing would be left for libpng's own records.
  const Bytes file = write_png(fixture(64, 64, PNG_COLOR_TYPE_RGBA, 8, Bytes(64 * 64 * 4, 9)));
  EXPECT_TRUE(load_png_logo(file, 64, 1 << 20));
  // Too little for libpng's own records: the header cannot be read.
  const Expected<RgbaImage> header = load_png_logo(file, 64, 512);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().message, "watermark logo refused: PNG header");
  // Enough to read the header, not for the 16 KiB of pixels.
  const Expected<RgbaImage> data = load_png_logo(file, 64, 16 * 1024);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message, "watermark logo refused: PNG data");
}

// What pngcheck -v reports about a file: its chunks, and whether it is OK.
struct PngCheck {
  // Stays -1 if the program could not be started, so a failed start is not mistaken for exit
  // status 0.
  int status = -1;
  std::vector<std::string> chunks;
};

PngCheck pngcheck(const Bytes& png) {
  char path[] = "/tmp/kestrova-png-XXXXXX";
  // `mkstemp` creates the file and fills in the name within the array, which is then passed to the
  // command.
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  ::close(fd);
  PngCheck result;
  FILE* out = ::popen(("pngcheck -v " + std::string(path) + " 2>&1").c_str(), "r");
  std::array<char, 512> line{};
  while (out != nullptr && std::fgets(line.data(), line.size(), out) != nullptr) {
    const std::string text(line.data());
    // The prefix is 8 characters long and the four after it are the chunk's type. Other lines of
    // the report are skipped.
    if (text.starts_with("  chunk ")) result.chunks.push_back(text.substr(8, 4));
  }
  if (out != nullptr) result.status = WEXITSTATUS(::pclose(out));
  ::unlink(path);
  return result;
}

TEST(PngLogo, EncodesPlainPngsThatDecodeBack) {
  RgbaImage image{300, 200, Bytes(300 * 200 * 4)};
  std::mt19937 random(3);
  // Bytes are multiples of 40 from 0 to 240, in all four channels, so colours under zero alpha
  // must also survive the round trip.
  for (std::uint8_t& b : image.pixels) b = static_cast<std::uint8_t>(random() % 7 * 40);
  const Expected<Bytes> encoded = encode_png(image);
  ASSERT_TRUE(encoded);
  // The same image must encode to the same bytes each time.
  EXPECT_EQ(encode_png(image).value(), *encoded);

  const Expected<RgbaImage> decoded = load_png_logo(*encoded, kLogoCheckPngSide);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, image);

  const PngCheck check = pngcheck(*encoded);
  EXPECT_EQ(check.status, 0) << "pngcheck is installed by tools/install-deps";
  ASSERT_GE(check.chunks.size(), 3u);
  EXPECT_EQ(check.chunks.front(), "IHDR");
  EXPECT_EQ(check.chunks.back(), "IEND");
  // Between the first and last chunk only image data is allowed, so an added text, time or gamma
  // chunk would fail here.
  for (std::size_t i = 1; i + 1 < check.chunks.size(); ++i) EXPECT_EQ(check.chunks[i], "IDAT");
  EXPECT_EQ(check.chunks, chunk_types(*encoded));
  // IHDR: 8-bit RGBA (colour type 6), not interlaced.
  EXPECT_EQ(Bytes(encoded->begin() + 24, encoded->begin() + 29), (Bytes{8, 6, 0, 0, 0}));
}

TEST(PngLogo, EncodeRefusesAnEmptyImage) {
  // The third image has sides but only 3 bytes where 16 are needed; it is refused in the same way
  // as a zero width or height.
  for (const RgbaImage& image : {RgbaImage{0, 5, {}}, RgbaImage{5, 0, {}}, RgbaImage{2, 2, Bytes(3)}}) {
    const Expected<Bytes> encoded = encode_png(image);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message, "png encode");
    EXPECT_EQ(encoded.error().kind, ErrorKind::encode_failed);
    EXPECT_EQ(encoded.error().scope, ErrorScope::file);
  }
}

}  // namespace
}  // namespace kestrova
