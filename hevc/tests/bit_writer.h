// Writes RBSP bits as an encoder does, and wraps them into NAL units with
// emulation prevention, so that tests can make any syntax they need.
#pragma once

#include <cstdint>
#include <vector>

namespace hevc_test {

class BitWriter {
 public:
  // n bits (0 to 64) of value, most significant first.
  void bits(uint64_t value, int n);
  void flag(bool value) { bits(value ? 1 : 0, 1); }
  // ue(v) and se(v) of any value up to 2^32 - 1 in magnitude.
  void ue(uint64_t value);
  void se(int64_t value);
  // rbsp_trailing_bits(): a one bit, then zero bits to the byte boundary.
  void trailingBits();
  // Zero bits to the byte boundary.
  void alignZero();

  bool aligned() const { return count_ % 8 == 0; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

// A NAL unit of `type` (layer 0, TemporalId 0) around `rbsp`, with an
// emulation-prevention byte wherever two zero bytes precede a byte below 4.
std::vector<uint8_t> nalFromRbsp(uint8_t type, const std::vector<uint8_t>& rbsp);

// The NAL units of an Annex B byte stream, without their start codes.
std::vector<std::vector<uint8_t>> splitAnnexB(const std::vector<uint8_t>& stream);

}  // namespace hevc_test
