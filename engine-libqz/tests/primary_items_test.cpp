#include "engine-libqz/heif_box/primary_items.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine-libqz/tests/heif_fixtures.h"

namespace kestrova {
namespace {

using namespace heif_fixtures;
using heif_writer::File;
using heif_writer::write_heif;

// Every coded image of `file` gets `change` applied to its properties
// (hvcC first, ispe second, as coded_item makes them).
void for_each_coded_image(File& file, const std::function<void(heif_writer::Item&)>& change) {
  for (heif_writer::Item& item : file.items)
    if (item.type == "hvc1") change(item);
}

heif_writer::Item& coded(File& file, std::uint32_t id) {
  for (heif_writer::Item& item : file.items)
    if (item.id == id) return item;
  throw std::logic_error("no such item");
}

// An SPS of `width` x `height` with a 4:2:0 conformance window of the given
// offsets (chroma samples: left, right, top, bottom).
Bytes sps_with_window(std::uint32_t width, std::uint32_t height, std::array<std::uint32_t, 4> offsets) {
  SpsFields fields;
  fields.width = width;
  fields.height = height;
  fields.conformance_window = true;
  std::copy(offsets.begin(), offsets.end(), std::begin(fields.window));
  return heif_writer::hvcc(hvcc_payload({sps_nal(fields)}));
}

Bytes hvcc_of_size(std::uint32_t width, std::uint32_t height) {
  SpsFields fields;
  fields.width = width;
  fields.height = height;
  return heif_writer::hvcc(hvcc_payload({sps_nal(fields)}));
}

// An SPS of another size, in-band at the start of the item's data.
Bytes in_band_sps(std::uint32_t width, std::uint32_t height) {
  SpsFields fields;
  fields.width = width;
  fields.height = height;
  const Bytes sps = sps_nal(fields);
  return heif_writer::be32(static_cast<std::uint32_t>(sps.size())) + sps;
}

struct ItemsCase {
  std::string name;
  std::function<File()> file;
  PrimaryItems expected;
};

void expect_cases(const std::vector<ItemsCase>& cases) {
  for (const ItemsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_primary_items(write_heif(c.file())), c.expected);
  }
}

// A phone's grid: 8 x 6 tiles of 512 x 512 for 4032 x 3024, one ispe
// property shared by all tiles.
File phone_grid() { return grid_file(8, 6, 512, 4032, 3024); }

File phone_grid_with(const std::function<void(File&)>& change) {
  File file = phone_grid();
  change(file);
  return file;
}

// The phone's grid with the tiles' shared ispe changed.
std::function<File()> tiles_stating(std::uint32_t width, std::uint32_t height) {
  return [=] {
    return phone_grid_with([&](File& f) {
      for_each_coded_image(f, [&](heif_writer::Item& i) { i.properties[1] = heif_writer::ispe(width, height); });
    });
  };
}

TEST(PrimaryItems, AGridsTilesAgainstTheirIspeAndTheirGrid) {
  expect_cases({
      {"a phone's grid", phone_grid, PrimaryItems::agree},
      // One byte of the shared ispe flipped: 512 becomes 767, 256 or 513.
      // The tiles' coded size lays out 4032 x 3024 in 8 x 6 cells all the same.
      {"the tiles' ispe 767 wide", tiles_stating(767, 512), PrimaryItems::tile_ispe},
      {"the tiles' ispe 256 high", tiles_stating(512, 256), PrimaryItems::tile_ispe},
      // 8 x 6 cells of 513 would lay the output out too: the coded size
      // places tiles, so their ispe is wrong all the same.
      {"the tiles' ispe 513 wide", tiles_stating(513, 512), PrimaryItems::tile_ispe},
      {"the tiles' ispe wrong, their coded size 500 short of the output",
       [] {
         return phone_grid_with([](File& f) {
           for_each_coded_image(f, [](auto& i) { i.properties[0] = hvcc_of_size(500, 512); });
         });
       },
       PrimaryItems::layout},
      {"one tile's own ispe 767 wide",
       [] { return phone_grid_with([](File& f) { coded(f, 7).properties[1] = heif_writer::ispe(767, 512); }); },
       PrimaryItems::tile_sizes},
      {"one tile coded at 256 x 256 with an ispe that says so",
       [] {
         return phone_grid_with([](File& f) {
           coded(f, 7) = coded_item(7, 256, 256);
           coded(f, 7).hidden = true;
         });
       },
       PrimaryItems::tile_sizes},
      {"one tile coded at 256 x 256 under the shared ispe",
       [] { return phone_grid_with([](File& f) { coded(f, 7).properties[0] = hvcc_of_size(256, 256); }); },
       PrimaryItems::tile_sizes},
      {"one tile bringing an SPS of another size in-band",
       [] { return phone_grid_with([](File& f) { coded(f, 7).data = in_band_sps(1024, 512) + coded(f, 7).data; }); },
       PrimaryItems::tile_sizes},
      {"a tile left out of the grid's list",
       [] { return phone_grid_with([](File& f) { f.references[0].to.pop_back(); }); }, PrimaryItems::tile_count},
      {"a tile named once more than the grid has cells",
       [] { return phone_grid_with([](File& f) { f.references[0].to.push_back(1); }); }, PrimaryItems::tile_count},
      // The grid's descriptor and its own ispe agree on an output size the
      // tiles do not make.
      {"an output wider than 8 tiles", [] { return grid_file(8, 6, 512, 4500, 3024); }, PrimaryItems::layout},
      {"an output taller than 6 tiles", [] { return grid_file(8, 6, 512, 4032, 3100); }, PrimaryItems::layout},
      {"an output so narrow that the last column lies outside it", [] { return grid_file(8, 6, 512, 3500, 3024); },
       PrimaryItems::layout},
      {"an output ending on the last row's first line", [] { return grid_file(8, 6, 512, 4032, 2561); },
       PrimaryItems::agree},
      {"an output exactly 8 x 6 tiles", [] { return grid_file(8, 6, 512, 4096, 3072); }, PrimaryItems::agree},
  });
}

TEST(PrimaryItems, AConformanceWindowExplainsAnIspeBetweenTheCroppedAndTheCodedSize) {
  // Tiles coded at 512 x 512 whose window leaves 504 x 508: the ispe may
  // be either, or anything between, but neither larger nor smaller.
  const auto windowed_grid = [](std::uint32_t ispe_width, std::uint32_t ispe_height) {
    return [=] {
      File file = grid_file(8, 6, 512, 4032, 3024);
      for_each_coded_image(file, [&](heif_writer::Item& i) {
        i.properties[0] = sps_with_window(512, 512, {1, 3, 0, 2});
        i.properties[1] = heif_writer::ispe(ispe_width, ispe_height);
      });
      return file;
    };
  };
  const auto windowed_image = [](std::uint32_t ispe_width, std::uint32_t ispe_height) {
    return [=] {
      File file = single_file(640, 480);
      coded(file, 1).properties = {sps_with_window(640, 480, {0, 4, 0, 4}),
                                   heif_writer::ispe(ispe_width, ispe_height)};
      return file;
    };
  };
  expect_cases({
      {"grid: the cropped size", windowed_grid(504, 508), PrimaryItems::agree},
      {"grid: the coded size", windowed_grid(512, 512), PrimaryItems::agree},
      {"grid: in between", windowed_grid(508, 510), PrimaryItems::agree},
      {"grid: one column below the cropped size", windowed_grid(503, 508), PrimaryItems::tile_ispe},
      {"grid: one row above the coded size", windowed_grid(512, 513), PrimaryItems::tile_ispe},
      {"image: the cropped size", windowed_image(632, 472), PrimaryItems::agree},
      {"image: the coded size", windowed_image(640, 480), PrimaryItems::agree},
      {"image: one column below the cropped size", windowed_image(631, 472), PrimaryItems::image_ispe},
      {"image: one row above the coded size", windowed_image(640, 481), PrimaryItems::image_ispe},
  });
}

TEST(PrimaryItems, ASingleImageAgainstItsIspe) {
  expect_cases({
      {"intact", [] { return single_file(4032, 3024); }, PrimaryItems::agree},
      {"an ispe 767 wide over 512",
       [] {
         File file = single_file(512, 512);
         coded(file, 1).properties[1] = heif_writer::ispe(767, 512);
         return file;
       },
       PrimaryItems::image_ispe},
      {"an SPS of another size in-band",
       [] {
         File file = single_file(64, 48);
         coded(file, 1).data = in_band_sps(8192, 4096);
         return file;
       },
       PrimaryItems::image_ispe},
      // A thumbnail is not the primary image.
      {"a thumbnail whose ispe is wrong",
       [] {
         File file = single_file(640, 480);
         file.items.push_back(coded_item(2, 160, 120));
         file.items.back().properties[1] = heif_writer::ispe(170, 120);
         return file;
       },
       PrimaryItems::agree},
  });
}

// What cannot be judged here is left to the plan and the decoder, which
// refuse it or send it to the system tool as before.
TEST(PrimaryItems, WhatCannotBeJudgedCountsAsAgreeing) {
  const auto cut_sps = [] {
    const Bytes whole = sps_nal();
    return heif_writer::hvcc(hvcc_payload({Bytes(whole.begin(), whole.begin() + 20)}));
  };
  expect_cases({
      {"a tile of another codec",
       [] { return phone_grid_with([](File& f) { coded(f, 3).type = "av01"; }); }, PrimaryItems::agree},
      {"a tile whose SPS stops before its window",
       [&] { return phone_grid_with([&](File& f) { coded(f, 3).properties[0] = cut_sps(); }); },
       PrimaryItems::agree},
      {"a grid without tiles", [] { return phone_grid_with([](File& f) { f.references.clear(); }); },
       PrimaryItems::agree},
      {"a primary image of another codec",
       [] {
         File file = single_file(640, 480);
         coded(file, 1).type = "av01";
         coded(file, 1).properties[1] = heif_writer::ispe(767, 480);
         return file;
       },
       PrimaryItems::agree},
  });
  EXPECT_EQ(check_primary_items(Bytes{0, 0, 0, 8, 'f', 't', 'y', 'p'}), PrimaryItems::agree);
}

// heif-enc's own files, and its four 128 x 128 images as the tiles of a
// 2 x 2 grid with one ispe property, which one flipped byte turns wrong.
TEST(PrimaryItems, HeifEncFilesAgreeAndAFlippedByteInTheirIspeIsFound) {
  for (const std::string name :
       {"single-420.heic", "single-422.heic", "single-444.heic", "single-10bit.heic", "odd-250x187.heic"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(check_primary_items(read_fixture(name)), PrimaryItems::agree);
  }
  const std::vector<heif_writer::CodedImage> tiles = heif_writer::coded_images(read_fixture("tiles-2x2.heic"));
  const auto grid_of_tiles = [&](std::uint32_t ispe_width) {
    File file = grid_file(2, 2, 128, 256, 256);
    for (std::uint32_t id = 1; id <= 4; ++id) {
      coded(file, id).data = tiles.at(id - 1).data;
      coded(file, id).properties = {heif_writer::hvcc(tiles.at(id - 1).hvcc), heif_writer::ispe(ispe_width, 128)};
    }
    return write_heif(file);
  };
  EXPECT_EQ(check_primary_items(grid_of_tiles(128)), PrimaryItems::agree);
  EXPECT_EQ(check_primary_items(grid_of_tiles(0x0180)), PrimaryItems::tile_ispe);
  EXPECT_EQ(check_primary_items(grid_of_tiles(0x00FF)), PrimaryItems::tile_ispe);
}

}  // namespace
}  // namespace kestrova
