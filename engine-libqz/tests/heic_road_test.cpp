// The HEIC road of optimize over a stand-in decoder and the real system
// image tool, on heif-enc's files; and over the engine's own decoder where
// the road must stop before a tile is decoded.
#include "engine-libqz/heic_core/heic_road.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/segments.h"
#include "engine-libqz/heic_core/heic_layout.h"
#include "engine-libqz/heic_core/jpeg_side_limit.h"
#include "engine-libqz/heic_core/sips_convert.h"
#include "engine-libqz/preview.h"
#include "engine-libqz/tests/heif_fixtures.h"
#include "qzx.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using heif_fixtures::read_fixture;
using heif_writer::operator+;

// A decoder that hands out a canvas the test describes, and counts handles.
struct FakeDecoder {
  int open_result = 0;
  bool handle_on_failure = false;
  int width = 256;
  int height = 192;
  int planes_result = 0;
  // Called between the two tiles of the stand-in decode, as a cancel that
  // arrives while the decoder works.
  std::function<void()> between_tiles;
  int chroma = 1;
  int rotation = -1;
  int luma_stride = 256;
  Bytes canvas;
  Bytes exif;
  Bytes xmp;
  Bytes icc;
  int opened = 0;
  int closed = 0;
  int decodes = 0;

  static FakeDecoder* current;

  // Y, Cb and Cr one after another as the decoder lays its canvas out: a
  // luma gradient, a warm tint in the chroma.
  qzx_heic_planes_t record() {
    const std::size_t rows = std::size_t(height + 1) / 2 * 2;
    const std::size_t chroma_rows = chroma == 1 ? rows / 2 : rows;
    const std::size_t luma = std::size_t(luma_stride) * rows;
    const std::size_t chroma_plane = std::size_t(luma_stride / 2) * chroma_rows;
    canvas.assign(luma + 2 * chroma_plane, 0);
    for (std::size_t i = 0; i < luma; ++i) canvas[i] = std::uint8_t((i % luma_stride) + i / luma_stride);
    std::fill(canvas.begin() + std::ptrdiff_t(luma), canvas.begin() + std::ptrdiff_t(luma + chroma_plane), 100);
    std::fill(canvas.begin() + std::ptrdiff_t(luma + chroma_plane), canvas.end(), 170);
    qzx_heic_planes_t p{};
    p.width = width;
    p.height = height;
    p.chroma = chroma;
    p.bits = 8;
    p.rotation = rotation;
    p.luma_stride = luma_stride;
    p.chroma_stride = luma_stride / 2;
    p.y = canvas.data();
    p.cb = canvas.data() + luma;
    p.cr = canvas.data() + luma + chroma_plane;
    p.y_len = luma;
    p.cb_len = 2 * chroma_plane;
    p.cr_len = chroma_plane;
    const auto blob = [](const Bytes& b, const std::uint8_t*& data, std::uint64_t& length) {
      data = b.empty() ? nullptr : b.data();
      length = b.size();
    };
    blob(exif, p.exif, p.exif_len);
    blob(xmp, p.xmp, p.xmp_len);
    blob(icc, p.icc, p.icc_len);
    return p;
  }
};
FakeDecoder* FakeDecoder::current = nullptr;

int fake_open(const std::uint8_t*, std::uint64_t, qzx_heic_image** handle, int* width, int* height) {
  FakeDecoder& f = *FakeDecoder::current;
  *handle = nullptr;
  if (f.open_result != 0 && !f.handle_on_failure) return f.open_result;
  *handle = reinterpret_cast<qzx_heic_image*>(&f);
  ++f.opened;
  *width = f.width;
  *height = f.height;
  return f.open_result;
}

// Two tiles, with the cancel poll asked before, between and after them as
// the engine's decoder asks it.
int fake_planes(qzx_heic_image*, std::uint64_t max_pixels, qzx_heic_cancel_poll poll, void* poll_context,
                qzx_heic_planes_t* planes) {
  FakeDecoder& f = *FakeDecoder::current;
  EXPECT_EQ(max_pixels, 512'000'000u);
  *planes = {};
  ++f.decodes;
  if (f.planes_result != 0) return f.planes_result;
  for (int poll_count = 0; poll_count < 3; ++poll_count) {
    if (poll(poll_context) != 0) return QZX_HEIC_CANCELLED;
    if (poll_count == 0 && f.between_tiles) f.between_tiles();
  }
  *planes = f.record();
  return 0;
}

void fake_close(qzx_heic_image* handle) {
  if (handle != nullptr) ++FakeDecoder::current->closed;
}

constexpr HeicDecoderCalls kFake{fake_open, fake_planes, fake_close};

class HeicRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qzx_start(), QZX_SUCCESS);
    FakeDecoder::current = &decoder_;
    std::string pattern = (fs::temp_directory_path() / "heic-road-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "scratch");
    job_.scratch = (dir_ / "scratch").string();
  }
  void TearDown() override {
    EXPECT_EQ(decoder_.opened, decoder_.closed) << "every handle opened is closed once";
    fs::remove_all(dir_);
  }

  OptimizeRequest request(const std::string& fixture, bool converted = true) {
    const fs::path input = dir_ / fixture;
    if (!fs::exists(input)) {
      const Bytes bytes = read_fixture(fixture);
      std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    OptimizeRequest r;
    r.input.path = input.string();
    r.temp_output.path = (dir_ / ".out.kestrova-0000000a.tmp").string();
    if (converted) r.converted_output = FileTarget{(dir_ / ".out.kestrova-0000000b-converted.tmp").string()};
    return r;
  }

  // The decoder's blobs come from the file, so they are never longer than
  // it: a file that carries long ones is padded with a free box at its end.
  Expected<OptimizeOutcome> optimize(const OptimizeRequest& r) {
    Bytes input = read_fixture(fs::path(r.input.path).filename());
    const std::size_t longest = std::max({decoder_.exif.size(), decoder_.xmp.size(), decoder_.icc.size()});
    if (longest > 0) heif_fixtures::append(input, heif_writer::box("free", Bytes(longest, 0)));
    return optimize_heic(core_, marks_, r, std::move(input), job_, HeicTools{kFake});
  }

  static Optimized optimized(const Expected<OptimizeOutcome>& outcome) {
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().message);
    if (!outcome) return {};
    const Optimized* done = std::get_if<Optimized>(&outcome->result);
    EXPECT_NE(done, nullptr);
    return done ? *done : Optimized{};
  }

  Bytes written(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  FakeDecoder decoder_;
  CoreCalls core_;
  MarkCache marks_;
  JobContext job_;
  fs::path dir_;
};

