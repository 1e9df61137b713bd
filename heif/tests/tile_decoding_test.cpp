// Decoding every tile into the planes record: the record's layout and
// metadata, the pixel cap, and the tiles that must never reach the canvas
// (of another format, several pictures in one, damaged, or not covering
// their cell). The pixels themselves are held to libheif's decode in
// heic_oracle_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "heif/nal_reader.h"
#include "heif/tests/extraction.h"
#include "heif/tests/test_files.h"
#include "qzx_heic.h"

namespace heif_test {
namespace {

// The results of qzx_heic_open and qzx_heic_planes on a file, and the
// record as the second left it; the handle, and the file it reads, live as
// long as this.
struct Decoded {
  explicit Decoded(Bytes bytes, std::uint64_t max_pixels = 512'000'000) : file(std::move(bytes)) {
    opened = qzx_heic_open(file.data(), file.size(), &handle, nullptr, nullptr);
    if (opened == 0) result = qzx_heic_planes(handle, max_pixels, &planes);
  }
  ~Decoded() { qzx_heic_close(handle); }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;

  Bytes file;
  qzx_heic_image* handle = nullptr;
  int opened = -1;
  int result = -1;
  qzx_heic_planes_t planes{};
};

TEST(QzxHeicPlanes, FillsTheRecordOfEveryLayout) {
  HeifFile rotated = small_grid();
  const Bytes profile = text("profile acsp");
  item(rotated, 5).properties.push_back(irot(1));
  item(rotated, 5).properties.push_back(colr_icc(profile));
  const struct Case {
    const char* name;
    Bytes file;
    std::int32_t width, height, chroma, rotation, stride;
    std::uint64_t chroma_plane;
    bool exif;
  } cases[] = {
      {"single 320x240", fixture("single-320x240.heic"), 320, 240, 1, -1, 320, 320 * 240 / 4, true},
      {"odd one-cell grid", fixture("odd-251x187.heic"), 251, 187, 1, -1, 252, 252 * 188 / 4, false},
      {"4:2:2", fixture("single-422.heic"), 64, 48, 2, -1, 64, 64 * 48 / 2, false},
      {"rotated grid with ICC", write_heif(rotated), 1024, 1024, 1, 1, 1024, 1024 * 1024 / 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d(c.file);
    ASSERT_EQ(d.opened, 0);
    ASSERT_EQ(d.result, 0);
    const qzx_heic_planes_t& p = d.planes;
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.chroma, c.chroma);
    EXPECT_EQ(p.bits, 8);
    EXPECT_EQ(p.rotation, c.rotation);
    EXPECT_EQ(p.luma_stride, c.stride);
    EXPECT_EQ(p.chroma_stride, c.stride / 2);
    const std::uint64_t luma = p.y_len;
    EXPECT_EQ(luma, std::uint64_t(c.stride) * ((c.height + 1) / 2 * 2));
    EXPECT_EQ(p.cb, p.y + luma);
    EXPECT_EQ(p.cr, p.cb + c.chroma_plane);
    EXPECT_EQ(p.cb_len, 2 * c.chroma_plane);
    EXPECT_EQ(p.cr_len, c.chroma_plane);
    EXPECT_EQ(p.exif != nullptr, c.exif);
    if (c.exif) EXPECT_EQ(0, std::memcmp(p.exif, "Exif\0\0", 6));
  }
  const Decoded d(write_heif(rotated));
  EXPECT_EQ(Bytes(d.planes.icc, d.planes.icc + d.planes.icc_len), profile);
  EXPECT_EQ(d.planes.xmp, nullptr);
  EXPECT_EQ(d.planes.xmp_len, 0u);
}

TEST(QzxHeicPlanes, TestsThePixelCapOnTheEvenCanvasBeforeDecoding) {
  HeifFile file = small_grid();
  item(file, 5).properties[0] = ispe(1023, 1023);
  item(file, 5).data = grid_descriptor(2, 2, 1023, 1023);
  const Bytes bytes = write_heif(file);
  // 1023 x 1023 = 1,046,529 is under the cap, the canvas's 1024 x 1024 not.
  EXPECT_EQ(Decoded(bytes, 1'046'529).result, 12);
  const Decoded d(bytes, 1024 * 1024);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.planes.width, 1023);
  EXPECT_EQ(d.planes.luma_stride, 1024);
  EXPECT_EQ(d.planes.y_len, 1024u * 1024);
}

TEST(QzxHeicPlanes, DecodesAgainOnEveryCallOfOneHandle) {
  const Bytes file = fixture("single-320x240.heic");
  qzx_heic_image* handle = nullptr;
  ASSERT_EQ(qzx_heic_open(file.data(), file.size(), &handle, nullptr, nullptr), 0);
  qzx_heic_planes_t first{}, second{};
  ASSERT_EQ(qzx_heic_planes(handle, 512'000'000, &first), 0);
  const Bytes first_pixels(first.y, first.y + first.y_len + first.cb_len);
  ASSERT_EQ(qzx_heic_planes(handle, 512'000'000, &second), 0);
  EXPECT_EQ(Bytes(second.y, second.y + second.y_len + second.cb_len), first_pixels);
  EXPECT_EQ(second.width, 320);
  qzx_heic_close(handle);
}

// A 3 x 2 grid of 1536 x 1024 that names three tile items in six cells,
// cell by cell: 1 2 1 / 3 1 2, as a small file may repeat a few tiles into
// a huge canvas. Item 3, the fourth tile decoded, is the only one there once.
HeifFile repeated_tiles_grid() {
  const std::vector<CodedImage> three(grid_tiles().begin(), grid_tiles().begin() + 3);
  HeifFile file = phone_grid(three, 3, 2, 1536, 1024, nullptr, {}, {});
  file.references.at(0).to = {1, 2, 1, 3, 1, 2};
  return file;
}

// A cancel poll that answers "stop" from its stop_at-th question on (never
// for 0) and counts the questions.
struct StopAt {
  int stop_at = 0;
  int polls = 0;
  static int poll(void* context) {
    auto* self = static_cast<StopAt*>(context);
    return ++self->polls == self->stop_at ? 1 : 0;
  }
};

TEST(QzxHeicPlanesCancellable, AsksBetweenTilesAndHandsOutNothingOnceStopped) {
  const Decoded plain(write_heif(repeated_tiles_grid()));
  ASSERT_EQ(plain.result, 0);
  const Bytes pixels(plain.planes.y, plain.planes.y + plain.planes.y_len + plain.planes.cb_len);
  HeifFile damaged_file = repeated_tiles_grid();
  item(damaged_file, 3).data.clear();  // a tile without its picture fails the decode
  const Bytes damaged = write_heif(damaged_file);

  const qzx_heic_planes_t cleared{};
  const struct Case {
    const char* name;
    bool damaged;
    int stop_at;  // the question answered "stop"; 0 for none
    int result;
    int polls;  // questions asked in all
  } cases[] = {
      {"never stopped: once before each of six tiles and once after", false, 0, 0, 7},
      {"stopped before the first tile", false, 1, QZX_HEIC_CANCELLED, 1},
      {"stopped after three tiles", false, 4, QZX_HEIC_CANCELLED, 4},
      {"stopped after the last tile, before the range expansion", false, 7, QZX_HEIC_CANCELLED, 7},
      // The damaged fourth tile shows that the questions come between the
      // decodes: stopped before it, the decode never reaches the damage;
      // not stopped, it fails there and asks no more.
      {"stopped before a damaged fourth tile", true, 4, QZX_HEIC_CANCELLED, 4},
      {"a damaged fourth tile fails after the fourth question", true, 5, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& file = c.damaged ? damaged : plain.file;
    qzx_heic_image* handle = nullptr;
    ASSERT_EQ(qzx_heic_open(file.data(), file.size(), &handle, nullptr, nullptr), 0);
    StopAt stop{c.stop_at};
    qzx_heic_planes_t planes;
    std::memset(&planes, 0x5A, sizeof planes);
    EXPECT_EQ(qzx_heic_planes_cancellable(handle, 512'000'000, &StopAt::poll, &stop, &planes), c.result);
    EXPECT_EQ(stop.polls, c.polls);
    if (c.result == 0) {
      EXPECT_EQ(Bytes(planes.y, planes.y + planes.y_len + planes.cb_len), pixels);
    } else {
      EXPECT_EQ(std::memcmp(&planes, &cleared, sizeof planes), 0) << "nothing of a stopped decode is handed out";
    }
    // The handle outlives a stopped decode and decodes whole when asked again.
    if (!c.damaged) {
      EXPECT_EQ(qzx_heic_planes_cancellable(handle, 512'000'000, nullptr, nullptr, &planes), 0);
      EXPECT_EQ(Bytes(planes.y, planes.y + planes.y_len + planes.cb_len), pixels);
    }
    qzx_heic_close(handle);
  }
}

// A tile item whose data is the tile's coded picture twice.
Bytes doubled(const Bytes& data) { return data + data; }

// The first `keep` bytes of a tile's data, its length fields unchanged.
Bytes cut(const Bytes& data, std::size_t keep) { return Bytes(data.begin(), data.begin() + keep); }

TEST(QzxHeicPlanes, TilesThatWouldDamageTheCanvasAreRefused) {
  const CodedImage& tile = grid_tiles()[0];
  const CodedImage wide = coded_images(fixture("single-1024x768.heic")).at(0);
  const CodedImage image422 = coded_images(fixture("single-422.heic")).at(0);
  CodedImage stated_420 = image422;
  stated_420.hvcc[16] = 0xFD;  // chroma_format_idc 1
  const struct Case {
    const char* name;
    std::function<void(HeifFile&)> change;
    int opened, result;
  } cases[] = {
      {"a tile of two pictures", [&](HeifFile& f) { item(f, 2).data = doubled(tile.data); }, 0, 9},
      // Damaged coded data is corrupt (3), not merely beyond this decoder.
      {"a tile cut short", [&](HeifFile& f) { item(f, 3).data = cut(item(f, 3).data, item(f, 3).data.size() / 2); }, 0,
       3},
      {"a tile without its picture", [&](HeifFile& f) { item(f, 4).data = cut(item(f, 4).data, 0); }, 0, 3},
      {"a tile of zero bytes", [&](HeifFile& f) { std::fill(item(f, 4).data.begin(), item(f, 4).data.end(), 0); }, 0,
       3},
      // The grid's cells are as large as its last tile: a smaller picture
      // would leave part of its cell empty, a larger one is cut to it.
      {"a tile smaller than its cell", [&](HeifFile& f) { item(f, 2) = coded_item(2, thumbnail()); }, 0, 9},
      {"a tile larger than its cell", [&](HeifFile& f) { item(f, 2) = coded_item(2, wide); }, 0, 0},
      {"a 4:2:2 tile among 4:2:0 ones", [&](HeifFile& f) { item(f, 3) = coded_item(3, image422); }, 9, -1},
      // The decoder configuration record's own fields are not trusted: the
      // parameter sets decide, at open and while decoding.
      {"a 4:2:2 tile whose record says 4:2:0", [&](HeifFile& f) { item(f, 3) = coded_item(3, stated_420); }, 9, -1},
      {"a tile whose data brings a 4:2:2 SPS",
       [&](HeifFile& f) { item(f, 3).data = parameter_sets(image422.hvcc, false) + image422.data; }, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeifFile file = small_grid();
    c.change(file);
    for (Item& i : file.items) i.hidden = i.type == "hvc1";
    const Decoded d(write_heif(file));
    EXPECT_EQ(d.opened, c.opened);
    EXPECT_EQ(d.result, c.result);
    if (c.result > 0) {
      EXPECT_EQ(d.planes.y, nullptr) << "a failed call hands out no planes";
    }
  }
}

// A grid places its tiles by the size they decode to, which their ispe
// states. One byte flipped in the ispe the tiles share (512 becoming 767,
// 256 or 513) leaves that size and the grid as they were: the planes are
// the intact file's. Tiles whose ispe differ among themselves are laid out
// as before (see TilesThatWouldDamageTheCanvasAreRefused).
TEST(QzxHeicPlanes, TilesWhoseSharedIspeIsWrongAreLaidOutByTheirDecodedSize) {
  const Decoded intact(write_heif(small_grid()));
  ASSERT_EQ(intact.result, 0);
  const Bytes pixels(intact.planes.y, intact.planes.y + intact.planes.y_len + intact.planes.cb_len);
  const struct Case {
    const char* name;
    std::uint32_t width, height;
  } cases[] = {{"767 wide", 767, 512}, {"256 wide", 256, 512}, {"513 wide", 513, 512}, {"1024 high", 512, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeifFile file = small_grid();
    for (Item& i : file.items)
      if (i.type == "hvc1") i.properties.back() = ispe(c.width, c.height);
    const Bytes bytes = write_heif(file);
    const Extraction e = extract(bytes);
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(e.parser->tile_width(), 512);
    EXPECT_EQ(e.parser->tile_height(), 512);
    const Decoded d(bytes);
    ASSERT_EQ(d.opened, 0);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Bytes(d.planes.y, d.planes.y + d.planes.y_len + d.planes.cb_len), pixels);
  }
}

TEST(QzxHeicPlanes, BitFlipsInATileEndInAPictureOrAFailure) {
  // The sanitizer build checks that no flip makes the decoder or the canvas
  // reach outside a buffer.
  const CodedImage image = coded_images(fixture("single-320x240.heic")).at(0);
  int failures = 0;
  for (std::size_t at = 4; at < image.data.size(); at += image.data.size() / 40) {
    SCOPED_TRACE(at);
    HeifFile file = single_image(image);
    item(file, 1).data[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
    const Decoded d(write_heif(file));
    ASSERT_EQ(d.opened, 0);
    EXPECT_TRUE(d.result == 0 || d.result == 3) << d.result;
    failures += d.result == 3 ? 1 : 0;
  }
  EXPECT_GT(failures, 0) << "some flips must show as damage";
}

// The units MemReader cuts a stream into.
std::vector<Bytes> units_of(const Bytes& stream) {
  HevcDecCallbacks callbacks{};
  hevc_dec_callbacks_default(&callbacks);
  xh::MemReader reader(stream.data(), stream.size(), callbacks);
  std::vector<Bytes> units;
  while (tz7_MediaSample* sample = reader.getMs()) {
    units.emplace_back(sample->data, sample->data + sample->size);
    callbacks.sample_free(callbacks.ctx, sample);
  }
  return units;
}

TEST(MemReader, CutsUnitsWithoutStartCodesOrTheZerosBeforeThem) {
  const Bytes a{0x40, 0x01, 0x0C}, b{0x42, 0x01, 0x00, 0x00, 0x03, 0x01}, c{0x26, 0x01, 0xAF};
  const Bytes three{0, 0, 1}, four{0, 0, 0, 1};
  const struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> units;
  } cases[] = {
      {"3- and 4-byte start codes", four + a + three + b + four + c, {a, b, c}},
      {"zeros before a start code and at the end", four + a + Bytes{0, 0} + four + c + Bytes{0, 0, 0}, {a, c}},
      {"no start code first", a + three + c, {a, c}},
      {"start codes back to back", four + four + a + three + three + c, {a, c}},
      {"nothing but a start code", four, {}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(units_of(c.stream), c.units);
  }
}

}  // namespace
}  // namespace heif_test
