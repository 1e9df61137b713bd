/*
 * Composes one JSON line per event and hands it to a sink, within a rate limit. log_event first
 * takes the state lock to count the record and copy the salt, then builds the text with no lock
 * held, and last takes the output lock for the sink call. A slow sink therefore holds up other
 * writers but not the counting or set_log_salt. If either lock is poisoned, log_event drops its
 * record.
 */
#include "engine-protocol/logger.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>

#include <openssl/evp.h>

#include "engine-protocol/json.h"
#include "engine-protocol/utf8.h"

namespace kestrova {
namespace {

// A field under another key is skipped silently. "level" and "event" are not listed, so a caller's
// field cannot supply them.
constexpr std::array<std::string_view, 11> kAllowedKeys = {
    "op", "code", "file", "bytes", "errno", "detail",
    "threads", "coreCode", "rssBytes", "elapsedMs", "megapixels"};

bool allowed_key(std::string_view key) {
  for (std::string_view k : kAllowedKeys)
    if (k == key) return true;
  return false;
}

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::info: return "info";
    case LogLevel::warn: return "warn";
    case LogLevel::error: return "error";
  }
  return "info";
}

std::string_view file_name_of(std::string_view path) {
  // Both separators count on every platform, and a path that ends in one yields an empty name.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ".jpg" for IMG_1.JPG; nothing for dot files, names ending in a dot, and
// extensions that are too long or not plain letters and digits.
std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot));
  // The size includes the dot: ".jpeg" is 5 and passes, ".backup" is 7 and gives nothing.
  if (ext.size() < 2 || ext.size() > 6) return {};
  for (std::size_t i = 1; i < ext.size(); ++i) {
    char& c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
  }
  return ext;
}

Json record_of(LogLevel level, std::string_view event, const std::vector<LogField>& fields,
               const std::optional<std::string>& salt) {
  Json record = Json::object();
  for (const LogField& field : fields) {
    if (!allowed_key(field.key)) continue;
    Json value;  // stays null when the value is left out
    if (const auto* text = std::get_if<std::string>(&field.value)) {
      value = std::string(utf8_prefix(*text, Logger::kMaxTextBytes));
    } else if (const auto* number = std::get_if<double>(&field.value)) {
      // JSON has no NaN or infinity, so such a number leaves the value null and the field out.
      if (std::isfinite(*number)) value = *number;
    } else if (salt) {
      value = log_file_value(*salt, std::get<LogFile>(field.value).path);
    }
    // Null also erases an earlier field with the same key, so the last one decides even when it
    // has nothing to show.
    if (value.is_null()) record.erase(field.key);
    else record[field.key] = std::move(value);
  }
  record["level"] = level_name(level);
  record["event"] = std::string(utf8_prefix(event, Logger::kMaxEventBytes));
  return record;
}

}  // namespace

std::string log_file_value(std::string_view salt, std::string_view path) {
  const std::string_view name = file_name_of(path);
  std::string input;
  input.reserve(salt.size() + name.size());
  input.append(salt).append(name);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_len = 0;
  // The folder is not hashed: the same file name in two folders gives the same value under one
  // salt.
  EVP_Digest(input.data(), input.size(), digest.data(), &digest_len, EVP_sha256(), nullptr);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string value = "h:";
  for (int i = 0; i < 4; ++i) {
    value += kHex[digest[i] >> 4];
    value += kHex[digest[i] & 0x0F];
  }
  value += extension_of(name);
  return value;
}

// window_start_ is declared after clock_, so the member it calls is already built; the parameter
// has been moved from by then.
Logger::Logger(Sink sink, Clock clock)
    : sink_(std::move(sink)), clock_(std::move(clock)), window_start_(clock_()) {}

Logger::Sink Logger::descriptor_sink(int fd) {
  return [fd](std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      // Other errors, or a write that takes nothing, abandon the rest of the chunk; a short write
      // goes round again with what remains.
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  };
}

void Logger::log_event(LogLevel level, std::string_view event, const std::vector<LogField>& fields) {
  std::uint64_t to_report = 0;
  std::optional<std::string> salt;
  {
    PoisonGuard state(state_lock_);
    if (state.poisoned()) return;
    const auto now = clock_();
    // The 51st record inside one second is only counted. The first record after that second opens
    // a new window and carries the count out, so drops stay unreported until another event comes.
    if (now - window_start_ < std::chrono::seconds(1)) {
      if (admitted_ >= kRecordsPerWindow) {
        ++dropped_;
        return;
      }
    } else {
      to_report = dropped_;
      window_start_ = now;
      admitted_ = 0;
      dropped_ = 0;
    }
    ++admitted_;
    salt = salt_;
  }

  std::string out;
  if (to_report > 0) {
    // "bytes" holds the number of dropped records here, since the summary goes round record_of and
    // its field list.
    Json summary = {{"bytes", to_report}, {"event", "log.suppressed"}, {"level", "warn"}};
    out = to_json_text(summary) + "\n";
  }
  const std::string record = to_json_text(record_of(level, event, fields, salt));
  // Escaping can push a record past the limit despite the caps on its texts: 256 control
  // characters become 1536 bytes. Such a record is dropped whole, but a pending summary is still
  // written.
  if (record.size() <= kMaxRecordBytes) out += record + "\n";
  if (out.empty()) return;

  PoisonGuard output(output_lock_);
  if (output.poisoned()) return;
  sink_(out);
}

void Logger::set_log_salt(std::optional<std::string> salt) {
  PoisonGuard state(state_lock_);
  if (state.poisoned()) return;
  salt_ = std::move(salt);
}

}  // namespace kestrova