TEST_F(HeicRoad, CoreRoadEncodesThePlanesWithTheDecodedOrientation) {
  decoder_.rotation = 1;  // a quarter turn counter-clockwise: Exif 8
  const OptimizeRequest r = request("single-420.heic");
  const Optimized done = optimized(optimize(r));
  EXPECT_EQ(done.detail, "core Best; heic core route; heic orientation added");
  EXPECT_EQ(done.source_bytes, read_fixture("single-420.heic").size());
  const Bytes out = written(r.temp_output.path);
  const std::optional<FrameInfo> frame = frame_info(out);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 256u);
  EXPECT_EQ(frame->height, 192u);
  EXPECT_EQ(exif_orientation(out), 8u);
  EXPECT_FALSE(fs::exists(r.converted_output->path)) << "the core road converts nothing";
  EXPECT_EQ(decoder_.opened, 1);
}

// With a watermark the decoded planes take the planar route: the mark lands
// in displayed coordinates, which the decoded rotation turned.
TEST_F(HeicRoad, CoreRoadDrawsAWatermarkOnTheDecodedPlanes) {
  decoder_.rotation = 1;
  OptimizeRequest r = request("single-420.heic");
  r.watermark = WatermarkOptions{TextMark{"Hi", WatermarkColor::white}, 20, 100, {8, 8, 8}};
  const Optimized done = optimized(optimize(r));
  EXPECT_EQ(done.detail, "core Best; heic core route; heic orientation added");
  ASSERT_TRUE(done.watermarked);
  // Displayed 192 x 256: the mark sits in the bottom right corner.
  EXPECT_LE(done.watermarked->x + static_cast<std::int32_t>(done.watermarked->width), 192);
  EXPECT_GT(done.watermarked->x, 96);
  EXPECT_GT(done.watermarked->y, 128);
  const std::optional<FrameInfo> frame = frame_info(written(r.temp_output.path));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 256u);
  EXPECT_EQ(frame->height, 192u);
  EXPECT_FALSE(fs::exists(r.converted_output->path)) << "the core road converts nothing";
}

