// Damaged files: each gets its code, through the parser and through
// qzx_heic_open, and nothing is read outside the file (the sanitizer build
// runs these too).
#include <gtest/gtest.h>

#include <functional>

#include "heif/errors.h"
#include "heif/tests/extraction.h"
#include "heif/tests/test_files.h"
#include "qzx_heic.h"

namespace heif_test {
namespace {

// The result of qzx_heic_open on the file, its handle closed again.
int open_result(const Bytes& file) {
  qzx_heic_image* handle = nullptr;
  const int result = qzx_heic_open(file.data(), file.size(), &handle, nullptr, nullptr);
  if (result != 0) {
    EXPECT_EQ(handle, nullptr);
  }
  qzx_heic_close(handle);
  return result;
}

BoxSpan find_box(const Bytes& file, const std::string& path) {
  for (const BoxSpan& box : list_boxes(file))
    if (box.path == path) return box;
  throw std::invalid_argument("no box " + path);
}

Bytes patched(Bytes file, std::size_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  return file;
}

Bytes with_size(const Bytes& file, const std::string& path, std::uint64_t size) {
  return patched(file, find_box(file, path).offset, be(size, 4));
}

Bytes renamed(Bytes file, const std::string& path, const std::string& type) {
  for (const BoxSpan& box : list_boxes(file))
    if (box.path == path) file = patched(file, box.offset + 4, text(type));
  return file;
}

// The builder's iloc (version 1, 4-byte offsets and lengths, no base
// offset, one extent): where the fields of entry i lie.
std::size_t iloc_entry(const Bytes& file, std::size_t i) { return find_box(file, "meta/iloc").offset + 16 + 16 * i; }

// A 2 x 2 grid of 1024 x 1024 (items 1 to 4, grid 5) with an Exif item 6.
HeifFile grid_with_exif() {
  HeifFile file = small_grid();
  file.items.push_back({6, "Exif", be(0, 4) + text("MM") + Bytes{0, 42}, {}});
  return file;
}

Bytes grid_file(const std::function<void(HeifFile&)>& change) {
  HeifFile file = grid_with_exif();
  change(file);
  return write_heif(file);
}

struct Damage {
  std::string name;
  Bytes file;
  int code;  // of the parser; qzx_heic_open answers 9 for all but 0
};

std::vector<Damage> damaged_files() {
  const Bytes good = write_heif(grid_with_exif());
  const auto ftyp = find_box(good, "ftyp");
  const auto first_property = find_box(good, "meta/iprp/ipco/hvcC");
  const auto ipco = find_box(good, "meta/iprp/ipco");
  const auto iinf = find_box(good, "meta/iinf");
  std::vector<Damage> d;
  d.push_back({"a top-level box of size 0", with_size(good, "ftyp", 0), xh::kBoxSize});
  for (std::uint64_t size = 2; size < 8; ++size)
    d.push_back({"a top-level box of size " + std::to_string(size), with_size(good, "ftyp", size), xh::kBoxSize});
  for (std::uint64_t size = 0; size < 16; ++size)
    d.push_back({"a 64-bit box size of " + std::to_string(size),
                 patched(with_size(good, "ftyp", 1), ftyp.offset + 8, be(size, 8)), xh::kBoxSize});
  d.push_back({"a 64-bit box size past the file", patched(with_size(good, "ftyp", 1), ftyp.offset + 8, be(1ull << 40, 8)),
               xh::kBoxTooBig});
  for (const std::uint64_t size : {0, 2, 5, 7})
    d.push_back({"a property of size " + std::to_string(size), patched(good, first_property.offset, be(size, 4)),
                 xh::kBoxSize});
  d.push_back({"a box larger than the file", with_size(good, "meta", good.size()), xh::kBoxTooBig});
  d.push_back({"a property larger than its container", patched(good, first_property.offset, be(ipco.size, 4)),
               xh::kBoxTooBig});
  d.push_back({"an item offset past the file", patched(good, iloc_entry(good, 0) + 8, be(good.size() + 1, 4)),
               xh::kSeekPastEnd});
  d.push_back({"an item length past the file", patched(good, iloc_entry(good, 0) + 12, be(good.size(), 4)),
               xh::kReadPastEnd});
  d.push_back({"an Exif item past the file", patched(good, iloc_entry(good, 5) + 8, be(0xFFFFFFF0, 4)),
               xh::kSeekPastEnd});
  {
    // Two tiles that share their bytes are read twice: a sound grid.
    const Bytes first_extent(good.begin() + iloc_entry(good, 0) + 8, good.begin() + iloc_entry(good, 0) + 16);
    d.push_back({"two tiles on one extent", patched(good, iloc_entry(good, 1) + 8, first_extent), 0});
    // Every tile of a phone grid covering the whole file.
    Bytes phone = write_heif(phone_photo());
    for (std::size_t i = 0; i < 48; ++i) phone = patched(phone, iloc_entry(phone, i) + 8, be(0, 4) + be(phone.size(), 4));
    d.push_back({"extents that take the file 48 times", phone, xh::kItemData});
  }
  d.push_back({"extents without fields", grid_file([](HeifFile& f) {
                 f.layout.iloc_offset_size = f.layout.iloc_length_size = 0;
                 item(f, 1).extents = 2;
               }),
               xh::kBoxTooBig});
  d.push_back({"a construction method past 1", patched(good, iloc_entry(good, 0) + 2, be(2, 2)), xh::kItemData});
  d.push_back({"an item in idat past its end", patched(good, iloc_entry(good, 0) + 2, be(1, 2)), xh::kReadPastEnd});
  {
    const Bytes single = write_heif(single_image(grid_tiles()[0]));
    d.push_back({"an item in an idat the file lacks", patched(single, iloc_entry(single, 0) + 2, be(1, 2)),
                 xh::kItemData});
  }
  d.push_back({"a tile without ispe", grid_file([](HeifFile& f) { item(f, 1).properties.pop_back(); }),
               xh::kNoItemSize});
  d.push_back({"a grid without ispe", grid_file([](HeifFile& f) { item(f, 5).properties = {pixi(8)}; }),
               xh::kNoItemSize});
  d.push_back({"a tile of width 0", grid_file([](HeifFile& f) { item(f, 1).properties.back() = ispe(0, 512); }),
               xh::kNoItemSize});
  d.push_back({"a grid of height 0", grid_file([](HeifFile& f) { item(f, 5).properties[0] = ispe(1024, 0); }),
               xh::kNoItemSize});
  d.push_back({"a grid of 2^31 columns", grid_file([](HeifFile& f) { item(f, 5).properties[0] = ispe(0x80000000, 8); }),
               xh::kNoItemSize});
  d.push_back({"a grid with too few tiles", grid_file([](HeifFile& f) { f.references[0].to = {1, 2, 3}; }),
               xh::kNoTiles});
  d.push_back({"a grid that names itself", grid_file([](HeifFile& f) { f.references[0].to = {1, 2, 3, 5}; }),
               xh::kNoTiles});
  d.push_back({"a grid that names a missing item", grid_file([](HeifFile& f) { f.references[0].to = {1, 2, 3, 9}; }),
               xh::kNoTiles});
  d.push_back({"a grid that names the Exif item", grid_file([](HeifFile& f) { f.references[0].to = {1, 2, 3, 6}; }),
               xh::kNoTiles});
  d.push_back({"a tile without iloc entry", grid_file([](HeifFile& f) { item(f, 2).located = false; }), xh::kNoTiles});
  d.push_back({"no iloc", renamed(good, "meta/iloc", "xloc"), xh::kNoItemLocation});
  d.push_back({"no iinf", renamed(good, "meta/iinf", "xinf"), xh::kNoItemInfo});
  d.push_back({"no hvcC", renamed(good, "meta/iprp/ipco/hvcC", "hvcX"), xh::kNoDecoderConfig});
  d.push_back({"a tile without hvcC", grid_file([](HeifFile& f) { item(f, 3).properties.erase(item(f, 3).properties.begin()); }),
               xh::kNoDecoderConfig});
  d.push_back({"a decoder configuration without PPS",
               grid_file([](HeifFile& f) {
                 item(f, 1).properties[0] = hvcc(hvcc_record({Bytes{0x40, 1}, Bytes{0x42, 1}, {}}));
               }),
               xh::kNoDecoderConfig});
  d.push_back({"NAL lengths of 3 bytes", grid_file([](HeifFile& f) {
                 HvccRecord r{Bytes{0x40, 1}, Bytes{0x42, 1}, Bytes{0x44, 1}};
                 r.nal_length_size = 3;
                 item(f, 1).properties[0] = hvcc(hvcc_record(r));
               }),
               xh::kNoDecoderConfig});
  d.push_back({"a decoder configuration of 10 bytes",
               grid_file([](HeifFile& f) { item(f, 1).properties[0] = hvcc(Bytes(10, 1)); }), xh::kConfigOutsideFile});
  d.push_back({"a parameter set past its record",
               patched(good, first_property.offset + 8 + 23 + 3, be(0xFFFF, 2)), xh::kConfigOutsideFile});
  d.push_back({"an infe of 8 bytes", patched(good, iinf.offset + 14, be(8, 4)), xh::kBoxSize});
  d.push_back({"an iinf entry that is not infe", patched(good, iinf.offset + 18, text("infx")), xh::kNotInfe});
  d.push_back({"more iinf entries than it holds", patched(good, iinf.offset + 12, be(7, 2)), xh::kReadPastEnd});
  d.push_back({"more iloc entries than it holds", patched(good, find_box(good, "meta/iloc").offset + 14, be(7, 2)),
               xh::kBoxTooBig});
  d.push_back({"an iloc field of 9 bytes", patched(good, find_box(good, "meta/iloc").offset + 12, Bytes{0x94}),
               xh::kBoxTooBig});
  d.push_back({"more ipma entries than it holds",
               patched(good, find_box(good, "meta/iprp/ipma").offset + 12, be(0xFFFFFFFF, 4)), xh::kBoxTooBig});
  {
    // Cut to 16 bits, 65537 would name item 1.
    HeifFile file = single_image(grid_tiles()[0]);
    file.layout.pitm_version = 1;
    file.primary = 65537;
    d.push_back({"a 32-bit primary id over 16-bit item ids", write_heif(file), xh::kNoTiles});
  }
  d.push_back({"infe version 1", grid_file([](HeifFile& f) { f.layout.infe_version = 1; }), xh::kInfeVersion1});
  d.push_back({"an overlay", grid_file([](HeifFile& f) { f.items.push_back({7, "iovl", Bytes(8, 0), {}}); }),
               xh::kOverlay});
  d.push_back({"an alpha plane", grid_file([](HeifFile& f) { f.loose_properties.push_back(auxc("urn:mpeg:hevc:2015:auxid:1")); }),
               xh::kAlphaPlane});
  d.push_back({"10-bit samples", fixture("single-10bit.heic"), xh::kTileCheck});
  d.push_back({"4:4:4", fixture("single-444.heic"), xh::kTileCheck});
  d.push_back({"tiles of two formats", grid_file([](HeifFile& f) {
                 f.items[1] = coded_item(2, coded_images(fixture("single-422.heic")).at(0));
               }),
               xh::kTileCheck});
  return d;
}

TEST(DamagedFiles, EachGetsItsCode) {
  for (const Damage& d : damaged_files()) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(extract(d.file).code, d.code);
    EXPECT_EQ(open_result(d.file), d.code == 0 ? 0 : 9);
  }
}

TEST(DamagedFiles, ALengthOf2To29BytesIsRefusedBeforeAnythingIsRead) {
  // Only 100 bytes are there: reading any further would be outside them.
  const Bytes small = write_heif(single_image(grid_tiles()[0]));
  qzx_heic_image* handle = nullptr;
  EXPECT_EQ(qzx_heic_open(small.data(), std::uint64_t{1} << 29, &handle, nullptr, nullptr), 9);
  EXPECT_EQ(qzx_heic_open(small.data(), UINT64_MAX, &handle, nullptr, nullptr), 9);
  EXPECT_EQ(handle, nullptr);
}

// The phone photo cut inside each of its boxes, and each box made one byte
// shorter than its contents.
TEST(DamagedFiles, EveryBoxCutShortOrShrunk) {
  HeifFile photo = phone_photo();
  item(photo, 49).properties.push_back(colr_icc(text("a profile, acsp")));
  item(photo, 49).properties.push_back(irot(1));
  const Bytes good = write_heif(photo);
  ASSERT_EQ(extract(good).code, 0);
  const BoxSpan iinf = find_box(good, "meta/iinf");
  for (const BoxSpan& box : list_boxes(good)) {
    SCOPED_TRACE(box.path + " at " + std::to_string(box.offset));
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(box.offset + box.size - 1));
    EXPECT_EQ(extract(cut).code, xh::kBoxTooBig);
    EXPECT_EQ(open_result(cut), 9);
    const Bytes shrunk = patched(good, box.offset, be(box.size - 1, 4));
    const int code = extract(shrunk).code;
    // The last infe shrunk only loses its item name's NUL, which nobody reads.
    const bool last_infe = box.path == "meta/iinf/infe" && box.offset + box.size == iinf.offset + iinf.size;
    EXPECT_EQ(code == 0, last_infe);
    EXPECT_EQ(open_result(shrunk), code == 0 ? 0 : 9);
  }
}

}  // namespace
}  // namespace heif_test
