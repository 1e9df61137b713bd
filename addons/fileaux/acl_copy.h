// copyAcl and clearAcl: carry a source's extended ACL over to the file the
// shell wrote, unless it would stop that file from being removed, and empty
// the written file's ACL when it would.
#pragma once

#include <string_view>

#include "addons/fileaux/acl_system.h"
#include "addons/fileaux/io_failure.h"
#include "addons/fileaux/open_regular.h"

namespace kestrova::fileaux {

// Permissions whose denial blocks a file's removal or a change of its ACL.
constexpr std::uint64_t kAclDelete = 0x10;
constexpr std::uint64_t kAclWriteSecurity = 0x1000;

// The largest external form that two ACLs are compared by.
constexpr long kMaxAclExternalForm = 1 << 20;

struct CopyAclResult {
  bool had = false;             // the source has an extended ACL, readable or not
  bool is_protected = false;    // it takes nothing by inheritance, or has entries of its own
  bool copied = false;          // it was written and reads back identical
  bool unreadable = false;      // reading it was refused
  bool blocks_removal = false;  // it holds a blocking entry, so nothing was written
};

IoResult<CopyAclResult> copy_acl(AclSystem& acls, std::string_view source, std::string_view destination,
                                 WrittenFile written);

// True when the ACL held a blocking entry and was emptied.
IoResult<bool> clear_acl(AclSystem& acls, std::string_view path, WrittenFile written);

}  // namespace kestrova::fileaux
