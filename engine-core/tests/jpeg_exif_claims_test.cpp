// Which bytes an Exif segment's directories own: the interval arithmetic,
// the directories reached from IFD0 (each read once, however the pointers
// loop), and a segment of the shape a crafted file uses to make that work
// expensive.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/exif_claims.h"
#include "engine-core/jpeg/exif_thumbnail.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;
using Ranges = std::vector<ByteRange>;

TEST(ExifClaims, MergesRangesInOrder) {
  struct Case {
    const char* name;
    Ranges in;
    Ranges merged;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"empty ranges go", {{5, 5}, {9, 3}}, {}},
      {"sorted, touching joined", {{10, 20}, {0, 5}, {15, 30}, {5, 7}}, {{0, 7}, {10, 30}}},
      {"contained", {{0, 100}, {10, 20}, {99, 100}}, {{0, 100}}},
      {"a gap of one byte stays", {{0, 4}, {5, 9}}, {{0, 4}, {5, 9}}},
      {"past 2^32",
       {{0xFFFFFFF0ull, 0x100000010ull}, {0x100000000ull, 0x100000020ull}},
       {{0xFFFFFFF0ull, 0x100000020ull}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_ranges(c.in), c.merged);
  }
}

TEST(ExifClaims, TakesOwnedBytesOutOfRanges) {
  struct Case {
    const char* name;
    Ranges ranges;
    Ranges taken;
    Ranges outside;
  };
  const std::vector<Case> cases = {
      {"nothing taken", {{0, 100}}, {}, {{0, 100}}},
      {"holes", {{0, 100}}, {{10, 20}, {30, 40}}, {{0, 10}, {20, 30}, {40, 100}}},
      {"ends taken", {{10, 20}, {30, 40}}, {{0, 15}, {35, 50}}, {{15, 20}, {30, 35}}},
      {"one taken range across two", {{0, 10}, {20, 30}}, {{5, 25}}, {{0, 5}, {25, 30}}},
      {"all taken", {{10, 20}}, {{0, 30}}, {}},
      {"taken only before and after", {{10, 20}}, {{0, 10}, {20, 30}}, {{10, 20}}},
      {"nothing to take from", {}, {{0, 30}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ranges_outside(c.ranges, c.taken), c.outside);
  }
}

// Where a pointer of the directory-visiting fixture leads.
enum class To { ifd0, exif, gps, interop, outside, nowhere };

struct PointerShape {
  To exif;            // IFD0's 0x8769
  To gps;             // IFD0's 0x8825
  To ifd0_interop;    // an 0xA005 in IFD0, read when IFD0 is also the Exif directory
  To exif_interop;    // the Exif directory's 0xA005
};

struct PointerFixture {
  Bytes segment;
  std::uint32_t ifd0 = 0, exif = 0, gps = 0, interop = 0;
};

// IFD0 and three more directories one after the other, each with a
// private entry whose value lies past the directories, and pointers as the
// shape says.
PointerFixture pointer_fixture(const PointerShape& shape, bool le) {
  PointerFixture f;
  f.ifd0 = 8;
  f.exif = f.ifd0 + 2 + 12 * 4 + 4;
  f.gps = f.exif + 2 + 12 * 2 + 4;
  f.interop = f.gps + 2 + 12 + 4;
  const std::uint32_t values = f.interop + 2 + 12 + 4;
  const auto target = [&](To to) -> std::uint32_t {
    switch (to) {
      case To::ifd0: return f.ifd0;
      case To::exif: return f.exif;
      case To::gps: return f.gps;
      case To::interop: return f.interop;
      case To::outside: return 0x7FFF0000;
      case To::nowhere: return 0;
    }
    return 0;
  };
  const TiffEntry value{0xC000, 7, 8, values};
  Bytes tiff = bytes(le ? "II" : "MM") + u16(42, le) + u32(f.ifd0, le);
  tiff = tiff + tiff_directory({value, {0x8769, 4, 1, target(shape.exif)}, {0x8825, 4, 1, target(shape.gps)},
                                {0xA005, 4, 1, target(shape.ifd0_interop)}}, le);
  tiff = tiff + tiff_directory({value, {0xA005, 4, 1, target(shape.exif_interop)}}, le);
  tiff = tiff + tiff_directory({value}, le) + tiff_directory({value}, le) + bytes("VALUES!!");
  f.segment = segment(0xE1, bytes(std::string_view("Exif\0\0", 6)) + tiff);
  return f;
}

std::vector<std::uint32_t> visited(const ExifLayout& layout) {
  std::vector<std::uint32_t> offsets;
  for (const ExifDirectoryBytes& d : layout.directories) offsets.push_back(d.offset);
  return offsets;
}

TEST(ExifClaims, ReadsEachDirectoryOnceHoweverThePointersLoop) {
  struct Case {
    const char* name;
    PointerShape shape;
    std::vector<To> expected;
  };
  const std::vector<Case> cases = {
      {"each its own", {To::exif, To::gps, To::outside, To::interop}, {To::ifd0, To::exif, To::gps, To::interop}},
      {"all back to IFD0", {To::ifd0, To::ifd0, To::ifd0, To::ifd0}, {To::ifd0}},
      {"IFD0 is the Exif directory", {To::ifd0, To::gps, To::interop, To::exif}, {To::ifd0, To::gps, To::interop}},
      {"GPS is the Exif directory, interop IFD0", {To::exif, To::exif, To::nowhere, To::ifd0}, {To::ifd0, To::exif}},
      {"interop is GPS", {To::exif, To::gps, To::nowhere, To::gps}, {To::ifd0, To::exif, To::gps}},
      {"interop is the Exif directory itself", {To::exif, To::outside, To::nowhere, To::exif}, {To::ifd0, To::exif}},
      {"pointers outside or 0", {To::outside, To::nowhere, To::interop, To::interop}, {To::ifd0}},
  };
  for (const bool le : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (le ? " II" : " MM"));
      const PointerFixture f = pointer_fixture(c.shape, le);
      const std::optional<ExifLayout> layout = read_exif_layout(f.segment);
      ASSERT_TRUE(layout);
      std::vector<std::uint32_t> expected;
      for (const To to : c.expected)
        expected.push_back(to == To::ifd0 ? f.ifd0 : to == To::exif ? f.exif : to == To::gps ? f.gps : f.interop);
      EXPECT_EQ(visited(*layout), expected);
      EXPECT_EQ(layout->link_pos, kTiffStart + f.ifd0 + 2 + 12 * 4);

      // Whatever was visited is owned with its values; a directory nothing
      // reaches is not.
      const ExifClaims claims = claim_exif_structures(f.segment, *layout);
      EXPECT_TRUE(claims.complete);
      const std::uint64_t values = kTiffStart + f.interop + 2 + 12 + 4;
      const auto owns = [&](std::uint64_t begin, std::uint64_t end) {
        return std::any_of(claims.ranges.begin(), claims.ranges.end(),
                           [&](const ByteRange& r) { return r.begin <= begin && end <= r.end; });
      };
      EXPECT_TRUE(owns(0, kTiffStart + 8));
      EXPECT_TRUE(owns(values, values + 8));
      EXPECT_EQ(claims.end(), values + 8);
      for (const To to : {To::exif, To::gps, To::interop}) {
        const std::uint32_t at = to == To::exif ? f.exif : to == To::gps ? f.gps : f.interop;
        const bool reached = std::find(c.expected.begin(), c.expected.end(), to) != c.expected.end();
        EXPECT_EQ(owns(kTiffStart + at, kTiffStart + at + 2), reached) << at;
      }
    }
  }
}

