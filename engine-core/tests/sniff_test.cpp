/*
 * Checks how a picture's format is told from its leading bytes, first on byte strings built in
 * memory for sniff_format, then on real files given to sniff_input. Small builders assemble the
 * input, and tables of named cases pair it with the wanted answer. sniff_format names a format or
 * says it recognised none; sniff_input reduces that to whether the file is HEIC, or returns an
 * error when the file is not admitted. The file tests work in a temporary directory made anew for
 * each test.
 */
#include "engine-core/sniff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace kestrova {

// GoogleTest finds this by argument-dependent lookup, so it belongs in the namespace of
// SniffedFormat itself; inside the unnamed namespace below it would be missed and failures would
// print raw bytes.
void PrintTo(const SniffedFormat& f, std::ostream* os) {
  switch (f.kind) {
    case FormatKind::jpeg: *os << "jpeg"; break;
    case FormatKind::heic: *os << "heic"; break;
    case FormatKind::other: *os << "other " << f.type_name; break;
    case FormatKind::not_recognised: *os << "not recognised"; break;
  }
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// A literal passed here ends at its first zero byte, so signatures that contain zeros are written
// as byte lists or joined from big_endian instead.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Most significant byte first, as box sizes are stored: 24 becomes 00 00 00 18.
Bytes big_endian(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// An ftyp box header: size, "ftyp", major brand, minor version 0, then the
// compatible brands. The size is given apart so that it can lie.
Bytes ftyp(std::uint32_t box_size, std::string_view major, const std::vector<std::string_view>& compatible = {}) {
  // Four fields of four bytes make a 16-byte header, so compatible brand i starts at 16 + 4 * i.
  // An honest size for two brands is therefore 16 + 2 * 4 = 24.
  Bytes b = big_endian(box_size) + bytes("ftyp") + bytes(major) + big_endian(0);
  for (std::string_view brand : compatible) b = b + bytes(brand);
  return b;
}

// Works both ways: a smaller size cuts the input in the middle of a field, a larger one pads it
// with the filler.
Bytes resized(Bytes b, std::size_t size, std::uint8_t filler = 0) {
  b.resize(size, filler);
  return b;
}

const SniffedFormat kJpeg{FormatKind::jpeg, {}};
const SniffedFormat kHeic{FormatKind::heic, {}};
const SniffedFormat kUnknown{FormatKind::not_recognised, {}};
SniffedFormat other(std::string_view name) { return {FormatKind::other, name}; }

struct SniffCase {
  std::string name;
  Bytes head;
  SniffedFormat expected;
};

// Pairs of cases pin the shortest prefix that is enough: three bytes for JPEG, six for GIF, eight
// for PNG, twelve for WebP. The WebP case claims a RIFF size of 100 but supplies twelve bytes, so
// the size field must not be held against the data.
TEST(SniffFormat, RecognisesByLeadingBytes) {
  const std::vector<SniffCase> cases = {
      {"empty", {}, kUnknown},
      {"one byte", {0xFF}, kUnknown},
      {"one byte of a bmp", {0x42}, kUnknown},
      {"jpeg start alone", {0xFF, 0xD8, 0xFF}, kJpeg},
      {"jpeg cut after its header", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x'}, kJpeg},
      {"two jpeg bytes", {0xFF, 0xD8}, kUnknown},
      {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, other("png")},
      {"png cut short", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, kUnknown},
      {"gif87a", bytes("GIF87a"), other("gif")},
      {"gif89a", bytes("GIF89a") + Bytes{1, 0, 1, 0}, other("gif")},
      {"gif needs six bytes", bytes("GIF8"), kUnknown},
      {"gif of another version", bytes("GIF88a"), kUnknown},
      {"tiff big-endian", {'M', 'M', 0x00, 0x2A}, other("tiff")},
      {"tiff little-endian", {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}, other("tiff")},
      {"tiff byte order mixed", {'I', 'I', 0x00, 0x2A}, kUnknown},
      {"webp", bytes("RIFF") + big_endian(100) + bytes("WEBP"), other("webp")},
      {"riff of another kind", bytes("RIFF") + big_endian(100) + bytes("WAVE"), kUnknown},
      {"webp cut before its kind", bytes("RIFF") + big_endian(100) + bytes("WEB"), kUnknown},
      {"bmp signature alone", {0x42, 0x4D}, other("bmp")},
      {"pdf", bytes("%PDF-1.7"), other("pdf")},
      {"pdf without its dash", bytes("%PDF"), kUnknown},
      {"text", bytes("hello, world"), kUnknown},
  };
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_format(c.head), c.expected);
  }
}

TEST(SniffFormat, EveryHevcMajorBrandIsHeic) {
  for (std::string_view brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs"}) {
    SCOPED_TRACE(brand);
    // The brand as major brand with no compatible list, so it has to be enough by itself.
    EXPECT_EQ(sniff_format(ftyp(16, brand)), kHeic);
    // The same brand in second place behind miaf, at offset 20, so the scan has to go on past a
    // brand that decides nothing.
    EXPECT_EQ(sniff_format(ftyp(24, "mif1", {"miaf", brand})), kHeic);
  }
}

TEST(SniffFormat, TellsImageContainersByTheirBrands) {
  // The major brand comes first: isom stays unrecognised even though it lists heic, while mif1 and
  // msf1 leave the answer to their compatible brands. There avif or avis beats heic in either
  // order, so a scan may not stop at the first HEVC brand it meets.
  const std::vector<SniffCase> cases = {
      {"major brand without minor version", resized(ftyp(16, "heic"), 12), kHeic},
      {"ftyp cut inside the major brand", resized(ftyp(16, "heic"), 11), kUnknown},
      {"avif major brand", ftyp(24, "avif", {"mif1", "miaf"}), other("avif")},
      {"avis major brand", ftyp(24, "avis", {"msf1", "miaf"}), other("avif")},
      {"mp4 major brand", ftyp(24, "isom", {"heic", "mp41"}), kUnknown},
      {"quicktime major brand", ftyp(20, "qt  ", {"qt  "}), kUnknown},
      {"mif1 listing heic", ftyp(24, "mif1", {"mif1", "heic"}), kHeic},
      {"msf1 listing hevc", ftyp(24, "msf1", {"msf1", "hevc"}), kHeic},
      {"mif1 listing heic and avif", ftyp(28, "mif1", {"mif1", "heic", "avif"}), other("avif")},
      {"mif1 listing avis before heic", ftyp(28, "mif1", {"avis", "heic"}), other("avif")},
      {"mif1 listing no codec", ftyp(24, "mif1", {"mif1", "miaf"}), kUnknown},
      {"mif1 without compatible brands", ftyp(16, "mif1"), kUnknown},
      {"mif1 brand cut short", resized(ftyp(20, "mif1"), 19, 'h'), kUnknown},
      {"brand field is case-sensitive", ftyp(16, "HEIC"), kUnknown},
      {"ftyp not at offset 4", bytes("xxxxxftypheic") + big_endian(0), kUnknown},
  };
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_format(c.head), c.expected);
  }
}

