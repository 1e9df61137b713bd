/*
 * Checks that turn_upright moves whole pixels to where the orientation tag puts them. A small
 * picture of lettered pixels is turned, then spelled out as rows of letters and compared.
 */
#include "engine-core/thumb_orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrova {
namespace {

// Stored 3 x 2, two channels so that a swapped byte order would show:
//   a b c
//   d e f
std::vector<std::uint8_t> stored() { return {'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5, 'f', 6}; }

// The slash falls after each image.width pixels, so a wrong width shows in the text as well.
std::string letters(const UprightPixels& image) {
  std::string out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 2) {
    out += static_cast<char>(image.pixels[i]);
    EXPECT_EQ(image.pixels[i + 1], image.pixels[i] - 'a' + 1) << "channels came apart";
    if ((i / 2 + 1) % image.width == 0) out += '/';
  }
  return out;
}

TEST(TurnUpright, PlacesEveryPixelAsTheTagSays) {
  struct Case {
    std::uint32_t orientation;
    std::uint32_t width, height;
    const char* rows;
  };
  // Tags 5 to 8 swap the sides. Values outside 1 to 8 leave the picture as stored; 65536 + 6 would
  // pass for 6 if cut to 16 bits.
  const Case cases[] = {
      {1, 3, 2, "abc/def/"}, {2, 3, 2, "cba/fed/"}, {3, 3, 2, "fed/cba/"}, {4, 3, 2, "def/abc/"},
      {5, 2, 3, "ad/be/cf/"}, {6, 2, 3, "da/eb/fc/"}, {7, 2, 3, "fc/eb/da/"}, {8, 2, 3, "cf/be/ad/"},
      {0, 3, 2, "abc/def/"}, {9, 3, 2, "abc/def/"}, {65536 + 6, 3, 2, "abc/def/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const UprightPixels upright = turn_upright(stored(), 3, 2, 2, c.orientation);
    EXPECT_EQ(upright.width, c.width);
    EXPECT_EQ(upright.height, c.height);
    EXPECT_EQ(letters(upright), c.rows);
  }
}

}  // namespace
}  // namespace kestrova