TEST(ExifClaims, AValueOfUnknownSizeMakesTheClaimsIncomplete) {
  const Bytes app1 = exif_app1(true, {{0x010F, 2, 12, 100}, {0xC000, 99, 4, 100}});
  const std::optional<ExifLayout> layout = read_exif_layout(app1);
  ASSERT_TRUE(layout);
  EXPECT_FALSE(claim_exif_structures(app1, *layout).complete);
}

// A segment of the size limit whose IFD0 of about 5,400 entries has values
// spanning the whole TIFF data, and whose Exif, GPS and interop pointers and
// second-directory link all lead back to IFD0.
Bytes looped_segment(bool le) {
  const std::uint32_t tiff_length = 65533 - 6;
  const std::uint32_t entries = (tiff_length - 8 - 6) / 12;
  Bytes tiff = bytes(le ? "II" : "MM") + u16(42, le) + u32(8, le) + u16(entries, le);
  const auto add = [&](const TiffEntry& e) {
    const Bytes entry = tiff_entry(e, le);
    tiff.insert(tiff.end(), entry.begin(), entry.end());
  };
  for (const std::uint16_t pointer : {0x8769, 0x8825, 0xA005}) add({pointer, 4, 1, 8});
  for (std::uint32_t i = 3; i < entries; ++i) add({static_cast<std::uint16_t>(0xC000 + i), 7, tiff_length - 8, 8});
  const Bytes link = u32(8, le);
  tiff.insert(tiff.end(), link.begin(), link.end());
  tiff.resize(tiff_length, 0);
  return segment(0xE1, bytes(std::string_view("Exif\0\0", 6)) + tiff);
}

TEST(ExifClaims, ALoopedSegmentOfTheSizeLimitIsReadOnceAndKeptWhole) {
  for (const bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    const Bytes app1 = looped_segment(le);
    ASSERT_EQ(app1.size(), 65537u);
    const std::optional<ExifLayout> layout = read_exif_layout(app1);
    ASSERT_TRUE(layout);
    EXPECT_EQ(visited(*layout), std::vector<std::uint32_t>{8});
    EXPECT_EQ(claim_exif_structures(app1, *layout).ranges, (Ranges{{0, app1.size()}}));

    // The second directory is IFD0 itself: nothing of it goes, the segment
    // has no room for a new one, so only the link is cleared.
    ASSERT_TRUE(find_exif_thumbnail(app1));
    const ThumbnailEdit edit = replace_exif_thumbnail(app1, tiny_jpeg({}, 16, 12));
    ASSERT_EQ(edit.kind, ThumbnailEditKind::removed);
    Bytes expected = app1;
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(layout->link_pos), 4, 0);
    EXPECT_EQ(edit.segment, expected);
  }
}

}  // namespace
}  // namespace kestrova
