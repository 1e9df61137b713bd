// Reads bits, bytes and Exp-Golomb codes from a window of RBSP bytes. The
// emulation-prevention bytes of the NAL unit are dropped on the fly as the
// bytes are read, so the window is never copied. The reader never owns its
// bytes and keeps no error state: every fault is an exception, after which
// the reader is simply reset for the next unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hevc/base/exceptions.h"

namespace wqkhevc {

struct NalHeader {
  uint8_t type;
  uint8_t layerId;
  uint8_t temporalId;
};

class BitstreamReader {
 public:
  // An empty window.
  BitstreamReader() = default;
  // headerMode: the window starts at a NAL unit header; otherwise
  // readNalHeader first looks for a start code.
  BitstreamReader(const uint8_t* bytes, size_t length, bool headerMode, bool emulationPrevention);
  virtual ~BitstreamReader() = default;

  // A new window; the emulation-prevention setting stays.
  void reset(const uint8_t* bytes, size_t length, bool headerMode);

  // The next data byte.
  uint32_t readByte() {
    uint32_t byte = nextByte();
    if (zeroRun_ == 2 && byte < 4) {
      // Only 3 may follow two zero bytes in a conforming unit; whatever
      // stands there is the emulation-prevention byte.
      zeroRun_ = 0;
      if (emulationPrevention_) byte = nextByte();
    }
    zeroRun_ = byte == 0 ? zeroRun_ + 1 : 0;
    return byte;
  }

  uint32_t readBit() {
    if (bitsLeft_ == 0) loadByte();
    const uint32_t bit = current_ >> 7;
    current_ = (current_ << 1) & 0xff;
    --bitsLeft_;
    return bit;
  }

  // n bits (0 to 32), the first one most significant.
  uint32_t readBits(int n);
  bool readFlag() { return readBit() != 0; }
  // ue(v), modulo 2^32.
  uint32_t readUe();
  // se(v); the one code beyond the int32 range reads as INT32_MAX.
  int32_t readSe();

  // The next read starts at a byte boundary. A byte that is loaded but
  // untouched (moreRbspData looks ahead that way) is still to be read.
  void byteAlign() {
    if (bitsLeft_ != 8) bitsLeft_ = 0;
  }
  bool byteAligned() const { return bitsLeft_ == 0 || bitsLeft_ == 8; }
  // more_rbsp_data(): false once only the stop bit and its zero bits are
  // left, whether the window ends there or a start code follows.
  bool moreRbspData();
  // The two-byte NAL unit header; a set forbidden_zero_bit or a zero
  // nuh_temporal_id_plus1 is CorruptedBitstreamExpt.
  NalHeader readNalHeader();

  // The next byte a byte-aligned read takes.
  const uint8_t* position() const { return bitsLeft_ == 8 ? position_ - 1 : position_; }
  const uint8_t* windowEnd() const { return end_; }

 protected:
  // Called when a byte is needed and the window is exhausted.
  virtual void refill() = 0;

  const uint8_t* position_ = nullptr;

 private:
  uint32_t nextByte() {
    if (position_ == end_) {
      refill();
      if (position_ == end_) throw EmptyBitStreamException();
    }
    return *position_++;
  }
  void loadByte() {
    current_ = readByte();
    bitsLeft_ = 8;
  }

  // The byte being read: its unread bits are its top bits.
  uint32_t current_ = 0;
  const uint8_t* end_ = nullptr;
  int32_t zeroRun_ = 0;
  int32_t bitsLeft_ = 0;
  bool headerMode_ = false;
  bool emulationPrevention_ = true;
};

// The reader of NAL units and of slice-data substreams.
class EntropyBsReader final : public BitstreamReader {
 public:
  using BitstreamReader::BitstreamReader;

  // Moves n bytes on without reading them: entry-point offsets count the
  // emulation-prevention bytes. Reaching or passing the window end is
  // EmptyBitStreamException.
  void skipBytes(size_t n);

 protected:
  void refill() override { throw EmptyBitStreamException(); }
};

// The reader of one SEI payload, whose bytes are already free of
// emulation prevention.
class SeiBsReader final : public BitstreamReader {
 public:
  SeiBsReader(const uint8_t* bytes, size_t length) : BitstreamReader(bytes, length, false, false) {}

 protected:
  void refill() override { throw EmptyBitStreamException(); }
};

}  // namespace wqkhevc
