// The decoder's exceptions. Inside the decoder failures travel as these (or
// as a bare hevc_error_t); every boundary turns them back into codes.
#pragma once

#include "hevc_dec.h"

namespace wqkhevc {

class WqkHevcException {
 public:
  virtual const char* message() const noexcept = 0;
  virtual hevc_error_t code() const noexcept = 0;
  virtual ~WqkHevcException() = default;
};

// An exception whose code and text are fixed by its class.
class FixedHevcException : public WqkHevcException {
 public:
  const char* message() const noexcept override { return message_; }
  hevc_error_t code() const noexcept override { return code_; }

 protected:
  FixedHevcException(hevc_error_t code, const char* message) noexcept : code_(code), message_(message) {}

 private:
  hevc_error_t code_;
  const char* message_;
};

class CorruptedBitstreamExpt : public FixedHevcException {
 public:
  CorruptedBitstreamExpt() noexcept
      : FixedHevcException(-897, "Corrupted bitstream: rbsp_stop_one_bit != 1 or other invalid syntax element value") {}
};

class EmptyBitStreamException : public FixedHevcException {
 public:
  EmptyBitStreamException() noexcept : FixedHevcException(-897, "No data in bitstream!") {}
};

class CorruptedBitstreamRpsParamsException : public FixedHevcException {
 public:
  CorruptedBitstreamRpsParamsException() noexcept
      : FixedHevcException(-897, "Corrupted RPS params: some values are out of range") {}
};

class MemoryException : public FixedHevcException {
 public:
  MemoryException() noexcept : FixedHevcException(HEVC_ERR_MEMORY, "Not enough memory!") {}
};

}  // namespace wqkhevc
