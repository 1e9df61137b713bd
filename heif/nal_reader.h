// MemReader cuts a start-coded HEVC stream into NAL units, one decoder input
// sample per unit, without their start codes and without the zero bytes
// that lead into the next start code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hevc_dec.h"

namespace xh {

class MemReader {
 public:
  // Reads data[0, length); the stream must outlive the reader. Samples are
  // allocated through `callbacks`.
  MemReader(const std::uint8_t* data, std::size_t length, const HevcDecCallbacks& callbacks);

  // The next unit as a sample the caller owns (and hands to the decoder),
  // or null at the end of the stream. Bytes before the first start code
  // form a unit of their own.
  tz7_MediaSample* getMs();

 private:
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t position_ = 0;
  const HevcDecCallbacks& callbacks_;
};

}  // namespace xh
