// Linux's POSIX ACLs seen as extended ACLs. A Linux access ACL also holds
// the file's permission bits; its extended part is what stands beside them:
// named users, named groups and the mask. Whether a file has an ACL, and
// what blocks its removal, is read from that part. A copy takes the whole
// access ACL: once there is a mask, the owning group's entry lives only in
// the ACL (the mode's group bits show the mask), so carrying the named
// entries and the mask onto the destination's own bits would hand the owning
// group whatever the destination's mode gave it. The kernel sets the mode
// bits from the ACL it is given, so they stay consistent with it.
#include <acl/libacl.h>
#include <sys/acl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "addons/fileaux/acl_system.h"

namespace kestrova::fileaux {
namespace {

bool is_extended_tag(acl_tag_t tag) { return tag == ACL_USER || tag == ACL_GROUP || tag == ACL_MASK; }

// The errno of a libacl call that failed; libacl sets one on every failure.
int acl_error() { return errno != 0 ? errno : EIO; }

class OwnedAcl {
 public:
  explicit OwnedAcl(acl_t acl = nullptr) : acl_(acl) {}
  OwnedAcl(OwnedAcl&& other) noexcept : acl_(other.acl_) { other.acl_ = nullptr; }
  OwnedAcl(const OwnedAcl&) = delete;
  OwnedAcl& operator=(const OwnedAcl&) = delete;
  ~OwnedAcl() {
    if (acl_ != nullptr) acl_free(acl_);
  }
  acl_t get() const { return acl_; }
  acl_t* address() { return &acl_; }

 private:
  acl_t acl_;
};

// Calls visit(entry, tag) for every entry; libacl answers 1 for each entry
// it hands out.
template <typename Visit>
void for_each_entry(acl_t acl, Visit visit) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0) tag = ACL_UNDEFINED_TAG;
    visit(entry, tag);
  }
}

bool append_copy(OwnedAcl& to, acl_entry_t from) {
  acl_entry_t entry;
  return acl_create_entry(to.address(), &entry) == 0 && acl_copy_entry(entry, from) == 0;
}

// The entries of acl whose tags pass keep; nothing when libacl fails.
template <typename Keep>
OwnedAcl select_entries(acl_t acl, Keep keep) {
  OwnedAcl out(acl_init(8));
  bool failed = out.get() == nullptr;
  for_each_entry(acl, [&](acl_entry_t entry, acl_tag_t tag) {
    if (!failed && keep(tag)) failed = !append_copy(out, entry);
  });
  return failed ? OwnedAcl() : std::move(out);
}

class LinuxAcl : public Acl {
 public:
  LinuxAcl(OwnedAcl full, OwnedAcl extended) : full_(std::move(full)), extended_(std::move(extended)) {}
  acl_t full() const { return full_.get(); }
  acl_t extended() const { return extended_.get(); }

 private:
  OwnedAcl full_;
  OwnedAcl extended_;
};

const LinuxAcl& linux_acl(const Acl& acl) { return static_cast<const LinuxAcl&>(acl); }

std::uint64_t permission_bits(acl_entry_t entry, bool& readable) {
  acl_permset_t set;
  if (acl_get_permset(entry, &set) != 0) {
    readable = false;
    return 0;
  }
  std::uint64_t bits = 0;
  for (acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
    const int has = acl_get_perm(set, perm);
    if (has < 0) readable = false;
    if (has == 1) bits |= perm;
  }
  return bits;
}

// Each entry as its tag, its qualifier (a user or group id, or 0 for the
// entries that have none) and its permission bits, four bytes each, sorted;
// nothing when an entry cannot be read.
std::optional<std::vector<unsigned char>> entry_form(acl_t acl) {
  std::vector<std::array<std::uint32_t, 3>> records;
  bool failed = false;
  for_each_entry(acl, [&](acl_entry_t entry, acl_tag_t tag) {
    std::uint32_t qualifier = 0;
    if (tag == ACL_USER || tag == ACL_GROUP) {
      void* id = acl_get_qualifier(entry);
      if (id == nullptr) {
        failed = true;
        return;
      }
      qualifier = *static_cast<const id_t*>(id);
      acl_free(id);
    }
    bool readable = tag != ACL_UNDEFINED_TAG;
    const std::uint64_t perms = permission_bits(entry, readable);
    if (!readable) failed = true;
    records.push_back({static_cast<std::uint32_t>(tag), qualifier, static_cast<std::uint32_t>(perms)});
  });
  if (failed) return std::nullopt;
  std::sort(records.begin(), records.end());
  std::vector<unsigned char> form(records.size() * sizeof(records[0]));
  if (!records.empty()) std::memcpy(form.data(), records.data(), form.size());
  return form;
}

