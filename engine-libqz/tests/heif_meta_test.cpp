/*
 * Builds small HEIF files byte by byte and holds the meta box parser to what it must read, skip
 * and refuse. The helpers nest: item, property and location boxes become the children of one meta
 * box, which is placed behind a file type box and, where a test needs it, in front of trailing
 * bytes. Cases start from one minimal set of children that parses, so that a refusal points to the
 * piece added or left out. Strict and lenient parsing are compared where a file is cut short. Two
 * fixtures stand in for files from a real encoder.
 */
#include "engine-libqz/heif_box/heif_meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine-libqz/tests/heif_fixtures.h"

namespace kestrova {
namespace {

using namespace heif_fixtures;
using heif_writer::be16;
using heif_writer::be32;
using heif_writer::box;
using heif_writer::full_box;

Bytes ftyp() { return box("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1'}); }
// The version is a parameter because it decides the layout of the fields: 2 has a 16-bit item id,
// 3 a 32-bit one, and 4 serves as a version to be refused.
Bytes infe(std::uint8_t version, const Bytes& fields) { return full_box("infe", version, 0, fields); }
// The fields are the id, a protection index of 0, the four type characters and one zero byte that
// ends an empty name. `type` must point to at least four characters, as exactly four are copied.
Bytes infe2(std::uint32_t id, const char* type) {
  return infe(2, be16(id) + be16(0) + Bytes(type, type + 4) + Bytes{0});
}
Bytes pitm(std::uint32_t id) { return full_box("pitm", 0, 0, be16(id)); }
// The entry count is written as 0 whatever `entries` holds. Tests that expect an item to be found,
// or to be refused as a duplicate, thus need the entries to be walked as boxes up to the end of
// iinf.
Bytes iinf(const Bytes& entries) { return full_box("iinf", 0, 0, be16(0) + entries); }
// The count is passed apart from the entries so that a test can claim more than it delivers. Bit 0
// of `flags` selects 16-bit associations in place of 8-bit ones.
Bytes ipma(std::uint32_t flags, const Bytes& entries, std::uint32_t count) {
  return full_box("ipma", 0, flags, be32(count) + entries);
}
Bytes iprp(const Bytes& properties, const Bytes& ipma_box) { return box("iprp", box("ipco", properties) + ipma_box); }

// pitm, iinf with item 1 of type hvc1, and iprp giving it one ispe.
Bytes base_children() {
  // In the ipma entry, item 1 has one association, 0x81: the essential bit 0x80 plus index 1.
  // Indexes count from 1, so this is the first box in ipco, the ispe.
  return pitm(1) + iinf(infe2(1, "hvc1")) +
         iprp(heif_writer::ispe(64, 48), ipma(0, be16(1) + Bytes{1, 0x81}, 1));
}

// `after` lands behind the meta box at file level, while `meta_children` lands inside it; the same
// box is judged differently in the two places.
Bytes file_with(const Bytes& meta_children, const Bytes& after = {}) {
  return ftyp() + full_box("meta", 0, 0, meta_children) + after;
}

// iloc version 1 with one item: its construction method and one extent, with
// 4-byte offset, length and base offset fields unless `sizes` says otherwise.
Bytes iloc(std::uint16_t method, std::uint32_t base, std::uint32_t offset, std::uint32_t length,
           std::uint8_t sizes = 0x44, std::uint8_t base_size = 0x40) {
  // Each size byte holds two nibbles. 0x44 means 4-byte offsets and 4-byte lengths, and 0x40 means
  // a 4-byte base offset and no extent index. Then come the item count, the item id, the method
  // and a data reference of 0. Passing other sizes changes just this declaration: the values below
  // are still written as 4 bytes.
  Bytes fields = Bytes{sizes, base_size} + be16(1) + be16(1) + be16(method) + be16(0);
  fields = fields + be32(base) + be16(1) + be32(offset) + be32(length);
  return full_box("iloc", 1, 0, fields);
}

// If the file parses after all, the expectation fails and over_limit is returned to have some
// value; no test here expects that refusal, so the caller's comparison fails as well.
HeifRefusal refusal(const Bytes& file, bool lenient = false) {
  const HeifResult<HeifMeta> meta = parse_heif_meta(file, lenient);
  EXPECT_FALSE(meta.has_value());
  return meta ? HeifRefusal::over_limit : meta.error();
}

TEST(ParseHeifMeta, ReadsWhatHeifEncWrote) {
  const Bytes file = read_fixture("single-420.heic");
  const HeifResult<HeifMeta> meta = parse_heif_meta(file, false);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->primary_item, 1u);
  EXPECT_EQ(meta->items, (std::map<std::uint32_t, std::uint32_t>{{1, fourcc("hvc1")}, {2, fourcc("Exif")}}));
  ASSERT_EQ(item_properties(*meta, 1, fourcc("ispe")).size(), 1u);
  EXPECT_EQ(item_properties(*meta, 1, fourcc("hvcC")).size(), 1u);
  // heif-info -d: the coded image lies in the file, the Exif item after it.
  ASSERT_TRUE(meta->locations.contains(1));
  EXPECT_EQ(meta->locations.at(1).construction_method, 0);
  EXPECT_EQ(meta->locations.at(2).extents.size(), 1u);

  // Here the primary item is no coded image but a grid that is put together from the items it
  // refers to. Its descriptor is found through construction method 1, and its reference list names
  // item 1 as the source.
  const HeifResult<HeifMeta> odd = parse_heif_meta(read_fixture("odd-250x187.heic"), false);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->items.at(odd->primary_item), fourcc("grid"));
  EXPECT_EQ(odd->locations.at(odd->primary_item).construction_method, 1) << "grid descriptor in idat";
  EXPECT_EQ(odd->references.at(odd->primary_item), (std::vector<std::uint32_t>{1}));
}

TEST(ParseHeifMeta, WalksBoxSizesZeroOneAndTruncated) {
  // The plain file has to parse first, or the size variants below would prove nothing about sizes.
  EXPECT_TRUE(parse_heif_meta(file_with(base_children()), false));

  // Size 1: the real size follows the type as 64 bits.
  const Bytes meta = full_box("meta", 0, 0, base_children());
  // The 64-bit size is written as four zero bytes and a 32-bit low half. It is 8 more than the
  // plain box because the header grows from 8 to 16 bytes. The copy then starts at byte 8, behind
  // the old header, so version, flags and children stay as they were.
  Bytes large = be32(1) + Bytes{'m', 'e', 't', 'a'} + Bytes(4, 0) + be32(static_cast<std::uint32_t>(meta.size() + 8));
  large.insert(large.end(), meta.begin() + 8, meta.end());
  EXPECT_TRUE(parse_heif_meta(ftyp() + large, false));

  // Size 0: the box runs to the end of the file.
  Bytes to_end = file_with(base_children(), be32(0) + Bytes{'m', 'd', 'a', 't', 1, 2, 3});
  EXPECT_TRUE(parse_heif_meta(to_end, false));

  // A last box that claims more than is there: a prefix in lenient mode.
  const Bytes cut = file_with(base_children(), be32(1000) + Bytes{'m', 'd', 'a', 't', 1, 2, 3});
  // The mdat box claims 1000 bytes and has 11, its 8-byte header and 3 of payload. Lenient parsing
  // accepts this because the meta box before it is whole.
  EXPECT_EQ(refusal(cut), HeifRefusal::damaged);
  EXPECT_TRUE(parse_heif_meta(cut, true));
  // One byte less is enough to cut the meta box itself, and then lenient parsing has nothing
  // complete to read from.
  const Bytes meta_cut = ftyp() + Bytes(meta.begin(), meta.end() - 1);
  EXPECT_EQ(refusal(meta_cut, true), HeifRefusal::damaged) << "no whole meta box";
}

TEST(ParseHeifMeta, RefusesDamagedStructure) {
  const Bytes unknown_child = box("free", Bytes{1, 2, 3});
  EXPECT_TRUE(parse_heif_meta(file_with(base_children() + unknown_child), false)) << "other children are skipped";

  // Several cases use an iprp with an empty ipco and no ipma. That alone is accepted, as the item
  // cap test shows, so the refusal comes from the named defect. The numbers sit just past a limit
  // where there is one: a size of 7 against an 8-byte header, 15 against a 16-byte one, and an
  // idat extent at 2 with length 4 that ends at 6 in 5 bytes of data.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"two meta boxes", file_with(base_children()) + full_box("meta", 0, 0, base_children())},
      {"two iinf boxes", file_with(base_children() + iinf(Bytes{}))},
      {"no pitm", file_with(iinf(infe2(1, "hvc1")) + iprp(Bytes{}, Bytes{}))},
      {"no ipco", file_with(pitm(1) + iinf(infe2(1, "hvc1")) + box("iprp", Bytes{}))},
      {"meta without version", ftyp() + box("meta", Bytes{0, 0})},
      {"three bytes after the last box", file_with(base_children()) + Bytes{0, 0, 0}},
      {"box smaller than its header", file_with(base_children()) + be32(7) + Bytes{'f', 'r', 'e', 'e'}},
      {"64-bit size smaller than its header",
       file_with(base_children()) + be32(1) + Bytes{'f', 'r', 'e', 'e'} + Bytes(7, 0) + Bytes{15}},
      {"pitm too short", file_with(full_box("pitm", 0, 0, Bytes{0}) + iinf(infe2(1, "hvc1")) +
                                   iprp(Bytes{}, Bytes{}))},
      {"infe 2 with 7 bytes", file_with(pitm(1) + iinf(infe(2, be16(1) + be16(0) + Bytes{'h', 'v', 'c'})) +
                                        iprp(Bytes{}, Bytes{}))},
      {"infe 4", file_with(pitm(1) + iinf(infe(4, be16(1) + be16(0) + Bytes{'h', 'v', 'c', '1'})) +
                           iprp(Bytes{}, Bytes{}))},
      {"item id twice", file_with(pitm(1) + iinf(infe2(1, "hvc1") + infe2(1, "grid")) + iprp(Bytes{}, Bytes{}))},
      {"ipma entry past its box", file_with(pitm(1) + iinf(infe2(1, "hvc1")) +
                                            iprp(Bytes{}, ipma(0, be16(1) + Bytes{2, 1}, 1)))},
      {"ipma item twice", file_with(pitm(1) + iinf(infe2(1, "hvc1")) +
                                    iprp(Bytes{}, ipma(0, be16(1) + Bytes{0}, 1) + ipma(0, be16(1) + Bytes{0}, 1)))},
      {"dimg list cut short",
       file_with(base_children() + full_box("iref", 0, 0, box("dimg", be16(1) + be16(2) + be16(3))))},
      {"dimg twice for one item",
       file_with(base_children() + full_box("iref", 0, 0, box("dimg", be16(1) + be16(1) + be16(3)) +
                                                             box("dimg", be16(1) + be16(1) + be16(4))))},
      {"iloc offset size 2", file_with(base_children() + iloc(0, 0, 0, 4, 0x24))},
      {"iloc base offset size 3", file_with(base_children() + iloc(0, 0, 0, 4, 0x44, 0x30))},
      {"iloc cut short", file_with(base_children() + full_box("iloc", 1, 0, Bytes{0x44, 0x40} + be16(1) + be16(1)))},
      {"iloc item twice", file_with(base_children() + full_box("iloc", 0, 0, Bytes{0x44, 0x00} + be16(2) + be16(1) +
                                                                                 be16(0) + be16(0) + be16(1) + be16(0) +
                                                                                 be16(0)))},
      {"idat item without idat", file_with(base_children() + iloc(1, 0, 0, 4))},
      {"idat extent past idat", file_with(base_children() + iloc(1, 0, 2, 4) + box("idat", Bytes{1, 2, 3, 4, 5}))},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusal(file), HeifRefusal::damaged);
  }
  // Method 2 is defined by the format, so the file is not damaged but of a kind that is not
  // handled. It needs its own refusal and stays out of the table.
  EXPECT_EQ(refusal(file_with(base_children() + iloc(2, 0, 0, 4))), HeifRefusal::kind) << "construction method 2";
}

