/*
 * Assembles bit strings and converts between raw payloads and NAL units. The Exp-Golomb codes and
 * the padding all end up in bits(), which alone advances the bit count that alignment depends on.
 */
#include "hevc/tests/bit_writer.h"

#include <cstdlib>

namespace hevc_test {

void BitWriter::bits(uint64_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    // A fresh byte starts as zero, so only one bits need setting: the third bit of a byte uses
    // 0x80 >> 2 = 0x20.
    if (count_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
}

void BitWriter::ue(uint64_t value) {
  // The code is value + 1 in binary behind as many zeros as it has bits after its leading one: 5
  // becomes 6 = 110, written 00110.
  const uint64_t code = value + 1;
  int length = 0;
  while ((code >> length) > 1) ++length;
  bits(0, length);
  bits(code, length + 1);
}

// Positive values take the odd codes and the others the even ones: 2 gives 3, -2 gives 4.
void BitWriter::se(int64_t value) { ue(value > 0 ? 2 * static_cast<uint64_t>(value) - 1 : 2 * static_cast<uint64_t>(-value)); }

void BitWriter::trailingBits() {
  flag(true);
  alignZero();
}

void BitWriter::alignZero() {
  while (count_ % 8 != 0) flag(false);
}

std::vector<uint8_t> nalFromRbsp(uint8_t type, const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> nal = {static_cast<uint8_t>(type << 1), 0x01};
  int zeros = 0;
  for (const uint8_t byte : rbsp) {
    if (zeros == 2 && byte < 4) {
      nal.push_back(3);
      // The inserted byte breaks the run, and the payload byte then counts afresh: four zeros
      // become 00 00 03 00 00.
      zeros = 0;
    }
    nal.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return nal;
}

std::vector<std::vector<uint8_t>> splitAnnexB(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> units;
  size_t i = 0;
  const auto startCodeAt = [&](size_t at) {
    return at + 3 <= stream.size() && stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1;
  };
  while (i < stream.size() && !startCodeAt(i)) ++i;
  while (i < stream.size()) {
    const size_t begin = i + 3;
    size_t end = begin;
    while (end < stream.size() && !startCodeAt(end)) ++end;
    size_t last = end;
    // The zero byte of a four-byte start code belongs to the next one.
    while (last > begin && stream[last - 1] == 0) --last;
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin),
                       stream.begin() + static_cast<std::ptrdiff_t>(last));
    // The end is either the next start code or the stream's end, so the loop never skips past the
    // data.
    i = end;
  }
  return units;
}

}  // namespace hevc_test
