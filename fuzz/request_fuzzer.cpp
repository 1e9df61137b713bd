// Request lines of any bytes: the parser answers each with a request or a
// refusal and never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "engine-protocol/request.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = kestrova::parse_request(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)r;
  return 0;
}