TEST(ParseHeifMeta, ChecksFileExtentsWithoutOverflowOnlyWhenStrict) {
  const Bytes children = base_children();
  // The iloc box has the same length whatever values it carries, so a file with zeros in it gives
  // the position where mdat will start. Adding 8 skips the mdat header and gives the first payload
  // byte.
  const std::size_t data_start = file_with(children + iloc(0, 0, 0, 0)).size() + 8;
  // An extent that ends exactly at the end of the file, and one byte past it.
  const auto extent_file = [&](std::uint32_t length) {
    return file_with(children + iloc(0, 0, static_cast<std::uint32_t>(data_start), length)) +
           box("mdat", Bytes(8, 0xAB));
  };
  EXPECT_TRUE(parse_heif_meta(extent_file(8), false));
  EXPECT_EQ(refusal(extent_file(9)), HeifRefusal::damaged);
  // A file that was cut off may well have extents past its end, so lenient parsing lets the same 9
  // bytes through.
  EXPECT_TRUE(parse_heif_meta(extent_file(9), true));

  // 8-byte fields whose sum wraps round to a small offset inside the file.
  Bytes fields = Bytes{0x88, 0x80} + be16(1) + be16(1) + be16(0) + be16(0) + be32(0xFFFFFFFF) + be32(0xFFFFFFF0) +
                 be16(1) + be32(0) + be32(0x20) + be32(0) + be32(4);
  // The base is 0xFFFFFFFFFFFFFFF0 and the offset 0x20. Added in 64 bits they wrap to 0x10, and
  // with length 4 the extent would end at byte 20, well inside the file. A range check on the
  // wrapped sum would accept it, so the addition itself has to be checked.
  EXPECT_EQ(refusal(file_with(children + full_box("iloc", 1, 0, fields))), HeifRefusal::damaged);
}

