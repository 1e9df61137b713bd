// kestrova-image-tool: the engine's system image tool on Linux. It answers
// the two calls the engine makes of the platform's tool, and nothing else:
//
//   -g pixelWidth -g pixelHeight PATH
//       prints PATH, then "  pixelWidth: W" and "  pixelHeight: H", the size
//       of the primary image as displayed
//   -s format jpeg -s formatOptions 100 [-Z N] IN --out OUT
//       writes IN's primary image as a JPEG at quality 100 to OUT, a file
//       that must not exist yet, turned and mirrored as the file displays it,
//       shrunk to a longer side of at most N when asked, with its Exif and
//       ICC profile; PQ and HLG pictures come out tone-mapped to sRGB,
//       without the file's profile
//
// Exit status 0 on success, 1 when the image cannot be read or written, 2
// for any other command line, 3 when the picture's coded data is damaged
// (nothing is written then). Messages go to standard error.
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system-image-tool/heic_source.h"
#include "system-image-tool/jpeg_output.h"

namespace {

using kestrova::HeicSource;

constexpr int kJpegQuality = 100;
constexpr int kExitDamaged = 3;

struct Convert {
  std::string input;
  std::string output;
  std::optional<std::uint32_t> long_edge;
};

std::optional<std::uint32_t> positive(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::optional<std::string> size_query(const std::vector<std::string>& a) {
  if (a.size() == 5 && a[0] == "-g" && a[1] == "pixelWidth" && a[2] == "-g" && a[3] == "pixelHeight") return a[4];
  return std::nullopt;
}

std::optional<Convert> conversion(const std::vector<std::string>& a) {
  const std::vector<std::string> head = {"-s", "format", "jpeg", "-s", "formatOptions", "100"};
  if (a.size() < head.size() || !std::equal(head.begin(), head.end(), a.begin())) return std::nullopt;
  std::vector<std::string> rest(a.begin() + static_cast<std::ptrdiff_t>(head.size()), a.end());
  Convert c;
  if (rest.size() == 5 && rest[0] == "-Z") {
    c.long_edge = positive(rest[1]);
    if (!c.long_edge) return std::nullopt;
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  if (rest.size() != 3 || rest[1] != "--out") return std::nullopt;
  c.input = rest[0];
  c.output = rest[2];
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::optional<std::string> query = size_query(args);
  const std::optional<Convert> convert = query ? std::nullopt : conversion(args);
  if (!query && !convert) {
    std::fputs("usage: kestrova-image-tool -g pixelWidth -g pixelHeight PATH\n"
               "       kestrova-image-tool -s format jpeg -s formatOptions 100 [-Z N] IN --out OUT\n",
               stderr);
    return 2;
  }
  try {
    if (query) {
      const HeicSource source(*query);
      std::printf("%s\n  pixelWidth: %u\n  pixelHeight: %u\n", query->c_str(), source.width(), source.height());
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const HeicSource source(convert->input);
    kestrova::RgbImage image = source.decode_rgb();
    if (convert->long_edge) image = kestrova::fit_long_edge(std::move(image), *convert->long_edge);
    const std::vector<std::uint8_t> jpeg =
        kestrova::encode_jpeg(image, kJpegQuality, source.exif(), source.icc_profile());
    kestrova::write_new_file(convert->output, jpeg);
    return 0;
  } catch (const kestrova::DamagedImage& e) {
    std::fprintf(stderr, "kestrova-image-tool: %s\n", e.what());
    return kExitDamaged;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrova-image-tool: %s\n", e.what());
    return 1;
  }
}
