// The box walk and the tree it records, on files the builder writes around
// heif-enc's coded images.
#include <gtest/gtest.h>

#include "heif/errors.h"
#include "heif/tests/extraction.h"
#include "heif/tests/test_files.h"

namespace heif_test {
namespace {

const Bytes kProfile = text("....acsp fake ICC profile bytes");

TEST(BoxTree, RecordsItemsPropertiesAndReferences) {
  HeifFile file = small_grid();
  item(file, 5).properties.push_back(colr_icc(kProfile));
  item(file, 5).properties.push_back(irot(3));
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0);
  const Json::Value& meta = e.parser->tree()["meta_box"];

  EXPECT_EQ(meta["pitm_data"]["primary_item_id"].asInt(), 5);
  EXPECT_EQ(meta["iinf_item_data"][1]["type"].asString(), "hvc1");
  EXPECT_EQ(meta["iinf_item_data"][5]["type"].asString(), "grid");
  ASSERT_EQ(meta["iloc_item_data"].size(), 5u);
  EXPECT_EQ(meta["iloc_item_data"][0]["id"].asUInt(), 1u);
  EXPECT_EQ(meta["iloc_item_data"][0]["length"].asUInt64(), grid_tiles()[0].data.size());

  const Json::Value& properties = meta["iprp_item_data"]["ipco_data"];
  const Json::Value& grid = meta["iprp_item_data"]["ipma_data"][5];
  ASSERT_EQ(grid.size(), 4u);  // ispe, pixi, colr, irot
  EXPECT_EQ(properties[grid[0]["index"].asUInt()]["ispe"]["width"].asInt(), 1024);
  EXPECT_FALSE(properties.isValidIndex(grid[1]["index"].asUInt()) &&
               !properties[grid[1]["index"].asUInt()].isNull())
      << "pixi gets no entry";
  EXPECT_EQ(properties[grid[2]["index"].asUInt()]["colr"]["color_param_type"].asString(), "prof");
  EXPECT_EQ(properties[grid[3]["index"].asUInt()]["irot"]["rotation_deg_ccw"].asInt(), 270);
  const Json::Value& tile = properties[meta["iprp_item_data"]["ipma_data"][1][0]["index"].asUInt()];
  EXPECT_EQ(tile["type"].asString(), "hvcC");
  EXPECT_EQ(tile["hvcC_index"].asInt(), 0);

  EXPECT_EQ(meta["iref_data"]["dimg_data"]["from_item_id"].asInt(), 5);
  EXPECT_EQ(meta["iref_data"]["dimg_data"]["to_items"].size(), 4u);
  EXPECT_EQ(e.parser->rotation(), 3);
}

TEST(BoxTree, ReadsSixtyFourBitBoxSizesWhole) {
  // A box with size 1 and a 64-bit size of 24: a 16-byte header and 8
  // bytes of payload, after which the walk goes on.
  HeifFile file = single_image(grid_tiles()[0]);
  file.loose_properties.push_back(large_box("free", Bytes(8, 0)));
  Bytes bytes = write_heif(file);
  EXPECT_EQ(extract(bytes).code, 0);

  // 2^32 + 24 stays 2^32 + 24, larger than its container.
  for (const BoxSpan& box : list_boxes(bytes)) {
    if (box.path != "meta/iprp/ipco/free") continue;
    const Bytes size = be((1ull << 32) + 24, 8);
    std::copy(size.begin(), size.end(), bytes.begin() + static_cast<std::ptrdiff_t>(box.offset + 8));
  }
  EXPECT_EQ(extract(bytes).code, xh::kBoxTooBig);
}

TEST(BoxTree, TakesIdsAboveSixteenBitsWhereTheBoxesCarryThem) {
  // pitm version 1, infe version 3, iloc version 2 (32-bit item count and
  // ids), ipma version 1 and iref version 1 all carry 32-bit ids.
  const std::vector<CodedImage> four(grid_tiles().begin(), grid_tiles().begin() + 4);
  HeifFile file = phone_grid(four, 2, 2, 1024, 1024, nullptr, {}, {});
  for (Item& i : file.items) i.id += 65536;
  file.primary += 65536;
  for (Reference& r : file.references) {
    r.from += 65536;
    for (std::uint32_t& to : r.to) to += 65536;
  }
  file.layout = {.pitm_version = 1,
                 .iinf_version = 1,
                 .infe_version = 3,
                 .iloc_version = 2,
                 .iref_version = 1,
                 .ipma_version = 1,
                 .ipma_flags = 1};
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0) << describe(e);
  EXPECT_EQ(e.parser->primary_item_id(), 65541);
  EXPECT_EQ(e.parser->tile_items(), (std::vector<std::uint32_t>{65537, 65538, 65539, 65540}));
}

