/*
 * Holds the separate steps that prepare the process before it serves requests: checking arguments
 * and environment, securing the descriptors, making the scratch folder and starting the core.
 * open_standard_descriptors has to run before move_channels_aside, which fails if descriptor 1 or
 * 2 is closed. The steps report failure through their return values, except that a standard
 * descriptor that cannot be opened aborts the process.
 */
#include "kestrova-engine/startup.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine-libqz/core_status.h"
#include "qzx.h"

namespace kestrova {
namespace {

constexpr int kFirstPrivateFd = 10;

// Bytes that are not UTF-8 become U+FFFD, so a garbled name still compares
// as text.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Length of the sequence the lead byte announces; 0 for a byte that cannot start one, such as
    // a stray continuation byte.
    std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len != 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // Moves on by one byte only, so valid text after a broken sequence survives: E2 82 41
      // becomes two U+FFFD and then "A".
      ++i;
    }
  }
  return out;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // Zero tells nftw to go on, so one entry that cannot be removed does not stop the rest.
  return 0;
}

}  // namespace

std::vector<std::string> collect_product_env(char** environment) {
  std::vector<std::string> names;
  for (char** entry = environment; entry && *entry; ++entry) {
    std::string_view var(*entry);
    const std::string name = lossy_utf8(var.substr(0, var.find('=')));
    // The exception is an exact match: "QZ_THREAD" is still collected. The repaired name serves
    // only for comparing; the list gets the original bytes, which are what the environment knows
    // the variable by.
    if (name.size() >= 3 && name.compare(0, 3, "QZ_") == 0 && name != "QZ_THR")
      names.emplace_back(var.substr(0, var.find('=')));
  }
  return names;
}

std::optional<std::uint32_t> read_decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    // 4294967295 passes and 4294967296 does not.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool protocol_arguments_ok(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--protocol") != 0) return false;
  // An unreadable number gives an empty optional, which never equals 1. "+1" and "01" both pass.
  return read_decimal_u32(argv[2]) == 1u;
}

std::uint32_t threads_from_env(const char* value) {
  if (!value) return 1;
  const std::optional<std::uint32_t> n = read_decimal_u32(value);
  return n && *n >= 1 && *n <= 256 ? *n : 1;
}

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number. Going upwards from 0, that must be fd itself; anything
    // else means the open failed or the numbering is not as expected.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) std::abort();
  }
}

std::optional<Channels> move_channels_aside() {
  Channels c;
  // The copies have to exist before the dup2 calls below, which cut 1 and 2 off from the real
  // channels. After that, stray prints to standard output or standard error cannot mix with
  // replies or logs.
  c.reply_fd = ::fcntl(1, F_DUPFD_CLOEXEC, kFirstPrivateFd);
  c.log_fd = ::fcntl(2, F_DUPFD_CLOEXEC, kFirstPrivateFd);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (c.reply_fd < 0 || c.log_fd < 0 || null_fd < 0) return std::nullopt;
  if (::dup2(null_fd, 1) < 0 || ::dup2(null_fd, 2) < 0) return std::nullopt;
  ::close(null_fd);
  return c;
}

Expected<std::string> create_scratch_dir() {
  unsigned char random[8];
  if (::getentropy(random, sizeof random) != 0)
    return io_error_to_engine_error(IoFailure::from_errno(errno), Direction::write);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "kestrova-engine-" + std::to_string(::getpid()) + "-";
  for (unsigned char b : random) {
    // Two digits per byte, high half first: 0xA7 adds "a7", and 8 bytes make 16 digits.
    name += kHex[b >> 4];
    name += kHex[b & 0x0F];
  }
  const char* tmpdir = std::getenv("TMPDIR");
  std::string parent = tmpdir ? tmpdir : "/tmp";
  std::string path = parent + (parent.empty() || parent.back() != '/' ? "/" : "") + name;
  // mkdir fails if the name already exists, so a folder made by someone else is never taken over.
  if (::mkdir(path.c_str(), 0700) != 0)
    return io_error_to_engine_error(IoFailure::from_errno(errno), Direction::write);
  // mkdir applies the umask; the folder must end up exactly 0700.
  ::chmod(path.c_str(), 0700);
  return path;
}

void remove_tree(const std::string& path) {
  ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

Expected<std::shared_ptr<CoreBackend>> start_core(BackendFactory make_backend) {
  const int status = qzx_start();
  if (status == 0) {
    const char* version = qzx_version();
    // A null version becomes an empty string before it is repaired and passed on.
    return make_backend(lossy_utf8(version ? version : ""));
  }
  EngineError e = engine_error(ErrorKind::init, "the core did not start", "coreLoad");
  e.core_code = core_code_text(CoreStatus::from_raw(status));
  return e;
}

}  // namespace kestrova
