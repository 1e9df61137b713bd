/*
 * Copies an extended ACL from one file to another, or empties one, working on open descriptors
 * throughout. Both operations reduce the ACL to entry summaries and look there for a deny that
 * would block removal: copy_acl then writes nothing, while clear_acl empties the list. A copy
 * counts as made only once the destination's ACL has been read back and its external form matches
 * byte for byte.
 */
#include "addons/fileaux/acl_copy.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace kestrova::fileaux {
namespace {

struct EntrySummary {
  bool inherited;
  bool deny;
  std::uint64_t perms;
};

// An entry that cannot be read is taken for a deny of everything, so it
// blocks: refusing a copy is safer than writing an ACL half understood.
std::vector<EntrySummary> summarise(AclSystem& acls, const Acl& acl) {
  std::vector<EntrySummary> out;
  for (const AclEntryRead& e : acls.entries(acl)) {
    if (e.readable)
      out.push_back({e.inherited, e.deny, e.perms});
    else
      out.push_back({false, true, ~std::uint64_t{0}});
  }
  return out;
}

bool blocks_removal(const std::vector<EntrySummary>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const EntrySummary& e) {
    // One of the two bits is enough. The mask is 0x1010, so a deny of 0x1001 blocks, while a deny
    // of 0x1 or an allow of 0x10 does not.
    return e.deny && (e.perms & (kAclDelete | kAclWriteSecurity)) != 0;
  });
}

std::optional<std::vector<unsigned char>> external_form(AclSystem& acls, const Acl& acl) {
  const long size = acls.external_size(acl);
  if (size < 1 || size > kMaxAclExternalForm) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  const long written = acls.copy_external(acl, bytes.data(), bytes.size());
  if (written <= 0) return std::nullopt;
  // The copy may be shorter than the size announced, so the buffer shrinks to what was written;
  // min keeps a larger count from padding it with zeros.
  bytes.resize(static_cast<std::size_t>(std::min(written, size)));
  return bytes;
}

bool reads_back_identical(AclSystem& acls, const Acl& written, int fd) {
  const AclSystem::ReadResult back = acls.read(fd);
  if (!back.acl) return false;
  const auto expected = external_form(acls, written);
  const auto found = external_form(acls, *back.acl);
  // Two forms that could not be made do not count as equal: without both, the copy stays
  // unconfirmed.
  return expected && found && *expected == *found;
}

bool no_acl_support(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

IoResult<CopyAclResult> copy_acl(AclSystem& acls, std::string_view source, std::string_view destination,
                                 WrittenFile written) {
  IoResult<UniqueFd> src = open_regular(source);
  if (!src.ok()) return src.failure();
  IoResult<UniqueFd> dst = open_regular(destination);
  if (!dst.ok()) return dst.failure();
  // Checked on the descriptor that later takes the write, so replacing the path in between cannot
  // change which file is written.
  if (IoResult<Done> check = check_written_file(dst.value().get(), written); !check.ok()) return check.failure();

  CopyAclResult result;
  AclSystem::ReadResult read = acls.read(src.value().get());
  if (!read.acl) {
    const int error = read.error;
    // No ACL, or no support for them, is an ordinary result with every field false.
    if (error == ENOENT || no_acl_support(error)) return result;
    if (error == EPERM || error == EACCES) {
      result.had = true;
      result.unreadable = true;
      return result;
    }
    return IoFailure::from_errno(error);
  }

  const Acl& acl = *read.acl;
  result.had = true;
  const std::vector<EntrySummary> entries = summarise(acls, acl);
  // An unreadable entry was summarised as not inherited, so it makes the ACL protected as well as
  // blocking.
  result.is_protected = acls.no_inherit(acl) || std::any_of(entries.begin(), entries.end(),
                                                            [](const EntrySummary& e) { return !e.inherited; });
  if (blocks_removal(entries)) {
    result.blocks_removal = true;
    return result;
  }
  // A failed write only leaves `copied` false: the caller learns all it can
  // act on from that.
  if (acls.write(dst.value().get(), acl) == 0) result.copied = reads_back_identical(acls, acl, dst.value().get());
  return result;
}

IoResult<bool> clear_acl(AclSystem& acls, std::string_view path, WrittenFile written) {
  IoResult<UniqueFd> file = open_regular(path);
  if (!file.ok()) return file.failure();
  const int fd = file.value().get();
  if (IoResult<Done> check = check_written_file(fd, written); !check.ok()) return check.failure();

  AclSystem::ReadResult read = acls.read(fd);
  if (!read.acl) {
    const int error = read.error;
    // A refused read gives false here, where copy_acl reports it as unreadable: false says only
    // that nothing was emptied.
    if (error == EPERM || error == ENOENT || error == EACCES || no_acl_support(error)) return false;
    return IoFailure::from_errno(error);
  }
  const bool blocking = blocks_removal(summarise(acls, *read.acl));
  read.acl.reset();
  if (!blocking) return false;
  // Every entry goes, not only the blocking ones: what is left must let the
  // shell remove or replace the file.
  if (const int error = acls.clear(fd); error != 0) return IoFailure::from_errno(error);
  return true;
}

}  // namespace kestrova::fileaux
