// The output buffer: finished pictures wait here in POC order and leave for
// the user's picture-output callback as the standard's output process
// (H.265 C.5.2) asks: when more wait than the reorder depth allows, when one
// has waited longer than the latency limit, when the buffer holds more than
// the SPS allows, and at IRAP pictures, end of bitstream and flush. Touched
// only by the output stage, one picture at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/memory/communicator.h"
#include "hevc/memory/object_memory.h"
#include "hevc/picture/reference_picture.h"

namespace wqkhevc {

class OutputBuffer {
 public:
  OutputBuffer(tz7::DecCommunicator& communicator, BaseMemoryAllocator& memory);
  // Sends the closing note on pictures dropped without output.
  ~OutputBuffer();

  void setForceOutput(bool on) { forceOutput_ = on; }
  void setHashCheck(bool on) { hashCheck_ = on; }
  // A recovery point before the first picture: pictures before the point
  // are output as they come.
  void enterRecovery(int32_t pocCount);

  // A finished picture, in decode order.
  void add(SharedPicture picture);
  // Every held picture leaves in POC order: output, or with
  // `dropOutput` dropped (counted and warned unless output is forced).
  void drain(bool dropOutput);

  int32_t held() const { return static_cast<int32_t>(entries_.size()); }
  int32_t skipped() const { return skipped_; }

 private:
  struct Entry {
    SharedPicture picture;
    bool waiting;  // still to be output
    int32_t latency;
  };

  // The limits each picture brings from its SPS, clamped to what the
  // decoder can hold whatever the SPS claims.
  void setLimits(OutputLimits limits);
  void bump();
  // Hands the picture to the user: when its output flag is set, or `forced`.
  void output(ReferencePicture& picture, bool forced);

  tz7::DecCommunicator& communicator_;
  std::vector<Entry, CallbackAllocator<Entry>> entries_;
  OutputLimits limits_;
  bool forceOutput_ = false;
  bool hashCheck_ = false;
  bool recovery_ = false;
  bool recoveryBaseKnown_ = false;
  int32_t recoveryPocCount_ = 0;
  int32_t recoveryBase_ = 0;
  int32_t skipped_ = 0;
};

}  // namespace wqkhevc