TEST_F(HeicRoad, CoreRoadNotesMetadataItLeftOut) {
  decoder_.xmp = Bytes(70'000, 'x');
  decoder_.icc = Bytes(400, 1);
  const OptimizeRequest r = request("single-420.heic");
  EXPECT_EQ(optimized(optimize(r)).detail,
            "core Best; heic core route; heic metadata left out Dropped { exif: false, xmp: true, icc: false }");
}

// Every reason to leave the core road, with the status it is noted with; the
// system image tool then converts the file.
TEST_F(HeicRoad, SystemRoadTakesWhatTheCoreRoadDoesNot) {
  struct Case {
    std::string name;
    std::string fixture;
    std::function<void(FakeDecoder&)> setup;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"4:4:4 stream", "single-444.heic", [](FakeDecoder&) {}, "heic os route (core.HeicUnsupported) decoder"},
      {"10-bit stream", "single-10bit.heic", [](FakeDecoder&) {}, "heic os route (core.HeicUnsupported) decoder"},
      {"decoder refuses the file", "single-420.heic", [](FakeDecoder& f) { f.open_result = 9; },
       "heic os route (core.Failed) decoder"},
      {"a failure that comes with a handle", "single-420.heic",
       [](FakeDecoder& f) { f.open_result = 3, f.handle_on_failure = true; }, "heic os route (core.Corrupt) decoder"},
      {"an unknown code", "single-420.heic", [](FakeDecoder& f) { f.open_result = 42; },
       "heic os route (core.42) decoder"},
      {"decoding fails", "single-420.heic", [](FakeDecoder& f) { f.planes_result = 9; },
       "heic os route (core.Failed) decoder"},
      {"4:4:4 planes", "single-420.heic", [](FakeDecoder& f) { f.chroma = 3; },
       "heic os route (core.HeicUnsupported) decoder"},
      {"planes shorter than their rows", "single-420.heic", [](FakeDecoder& f) { f.luma_stride = 200; },
       "heic os route (core.HeicUnsupported) decoder"},
      {"more pixels than the file plans", "single-420.heic",
       [](FakeDecoder& f) { f.width = 512, f.luma_stride = 512; }, "heic os route (core.Corrupt) damaged"},
      {"odd stride", "single-420.heic", [](FakeDecoder& f) { f.luma_stride = 257; },
       "heic os route (core.HeicUnsupported) stride"},
      {"Exif the core would leave out", "single-420.heic",
       [](FakeDecoder& f) { f.exif = Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42}, f.exif.resize(70'000); },
       "heic os route (core.HeicUnsupported) exif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decoder_ = FakeDecoder{};
    c.setup(decoder_);
    const OptimizeRequest r = request(c.fixture);
    fs::remove(r.temp_output.path);
    fs::remove(r.converted_output->path);
    const Optimized done = optimized(optimize(r));
    EXPECT_EQ(done.detail, "core Best; " + c.note);
    const Bytes converted = written(r.converted_output->path);
    EXPECT_EQ(done.source_bytes, converted.size()) << "the JPEG road worked on the converted file";
    EXPECT_TRUE(frame_info(converted));
    EXPECT_TRUE(done.converted);
    EXPECT_EQ(decoder_.opened, decoder_.closed);
  }
}

TEST_F(HeicRoad, ErrorsThatEndTheOptimize) {
  decoder_.planes_result = 12;
  Expected<OptimizeOutcome> over = optimize(request("single-420.heic"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "HEIC: over the megapixel limit");
  EXPECT_EQ(over.error().kind, ErrorKind::too_large);
  EXPECT_EQ(over.error().core_code, "core.OverCap");

  decoder_ = FakeDecoder{};
  decoder_.planes_result = 4;
  Expected<OptimizeOutcome> memory = optimize(request("single-420.heic"));
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error().message, "the HEIC decoder ran out of memory");
  EXPECT_EQ(memory.error().kind, ErrorKind::out_of_memory);
  EXPECT_EQ(memory.error().scope, ErrorScope::engine);

  decoder_ = FakeDecoder{};
  decoder_.width = 20;
  decoder_.height = 4000;
  Expected<OptimizeOutcome> small = optimize(request("single-420.heic"));
  ASSERT_TRUE(small);
  const Skipped* skipped = std::get_if<Skipped>(&small->result);
  ASSERT_NE(skipped, nullptr);
  EXPECT_EQ(skipped->reason, SkipReason::too_small);
  EXPECT_FALSE(skipped->source_bytes);

  // The system road needs somewhere to put the converted file.
  decoder_ = FakeDecoder{};
  decoder_.open_result = 9;
  const OptimizeRequest no_converted = request("single-420.heic", false);
  Expected<OptimizeOutcome> refused = optimize(no_converted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "HEIC needs convertedTempPath");
  EXPECT_EQ(refused.error().kind, ErrorKind::io);
  EXPECT_FALSE(fs::exists(no_converted.temp_output.path));
  EXPECT_TRUE(fs::is_empty(job_.scratch));
}

// heif-enc's four tiles as a 2 x 2 grid whose second tile's coded data is
// all zeros. When it reaches the system image tool (here the stand-in
// decoder turns it away), the tool finds the tile damaged: the answer is the
// corrupt-file error, and nothing is delivered to either output.
TEST_F(HeicRoad, AGridWithADamagedTileDeliversNothing) {
  const std::vector<heif_writer::CodedImage> tiles = heif_writer::coded_images(read_fixture("tiles-2x2.heic"));
  heif_writer::File file;
  heif_writer::Reference dimg{"dimg", 5, {}};
  for (std::uint32_t id = 1; id <= 4; ++id) {
    const heif_writer::CodedImage& tile = tiles.at(id - 1);
    const Bytes data = id == 2 ? Bytes(tile.data.size(), 0) : tile.data;
    file.items.push_back({id, "hvc1", data, false, true,
                          {heif_writer::hvcc(tile.hvcc), heif_writer::ispe(tile.width, tile.height)}});
    dimg.to.push_back(id);
  }
  file.primary = 5;
  file.items.push_back(
      {5, "grid", heif_writer::grid_descriptor(2, 2, 256, 256), true, false, {heif_writer::ispe(256, 256)}});
  file.references.push_back(dimg);
  const Bytes grid = heif_writer::write_heif(file);
  OptimizeRequest r;
  r.input.path = (dir_ / "damaged-grid.heic").string();
  std::ofstream(r.input.path, std::ios::binary)
      .write(reinterpret_cast<const char*>(grid.data()), std::streamsize(grid.size()));
  r.temp_output.path = (dir_ / ".out.kestrova-0000000a.tmp").string();
  r.converted_output = FileTarget{(dir_ / ".out.kestrova-0000000b-converted.tmp").string()};

  decoder_.open_result = 9;
  const Expected<OptimizeOutcome> outcome = optimize_heic(core_, marks_, r, grid, job_, HeicTools{kFake});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "the core could not read the image");
  EXPECT_EQ(outcome.error().kind, ErrorKind::corrupt);
  EXPECT_EQ(outcome.error().scope, ErrorScope::file);
  EXPECT_EQ(outcome.error().core_code, "core.Corrupt");
  EXPECT_FALSE(fs::exists(r.temp_output.path));
  EXPECT_FALSE(fs::exists(r.converted_output->path));
  EXPECT_TRUE(fs::is_empty(job_.scratch));
}

TEST_F(HeicRoad, AFailedJpegRoadTakesTheConvertedFileBack) {
  decoder_.open_result = 9;
  OptimizeRequest r = request("single-420.heic");
  // A logo mark whose file is not there fails the JPEG road after the
  // converted file was delivered.
  r.watermark = WatermarkOptions{LogoMark{FileTarget{(dir_ / "no-logo.png").string()}, LogoFormat::png,
                                          std::string(64, '0')},
                                 10, 50, {}};
  Expected<OptimizeOutcome> failed = optimize(r);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(fs::exists(r.converted_output->path));
  EXPECT_FALSE(fs::exists(r.temp_output.path));
  EXPECT_TRUE(fs::is_empty(job_.scratch)) << "the tool's output is removed once read";

  // A file that has taken the converted file's name since is not touched.
  const Bytes stranger = {1, 2, 3};
  std::ofstream(r.converted_output->path, std::ios::binary).write("\1\2\3", 3);
  const Expected<OptimizeOutcome> exists = optimize(r);
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().message, "output refused: exists");
  EXPECT_EQ(written(r.converted_output->path), stranger);
}

