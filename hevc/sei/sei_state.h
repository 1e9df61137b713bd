// What the decoder needs to read SEI payloads: the stored SPSs and the one
// active for SEI parsing, which buffering-period and active-parameter-sets
// messages set and the HRD timing messages read their field widths from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hevc/syntax/parameter_set_store.h"
#include "hevc_dec.h"

namespace wqkhevc {

class SeiState {
 public:
  explicit SeiState(const ParameterSetStore& store) : store_(store) {}

  // Whether a message must wait until the SPS it needs is known: a
  // buffering period names its SPS (which becomes the active one); picture
  // timing and decoding-unit information need an active SPS. A payload
  // without data waits as well.
  bool needsHolding(uint32_t type, const uint8_t* payload, size_t size);

  // With no record: the size of the record the type parses into (0 when it
  // has no parser). With one of that size: parses into it and returns the
  // size, or 0 when the payload is refused.
  size_t parse(uint32_t type, const uint8_t* payload, size_t size, void* record);

  // The SPS of the slice being decoded (null: none known).
  void takeSps(const tz7_Sps* sps) { active_ = sps; }
  const tz7_Sps* activeSps() const { return active_; }

 private:
  bool parseRecord(uint32_t type, const uint8_t* payload, size_t size, void* record);

  const ParameterSetStore& store_;
  const tz7_Sps* active_ = nullptr;
};

}  // namespace wqkhevc
