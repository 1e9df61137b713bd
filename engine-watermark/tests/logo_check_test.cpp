/*
 * Runs the whole logo check on real files in a temporary directory and inspects both the reply and
 * what is left on disk. Each test writes a source file, calls the check with one output path for
 * the logo and one for the preview, then reads those outputs back or lists the directory. The
 * listing is what proves that a refused or cancelled check leaves nothing behind. The last test
 * exercises the file reader by itself, for its size limit and its refusal of links.
 */
#include "engine-watermark/logo/logo_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine-watermark/logo/logo_digest.h"
#include "engine-watermark/logo/png_logo.h"
#include "engine-watermark/logo/read_logo.h"
#include "engine-watermark/tests/png_fixtures.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using png_fixtures::Bytes;

// Gives each test its own directory, so listings contain only what that test and the check wrote.
// The job context is shared by all calls within a test, which lets a test cancel it beforehand.
class LogoCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrova-logo-XXXXXX").string();
    // `mkdtemp` replaces the six X characters inside the string itself, so the path is only valid
    // to store after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the check opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }
  std::string file(const std::string& name, const std::string& text) { return file(name, Bytes(text.begin(), text.end())); }

  // Gives the path without creating the file: an output that already exists is refused.
  std::string out(const std::string& stem) { return (dir_ / ("." + stem + ".kestrova-0000000a.tmp")).string(); }

  Expected<LogoCheckResult> check(const std::string& source, LogoFormat format, std::uint32_t preview_max = 256) {
    return logo_check(source, format, out("logo"), out("preview"), preview_max, job_);
  }

  // A file that cannot be opened reads as empty bytes.
  static Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  RgbaImage decoded(const std::string& path) { return load_png_logo(read(path), 8000).value(); }

  std::vector<std::string> names() {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir_)) all.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path dir_;
  JobContext job_;
};

// All pixels are black and share one alpha value, found in every fourth byte starting at 3.
Bytes solid_png(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  RgbaImage image{w, h, Bytes(std::size_t{w} * h * 4, 0)};
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = alpha;
  return png_fixtures::rgba_png(image);
}

TEST_F(LogoCheck, SmallPngKeepsItsSizeAndItsPreviewIsNotEnlarged) {
  const Expected<LogoCheckResult> result = check(file("l.png", solid_png(40, 20, 255)), LogoFormat::png);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->width, 40u);
  EXPECT_EQ(result->height, 20u);
  EXPECT_EQ(result->format, LogoFormat::png);
  const Bytes logo = read(out("logo"));
  // Size and digest must describe the file as delivered, so both are compared with the bytes read
  // back from disk.
  EXPECT_EQ(result->bytes, logo.size());
  EXPECT_EQ(result->sha256, hex_digest(sha256_digest(logo)));
  EXPECT_EQ(decoded(out("preview")).width, 40u);
  EXPECT_EQ(decoded(out("preview")).height, 20u);
}

TEST_F(LogoCheck, OnePixelPng) {
  // Alpha 0 everywhere is refused, while alpha 1 out of 255 below is enough to be accepted.
  const Expected<LogoCheckResult> clear = check(file("a.png", solid_png(1, 1, 0)), LogoFormat::png);
  ASSERT_FALSE(clear);
  EXPECT_EQ(clear.error().message, "watermark logo refused: fully transparent");
  EXPECT_EQ(names(), std::vector<std::string>{"a.png"});

  const Expected<LogoCheckResult> faint = check(file("b.png", solid_png(1, 1, 1)), LogoFormat::png);
  ASSERT_TRUE(faint);
  EXPECT_EQ(faint->width, 1u);
  EXPECT_EQ(faint->height, 1u);
}

TEST_F(LogoCheck, TinySvgIsReportedAsOnePixelAndPreviewedEnlarged) {
  const std::string tiny = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0.4\" height=\"0.2\">"
                           "<rect width=\"0.4\" height=\"0.2\" fill=\"#00f\"/></svg>";
  const Expected<LogoCheckResult> result = check(file("t.svg", tiny), LogoFormat::svg);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->width, 1u);
  EXPECT_EQ(result->height, 1u);
  // The preview is drawn from the SVG's own 2:1 shape, not from the reported 1 × 1, so its long
  // side fills 256 and the other becomes 128. A PNG, by contrast, is not enlarged.
  const RgbaImage preview = decoded(out("preview"));
  EXPECT_EQ(preview.width, 256u);
  EXPECT_EQ(preview.height, 128u);
}

