// copyXattrs on real files with small limits put in place of 1 MiB per value
// and 16 MiB per call, which Linux's 64 KiB cap on a value never reaches.
#include "addons/fileaux/xattr_copy.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "addons/fileaux/tests/temp_folder.h"

namespace kestrova::fileaux {
namespace {

// A value of 100 bytes just fits the first limit, and ten such values use up the second, the total
// for one call.
constexpr XattrLimits kSmallLimits{100, 1000};

// A failed ASSERT ends only this helper and not the test that called it, so the test runs on and
// its own checks may then fail too.
void set(const std::string& path, const std::string& name, const std::string& value) {
  ASSERT_EQ(::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name << ": " << errno;
}

// With no buffer the call answers the value's length. An empty value answers 0 and still counts as
// present; only -1 means it could not be found or read.
bool has(const std::string& path, const std::string& name) {
  return ::getxattr(path.c_str(), name.c_str(), nullptr, 0) >= 0;
}

class XattrCopy : public ::testing::Test {
 protected:
  TempFolder dir_;
  std::string src_ = dir_.file("src.jpg");
  std::string dst_ = dir_.file("dst.jpg");
};

TEST_F(XattrCopy, AValueOverTheLimitIsLeftOutAndTheRestStillCopied) {
  set(src_, "user.at-limit", std::string(100, 'a'));
  set(src_, "user.over-limit", std::string(101, 'b'));
  set(src_, "user.small", "c");
  set(src_, "user.empty", "");
  // 100 bytes equal the limit and pass, 101 do not, and the values of 1 and 0 bytes fit: three
  // written, 101 bytes in total.
  IoResult<std::uint32_t> count = copy_xattrs(src_, dst_, kSmallLimits);
  ASSERT_TRUE(count.ok()) << count.failure().message();
  EXPECT_EQ(count.value(), 3u);
  EXPECT_TRUE(has(dst_, "user.at-limit"));
  EXPECT_FALSE(has(dst_, "user.over-limit"));
  EXPECT_TRUE(has(dst_, "user.small"));
  EXPECT_EQ(::getxattr(dst_.c_str(), "user.empty", nullptr, 0), 0);
}

TEST_F(XattrCopy, OneCallWritesNoMoreThanTheTotalLimit) {
  // Ten values come to exactly 1000 bytes and the eleventh would make 1100. Which one is left out
  // depends on the order the file system lists them in, so only the count is checked.
  for (int i = 0; i < 11; ++i) set(src_, "user.value" + std::to_string(i), std::string(100, 'v'));
  IoResult<std::uint32_t> count = copy_xattrs(src_, dst_, kSmallLimits);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count.value(), 10u);
}

// The bytes FF and FE never occur in UTF-8, while C3 A9 is a well-formed pair.
TEST_F(XattrCopy, ANameThatIsNotUtf8IsLeftOut) {
  set(src_, "user.\xff\xfe", "x");
  set(src_, "user.caf\xc3\xa9", "y");
  IoResult<std::uint32_t> count = copy_xattrs(src_, dst_);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count.value(), 1u);
  EXPECT_TRUE(has(dst_, "user.caf\xc3\xa9"));
}

TEST_F(XattrCopy, AValueOnTheDestinationIsReplaced) {
  set(src_, "user.rating", "5");
  set(dst_, "user.rating", "old value");
  ASSERT_TRUE(copy_xattrs(src_, dst_).ok());
  char value[16] = {};
  // The length 1 shows that nothing of the longer old value remains. Attribute values carry no
  // terminator, so the zeroed buffer supplies the one EXPECT_STREQ needs.
  EXPECT_EQ(::getxattr(dst_.c_str(), "user.rating", value, sizeof value), 1);
  EXPECT_STREQ(value, "5");
}

// A prefix without a final dot also takes longer names, as with com.apple.decmpfsX. One that ends
// in a dot does not match the bare family name, so com.apple.system is copied.
TEST(XattrNames, SkippedFamiliesMatchTheirWholePrefixCaseSensitively) {
  struct Case {
    const char* name;
    bool skipped;
  };
  const Case cases[] = {
      {"com.apple.quarantine", true},
      {"com.apple.quarantine.more", true},
      {"com.apple.provenance", true},
      {"com.apple.decmpfs", true},
      {"com.apple.decmpfsX", true},
      {"com.apple.ResourceFork", true},
      {"com.apple.rootless", true},
      {"com.apple.system.Security", true},
      {"com.apple.systemX", false},
      {"com.apple.system", false},
      {"Com.apple.quarantine", false},
      {"user.com.apple.quarantine", false},
      {"security.capability", true},
      {"security.selinux", true},
      {"system.posix_acl_access", true},
      {"trusted.overlay.opaque", true},
      {"securityx", false},
      {"user.rating", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_skipped_xattr(c.name), c.skipped) << c.name;
}

}  // namespace
}  // namespace kestrova::fileaux
