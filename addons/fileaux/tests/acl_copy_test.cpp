// The ACL rules over a stand-in ACL system: deny entries, unreadable entries
// and refused reads never arise with Linux's own ACLs. The files themselves
// are real, so the open and written-file checks run as they do in use.
#include "addons/fileaux/acl_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "addons/fileaux/tests/temp_folder.h"
#include "addons/fileaux/tests/written_file_identity.h"

namespace kestrova::fileaux {
namespace {

// Denying this right neither stops a copy nor makes an ACL count as blocking, unlike kAclDelete
// and kAclWriteSecurity.
constexpr std::uint64_t kDeleteChild = 0x40;
constexpr std::uint64_t kReadData = 0x2;

// What the fake system reports about one ACL. Tests fill it in directly, and a write stores a copy
// of it under the destination's inode.
struct AclShape {
  std::vector<AclEntryRead> entries;
  bool no_inherit = false;
  long external_size = 0;  // 0: one byte per entry
};

struct FakeAcl : Acl {
  explicit FakeAcl(AclShape s) : shape(std::move(s)) {}
  AclShape shape;
};

// ACLs by inode; a file without one answers its errno (ENOENT by default).
class FakeAclSystem : public AclSystem {
 public:
  // An ACL found here wins over an errno set for the same inode, because read looks here first.
  std::map<ino_t, AclShape> acls;
  std::map<ino_t, int> errors;
  int write_error = 0;
  int clear_error = 0;
  bool readback_differs = false;
  // Logs the three operations that take a descriptor, and so touch a file. Questions about an ACL
  // already read are not logged.
  std::vector<std::string> calls;

  ReadResult read(int fd) override {
    calls.push_back("read");
    const ino_t ino = inode(fd);
    if (const auto it = acls.find(ino); it != acls.end()) return {std::make_unique<FakeAcl>(it->second), 0};
    const auto error = errors.find(ino);
    return {nullptr, error == errors.end() ? ENOENT : error->second};
  }
  bool no_inherit(const Acl& acl) override { return fake(acl).no_inherit; }
  std::vector<AclEntryRead> entries(const Acl& acl) override { return fake(acl).entries; }
  int write(int fd, const Acl& acl) override {
    calls.push_back("write");
    // Returns before the map is changed, so a failed write leaves the destination as it was.
    if (write_error != 0) return write_error;
    AclShape copy = fake(acl);
    // The write still reports success. Only a second read of the destination can show that the
    // stored ACL has one entry too many.
    if (readback_differs) copy.entries.push_back({});
    acls[inode(fd)] = copy;
    return 0;
  }
  int clear(int fd) override {
    calls.push_back("clear");
    if (clear_error != 0) return clear_error;
    acls.erase(inode(fd));
    return 0;
  }
  long external_size(const Acl& acl) override {
    const AclShape& a = fake(acl);
    // Zero stands for the entry count, so an ACL without entries must set a size itself to have
    // one other than 0, as the "no entries" case does.
    return a.external_size != 0 ? a.external_size : static_cast<long>(a.entries.size());
  }
  long copy_external(const Acl& acl, void* buffer, std::size_t size) override {
    const AclShape& a = fake(acl);
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::memset(bytes, 0, size);
    // Each entry becomes one byte: 0 for a plain allow, 1 when inherited, 2 for a deny and 3 for
    // an inherited deny. The permissions are not part of it, and bytes past the last entry keep
    // the zero from memset.
    for (std::size_t i = 0; i < a.entries.size() && i < size; ++i)
      bytes[i] = static_cast<unsigned char>(a.entries[i].deny * 2 + a.entries[i].inherited);
    return static_cast<long>(size);
  }

