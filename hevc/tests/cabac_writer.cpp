/*
 * Codes bins into arithmetic codewords that decoder tests read back. start() resets the registers,
 * each bin narrows the range and moves low_, and renormalise() or bypass() passes settled bits to
 * putBit(). A codeword ends with terminate(1), after which the caller aligns and calls start()
 * again. Contexts belong to the caller and adapt in bin().
 */
#include "hevc/tests/cabac_writer.h"

#include <algorithm>

#include "hevc/entropy/context_tables.h"

namespace hevc_test {
namespace {

constexpr int kTransIdxLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                  13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                  24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                  33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

}  // namespace

TestContext initTestContext(int value, int qp) {
  const int m = (value >> 4) * 5 - 45;
  const int n = ((value & 15) << 3) - 16;
  const int pre = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
  return pre <= 63 ? TestContext{63 - pre, 0} : TestContext{pre - 64, 1};
}

void CabacWriter::start() {
  low_ = 0;
  range_ = 510;
  outstanding_ = 0;
  firstBit_ = true;
}

void CabacWriter::putBit(int bit) {
  if (firstBit_) {
    firstBit_ = false;
  } else {
    bits_.bits(bit, 1);
  }
  // Outstanding bits are the inverse of the bit that settles them: with two waiting, a 1 is
  // written as 1, 0, 0.
  for (; outstanding_ > 0; --outstanding_) bits_.bits(1 - bit, 1);
}

void CabacWriter::renormalise() {
  while (range_ < 256) {
    if (low_ < 256) {
      putBit(0);
    } else if (low_ >= 512) {
      low_ -= 512;
      putBit(1);
    } else {
      low_ -= 256;
      ++outstanding_;
    }
    range_ <<= 1;
    low_ <<= 1;
  }
}

void CabacWriter::bin(TestContext& context, int value) {
  // The range table is the standard's; rows are stored twice by context
  // byte, so row 2 * state holds pStateIdx `state`.
  const uint32_t lps = wqkhevc::kCabacStates.lps[context.state * 2][(range_ >> 6) & 3];
  range_ -= lps;
  if (value != context.mps) {
    low_ += range_;
    range_ = lps;
    // The MPS flips only on an LPS in state 0, so this must test the state before the table
    // replaces it.
    if (context.state == 0) context.mps = 1 - context.mps;
    context.state = kTransIdxLps[context.state];
  } else if (context.state < 62) {
    ++context.state;
  }
  renormalise();
}

void CabacWriter::bypass(int value) {
  // Doubling low_ stands in for halving the range, hence limits twice those in renormalise().
  low_ <<= 1;
  if (value) low_ += range_;
  if (low_ >= 1024) {
    putBit(1);
    low_ -= 1024;
  } else if (low_ < 512) {
    putBit(0);
  } else {
    low_ -= 512;
    ++outstanding_;
  }
}

void CabacWriter::bypassBins(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) bypass((value >> i) & 1);
}

void CabacWriter::terminate(int value) {
  range_ -= 2;
  if (!value) {
    renormalise();
    return;
  }
  low_ += range_;
  range_ = 2;
  renormalise();
  // Renormalising from range 2 shifts seven times; three bits remain, the last forced to 1 as the
  // stop bit.
  putBit((low_ >> 9) & 1);
  bits_.bits(((low_ >> 7) & 3) | 1, 2);
}

size_t nalSizeOf(const std::vector<uint8_t>& rbsp) {
  size_t size = 0;
  int zeros = 0;
  for (const uint8_t byte : rbsp) {
    // 00 00 01 counts as four bytes, the extra one before the 01.
    if (zeros == 2 && byte < 4) {
      ++size;
      zeros = 0;
    }
    ++size;
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return size;
}

}  // namespace hevc_test