TEST_F(HeicRoad, SystemRoadPreparesTheMetadataSource) {
  // A metadata source with a comment and no orientation: the converted file
  // gets its segments, and the orientation the conversion wrote.
  decoder_.open_result = 9;
  const fs::path source = dir_ / "source.jpg";
  const Bytes header = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x07, 'h', 'e', 'l', 'l', 'o', 0xFF, 0xD9};
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
  OptimizeRequest r = request("single-420.heic");
  r.metadata_source = FileTarget{source.string()};
  const Optimized done = optimized(optimize(r));
  EXPECT_EQ(done.detail, "core Best; heic os route (core.Failed) decoder");
  const Bytes converted = written(r.converted_output->path);
  const OrErrorText<SegmentScan> scan = scan_segments(converted);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->segments.front().marker, 0xFE) << "the source's comment leads the converted file";
  const Bytes out = written(r.temp_output.path);
  EXPECT_NE(std::search(out.begin(), out.end(), header.begin() + 6, header.begin() + 11), out.end());
}

// Coded data the decoder found damaged: no road shows it. The system tool
// would make a picture with made-up blocks of it.
TEST_F(HeicRoad, DamagedCodedDataIsCorruptAndNothingIsDelivered) {
  decoder_.planes_result = 3;
  const OptimizeRequest r = request("single-420.heic");
  const Expected<OptimizeOutcome> outcome = optimize(r);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), std::get<EngineError>(status_to_error(CoreStatus::from_raw(3))));
  EXPECT_EQ(outcome.error().kind, ErrorKind::corrupt);
  EXPECT_EQ(outcome.error().message, "the core could not read the image");
  EXPECT_EQ(outcome.error().core_code, "core.Corrupt");
  EXPECT_FALSE(fs::exists(r.temp_output.path));
  EXPECT_FALSE(fs::exists(r.converted_output->path)) << "the system road is never tried";
  EXPECT_TRUE(fs::is_empty(job_.scratch));
}

// A cancel that arrives while the tiles decode: the decoder stops between
// two tiles and the road ends with the cancel's error, not on the system
// road, and leaves no file behind.
TEST_F(HeicRoad, ACancelBetweenTilesEndsTheRoadCancelled) {
  decoder_.between_tiles = [this] { job_.token->set(); };
  // Without convertedTempPath the system road would end with its own error.
  const OptimizeRequest r = request("single-420.heic", false);
  const Expected<OptimizeOutcome> outcome = optimize(r);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), cancelled_error()) << outcome.error().message;
  EXPECT_EQ(decoder_.decodes, 1);
  EXPECT_FALSE(fs::exists(r.temp_output.path));
  EXPECT_TRUE(fs::is_empty(job_.scratch));
}

// The engine's own decoder, counting its decodes.
int real_decodes = 0;
int counted_planes(qzx_heic_image* handle, std::uint64_t max_pixels, qzx_heic_cancel_poll poll, void* poll_context,
                   qzx_heic_planes_t* planes) {
  ++real_decodes;
  return qzx_heic_planes_cancellable(handle, max_pixels, poll, poll_context, planes);
}
constexpr HeicDecoderCalls kCountedDecoder{qzx_heic_open, counted_planes, qzx_heic_close};

// Items 1 to 4 are the four tiles of tiles-2x2.heic; item 5, the primary,
// is a grid of rows x columns cells that name them in the order of `cells`.
heif_writer::File fixture_tile_grid(std::uint32_t rows, std::uint32_t columns, std::vector<std::uint32_t> cells) {
  const std::vector<heif_writer::CodedImage> tiles = heif_writer::coded_images(read_fixture("tiles-2x2.heic"));
  heif_writer::File file;
  for (std::uint32_t id = 1; id <= 4; ++id) {
    const heif_writer::CodedImage& tile = tiles.at(id - 1);
    file.items.push_back({id, "hvc1", tile.data, false, true,
                          {heif_writer::hvcc(tile.hvcc), heif_writer::ispe(tile.width, tile.height)}});
  }
  const std::uint32_t width = tiles[0].width * columns, height = tiles[0].height * rows;
  file.primary = 5;
  file.items.push_back({5, "grid", heif_writer::grid_descriptor(rows, columns, width, height), true, false,
                        {heif_writer::ispe(width, height)}});
  file.references.push_back({"dimg", 5, std::move(cells)});
  return file;
}

// A strip of 256 x 1 cells of 256 x 192, 65,536 x 192, that names the
// picture of single-420.heic over and over (a grid has at most 256
// columns): a file of a few kilobytes whose image is wider than libjpeg
// writes.
Bytes long_strip() {
  const heif_writer::CodedImage tile = heif_writer::coded_images(read_fixture("single-420.heic")).at(0);
  heif_writer::File file;
  file.items.push_back(
      {1, "hvc1", tile.data, false, true, {heif_writer::hvcc(tile.hvcc), heif_writer::ispe(tile.width, tile.height)}});
  const std::uint32_t width = 256 * tile.width;
  file.primary = 2;
  file.items.push_back({2, "grid", heif_writer::grid_descriptor(1, 256, width, tile.height), true, false,
                        {heif_writer::ispe(width, tile.height)}});
  file.references.push_back({"dimg", 2, std::vector<std::uint32_t>(256, 1)});
  return heif_writer::write_heif(file);
}

