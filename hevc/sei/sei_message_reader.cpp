// The framing of SEI messages inside a prefix or suffix SEI NAL unit: each
// message is a payload type and size, then the payload bytes.
#include <algorithm>

#include "hevc/syntax/header_parser.h"

namespace wqkhevc {
namespace {

// A value coded as bytes of 255 that continue it, then a last byte.
uint32_t readByteSum(BitstreamReader& reader) {
  uint64_t sum = 0;
  uint32_t byte;
  do {
    byte = reader.readBits(8);
    sum += byte;
  } while (byte == 0xFF);
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

}  // namespace

void HeaderParser::readSeiHeader(uint32_t& type, uint32_t& size) {
  type = readByteSum(reader_);
  size = readByteSum(reader_);
}

bool HeaderParser::readSeiPayload(uint8_t* buffer, size_t capacity, uint32_t size) {
  const size_t copied = std::min<size_t>(capacity, size);
  for (size_t i = 0; i < copied; ++i) buffer[i] = static_cast<uint8_t>(reader_.readBits(8));
  // A payload that runs past the unit ends here with EmptyBitStreamException.
  for (size_t i = copied; i < size; ++i) reader_.readBits(8);
  // Otherwise only the stop bit and its alignment zeros are left.
  return reader_.moreRbspData();
}

}  // namespace wqkhevc