// The box size bounds the compatible-brand scan only when it is plausible:
// at least the 16-byte header and no longer than the data at hand.
TEST(SniffFormat, CompatibleBrandScanStopsAtATrustedBoxSize) {
  const auto brand_at = [](std::uint32_t box_size, std::size_t offset, std::string_view brand,
                           std::size_t length = 64) {
    Bytes b = resized(ftyp(box_size, "mif1"), length, ' ');
    std::copy(brand.begin(), brand.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    return b;
  };
  // Brands are read in four-byte slots from offset 16, and a slot counts only if it ends within
  // the limit. Size 1000 exceeds the 64 bytes given, so the limit is 64 and the slot at 60 is
  // still read. Size 24 allows slots 16 and 20. Size 23 allows only 16, as the slot at 20 would
  // end at 24.
  const std::vector<SniffCase> cases = {
      {"size 12 is too small: scan all 64 bytes", brand_at(12, 60, "heic"), kHeic},
      {"size 0: scan all", brand_at(0, 60, "heic"), kHeic},
      {"size past the data: scan all", brand_at(1000, 60, "heic"), kHeic},
      {"size 24 reads offset 16", brand_at(24, 16, "heic"), kHeic},
      {"size 24 reads offset 20", brand_at(24, 20, "heic"), kHeic},
      {"size 24 stops before offset 24", brand_at(24, 24, "heic"), kUnknown},
      {"avif past the box is not seen", brand_at(24, 24, "avif"), kUnknown},
      {"size 20 reads one brand", brand_at(20, 16, "hevx"), kHeic},
      {"size 16 leaves nothing to read", brand_at(16, 16, "heic"), kUnknown},
      {"size 23 leaves no whole second brand", brand_at(23, 20, "heic"), kUnknown},
      {"a brand cut by the data's end", brand_at(0, 18, "heic", 21), kUnknown},
      {"heic with avif beyond the box", [&] {
         // The avif at offset 24 is the first slot outside the box. Since avif outranks heic, a
         // scan that ran one slot too far would change the answer.
         Bytes b = brand_at(24, 20, "heic");
         std::copy_n("avif", 4, b.begin() + 24);
         return b;
       }(),
       kHeic},
  };
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_format(c.head), c.expected);
  }
}

class SniffInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable string, and pattern holds the
    // real directory name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "sniff-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << errno;
    dir_ = pattern;
  }
  // remove_all deletes a symlink as a link and does not follow it, which matters for the test that
  // leaves one here.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const Bytes& content) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before its path reaches sniff_input.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(SniffInput, AnswersWhetherTheFileIsHeic) {
  EXPECT_TRUE(*sniff_input(write("a.heic", resized(ftyp(24, "mif1", {"mif1", "heic"}), 4096))));
  EXPECT_FALSE(*sniff_input(write("a.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10})));
  EXPECT_FALSE(*sniff_input(write("a.avif", ftyp(28, "mif1", {"mif1", "heic", "avif"}))));
  // An empty file is a valid input with the answer false, not an error.
  EXPECT_FALSE(*sniff_input(write("empty", {})));
  // A short file is sniffed from what it has.
  EXPECT_TRUE(*sniff_input(write("short", ftyp(20, "heix"))));
}

// A brand beyond the first 64 bytes is never read, even when the box size
// says the scan should reach it.
TEST_F(SniffInput, LooksOnlyAtTheFirst64Bytes) {
  // 16 header bytes and 48 blanks fill the first 64 bytes, so heic lies at 64 to 67, just inside
  // the claimed box size of 68.
  Bytes head = resized(ftyp(68, "mif1"), 64, ' ') + bytes("heic");
  // Shows that the brand is found when all 68 bytes are given, so the false answer below can only
  // come from how much of the file is read.
  ASSERT_EQ(sniff_format(head), kHeic);
  EXPECT_FALSE(*sniff_input(write("late-brand", head)));
  std::copy_n("heis", 4, head.begin() + 60);
  EXPECT_TRUE(*sniff_input(write("brand-at-60", head)));
}

// A file that cannot be admitted must give an error and not the answer false. The messages are
// compared whole, so a change of wording has to be made here too.
TEST_F(SniffInput, PassesAdmissionFailuresOn) {
  const Expected<bool> missing = sniff_input((dir_ / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "read failed: NotFound");

  // The target is a proper HEIC header, so following the link would give true; the refusal has to
  // come from the link itself.
  const std::string target = write("target", ftyp(16, "heic"));
  std::filesystem::create_symlink(target, dir_ / "link");
  const Expected<bool> link = sniff_input((dir_ / "link").string());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message, "input refused: symlink");

  const Expected<bool> folder = sniff_input(dir_.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "input refused: not a regular file");
}

}  // namespace
}  // namespace kestrova