// A HEIC that no JPEG can hold gets the error the encoder gives it, before
// a tile is decoded; one that a resize brings within the limit is decoded
// as before.
TEST_F(HeicRoad, AnImageNoJpegCanHoldIsRefusedBeforeDecoding) {
  const Bytes strip = long_strip();
  const fs::path input = dir_ / "strip.heic";
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(strip.data()), std::streamsize(strip.size()));
  EngineError refusal;
  refusal.message = "the core failed to recompress";
  refusal.core_code = "core.Failed";
  refusal.kind = ErrorKind::encode_failed;
  refusal.scope = ErrorScope::file;
  const WatermarkOptions mark{TextMark{"Hi", WatermarkColor::white}, 10, 50, {8, 8, 8}};

  const struct Case {
    std::string name;
    std::optional<ResizeOptions> resize;
    bool watermark;
    std::uint32_t width, height;  // of the JPEG written; 0 for the refusal
  } cases[] = {
      {"as it is", std::nullopt, false, 0, 0},
      // The core encodes the whole image before it shrinks it.
      {"shrunk by the core", ResizeOptions{ResizeFit::long_side, 800}, false, 0, 0},
      {"watermarked at full size", std::nullopt, true, 0, 0},
      // The watermark's planar route resamples before it encodes.
      {"watermarked and shrunk", ResizeOptions{ResizeFit::height, 64}, true, 21'845, 64},
      // Fit "width" fits only if the image is not turned, which the decoded
      // rotation decides: it is decoded.
      {"watermarked and fitted to a width", ResizeOptions{ResizeFit::width, 40'000}, true, 40'000, 117},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptimizeRequest r = request("single-420.heic");
    r.input.path = input.string();
    r.resize = c.resize;
    if (c.watermark) r.watermark = mark;
    fs::remove(r.temp_output.path);
    real_decodes = 0;
    const Expected<OptimizeOutcome> outcome = optimize_heic(core_, marks_, r, strip, job_, HeicTools{kCountedDecoder});
    if (c.width == 0) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), refusal) << outcome.error().message;
      EXPECT_EQ(real_decodes, 0) << "refused before a tile is decoded";
    } else {
      EXPECT_EQ(optimized(outcome).detail, "core Best; heic core route");
      EXPECT_EQ(real_decodes, 1);
      const std::optional<FrameInfo> frame = frame_info(written(r.temp_output.path));
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->width, c.width);
      EXPECT_EQ(frame->height, c.height);
    }
    EXPECT_FALSE(fs::exists(r.converted_output->path)) << "the system road is never tried";
  }
}

// The tool's exit code decides the error: 3 is a picture whose coded data
// is damaged, answered as a file the core cannot read; any other failure is
// a conversion that did not work. Nothing the tool wrote is left behind.
TEST(SipsConvert, AnswersADamagedPictureAsACorruptFile) {
  std::string pattern = (fs::temp_directory_path() / "sips-convert-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path input = dir / "in.heic";
  std::ofstream(input) << "HEIC";
  fs::create_directory(dir / "scratch");
  const struct Case {
    std::string script;
    std::string message;
    ErrorKind kind;
    std::optional<std::string> core_code;
  } cases[] = {
      {"exit 3", "the core could not read the image", ErrorKind::corrupt, "core.Corrupt"},
      {"echo half > \"$9\"; exit 3", "the core could not read the image", ErrorKind::corrupt, "core.Corrupt"},
      {"exit 1", "HEIC: sips could not convert", ErrorKind::heic_decode, std::nullopt},
      {"echo half > \"$9\"; exit 2", "HEIC: sips could not convert", ErrorKind::heic_decode, std::nullopt},
      {"kill -9 $$", "HEIC: sips could not convert", ErrorKind::heic_decode, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const fs::path tool = dir / "tool";
    fs::remove(tool);
    std::ofstream(tool) << "#!/bin/sh\n" << c.script << "\n";
    fs::permissions(tool, fs::perms::owner_all);
    CancelToken never;
    const Expected<Bytes> converted =
        sips_convert(input.string(), (dir / "scratch").string(), std::nullopt, never, SystemTool{tool.string()});
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().message, c.message);
    EXPECT_EQ(converted.error().kind, c.kind);
    EXPECT_EQ(converted.error().scope, ErrorScope::file);
    EXPECT_EQ(converted.error().core_code, c.core_code);
    EXPECT_TRUE(fs::is_empty(dir / "scratch"));
  }
  fs::remove_all(dir);
}

// The four tiles of tiles-2x2.heic as a 2 x 2 grid (item 5), as phones lay
// grids out.
heif_writer::File small_grid() { return fixture_tile_grid(2, 2, {1, 2, 3, 4}); }

class HeicRoadOwnDecoder : public HeicRoad {
 protected:
  // A request for `heic`, written to the folder as `name`.
  OptimizeRequest request_for(const std::string& name, const Bytes& heic) {
    OptimizeRequest r = request("single-420.heic");
    r.input.path = (dir_ / name).string();
    std::ofstream(r.input.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(heic.data()), std::streamsize(heic.size()));
    return r;
  }
  Expected<OptimizeOutcome> optimize_file(const OptimizeRequest& r) {
    real_decodes = 0;
    return optimize_heic(core_, marks_, r, written(r.input.path), job_, HeicTools{kCountedDecoder});
  }
};

// A tile whose coded data is damaged, found so by the file's plan (units
// that run past the item) or by the engine's own decoder (no picture, or
// coding tree units lost): the corrupt-file error, no file written, and the
// system tool never asked.
TEST_F(HeicRoadOwnDecoder, AGridWithADamagedTileIsCorruptOnEveryRoad) {
  const struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
    int decodes;
  } cases[] = {
      {"a tile cut to half its data", [](Bytes& d) { d.resize(d.size() / 2); }, 0},
      {"a tile's data zeroed, its last unit cut short",
       [](Bytes& d) { d.resize(d.size() / 4 * 4 + 1), std::fill(d.begin(), d.end(), 0); }, 0},
      {"a tile's data zeroed: units of no bytes",
       [](Bytes& d) { d.resize(d.size() / 4 * 4), std::fill(d.begin(), d.end(), 0); }, 1},
      {"a tile's slice data zeroed from its middle",
       [](Bytes& d) { std::fill(d.begin() + d.size() / 2, d.end(), 0); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heif_writer::File file = small_grid();
    c.damage(file.items[2].data);
    const OptimizeRequest r = request_for("damaged.heic", heif_writer::write_heif(file));
    const Expected<OptimizeOutcome> outcome = optimize_file(r);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), std::get<EngineError>(status_to_error(CoreStatus::from_raw(3))))
        << outcome.error().message;
    EXPECT_EQ(real_decodes, c.decodes);
    EXPECT_FALSE(fs::exists(r.temp_output.path));
    EXPECT_FALSE(fs::exists(r.converted_output->path)) << "the system road is never tried";
    EXPECT_TRUE(fs::is_empty(job_.scratch));
  }
  // The same grid undamaged takes the core road.
  const OptimizeRequest r = request_for("intact.heic", heif_writer::write_heif(small_grid()));
  EXPECT_EQ(optimized(optimize_file(r)).detail, "core Best; heic core route");
  // Damage outside the picture, in a thumbnail's data, leaves the file to
  // the system tool, which shows the primary image alone.
  heif_writer::File with_thumbnail = small_grid();
  heif_writer::Item thumbnail = with_thumbnail.items[0];
  thumbnail.id = 6;
  thumbnail.hidden = false;
  thumbnail.data.resize(thumbnail.data.size() / 2);
  with_thumbnail.items.push_back(thumbnail);
  with_thumbnail.references.push_back({"thmb", 6, {5}});
  const OptimizeRequest t = request_for("damaged-thumbnail.heic", heif_writer::write_heif(with_thumbnail));
  fs::remove(t.temp_output.path);
  EXPECT_EQ(optimized(optimize_file(t)).detail, "core Best; heic os route (core.Corrupt) damaged");
}