class LinuxAclSystem : public AclSystem {
 public:
  ReadResult read(int fd) override {
    const int extended = acl_extended_fd(fd);
    if (extended < 0) return {nullptr, acl_error()};
    if (extended == 0) return {nullptr, ENOENT};
    OwnedAcl full(acl_get_fd(fd));
    if (full.get() == nullptr) return {nullptr, acl_error()};
    OwnedAcl part = select_entries(full.get(), is_extended_tag);
    if (part.get() == nullptr) return {nullptr, acl_error()};
    return {std::make_unique<LinuxAcl>(std::move(full), std::move(part)), 0};
  }

  // POSIX ACLs carry no inheritance flags.
  bool no_inherit(const Acl&) override { return false; }

  std::vector<AclEntryRead> entries(const Acl& acl) override {
    std::vector<AclEntryRead> out;
    for_each_entry(linux_acl(acl).extended(), [&](acl_entry_t entry, acl_tag_t tag) {
      AclEntryRead read;
      read.readable = tag != ACL_UNDEFINED_TAG;
      read.perms = permission_bits(entry, read.readable);
      out.push_back(read);
    });
    return out;
  }

  // Replaces the destination's access ACL, and with it its permission bits.
  int write(int fd, const Acl& acl) override {
    return acl_set_fd(fd, linux_acl(acl).full()) == 0 ? 0 : acl_error();
  }

  // Leaves the owner, owning-group and other entries. With a mask, the
  // owning group keeps only what the mask let it have: emptying the ACL must
  // never give anyone more access than it had.
  int clear(int fd) override {
    OwnedAcl current(acl_get_fd(fd));
    if (current.get() == nullptr) return acl_error();
    acl_permset_t mask = nullptr;
    for_each_entry(current.get(), [&](acl_entry_t entry, acl_tag_t tag) {
      if (tag == ACL_MASK && acl_get_permset(entry, &mask) != 0) mask = nullptr;
    });
    OwnedAcl base = select_entries(current.get(), [](acl_tag_t tag) { return !is_extended_tag(tag); });
    if (base.get() == nullptr) return acl_error();
    if (mask != nullptr) {
      for_each_entry(base.get(), [&](acl_entry_t entry, acl_tag_t tag) {
        acl_permset_t group;
        if (tag != ACL_GROUP_OBJ || acl_get_permset(entry, &group) != 0) return;
        for (acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE})
          if (acl_get_perm(mask, perm) != 1) acl_delete_perm(group, perm);
        acl_set_permset(entry, group);
      });
    }
    return acl_set_fd(fd, base.get()) == 0 ? 0 : acl_error();
  }

  // The whole access ACL is compared: the owning group's entry and the
  // others' must have arrived too. libacl's own external form copies its
  // structures with their padding, whose bytes are not set, so the form
  // compared is the entries' tags, qualifiers and permissions, sorted.
  long external_size(const Acl& acl) override {
    const std::optional<std::vector<unsigned char>> form = entry_form(linux_acl(acl).full());
    return form ? static_cast<long>(form->size()) : -1;
  }

  long copy_external(const Acl& acl, void* buffer, std::size_t size) override {
    const std::optional<std::vector<unsigned char>> form = entry_form(linux_acl(acl).full());
    if (!form || form->size() > size) return -1;
    std::memcpy(buffer, form->data(), form->size());
    return static_cast<long>(form->size());
  }
};

}  // namespace

AclSystem& system_acls() {
  static LinuxAclSystem acls;
  return acls;
}

}  // namespace kestrova::fileaux
