/*
 * Checks the search for the product's text, first in plain bytes with mentions_product and then in
 * whole JPEGs with has_product_marker, where only comment segments ahead of the first scan may
 * count.
 */
#include "engine-core/jpeg/product_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

TEST(MentionsProduct, MatchesTheTextAnywhereWhateverTheCaseOfItsLetters) {
  // All 21 characters must be there, with single spaces, but bytes around them do not matter, not
  // even zeros. The last literal is split in two because the 'e' would otherwise be read as
  // another hex digit of the escape.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Optimized by Kestrova 3.18.32.253404998-abc 0x0011aabb", true},
      {"OPTIMIZED BY KESTROVA", true},
      {"oPtImIzEd By KeStRoVa", true},
      {"saved, then optimized by kestrova", true},
      {std::string("\0\xFFoptimized by kestrova\0", 24), true},
      {"Optimized by Kestrov", false},  // 20 characters
      {"Optimised by Kestrova", false},
      {"Optimized  by Kestrova", false},
      {"Optimized\tby Kestrova", false},
      {"optimized by kestrov", false},
      {"", false},
      // Only A to Z fold: the byte that Latin-1 upper-cases from 'k' is no 'K'.
      {"optimized by \xCB" "estrova", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(mentions_product(bytes(text)), expected);
  }
}

TEST(HasProductMarker, LooksOnlyAtCommentsBeforeTheFirstScan) {
  // The zero is appended separately, since a string made from a plain literal would end before it.
  const std::string marker = std::string("Optimized by Kestrova 3.18.32.253404998-abc 0x01234567") + '\0';
  // When the walk fails the answer is false, even though the text does follow in the bytes.
  const std::vector<std::pair<std::string, std::pair<Bytes, bool>>> cases = {
      {"marker comment", {tiny_jpeg(com(marker)), true}},
      {"capital letters", {tiny_jpeg(com("OPTIMIZED BY KESTROVA")), true}},
      {"among other comments", {tiny_jpeg(com("hello") + com("x optimized by kestrova y")), true}},
      {"first 20 characters only", {tiny_jpeg(com("Optimized by Kestrov")), false}},
      {"in an APP1, not a comment", {tiny_jpeg(segment(0xE1, bytes(marker))), false}},
      {"after the first scan", {kSoi + sos() + Bytes{1, 2} + com(marker) + kEoi, false}},
      {"marker walk fails", {kSoi + Bytes{0x00} + com(marker), false}},
      {"no comments", {tiny_jpeg(), false}},
  };
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(has_product_marker(c.first), c.second);
  }
}

}  // namespace
}  // namespace kestrova
