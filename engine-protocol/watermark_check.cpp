// check_watermark: the rules a watermark request meets before anything is
// drawn. The parser runs it on every request and the watermark again on the
// options it is handed.
#include "engine-protocol/request.h"
#include "engine-protocol/utf8.h"

namespace kestrova {
namespace {

constexpr std::size_t kMaxTextBytes = 240;
constexpr std::size_t kMaxTextChars = 60;

// Characters that would draw nothing sensible or reorder the text around them:
// C0 and C1 controls, bidirectional embeddings and isolates, the byte-order
// mark and the interlinear annotation marks.
bool is_refused_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

std::optional<std::string> check_text(const std::string& text) {
  std::optional<std::u32string> chars = utf8_decode(text);
  if (!chars) return "watermark.text: control characters";
  if (text.size() > kMaxTextBytes || chars->empty() || chars->size() > kMaxTextChars)
    return "watermark.text: 1-60 characters";
  bool only_space = true;
  for (char32_t c : *chars) only_space = only_space && is_unicode_space(c);
  if (only_space) return "watermark.text: nothing to draw";
  for (char32_t c : *chars)
    if (is_refused_control(c)) return "watermark.text: control characters";
  return std::nullopt;
}

std::optional<std::string> check_digest(const std::string& digest) {
  bool ok = digest.size() == 64;
  for (char c : digest) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!ok) return "watermark.logoSha256: 64 lowercase hex";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_watermark(const WatermarkOptions& options) {
  if (options.size < 5 || options.size > 50) return "watermark.size: 5-50";
  if (options.opacity < 10 || options.opacity > 100) return "watermark.opacity: 10-100";
  const Spots& s = options.spots;
  if (s.landscape > 8 || s.portrait > 8 || s.square > 8) return "watermark.spots: 0-8";
  if (const auto* text = std::get_if<TextMark>(&options.mark)) return check_text(text->text);
  return check_digest(std::get<LogoMark>(options.mark).sha256);
}

}  // namespace kestrova