TEST_F(LogoCheck, SvgTooLargeForTheReply) {
  const std::string huge = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e30\" height=\"1e30\">"
                           "<rect width=\"1e30\" height=\"1e30\" fill=\"red\"/></svg>";
  // Sides of 1e30 are far beyond a 32-bit number; the refusal has to come before either output is
  // created.
  const Expected<LogoCheckResult> result = check(file("h.svg", huge), LogoFormat::svg);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "watermark logo refused: SVG size");
  EXPECT_EQ(names(), std::vector<std::string>{"h.svg"});
}

TEST_F(LogoCheck, SvgDigestIsThatOfTheSanitisedText) {
  const std::string body = "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg>";
  const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">";
  const Expected<LogoCheckResult> plain = logo_check(file("a.svg", open + body), LogoFormat::svg, out("a"),
                                                     out("ap"), 64, job_);
  // The only difference is a `<title>`, which sanitising drops, so digest and delivered bytes must
  // match. Each call has its own output names because the first call's files would make the second
  // fail.
  const Expected<LogoCheckResult> titled = logo_check(file("b.svg", open + "<title>Logo</title>" + body),
                                                      LogoFormat::svg, out("b"), out("bp"), 64, job_);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(titled);
  EXPECT_EQ(plain->sha256, titled->sha256);
  EXPECT_EQ(read(out("a")), read(out("b")));
}

TEST_F(LogoCheck, FailedLogoDeliveryTakesBackItsPreview) {
  const Bytes existing = {'k', 'e', 'e', 'p'};
  // This is the name `out("logo")` gives, so the logo's place is already taken. The preview is
  // delivered first and must be removed again when the logo fails, while the file that was there
  // before keeps its content.
  file(".logo.kestrova-0000000a.tmp", existing);
  const Expected<LogoCheckResult> result = check(file("l.png", solid_png(8, 8, 255)), LogoFormat::png);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "output refused: exists");
  EXPECT_EQ(names(), (std::vector<std::string>{".logo.kestrova-0000000a.tmp", "l.png"}));
  EXPECT_EQ(read(out("logo")), existing);
}

TEST_F(LogoCheck, ExistingPreviewStopsBeforeTheLogo) {
  // Here the preview's place is taken. As that delivery comes first, the check ends there and no
  // logo file appears in the listing.
  file(".preview.kestrova-0000000a.tmp", std::string("keep"));
  const Expected<LogoCheckResult> result = check(file("l.png", solid_png(8, 8, 255)), LogoFormat::png);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "output refused: exists");
  EXPECT_EQ(result.error().errno_name, "EEXIST");
  EXPECT_EQ(names(), (std::vector<std::string>{".preview.kestrova-0000000a.tmp", "l.png"}));
}

TEST_F(LogoCheck, CancelledJobWritesNothing) {
  // The token is set before the first call and stays set for both formats.
  job_.token->set();
  for (LogoFormat format : {LogoFormat::png, LogoFormat::svg}) {
    const std::string source = format == LogoFormat::png
                                   ? file("l.png", solid_png(8, 8, 255))
                                   : file("l.svg", std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
    const Expected<LogoCheckResult> result = check(source, format);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::cancelled);
    // Cancelling concerns the job and not the logo, hence the engine scope instead of the file
    // scope that a refused logo has.
    EXPECT_EQ(result.error().scope, ErrorScope::engine);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"l.png", "l.svg"}));
}

TEST_F(LogoCheck, ReadLogoLimitIsFiveMebibytes) {
  // 5 × 1024 × 1024 = 5,242,880 bytes is still accepted and one more is refused. The content is no
  // image at all, since reading does not look at it.
  const Expected<Bytes> exact = read_logo(file("exact", Bytes(5'242'880, 1)));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 5'242'880u);

  const Expected<Bytes> over = read_logo(file("over", Bytes(5'242'881, 1)));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "watermark logo refused: over 5 MB");
  EXPECT_EQ(over.error().detail, "logoRefused");

  const Expected<Bytes> missing = read_logo((dir_ / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "read failed: NotFound");
  EXPECT_EQ(missing.error().errno_name, "ENOENT");

  // The link points at the file accepted above, so the link itself is the only reason left for a
  // refusal.
  fs::create_symlink(dir_ / "exact", dir_ / "link");
  const Expected<Bytes> link = read_logo((dir_ / "link").string());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message, "input refused: symlink");
}

}  // namespace
}  // namespace kestrova
