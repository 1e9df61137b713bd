// Logo files of any bytes through the SVG road of the logo check: the
// sanitiser, the render-tree checks, the renderer's parse and a small
// render. The sanitiser's own output must come back from a second pass the
// same but for white space (the XML reader turns a tab written in a value
// into a space): anything else means the written text says something the
// checks did not see.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine-watermark/logo/svg_logo.h"
#include "engine-watermark/svg/svg_sanitize.h"

using namespace kestrova;

static std::string collapse_space(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space && !out.empty() && out.back() == ' ') continue;
    out += space ? ' ' : c;
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const OrErrorText<std::string> text = sanitize_svg_text(bytes);
  if (!text) return 0;
  const OrErrorText<std::string> again =
      sanitize_svg_text({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
  if (!again || collapse_space(*again) != collapse_space(*text)) __builtin_trap();

  Expected<SvgLogo> logo = load_svg_logo(bytes);
  if (!logo) return 0;
  const float side = logo->width > logo->height ? logo->width : logo->height;
  const auto w = static_cast<std::uint32_t>(64 * logo->width / side + 1);
  const auto h = static_cast<std::uint32_t>(64 * logo->height / side + 1);
  (void)render_svg_logo(*logo, w, h);
  return 0;
}
