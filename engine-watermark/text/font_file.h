// System font files read into memory, within a per-file limit and a budget
// shared by every file the process holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine-protocol/expected.h"

namespace kestrova {

// Bytes of system font files held in memory. Reservations and returns are
// atomic, so faces can be read from any thread.
class FontBudget {
 public:
  static constexpr std::uint64_t kProcessLimit = 128ull * 1024 * 1024;

  explicit FontBudget(std::uint64_t limit) : limit_(limit) {}
  FontBudget(const FontBudget&) = delete;
  FontBudget& operator=(const FontBudget&) = delete;

  // The one budget of the engine process (128 MiB).
  static FontBudget& process();

  // Succeeds only while the bytes held plus bytes stay within the limit.
  bool reserve(std::uint64_t bytes);
  void release(std::uint64_t bytes);
  std::uint64_t held() const { return held_.load(); }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> held_{0};
};

// A font file's bytes and its share of the budget, returned when dropped.
class FontFile {
 public:
  FontFile(std::vector<std::uint8_t> bytes, FontBudget& budget, std::uint64_t reserved);
  FontFile(FontFile&& other) noexcept;
  FontFile& operator=(FontFile&&) = delete;
  FontFile(const FontFile&) = delete;
  ~FontFile();

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  FontBudget* budget_;
  std::uint64_t reserved_;
};

enum class FontFileFailure {
  over_budget,  // nothing was read; worth trying again later
  unreadable,   // missing, not a regular file, over 64 MiB, grown, or a read error
};

inline constexpr std::uint64_t kMaxFontFileBytes = 64ull * 1024 * 1024;

Expected<FontFile, FontFileFailure> load_font_file(const std::string& path, FontBudget& budget);

}  // namespace kestrova
