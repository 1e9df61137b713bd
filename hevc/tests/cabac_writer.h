// An arithmetic coder written from the encoder description of H.265 9.3.5
// (low register, outstanding bits, the first bit dropped), so that tests can
// make slice data bin by bin and see the decoder read it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hevc/tests/bit_writer.h"

namespace hevc_test {

// A context as the standard keeps it.
struct TestContext {
  int state = 0;
  int mps = 0;
};

// The context an initialisation value gives at `qp` (9.3.2.2).
TestContext initTestContext(int value, int qp);

class CabacWriter {
 public:
  CabacWriter() { start(); }
  // Starts a new arithmetic codeword at the writer's current bit.
  void start();
  void bin(TestContext& context, int value);
  void bypass(int value);
  // n bypass bins of value, most significant first.
  void bypassBins(uint32_t value, int n);
  // A terminating bin; a 1 flushes the codeword, whose last bit is the stop
  // bit. The next codeword needs start() after byte alignment.
  void terminate(int value);

  BitWriter& bits() { return bits_; }
  const std::vector<uint8_t>& bytes() const { return bits_.bytes(); }

 private:
  void renormalise();
  void putBit(int bit);

  BitWriter bits_;
  uint32_t low_ = 0;
  uint32_t range_ = 510;
  int outstanding_ = 0;
  bool firstBit_ = true;
};

// Slice data bytes of one substream: its size as the NAL unit counts it,
// emulation-prevention bytes included (a substream never ends in a zero
// byte, so each one starts with no zeros pending).
size_t nalSizeOf(const std::vector<uint8_t>& rbsp);

}  // namespace hevc_test