 private:
  // The cast relies on the ACL having come from read, which creates nothing but FakeAcl objects.
  static const AclShape& fake(const Acl& acl) { return static_cast<const FakeAcl&>(acl).shape; }
  static ino_t inode(int fd) {
    struct stat s {};
    ::fstat(fd, &s);
    return s.st_ino;
  }
};

ino_t inode_of(const std::string& path) { return static_cast<ino_t>(identity_of(path).ino); }

// The braces give, in order, whether the entry is inherited, whether it could be read, whether it
// denies, and its permissions.
AclEntryRead allow(std::uint64_t perms, bool inherited = false) { return {inherited, true, false, perms}; }
AclEntryRead deny(std::uint64_t perms, bool inherited = false) { return {inherited, true, true, perms}; }
AclEntryRead unreadable() { return {false, false, false, 0}; }

// Puts all five fields in one string, so a table row can state the whole result and a mismatch
// shows every field at once.
std::string describe(const CopyAclResult& r) {
  return std::string("had=") + std::to_string(r.had) + " protected=" + std::to_string(r.is_protected) +
         " copied=" + std::to_string(r.copied) + " unreadable=" + std::to_string(r.unreadable) +
         " blocksRemoval=" + std::to_string(r.blocks_removal);
}

// Members are initialised in the order they are declared, so dir_ has to stay above the two files
// made in it.
class AclCopy : public ::testing::Test {
 protected:
  TempFolder dir_;
  FakeAclSystem acls_;
  std::string src_ = dir_.file("src.jpg");
  std::string dst_ = dir_.file("dst.jpg");
};

// In these cases an ACL counts as protected when it has an entry of its own or stops inheritance.
// A denied delete, a denied change of security or an unreadable entry blocks removal, and then
// nothing is written.
TEST_F(AclCopy, WhatTheSourceAclGivesAndWhetherItIsWritten) {
  struct Case {
    const char* name;
    std::optional<AclShape> acl;
    const char* expected;
    bool written;
    int read_error = ENOENT;  // without an ACL
  };
  // The last two rows mark the size limit. At exactly kMaxAclExternalForm the ACL is written and
  // counts as copied; one byte more and it is still written, but copied stays 0.
  const Case cases[] = {
      {"no ACL", std::nullopt, "had=0 protected=0 copied=0 unreadable=0 blocksRemoval=0", false},
      {"no ACL support", std::nullopt, "had=0 protected=0 copied=0 unreadable=0 blocksRemoval=0", false, ENOTSUP},
      {"read refused", std::nullopt, "had=1 protected=0 copied=0 unreadable=1 blocksRemoval=0", false, EACCES},
      {"read not permitted", std::nullopt, "had=1 protected=0 copied=0 unreadable=1 blocksRemoval=0", false, EPERM},
      {"one allow entry", AclShape{{allow(kReadData)}, false, 0},
       "had=1 protected=1 copied=1 unreadable=0 blocksRemoval=0", true},
      {"only inherited entries", AclShape{{allow(kReadData, true), allow(kAclDelete, true)}, false, 0},
       "had=1 protected=0 copied=1 unreadable=0 blocksRemoval=0", true},
      {"inherited entries, inheritance stopped", AclShape{{allow(kReadData, true)}, true, 0},
       "had=1 protected=1 copied=1 unreadable=0 blocksRemoval=0", true},
      {"no entries", AclShape{{}, false, 1}, "had=1 protected=0 copied=1 unreadable=0 blocksRemoval=0", true},
      {"deny delete, inherited", AclShape{{allow(kReadData), deny(kAclDelete, true)}, false, 0},
       "had=1 protected=1 copied=0 unreadable=0 blocksRemoval=1", false},
      {"deny change of security", AclShape{{deny(kAclWriteSecurity | kReadData)}, false, 0},
       "had=1 protected=1 copied=0 unreadable=0 blocksRemoval=1", false},
      {"deny delete-child alone", AclShape{{deny(kDeleteChild)}, false, 0},
       "had=1 protected=1 copied=1 unreadable=0 blocksRemoval=0", true},
      {"an entry that cannot be read", AclShape{{allow(kReadData, true), unreadable()}, false, 0},
       "had=1 protected=1 copied=0 unreadable=0 blocksRemoval=1", false},
      {"external form of exactly 1 MiB", AclShape{{allow(kReadData)}, false, kMaxAclExternalForm},
       "had=1 protected=1 copied=1 unreadable=0 blocksRemoval=0", true},
      {"external form over 1 MiB", AclShape{{allow(kReadData)}, false, kMaxAclExternalForm + 1},
       "had=1 protected=1 copied=0 unreadable=0 blocksRemoval=0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new system for each row: the files are shared, so an ACL written to the destination by one
    // row would otherwise still be there for the next.
    FakeAclSystem acls;
    if (c.acl) acls.acls[inode_of(src_)] = *c.acl;
    // Set for every row, but it matters only to those without an ACL.
    acls.errors[inode_of(src_)] = c.read_error;
    IoResult<CopyAclResult> result = copy_acl(acls, src_, dst_, identity_of(dst_));
    ASSERT_TRUE(result.ok()) << result.failure().message();
    EXPECT_EQ(describe(result.value()), c.expected);
    // Looks at what the fake has stored and not at the result, since the two differ when an ACL is
    // written but not counted as copied.
    EXPECT_EQ(acls.acls.count(inode_of(dst_)) == 1, c.written);
  }
}

TEST_F(AclCopy, AFailedWriteOrADifferentReadBackIsNotACopy) {
  acls_.acls[inode_of(src_)] = AclShape{{allow(kReadData)}, false, 0};
  // A refused write is not a failure of the call: the result is ok, copied is 0, and the other
  // fields still describe the source's ACL.
  acls_.write_error = EROFS;
  IoResult<CopyAclResult> failed = copy_acl(acls_, src_, dst_, identity_of(dst_));
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(describe(failed.value()), "had=1 protected=1 copied=0 unreadable=0 blocksRemoval=0");

  acls_.write_error = 0;
  acls_.readback_differs = true;
  IoResult<CopyAclResult> differs = copy_acl(acls_, src_, dst_, identity_of(dst_));
  ASSERT_TRUE(differs.ok());
  EXPECT_FALSE(differs.value().copied);
}

TEST_F(AclCopy, AnUnexpectedReadErrorFails) {
  // EIO says nothing about whether an ACL exists, so it fails the call. A missing ACL, missing
  // support and a refused read give a result instead.
  acls_.errors[inode_of(src_)] = EIO;
  IoResult<CopyAclResult> result = copy_acl(acls_, src_, dst_, identity_of(dst_));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().message(), "os " + std::to_string(EIO));
}

// Nothing is read or written unless the destination is the very file the
// shell wrote: one link, the recorded device and inode.
TEST_F(AclCopy, NoAclIsTouchedUnlessTheDestinationIsTheWrittenFile) {
  acls_.acls[inode_of(src_)] = AclShape{{allow(kReadData)}, false, 0};
  // Recorded before the link is made. A new link changes neither inode nor device, so in the first
  // row the link count alone is wrong.
  const WrittenFile written = identity_of(dst_);
  ASSERT_EQ(::link(dst_.c_str(), dir_.path("second-link").c_str()), 0);
  struct Case {
    const char* name;
    WrittenFile identity;
  };
  const Case cases[] = {
      {"two links", written},
      {"another inode", {written.ino + 1, written.dev}},
      {"another device", {written.ino, written.dev + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoResult<CopyAclResult> copied = copy_acl(acls_, src_, dst_, c.identity);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.failure().message(), "InvalidInput");
    IoResult<bool> cleared = clear_acl(acls_, dst_, c.identity);
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.failure().message(), "InvalidInput");
  }
  // The log is empty even of reads, so the destination is checked before the source's ACL is
  // looked at.
  EXPECT_TRUE(acls_.calls.empty());
}

// The answer is true only when the ACL was emptied. A refused read gives false and not a failure,
// unlike the EIO in the next test.
TEST_F(AclCopy, ClearEmptiesOnlyABlockingAcl) {
  struct Case {
    const char* name;
    std::optional<AclShape> acl;
    bool expected;
    int read_error = ENOENT;  // without an ACL
  };
  // On Linux EOPNOTSUPP and ENOTSUP are the same number, so "no ACL support" here is the same
  // condition as in the copy test.
  const Case cases[] = {
      {"no ACL", std::nullopt, false},
      {"read refused", std::nullopt, false, EACCES},
      {"read not permitted", std::nullopt, false, EPERM},
      {"no ACL support", std::nullopt, false, EOPNOTSUPP},
      {"allow entries only", AclShape{{allow(kAclDelete), allow(kAclWriteSecurity)}, false, 0}, false},
      {"deny delete-child alone", AclShape{{deny(kDeleteChild)}, false, 0}, false},
      {"deny change of security", AclShape{{allow(kReadData), deny(kAclWriteSecurity)}, false, 0}, true},
      {"an entry that cannot be read", AclShape{{unreadable()}, false, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAclSystem acls;
    const ino_t ino = inode_of(dst_);
    if (c.acl) acls.acls[ino] = *c.acl;
    acls.errors[ino] = c.read_error;
    IoResult<bool> result = clear_acl(acls, dst_, identity_of(dst_));
    ASSERT_TRUE(result.ok()) << result.failure().message();
    EXPECT_EQ(result.value(), c.expected);
    // Whatever is not cleared stays as it was.
    EXPECT_EQ(acls.acls.count(ino) == 1, c.acl.has_value() && !c.expected);
  }
}

TEST_F(AclCopy, ClearFailsWhenTheAclCannotBeReadOrEmptied) {
  acls_.errors[inode_of(dst_)] = EIO;
  IoResult<bool> unread = clear_acl(acls_, dst_, identity_of(dst_));
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.failure().message(), "os " + std::to_string(EIO));

  // The EIO set above is still there, but an ACL in the map comes first. This read therefore
  // succeeds, and the failure can only come from clear.
  acls_.acls[inode_of(dst_)] = AclShape{{deny(kAclDelete)}, false, 0};
  acls_.clear_error = EROFS;
  IoResult<bool> kept = clear_acl(acls_, dst_, identity_of(dst_));
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.failure().message(), "os " + std::to_string(EROFS));
}

}  // namespace
}  // namespace kestrova::fileaux