// The primary image's items disagree. With only the tiles' shared ispe
// wrong, the engine's decoder lays the tiles out by their coded size and the
// JPEG is the intact file's. With anything else, or that same damage in a
// file only the system tool would take (mirrored): the corrupt-file error,
// nothing written, and the system tool, which would draw the picture with
// bands or gaps, never asked.
TEST_F(HeicRoadOwnDecoder, ItemsThatDisagreeNeverReachTheSystemTool) {
  const fs::path asked = dir_ / "the tool was asked";
  const fs::path tool = dir_ / "tool";
  std::ofstream(tool) << "#!/bin/sh\ntouch '" << asked.string() << "'\nexit 1\n";
  fs::permissions(tool, fs::perms::owner_all);
  const SystemTool stand_in{tool.string()};
  const auto run = [&](const OptimizeRequest& r) {
    fs::remove(r.temp_output.path);
    real_decodes = 0;
    return optimize_heic(core_, marks_, r, written(r.input.path), job_, HeicTools{kCountedDecoder, &stand_in});
  };
  const std::string preview_path = (dir_ / ".preview.kestrova-0000000c.tmp").string();
  const OptimizeRequest intact = request_for("intact.heic", heif_writer::write_heif(small_grid()));
  EXPECT_EQ(optimized(run(intact)).detail, "core Best; heic core route");
  const Bytes intact_jpeg = written(intact.temp_output.path);

  const auto tiles_stating = [](std::uint32_t width, std::uint32_t height) {
    return [=](heif_writer::File& f) {
      for (heif_writer::Item& i : f.items)
        if (i.type == "hvc1") i.properties.back() = heif_writer::ispe(width, height);
    };
  };
  const auto output = [](std::uint32_t width, std::uint32_t height) {
    return [=](heif_writer::File& f) {
      f.items.back().data = heif_writer::grid_descriptor(2, 2, width, height);
      f.items.back().properties = {heif_writer::ispe(width, height)};
    };
  };
  const struct Case {
    std::string name;
    std::function<void(heif_writer::File&)> damage;
    bool decoded;
  } cases[] = {
      // One byte of the tiles' 128 flipped.
      {"the tiles' ispe 384 wide", tiles_stating(384, 128), true},
      {"the tiles' ispe 255 high", tiles_stating(128, 255), true},
      {"the tiles' ispe wrong in a mirrored grid",
       [&](heif_writer::File& f) {
         tiles_stating(384, 128)(f);
         f.items.back().properties.push_back(heif_writer::imir(0));
       },
       false},
      {"a tile's own ispe wrong",
       [](heif_writer::File& f) { f.items[1].properties.back() = heif_writer::ispe(384, 128); }, false},
      {"a tile left out of the grid", [](heif_writer::File& f) { f.references[0].to.pop_back(); }, false},
      {"a tile more than the grid has cells", [](heif_writer::File& f) { f.references[0].to.push_back(1); }, false},
      {"an output wider than the tiles", output(300, 256), false},
      {"an output whose second column lies outside it", output(120, 256), false},
      {"a single image's ispe wrong",
       [](heif_writer::File& f) {
         f.items.resize(1);
         f.items[0].hidden = false;
         f.items[0].properties.back() = heif_writer::ispe(384, 128);
         f.primary = 1;
         f.references.clear();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heif_writer::File file = small_grid();
    c.damage(file);
    const OptimizeRequest r = request_for("damaged.heic", heif_writer::write_heif(file));
    const Expected<OptimizeOutcome> outcome = run(r);
    if (c.decoded) {
      EXPECT_EQ(optimized(outcome).detail, "core Best; heic core route");
      EXPECT_EQ(written(r.temp_output.path), intact_jpeg);
      EXPECT_EQ(real_decodes, 1);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), corrupt_file_error()) << outcome.error().message;
      EXPECT_EQ(real_decodes, 0) << "refused before a tile is decoded";
      EXPECT_FALSE(fs::exists(r.temp_output.path));
    }
    EXPECT_FALSE(fs::exists(r.converted_output->path));
    // The preview has only the system tool, so even a picture the engine's
    // decoder lays out right is refused there.
    const Expected<PreviewResult> preview = preview_file(core_, r.input.path, 64, preview_path, job_, stand_in);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error(), corrupt_file_error()) << preview.error().message;
    EXPECT_FALSE(fs::exists(preview_path));
    EXPECT_FALSE(fs::exists(asked)) << "the system tool was asked";
    EXPECT_TRUE(fs::is_empty(job_.scratch));
  }
  // The intact file's preview is the tool's to make.
  EXPECT_FALSE(preview_file(core_, intact.input.path, 64, preview_path, job_, stand_in));
  EXPECT_TRUE(fs::exists(asked));
}

