/*
 * Checks that transplant_metadata joins the metadata of a source JPEG to the picture of an encoded
 * one. The expected output is the start marker, the source's metadata segments in their order, the
 * encoder's mark if it is kept, then the encoder's tables and scans. Expected files are joined
 * from the same fixture pieces as the inputs and compared byte for byte, so a lost, moved or
 * altered segment shows. Further tests cover the size patch in Exif, sources that are cut short,
 * error texts and cancelling.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/jpeg/transplant.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

// The fields in order: patch the Exif size, the new width and height, drop the source's own marks,
// keep the encoder's mark.
const TransplantOptions kOptimizeResult{false, 0, 0, true, true};
const TransplantOptions kConvertedHeic{false, 0, 0, false, false};

// The two marks differ in letter case as well as in the last number, so the expected results need
// a mark to be recognised in either case.
const std::string kOldMark = "Optimized by Kestrova 3.18.32.253404998-abc 0x00000001";
const std::string kNewMark = "optimized by kestrova 3.18.32.253404998-abc 0x00000002";

// EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a function
// that returns one. The empty result on failure keeps the caller from reading a missing value and
// makes its own comparison fail too.
Bytes transplanted(const Bytes& source, const Bytes& encoded, const TransplantOptions& options) {
  OrErrorText<Bytes> out = transplant_metadata(source, encoded, options);
  EXPECT_TRUE(out) << out.error();
  return out ? *out : Bytes{};
}

// A source as a camera or editor leaves it, and an encoder output with its
// own JFIF, comments, Adobe segment and a progressive tail.
struct Sample {
  // Members are initialised in the order they are declared, so the pieces must stay above source
  // and encoded, which are joined from them. The explicit 14 is needed because the text holds NUL
  // bytes, and a plain literal would end at the first one.
  Bytes jfif = segment(0xE0, bytes(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
  Bytes exif = exif_app1(false, {{0x010F, 2, 6, 0x1234}, {0x0112, kShort, 1, 6}});
  Bytes icc1 = icc_chunk(1, 2, bytes("first"));
  Bytes icc2 = icc_chunk(2, 2, bytes("second"));
  // Uses the same marker as Exif, 0xE1; only the text at the start of the payload tells the two
  // apart.
  Bytes xmp = segment(0xE1, bytes("http://ns.adobe.com/xap/1.0/") + Bytes{0} + bytes("<x:xmpmeta/>"));
  Bytes plain_comment = com("taken on holiday");
  Bytes old_mark = com(kOldMark);
  // The Adobe segment sits between metadata segments on purpose: what follows it must still be
  // copied, while it must not be.
  Bytes source = kSoi + jfif + exif + icc1 + icc2 + xmp + adobe(1) + plain_comment + old_mark + dqt() +
                 sof0(4032, 3024) + dht() + sos() + coded_tail();

  Bytes new_mark = com(kNewMark);
  Bytes encoder_header = dqt() + sof(0xC2, 2016, 1512, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}) + dht() + adobe(0);
  Bytes encoder_tail = Bytes{0x01, 0xFF, 0x00, 0x02} + dht() + sos() + Bytes{0x03} + kEoi;
  // The encoder's JFIF, note and ICC chunk must all vanish from the output. The chunk stands
  // behind the tables, so dropping only what comes before them would not be enough.
  Bytes encoded = kSoi + jfif + new_mark + com("encoder note") + encoder_header + icc_chunk(1, 1, bytes("enc")) +
                  sos() + encoder_tail;
};

TEST(TransplantMetadata, PutsSourceMetadataBeforeTheEncodersTablesAndScans) {
  const Sample s;
  // What stays of the encoder's file, including its Adobe segment, which describes how these scans
  // were coded.
  const Bytes encoded_rest = s.encoder_header + sos() + s.encoder_tail;
  const Bytes source_metadata = s.jfif + s.exif + s.icc1 + s.icc2 + s.xmp;
  struct Case {
    std::string name;
    TransplantOptions options;
    Bytes expected;
  };
  // A source mark goes when either of the last two options is set, so the output cannot carry an
  // old and a new mark together. A plain comment of the source stays in all cases; a plain comment
  // of the encoder stays in none.
  const std::vector<Case> cases = {
      {"optimize result: the old mark is replaced by the new one", kOptimizeResult,
       kSoi + source_metadata + s.plain_comment + s.new_mark + encoded_rest},
      {"converted HEIC: both source comments, no encoder comment", kConvertedHeic,
       kSoi + source_metadata + s.plain_comment + s.old_mark + encoded_rest},
      {"dropping source marks alone",
       {false, 0, 0, true, false},
       kSoi + source_metadata + s.plain_comment + encoded_rest},
      {"keeping encoder marks drops the source's",
       {false, 0, 0, false, true},
       kSoi + source_metadata + s.plain_comment + s.new_mark + encoded_rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transplanted(s.source, s.encoded, c.options), c.expected);
  }
}

// A multi-picture segment points at further images behind the first one. Those are not carried
// over, so a copied segment would point at bytes that are not there.
TEST(TransplantMetadata, LeavesOutMultiPictureSegments) {
  const Sample s;
  const Bytes second_image = tiny_jpeg();
  const Bytes source = kSoi + s.exif + mpf_segment() + dqt() + sof0(64, 48) + sos() + coded_tail() + second_image;
  const Bytes encoded = tiny_jpeg();
  const Bytes expected = kSoi + s.exif + dqt() + sof0(64, 48) + dht() + sos() + coded_tail();
  EXPECT_EQ(transplanted(source, encoded, kConvertedHeic), expected);
  EXPECT_EQ(transplanted(source, encoded, kOptimizeResult), expected);

  // Another APP2 that merely starts alike is kept.
  const Bytes lookalike = segment(0xE2, bytes("MPFX"));
  // Only the fourth byte differs from the real signature, which has a NUL where this has 'X'. The
  // expected file skips two bytes of encoded, its start marker, since the output already begins
  // with one.
  EXPECT_EQ(transplanted(kSoi + lookalike, encoded, kConvertedHeic),
            kSoi + lookalike + Bytes(encoded.begin() + 2, encoded.end()));
}

TEST(TransplantMetadata, CopiesASegmentAfterFillBytesWithOneMarkerByte) {
  const Bytes comment = com("kept");
  // The comment's own 0xFF is the last of the four in a row. Copying starts there, so the three
  // before it and the two behind the comment are lost.
  const Bytes source = kSoi + Bytes{0xFF, 0xFF, 0xFF} + comment + Bytes{0xFF, 0xFF} + kEoi;
  const Bytes encoded = tiny_jpeg();
  EXPECT_EQ(transplanted(source, encoded, kConvertedHeic), kSoi + comment + Bytes(encoded.begin() + 2, encoded.end()));
}

// The source only gives metadata, so it need not reach a scan. In the last case the second segment
// claims 256 bytes but the data ends after three of them; it is left out and the comment before it
// is still copied.
TEST(TransplantMetadata, TakesSourcesThatEndAnywhere) {
  const Bytes comment = com("kept");
  const Bytes encoded = tiny_jpeg();
  const Bytes body(encoded.begin() + 2, encoded.end());
  const std::vector<std::pair<std::string, Bytes>> sources = {
      {"header only", kSoi + comment},
      {"end marker before any scan", kSoi + comment + kEoi},
      {"cut inside a later segment", kSoi + comment + Bytes{0xFF, 0xE1, 0x01, 0x00, 'E'}},
  };
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    EXPECT_EQ(transplanted(source, encoded, kConvertedHeic), kSoi + comment + body);
  }
}

TEST(TransplantMetadata, FailsWithTheWalksTextOrAnIncompleteEncodedHeader) {
  const Bytes good = tiny_jpeg();
  // Errors of the walk come through unchanged and do not say which input they mean. The 71 is the
  // 2-byte start marker plus a 69-byte table segment: 2 marker, 2 length, 1 table number and 64
  // values. Unlike a source, an encoded file that ends before its scan is refused, because no
  // picture would follow.
  const std::vector<std::tuple<std::string, Bytes, Bytes, std::string>> cases = {
      {"source not a JPEG", {0x89, 'P', 'N', 'G'}, good, "not a JPEG"},
      {"source bad length", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, good, "bad length at 3"},
      {"encoded not a JPEG", good, {0xFF, 0xD8}, "not a JPEG"},
      {"encoded bad marker", good, kSoi + dqt() + Bytes{0x00}, "bad marker at 71"},
      {"encoded ends before any scan", good, kSoi + dqt() + sof0(8, 8) + kEoi, "encoded JPEG header incomplete"},
      {"encoded cut inside its header", good, kSoi + dqt() + sof0(8, 8), "encoded JPEG header incomplete"},
  };
  for (const auto& [name, source, encoded, text] : cases) {
    SCOPED_TRACE(name);
    const OrErrorText<Bytes> out = transplant_metadata(source, encoded, kOptimizeResult);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), text);
  }
}

// A cancelled job stops at the next source segment; a token not set changes
// nothing.
TEST(TransplantMetadata, StopsWhenTheJobsTokenIsSet) {
  const Sample sample;
  CancelToken token;
  TransplantOptions options = kOptimizeResult;
  // Held by pointer, so setting the token later still reaches the second call through the same
  // options.
  options.cancel = &token;
  EXPECT_EQ(transplanted(sample.source, sample.encoded, options),
            transplanted(sample.source, sample.encoded, kOptimizeResult));
  token.set();
  const OrErrorText<Bytes> out = transplant_metadata(sample.source, sample.encoded, options);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), kCancelledTransplant);
}

// The watermark road keeps only the source's header once the core has
// decoded the picture: everything the output takes from the source must lie
// in it, whatever follows the first scan.
TEST(TransplantMetadata, ReadsTheSourceOnlyUpToItsFirstScanHeader) {
  const Sample s;
  // Carries another orientation, 3, and a comment of its own; either one in the results would mean
  // that bytes past the first scan header were read.
  const Bytes trailing_image = tiny_jpeg(exif_app1(true, {{0x0112, kShort, 1, 3}}) + com("second picture"));
  const Bytes source = s.source + Bytes{0x07} + dht() + sos() + coded_tail() + trailing_image;
  const std::optional<std::size_t> length = header_length(source);
  ASSERT_TRUE(length);
  // Cut right after the first scan header, so no coded data is left at all.
  const Bytes header(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(*length));
  TransplantOptions marked{true, 2016, 1512, true, true};
  marked.replace_thumbnail = true;
  for (const TransplantOptions& options : {kOptimizeResult, kConvertedHeic, marked})
    EXPECT_EQ(transplanted(header, s.encoded, options), transplanted(source, s.encoded, options));
  EXPECT_EQ(exif_orientation(header), exif_orientation(source));
  // Comparing the two results alone would also pass if both were wrong in the same way, so the
  // values themselves are checked: 6 from the first Exif segment, and the two ICC chunks joined in
  // order.
  EXPECT_EQ(exif_orientation(header), 6u);
  EXPECT_EQ(collect_icc_profile(header), collect_icc_profile(source));
  EXPECT_EQ(collect_icc_profile(header), bytes("firstsecond"));
}

// width and height go into the first Exif directory, pixel_x and pixel_y into the second one, so a
// patch has to follow both.
struct SizeTags {
  TiffEntry width, height, pixel_x, pixel_y;
};

// The other entries are the same before and after a patch, so comparing whole segments also proves
// that the patch leaves them alone.
Bytes exif_with_sizes(bool le, const SizeTags& t) {
  return exif_app1(le, {{0x010F, 2, 6, 0x1234}, t.width, t.height, {0x0112, kShort, 1, 1}},
                   std::vector<TiffEntry>{{0x9000, 7, 4, 0x30323331}, t.pixel_x, t.pixel_y});
}

TEST(TransplantMetadata, PatchesTheExifSizeWhenAsked) {
  struct Case {
    std::string name;
    bool little_endian;
    std::uint32_t width, height;
    SizeTags before, after;
  };
  // An entry is patched only if its type is SHORT or LONG, its count is 1 and the new value fits.
  // Entries are judged one by one: with 70000 x 500 the SHORT widths keep 4032, as 65535 is their
  // limit, while both heights become 500.
  const std::vector<Case> cases = {
      {"SHORT and LONG tags, big-endian",
       false,
       2016,
       1512,
       {{0x0100, kShort, 1, 4032}, {0x0101, kLong, 1, 3024}, {0xA002, kShort, 1, 4032}, {0xA003, kLong, 1, 3024}},
       {{0x0100, kShort, 1, 2016}, {0x0101, kLong, 1, 1512}, {0xA002, kShort, 1, 2016}, {0xA003, kLong, 1, 1512}}},
      {"little-endian",
       true,
       640,
       480,
       {{0x0100, kLong, 1, 4032}, {0x0101, kShort, 1, 3024}, {0xA002, kLong, 1, 4032}, {0xA003, kShort, 1, 3024}},
       {{0x0100, kLong, 1, 640}, {0x0101, kShort, 1, 480}, {0xA002, kLong, 1, 640}, {0xA003, kShort, 1, 480}}},
      {"a width over 65535 does not fit a SHORT",
       false,
       70000,
       500,
       {{0x0100, kShort, 1, 4032}, {0x0101, kShort, 1, 3024}, {0xA002, kShort, 1, 4032}, {0xA003, kLong, 1, 3024}},
       {{0x0100, kShort, 1, 4032}, {0x0101, kShort, 1, 500}, {0xA002, kShort, 1, 4032}, {0xA003, kLong, 1, 500}}},
      {"other types and counts stay",
       false,
       10,
       20,
       {{0x0100, 5, 1, 4032}, {0x0101, kShort, 2, 3024}, {0xA002, 9, 1, 4032}, {0xA003, kLong, 3, 3024}},
       {{0x0100, 5, 1, 4032}, {0x0101, kShort, 2, 3024}, {0xA002, 9, 1, 4032}, {0xA003, kLong, 3, 3024}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = exif_with_sizes(c.little_endian, c.before);
    const Bytes after = exif_with_sizes(c.little_endian, c.after);
    const Bytes encoded = tiny_jpeg({}, c.width, c.height);
    const Bytes body(encoded.begin() + 2, encoded.end());
    const TransplantOptions patch{true, c.width, c.height, true, true};
    EXPECT_EQ(transplanted(kSoi + before, encoded, patch), kSoi + after + body);
    // The same input without the patch option must keep the old numbers, although the encoded
    // picture has another size.
    EXPECT_EQ(transplanted(kSoi + before, encoded, kOptimizeResult), kSoi + before + body) << "no patch asked";
  }
}

// The first entry holds two values and is passed over, the second becomes 99, and the third, a
// repeat of the tag, keeps 4032. The height 77 shows up nowhere: a missing tag is not added.
TEST(TransplantMetadata, PatchesOnlyTheFirstSingleValuedEntryOfEachTag) {
  const Bytes before = exif_app1(
      true, {}, std::vector<TiffEntry>{{0xA002, kLong, 2, 1}, {0xA002, kLong, 1, 4032}, {0xA002, kLong, 1, 4032}});
  const Bytes after = exif_app1(
      true, {}, std::vector<TiffEntry>{{0xA002, kLong, 2, 1}, {0xA002, kLong, 1, 99}, {0xA002, kLong, 1, 4032}});
  const Bytes encoded = tiny_jpeg();
  EXPECT_EQ(transplanted(kSoi + before, encoded, {true, 99, 77, false, false}),
            kSoi + after + Bytes(encoded.begin() + 2, encoded.end()));
}

// An Exif directory that claims more entries than its segment holds must not
// be read on into the next segment, whose bytes here look like a height
// entry: a patch there would corrupt a segment that is not Exif at all.
TEST(TransplantMetadata, NeverPatchesPastTheExifSegment) {
  Bytes exif = exif_app1(false, {{0x0100, kLong, 1, 4032}});
  exif.resize(exif.size() - 4);  // drop the next-directory offset
  // The length must shrink with the data or the segment would swallow the next marker. It counts
  // all but the two marker bytes: 36 - 4 = 32 bytes are left, so 30, which fits the low byte.
  exif[3] = static_cast<std::uint8_t>(exif.size() - 2);
  // Low byte of the big-endian entry count, behind 4 bytes of marker and length, 6 of Exif
  // signature and 8 of TIFF header.
  exif[19] = 3;  // one entry stored, three claimed
  // Entry 2 would be FF E3, the length and 8 payload bytes; entry 3 the next 12.
  const Bytes neighbour = segment(0xE3, Bytes(8, 0) + tiff_entry({0x0101, kLong, 1, 3024}, false));
  const Bytes encoded = tiny_jpeg();
  // The one entry that is really stored keeps 4032 as well, although width 10 was asked: a
  // directory that overruns its segment is not patched at all.
  EXPECT_EQ(transplanted(kSoi + exif + neighbour, encoded, {true, 10, 20, true, true}),
            kSoi + exif + neighbour + Bytes(encoded.begin() + 2, encoded.end()));
}

TEST(TransplantMetadata, LeavesAnAppOneThatIsNotExifAsItIs) {
  const Sample s;
  const Bytes encoded = tiny_jpeg();
  // The patch is switched on here, so it has to look at the payload's signature and not just at
  // the marker.
  EXPECT_EQ(transplanted(kSoi + s.xmp, encoded, {true, 1, 1, false, false}),
            kSoi + s.xmp + Bytes(encoded.begin() + 2, encoded.end()));
}

}  // namespace
}  // namespace kestrova
