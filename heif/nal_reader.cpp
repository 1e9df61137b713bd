#include "heif/nal_reader.h"

#include <cstring>
#include <new>

namespace xh {
namespace {

// Where the start code at or after `from` ends (the byte after its 0x01),
// and where its run of zero bytes begins; `length` for both when there is
// none. A start code is a 0x01 after at least two zero bytes.
struct StartCode {
  std::size_t zeros, after;
};

StartCode next_start_code(const std::uint8_t* data, std::size_t from, std::size_t length) {
  for (std::size_t i = from + 2; i < length; ++i) {
    if (data[i] != 1 || data[i - 1] != 0 || data[i - 2] != 0) continue;
    std::size_t zeros = i - 2;
    while (zeros > from && data[zeros - 1] == 0) --zeros;
    return {zeros, i + 1};
  }
  return {length, length};
}

}  // namespace

MemReader::MemReader(const std::uint8_t* data, std::size_t length, const HevcDecCallbacks& callbacks)
    : data_(data), length_(data == nullptr ? 0 : length), callbacks_(callbacks) {}

tz7_MediaSample* MemReader::getMs() {
  std::size_t begin = 0, end = 0;
  // Empty units (start codes back to back) are passed over.
  while (begin == end) {
    if (position_ >= length_) return nullptr;
    if (position_ == 0) {
      // A stream that begins with a start code: the first unit begins after it.
      const StartCode first = next_start_code(data_, 0, length_);
      if (first.zeros == 0) position_ = first.after;
    }
    const StartCode next = next_start_code(data_, position_, length_);
    begin = position_;
    end = next.zeros;
    // No unit ends in a zero byte: zeros at the stream's end are padding.
    while (next.after == length_ && end > begin && data_[end - 1] == 0) --end;
    position_ = next.after;
  }
  tz7_MediaSample* sample = callbacks_.sample_alloc(callbacks_.ctx, end - begin);
  if (sample == nullptr) throw std::bad_alloc();
  std::memcpy(sample->data, data_ + begin, end - begin);
  sample->size = end - begin;
  return sample;
}

}  // namespace xh
