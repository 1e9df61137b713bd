// Item extraction on heif-enc's files and on the layouts phones write,
// checked against heif-info, dec265 and exiftool where they can tell.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "heif/errors.h"
#include "heif/tests/extraction.h"
#include "heif/tests/oracle_tools.h"
#include "heif/tests/test_files.h"

namespace heif_test {
namespace {

const Bytes kXmp = text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
// text() leaves out the literal's NUL, so the terminator that belongs to the header is added by
// hand; the same goes for the two zeros of the Exif header.
const Bytes kXmpHeader = text("http://ns.adobe.com/xap/1.0/") + Bytes{0};
const Bytes kExifHeader = text("Exif") + Bytes{0, 0};
const Bytes kStartCode = {0, 0, 0, 1};

// What a tile's stream must be: parameter sets, then the data with every
// 4-byte length replaced by a start code.
Bytes expected_stream(const CodedImage& image) {
  // Works in place on a copy, which is possible because a length and a start code are both four
  // bytes: nothing moves and the size stays the same. It holds only for images with 4-byte NAL
  // lengths.
  Bytes data = image.data;
  for (std::size_t at = 0; at + 4 <= data.size();) {
    const std::size_t length = std::size_t(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    std::copy(kStartCode.begin(), kStartCode.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    // Steps over the unit as well, so bytes inside it that look like a length are left alone.
    at += 4 + length;
  }
  return parameter_sets(image.hvcc, true) + data;
}

// Compares three sides: the parser, heif-info on the same file, and the table, which also holds
// values heif-info does not report here, such as the canvas.
TEST(HeifEncFiles, OneTileOfTheRightSizeWithItsExifAsHeifInfoSeesIt) {
  struct Case {
    const char* name;
    int width, height, canvas_width, canvas_height, format;
    bool exif;
  };
  // The canvas has even sides while the image keeps its own size: 251 x 187 gives a canvas of 252
  // x 188. Format is 1 for the 4:2:0 files and 2 for the 4:2:2 one.
  const Case cases[] = {
      {"single-320x240.heic", 320, 240, 320, 240, 1, true},
      {"single-1024x768.heic", 1024, 768, 1024, 768, 1, false},
      {"odd-251x187.heic", 251, 187, 252, 188, 1, false},  // a one-cell grid
      {"single-422.heic", 64, 48, 64, 48, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(KESTROVA_HEIF_TEST_FILES) + "/" + c.name;
    const Extraction e = extract(read_file(path));
    ASSERT_EQ(e.code, 0);
    std::smatch m;
    const std::string info = run("heif-info " + path);
    // The trailing ", primary" picks the line of the primary image among those heif-info prints;
    // the groups are width, height and item id.
    ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(image: (\d+)x(\d+) \(id=(\d+)\), primary)")));
    EXPECT_EQ(e.parser->image_width(), std::stoi(m[1]));
    EXPECT_EQ(e.parser->image_height(), std::stoi(m[2]));
    EXPECT_EQ(e.parser->primary_item_id(), std::stoi(m[3]));
    EXPECT_EQ(c.width, std::stoi(m[1]));
    EXPECT_EQ(e.plan.canvas_width, c.canvas_width);
    EXPECT_EQ(e.plan.canvas_height, c.canvas_height);
    EXPECT_EQ(e.plan.format, c.format);
    EXPECT_EQ(e.parser->tile_count(), 1u);
    // -1 means that the image has no rotation property. An irot of 0 turns is reported as 0, as
    // the next test shows.
    EXPECT_EQ(e.parser->rotation(), -1);
    EXPECT_EQ(!e.parser->exif().empty(), c.exif);
  }
}

// The parser reports the turns and leaves the size as stored, while heif-info prints the size
// after turning. The two are therefore compared through the swap of the sides.
TEST(HeifEncFiles, RotationIsTheQuarterTurnsHeifInfoApplies) {
  // heif-enc writes no rotation: its 320 x 240 image is wrapped with one.
  Scratch scratch;
  for (unsigned turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    HeifFile file = single_image(thumbnail());
    file.items[0].properties.push_back(irot(turns));
    const Bytes bytes = write_heif(file);
    const Extraction e = extract(bytes);
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(e.parser->rotation(), static_cast<int>(turns));
    EXPECT_EQ(e.parser->image_width(), 320) << "the stored size, before rotation";
    const std::string info = run("heif-info " + scratch.write("rotated.heic", bytes));
    // An odd number of quarter turns swaps the sides, so 1 and 3 must show 240x320, and 0 and 2
    // show 320x240.
    EXPECT_NE(info.find(turns % 2 == 0 ? "image: 320x240" : "image: 240x320"), std::string::npos) << info;
  }
}

TEST(HeifEncFiles, TheExifBlobIsTheTiffDataExiftoolReads) {
  const Extraction e = extract(fixture("single-320x240.heic"));
  ASSERT_EQ(e.code, 0);
  const Bytes& exif = e.parser->exif();
  // Stops the test before the slices below, which need at least six bytes to be valid.
  ASSERT_GT(exif.size(), 6u);
  EXPECT_EQ(Bytes(exif.begin(), exif.begin() + 6), kExifHeader);
  Scratch scratch;
  // Without the six header bytes the rest is a TIFF file of its own, which exiftool can open.
  const std::string tiff = scratch.write("exif.tif", Bytes(exif.begin() + 6, exif.end()));
  // -s3 prints bare values, one a line in the order asked for, so the whole output can be compared
  // as one string.
  const std::string tags = run("exiftool -s3 -Make -Model -GPSLatitudeRef " + tiff);
  EXPECT_EQ(tags, "Kestrova-Test\nFixture\nNorth\n");
}

TEST(HeifEncFiles, TileStreamsDecodeWithDec265AsTheLengthPrefixedOriginal) {
  // dec265 reads the coded data both behind start codes and behind 4-byte
  // lengths: the two decodes agree when the stream was cut right.
  Scratch scratch;
  const Bytes file = write_heif(phone_photo());
  const Extraction e = extract(file);
  ASSERT_EQ(e.code, 0);
  // The first tile, one from the middle and the last of the 48; decoding all of them would add
  // little but time.
  for (const std::size_t tile : {std::size_t{0}, std::size_t{13}, std::size_t{47}}) {
    SCOPED_TRACE(tile);
    const CodedImage& image = grid_tiles()[tile];
    const Bytes ours = dec265(scratch, e.parser->tile(tile), false);
    // Exactly 393,216 bytes. Without this check two decodes that both came out empty would count
    // as equal.
    EXPECT_EQ(ours.size(), 512u * 512u * 3 / 2) << "one 512 x 512 picture in 4:2:0";
    // The reference side skips the parser: it is built from the coded image itself, with lengths
    // in front of the parameter sets too, and the last argument tells dec265 to expect them.
    EXPECT_EQ(ours, dec265(scratch, parameter_sets(image.hvcc, false) + image.data, true));
  }
}

TEST(PhoneGrid, FortyEightTilesInGridOrderWithoutTheThumbnail) {
  // Tiles stored out of order, last tile's data first: the grid's dimg
  // order alone decides where each goes.
  HeifFile file = phone_photo();
  file.layout.data_in_reverse = true;
  // Only the positions change; each item keeps its id. Item 21 now comes first in iinf and iloc,
  // so a parser that took tiles in item order would fail below.
  std::swap(file.items[0], file.items[20]);
  item(file, 49).properties.push_back(irot(1));
  item(file, 49).properties.push_back(colr_icc(text("grid acsp profile")));
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0) << describe(e);
  const xh::CHeifExtract& p = *e.parser;
  EXPECT_EQ(p.image_width(), 4032);
  EXPECT_EQ(p.image_height(), 3024);
  EXPECT_EQ(p.tile_width(), 512);
  EXPECT_EQ(p.tile_height(), 512);
  // 18,289,152 bytes: 4:2:0 needs one and a half bytes a pixel. The canvas has the size of the
  // image, not of the tiles, which at 512 pixels cover 4096 x 3072 in 8 columns and 6 rows.
  EXPECT_EQ(e.plan.canvas_size, 4032u * 3024u * 3 / 2);
  ASSERT_EQ(p.tile_count(), 48u);
  for (std::size_t i = 0; i < 48; ++i) {
    // Tiles have ids 1 to 48 in raster order, so cell i must hold item i + 1 wherever its data is
    // stored.
    EXPECT_EQ(p.tile_items()[i], i + 1);
    EXPECT_EQ(p.tile(i), expected_stream(grid_tiles()[i])) << "tile " << i;
  }
  EXPECT_EQ(p.rotation(), 1);
  EXPECT_EQ(p.icc_profile(), "grid acsp profile");
  const Bytes exif_item_bytes = exif_item(fixture("single-320x240.heic"));
  // The item starts with a 4-byte offset field. The parser's blob drops it and has the Exif header
  // in its place.
  EXPECT_EQ(p.exif(), kExifHeader + Bytes(exif_item_bytes.begin() + 4, exif_item_bytes.end()));
  EXPECT_EQ(p.xmp(), kXmpHeader + text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>"));
}

// Writes one description in several layouts and compares the text that describe gives for each
// with that of the default layout. Only where the boxes put things may differ, not what the parser
// finds.
TEST(PhoneGrid, TheSameFileInEveryBoxLayoutGivesTheSameImage) {
  const HeifFile base = phone_photo();
  const std::string reference = describe(extract(write_heif(base)));
  struct Case {
    const char* name;
    Layout layout;
    bool metadata_in_idat;
    unsigned extents;
  };
  const Case cases[] = {
      {"iloc v0", {.iloc_version = 0}, false, 1},
      {"iloc v1, base offsets, idat", {.iloc_version = 1, .iloc_base_offset_size = 4}, true, 1},
      {"iloc v2, 8-byte fields, 3 extents",
       {.iloc_version = 2, .iloc_offset_size = 8, .iloc_length_size = 8, .iloc_base_offset_size = 8},
       true,
       3},
      {"15-bit property indexes", {.ipma_version = 1, .ipma_flags = 1}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeifFile file = base;
    file.layout = c.layout;
    // Extents and places are properties of the items, not of the layout, so they have to be set
    // for each item here.
    for (Item& i : file.items) {
      i.extents = c.extents;
      if (i.type == "Exif" || i.type == "mime") i.in_idat = c.metadata_in_idat;
      // Starts out true in phone_grid's description, so version 0 needs it cleared: write_heif
      // throws for an idat item there.
      if (i.type == "grid") i.in_idat = c.layout.iloc_version != 0;
    }
    const Extraction e = extract(write_heif(file));
    EXPECT_EQ(describe(e), reference);
    // The comparison above does not end the test when it fails, so the tile is read only after a
    // successful extraction.
    if (e.code == 0) {
      // The last tile's start is the sum of the sizes of all tiles before it, so a slip in any of
      // them would show here byte for byte.
      EXPECT_EQ(e.parser->tile(47), expected_stream(grid_tiles()[47]));
    }
  }
}

TEST(PhoneGrid, ATileTheGridNamesTwiceIsThereTwice) {
  HeifFile file = small_grid();
  // The third cell names item 1 again and item 4 is left out, so the four cells hold only three
  // different tiles.
  file.references[0].to = {1, 2, 1, 3};
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.parser->tile_items(), (std::vector<std::uint32_t>{1, 2, 1, 3}));
  // The repeated cell has a full stream of its own; a parser that kept one entry an item would
  // come out a tile short.
  EXPECT_EQ(e.parser->tile(2), e.parser->tile(0));
}

// No grid here: the primary is itself the coded image, and the second hvc1 item is its thumbnail,
// which must not become a tile. The metadata items have no cdsc reference and still count.
TEST(SingleImage, OnlyThePrimaryOfTwoCodedImagesButAllItsMetadata) {
  HeifFile file = single_image(grid_tiles()[5]);
  file.items.push_back(coded_item(2, thumbnail()));
  file.references.push_back({"thmb", 2, {1}});
  file.items.push_back({3, "Exif", be(0, 4) + text("MM") + Bytes(20, 0), {}});
  file.items.push_back({4, "mime", kXmp, {}});
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.parser->tile_items(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(e.parser->image_width(), 512);
  EXPECT_EQ(e.parser->tile(0), expected_stream(grid_tiles()[5]));
  // Six bytes of header, then the item without its 4-byte offset field: "MM" and 20 zeros make 22.
  EXPECT_EQ(e.parser->exif().size(), 6u + 22u);
  EXPECT_EQ(e.parser->xmp(), kXmpHeader + kXmp);
}

// The blob handed on starts with the Exif header or is empty. Whatever stands in front of the
// header or of a bare TIFF start is dropped, and a missing header is added.
TEST(Metadata, ExifBlobsStartWithTheirHeader) {
  const Bytes tiff = text("MM") + Bytes{0, 42, 0, 0, 0, 8};
  struct Case {
    const char* name;
    Bytes item;
    Bytes blob;
  };
  // In the case "neither" the item does contain the header, but 42 bytes behind the offset field,
  // which is too far to be found. In the second case the field holds 6, the length of the "abcdef"
  // before the header.
  const std::vector<Case> cases = {
      {"header after the offset field", be(0, 4) + kExifHeader + tiff, kExifHeader + tiff},
      {"header a little further on", be(6, 4) + text("abcdef") + kExifHeader + tiff, kExifHeader + tiff},
      {"a bare big-endian TIFF header", be(0, 4) + tiff, kExifHeader + tiff},
      {"a bare little-endian TIFF header", be(0, 4) + text("II*") + Bytes{0}, kExifHeader + text("II*") + Bytes{0}},
      {"neither", be(0, 4) + text("junk, no header in the first sixteen bytes") + kExifHeader, {}},
      {"shorter than the offset field", Bytes{0, 0, 0}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeifFile file = single_image(grid_tiles()[0]);
    file.items.push_back({2, "Exif", c.item, {}});
    const Extraction e = extract(write_heif(file));
    // Exif that cannot be used leaves the blob empty but does not make the extraction fail.
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(e.parser->exif(), c.blob);
  }
}

// No item has a cdsc reference, so file order decides. Item 2 has neither an Exif header nor a
// TIFF byte order mark and item 5 is no XML, so items 3 and 6 win, and 4 and 7 come too late. "II"
// at the start is enough for item 3, though no valid TIFF follows.
TEST(Metadata, TheFirstUsableExifAndXmpItemsWin) {
  HeifFile file = single_image(grid_tiles()[0]);
  file.items.push_back({2, "Exif", be(0, 4) + text("no header"), {}});
  file.items.push_back({3, "Exif", be(0, 4) + text("II first"), {}});
  file.items.push_back({4, "Exif", be(0, 4) + text("MM second"), {}});
  file.items.push_back({5, "mime", text("not xml"), {}});
  file.items.push_back({6, "mime", kXmp, {}});
  file.items.push_back({7, "mime", text("<second/>"), {}});
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.parser->exif(), kExifHeader + text("II first"));
  EXPECT_EQ(e.parser->xmp(), kXmpHeader + kXmp);
}

// A phone photo with an HDR gain map: an auxiliary image (auxl of the grid)
// with its own Exif and XMP items, stored before the primary's, each item
// naming by cdsc the image it describes.
TEST(Metadata, TheExifAndXmpOfThePrimaryImageNeverAnAuxiliaryImages) {
  const Bytes gain_xmp = text(
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\" "
      "HDRGainMap:HDRGainMapVersion=\"65536\"/></rdf:RDF></x:xmpmeta>");
  const Bytes gain_tiff = text("MM") + Bytes{0, 42, 0, 0, 0, 8} + text("gain map");
  HeifFile photo = phone_photo();  // grid 49, thumbnail 50, Exif 51, XMP 52
  // A reference into `photo`, which stays unchanged; the cases work on copies.
  const Bytes& exif_item_bytes = item(photo, 51).data;
  const Bytes primary_exif = kExifHeader + Bytes(exif_item_bytes.begin() + 4, exif_item_bytes.end());
  const Bytes primary_xmp = kXmpHeader + item(photo, 52).data;
  // Builds a fresh file on each call, so what one case changes does not reach the next.
  const auto with_gain_map = [&] {
    HeifFile file = photo;
    // Ids 60 to 62 lie clear of the photo's own, which end at 52.
    Item gain_map = coded_item(60, thumbnail());
    gain_map.properties.push_back(auxc("urn:com:apple:photo:2020:aux:hdrgainmap"));
    gain_map.hidden = true;
    const auto first_metadata = std::find_if(file.items.begin(), file.items.end(),
                                             [](const Item& i) { return i.type == "Exif"; });
    // The gain map's metadata goes in front of item 51, so a parser that simply took the first
    // usable items would pick the wrong ones.
    file.items.insert(first_metadata, {gain_map,
                                       {61, "Exif", be(0, 4) + gain_tiff, {}, false, 1, true, true},
                                       {62, "mime", gain_xmp, {}, false, 1, true, true}});
    file.references.push_back({"auxl", 60, {49}});
    file.references.push_back({"cdsc", 61, {60}});
    file.references.push_back({"cdsc", 62, {60}});
    return file;
  };
  const auto drop_references = [](HeifFile& f, std::uint32_t from) {
    std::erase_if(f.references, [&](const Reference& r) { return r.type == "cdsc" && r.from == from; });
  };
  // Takes the item's outgoing references along, so that none is left from an id that no longer
  // exists.
  const auto drop_item = [](HeifFile& f, std::uint32_t id) {
    std::erase_if(f.items, [&](const Item& i) { return i.id == id; });
    std::erase_if(f.references, [&](const Reference& r) { return r.from == id; });
  };
  // `change` edits the complete file before it is written; exif and xmp are the blobs expected
  // afterwards, empty where the gain map's must not stand in.
  const struct Case {
    const char* name;
    std::function<void(HeifFile&)> change;
    Bytes exif, xmp;
  } cases[] = {
      {"each names its image", [](HeifFile&) {}, primary_exif, primary_xmp},
      {"the primary's name one of its tiles",
       [](HeifFile& f) {
         // Only references that name the grid are moved to tile 7, so the gain map's keep naming
         // item 60. A tile is part of the primary image, so the expected blobs stay the primary's.
         for (Reference& r : f.references)
           if (r.type == "cdsc" && r.to == std::vector<std::uint32_t>{49}) r.to = {7};
       },
       primary_exif, primary_xmp},
      {"the primary's name nothing", [&](HeifFile& f) { drop_references(f, 51), drop_references(f, 52); },
       primary_exif, primary_xmp},
      {"only the gain map's are there", [&](HeifFile& f) { drop_item(f, 51), drop_item(f, 52); }, {}, {}},
      {"an unusable Exif of the primary's leaves the gain map's out too",
       [](HeifFile& f) { item(f, 51).data = be(0, 4) + text("no header"); }, {}, primary_xmp},
      // Without any cdsc the first usable items win, as they always have.
      {"no item names its image",
       [&](HeifFile& f) {
         for (const std::uint32_t from : {51u, 52u, 61u, 62u}) drop_references(f, from);
       },
       kExifHeader + gain_tiff, kXmpHeader + gain_xmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeifFile file = with_gain_map();
    c.change(file);
    const Extraction e = extract(write_heif(file));
    ASSERT_EQ(e.code, 0) << describe(e);
    EXPECT_EQ(e.parser->tile_count(), 48u) << "the gain map is no tile";
    EXPECT_EQ(e.parser->exif(), c.exif);
    EXPECT_EQ(e.parser->xmp(), c.xmp);
  }
}

TEST(Metadata, DescriptionsPastTheirCapArePassedOver) {
  // Two boxes of 40,000 references each after the XMP's own: the tree keeps
  // 65,536 entries (boxes and references) and the XMP still counts.
  HeifFile file = single_image(grid_tiles()[0]);
  file.items.push_back({2, "mime", kXmp, {}});
  // First in iref, so it is read well before the cap is reached.
  file.references.push_back({"cdsc", 2, {1}});
  // Two boxes, because the 2-byte count of a single one ends at 65,535.
  for (std::uint32_t from : {3u, 4u}) file.references.push_back({"cdsc", from, std::vector<std::uint32_t>(40'000, 7)});
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0) << describe(e);
  const Json::Value& descriptions = e.parser->tree()["meta_box"]["iref_data"]["cdsc_data"];
  std::size_t entries = 0;
  // Each source counts as one entry plus its references: the XMP's takes 2 and the first large box
  // 40,001, which leaves room for 25,533, the second box itself and 25,532 of its references.
  for (const std::string& from : descriptions.getMemberNames()) entries += 1 + descriptions[from].size();
  EXPECT_EQ(entries, 65'536u);
  EXPECT_EQ(e.parser->xmp(), kXmpHeader + kXmp);
}

// A profile on the grid wins over one on the tiles, which serves only when the grid has none.
// Items 1 to 4 are the tiles of the small grid and 5 is the grid.
TEST(Metadata, ThePrimaryImagesProfileBeforeATilesOwn) {
  const Bytes grid_profile = text("grid acsp");
  const Bytes tile_profile = text("tile acsp");
  struct Case {
    const char* name;
    bool on_grid, on_tile, nclx_after;
    std::string profile;
  };
  const Case cases[] = {
      {"only on the tiles", false, true, false, "tile acsp"},
      {"only on the grid", true, false, false, "grid acsp"},
      {"on both", true, true, false, "grid acsp"},
      {"colour parameters after the grid's profile", true, false, true, "grid acsp"},
      {"nowhere", false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeifFile file = small_grid();
    if (c.on_grid) item(file, 5).properties.push_back(colr_icc(grid_profile));
    // A second colr box on the same item, without an ICC profile in it; it must not replace the
    // profile read before.
    if (c.nclx_after) item(file, 5).properties.push_back(colr_nclx());
    if (c.on_tile)
      for (std::uint32_t id = 1; id <= 4; ++id) item(file, id).properties.push_back(colr_icc(tile_profile));
    const Extraction e = extract(write_heif(file));
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(e.parser->icc_profile(), c.profile);
  }
}

// Writes the same units behind lengths of each size and expects one stream, as start codes take
// the place of the lengths whatever their width.
TEST(NalLengths, OneAndTwoByteLengthsGiveTheSameStream) {
  // Small units, so that their lengths fit in one byte.
  const Bytes units[] = {Bytes{0x26, 0x01, 0xAF, 0x10}, Bytes(200, 0x5A), Bytes{0x4E, 0x01, 0x05}};
  // The length size set here by default is replaced in the loop, where the record and the data
  // must agree on it.
  HvccRecord record{Bytes{0x40, 0x01, 0x0C}, Bytes{0x42, 0x01, 0x01}, Bytes{0x44, 0x01, 0xC1}};
  Bytes expected = kStartCode + record.vps + kStartCode + record.sps + kStartCode + record.pps;
  // The 200-byte unit has a length above 127, so reading a 1-byte length as a signed number would
  // show up here.
  for (const Bytes& unit : units) expected = expected + kStartCode + unit;
  for (const int size : {1, 2, 4}) {
    SCOPED_TRACE(size);
    record.nal_length_size = size;
    Bytes data;
    for (const Bytes& unit : units) data = data + be(unit.size(), size) + unit;
    const Extraction e = extract(write_heif(single_image({1, hvcc_record(record), 64, 64, data})), 0, false);
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(e.parser->tile(0), expected);
  }
  // A real tile with 2-byte lengths is the 4-byte tile's stream.
  const CodedImage& tile = grid_tiles()[7];
  Bytes two_byte;
  for (std::size_t at = 0; at + 4 <= tile.data.size();) {
    // Reads the low half of the 4-byte length, which is enough for units shorter than 65,536
    // bytes.
    const std::size_t length = std::size_t(tile.data[at + 2]) << 8 | tile.data[at + 3];
    two_byte = two_byte + be(length, 2) + Bytes(tile.data.begin() + at + 4, tile.data.begin() + at + 4 + length);
    at += 4 + length;
  }
  Bytes config = tile.hvcc;
  // Byte 21 of the record keeps the length size less one in its low two bits; 1 stands for two
  // bytes, and the other bits stay as they were.
  config[21] = static_cast<std::uint8_t>((config[21] & ~3) | 1);
  const Extraction e = extract(write_heif(single_image({1, config, 512, 512, two_byte})));
  ASSERT_EQ(e.code, 0);
  // expected_stream works on the unchanged tile with its 4-byte lengths, so the two inputs differ
  // and their streams must not.
  EXPECT_EQ(e.parser->tile(0), expected_stream(tile));
}

// A length that is too large cuts the unit off at the end of the item, and neither drops it nor
// fails the extraction.
TEST(NalLengths, AUnitThatRunsPastTheItemKeepsWhatIsThere) {
  HvccRecord record{Bytes{0x40, 0x01}, Bytes{0x42, 0x01}, Bytes{0x44, 0x01}};
  // The first unit is complete. The second claims 100 bytes but only 4 are left, so 4, 5, 6 and 7
  // are expected behind its start code.
  const Bytes data = be(3, 4) + Bytes{1, 2, 3} + be(100, 4) + Bytes{4, 5} + Bytes{6, 7};
  const Extraction e = extract(write_heif(single_image({1, hvcc_record(record), 64, 64, data})), 0, false);
  ASSERT_EQ(e.code, 0);
  const Bytes sets = kStartCode + record.vps + kStartCode + record.sps + kStartCode + record.pps;
  const Bytes expected = sets + kStartCode + Bytes{1, 2, 3} + kStartCode + Bytes{4, 5, 6, 7};
  EXPECT_EQ(e.parser->tile(0), expected);
}

}  // namespace
}  // namespace heif_test
