// Any bytes as an HEVC byte stream through the decoder's interface: every
// unit between start codes is read as a NAL unit, parameter sets are parsed,
// stored and validated, slice segment headers parsed and checked. Each unit
// also goes through the bit reader's own reads until its data runs out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hevc/syntax/bitstream_reader.h"
#include "hevc_dec.h"

namespace {

void readAll(const uint8_t* unit, size_t size) {
  wqkhevc::EntropyBsReader reader(unit, size, true, true);
  try {
    reader.readNalHeader();
    for (int n = 0;; n = (n + 7) % 33) {
      if (!reader.moreRbspData()) break;
      reader.readUe();
      reader.readSe();
      reader.readBits(n);
    }
  } catch (const wqkhevc::WqkHevcException&) {
  }
}

int32_t dropPicture(void*, const tz7_Picture*, tz7_RecPictureInfo) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HevcDecSettings settings{};
  settings.size = HEVC_DEC_SETTINGS_SIZE;
  hevc_dec_settings_default(&settings);
  settings.mt.disable = 1;
  HevcDecCallbacks callbacks{};
  hevc_dec_callbacks_default(&callbacks);
  callbacks.picture_output = dropPicture;
  MyHevcDecoder* decoder = nullptr;
  if (hevc_dec_open(&decoder, &settings, &callbacks) != HEVC_OK) {
    if (decoder != nullptr) hevc_dec_close(decoder);
    return 0;
  }
  // Units start after each 00 00 01.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) starts.push_back(i + 3);
  }
  if (starts.empty()) starts.push_back(0);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k];
    const size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
    const size_t length = end - begin;
    readAll(data + begin, length);
    tz7_MediaSample* sample = callbacks.sample_alloc(callbacks.ctx, length);
    if (sample == nullptr) break;
    if (length > 0) std::memcpy(sample->data, data + begin, length);
    sample->size = length;
    if (hevc_dec_put_sample(decoder, sample, k) == HEVC_WARN_NO_FREE_CONTEXT) callbacks.sample_free(callbacks.ctx, sample);
    hevc_dec_process(decoder, 0);
  }
  hevc_dec_flush(decoder);
  hevc_dec_close(decoder);
  return 0;
}
