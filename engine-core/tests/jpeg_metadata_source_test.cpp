/*
 * Checks the reading of a metadata source file, which has to be a regular file, within a size cap,
 * and start like a JPEG. Every test writes its files into a temporary directory that the fixture
 * makes and removes. Accepted files must come back byte for byte, and refused ones must give the
 * right error. Failures to open the path at all are expected to keep their own message and
 * details.
 */
#include "engine-core/jpeg/metadata_source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class MetadataSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
    // afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "metadata-source-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // `head`, then zeros up to `size` without writing them.
  std::string write(const std::string& name, const Bytes& head, std::uint64_t size) {
    const std::string p = (dir_ / name).string();
    // O_TRUNC matters because the refusal test writes the same name for each case: nothing of the
    // previous, perhaps much larger, file may remain.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // `size` must not be smaller than `head`, or the end of `head` is cut off again.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
    ::close(fd);
    return p;
  }

  fs::path dir_;
};

std::size_t open_descriptor_count() {
  // Walking the directory opens a descriptor of its own. It is counted on each call, so comparing
  // two counts is still exact. This needs Linux's /proc.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// SOI and an empty comment segment, whose length 2 covers only the length field. There is no EOI,
// so a bare header must be enough.
const Bytes kHeader{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02};

TEST_F(MetadataSource, AcceptsAJpegHeaderUpToTheCap) {
  const Expected<Bytes> header_only = read_metadata_source(write("header.jpg", kHeader, kHeader.size()));
  ASSERT_TRUE(header_only) << header_only.error().message;
  EXPECT_EQ(*header_only, kHeader);

  const Expected<Bytes> at_cap = read_metadata_source(write("cap.jpg", kHeader, kMetadataSourceLimit));
  ASSERT_TRUE(at_cap) << at_cap.error().message;
  EXPECT_EQ(at_cap->size(), kMetadataSourceLimit);
  EXPECT_TRUE(std::equal(kHeader.begin(), kHeader.end(), at_cap->begin()));

  // Four bytes are the least that is accepted, and the two after SOI need not form a marker.
  const Expected<Bytes> shortest = read_metadata_source(write("four.jpg", {0xFF, 0xD8, 0x00, 0x00}, 4));
  ASSERT_TRUE(shortest) << shortest.error().message;
  EXPECT_EQ(shortest->size(), 4u);
}

TEST_F(MetadataSource, RefusesOversizedAndNonJpegFilesWithoutLeakingTheDescriptor) {
  struct Case {
    std::string name;
    Bytes head;
    std::uint64_t size;
    std::string message;
  };
  // Both limits are tested from the refused side: one byte over the cap here, where the test above
  // accepts the cap itself, and three bytes, where it accepts four.
  const std::vector<Case> cases = {
      {"one byte over the cap", kHeader, kMetadataSourceLimit + 1, "metadata source too large"},
      {"three bytes", {0xFF, 0xD8, 0xFF}, 3, "metadata source is not a JPEG header"},
      {"empty", {}, 0, "metadata source is not a JPEG header"},
      {"a PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 8, "metadata source is not a JPEG header"},
      {"FF D9 start", {0xFF, 0xD9, 0xFF, 0xD8}, 4, "metadata source is not a JPEG header"},
  };
  const std::size_t descriptors = open_descriptor_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<Bytes> read = read_metadata_source(write("source.jpg", c.head, c.size));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
    EXPECT_EQ(read.error().kind, ErrorKind::io);
    EXPECT_EQ(read.error().scope, ErrorScope::file);
    // These refusals come from the file's size or first bytes and not from a failed system call,
    // so there is no errno name to report.
    EXPECT_FALSE(read.error().errno_name);
    EXPECT_FALSE(read.error().detail);
    EXPECT_FALSE(read.error().core_code);
  }
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST_F(MetadataSource, PassesAdmissionFailuresOn) {
  const std::string real = write("real.jpg", kHeader, kHeader.size());
  // The link leads to a file that would be accepted, so the refusal can only be due to the link
  // itself.
  fs::create_symlink(real, dir_ / "link.jpg");

  const Expected<Bytes> link = read_metadata_source((dir_ / "link.jpg").string());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message, "input refused: symlink");
  EXPECT_EQ(link.error().detail, "inputRefused");

  const Expected<Bytes> missing = read_metadata_source((dir_ / "missing.jpg").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "read failed: NotFound");
  EXPECT_EQ(missing.error().errno_name, "ENOENT");

  const Expected<Bytes> folder = read_metadata_source(dir_.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "input refused: not a regular file");
}

}  // namespace
}  // namespace kestrova
