#include "engine-watermark/logo/read_logo.h"

#include "engine-core/admit.h"
#include "engine-watermark/logo/logo_refused.h"

namespace kestrova {

Expected<std::vector<std::uint8_t>> read_logo(std::string_view path) {
  Expected<AdmittedInput> input = admit_input(path, kLogoSizeLimit);
  if (!input) {
    if (input.error().kind == ErrorKind::too_large) return logo_refused("over 5 MB");
    return std::move(input).error();
  }
  // One byte past the limit tells a file that grew after admission.
  Expected<std::vector<std::uint8_t>> bytes = read_admitted(*input, kLogoSizeLimit + 1);
  if (bytes && bytes->size() > kLogoSizeLimit) return logo_refused("over 5 MB");
  return bytes;
}

}  // namespace kestrova
