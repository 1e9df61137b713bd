/*
 * Reads a whole regular file into memory and charges its size to a shared budget. Loading measures
 * the file, reserves that many bytes, then opens it, measures it again and reads. A guard returns
 * the reservation on any failure after that point; on success the FontFile takes it over and
 * returns it when destroyed. The budget must therefore outlive the files charged to it.
 */
#include "engine-watermark/text/font_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrova {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until the end of the file or until the buffer is full.
bool read_all(int fd, std::vector<std::uint8_t>& buffer, std::size_t& filled) {
  filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    // A signal may interrupt a read before any byte arrives, which is no error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns a reservation unless the bytes end up in a FontFile.
struct Reservation {
  FontBudget& budget;
  std::uint64_t bytes;
  bool kept = false;
  ~Reservation() {
    if (!kept) budget.release(bytes);
  }
};

}  // namespace

FontBudget& FontBudget::process() {
  static FontBudget budget(kProcessLimit);
  return budget;
}

bool FontBudget::reserve(std::uint64_t bytes) {
  std::uint64_t held = held_.load();
  do {
    // The first test keeps limit_ - bytes from wrapping. With a limit of 100 and 60 held, 40 more
    // fit and 41 do not. A failed exchange loads the current value into held, so the test runs
    // again on it.
    if (bytes > limit_ || held > limit_ - bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

void FontBudget::release(std::uint64_t bytes) { held_.fetch_sub(bytes); }

FontFile::FontFile(std::vector<std::uint8_t> bytes, FontBudget& budget, std::uint64_t reserved)
    : bytes_(std::move(bytes)), budget_(&budget), reserved_(reserved) {}

FontFile::FontFile(FontFile&& other) noexcept
    : bytes_(std::move(other.bytes_)), budget_(other.budget_), reserved_(other.reserved_) {
  // Without this, both objects would return the same share.
  other.reserved_ = 0;
}

FontFile::~FontFile() {
  if (reserved_ != 0) budget_->release(reserved_);
}

Expected<FontFile, FontFileFailure> load_font_file(const std::string& path, FontBudget& budget) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < 0 ||
      static_cast<std::uint64_t>(before.st_size) > kMaxFontFileBytes) {
    return FontFileFailure::unreadable;
  }
  const std::uint64_t reserved = static_cast<std::uint64_t>(before.st_size);
  if (!budget.reserve(reserved)) return FontFileFailure::over_budget;
  Reservation reservation{budget, reserved};

  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat opened {};
  // The path may name another file by now, so the opened one is checked again. A smaller file is
  // accepted, a larger one is not covered by the reservation.
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      static_cast<std::uint64_t>(opened.st_size) > reserved) {
    return FontFileFailure::unreadable;
  }
  // One byte more than reserved tells a file that grew since it was measured.
  std::vector<std::uint8_t> bytes(reserved + 1);
  std::size_t filled = 0;
  if (!read_all(fd.get(), bytes, filled) || filled > reserved) return FontFileFailure::unreadable;
  // Drops the extra byte. If the file shrank, the full reservation is still held and later
  // returned.
  bytes.resize(filled);
  // From here the FontFile returns the share; the guard must not return it too.
  reservation.kept = true;
  return FontFile(std::move(bytes), budget, reserved);
}

}  // namespace kestrova