TEST(ParseHeifMeta, ReadsWideAssociationsAndIgnoresIndexesOutsideTheList) {
  const Bytes properties = heif_writer::ispe(64, 48) + heif_writer::irot(1);
  // Essential bit set on both; index 0x0102 is past the two properties.
  const Bytes entries = be16(1) + Bytes{4} + be16(0x8002) + be16(0) + be16(0x0102) + be16(0x8001);
  const HeifResult<HeifMeta> meta =
      parse_heif_meta(file_with(pitm(1) + iinf(infe2(1, "hvc1")) + iprp(properties, ipma(1, entries, 1))), false);
  ASSERT_TRUE(meta);
  // The essential bit is stripped, so 0x8002 becomes 2, but the list keeps its order and also the
  // entries that lead nowhere. Index 0 means no property and 0x0102 is 258 in a list of two;
  // item_properties passes over both when it looks them up.
  EXPECT_EQ(meta->associations.at(1), (std::vector<std::uint16_t>{2, 0, 0x0102, 1}));
  EXPECT_EQ(item_properties(*meta, 1, fourcc("irot")).size(), 1u);
  EXPECT_EQ(item_properties(*meta, 1, fourcc("ispe")).size(), 1u);
  EXPECT_TRUE(item_properties(*meta, 7, fourcc("ispe")).empty()) << "no associations, no properties";
}