TEST(BoxTree, InfeVersionZeroRecordsNothing) {
  HeifFile file = single_image(grid_tiles()[0]);
  file.layout.infe_version = 0;
  const Extraction e = extract(write_heif(file));
  EXPECT_EQ(e.code, xh::kNoTiles) << "without item information there is no image";
  EXPECT_TRUE(e.parser->tree()["meta_box"]["iinf_item_data"].empty());
}

TEST(BoxTree, OnlyTheFirstRotationCounts) {
  HeifFile file = single_image(grid_tiles()[0]);
  file.items[0].properties.push_back(irot(1));
  file.items[0].properties.push_back(irot(3));
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(e.parser->rotation(), 1);
  const Json::Value& properties = e.parser->tree()["meta_box"]["iprp_item_data"]["ipco_data"];
  EXPECT_EQ(properties[3]["irot"]["rotation_deg_ccw"].asInt(), 90);
  EXPECT_TRUE(properties[4].isNull());
}

TEST(BoxTree, KeepsIccProfilesButNotColourParameters) {
  HeifFile file = single_image(grid_tiles()[0]);
  file.items[0].properties.push_back(colr_nclx());
  file.items[0].properties.push_back(colr_icc(kProfile, "rICC"));
  const Extraction e = extract(write_heif(file));
  ASSERT_EQ(e.code, 0);
  const Json::Value& properties = e.parser->tree()["meta_box"]["iprp_item_data"]["ipco_data"];
  EXPECT_FALSE(properties[3]["colr"].isMember("icc_profile"));
  EXPECT_EQ(properties[4]["colr"]["icc_profile"].asString(), std::string(kProfile.begin(), kProfile.end()));
  EXPECT_EQ(e.parser->icc_property_index(), 4u);
}

TEST(BoxTree, AnAlphaPlaneAnywhereRefusesTheFile) {
  HeifFile file = single_image(grid_tiles()[0]);
  file.loose_properties.push_back(auxc("urn:mpeg:hevc:2015:auxid:1"));
  EXPECT_EQ(extract(write_heif(file)).code, xh::kAlphaPlane);
  file.loose_properties = {auxc("urn:mpeg:hevc:2015:auxid:2")};
  EXPECT_EQ(extract(write_heif(file)).code, 0) << "a depth map is only noted";
}

TEST(BoxTree, ReferencesBeforeThePrimaryItemFindNoGrid) {
  HeifFile file = small_grid();
  file.layout.iref_before_pitm = true;
  const Extraction e = extract(write_heif(file));
  EXPECT_EQ(e.code, xh::kNoTiles);
  EXPECT_FALSE(e.parser->tree()["meta_box"]["iref_data"].isMember("dimg_data"));
}

TEST(BoxTree, SkipsAMetaBoxInsideTheMetaBox) {
  HeifFile file = single_image(grid_tiles()[0]);
  Bytes bytes = write_heif(file);
  // A meta box nested as the last child of the meta box, holding an iloc
  // that would name nothing: the outer tables stay as they were.
  const Bytes nested = full_box("meta", 0, 0, full_box("iloc", 1, 0, Bytes{0x44, 0} + be(0, 2)));
  for (const BoxSpan& box : list_boxes(bytes)) {
    if (box.path != "meta") continue;
    const auto end = static_cast<std::ptrdiff_t>(box.offset + box.size);
    bytes.insert(bytes.begin() + end, nested.begin(), nested.end());
    const Bytes size = be(box.size + nested.size(), 4);
    std::copy(size.begin(), size.end(), bytes.begin() + static_cast<std::ptrdiff_t>(box.offset));
    break;
  }
  // The mdat moved: nothing is read from it before the tiles, and the tile
  // stream is cut from wherever the iloc now points, which is still inside.
  const Extraction e = extract(bytes);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.parser->tree()["meta_box"]["iloc_item_data"].size(), 1u);
}

}  // namespace
}  // namespace heif_test
