/*
 * Gets an image's width and height by running the system image tool and searching its text output.
 * The path echo is cut off first, then each value is looked up by its own pass over the remaining
 * lines, so their order does not matter. A line is decoded and trimmed before its key is compared,
 * and a number is accepted only when nothing but digits is left after an optional plus.
 */
#include "engine-core/sips_size.h"

#include <string>

#include "engine-protocol/utf8.h"

namespace kestrova {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8, one U+FFFD for each byte that does not start a valid
// character.
std::u32string decode_lossy(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    bool decoded = false;
    // Shortest length first, and exactly one character must result. C3 A9 fails at length 1 and
    // decodes at 2; E2 82 before "A" fails at every length, so each of the two bytes becomes
    // U+FFFD and "A" is still read.
    for (std::size_t length = 1; length <= 4 && i + length <= text.size() && !decoded; ++length) {
      const std::optional<std::u32string> one = utf8_decode(text.substr(i, length));
      if (one && one->size() == 1) {
        out.push_back((*one)[0]);
        i += length;
        decoded = true;
      }
    }
    if (!decoded) {
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_unicode_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_unicode_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint32_t> read_number(std::u32string_view s) {
  if (!s.empty() && s.front() == U'+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char32_t c : s) {
    if (c < U'0' || c > U'9') return std::nullopt;
    value = value * 10 + (c - U'0');
    // Tested after each digit, so value times ten plus nine always fits in 64 bits. 4294967295
    // passes; 4294967296 gives nothing.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

EngineError size_unreadable() {
  EngineError e = engine_error(ErrorKind::heic_decode, "HEIC: could not read the size");
  e.scope = ErrorScope::file;
  return e;
}

}  // namespace

std::optional<std::uint32_t> find_sips_value(std::string_view text, std::string_view key) {
  const std::u32string wanted(key.begin(), key.end());  // keys are ASCII
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::u32string decoded = decode_lossy(line);
    const std::u32string_view trimmed = trim(decoded);
    if (trimmed.substr(0, wanted.size()) != wanted) continue;
    // A line with the key but no readable number does not end the search; a later line may still
    // supply the value.
    if (const std::optional<std::uint32_t> value = read_number(trim(trimmed.substr(wanted.size())))) return value;
  }
  return std::nullopt;
}

Expected<ImageSize> sips_image_size(std::string_view path, const CancelToken& cancel, const SystemTool& tool) {
  const std::string args[] = {"-g", "pixelWidth", "-g", "pixelHeight", std::string(path)};
  Expected<ToolOutput> run = run_sips(args, cancel, tool);
  if (!run) return std::move(run).error();
  const std::string_view out(reinterpret_cast<const char*>(run->out.data()), run->out.size());
  const std::size_t path_line_end = out.find('\n');
  const std::string_view values = path_line_end == std::string_view::npos ? std::string_view{}
                                                                           : out.substr(path_line_end + 1);
  const std::optional<std::uint32_t> width = find_sips_value(values, "pixelWidth:");
  const std::optional<std::uint32_t> height = find_sips_value(values, "pixelHeight:");
  // A raw wait status is also nonzero after a killing signal, so values printed before a crash or
  // the deadline are not used.
  if (run->exit_status != 0 || !width || !height) return size_unreadable();
  return ImageSize{*width, *height};
}

}  // namespace kestrova
