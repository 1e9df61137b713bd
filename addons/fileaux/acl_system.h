// The ACL calls that copyAcl and clearAcl make, behind an interface: Linux's
// POSIX ACLs have neither deny entries nor entries that cannot be read, so
// the rules for those run against a stand-in in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrova::fileaux {

// One ACL read from a file, owned by the system that read it.
class Acl {
 public:
  virtual ~Acl() = default;
};

// What reading one entry of an ACL gave.
struct AclEntryRead {
  bool inherited = false;  // the entry carries the inherited flag
  bool readable = true;    // its tag and its permissions could be read
  bool deny = false;
  std::uint64_t perms = 0;
};

class AclSystem {
 public:
  virtual ~AclSystem() = default;

  struct ReadResult {
    std::unique_ptr<Acl> acl;
    int error = 0;  // without an ACL: ENOENT when the file has none, ENOTSUP without ACL support
  };
  // The extended ACL of the open file.
  virtual ReadResult read(int fd) = 0;
  // Whether the ACL itself is marked to take nothing by inheritance.
  virtual bool no_inherit(const Acl& acl) = 0;
  virtual std::vector<AclEntryRead> entries(const Acl& acl) = 0;
  // Replaces the file's extended ACL with acl: 0 or an errno.
  virtual int write(int fd, const Acl& acl) = 0;
  // Removes every entry of the file's extended ACL: 0 or an errno.
  virtual int clear(int fd) = 0;
  // The ACL's external form, the bytes that say whether two ACLs are equal:
  // its size (negative when it has none), then the bytes themselves (the
  // count written, negative on failure).
  virtual long external_size(const Acl& acl) = 0;
  virtual long copy_external(const Acl& acl, void* buffer, std::size_t size) = 0;
};

// The system's own ACLs, through libacl.
AclSystem& system_acls();

}  // namespace kestrova::fileaux
