/*
 * Builds small HEIF files in memory, damages or alters one thing in each, and checks what the
 * planner, the decodability check and the SPS parser make of the bytes. A test edits a File
 * structure, write_heif turns it into bytes, and plan_heic answers with either a plan or a
 * refusal. Its last argument tells a whole file (false) from the first bytes a probe has read
 * (true). The later tests call parse_hevc_sps directly, on synthetic sets and on those taken from
 * fixture files, so a size the planner gets wrong can be traced to the parser.
 */
#include "engine-libqz/heif_box/heic_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine-libqz/heif_box/heic_decodable.h"
#include "engine-libqz/heif_box/hevc_config.h"
#include "engine-libqz/heif_box/hevc_sps.h"
#include "engine-libqz/tests/heif_fixtures.h"

namespace kestrova {
namespace {

using namespace heif_fixtures;
using heif_writer::File;
using heif_writer::write_heif;

// Serialises the file and plans it as a whole file. On a refusal the expectation fails and a
// default plan is returned, so the caller's comparison still runs without reading an empty result.
HeicPlan plan_of(const File& file) {
  const HeifResult<HeicPlan> plan = plan_heic(write_heif(file), false);
  EXPECT_TRUE(plan.has_value());
  return plan ? *plan : HeicPlan{};
}

// The reverse of plan_of. If the file plans after all, the returned value is "damaged", which may
// equal what the caller expects; it is the EXPECT_FALSE here that makes the test fail then.
HeifRefusal refusal_of(const File& file) {
  const HeifResult<HeicPlan> plan = plan_heic(write_heif(file), false);
  EXPECT_FALSE(plan.has_value());
  return plan ? HeifRefusal::damaged : plan.error();
}

// Returns a reference into file.items, so edits through it land in the bytes of the next
// write_heif call. An unknown id throws, which keeps a mistyped id from passing as a refusal.
heif_writer::Item& item(File& file, std::uint32_t id) {
  for (heif_writer::Item& i : file.items)
    if (i.id == id) return i;
  throw std::logic_error("no such item");
}

TEST(PlanHeic, SingleImageAndPhoneGrid) {
  // The plan's fields in order: pixels to decode, cropped, crop width and height, output width and
  // height, mirror. Here 4032 x 3024 = 12,192,768 pixels.
  EXPECT_EQ(plan_of(single_file(4032, 3024)), (HeicPlan{12'192'768, false, 0, 0, 4032, 3024, false}));
  // 8 x 6 tiles of 512: the tiles hold more pixels than the 4032 x 3024 output.
  EXPECT_EQ(plan_of(grid_file(8, 6, 512, 4032, 3024)), (HeicPlan{12'582'912, false, 0, 0, 4032, 3024, false}));
}

TEST(PlanHeic, CountsTheLargestImageInTheFile) {
  File file = single_file(640, 480);
  file.items.push_back(coded_item(2, 5000, 4000));  // a "thumbnail" larger than the image
  // The count is the largest image, not a sum: 5000 x 4000 = 20,000,000, without the 307,200
  // pixels of the primary. The output size still comes from the primary.
  EXPECT_EQ(plan_of(file).pixels, 20'000'000u);
  EXPECT_EQ(plan_of(file).width, 640u);

  // An SPS that describes larger pictures than the ispe says.
  File lying = single_file(640, 480);
  // In single_file items, property 0 is the hvcC and property 1 the ispe. Only the ispe is
  // replaced, so the SPS inside the hvcC still says 640 x 480 and sets the pixel count, while the
  // output width follows the ispe.
  item(lying, 1).properties[1] = heif_writer::ispe(64, 48);
  EXPECT_EQ(plan_of(lying).pixels, 640u * 480u);
  EXPECT_EQ(plan_of(lying).width, 64u);

  // One in-band in the coded data counts the same.
  File in_band = single_file(64, 48);
  SpsFields big;
  big.width = 8192;
  big.height = 4096;
  const Bytes sps = sps_nal(big);
  // Coded data is a run of units, each behind a big-endian length, four bytes wide here. The SPS
  // becomes the item's one unit and its 33,554,432 pixels outweigh the 64 x 48 stated elsewhere.
  item(in_band, 1).data = heif_writer::be32(static_cast<std::uint32_t>(sps.size())) + sps;
  EXPECT_EQ(plan_of(in_band).pixels, 8192u * 4096u);
}

TEST(PlanHeic, CropAndMirror) {
  File cropped = single_file(4032, 3024);
  item(cropped, 1).properties.push_back(heif_writer::clap(4000, 3000));
  // A crop changes the output size but not the pixel count, because the whole picture is decoded
  // before it is cut.
  EXPECT_EQ(plan_of(cropped), (HeicPlan{12'192'768, true, 4000, 3000, 4000, 3000, false}));

  // A clap as large as the image removes nothing, so it must not count as a crop.
  File same_size = single_file(4032, 3024);
  item(same_size, 1).properties.push_back(heif_writer::clap(4032, 3024));
  EXPECT_FALSE(plan_of(same_size).cropped);

  File zero_denominator = single_file(4032, 3024);
  Bytes clap = heif_writer::clap(4000, 3000);
  // Eight bytes of box header come first, then the width's numerator and denominator as four
  // big-endian bytes each. Offset 7 of the payload is thus the denominator's lowest byte.
  clap[8 + 7] = 0;  // width denominator 1 -> 0
  item(zero_denominator, 1).properties.push_back(clap);
  EXPECT_EQ(refusal_of(zero_denominator), HeifRefusal::crop);

  File fraction = single_file(4032, 3024);
  Bytes half = heif_writer::clap(4001, 3000);
  half[8 + 7] = 2;  // 4001 / 2 is no whole pixel
  item(fraction, 1).properties.push_back(half);
  EXPECT_EQ(refusal_of(fraction), HeifRefusal::crop);

  File two = single_file(4032, 3024);
  item(two, 1).properties.push_back(heif_writer::clap(4000, 3000));
  // Either clap would do alone; it is having two on one item that is refused.
  item(two, 1).properties.push_back(heif_writer::clap(3000, 2000));
  EXPECT_EQ(refusal_of(two), HeifRefusal::crop);

  File on_tile = grid_file(2, 1, 512, 1024, 512);
  // Items 1 and 2 are the tiles and item 3 is the grid, so this crop applies to a tile before
  // assembly, which the plan does not take.
  item(on_tile, 2).properties.push_back(heif_writer::clap(500, 500));
  EXPECT_EQ(refusal_of(on_tile), HeifRefusal::crop);

  File mirrored_tile = grid_file(2, 2, 512, 1000, 1000);
  // One mirrored tile out of four is enough to set the flag, though the grid item itself has no
  // imir.
  item(mirrored_tile, 3).properties.push_back(heif_writer::imir(0));
  EXPECT_TRUE(plan_of(mirrored_tile).mirror);
  File rotated = single_file(640, 480);
  item(rotated, 1).properties.push_back(heif_writer::irot(1));
  // A quarter turn would make the displayed width 480, but the plan keeps the unturned 640.
  EXPECT_EQ(plan_of(rotated).width, 640u) << "rotation is the decoder's business";
}

TEST(PlanHeic, RefusesKindsItDoesNotTakeAndDamagedGrids) {
  File other_codec_tile = grid_file(2, 1, 512, 1024, 512);
  // The primary is still a grid, so the kind has to be checked on the tiles as well as on the
  // primary.
  item(other_codec_tile, 2).type = "av01";
  EXPECT_EQ(refusal_of(other_codec_tile), HeifRefusal::kind);

  File other_primary = single_file(640, 480);
  item(other_primary, 1).type = "av01";
  EXPECT_EQ(refusal_of(other_primary), HeifRefusal::kind);

  File two_extents = single_file(640, 480);
  // Refused as a kind and not as damage: an item split over two extents is valid HEIF that the
  // plan does not take.
  item(two_extents, 1).extents = 2;
  EXPECT_EQ(refusal_of(two_extents), HeifRefusal::kind);

  File grid_ispe = grid_file(2, 1, 512, 1024, 512);
  // Item 3 is the grid. Its descriptor still says 1024 wide, so the two statements of the output
  // size disagree.
  item(grid_ispe, 3).properties[0] = heif_writer::ispe(1000, 512);
  EXPECT_EQ(refusal_of(grid_ispe), HeifRefusal::damaged);

  File no_tiles = grid_file(2, 1, 512, 1024, 512);
  no_tiles.references.clear();
  EXPECT_EQ(refusal_of(no_tiles), HeifRefusal::damaged);

  File missing_tile = grid_file(2, 1, 512, 1024, 512);
  // No item has id 77. The list is also three long now, for a grid of two cells.
  missing_tile.references[0].to.push_back(77);
  EXPECT_EQ(refusal_of(missing_tile), HeifRefusal::damaged);

  File zero_ispe = single_file(640, 480);
  item(zero_ispe, 1).properties[1] = heif_writer::ispe(0, 480);
  EXPECT_EQ(refusal_of(zero_ispe), HeifRefusal::damaged);

  File no_sps = single_file(640, 480);
  // A configuration record with no parameter sets leaves the plan without a coded size.
  item(no_sps, 1).properties[0] = heif_writer::hvcc(hvcc_payload({}));
  EXPECT_EQ(refusal_of(no_sps), HeifRefusal::damaged);
}

TEST(PlanHeic, ProductsThatDoNotFitIn64BitsAreOverTheLimit) {
  // Tiles whose ispe say 2^32 - 1 a side: rows x columns x tile cost wraps.
  File file = grid_file(2, 1, 512, 1024, 512);
  // One tile's area, (2^32 - 1) squared, still fits in 64 bits; doubling it for two tiles does
  // not. Both tiles are changed so that they keep agreeing with each other.
  for (std::uint32_t id : {1u, 2u}) item(file, id).properties[1] = heif_writer::ispe(0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(refusal_of(file), HeifRefusal::over_limit);
}

TEST(PlanHeic, InBandScanIsBoundedByItsBudget) {
  // Length fields of one byte: a million empty units cost one byte each.
  HvccFields one_byte;
  one_byte.length_size_minus1 = 0;
  File file = single_file(64, 48, one_byte);
  // Each zero byte is a complete unit of length 0, so 1,048,576 bytes are as many units. That
  // number still plans, and the one byte added below goes over the budget.
  item(file, 1).data = Bytes(1'048'576, 0);
  EXPECT_TRUE(plan_heic(write_heif(file), false));
  item(file, 1).data.push_back(0);
  EXPECT_EQ(refusal_of(file), HeifRefusal::damaged);

  // A unit that runs past the item's data: damaged, but only the end of
  // what a probe has read.
  File cut = single_file(64, 48);
  item(cut, 1).data = heif_writer::be32(100) + Bytes{0x26, 0x01};
  EXPECT_EQ(refusal_of(cut), HeifRefusal::damaged);
  EXPECT_TRUE(plan_heic(write_heif(cut), true));
}

TEST(PlanHeic, HeifEncFiles) {
  const HeifResult<HeicPlan> single = plan_heic(read_fixture("single-420.heic"), false);
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, (HeicPlan{256 * 192, false, 0, 0, 256, 192, false}));
  // libheif stores 250 x 187 as one 256 x 192 tile under a grid (heif-info).
  const HeifResult<HeicPlan> odd = plan_heic(read_fixture("odd-250x187.heic"), false);
  ASSERT_TRUE(odd);
  // The count is the coded tile, 49,152 pixels, while the output is the smaller 250 x 187 that the
  // grid shows.
  EXPECT_EQ(*odd, (HeicPlan{256 * 192, false, 0, 0, 250, 187, false}));

  // heif-enc's four 128 x 128 images as the tiles of a 250 x 250 grid.
  File grid = grid_file(2, 2, 128, 250, 250);
  const std::vector<heif_writer::CodedImage> tiles = heif_writer::coded_images(read_fixture("tiles-2x2.heic"));
  // Must stop the test here, since the loop below indexes four tiles.
  ASSERT_EQ(tiles.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    item(grid, i + 1).data = tiles[i].data;
    // Data and hvcC are replaced together, because the coded slices can only be decoded with the
    // parameter sets they were made with. Item ids start at 1, hence i + 1.
    item(grid, i + 1).properties[0] = heif_writer::hvcc(tiles[i].hvcc);
  }
  const Bytes grid_bytes = write_heif(grid);
  EXPECT_EQ(plan_heic(grid_bytes, false).value(), (HeicPlan{4 * 128 * 128, false, 0, 0, 250, 250, false}));
  EXPECT_TRUE(heic_decodable(grid_bytes));

  // A probe sees only the start: the first half still plans.
  const Bytes whole = read_fixture("single-420.heic");
  EXPECT_TRUE(plan_heic(ByteView(whole).first(whole.size() / 2), true));
  // The same bytes taken as a whole file are refused, as the coded data they point to is cut off.
  EXPECT_FALSE(plan_heic(ByteView(whole).first(whole.size() / 2), false));
}

TEST(HeicDecodable, TakesOnly8Bit420And422) {
  const std::vector<std::pair<std::string, bool>> fixtures = {
      {"single-420.heic", true},  {"single-422.heic", true},     {"odd-250x187.heic", true},
      {"single-444.heic", false}, {"single-10bit.heic", false},
  };
  for (const auto& [name, decodable] : fixtures) {
    SCOPED_TRACE(name);
    const Bytes file = read_fixture(name);
    // Planning does not look at chroma format or bit depth for its verdict; 4:4:4 and 10-bit files
    // plan, and heic_decodable alone turns them away.
    EXPECT_TRUE(plan_heic(file, false)) << "every one plans";
    EXPECT_EQ(heic_decodable(file), decodable);
  }

  // The hvcC record and the SPS must both say 8-bit 4:2:0 or 4:2:2.
  HvccFields record_422;
  record_422.chroma = 2;
  EXPECT_TRUE(heic_decodable(write_heif(single_file(640, 480, record_422))));
  File disagreeing = single_file(640, 480);
  SpsFields ten_bit;
  // Depths are stored less 8, so 2 means 10-bit. Only the SPS says so; the record around it keeps
  // its default fields.
  ten_bit.luma_minus8 = 2;
  item(disagreeing, 1).properties[0] = heif_writer::hvcc(hvcc_payload({sps_nal(ten_bit)}));
  EXPECT_FALSE(heic_decodable(write_heif(disagreeing)));
  File in_band_444 = single_file(64, 48);
  SpsFields chroma444;
  chroma444.chroma = 3;
  const Bytes sps = sps_nal(chroma444);
  // Puts the 4:4:4 set in the coded data, so a check of the hvcC alone would miss it.
  item(in_band_444, 1).data = heif_writer::be32(static_cast<std::uint32_t>(sps.size())) + sps;
  EXPECT_FALSE(heic_decodable(write_heif(in_band_444)));

  EXPECT_TRUE(heic_decodable(write_heif(grid_file(2, 2, 512, 1000, 1000))));
  File grid_without_tiles = grid_file(2, 2, 512, 1000, 1000);
  // With no tiles to look at, the answer must be false and not true by default.
  grid_without_tiles.references.clear();
  EXPECT_FALSE(heic_decodable(write_heif(grid_without_tiles)));
}

// Damage that the plan finds in the picture's own units is told from damage
// elsewhere in the file, which the system tool may rightly pass over.
TEST(PrimaryCodedData, IsDamagedOnlyWhenThePicturesOwnUnitsAre) {
  const Bytes cut_unit = heif_writer::be32(100) + Bytes(10, 0x26);  // a unit claiming 100 bytes, holding 10
  // Each case edits a fresh 2 x 2 grid in which items 1 to 4 are the tiles and item 5 the primary.
  const struct Case {
    std::string name;
    std::function<void(File&)> change;
    bool damaged;
  } cases[] = {
      {"intact", [](File&) {}, false},
      {"a tile's unit runs past its item", [&](File& f) { item(f, 2).data = cut_unit; }, true},
      {"a tile named twice, its unit cut", [&](File& f) { item(f, 2).data = cut_unit, f.references[0].to[3] = 2; },
       true},
      {"a thumbnail's unit runs past its item",
       [&](File& f) {
         f.items.push_back(coded_item(6, 64, 64));
         f.items.back().data = cut_unit;
         f.references.push_back({"thmb", 6, {5}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File file = grid_file(2, 2, 512, 1000, 1000);
    c.change(file);
    const Bytes bytes = write_heif(file);
    EXPECT_EQ(primary_coded_data_damaged(bytes), c.damaged);
    // Checked one way only: a false answer says nothing about whether the plan takes the file, as
    // damage outside the picture can also make it refuse.
    if (c.damaged) {
      EXPECT_EQ(refusal_of(file), HeifRefusal::damaged) << "the plan refuses it first";
    }
  }
  // Boxes that do not read say nothing of the picture.
  const Bytes whole = write_heif(grid_file(2, 2, 512, 1000, 1000));
  EXPECT_FALSE(primary_coded_data_damaged(ByteView(whole).first(whole.size() - 1)));
}

TEST(ParseHevcSps, ReadsSizeChromaAndDepths) {
  SpsFields fields;
  fields.width = 4032;
  fields.height = 3024;
  fields.chroma = 2;
  fields.luma_minus8 = 2;
  fields.chroma_minus8 = 4;
  const Bytes nal = sps_nal(fields);
  // Fields in order: status, chroma format, luma depth less 8, chroma depth less 8, width, height.
  // The two depths differ so that swapping them would show.
  EXPECT_EQ(parse_hevc_sps(nal), (HevcSpsInfo{SpsReadStatus::complete, 2, 2, 4, 4032, 3024}));

  // The zero constraint flags force an emulation prevention byte that must go.
  bool escaped = false;
  // Starts after the two-byte NAL header and looks for the sequence 0, 0, 3.
  for (std::size_t i = 2; i + 2 < nal.size(); ++i) escaped |= nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 3;
  EXPECT_TRUE(escaped);

  SpsFields layered;
  // Extra sub-layers and 4:4:4 both add syntax ahead of the size, which the parser has to step
  // over to read the width from the right bit. The window is reported apart and leaves the coded
  // 256 x 192 as it is.
  layered.sub_layers_minus1 = 2;
  layered.conformance_window = true;
  layered.chroma = 3;
  EXPECT_EQ(parse_hevc_sps(sps_nal(layered)), (HevcSpsInfo{SpsReadStatus::complete, 3, 0, 0, 256, 192, 0, 3, 0, 2}));
}

// The window counts chroma samples: two luma samples each across in 4:2:0
// and 4:2:2, and down in 4:2:0 (H.265 Table 6-1).
TEST(ParseHevcSps, TheCroppedSizeIsTheCodedSizeLessTheConformanceWindow) {
  // With offsets 1, 3, 2, 2, 4:2:0 gives 256 - 2 x (1 + 3) = 248 by 192 - 2 x (2 + 2) = 184. In
  // 4:2:2 rows count singly, so the height is 192 - 4 = 188.
  const struct Case {
    std::string name;
    std::uint32_t chroma;
    bool window;
    std::uint32_t offsets[4];  // left, right, top, bottom
    // Empty when nothing is left of the picture: 2 x 128 = 256 takes the full width. Doubling
    // 0x80000000 in 32 bits would wrap to 0 and look like no window, so the sum needs a wider
    // type.
    std::optional<PictureSize> cropped;
  } cases[] = {
      {"no window", 1, false, {}, PictureSize{256, 192}},
      {"4:2:0", 1, true, {1, 3, 2, 2}, PictureSize{248, 184}},
      {"4:2:2", 2, true, {1, 3, 2, 2}, PictureSize{248, 188}},
      {"4:4:4", 3, true, {1, 3, 2, 2}, PictureSize{252, 188}},
      {"monochrome", 0, true, {1, 3, 2, 2}, PictureSize{252, 188}},
      {"a window one column short of the picture", 1, true, {0, 127, 0, 0}, PictureSize{2, 192}},
      {"a window as wide as the picture", 1, true, {0, 128, 0, 0}, std::nullopt},
      {"a window as high as the picture", 1, true, {48, 0, 48, 48}, std::nullopt},
      {"offsets that overflow 32 bits when doubled", 1, true, {0x80000000u, 0x80000000u, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpsFields fields;
    fields.chroma = c.chroma;
    fields.conformance_window = c.window;
    std::copy(std::begin(c.offsets), std::end(c.offsets), std::begin(fields.window));
    EXPECT_EQ(cropped_size(parse_hevc_sps(sps_nal(fields))), c.cropped);
  }
  // A set cut before its window is read tells its coded size only.
  const Bytes nal = sps_nal();
  for (std::size_t cut = 3; cut < nal.size(); ++cut) {
    const HevcSpsInfo info = parse_hevc_sps(ByteView(nal).first(cut));
    // A late cut may still read as complete, so only the incomplete results are held to having no
    // cropped size.
    if (info.read_status != SpsReadStatus::complete) {
      EXPECT_FALSE(cropped_size(info)) << cut;
    }
  }
}

TEST(ParseHevcSps, CutShortOrMalformed) {
  const Bytes nal = sps_nal();
  EXPECT_EQ(parse_hevc_sps(ByteView(nal).first(2)).read_status, SpsReadStatus::failed);
  EXPECT_EQ(parse_hevc_sps(ByteView(nal).first(14)).read_status, SpsReadStatus::failed) << "12 RBSP bytes";

  // Cut after the height: the size is known, the depths are not.
  for (std::size_t cut = 15; cut < nal.size(); ++cut) {
    const HevcSpsInfo info = parse_hevc_sps(ByteView(nal).first(cut));
    // Other statuses are passed over, as only size_only promises a size without the rest.
    if (info.read_status == SpsReadStatus::size_only) {
      EXPECT_EQ(info.width, 256u);
      EXPECT_EQ(info.height, 192u);
    }
  }
  EXPECT_EQ(parse_hevc_sps(nal).read_status, SpsReadStatus::complete);

  SpsFields zero_width;
  zero_width.width = 0;
  EXPECT_EQ(parse_hevc_sps(sps_nal(zero_width)).read_status, SpsReadStatus::failed);

  // 33 leading zero bits where sps_seq_parameter_set_id starts.
  Bytes long_code = Bytes{0x42, 0x01, 0x01, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 93};
  // Five zero bytes put 40 zero bits before the 1 bit of 0x80, more than an Exp-Golomb code for a
  // 32-bit value can have. The parser must give up instead of shifting by that count.
  for (int i = 0; i < 5; ++i) long_code.push_back(0x00);
  long_code.push_back(0x80);
  // escape adds the emulation prevention bytes that such a run of zeros needs, so the parser sees
  // the zeros again after removing them.
  EXPECT_EQ(parse_hevc_sps(escape(long_code)).read_status, SpsReadStatus::failed);

  // Real streams: heif-enc's 10-bit and 4:4:4 files.
  const struct RealStream {
    std::string name;
    std::uint32_t chroma, luma;
    PictureSize cropped;
  } streams[] = {{"single-10bit.heic", 1, 2, {256, 192}},
                 {"single-444.heic", 3, 0, {256, 192}},
                 // libheif's tile of the 1 x 1 grid: its ispe says 250 x 188 too.
                 {"odd-250x187.heic", 1, 0, {250, 188}}};
  for (const auto& [name, chroma, luma, cropped] : streams) {
    SCOPED_TRACE(name);
    const Bytes file = read_fixture(name);
    const HeifResult<HeifMeta> meta = parse_heif_meta(file, false);
    ASSERT_TRUE(meta);
    const std::vector<ByteView> configs = item_properties(*meta, 1, fourcc("hvcC"));
    ASSERT_EQ(configs.size(), 1u);
    const std::optional<std::vector<HvccUnit>> units = hvcc_units(configs[0]);
    ASSERT_TRUE(units);
    // Without this flag, a record holding no SPS would pass with nothing checked.
    bool seen = false;
    for (const HvccUnit& unit : *units) {
      if (unit.nal_type != kNalSps) continue;
      seen = true;
      const HevcSpsInfo sps = parse_hevc_sps(unit.bytes);
      EXPECT_EQ(sps.read_status, SpsReadStatus::complete);
      EXPECT_EQ(sps.chroma_format_idc, chroma);
      EXPECT_EQ(sps.bit_depth_luma_minus8, luma);
      // Coded sizes are whole 8-sample blocks; the odd image is cropped by
      // its conformance window.
      EXPECT_EQ(sps.width, 256u);
      EXPECT_EQ(sps.height, 192u);
      // A 4:2:0 window moves in steps of two rows, so it can give 188 but not 187; the grid's
      // output size drops the last row.
      EXPECT_EQ(cropped_size(sps), cropped);
    }
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace kestrova