TEST(ParseHeifMeta, CapsEveryCountBeforeAllocating) {
  const auto many_items = [](std::uint32_t n) {
    Bytes entries;
    // Version 3 entries are needed for their 32-bit ids. The 65,537th item has id 65,536, which in
    // 16 bits would become 0 and be refused as a duplicate instead of for the count.
    for (std::uint32_t id = 0; id < n; ++id) append(entries, infe(3, be32(id) + be16(0) + Bytes{'h', 'v', 'c', '1'}));
    return file_with(pitm(1) + iinf(entries) + iprp(Bytes{}, Bytes{}));
  };
  // The cap itself is still allowed and one more is not, which pins the limit to exactly 65,536
  // items.
  EXPECT_TRUE(parse_heif_meta(many_items(65'536), false));
  EXPECT_EQ(refusal(many_items(65'537)), HeifRefusal::damaged);

  Bytes properties;
  for (int i = 0; i < 65'537; ++i) append(properties, box("free", Bytes{}));
  EXPECT_EQ(refusal(file_with(pitm(1) + iinf(Bytes{}) + iprp(properties, Bytes{}))), HeifRefusal::damaged);
  // An entry count over the cap is refused before its entries are read.
  EXPECT_EQ(refusal(file_with(pitm(1) + iinf(Bytes{}) + iprp(Bytes{}, ipma(0, Bytes{}, 65'537)))),
            HeifRefusal::damaged);

  Bytes references;
  // Each list has 40,000 entries, below 65,536, but together they have 80,000: the cap must hold
  // for the sum over the whole box. The two source ids differ, so the duplicate check cannot be
  // what refuses the file.
  for (std::uint32_t from = 0; from < 2; ++from) {
    Bytes to;
    for (int i = 0; i < 40'000; ++i) append(to, be16(9));
    append(references, box("dimg", be16(from) + be16(40'000) + to));
  }
  EXPECT_EQ(refusal(file_with(base_children() + full_box("iref", 0, 0, references))), HeifRefusal::damaged);

  // The same sum over two items, now for extents. Version 0 has no construction method field, and
  // the extents are one byte at offset 0, inside the file, so that their range gives no reason to
  // refuse.
  Bytes extents = Bytes{0x44, 0x00} + be16(2);
  for (std::uint32_t id = 1; id <= 2; ++id) {
    append(extents, be16(id) + be16(0) + be16(40'000));
    for (int i = 0; i < 40'000; ++i) append(extents, be32(0) + be32(1));
  }
  EXPECT_EQ(refusal(file_with(base_children() + full_box("iloc", 0, 0, extents))), HeifRefusal::damaged);
}

}  // namespace
}  // namespace kestrova
