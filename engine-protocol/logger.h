// The engine's log: JSON records on the log channel, with a fixed set of field
// names, capped lengths, files written only as a salted digest of their name,
// and a rate limit that reports what it dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine-protocol/poison_mutex.h"

namespace kestrova {

enum class LogLevel { info, warn, error };

// A file named by a request: logged as "h:" + digest of its name, never as a path.
struct LogFile {
  std::string path;
};

using LogValue = std::variant<std::string, double, LogFile>;

struct LogField {
  std::string key;
  LogValue value;

  static LogField text(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
  static LogField number(std::string key, double value) { return {std::move(key), value}; }
  static LogField file(std::string key, std::string path) { return {std::move(key), LogFile{std::move(path)}}; }
};

class Logger {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Receives each composed chunk (one or two whole lines) under the output lock.
  using Sink = std::function<void(std::string_view)>;

  static constexpr std::uint32_t kRecordsPerWindow = 50;
  static constexpr std::size_t kMaxRecordBytes = 4096;
  static constexpr std::size_t kMaxEventBytes = 64;
  static constexpr std::size_t kMaxTextBytes = 256;

  explicit Logger(Sink sink, Clock clock = &std::chrono::steady_clock::now);

  // Writes every chunk to the descriptor; write errors are ignored.
  static Sink descriptor_sink(int fd);

  void log_event(LogLevel level, std::string_view event, const std::vector<LogField>& fields = {});

  // The salt of the last accepted hello; nothing removes file fields again.
  void set_log_salt(std::optional<std::string> salt);

 private:
  Sink sink_;
  Clock clock_;

  PoisonMutex output_lock_;

  PoisonMutex state_lock_;
  std::optional<std::string> salt_;
  std::chrono::steady_clock::time_point window_start_;
  std::uint32_t admitted_ = 0;
  std::uint64_t dropped_ = 0;
};

// "h:" + 8 hex digits of SHA-256(salt + file name) + the lower-cased
// extension when it has 1 to 5 letters or digits.
std::string log_file_value(std::string_view salt, std::string_view path);

}  // namespace kestrova
