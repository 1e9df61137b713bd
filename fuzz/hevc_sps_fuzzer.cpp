// One NAL unit of any bytes through the sequence parameter set reader and
// the size its conformance window leaves.
#include <cstddef>
#include <cstdint>
#include "engine-libqz/heif_box/hevc_sps.h"
using namespace kestrova;
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)cropped_size(parse_hevc_sps(ByteView(data, size)));
  return 0;
}
