/*
 * Maps errno values to a protocol name and to a class word for messages through two constant
 * tables. The first table supplies both strings; the second supplies only the class word, for
 * codes whose name is built from the number. Both lookups search the first table before anything
 * else, so a code belongs in one table only: an entry repeated in the second would never be
 * reached.
 */
#include "engine-protocol/errno_names.h"

#include <cerrno>

namespace kestrova {
namespace {

// The strings are literals with static lifetime, so the view of class_name that errno_class_name
// returns stays valid for the whole run.
struct NamedErrno {
  int code;
  const char* name;
  const char* class_name;
};

// Codes the protocol reports by name.
constexpr NamedErrno kNamed[] = {
    {EPERM, "EPERM", "PermissionDenied"},
    {ENOENT, "ENOENT", "NotFound"},
    {EIO, "EIO", "InputOutputError"},
    {ENXIO, "ENXIO", "Uncategorized"},
    {EBADF, "EBADF", "Uncategorized"},
    {ENOMEM, "ENOMEM", "OutOfMemory"},
    {EACCES, "EACCES", "PermissionDenied"},
    {EBUSY, "EBUSY", "ResourceBusy"},
    {EEXIST, "EEXIST", "AlreadyExists"},
    {EXDEV, "EXDEV", "CrossesDevices"},
    {ENOTDIR, "ENOTDIR", "NotADirectory"},
    {EISDIR, "EISDIR", "IsADirectory"},
    {EINVAL, "EINVAL", "InvalidInput"},
    {ENFILE, "ENFILE", "TooManyOpenFiles"},
    {EMFILE, "EMFILE", "TooManyOpenFiles"},
    {EFBIG, "EFBIG", "FileTooLarge"},
    {ENOSPC, "ENOSPC", "StorageFull"},
    {EROFS, "EROFS", "ReadOnlyFilesystem"},
    {EAGAIN, "EAGAIN", "WouldBlock"},
    {ENOTCONN, "ENOTCONN", "NotConnected"},
    {ETIMEDOUT, "ETIMEDOUT", "TimedOut"},
    {ELOOP, "ELOOP", "FilesystemLoop"},
    {ENAMETOOLONG, "ENAMETOOLONG", "InvalidFilename"},
    {EDQUOT, "EDQUOT", "QuotaExceeded"},
    {ESTALE, "ESTALE", "StaleNetworkFileHandle"},
    {ECANCELED, "ECANCELED", "Uncategorized"},
};

struct ClassedErrno {
  int code;
  const char* class_name;
};

// Codes reported as "E<number>" that still get a class word in the message.
constexpr ClassedErrno kClassed[] = {
    {EINTR, "Interrupted"},
    {E2BIG, "ArgumentListTooLong"},
    {EDEADLK, "Deadlock"},
    {ETXTBSY, "ExecutableFileBusy"},
    {ESPIPE, "NotSeekable"},
    {EMLINK, "TooManyLinks"},
    {EPIPE, "BrokenPipe"},
    {EINPROGRESS, "InProgress"},
    {EADDRINUSE, "AddrInUse"},
    {EADDRNOTAVAIL, "AddrNotAvailable"},
    {ENETDOWN, "NetworkDown"},
    {ENETUNREACH, "NetworkUnreachable"},
    {ECONNABORTED, "ConnectionAborted"},
    {ECONNRESET, "ConnectionReset"},
    {ECONNREFUSED, "ConnectionRefused"},
    {EHOSTUNREACH, "HostUnreachable"},
    {ENOTEMPTY, "DirectoryNotEmpty"},
    {ENOSYS, "Unsupported"},
    {EOPNOTSUPP, "Unsupported"},
};

// Gives a pointer into the static table, or null, which tells both callers to go on to their own
// fallback.
const NamedErrno* find_named(int code) {
  for (const auto& e : kNamed)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace

std::string errno_name(int code) {
  if (const NamedErrno* e = find_named(code)) return e->name;
  // On Linux EPIPE is 32, so it comes out as "E32" here while errno_class_name still says
  // "BrokenPipe".
  return "E" + std::to_string(code);
}

std::string_view errno_class_name(int code) {
  // A hit ends the search even when its word is "Uncategorized", as for ENXIO.
  if (const NamedErrno* e = find_named(code)) return e->class_name;
  for (const auto& e : kClassed)
    if (e.code == code) return e.class_name;
  return "Uncategorized";
}

}  // namespace kestrova