bool contains(const Bytes& bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A phone photo with an HDR gain map: an auxiliary image with its own Exif
// and XMP items, stored before the primary's. The JPEG holds only what
// describes the primary picture.
TEST_F(HeicRoadOwnDecoder, TheOutputCarriesThePrimaryImagesXmpAndExifNotTheGainMaps) {
  const auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  const auto exif = [&](std::string_view camera) {
    // A big-endian TIFF header, an empty IFD, then the camera's name.
    return heif_writer::be32(0) + text("MM") + Bytes{0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0} + text(camera);
  };
  const auto xmp = [&](std::string_view description) {
    return text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description ") +
           text(description) + text("/></rdf:RDF></x:xmpmeta>");
  };
  heif_writer::File file = small_grid();
  heif_writer::Item gain_map = file.items[0];
  gain_map.id = 6;
  gain_map.properties.push_back(
      heif_writer::full_box("auxC", 0, 0, text("urn:com:apple:photo:2020:aux:hdrgainmap") + Bytes{0}));
  file.items.push_back(gain_map);
  file.items.push_back({7, "Exif", exif("gain map camera"), false, true, {}});
  file.items.push_back({8, "mime",
                        xmp("xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\" "
                            "HDRGainMap:HDRGainMapVersion=\"65536\""),
                        false, true, {}});
  file.items.push_back({9, "Exif", exif("primary camera"), false, true, {}});
  file.items.push_back({10, "mime", xmp("xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"primary\""),
                        false, true, {}});
  file.references.push_back({"auxl", 6, {5}});
  file.references.push_back({"cdsc", 7, {6}});
  file.references.push_back({"cdsc", 8, {6}});
  file.references.push_back({"cdsc", 9, {5}});
  file.references.push_back({"cdsc", 10, {5}});

  const OptimizeRequest r = request_for("gain-map.heic", heif_writer::write_heif(file));
  EXPECT_EQ(optimized(optimize_file(r)).detail, "core Best; heic core route");
  const Bytes out = written(r.temp_output.path);
  const OrErrorText<SegmentScan> scan = scan_segments(out);
  ASSERT_TRUE(scan);
  Bytes app1;
  for (const JpegSegment& segment : scan->segments)
    if (segment.marker == jpeg_marker::kApp1) app1.insert(app1.end(), out.begin() + std::ptrdiff_t(segment.start),
                                                          out.begin() + std::ptrdiff_t(segment.end));
  EXPECT_TRUE(contains(app1, "primary camera"));
  EXPECT_TRUE(contains(app1, "dc:format=\"primary\""));
  EXPECT_FALSE(contains(out, "gain map camera"));
  EXPECT_FALSE(contains(out, "HDRGainMap"));
}

TEST(JpegSideLimit, RefusesOnlyWhatNoPlannedSizeBringsWithinLibjpegsLimit) {
  const WatermarkOptions mark{TextMark{"Hi", WatermarkColor::white}, 10, 50, {8, 8, 8}};
  const struct Case {
    std::string name;
    std::uint32_t width, height;
    std::optional<ResizeOptions> resize;
    bool watermark;
    bool refused;
  } cases[] = {
      {"at the limit", 65'500, 100, std::nullopt, false, false},
      {"a pixel beyond", 65'501, 100, std::nullopt, false, true},
      {"a pixel beyond in height", 100, 65'501, std::nullopt, false, true},
      {"beyond, shrunk by the core", 65'501, 100, ResizeOptions{ResizeFit::long_side, 800}, false, true},
      {"beyond, watermarked", 65'501, 100, std::nullopt, true, true},
      {"beyond, watermarked and shrunk", 65'501, 100, ResizeOptions{ResizeFit::long_side, 800}, true, false},
      {"beyond, watermarked, shrunk to the limit", 70'000, 100, ResizeOptions{ResizeFit::long_side, 65'500}, true,
       false},
      {"beyond, watermarked, shrunk past the limit", 70'000, 100, ResizeOptions{ResizeFit::long_side, 65'535}, true,
       true},
      // Fit "height" of a tall image: unturned it shrinks, turned it keeps.
      {"beyond, a fitted height either way", 100, 70'000, ResizeOptions{ResizeFit::height, 1000}, true, false},
      {"beyond, a box neither way fits", 70'000, 100, ResizeOptions{ResizeFit::both, 0, 65'535, 65'535}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptimizeRequest r;
    r.resize = c.resize;
    if (c.watermark) r.watermark = mark;
    EXPECT_EQ(never_fits_a_jpeg(c.width, c.height, r), c.refused);
  }
}

TEST(HeicLayout, ChecksThePlanesAgainstTheRowsTheCoreReads) {
  FakeDecoder f;
  FakeDecoder::current = &f;
  const auto layout_of = [&](const std::function<void(qzx_heic_planes_t&)>& change) {
    HeicImage image(Bytes(100, 0), reinterpret_cast<qzx_heic_image*>(&f), f.width, f.height, kFake);
    ++f.opened;
    image.planes() = f.record();
    change(image.planes());
    return check_heic_layout(image);
  };
  const CoreStatus corrupt = CoreStatus::from_raw(3);
  const CoreStatus unsupported = CoreStatus::from_raw(11);
  const std::vector<std::pair<std::string, std::function<void(qzx_heic_planes_t&)>>> corrupt_cases = {
      {"no luma", [](qzx_heic_planes_t& p) { p.y = nullptr; }},
      {"no width", [](qzx_heic_planes_t& p) { p.width = 0; }},
      {"Exif longer than the file", [](qzx_heic_planes_t& p) { p.exif = p.y, p.exif_len = 101; }},
  };
  for (const auto& [name, change] : corrupt_cases) EXPECT_EQ(std::get<CoreStatus>(layout_of(change)), corrupt) << name;
  const std::vector<std::pair<std::string, std::function<void(qzx_heic_planes_t&)>>> unsupported_cases = {
      {"4:4:4", [](qzx_heic_planes_t& p) { p.chroma = 0; }},
      {"stride below width", [](qzx_heic_planes_t& p) { p.luma_stride = 255; }},
      {"luma one byte short", [](qzx_heic_planes_t& p) { p.y_len = 191 * 256 + 255; }},
      {"Cb one byte short", [](qzx_heic_planes_t& p) { p.cb_len = 95 * 128 + 128 - 1; }},
      {"Cr ends at its last row", [](qzx_heic_planes_t& p) { p.cr_len = 95 * 128; }},
  };
  for (const auto& [name, change] : unsupported_cases)
    EXPECT_EQ(std::get<CoreStatus>(layout_of(change)), unsupported) << name;

  const auto ok = layout_of([](qzx_heic_planes_t& p) { p.cr_len = 95 * 128 + 1, p.rotation = 3; });
  ASSERT_TRUE(std::holds_alternative<HeicLayout>(ok));
  const HeicLayout& layout = std::get<HeicLayout>(ok);
  EXPECT_EQ(layout.y.size(), 191u * 256 + 256);
  EXPECT_EQ(layout.cb.size(), 95u * 128 + 128);
  EXPECT_EQ(layout.cr.size(), 95u * 128 + 1);
  EXPECT_EQ(layout.orientation, 6u);
  EXPECT_EQ(f.opened, f.closed);
}

TEST(HeicLayout, PacksTheVisibleRowsForThePlanarRoute) {
  // 5 x 3 in 4:2:0 on a canvas of stride 8: chroma is 3 x 2.
  Bytes y(8 * 4), cb(4 * 2), cr(4 * 2);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = std::uint8_t(i);
  for (std::size_t i = 0; i < cb.size(); ++i) cb[i] = std::uint8_t(100 + i), cr[i] = std::uint8_t(200 + i);
  HeicLayout layout;
  layout.y = y;
  layout.cb = cb;
  layout.cr = cr;
  layout.width = 5;
  layout.height = 3;
  layout.luma_stride = 8;
  layout.chroma_stride = 4;
  layout.chroma = 1;
  const Planes planes = heic_planes_to_layout(layout);
  EXPECT_EQ(planes.y, (Bytes{0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 16, 17, 18, 19, 20}));
  EXPECT_EQ(planes.cb, (Bytes{100, 101, 102, 104, 105, 106}));
  EXPECT_EQ(planes.cr, (Bytes{200, 201, 202, 204, 205, 206}));
  EXPECT_EQ(planes.chroma_x, 2u);
  EXPECT_EQ(planes.chroma_y, 2u);
  EXPECT_FALSE(planes.grey);

  layout.chroma = 2;  // 4:2:2: a chroma row per luma row
  cb.resize(4 * 3, 7);
  cr.resize(4 * 3, 9);
  layout.cb = cb;
  layout.cr = cr;
  const Planes wide = heic_planes_to_layout(layout);
  EXPECT_EQ(wide.cb.size(), 9u);
  EXPECT_EQ(wide.chroma_y, 1u);
}

TEST(RecompressHeic, RefusesBadLayoutsAndLengthensAShortCrPlane) {
  ASSERT_EQ(qzx_start(), QZX_SUCCESS);
  CoreCalls core;
  FakeDecoder f;
  f.width = 100;
  f.height = 64;
  f.luma_stride = 128;
  const qzx_heic_planes_t p = f.record();
  HeicLayout layout;
  layout.width = 100;
  layout.height = 64;
  layout.luma_stride = 128;
  layout.chroma_stride = 64;
  layout.y = {p.y, 63 * 128 + 104};
  layout.cb = {p.cb, 31 * 64 + 56};
  layout.cr = {p.cr, 31 * 64 + 1};  // only the first byte of its last row

  Expected<CoreResult> result = recompress_heic(core, layout, 0, 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status.code, CoreStatusCode::success);
  const std::optional<FrameInfo> frame = frame_info(result->bytes);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 100u);

  Expected<CoreResult> shrunk = recompress_heic(core, layout, 50, 32);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(frame_info(shrunk->bytes)->width, 50u);

  struct Case {
    std::string message;
    std::function<void(HeicLayout&)> change;
  };
  for (const Case& c : std::vector<Case>{
           {"heic: layout", [](HeicLayout& l) { l.chroma = 3; }},
           {"heic: size", [](HeicLayout& l) { l.luma_stride = 99; }},
           {"heic: size", [](HeicLayout& l) { l.height = 0; }},
           {"heic: lengths", [](HeicLayout& l) { l.y = l.y.first(l.y.size() - 1); }},
           {"heic: lengths", [](HeicLayout& l) { l.cb = l.cb.first(l.cb.size() - 1); }},
           {"heic: lengths", [](HeicLayout& l) { l.cr = l.cr.first(31 * 64); }},
       }) {
    SCOPED_TRACE(c.message);
    HeicLayout bad = layout;
    c.change(bad);
    Expected<CoreResult> refused = recompress_heic(core, bad, 0, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().kind, ErrorKind::encode_failed);
  }
}

}  // namespace
}  // namespace kestrova
