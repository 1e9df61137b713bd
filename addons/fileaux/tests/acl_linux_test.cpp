// Linux's ACLs through libacl, checked with setfacl and getfacl: a copy
// makes the destination's access ACL the source's, entry for entry, owning
// group and mask included, so nobody reaches the copy who could not reach
// the source; emptying never widens anyone's access.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "addons/fileaux/acl_copy.h"
#include "addons/fileaux/tests/child_process.h"
#include "addons/fileaux/tests/run_command.h"
#include "addons/fileaux/tests/temp_folder.h"
#include "addons/fileaux/tests/written_file_identity.h"

namespace kestrova::fileaux {
namespace {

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

TEST_F(LinuxAcls, ACopyTakesTheWholeAccessAclAndWithItTheModeBits) {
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
            "user::rwx\nuser:65534:r--\ngroup::r--\ngroup:4:rw-\nmask::rw-\nother::r--\n\n");
  EXPECT_EQ(acl_text(dst_), acl_text(src_));
  EXPECT_EQ(run_command("stat -c %a " + dst_), "764\n");
}

// The finding that started this: with a mask, the owning group's entry lives
// only in the ACL, and a copy that kept the destination's group bits let the
// owning group read a copy of a photo it could not read. Sources and
// destinations live in folders with default entries of their own, so both
// files start out with inherited ACLs that differ.
TEST_F(LinuxAcls, EveryKindOfAclArrivesEntryForEntry) {
  struct Case {
    const char* name;   // also the files' name
    const char* setup;  // {} stands for the source's path
  };
  const Case cases[] = {
      {"owning-group-shut-out", "chmod 640 {} && setfacl -m g::---,g:daemon:rw-,m::rw- {}"},
      {"named-entries-only", "chmod 600 {} && setfacl -m u:65534:r,g:4:rw {}"},
      {"inherited-from-the-folders-defaults", "true"},
  };
  ASSERT_EQ(run_command("mkdir " + dir_.path("from") + " " + dir_.path("to") +
                        " && setfacl -d -m u:65534:rw,g:daemon:r,g::-,o::- " + dir_.path("from") +
                        " && setfacl -d -m u:1:rwx,g::rwx " + dir_.path("to")),
            "");
  for (const Case& c : cases) {
    const std::string src = dir_.path("from/" + std::string(c.name));
    const std::string dst = dir_.path("to/" + std::string(c.name));
    ASSERT_EQ(run_command("umask 022; echo photo > " + src + " && echo photo > " + dst), "");
    std::string setup = c.setup;
    for (std::size_t at; (at = setup.find("{}")) != std::string::npos;) setup.replace(at, 2, src);
    ASSERT_EQ(run_command(setup), "") << c.name;
    ASSERT_NE(acl_text(src), acl_text(dst)) << c.name;

    IoResult<CopyAclResult> result = copy_acl(system_acls(), src, dst, identity_of(dst));
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.failure().message();
    EXPECT_TRUE(result.value().copied) << c.name;
    EXPECT_EQ(acl_text(dst), acl_text(src)) << c.name;
    EXPECT_EQ(run_command("stat -c %A " + dst), run_command("stat -c %A " + src)) << c.name;
  }
}

// A member of the owning group, neither owner nor named in an entry, may do
// with the copy exactly what it may do with the source.
TEST_F(LinuxAcls, TheOwningGroupReachesTheCopyAsItReachesTheSource) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners and users needs root";
  constexpr gid_t kOwningGroup = 4242;
  ASSERT_EQ(::chmod(dir_.path("").c_str(), 0711), 0);
  ASSERT_EQ(run_command("chmod 664 " + dst_ + " && chmod 640 " + src_ + " && setfacl -m g::---,g:daemon:rw-,m::rw- " +
                        src_ + " && chgrp 4242 " + src_ + " " + dst_),
            "");
  IoResult<CopyAclResult> result = copy_acl(system_acls(), src_, dst_, identity_of(dst_));
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result.value().copied);

  const ChildSetup member{.user = ChildSetup::User{4243, 4243, {kOwningGroup}}};
  if (run_in_child(member, [&] { return std::to_string(::access(dir_.path("").c_str(), X_OK)); }) != "0")
    GTEST_SKIP() << "the temporary folder's parents are closed to other users";
  const std::string access = run_in_child(member, [&] {
    std::string out;
    for (const std::string& path : {src_, dst_}) {
      for (const int mode : {O_RDONLY, O_WRONLY}) {
        const int fd = ::open(path.c_str(), mode | O_CLOEXEC);
        out += fd >= 0 ? "y" : "n";
        if (fd >= 0) ::close(fd);
      }
      out += " ";
    }
    return out;
  });
  EXPECT_EQ(access, "nn nn ");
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
