// Linux's ACLs through libacl, checked with setfacl and getfacl: a copy
// carries the named entries and the mask and leaves the destination's own
// owner, group and other bits; emptying never widens anyone's access.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "addons/fileaux/acl_copy.h"
#include "addons/fileaux/tests/run_command.h"
#include "addons/fileaux/tests/temp_folder.h"

namespace kestrova::fileaux {
namespace {

WrittenFile identity_of(const std::string& path) {
  struct stat s {};
  ::stat(path.c_str(), &s);
  return {static_cast<std::uint64_t>(s.st_ino), static_cast<std::uint64_t>(s.st_dev)};
}

std::string acl_text(const std::string& path) { return run_command("getfacl -c -n -p " + path); }

class LinuxAcls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_command("setfacl -m u:65534:r " + src_) != "")
      GTEST_SKIP() << "this file system takes no ACLs";
  }
  TempFolder dir_;
  std::string src_ = dir_.file("src.jpg");
  std::string dst_ = dir_.file("dst.jpg");
};

TEST_F(LinuxAcls, ACopyTakesTheNamedEntriesAndKeepsTheDestinationsOwnBits) {
  ASSERT_EQ(run_command("chmod 754 " + src_ + " && setfacl -m u:65534:r,g:4:rw " + src_), "");
  ASSERT_EQ(run_command("chmod 600 " + dst_ + " && setfacl -m u:1:rwx " + dst_), "");
  IoResult<CopyAclResult> result = copy_acl(system_acls(), src_, dst_, identity_of(dst_));
  ASSERT_TRUE(result.ok()) << result.failure().message();
  EXPECT_TRUE(result.value().had);
  EXPECT_TRUE(result.value().is_protected);
  EXPECT_TRUE(result.value().copied);
  EXPECT_FALSE(result.value().unreadable);
  EXPECT_FALSE(result.value().blocks_removal);
  EXPECT_EQ(acl_text(dst_),
            "user::rw-\nuser:65534:r--\ngroup::---\ngroup:4:rw-\nmask::rw-\nother::---\n\n");
}

TEST_F(LinuxAcls, ASourceWithoutAnAclLeavesTheDestinationsAcl) {
  const std::string plain = dir_.file("plain.jpg");
  ASSERT_EQ(run_command("setfacl -m u:1:rwx " + dst_), "");
  const std::string before = acl_text(dst_);
  IoResult<CopyAclResult> result = copy_acl(system_acls(), plain, dst_, identity_of(dst_));
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value().had);
  EXPECT_FALSE(result.value().copied);
  EXPECT_EQ(acl_text(dst_), before);
}

TEST_F(LinuxAcls, EmptyingKeepsTheGroupWithinWhatTheMaskAllowed) {
  ASSERT_EQ(run_command("chmod 664 " + dst_ + " && setfacl -m u:65534:rw,g::rw,m::r " + dst_), "");
  const int fd = ::open(dst_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(system_acls().clear(fd), 0);
  EXPECT_EQ(acl_extended_fd(fd), 0);
  ::close(fd);
  EXPECT_EQ(acl_text(dst_), "user::rw-\ngroup::r--\nother::r--\n\n");
}

}  // namespace
}  // namespace kestrova::fileaux
